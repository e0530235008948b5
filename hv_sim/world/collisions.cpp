#include "hv_sim/world/collisions.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "hv_sim/maps/surface.hpp"
#include "hv_sim/world/collision_geometry.hpp"
#include "hv_sim/world/contact_solver.hpp"
#include "hv_sim/world/impact.hpp"

namespace hv::sim {

namespace {

constexpr Vec3 kCollisionUp{0.0, 1.0, 0.0};

// The most passes of "push out of the deepest contact, then onto its crossing with the next
// deepest" before the wedged ship is placed by the candidate search instead.
constexpr int kResolvePasses = 4;

// The candidate placements try subsets of at most this many of the deepest contacts.
constexpr size_t kCandidateContacts = 5;

// Backing up along the step's motion: bisections once a free point is found, and the most points
// tried beyond the start of the step (2 bound radii in strides of a quarter radius).
constexpr int kBacktrackBisections = 24;
constexpr int kBacktrackStrides = 8;

// A slide whose velocity still points into a contact faster than this stops the ship.
constexpr double kSlideIntoMs = 1e-9;

// Segments of wreck capsules shorter than 1e-6 m are spheres at their end a.
constexpr double kCollisionPointLengthSq = 1e-12;

bool is_small(const ShipDef& def) {
  return def.ship_class == ShipClass::fighter || def.ship_class == ShipClass::corvette;
}

// The unit vector from `from` toward `to`, or up when they are within 1e-6 m.
Vec3 direction_or_up(const Vec3& from, const Vec3& to) {
  const Vec3 delta = vsub(to, from);
  const double dist = vlength(delta);
  return dist > kPenetrationEpsM ? vdiv(delta, dist) : kCollisionUp;
}

// Per-thread buffers of the collision phases, kept from step to step so that a steady step does
// not touch the heap. Each phase clears what it uses.
struct Scratch {
  std::vector<Contact> contacts;
  std::vector<Vec3> normals;
  std::vector<const ShipDef*> defs;
};

Scratch& scratch() {
  thread_local Scratch buffers;
  return buffers;
}

// The definitions of the ships alive now, by index (null for the others): no collision phase
// brings a ship back to life, so every ship it may touch is among them.
std::span<const ShipDef* const> live_ship_defs(const SimWorld& world, size_t count) {
  std::vector<const ShipDef*>& defs = scratch().defs;
  defs.assign(count, nullptr);
  for (size_t i = 0; i < count; ++i) {
    if (world.ships[i].alive) defs[i] = &ship_def_of(world, world.ships[i]);
  }
  return defs;
}

// ---- obstacles ----

// The ship shape and the contacts it is wedged between, for the placement searches.
struct Wedge {
  const ShipDef& def;
  const ShipState& ship;
  std::span<const Contact> contacts;

  double depth_at(const Vec3& p, size_t i) const {
    return evaluate_contact(def, ship.motion.orientation, p, contacts[i]).depth_m;
  }
  bool feasible(const Vec3& p) const {
    return max_contact_depth(def, ship.motion.orientation, p, contacts) <= FEASIBLE_DEPTH_M;
  }
  // The first penetrated contact in index order (`excluded` skipped), then the deepest after it.
  std::optional<DeepestContact> deepest(const Vec3& p, std::optional<size_t> excluded) const {
    for (size_t i = 0; i < contacts.size(); ++i) {
      if (excluded && *excluded == i) continue;
      const double depth = depth_at(p, i);
      if (depth > kPenetrationEpsM) {
        return deepest_contact(def, ship.motion.orientation, p, contacts, i + 1, {i, depth}, excluded);
      }
    }
    return std::nullopt;
  }
  // Where the ship touches contact i coming from `from`, and that contact's inflated radius.
  std::pair<Vec3, double> push_out(size_t i, const Vec3& from) const {
    const Vec3 d = direction_or_up(contacts[i].centre, from);
    const double rho = contacts[i].radius_m + ship_support_extent(def, ship.motion.orientation, vneg(d));
    return {vadd(contacts[i].centre, vscale(d, rho)), rho};
  }
};

// Up to four passes, each pushing the ship out of its deepest contact and, when that drives it
// into another, onto the crossing of the two.
Vec3 resolve_passes(const Wedge& wedge, const Vec3& p0) {
  Vec3 x = p0;
  for (int pass = 0; pass < kResolvePasses; ++pass) {
    const std::optional<DeepestContact> k = wedge.deepest(x, std::nullopt);
    if (!k) break;
    const Vec3 x0 = x;
    const auto [pushed_k, rho_k] = wedge.push_out(k->index, x0);
    x = pushed_k;
    const std::optional<DeepestContact> m = wedge.deepest(x, k->index);
    if (!m) continue;
    const auto [pushed_m, rho_m] = wedge.push_out(m->index, x0);
    const Vec3& c_k = wedge.contacts[k->index].centre;
    const Vec3& c_m = wedge.contacts[m->index].centre;
    if (const std::optional<Vec3> y = sphere_pair_circle_point(c_k, rho_k, c_m, rho_m, x0)) {
      x = *y;
    } else if (!(rho_k >= rho_m)) {
      x = pushed_m;
    }
  }
  return x;
}

// The feasible placement nearest to p0 that touches one, two or three of the (at most five)
// contacts deepest at p0, trying each single, then its pairs, each pair followed by its triples.
std::optional<Vec3> nearest_candidate(const Wedge& wedge, const Vec3& p0, const Vec3& side_reference) {
  // The five deepest, as a stable sort by depth from deepest down would order them.
  std::array<DeepestContact, kCandidateContacts> top{};
  size_t n = 0;
  for (size_t i = 0; i < wedge.contacts.size(); ++i) {
    const double depth = wedge.depth_at(p0, i);
    size_t slot = 0;
    while (slot < n && !total_less(top[slot].depth_m, depth)) ++slot;
    if (slot >= kCandidateContacts) continue;
    if (n < kCandidateContacts) ++n;
    for (size_t k = n - 1; k > slot; --k) top[k] = top[k - 1];
    top[slot] = {i, depth};
  }

  std::optional<Vec3> best;
  double best_dist_sq = 0.0;
  std::array<Contact, 3> subset{};
  const auto consider = [&](size_t count) {
    const Vec3 x = solve_contact_position(wedge.def, wedge.ship, p0, side_reference, subset, count);
    // Nearness is the cheaper test, and a placement no nearer than the best cannot replace it.
    const double dist_sq = vlength_sq(vsub(x, p0));
    if (best && !total_less(dist_sq, best_dist_sq)) return;
    if (!wedge.feasible(x)) return;
    best = x;
    best_dist_sq = dist_sq;
  };
  for (size_t a = 0; a < n; ++a) {
    subset[0] = wedge.contacts[top[a].index];
    consider(1);
    for (size_t b = a + 1; b < n; ++b) {
      subset[1] = wedge.contacts[top[b].index];
      consider(2);
      for (size_t c = b + 1; c < n; ++c) {
        subset[2] = wedge.contacts[top[c].index];
        consider(3);
      }
    }
  }
  return best;
}

// Backs the ship up from p0 toward where it started the step (and up to two bound radii beyond)
// until it is free, then bisects back to the free point nearest p0. None when nothing is free.
std::optional<Vec3> backtrack(const Wedge& wedge, const Vec3& p0, const Vec3& step_start, double bound) {
  const Vec3 path = vsub(step_start, p0);
  const double length = vlength(path);
  if (length < 1e-9) return std::nullopt;
  const Vec3 u = vdiv(path, length);
  const double limit = length + 2.0 * bound;
  const double stride = bound / 4.0;
  double t = length;
  double lo = 0.0;
  // Counting the strides as well keeps the walk finite where a stride is lost to rounding.
  for (int strides = 0;; ++strides) {
    if (wedge.feasible(vadd(p0, vscale(u, t)))) break;
    if (strides >= kBacktrackStrides || !(t + stride <= limit)) return std::nullopt;
    lo = t;
    t = t + stride;
  }
  for (int i = 0; i < kBacktrackBisections; ++i) {
    const double mid = (lo + t) / 2.0;
    if (wedge.feasible(vadd(p0, vscale(u, mid)))) {
      t = mid;
    } else {
      lo = mid;
    }
  }
  return vadd(p0, vscale(u, t));
}

// The velocity with its motion into every touching contact removed; when that still leaves it
// running into one, along the crease of exactly two contacts, else stopped.
Vec3 slide_velocity(const Vec3& velocity, std::span<const Vec3> normals) {
  Vec3 v = velocity;
  for (const Vec3& n : normals) v = vsub(v, vscale(n, nan_min(vdot(v, n), 0.0)));
  bool still_into = false;
  for (const Vec3& n : normals) still_into = still_into || vdot(v, n) < -kSlideIntoMs;
  if (!still_into) return v;
  if (normals.size() != 2) return {};
  const Vec3 crease = vcross(normals[0], normals[1]);
  const double len = vlength(crease);
  const double inv = 1.0 / len;
  if (!(std::isfinite(inv) && inv > 0.0)) return {};
  const Vec3 along = vdiv(crease, len);
  return vscale(along, vdot(velocity, along));
}

// One ship against the obstacles: gather (with push-outs, impacts and suction), then, when it is
// wedged between several, place it and slide it.
void collide_with_obstacles(SimWorld& world, ShipIndex index, const ShipDef& def, double dt,
                            const Vec3& step_start, std::vector<StepEvent>& events) {
  ShipState& ship = world.ships[index];
  const CollisionDef& rules = def.collision;
  const double bound = ship_bound_radius(def);
  const Vec3 p0 = ship.motion.position;
  std::vector<Contact>& contacts = scratch().contacts;
  contacts.clear();

  const auto touch = [&](const Vec3& centre, double radius) {
    const Vec3 delta = vsub(ship.motion.position, centre);
    const double dist_sq = vlength_sq(delta);
    const double band = bound + radius + rules.ski_band_m;
    if (dist_sq >= band * band) return;
    contacts.push_back({centre, radius});
    const double dist = std::sqrt(dist_sq);
    const Vec3 n = dist > kPenetrationEpsM ? vdiv(delta, dist) : kCollisionUp;
    const double reach = radius + ship_support_extent(def, ship.motion.orientation, vneg(n));
    if (dist >= reach + rules.ski_band_m) return;
    if (dist < reach) {
      ship.motion.position = vadd(centre, vscale(n, reach));
      apply_collision_impact(world, index, n, ship.motion.velocity, -vdot(ship.motion.velocity, n), events);
    } else if (ship.shield > 0.0 && vdot(ship.motion.velocity, n) < rules.graze_max_closing_ms) {
      // Skimming a surface with the shield up draws the ship toward it until it pulls away fast.
      ship.motion.velocity = vsub(ship.motion.velocity, vscale(n, rules.ski_suction_ms2 * dt));
    }
  };
  for (const ObstacleSphere& sphere : world.obstacle_spheres) {
    if (!ship.alive) break;
    touch(sphere.centre, sphere.radius_m);
  }
  for (const ObstacleCapsule& capsule : world.wreck_capsules) {
    if (!ship.alive) break;
    const Vec3 axis = vsub(capsule.b, capsule.a);
    const double axis_sq = vlength_sq(axis);
    const double t =
        axis_sq < kCollisionPointLengthSq ? 0.0 : clamp(vdot(vsub(ship.motion.position, capsule.a), axis) / axis_sq, 0.0, 1.0);
    touch(vadd(capsule.a, vscale(axis, t)), capsule.radius_m);
  }

  if (contacts.size() < 2 || !ship.alive) return;
  const Wedge wedge{def, ship, contacts};
  if (!wedge.deepest(ship.motion.position, std::nullopt)) return;

  // The push-outs of the gather fight each other; start again from where the ship was.
  Vec3 placed = resolve_passes(wedge, p0);
  if (!wedge.feasible(placed)) {
    if (const std::optional<Vec3> candidate = nearest_candidate(wedge, p0, step_start)) {
      placed = *candidate;
    } else if (const std::optional<Vec3> backed = backtrack(wedge, p0, step_start, bound)) {
      placed = *backed;
    }
  }
  ship.motion.position = placed;

  std::vector<Vec3>& normals = scratch().normals;
  touching_contact_normals(def, ship.motion.orientation, placed, contacts, normals);
  ship.motion.velocity = slide_velocity(ship.motion.velocity, normals);
}

// ---- capital hulls ----

// An axis-aligned box of a capital's hull, in its body frame.
struct HullBox {
  Vec3 min{};
  Vec3 max{};
};

HullBox hull_box(const HullBlock& block) {
  const std::array<double, 2> x = block.x ? *block.x : std::array<double, 2>{-block.half_width, block.half_width};
  return {{x[0], block.y[0], block.z[0]}, {x[1], block.y[1], block.z[1]}};
}

// The blocks small ships collide with: the ones shots strike, or the hull's own when there are none.
std::span<const HullBlock> solid_blocks(const CapitalDef& capital) {
  return capital.hit_blocks.empty() ? std::span<const HullBlock>(capital.hull_blocks)
                                    : std::span<const HullBlock>(capital.hit_blocks);
}

bool has_solid_hull(const ShipDef* def) { return def && def->capital && def->capital->solid_hull; }

Vec3 clamp_to_box(const Vec3& l, const HullBox& box) {
  return {clamp(l[0], box.min[0], box.max[0]), clamp(l[1], box.min[1], box.max[1]),
          clamp(l[2], box.min[2], box.max[2])};
}

// Whether some solid block of `capital` (posed at `hull`) lies nearer than `radius` to `point`.
bool overlaps_hull(const CapitalDef& capital, const ShipMotion& hull, const Vec3& point, double radius) {
  const Vec3 local = quat_rotate(quat_conjugate(hull.orientation), vsub(point, hull.position));
  for (const HullBlock& block : solid_blocks(capital)) {
    if (vlength(vsub(local, clamp_to_box(local, hull_box(block)))) < radius) return true;
  }
  return false;
}

// The outward axis of the face of `box` nearest to `l` (which lies inside it). A later face wins
// only when strictly nearer, in the order x (-x on a tie between the two), -y, +y, -z, +z.
Vec3 nearest_face_normal(const Vec3& l, const HullBox& box) {
  const double to_max_x = box.max[0] - l[0];
  const double to_min_x = l[0] - box.min[0];
  Vec3 normal = total_less(to_max_x, to_min_x) ? Vec3{1.0, 0.0, 0.0} : Vec3{-1.0, 0.0, 0.0};
  double nearest = total_less(to_max_x, to_min_x) ? to_max_x : to_min_x;
  const std::pair<double, Vec3> faces[] = {
      {l[1] - box.min[1], {0.0, -1.0, 0.0}},
      {box.max[1] - l[1], {0.0, 1.0, 0.0}},
      {l[2] - box.min[2], {0.0, 0.0, -1.0}},
      {box.max[2] - l[2], {0.0, 0.0, 1.0}},
  };
  for (const auto& [distance, axis] : faces) {
    if (total_less(distance, nearest)) {
      nearest = distance;
      normal = axis;
    }
  }
  return normal;
}

}  // namespace

void step_obstacle_collisions(SimWorld& world, double dt, std::span<const Vec3> start_positions,
                              std::vector<StepEvent>& events) {
  const size_t count = world.ships.size();
  for (size_t i = 0; i < count; ++i) {
    const ShipState& ship = world.ships[i];
    if (!ship.alive || ship.launch) continue;
    const ShipDef& def = ship_def_of(world, ship);
    if (!is_small(def)) continue;
    const Vec3 step_start = i < start_positions.size() ? start_positions[i] : ship.motion.position;
    collide_with_obstacles(world, i, def, dt, step_start, events);
  }
}

void step_surface_collisions(SimWorld& world, std::vector<StepEvent>& events) {
  if (!world.habitat_geometry && !world.crack_geometry) return;
  const size_t count = world.ships.size();
  for (size_t i = 0; i < count; ++i) {
    ShipState& ship = world.ships[i];
    if (!ship.alive) continue;
    const ShipDef& def = ship_def_of(world, ship);
    if (!is_small(def)) continue;
    // Terrain sees the ship as its hit sphere, not its capsules.
    const double r = def.hit_radius_m;
    const Vec3& p = ship.motion.position;
    std::optional<std::pair<double, Vec3>> contact;
    if (world.habitat_geometry) {
      const double d = habitat_signed_distance(*world.habitat_geometry, p);
      if (d < r) contact.emplace(d, habitat_surface_normal(*world.habitat_geometry, p));
    }
    if (!contact && world.crack_geometry) {
      const double d = crack_signed_distance(*world.crack_geometry, p);
      if (d < r) contact.emplace(d, crack_surface_normal(*world.crack_geometry, p));
    }
    if (!contact) continue;
    const auto& [d, n] = *contact;
    ship.motion.position = vadd(ship.motion.position, vscale(n, r - d));
    apply_collision_impact(world, i, n, ship.motion.velocity, -vdot(ship.motion.velocity, n), events);
  }
}

void step_hull_collisions(SimWorld& world, std::vector<StepEvent>& events) {
  const size_t count = world.ships.size();
  const std::span<const ShipDef* const> defs = live_ship_defs(world, count);
  for (size_t c = 0; c < count; ++c) {
    if (!world.ships[c].alive || !has_solid_hull(defs[c])) continue;
    const CapitalDef& capital = *defs[c]->capital;
    const ShipMotion hull = world.ships[c].motion;  // a capital is never moved by this phase

    for (size_t s = 0; s < count; ++s) {
      if (s == c) continue;
      ShipState& ship = world.ships[s];
      if (!ship.alive || !defs[s] || !is_small(*defs[s])) continue;
      if (!std::holds_alternative<DeckFree>(ship.deck) || ship.launch) continue;
      const double r = defs[s]->hit_radius_m;

      if (ship.hull_grace) {
        // A ship spawned inside a hull flies out of it unhindered; grace ends once it is clear of
        // every solid hull.
        if (overlaps_hull(capital, hull, ship.motion.position, r)) continue;
        bool overlapping = false;
        for (size_t other = 0; other < count && !overlapping; ++other) {
          if (other == s || !world.ships[other].alive || !has_solid_hull(defs[other])) continue;
          overlapping = overlaps_hull(*defs[other]->capital, world.ships[other].motion, ship.motion.position, r);
        }
        ship.hull_grace = overlapping;
        continue;
      }

      for (const HullBlock& block : solid_blocks(capital)) {
        if (!ship.alive) break;
        const HullBox box = hull_box(block);
        const Vec3 l = quat_rotate(quat_conjugate(hull.orientation), vsub(ship.motion.position, hull.position));
        const Vec3 delta = vsub(l, clamp_to_box(l, box));
        const double dist = vlength(delta);
        if (!(dist < r)) continue;
        Vec3 n_local{};
        double push = r;
        if (dist > kPenetrationEpsM) {
          n_local = vdiv(delta, dist);
          push = r - dist;
        } else {
          n_local = nearest_face_normal(l, box);
        }
        const Vec3 n = quat_rotate(hull.orientation, n_local);
        ship.motion.position = vadd(ship.motion.position, vscale(n, push));
        const Vec3 relative = vsub(ship.motion.velocity, hull.velocity);
        apply_collision_impact(world, s, n, relative, -vdot(relative, n), events);
      }
    }
  }
}

void step_ship_collisions(SimWorld& world, std::vector<StepEvent>& events) {
  if (!world.ship_collisions || world.ships.empty()) return;
  const size_t count = world.ships.size();
  const std::span<const ShipDef* const> defs = live_ship_defs(world, count);
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = i + 1; j < count; ++j) {
      ShipState& a = world.ships[i];
      ShipState& b = world.ships[j];
      if (!a.alive || !b.alive || !is_small(*defs[i]) || !is_small(*defs[j])) continue;
      const Vec3 apart = vsub(a.motion.position, b.motion.position);
      const double d = vlength(apart);
      // Written to reject a distance that is not a number: a pair with a NaN ship in it would
      // hand its NaN to the other ship's position and velocity.
      if (!(d < ship_bound_radius(*defs[i]) + ship_bound_radius(*defs[j]))) continue;
      const Vec3 n = d > kPenetrationEpsM ? vdiv(apart, d) : kCollisionUp;
      const double extent_a = ship_support_extent(*defs[i], a.motion.orientation, vneg(n));
      const double extent_b = ship_support_extent(*defs[j], b.motion.orientation, n);
      if (!(d < extent_a + extent_b)) continue;

      const double overlap = extent_a + extent_b - d;
      const double mass_a = defs[i]->length_m * defs[i]->length_m * defs[i]->length_m;
      const double mass_b = defs[j]->length_m * defs[j]->length_m * defs[j]->length_m;
      const double total = mass_a + mass_b;
      // The lighter ship is moved and kicked further.
      a.motion.position = vadd(a.motion.position, vscale(n, overlap * mass_b / total));
      b.motion.position = vsub(b.motion.position, vscale(n, overlap * mass_a / total));
      const Vec3 v_a = a.motion.velocity;
      const Vec3 v_b = b.motion.velocity;
      a.motion.velocity = vadd(a.motion.velocity, vscale(n, SEPARATION_KICK_MS * mass_b / total));
      b.motion.velocity = vsub(b.motion.velocity, vscale(n, SEPARATION_KICK_MS * mass_a / total));

      const double closing = vdot(vsub(v_a, v_b), n);
      if (!(closing < 0.0)) continue;
      const Vec3 v_cm = vdiv(vadd(vscale(v_a, mass_a), vscale(v_b, mass_b)), total);
      apply_collision_impact(world, i, n, vsub(v_a, v_cm), -closing, events);
      apply_collision_impact(world, j, vneg(n), vsub(v_b, v_cm), -closing, events);
    }
  }
}

}  // namespace hv::sim
