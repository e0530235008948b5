// The cockpit screen drawn through the UI pass into a texture of the cockpit screen's own format,
// as the renderer draws it before each frame: a fighter readout with its bar labels, and a capital
// readout with a selected part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/hud/scope_screen.hpp"
#include "hv_client/render/ui_pass.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_client/tests/golden.hpp"
#include "hv_client/tests/gpu_fixture.hpp"
#include "hv_client/tests/hud/scope_fixture.hpp"

namespace hv::client::test {
namespace hud_scope_screen_golden_test {
namespace {

// Builds a UI renderer for Rgba8Unorm and a target texture of that format, kCockpitScreenWidth
// wide and `height` tall, that can be both drawn into and copied from. It records one UI pass of
// `quads` into a single encoder, passing opaque black as the pass colour, submits it, then reads
// the pixels back for comparison. A failed renderer or pass is reported through EXPECT, not
// ASSERT, so the test goes on to the read-back and the golden comparison.
ShotImage draw_screen(const std::vector<ui::UiQuad>& quads, uint32_t height) {
  auto& hd = headless();
  auto made = new_ui_renderer(hd.device, hd.queue, gpu::TextureFormat::Rgba8Unorm);
  EXPECT_TRUE(made.has_value()) << made.error();
  auto target = make_texture(gpu::TextureFormat::Rgba8Unorm, kCockpitScreenWidth, height,
                             gpu::TextureUsage::kRenderAttachment | gpu::TextureUsage::kCopySrc);
  auto enc = hd.device.create_command_encoder();
  const auto done = draw_ui_pass(*made, hd.device, hd.queue, enc, *target.create_view(), kCockpitScreenWidth, height,
                                 quads, gpu::Color{0, 0, 0, 1});
  EXPECT_TRUE(done.has_value()) << done.error();
  hd.queue.submit(enc.finish());
  return read_back_texture(hd.device, hd.queue, target, kCockpitScreenWidth, height);
}

// Holds a single cockpit, "cockpit", with target chips placed at (0.3, 0.185). The scope page is
// drawn only in cockpit view on a cockpit that has a chip panel, so without the chips both goldens
// would hold the bar labels and nothing else.
CockpitSet chip_cockpit() {
  CockpitSet set;
  set.cockpits["cockpit"].instruments.target_chips = XzPair{0.3f, 0.185f};
  return set;
}

TEST(ScopeScreenGolden, FighterReadoutWithBarLabels) {
  sim::SimWorld world = scope_world();
  // Own-ship ordnance, chaff cooldown and lock timer are set to values other than the defaults, so
  // the weapons strip and the lock readout show partial states in the golden.
  world.ships[0].missiles_left = 2;
  world.ships[0].chaff_left = 5;
  world.ships[0].chaff_cooldown_s = 3.0;
  world.ships[0].lock_timer_s = 2.0;
  const sim::ShipIndex t = add_ship(world, "fighter", {120, 40, -640}, 2);
  world.ships[t].shield = 72.0;
  world.ships[t].hull = 44.0;
  world.ships[t].motion.velocity = {0, 0, -12};
  world.ships[t].power_weapons = 3;
  world.ships[t].power_shields = 1;
  world.pilot_target = t;
  // The pilot names are shared state outside the world. They are cleared again right after drawing
  // so that later tests draw without them.
  set_hud_pilot_names({"me", "Kestrel of the Rift"});
  CameraRig camera;
  camera.mode = CameraMode::Cockpit;
  const auto quads = draw_scope_panel(world, camera, chip_cockpit(), 0.0);
  set_hud_pilot_names({});
  EXPECT_TRUE(matches_golden("cockpit_screen_fighter_1024x1152", draw_screen(quads, 1152)));
}

TEST(ScopeScreenGolden, CapitalReadoutWithASelectedTurret) {
  std::vector<sim::PartDef> parts;
  // Each part gets 100 hp. The order of the add calls fixes the part indices used below: bridge is
  // 0, engine_port 1, engine_stbd 2, turret_fore 3, turret_aft 4, shield_gen 5.
  const auto add = [&](const char* id, sim::PartKind kind, sim::Vec3 at) {
    sim::PartDef p;
    p.id = id;
    p.kind = kind;
    p.hp = 100.0;
    p.offset_m = at;
    parts.push_back(p);
  };
  add("bridge", sim::PartKind::bridge, {0, 10, -90});
  add("engine_port", sim::PartKind::engine, {-12, 0, 130});
  add("engine_stbd", sim::PartKind::engine, {12, 0, 130});
  add("turret_fore", sim::PartKind::turret, {0, 8, -40});
  add("turret_aft", sim::PartKind::turret, {0, 8, 60});
  add("shield_gen", sim::PartKind::generator, {-20, 0, 20});
  sim::SimWorld world = scope_world();
  world.defs.ships["carrier"] = scope_capital_def(parts);
  const sim::ShipIndex t = add_ship(world, "carrier", {0, 0, -800}, 0);
  world.ships[t].hull = 3100.0;
  world.ships[t].capital = sim::build_capital_part_state(*world.defs.ships["carrier"].capital);
  // Zeroes index 2, engine_stbd by the add order, so the golden shows one destroyed part.
  world.ships[t].capital->part_hp[2] = 0.0;
  world.ships[t].capital->facing_shield = {400.0, 60.0, 250.0, 330.0};
  world.pilot_target = t;
  // Selects index 3, turret_fore, which is the selected turret the test name refers to.
  world.pilot_target_part = 3;
  world.ships[0].missile_mode = true;
  CameraRig camera;
  camera.mode = CameraMode::Cockpit;
  const auto quads = draw_scope_panel(world, camera, chip_cockpit(), 0.0);
  // The height given to draw_screen, 808, has to match the size encoded in the golden's name.
  EXPECT_TRUE(matches_golden("cockpit_screen_capital_1024x808", draw_screen(quads, 808)));
}

}  // namespace
}  // namespace hud_scope_screen_golden_test
}  // namespace hv::client::test
