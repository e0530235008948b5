/*
 * Drives each seated bot for one tick. pilot_bots walks server.bots, and fly_bot handles each bot
 * that has a seat, a live ship and a target. It picks a goal, which is the target, or a retreat
 * from the edge of the map's box. It then swaps in a detour round the nearest obstacle on the
 * path, or a pull-up point from the habitat or crack geometry. Next it refreshes the pilot's view
 * of threats and stores. Finally it turns the AI pilot's control input into one input sample,
 * which is fed to the seat through apply_client_inputs. The obstacle search is a PathScan that
 * keeps the nearest obstacle along the heading within a look-ahead and clearance set for each kind
 * of obstacle.
 */
#include "hv_server/bots_piloting.hpp"

#include <cmath>
#include <array>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "hv_net/prediction.hpp"
#include "hv_net/input_sample.hpp"
#include "hv_server/joins.hpp"
#include "hv_server/match_server.hpp"
#include "hv_server/requests.hpp"
#include "hv_sim/maps/surface.hpp"
#include "hv_sim/world/ai_pilot.hpp"
#include "hv_sim/world/blast.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/queries.hpp"
#include "hv_sim/world/ship_changes.hpp"

namespace hv::server {

namespace {

using hv::sim::Vec3;

Vec3 to_vec(const std::array<double, 3>& a) { return Vec3{a[0], a[1], a[2]}; }

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// An obstacle on or near the path, and how far along the path it lies.
struct PathObstacle {
  Vec3 centre{};
  // The signed distance of the centre's projection onto the heading; it can be negative for an
  // obstacle the bot is already partly past.
  double along = 0.0;    // H
  double miss = 0.0;     // R, the centre's distance from the path line
  double clearance = 0.0;  // D
  double look_ahead = 0.0;  // L
};

// Call consider() once per obstacle, then best(); only the nearest qualifying obstacle is kept.
class PathScan {
 public:
  PathScan(const Vec3& position, const Vec3& heading, double base_look_ahead)
      : position_(position), heading_(heading), base_(base_look_ahead) {}

  void consider(const Vec3& centre, double radius, double factor, double margin) {
    const Vec3 offset = hv::sim::vsub(centre, position_);
    // With a unit heading, h is the centre's distance along the path; the look-ahead grows with
    // the base, and the clearance is the obstacle's radius plus its margin.
    const double h = hv::sim::vdot(offset, heading_);
    const double look_ahead = factor * base_;
    const double clearance = margin + radius;
    // Written to skip a NaN as well as an obstacle behind or beyond reach.
    if (!(h >= -radius) || !(h <= look_ahead + clearance)) return;
    // The perpendicular distance from the centre to the path line; a NaN here also fails the test
    // below.
    const double r = hv::sim::vlength(hv::sim::vsub(offset, hv::sim::vscale(heading_, h)));
    if (!(r < clearance)) return;
    // The nearest along the path wins; on a tie the one met first stays.
    if (best_ && !hv::sim::total_less(h, best_->along)) return;
    best_ = PathObstacle{centre, h, r, clearance, look_ahead};
  }

  const std::optional<PathObstacle>& best() const { return best_; }

 private:
  Vec3 position_;
  Vec3 heading_;
  double base_;
  std::optional<PathObstacle> best_;
};

bool person_seated(const MatchServer& server) {
  for (const auto& [id, entry] : server.clients) {
    if (!is_bot_id(id)) return true;
  }
  return false;
}

// One bot's tick: at most one sample for its seat.
void fly_bot(MatchServer& server, BotRecord& bot, bool leash) {
  // A seat whose ship index is out of range sends nothing.
  const ClientEntry* seat = find_client_entry(server.clients, bot.client_id);
  if (!seat || seat->ship >= server.world.ships.size()) return;
  const uint64_t s = seat->ship;
  const hv::sim::ShipState& ship = server.world.ships[s];
  if (!ship.alive) return;
  const std::optional<uint64_t> target = bot_target(server, s);
  if (!target) return;
  const hv::sim::ShipMotion& own = ship.motion;
  // bot_target only returns in-range slots, so this index is valid.
  const hv::sim::ShipState& target_ship = server.world.ships[*target];

  const BotGoal goal =
      bot_goal(server.map.bounds, own.position, BotGoal{target_ship.motion.position, target_ship.motion.velocity});
  // Odd and even slots pass obstacles on opposite sides, so a pair of bots does not meet head on.
  Vec3 side = hv::sim::quat_rotate(own.orientation, Vec3{1.0, 0.0, 0.0});
  if (s % 2 == 1) side = hv::sim::vneg(side);
  // steer_around_obstacles returns `goal` itself when the path is clear, which lets the avoid !=
  // goal test below detect a detour.
  BotGoal avoid = steer_around_obstacles(server.world, s, target, own, goal, side);
  std::optional<Vec3> pull_up;
  // Habitat geometry is tried first, and crack geometry only when the habitat gave no point; a
  // pull-up point overrides any detour and is aimed at standing still.
  if (server.world.habitat_geometry) {
    pull_up = hv::sim::habitat_spot_along(*server.world.habitat_geometry, own.position, own.velocity);
  }
  if (!pull_up && server.world.crack_geometry) {
    pull_up = hv::sim::crack_spot_along(*server.world.crack_geometry, own.position, own.velocity);
  }
  if (pull_up) avoid = BotGoal{*pull_up, Vec3{}};
  hv::sim::BotPilot& pilot = bot.pilot;
  // steer_override and the manoeuvre memory change only when a detour or pull-up replaced the
  // goal; on a clear path both are left as they were.
  if (avoid != goal) {
    clear_manoeuvre_memory(pilot);
    pilot.steer_override = avoid.position;
  }

  const hv::sim::WeaponDef* gun = hv::sim::ship_gun_weapon_def(server.world, s);
  // With no gun definition, the bot leads its shots with the fallback projectile speed.
  const double gun_speed = gun ? gun->projectile_speed : hv::sim::kBotFallbackProjectileSpeed;
  pilot.incoming_missile = hv::sim::nearest_homing_projectile(server.world, s);
  pilot.target_shield_fraction = hv::sim::ship_shield_fraction(server.world, *target);
  pilot.missiles_left = ship.missiles_left;
  pilot.chaff_left = ship.chaff_left;
  pilot.missile_min_lock_range_m = hv::sim::missile_min_lock_range(server.world, s);
  // The leash applies only on a map without bounds while no person is seated; otherwise awareness
  // is unlimited.
  const double awareness = leash ? hv::sim::kBotLeashRadiusM : std::numeric_limits<double>::infinity();

  hv::sim::ControlInput input;
  // A concealed bot aims at the goal with zero velocity, so without lead. Fire and missile mode
  // are cut beyond kConcealedFireRangeM, and also when the distance is NaN, because the test is
  // negated.
  if (hv::sim::ship_concealed(server.world, s)) {
    input = hv::sim::bot_control_input(pilot, own, goal.position, Vec3{}, gun_speed, hv::sim::kBotGunRangeM,
                                       awareness);
    if (!(hv::sim::vlength(hv::sim::vsub(goal.position, own.position)) <= kConcealedFireRangeM)) {
      input.fire = false;
      input.missile_mode = false;
    }
  } else {
    input = hv::sim::bot_control_input(pilot, own, goal.position, goal.velocity, gun_speed, hv::sim::kBotGunRangeM,
                                       awareness);
  }

  // The sequence rises by one for every sample a bot sends.
  pilot.input_sequence += 1;
  hv::net::InputSample sample = hv::net::sample_of_control(input, pilot.input_sequence);
  sample.alternate_fire = false;
  // Shield focus (0 to 3) times 64, plus kBotPowerLevels; for example a focus of 2 gives 128 + 18
  // = 146.
  sample.power = static_cast<uint8_t>((pilot.shield_focus & 3) * 64 + kBotPowerLevels);
  sample.target = 255;
  // The single sample is passed as a one-element span.
  apply_client_inputs(server, bot.client_id, std::span<const hv::net::InputSample>(&sample, 1));
}

}  // namespace

std::optional<uint64_t> bot_target(const MatchServer& server, uint64_t s) {
  const auto& ships = server.world.ships;
  if (s >= ships.size()) return std::nullopt;
  const hv::sim::ShipState& me = ships[s];
  std::optional<uint64_t> best;
  double best_d2 = 0.0;
  for (uint64_t j = 0; j < ships.size(); ++j) {
    const hv::sim::ShipState& other = ships[j];
    // Skips the bot's own ship, dead, untargetable, retired and barge ships.
    if (j == s || !other.alive || other.untargetable || is_retired(server, j) || is_barge(server, j)) continue;
    // Team 0 means no team, so such a bot may attack every other ship.
    if (me.team != 0 && other.team == me.team) continue;
    const double d2 = hv::sim::vlength_sq(hv::sim::vsub(other.motion.position, me.motion.position));
    // The first candidate is always taken; after that the strict less-than means a tie keeps the
    // lower slot.
    if (!best || hv::sim::total_less(d2, best_d2)) {
      best = j;
      best_d2 = d2;
    }
  }
  return best;
}

// Example: with a width of 1000 m (half 500) and a warning of 100 m, a ship at x = 450 is 50 m
// from a face, so the goal's x becomes 0 while the axes far from a face keep the ship's own
// position.
BotGoal bot_goal(const std::optional<hv::sim::Bounds>& bounds, const Vec3& own_position, const BotGoal& target) {
  if (!bounds) return target;
  const std::array<double, 3> half = {bounds->width_m / 2.0, bounds->height_m / 2.0, bounds->depth_m / 2.0};
  Vec3 home = own_position;
  bool near = false;
  for (size_t axis = 0; axis < 3; ++axis) {
    if (half[axis] - std::fabs(own_position[axis]) < bounds->warning_m) {
      home[axis] = 0.0;
      near = true;
    }
  }
  return near ? BotGoal{home, Vec3{}} : target;
}

BotGoal steer_around_obstacles(const hv::sim::SimWorld& world, uint64_t s, std::optional<uint64_t> target,
                               const hv::sim::ShipMotion& own, const BotGoal& goal, const Vec3& side_axis) {
  const double speed = hv::sim::vlength(own.velocity);
  // Below 1 m/s the velocity gives no usable direction, so the ship's nose is used instead.
  const Vec3 heading = speed > 1.0 ? hv::sim::vdiv(own.velocity, speed) : hv::sim::ship_forward_vector(own);
  // The look-ahead base is the speed in metres, at least kMinLookAheadM; for example at 300 m/s
  // the sphere look-ahead is 3 × 300 = 900 m.
  const double base = hv::sim::nan_max(speed, kMinLookAheadM);

  const Vec3 local_up = hv::sim::quat_rotate(own.orientation, Vec3{0.0, 1.0, 0.0});
  // The side axis is projected to be square to the heading and then normalised. When that
  // projection collapses or is not finite, the ship's local up axis is used.
  Vec3 sidestep = hv::sim::vsub(side_axis, hv::sim::vscale(heading, hv::sim::vdot(side_axis, heading)));
  sidestep = hv::sim::vnormalize_or(sidestep, local_up, 1e-9);
  if (!finite(sidestep)) sidestep = local_up;

  PathScan scan(own.position, heading, base);
  for (const hv::sim::ObstacleSphere& sphere : world.obstacle_spheres) {
    scan.consider(to_vec(sphere.centre), sphere.radius_m, kSphereLookAhead, kSphereMarginM);
  }
  if (world.black_hole) {
    scan.consider(to_vec(world.black_hole->position), world.black_hole->no_return_m, kWellLookAhead, kWellMarginM);
  }
  for (uint64_t j = 0; j < world.ships.size(); ++j) {
    // The bot's own ship, its target and dead ships are never treated as obstacles.
    if (j == s || (target && j == *target) || !world.ships[j].alive) continue;
    scan.consider(world.ships[j].motion.position, hv::sim::ship_hit_radius(world, j), kShipLookAhead, kShipMarginM);
  }
  const std::optional<PathObstacle>& hit = scan.best();
  if (!hit) return goal;

  // The point on the path nearest the obstacle's centre.
  const Vec3 path_point = hv::sim::vadd(own.position, hv::sim::vscale(heading, hit->along));
  // Away from the centre, unless the obstacle sits so nearly on the path that the way off it is
  // better decided by the bot's side.
  const Vec3 away = hit->miss >= 0.35 * hit->clearance
                        ? hv::sim::vdiv(hv::sim::vsub(path_point, hit->centre), hit->miss)
                        : sidestep;
  // k runs from 0.5 for an obstacle at or behind the bot to 2.0 at the look-ahead edge, so nearer
  // obstacles weight `away` more. Example: along 225 with a look-ahead of 450 gives 0.5 × 1.5 +
  // 0.5 = 1.25.
  const double k = hv::sim::clamp(hit->along / hit->look_ahead, 0.0, 1.0) * 1.5 + 0.5;
  const Vec3 direction = hv::sim::vnormalize_or(hv::sim::vadd(hv::sim::vscale(heading, k), away), heading);
  // The detour point is placed kDetourDistanceM along the blended direction, standing still.
  return BotGoal{hv::sim::vadd(own.position, hv::sim::vscale(direction, kDetourDistanceM)), Vec3{}};
}

void pilot_bots(MatchServer& server) {
  // Detached for the walk so the seats can take the samples; put back unchanged in order.
  std::vector<BotRecord> bots = std::move(server.bots);
  // A moved-from vector is only in a valid but unspecified state, so it is cleared explicitly;
  // during the walk server.bots is empty.
  server.bots.clear();
  // Worked out once for all bots, before any of them is flown.
  const bool leash = !server.map.bounds && !person_seated(server);
  for (BotRecord& bot : bots) fly_bot(server, bot, leash);
  server.bots = std::move(bots);
}

}  // namespace hv::server
