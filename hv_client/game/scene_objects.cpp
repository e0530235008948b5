/*
 * Turns map objects, or a generated asteroid field when a map has none, into the scene objects the
 * client draws, and turns those objects plus liners and pylon columns into one obstacle sphere
 * list. The field comes from a fixed-seed generator, so every run yields the same asteroids. Map
 * objects keep their list index as seed, which later picks pool models and tints.
 */
#include "hv_client/game/scene_objects.hpp"

#include <cmath>
#include <limits>
#include <string_view>

#include "hv_json/tag.hpp"
#include "hv_sim/maps/objects.hpp"
#include "hv_sim/maps/placement.hpp"
#include "hv_sim/maps/pylons.hpp"

namespace hv::client {
namespace {

// The generator behind the default field: xorshift on 64 bits, 53 high bits per draw.
class FieldRandom {
 public:
  // Three xorshift steps, then the top 53 bits scaled by 2^-53, so each draw lies in [0, 1).
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<double>(state_ >> 11) * 0x1.0p-53;
  }

 private:
  // A fixed nonzero seed makes the field depend on nothing outside this code, and xorshift steps
  // never turn a nonzero state into zero.
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

constexpr double kFieldSpanM = 6000.0;

sim::Quat about_x(double a) { return sim::quat_from_axis_angle({1.0, 0.0, 0.0}, a); }
sim::Quat about_y(double a) { return sim::quat_from_axis_angle({0.0, 1.0, 0.0}, a); }
sim::Quat about_z(double a) { return sim::quat_from_axis_angle({0.0, 0.0, 1.0}, a); }

// A map radius as a 32-bit extent; a radius past the f32 range is the largest extent (a plain
// cast of it would be undefined).
float extent_of_radius(double radius_m) {
  // The extent is the diameter; the checks keep the float conversion in range, so a radius of 1e39
  // gives the largest float.
  const double d = 2.0 * radius_m;
  constexpr double kMax = std::numeric_limits<float>::max();
  if (d > kMax) return std::numeric_limits<float>::max();
  if (d < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(d);
}

}  // namespace

std::vector<SceneObject> default_asteroids() {
  std::vector<SceneObject> out;
  out.reserve(kDefaultAsteroidCount);
  FieldRandom random;
  // Ten draws are taken for every asteroid, so asteroid n depends only on n; taking one more draw
  // per asteroid would reshuffle the whole field.
  for (std::size_t n = 0; n < kDefaultAsteroidCount; ++n) {
    double r[10];
    for (double& x : r) x = random.next();
    SceneObject o;
    o.kind = "asteroid";
    o.seed = n;
    // x and z span ±3000 m but y only ±1800 m, a flattened field.
    o.position = {(r[0] - 0.5) * kFieldSpanM, (r[1] - 0.5) * 0.6 * kFieldSpanM, (r[2] - 0.5) * kFieldSpanM};
    // A random axis of zero length falls back to the y axis.
    const sim::Vec3 axis = sim::vnormalize_or({r[3] - 0.5, r[4] - 0.5, r[5] - 0.5}, {0.0, 1.0, 0.0});
    // Base extent 6 to 56 m; the y extent is 0.5 to 1.5 times it and the z extent 0.6 to 1.4 times
    // it.
    const float s = static_cast<float>(r[6]) * 50.0f + 6.0f;
    const double angle = r[7] * sim::kTwoPi;
    o.rotation = sim::quat_from_axis_angle(axis, angle);
    const float f9 = static_cast<float>(r[8]) + 0.5f;
    const float f10 = static_cast<float>(r[9]) * 0.8f + 0.6f;
    o.size = {s, s * f9, s * f10};
    out.push_back(std::move(o));
  }
  return out;
}

std::vector<SceneObject> scene_objects_from_map(std::span<const sim::MapObject> objects) {
  if (objects.empty()) return default_asteroids();
  const auto kinds = sim::json_names(hv::json::Tag<sim::MapObjectKind>{});
  std::vector<SceneObject> out;
  out.reserve(objects.size());
  for (std::size_t n = 0; n < objects.size(); ++n) {
    const sim::MapObject& m = objects[n];
    SceneObject o;
    o.variant = m.variant;
    o.tint = m.tint;
    const auto kind = static_cast<std::size_t>(m.kind);
    // A kind value past the known names falls back to "asteroid".
    o.kind = kind < kinds.size() ? std::string(kinds[kind]) : std::string("asteroid");
    o.position = m.position;
    if (m.orientation_deg) {
      const auto& [a, b, c] = *m.orientation_deg;
      // Degrees read as a turn about y, then about x, then about z, composed in that order.
      o.rotation = sim::quat_mul(sim::quat_mul(about_y(a * sim::kDegToRad), about_x(b * sim::kDegToRad)),
                                 about_z(c * sim::kDegToRad));
    } else {
      // Objects without an orientation are turned by the golden angle so that neighbours differ.
      const double l = static_cast<double>(n) * 2.399963;
      o.rotation = sim::quat_mul(sim::quat_mul(about_x(l), about_y(1.7 * l)), about_z(0.6 * l));
    }
    o.seed = n;
    const float extent = extent_of_radius(m.radius_m);
    // Map objects are round: all three extents are the diameter.
    o.size = {extent, extent, extent};
    o.hollow = m.hollow.value_or(false);
    out.push_back(std::move(o));
  }
  return out;
}

std::vector<sim::ObstacleSphere> scene_obstacle_spheres(std::span<const SceneObject> objects,
                                                        std::span<const sim::ObstacleSphere> liners,
                                                        std::span<const sim::PylonDef> pylons) {
  std::vector<sim::ObstacleSphere> out;
  // The reserve leaves out pylon columns, whose sphere counts are known only per pylon.
  out.reserve(objects.size() + liners.size());
  for (const SceneObject& o : objects) {
    if (o.hollow) continue;
    // Extents {10, 20, 30} give a sphere of radius 5, which fits inside the smallest side.
    const double smallest = sim::nan_min(sim::nan_min(o.size[0], o.size[1]), o.size[2]);
    out.push_back({o.position, 0.5 * smallest});
  }
  out.insert(out.end(), liners.begin(), liners.end());
  for (const sim::PylonDef& p : pylons) {
    const auto column = sim::pylon_obstacle_spheres(p);
    out.insert(out.end(), column.begin(), column.end());
  }
  return out;
}

}  // namespace hv::client
