// Where ships appear on a map and which of its spheres are solid. The match server seats joining,
// newly placed and respawning ships with these, and builds its world's obstacles from the map's
// spheres; the client builds its own obstacle list from the pylon columns.
//
// Every pose is a pure turn about +y: heading φ (radians) is the quaternion (0, sin φ/2, 0, cos φ/2),
// and with a ship's nose along -z it points the ship along (-sin φ, 0, -cos φ).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hv_sim/geometry.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::sim {

struct MapDef;
struct PylonDef;

// Seats beyond a team's spawn points stand in layers this far apart, straight above the points.
inline constexpr double kSpawnLayerM = 80.0;
// The ring of candidate spots around another ship: this many, evenly spaced.
inline constexpr size_t kOpenSpotCandidates = 16;
// A candidate keeps this much space around a map object beyond the object's own radius.
inline constexpr double kOpenSpotObjectClearanceM = 150.0;
// ... and at least this much from the edge of the bounds, or the bounds' warning distance if larger.
inline constexpr double kOpenSpotMinEdgeMarginM = 100.0;
// ... and this much from every other ship: pilots who join in the same moment (bots seated
// together) would otherwise all be put on the same first candidate, inside one another.
inline constexpr double kOpenSpotShipClearanceM = 300.0;
// A pylon column longer than this many spheres (only a pylon no map check would pass) is one
// sphere at the pylon's centre instead.
inline constexpr size_t kMaxPylonSpheres = 100000;

// Where a ship enters the map and which way it faces.
struct SpawnPose {
  Vec3 position{};
  Quat rotation{};  // unit, (x, y, z, w)

  bool operator==(const SpawnPose&) const = default;
};

// The pose of the `seat`-th ship of `team` (0: no team), counting from 0. The candidates are the
// team's own spawn points, else the points of team 0, else every point, in list order; seat s
// takes candidate s mod n, raised by kSpawnLayerM for each full round (s / n). A map without a
// single spawn point (one built in memory; a checked map has at least two) gives the identity
// pose at the origin.
SpawnPose map_spawn_pose(const MapDef& map, uint8_t team, uint64_t seat);

// A pose on a ring of radius `ring_radius_m` around the first of `others` (the other ships, in
// ship-list order), at that ship's height, facing back towards it. The candidates start on the
// side facing the map origin and go round in 16 steps; the first one is taken that keeps
// kOpenSpotShipClearanceM from every other ship of `others`,
// kOpenSpotObjectClearanceM beyond every map object (hollow ones too), stays outside the gravity
// well's pull and reach, and keeps max(warning_m, kOpenSpotMinEdgeMarginM) inside the bounds.
// With no others, or no free candidate, the map's spawn point at `seat` mod their number, teams
// ignored; with no spawn point at all, the identity pose at the origin.
SpawnPose open_spawn_spot(const MapDef& map, uint64_t seat, std::span<const Vec3> others, double ring_radius_m);

// The map's solid spheres, in this order: every object whose `hollow` is not true, every liner,
// then each pylon's column (pylon_obstacle_spheres) in list order. The simulation keeps this
// order.
std::vector<ObstacleSphere> map_obstacle_spheres(const MapDef& map);

// The column that stands for one pylon: spheres of radius `thickness_m` from pylon_beam_offset
// below the centre to as far above it, n + 1 of them with n = max(1, ceil(span / thickness_m)),
// sphere i at lo + (i × span) / n. A thickness that is not finite and positive, or a column that
// would need more than kMaxPylonSpheres spheres, gives one sphere at the centre.
std::vector<ObstacleSphere> pylon_obstacle_spheres(const PylonDef& pylon);

}  // namespace hv::sim
