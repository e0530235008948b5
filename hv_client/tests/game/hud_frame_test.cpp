// The HUD in the match's frame: which of the two HUD builds lands where in each view, photo mode's
// lone missile panel, the scope screen, the pause state the HUD reads, and the HUD options as the
// shell applies them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <span>

#include "hv_client/app/app.hpp"
#include "hv_client/app/display_settings.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/world_instances.hpp"
#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/label_queue.hpp"
#include "hv_client/hud/missile_panel.hpp"
#include "hv_client/hud/spawn_card.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/hud/world_labels.hpp"
#include "hv_client/session/hud_records.hpp"

namespace hv::client {
namespace game_hud_frame_test {
namespace {

// Builds the shipped model catalog once for the whole test binary, with an uploader that hands out
// handles 0, 1, 2 and on, one per mesh. A failed build shows up as a test failure at the first
// test that asks, and every later test shares the same catalog by reference.
const ModelCatalog& hud_frame_catalog() {
  static const ModelCatalog cat = [] {
    std::uint64_t next = 0;
    auto c = build_shipped_model_catalog([&next](std::span<const FlatVertex>) { return next++; });
    EXPECT_TRUE(c.has_value());
    return *c;
  }();
  return cat;
}

// The offline duel with the opponent straight ahead of the own fighter, locked, and named.
Game hud_frame_game(CameraMode mode) {
  // Starts the offline duel from the data directory in the source tree, printing the loader's
  // error if it fails.
  auto made = game_new(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt);
  EXPECT_TRUE(made.has_value()) << made.error();
  Game g = std::move(*made);
  // Map objects and projectiles are cleared so the frame holds only the two fighters and the HUD's
  // reading of them.
  g.map_objects.clear();
  g.world.projectiles.clear();
  sim::ShipState& own = g.world.ships[0];
  sim::ShipState& other = g.world.ships[1];
  // The own ship's -Z axis, turned by its orientation; 300 m along it puts ship 1 dead ahead,
  // where the lock and the "Vex" name label can appear.
  const sim::Vec3 forward = sim::quat_rotate(own.motion.orientation, {0.0, 0.0, -1.0});
  other.motion.position = sim::vadd(own.motion.position, sim::vscale(forward, 300.0));
  own.lock_target = 1;
  g.camera = camera_rig_new(own.motion);
  // Every mode but Chase toggles the view first, and the mode is then set outright, so the rig
  // ends in the asked mode whatever the toggle picked.
  if (mode != CameraMode::Chase) toggle_camera_view(g);
  g.camera.mode = mode;
  return g;
}

// The HUD's own mesh handles, the cube and the decal left out (the world draws those too).
std::set<std::uint64_t> hud_only_meshes(const CockpitSet& set) {
  // The fifteen HUD-only handles; a count of draws using them tells whether cockpit instruments
  // reached a list.
  const HudMeshes m = hud_meshes_of(set);
  std::set<std::uint64_t> out{m.hud_quad, m.hud_quad_soft, m.hud_band, m.hud_ring, m.hud_plate, m.bracket,
                              m.crosshair, m.hud_pip, m.hud_arrow, m.hud_arc, m.hud_arc_edge, m.hud_glow,
                              m.hud_glow_disc, m.hud_gate, m.hud_gate_dim};
  return out;
}

std::size_t hud_mesh_draws(const std::vector<MeshInstance>& list, const std::set<std::uint64_t>& meshes) {
  return static_cast<std::size_t>(
      std::ranges::count_if(list, [&](const MeshInstance& d) { return meshes.contains(d.mesh); }));
}

// Two draws match when the mesh, the rows m0 to m3, the tint and the material all match; nothing
// else in the instance is compared.
bool hud_frame_same_draw(const MeshInstance& a, const MeshInstance& b) {
  const RenderInstance& x = a.instance;
  const RenderInstance& y = b.instance;
  return a.mesh == b.mesh && x.m0 == y.m0 && x.m1 == y.m1 && x.m2 == y.m2 && x.m3 == y.m3 && x.tint == y.tint &&
         x.material == y.material;
}

bool hud_frame_same_draws(std::span<const MeshInstance> a, std::span<const MeshInstance> b) {
  return std::ranges::equal(a, b, hud_frame_same_draw);
}

// The HUD reads global state set through free functions. SetUp names pilot 1 "Vex" and leaves
// pilot 0 unnamed, turns name labels on and closes the pause menu. TearDown restores those and the
// scale, so no test's settings leak into the next.
class HudFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    set_hud_pilot_names({"", "Vex"});
    set_name_labels(true);
    set_hud_pause_menu_open(false);
  }
  void TearDown() override {
    set_hud_pilot_names({});
    set_name_labels(true);
    set_hud_pause_menu_open(false);
    set_hud_scale(1.0f);
  }
};

TEST_F(HudFrame, CockpitViewPutsTheCockpitHalfAmongTheWorldAndTheOverlayInTheHudList) {
  const ModelCatalog& cat = hud_frame_catalog();
  const Game g = hud_frame_game(CameraMode::Cockpit);
  const FrameDrawList list = game_build_frame(g, cat);

  // The same build made directly: the cockpit half, and the overlay with its labels.
  CockpitHudOutput direct;
  // The direct build queues labels; taking the queue right away leaves direct_labels holding this
  // build's labels only.
  hud_build_cockpit(direct, g.world, g.camera, cat.cockpits, g.stick_display);
  const std::vector<WorldLabel> direct_labels = take_hud_label_queue();
  ASSERT_FALSE(direct.cockpit.empty());
  ASSERT_FALSE(direct.overlay.empty());

  // The instruments come last but for the shell, in the HUD's own order.
  const auto found = std::ranges::search(list.instances, direct.cockpit, hud_frame_same_draw);
  ASSERT_FALSE(found.empty());
  EXPECT_LE(static_cast<std::size_t>(list.instances.end() - found.end()), 1u);
  EXPECT_TRUE(hud_frame_same_draws(list.hud_instances, direct.overlay));
  ASSERT_EQ(list.labels.size(), direct_labels.size());
  for (std::size_t i = 0; i < list.labels.size(); ++i) EXPECT_EQ(list.labels[i].text, direct_labels[i].text);
  EXPECT_TRUE(std::ranges::any_of(list.labels, [](const WorldLabel& l) { return l.text == hud_display_name("Vex"); }));
  ASSERT_TRUE(list.cockpit_screen.has_value());
  EXPECT_FALSE(list.cockpit_screen->empty());
  // Both builds drained what they queued, so nothing is left for the next frame.
  EXPECT_TRUE(peek_hud_label_queue().empty());
}

TEST_F(HudFrame, ChaseDetachedAndPhotoModeKeepWhatTheirViewShows) {
  const ModelCatalog& cat = hud_frame_catalog();
  const std::set<std::uint64_t> hud_meshes = hud_only_meshes(cat.cockpits);

  const Game chase = hud_frame_game(CameraMode::Chase);
  const FrameDrawList c = game_build_frame(chase, cat);
  // Chase keeps the overlay, labels and scope screen but no instrument meshes; detached drops
  // every HUD part.
  EXPECT_EQ(hud_mesh_draws(c.instances, hud_meshes), 0u) << "no cockpit draws outside the cockpit";
  EXPECT_FALSE(c.hud_instances.empty());
  EXPECT_FALSE(c.labels.empty());
  EXPECT_TRUE(c.cockpit_screen.has_value());

  const Game detached = hud_frame_game(CameraMode::Detached);
  const FrameDrawList d = game_build_frame(detached, cat);
  EXPECT_EQ(hud_mesh_draws(d.instances, hud_meshes), 0u);
  EXPECT_TRUE(d.hud_instances.empty());
  EXPECT_TRUE(d.labels.empty());
  EXPECT_FALSE(d.cockpit_screen.has_value());
  EXPECT_TRUE(peek_hud_label_queue().empty());

  for (const CameraMode mode : {CameraMode::Chase, CameraMode::Cockpit}) {
    Game photo = hud_frame_game(mode);
    photo.photo_mode = true;
    const FrameDrawList p = game_build_frame(photo, cat);
    // In photo mode the HUD list is just the missile panel, so it is shorter than chase's full
    // overlay.
    const std::vector<MeshInstance> panel = build_missile_panel(photo.world, photo.camera, cat.cockpits);
    const std::vector<WorldLabel> panel_labels = take_hud_label_queue();
    EXPECT_TRUE(hud_frame_same_draws(p.hud_instances, panel));
    EXPECT_EQ(p.labels.size(), panel_labels.size());
    EXPECT_LT(p.hud_instances.size(), c.hud_instances.size());
  }
}

// Each build copies input_blocked into the pause state the HUD reads: true opens it, and the next
// build with false closes it.
TEST_F(HudFrame, TheHudFollowsTheGamesInputBlockBeforeEachBuild) {
  const ModelCatalog& cat = hud_frame_catalog();
  Game g = hud_frame_game(CameraMode::Cockpit);
  g.input_blocked = true;
  FrameDrawList list;
  game_build_frame(g, cat, list);
  EXPECT_TRUE(hud_pause_menu_open());
  g.input_blocked = false;
  game_build_frame(g, cat, list);
  EXPECT_FALSE(hud_pause_menu_open());
}

TEST_F(HudFrame, AppliedHudOptionsReachTheNextFrame) {
  const ModelCatalog& cat = hud_frame_catalog();
  App app;
  app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  app.game.emplace(hud_frame_game(CameraMode::Chase));
  const auto named = [&](const FrameDrawList& l) {
    return std::ranges::any_of(l.labels, [](const WorldLabel& w) { return w.text == hud_display_name("Vex"); });
  };
  EXPECT_TRUE(named(game_build_frame(*app.game, cat)));

  // Settings take effect only through apply_display_settings. A scale of 2 comes out as 1.5 and a
  // subtitle size of 0.1 as 0.8, so the values are bounded, not copied.
  app.menu.state.settings.hud_scale = 2.0f;
  app.menu.state.settings.name_labels = false;
  app.menu.state.settings.reduce_motion = true;
  app.menu.state.settings.announcer_text = false;
  app.menu.state.settings.subtitle_size = 0.1f;
  apply_display_settings(app);
  EXPECT_FLOAT_EQ(current_hud_scale(), 1.5f);
  EXPECT_EQ(hud_options(), (HudOptions{1.5f, false, true, false, 0.8f}));
  // With name labels off, the opponent's name label is gone from the next frame.
  EXPECT_FALSE(named(game_build_frame(*app.game, cat)));

  // Default settings give back the default options.
  app.menu.state.settings = ClientSettings{};
  apply_display_settings(app);
  EXPECT_EQ(hud_options(), HudOptions{});
}

}  // namespace
}  // namespace game_hud_frame_test
}  // namespace hv::client
