// The overlay's short call-outs: the ordnance and chaff counts, "RECHARGE" and the shield facing
// warnings, and the landing and service guidance around a friendly carrier's deck (the corridor's
// gates, "LANDING", "HOLD {}", "SERVICE" and "READY").
#pragma once

#include <cstdint>

namespace hv::client {

// The most gates a corridor is drawn with: past 6.4 km they stand farther apart than 50 m.
inline constexpr uint32_t kMaxLandingGateSteps = 128;

// The number of gate steps of a corridor of `length_m`: gates stand at k x L / n for k = 0..n,
// about 50 m apart, with at least one step (a corridor shorter than 25 m still has a gate at each
// end) and at most kMaxLandingGateSteps. 0 for a length that is negative or not a number: no gates.
uint32_t landing_gate_steps(double length_m);

}  // namespace hv::client
