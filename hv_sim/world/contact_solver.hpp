// Places a ship wedged between obstacles: the position, at the ship's current orientation, where
// its collision shape exactly touches one, two or three chosen contact spheres at once. A closed
// form treats the ship as a sphere of its extent toward each contact (a push along one normal, the
// crossing circle of two inflated spheres, the crossing point of three); a few Gauss-Newton steps
// then make the exact shape touch, since a capsule shape's depth is not a sphere distance.
#pragma once

#include <cstddef>
#include <span>

#include "hv_sim/world/collision_geometry.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::sim {

// The position at which the ship (its orientation is used, not its position) touches the first
// `count` (1 to 3) of `contacts`. The search starts from `start`, which the two-contact answer
// stays nearest to; `side_reference` chooses between the two mirror answers of three contacts.
// `start` comes back unchanged when no closed-form placement exists (or `count` is out of range).
// The answer may penetrate other contacts; the caller tests that.
Vec3 solve_contact_position(const ShipDef& def, const ShipState& ship, const Vec3& start, const Vec3& side_reference,
                            std::span<const Contact> contacts, size_t count);

// For every contact, the derivative of its separation (minus its depth) at `position` along each
// world axis, by central differences of 1e-5 m, into `out` (at least as long as `contacts`).
void contact_gradients(const ShipDef& def, const ShipState& ship, const Vec3& position,
                       std::span<const Contact> contacts, std::span<Vec3> out);

}  // namespace hv::sim
