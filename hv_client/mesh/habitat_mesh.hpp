// A habitat drum as static triangle lists, built once per map load behind the loading card. All
// light is baked into the vertex colours from the drum's light tubes, so nothing is lit at draw
// time; ground vertices carry (shade, rock, water) where other meshes carry their normal, for the
// ground shading of the chunked terrain. The same definition always gives the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "hv_client/mesh/flat_vertex.hpp"

namespace hv::sim {
struct HabitatDef;
}

namespace hv::client {

// Four plain triangle lists (three vertices a triangle, no indices), drawn as the ground, the
// stores, the lamp strips and the glow strips.
struct HabitatMesh {
  FlatTriangles ground;       // ground and every structure lit by the tubes
  FlatTriangles towers;
  FlatTriangles tube_bodies;
  FlatTriangles lamps;        // rib lamps and end-wall fixtures
};

// Makes room for `total` vertices in `list`. The room a drum needs runs to hundreds of megabytes,
// which the kernel hands over page by page as they are first written: the new room is marked for
// large pages where the system offers them, so it is handed over in 2 MiB steps instead of 4 KiB.
void reserve_flat_room(FlatTriangles& list, std::size_t total);

inline constexpr std::size_t kHabitatRingSamples = 721;  // the last repeats the first angle
inline constexpr std::size_t kHabitatWallSteps = 96;
// The ground never gets more rings than this, however long a drum is: a ring costs 720 quads.
inline constexpr std::size_t kHabitatMaxRings = 1024;

// The shade 0.22 .. 1.43 the tubes give a surface at `point` facing `normal` (unit, or zero).
double habitat_tube_light(const std::array<double, 3>& point, const std::array<double, 3>& normal,
                          const sim::HabitatDef& habitat);

// The same shade with each tube's line across the axis worked out once: a drum build lights
// millions of vertices, each by every tube. Gives `habitat_tube_light`'s value bit for bit.
class HabitatTubeLights {
 public:
  explicit HabitatTubeLights(const sim::HabitatDef& habitat);
  double operator()(const std::array<double, 3>& point, const std::array<double, 3>& normal) const;

 private:
  std::vector<std::array<double, 2>> lines_;  // (y, z) where each tube crosses the x = 0 plane
};

// The axial positions of the ground rings, ascending, from -length/2 to +length/2: 200 m apart
// near the ends, 70 m apart in the middle 23 km.
std::vector<double> habitat_ring_positions(double length_m);

HabitatMesh habitat_mesh_build(const sim::HabitatDef& habitat);

}  // namespace hv::client
