/*
 * Sorts a ship pack's primitives by name into four detail levels, and into the hull or a named
 * movable part, storing primitive indexes in pack order. A name is a ship name, optionally a dot
 * and a part name, then a level suffix. All names must share one ship, and a bomber pack's ship
 * must be "bomber". The hull needs level 0, each level's triangle total must fit its class budget,
 * and each part must appear in levels 0 and 1. A pack with no named primitive gives an empty
 * result rather than an error.
 */
#include "hv_client/mesh/ship_lods.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace hv::client {

namespace {

// A suffix's position is its level, with "_far" as level 3.
constexpr std::string_view kSuffixes[kShipLodLevels] = {"_lod0", "_lod1", "_lod2", "_far"};

}  // namespace

// Level must be below kShipLodLevels, since the tables are indexed directly.
size_t ship_lod_triangle_budget(const std::string& model_class, size_t level) {
  static constexpr size_t kBomber[kShipLodLevels] = {80000, 28000, 8000, 1500};
  static constexpr size_t kOther[kShipLodLevels] = {100000, 35000, 10000, 2000};
  return model_class == "bomber" ? kBomber[level] : kOther[level];
}

std::expected<std::optional<ShipLods>, std::string> build_ship_lods(const ShipPack& pack) {
  const bool any_named = std::any_of(pack.primitives.begin(), pack.primitives.end(),
                                     [](const ModelPrimitive& p) { return p.name.has_value(); });
  if (!any_named) return std::optional<ShipLods>{};
  const bool bomber = pack.provenance.model_class == "bomber";
  ShipLods lods;
  std::optional<std::string> ship;
  for (size_t index = 0; index < pack.primitives.size(); ++index) {
    // Once any primitive is named, an unnamed one reads as "" and fails the suffix check.
    const std::string name = pack.primitives[index].name.value_or("");
    size_t level = kShipLodLevels;
    // No suffix ends another, so at most one matches.
    for (size_t k = 0; k < kShipLodLevels; ++k) {
      if (std::string_view(name).ends_with(kSuffixes[k])) level = k;
    }
    if (level == kShipLodLevels) {
      return std::unexpected(fmt::format(
          "part `{}` is not named <ship>_lod0, _lod1, _lod2 or _far (<ship>.<part>_lodN for a movable part)", name));
    }
    const std::string_view stem = std::string_view(name).substr(0, name.size() - kSuffixes[level].size());
    std::string_view ship_name = stem;
    std::string_view part_name;
    // A part needs a ship name before its dot and a name after it.
    const size_t dot = stem.find('.');
    // "viper.flap_l_lod1" gives ship "viper", part "flap_l", level 1. "a.b.c_lod0" splits at its
    // first dot into ship "a" and part "b.c". A stem like ".flap" or "viper." keeps the whole stem
    // as its ship name.
    if (dot != std::string_view::npos && dot > 0 && dot + 1 < stem.size()) {
      ship_name = stem.substr(0, dot);
      part_name = stem.substr(dot + 1);
    }
    if (bomber && ship_name != "bomber") {
      return std::unexpected(fmt::format(
          "`{}`: a bomber pack's nodes are named bomber_lod0 ... bomber_far (bomber.<part>_lodN for a part)", name));
    }
    // The first primitive fixes the ship name that all later ones must match.
    if (!ship) {
      ship = std::string(ship_name);
    } else if (*ship != ship_name) {
      return std::unexpected(fmt::format("`{}` and `{}` in one pack; a ship pack holds one ship", ship_name, *ship));
    }
    if (part_name.empty()) {
      lods.hull[level].push_back(index);
      continue;
    }
    // Part groups keep the order in which their names first appear.
    auto group =
        std::find_if(lods.parts.begin(), lods.parts.end(), [&](const ShipPartGroup& g) { return g.name == part_name; });
    if (group == lods.parts.end())
      group = lods.parts.insert(lods.parts.end(), ShipPartGroup{std::string(part_name), {}});
    group->levels[level].push_back(index);
  }
  for (size_t k = 0; k < kShipLodLevels; ++k) {
    size_t triangles = 0;
    for (const size_t index : collect_level_primitives(lods, k)) triangles += pack.primitives[index].indices.size() / 3;
    // At level 0 a missing hull is reported ahead of the budget check. For example, a non-bomber
    // level 1 of 35001 triangles fails, while 35000 passes.
    if (k == 0 && lods.hull[0].empty()) return std::unexpected(fmt::format("no {}_lod0 hull", ship.value_or("")));
    const size_t budget = ship_lod_triangle_budget(pack.provenance.model_class, k);
    if (triangles > budget)
      return std::unexpected(fmt::format("LOD {} has {} triangles, over its {}", k, triangles, budget));
  }
  for (const ShipPartGroup& g : lods.parts) {
    // Only levels 0 and 1 must hold every part; the two coarser levels may leave parts out.
    for (size_t k = 0; k < 2; ++k) {
      if (g.levels[k].empty()) return std::unexpected(fmt::format("part `{}` is missing from lod{}", g.name, k));
    }
  }
  return std::optional<ShipLods>{std::move(lods)};
}

// Hull indexes come first, followed by each part group's indexes in group order.
std::vector<size_t> collect_level_primitives(const ShipLods& lods, size_t level) {
  std::vector<size_t> out = lods.hull[level];
  for (const ShipPartGroup& g : lods.parts) out.insert(out.end(), g.levels[level].begin(), g.levels[level].end());
  return out;
}

}  // namespace hv::client
