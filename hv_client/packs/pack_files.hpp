// The steps of the pack job on files: checking a file against its manifest entry, the cached copy,
// installing a verified file under a temporary name, and a download that is size-guarded, hashed
// while it streams and renamed into place only once its length and SHA-256 are right.
//
// Every file written here first exists under a temporary name beside its destination, created
// exclusively and without following links (a link planted at that name cannot steer the write), and
// comes into place by rename; on any failure the temporary file is removed.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hv_client/packs/pack_manifest.hpp"
#include "hv_net/error_code.hpp"

namespace hv::client {

// The failure of one step: a row of the error registry and a detail (empty for the damaged,
// too-big, bad-entry and disk failures).
struct PackError {
  net::ErrorCodeEntry row = net::errors::internal;
  std::string detail;
  bool operator==(const PackError& o) const { return row.number == o.row.number && detail == o.detail; }
};
PackError pack_error(const net::ErrorCodeEntry& row, std::string detail = {});
// "HV-3009: The download store answered with an error. (HTTP 503)", or without " (...)" when the
// detail is empty.
std::string pack_error_line(const PackError& error);

// How a chunk writer refused a chunk.
enum class PackWriteFailure : std::uint8_t {
  too_big,    // more than the manifest says: the size guard
  cancelled,  // the job's cancel flag
  disk,       // the write itself failed
};
// The job's reading of a refused chunk: too_big is `pack_too_big`, cancelled `pack_interrupted`
// ("cancelled"), disk `pack_disk`.
PackError pack_write_error(PackWriteFailure failure);
using PackWriter = std::function<std::optional<PackWriteFailure>(std::span<const char> chunk)>;
using PackProgressFn = std::function<void(std::uint64_t bytes)>;

// The pack service: a link service that hands out one download address per file, and the store
// behind those addresses. Both calls block.
class PackSource {
 public:
  virtual ~PackSource() = default;
  virtual std::expected<std::string, PackError> request_pack_link(std::string_view name) = 0;
  // Streams the body into `writer` in chunks of at most 64 KiB. A raised `cancel` also ends a
  // transfer that is waiting for bytes.
  virtual std::expected<void, PackError> download_pack(std::string_view address, const PackWriter& writer,
                                                       const std::atomic<bool>* cancel) = 0;
};

// A regular file (not a link, not a folder) of exactly `bytes` bytes whose SHA-256 is the entry's.
bool pack_file_matches(const std::filesystem::path& path, const PackEntry& entry);
// The verified cached copy of the entry; an invalid file at the cache path is removed.
std::optional<std::filesystem::path> cached_pack_copy(const std::filesystem::path& cache, const PackEntry& entry);
// Puts a hard link to (or, failing that, a copy of) `source` at `destination` through a temporary
// name; `source` stays.
std::expected<void, PackError> install_pack_file(const std::filesystem::path& source,
                                                 const std::filesystem::path& destination);
// Downloads the entry to `destination` (see the file comment). `cancel` may be null.
std::expected<void, PackError> download_pack_file(const std::filesystem::path& destination, const PackEntry& entry,
                                                  PackSource& source, const PackProgressFn& progress,
                                                  const std::atomic<bool>* cancel);
// Makes the entry present at its place under `data`: from the verified cache copy, else by a
// download into the cache and an install from there, or, without a cache, by a download straight
// into place. The installed path.
std::expected<std::filesystem::path, PackError> fetch_pack_entry(const std::filesystem::path& data,
                                                                 const std::optional<std::filesystem::path>& cache,
                                                                 const PackEntry& entry, PackSource& source,
                                                                 const PackProgressFn& progress,
                                                                 const std::atomic<bool>* cancel);
// Cache seeding: true when the cache holds a file of the entry's size, or a verified installed
// file could be given a cache copy. Never downloads.
bool pack_entry_is_cached(const std::filesystem::path& data, const std::filesystem::path& cache,
                          const PackEntry& entry);

}  // namespace hv::client
