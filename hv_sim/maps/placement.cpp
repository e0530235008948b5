#include "hv_sim/maps/placement.hpp"

#include <cmath>

#include "hv_sim/maps/map.hpp"

namespace hv::sim {

namespace {

Quat heading_turn(double heading_rad) {
  const double half = heading_rad * 0.5;
  return {0.0, std::sin(half), 0.0, std::cos(half)};
}

SpawnPose spawn_point_pose(const SpawnPoint& point, double raise_m) {
  const Vec3 position{point.position[0], point.position[1] + raise_m, point.position[2]};
  return {position, heading_turn(point.facing_deg * kDegToRad)};
}

// The spawn point of the seat when nothing better is free: the whole list, teams ignored.
SpawnPose fallback_pose(const MapDef& map, uint64_t seat) {
  if (map.spawn_points.empty()) return {};
  return spawn_point_pose(map.spawn_points[seat % map.spawn_points.size()], 0.0);
}

double distance(const Vec3& a, const std::array<double, 3>& b) { return vlength(vsub(a, b)); }

bool candidate_is_open(const MapDef& map, const Vec3& p, double edge_margin) {
  if (map.bounds) {
    const Bounds& b = *map.bounds;
    // Written so that a NaN room rejects, as a NaN minimum would.
    const bool inside = b.width_m / 2 - std::fabs(p[0]) >= edge_margin &&
                        b.depth_m / 2 - std::fabs(p[2]) >= edge_margin &&
                        b.height_m / 2 - std::fabs(p[1]) >= edge_margin;
    if (!inside) return false;
  }
  for (const MapObject& object : map.objects) {
    if (distance(p, object.position) <= object.radius_m + kOpenSpotObjectClearanceM) return false;
  }
  if (map.well && distance(p, map.well->position) <= nan_max(map.well->pull_m, map.well->reach_m)) return false;
  return true;
}

}  // namespace

SpawnPose map_spawn_pose(const MapDef& map, uint8_t team, uint64_t seat) {
  const std::vector<SpawnPoint>& points = map.spawn_points;
  if (points.empty()) return {};

  const auto count = [&](auto&& wanted) {
    uint64_t n = 0;
    for (const SpawnPoint& p : points) n += wanted(p) ? 1 : 0;
    return n;
  };
  const auto own_team = [team](const SpawnPoint& p) { return p.team == team; };
  const auto any_team = [](const SpawnPoint& p) { return p.team == 0; };
  const auto every = [](const SpawnPoint&) { return true; };

  const auto pick = [&](auto&& wanted, uint64_t n) {
    const uint64_t round = seat / n;
    uint64_t j = seat % n;
    for (const SpawnPoint& p : points) {
      if (!wanted(p)) continue;
      if (j == 0) return spawn_point_pose(p, kSpawnLayerM * static_cast<double>(round));
      --j;
    }
    return SpawnPose{};  // not reached: j < n, so the j-th matching point comes first
  };

  if (const uint64_t n = count(own_team); n > 0) return pick(own_team, n);
  if (const uint64_t n = count(any_team); n > 0) return pick(any_team, n);
  return pick(every, points.size());
}

SpawnPose open_spawn_spot(const MapDef& map, uint64_t seat, std::span<const Vec3> others, double ring_radius_m) {
  if (others.empty()) return fallback_pose(map, seat);

  // The ring goes round the first other ship, starting on its side facing the map origin, so the
  // new ship tends to appear towards the middle of the map.
  const Vec3& c = others.front();
  const double l = std::sqrt(c[0] * c[0] + c[2] * c[2]);
  double start = 0.0;
  if (const double inv = 1.0 / l; std::isfinite(inv) && inv > 0.0) start = std::atan2(-c[2] / l, -c[0] / l);

  const double edge_margin = map.bounds ? nan_max(map.bounds->warning_m, kOpenSpotMinEdgeMarginM) : 0.0;
  for (size_t i = 0; i < kOpenSpotCandidates; ++i) {
    const double theta = start + static_cast<double>(i) * kTwoPi * 0.0625;
    const double cos_t = std::cos(theta);
    const double sin_t = std::sin(theta);
    const Vec3 p{c[0] + ring_radius_m * cos_t, c[1], c[2] + ring_radius_m * sin_t};
    if (!candidate_is_open(map, p, edge_margin)) continue;
    bool crowded = false;
    for (const Vec3& o : others.subspan(1)) crowded = crowded || !(distance(p, o) >= kOpenSpotShipClearanceM);
    if (crowded) continue;
    // The nose, (-sin φ, 0, -cos φ), points from p back at the other ship.
    return {p, heading_turn(std::atan2(cos_t, sin_t))};
  }
  return fallback_pose(map, seat);
}

std::vector<ObstacleSphere> map_obstacle_spheres(const MapDef& map) {
  std::vector<ObstacleSphere> out;
  out.reserve(map.objects.size() + map.liners.size());
  for (const MapObject& object : map.objects) {
    if (object.hollow == true) continue;  // drawn, but ships fly through it
    out.push_back({object.position, object.radius_m});
  }
  for (const Liner& liner : map.liners) out.push_back({liner.position, liner.radius_m});
  for (const PylonDef& pylon : map.pylons) {
    const std::vector<ObstacleSphere> column = pylon_obstacle_spheres(pylon);
    out.insert(out.end(), column.begin(), column.end());
  }
  return out;
}

std::vector<ObstacleSphere> pylon_obstacle_spheres(const PylonDef& pylon) {
  const double t = pylon.thickness_m;
  const std::array<double, 3>& centre = pylon.position;
  // A pylon no map check would pass still stands somewhere, as one sphere.
  const auto lone = [&] { return std::vector<ObstacleSphere>{ObstacleSphere{centre, t}}; };
  if (!(std::isfinite(t) && t > 0.0)) return lone();

  // The column reaches as far as the pylon's beams, so a beam never runs past solid tower.
  const double reach = pylon_beam_offset(pylon);
  const double lo = centre[1] - reach;
  const double hi = centre[1] + reach;
  const double span = hi - lo;
  const double steps = std::ceil(span / t);
  // Also refuses a NaN span: its comparison is false.
  if (!(steps < static_cast<double>(kMaxPylonSpheres))) return lone();
  const uint64_t n = steps < 1.0 ? 1 : sat_cast<uint64_t>(steps);

  std::vector<ObstacleSphere> out;
  out.reserve(n + 1);
  for (uint64_t i = 0; i <= n; ++i) {
    // The simulation relies on this order of operations: the product is divided before lo is added.
    const double y = lo + (static_cast<double>(i) * span) / static_cast<double>(n);
    out.push_back({{centre[0], y, centre[2]}, t});
  }
  return out;
}

}  // namespace hv::sim
