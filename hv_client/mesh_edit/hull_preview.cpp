#include "hv_client/mesh_edit/hull_preview.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace hv::client {

namespace {

struct HullPreviewPoint {
  float u, v, d;
};

HullPreviewPoint hull_preview_project(const std::array<float, 3>& p, HullView view) {
  if (view == HullView::top) return {p[0], -p[2], p[1]};
  return {p[2], p[1], p[0]};
}

// floor(x) as a 32-bit index, saturating at both ends; NaN gives 0.
int32_t hull_preview_index(float x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (x < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::floor(x));
}

// Steps along the longest edge: about two thirds of a cell apart, 1 to kHullPreviewMaxSteps.
int hull_preview_steps(const HullPreviewPoint (&p)[3], float cell) {
  auto length = [](const HullPreviewPoint& a, const HullPreviewPoint& b) {
    const float du = a.u - b.u;
    const float dv = a.v - b.v;
    return std::sqrt(du * du + dv * dv);
  };
  const float e = std::max({length(p[0], p[1]), length(p[1], p[2]), length(p[2], p[0])});
  const float steps = std::ceil(e / cell * 1.5f);
  if (!(steps >= 1.0f)) return 1;  // also NaN
  if (steps >= static_cast<float>(kHullPreviewMaxSteps)) return kHullPreviewMaxSteps;
  return static_cast<int>(steps);
}

struct HullPreviewTriangle {
  HullPreviewPoint p[3];
  Colour colour;
  int steps;
};

HullPreviewTriangle hull_preview_triangle(const FlatVertex* t, HullView view, float cell) {
  HullPreviewTriangle out;
  for (size_t k = 0; k < 3; ++k) out.p[k] = hull_preview_project(t[k].position, view);
  for (size_t c = 0; c < 3; ++c) out.colour[c] = (t[0].color[c] + t[1].color[c] + t[2].color[c]) / 3.0f;
  out.steps = hull_preview_steps(out.p, cell);
  return out;
}

// Calls visit(i, j, depth) for every sample of the triangle, in a fixed order; stops and returns
// false as soon as visit does.
template <class Visit>
bool hull_preview_walk(const HullPreviewTriangle& t, float cell, Visit&& visit) {
  const int n = t.steps;
  const float nf = static_cast<float>(n);
  for (int i = 0; i <= n; ++i) {
    const float a = static_cast<float>(i) / nf;
    for (int j = 0; j <= n - i; ++j) {
      const float b = static_cast<float>(j) / nf;
      const float c = 1.0f - a - b;
      const float u = a * t.p[0].u + b * t.p[1].u + c * t.p[2].u;
      const float v = a * t.p[0].v + b * t.p[1].v + c * t.p[2].v;
      const float d = a * t.p[0].d + b * t.p[1].d + c * t.p[2].d;
      if (!visit(hull_preview_index(u / cell), hull_preview_index(v / cell), d)) return false;
    }
  }
  return true;
}

struct HullPreviewSlot {
  float depth = 0.0f;
  Colour colour{};
  bool filled = false;
};

// The one rule of a cell: the first sample fills it, a later one replaces it only when strictly nearer.
void hull_preview_keep(HullPreviewSlot& slot, float depth, const Colour& colour) {
  if (!slot.filled || depth > slot.depth) slot = {depth, colour, true};
}

SurfaceCell hull_preview_cell(int64_t i, int64_t j, float cell, const Colour& colour) {
  const double size = static_cast<double>(cell);
  return {static_cast<float>((static_cast<double>(i) + 0.5) * size), static_cast<float>((static_cast<double>(j) + 0.5) * size),
          colour[0], colour[1], colour[2]};
}

void hull_preview_sort(std::vector<SurfaceCell>& cells) {
  auto before = [](const SurfaceCell& a, const SurfaceCell& b) { return a.u < b.u || (a.u == b.u && a.v < b.v); };
  // Cells come out in index order, which is already sorted unless the float centres of distant
  // indexes round together.
  if (!std::is_sorted(cells.begin(), cells.end(), before)) std::sort(cells.begin(), cells.end(), before);
}

// Every sample kept, ordered by cell with the order taken kept within a cell, then folded by the
// cell rule: the same result as the grid, for bounds too wide to hold one.
std::vector<SurfaceCell> hull_preview_sparse(const std::vector<HullPreviewTriangle>& tris, float cell) {
  struct Sample {
    int32_t i, j;
    float depth;
    uint32_t triangle;
    uint64_t order;  // when it was taken: the cell rule depends on it
  };
  std::vector<Sample> samples;
  for (uint32_t k = 0; k < tris.size(); ++k) {
    hull_preview_walk(tris[k], cell, [&](int32_t i, int32_t j, float d) {
      samples.push_back({i, j, d, k, samples.size()});
      return true;
    });
  }
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) {
    if (a.i != b.i) return a.i < b.i;
    if (a.j != b.j) return a.j < b.j;
    return a.order < b.order;
  });
  std::vector<SurfaceCell> out;
  for (size_t s = 0; s < samples.size();) {
    HullPreviewSlot slot;
    size_t e = s;
    for (; e < samples.size() && samples[e].i == samples[s].i && samples[e].j == samples[s].j; ++e) {
      hull_preview_keep(slot, samples[e].depth, tris[samples[e].triangle].colour);
    }
    out.push_back(hull_preview_cell(samples[s].i, samples[s].j, cell, slot.colour));
    s = e;
  }
  hull_preview_sort(out);
  return out;
}

}  // namespace

std::vector<SurfaceCell> sample_mesh_surface_cells(std::span<const FlatVertex> triangles, HullView view, float cell_size) {
  const float cell = cell_size >= kHullPreviewMinCell ? cell_size : kHullPreviewMinCell;
  const size_t count = triangles.size() / 3;
  if (count == 0) return {};

  // The grid's bounds: every sample is a blend of its triangle's corners, so it falls within the
  // corners' cells, give or take one cell of rounding.
  std::vector<HullPreviewTriangle> tris;
  tris.reserve(count);
  int64_t lo_i = std::numeric_limits<int64_t>::max(), lo_j = lo_i;
  int64_t hi_i = std::numeric_limits<int64_t>::min(), hi_j = hi_i;
  uint64_t samples = 0;
  for (size_t k = 0; k < count; ++k) {
    tris.push_back(hull_preview_triangle(&triangles[3 * k], view, cell));
    const HullPreviewTriangle& t = tris.back();
    for (const HullPreviewPoint& p : t.p) {
      const int64_t i = hull_preview_index(p.u / cell);
      const int64_t j = hull_preview_index(p.v / cell);
      lo_i = std::min(lo_i, i - 1);
      hi_i = std::max(hi_i, i + 1);
      lo_j = std::min(lo_j, j - 1);
      hi_j = std::max(hi_j, j + 1);
    }
    const uint64_t n = static_cast<uint64_t>(t.steps);
    samples += (n + 1) * (n + 2) / 2;
  }
  const uint64_t width = static_cast<uint64_t>(hi_i - lo_i + 1);
  const uint64_t height = static_cast<uint64_t>(hi_j - lo_j + 1);
  // A grid is worth it while it is not much larger than the samples that fill it.
  const uint64_t grid_limit = std::min<uint64_t>(uint64_t{1} << 24, std::max<uint64_t>(uint64_t{1} << 16, 4 * samples));
  if (width > grid_limit || height > grid_limit || width * height > grid_limit) return hull_preview_sparse(tris, cell);

  std::vector<HullPreviewSlot> grid(width * height);
  for (const HullPreviewTriangle& t : tris) {
    const bool inside = hull_preview_walk(t, cell, [&](int32_t i, int32_t j, float d) {
      const int64_t gi = i - lo_i;
      const int64_t gj = j - lo_j;
      if (gi < 0 || gj < 0 || static_cast<uint64_t>(gi) >= width || static_cast<uint64_t>(gj) >= height) return false;
      hull_preview_keep(grid[static_cast<size_t>(gi) * height + static_cast<size_t>(gj)], d, t.colour);
      return true;
    });
    // Rounding carried a sample past the padding (coordinates far larger than a cell): start over
    // without the grid rather than misplace it.
    if (!inside) return hull_preview_sparse(tris, cell);
  }
  std::vector<SurfaceCell> out;
  for (uint64_t gi = 0; gi < width; ++gi) {
    for (uint64_t gj = 0; gj < height; ++gj) {
      const HullPreviewSlot& slot = grid[gi * height + gj];
      if (slot.filled) out.push_back(hull_preview_cell(lo_i + static_cast<int64_t>(gi), lo_j + static_cast<int64_t>(gj), cell, slot.colour));
    }
  }
  hull_preview_sort(out);
  return out;
}

}  // namespace hv::client
