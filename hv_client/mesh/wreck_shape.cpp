#include "hv_client/mesh/wreck_shape.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "hv_client/mesh/ship_pack.hpp"

namespace hv::client {

namespace {

constexpr float kMinExtent = 0.001f;

unsigned cells_on_axis(float extent, float longest) {
  if (extent >= 0.999f * longest) return 5;
  if (extent > 0.2f * longest) return 2;
  return 1;
}

// The lower face of cell `i` of `n` on an axis from `low` to `high` (the upper face of cell i - 1).
// The outermost faces lie at the grid's reach, or at the model's own bounds where it reaches
// farther, so no box is turned inside out and no vertex lies outside every box. Where single
// precision overflows (bounds of opposite sign near the largest float) an inner face is taken in
// double, so that the faces stay finite and in order.
float cell_face(unsigned i, unsigned n, float low, float high, float extent) {
  if (i == 0) return std::min(-kPartGridReach, low);
  if (i == n) return std::max(kPartGridReach, high);
  const float face = (static_cast<float>(i) * extent) / static_cast<float>(n) + low;
  if (std::isfinite(face)) return face;
  return static_cast<float>(low + i * (static_cast<double>(high) - low) / n);
}

struct WreckShapeEntry {
  std::string name;
  std::vector<ShapePiece> pieces;
};

struct WreckShapeRegistry {
  std::mutex lock;
  std::vector<WreckShapeEntry> entries;
};

// Created on first use and never freed, so a lookup late in shutdown still finds it.
WreckShapeRegistry& wreck_shape_registry() {
  static auto* registry = new WreckShapeRegistry;
  return *registry;
}

}  // namespace

void register_wreck_shape(std::string_view name, std::vector<ShapePiece> pieces) {
  WreckShapeRegistry& r = wreck_shape_registry();
  const std::lock_guard guard(r.lock);
  std::erase_if(r.entries, [&](const WreckShapeEntry& e) { return e.name == name; });
  r.entries.push_back({std::string(name), std::move(pieces)});
}

std::vector<ShapePiece> lookup_wreck_shape(std::string_view name) {
  WreckShapeRegistry& r = wreck_shape_registry();
  const std::lock_guard guard(r.lock);
  for (const WreckShapeEntry& e : r.entries) {
    if (e.name == name) return e.pieces;
  }
  return {};
}

std::vector<std::string> wreck_shape_names() {
  WreckShapeRegistry& r = wreck_shape_registry();
  const std::lock_guard guard(r.lock);
  std::vector<std::string> names;
  names.reserve(r.entries.size());
  for (const WreckShapeEntry& e : r.entries) names.push_back(e.name);
  return names;
}

void reset_wreck_shape_registry_for_tests() {
  WreckShapeRegistry& r = wreck_shape_registry();
  const std::lock_guard guard(r.lock);
  r.entries.clear();
}

ModelCentroid model_centroid_and_triangles(uint64_t model, const std::vector<ModelPrimitive>& primitives) {
  ModelCentroid out;
  out.model = model;
  std::array<float, 3> sum{};
  uint64_t count = 0;
  for (const ModelPrimitive& primitive : primitives) {
    out.triangles += primitive.indices.size() / 3;
    for (const PbrVertex& vertex : primitive.vertices) {
      for (size_t a = 0; a < 3; ++a) sum[a] += vertex.position[a];
      ++count;
    }
  }
  const float n = count == 0 ? 1.0f : static_cast<float>(count);
  for (size_t a = 0; a < 3; ++a) out.centroid[a] = sum[a] / n;
  return out;
}

std::vector<PartBox> model_part_box_grid(const std::vector<ModelPrimitive>& primitives) {
  std::array<float, 3> low{};
  std::array<float, 3> high{};
  bool any = false;
  for (const ModelPrimitive& primitive : primitives) {
    for (const PbrVertex& vertex : primitive.vertices) {
      const std::array<float, 3>& p = vertex.position;
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
      for (size_t a = 0; a < 3; ++a) {
        low[a] = any ? std::min(low[a], p[a]) : p[a];
        high[a] = any ? std::max(high[a], p[a]) : p[a];
      }
      any = true;
    }
  }
  std::array<float, 3> extent{};
  for (size_t a = 0; a < 3; ++a) extent[a] = std::max(high[a] - low[a], kMinExtent);
  const float longest = std::max({extent[0], extent[1], extent[2]});
  std::array<unsigned, 3> cells{};
  for (size_t a = 0; a < 3; ++a) cells[a] = cells_on_axis(extent[a], longest);

  std::vector<PartBox> boxes;
  boxes.reserve(size_t{cells[0]} * cells[1] * cells[2]);
  const auto face = [&](size_t axis, unsigned i) {
    return cell_face(i, cells[axis], low[axis], high[axis], extent[axis]);
  };
  for (unsigned x = 0; x < cells[0]; ++x) {
    for (unsigned y = 0; y < cells[1]; ++y) {
      for (unsigned z = 0; z < cells[2]; ++z) {
        boxes.push_back({{face(0, x), face(1, y), face(2, z)}, {face(0, x + 1), face(1, y + 1), face(2, z + 1)}});
      }
    }
  }
  return boxes;
}

}  // namespace hv::client
