// The cockpit's model draws in the match's frame: the cockpit model at the view's rotation, its
// moving parts posed by the pilot's controls, then the ship's canopy, only in the cockpit view and
// only for a cockpit with a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/cockpit_draws.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/hud/cockpit_instances.hpp"
#include "hv_client/hud/placement.hpp"
#include "hv_client/hud/ship_status.hpp"

namespace hv::client {
namespace game_cockpit_draws_test {
namespace {

// Fixed handles for the cockpit and canopy models, so draws can be told apart by index; the two
// moving parts take 501 and 502.
constexpr std::uint64_t kCockpitModel = 500;
constexpr std::uint64_t kCanopyModel = 600;

// The shipped catalog with the default cockpit given a model of two moving parts, and the fighter's
// canopy a model.
ModelCatalog cockpit_draws_catalog(bool with_model) {
  std::uint64_t next = 0;
  // The builder gets each next counter value as a mesh handle, so the catalog is built without a
  // GPU and its handles count up from 0 in build order.
  auto c = build_shipped_model_catalog([&next](std::span<const FlatVertex>) { return next++; });
  // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions that return
  // void.
  EXPECT_TRUE(c.has_value());
  ModelCatalog cat = std::move(*c);
  // Without a model the shipped catalog is returned as is, which the tests use for the case of a
  // cockpit with no model.
  if (!with_model) return cat;
  CockpitLayout& cockpit = cat.cockpits.cockpits.at(std::string(kDefaultCockpit));
  cockpit.has_model = true;
  cockpit.model = kCockpitModel;
  cockpit.shell.reset();
  // The throttle part has one motion driven by the throttle input. The stick has two, pitch about
  // x and roll about z with opposite sign, so both stick axes move it.
  cockpit.parts = {{"throttle", {{{1.0f, 0.0f, 0.0f}, 0.5f, MotionInput::throttle}}, {-0.4f, -0.4f, -0.5f}, {}, {}, 501},
                   {"stick", {{{1.0f, 0.0f, 0.0f}, 0.35f, MotionInput::pitch}, {{0.0f, 0.0f, 1.0f}, -0.35f, MotionInput::roll}},
                    {0.0f, -1.0f, -0.23f}, {}, {}, 502}};
  // The canopy named "canopy" maps to kCanopyModel; the first test checks that the own ship's
  // class names this canopy.
  cat.cockpits.canopies = {{"canopy", kCanopyModel}};
  return cat;
}

Game cockpit_draws_game(CameraMode mode) {
  auto made = game_new(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt);
  EXPECT_TRUE(made.has_value()) << made.error();
  Game g = std::move(*made);
  g.camera = camera_rig_new(g.world.ships[0].motion);
  // Any mode other than chase toggles the view first, then the mode is set directly.
  if (mode != CameraMode::Chase) toggle_camera_view(g);
  g.camera.mode = mode;
  // The same stick and yaw values reappear as the controls array the first test uses for its
  // expected part poses.
  g.stick_display = {0.5f, -0.25f};
  g.yaw_display = 0.3f;
  return g;
}

std::vector<ModelDraw> cabin_draws(const std::vector<ModelDraw>& draws) {
  std::vector<ModelDraw> out;
  // Keeps only draws with the cabin livery, so the tests count cockpit draws and ignore the
  // world's other models.
  std::ranges::copy_if(draws, std::back_inserter(out), [](const ModelDraw& d) { return d.livery == kCabinLivery; });
  return out;
}

TEST(CockpitDraws, TheCockpitItsPartsThenTheCanopyLeadTheModelDraws) {
  const ModelCatalog cat = cockpit_draws_catalog(true);
  const Game g = cockpit_draws_game(CameraMode::Cockpit);
  ASSERT_EQ(g.world.defs.ships.at(g.world.ships[0].class_name).canopy, "canopy");
  const FrameDrawList list = game_build_frame(g, cat);
  // At least four, because the world's own models follow the cockpit's draws.
  ASSERT_GE(list.model_draws.size(), 4u);
  const Mat4f view = camera_view_rotation(g.camera);
  const float throttle = static_cast<float>(ship_hud_status(g.world, 0).throttle);
  const CockpitLayout& cockpit = cat.cockpits.cockpits.at("cockpit");
  const std::array<float, 3> controls{0.5f, -0.25f, 0.3f};
  // Expected order: the cockpit at the view rotation, each part at the view times its control
  // pose, then the canopy at the view rotation.
  const ModelDraw expected[] = {
      {view, kCabinLivery, kCockpitModel},
      {hud_mul(view, cockpit_moving_part_pose(cockpit.parts[0], controls, throttle)), kCabinLivery, 501},
      {hud_mul(view, cockpit_moving_part_pose(cockpit.parts[1], controls, throttle)), kCabinLivery, 502},
      {view, kCabinLivery, kCanopyModel},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list.model_draws[i].model_index, expected[i].model_index);
    EXPECT_EQ(list.model_draws[i].model, expected[i].model);
    // Checked by value as well, so kCabinLivery must equal this colour for the filter below to
    // find these draws.
    EXPECT_EQ(list.model_draws[i].livery, (Vec4f{1.0f, 0.86f, 0.66f, -2.2f}));
  }
  // The stick leans with the stick display: its pose is not the rest pose.
  EXPECT_NE(list.model_draws[2].model, view);
  // Exactly four: no other model in the frame uses the cabin livery.
  EXPECT_EQ(cabin_draws(list.model_draws).size(), 4u);
}

TEST(CockpitDraws, NoneOutsideTheCockpitViewOrWithoutAModel) {
  struct Case {
    const char* what;
    CameraMode mode;
    bool with_model;
  };
  const Case cases[] = {{"chase view", CameraMode::Chase, true},
                        {"detached view", CameraMode::Detached, true},
                        {"a cockpit without a model", CameraMode::Cockpit, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ModelCatalog cat = cockpit_draws_catalog(c.with_model);
    const Game g = cockpit_draws_game(c.mode);
    // The whole frame is built, so any cabin draw anywhere in the list would fail the case.
    EXPECT_TRUE(cabin_draws(game_build_frame(g, cat).model_draws).empty());
  }
}

TEST(CockpitDraws, AShipWithoutAKnownCanopyDrawsNone) {
  const ModelCatalog cat = cockpit_draws_catalog(true);
  // Covers a class with no canopy and one whose canopy name is missing from the catalog.
  for (const std::optional<std::string>& canopy : {std::optional<std::string>(), std::optional<std::string>("gone")}) {
    Game g = cockpit_draws_game(CameraMode::Cockpit);
    g.world.defs.ships.at(g.world.ships[0].class_name).canopy = canopy;
    std::vector<ModelDraw> draws;
    // Called directly, this appends only the cockpit's own draws to the list.
    game_cockpit_model_draws(g, cat.cockpits, draws);
    // Three draws: the cockpit and its two parts, with no canopy.
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].model_index, kCockpitModel);
    EXPECT_TRUE(std::ranges::none_of(draws, [](const ModelDraw& d) { return d.model_index == kCanopyModel; }));
  }
}

}  // namespace
}  // namespace game_cockpit_draws_test
}  // namespace hv::client
