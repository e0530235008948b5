// The client's default sky: what a map without a pictured sky shows (a map that names no skybox,
// a skybox that cannot be had and no stars or sun to draw over a plain dome, or no map at all).
//
// It is the shipped backdrop's dome (a dark gradient to the horizon, two colour washes and the
// sun's glow) worked out texel by texel into a cube the skybox draws, so nothing of it is faceted:
// the backdrop mesh gives each of its 24 x 48 cells one colour, tiles some 70 pixels across in
// chase view. The skybox adds its own point stars, the sun's disc and the backdrop's planet as a
// body, and the scene keeps the default light.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "hv_client/mesh/procedural.hpp"
#include "hv_client/render/default_sky.hpp"
#include "hv_client/render/sky_build.hpp"

namespace hv::client {
namespace {

using Rgb = std::array<float, 3>;

// A smoothstep band about a direction, as the backdrop's washes and sun glow are given.
struct DomeBand {
  Rgb colour;
  Rgb toward;
  float from, to, strength;
};

// The shipped backdrop's dome (data/meshes/backdrop.json), its colours given as the mesh gives
// vertex colours: raised to the power 2.2 for linear light.
constexpr Rgb kDomeVoid = {0.004f, 0.005f, 0.012f};
constexpr Rgb kDomeInk = {0.035f, 0.04f, 0.07f};
constexpr float kDomeHorizonPower = 2.5f;
constexpr std::array<DomeBand, 2> kDomeWashes = {{
    {{0.1f, 0.04f, 0.12f}, {-0.6f, 0.2f, 0.5f}, 0.3f, 1.0f, 0.8f},
    {{0.03f, 0.06f, 0.1f}, {0.2f, -0.5f, 0.8f}, 0.5f, 1.0f, 0.6f},
}};
constexpr Rgb kDomeSunGlow = {1.0f, 0.75f, 0.45f};
constexpr float kDomeSunGlowFrom = 0.85f;
constexpr float kDomeSunGlowStrength = 1.5f;
// The mesh tints each cell by 0.92 + 0.16 x a hash; the cube takes the mean.
constexpr float kDomeTone = 1.0f;

// The backdrop's sun core (0.025 rad) as the skybox's disc, at the brightness of the shipped maps'.
constexpr float kDefaultDiscRadiusRad = 0.025f;
constexpr float kDefaultDiscIntensity = 3.0f;

Rgb unit(const Rgb& v) {
  const float len = std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
  if (!(len > 0.0f)) return {0.0f, 0.0f, 0.0f};
  return {v[0] / len, v[1] / len, v[2] / len};
}

float dot3(const Rgb& a, const Rgb& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

// The dome's colour along `d` (unit), before the mesh's power 2.2.
Rgb dome_colour(const Rgb& d, const Rgb& sun) {
  const float horizon = std::pow(1.0f - std::fabs(d[1]), kDomeHorizonPower);
  Rgb c{};
  for (size_t k = 0; k < 3; ++k) c[k] = kDomeVoid[k] + (kDomeInk[k] - kDomeVoid[k]) * horizon;
  const auto add_band = [&](const Rgb& colour, const Rgb& toward, float from, float to, float strength) {
    const float t = std::clamp((dot3(toward, d) - from) / (to - from), 0.0f, 1.0f);
    const float smooth = t * t * (3.0f - 2.0f * t);
    for (size_t k = 0; k < 3; ++k) c[k] += colour[k] * smooth * strength;
  };
  for (const DomeBand& w : kDomeWashes) add_band(w.colour, unit(w.toward), w.from, w.to, w.strength);
  add_band(kDomeSunGlow, sun, kDomeSunGlowFrom, 1.0f, kDomeSunGlowStrength);
  for (float& ch : c) ch *= kDomeTone;
  return c;
}

}  // namespace

DefaultSkyCube default_sky_cube() {
  const Vec3f sun_f = backdrop_sun_direction();
  const Rgb sun = unit({sun_f[0], sun_f[1], sun_f[2]});
  constexpr uint32_t e = kDefaultSkyEdge;
  constexpr size_t face_halves = size_t{e} * e * 4;
  DefaultSkyCube cube;
  cube.edge = e;
  cube.texels.resize(face_halves * 6);
  const uint16_t one = sky_half_from_float(1.0f);
  // A face each on six threads: 1.5 million texels take a single core some tens of milliseconds.
  std::array<std::jthread, 6> workers;
  for (uint32_t f = 0; f < 6; ++f) {
    workers[f] = std::jthread([&cube, &sun, one, f] {
      uint16_t* out = cube.texels.data() + face_halves * f;
      for (uint32_t y = 0; y < e; ++y) {
        const float t = (static_cast<float>(y) + 0.5f) / static_cast<float>(e) * 2.0f - 1.0f;
        for (uint32_t x = 0; x < e; ++x) {
          const float s = (static_cast<float>(x) + 0.5f) / static_cast<float>(e) * 2.0f - 1.0f;
          const Rgb c = dome_colour(sky_face_direction(f, s, t), sun);
          // The mesh's vertex colours become linear light by the power 2.2.
          for (size_t k = 0; k < 3; ++k) *out++ = sky_half_from_float(std::pow(std::max(c[k], 0.0f), 2.2f));
          *out++ = one;
        }
      }
    });
  }
  for (std::jthread& w : workers) w.join();
  return cube;
}

void default_sky_block(SkyBlock& block, Vec4f& sun_out) {
  const Vec3f sun_f = backdrop_sun_direction();
  const Rgb sun = unit({sun_f[0], sun_f[1], sun_f[2]});
  block = SkyBlock{};
  // The default light's hue (3.2, 2.976, 2.56), the colour of the backdrop's sun core.
  constexpr Rgb kHue = {1.0f, 0.93f, 0.8f};
  block.disc = {kHue[0] * kDefaultDiscIntensity, kHue[1] * kDefaultDiscIntensity, kHue[2] * kDefaultDiscIntensity, 0.0f};
  sun_out = {sun[0], sun[1], sun[2], std::cos(kDefaultDiscRadiusRad)};
  // The backdrop's planet, lit from the sun: its colours in linear light.
  sim::SkyBodyDef planet;
  planet.direction = unit({-0.5f, -0.15f, -0.85f});
  planet.radius_deg = 0.12f * 57.29578f;
  planet.day = {0.27f, 0.2f, 0.13f};
  planet.night = {0.0002f, 0.0003f, 0.0008f};
  planet.haze = {0.02f, 0.02f, 0.025f};
  planet.haze_width = 0.04f;
  fill_sky_body(std::span(block.bodies).first(kSkyBodyVectors), planet, sun);
}

}  // namespace hv::client
