// Writes the game's ship packs from its own mesh definitions, and its generated skyboxes:
//   hv_packtool --data <data folder> --output <models folder> [--skybox <skybox folder>]
// makes <output>/fighter/fighter.hvpack, <output>/bomber/bomber.hvpack, the capital pack
// <output>/capital/carrier.hvpack (with the launch machinery its rig in <data>/rigs moves), the ordnance
// models <output>/ordnance/ordnance_{concussion,dart,torpedo,bomb}.glb, the fighters' cockpit and canopy
// <output>/cockpit.hvpack and <output>/canopy.hvpack, the scenery packs
// <output>/scenery/{asteroids,derelicts,habitat_buildings,pylon_tower,station}.hvpack, and with --skybox the
// sky packs <skybox>/nebula/sky.hvsky and <skybox>/starfield/sky.hvsky.
//   hv_packtool --same-glb <file> <file>
// compares two models as the game reads them: geometry and materials equal, textures by their
// decoded pixels (PNG bytes may differ between libpng and zlib builds); exits 1 when they differ.
//
// The packs from mesh definitions are in packtool/mesh_packs, the ordnance in packtool/ordnance,
// the skies in packtool/skyboxes; the scenery's shapes in scenery_packs.hpp. The output depends on
// nothing but the definitions: no clock, no threads, no random seed.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hv_client/game/scenery.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_client/mesh/pack_writer.hpp"
#include "tools/packtool/mesh_packs.hpp"
#include "tools/packtool/model_compare.hpp"
#include "tools/packtool/ordnance.hpp"
#include "tools/packtool/pack_files.hpp"
#include "tools/packtool/skyboxes.hpp"
#include "tools/scenery_packs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace hv::client;
using namespace hv::tools::packtool;

// The scenery packs, each checked by the game's own reader and layout before it is written.
bool write_scenery(const fs::path& models) {
  for (auto& [stem, pack] : hv::tools::scenery::scenery_packs()) {
    pack.provenance.source_sha256 = sha256_hex(pack.provenance.source_sha256);
    const std::vector<std::byte> bytes = write_ship_pack(pack);
    const fs::path path = models / "scenery" / (stem + ".hvpack");
    auto check = read_ship_pack(bytes);
    if (!check) {
      std::fprintf(stderr, "hv_packtool: %s: %s\n", path.c_str(), check.error().c_str());
      return false;
    }
    auto variants = layout_scenery_variants(*check, strip_pack_tag_prefix(stem));
    if (!variants) {
      std::fprintf(stderr, "hv_packtool: %s: %s\n", path.c_str(), variants.error().c_str());
      return false;
    }
    if (!write_model(path, bytes, check->primitives, fmt::format("{} variants", variants->size()))) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--same-glb") return same_glb(argv[2], argv[3]);
  std::optional<fs::path> data, output, skybox;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--data")
      data = argv[i + 1];
    else if (flag == "--output")
      output = argv[i + 1];
    else if (flag == "--skybox")
      skybox = argv[i + 1];
  }
  if (!data || !output || argc != (skybox ? 7 : 5)) {
    std::fprintf(stderr,
                 "usage: hv_packtool --data <data folder> --output <models folder> [--skybox <skybox folder>]\n"
                 "       hv_packtool --same-glb <file> <file>\n");
    return 2;
  }
  if (skybox && !write_skyboxes(*skybox)) return 1;
  auto catalog = load_mesh_folder(*data, std::nullopt);
  if (!catalog) {
    std::fprintf(stderr, "hv_packtool: %s\n", catalog.error().c_str());
    return 1;
  }
  // (folder, mesh): the two detailed small ships, then the capital ship with its machinery.
  const std::pair<std::string_view, std::string_view> packs[] = {
      {"fighter", "fighter"}, {"bomber", "bomber"}, {"capital", "carrier"}};
  for (const auto& [folder, ship] : packs) {
    const auto it = catalog->find(ship);
    if (it == catalog->end()) {
      std::fprintf(stderr, "hv_packtool: no mesh `%s`\n", std::string(ship).c_str());
      return 1;
    }
    const ShipPack pack = folder == "capital" ? make_capital_pack(*data, it->second) : make_pack(*data, it->second);
    const std::vector<std::byte> bytes = write_ship_pack(pack);
    // What the game will read: a pack it refuses is never written.
    if (auto check = read_ship_pack(bytes); !check) {
      std::fprintf(stderr, "hv_packtool: %s: %s\n", std::string(ship).c_str(), check.error().c_str());
      return 1;
    }
    const fs::path path = *output / folder / (std::string(ship) + ".hvpack");
    if (!write_file(path, bytes)) {
      std::fprintf(stderr, "hv_packtool: cannot write %s\n", path.c_str());
      return 1;
    }
    size_t triangles = 0;
    for (const ModelPrimitive& p : pack.primitives) triangles += p.indices.size() / 3;
    std::printf("%s: %zu primitives, %zu triangles, %zu bytes\n", path.c_str(), pack.primitives.size(), triangles,
                bytes.size());
  }
  // The fighters' cockpit and canopy, at the top of the models folder where the game looks for them.
  for (const std::string_view cabin : {"cockpit", "canopy"}) {
    const auto it = catalog->find(cabin);
    if (it == catalog->end()) {
      std::fprintf(stderr, "hv_packtool: no mesh `%s`\n", std::string(cabin).c_str());
      return 1;
    }
    const std::vector<std::byte> bytes = write_ship_pack(make_cabin_pack(*data, it->second));
    if (auto check = read_ship_pack(bytes); !check) {
      std::fprintf(stderr, "hv_packtool: %s: %s\n", std::string(cabin).c_str(), check.error().c_str());
      return 1;
    }
    const fs::path path = *output / (std::string(cabin) + ".hvpack");
    if (!write_file(path, bytes)) {
      std::fprintf(stderr, "hv_packtool: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  }
  if (!write_ordnance(*output)) return 1;
  return write_scenery(*output) ? 0 : 1;
}
