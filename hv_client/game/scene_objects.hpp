// The match view's scene objects: what the scenery builder draws and what the world's obstacle
// spheres are made from. A map's objects become scene objects here; a map without any (and a new
// match view) gets the generated field of 700 asteroids.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_sim/geometry.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::sim {
struct MapObject;
struct PylonDef;
}  // namespace hv::sim

namespace hv::client {

struct SceneObject {
  std::optional<std::string> variant;  // scenery model name; none: drawn from the kind's pool by seed
  std::optional<float> tint;
  std::string kind;                    // "asteroid", "debris", "station", "farm" or "village"
  sim::Vec3 position{};
  sim::Quat rotation{};
  std::uint64_t seed = 0;
  std::array<float, 3> size{};         // extents along the object's own axes, metres
  bool hollow = false;                 // no obstacle sphere
  bool on_habitat = false;             // stands on the habitat ground

  bool operator==(const SceneObject&) const = default;
};

inline constexpr std::size_t kDefaultAsteroidCount = 700;

// The default field: 700 asteroids from a fixed xorshift sequence, the same on every machine.
std::vector<SceneObject> default_asteroids();

// A map's objects as scene objects (object n has seed n); an empty list gives the default field.
std::vector<SceneObject> scene_objects_from_map(std::span<const sim::MapObject> objects);

// The world's obstacle list: a sphere of half the smallest extent for every scene object that is
// not hollow, then the liners as they are, then each pylon's column, in that order.
std::vector<sim::ObstacleSphere> scene_obstacle_spheres(std::span<const SceneObject> objects,
                                                        std::span<const sim::ObstacleSphere> liners,
                                                        std::span<const sim::PylonDef> pylons);

}  // namespace hv::client
