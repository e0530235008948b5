/*
 * Hashes text to lowercase hex, writes whole files through a temporary file beside the target, and
 * reports each written model. write_model calls write_file and prints its summary line only after
 * the rename succeeds.
 */
#include "tools/packtool/pack_files.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace hv::tools::packtool {

namespace fs = std::filesystem;
using client::ModelPrimitive;

std::string sha256_hex(std::string_view text) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  // The digest is 32 bytes, and each becomes two hex digits, so the result is always 64
  // characters.
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::string out;
  for (const unsigned char b : digest) out += fmt::format("{:02x}", b);
  return out;
}

bool write_file(const fs::path& path, const std::vector<std::byte>& bytes) {
  std::error_code ec;
  // Its error is not checked here; a folder that cannot be made shows up as the stream failing
  // below.
  fs::create_directories(path.parent_path(), ec);
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    // The inner scope closes the stream before the rename, so the file is complete when it is
    // moved over the target.
    if (!out) return false;
  }
  fs::rename(temporary, path, ec);
  return !ec;
}

bool write_model(const fs::path& path, const std::vector<std::byte>& bytes, std::span<const ModelPrimitive> primitives,
                 const std::string& what) {
  if (!write_file(path, bytes)) {
    std::fprintf(stderr, "hv_packtool: cannot write %s\n", path.c_str());
    return false;
  }
  size_t triangles = 0;
  // Each three indices make one triangle, so 36 indices count as 12.
  for (const ModelPrimitive& p : primitives) triangles += p.indices.size() / 3;
  std::printf("%s: %s, %zu triangles, %zu bytes\n", path.c_str(), what.c_str(), triangles, bytes.size());
  return true;
}

}  // namespace hv::tools::packtool
