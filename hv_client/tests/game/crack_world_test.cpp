// The crack world in the match view: its meshes re-used or appended across map changes, the far
// shadow box following the map, and its three draws only while the world holds the crack.
#include "hv_client/game/crack_world.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "hv_client/game/game.hpp"
#include "hv_client/game/map_install.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/hud/flat_mesh_list.hpp"
#include "hv_client/render/shadow.hpp"
#include "hv_sim/maps/crack.hpp"

namespace hv::client {
namespace game_crack_world_test {
namespace {

// Records the list's calls instead of uploading.
class RecordedMeshes final : public FlatMeshList {
 public:
  std::uint64_t append(std::span<const FlatVertex> triangles) override {
    sizes.push_back(triangles.size());
    return sizes.size() - 1;
  }
  void replace(std::uint64_t handle, std::span<const FlatVertex> triangles) override {
    replaced.push_back(handle);
    sizes.at(handle) = triangles.size();
  }
  void set_draw_first(std::uint64_t) override {}

  std::vector<std::size_t> sizes;  // per handle, the vertex count last uploaded
  std::vector<std::uint64_t> replaced;
};

sim::CrackDef small_crack(std::size_t vents) {
  sim::CrackDef c;
  c.gap_m = 200.0;
  c.moon_radius_m = 8000.0;
  c.columns.push_back({0.0, 0.0, 20.0});
  c.vents.assign(vents, sim::VentDef{100.0, 0.0, 10.0});
  return c;
}

TEST(CrackWorld, MapChangesReuseOrAppendTheThreeMeshes) {
  RecordedMeshes list;
  list.sizes.assign(5, 0);  // meshes of the start-up already in the list
  ShadowState shadow;
  ModelCatalog catalog;

  upload_crack_meshes(list, shadow, catalog, small_crack(1));
  ASSERT_TRUE(catalog.crack_meshes);
  EXPECT_EQ(catalog.crack_meshes->meshes, (std::array<std::uint64_t, 3>{5, 6, 7}));
  EXPECT_EQ(list.sizes[7], 720u);
  EXPECT_EQ(shadow.far_half_size, 2500.0f);
  EXPECT_EQ(shadow.far_depth, 2500.0f);

  // A second crack map in a row: the same three entries, rewritten.
  upload_crack_meshes(list, shadow, catalog, small_crack(2));
  EXPECT_EQ(catalog.crack_meshes->meshes, (std::array<std::uint64_t, 3>{5, 6, 7}));
  EXPECT_EQ(list.replaced, (std::vector<std::uint64_t>{5, 6, 7}));
  EXPECT_EQ(list.sizes.size(), 8u);
  EXPECT_EQ(list.sizes[7], 1440u);

  // A plain map empties the slot and narrows the box; the old meshes stay in the list.
  upload_crack_meshes(list, shadow, catalog, std::nullopt);
  EXPECT_FALSE(catalog.crack_meshes);
  EXPECT_EQ(shadow.far_half_size, 250.0f);
  EXPECT_EQ(shadow.far_depth, 600.0f);
  EXPECT_EQ(list.sizes.size(), 8u);

  // A crack after it appends three new meshes.
  upload_crack_meshes(list, shadow, catalog, small_crack(0));
  EXPECT_EQ(catalog.crack_meshes->meshes, (std::array<std::uint64_t, 3>{8, 9, 10}));
  EXPECT_EQ(list.sizes[10], 0u);
  EXPECT_EQ(list.replaced.size(), 3u);
  EXPECT_EQ(shadow.far_half_size, 2500.0f);
}

TEST(CrackWorld, DrawnOnlyWhileTheWorldHoldsTheCrack) {
  auto made = game_new(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt);
  ASSERT_TRUE(made.has_value()) << made.error();
  Game& game = *made;
  ModelCatalog catalog;
  catalog.crack_meshes = CrackMeshes{{40, 41, 42}};
  game.camera.position = {10.0, -20.0, 30.0};
  const auto draws = [&] {
    std::vector<MeshInstance> out;
    game_crack_draws(game, catalog, out);
    return out;
  };
  EXPECT_TRUE(draws().empty()) << "no crack in the world";

  game_set_crack(game, small_crack(1));
  const std::vector<MeshInstance> all = draws();
  ASSERT_EQ(all.size(), 3u);
  // In the catalog's order, at the world origin as seen from the eye, untinted.
  const Vec4f materials[3] = {{3.0f, 1.0f / 420.0f, 0.6f, 0.001f}, {1.0f, 1.0f / 60.0f, 0.45f, 0.0f},
                              {0.0f, 0.0f, 0.0f, 2.5f}};
  for (std::size_t k = 0; k < 3; ++k) {
    const MeshInstance& d = all[k];
    EXPECT_EQ(d.mesh, 40 + k);
    EXPECT_EQ(d.instance.material, materials[k]);
    EXPECT_EQ(d.instance.tint, (Vec4f{}));
    EXPECT_EQ(d.instance.m3, (Vec4f{-10.0f, 20.0f, -30.0f, 1.0f}));
    EXPECT_EQ(d.instance.m0, (Vec4f{1.0f, 0.0f, 0.0f, 0.0f}));
  }

  // Without the meshes (no renderer yet), or once the world has no crack: nothing.
  catalog.crack_meshes.reset();
  EXPECT_TRUE(draws().empty());
  catalog.crack_meshes = CrackMeshes{{40, 41, 42}};
  game_set_crack(game, std::nullopt);
  EXPECT_TRUE(draws().empty());
}

}  // namespace
}  // namespace game_crack_world_test
}  // namespace hv::client
