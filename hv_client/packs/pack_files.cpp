/*
 * Puts pack files in place on POSIX. A file is checked with lstat, its length and a streamed
 * libsodium SHA-256 against its entry. It is then installed or downloaded under a temporary name,
 * created exclusively beside its destination, and renamed over it. Fd and TempFile hold the
 * descriptor and the temporary name, so every early return closes the one and unlinks the other;
 * setting `keep` after a successful rename leaves the file where it is. fetch_pack_entry chains
 * the steps: the cache path is checked first and downloaded into when its copy is missing, then
 * the data path is filled from it by install_pack_file; without a cache the download goes straight
 * to the data path.
 */
#include "hv_client/packs/pack_files.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "hv_client/packs/pack_hasher.hpp"

namespace hv::client {

namespace fs = std::filesystem;

namespace {

// Buffer size for the copy and hash loops; 64 KiB, the same bound as the chunks PackSource hands
// to a writer.
constexpr std::size_t kPackBufferBytes = 64 * 1024;
// A clash with an existing name takes the next number; this many clashes in a row means someone is
// planting files faster than we count, and the write fails.
constexpr int kTempAttempts = 64;

// An open descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  // The source is left at -1, so only one owner ever closes the descriptor.
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      // The held descriptor is closed before another is taken, so moving into a live Fd does not
      // leak it.
      close();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { close(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Hands the descriptor out without closing it, for callers that close it themselves and check
  // the result.
  int release() { return std::exchange(fd_, -1); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A temporary file removed when it goes, unless it was renamed into place.
struct TempFile {
  fs::path path;
  Fd fd;
  bool keep = false;
  TempFile() = default;
  // A moved-from file names nothing, so only the last owner removes it.
  TempFile(TempFile&& o) noexcept : path(std::exchange(o.path, {})), fd(std::move(o.fd)), keep(o.keep) {}
  TempFile& operator=(TempFile&& o) noexcept {
    if (this != &o) {
      drop();
      path = std::exchange(o.path, {});
      fd = std::move(o.fd);
      keep = o.keep;
    }
    return *this;
  }
  ~TempFile() { drop(); }
  // Closes before unlinking; clearing the path makes a second drop (the destructor after a
  // move-assign) do nothing.
  void drop() {
    fd.close();
    if (!keep && !path.empty()) ::unlink(path.c_str());
    path.clear();
  }
};

// The name joins the destination's filename, the process id and a fresh counter value, so parallel
// jobs and processes rarely pick the same one; staying in the destination's folder keeps the later
// rename on one filesystem.
fs::path temp_path_for(const fs::path& destination) {
  return destination.parent_path() /
         pack_temp_name(destination.filename().string(), static_cast<long>(::getpid()), take_pack_temp_number());
}

// A fresh temporary file beside `destination`, created here and now: never an existing file or link.
std::optional<TempFile> create_temp(const fs::path& destination) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    TempFile t;
    t.path = temp_path_for(destination);
    // O_CREAT with O_EXCL fails with EEXIST when anything, a symlink included, already has that
    // name, so the descriptor always refers to a file created by this call.
    t.fd = Fd(::open(t.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (t.fd.ok()) return t;
    // Cleared before `t` goes, so its drop does not unlink a file someone else created.
    t.path.clear();  // not ours: never removed
    // Any error other than a name clash (no permission, missing folder, full disk) would repeat
    // under every name, so the attempt fails at once.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// A hard link to `source` under a fresh temporary name beside `destination`.
std::optional<TempFile> link_temp(const fs::path& source, const fs::path& destination) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    TempFile t;
    t.path = temp_path_for(destination);
    // link fails across filesystems or where hard links are not supported; install_pack_file then
    // falls back to a copy.
    if (::link(source.c_str(), t.path.c_str()) == 0) return t;
    t.path.clear();
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool write_bytes(int fd, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // An interrupted write is retried; a write of zero bytes counts as failure so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // After a short write, only the bytes not yet written are sent again.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool make_parent(const fs::path& destination) {
  std::error_code ec;
  fs::create_directories(destination.parent_path(), ec);
  // The is_directory check makes sure the parent really is a folder before anything is created in
  // it.
  return !ec && fs::is_directory(destination.parent_path(), ec);
}

bool copy_into(const fs::path& source, int out) {
  // O_NOFOLLOW refuses a source that is itself a symlink.
  Fd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.ok()) return false;
  std::vector<char> buffer(kPackBufferBytes);
  while (true) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // End of file: the caller still closes `out` and checks that close.
    if (n == 0) return true;
    if (!write_bytes(out, std::span<const char>(buffer.data(), static_cast<std::size_t>(n)))) return false;
  }
}

std::string sha256_hex(crypto_hash_sha256_state& state) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  // Finalising consumes the state, which must not be updated afterwards.
  crypto_hash_sha256_final(&state, digest.data());
  return to_hex_string(digest);
}

}  // namespace

PackError pack_error(const net::ErrorCodeEntry& row, std::string detail) { return PackError{row, std::move(detail)}; }

PackError pack_write_error(PackWriteFailure failure) {
  switch (failure) {
    case PackWriteFailure::too_big: return pack_error(net::errors::pack_too_big);
    case PackWriteFailure::cancelled: return pack_error(net::errors::pack_interrupted, "cancelled");
    case PackWriteFailure::disk: break;
  }
  return pack_error(net::errors::pack_disk);
}

std::string pack_error_line(const PackError& e) {
  return e.detail.empty() ? net::error_code_line(e.row) : net::error_code_line_with_detail(e.row, e.detail);
}

bool pack_file_matches(const fs::path& path, const PackEntry& entry) {
  struct stat st {};
  // lstat, so a symlink to a correct file does not match; the size is compared before hashing, so
  // a file of the wrong length is never read.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) != entry.bytes) return false;
  Fd in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.ok()) return false;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<char> buffer(kPackBufferBytes);
  while (true) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                              static_cast<unsigned long long>(n));
  }
  return same_digest_text(sha256_hex(state), entry.sha256);
}

std::optional<fs::path> cached_pack_copy(const fs::path& cache, const PackEntry& entry) {
  auto path = pack_cache_path(cache, entry);
  if (!path) return std::nullopt;
  if (pack_file_matches(*path, entry)) return path;
  struct stat st {};
  // lstat first, so unlink is tried only on a name that exists, whatever it is; the unlink result
  // is not checked.
  if (::lstat(path->c_str(), &st) == 0) ::unlink(path->c_str());
  return std::nullopt;
}

std::expected<void, PackError> install_pack_file(const fs::path& source, const fs::path& destination) {
  const PackError disk = pack_error(net::errors::pack_disk);
  if (!make_parent(destination)) return std::unexpected(disk);
  // A hard link copies no bytes and leaves the cache and data paths sharing one file; only when
  // linking fails is the file copied.
  std::optional<TempFile> t = link_temp(source, destination);
  if (!t) {
    t = create_temp(destination);
    // The close goes through release so its result is checked: a write error reported at close
    // fails the install before any rename.
    if (!t || !copy_into(source, t->fd.get()) || ::close(t->fd.release()) != 0) return std::unexpected(disk);
  }
  // rename replaces an existing destination in one step; on failure, `t` going out of scope
  // unlinks the temporary file.
  if (::rename(t->path.c_str(), destination.c_str()) != 0) return std::unexpected(disk);
  // After the rename the temporary name is gone, and `keep` stops drop from unlinking that path.
  t->keep = true;
  return {};
}

std::expected<void, PackError> download_pack_file(const fs::path& destination, const PackEntry& entry,
                                                  PackSource& source, const PackProgressFn& progress,
                                                  const std::atomic<bool>* cancel) {
  if (!make_parent(destination)) return std::unexpected(pack_error(net::errors::pack_disk));
  // The link is asked for before any temporary file exists, so a refusal by the service leaves
  // nothing on disk.
  auto link = source.request_pack_link(entry.name);
  if (!link) return std::unexpected(std::move(link.error()));

  // Run as a lambda so the TempFile is destroyed, and its file unlinked, before the destination is
  // looked at again below.
  const auto outcome = [&]() -> std::expected<void, PackError> {
    std::optional<TempFile> t = create_temp(destination);
    if (!t) return std::unexpected(pack_error(net::errors::pack_disk));
    PackHasher hasher;
    std::uint64_t written = 0;
    const int fd = t->fd.get();
    const PackWriter writer = [&](std::span<const char> chunk) -> std::optional<PackWriteFailure> {
      // Checked on every chunk, so a raised flag stops the transfer at its next chunk.
      if (cancel != nullptr && cancel->load()) return PackWriteFailure::cancelled;
      // Compared without adding, so no size can wrap past the guard.
      if (chunk.size() > entry.bytes - written) return PackWriteFailure::too_big;
      if (!write_bytes(fd, chunk)) return PackWriteFailure::disk;
      // Hashed after the write succeeds; the hasher refuses only when cancel is raised while it
      // waits for a free buffer.
      if (!hasher.add(chunk, cancel)) return PackWriteFailure::cancelled;
      written += chunk.size();
      if (progress) progress(chunk.size());
      return std::nullopt;
    };
    // The source's own error is returned unchanged, and the temporary file is removed.
    if (auto got = source.download_pack(*link, writer, cancel); !got) return std::unexpected(std::move(got.error()));
    // The length check catches a body that ended early; finish waits until every chunk has been
    // hashed.
    if (written != entry.bytes || !same_digest_text(to_hex_string(hasher.finish()), entry.sha256))
      return std::unexpected(pack_error(net::errors::pack_damaged));
    // A failed close can be the write's own failure reported late (a full disk over the network).
    if (::close(t->fd.release()) != 0) return std::unexpected(pack_error(net::errors::pack_disk));
    if (::rename(t->path.c_str(), destination.c_str()) != 0) return std::unexpected(pack_error(net::errors::pack_disk));
    t->keep = true;
    return {};
  }();
  // Only a disk failure gets this second look, and it passes only when the destination now holds a
  // file matching the entry by type, length and hash.
  if (!outcome && outcome.error().row.number == net::errors::pack_disk.number &&
      pack_file_matches(destination, entry)) {
    return {};  // someone else (a second job, a seeding thread) put the right file there
  }
  return outcome;
}

std::expected<fs::path, PackError> fetch_pack_entry(const fs::path& data, const std::optional<fs::path>& cache,
                                                    const PackEntry& entry, PackSource& source,
                                                    const PackProgressFn& progress, const std::atomic<bool>* cancel) {
  const auto at = pack_entry_path(data, entry);
  // An entry with no place under `data` fetches nothing.
  if (!at) return std::unexpected(pack_error(net::errors::pack_bad_entry));
  if (!cache) {
    if (auto got = download_pack_file(*at, entry, source, progress, cancel); !got)
      return std::unexpected(std::move(got.error()));
    return *at;
  }
  std::optional<fs::path> cached = cached_pack_copy(*cache, entry);
  if (cached) {
    // A cached copy is credited at its full size at once, so bytes_done still reaches bytes_total.
    if (progress) progress(entry.bytes);
  } else {
    // cached_pack_copy gives nullopt both for an entry with no cache path and for a missing or
    // invalid file, so the path is derived again here.
    cached = pack_cache_path(*cache, entry);
    if (!cached) return std::unexpected(pack_error(net::errors::pack_bad_entry));
    if (auto got = download_pack_file(*cached, entry, source, progress, cancel); !got)
      return std::unexpected(std::move(got.error()));
  }
  // Installing leaves the cache copy in place, shared by hard link where possible.
  if (auto got = install_pack_file(*cached, *at); !got) return std::unexpected(std::move(got.error()));
  return *at;
}

bool pack_entry_is_cached(const fs::path& data, const fs::path& cache, const PackEntry& entry) {
  const auto at = pack_entry_path(data, entry);
  const auto cached = pack_cache_path(cache, entry);
  if (!at || !cached) return false;
  struct stat st {};
  // The cache copy is judged by type and size alone, without hashing.
  if (::lstat(cached->c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) == entry.bytes) {
    return true;
  }
  // Otherwise the installed file must pass the full hash check before it is linked or copied into
  // the cache.
  if (!pack_file_matches(*at, entry)) return false;
  return install_pack_file(*at, *cached).has_value();
}

}  // namespace hv::client
