// Skyboxes: a folder named after the sky holding either a packed cube map "sky.hvsky" (BC7 sRGB
// blocks with the whole mip chain, uploaded as it stands) or six PNG faces px, nx, py, ny, pz, nz
// (decoded to RGBA8, one level). Every error text starts with the path of the file concerned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::client {

struct SkyboxImages {
  std::vector<std::vector<uint8_t>> levels;  // each the six faces of one level back to back
  uint32_t face_size = 0;                    // the side of level 0 in pixels
  bool block_compressed = false;

  bool operator==(const SkyboxImages&) const = default;
};

inline constexpr std::string_view kSkyPackName = "sky.hvsky";
inline constexpr uint32_t kSkyPackVersion = 1;
inline constexpr size_t kSkyPackHeaderBytes = 16;
inline constexpr uint32_t kMaxSkyFaceSize = 4096;
// The face names in cube-face order (+X, -X, +Y, -Y, +Z, -Z); a face file is "<name>.png".
inline constexpr std::array<std::string_view, 6> kSkyFaceNames = {"px", "nx", "py", "ny", "pz", "nz"};
// What one decoded face may cost, and so also the largest face file read.
inline constexpr uint64_t kSkyFaceMemoryLimit = 67'108'864;

// The bytes of level `level` of a pack of face size `face_size`: six faces of 4 x 4 blocks.
uint64_t sky_pack_level_bytes(uint32_t face_size, uint32_t level);
// floor(log2(face_size)) + 1.
uint32_t sky_pack_mip_count(uint32_t face_size);

// The whole length a pack's 16-byte header promises, or the message (without a path) for a header
// that cannot be a pack.
std::expected<uint64_t, std::string> sky_pack_length(std::span<const std::byte> header);
// A whole pack file already in memory; the message has no path.
std::expected<SkyboxImages, std::string> parse_skybox_pack(std::span<const std::byte> file);

// The file's header is read first, and the file is read only when its size matches the header.
std::expected<SkyboxImages, std::string> read_skybox_pack(const std::filesystem::path& file);
std::expected<SkyboxImages, std::string> read_skybox_faces(const std::filesystem::path& folder);
// The pack when the folder holds a regular file "sky.hvsky", else the PNG faces.
std::expected<SkyboxImages, std::string> load_skybox_images(const std::filesystem::path& folder);

struct SkyFace {
  std::vector<uint8_t> pixels;  // RGBA8
  uint32_t side = 0;
};
// One face's PNG bytes as RGBA8 under the faces' rules (square, 8-bit, no palette, `side` pixels
// unless `side` is 0); the message has no path.
std::expected<SkyFace, std::string> decode_sky_face(std::span<const std::byte> png, uint32_t side);

}  // namespace hv::client
