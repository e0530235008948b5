// The mesh routines that read no mesh definition of their own: the engine positions of each mesh
// (from its model's named points, else its definition, else a default pair), the shipped
// backdrop's sun, and three meshes made in code: a small dart with two fins (a bird's flap frames),
// a four-legged figure, and a cockpit's planet display, a translucent shell around the pilot's
// eye shaded along the cockpit's frame lines.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/mesh/flat_vertex.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"

namespace hv::client {

// Where the two engines of a mesh that names none sit.
inline constexpr std::array<Vec3f, 2> kDefaultEnginePositions = {Vec3f{-2.0f, 0.0f, 4.9f}, Vec3f{2.0f, 0.0f, 4.9f}};

// Engine positions by mesh name, from the models' named points. A list handed out stays valid for
// the whole run, even after its name is registered again.
class EngineRegistry {
 public:
  // Stores the points "exhaust_0", "exhaust_1", ... up to the first missing index under `name`;
  // with no "exhaust_0" nothing changes.
  void register_points(std::string_view name, const std::map<std::string, Vec3f, std::less<>>& points);
  // The list registered under `name`, or an empty span.
  std::span<const Vec3f> find(std::string_view name) const;

 private:
  mutable std::mutex lock_;
  std::deque<std::vector<Vec3f>> lists_;  // never shrinks: handed-out spans stay valid
  std::map<std::string, size_t, std::less<>> by_name_;
};

// The registered list, else the catalog definition's non-empty `engines`, else the default pair.
std::span<const Vec3f> engine_positions(const EngineRegistry& registry, const MeshCatalog& catalog,
                                        std::string_view name);

// The run's registry and its lookups against the run's mesh catalog.
void register_mesh_engines(std::string_view name, const std::map<std::string, Vec3f, std::less<>>& points);
std::span<const Vec3f> mesh_engine_positions(std::string_view name);

// The sun of the catalog's `backdrop`, or none when it has no such mesh.
std::optional<Vec3f> catalog_backdrop_sun(const MeshCatalog& catalog);
// The same for the run's catalog; a missing backdrop stops the program.
Vec3f backdrop_sun_direction();

// 36 vertices pointing along -z; `lift` 1 raises the fin tips to y = 0.9, -1 drops them to -0.9.
FlatTriangles build_dart_mesh(float lift);
// Six boxes: body, head and four legs.
FlatTriangles build_four_legged_mesh();

// Two directions from the origin; the shorter great-circle arc between them.
using Segment = std::array<Vec3f, 2>;
// Each consecutive pair of points of each polyline, in order.
std::vector<Segment> collect_polyline_segments(std::span<const std::vector<Vec3f>> polylines);
// The angle from `direction` to the nearest arc, in radians; pi with no segments.
float angle_to_nearest_segment(std::span<const Segment> segments, const Vec3f& direction);
// The shade of the four corners (longitude, latitude) of a display cell, given in the order
// (l0, p0), (l1, p0), (l1, p1), (l0, p1).
std::array<float, 4> planet_display_cell_colour(const std::array<std::array<float, 2>, 4>& corners,
                                                std::span<const Segment> segments);
// The display shell of radius 1.7: a 84 x 30 cell grid, then specks and streaks near the lines.
// Fully determined by the segments.
FlatTriangles build_planet_display_mesh(std::span<const Segment> segments);

}  // namespace hv::client
