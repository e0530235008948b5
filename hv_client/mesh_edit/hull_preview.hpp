// The ship editor's flat schematic of a hull: its triangles sampled on a grid of the picture plane,
// each grid cell keeping the colour of the surface nearest the viewer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hv_client/mesh/flat_vertex.hpp"

namespace hv::client {

// top: u = x, v = -z, nearer = higher y. side: u = z, v = y, nearer = higher x.
enum class HullView : uint8_t { top = 0, side = 1 };

// One filled cell: its centre in the picture plane (metres) and its colour.
struct SurfaceCell {
  float u = 0.0f;
  float v = 0.0f;
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  bool operator==(const SurfaceCell&) const = default;
};

// Cells smaller than this are not sampled (a smaller, zero or NaN size counts as this).
inline constexpr float kHullPreviewMinCell = 0.001f;
// Steps along a triangle's longest edge are capped, bounding the work for triangles much larger
// than a cell.
inline constexpr int kHullPreviewMaxSteps = 64;

// The filled cells sorted by u, then v. Every three vertices are a triangle (a leftover one or two
// are ignored); a triangle's colour is the mean of its vertices' (alpha ignored). On equal depths
// the sample taken first keeps the cell.
std::vector<SurfaceCell> sample_mesh_surface_cells(std::span<const FlatVertex> triangles, HullView view, float cell_size);

}  // namespace hv::client
