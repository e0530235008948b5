/*
 * Sight tests and the local pilot's targeting built on them. line_of_sight_blocked runs three
 * tests in turn (crack columns in the horizontal plane, cover density against range, then live
 * vapour clouds) and stops at the first that blocks. visible_ships_into filters ships 1 onward by
 * life, team and that test, then sorts them by distance from ship 0. The target keys and the
 * automatic pick read those lists and route every change through set_pilot_target_choice, which
 * writes pilot_target and appends to the bounded target_log.
 */
#include "hv_sim/world/sight.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "hv_sim/maps/crack.hpp"
#include "hv_sim/world/flight.hpp"

namespace hv::sim {

namespace {

// For each column, projects the column's centre onto a..b in the x/z plane, clamps the parameter t
// to 0..1 and tests the distance to that point against the radius. Example: a at x=0, z=0, b at
// x=10, z=0, column at x=5, z=2 with radius 3: dd=100, t=50/100=0.5, nearest point (5, 0),
// distance 2 <= 3, so the line is blocked.
bool columns_block(const CrackDef& crack, const Vec3& a, const Vec3& b) {
  // Columns stand from moon to moon, so only the horizontal plane matters.
  const double dx = b[0] - a[0];
  const double dz = b[2] - a[2];
  const double dd = dx * dx + dz * dz;
  // The negated comparison also treats a NaN length as degenerate, so the nearest point stays at a
  // instead of coming from a division by zero or NaN.
  const bool degenerate = !(dd > kDegenerateSightLineSq);
  for (const ColumnDef& column : crack.columns) {
    double px = a[0];
    double pz = a[2];
    if (!degenerate) {
      const double t = clamp(((column.x_m - a[0]) * dx + (column.z_m - a[2]) * dz) / dd, 0.0, 1.0);
      px = a[0] + t * dx;
      pz = a[2] + t * dz;
    }
    const double ex = column.x_m - px;
    const double ez = column.z_m - pz;
    if (std::sqrt(ex * ex + ez * ez) <= column.radius_m) return true;
  }
  return false;
}

bool vapour_blocks(const std::vector<VapourCloud>& clouds, const Vec3& a, const Vec3& b) {
  const Vec3 d = vsub(b, a);
  const double dd = vlength_sq(d);
  const bool degenerate = !(dd > kDegenerateSightLineSq);
  for (const VapourCloud& cloud : clouds) {
    // Chaff (short-lived) never hides anything; a cloud weapon's cloud stops hiding once its
    // sensor time is over, though it stays in the world until its lifetime ends.
    if (!(cloud.sight_s >= kVapourBlockMinSightS) || !(cloud.sensor_s > cloud.age_s)) continue;
    Vec3 nearest = a;
    // The same clamped projection as for columns, here in three dimensions.
    if (!degenerate) nearest = vadd(a, vscale(d, clamp(vdot(vsub(cloud.position, a), d) / dd, 0.0, 1.0)));
    if (vlength(vsub(cloud.position, nearest)) <= cloud.radius_m) return true;
  }
  return false;
}

bool is_enemy_of_own_ship(const SimWorld& world, const ShipState& ship) {
  // Reads ship 0, so the ship list must not be empty. An own ship on team 0 treats every ship as
  // an enemy.
  const uint8_t own_team = world.ships[0].team;
  return own_team == 0 || ship.team != own_team;
}

// Live ships other than ship 0 that ship 0 can see, nearest first, into `out`.
void visible_ships_into(const SimWorld& world, bool enemies_only, std::vector<ShipIndex>& out) {
  out.clear();
  if (world.ships.empty()) return;
  const Vec3 own = world.ships[0].motion.position;
  for (ShipIndex i = 1; i < world.ships.size(); ++i) {
    const ShipState& ship = world.ships[i];
    if (!ship.alive) continue;
    if (enemies_only && !is_enemy_of_own_ship(world, ship)) continue;
    if (line_of_sight_blocked(world, own, ship.motion.position)) continue;
    out.push_back(i);
  }
  // Nearest first; equal distances keep index order, which the index as second key gives
  // without a stable sort's scratch buffer.
  auto key = [&](ShipIndex i) {
    // Sorting on (distance key, index) pairs gives a strict order even for NaN or equal distances.
    return std::pair{total_order_key(vlength(vsub(world.ships[i].motion.position, own))), i};
  };
  std::ranges::sort(out, [&](ShipIndex x, ShipIndex y) { return key(x) < key(y); });
}

std::vector<ShipIndex> visible_ships(const SimWorld& world, bool enemies_only) {
  std::vector<ShipIndex> out;
  visible_ships_into(world, enemies_only, out);
  return out;
}

// The client asks these every frame (auto target, the HUD's target): a per-thread list, kept
// between calls, so they allocate nothing once warm. The reference lasts until the next call of
// the same kind on this thread.
const std::vector<ShipIndex>& visible_scratch(const SimWorld& world, bool enemies_only) {
  // One list per kind, so a call for one kind leaves the reference returned for the other kind
  // intact.
  thread_local std::vector<ShipIndex> all;
  thread_local std::vector<ShipIndex> enemies;
  std::vector<ShipIndex>& out = enemies_only ? enemies : all;
  visible_ships_into(world, enemies_only, out);
  return out;
}

std::string target_text(std::optional<ShipIndex> target) {
  // Formats the log's target as "Some(n)" or "None".
  return target ? fmt::format("Some({})", *target) : std::string("None");
}

bool listed(const std::vector<ShipIndex>& list, ShipIndex i) { return std::ranges::find(list, i) != list.end(); }

}  // namespace

bool hidden_by_cover(const SimWorld& world, const Vec3& a, const Vec3& b) {
  if (world.cover_clouds.empty()) return false;
  double density = 0.0;
  for (const CoverCloud& cloud : world.cover_clouds) {
    // Only the densest cloud counts; densities of overlapping clouds are never added.
    density = nan_max(density, cover_cloud_segment_density(cloud, a, b));
  }
  const double length = vlength(vsub(b, a));
  // Example: densest 0.5 over a 400 m line is thin cover, and 400 is not beyond 600, so b stays
  // visible.
  if (density >= kCoverDenseThreshold) return length > kCoverDenseRangeM;
  if (density >= kCoverThinThreshold) return length > kCoverThinRangeM;
  return false;
}

bool line_of_sight_blocked(const SimWorld& world, const Vec3& a, const Vec3& b) {
  if (world.crack_geometry && columns_block(*world.crack_geometry, a, b)) return true;
  if (hidden_by_cover(world, a, b)) return true;
  return vapour_blocks(world.vapour_clouds, a, b);
}

double cover_density_at(const SimWorld& world, const Vec3& p) {
  double density = 0.0;
  for (const CoverCloud& cloud : world.cover_clouds) {
    // The vertical axis is scaled by squash. Example: radius 100, squash 0.5, p 25 m above the
    // centre: dy=0.5, u=0.5, s=0.5/0.65≈0.77, density≈0.77²×1.46≈0.87. Points at u <= 0.35 read 1,
    // points at u >= 1 read 0.
    const double dx = (p[0] - cloud.position[0]) / cloud.radius_m;
    const double dy = (p[1] - cloud.position[1]) / (cloud.squash * cloud.radius_m);
    const double dz = (p[2] - cloud.position[2]) / cloud.radius_m;
    const double u = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double s = clamp((1.0 - u) / 0.65, 0.0, 1.0);
    density = nan_max(density, s * s * (3.0 - 2.0 * s));
  }
  return density;
}

std::vector<ShipIndex> visible_ships_by_distance(const SimWorld& world) { return visible_ships(world, false); }

std::vector<ShipIndex> visible_enemies_by_distance(const SimWorld& world) { return visible_ships(world, true); }

std::optional<ShipIndex> nearest_visible_enemy(const SimWorld& world) {
  // Uses the per-thread list, so a per-frame call does not allocate once warm.
  const std::vector<ShipIndex>& enemies = visible_scratch(world, true);
  if (enemies.empty()) return std::nullopt;
  return enemies.front();
}

std::optional<ShipIndex> target_if_visible(const SimWorld& world) {
  if (!world.pilot_target) return std::nullopt;
  // Checks the list of all visible ships, not only enemies, so a team-mate the pilot chose stays
  // valid.
  if (!listed(visible_scratch(world, false), *world.pilot_target)) return std::nullopt;
  return world.pilot_target;
}

double ship_concealment(const SimWorld& world, ShipIndex n) {
  const Vec3 p = ship_at(world, n).motion.position;
  // A zero-length line finds columns and vapour clouds around p, but never cover, because its
  // length is 0 and cannot exceed either range.
  if (line_of_sight_blocked(world, p, p)) return 1.0;
  return clamp((cover_density_at(world, p) - kCoverThinThreshold) / (kCoverDenseThreshold - kCoverThinThreshold),
               0.0, 1.0);
}

double ship_cover_level(const SimWorld& world, ShipIndex n) {
  const Vec3 p = ship_at(world, n).motion.position;
  if (line_of_sight_blocked(world, p, p)) return 1.0;
  return cover_density_at(world, p);
}

void set_pilot_target_choice(SimWorld& world, std::optional<ShipIndex> target, std::string_view reason) {
  // Optional comparison, so none to some, some to none and one ship to another all count as
  // changes.
  if (world.pilot_target != target && world.target_log.size() < kTargetLogLimit) {
    world.target_log.push_back(fmt::format("target {} -> {} ({}, t={:.3f})", target_text(world.pilot_target),
                                           target_text(target), reason, world.time_s));
  }
  world.pilot_target = target;
}

void target_nearest_enemy(SimWorld& world) {
  const std::vector<ShipIndex> enemies = visible_enemies_by_distance(world);
  set_pilot_target_choice(world, enemies.empty() ? std::nullopt : std::optional(enemies.front()), "nearest key");
  world.target_auto_picked = false;
}

bool target_in_crosshair(SimWorld& world, double cone_deg) {
  if (world.ships.empty()) return false;
  const ShipMotion& own = world.ships[0].motion;
  const Vec3 forward = ship_forward_vector(own);
  std::optional<ShipIndex> candidate;
  double best_deg = 0.0;
  for (ShipIndex i : visible_enemies_by_distance(world)) {
    const Vec3 offset = vsub(world.ships[i].motion.position, own.position);
    const double distance = vlength(offset);
    // A ship on top of ours has no direction to aim at.
    if (distance <= 1e-6) continue;
    // The clamp keeps acos in its domain when rounding pushes the dot product just past ±1.
    const double angle_deg = std::acos(clamp(vdot(forward, vdiv(offset, distance)), -1.0, 1.0)) * kRadToDeg;
    if (!(angle_deg <= cone_deg)) continue;
    // Visited nearest first, so the nearer of two equal angles stays.
    if (!candidate || total_less(angle_deg, best_deg)) {
      candidate = i;
      best_deg = angle_deg;
    }
  }
  if (!candidate) return false;
  set_pilot_target_choice(world, candidate, "crosshair key");
  world.target_auto_picked = false;
  world.pilot_target_part.reset();
  return true;
}

bool target_last_attacker(SimWorld& world) {
  if (world.ships.empty()) return false;
  const ShipState& own = world.ships[0];
  if (!own.has_last_attacker) return false;
  const ShipIndex i = own.last_attacker;
  // Index 0 is the own ship, and an index past the list has no ship to look at.
  if (i == 0 || i >= world.ships.size()) return false;
  const ShipState& attacker = world.ships[i];
  // An attacker that has died and come back since is someone else now.
  if (!attacker.alive || attacker.lives_used != own.last_attacker_life) return false;
  // Uses the list of all visible ships, so a team-mate that hit ship 0 can still be targeted.
  if (!listed(visible_ships_by_distance(world), i)) return false;
  set_pilot_target_choice(world, i, "last attacker key");
  world.target_auto_picked = false;
  return true;
}

void update_auto_target(SimWorld& world, double dt) {
  if (world.pilot_target) {
    const ShipIndex i = *world.pilot_target;
    // Only a live ship still in the list may be kept; otherwise the target is dropped below.
    if (i < world.ships.size() && world.ships[i].alive) {
      // A target the pilot chose is never dropped for being a team-mate.
      if (!world.target_auto_picked || is_enemy_of_own_ship(world, world.ships[i])) return;
    }
    set_pilot_target_choice(world, std::nullopt, "picked ship gone or friendly");
    // The frame that drops the target already counts toward the wait: with dt 0.016, 1.984 s
    // remain.
    world.auto_target_wait_s = kAutoTargetWaitS - dt;
    return;
  }
  if (world.auto_target_wait_s > 0.0) {
    // The pick happens on the first frame after the wait reaches zero or below.
    world.auto_target_wait_s -= dt;
    return;
  }
  const std::optional<ShipIndex> nearest = nearest_visible_enemy(world);
  // May store none. The wait stays at zero or below, so the next frame tries again, and
  // target_auto_picked is set either way.
  set_pilot_target_choice(world, nearest, "auto nearest");
  world.target_auto_picked = true;
}

}  // namespace hv::sim
