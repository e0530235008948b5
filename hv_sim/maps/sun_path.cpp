#include "hv_sim/maps/sun_path.hpp"

#include <algorithm>
#include <cmath>

#include "hv_sim/sim_math.hpp"

namespace hv::sim {

namespace {

Vec3 direction_at(const SunPathDef& sun, double t_s, double elevation_deg) {
  // Before the start the sun waits at `from_deg`, after the end at `to_deg`; a path of no length
  // never moves.
  const double k = sun.over_s > 0.0 ? std::clamp(t_s / sun.over_s, 0.0, 1.0) : 0.0;
  const double a = (sun.from_deg + (sun.to_deg - sun.from_deg) * k) * kDegToRad;
  const double e = elevation_deg * kDegToRad;
  return {std::cos(a) * std::cos(e), std::sin(e), std::sin(a) * std::cos(e)};
}

}  // namespace

std::optional<Vec3> sun_path_direction(const CrackDef& crack, double t_s) {
  if (!crack.sun) return std::nullopt;
  return direction_at(*crack.sun, t_s, crack.sun->elevation_deg);
}

std::optional<Vec3> sun_path_light_direction(const CrackDef& crack, double t_s) {
  if (!crack.sun) return std::nullopt;
  return direction_at(*crack.sun, t_s, crack.sun->light_elevation_deg.value_or(crack.sun->elevation_deg));
}

}  // namespace hv::sim
