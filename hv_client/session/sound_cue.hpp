// The sound events the match view queues for the audio director, on their own so that holders of a
// cue list need not see the whole match session.
#pragma once

#include <array>
#include <cstdint>

namespace hv::client {

// One sound event: the kind, a flag, and a local ship index or a number of seconds. A hit (kind 1)
// also carries where on the ship it struck, as an offset from the ship's centre on the world axes,
// so that its sound can be placed; the offset is zero for every other kind.
struct SoundCue {
  std::uint8_t kind = 0;
  bool flag = false;
  std::uint64_t value = 0;
  std::array<float, 3> offset{};

  bool operator==(const SoundCue&) const = default;
};

// The kinds, by the sound each one plays.
namespace cue {
inline constexpr std::uint8_t laser_fire = 0;
inline constexpr std::uint8_t hit = 1;  // the flag: the shield took it
inline constexpr std::uint8_t countdown_tick = 2;
inline constexpr std::uint8_t match_start = 3;
inline constexpr std::uint8_t interface_click = 4;
inline constexpr std::uint8_t edge_warning = 5;
inline constexpr std::uint8_t edge_tick = 6;
inline constexpr std::uint8_t target_lock = 8;
inline constexpr std::uint8_t result = 9;
inline constexpr std::uint8_t shield_break = 10;
inline constexpr std::uint8_t explosion_craft = 11;
inline constexpr std::uint8_t fleet_phase = 12;
inline constexpr std::uint8_t capital_lost = 13;
inline constexpr std::uint8_t missile_launch = 14;
inline constexpr std::uint8_t missile_hit = 15;
inline constexpr std::uint8_t missile_lock_tone = 16;
inline constexpr std::uint8_t missile_locked = 17;
inline constexpr std::uint8_t missile_warning = 18;
inline constexpr std::uint8_t weapon_dry = 19;
inline constexpr std::uint8_t chaff_burst = 20;
inline constexpr std::uint8_t turret_fire = 21;
inline constexpr std::uint8_t lance_charge = 22;
inline constexpr std::uint8_t lance_warning = 23;
inline constexpr std::uint8_t lance_fire = 24;
inline constexpr std::uint8_t subsystem_hit = 25;
inline constexpr std::uint8_t subsystem_destroyed = 26;
inline constexpr std::uint8_t shield_facing_hit = 27;
inline constexpr std::uint8_t capital_vent = 28;
inline constexpr std::uint8_t eject_canopy = 29;
inline constexpr std::uint8_t eject_seat = 30;
inline constexpr std::uint8_t eject_tumble = 31;  // the own pilot only
inline constexpr std::uint8_t eject_pickup = 32;
inline constexpr std::uint8_t lock_acquired = 35;
inline constexpr std::uint8_t lock_lost = 36;
inline constexpr std::uint8_t gatling_overheat = 37;
inline constexpr std::uint8_t gatling_ready = 38;
}  // namespace cue

}  // namespace hv::client
