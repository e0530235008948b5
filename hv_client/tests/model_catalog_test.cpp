#include "hv_client/game/model_catalog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_client/mesh/wreck_fragments.hpp"
#include "hv_client/mesh/wreck_shape.hpp"

namespace hv::client {
namespace model_catalog_test {
namespace {

// Records every upload: the index is the position in the list, as in the renderer.
struct RecordingUploads {
  std::vector<std::size_t> vertex_counts;
  FlatMeshUpload sink() {
    return [this](std::span<const FlatVertex> v) {
      vertex_counts.push_back(v.size());
      return static_cast<std::uint64_t>(vertex_counts.size() - 1);
    };
  }
};

MeshDef def(const std::string& name, MeshClass c, std::size_t triangles = 1) {
  MeshDef d;
  d.id = name;
  d.mesh_class = c;
  d.triangles.resize(3 * triangles);
  return d;
}

const std::vector<std::string> kNamed{"interceptor", "fighter", "scout",       "bomber",     "support",  "dreadnought",
                                      "rock",        "rock_far", "bolt",       "mote",       "bubble",   "cube",
                                      "decal_quad",  "glow",     "energy_wall", "backdrop", "backdrop_overlay"};

// The named meshes, the default cockpit and the HUD's meshes.
MeshCatalog named_catalog() {
  MeshCatalog c;
  for (const auto& n : kNamed) {
    const bool ship = n == "interceptor" || n == "fighter" || n == "scout" || n == "bomber" || n == "support";
    c.emplace(n, def(n, ship ? MeshClass::fighter : MeshClass::prop));
  }
  MeshDef cockpit = def("cockpit", MeshClass::cockpit);
  cockpit.instruments.emplace();
  c.emplace("cockpit", std::move(cockpit));
  for (const std::string_view n : kHudMeshNames) c.emplace(std::string(n), def(std::string(n), MeshClass::effect));
  return c;
}

TEST(ModelCatalog, CockpitsAndHudPrimitivesTakeNoSlotAndShiftNoIndex) {
  MeshCatalog meshes = named_catalog();
  // "bomber" < "bracket" < "bubble" and "cockpit_a" < "crosshair" < "cube" in byte order.
  meshes.emplace("cockpit_a", def("cockpit_a", MeshClass::cockpit));
  meshes.emplace("crosshair", def("crosshair", MeshClass::effect));
  meshes.emplace("bracket", def("bracket", MeshClass::effect));
  RecordingUploads rec;
  const auto cat = build_model_catalog(meshes, rec.sink());
  ASSERT_TRUE(cat.has_value()) << cat.error();
  EXPECT_FALSE(cat->mesh_index.contains("cockpit_a"));
  EXPECT_FALSE(cat->mesh_index.contains("crosshair"));
  EXPECT_FALSE(cat->mesh_index.contains("bracket"));
  // Indices follow name order over the uploaded definitions only.
  std::uint64_t expected = 0;
  for (const auto& [name, index] : cat->mesh_index) EXPECT_EQ(index, expected++) << name;
  EXPECT_EQ(cat->bubble, cat->mesh_index.at("bubble"));
  EXPECT_EQ(cat->cube, cat->mesh_index.at("cube"));
  EXPECT_EQ(cat->backdrop_overlay, cat->mesh_index.at("backdrop_overlay"));
  EXPECT_EQ(cat->energy_wall, cat->mesh_index.at("energy_wall"));
  // The HUD meshes other than the twelve primitives are definitions like any other.
  EXPECT_EQ(cat->mesh_index.size(), kNamed.size() + 3);
  EXPECT_TRUE(cat->mesh_index.contains("hud_quad_soft"));
  // The cockpit set follows the definitions (the default cockpit's shell and planet display, then
  // the seventeen HUD meshes), then the birds and the sheep.
  const std::uint64_t set_start = cat->mesh_index.size();
  EXPECT_EQ(cat->cockpits.cockpits.at("cockpit").shell, set_start);
  EXPECT_EQ(cat->cockpits.cube, set_start + 2);
  EXPECT_EQ(cat->cockpits.decal_quad, set_start + 18);
  EXPECT_EQ(cat->bird_meshes, (std::array<std::uint64_t, 3>{set_start + 19, set_start + 20, set_start + 21}));
  EXPECT_EQ(cat->sheep_mesh, set_start + 22);
  EXPECT_EQ(cat->debris_chunk, set_start + 23);
  EXPECT_EQ(rec.vertex_counts.size(), set_start + 24);
  EXPECT_EQ(cat->ship_mesh_names, (std::set<std::string, std::less<>>{"bomber", "fighter", "interceptor", "scout", "support"}));
  EXPECT_EQ(cat->wreck_fragments.size(), 5u);
  // One triangle is too few to cut: each ship mesh is registered with no pieces.
  for (const auto& [name, fragments] : cat->wreck_fragments) {
    EXPECT_TRUE(fragments.empty()) << name;
    EXPECT_TRUE(lookup_wreck_shape(name).empty()) << name;
  }
  EXPECT_FALSE(cat->habitat_meshes.has_value());
  EXPECT_FALSE(cat->crack_meshes.has_value());
}

TEST(ModelCatalog, FirstMissingNamedMeshIsReported) {
  MeshCatalog meshes = named_catalog();
  meshes.erase("backdrop");
  meshes.erase("bolt");
  RecordingUploads rec;
  const auto cat = build_model_catalog(meshes, rec.sink());
  ASSERT_FALSE(cat.has_value());
  EXPECT_EQ(cat.error(), "no shipped mesh named `bolt` in data/meshes");
  meshes = named_catalog();
  meshes.erase("backdrop");
  EXPECT_EQ(build_model_catalog(meshes, rec.sink()).error(), "no shipped mesh named `backdrop` in data/meshes");
  // The cockpit set's own failures follow the named meshes.
  meshes = named_catalog();
  meshes.erase("cockpit");
  EXPECT_EQ(build_model_catalog(meshes, rec.sink()).error(), "no cockpit named `cockpit` in data/meshes");
  meshes = named_catalog();
  meshes.erase("hud_arc");
  EXPECT_EQ(build_model_catalog(meshes, rec.sink()).error(), "no shipped mesh named `hud_arc` in data/meshes");
}

TEST(ModelCatalog, ShippedMeshesGiveEveryNamedSlot) {
  init_shipped_mesh_catalog();
  RecordingUploads rec;
  const auto cat = build_shipped_model_catalog(rec.sink());
  ASSERT_TRUE(cat.has_value()) << cat.error();
  for (const auto& n : kNamed) EXPECT_TRUE(cat->mesh_index.contains(n)) << n;
  EXPECT_TRUE(cat->ship_mesh_names.contains("fighter"));
  EXPECT_FALSE(cat->ship_mesh_names.contains("rock"));
  // The definitions with the ship meshes' fragments, the cockpit set (a shell and a planet display
  // per cockpit, the HUD meshes), the birds, the sheep and the debris chunk.
  std::size_t fragments = 0;
  for (const auto& [name, list] : cat->wreck_fragments) fragments += list.size();
  EXPECT_EQ(rec.vertex_counts.size(),
            cat->mesh_index.size() + fragments + 2 * cat->cockpits.cockpits.size() + 17 + 5);
  for (const auto& [name, index] : cat->mesh_index) EXPECT_GT(rec.vertex_counts[index], 0u) << name;
  // The birds are 36-vertex darts.
  EXPECT_EQ(rec.vertex_counts[cat->bird_meshes[0]], 36u);
}

TEST(ModelCatalog, EveryShippedShipMeshBreaksIntoRegisteredFragments) {
  init_shipped_mesh_catalog();
  reset_wreck_shape_registry_for_tests();
  RecordingUploads rec;
  const auto cat = build_shipped_model_catalog(rec.sink());
  ASSERT_TRUE(cat.has_value()) << cat.error();
  EXPECT_EQ(cat->wreck_fragments.size(), cat->ship_mesh_names.size());
  for (const std::string& name : cat->ship_mesh_names) {
    const std::vector<WreckFragment>& fragments = cat->wreck_fragments.at(name);
    EXPECT_GE(fragments.size(), 2u) << name;
    EXPECT_LE(fragments.size(), kWreckFragmentSeeds) << name;
    // The registered shape lists each uploaded fragment's centre and triangle count, in order.
    const std::vector<ShapePiece> shape = lookup_wreck_shape(name);
    ASSERT_EQ(shape.size(), fragments.size()) << name;
    std::uint64_t triangles = 0;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      EXPECT_EQ(shape[i].centre, fragments[i].centre) << name;
      EXPECT_EQ(shape[i].triangles, fragments[i].triangles) << name;
      EXPECT_EQ(rec.vertex_counts[fragments[i].mesh], 3 * fragments[i].triangles) << name;
      triangles += fragments[i].triangles;
    }
    // Seeds left with a single triangle drop it; the rest of the hull is all there.
    const std::uint64_t hull = rec.vertex_counts[cat->mesh_index.at(name)] / 3;
    EXPECT_LE(triangles, hull) << name;
    EXPECT_GE(triangles + kWreckFragmentSeeds, hull) << name;
  }
  // Props and effects are not cut.
  EXPECT_FALSE(cat->wreck_fragments.contains("rock"));
  EXPECT_TRUE(lookup_wreck_shape("rock").empty());
}

TEST(ModelCatalog, MeshEntriesRecordTheirUploadsInOrder) {
  RecordingUploads rec;
  const FlatTriangles seven(7);
  const FlatTriangles six(6);
  const std::vector<MeshEntry> entries{{seven, 5, 9}, {six, 1ull << 40, 0xffffffffu}, {{}, 0, 0}};
  const auto uploaded = upload_mesh_entries(entries, rec.sink());
  EXPECT_EQ(uploaded, (std::vector<UploadedMeshEntry>{{0, 2, 5, 9}, {1, 2, 1ull << 40, 0xffffffffu}, {2, 0, 0, 0}}));
  EXPECT_EQ(rec.vertex_counts, (std::vector<std::size_t>{7, 6, 0}));
}

}  // namespace
}  // namespace model_catalog_test
}  // namespace hv::client
