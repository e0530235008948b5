// Cover clouds: soft ellipsoids that ships hide in. The denser a cloud along a line of sight, the
// more it hides; the simulation's concealment and sight tests take the largest density over all
// of a map's clouds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "hv_json/tag.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

// Every sight test walks all cover clouds; this keeps that walk short.
inline constexpr size_t kMaxCoverClouds = 64;

// The ellipsoid with half-axes `radius_m` along x and z and `radius_m` x `squash` along y.
struct CoverCloud {
  std::array<double, 3> position{};
  double radius_m = 0.0;  // 50 to 3000
  double squash = 1.0;    // 0.1 to 1
  uint32_t seed = 0;      // carried for the cloud's users; the density does not use it

  bool operator==(const CoverCloud&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<CoverCloud>);

// A finite position, a radius from 50 to 3000 and a squash from 0.1 to 1. `index` is the cloud's
// place in the map's `cover` list.
MapCheck validate_cover_cloud(const CoverCloud& cloud, size_t index);

namespace detail {
// The density of a segment that may meet the cloud, in the cloud's frame scaled by
// rr = radius_m x squash (see below); out of line, since few sight lines get this far. It reads
// nothing but its arguments, which lets callers keep their loop's loads across the call.
[[gnu::const]] double cover_density_near(double ax, double ay, double az, double bx, double by, double bz,
                                         double rr) noexcept;
}  // namespace detail

// How much of the cloud the segment from a to b meets, 0 to 1. It depends only on the segment's
// closest approach to the centre, in units of the ellipsoid: 1 within 0.35 of it, 0 outside the
// ellipsoid, a smoothstep between. Allocates nothing; the cloud must have passed the check. A NaN
// coordinate may give NaN, which a caller taking the largest density passes over.
//
// The simulation calls this for every cloud on every sight test, and most sight lines miss most
// clouds, so the miss is decided here, inline, with neither a division nor a branch that depends
// on the geometry. The work is done in the cloud's frame scaled by rr = radius_m x squash:
// shrinking x and z by the squash (rather than stretching y by its inverse) makes the ellipsoid
// the sphere of radius rr without a division per coordinate; the segment's nearest point to the
// centre is the same in both frames.
inline double cover_cloud_segment_density(const CoverCloud& cloud, const std::array<double, 3>& a,
                                          const std::array<double, 3>& b) {
  const double sq = cloud.squash;
  const double rr = cloud.radius_m * sq;
  const double ax = (a[0] - cloud.position[0]) * sq;
  const double ay = a[1] - cloud.position[1];
  const double az = (a[2] - cloud.position[2]) * sq;
  const double bx = (b[0] - cloud.position[0]) * sq;
  const double by = b[1] - cloud.position[1];
  const double bz = (b[2] - cloud.position[2]) * sq;
  // Each end's and the pair's product measured against the sphere: ea = |a|^2 - r2 and
  // eb = |b|^2 - r2 (an end is outside when its e is not negative), ec = a.b - r2.
  const double r2 = rr * rr;
  const double ea = (ax * ax + ay * ay + az * az) - r2;
  const double eb = (bx * bx + by * by + bz * bz) - r2;
  const double ec = (ax * bx + ay * by + az * bz) - r2;
  // A miss: both ends outside (m = min(ea, eb) >= 0), and the segment's nearest point to the
  // centre either beyond an end (a.(b - a) >= 0 or b.(b - a) <= 0, together ec >= m) or outside
  // too. The line's squared distance times |b - a|^2 is |a|^2 |b|^2 - (a.b)^2; less r2 |b - a|^2
  // that is ea eb - ec^2, so no test needs a division. The three tests fold into one number,
  // min(m, max(ec - m, ea eb - ec^2)), which is NaN whenever a coordinate is, and NaN is never
  // taken for a miss.
  const double m = ea < eb ? ea : eb;
  const double beyond = ec - m;
  const double apart = ea * eb - ec * ec;
  const double out = beyond > apart ? beyond : apart;
  if ((m < out ? m : out) >= 0.0) return 0.0;
  return detail::cover_density_near(ax, ay, az, bx, by, bz, rr);
}

}  // namespace hv::sim
