/*
 * Builds the fighter and bomber model sets for the renderer from the data folder or a file given
 * on the command line. The first pack file under models/<class> that reads and names that class is
 * used. From it come fitted detail levels, a cockpit model cut around the class's eye point, and,
 * for the fighter, the rig loaded from the data folder. When level building fails or yields
 * nothing, the whole pack fills slot 0 and every level reports its triangle count. Engine anchors
 * are registered under the class name for packs. A command-line file may instead be a glTF binary,
 * drawn as one model everywhere.
 */
#include "hv_client/game/ship_model_set.hpp"

#include <fmt/format.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "hv_client/mesh/cockpit_cut.hpp"
#include "hv_client/mesh/folders.hpp"
#include "hv_client/mesh/glb_model.hpp"
#include "hv_client/mesh/procedural.hpp"
#include "hv_client/mesh/ship_lods.hpp"
#include "hv_client/mesh/ship_pack.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/render/pbr.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_json/fatal.hpp"
#include "hv_json/number.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/value.hpp"

namespace hv::client {
namespace {

constexpr std::uintmax_t kMaxShipDefBytes = 1 << 20;

// Whether textures are block-compressed depends on the device.
bool ship_set_compressed(const Renderer& r) { return pbr_keeps_block_textures(r.device); }

std::uint64_t ship_set_triangles(const ShipPack& pack) {
  std::uint64_t n = 0;
  // Indices are read three per triangle, so 36 indices count as 12.
  for (const ModelPrimitive& p : pack.primitives) n += p.indices.size() / 3;
  return n;
}

void ship_set_register_engines(std::string_view name, const ShipPack& pack) {
  std::map<std::string, Vec3f, std::less<>> points;
  // Copies the anchors into a map sorted by key before registering them.
  for (const auto& [key, at] : pack.anchors) points.emplace(key, at);
  register_mesh_engines(name, points);
}

// What the two classes differ in.
struct ShipSetClass {
  std::string_view name;  // the class, the log's word and the engine registry's name
  std::array<float, 3> eye;
  bool rigged = false;
};

ShipModelSet ship_set_build(Renderer& r, const ShipPack& pack, const ShipSetClass& c,
                            const std::filesystem::path& data_dir) {
  ship_set_register_engines(c.name, pack);
  const bool compressed = ship_set_compressed(r);
  // A failure is logged below. A success with no levels falls through to the whole pack silently.
  auto lods = build_ship_lods(pack);
  if (lods && *lods) {
    // Only the fighter loads a rig. A missing or unreadable rig leaves the set without moving
    // parts.
    const std::optional<ShipRig> rig = c.rigged ? load_fighter_rig(data_dir) : std::nullopt;
    PbrLodModels models =
        pbr_add_pack_lod_models(r.pbr, r.device, r.queue, pack, **lods, rig ? &*rig : nullptr, compressed);
    if (!models.levels[0]) fatal("lods() guarantees a lod0");
    ShipModelSet set;
    set.level_models = models.levels;
    set.level_triangles = models.level_triangles;
    set.full_model = *models.levels[0];
    set.cockpit_model =
        pbr_add_pack_model(r.pbr, r.device, r.queue, cut_cockpit_box(level0_pack(pack, **lods), c.eye), compressed);
    // Parts are attached only when both the upload and the rig file produced a rig.
    if (models.rig && rig) {
      set.rig = RiggedShipModel{models.rig->body_models, *rig, std::move(models.rig->part_models)};
    }
    return set;
  }
  if (!lods) log_line(fmt::format("{} LODs: {}; drawing the whole pack", c.name, lods.error()));
  const std::uint64_t full = pbr_add_pack_model(r.pbr, r.device, r.queue, pack, compressed);
  const std::uint64_t t = ship_set_triangles(pack);
  ShipModelSet set;
  // Only slot 0 holds a model. With equal triangle counts, budget fitting sees the same cost at
  // every level.
  set.level_models = {full, std::nullopt, std::nullopt, std::nullopt};
  set.level_triangles = {t, t, t, t};
  set.full_model = full;
  set.cockpit_model = pbr_add_pack_model(r.pbr, r.device, r.queue, cut_cockpit_box(pack, c.eye), compressed);
  return set;
}

std::optional<ShipModelSet> ship_set_load_pack(Renderer& r, const std::filesystem::path& data_dir,
                                               std::string_view name) {
  // A pack that fails to read or names another class is logged and skipped. The first good one
  // returns, so later files are never read.
  for (const std::filesystem::path& path : list_pack_files(data_dir / "models" / std::string(name))) {
    auto pack = read_ship_pack_file(path);
    if (!pack) {
      log_line(fmt::format("{} {}: {}", name, path.string(), pack.error()));
      continue;
    }
    if (pack->provenance.model_class != name) {
      log_line(fmt::format("{} {}: class `{}`, not {}", name, path.string(), pack->provenance.model_class, name));
      continue;
    }
    log_line(fmt::format("{} {}: {} triangles", name, path.string(), ship_set_triangles(*pack)));
    // The fighter passes the data folder on for its rig and eye point. The bomber reads only its
    // eye point.
    if (name == "fighter") return load_fighter_lods(r, *pack, data_dir);
    return build_bomber_model_set(r, *pack, bomber_eye_point(data_dir));
  }
  return std::nullopt;
}

// `eye_m` of a ship definition file, or `fallback` for any file, document or value that does not
// give three numbers.
std::array<float, 3> ship_set_eye_point(const std::filesystem::path& path, const std::array<float, 3>& fallback) {
  // A missing file, a parse error, a non-object, a short array or a non-number each fall back.
  // Elements beyond the third are ignored.
  const auto text = hv::read_text_file(path, kMaxShipDefBytes);
  if (!text) return fallback;
  const auto doc = json::parse_value(*text);
  if (!doc || !doc->as_object()) return fallback;
  const json::Value* eye = doc->find("eye_m");
  const json::Value::Elements* items = eye ? eye->as_array() : nullptr;
  if (items == nullptr || items->size() < 3) return fallback;
  std::array<float, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto n = (*items)[i].as_number();
    if (!n) return fallback;
    out[i] = json::narrow_to_f32(n->as_f64());
  }
  return out;
}

}  // namespace

std::array<float, 3> fighter_eye_point(const std::filesystem::path& data_dir) {
  return ship_set_eye_point(data_dir / "ships" / "fighter.json", kDefaultFighterEyePoint);
}

std::array<float, 3> bomber_eye_point(const std::filesystem::path& data_dir) {
  return ship_set_eye_point(data_dir / "ships" / "bomber.json", kDefaultBomberEyePoint);
}

// Without a folder given, `find_data_folder` supplies one.
std::optional<ShipModelSet> load_fighter_pack(Renderer& r) { return load_fighter_pack(r, find_data_folder()); }
std::optional<ShipModelSet> load_fighter_pack(Renderer& r, const std::filesystem::path& data_dir) {
  return ship_set_load_pack(r, data_dir, "fighter");
}
std::optional<ShipModelSet> load_bomber_pack(Renderer& r) { return load_bomber_pack(r, find_data_folder()); }
std::optional<ShipModelSet> load_bomber_pack(Renderer& r, const std::filesystem::path& data_dir) {
  return ship_set_load_pack(r, data_dir, "bomber");
}

ShipModelSet load_fighter_lods(Renderer& r, const ShipPack& pack, const std::filesystem::path& data_dir) {
  return ship_set_build(r, pack, {"fighter", fighter_eye_point(data_dir), true}, data_dir);
}

ShipModelSet build_bomber_model_set(Renderer& r, const ShipPack& pack, const std::array<float, 3>& eye) {
  // The empty folder is never read, since a non-rigged class loads no rig.
  return ship_set_build(r, pack, {"bomber", eye, false}, {});
}

bool is_ship_pack_path(std::string_view path, bool long_pack_name) {
  // ".hvpk" is always a pack. ".hvpack" is one only with `long_pack_name`.
  return path.ends_with(".hvpk") || (long_pack_name && path.ends_with(".hvpack"));
}

std::optional<ShipModelSet> load_fighter_model_file(Renderer& r, const std::filesystem::path& file,
                                                    const std::filesystem::path& data_dir, bool long_pack_name) {
  const std::string path = file.string();
  // Errors are logged under the option's name, and the lambda gives no set.
  const auto fail = [&path](const std::string& error) {
    log_line(fmt::format("--pbr-fighter {}: {}", path, error));
    return std::nullopt;
  };
  if (is_ship_pack_path(path, long_pack_name)) {
    auto pack = read_ship_pack_file(file);
    if (!pack) return fail(pack.error());
    return load_fighter_lods(r, *pack, data_dir);
  }
  auto model = read_glb_model_file(file, kGlbModelLimits);
  if (!model) return fail(model.error());
  // A glTF file gets one model for every slot and the cockpit, with no rig and no engines
  // registered.
  const std::uint64_t index = renderer_add_gltf_model(r, *model);
  const std::uint64_t t = model_triangle_count(model->primitives);
  ShipModelSet set;
  set.level_models = {index, std::nullopt, std::nullopt, std::nullopt};
  set.level_triangles = {t, t, t, t};
  set.full_model = index;
  set.cockpit_model = index;
  return set;
}

ShipModelSets load_ship_model_sets(Renderer& r, const std::optional<std::filesystem::path>& pbr_fighter,
                                   const std::filesystem::path& data_dir, bool long_pack_name) {
  ShipModelSets sets;
  // The fighter comes from the given file when there is one, else from its pack. The bomber always
  // comes from its pack.
  sets.fighter = pbr_fighter ? load_fighter_model_file(r, *pbr_fighter, data_dir, long_pack_name)
                             : load_fighter_pack(r, data_dir);
  sets.bomber = load_bomber_pack(r, data_dir);
  return sets;
}

}  // namespace hv::client
