// The pack tests' small kit: fixture files with their manifest entries, a scratch folder, and a pack
// source in process that hands out one link per file and streams a chosen body in small chunks.
#pragma once

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/packs/pack_files.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::client::pack_kit {

// The reference digest: the whole string hashed in one call, compared with streamed hashes and
// used for manifest entries and cache names.
inline std::string sha256_of(const std::string& bytes) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> d{};
  crypto_hash_sha256(d.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return to_hex_string(d);
}

// Bytes that differ from file to file and from position to position.
inline std::string pack_bytes(std::size_t size, char seed) {
  std::string out(size, '\0');
  // Byte k is (k*31 + seed*7) mod 256, so seed 1 gives 7, 38, 69, and the seeds shift files apart
  // by 7 at each position; size 0 gives an empty string.
  for (std::size_t k = 0; k < size; ++k) out[k] = static_cast<char>((k * 31 + static_cast<std::size_t>(seed) * 7) & 0xFF);
  return out;
}

inline PackEntry entry_for(std::string name, std::string cls, const std::string& bytes) {
  // The entry's digest and size come from the bytes themselves, so a download of exactly these
  // bytes passes its checks.
  return PackEntry{std::move(name), std::move(cls), sha256_of(bytes), bytes.size()};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // Parent folders are made first so fixtures can be written to nested paths; the temporary stream
  // is flushed when the statement ends.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline ino_t inode_of(const std::filesystem::path& path) {
  struct stat st {};
  // Returns 0 when stat fails. Tests compare inodes to see whether two paths are hard links to one
  // copy of the data.
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Every file under `root`, relative, sorted.
inline std::vector<std::string> files_under(const std::filesystem::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code form means a missing root gives an empty list instead of throwing, and an error
  // partway through ends the walk.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    // Folders are skipped, so empty folders left behind do not count.
    if (!it->is_directory()) out.push_back(std::filesystem::relative(it->path(), root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Links end in "/<name>", and download_pack takes that last segment as the key into bodies. A body
// is fed to the writer chunk bytes at a time, so 20 bytes with chunk 7 go as 7, 7 and 6, with
// before_chunk called for 0, 1 and 2. The cancel flag is ignored.
struct FakeSource final : PackSource {
  std::map<std::string, std::string> bodies;  // by file name
  std::optional<PackError> link_error;
  std::size_t chunk = 7;
  std::function<void(std::size_t chunk_index)> before_chunk;
  int link_calls = 0;
  std::vector<std::size_t> accepted;  // sizes of the chunks the writer took

  std::expected<std::string, PackError> request_pack_link(std::string_view name) override {
    ++link_calls;
    if (link_error) return std::unexpected(*link_error);
    return "https://store.invalid/" + std::string(name);
  }
  std::expected<void, PackError> download_pack(std::string_view address, const PackWriter& writer,
                                               const std::atomic<bool>*) override {
    // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole address is taken as the
    // name.
    const std::string name(address.substr(address.rfind('/') + 1));
    const auto it = bodies.find(name);
    if (it == bodies.end()) return std::unexpected(pack_error(net::errors::pack_missing, "HTTP 404"));
    const std::string& body = it->second;
    for (std::size_t at = 0, k = 0; at < body.size(); at += chunk, ++k) {
      if (before_chunk) before_chunk(k);
      const std::size_t n = std::min(chunk, body.size() - at);
      // A refused chunk ends the transfer as a write error and is not added to accepted.
      if (const auto refused = writer(std::span<const char>(body.data() + at, n))) return std::unexpected(pack_write_error(*refused));
      accepted.push_back(n);
    }
    return {};
  }
};

}  // namespace hv::client::pack_kit
