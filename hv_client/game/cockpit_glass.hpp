// The canopy glass of the cockpit: respawn fog, droplets, dust, a shield ripple, hull cracks, chaff
// flecks and exhaust shimmer. The match update advances the levels once per frame from what it
// measured around the own ship; the frame turns them into the 16 values the canopy shader reads.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace hv::client {

// Timers count up from 0 and rest at -1; levels stay within 0..1 while their sources do.
struct CockpitGlassState {
  float ripple_right = 1.0f;  // where the last shield ripple sits on the glass
  float ripple_up = 0.0f;
  float time = 0.0f;
  float fog_s = -1.0f;  // seconds since the respawn fog started
  float droplets = 0.0f;
  float plume_tint = 0.0f;
  float dust = 0.0f;
  float flecks = 0.0f;
  float shimmer = 0.0f;
  float ripple_s = -1.0f;  // seconds since the last shield ripple
  float cracks = 0.0f;     // hull band: 0, 1 or 2
  float crack_side = 1.0f;  // 1 or -1
  float speed = 0.0f;       // speed fraction 0..1

  bool operator==(const CockpitGlassState&) const = default;
};

// What the match measured around the own ship this frame.
struct CockpitGlassInput {
  std::optional<std::array<float, 2>> ripple_point;  // a new shield ripple here
  std::optional<float> crack_event;                  // a hull hit: its sign picks the crack side
  float droplet_source = 0.0f;
  float plume_source = 0.0f;
  float dust_rate = 0.0f;  // dust gained per 10 s while above 0
  float fleck_source = 0.0f;
  float shimmer_source = 0.0f;
  float hull_fraction = 1.0f;
  float speed_fraction = 0.0f;
  bool wet = false;
  bool clear_dust = false;
  bool respawned = false;

  bool operator==(const CockpitGlassInput&) const = default;
};

// The fog shows fully this long after a respawn and is gone at kGlassFogEndS.
inline constexpr float kGlassFogFullS = 2.2f;
inline constexpr float kGlassFogEndS = 3.0f;
inline constexpr float kGlassRippleS = 0.4f;

void update_cockpit_effect_state(CockpitGlassState& state, float dt, const CockpitGlassInput& input);

// The shader's four groups: [fog_s, droplets, dust, ripple_s], [ripple_right, ripple_up, cracks,
// crack_side], [time, speed, flecks shown, shimmer shown], [fog shown, ripple shown, droplets shown,
// plume_tint]. The strongest shown condition keeps its level, the others show at 0.35 of theirs.
std::array<float, 16> cockpit_effect_params(const CockpitGlassState& state);

// The state at rest with the named look applied ("fog", "fog_0", "fog_05", "fog_2", "dust",
// "drops", "plume", "ripple", "ripple_mid", "cracks", "flecks", "shimmer", "shimmer_mid"); any
// other name leaves it at rest.
void effect_stage_preset(CockpitGlassState& state, std::string_view preset);

}  // namespace hv::client
