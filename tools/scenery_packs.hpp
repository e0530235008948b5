// The game's scenery packs, built from shapes made here: rocks, a station, derelict hull pieces, a
// pylon tower and the habitat's farm buildings. Each model comes at four detail levels, named
// "<model>_lod0", "_lod1", "_lod2" and "_far", from the same shape at falling tessellation, so the
// game's detail fitting can trade them. Faces are flat-shaded and every solid piece is closed and
// wound outwards from its own centre. Nothing here depends on a clock, a thread or a random seed.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hv_client/mesh/glb_model.hpp"
#include "hv_client/mesh/ship_pack.hpp"

namespace hv::tools::scenery {

using client::ModelPrimitive;
using client::PbrVertex;
using client::ShipPack;
using V3 = std::array<float, 3>;

inline V3 add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline V3 mul(const V3& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
inline V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline V3 unit(const V3& v) {
  const float l = std::sqrt(dot(v, v));
  return l > 0.0f ? mul(v, 1.0f / l) : V3{0.0f, 1.0f, 0.0f};
}

constexpr float kTwoPi = 6.28318530717958647692f;
// Texture coordinates repeat every 4 m of surface.
constexpr float kSceneryUvScale = 0.25f;

struct Tri {
  V3 a, b, c;
};
using Shape = std::vector<Tri>;

// Adds a triangle turned so that it faces away from `centre`.
inline void tri(Shape& s, const V3& a, const V3& b, const V3& c, const V3& centre) {
  const V3 n = cross(sub(b, a), sub(c, a));
  const V3 mid = mul(add(add(a, b), c), 1.0f / 3.0f);
  if (dot(n, sub(mid, centre)) < 0.0f) {
    s.push_back({a, c, b});
  } else {
    s.push_back({a, b, c});
  }
}

inline void quad(Shape& s, const V3& a, const V3& b, const V3& c, const V3& d, const V3& centre) {
  tri(s, a, b, c, centre);
  tri(s, a, c, d, centre);
}

// A box of half extents `half` at `at`, turned by `yaw` about +y.
inline void box(Shape& s, const V3& at, const V3& half, float yaw = 0.0f) {
  const float c = std::cos(yaw), n = std::sin(yaw);
  std::array<V3, 8> p;
  for (int i = 0; i < 8; ++i) {
    const V3 l{(i & 1) ? half[0] : -half[0], (i & 2) ? half[1] : -half[1], (i & 4) ? half[2] : -half[2]};
    p[static_cast<size_t>(i)] = add(at, {c * l[0] + n * l[2], l[1], -n * l[0] + c * l[2]});
  }
  quad(s, p[0], p[1], p[3], p[2], at);
  quad(s, p[4], p[5], p[7], p[6], at);
  quad(s, p[0], p[1], p[5], p[4], at);
  quad(s, p[2], p[3], p[7], p[6], at);
  quad(s, p[0], p[2], p[6], p[4], at);
  quad(s, p[1], p[3], p[7], p[5], at);
}

// A closed round column along +y from `base`: radius `r0` at the bottom, `r1` at the top.
inline void column(Shape& s, const V3& base, float r0, float r1, float height, uint32_t sides) {
  const V3 top = add(base, {0.0f, height, 0.0f});
  const V3 centre = add(base, {0.0f, height * 0.5f, 0.0f});
  for (uint32_t k = 0; k < sides; ++k) {
    const float a0 = kTwoPi * static_cast<float>(k) / static_cast<float>(sides);
    const float a1 = kTwoPi * static_cast<float>(k + 1) / static_cast<float>(sides);
    const V3 b0 = add(base, {r0 * std::cos(a0), 0.0f, r0 * std::sin(a0)});
    const V3 b1 = add(base, {r0 * std::cos(a1), 0.0f, r0 * std::sin(a1)});
    const V3 t0 = add(top, {r1 * std::cos(a0), 0.0f, r1 * std::sin(a0)});
    const V3 t1 = add(top, {r1 * std::cos(a1), 0.0f, r1 * std::sin(a1)});
    tri(s, base, b0, b1, centre);
    if (r1 > 0.0f) {
      quad(s, b0, b1, t1, t0, centre);
      tri(s, top, t0, t1, centre);
    } else {
      tri(s, b0, b1, top, centre);
    }
  }
}

// A gabled roof over a `2 hx` by `2 hz` plan at height `y`, its ridge along x, `rise` above it.
inline void roof(Shape& s, const V3& at, float hx, float hz, float rise) {
  const V3 centre = add(at, {0.0f, rise / 3.0f, 0.0f});
  const V3 a = add(at, {-hx, 0.0f, -hz}), b = add(at, {hx, 0.0f, -hz});
  const V3 c = add(at, {hx, 0.0f, hz}), d = add(at, {-hx, 0.0f, hz});
  const V3 r0 = add(at, {-hx, rise, 0.0f}), r1 = add(at, {hx, rise, 0.0f});
  quad(s, a, b, r1, r0, centre);
  quad(s, d, c, r1, r0, centre);
  tri(s, a, d, r0, centre);
  tri(s, b, c, r1, centre);
  quad(s, a, b, c, d, centre);
}

// A rock: an icosahedron split `splits` times, pushed out along each direction by a sum of waves
// fixed by `look`, so every level is the same rock at a coarser grain.
inline void rock(Shape& s, uint32_t splits, uint32_t look) {
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  std::vector<V3> v = {{-1, t, 0}, {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                       {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
  std::vector<std::array<uint32_t, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                            {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                            {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                            {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  for (V3& p : v) p = unit(p);
  for (uint32_t k = 0; k < splits; ++k) {
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> mids;
    const auto mid = [&](uint32_t a, uint32_t b) {
      const auto key = std::minmax(a, b);
      const auto it = mids.find(key);
      if (it != mids.end()) return it->second;
      v.push_back(unit(mul(add(v[a], v[b]), 0.5f)));
      const auto at = static_cast<uint32_t>(v.size() - 1);
      mids.emplace(key, at);
      return at;
    };
    std::vector<std::array<uint32_t, 3>> next;
    for (const auto& [a, b, c] : f) {
      const uint32_t ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
      next.insert(next.end(), {{a, ab, ca}, {b, bc, ab}, {c, ca, bc}, {ab, bc, ca}});
    }
    f = std::move(next);
  }
  // Waves of the rock's look: direction weights, frequency and amplitude fall off with the wave.
  const float lk = static_cast<float>(look);
  for (V3& p : v) {
    float r = 1.0f;
    for (uint32_t w = 0; w < 4; ++w) {
      const float fw = static_cast<float>(w);
      const V3 axis = unit({std::sin(1.7f * fw + 2.3f * lk + 0.4f), std::cos(2.9f * fw + 1.1f * lk),
                            std::sin(0.7f * fw + 3.7f * lk + 1.3f)});
      r += (0.16f / (1.0f + fw)) * std::sin((2.0f + 1.6f * fw) * dot(axis, p) + 1.9f * fw + lk);
    }
    // Flattened a little, as most rocks are.
    p = {p[0] * r, p[1] * r * 0.82f, p[2] * r * (0.9f + 0.05f * lk)};
  }
  for (const auto& [a, b, c] : f) tri(s, v[a], v[b], v[c], {0.0f, 0.0f, 0.0f});
}

// Flat-shaded primitive with shared vertices where position and normal agree.
inline ModelPrimitive primitive(const Shape& shape, const std::string& name, uint64_t material) {
  ModelPrimitive p;
  p.name = name;
  p.material = material;
  std::map<std::array<float, 8>, uint32_t> seen;
  for (const Tri& t : shape) {
    const V3 n = unit(cross(sub(t.b, t.a), sub(t.c, t.a)));
    const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    const size_t u_axis = ax >= ay && ax >= az ? 2 : 0;
    const size_t v_axis = ay > ax && ay >= az ? 2 : 1;
    for (const V3& at : {t.a, t.b, t.c}) {
      PbrVertex v;
      v.position = at;
      v.normal = n;
      v.uv = {at[u_axis] * kSceneryUvScale, at[v_axis] * kSceneryUvScale};
      std::array<float, 8> key;
      std::memcpy(key.data(), &v.position, 24);
      std::memcpy(key.data() + 6, &v.uv, 8);
      const auto [it, added] = seen.emplace(key, static_cast<uint32_t>(p.vertices.size()));
      if (added) p.vertices.push_back(v);
      p.indices.push_back(it->second);
    }
  }
  client::generate_glb_tangents(p.vertices, p.indices);
  return p;
}

inline client::pack::HeaderMaterial plain(const V3& colour, float metallic, float roughness, bool is_rock = false) {
  client::pack::HeaderMaterial m;
  m.base_colour = {colour[0], colour[1], colour[2], 1.0f};
  m.metallic = metallic;
  m.roughness = roughness;
  m.occlusion_strength = 1.0f;
  m.rock = is_rock;
  return m;
}

constexpr std::array<std::string_view, 4> kLevelSuffixes{"_lod0", "_lod1", "_lod2", "_far"};

// One model's four levels from `build(level)`, each a list of (shape, material) pieces.
template <typename Build>
void add_model(ShipPack& pack, const std::string& name, Build build) {
  for (size_t l = 0; l < kLevelSuffixes.size(); ++l) {
    for (const auto& [shape, material] : build(l)) {
      if (!shape.empty()) pack.primitives.push_back(primitive(shape, name + std::string(kLevelSuffixes[l]), material));
    }
  }
}

using Pieces = std::vector<std::pair<Shape, uint64_t>>;

inline ShipPack new_pack(std::string model_class, std::string_view source) {
  ShipPack pack;
  pack.provenance = {std::move(model_class), std::string(source), "hv_packtool 1", "hv_packtool scenery shapes"};
  return pack;
}

// Three rocks of unit size: the plain name is the one the menu's backdrop looks for.
inline ShipPack asteroid_pack() {
  ShipPack pack = new_pack("scenery", "scenery shapes: asteroids");
  pack.materials.push_back(plain({0.46f, 0.42f, 0.38f}, 0.0f, 0.92f, true));
  const std::array<std::string, 3> names{"asteroid", "asteroid_v2", "asteroid_v3"};
  for (uint32_t look = 0; look < names.size(); ++look) {
    add_model(pack, names[look], [&](size_t l) {
      Shape s;
      rock(s, static_cast<uint32_t>(3 - l), look);
      return Pieces{{std::move(s), 0}};
    });
  }
  return pack;
}

// A ring station: hub, ring of segments, spokes and two sun panels; 60 m across.
inline ShipPack station_pack() {
  ShipPack pack = new_pack("scenery", "scenery shapes: station");
  pack.materials.push_back(plain({0.72f, 0.74f, 0.78f}, 0.6f, 0.45f));
  pack.materials.push_back(plain({0.12f, 0.16f, 0.3f}, 0.3f, 0.25f));
  add_model(pack, "station", [](size_t l) {
    constexpr std::array<uint32_t, 4> kRing{32, 20, 12, 8};
    constexpr std::array<uint32_t, 4> kSides{16, 10, 6, 5};
    Shape hull, panels;
    column(hull, {0.0f, -12.0f, 0.0f}, 5.0f, 5.0f, 24.0f, kSides[l]);
    const uint32_t n = kRing[l];
    const float ring_r = 26.0f;
    const float seg = ring_r * std::tan(kTwoPi / static_cast<float>(n) / 2.0f) * 1.05f;
    for (uint32_t k = 0; k < n; ++k) {
      const float a = kTwoPi * static_cast<float>(k) / static_cast<float>(n);
      box(hull, {ring_r * std::cos(a), 0.0f, ring_r * std::sin(a)}, {2.5f, 2.0f, seg}, -a);
    }
    if (l < 3) {
      for (uint32_t k = 0; k < 4; ++k) {
        const float a = kTwoPi * static_cast<float>(k) / 4.0f;
        box(hull, {13.0f * std::cos(a), 0.0f, 13.0f * std::sin(a)}, {8.5f, 0.8f, 0.8f}, -a);
      }
    }
    box(panels, {0.0f, 17.0f, 0.0f}, {14.0f, 0.3f, 4.0f});
    box(panels, {0.0f, -17.0f, 0.0f}, {14.0f, 0.3f, 4.0f});
    if (l < 2) column(hull, {0.0f, -17.5f, 0.0f}, 0.6f, 0.6f, 35.0f, kSides[l]);
    return Pieces{{std::move(hull), 0}, {std::move(panels), 1}};
  });
  return pack;
}

// Broken hull pieces of lost ships, for the maps' debris fields; about 20 m across.
inline ShipPack derelict_pack() {
  ShipPack pack = new_pack("wreck", "scenery shapes: derelicts");
  pack.materials.push_back(plain({0.38f, 0.37f, 0.36f}, 0.7f, 0.7f));
  pack.materials.push_back(plain({0.55f, 0.22f, 0.12f}, 0.2f, 0.85f));
  const std::array<std::string, 2> names{"debris", "debris_v2"};
  for (uint32_t look = 0; look < names.size(); ++look) {
    add_model(pack, names[look], [&](size_t l) {
      // Plates and ribs scattered about the piece's middle; coarser levels keep the largest.
      constexpr std::array<size_t, 4> kPlates{9, 6, 4, 2};
      Shape hull, scorched;
      for (size_t k = 0; k < kPlates[l]; ++k) {
        const float fk = static_cast<float>(k) + 3.1f * static_cast<float>(look);
        const V3 at{6.0f * std::sin(1.3f * fk), 3.0f * std::cos(2.1f * fk), 5.0f * std::sin(0.7f * fk + 1.0f)};
        const float size = 8.0f / (1.0f + 0.25f * static_cast<float>(k));
        box(k % 3 == 2 ? scorched : hull, at, {size, 0.4f + 0.1f * size, size * 0.6f}, 0.9f * fk);
      }
      if (l < 2) {
        for (size_t k = 0; k < 4; ++k) {
          box(hull, {-8.0f + 5.0f * static_cast<float>(k), 0.0f, 0.0f}, {0.5f, 3.5f, 0.5f}, 0.3f * static_cast<float>(k));
        }
      }
      return Pieces{{std::move(hull), 0}, {std::move(scorched), 1}};
    });
  }
  return pack;
}

// An arena pylon: a lattice tower 200 m tall centred on its origin, drawn scaled to the map's size.
inline ShipPack pylon_pack() {
  ShipPack pack = new_pack("scenery", "scenery shapes: pylon tower");
  pack.materials.push_back(plain({0.6f, 0.64f, 0.7f}, 0.8f, 0.5f));
  pack.materials.push_back(plain({0.5f, 0.42f, 0.35f}, 0.6f, 0.6f));
  add_model(pack, "pylon_tower", [](size_t l) {
    constexpr float kHalf = 100.0f;
    constexpr float kT = 4.0f;
    constexpr std::array<uint32_t, 4> kCollars{9, 5, 3, 0};
    Shape body, bronze;
    box(body, {0.0f, 0.0f, 0.0f}, {0.35f * kT, kHalf, 0.35f * kT});
    if (l < 3) {
      for (const auto& [dx, dz] : std::array<std::pair<float, float>, 4>{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}}) {
        box(body, {dx * 1.15f * kT, 0.0f, dz * 1.15f * kT}, {0.16f * kT, kHalf, 0.16f * kT});
      }
    }
    const uint32_t collars = kCollars[l];
    for (uint32_t k = 0; k < collars; ++k) {
      const float y = -kHalf + 2.0f * kHalf * static_cast<float>(k) / static_cast<float>(collars - 1);
      box(bronze, {0.0f, y, 0.0f}, {1.45f * kT, 0.22f * kT, 1.45f * kT});
      if (l == 0) box(bronze, {0.0f, y, 0.0f}, {1.45f * kT, 0.22f * kT, 1.45f * kT}, kTwoPi / 8.0f);
    }
    box(body, {0.0f, -kHalf, 0.0f}, {2.1f * kT, 0.8f * kT, 2.1f * kT});
    box(body, {0.0f, kHalf, 0.0f}, {1.7f * kT, 0.5f * kT, 1.7f * kT});
    return Pieces{{std::move(body), 0}, {std::move(bronze), 1}};
  });
  return pack;
}

// The habitat's farm buildings, standing on their origin with +y up, in metres before the game's
// 1.8 scale: the barn (also every village house), a pair of silos and a tractor.
inline ShipPack habitat_pack() {
  ShipPack pack = new_pack("prop", "scenery shapes: habitat buildings");
  pack.materials.push_back(plain({0.82f, 0.8f, 0.74f}, 0.0f, 0.85f));
  pack.materials.push_back(plain({0.45f, 0.2f, 0.16f}, 0.1f, 0.7f));
  pack.materials.push_back(plain({0.2f, 0.2f, 0.22f}, 0.2f, 0.8f));
  add_model(pack, "barn_v1", [](size_t l) {
    Shape walls, roof_shape;
    box(walls, {0.0f, 4.5f, 0.0f}, {13.0f, 4.5f, 7.0f});
    roof(roof_shape, {0.0f, 9.0f, 0.0f}, 13.5f, 7.5f, l < 3 ? 5.0f : 4.0f);
    if (l < 2) box(walls, {13.2f, 3.0f, 0.0f}, {0.3f, 3.0f, 3.0f});
    return Pieces{{std::move(walls), 0}, {std::move(roof_shape), 1}};
  });
  add_model(pack, "kit_silo_pair", [](size_t l) {
    constexpr std::array<uint32_t, 4> kSides{20, 12, 8, 5};
    Shape silos, caps;
    for (const float x : {-4.5f, 4.5f}) {
      column(silos, {x, 0.0f, 0.0f}, 4.0f, 4.0f, 20.0f, kSides[l]);
      column(caps, {x, 20.0f, 0.0f}, 4.2f, 0.0f, 3.5f, kSides[l]);
    }
    if (l < 2) box(silos, {0.0f, 16.0f, 0.0f}, {4.5f, 0.4f, 0.6f});
    return Pieces{{std::move(silos), 0}, {std::move(caps), 1}};
  });
  add_model(pack, "kit_tractor", [](size_t l) {
    constexpr std::array<uint32_t, 4> kSides{14, 10, 6, 4};
    Shape body, wheels;
    box(body, {0.0f, 1.4f, 0.0f}, {1.8f, 0.7f, 0.9f});
    box(body, {-0.6f, 2.6f, 0.0f}, {0.7f, 0.6f, 0.8f});
    if (l < 3) {
      for (const auto& [x, z, r] : std::array<std::array<float, 3>, 4>{{{-1.1f, -1.0f, 0.9f}, {-1.1f, 1.0f, 0.9f},
                                                                         {1.3f, -0.9f, 0.55f}, {1.3f, 0.9f, 0.55f}}}) {
        // A wheel is a column turned on its side: built along y, then swapped into z.
        Shape w;
        column(w, {0.0f, -0.25f, 0.0f}, r, r, 0.5f, kSides[l]);
        // Swapping two axes mirrors the wheel, so each face turns over too.
        for (Tri& t : w) {
          for (V3* p : {&t.a, &t.b, &t.c}) *p = {(*p)[0] + x, (*p)[2] + r, (*p)[1] + z};
          std::swap(t.b, t.c);
        }
        wheels.insert(wheels.end(), w.begin(), w.end());
      }
    }
    return Pieces{{std::move(body), 1}, {std::move(wheels), 2}};
  });
  return pack;
}

// (file stem, pack) for every scenery pack the game ships, in the order they are written.
inline std::vector<std::pair<std::string, ShipPack>> scenery_packs() {
  std::vector<std::pair<std::string, ShipPack>> out;
  out.emplace_back("asteroids", asteroid_pack());
  out.emplace_back("derelicts", derelict_pack());
  out.emplace_back("habitat_buildings", habitat_pack());
  out.emplace_back("pylon_tower", pylon_pack());
  out.emplace_back("station", station_pack());
  return out;
}

}  // namespace hv::tools::scenery
