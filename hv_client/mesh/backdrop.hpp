// The backdrop sky part of a `backdrop` mesh: a dome with a vertical gradient, colour washes and a
// sun glow; a seeded star field; an optional planet lit in hard steps; and the sun as a halo and a
// core disc. Everything sits in and on the unit sphere around the mesh origin and is unlit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "hv_client/mesh/flat_vertex.hpp"
#include "hv_client/mesh/readers.hpp"
#include "hv_json/value.hpp"

namespace hv::client {

struct SkyDome {
  uint32_t latitudes = 2;
  uint32_t longitudes = 3;
  Colour void_colour{};  // toward the poles (the document's `void`)
  Colour ink{};          // at the horizon
  float horizon_power = 1.0f;
  std::vector<SkyBand> washes;
  SkyBand sun_glow;
  std::array<float, 2> tone{1.0f, 0.0f};
};

struct SkyStars {
  uint32_t count = 0;
  uint32_t seed = 0;
  float radius = 1.0f;
  float size_min = 0.0f;
  float size_range = 0.0f;
  float bright_min = 0.0f;
  float bright_range = 0.0f;
  Colour colour{};
  Vec3f warm_shift{};
};

struct SkyPlanet {
  Vec3f direction{};
  float radius = 0.0f;
  float depth = 1.0f;
  uint32_t latitudes = 2;
  uint32_t longitudes = 3;
  Colour day{};
  Colour night{};
  float bands = 1.0f;
  float band_offset = 0.0f;
  std::array<float, 2> stripe{1.0f, 0.0f};
};

struct SkySun {
  GlowLayer halo;
  GlowLayer core;
  uint32_t segments = 3;
};

struct BackdropSky {
  std::optional<SkyDome> dome;
  SkyStars stars;
  std::optional<SkyPlanet> planet;
  SkySun sun;
};

// Reads the sky settings of the backdrop part `part` at `place`; `sun` is the mesh's unit sun
// direction, which the sun glow band follows.
MeshResult<BackdropSky> read_backdrop_sky(const MeshReadContext& ctx, const json::Value& part, std::string_view place,
                                          const Vec3f& sun);

// Appends the sky's triangles: 2 x rows x columns for the dome and for the planet, one per star,
// 2 x segments for the sun. Every vertex gets a zero normal and its colour channels raised to the
// power 2.2; no vertex holds a value that is not finite.
void build_backdrop(const BackdropSky& sky, const Vec3f& sun, FlatTriangles& list);

}  // namespace hv::client
