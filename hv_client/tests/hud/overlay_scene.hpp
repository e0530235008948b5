// Small match scenes for the overlay's tests (and the HUD benchmark's heavy scene): a cockpit set
// of plain mesh indices, a fighter with a laser, a guided rack and chaff, ships placed by hand, and
// readers of the instances and labels a build leaves.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/hud/label_queue.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client::test {

inline CockpitSet overlay_set() {
  CockpitSet set;
  uint64_t* handles[] = {&set.cube,     &set.hud_quad,      &set.hud_quad_soft, &set.hud_band,  &set.hud_ring,
                         &set.hud_plate, &set.bracket,      &set.crosshair,     &set.hud_pip,   &set.hud_arrow,
                         &set.hud_arc,  &set.hud_arc_edge,  &set.hud_glow,      &set.hud_glow_disc, &set.hud_gate,
                         &set.hud_gate_dim, &set.decal_quad};
  for (uint64_t i = 0; i < std::size(handles); ++i) *handles[i] = i + 1;
  CockpitInstruments& ins = set.cockpits["cockpit"].instruments;
  ins.dial_radius = 0.05f;
  ins.speed_dial = {-0.18f, -0.31f, -0.6f};
  ins.throttle_dial = {0.18f, -0.31f, -0.6f};
  ins.scope_centre = {0.0f, -0.37f, -0.56f};
  ins.scope_radius = 0.075f;
  ins.bar_length = 0.2f;
  ins.track_y = 0.004f;
  ins.fill_y = 0.006f;
  ins.shield = {-0.52f, 0.0f};
  ins.hull = {-0.52f, 0.045f};
  ins.boost = {0.3f, 0.0f};
  ins.target = XzPair{0.3f, 0.14f};
  return set;
}

inline sim::ShipState overlay_ship(std::string cls, sim::Vec3 at, uint8_t team) {
  sim::ShipState s;
  s.class_name = std::move(cls);
  s.alive = true;
  s.team = team;
  s.motion.position = at;
  s.gun_cooldowns_s = {0.0};
  s.capacitor = 60.0;
  s.shield = 60.0;
  s.shield_rear = 30.0;
  s.hull = 100.0;
  return s;
}

// The own ship (team 1) at the origin facing -z: a laser reaching 1000 m, a rack of "dart" guided
// missiles with a 2 s lock, and chaff.
inline sim::SimWorld overlay_world() {
  sim::SimWorld w;
  sim::ShipDef d;
  d.name = "Lance";
  d.max_speed = 80.0;
  d.boost_speed = 150.0;
  d.boost_duration_s = 5.0;
  d.max_shield = 100.0;
  d.max_hull = 200.0;
  d.hit_radius_m = 6.0;
  d.hardpoints = {{"laser", {-1, 0, 0}}, {"laser", {1, 0, 0}}};
  d.missiles = sim::MissileRack{"dart", 4, {}};
  d.chaff = sim::ChaffDef{};
  d.chaff->cooldown_s = 5.0;
  w.defs.ships["fighter"] = d;
  sim::WeaponDef laser;
  laser.id = "laser";
  laser.projectile_speed = 500.0;
  laser.lifetime_s = 2.0;
  laser.fire_interval_s = 0.2;
  w.defs.weapons["laser"] = laser;
  sim::WeaponDef dart;
  dart.id = "dart";
  dart.projectile_speed = 200.0;
  dart.lifetime_s = 8.0;
  dart.guidance = sim::Guidance{2.0, 1500.0, 50.0, 10.0, 30.0, 90.0};
  w.defs.weapons["dart"] = dart;
  w.ships.push_back(overlay_ship("fighter", {0, 0, 0}, 1));
  w.ships[0].missiles_left = 4;
  w.ships[0].chaff_left = 3;
  return w;
}

inline CameraRig overlay_camera(CameraMode mode = CameraMode::Cockpit) {
  CameraRig c;
  c.mode = mode;
  return c;
}

inline std::size_t count_instances(const std::vector<HudInstance>& list, uint64_t mesh,
                                   std::optional<Vec4f> tint = std::nullopt) {
  return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [&](const HudInstance& m) {
    return m.mesh == mesh && (!tint || m.instance.tint == *tint);
  }));
}

// The labels queued so far with exactly this text, in order.
inline std::vector<WorldLabel> labels_named(std::string_view text) {
  std::vector<WorldLabel> out;
  for (const WorldLabel& l : peek_hud_label_queue()) {
    if (l.text == text) out.push_back(l);
  }
  return out;
}

inline std::vector<std::string> label_texts() {
  std::vector<std::string> out;
  for (const WorldLabel& l : peek_hud_label_queue()) out.push_back(l.text);
  return out;
}

inline bool has_label(std::string_view text) { return !labels_named(text).empty(); }

// The heaviest frame the HUD is measured on: 64 ships in cockpit view, a four-row target panel
// with a twelve-letter class name, a complete missile lock on the target, three named enemies
// within 500 m, scope contacts, a wingman, an off-screen missile closing in, and the shared records
// full: six kill-feed entries and a leaving one, a subtitle on screen. The spawn card shows when
// the scene's clock is within six seconds of the first build.
struct HeavyHudScene {
  sim::SimWorld world;
  CockpitSet set;
  CameraRig camera;
};

inline HeavyHudScene heavy_hud_scene(double now_s) {
  HeavyHudScene h{overlay_world(), overlay_set(), overlay_camera()};
  CockpitInstruments& ins = h.set.cockpits["cockpit"].instruments;
  ins.target_rows = 4;
  ins.shield_well = 0.03f;
  ins.guns = XzPair{-0.52f, 0.09f};
  ins.energy = XzPair{0.3f, 0.045f};
  ins.power = XzPair{0.3f, 0.09f};
  ins.throttle_lever = {-0.42f, -0.39f, -0.49f};
  ins.weapon_lamp = {0.12f, -0.215f, -0.66f};
  h.world.defs.ships["fighter"].name = "Wardenshrike";
  sim::ShipState& own = h.world.ships[0];
  own.motion.velocity = {0.0, 0.0, -70.0};
  own.missile_mode = true;
  own.lock_target = 1;
  own.lock_timer_s = 2.0;
  own.chaff_left = 6;
  std::vector<std::string> names{"own"};
  for (int i = 1; i < 64; ++i) {
    const double a = 0.37 * i;
    const double r = i <= 4 ? 120.0 * i : 60.0 * i;
    const sim::Vec3 at{std::sin(a) * r * 0.4, 15.0 * std::cos(a), -std::abs(std::cos(a)) * r - 50.0};
    h.world.ships.push_back(overlay_ship("fighter", at, i % 9 == 0 ? 1 : 2));
    h.world.ships.back().motion.velocity = {10.0, 0.0, -60.0};
    names.push_back(fmt::format("pilot {}", i));
  }
  set_hud_pilot_names(names);
  h.world.pilot_target = 1;
  sim::Projectile missile;
  missile.homing_target = 0;
  missile.weapon_id = "dart";
  missile.owner = 2;
  missile.position = {300.0, -100.0, 400.0};
  missile.velocity = {-60.0, 20.0, -80.0};
  h.world.projectiles.push_back(missile);
  clear_kill_feed();
  for (int i = 0; i < 7; ++i) {
    killfeed_push({fmt::format("killer {}", i), "laser_cannon", fmt::format("victim {}", i), i % 2 == 0, i % 2 == 1,
                   i == 3, now_s - 0.1},
                  now_s - 0.1);
  }
  show_announcer_subtitle("announcer", "capital ship under attack, all fighters return to defend it", 3.0, now_s);
  h.world.time_s = 30.0;
  h.camera.mode = CameraMode::Cockpit;
  return h;
}

}  // namespace hv::client::test
