/*
 * Produces the player ship's control input when the autopilot flies it, through the Game's shared
 * BotPilot brain. The duel variant chases ship 1. The session variant chases a chosen target, and
 * first may steer the brain toward a detour waypoint. WayScan finds that waypoint by testing
 * obstacle spheres and other live ships against the travel line. observe_for_bot refreshes the
 * brain before bot_control_input runs, and the brain's shield focus is copied back into the Game
 * afterwards.
 */
#include "hv_client/game/autopilot.hpp"

#include <cmath>

#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/queries.hpp"
#include "hv_sim/world/ship_changes.hpp"

namespace hv::client {
namespace {

bool finite(const sim::Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The nearest obstacle along the travel line so far.
struct Candidate {
  // Distance along the travel line to the obstacle centre's projection.
  double along = 0.0;
  // How far ahead this obstacle's kind is checked: horizon seconds times look-ahead speed.
  double horizon_m = 0.0;
  // Unit direction to steer away from the obstacle.
  sim::Vec3 away{};
};

class WayScan {
 public:
  WayScan(const sim::Vec3& position, const sim::Vec3& direction, double look_ahead_mps, const sim::Vec3& side)
      : position_(position), direction_(direction), speed_(look_ahead_mps), side_(side) {}

  // Obstacles more than a radius behind the ship, or past the horizon plus clearance, are skipped.
  // For example, a look-ahead of 100 m/s with a 3 s horizon gives 300 m, and radius 50 plus margin
  // 20 gives a clearance of 70. An obstacle 350 m ahead then counts if it lies 60 m off the line,
  // but not if it lies 80 m off. Away points opposite the lateral offset, and the 0.35 rule also
  // keeps q = 0 out of the division.
  void consider(const sim::Vec3& centre, double radius, double horizon_s, double margin) {
    const sim::Vec3 v = sim::vsub(centre, position_);
    const double a = sim::vdot(v, direction_);
    const double horizon_m = horizon_s * speed_;
    const double clearance = radius + margin;
    // Written so that a NaN skips the obstacle too.
    if (!(a >= -radius) || !(a <= horizon_m + clearance)) return;
    const sim::Vec3 lateral = sim::vsub(v, sim::vscale(direction_, a));
    const double q = sim::vlength(lateral);
    if (!(q < clearance)) return;
    // The nearest ahead steers; on a tie the one met first stays.
    if (found_ && !sim::total_less(a, best_.along)) return;
    // An obstacle met almost dead centre has no good "away": the ship's own side decides.
    const sim::Vec3 away = q < 0.35 * clearance ? side_ : sim::vscale(lateral, -1.0 / q);
    best_ = Candidate{a, horizon_m, away};
    found_ = true;
  }

  // Points into the scan, so it is valid only while the scan lives.
  const Candidate* best() const { return found_ ? &best_ : nullptr; }

 private:
  sim::Vec3 position_;
  sim::Vec3 direction_;
  double speed_;
  sim::Vec3 side_;
  Candidate best_;
  bool found_ = false;
};

}  // namespace

// Refreshes what the brain knows for ship n: any incoming missile, the target's shield, its own
// missile and chaff counts, and the minimum lock range.
void observe_for_bot(sim::BotPilot& brain, const sim::SimWorld& world, sim::ShipIndex n, sim::ShipIndex target) {
  const sim::ShipState& own = world.ships[n];
  brain.incoming_missile = sim::nearest_homing_projectile(world, n);
  brain.target_shield_fraction = sim::ship_shield_fraction(world, target);
  brain.missiles_left = own.missiles_left;
  brain.chaff_left = own.chaff_left;
  brain.missile_min_lock_range_m = sim::missile_min_lock_range(world, n);
}

// With fewer than two ships it returns a default input. Otherwise ship 0 chases ship 1, held by
// the duel leash.
sim::ControlInput autopilot_duel(Game& game) {
  const sim::SimWorld& world = game.world;
  if (world.ships.size() < 2) return sim::ControlInput{};
  observe_for_bot(game.autopilot_bot, world, 0, 1);
  const sim::ShipMotion& t = world.ships[1].motion;
  const sim::ControlInput out =
      sim::bot_control_input(game.autopilot_bot, world.ships[0].motion, t.position, t.velocity,
                             duel_projectile_speed(game), sim::kBotGunRangeM, kDuelLeashM);
  game.shield_focus = game.autopilot_bot.shield_focus;
  return out;
}

// Travel direction comes from velocity above 1 m/s, otherwise from the ship's nose. Side is the
// right axis with its part along d removed; when that leaves nothing finite, the up axis is used.
// Ship 0, the target and dead ships are never obstacles.
std::optional<sim::Vec3> autopilot_waypoint(const sim::SimWorld& world, sim::ShipIndex target) {
  if (world.ships.empty()) return std::nullopt;
  const sim::ShipMotion& own = world.ships[0].motion;
  const double s = sim::vlength(own.velocity);
  const sim::Vec3 d = s > 1.0 ? sim::vdiv(own.velocity, s) : sim::ship_forward_vector(own);
  const double look_ahead = sim::nan_max(s, kAutopilotMinLookAheadMps);

  const sim::Vec3 right = sim::quat_rotate(own.orientation, sim::Vec3{1.0, 0.0, 0.0});
  sim::Vec3 side = sim::vsub(right, sim::vscale(d, sim::vdot(right, d)));
  const double side_len = sim::vlength(side);
  side = side_len > 0.0 && std::isfinite(side_len) ? sim::vdiv(side, side_len)
                                                  : sim::quat_rotate(own.orientation, sim::Vec3{0.0, 1.0, 0.0});

  WayScan scan(own.position, d, look_ahead, side);
  for (const sim::ObstacleSphere& sphere : world.obstacle_spheres) {
    scan.consider(sim::Vec3{sphere.centre[0], sphere.centre[1], sphere.centre[2]}, sphere.radius_m,
                  kAutopilotSphereHorizonS, kAutopilotSphereMarginM);
  }
  for (sim::ShipIndex j = 1; j < world.ships.size(); ++j) {
    if (j == target || !world.ships[j].alive) continue;
    scan.consider(world.ships[j].motion.position, sim::ship_hit_radius(world, j), kAutopilotShipHorizonS,
                  kAutopilotShipMarginM);
  }
  const Candidate* hit = scan.best();
  if (!hit) return std::nullopt;
  // The weight grows from 0.5 for an obstacle at the ship to 2 at the horizon, so nearer obstacles
  // turn harder. For example, 150 m along a 300 m horizon gives 0.5 × 1.5 + 0.5 = 1.25, and the
  // heading is normalise(1.25·d + away), or d if that cannot be normalised.
  const double w = sim::clamp(hit->along / hit->horizon_m, 0.0, 1.0) * 1.5 + 0.5;
  const sim::Vec3 heading = sim::vnormalize_or(sim::vadd(sim::vscale(d, w), hit->away), d);
  const sim::Vec3 waypoint = sim::vadd(own.position, sim::vscale(heading, kAutopilotDetourM));
  if (!finite(waypoint)) return std::nullopt;
  return waypoint;
}

// With no target, target 0 or an index out of range, it returns a neutral input at full throttle.
// A waypoint replaces the brain's steering, except when the target is at rest exactly on it.
// Manual switches apply after the brain in this order, so straight flight zeroes a pitch override.
sim::ControlInput autopilot_session(Game& game, std::optional<sim::ShipIndex> target) {
  const sim::SimWorld& world = game.world;
  if (!target || *target == 0 || *target >= world.ships.size()) {
    sim::ControlInput neutral;
    neutral.throttle = 1.0;
    return neutral;
  }
  const sim::ShipIndex t = *target;
  sim::BotPilot& brain = game.autopilot_bot;
  observe_for_bot(brain, world, 0, t);
  const sim::ShipMotion& tm = world.ships[t].motion;
  if (const std::optional<sim::Vec3> waypoint = autopilot_waypoint(world, t)) {
    const bool target_at_rest = tm.velocity == sim::Vec3{};
    if (!(target_at_rest && *waypoint == tm.position)) {
      sim::clear_manoeuvre_memory(brain);
      brain.steer_override = *waypoint;
    }
  }
  sim::ControlInput out = sim::bot_control_input(brain, world.ships[0].motion, tm.position, tm.velocity,
                                                 duel_projectile_speed(game), sim::kBotGunRangeM,
                                                 game.autopilot_range_m);
  if (game.pitch_override) out.pitch = *game.pitch_override;
  // The demo recorder's per-shot switches; they combine.
  if (game.action_fire_missile) out.fire = out.missile_mode = true;
  if (game.action_boost) {
    out.throttle = 1.0;
    out.boost = true;
  }
  if (game.action_straight) {
    out.pitch = out.yaw = out.roll = 0.0;
    out.throttle = 1.0;
  }
  game.shield_focus = brain.shield_focus;
  return out;
}

}  // namespace hv::client
