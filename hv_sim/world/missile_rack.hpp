// The missile rack phase of the step: cover breaks locks, a guided rack locks on an enemy in its
// cone and launches a homing missile once the lock is complete, and a bomb or cloud rack drops its
// load on a fresh trigger pull. The rack answers the trigger only in missile mode.
//
// Cover softens a lock rather than only breaking it: a sight line through cover clouds shortens
// the lock range (to 75% from density 0.3 up) and slows the lock (to half speed), while a ship
// sitting in cover of 0.3 or more, or inside a column or a blocking vapour cloud, loses its lock
// and its chosen target.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// Cover density at a ship's position from which it loses its lock and chosen target, and the
// density along a sight line from which the lock is at its weakest.
inline constexpr double kLockCoverDensity = 0.3;

// How cover along the sight line weakens a lock: at strength s (0 in clear space, 1 from density
// 0.3 up) the lock range is lock_range_m x (1 - 0.25 s) and the lock grows at 1 - 0.5 s per second.
struct LockCover {
  double range_factor = 1.0;
  double rate = 1.0;
};
LockCover lock_cover_for_density(double density);

// The capital part of ship t that a missile from ship i would be aimed at: among the standing parts
// whose centre lies no farther from ship i than `distance` plus the part's radius and within the
// lock cone of ship i's nose, the one at the smallest angle (the earlier part on a tie). None when
// ship t is no capital with a part state or no part qualifies.
std::optional<uint64_t> aimed_capital_part(const SimWorld& world, ShipIndex i, ShipIndex t, double distance,
                                           double lock_cone_deg);

// The phase, ships in index order up to the count at its start. A ship beyond `inputs` acts on an
// all-zero input. Appends missile-launched events for guided launches, weapon-fired events for
// bombs and countermeasure events for clouds. A rack whose weapon is missing from the world's
// tables does nothing.
void missile_rack_phase(SimWorld& world, double dt, std::span<const ControlInput> inputs,
                        std::vector<StepEvent>& events);

}  // namespace hv::sim
