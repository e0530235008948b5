// The habitat's meshes through a map change: which slots each map kind appends, replaces or
// leaves, and the drum's four draws by daylight.
#include "hv_client/game/habitat_upload.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hv_client/game/game.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/world_instances.hpp"
#include "hv_client/mesh/habitat_mesh.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/maps/surface.hpp"

namespace hv::client {
namespace game_habitat_upload_test {
namespace {

// A short drum: a few rings only.
sim::HabitatDef small_drum(double radius) {
  sim::HabitatDef h;
  h.radius_m = radius;
  h.length_m = 200.0;
  h.spine_radius_m = 20.0;
  h.day_s = 100.0;
  h.night_s = 50.0;
  return h;
}

// Records every call as a line and hands out indices as a list of `start` meshes would.
class SlotRecorder final : public HabitatMeshSlots {
 public:
  explicit SlotRecorder(std::uint64_t start) : next_(start) {}
  std::uint64_t append_terrain(std::span<const FlatVertex> t) override { return note("append terrain", next_++, t); }
  void replace_terrain(std::uint64_t i, std::span<const FlatVertex> t) override { note("replace terrain", i, t); }
  std::uint64_t append_flat(std::span<const FlatVertex> t) override { return note("append flat", next_++, t); }
  void replace_flat(std::uint64_t i, std::span<const FlatVertex> t) override { note("replace flat", i, t); }

  std::vector<std::string> calls;
  std::vector<std::size_t> sizes;

 private:
  std::uint64_t note(const char* what, std::uint64_t i, std::span<const FlatVertex> t) {
    calls.push_back(std::string(what) + " " + std::to_string(i));
    sizes.push_back(t.size());
    return i;
  }
  std::uint64_t next_;
};

}  // namespace

TEST(HabitatUpload, ConsecutiveHabitatsShareSlotsAndAPlainMapEmptiesThem) {
  const sim::HabitatDef a = small_drum(1000.0), b = small_drum(1200.0);
  SlotRecorder slots(40);
  ModelCatalog cat;

  upload_habitat_mesh(slots, cat, &a);
  ASSERT_TRUE(cat.habitat_meshes);
  EXPECT_EQ(*cat.habitat_meshes, (HabitatMeshes{40, 41, 42, 43}));
  EXPECT_EQ(slots.calls, (std::vector<std::string>{"append terrain 40", "append flat 41", "append flat 42",
                                                    "append flat 43"}));
  const HabitatMesh built = habitat_mesh_build(a);
  EXPECT_EQ(slots.sizes[0], built.ground.size());
  EXPECT_GT(slots.sizes[0], 0u);

  // A second habitat right after: the same four slots, uploaded again in place.
  upload_habitat_mesh(slots, cat, &b);
  EXPECT_EQ(*cat.habitat_meshes, (HabitatMeshes{40, 41, 42, 43}));
  EXPECT_EQ(std::vector<std::string>(slots.calls.begin() + 4, slots.calls.end()),
            (std::vector<std::string>{"replace terrain 40", "replace flat 41", "replace flat 42", "replace flat 43"}));

  // A plain map empties the slot and touches no mesh; the next habitat appends four new ones.
  upload_habitat_mesh(slots, cat, nullptr);
  EXPECT_FALSE(cat.habitat_meshes);
  EXPECT_EQ(slots.calls.size(), 8u);
  upload_habitat_mesh(slots, cat, &a);
  EXPECT_EQ(*cat.habitat_meshes, (HabitatMeshes{44, 45, 46, 47}));
  EXPECT_EQ(slots.calls.back(), "append flat 47");
}

TEST(HabitatUpload, TheDrumIsDrawnByDaylightOnlyOnAHabitatMap) {
  const sim::HabitatDef h = small_drum(1000.0);
  Game game;
  game.studio = true;  // no backdrop: the drum comes first
  game.camera.position = {10.0, -900.0, 5.0};
  ModelCatalog cat;
  cat.habitat_meshes = HabitatMeshes{7, 8, 9, 10};

  // The catalog holds meshes but the world has no habitat: nothing.
  std::vector<FlatDraw> out;
  game_world_instances(game, cat, out);
  EXPECT_TRUE(out.empty());

  game.world.habitat_geometry = std::make_shared<const sim::HabitatShape>(h);
  struct Case {
    const char* what;
    double t;
  };
  for (const Case& c : {Case{"noon", 0.0}, Case{"night", 75.0}, Case{"dusk", 50.0 + 0.25}}) {
    game.world.time_s = c.t - 0.25;
    game.step_accumulator_s = 0.25;
    const float d = static_cast<float>(sim::habitat_daylight(h, c.t));
    game_world_instances(game, cat, out);
    ASSERT_EQ(out.size(), 4u) << c.what;
    const std::uint64_t meshes[4] = {7, 8, 9, 10};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(out[k].mesh, meshes[k]) << c.what;
      EXPECT_EQ(out[k].instance.m0, (Vec4f{1, 0, 0, 0}));
      EXPECT_EQ(out[k].instance.m3, (Vec4f{-10.0f, 900.0f, -5.0f, 1.0f})) << c.what;
    }
    const Vec4f night{0.015f, 0.016f, 0.022f, 0.9f * (1.0f - d)};
    EXPECT_EQ(out[0].instance.tint, night) << c.what;
    EXPECT_EQ(out[1].instance.tint, night) << c.what;
    EXPECT_EQ(out[0].instance.material, (Vec4f{0.0f, 0.85f * d + 0.15f, -(0.0001f * d + 0.00006f), 1000.0f}));
    EXPECT_EQ(out[1].instance.material[0], 1.0f);
    EXPECT_EQ(out[2].instance.tint, (Vec4f{0.08f, 0.08f, 0.08f, 1.0f - d}));
    EXPECT_EQ(out[2].instance.material, (Vec4f{0.0f, 0.0f, 0.0f, 1.2f * d + 0.2f}));
    EXPECT_EQ(out[3].instance.tint, (Vec4f{}));
    EXPECT_EQ(out[3].instance.material, (Vec4f{0.0f, 0.0f, 0.0f, 1.8f}));
  }
  EXPECT_EQ(sim::habitat_daylight(h, 0.0), 1.0);
  EXPECT_EQ(sim::habitat_daylight(h, 75.0), 0.0);

  // The slot emptied by a plain map: no drum, though the world still has one.
  cat.habitat_meshes.reset();
  game_world_instances(game, cat, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace game_habitat_upload_test
}  // namespace hv::client
