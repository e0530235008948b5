/*
 * Turns a decoded pack into scenery models. The pack's class is checked, its primitives are
 * grouped into variants of up to four detail levels, and each variant is checked for a level 0 and
 * a triangle limit. The variants are then uploaded, and their per-level costs and radius are
 * recorded. Packs load one file at a time, and a refused pack adds nothing. The name helpers at
 * the end let objects find a model by exact name or by name without version.
 */
#include "hv_client/game/scenery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "hv_client/mesh/ship_pack.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/render/pbr.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_json/utf8.hpp"

namespace hv::client {
namespace {

struct LevelSuffix {
  std::string_view suffix;
  std::size_t level;
};
// Suffixes are tried in this order and the first match wins; a name must be longer than its
// suffix, so a part named just "_lod0" names no variant and is refused.
constexpr std::array<LevelSuffix, 4> kLevelSuffixes{{{"_lod0", 0}, {"_lod1", 1}, {"_lod2", 2}, {"_far", 3}}};

// A pack that lists its levels by hand never needs more than one primitive per level.
constexpr std::size_t kMaxUnnamedParts = 4;

// Three indices count as one triangle; a remainder of one or two indices is dropped.
std::uint64_t primitive_triangles(const ShipPack& pack, std::size_t i) { return pack.primitives[i].indices.size() / 3; }

bool has_name(const ModelPrimitive& p) { return p.name.has_value() && !p.name->empty(); }

std::uint64_t variant_limit(std::string_view model_class) {
  return model_class == "wreck" ? kWreckVariantTriangles : kSceneryVariantTriangles;
}

bool scenery_class(std::string_view model_class) {
  return model_class == "prop" || model_class == "wreck" || model_class == "scenery";
}

std::expected<std::vector<SceneryVariant>, std::string> named_layout(const ShipPack& pack) {
  std::vector<SceneryVariant> out;
  for (std::size_t i = 0; i < pack.primitives.size(); ++i) {
    // A part without a name reads as empty and fails the suffix check, so in a named pack every
    // part must carry a name.
    const std::string_view name = pack.primitives[i].name ? std::string_view(*pack.primitives[i].name) : "";
    const LevelSuffix* found = nullptr;
    for (const LevelSuffix& s : kLevelSuffixes) {
      if (name.size() > s.suffix.size() && name.ends_with(s.suffix)) {
        found = &s;
        break;
      }
    }
    if (found == nullptr) return std::unexpected(fmt::format("part `{}` is not named <variant>_lod0, _lod1, _lod2 or _far", name));
    const std::string_view variant = name.substr(0, name.size() - found->suffix.size());
    // Variants keep the order of their first part; several parts may fill one level, each added to
    // that level's list.
    auto it = std::find_if(out.begin(), out.end(), [&](const SceneryVariant& v) { return v.name == variant; });
    if (it == out.end()) {
      out.push_back({std::string(variant), {}, 0});
      it = out.end() - 1;
    }
    it->levels[found->level].push_back(i);
    it->triangles += primitive_triangles(pack, i);
  }
  return out;
}

std::expected<std::vector<SceneryVariant>, std::string> unnamed_layout(const ShipPack& pack,
                                                                       std::string_view pack_name) {
  const std::size_t n = pack.primitives.size();
  if (n > kMaxUnnamedParts) {
    return std::unexpected(fmt::format("{}: {} unnamed parts; name them <variant>_lod0 .. _far", pack_name, n));
  }
  // With no names, the heaviest part becomes level 0 and lighter ones the coarser levels, with
  // ties kept in pack order by the stable sort. Parts of 100, 900 and 300 triangles give level 0 =
  // part 1, level 1 = part 2, level 2 = part 0, and no far level.
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return primitive_triangles(pack, a) > primitive_triangles(pack, b);
  });
  // A pack with no parts still yields one variant, with an empty level 0, which the caller then
  // refuses.
  SceneryVariant v;
  v.name = std::string(pack_name);
  for (std::size_t k = 0; k < order.size(); ++k) {
    v.levels[k].push_back(order[k]);
    v.triangles += primitive_triangles(pack, order[k]);
  }
  return std::vector<SceneryVariant>{std::move(v)};
}

}  // namespace

std::expected<std::vector<SceneryVariant>, std::string> layout_scenery_variants(const ShipPack& pack,
                                                                                std::string_view pack_name) {
  const bool named = std::any_of(pack.primitives.begin(), pack.primitives.end(), has_name);
  auto variants = named ? named_layout(pack) : unnamed_layout(pack, pack_name);
  if (!variants) return variants;
  // Wreck variants may hold 200000 triangles over all levels, every other class 20000.
  const std::uint64_t limit = variant_limit(pack.provenance.model_class);
  for (const SceneryVariant& v : *variants) {
    // The first failing variant refuses the whole pack.
    if (v.levels[0].empty()) return std::unexpected(fmt::format("{}: no {}_lod0", v.name, v.name));
    if (v.triangles > limit) {
      return std::unexpected(
          fmt::format("{}: {} triangles with all LODs, over the {} per variant", v.name, v.triangles, limit));
    }
  }
  return variants;
}

LodCosts sum_level_triangles(const std::array<std::vector<std::size_t>, 4>& levels, const ShipPack& pack) {
  LodCosts out{};
  for (std::size_t l = 0; l < levels.size(); ++l) {
    for (const std::size_t i : levels[l]) out[l] += primitive_triangles(pack, i);
  }
  return out;
}

LodCosts scenery_effective_costs(const std::array<std::optional<std::uint64_t>, 4>& slots, const LodCosts& triangles) {
  LodCosts out{};
  for (std::size_t k = 0; k < out.size(); ++k) {
    // The same walk as the draw's: this level, else finer, else coarser.
    std::optional<std::size_t> drawn;
    // j runs k, k-1, ... 0, and the post-decrement test stops at zero without wrapping; the loop
    // below then tries k+1 up to 3.
    for (std::size_t j = k + 1; j-- > 0 && !drawn;) {
      if (slots[j]) drawn = j;
    }
    for (std::size_t j = k + 1; j < slots.size() && !drawn; ++j) {
      if (slots[j]) drawn = j;
    }
    // Slots {set, none, set, none} with triangles {900, 0, 300, 0} give costs {900, 900, 300,
    // 300}; with no slot at all, every level costs 0.
    out[k] = drawn ? triangles[*drawn] : 0;
  }
  return out;
}

float scenery_radius(const std::vector<std::size_t>& level0, const ShipPack& pack) {
  double best = 0.0;
  for (const std::size_t i : level0) {
    for (const PbrVertex& v : pack.primitives[i].vertices) {
      const double x = v.position[0], y = v.position[1], z = v.position[2];
      const double len = std::sqrt(x * x + y * y + z * z);
      if (len > best) best = len;  // a position that is no number is passed over
    }
  }
  // The 0.001 floor keeps a model without usable vertices from having a zero radius, which the
  // draw builder divides by.
  return best > 0.001 ? static_cast<float>(best) : 0.001f;
}

std::expected<std::size_t, std::string> build_scenery_models(std::vector<SceneryModel>& models, Renderer& r,
                                                             const ShipPack& pack, std::string_view stem) {
  const std::string& model_class = pack.provenance.model_class;
  // Only the prop, wreck and scenery classes pass; anything else is refused before any upload.
  if (!scenery_class(model_class)) {
    return std::unexpected(fmt::format("class `{}`, not {}; pack it with --class {}", model_class, "scenery", "scenery"));
  }
  auto variants = layout_scenery_variants(pack, strip_pack_tag_prefix(stem));
  if (!variants) return std::unexpected(std::move(variants.error()));
  std::vector<SceneryDetailSlots> slots;
  slots.reserve(variants->size());
  for (const SceneryVariant& v : *variants) slots.push_back(v.levels);
  const bool compressed = pbr_keeps_block_textures(r.device);
  // Levels are passed per variant in layout order, and the result is read back by that same index
  // below.
  const auto uploaded = pbr_add_scenery_pack_models(r.pbr, r.device, r.queue, pack, slots, compressed);

  for (std::size_t i = 0; i < variants->size(); ++i) {
    const SceneryVariant& v = (*variants)[i];
    // An inside view of a hollow model is measured on its outside, so both scale alike.
    const std::vector<std::size_t>* measured = &v.levels[0];
    // "_inside" is 7 characters, so "tower_inside" is measured on "tower_hollow" when the pack has
    // it, else on its own level 0.
    if (v.name.ends_with("_inside")) {
      const std::string hollow = v.name.substr(0, v.name.size() - 7) + "_hollow";
      const auto it = std::find_if(variants->begin(), variants->end(),
                                   [&](const SceneryVariant& o) { return o.name == hollow; });
      if (it != variants->end()) measured = &it->levels[0];
    }
    SceneryModel m;
    // A variant for which the upload returned nothing gets four empty slots, so it costs nothing
    // and draws nothing.
    m.slots = i < uploaded.size() ? uploaded[i] : std::array<std::optional<std::uint64_t>, 4>{};
    m.name = v.name;
    m.base_name = strip_version_suffix(v.name);
    // The pack keeps its stem as found, while an unnamed pack's variant is named after the stem
    // with its tag prefix stripped.
    m.pack = std::string(stem);
    m.costs = scenery_effective_costs(m.slots, sum_level_triangles(v.levels, pack));
    m.radius = scenery_radius(*measured, pack);
    models.push_back(std::move(m));
  }
  return variants->size();
}

std::vector<SceneryModel> load_scenery_packs(Renderer& r, const std::filesystem::path& folder) {
  std::vector<SceneryModel> models;
  for (const std::filesystem::path& path : list_pack_files(folder)) {
    std::string stem = path.stem().string();
    // An empty or non-UTF-8 file stem falls back to "scenery" for naming and logs.
    if (stem.empty() || !is_valid_utf8(stem)) stem = "scenery";
    auto pack = read_ship_pack_file(path);
    // A file that cannot be read or decoded is logged and skipped, and the rest of the folder
    // still loads.
    if (!pack) {
      log_line(fmt::format("scenery {}: {}", path.string(), pack.error()));
      continue;
    }
    const auto built = build_scenery_models(models, r, *pack, stem);
    if (built) {
      log_line(fmt::format("scenery {}: {} variant(s)", path.string(), *built));
    } else {
      log_line(fmt::format("scenery {}: {}", path.string(), built.error()));
    }
  }
  return models;
}

std::string strip_version_suffix(std::string_view name) {
  // Only the last "_v" counts, and everything after it must be digits: "a_v1_v2" gives "a_v1".
  const std::size_t at = name.rfind("_v");
  if (at == std::string_view::npos || at + 2 >= name.size()) return std::string(name);
  for (std::size_t i = at + 2; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::string(name);
  }
  return std::string(name.substr(0, at));
}

std::vector<std::size_t> scenery_models_named(std::span<const SceneryModel> models, std::string_view wanted) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (models[i].base_name == wanted) out.push_back(i);
  }
  // An unknown name falls back to every model, so callers get candidates whenever the list is not
  // empty.
  if (out.empty()) {
    for (std::size_t i = 0; i < models.size(); ++i) out.push_back(i);
  }
  return out;
}

bool model_name_equals(std::string_view wanted, const SceneryModel& model) { return model.name == wanted; }

bool model_name_matches_ignoring_version(std::string_view wanted, const SceneryModel& model) {
  const std::string base = strip_version_suffix(model.name);
  return base == wanted || base == strip_version_suffix(wanted);
}

// The exact pass covers the whole list before any versioned match, so an exact name later in the
// list beats an earlier versioned one. With models "rock_v1" and "rock_v2", "rock_v2" gives index
// 1 and "rock_v3" gives index 0.
std::optional<std::size_t> scenery_model_for_name(std::span<const SceneryModel> models, std::string_view wanted) {
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (model_name_equals(wanted, models[i])) return i;
  }
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (model_name_matches_ignoring_version(wanted, models[i])) return i;
  }
  return std::nullopt;
}

}  // namespace hv::client
