/*
 * Supplies the mesh data that has no definition file of its own. Engine exhaust positions are
 * registered per mesh name into a registry whose lists are never freed, and lookups fall back from
 * that registry to the catalog definition's `engines`, then to a fixed pair. The backdrop sun is
 * read from the catalog's `backdrop` entry. The dart, four-legged and planet-display meshes are
 * built in code. The display turns each segment into a unit great-circle arc once, shades a
 * longitude-latitude grid by the angle to the nearest arc, then scatters specks and streaks drawn
 * from one fixed random stream, so its output depends only on the segments.
 */
#include "hv_client/mesh/procedural.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "hv_client/mesh/primitives.hpp"
#include "hv_client/mesh/vec3f.hpp"
#include "hv_json/fatal.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {

// ---- engines ----

void EngineRegistry::register_points(std::string_view name, const std::map<std::string, Vec3f, std::less<>>& points) {
  // Collects exhaust_0, exhaust_1, ... up to the first index with no point: with exhaust_0,
  // exhaust_1 and exhaust_3 the list holds two points, and exhaust_3 is never looked up.
  std::vector<Vec3f> list;
  for (size_t k = 0;; ++k) {
    const auto it = points.find(fmt::format("exhaust_{}", k));
    if (it == points.end()) break;
    list.push_back(it->second);
  }
  // With no exhaust_0, any earlier registration under this name stays in place.
  if (list.empty()) return;
  // The lock covers only the store; the scan above reads the caller's map without it.
  const std::lock_guard lock(lock_);
  // A deque's push_back does not move existing elements, so spans already returned by find stay
  // valid; a repeated name then maps to the new list while the old list stays stored.
  lists_.push_back(std::move(list));
  by_name_.insert_or_assign(std::string(name), lists_.size() - 1);
}

std::span<const Vec3f> EngineRegistry::find(std::string_view name) const {
  // The span is returned after the lock is released; it stays valid because lists_ never loses an
  // element.
  const std::lock_guard lock(lock_);
  const auto it = by_name_.find(name);
  if (it == by_name_.end()) return {};
  return lists_[it->second];
}

std::span<const Vec3f> engine_positions(const EngineRegistry& registry, const MeshCatalog& catalog,
                                        std::string_view name) {
  // register_points never stores an empty list, so an empty span here means no registration, and
  // the catalog is tried next.
  if (const std::span<const Vec3f> registered = registry.find(name); !registered.empty()) return registered;
  const auto it = catalog.find(name);
  // A catalog definition with an empty `engines` list falls through to the default pair, as does a
  // name missing from the catalog.
  if (it != catalog.end() && !it->second.engines.empty()) return it->second.engines;
  return kDefaultEnginePositions;
}

namespace {
EngineRegistry& run_engines() {
  // Lives to the end of the process: the spans it hands out are kept by the engine effects.
  static EngineRegistry* registry = new EngineRegistry();
  return *registry;
}
}  // namespace

void register_mesh_engines(std::string_view name, const std::map<std::string, Vec3f, std::less<>>& points) {
  run_engines().register_points(name, points);
}

std::span<const Vec3f> mesh_engine_positions(std::string_view name) {
  // The registry is asked first; engine_positions then supplies the catalog and default fallbacks.
  if (const std::span<const Vec3f> registered = run_engines().find(name); !registered.empty()) return registered;
  return engine_positions(run_engines(), mesh_catalog(), name);
}

// ---- backdrop ----

std::optional<Vec3f> catalog_backdrop_sun(const MeshCatalog& catalog) {
  const auto it = catalog.find("backdrop");
  if (it == catalog.end()) return std::nullopt;
  // A `backdrop` entry whose sun_direction is empty also gives no sun.
  return it->second.sun_direction;
}

Vec3f backdrop_sun_direction() {
  const std::optional<Vec3f> sun = catalog_backdrop_sun(mesh_catalog());
  if (!sun) hv::fatal("no shipped backdrop with a sun_direction in data/meshes/backdrop.json");
  return *sun;
}

// ---- small meshes ----

FlatTriangles build_dart_mesh(float lift) {
  const Colour c{0.07f, 0.065f, 0.06f};
  // `l` is the fin tip height and `d` the height of the fin's middle corner: lift 1 gives l = 0.9
  // and d = 0.455, lift -1 gives l = -0.9 and d = -0.355.
  const float l = 0.9f * lift;
  const float d = 0.45f * l + 0.05f;
  FlatTriangles list;
  // Four body triangles, plus two fin faces per side emitted both ways, make 4 x 3 + 2 x 2 x 2 x 3
  // = 36 vertices.
  list.reserve(36);
  const Vec3f nose{0.0f, 0.0f, -0.7f}, tail{0.0f, 0.0f, 0.6f};
  const Vec3f p1{-0.16f, 0.0f, 0.1f}, p2{0.0f, 0.12f, 0.2f}, p3{0.16f, 0.0f, 0.1f};
  // The body is four faces joining nose and tail to the ridge p1, p2, p3, with no face between p1
  // and p3 underneath.
  emit_triangle(list, nose, p1, p2, c, 0.0f);
  emit_triangle(list, tail, p2, p1, c, 0.0f);
  emit_triangle(list, nose, p2, p3, c, 0.0f);
  emit_triangle(list, tail, p3, p2, c, 0.0f);
  // Fins are thin enough to be seen from both sides: each face once each way.
  auto both_sides = [&](const Vec3f& a, const Vec3f& b, const Vec3f& e) {
    const Vec3f n = v3::safe_normalise(v3::cross(v3::sub(b, a), v3::sub(e, a)));
    const Vec3f back{-n[0], -n[1], -n[2]};
    // The second copy reverses the winding and negates the normal, so the back face is lit as its
    // own side.
    for (const Vec3f* p : {&a, &b, &e}) list.push_back({*p, n, {c[0], c[1], c[2], 0.0f}});
    for (const Vec3f* p : {&a, &e, &b}) list.push_back({*p, back, {c[0], c[1], c[2], 0.0f}});
  };
  // s mirrors each fin across x = 0.
  for (const float s : {-1.0f, 1.0f}) {
    const Vec3f a{0.12f * s, 0.05f, -0.35f}, b{0.8f * s, d, -0.1f}, e{0.12f * s, 0.05f, 0.3f}, f{1.6f * s, l, 0.35f};
    both_sides(a, b, e);
    both_sides(b, f, e);
  }
  return list;
}

FlatTriangles build_four_legged_mesh() {
  const Colour dark{0.14f, 0.12f, 0.11f};
  FlatTriangles list;
  // Six boxes of 12 triangles, 36 vertices each.
  list.reserve(6 * 36);
  emit_box(list, {0.0f, 0.62f, 0.0f}, {0.36f, 0.3f, 0.62f}, {0.8f, 0.77f, 0.7f}, 0.0f);
  emit_box(list, {0.0f, 0.8f, -0.72f}, {0.14f, 0.15f, 0.2f}, dark, 0.0f);
  for (const Vec3f& leg : {Vec3f{-0.2f, 0.16f, -0.42f}, Vec3f{0.2f, 0.16f, -0.42f}, Vec3f{-0.2f, 0.16f, 0.42f},
                           Vec3f{0.2f, 0.16f, 0.42f}}) {
    emit_box(list, leg, {0.05f, 0.16f, 0.05f}, dark, 0.0f);
  }
  return list;
}

// ---- planet display ----

std::vector<Segment> collect_polyline_segments(std::span<const std::vector<Vec3f>> polylines) {
  std::vector<Segment> out;
  for (const std::vector<Vec3f>& line : polylines) {
    // A polyline of fewer than two points adds nothing, and no segment joins the end of one line
    // to the start of the next.
    for (size_t i = 0; i + 1 < line.size(); ++i) out.push_back({line[i], line[i + 1]});
  }
  return out;
}

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kProceduralTwoPi = 6.2831855f;
// Radius of the display shell, centred on the origin.
constexpr float kShellRadius = 1.7f;

// A segment with its ends and its great circle's axis made unit once.
struct ArcSegment {
  Vec3f a{};
  Vec3f b{};
  Vec3f n{};
  // False when the ends are parallel, opposite or zero, where a x b gives no axis; such a segment
  // is then measured by its ends alone.
  bool has_circle = false;
};

std::vector<ArcSegment> prepare(std::span<const Segment> segments) {
  std::vector<ArcSegment> out;
  out.reserve(segments.size());
  for (const Segment& s : segments) {
    ArcSegment arc;
    arc.a = v3::safe_normalise(s[0]);
    arc.b = v3::safe_normalise(s[1]);
    arc.n = v3::safe_normalise(v3::cross(arc.a, arc.b));
    arc.has_circle = arc.n[0] != 0.0f || arc.n[1] != 0.0f || arc.n[2] != 0.0f;
    out.push_back(arc);
  }
  return out;
}

// The nearest angle is the acos of the largest cosine (acos only falls), so one acos per direction
// serves every segment; a NaN cosine never wins, as a NaN angle never would.
float nearest_angle(std::span<const ArcSegment> arcs, const Vec3f& direction) {
  if (arcs.empty()) return kPi;
  const Vec3f v = v3::safe_normalise(direction);
  // Starting at -1 means a list whose every cosine is NaN still yields acos(-1) = pi.
  float best = -1.0f;
  for (const ArcSegment& s : arcs) {
    float c = 0.0f;
    bool on_arc = false;
    if (s.has_circle) {
      // p is v projected into the arc's plane and made unit, the nearest point of the full great
      // circle; it lies on the arc when it is at or past a and not past b, turning about n.
      const Vec3f p = v3::safe_normalise(v3::sub(v, v3::scale(s.n, v3::dot(v, s.n))));
      if (v3::dot(v3::cross(s.a, p), s.n) >= 0.0f && v3::dot(v3::cross(p, s.b), s.n) >= 0.0f) {
        // p and v are both unit, so their dot is the cosine of the angle from v to the arc.
        c = v3::dot(p, v);
        on_arc = true;
      }
    }
    // Off the arc, or with no circle, the nearer end counts; fmax returns the other operand when
    // one of them is NaN.
    if (!on_arc) c = std::fmax(v3::dot(v, s.a), v3::dot(v, s.b));
    // Rounding can push a dot of unit vectors just past plus or minus 1, which acos would turn
    // into NaN.
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    if (c > best) best = c;
  }
  return std::acos(best);
}

Vec3f direction_of(float lon, float lat) {
  // Longitude 0, latitude 0 faces -z; positive longitude turns toward +x, and latitude pi/2 points
  // to +y.
  const float cp = std::cos(lat);
  return {std::sin(lon) * cp, std::sin(lat), -std::cos(lon) * cp};
}

float smoothstep(float t) {
  // A NaN fails both comparisons and passes the clamp unchanged, so the next line sends it to 0.
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  if (t != t) t = 0.0f;
  return t * t * (3.0f - 2.0f * t);
}

float corner_value(std::span<const ArcSegment> arcs, float lon, float lat) {
  const float a = nearest_angle(arcs, direction_of(lon, lat));
  // Longitude and latitude, scaled by 40 and made integers, seed the brightness jitter j in [0,
  // 1).
  const int32_t x = sim::sat_cast<int32_t>(static_cast<double>(lon * 40.0f));
  const int32_t y = sim::sat_cast<int32_t>(static_cast<double>(lat * 40.0f));
  // Negative integers convert to uint32_t modulo 2^32, which is well defined.
  const uint32_t h = (static_cast<uint32_t>(x) * 7919u) ^ static_cast<uint32_t>(y);
  const float j = unit_hash(h);
  // A band along each line: the second factor rises from 0 at a = 0.028 to 1 at a = 0.04, the
  // first falls from 1 at 0.04 to 0 at 0.068, and 0.012 is the floor. At a = 0.05 with j = 0 the
  // first factor is 0.708, so 0.2 x 0.708 + 0.012 is about 0.154; on a line itself the value is
  // 0.012.
  return (0.2f + 0.08f * j) * (1.0f - smoothstep((a - 0.04f) / 0.028f)) * smoothstep((a - 0.028f) / 0.012f) + 0.012f;
}

FlatVertex shell_vertex(float lon, float lat, const Colour& c, float w) {
  const Vec3f d = direction_of(lon, lat);
  // The normal is left zero for every shell vertex.
  return {{kShellRadius * d[0], kShellRadius * d[1], kShellRadius * d[2]}, {0.0f, 0.0f, 0.0f}, {c[0], c[1], c[2], w}};
}

// The display's fixed random stream.
struct Stream {
  uint32_t state = 24997u;
  float next() {
    // The start state and the step are fixed, so every build draws the same sequence; adding or
    // removing a next() call shifts every later speck and streak.
    state += 0x9E3779B9u;
    return unit_hash(state);
  }
};

constexpr uint32_t kColumns = 84;
constexpr uint32_t kRows = 30;

// Columns span longitude -2.3 to 2.3 in 84 steps of about 0.0548 rad; rows span latitude -0.5 to
// 1.5 in 30 steps of about 0.0667 rad.
float grid_lon(uint32_t a) { return static_cast<float>(a) * 4.6f / 84.0f - 2.3f; }
float grid_lat(uint32_t i) { return static_cast<float>(i) * 2.0f / 30.0f - 0.5f; }

}  // namespace

float angle_to_nearest_segment(std::span<const Segment> segments, const Vec3f& direction) {
  // The arcs are prepared again on every call.
  const std::vector<ArcSegment> arcs = prepare(segments);
  return nearest_angle(arcs, direction);
}

std::array<float, 4> planet_display_cell_colour(const std::array<std::array<float, 2>, 4>& corners,
                                                std::span<const Segment> segments) {
  // These are the raw corner values, before grid_vertex maps them to a colour.
  const std::vector<ArcSegment> arcs = prepare(segments);
  std::array<float, 4> out{};
  for (size_t k = 0; k < 4; ++k) out[k] = corner_value(arcs, corners[k][0], corners[k][1]);
  return out;
}

FlatTriangles build_planet_display_mesh(std::span<const Segment> segments) {
  const std::vector<ArcSegment> arcs = prepare(segments);
  FlatTriangles list;
  // Upper bounds: 6 vertices per grid cell, 15 per speck and 6 per streak; skipped attempts add
  // nothing.
  list.reserve(kColumns * kRows * 6 + 420 * 15 + 170 * 6);

  // Neighbouring cells share their corners, so each grid point is shaded once.
  std::vector<float> value((kColumns + 1) * (kRows + 1));
  for (uint32_t a = 0; a <= kColumns; ++a) {
    // Index a x 31 + i over the 85 x 31 grid points.
    for (uint32_t i = 0; i <= kRows; ++i) value[a * (kRows + 1) + i] = corner_value(arcs, grid_lon(a), grid_lat(i));
  }
  auto grid_vertex = [&](uint32_t a, uint32_t i) {
    const float f = value[a * (kRows + 1) + i];
    // g darkens the colour from (0.15, 0.18, 0.23) at f of 0.05 or less to (0.012, 0.011, 0.012)
    // at f of 0.4 or more; w is 2 plus f clamped to [0, 1].
    const float g = smoothstep((f - 0.05f) / 0.35f);
    const float w = 2.0f + (f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f));
    return shell_vertex(grid_lon(a), grid_lat(i), {0.15f - 0.138f * g, 0.18f - 0.169f * g, 0.23f - 0.218f * g}, w);
  };
  for (uint32_t a = 0; a < kColumns; ++a) {
    for (uint32_t i = 0; i < kRows; ++i) {
      const FlatVertex c0 = grid_vertex(a, i), c1 = grid_vertex(a + 1, i), c2 = grid_vertex(a + 1, i + 1),
                       c3 = grid_vertex(a, i + 1);
      // Two triangles per cell, c0 c1 c2 and c0 c2 c3, with the vertices copied into each cell.
      for (const FlatVertex* v : {&c0, &c1, &c2, &c0, &c2, &c3}) list.push_back(*v);
    }
  }

  Stream rng;
  for (int attempt = 0; attempt < 420; ++attempt) {
    const float r1 = rng.next(), r2 = rng.next();
    // Centres fall in longitude [-2.2, 2.2) and latitude [-0.5, 1.35).
    const float lon = (2.0f * r1 - 1.0f) * 2.2f, lat = r2 * 1.85f - 0.5f;
    const float angle = nearest_angle(arcs, direction_of(lon, lat));
    // This skip comes before the acceptance draw, so a skipped attempt consumes fewer draws than a
    // tested one.
    if (angle < 0.03f) continue;
    // Specks crowd near the lines and thin out away from them.
    if (rng.next() > (1.0f - smoothstep((angle - 0.03f) / 0.15f)) * 0.95f + 0.05f) continue;
    const float r4 = rng.next(), r5 = rng.next();
    // Radius in [0.003, 0.025); the product of two draws makes small specks more common.
    const float radius = r4 * r5 * 0.022f + 0.003f;
    const float theta = rng.next() * kProceduralTwoPi;
    const float r7 = rng.next();
    const Colour colour = rng.next() < 0.7f ? Colour{0.012f, 0.011f, 0.012f} : Colour{0.3f, 0.27f, 0.22f};
    std::array<FlatVertex, 5> rim{};
    for (uint32_t k = 0; k < 5; ++k) {
      const float q = rng.next();
      // Each rim point sits at 0.6 to 1.4 times the radius, at five evenly spaced angles turned by
      // theta, giving an irregular pentagon in longitude-latitude space.
      const float rk = (q * 0.8f + 0.6f) * radius;
      const float ak = static_cast<float>(k) / 5.0f * kProceduralTwoPi + theta;
      rim[k] = shell_vertex(lon + rk * std::cos(ak), lat + rk * std::sin(ak), colour, 2.0f);
    }
    // The centre's w lies in [2.15, 2.4), while the rim's is 2.
    const FlatVertex centre = shell_vertex(lon, lat, colour, 2.0f + std::fmin(r7 * 0.25f + 0.15f, 1.0f));
    // A fan of five triangles around the centre.
    for (uint32_t k = 0; k < 5; ++k) {
      list.push_back(centre);
      list.push_back(rim[k]);
      list.push_back(rim[(k + 1) % 5]);
    }
  }

  for (int attempt = 0; attempt < 170; ++attempt) {
    const float r1 = rng.next(), r2 = rng.next();
    const float lon = (2.0f * r1 - 1.0f) * 2.2f, lat = r2 * 1.85f - 0.5f;
    // Streaks are kept only within 0.15 rad of a line.
    if (nearest_angle(arcs, direction_of(lon, lat)) > 0.15f) continue;
    const float theta = rng.next() * kPi;
    const float half = rng.next() * 0.05f + 0.015f;
    const float w = 2.0f + std::fmin(rng.next() * 0.18f + 0.18f, 1.0f);
    const float ux = std::cos(theta), uy = std::sin(theta);
    // (ux, uy) runs along the streak and (mx, my) is its perpendicular half-thickness of 0.0011,
    // so each streak is a thin quad 2 x half long, with half in [0.015, 0.065).
    const float mx = -std::sin(theta) * 0.0011f, my = std::cos(theta) * 0.0011f;
    const Colour colour{0.55f, 0.57f, 0.6f};
    const FlatVertex c0 = shell_vertex(lon - half * ux + mx, lat - half * uy + my, colour, w);
    const FlatVertex c1 = shell_vertex(lon + half * ux + mx, lat + half * uy + my, colour, w);
    const FlatVertex c2 = shell_vertex(lon + half * ux - mx, lat + half * uy - my, colour, w);
    const FlatVertex c3 = shell_vertex(lon - half * ux - mx, lat - half * uy - my, colour, w);
    for (const FlatVertex* v : {&c0, &c1, &c2, &c0, &c2, &c3}) list.push_back(*v);
  }
  return list;
}

}  // namespace hv::client
