/*
 * Reads the sky settings of a backdrop part from a JSON value and turns them into unlit, coloured
 * triangles. read_backdrop_sky calls one reader per section, in the order dome, stars, planet,
 * sun, and returns the first error it meets; the dome and planet are read only when their keys are
 * present. build_backdrop appends the dome, stars, planet and sun triangles, in that order, to one
 * list. It then touches only the vertices it added, zeroing their normals and converting their
 * colours to linear light. The dome and the planet both take their corners from SphereGrid, and
 * the same sun direction steers the dome's sun glow, the planet's lighting and the sun discs.
 */
#include "hv_client/mesh/backdrop.hpp"
#include "hv_client/mesh/readers.hpp"

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "hv_client/mesh/primitives.hpp"
#include "hv_client/mesh/vec3f.hpp"

namespace hv::client {

namespace {

using json::Value;

// Float values of pi, pi/2 and 2pi, used for the sphere and disc angles below.
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;
// Upper bound on the number of washes, checked before any wash is read; it must agree with the
// number in the error text.
constexpr size_t kMaxWashes = 16;

// Errors come out in reading order: the wash list and each wash first, then the sun_glow field
// names, then the scalar dome fields. A bad wash is therefore reported before a bad latitude
// count.
MeshResult<SkyDome> read_dome(const MeshReadContext& ctx, const Value& part, std::string_view place,
                              const Vec3f& sun) {
  const Value* dome = nullptr;
  // The list gives the field names the dome accepts.
  HV_READ(dome, read_sub_object(ctx, part, place, "dome",
                                {"latitudes", "longitudes", "void", "ink", "horizon_power", "washes", "sun_glow",
                                 "tone"}));
  const std::string at = field_place(place, "dome");
  SkyDome out;
  const Value* washes = nullptr;
  HV_READ(washes, require_field(ctx, *dome, at, "washes"));
  const std::string washes_at = field_place(at, "washes");
  const Value::Elements* list = washes->as_array();
  // A value that is not a list is rejected. An empty list is accepted and gives a dome with no
  // washes.
  if (list == nullptr) return std::unexpected(mesh_error(ctx, washes_at, "must be a list of washes"));
  if (list->size() > kMaxWashes) return std::unexpected(mesh_error(ctx, washes_at, "at most 16 washes"));
  for (size_t i = 0; i < list->size(); ++i) {
    const std::string wash_at = index_place(washes_at, i);
    const Value& wash = (*list)[i];
    // Each wash has its own `toward` direction, which read_colour_band uses as the band direction,
    // together with the colour, from, to and strength fields.
    auto checked = check_object_fields(ctx, wash, wash_at, {"colour", "toward", "from", "to", "strength"});
    if (!checked) return std::unexpected(std::move(checked.error()));
    Vec3f toward{};
    HV_READ(toward, read_direction_field(ctx, wash, wash_at, "toward"));
    SkyBand band;
    HV_READ(band, read_colour_band(ctx, wash, wash_at, toward));
    out.washes.push_back(band);
  }
  const Value* glow = nullptr;
  HV_READ(glow, require_field(ctx, *dome, at, "sun_glow"));
  const std::string glow_at = field_place(at, "sun_glow");
  // sun_glow takes no `toward`; its band direction is the mesh sun passed in, applied when the
  // band is read further down.
  auto checked = check_object_fields(ctx, *glow, glow_at, {"colour", "from", "to", "strength"});
  if (!checked) return std::unexpected(std::move(checked.error()));
  uint64_t whole = 0;
  // Latitudes range from 2 to 64 and longitudes from 3 to 64, so the narrowing casts cannot lose
  // bits and a grid has at least 2 x 3 cells.
  HV_READ(whole, read_whole_number_field(ctx, *dome, at, "latitudes", 2, 64));
  out.latitudes = static_cast<uint32_t>(whole);
  HV_READ(whole, read_whole_number_field(ctx, *dome, at, "longitudes", 3, 64));
  out.longitudes = static_cast<uint32_t>(whole);
  HV_READ(out.void_colour, read_colour_field(ctx, *dome, at, "void"));
  HV_READ(out.ink, read_colour_field(ctx, *dome, at, "ink"));
  // horizon_power is the exponent build_dome applies to the horizon weight; its range is 0.1 to 8.
  HV_READ(out.horizon_power, read_number_field(ctx, *dome, at, "horizon_power", 0.1f, 8.0f));
  HV_READ(out.sun_glow, read_colour_band(ctx, *glow, glow_at, sun));
  // The tone pair is a base followed by a spread; build_dome multiplies each cell's colour by base
  // + hash x spread.
  HV_READ(out.tone, read_pair_field(ctx, *dome, at, "tone"));
  return out;
}

// A count of 0 is accepted and produces no star triangles. The seed may take the full uint32
// range, so its cast is exact.
MeshResult<SkyStars> read_stars(const MeshReadContext& ctx, const Value& part, std::string_view place) {
  const Value* stars = nullptr;
  HV_READ(stars, read_sub_object(ctx, part, place, "stars",
                                 {"count", "seed", "radius", "size_min", "size_range", "bright_min", "bright_range",
                                  "colour", "warm_shift"}));
  const std::string at = field_place(place, "stars");
  SkyStars out;
  uint64_t whole = 0;
  HV_READ(whole, read_whole_number_field(ctx, *stars, at, "count", 0, 6000));
  out.count = static_cast<uint32_t>(whole);
  HV_READ(whole, read_whole_number_field(ctx, *stars, at, "seed", 0, 4294967295u));
  out.seed = static_cast<uint32_t>(whole);
  HV_READ(out.radius, read_number_field(ctx, *stars, at, "radius", 0.1f, 1.0f));
  HV_READ(out.size_min, read_number_field(ctx, *stars, at, "size_min", 0.0f, 0.1f));
  HV_READ(out.size_range, read_number_field(ctx, *stars, at, "size_range", 0.0f, 0.1f));
  HV_READ(out.bright_min, read_number_field(ctx, *stars, at, "bright_min", 0.0f, 4.0f));
  HV_READ(out.bright_range, read_number_field(ctx, *stars, at, "bright_range", 0.0f, 4.0f));
  HV_READ(out.colour, read_colour_field(ctx, *stars, at, "colour"));
  HV_READ(out.warm_shift, read_vec3_field(ctx, *stars, at, "warm_shift"));
  return out;
}

// The direction is normalised again in build_planet. A depth of at least 0.1 keeps the planet off
// the origin.
MeshResult<SkyPlanet> read_planet(const MeshReadContext& ctx, const Value& part, std::string_view place) {
  const Value* planet = nullptr;
  HV_READ(planet, read_sub_object(ctx, part, place, "planet",
                                  {"direction", "radius", "depth", "latitudes", "longitudes", "day", "night",
                                   "bands", "band_offset", "stripe"}));
  const std::string at = field_place(place, "planet");
  SkyPlanet out;
  uint64_t whole = 0;
  HV_READ(out.direction, read_direction_field(ctx, *planet, at, "direction"));
  HV_READ(out.radius, read_number_field(ctx, *planet, at, "radius", 0.0f, 1.0f));
  HV_READ(out.depth, read_number_field(ctx, *planet, at, "depth", 0.1f, 1.0f));
  HV_READ(whole, read_whole_number_field(ctx, *planet, at, "latitudes", 2, 64));
  out.latitudes = static_cast<uint32_t>(whole);
  HV_READ(whole, read_whole_number_field(ctx, *planet, at, "longitudes", 3, 64));
  out.longitudes = static_cast<uint32_t>(whole);
  HV_READ(out.day, read_colour_field(ctx, *planet, at, "day"));
  HV_READ(out.night, read_colour_field(ctx, *planet, at, "night"));
  HV_READ(out.bands, read_number_field(ctx, *planet, at, "bands", 1.0f, 16.0f));
  HV_READ(out.band_offset, read_number_field(ctx, *planet, at, "band_offset", -4.0f, 4.0f));
  HV_READ(out.stripe, read_pair_field(ctx, *planet, at, "stripe"));
  return out;
}

// The halo and the core are both read as glow layers. segments, from 3 to 64, is the number of fan
// triangles in each disc.
MeshResult<SkySun> read_sun(const MeshReadContext& ctx, const Value& part, std::string_view place) {
  const Value* sun = nullptr;
  HV_READ(sun, read_sub_object(ctx, part, place, "sun", {"halo", "core", "segments"}));
  const std::string at = field_place(place, "sun");
  SkySun out;
  uint64_t whole = 0;
  HV_READ(out.halo, read_glow_layer(ctx, *sun, at, "halo"));
  HV_READ(out.core, read_glow_layer(ctx, *sun, at, "core"));
  HV_READ(whole, read_whole_number_field(ctx, *sun, at, "segments", 3, 64));
  out.segments = static_cast<uint32_t>(whole);
  return out;
}


// A point of the unit sphere at latitude phi and longitude theta.
Vec3f sphere_point(float phi, float theta) {
  const float cp = std::cos(phi);
  // y is the up axis, so phi = -pi/2 gives the bottom pole (0, -1, 0) and phi = 0 gives the
  // equator.
  return {cp * std::cos(theta), std::sin(phi), cp * std::sin(theta)};
}

// The corners of every cell of a sphere of `rows` x `columns`, rows from the bottom pole up.
struct SphereGrid {
  // Number of latitude cells.
  uint32_t rows;
  uint32_t columns;
  std::vector<Vec3f> points;  // (rows + 1) x (columns + 1)

  // Row i lies at phi = -pi/2 + i*pi/t and column j at theta = j*2pi/c. Column c repeats column 0
  // at theta = 2pi, so at(i, j + 1) needs no wraparound. For example, t = 2 and c = 3 gives 3 rows
  // of 4 points at phi = -pi/2, 0 and pi/2. Every point of a pole row is the same point.
  SphereGrid(uint32_t t, uint32_t c) : rows(t), columns(c), points(static_cast<size_t>(t + 1) * (c + 1)) {
    for (uint32_t i = 0; i <= t; ++i) {
      const float phi = ((static_cast<float>(i) * kPi) / static_cast<float>(t)) + (-kHalfPi);
      for (uint32_t j = 0; j <= c; ++j) {
        const float theta = (static_cast<float>(j) * kTwoPi) / static_cast<float>(c);
        points[static_cast<size_t>(i) * (c + 1) + j] = sphere_point(phi, theta);
      }
    }
  }
  // Valid for i from 0 to rows and j from 0 to columns; the index is row-major with columns + 1
  // entries per row.
  const Vec3f& at(uint32_t i, uint32_t j) const { return points[static_cast<size_t>(i) * (columns + 1) + j]; }
};

float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// The normalised sum of a cell's four corners gives its central direction. The dome samples its
// colour at this direction and the planet lights the cell along it.
Vec3f cell_direction(const Vec3f& p00, const Vec3f& p01, const Vec3f& p11, const Vec3f& p10) {
  return v3::safe_normalise(v3::add(v3::add(v3::add(p00, p01), p11), p10));
}

// Each cell gets one flat colour and becomes two triangles that share the diagonal p00 to p11.
void build_dome(const SkyDome& dome, FlatTriangles& list) {
  const SphereGrid grid(dome.latitudes, dome.longitudes);
  const uint32_t columns = dome.longitudes;
  for (uint32_t i = 0; i < dome.latitudes; ++i) {
    for (uint32_t j = 0; j < columns; ++j) {
      const Vec3f &p00 = grid.at(i, j), &p01 = grid.at(i, j + 1), &p11 = grid.at(i + 1, j + 1),
                  &p10 = grid.at(i + 1, j);
      const Vec3f c = cell_direction(p00, p01, p11, p10);
      // The weight is 1 where the cell direction is horizontal and 0 at the poles. For example,
      // c.y = 0.5 with power 2 gives (0.5)^2 = 0.25.
      const float horizon = std::pow(1.0f - std::fabs(c[1]), dome.horizon_power);
      Colour colour{};
      for (size_t k = 0; k < 3; ++k) {
        // Blends from the void colour at the poles to ink at the horizon.
        colour[k] = dome.void_colour[k] + (dome.ink[k] - dome.void_colour[k]) * horizon;
      }
      auto add_band = [&](const SkyBand& band) {
        // t rises from 0 where the cell's dot with the band direction equals `from` to 1 where it
        // equals `to`, and is then smoothstepped. For example, from 0.2, to 0.6 and a dot of 0.4
        // give t = 0.5 and smooth = 0.5.
        const float t = clamp01((v3::dot(band.direction, c) - band.from) / (band.to - band.from));
        const float smooth = t * t * (3.0f - 2.0f * t);
        for (size_t k = 0; k < 3; ++k) colour[k] += band.colour[k] * smooth * band.strength;
      };
      // The washes and then the sun glow are added on top of the gradient, each scaled by its
      // strength.
      for (const SkyBand& wash : dome.washes) add_band(wash);
      add_band(dome.sun_glow);
      // The hash input depends only on the cell index, so a given grid gives each cell the same
      // tone on every build. The tone scales the colour after all the bands have been added.
      const float tone = dome.tone[0] + unit_hash(i * columns + j + 1u) * dome.tone[1];
      for (float& ch : colour) ch *= tone;
      emit_triangle(list, p00, p01, p11, colour, 0.0f);
      emit_triangle(list, p00, p11, p10, colour, 0.0f);
    }
  }
}

// Star k draws five hash values from inputs seed + 7k + 1 to seed + 7k + 5. The stride of 7 keeps
// one star's inputs apart from the next star's.
void build_stars(const SkyStars& stars, FlatTriangles& list) {
  auto g = [](uint32_t x) { return unit_hash(x * 0x9e3779b1u); };
  const float r_shell = stars.radius;
  for (uint32_t k = 0; k < stars.count; ++k) {
    const uint32_t n = stars.seed + 7u * k;
    const float u1 = g(n + 1), u2 = g(n + 2), u3 = g(n + 3), u4 = g(n + 4), u5 = g(n + 5);
    // A uniform y together with a uniform angle gives a direction spread evenly over the sphere; r
    // is the radius of that latitude circle.
    const float y = 2.0f * u1 - 1.0f;
    const float r = std::sqrt(1.0f - y * y);
    const float a = u2 * kTwoPi;
    const Vec3f d{r * std::cos(a), y, r * std::sin(a)};
    // Cubing u3 pulls most sizes toward size_min. For example, u3 = 0.5 adds only 0.125 of
    // size_range.
    const float size = u3 * u3 * u3 * stars.size_range + stars.size_min;
    // t and b span the plane at right angles to d, giving each star a small frame of its own.
    const Vec3f t = v3::safe_normalise(v3::cross(d, v3::reference_axis(d)));
    const Vec3f b = v3::cross(d, t);
    // The star is a small triangle with its apex 1.2 x size along b and its base 0.6 x size back,
    // with a half-width of size. It is scaled onto a shell of radius r_shell.
    const float up = 1.2f * size, down = 0.6f * size;
    Vec3f k1{}, k2{}, k3{};
    for (size_t c = 0; c < 3; ++c) {
      k1[c] = r_shell * (d[c] + up * b[c]);
      k2[c] = r_shell * (d[c] - size * t[c] - down * b[c]);
      k3[c] = r_shell * (d[c] + size * t[c] - down * b[c]);
    }
    const float bright = stars.bright_min + u5 * stars.bright_range;
    Colour colour{};
    // u4 sets how much of warm_shift tints this star. A negative shift can push a channel below
    // zero.
    for (size_t c = 0; c < 3; ++c) colour[c] = (stars.colour[c] + u4 * stars.warm_shift[c]) * bright;
    emit_triangle(list, k1, k2, k3, colour, 0.0f);
  }
}

// The unit grid is scaled by radius, moved to the unit direction, and the whole is scaled by
// depth. For example, radius 0.1 and depth 0.5 put a sphere of radius 0.05 at distance 0.5 along
// the direction.
void build_planet(const SkyPlanet& planet, const Vec3f& sun, FlatTriangles& list) {
  const SphereGrid grid(planet.latitudes, planet.longitudes);
  const Vec3f centre = v3::safe_normalise(planet.direction);
  auto place = [&](const Vec3f& p) { return v3::scale(v3::add(centre, v3::scale(p, planet.radius)), planet.depth); };
  for (uint32_t i = 0; i < planet.latitudes; ++i) {
    // The stripe factor is chosen once per latitude row, so it gives horizontal bands across the
    // planet.
    const float stripe = planet.stripe[0] + unit_hash(31u * i + 5u) * planet.stripe[1];
    for (uint32_t j = 0; j < planet.longitudes; ++j) {
      const Vec3f &p00 = grid.at(i, j), &p01 = grid.at(i, j + 1), &p11 = grid.at(i + 1, j + 1),
                  &p10 = grid.at(i + 1, j);
      const Vec3f n = cell_direction(p00, p01, p11, p10);
      // The sun's light in `bands` hard steps.
      const float lit = clamp01(std::floor(v3::dot(n, sun) * planet.bands + planet.band_offset) / planet.bands);
      Colour colour{};
      for (size_t k = 0; k < 3; ++k) {
        // Blends from night to the stripe-scaled day colour by the stepped light.
        colour[k] = planet.night[k] + (planet.day[k] * stripe - planet.night[k]) * lit;
      }
      emit_triangle(list, place(p00), place(p01), place(p11), colour, 0.0f);
      emit_triangle(list, place(p00), place(p11), place(p10), colour, 0.0f);
    }
  }
}

void build_sun(const SkySun& sun_discs, const Vec3f& s, FlatTriangles& list) {
  // The discs' frame is built around the world's up axis; a sun straight up or down has no
  // such frame, and x stands in for up there.
  Vec3f across = v3::cross(s, {0.0f, 1.0f, 0.0f});
  // The length test catches a sun parallel to the up axis, where the first cross product is zero.
  if (std::sqrt(v3::dot(across, across)) < 1e-6f) across = v3::cross(s, {1.0f, 0.0f, 0.0f});
  const Vec3f u = v3::safe_normalise(across);
  // If s has unit length, u and v are unit vectors at right angles to s and to each other.
  const Vec3f v = v3::cross(s, u);
  const float halo_radius = sun_discs.halo.radius;
  const uint32_t segments = sun_discs.segments;
  // The halo is emitted first, then the core. Each is a fan of `segments` triangles from the
  // centre out to the rim.
  for (const GlowLayer* layer : {&sun_discs.halo, &sun_discs.core}) {
    const Colour& e = layer->colour;
    // The halo fades to black at its edge; a core smaller than the halo keeps its colour to the rim.
    const Colour rim = layer->radius == halo_radius ? Colour{0.0f, 0.0f, 0.0f} : e;
    const Vec3f z = v3::scale(s, layer->depth);
    auto rim_point = [&](uint32_t j) {
      const float theta = (static_cast<float>(j) * kTwoPi) / static_cast<float>(segments);
      const Vec3f offset = v3::add(v3::scale(u, std::cos(theta)), v3::scale(v, std::sin(theta)));
      // Each rim point is the sun direction pushed by radius along the circle, renormalised and
      // scaled by depth, so the rim lies on the sphere of radius depth. At j = segments, theta is
      // 2pi and the last triangle closes onto the first rim point.
      return v3::scale(v3::safe_normalise(v3::add(s, v3::scale(offset, layer->radius))), layer->depth);
    };
    for (uint32_t j = 0; j < segments; ++j) {
      // The vertices are pushed one by one with their normal left empty; build_backdrop zeroes the
      // normal afterwards.
      list.push_back(FlatVertex{z, {}, {e[0], e[1], e[2], 0.0f}});
      list.push_back(FlatVertex{rim_point(j), {}, {rim[0], rim[1], rim[2], 0.0f}});
      list.push_back(FlatVertex{rim_point(j + 1), {}, {rim[0], rim[1], rim[2], 0.0f}});
    }
  }
}

}  // namespace

// The dome and the planet are read only when their keys exist, while the stars and the sun are
// read in every case. The sections are read in the order dome, stars, planet, sun, and the first
// failure is returned with its error unchanged.
MeshResult<BackdropSky> read_backdrop_sky(const MeshReadContext& ctx, const Value& part, std::string_view place,
                                          const Vec3f& sun) {
  BackdropSky sky;
  if (part.find("dome") != nullptr) {
    auto dome = read_dome(ctx, part, place, sun);
    if (!dome) return std::unexpected(std::move(dome.error()));
    sky.dome = std::move(*dome);
  }
  auto stars = read_stars(ctx, part, place);
  if (!stars) return std::unexpected(std::move(stars.error()));
  sky.stars = *stars;
  if (part.find("planet") != nullptr) {
    auto planet = read_planet(ctx, part, place);
    if (!planet) return std::unexpected(std::move(planet.error()));
    sky.planet = *planet;
  }
  auto sun_discs = read_sun(ctx, part, place);
  if (!sun_discs) return std::unexpected(std::move(sun_discs.error()));
  sky.sun = *sun_discs;
  return sky;
}

void build_backdrop(const BackdropSky& sky, const Vec3f& sun, FlatTriangles& list) {
  // Only the vertices from this index on are post-processed, so anything already in the list keeps
  // its normals and colours.
  const size_t first = list.size();
  if (sky.dome) build_dome(*sky.dome, list);
  build_stars(sky.stars, list);
  if (sky.planet) build_planet(*sky.planet, sun, list);
  build_sun(sky.sun, sun, list);
  for (size_t k = first; k < list.size(); ++k) {
    FlatVertex& vertex = list[k];
    vertex.normal = {0.0f, 0.0f, 0.0f};
    // The sky is authored in display colours and drawn in linear light. The power is taken in
    // double precision and rounded once, so every client stores the same correctly rounded
    // value (a plain sky of 0.5 stores 0.21763764). A star pushed below black by a negative warm
    // shift would give NaN here, so it is held at black.
    for (size_t c = 0; c < 3; ++c) {
      const float ch = vertex.color[c];
      vertex.color[c] = ch > 0.0f ? static_cast<float>(std::pow(static_cast<double>(ch), 2.2)) : 0.0f;
    }
  }
}

}  // namespace hv::client
