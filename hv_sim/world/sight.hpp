// Who can see whom, and the local pilot's target. The one sight test of the simulation,
// line_of_sight_blocked, is read by missile locks, guided shots, the visibility lists and the
// cockpit; on top of it sit the pilot's target keys and the automatic pick. Ship 0 is the local
// pilot's own ship: every operation here that speaks of "the own ship" means ship 0.
//
// Outside the step these run on the client's frame and the server's snapshot code; only
// line_of_sight_blocked runs inside it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// Cover clouds hide at long range only: a thick cloud beyond 150 m, a thin one beyond 600 m.
inline constexpr double kCoverDenseThreshold = 0.7;
inline constexpr double kCoverDenseRangeM = 150.0;
inline constexpr double kCoverThinThreshold = 0.3;
inline constexpr double kCoverThinRangeM = 600.0;
// Only a long-lived cloud (a cloud weapon's, not chaff's) hides ships.
inline constexpr double kVapourBlockMinSightS = 20.0;
// A sight line this short (squared length) is taken as its start point.
inline constexpr double kDegenerateSightLineSq = 1e-9;
// A dropped target leaves the pilot this long before the next automatic pick.
inline constexpr double kAutoTargetWaitS = 2.0;
inline constexpr size_t kTargetLogLimit = 64;

// Whether the sight line a..b is blocked, tested in this order: a crack column (vertical cylinders
// without end, tested in the horizontal plane), cover clouds (hidden_by_cover), then a vapour cloud
// that still blocks (sight_s at least 20 s and younger than its sensor_s) whose radius the line
// enters. A line with a == b asks whether the point itself is in a column or such a cloud.
bool line_of_sight_blocked(const SimWorld& world, const Vec3& a, const Vec3& b);

// Whether cover clouds hide b from a: the densest cloud along the line is at least 0.7 and the line
// longer than 150 m, or from 0.3 up to 0.7 and longer than 600 m. False without clouds. The match
// server leaves ships hidden this way out of a client's snapshot.
bool hidden_by_cover(const SimWorld& world, const Vec3& a, const Vec3& b);

// The largest cover density at point p over the world's clouds: per cloud s^2 (3 - 2 s) with
// s = clamp((1 - u) / 0.65, 0, 1), u the distance from the cloud's centre in units of its radius
// (vertically of radius x squash). 0 without clouds; a NaN never replaces a number.
double cover_density_at(const SimWorld& world, const Vec3& p);

// Live ships other than ship 0 in sight of ship 0, nearest first (IEEE total order of the
// distance; equal distances keep index order). Ship 0's own state is not consulted; empty without
// ships.
std::vector<ShipIndex> visible_ships_by_distance(const SimWorld& world);
// The same, only the enemies of ship 0: every ship when ship 0 has team 0, else other teams.
std::vector<ShipIndex> visible_enemies_by_distance(const SimWorld& world);

// pilot_target when it is listed by visible_ships_by_distance, else none.
std::optional<ShipIndex> target_if_visible(const SimWorld& world);

// How hidden ship n is, 0 to 1 (the cockpit's gauge): 1 inside a column or a blocking vapour
// cloud, else the cover density at its position mapped from 0.3..0.7 onto 0..1.
double ship_concealment(const SimWorld& world, ShipIndex n);

// How deep in cover ship n sits, 0 to 1 (the cockpit scope's reading): 1 inside a column or a
// blocking vapour cloud, else the cover density at its position.
double ship_cover_level(const SimWorld& world, ShipIndex n);

// Stores `target` as pilot_target. A change (none to some, some to none, one ship to another) is
// logged in target_log with its reason and the world's time, while the log holds fewer than 64
// lines; later changes are stored unlogged.
void set_pilot_target_choice(SimWorld& world, std::optional<ShipIndex> target, std::string_view reason);

// The target keys. Each clears target_auto_picked when it sets a target.
// The nearest visible enemy, or none when no enemy is in sight.
void target_nearest_enemy(SimWorld& world);
// The first of visible_enemies_by_distance without building the list (no allocation once warm).
std::optional<ShipIndex> nearest_visible_enemy(const SimWorld& world);
// The visible enemy closest to ship 0's nose within cone_deg (ties to the nearer one); clears
// pilot_target_part. False, and nothing changes, when none is in the cone.
bool target_in_crosshair(SimWorld& world, double cone_deg);
// The ship that last damaged ship 0, while it lives, is in sight and has not respawned since.
bool target_last_attacker(SimWorld& world);

// The automatic pick, once per frame: drops a target that is gone, dead, or an automatically
// picked team-mate (and waits 2 s); with no target, once the wait is over, picks the nearest
// visible enemy.
void update_auto_target(SimWorld& world, double dt);

}  // namespace hv::sim
