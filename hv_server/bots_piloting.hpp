// Flying the seated bots, once per tick before the ready-up and handover steps and before the
// world step: each bot with a live ship and a target gets one input sample, fed to its seat like
// a person's, so the tick consumes it in the same step.
#pragma once

#include <cstdint>
#include <optional>

#include "hv_sim/maps/spawn.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::server {

struct MatchServer;

// Forward clearance and look-ahead of the obstacle kinds: the map's spheres, the gravity well's
// point of no return and the other ships.
inline constexpr double kSphereLookAhead = 3.0;
inline constexpr double kSphereMarginM = 80.0;
inline constexpr double kWellLookAhead = 6.0;
inline constexpr double kWellMarginM = 160.0;
inline constexpr double kShipLookAhead = 1.2;
inline constexpr double kShipMarginM = 50.0;
// The shortest look-ahead, for a ship slower than this (m/s).
inline constexpr double kMinLookAheadM = 150.0;
// How far ahead a detour point is put.
inline constexpr double kDetourDistanceM = 600.0;
// A concealed bot holds its fire beyond this distance from its goal, so that it does not give
// itself away with shots that cannot land.
inline constexpr double kConcealedFireRangeM = 150.0;
// The power byte a bot sends carries weapons 2, shields 2 and engines 2 below its shield focus.
inline constexpr uint8_t kBotPowerLevels = 18;

// Where a bot heads, and how fast that point moves.
struct BotGoal {
  hv::sim::Vec3 position{};
  hv::sim::Vec3 velocity{};

  bool operator==(const BotGoal&) const = default;
};

// The nearest ship bot ship `s` may attack: alive, not indestructible, not retired, not a placed
// capital and, when `s` has a team, of another team. Ties keep the lower slot.
std::optional<uint64_t> bot_target(const MatchServer& server, uint64_t s);

// The target's position and velocity, unless the ship is within the warning distance of a face of
// the map's box: then the own position with each near axis put at 0, standing still.
BotGoal bot_goal(const std::optional<hv::sim::Bounds>& bounds, const hv::sim::Vec3& own_position,
                 const BotGoal& target);

// A detour 600 m ahead round the nearest obstacle on the path (the world's spheres, the gravity
// well, every other live ship but the bot's own `s` and its target), or `goal` unchanged when the
// path is clear. `side_axis` is the way round a head-on obstacle.
BotGoal steer_around_obstacles(const hv::sim::SimWorld& world, uint64_t s, std::optional<uint64_t> target,
                               const hv::sim::ShipMotion& own, const BotGoal& goal, const hv::sim::Vec3& side_axis);

// Flies every seated bot for this tick, in `bots` order. Bots without a live ship or without a
// target send nothing, so their seats repeat their last controls.
void pilot_bots(MatchServer& server);

}  // namespace hv::server
