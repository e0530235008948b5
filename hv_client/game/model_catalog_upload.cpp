// The catalog built into the renderer's own lists: the flat meshes, then the physically based
// capital and ordnance models of the data folder.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "hv_client/game/model_catalog.hpp"
#include "hv_client/hud/cockpit_model.hpp"
#include "hv_client/hud/flat_mesh_list.hpp"
#include "hv_client/mesh/folders.hpp"
#include "hv_client/mesh/glb_model.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_client/mesh/ship_pack.hpp"
#include "hv_client/mesh/wreck_shape.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/render/pbr.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_json/fatal.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/utf8.hpp"

namespace hv::client {
namespace {

// The byte limit handed to the text reader for each rig file: 1 << 20 is 1,048,576 bytes.
constexpr std::uintmax_t kMaxCapitalRigBytes = 1 << 20;

// Whether packs keep block-compressed textures is asked of the device each time rather than stored
// in the catalog.
bool catalog_compressed(const Renderer& r) { return pbr_keeps_block_textures(r.device); }

// Groups of copied primitives as one pack (the source's materials, no textures) and the index list
// of each group, which is what the part upload takes.
struct GroupedPack {
  // The copied primitives of all groups, one after another in group order.
  ShipPack pack;
  // For each group, the indices its primitives took in pack.primitives; a group with no primitives
  // keeps an empty list.
  std::vector<std::vector<std::size_t>> groups;
};

// Moves each group's primitives into one flat list and records where they landed. Groups of sizes
// 2, 0 and 3 give primitives 0 to 4 and index lists {0,1}, {} and {2,3,4}. Empty groups stay in
// place so group g still lines up with part model g returned by the part upload.
GroupedPack catalog_grouped_pack(const ShipPack& source, std::vector<std::vector<ModelPrimitive>> groups) {
  GroupedPack out;
  out.pack.provenance = source.provenance;
  out.pack.materials = source.materials;
  out.groups.resize(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (ModelPrimitive& p : groups[g]) {
      out.groups[g].push_back(out.pack.primitives.size());
      out.pack.primitives.push_back(std::move(p));
    }
  }
  return out;
}

// Copies group g back out of the flat pack, which is what the centroid and triangle count of one
// part model are measured over.
std::vector<ModelPrimitive> catalog_group_primitives(const GroupedPack& grouped, std::size_t g) {
  std::vector<ModelPrimitive> out;
  for (const std::size_t i : grouped.groups[g]) out.push_back(grouped.pack.primitives[i]);
  return out;
}

// The grid pieces of one capital model, registered as its wreck shape.
std::vector<CapitalPiece> catalog_capital_pieces(Renderer& r, std::uint64_t model, const ShipPack& pack,
                                                 const std::string& name) {
  // The grid boxes come from points sampled over the primitives; the primitives are then split
  // into one group per box.
  const std::vector<PartBox> boxes = sample_shape_points(pack.primitives);
  const GroupedPack grouped = catalog_grouped_pack(pack, split_mesh_by_part_boxes(pack.primitives, boxes));
  const auto models = pbr_add_part_models(r.pbr, r.device, model, grouped.pack, grouped.groups);
  std::vector<CapitalPiece> pieces;
  std::vector<ShapePiece> shape;
  // A group whose part model is empty is skipped in both lists, so the pieces and the registered
  // wreck shape keep the same length and order.
  for (std::size_t g = 0; g < models.size(); ++g) {
    if (!models[g]) continue;
    const ModelCentroid c = model_centroid_and_triangles(*models[g], catalog_group_primitives(grouped, g));
    pieces.push_back({c.model, c.triangles, c.centroid});
    shape.push_back({c.centroid, c.triangles});
  }
  // Registered under the same key as capital_pieces, so piece i and shape piece i describe the
  // same grid cell.
  register_wreck_shape(name, std::move(shape));
  return pieces;
}

// The rig of one capital model, when its file reads, parses and binds.
std::optional<CapitalRigModel> catalog_capital_rig(Renderer& r, std::uint64_t model, const ShipPack& pack,
                                                   const std::string& name, const std::filesystem::path& data_dir) {
  // A name that could leave the rig folder has no rig file.
  const std::optional<std::filesystem::path> relative = capital_rig_path(name);
  if (!relative) return std::nullopt;
  const std::filesystem::path path = data_dir / *relative;
  // A missing or unreadable rig file returns without a log line; only parse and bind failures
  // below are logged.
  const auto text = hv::read_text_file(path, kMaxCapitalRigBytes);
  if (!text) return std::nullopt;
  auto rig = parse_capital_rig(*text);
  if (!rig) {
    log_line(fmt::format("capital {}: {}", name, rig.error()));
    return std::nullopt;
  }
  auto groups = build_capital_rig(pack.primitives, *rig);
  if (!groups) {
    log_line(fmt::format("capital {}: no primitive is a node of {}", name, path.string()));
    return std::nullopt;
  }
  const GroupedPack grouped = catalog_grouped_pack(pack, std::move(*groups));
  const auto models = pbr_add_part_models(r.pbr, r.device, model, grouped.pack, grouped.groups);
  CapitalRigModel out;
  // Part model 0 holds the primitives of no node and the rest follow the rig's node order.
  out.hull_model = models.empty() ? std::nullopt : models[0];
  if (!models.empty()) out.node_models.assign(models.begin() + 1, models.end());
  // Resizing to the node count pads absent trailing nodes with empty models, so node_models[i]
  // belongs to rig->nodes[i].
  out.node_models.resize(rig->nodes.size());
  std::size_t drawn = 0;
  for (const auto& m : out.node_models) drawn += m.has_value() ? 1 : 0;
  log_line(fmt::format("capital {}: {} of {} rig nodes drawn as parts", name, drawn, rig->nodes.size()));
  // The rig is moved in only after its node count has served the resize and the log line.
  out.rig = std::move(*rig);
  return out;
}

// A primitive of a detail level below the finest: "..._lod1", "..._lod2" or "..._far".
bool catalog_coarse_level(std::string_view name) {
  return name.ends_with("_lod1") || name.ends_with("_lod2") || name.ends_with("_far");
}

bool catalog_is_file(const std::filesystem::path& path) {
  // The error_code overload turns a failed status check into "not a file" instead of an exception.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void load_capital_models(Renderer& r, ModelCatalog& cat, const std::filesystem::path& data_dir) {
  const bool compressed = catalog_compressed(r);
  for (const std::filesystem::path& path : list_pack_files(data_dir / "models" / "capital")) {
    const std::string stem = path.stem().string();
    // A stem that is not valid UTF-8 gets an empty name; otherwise the pack tag prefix is stripped
    // to give the key used in every capital map.
    const std::string name = is_valid_utf8(stem) ? strip_pack_tag_prefix(stem) : std::string();
    auto pack = read_ship_pack_file(path);
    if (!pack) {
      log_line(fmt::format("capital {}: {}", path.string(), pack.error()));
      continue;
    }
    if (pack->provenance.model_class != "capital") {
      log_line(fmt::format("capital {}: class `{}`, not capital", path.string(), pack->provenance.model_class));
      continue;
    }
    // Shield domes are drawn by the shield effect, not as hull; coarser detail levels would lie on
    // the finest and fight it for the same pixels.
    std::erase_if(pack->primitives, [](const ModelPrimitive& p) {
      return p.name && (p.name->starts_with("shield_") || catalog_coarse_level(*p.name));
    });
    // Counted after the filter, so the log shows the triangles actually uploaded: index count / 3
    // per primitive.
    std::uint64_t triangles = 0;
    for (const ModelPrimitive& p : pack->primitives) triangles += p.indices.size() / 3;
    log_line(fmt::format("capital {}: {} triangles", path.string(), triangles));
    // The whole model goes up first; its id is the parent that the grid pieces and the rig parts
    // are attached to.
    const std::uint64_t model = pbr_add_pack_model(r.pbr, r.device, r.queue, *pack, compressed);
    // insert_or_assign, so a later file with the same name replaces the earlier entry in each map.
    cat.capital_pieces.insert_or_assign(name, catalog_capital_pieces(r, model, *pack, name));
    if (auto rig = catalog_capital_rig(r, model, *pack, name, data_dir)) {
      cat.capital_rigs.insert_or_assign(name, std::move(*rig));
    }
    cat.capital_models.insert_or_assign(name, model);
  }
}

void load_ordnance_models(Renderer& r, ModelCatalog& cat, const std::filesystem::path& data_dir) {
  const std::filesystem::path folder = data_dir / "models" / "ordnance";
  // The ".hvpack" wins; a pack that exists but fails to read is logged and falls through to the
  // ".glb" of the same stem.
  for (const auto& [weapon, stem] : kOrdnanceModelFiles) {
    const std::filesystem::path pack_path = folder / fmt::format("{}.hvpack", stem);
    if (catalog_is_file(pack_path)) {
      auto pack = read_ship_pack_file(pack_path);
      if (pack) {
        cat.ordnance_models.insert_or_assign(std::string(weapon),
                                             pbr_add_pack_model(r.pbr, r.device, r.queue, *pack, catalog_compressed(r)));
        continue;
      }
      log_line(fmt::format("ordnance {}: {}", pack_path.string(), pack.error()));
    }
    const std::filesystem::path glb_path = folder / fmt::format("{}.glb", stem);
    if (!catalog_is_file(glb_path)) continue;
    auto model = read_glb_model_file(glb_path, kGlbModelLimits);
    if (!model) {
      log_line(fmt::format("ordnance {}: {}", glb_path.string(), model.error()));
      continue;
    }
    // Glb models go through the renderer's glTF entry, not the pack upload used above.
    cat.ordnance_models.insert_or_assign(std::string(weapon), renderer_add_gltf_model(r, *model));
  }
}

ModelCatalog load_model_catalog(Renderer& r) { return load_model_catalog(r, find_data_folder()); }

ModelCatalog load_model_catalog(Renderer& r, const std::filesystem::path& data_dir) {
  // The flat meshes and the physically based models are reached through wrappers over `r`; the
  // cockpit source is built on the latter.
  RendererFlatMeshes list(r);
  RendererPbrModels pbr(r);
  const CockpitModelSource cockpit_models = run_cockpit_model_source(pbr);
  auto cat = build_model_catalog(mesh_catalog(), list, &cockpit_models);
  // Only a missing named mesh or a cockpit failure stops the client; the loaders below log their
  // problems and carry on.
  if (!cat) fatal(cat.error());
  // Capitals, then scenery, then ordnance, each added to the catalog that the flat meshes already
  // filled.
  load_capital_models(r, *cat, data_dir);
  cat->scenery = load_scenery_packs(r, data_dir / "models" / "scenery");
  load_ordnance_models(r, *cat, data_dir);
  return std::move(*cat);
}

}  // namespace hv::client
