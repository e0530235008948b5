/*
 * Builds a sky pack in memory. It checks that all six faces are square with the same side, encodes
 * each as Bc7Srgb, then writes a 16-byte header followed by level 0 of all six faces, then level 1
 * of all six, and so on through `sky_pack_mip_count` levels.
 */
#include "hv_client/mesh/sky_writer.hpp"

#include <cstring>

#include "hv_client/mesh/skybox.hpp"

namespace hv::client {

std::vector<std::byte> write_skybox_pack(const std::array<RgbaImage, 6>& faces) {
  const uint32_t size = faces[0].width;
  if (size == 0 || size > kMaxSkyFaceSize || size % 4 != 0) return {};
  std::array<PackTexture, 6> encoded;
  for (size_t f = 0; f < faces.size(); ++f) {
    if (faces[f].width != size || faces[f].height != size) return {};
    encoded[f] = encode_pack_texture(faces[f], PackTextureFormat::Bc7Srgb);
  }
  const uint32_t header[4] = {0, kSkyPackVersion, size, sky_pack_mip_count(size)};
  std::vector<std::byte> out(sizeof header);
  std::memcpy(out.data(), header, sizeof header);
  // The first word is written as zero and then replaced by the magic bytes, so all four words go
  // in with one copy.
  std::memcpy(out.data(), "HVSK", 4);
  for (uint32_t level = 0; level < header[3]; ++level) {
    for (const PackTexture& face : encoded) {
      const auto bytes = std::as_bytes(std::span(face.levels[level]));
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
  }
  return out;
}

}  // namespace hv::client
