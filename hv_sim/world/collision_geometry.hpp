// The small geometric questions the collision phases and the contact solver ask of a ship's
// collision shape: how far it reaches toward a direction, how it stands against one contact
// sphere, which contact is the deepest, which still touch, where two inflated spheres cross, and
// whether a segment enters a sphere.
//
// A ship's collision shape is its definition's `collision_capsules` in its body frame, or a sphere
// of `hit_radius_m` when it has none. Queries rotate the one query direction into the body frame;
// the capsules are never transformed. Everything here is a pure function; nothing allocates except
// where a list is handed back, and that fills a buffer the caller keeps.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "hv_sim/defs/ship.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/hull_hits.hpp"

namespace hv::sim {

// A sphere the ship collides with during one step: an obstacle sphere, or the point of a capsule
// nearest the ship with that capsule's radius.
struct Contact {
  Vec3 centre{};
  double radius_m = 0.0;

  bool operator==(const Contact&) const = default;
};

// How a ship stands against one contact.
struct ContactEval {
  Vec3 normal{};         // unit, from the contact's centre toward the ship
  double reach_m = 0.0;  // the centre distance at which the shape just touches the contact
  double depth_m = 0.0;  // reach_m minus the centre distance; positive is a penetration
};

// A contact chosen by a depth search: its index in the list and its depth.
struct DeepestContact {
  size_t index = 0;
  double depth_m = 0.0;

  bool operator==(const DeepestContact&) const = default;
};

// Below this a penetration is noise, not a contact to resolve.
inline constexpr double kPenetrationEpsM = 1e-6;

// The reach of the shape from the ship's position toward the unit world `direction`: the
// hit radius without capsules; with capsules the farthest capsule end along it plus that radius,
// never below 0. NaN candidates are ignored.
double ship_support_extent(const ShipDef& def, const Quat& orientation, const Vec3& direction);

// The radius of a sphere about the ship's position that holds the whole shape.
double ship_bound_radius(const ShipDef& def);

// The ship with `orientation` placed at `position`, against `contact`. The normal falls back to
// (0, 1, 0) when the position is within 1e-6 m of the centre.
ContactEval evaluate_contact(const ShipDef& def, const Quat& orientation, const Vec3& position,
                             const Contact& contact);

// The largest depth over the list (NaN ignored); -infinity for an empty list.
double max_contact_depth(const ShipDef& def, const Quat& orientation, const Vec3& position,
                         std::span<const Contact> contacts);

// Walks contacts[start..] in order, skipping `excluded`, and returns the deepest one deeper than
// kPenetrationEpsM, starting from `best`: a candidate replaces the best unless the best is strictly
// deeper in the total order, so the later of equal depths wins. `best` comes back unchanged when
// nothing replaced it.
DeepestContact deepest_contact(const ShipDef& def, const Quat& orientation, const Vec3& position,
                               std::span<const Contact> contacts, size_t start, DeepestContact best,
                               std::optional<size_t> excluded);

// Whether the shape touches the contact within 1 mm (penetration included).
bool ship_contact_reach(const ShipDef& def, const Quat& orientation, const Vec3& position, const Contact& contact);

// The normals of every contact the shape touches (ship_contact_reach), in list order, replacing
// what `out` held.
void touching_contact_normals(const ShipDef& def, const Quat& orientation, const Vec3& position,
                              std::span<const Contact> contacts, std::vector<Vec3>& out);

// The point of the circle where sphere (a, ra) and sphere (b, rb) cross that lies nearest to
// `reference`; none when the spheres do not cross (apart, just touching, or one inside the other).
// A reference on the line through both centres takes a fixed direction perpendicular to it.
std::optional<Vec3> sphere_pair_circle_point(const Vec3& a, double ra, const Vec3& b, double rb,
                                             const Vec3& reference);

// The segment start..end against the sphere (centre, radius): a hit and its entry parameter in
// 0..1, (true, 0) when the start is inside or on it. A segment shorter than 1e-6 m is a point.
SegmentHit sphere_sweep_test(const Vec3& start, const Vec3& end, const Vec3& centre, double radius);

}  // namespace hv::sim
