#include "hv_sim/world/projectile_hits.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>

#include "hv_sim/maps/surface.hpp"
#include "hv_sim/world/blast.hpp"
#include "hv_sim/world/collision_geometry.hpp"
#include "hv_sim/world/damage.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/position_history.hpp"

namespace hv::sim {

namespace {

// Below this many obstacle spheres a plain scan is as quick as the index and needs no copy.
constexpr size_t kIndexedSphereCount = 32;

// The early rejection by bounding sphere must never drop a ship the exact tests would report
// struck. Their quadratics can call a pass a hit when it misses by a rounding error, far below a
// hundred-thousandth of the sizes involved; the rejection leaves that much room and more.
constexpr double kBoundRelativeSlack = 1e-5;
constexpr double kBoundAbsoluteSlack = 1e-9;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A sphere about the segment p0..p1: its middle and half its length.
struct PathBound {
  Vec3 middle{};
  double half = 0.0;
  double slack = 0.0;  // room for rounding at the path's distance from the origin
};

double max_abs(const Vec3& v) { return nan_max(nan_max(std::fabs(v[0]), std::fabs(v[1])), std::fabs(v[2])); }

PathBound path_bound(const Vec3& p0, const Vec3& p1) {
  const Vec3 d = vsub(p1, p0);
  return {vadd(p0, vscale(d, 0.5)), 0.5 * vlength(d),
          kBoundAbsoluteSlack * (1.0 + nan_max(max_abs(p0), max_abs(p1)))};
}

// Whether the path may come within `radius` of `centre`: false only when its bounding sphere stays
// clear of that sphere by more than any rounding of the exact tests. NaN keeps the answer true.
bool may_reach(const PathBound& path, const Vec3& centre, double radius) {
  const double reach = (path.half + radius) * (1.0 + kBoundRelativeSlack) + path.slack;
  return !(vlength_sq(vsub(path.middle, centre)) > reach * reach);
}

struct ShipHit {
  ShipIndex ship = 0;
  double t = 0.0;
};

Vec3 to_local(const Quat& inverse, const Vec3& centre, const Vec3& p) { return quat_rotate(inverse, vsub(p, centre)); }

// Every ship's position in the bracket, by index (a ship beyond the list has none): the newest or
// oldest sample's own list, or the positions between two samples, worked out once per bracket.
std::span<const std::optional<Vec3>> rewound_positions(ProjectileHitContext& context, const HistoryBracket& bracket) {
  if (bracket.before == nullptr) return {};
  if (bracket.after == nullptr) return bracket.before->positions;
  for (const ProjectileHitContext::Rewound& entry : context.rewound) {
    if (entry.valid && entry.before == bracket.before && entry.after == bracket.after &&
        std::bit_cast<uint64_t>(entry.s) == std::bit_cast<uint64_t>(bracket.s)) {
      return entry.positions;
    }
  }
  ProjectileHitContext::Rewound& entry = context.rewound[context.next_rewound];
  context.next_rewound = (context.next_rewound + 1) % context.rewound.size();
  entry = {true, bracket.before, bracket.after, bracket.s, std::move(entry.positions)};
  const size_t count = context.ships.size();
  entry.positions.resize(count);
  for (ShipIndex i = 0; i < count; ++i) entry.positions[i] = bracket_position(bracket, i);
  return entry.positions;
}

// Whether ship i can be struck by a projectile of `owner`: not the owner itself, alive, and not a
// team-mate unless the world has friendly fire (ships of team 0 have no mates).
bool may_strike(const SimWorld& world, const ProjectileHitContext& context, ShipIndex i, ShipIndex owner,
                uint8_t owner_team) {
  if (i == owner || context.ships[i].def == nullptr) return false;
  const ShipState& ship = world.ships[i];
  if (!ship.alive) return false;
  return world.friendly_fire || ship.team == 0 || ship.team != owner_team;
}

uint8_t owner_team(const SimWorld& world, ShipIndex owner) {
  // An owner outside the ship list has no team to spare.
  return owner < world.ships.size() ? world.ships[owner].team : 0;
}

// The earliest ship the path meets at the rewound positions; equal parameters keep the lower
// index.
std::optional<ShipHit> first_ship_hit(const SimWorld& world, const ProjectileHitContext& context,
                                      const Projectile& projectile, std::span<const std::optional<Vec3>> positions,
                                      const Vec3& p0, const Vec3& p1, const PathBound& path) {
  const uint8_t team = owner_team(world, projectile.owner);
  std::optional<ShipHit> best;
  const size_t count = std::min(context.ships.size(), positions.size());
  for (ShipIndex i = 0; i < count; ++i) {
    const std::optional<Vec3>& centre = positions[i];
    if (!centre || !may_strike(world, context, i, projectile.owner, team)) continue;
    if (!may_reach(path, *centre, context.ships[i].bound_radius_m)) continue;
    const SegmentHit hit = ship_segment_hit(*context.ships[i].def, world.ships[i], *centre, p0, p1);
    if (hit.hit && (!best || total_less(hit.t, best->t))) best = ShipHit{i, hit.t};
  }
  return best;
}

// The sphere about a capsule: its axis' middle, half the axis plus the radius.
ObstacleSphere capsule_bound(const ObstacleCapsule& capsule) {
  const Vec3 axis = vsub(capsule.b, capsule.a);
  return {vadd(capsule.a, vscale(axis, 0.5)), 0.5 * vlength(axis) + capsule.radius_m};
}

// The wreck capsules the path may reach, from the bounds prepared for the phase.
std::span<const ObstacleCapsule> reachable_capsules(const SimWorld& world, ProjectileHitContext& context,
                                                    const PathBound& path) {
  const std::vector<ObstacleCapsule>& capsules = world.wreck_capsules;
  if (capsules.size() != context.capsule_bounds.size()) return capsules;  // not prepared for this list
  if (!may_reach(path, context.wreck_bound.centre, context.wreck_bound.radius_m)) return {};
  context.near_capsules.clear();
  for (size_t k = 0; k < capsules.size(); ++k) {
    const ObstacleSphere& bound = context.capsule_bounds[k];
    if (may_reach(path, bound.centre, bound.radius_m)) context.near_capsules.push_back(capsules[k]);
  }
  return context.near_capsules;
}

// Whether the path meets an obstacle sphere or a wreck capsule (before `limit` when given).
bool obstacles_meet(const SimWorld& world, ProjectileHitContext& context, const Vec3& p0, const Vec3& p1,
                    const PathBound& path, std::optional<double> limit) {
  const std::vector<ObstacleSphere>& spheres = world.obstacle_spheres;
  const std::span<const ObstacleCapsule> capsules = reachable_capsules(world, context, path);
  if (spheres.size() < kIndexedSphereCount) return segment_hits_spheres(spheres, capsules, p0, p1, limit);
  if (!context.index_checked) {
    // Compared as bytes, so that a list holding NaN still matches its own copy.
    const bool same = context.indexed_spheres.size() == spheres.size() &&
                      std::memcmp(context.indexed_spheres.data(), spheres.data(),
                                  spheres.size() * sizeof(ObstacleSphere)) == 0;
    if (!same) {
      context.indexed_spheres = spheres;
      context.index = ObstacleIndex(spheres);
    }
    context.index_checked = true;
  }
  return segment_hits_indexed(context.index, capsules, p0, p1, limit);
}

// A guided weapon that ends its step inside the habitat's or the crack's solid.
bool terrain_contact(const SimWorld& world, const Vec3& p1) {
  if (world.habitat_geometry && habitat_signed_distance(*world.habitat_geometry, p1) < 0.0) return true;
  return world.crack_geometry && crack_signed_distance(*world.crack_geometry, p1) < 0.0;
}

// Whether a blast weapon has room to fly on: no obstacle on its path and not inside the habitat.
// The crack's solid is not asked: a bomb rolls on through it until something else sets it off.
bool blast_path_clear(const SimWorld& world, ProjectileHitContext& context, const Vec3& p0, const Vec3& p1,
                      const PathBound& path) {
  if (obstacles_meet(world, context, p0, p1, path, std::nullopt)) return false;
  return !world.habitat_geometry || habitat_signed_distance(*world.habitat_geometry, p1) >= 0.0;
}

// A ship close enough to the blast weapon's new position to set off its fuse; current positions,
// not rewound ones.
bool proximity_fuse(const SimWorld& world, const ProjectileHitContext& context, ShipIndex owner, const Vec3& p1) {
  const uint8_t team = owner_team(world, owner);
  const size_t count = context.ships.size();
  for (ShipIndex i = 0; i < count; ++i) {
    if (!may_strike(world, context, i, owner, team)) continue;
    const double reach = context.ships[i].def->hit_radius_m + kProximityFuseM;
    if (vlength(vsub(world.ships[i].motion.position, p1)) < reach) return true;
  }
  return false;
}

void detonate(SimWorld& world, const Projectile& projectile, const WeaponDef& weapon, const Vec3& centre,
              std::vector<StepEvent>& events) {
  const size_t first = events.size();
  apply_blast_damage(world, weapon, projectile.owner, std::nullopt, centre, events);
  stamp_kill_weapon(std::span(events).subspan(first), weapon.id);
  events.push_back(DetonationEvent{projectile.owner, centre});
}

std::array<float, 3> to_f32(const Vec3& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

void strike(SimWorld& world, const Projectile& projectile, const WeaponDef& weapon,
            std::span<const std::optional<Vec3>> positions, const ShipHit& hit, const Vec3& p0, const Vec3& p1,
            std::vector<StepEvent>& events) {
  const double t = hit.t;
  const Vec3 point = vadd(vscale(p0, 1.0 - t), vscale(p1, t));
  // The victim's position at the rewound time, the one its hit test used.
  const std::optional<Vec3> victim_centre = hit.ship < positions.size() ? positions[hit.ship] : std::nullopt;
  const Vec3 offset = victim_centre ? vsub(point, *victim_centre) : Vec3{0.0, 0.0, 0.0};

  const bool guided = weapon.guidance.has_value();
  double damage = weapon.damage;
  // The pilot's weapons power drives guns; a missile's warhead is what it is.
  if (!guided && projectile.owner < world.ships.size()) {
    const double level = static_cast<double>(world.ships[projectile.owner].power_weapons);
    damage = weapon.damage * (1.0 + (level - 2.0) * kPowerScaleStep);
  }
  const HitDamage hit_damage{
      .damage = damage,
      .shield_multiplier = weapon.shield_multiplier,
      .hull_multiplier = weapon.hull_multiplier,
      .capital_multiplier = weapon.capital_multiplier,
      .guided = guided,
  };
  const size_t first = events.size();
  apply_hit_damage(world, hit_damage, projectile.owner, hit.ship, to_f32(offset),
                   HitLine{p0, p1, victim_centre ? *victim_centre : point}, events);
  if (weapon.blast_radius_m > 0.0) apply_blast_damage(world, weapon, projectile.owner, hit.ship, point, events);
  stamp_kill_weapon(std::span(events).subspan(first), weapon.id);
}

}  // namespace

void prepare_projectile_hits(const SimWorld& world, ProjectileHitContext& context) {
  const size_t count = world.ships.size();
  context.ships.assign(count, {});
  for (size_t i = 0; i < count; ++i) {
    const ShipState& ship = world.ships[i];
    if (!ship.alive) continue;
    const ShipDef& def = ship_def_of(world, ship);
    // Every stage of the hit tests first asks for a sphere of the shield or the hit radius: the
    // larger holds them all. A radius that is not a number never strikes and is left out.
    const double bound = def.shield_radius_m ? nan_max(def.hit_radius_m, *def.shield_radius_m) : def.hit_radius_m;
    context.ships[i] = {&def, bound};
  }
  context.index_checked = false;
  for (ProjectileHitContext::Rewound& entry : context.rewound) entry.valid = false;
  context.next_rewound = 0;  // the same slots each phase, so that their buffers are reused

  // One sphere about all the capsules' spheres: about the middle of their box, reaching the
  // farthest of them.
  context.capsule_bounds.clear();
  Vec3 lo{0.0, 0.0, 0.0};
  Vec3 hi{0.0, 0.0, 0.0};
  for (const ObstacleCapsule& capsule : world.wreck_capsules) {
    const ObstacleSphere bound = capsule_bound(capsule);
    for (size_t a = 0; a < 3; ++a) {
      const bool first = context.capsule_bounds.empty();
      lo[a] = first ? bound.centre[a] : nan_min(lo[a], bound.centre[a]);
      hi[a] = first ? bound.centre[a] : nan_max(hi[a], bound.centre[a]);
    }
    context.capsule_bounds.push_back(bound);
  }
  const Vec3 centre = vscale(vadd(lo, hi), 0.5);
  // A NaN anywhere makes the whole bound NaN, which keeps no path away.
  double radius = 0.0;
  for (const ObstacleSphere& bound : context.capsule_bounds) {
    const double reach = vlength(vsub(bound.centre, centre)) + bound.radius_m;
    radius = std::isnan(reach) || std::isnan(radius) ? kNaN : nan_max(radius, reach);
  }
  context.wreck_bound = {centre, radius};
}

SegmentHit capsule_list_hit(std::span<const HitCapsule> capsules, const Quat& orientation, const Vec3& centre,
                            const Vec3& p0, const Vec3& p1, double bounding_radius) {
  if (!sphere_sweep_test(p0, p1, centre, bounding_radius).hit) return {};
  const Quat inverse = quat_conjugate(orientation);
  const Vec3 l0 = to_local(inverse, centre, p0);
  const Vec3 l1 = to_local(inverse, centre, p1);
  SegmentHit best;
  for (const HitCapsule& capsule : capsules) {
    const SegmentHit hit = swept_sphere_vs_capsule(l0, l1, capsule.a, capsule.b, capsule.radius_m);
    if (hit.hit && (!best.hit || total_less(hit.t, best.t))) best = hit;
  }
  return best;
}

SegmentHit ship_segment_hit(const ShipDef& def, const ShipState& ship, const Vec3& centre, const Vec3& p0,
                            const Vec3& p1) {
  const Quat& orientation = ship.motion.orientation;
  if (!def.capital) {
    if (def.shield_radius_m && ship.shield > 0.0) {
      const double radius = *def.shield_radius_m;
      const SegmentHit hit = def.shield_capsules.empty()
                                 ? sphere_sweep_test(p0, p1, centre, radius)
                                 : capsule_list_hit(def.shield_capsules, orientation, centre, p0, p1, radius);
      if (hit.hit) {
        // The half of the shield the shot meets must hold something, or the shot goes through to
        // the hull.
        const Vec3 point = vadd(p0, vscale(vsub(p1, p0), hit.t));
        const double along = vdot(vsub(point, centre), ship_forward_vector(ship.motion));
        const double facing = along < 0.0 ? ship.shield_rear : nan_max(ship.shield - ship.shield_rear, 0.0);
        if (facing > 0.0) return hit;
      }
    }
    if (def.hull_capsules.empty()) return sphere_sweep_test(p0, p1, centre, def.hit_radius_m);
    const double bound = def.shield_radius_m ? *def.shield_radius_m : def.hit_radius_m;
    return capsule_list_hit(def.hull_capsules, orientation, centre, p0, p1, bound);
  }

  const CapitalDef& capital = *def.capital;
  const SegmentHit bounding = sphere_sweep_test(p0, p1, centre, hit_sphere_radius(def, ship));
  if (!bounding.hit) return {};
  const Quat inverse = quat_conjugate(orientation);
  const Vec3 l0 = to_local(inverse, centre, p0);
  const Vec3 l1 = to_local(inverse, centre, p1);
  if (ship.shield > 0.0) {
    if (!capital.shield_axes_m) return bounding;
    // The shield ellipsoid, squeezed to the unit sphere.
    const auto& axes = *capital.shield_axes_m;
    const Vec3 e0{l0[0] / axes[0], l0[1] / axes[1], l0[2] / axes[2]};
    const Vec3 e1{l1[0] / axes[0], l1[1] / axes[1], l1[2] / axes[2]};
    return sphere_sweep_test(e0, e1, Vec3{0.0, 0.0, 0.0}, 1.0);
  }
  const std::vector<HullBlock>& blocks = capital.hit_blocks.empty() ? capital.hull_blocks : capital.hit_blocks;
  SegmentHit best;
  for (const HullBlock& block : blocks) {
    const SegmentHit hit = segment_vs_hull_block(block, l0, l1);
    if (hit.hit && (!best.hit || total_less(hit.t, best.t))) best = hit;
  }
  return best;
}

void stamp_kill_weapon(std::span<StepEvent> events, std::string_view weapon_id) {
  for (StepEvent& event : events) {
    if (auto* kill = std::get_if<KillEvent>(&event); kill && kill->weapon.empty()) kill->weapon = weapon_id;
  }
}

bool is_in_front(const Quat& orientation, const Vec3& v) {
  return vdot(v, quat_rotate(orientation, Vec3{0.0, 0.0, -1.0})) >= 0.0;
}

bool resolve_projectile(SimWorld& world, ProjectileHitContext& context, const Projectile& projectile,
                        const WeaponDef& weapon, const Vec3& p0, const Vec3& p1, double dt,
                        std::vector<StepEvent>& events) {
  // time_s still holds the start of the step; the newest sample is stamped with its end.
  const double rewound_s = world.time_s + dt - projectile.rewind_s;
  const std::span<const std::optional<Vec3>> positions =
      rewound_positions(context, history_bracket(world.position_history, rewound_s));
  const PathBound path = path_bound(p0, p1);
  const std::optional<ShipHit> hit = first_ship_hit(world, context, projectile, positions, p0, p1, path);

  // Only guided weapons are stopped by obstacles and terrain; guns and unguided ordnance fly
  // through unless they carry a blast (below).
  bool stopped = false;
  if (weapon.guidance) {
    const std::optional<double> limit = hit ? std::optional<double>(hit->t) : std::nullopt;
    stopped = obstacles_meet(world, context, p0, p1, path, limit) || (!hit && terrain_contact(world, p1));
  }

  if (!hit && weapon.blast_radius_m > 0.0) {
    const bool goes_off = projectile.age_s >= weapon.lifetime_s ||
                          proximity_fuse(world, context, projectile.owner, p1) ||
                          !blast_path_clear(world, context, p0, p1, path);
    if (goes_off) {
      detonate(world, projectile, weapon, p1, events);
      return true;
    }
  }
  // A guided weapon whose path met an obstacle before the ship it would have struck ends there
  // without damage.
  if (stopped) return true;
  if (!hit) return false;
  strike(world, projectile, weapon, positions, *hit, p0, p1, events);
  return true;
}

}  // namespace hv::sim
