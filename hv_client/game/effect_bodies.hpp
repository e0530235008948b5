// Free-flying bodies of the match view: the canopy and seat thrown out when a pilot ejects. They
// fly on with their velocity and spin, never touch the simulation, and go when their lifetime
// (the match's respawn delay) is over. The death camera follows the own pilot's body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hv_sim/sim_math.hpp"

namespace hv::sim {
struct EjectDef;
}

namespace hv::client {

struct EffectBody {
  std::optional<std::string> name;  // the model drawn for it
  std::uint64_t owner = 0;          // the ship it came out of
  sim::Vec3 position{};
  sim::Vec3 velocity{};
  sim::Quat orientation{0.0, 0.0, 0.0, 1.0};
  sim::Vec3 spin_axis{0.0, 1.0, 0.0};  // world frame
  double spin_rate = 0.0;              // rad/s
  double age = 0.0;
  double lifetime = 0.0;

  bool operator==(const EffectBody&) const = default;
};

// Moves and spins every body by dt, ages it, and drops (in order) those whose age has reached
// their lifetime. A body with a NaN age or lifetime goes too.
void advance_effect_bodies(std::vector<EffectBody>& bodies, double dt);

// How long an ejection body lives until its caller says otherwise.
inline constexpr double kEjectionBodyLifetimeS = 5.0;

// The body a ship throws out when its pilot ejects: it starts at `position` with the ship's
// orientation, flies at the ship's velocity plus the section's speed along its direction turned by
// the ship, and tumbles about the axis across that direction and the ship's nose (the ship's right
// axis when the two are parallel or the direction has no length).
EffectBody build_ejection_body(std::uint64_t owner, const sim::Vec3& position, const sim::Vec3& velocity,
                               const sim::Quat& orientation, const sim::EjectDef& eject);

}  // namespace hv::client
