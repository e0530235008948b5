#include "hv_audio/spatial.hpp"

#include <algorithm>
#include <cmath>

namespace hv::audio {
namespace {

// Full gain up to here; the inverse-distance curve starts from it.
constexpr double kSpatialNearMetres = 30.0;
// Nothing is heard from here on.
constexpr double kSpatialFarMetres = 1500.0;
// Closer than this the direction means nothing: the sound is centred.
constexpr double kSpatialPanMinMetres = 1.0;

}  // namespace

SpatialGainPan spatial_gain_pan(const AudioVec3& listener_position, const AudioQuat& listener_orientation,
                                const AudioVec3& emitter_position) {
  // Double precision: a distance of 1e30 m squared still fits, and the gain stays exact near 30 m.
  const double vx = static_cast<double>(emitter_position.x) - listener_position.x;
  const double vy = static_cast<double>(emitter_position.y) - listener_position.y;
  const double vz = static_cast<double>(emitter_position.z) - listener_position.z;
  const double d = std::sqrt(vx * vx + vy * vy + vz * vz);
  if (!std::isfinite(d)) return SpatialGainPan{0.0f, 0.0f};

  double gain = 0.0;
  if (d <= kSpatialNearMetres) {
    gain = 1.0;
  } else if (d < kSpatialFarMetres) {
    gain = (1.0 - (d - kSpatialNearMetres) / (kSpatialFarMetres - kSpatialNearMetres)) * (kSpatialNearMetres / d);
  }
  gain = std::clamp(gain, 0.0, 1.0);

  double pan = 0.0;
  if (d > kSpatialPanMinMetres) {
    // The direction in the listener's own frame: v rotated by the conjugate of the orientation.
    const double ux = -static_cast<double>(listener_orientation.x);
    const double uy = -static_cast<double>(listener_orientation.y);
    const double uz = -static_cast<double>(listener_orientation.z);
    const double w = listener_orientation.w;
    const double u_dot_v = ux * vx + uy * vy + uz * vz;
    const double u_dot_u = ux * ux + uy * uy + uz * uz;
    const double cross_x = uy * vz - uz * vy;
    const double local_x = 2.0 * u_dot_v * ux + (w * w - u_dot_u) * vx + 2.0 * w * cross_x;
    pan = local_x / d;
    pan = std::isfinite(pan) ? std::clamp(pan, -1.0, 1.0) : 0.0;
  }
  return SpatialGainPan{static_cast<float>(gain), static_cast<float>(pan)};
}

}  // namespace hv::audio
