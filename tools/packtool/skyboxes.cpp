#include "tools/packtool/skyboxes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "hv_client/mesh/sky_writer.hpp"
#include "hv_client/mesh/skybox.hpp"
#include "tools/packtool/pack_files.hpp"
#include "tools/packtool/texture_noise.hpp"
#include "tools/packtool/vec3.hpp"

namespace hv::tools::packtool {

namespace {

namespace fs = std::filesystem;
using namespace hv::client;

// Texels a face side. The view's vertical field of view is 75 degrees in chase and 80 in the
// cockpit by default, 62 behind the menu and 50 at the narrowest; in a 1280 x 720 view one texel
// then spans 0.92, 0.84, 1.17 and 1.51 pixels at the middle of the view, so a bright texel reads as
// a point, never as a blurred square. A face of 512 would give 2.3 pixels behind the menu.
constexpr uint32_t kSkyFaceSize = 1024;

struct SkyLook {
  std::string_view folder;
  uint32_t seed;
  bool nebula;  // the glowing band of cloud across the sky
};
constexpr SkyLook kSkies[] = {{"nebula", 106, true}, {"starfield", 107, false}};

// Candidate stars a sky draws; about half land inside the unit ball and are kept.
constexpr uint32_t kStarCandidates = 2400;
// The brightest a star is stored: 0.9 in sRGB is 0.79 in linear light, under the sky shader's star
// ceiling and the bloom threshold, so a star never blooms into a blot.
constexpr float kStarPeak = 0.9f;

// The direction through the point (u, v), each -1..1, of cube face f (+X, -X, +Y, -Y, +Z, -Z), unit
// length; texel (x, y) of a face of n texels has its centre at u = 2 (x + 0.5) / n - 1.
V3 cube_direction(size_t f, float u, float v) {
  const V3 faces[6] = {{1, -v, -u}, {-1, -v, u}, {u, 1, v}, {u, -1, -v}, {u, -v, 1}, {-u, -v, -1}};
  return normalised(faces[f], {0, 0, 1});
}

// Where direction d meets the cube: its face and the face's (u, v), each -1..1, as cube_direction
// lays them out.
struct FacePoint {
  size_t face;
  float u, v;
};
FacePoint face_point(const V3& d) {
  const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
  if (ax >= ay && ax >= az) {
    return d[0] > 0 ? FacePoint{0, -d[2] / ax, -d[1] / ax} : FacePoint{1, d[2] / ax, -d[1] / ax};
  }
  if (ay >= az) return d[1] > 0 ? FacePoint{2, d[0] / ay, d[2] / ay} : FacePoint{3, d[0] / ay, -d[2] / ay};
  return d[2] > 0 ? FacePoint{4, d[0] / az, -d[1] / az} : FacePoint{5, -d[0] / az, -d[1] / az};
}

float unit_of(uint32_t h) { return static_cast<float>(h & 0xFFFF) / 65535.0f; }

// Smooth value noise from 0 to 1 on the unit lattice of 3-D space. The clouds are a function of the
// direction, not of a face's texels, so they run on across the cube's seams.
float value_noise(const V3& p, uint32_t seed) {
  const std::array<float, 3> cell{std::floor(p[0]), std::floor(p[1]), std::floor(p[2])};
  std::array<float, 3> s{};
  for (size_t a = 0; a < 3; ++a) {
    const float f = p[a] - cell[a];
    s[a] = f * f * (3.0f - 2.0f * f);
  }
  const auto at = [&](int dx, int dy, int dz) {
    const auto x = static_cast<uint32_t>(static_cast<int32_t>(cell[0]) + dx);
    const auto y = static_cast<uint32_t>(static_cast<int32_t>(cell[1]) + dy);
    const auto z = static_cast<uint32_t>(static_cast<int32_t>(cell[2]) + dz);
    return unit_of(hash2(x, y ^ (z * 0x9e3779b1u), seed));
  };
  const auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
  const float near = lerp(lerp(at(0, 0, 0), at(1, 0, 0), s[0]), lerp(at(0, 1, 0), at(1, 1, 0), s[0]), s[1]);
  const float far = lerp(lerp(at(0, 0, 1), at(1, 0, 1), s[0]), lerp(at(0, 1, 1), at(1, 1, 1), s[0]), s[1]);
  return lerp(near, far, s[2]);
}

// Five octaves from broad banks of cloud down to wisps a few dozen texels across; 0..1.
float clouds(const V3& d, uint32_t seed) {
  float sum = 0.0f, weight = 0.0f, amplitude = 1.0f, frequency = 2.5f;
  for (uint32_t octave = 0; octave < 5; ++octave) {
    sum += amplitude * value_noise({d[0] * frequency, d[1] * frequency, d[2] * frequency}, seed + octave);
    weight += amplitude;
    amplitude *= 0.55f;
    frequency *= 2.1f;
  }
  return sum / weight;
}

// The sky behind the stars: a dark blue-black, and for a nebula a band of glowing cloud about the
// great circle square to `axis`, torn by darker lanes. Colours are stored as they are shown (sRGB).
std::array<float, 3> background(const V3& d, const SkyLook& look) {
  std::array<float, 3> c{0.01f, 0.015f, 0.04f};
  if (!look.nebula) return c;
  const V3 axis = normalised(V3{0.3f, 0.9f, 0.3f}, {0, 1, 0});
  const float across = dot(d, axis) / 0.4f;
  const float band = std::max(0.0f, 1.0f - across * across);
  const float cloud = std::clamp(1.7f * clouds(d, look.seed) - 0.45f, 0.0f, 1.0f);
  const float lanes = std::clamp(2.2f * clouds(d, look.seed + 40) - 0.55f, 0.0f, 1.0f);
  const float glow = band * band * std::min(1.0f, (0.7f + 0.6f * cloud) * (0.7f + 0.3f * lanes));
  c[0] += 0.35f * glow;
  c[1] += 0.12f * glow + 0.1f * glow * glow;
  c[2] += 0.45f * glow;
  return c;
}

// Stars as round points a texel or two across, each drawn where its direction meets the cube. A
// star whose point would cross a face's edge is left out, so none is cut in half by a seam.
void draw_stars(std::array<RgbaImage, 6>& faces, const SkyLook& look) {
  const float size = static_cast<float>(kSkyFaceSize);
  for (uint32_t k = 0; k < kStarCandidates; ++k) {
    const uint32_t seed = look.seed + 1;
    const V3 p{2.0f * unit_of(hash2(k, 0, seed)) - 1.0f, 2.0f * unit_of(hash2(k, 1, seed)) - 1.0f,
               2.0f * unit_of(hash2(k, 2, seed)) - 1.0f};
    // Inside the ball (and away from its centre) the directions spread evenly over the sphere.
    const float r2 = dot(p, p);
    if (r2 > 1.0f || r2 < 0.01f) continue;
    const V3 d = normalised(p, {0, 0, 1});
    const uint32_t h = hash2(k, 3, seed);
    const float bright = unit_of(h);
    const float tint = static_cast<float>((h >> 16) & 0xFF) / 255.0f;
    // Most stars faint, a few bright; the bright ones a little wider.
    const float peak = kStarPeak * (0.3f + 0.7f * bright * bright * bright);
    const float radius = 1.1f + 0.5f * bright;
    const std::array<float, 3> colour{0.8f + 0.2f * tint, 0.88f - 0.03f * tint, 1.0f - 0.3f * tint};

    const FacePoint at = face_point(d);
    const float x = (at.u + 1.0f) * 0.5f * size - 0.5f;
    const float y = (at.v + 1.0f) * 0.5f * size - 0.5f;
    if (x - radius < 1.0f || y - radius < 1.0f || x + radius > size - 2.0f || y + radius > size - 2.0f) continue;
    RgbaImage& face = faces[at.face];
    for (auto ty = static_cast<uint32_t>(y - radius); ty <= static_cast<uint32_t>(y + radius) + 1; ++ty) {
      for (auto tx = static_cast<uint32_t>(x - radius); tx <= static_cast<uint32_t>(x + radius) + 1; ++tx) {
        const float dx = static_cast<float>(tx) - x, dy = static_cast<float>(ty) - y;
        const float fall = std::max(0.0f, 1.0f - (dx * dx + dy * dy) / (radius * radius));
        const float w = peak * fall * fall;
        uint8_t* texel = face.pixels.data() + (size_t{ty} * kSkyFaceSize + tx) * 4;
        for (size_t c = 0; c < 3; ++c) texel[c] = std::max(texel[c], byte_of(colour[c] * w));
      }
    }
  }
}

// Texels between the points the clouds are worked out at; the texels between are blended from the
// four around them. The finest clouds are a dozen texels across, so nothing is lost, and the points
// on a face's edges are the same directions as on the face beside it, so the seams stay closed.
constexpr uint32_t kBackgroundStep = 4;

// Only sums, products, square roots and floors, so every machine draws the same bytes.
std::array<RgbaImage, 6> draw_sky(const SkyLook& look) {
  constexpr uint32_t kPoints = kSkyFaceSize / kBackgroundStep + 1;
  std::vector<std::array<float, 3>> grid(size_t{kPoints} * kPoints);
  std::array<RgbaImage, 6> faces;
  for (size_t f = 0; f < 6; ++f) {
    for (uint32_t j = 0; j < kPoints; ++j) {
      for (uint32_t i = 0; i < kPoints; ++i) {
        const float u = 2.0f * static_cast<float>(i) / static_cast<float>(kPoints - 1) - 1.0f;
        const float v = 2.0f * static_cast<float>(j) / static_cast<float>(kPoints - 1) - 1.0f;
        grid[size_t{j} * kPoints + i] = background(cube_direction(f, u, v), look);
      }
    }
    RgbaImage& img = faces[f];
    img.width = img.height = kSkyFaceSize;
    img.pixels.resize(size_t{kSkyFaceSize} * kSkyFaceSize * 4);
    for (uint32_t y = 0; y < kSkyFaceSize; ++y) {
      const float gy = (static_cast<float>(y) + 0.5f) / static_cast<float>(kBackgroundStep);
      const auto j = static_cast<uint32_t>(gy);
      const float ty = gy - static_cast<float>(j);
      for (uint32_t x = 0; x < kSkyFaceSize; ++x) {
        const float gx = (static_cast<float>(x) + 0.5f) / static_cast<float>(kBackgroundStep);
        const auto i = static_cast<uint32_t>(gx);
        const float tx = gx - static_cast<float>(i);
        const auto& a = grid[size_t{j} * kPoints + i];
        const auto& b = grid[size_t{j} * kPoints + i + 1];
        const auto& c = grid[size_t{j + 1} * kPoints + i];
        const auto& d = grid[size_t{j + 1} * kPoints + i + 1];
        uint8_t* p = img.pixels.data() + (size_t{y} * kSkyFaceSize + x) * 4;
        for (size_t ch = 0; ch < 3; ++ch) {
          const float top = a[ch] + (b[ch] - a[ch]) * tx;
          const float bottom = c[ch] + (d[ch] - c[ch]) * tx;
          p[ch] = byte_of(top + (bottom - top) * ty);
        }
        p[3] = 255;
      }
    }
  }
  draw_stars(faces, look);
  return faces;
}

}  // namespace

bool write_skyboxes(const fs::path& folder) {
  for (const SkyLook& look : kSkies) {
    const std::vector<std::byte> pack = write_skybox_pack(draw_sky(look));
    const fs::path path = folder / look.folder / kSkyPackName;
    if (auto check = parse_skybox_pack(pack); !check || !write_file(path, pack)) {
      std::fprintf(stderr, "hv_packtool: cannot write %s\n", path.c_str());
      return false;
    }
    std::printf("%s: %u texels a face, %zu bytes\n", path.c_str(), kSkyFaceSize, pack.size());
  }
  return true;
}

}  // namespace hv::tools::packtool
