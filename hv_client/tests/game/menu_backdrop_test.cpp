// The menu's backdrop scene: its rocks, its turning camera, the frame it hands the renderer in
// place of the match's, when the frame driver shows it, and how it looks drawn from the game's data.
#include "hv_client/game/menu_backdrop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <filesystem>
#include <optional>

#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/frame_render.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_extrapolation.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/render/map_scene.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/render/sky.hpp"
#include "hv_client/tests/golden.hpp"
#include "hv_client/tests/gpu_fixture.hpp"

namespace hv::client::test {
namespace game_menu_backdrop_test {
namespace {

namespace fs = std::filesystem;

// The four meshes get distinct ids (1, 2, 5, 6) so each test can tell from an instance's mesh
// which of backdrop, overlay, near rock or far rock the frame picked.
ModelCatalog backdrop_catalog() {
  ModelCatalog c;
  c.backdrop = 1;
  c.backdrop_overlay = 2;
  c.rock = 5;
  c.rock_far = 6;
  return c;
}

TEST(MenuBackdrop, RocksLieInARingAroundTheEyeTheSameEveryTime) {
  const std::vector<SceneObject> rocks = menu_backdrop_rocks();
  ASSERT_EQ(rocks.size(), kMenuBackdropRocks);
  for (std::size_t i = 0; i < rocks.size(); ++i) {
    const SceneObject& r = rocks[i];
    const double d = sim::vlength(r.position);
    EXPECT_GE(d, 350.0);
    EXPECT_LT(d, 2250.0);
    // asin(y / d) is the angle above or below the horizontal plane; the 1e-12 slack only absorbs
    // rounding at the 0.45 limit.
    EXPECT_LE(std::abs(std::asin(r.position[1] / d)), 0.45 + 1e-12);
    EXPECT_EQ(r.kind, "asteroid");
    EXPECT_EQ(r.seed, i);
    EXPECT_FALSE(r.variant || r.tint || r.hollow || r.on_habitat);
    const sim::Quat& q = r.rotation;
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-12);
  }
  // A second call must give an equal list, so the rocks are the same every time the backdrop
  // starts.
  EXPECT_EQ(menu_backdrop_rocks(), rocks);
}

TEST(MenuBackdrop, OnOffAndTheCameraTurningOnceIn210Seconds) {
  Game g;
  FrameCamera camera;
  FrameDrawList list;
  // While no backdrop is set, the frame call reports false and the renderer keeps the match's
  // frame.
  EXPECT_FALSE(game_menu_backdrop_frame(g, backdrop_catalog(), 1.5f, camera, list));

  // Switching on builds a detached camera at the origin with a 62 degree field of view and a 60 km
  // far plane, facing the turn's angle at time zero.
  game_set_menu_backdrop(g, true);
  ASSERT_TRUE(g.menu_backdrop.has_value());
  EXPECT_EQ(g.menu_backdrop->camera.mode, CameraMode::Detached);
  EXPECT_EQ(g.menu_backdrop->camera.position, (sim::Vec3{0.0, 0.0, 0.0}));
  EXPECT_FLOAT_EQ(g.menu_backdrop->camera.fov_deg[0], 62.0f);
  EXPECT_FLOAT_EQ(g.menu_backdrop->camera.far_m, 60000.0f);
  const sim::Quat home = g.menu_backdrop->camera.orientation;
  EXPECT_EQ(home, menu_backdrop_orientation(0.0));

  // The match behind stands still and says nothing.
  const double sim_before = g.sim_clock_s;
  // A cue queued before the update must be gone afterwards, and the step accumulator and sim clock
  // must not move, so the match is frozen and silent.
  g.sound_cues.push_back({kCueOwnRespawn, false, 0});
  // 105 s is half of the 210 s turn, so the forward axis (-Z) must point the opposite way in the
  // horizontal plane: x and z are both negated.
  game_update(g, 105.0);
  EXPECT_TRUE(g.sound_cues.empty());
  EXPECT_EQ(g.step_accumulator_s, 0.0);
  EXPECT_EQ(g.sim_clock_s, sim_before);
  const sim::Vec3 ahead = sim::quat_rotate(g.menu_backdrop->camera.orientation, {0.0, 0.0, -1.0});
  const sim::Vec3 ahead_home = sim::quat_rotate(home, {0.0, 0.0, -1.0});
  EXPECT_NEAR(ahead[0], -ahead_home[0], 1e-9);
  EXPECT_NEAR(ahead[2], -ahead_home[2], 1e-9);
  // The second 105 s brings the clock to 210 s, one whole turn, so the orientation must be back at
  // home.
  game_update(g, 105.0);
  const sim::Quat turned = g.menu_backdrop->camera.orientation;
  // A whole turn: the same rotation (a quaternion and its negation are one rotation).
  const double sign = turned.w * home.w < 0.0 ? -1.0 : 1.0;
  EXPECT_NEAR(sign * turned.x, home.x, 1e-9);
  EXPECT_NEAR(sign * turned.y, home.y, 1e-9);
  EXPECT_NEAR(sign * turned.z, home.z, 1e-9);
  EXPECT_NEAR(sign * turned.w, home.w, 1e-9);

  // On again keeps the running backdrop; off and on starts it afresh.
  game_set_menu_backdrop(g, true);
  // Switching on while already on keeps the clock at 210 s instead of resetting it.
  EXPECT_DOUBLE_EQ(g.menu_backdrop_clock_s, 210.0);
  game_set_menu_backdrop(g, false);
  EXPECT_FALSE(g.menu_backdrop.has_value());
  // A second switch-off is harmless, and the next switch-on restarts at clock 0 with the same
  // rocks.
  game_set_menu_backdrop(g, false);
  game_set_menu_backdrop(g, true);
  EXPECT_EQ(g.menu_backdrop_clock_s, 0.0);
  EXPECT_EQ(g.menu_backdrop->rocks, menu_backdrop_rocks());
  // An endless frame leaves the turn where it was.
  game_update(g, std::numeric_limits<double>::infinity());
  EXPECT_EQ(g.menu_backdrop->camera.orientation, home);
}

TEST(MenuBackdrop, FlatRocksByDistanceWithoutASceneryAsteroidAndTheCentreBody) {
  Game g;
  game_set_menu_backdrop(g, true);
  FrameCamera camera;
  FrameDrawList list;
  // A leftover model draw is put in first so the test shows that the frame clears the list it is
  // given.
  list.model_draws.push_back({});
  ModelCatalog catalog = backdrop_catalog();
  ASSERT_TRUE(game_menu_backdrop_frame(g, catalog, 16.0f / 9.0f, camera, list));
  EXPECT_TRUE(list.model_draws.empty());
  ASSERT_FALSE(list.instances.empty());
  // Instance 0 is always the centre body: mesh 1 here, scaled to 15000 in the first matrix entry.
  EXPECT_EQ(list.instances[0].mesh, 1u);
  EXPECT_FLOAT_EQ(list.instances[0].instance.m0[0], 15000.0f);

  // Every rock that is large enough for its distance and not wholly behind the eye, in order.
  const sim::Vec3 forward = sim::quat_rotate(camera_world_pose(g.menu_backdrop->camera), {0.0, 0.0, -1.0});
  std::vector<std::uint64_t> expected;
  for (const SceneObject& r : g.menu_backdrop->rocks) {
    const double d = sim::vlength(r.position);
    const double half = 0.5 * std::max({r.size[0], r.size[1], r.size[2]});
    if (0.003 * d > half || -half > sim::vdot(r.position, forward)) continue;
    expected.push_back(d > 1200.0 ? 6 : 5);
  }
  // One extra instance for the centre body in front of the rocks.
  ASSERT_EQ(list.instances.size(), expected.size() + 1);
  std::size_t far = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(list.instances[i + 1].mesh, expected[i]);
    // Every flat rock carries the same material vector (1, 3, 0.9, 0).
    EXPECT_EQ(list.instances[i + 1].instance.material, (Vec4f{1.0f, 3.0f, 0.9f, 0.0f}));
    far += expected[i] == 6 ? 1 : 0;
  }
  // The seeded ring must exercise both meshes and the culling: at least one far rock, and fewer
  // drawn rocks than the full set.
  EXPECT_GT(far, 0u);
  EXPECT_LT(expected.size(), kMenuBackdropRocks);  // some are behind the eye

  // With backdrop_body set to 1 the centre body uses the overlay mesh 2 instead of the backdrop
  // mesh.
  g.backdrop_body = 1;
  ASSERT_TRUE(game_menu_backdrop_frame(g, catalog, 1.0f, camera, list));
  EXPECT_EQ(list.instances[0].mesh, 2u);

  // With a scenery model named "asteroid" the rocks are scenery draws and only the body is flat.
  SceneryModel asteroid;
  asteroid.name = asteroid.base_name = "asteroid";
  asteroid.slots = {40, 41, 42, 43};
  asteroid.radius = 1.0f;
  catalog.scenery.push_back(asteroid);
  ASSERT_TRUE(game_menu_backdrop_frame(g, catalog, 1.0f, camera, list));
  EXPECT_EQ(list.instances.size(), 1u);
  EXPECT_EQ(list.model_draws.size(), expected.size());
}

TEST(MenuBackdrop, ShowsBehindTheMenusOwnScreensOnly) {
  menu::Menu m = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  struct Case {
    bool visible;
    bool over_match;
    std::uint8_t screen;
    bool shown;
  };
  // The backdrop shows only when the menu is visible, not over a match, and on the main, practice
  // or editors screen; loading, the two editors and the pause screen over a match hide it.
  const Case cases[] = {
      {true, false, menu::kScreenMain, true},        {true, false, menu::kScreenPractice, true},
      {false, false, menu::kScreenMain, false},      {true, true, menu::kScreenPause, false},
      {true, false, menu::kScreenLoading, false},    {true, false, menu::kScreenShipEditor, false},
      {true, false, menu::kScreenMapEditor, false},  {true, false, menu::kScreenEditors, true},
  };
  for (const Case& c : cases) {
    m.visible = c.visible;
    m.over_match = c.over_match;
    m.state.screen.id = c.screen;
    // The failure message prints the case's screen id and flags, since the cases are otherwise
    // unnamed.
    EXPECT_EQ(menu_shows_backdrop_scene(m), c.shown) << int(c.screen) << " " << c.visible << " " << c.over_match;
  }
}

// The backdrop as the window draws it, from the game's own models, as the menu first shows it.
TEST(MenuBackdrop, DrawnFromTheGamesDataMatchesGolden) {
  // A real headless renderer loads the game's own models, so the picture depends on the shipped
  // data files.
  auto made = renderer_new(headless().device, headless().queue, gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made.has_value()) << made.error();
  Renderer& r = *made;
  LoadedModels loaded = load_renderer_models(r, std::nullopt);
  auto created = game_new(fs::path(HV_SOURCE_DIR) / "data", std::nullopt);
  ASSERT_TRUE(created.has_value()) << created.error();
  Game& g = *created;
  // Under the default look map's sky, as the client shows its menu.
  const fs::path data = fs::path(HV_SOURCE_DIR) / "data";
  // The sky comes from the "arena" map scene and must have images, because the golden picture
  // includes them.
  const std::optional<MapSky> sky = load_scene_sky(load_map_scene(data, std::nullopt, "arena"), data, std::nullopt, "arena");
  ASSERT_TRUE(sky && sky->images);
  apply_map_sky(r, &*sky);
  // Marking the game with this sky sets backdrop_body to 1, so the centre body here uses the
  // overlay mesh.
  mark_game_sky(g, sky);
  EXPECT_EQ(g.backdrop_body, 1);
  game_set_menu_backdrop(g, true);
  // A zero-length update leaves the camera at its clock-zero angle, the view the menu first shows.
  game_update(g, 0.0);

  constexpr std::uint32_t kW = 320, kH = 180;
  FrameDrawList list;
  // Preparing the scene from the backdrop fills the list with model draws for the rocks, and no
  // ship draws reach the renderer.
  const FrameCamera camera = prepare_game_scene(r, loaded.catalog, loaded.ships, g, list, kW, kH);
  EXPECT_FALSE(list.model_draws.empty());
  EXPECT_TRUE(r.ship_model_draws.empty());
  auto target = make_texture(gpu::TextureFormat::Rgba8UnormSrgb, kW, kH,
                             gpu::TextureUsage::kRenderAttachment | gpu::TextureUsage::kCopySrc |
                                 gpu::TextureUsage::kTextureBinding);
  auto done = render_frame(r, *target.create_view(), kW, kH, camera, list);
  ASSERT_TRUE(done.has_value()) << done.error();
  // The 320 by 180 frame is read back and compared with the stored "menu_backdrop" golden image.
  EXPECT_TRUE(matches_golden("menu_backdrop", read_back_texture(headless().device, headless().queue, target, kW, kH)));
}

}  // namespace
}  // namespace game_menu_backdrop_test
}  // namespace hv::client::test
