#include "hv_sim/world/gravity.hpp"

#include <cmath>
#include <variant>

namespace hv::sim {

namespace {

// One zone of the pull between two knots: outer radius and pull, inner radius and pull.
struct PullZone {
  double outer_m;
  double inner_m;
  double outer_ms2;
  double inner_ms2;
};

// The pull's magnitude at distance d, or NaN when no zone holds d.
double pull_magnitude(const BlackHoleDef& bh, double d) {
  if (d <= bh.horizon_m) return bh.horizon_ms2;
  const PullZone zones[4] = {
      {bh.reach_m, bh.pull_m, 0.0, bh.pull_ms2},
      {bh.pull_m, bh.no_return_m, bh.pull_ms2, bh.no_return_ms2},
      {bh.no_return_m, bh.crush_m, bh.no_return_ms2, bh.crush_ms2},
      {bh.crush_m, bh.horizon_m, bh.crush_ms2, bh.horizon_ms2},
  };
  for (const PullZone& z : zones) {
    if (!(d >= z.inner_m && d <= z.outer_m)) continue;
    const double t = (z.outer_m - d) / (z.outer_m - z.inner_m);  // 0 at the outer edge, 1 at the inner
    if (z.outer_ms2 <= 0.0) return z.inner_ms2 * (t * t);
    return z.outer_ms2 + (z.inner_ms2 - z.outer_ms2) * (t * t * t);
  }
  return std::nan("");
}

Quat quat_of(const std::array<double, 4>& xyzw) { return {xyzw[0], xyzw[1], xyzw[2], xyzw[3]}; }

// The point p_j of a ring of n segments: centre + radius (cos θ e2 - sin θ e1), θ = 2π (j mod n) / n.
Vec3 ring_point(const WreckSolid::Ring& ring, const Vec3& e1, const Vec3& e2, uint32_t j) {
  const uint32_t n = ring.segments;
  const double theta = kTwoPi * static_cast<double>(j % n) / static_cast<double>(n);
  const Vec3 offset = vsub(vscale(e2, std::cos(theta)), vscale(e1, std::sin(theta)));
  return vadd(ring.centre, vscale(offset, ring.radius_m));
}

}  // namespace

Vec3 black_hole_pull_at(const BlackHoleDef& black_hole, const Vec3& point) {
  const Vec3 to_centre = vsub(black_hole.position, point);
  const double d = vlength(to_centre);
  if (d >= black_hole.reach_m || d < 1e-6) return {0.0, 0.0, 0.0};
  const double g = pull_magnitude(black_hole, d);
  if (g != g) return {0.0, 0.0, 0.0};
  return vdiv(vscale(to_centre, g), d);
}

void apply_black_hole_pull(const BlackHoleDef& black_hole, ShipMotion& motion, double dt) {
  motion.velocity = vadd(motion.velocity, vscale(black_hole_pull_at(black_hole, motion.position), dt));
}

void pull_ship_toward_black_hole(const std::optional<BlackHoleDef>& black_hole, const ShipDef& def,
                                 ShipMotion& motion, double dt) {
  if (!black_hole || def.capital) return;
  apply_black_hole_pull(*black_hole, motion, dt);
}

void pose_wreck_solids(const WreckDef& wreck, double time_s, std::vector<ObstacleCapsule>& out) {
  out.clear();
  const WreckPose pose = wreck_pose_at(wreck, time_s);
  const Quat rotation = quat_of(pose.rotation);
  const auto place = [&](const Vec3& local) { return vadd(quat_rotate(rotation, local), pose.position); };

  if (wreck.solids.empty()) {
    // The stand-in: a row of spheres along the wreck's length.
    const uint32_t count = wreck.proxy_count > 0 ? wreck.proxy_count : 1;
    for (uint32_t i = 0; i < count; ++i) {
      const double f = count == 1 ? 0.5 : static_cast<double>(i) / static_cast<double>(count - 1);
      const Vec3 centre = place({wreck.proxy_start_m + f * wreck.length_m, 0.0, 0.0});
      out.push_back({centre, centre, wreck.proxy_radius_m});
    }
    return;
  }

  for (const WreckSolid& solid : wreck.solids) {
    if (const auto* capsule = std::get_if<WreckSolid::Capsule>(&solid.shape)) {
      out.push_back({place(capsule->a), place(capsule->b), capsule->radius_m});
      continue;
    }
    const auto& ring = std::get<WreckSolid::Ring>(solid.shape);
    if (ring.segments == 0) continue;
    // Two unit axes spanning the ring's plane, from the unit normal m without a branch on its
    // direction other than the sign of m.z.
    const Vec3 m = vdiv(ring.normal, vlength(ring.normal));
    const double s = std::copysign(1.0, m[2]);
    const double k = -1.0 / (s + m[2]);
    const double b = m[0] * m[1] * k;
    const Vec3 e1{1.0 + s * m[0] * m[0] * k, s * b, -s * m[0]};
    const Vec3 e2{b, s + m[1] * m[1] * k, -m[1]};
    Vec3 start = place(ring_point(ring, e1, e2, 0));
    for (uint32_t j = 0; j < ring.segments; ++j) {
      const Vec3 end = place(ring_point(ring, e1, e2, j + 1));
      out.push_back({start, end, ring.tube_m});
      start = end;
    }
  }
}

void pose_world_wreck(SimWorld& world) {
  world.wreck_capsules.clear();
  if (world.wreck) pose_wreck_solids(*world.wreck, world.time_s, world.wreck_capsules);
}

}  // namespace hv::sim
