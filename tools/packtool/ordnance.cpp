#include "tools/packtool/ordnance.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "hv_client/mesh/glb_model.hpp"
#include "hv_client/mesh/glb_writer.hpp"
#include "hv_client/mesh/rgba_image.hpp"
#include "tools/packtool/pack_files.hpp"
#include "tools/packtool/texture_noise.hpp"
#include "tools/packtool/vec3.hpp"

namespace hv::tools::packtool {

namespace {

namespace fs = std::filesystem;
using namespace hv::client;

constexpr uint32_t kOrdnanceTextureSize = 128;
constexpr uint32_t kOrdnanceSides = 12;

// One ordnance model's shape and paint. The body is a ring of kOrdnanceSides corners at each of
// `rings` (z and radius, nose first: forward is -z); four fins at the tail, each a trapezoid given
// as (z, reach from the axis) at the leading root, trailing root, trailing tip and leading tip.
struct OrdnanceLook {
  std::string_view stem;
  uint32_t seed;
  std::array<float, 3> paint;   // the body colour
  std::array<float, 3> blotch;  // how far soft blotches move each channel
  std::array<float, 3> band;    // the warhead band's stripes, over near-black
  float metallic;
  float roughness;
  std::array<float, 3> motor;  // the motor disc's glow
  std::array<std::array<float, 2>, 8> rings;
  std::array<std::array<float, 2>, 4> fin;
};

constexpr std::array<OrdnanceLook, 4> kOrdnanceLooks = {{
    // A heavy missile: long and slender, pale grey with an orange band.
    {"ordnance_concussion", 119, {0.62f, 0.63f, 0.6f}, {0.04f, 0.04f, 0.04f}, {0.95f, 0.45f, 0.12f}, 0.35f, 0.45f,
     {3.0f, 1.4f, 0.5f},
     {{{-1.4f, 0.0f}, {-1.25f, 0.06f}, {-1.05f, 0.1f}, {-0.9f, 0.11f}, {1.1f, 0.11f}, {1.2f, 0.1f}, {1.3f, 0.08f},
       {1.33f, 0.07f}}},
     {{{0.8f, 0.11f}, {1.3f, 0.08f}, {1.33f, 0.3f}, {1.05f, 0.3f}}}},
    // A light missile: short and thin, blue-grey with a white band.
    {"ordnance_dart", 121, {0.36f, 0.42f, 0.5f}, {0.03f, 0.03f, 0.05f}, {0.92f, 0.92f, 0.9f}, 0.4f, 0.4f,
     {1.4f, 2.2f, 3.0f},
     {{{-0.8f, 0.0f}, {-0.7f, 0.04f}, {-0.55f, 0.065f}, {-0.45f, 0.07f}, {0.6f, 0.07f}, {0.68f, 0.06f},
       {0.74f, 0.05f}, {0.76f, 0.045f}}},
     {{{0.45f, 0.07f}, {0.74f, 0.05f}, {0.76f, 0.2f}, {0.6f, 0.2f}}}},
    // A small torpedo: a round body with a pointed nose and a tapered tail, dark grey-green with a
    // yellow hazard band.
    {"ordnance_torpedo", 117, {0.28f, 0.32f, 0.27f}, {0.05f, 0.05f, 0.04f}, {0.85f, 0.7f, 0.1f}, 0.3f, 0.55f,
     {3.0f, 1.6f, 0.6f},
     {{{-1.6f, 0.0f}, {-1.5f, 0.12f}, {-1.35f, 0.2f}, {-1.15f, 0.25f}, {1.0f, 0.25f}, {1.2f, 0.22f}, {1.35f, 0.15f},
       {1.4f, 0.12f}}},
     {{{0.7f, 0.24f}, {1.35f, 0.14f}, {1.4f, 0.5f}, {1.1f, 0.5f}}}},
    // A bomb: fat and blunt, olive with a red band, broad tail fins; its motor only a faint glow.
    {"ordnance_bomb", 123, {0.33f, 0.34f, 0.24f}, {0.05f, 0.05f, 0.03f}, {0.8f, 0.15f, 0.1f}, 0.2f, 0.65f,
     {0.8f, 0.4f, 0.2f},
     {{{-1.0f, 0.0f}, {-0.95f, 0.2f}, {-0.8f, 0.35f}, {-0.5f, 0.42f}, {0.4f, 0.42f}, {0.7f, 0.32f}, {0.9f, 0.18f},
       {0.95f, 0.12f}}},
     {{{0.4f, 0.4f}, {0.95f, 0.12f}, {1.05f, 0.7f}, {0.75f, 0.7f}}}},
}};

// The direction of a ring's corner k, at k * 30 degrees: exact on every machine (no sin or cos).
std::array<float, 2> ring_direction(uint32_t k) {
  const float h = std::sqrt(3.0f) * 0.5f;
  const std::array<float, 12> cosine = {1.0f, h, 0.5f, 0.0f, -0.5f, -h, -1.0f, -h, -0.5f, 0.0f, 0.5f, h};
  return {cosine[k % 12], cosine[(k + 9) % 12]};  // cos(a), and sin(a) as cos(a - 90 degrees)
}

// The paint with soft blotches and a little grain, the warhead band striped with black, and a few
// panel seams around the body.
RgbaImage draw_ordnance_texture(const OrdnanceLook& look) {
  const uint32_t size = kOrdnanceTextureSize;
  RgbaImage image;
  image.width = image.height = size;
  image.pixels.resize(size_t{size} * size * 4);
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      const float blotch = noise(x, y, 32, look.seed, size);
      const float grain = static_cast<float>(hash2(x, y, look.seed + 1) & 0xFF) / 255.0f - 0.5f;
      float r = look.paint[0] + look.blotch[0] * blotch, g = look.paint[1] + look.blotch[1] * blotch,
            b = look.paint[2] + look.blotch[2] * blotch;
      if (y < size / 8) {  // the warhead band, nearest the nose
        const bool stripe = ((x + y) / 8) % 2 == 0;
        r = stripe ? look.band[0] : 0.08f, g = stripe ? look.band[1] : 0.08f, b = stripe ? look.band[2] : 0.08f;
      }
      const bool seam = y % 32 == 31 || x % 64 == 0;
      const float shade = (seam ? 0.6f : 1.0f) + 0.04f * grain;
      uint8_t* p = image.pixels.data() + (size_t{y} * size + x) * 4;
      p[0] = byte_of(r * shade), p[1] = byte_of(g * shade), p[2] = byte_of(b * shade), p[3] = 255;
    }
  }
  return image;
}

PbrVertex ordnance_vertex(const V3& position, const V3& normal, float u, float v) {
  PbrVertex out;
  out.position = position;
  out.normal = normal;
  out.uv = {u, v};
  return out;
}

// Body and fins share the painted material; the motor disc glows without a texture.
GlbModel make_ordnance(const OrdnanceLook& look) {
  GlbModel model;
  GlbMaterial paint = glb_default_material();
  paint.base_colour = {1.0f, 1.0f, 1.0f, 1.0f};
  paint.metallic = look.metallic;
  paint.roughness = look.roughness;
  const RgbaImage texture = draw_ordnance_texture(look);
  paint.base_colour_texture = GlbTexture{texture.pixels, texture.width, texture.height};
  GlbMaterial motor = glb_default_material();
  motor.base_colour = {0.1f, 0.1f, 0.1f, 1.0f};
  motor.metallic = 0.0f;
  motor.emissive = look.motor;
  model.materials = {paint, motor, glb_default_material()};

  const auto& rings = look.rings;
  const float z_first = rings.front()[0], z_last = rings.back()[0];
  ModelPrimitive body;
  body.name = fmt::format("{}_body", look.stem.substr(look.stem.find('_') + 1));
  body.material = 0;
  for (size_t r = 0; r < rings.size(); ++r) {
    const auto [z, radius] = rings[r];
    // The ring's slope gives the normal its lean along z.
    const auto& before = rings[r == 0 ? 0 : r - 1];
    const auto& after = rings[std::min(r + 1, rings.size() - 1)];
    const float lean = -(after[1] - before[1]) / (after[0] - before[0]);
    for (uint32_t k = 0; k <= kOrdnanceSides; ++k) {
      const auto [c, s] = ring_direction(k);
      const V3 normal = normalised({c, s, lean}, {0, 0, -1});
      const float u = static_cast<float>(k) / static_cast<float>(kOrdnanceSides);
      const float v = (z - z_first) / (z_last - z_first);
      body.vertices.push_back(ordnance_vertex({c * radius, s * radius, z}, normal, u, v));
    }
  }
  const uint32_t row = kOrdnanceSides + 1;
  for (uint32_t r = 0; r + 1 < rings.size(); ++r) {
    for (uint32_t k = 0; k < kOrdnanceSides; ++k) {
      const uint32_t a = r * row + k, b = a + 1, c = a + row, d = c + 1;
      // Seen from outside, counter-clockwise.
      body.indices.insert(body.indices.end(), {a, c, b, b, c, d});
    }
  }
  // The fins: a thin trapezoid in each of the four planes through the axis, both faces drawn.
  for (uint32_t f = 0; f < 4; ++f) {
    const auto [c, s] = ring_direction(f * 3);
    const V3 out_dir{c, s, 0.0f};
    const V3 side{-s, c, 0.0f};
    for (const float facing : {1.0f, -1.0f}) {
      const auto first = static_cast<uint32_t>(body.vertices.size());
      for (const auto& [z, reach] : look.fin) {
        const V3 p{out_dir[0] * reach, out_dir[1] * reach, z};
        body.vertices.push_back(ordnance_vertex(p, {side[0] * facing, side[1] * facing, 0.0f}, 0.5f, 0.98f));
      }
      if (facing > 0.0f) {
        body.indices.insert(body.indices.end(), {first, first + 2, first + 1, first, first + 3, first + 2});
      } else {
        body.indices.insert(body.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
      }
    }
  }
  generate_glb_tangents(body.vertices, body.indices);
  model.primitives.push_back(std::move(body));

  ModelPrimitive glow;
  glow.name = fmt::format("{}_motor", look.stem.substr(look.stem.find('_') + 1));
  glow.material = 1;
  const float motor_radius = rings.back()[1];
  glow.vertices.push_back(ordnance_vertex({0, 0, z_last}, {0, 0, 1}, 0.5f, 0.5f));
  for (uint32_t k = 0; k < kOrdnanceSides; ++k) {
    const auto [c, s] = ring_direction(k);
    glow.vertices.push_back(
        ordnance_vertex({c * motor_radius, s * motor_radius, z_last}, {0, 0, 1}, 0.5f + 0.5f * c, 0.5f + 0.5f * s));
  }
  for (uint32_t k = 0; k < kOrdnanceSides; ++k) {
    glow.indices.insert(glow.indices.end(), {0, 1 + k, 1 + (k + 1) % kOrdnanceSides});
  }
  generate_glb_tangents(glow.vertices, glow.indices);
  model.primitives.push_back(std::move(glow));
  return model;
}

}  // namespace

bool write_ordnance(const fs::path& models) {
  for (const OrdnanceLook& look : kOrdnanceLooks) {
    const std::vector<std::byte> bytes = write_glb_model(make_ordnance(look));
    const fs::path path = models / "ordnance" / fmt::format("{}.glb", look.stem);
    // What the game will read, at the limits it reads ordnance with: a model it refuses is never written.
    auto check = read_glb_model(bytes, kGlbModelLimits);
    if (!check) {
      std::fprintf(stderr, "hv_packtool: %s: %s\n", path.c_str(), check.error().c_str());
      return false;
    }
    if (!write_model(path, bytes, check->primitives, fmt::format("{} primitives", check->primitives.size()))) {
      return false;
    }
  }
  return true;
}

}  // namespace hv::tools::packtool
