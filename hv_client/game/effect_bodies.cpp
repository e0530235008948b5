#include "hv_client/game/effect_bodies.hpp"

#include <algorithm>
#include <cmath>

namespace hv::client {

void advance_effect_bodies(std::vector<EffectBody>& bodies, double dt) {
  for (EffectBody& b : bodies) {
    b.position = sim::vadd(b.position, sim::vscale(b.velocity, dt));
    const double half = b.spin_rate * dt * 0.5;
    const double s = std::sin(half);
    const sim::Quat d{b.spin_axis[0] * s, b.spin_axis[1] * s, b.spin_axis[2] * s, std::cos(half)};
    // The spin is about a world axis, so it multiplies from the left.
    b.orientation = sim::quat_normalize(sim::quat_mul(d, b.orientation));
    b.age += dt;
  }
  std::erase_if(bodies, [](const EffectBody& b) { return !(b.age < b.lifetime); });
}

}  // namespace hv::client
