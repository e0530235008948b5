#include "hv_client/game/cockpit_glass.hpp"

#include <algorithm>
#include <cmath>

namespace hv::client {
namespace {

// A source that is not a number counts as none, so no level follows it below 0.
float glass_source(float v) { return std::isnan(v) ? 0.0f : v; }

// Levels rise at 3 per second and fall at 0.5 per second.
float glass_ease(float level, float target, float dt) {
  target = glass_source(target);
  if (target > level) return std::min(level + 3.0f * dt, target);
  return std::max(level - 0.5f * dt, target);
}

// A timer that runs while it is at or above 0 and rests at -1 once past `end_s`. A running sum of
// frame times rounds either way (24 steps of 1/60 s sum to a hair over 0.4 s in f32): the slack lets
// the timer show its end on the frame that reaches it, and rest one frame later.
constexpr float kGlassTimerSlackS = 1e-4f;

float glass_timer(float t, float dt, float end_s) {
  if (!(t >= 0.0f)) return t;
  t += dt;
  return t > end_s + kGlassTimerSlackS ? -1.0f : t;
}

float glass_unit(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

float glass_smooth(float x) { return x * x * (3.0f - 2.0f * x); }

}  // namespace

void update_cockpit_effect_state(CockpitGlassState& s, float dt, const CockpitGlassInput& in) {
  if (!(dt >= 0.0f)) dt = 0.0f;  // a frame time that is not a number moves nothing
  s.time += dt;
  s.speed = glass_unit(in.speed_fraction);

  if (in.respawned) {
    s.fog_s = 0.0f;
  } else {
    s.fog_s = glass_timer(s.fog_s, dt, kGlassFogEndS);
  }

  float want = 0.0f;
  if (in.wet) {
    const float flecks = 0.8f * in.fleck_source;
    want = flecks > in.droplet_source ? flecks : in.droplet_source;
  }
  s.droplets = glass_ease(s.droplets, want, dt);
  s.plume_tint = glass_ease(s.plume_tint, want > 0.0f ? in.plume_source : 0.0f, dt);

  s.flecks = std::max(s.flecks - dt / 1.5f, glass_source(in.fleck_source));
  s.shimmer = std::max(s.shimmer - 0.5f * dt, glass_source(in.shimmer_source));

  if (in.clear_dust) {
    s.dust = 0.0f;
  } else if (in.dust_rate > 0.0f) {
    s.dust = std::min(s.dust + in.dust_rate * dt / 10.0f, 1.0f);
  } else {
    s.dust = std::max(s.dust - dt / 30.0f, 0.0f);
  }

  if (in.ripple_point) {
    s.ripple_s = 0.0f;
    s.ripple_right = (*in.ripple_point)[0];
    s.ripple_up = (*in.ripple_point)[1];
  } else {
    s.ripple_s = glass_timer(s.ripple_s, dt, kGlassRippleS);
  }

  if (in.crack_event) s.crack_side = *in.crack_event < 0.0f ? -1.0f : 1.0f;

  if (in.hull_fraction < 0.25f) {
    s.cracks = 2.0f;
  } else if (in.hull_fraction < 0.5f) {
    s.cracks = 1.0f;
  } else {
    s.cracks = 0.0f;
  }
}

std::array<float, 16> cockpit_effect_params(const CockpitGlassState& s) {
  const float fog = s.fog_s < 0.0f
                        ? 0.0f
                        : 1.0f - glass_smooth(std::clamp((s.fog_s - kGlassFogFullS) / (kGlassFogEndS - kGlassFogFullS),
                                                         0.0f, 1.0f));
  const float ripple = s.ripple_s < 0.0f ? 0.0f : std::clamp(1.0f - s.ripple_s / kGlassRippleS, 0.0f, 1.0f);
  // Fog, ripple, droplets, flecks, shimmer: the largest wins, a later one on a tie.
  std::array<float, 5> shown{fog, ripple, s.droplets, s.flecks, s.shimmer};
  std::size_t dominant = 0;
  for (std::size_t i = 1; i < shown.size(); ++i) {
    if (shown[i] >= shown[dominant]) dominant = i;
  }
  for (std::size_t i = 0; i < shown.size(); ++i) shown[i] *= i == dominant ? 1.0f : 0.35f;
  return {s.fog_s,  s.droplets,     s.dust,   s.ripple_s, s.ripple_right, s.ripple_up, s.cracks,   s.crack_side,
          s.time,   s.speed,        shown[3], shown[4],   shown[0],       shown[1],    shown[2],   s.plume_tint};
}

void effect_stage_preset(CockpitGlassState& s, std::string_view preset) {
  s = CockpitGlassState{};
  if (preset == "fog") {
    s.fog_s = 1.0f;
  } else if (preset == "fog_0") {
    s.fog_s = 0.0f;
  } else if (preset == "fog_05") {
    s.fog_s = 0.5f;
  } else if (preset == "fog_2") {
    s.fog_s = 2.0f;
  } else if (preset == "dust") {
    s.dust = 1.0f;
  } else if (preset == "drops" || preset == "plume") {
    s.droplets = 1.0f;
    s.plume_tint = preset == "plume" ? 1.0f : 0.0f;
    s.speed = 0.6f;
  } else if (preset == "ripple" || preset == "ripple_mid") {
    s.ripple_s = preset == "ripple" ? 0.03f : 0.1f;
    s.ripple_up = 0.1f;
  } else if (preset == "cracks") {
    s.cracks = 2.0f;
  } else if (preset == "flecks") {
    s.flecks = 1.0f;
  } else if (preset == "shimmer" || preset == "shimmer_mid") {
    s.shimmer = 1.0f;
    if (preset == "shimmer_mid") s.time = 3.0f;
  }
}

}  // namespace hv::client
