/*
 * Cuts a box around a given eye point out of a copy of a ship pack, and separately picks out
 * level-0 primitives. cut_cockpit_box tests each whole triangle's bounds against the box.
 * Triangles that miss keep their indices; the others go to cockpit_cut_triangle. That function
 * clips against the six faces in turn, appending every piece outside the current face as a fan of
 * new vertices, and passes the inside remainder on to the next face. The remainder left after the
 * last face is discarded.
 */
#include "hv_client/mesh/cockpit_cut.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hv_client/mesh/ship_lods.hpp"

namespace hv::client {
namespace {

// Position, normal, tangent and texture coordinate all move to the crossing point; normals and
// tangents are left as interpolated, which is close enough for the sliver a cut leaves.
PbrVertex cockpit_cut_lerp(const PbrVertex& a, const PbrVertex& b, float t) {
  const auto mix = [t](float x, float y) { return x + (y - x) * t; };
  PbrVertex v;
  for (std::size_t i = 0; i < 3; ++i) {
    v.position[i] = mix(a.position[i], b.position[i]);
    v.normal[i] = mix(a.normal[i], b.normal[i]);
  }
  for (std::size_t i = 0; i < 4; ++i) v.tangent[i] = mix(a.tangent[i], b.tangent[i]);
  for (std::size_t i = 0; i < 2; ++i) v.uv[i] = mix(a.uv[i], b.uv[i]);
  return v;
}

// Returns true only when, on some axis, the triangle's extent lies entirely beyond the box.
// Touching counts as overlap, and a false result does not mean the triangle itself crosses the
// box.
bool cockpit_cut_bounds_miss(const PbrVertex& a, const PbrVertex& b, const PbrVertex& c, const PartBox& box) {
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const float lo = std::min({a.position[axis], b.position[axis], c.position[axis]});
    const float hi = std::max({a.position[axis], b.position[axis], c.position[axis]});
    if (lo > box.max[axis] || hi < box.min[axis]) return true;
  }
  return false;
}

// Clips one triangle against the box's faces (x min, x max, y min, y max, z min, z max) and fans
// every piece that falls outside a face into `fresh`, appending its indices from `base` on.
void cockpit_cut_triangle(const PbrVertex& a, const PbrVertex& b, const PbrVertex& c, const PartBox& box,
                          std::uint32_t base, std::vector<PbrVertex>& fresh, std::vector<std::uint32_t>& indices) {
  std::vector<PbrVertex> polygon{a, b, c};
  std::vector<PbrVertex> inside, outside;
  // Stops early once the part still inside has fewer than 3 vertices, meaning nothing is left to
  // cut.
  for (std::size_t face = 0; face < 6 && polygon.size() >= 3; ++face) {
    const std::size_t axis = face / 2;
    const bool maximum = face % 2 == 1;
    const float bound = maximum ? box.max[axis] : box.min[axis];
    const float sign = maximum ? 1.0f : -1.0f;
    // Positive means outside this face: above max on a max face, below min on a min face.
    const auto d = [&](const PbrVertex& v) { return (v.position[axis] - bound) * sign; };
    inside.clear();
    outside.clear();
    for (std::size_t i = 0; i < polygon.size(); ++i) {
      const PbrVertex& p = polygon[i];
      const PbrVertex& n = polygon[(i + 1) % polygon.size()];
      const float dp = d(p), dn = d(n);
      // A vertex lying exactly on the plane counts as inside.
      const bool p_out = dp > 0.0f, n_out = dn > 0.0f;
      (p_out ? outside : inside).push_back(p);
      if (p_out != n_out) {
        // The signs differ, so dp - dn > 0 and t lies in [0, 1]. For example, dp = 2 and dn = -1
        // give t = 2/3.
        const PbrVertex x = cockpit_cut_lerp(p, n, dp / (dp - dn));
        outside.push_back(x);
        inside.push_back(x);
      }
    }
    if (outside.size() >= 3) {
      for (std::size_t k = 1; k + 1 < outside.size(); ++k) {
        // Indices point past the primitive's original vertices, where the fresh vertices are
        // appended later.
        const auto first = base + static_cast<std::uint32_t>(fresh.size());
        fresh.push_back(outside[0]);
        fresh.push_back(outside[k]);
        fresh.push_back(outside[k + 1]);
        indices.insert(indices.end(), {first, first + 1, first + 2});
      }
    }
    polygon.swap(inside);
  }
  // What is still inside after the last face lies in the box: dropped.
}

}  // namespace

PartBox cockpit_box(const std::array<float, 3>& eye) {
  return {{eye[0] - 0.8f, eye[1] - 1.1f, eye[2] - 2.2f}, {eye[0] + 0.8f, eye[1] + 1.0f, eye[2] + 1.0f}};
}

ShipPack cut_cockpit_box(const ShipPack& pack, const std::array<float, 3>& eye) {
  const PartBox box = cockpit_box(eye);
  ShipPack out = pack;
  for (ModelPrimitive& prim : out.primitives) {
    // Original vertex count; the new vertices follow it.
    const auto base = static_cast<std::uint32_t>(prim.vertices.size());
    std::vector<std::uint32_t> indices;
    std::vector<PbrVertex> fresh;
    indices.reserve(prim.indices.size());
    // Trailing indices that do not make a whole triangle are dropped.
    const std::size_t whole = prim.indices.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3) {
      const std::uint32_t ia = prim.indices[i], ib = prim.indices[i + 1], ic = prim.indices[i + 2];
      const PbrVertex& a = prim.vertices[ia];
      const PbrVertex& b = prim.vertices[ib];
      const PbrVertex& c = prim.vertices[ic];
      if (cockpit_cut_bounds_miss(a, b, c, box)) {
        indices.insert(indices.end(), {ia, ib, ic});
        continue;
      }
      cockpit_cut_triangle(a, b, c, box, base, fresh, indices);
    }
    prim.vertices.insert(prim.vertices.end(), fresh.begin(), fresh.end());
    prim.indices = std::move(indices);
  }
  // Primitives whose every triangle fell inside the box are removed.
  std::erase_if(out.primitives, [](const ModelPrimitive& p) { return p.indices.empty(); });
  return out;
}

ShipPack level0_pack(const ShipPack& pack, const ShipLods& lods) {
  std::vector<bool> keep(pack.primitives.size(), false);
  const auto mark = [&keep](const std::vector<std::size_t>& picks) {
    for (const std::size_t i : picks) {
      // Indices out of range are ignored, and a primitive named twice is kept once, in pack order.
      if (i < keep.size()) keep[i] = true;
    }
  };
  mark(lods.hull[0]);
  for (const ShipPartGroup& part : lods.parts) mark(part.levels[0]);
  ShipPack out;
  out.provenance = pack.provenance;
  out.materials = pack.materials;
  out.textures = pack.textures;
  out.instruments = pack.instruments;
  out.anchors = pack.anchors;
  for (std::size_t i = 0; i < pack.primitives.size(); ++i) {
    if (keep[i]) out.primitives.push_back(pack.primitives[i]);
  }
  return out;
}

}  // namespace hv::client
