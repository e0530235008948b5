// Blending between two orientations, shared by the remote-ship interpolation and the chase camera.
#pragma once

#include <cmath>

#include "hv_sim/sim_math.hpp"

namespace hv::client {

// The spherical blend from a towards b by f along the shorter arc (b is negated when the two point
// into opposite half-spaces). Nearly equal orientations, where the sine of the angle between them
// is too small to divide by, blend linearly and are normalised.
inline sim::Quat slerp_short(const sim::Quat& a, sim::Quat b, double f) {
  double dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (dot < 0.0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    dot = -dot;
  }
  double wa = 1.0 - f;
  double wb = f;
  if (dot <= 0.9999999999999998) {
    const double theta = std::acos(sim::clamp(dot, -1.0, 1.0));
    const double sin_theta = std::sin(theta);
    wa = std::sin((1.0 - f) * theta) / sin_theta;
    wb = std::sin(f * theta) / sin_theta;
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
  }
  return sim::quat_normalize({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}

}  // namespace hv::client
