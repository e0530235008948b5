/*
 * Stages still scenes of the canopy glass and the weapon effects into a `Game`. The environment
 * reader turns three variables into optional texts, and `game_stage_effects` first applies the
 * glass preset. It then takes ship 0 as the viewer, picks a target ship, and does one of three
 * things: bursts particles and bolts just ahead of the viewer ("muzzle" or "impact"), places three
 * bolts flying straight at it ("near"), or sets the screen hit flash ("hit"); "both" does the last
 * two. Every position is laid out along ship 0's forward, right and up axes, so each scene follows
 * wherever that ship points.
 */
#include "hv_client/game/effect_staging.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "hv_client/game/cockpit_glass.hpp"
#include "hv_client/game/effect_spawners.hpp"
#include "hv_client/game/frame_effects.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/weapon_styles.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_json/utf8.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
namespace {

constexpr std::string_view kStagedShotWeapon = "laser";
constexpr std::string_view kStageFallbackWeapon = "laser_cannon";
constexpr double kStagedShotSpeed = 420.0;
// The screen hit comes from ahead, left and above: (-2, 1, -2.5) normalised.
constexpr std::array<float, 3> kStagedHitDirection{-0.5962848f, 0.2981424f, -0.7453560f};

// Returns nothing for an unset variable and for one whose bytes are not valid UTF-8; otherwise the
// view points into the environment's own storage.
std::optional<std::string_view> stage_env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  const std::string_view text(v);
  if (!hv::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// The first hardpoint's weapon of the ship's definition, or the fallback gun.
std::string stage_target_weapon(const sim::SimWorld& world, const sim::ShipState& ship) {
  const auto it = world.defs.ships.find(ship.class_name);
  if (it == world.defs.ships.end() || it->second.hardpoints.empty()) return std::string(kStageFallbackWeapon);
  return it->second.hardpoints.front().weapon;
}

// The staged shots are drawn as plain laser bolts. A world whose weapon table lacks that id would
// stop at its next step on a shot it cannot look up, so they then take the target's own weapon,
// and no weapon the table knows stages none.
std::optional<std::string> stage_shot_weapon(const sim::SimWorld& world, const std::string& target_weapon) {
  if (world.defs.weapons.contains(std::string(kStagedShotWeapon))) return std::string(kStagedShotWeapon);
  if (world.defs.weapons.contains(target_weapon)) return target_weapon;
  return std::nullopt;
}

}  // namespace

double stage_phase_offset_m(std::string_view text) {
  double v = 0.0;
  // `from_chars` must consume the whole text. An empty text, leading spaces, a leading '+' or
  // trailing characters all give 0: "1.5" gives 21 m, but "1.5m" gives 0.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return 0.0;
  const double b = 14.0 * v;
  // A huge number such as 1e308 overflows to infinity once scaled, and a parsed "inf" or "nan" is
  // already not finite; each of these gives 0.
  return std::isfinite(b) ? b : 0.0;
}

void game_stage_effects(Game& game, std::optional<std::string_view> glass, std::optional<std::string_view> fire,
                        std::optional<std::string_view> phase) {
  // The glass preset is applied before any ship check, so it still takes effect when the rest
  // stages nothing.
  if (glass) effect_stage_preset(game.glass, *glass);
  const std::string_view scene = fire.value_or("");
  const double b = phase ? stage_phase_offset_m(*phase) : 0.0;

  sim::SimWorld& world = game.world;
  // Ship 0 is the viewer. When it flies team 0, ship 1 is the target whatever its team; otherwise
  // the target is the first later ship on another team, and if there is none nothing more is
  // staged.
  if (world.ships.size() < 2) return;
  std::optional<std::size_t> target;
  if (world.ships[0].team == 0) {
    target = 1;
  } else {
    for (std::size_t i = 1; i < world.ships.size() && !target; ++i) {
      if (world.ships[i].team != world.ships[0].team) target = i;
    }
  }
  if (!target) return;
  // Only exact names count. "both" sets hit and near, "muzzle" and "impact" share the close-up
  // layout, and an absent or unknown scene returns here.
  const bool hit = scene == "hit" || scene == "both";
  const bool near = scene == "near" || scene == "both";
  const bool muzzle = scene == "muzzle" || scene == "impact";
  if (!hit && !near && !muzzle) return;

  const std::string weapon = stage_target_weapon(world, world.ships[*target]);
  // The colour comes from the target's weapon style even when the shots use a different weapon id.
  const Colour3 c = weapon_style_by_name(weapon).colour;
  const sim::ShipMotion& own = world.ships[0].motion;
  const sim::Vec3& p = own.position;
  const sim::Vec3 r = sim::quat_rotate(own.orientation, {1.0, 0.0, 0.0});
  const sim::Vec3 u = sim::quat_rotate(own.orientation, {0.0, 1.0, 0.0});
  const sim::Vec3 f = sim::quat_rotate(own.orientation, {0.0, 0.0, -1.0});
  // `at(fw, rt, up)` is the point `fw` metres ahead, `rt` to the right and `up` above the own
  // ship; ahead is the -Z axis of its orientation.
  const auto at = [&](double fw, double rt, double up) {
    return sim::vadd(p, sim::vadd(sim::vscale(f, fw), sim::vadd(sim::vscale(r, rt), sim::vscale(u, up))));
  };
  const std::optional<std::string> shot_weapon = stage_shot_weapon(world, weapon);
  if (!shot_weapon && (near || muzzle)) log_line("staging: no weapon the world knows for the staged shots");
  // Each shot starts 0.1 s old with a fixed id. Its owner is the target, which the cockpit's
  // incoming-fire lights never treat as friendly: the target is either on another team or the
  // viewer is on team 0.
  const auto add_shot = [&](std::uint32_t id, const sim::Vec3& position, const sim::Vec3& velocity) {
    if (!shot_weapon) return;
    sim::Projectile shot;
    shot.weapon_id = *shot_weapon;
    shot.owner = *target;
    shot.position = position;
    shot.velocity = velocity;
    shot.age_s = 0.1;
    shot.rewind_s = 0.0;
    shot.shot_id = id;
    world.projectiles.push_back(std::move(shot));
  };

  if (muzzle) {
    const sim::Vec3 s = at(24.0, -2.0, 3.5);
    const sim::Vec3 t = at(9.0, 5.5, 2.8);
    // `d` points from the near point `t` out toward the far point `s`; it falls back to the
    // forward axis if the two points coincide.
    const sim::Vec3 d = sim::vnormalize_or(sim::vsub(s, t), f);
    const sim::Vec3 zero{};
    if (scene == "impact") {
      spawn_weapon_flash_particles(game.particles, s, sim::vscale(d, -1.0), zero, c);
    } else {
      spawn_impact_particles(game.particles, sim::vadd(t, sim::vscale(d, 5.0)), zero, d, c, kStageFallbackWeapon);
    }
    for (std::uint32_t k = 0; k < 4; ++k) {
      // Four bolts with ids 9100 to 9103 sit along `d` at 12, 30, 48 and 66 m past `t`, each
      // flying away from the viewer at the staged speed.
      add_shot(9100 + k, sim::vadd(t, sim::vscale(d, 12.0 + 18.0 * k)), sim::vscale(d, kStagedShotSpeed));
    }
    // One 0.04 s particle step runs on the fresh burst; the engine views are rebuilt first because
    // the update reads them. Nothing else is staged after this.
    build_engine_views(game, sim::nan_max(game.fighter_def.boost_speed, 1.0), game.engine_views);
    update_particles(game.particles, 0.04, game.engine_views);
    return;
  }
  if (near) {
    // Three bolts fly straight back along -forward at 420 m/s, starting 6, 15 and 24 m ahead minus
    // the phase offset `b`. For example, `b` = 14 (phase 1) puts the first bolt 8 m behind the
    // viewer.
    const sim::Vec3 v = sim::vscale(f, -kStagedShotSpeed);
    add_shot(9000, at(6.0 - b, -7.0, 1.5), v);
    add_shot(9001, at(15.0 - b, 5.0, -2.0), v);
    add_shot(9002, at(24.0 - b, 11.0, 4.0), v);
  }
  if (hit) {
    // With `flash_level` 0.8 the frame build lights the flash at min(320 × 0.64, 200) = 200, and
    // `decay_hit_flashes` fades it from there.
    game.flash_level = 0.8f;
    game.flash_direction = kStagedHitDirection;
    game.flash_colour = c;
  }
}

void game_stage_effects_from_env(Game& game) {
  const auto glass = stage_env_text("HV_STAGE_GLASS");
  const auto fire = stage_env_text("HV_STAGE_FIRE");
  const auto phase = stage_env_text("HV_STAGE_PHASE");
  game_stage_effects(game, glass, fire, phase);
}

}  // namespace hv::client
