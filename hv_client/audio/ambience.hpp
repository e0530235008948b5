// The continuous and situational sounds of flight that need no engine to decide: the ambience beds'
// levels, hull creaks and thuds, the battle atmosphere's distant booms and radio chatter, and radar
// contacts coming into range. The audio director turns what these answer into plays.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::client {

// The first state of the battle atmosphere's generator: the 64-bit golden-ratio constant.
inline constexpr std::uint64_t kBattleRandomSeed = 0x9E3779B97F4A7C15ull;
// Beds fade in and out over this long.
inline constexpr float kBedFadeS = 1.5f;
// Above this intensity the ship strains: a rise through it may creak the hull.
inline constexpr float kHighIntensity = 0.8f;
inline constexpr float kCreakEveryS = 8.0f;
inline constexpr float kThudEveryS = 2.0f;
// Enemies this close count as radar contacts; one that leaves must stay away this long to count
// again.
inline constexpr double kRadarContactRangeM = 1000.0;
inline constexpr float kRadarAwayS = 3.0f;

enum class AudioViewKind : std::uint8_t { chase, cockpit, detached };

struct BattleScheduler {
  bool boom_armed = false;
  float boom_s = 0.0f;
  bool chatter_armed = false;
  float chatter_s = 0.0f;
  std::uint32_t booms = 0;
  std::uint32_t chatters = 0;
  std::uint64_t random = kBattleRandomSeed;
};

struct FadingBed {
  std::string name;
  float level = 0.0f;
};

struct AmbienceState {
  std::string bed;  // the space bed now playing; empty before the first frame
  std::optional<FadingBed> fading;
  float cockpit_level = 0.0f;
  float space_level = 0.0f;
  float creak_s = 0.0f;
  float thud_s = 0.0f;
  std::uint32_t creaks = 0;
  std::uint32_t thuds = 0;
  bool own_hit = false;  // set by the director's cue loop
  bool high = false;
  BattleScheduler battle;
};

struct AmbienceInput {
  std::size_t nearby = 0;  // alive ships within 3 km of the own ship
  float intensity = 0.0f;  // how hard the own ship is pushed, 1 at boost speed or full turn rate
  AudioViewKind view = AudioViewKind::chase;
  bool in_flight = false;
  bool own_alive = false;
};

// The one-shot sounds of a frame; never more than a hull sound, a boom and a chatter.
struct OneShots {
  std::array<std::string_view, 4> names{};
  std::size_t count = 0;
  void add(std::string_view name) {
    if (count < names.size()) names[count++] = name;
  }
  std::span<const std::string_view> list() const { return {names.data(), count}; }
};

struct AtmosphereResult {
  bool bed_changed = false;
  OneShots sounds;
};

AtmosphereResult atmosphere_update(AmbienceState& state, const AmbienceInput& input, std::string_view bed, float dt);

// Booms and chatter, more often the more ships are near; `nearby` 0 disarms both.
void battle_atmosphere_step(BattleScheduler& battle, std::size_t nearby, float dt, OneShots& out);

struct RadarSlot {
  bool inside = false;
  float away_s = kRadarAwayS;
};

struct RadarContactState {
  std::vector<RadarSlot> slots;  // by ship index - 1
};

struct EnemyDistance {
  bool enemy = false;  // alive and not on the own team (everyone, without a team)
  double distance = 0.0;
};

// True when an enemy came within range that was not inside it, or had been away long enough.
bool update_radar_contacts(RadarContactState& state, std::span<const EnemyDistance> ships, double range, float dt);

}  // namespace hv::client
