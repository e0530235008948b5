#include "tools/packtool/skyboxes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "hv_client/mesh/sky_writer.hpp"
#include "hv_client/mesh/skybox.hpp"
#include "hv_client/ui/picture.hpp"
#include "tools/packtool/pack_files.hpp"
#include "tools/packtool/texture_noise.hpp"
#include "tools/packtool/vec3.hpp"

namespace hv::tools::packtool {

namespace {

namespace fs = std::filesystem;
using namespace hv::client;

constexpr uint32_t kSkySeed = 106;
constexpr uint32_t kNebulaFaceSize = 128;
constexpr uint32_t kStarfieldFaceSize = 128;
// The nebula's clouds repeat every 256 texels along the faces laid side by side.
constexpr uint32_t kCloudTile = 256;

// The direction through texel (x, y) of cube face f (+X, -X, +Y, -Y, +Z, -Z), unit length.
V3 face_direction(size_t f, uint32_t x, uint32_t y, uint32_t size) {
  const float u = 2.0f * (static_cast<float>(x) + 0.5f) / static_cast<float>(size) - 1.0f;
  const float v = 2.0f * (static_cast<float>(y) + 0.5f) / static_cast<float>(size) - 1.0f;
  const V3 faces[6] = {{1, -v, -u}, {-1, -v, u}, {u, 1, v}, {u, -1, -v}, {u, -v, 1}, {-u, -v, -1}};
  return normalised(faces[f], {0, 0, 1});
}

// Six faces of stars on black, and, with `bands`, glowing nebula bands across the sky. Only sums,
// products and square roots, so every machine draws the same bytes.
std::array<RgbaImage, 6> draw_sky(uint32_t size, bool bands) {
  const V3 axis = normalised(V3{0.3f, 0.9f, 0.3f}, {0, 1, 0});
  std::array<RgbaImage, 6> faces;
  for (size_t f = 0; f < 6; ++f) {
    RgbaImage& img = faces[f];
    img.width = img.height = size;
    img.pixels.resize(size_t{size} * size * 4);
    for (uint32_t y = 0; y < size; ++y) {
      for (uint32_t x = 0; x < size; ++x) {
        const V3 d = face_direction(f, x, y, size);
        float r = 0.01f, g = 0.015f, b = 0.04f;
        if (bands) {
          const float across = dot(d, axis) / 0.4f;
          const float band = std::max(0.0f, 1.0f - across * across);
          const float cloud = 0.5f + 0.5f * noise(x + static_cast<uint32_t>(f) * size, y, 16, kSkySeed, kCloudTile);
          const float glow = band * band * cloud;
          r += 0.35f * glow;
          g += 0.12f * glow + 0.1f * glow * glow;
          b += 0.45f * glow;
        }
        const uint32_t h = hash2(x + static_cast<uint32_t>(f) * size, y, kSkySeed + 1);
        if ((h & 0x1FF) == 0) {
          const float star = 0.55f + static_cast<float>((h >> 9) & 0xFF) / 255.0f * 0.45f;
          r = std::max(r, star);
          g = std::max(g, star * 0.95f);
          b = std::max(b, star);
        }
        uint8_t* p = img.pixels.data() + (size_t{y} * size + x) * 4;
        p[0] = byte_of(r), p[1] = byte_of(g), p[2] = byte_of(b), p[3] = 255;
      }
    }
  }
  return faces;
}

}  // namespace

bool write_skyboxes(const fs::path& folder) {
  const std::vector<std::byte> pack = write_skybox_pack(draw_sky(kNebulaFaceSize, true));
  const fs::path pack_path = folder / "nebula" / kSkyPackName;
  if (auto check = parse_skybox_pack(pack); !check || !write_file(pack_path, pack)) {
    std::fprintf(stderr, "hv_packtool: cannot write %s\n", pack_path.c_str());
    return false;
  }
  std::printf("%s: %zu bytes\n", pack_path.c_str(), pack.size());
  const std::array<RgbaImage, 6> faces = draw_sky(kStarfieldFaceSize, false);
  for (size_t f = 0; f < faces.size(); ++f) {
    // The faces have no use for alpha: RGB keeps the files small.
    const std::vector<uint8_t> rgb = [&] {
      std::vector<uint8_t> out;
      for (size_t i = 0; i < faces[f].pixels.size(); i += 4) {
        out.insert(out.end(), faces[f].pixels.begin() + static_cast<std::ptrdiff_t>(i),
                   faces[f].pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
      }
      return out;
    }();
    const std::vector<std::byte> png = hv::ui::encode_png({{kStarfieldFaceSize, kStarfieldFaceSize, 8, hv::ui::PngKind::Rgb}, rgb, {}, {}});
    const fs::path path = folder / "starfield" / fmt::format("{}.png", kSkyFaceNames[f]);
    if (png.empty() || !write_file(path, png)) {
      std::fprintf(stderr, "hv_packtool: cannot write %s\n", path.c_str());
      return false;
    }
  }
  auto check = read_skybox_faces(folder / "starfield");
  if (!check) {
    std::fprintf(stderr, "hv_packtool: %s\n", check.error().c_str());
    return false;
  }
  std::printf("%s: 6 faces of %u pixels\n", (folder / "starfield").c_str(), kStarfieldFaceSize);
  return true;
}

int same_faces(const fs::path& a, const fs::path& b) {
  auto left = read_skybox_faces(a);
  auto right = read_skybox_faces(b);
  if (!left || !right) {
    std::fprintf(stderr, "hv_packtool: %s\n", (!left ? left.error() : right.error()).c_str());
    return 1;
  }
  if (left->face_size != right->face_size || left->levels != right->levels) {
    std::fprintf(stderr, "hv_packtool: the faces of %s and %s differ\n", a.c_str(), b.c_str());
    return 1;
  }
  return 0;
}

}  // namespace hv::tools::packtool
