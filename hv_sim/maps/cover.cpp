#include "hv_sim/maps/cover.hpp"

#include <fmt/format.h>

#include <cmath>

#include "hv_json/record.hpp"

namespace hv::sim {

using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;

const RecordSpec& json_record(Tag<CoverCloud>) {
  static const RecordSpec spec("CoverCloud", {
      field<&CoverCloud::position>("position").required(),
      field<&CoverCloud::radius_m>("radius_m").required(),
      field<&CoverCloud::squash>("squash"),
      field<&CoverCloud::seed>("seed"),
  });
  return spec;
}

MapCheck validate_cover_cloud(const CoverCloud& c, size_t index) {
  if (!std::isfinite(c.position[0]) || !std::isfinite(c.position[1]) || !std::isfinite(c.position[2])) {
    return std::unexpected(fmt::format("map: cover[{}].position must be finite numbers", index));
  }
  // NaN fails both comparisons.
  if (!(c.radius_m >= 50.0 && c.radius_m <= 3000.0)) {
    return std::unexpected(fmt::format("map: cover[{}].radius_m must be from 50 to 3000", index));
  }
  if (!(c.squash >= 0.1 && c.squash <= 1.0)) {
    return std::unexpected(fmt::format("map: cover[{}].squash must be from 0.1 to 1", index));
  }
  return {};
}

namespace detail {

double cover_density_near(double ax, double ay, double az, double bx, double by, double bz, double rr) noexcept {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double dz = bz - az;
  const double dd = dx * dx + dy * dy + dz * dz;
  const double ad = ax * dx + ay * dy + az * dz;
  const double r2 = rr * rr;

  // Squared distance of the segment's point nearest the centre: t = -ad / dd clamped to 0..1,
  // divided out only when that point lies inside the segment. A segment shorter than 1e-6 of the
  // unit radius counts as its start point.
  double x = 0.0;
  if (!(dd > 1e-12 * r2) || ad >= 0.0) {
    x = ax * ax + ay * ay + az * az;
  } else if (-ad >= dd) {
    x = bx * bx + by * by + bz * bz;
  } else {
    const double t = -ad / dd;
    const double px = ax + t * dx;
    const double py = ay + t * dy;
    const double pz = az + t * dz;
    x = px * px + py * py + pz * pz;
  }

  // Nothing outside the ellipsoid, full density within 0.35 of its centre, a smoothstep between.
  if (x >= r2) return 0.0;
  const double core = 0.35 * rr;
  if (x <= core * core) return 1.0;
  double s = (rr - std::sqrt(x)) / (0.65 * rr);
  s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
  return s * s * (3.0 - 2.0 * s);
}

}  // namespace detail

}  // namespace hv::sim
