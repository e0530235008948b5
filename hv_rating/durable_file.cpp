#include "hv_rating/durable_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace hv::rating {
namespace {

std::string fail_text(std::string_view file, int err) {
  return fmt::format("{}: {}", file, system_error_text(err));
}

// Closes on every path out; close errors after a successful fsync cannot lose written data.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() { return std::exchange(fd, -1); }
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string folder_of(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

std::string system_error_text(int err) { return std::system_category().message(err); }

std::expected<void, std::string> write_file_durably(const std::string& path, const std::string& temp_path,
                                                    std::string_view bytes, FileAccess access) {
  const mode_t mode = access == FileAccess::Private ? 0600 : 0644;
  Fd file(open_retrying(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (file.fd < 0) return std::unexpected(fail_text(temp_path, errno));
  // A temporary file left by a crash keeps the mode it was created with; a secret must not
  // inherit a wider one.
  if (access == FileAccess::Private && ::fchmod(file.fd, mode) != 0)
    return std::unexpected(fail_text(temp_path, errno));
  if (!write_all(file.fd, bytes)) return std::unexpected(fail_text(temp_path, errno));
  // Without the sync the rename can reach the disk before the data, and a power cut leaves an
  // empty or partial file under the real name.
  if (::fsync(file.fd) != 0) return std::unexpected(fail_text(temp_path, errno));
  if (::close(file.release()) != 0) return std::unexpected(fail_text(temp_path, errno));

  if (::rename(temp_path.c_str(), path.c_str()) != 0) return std::unexpected(fail_text(path, errno));

  // The rename itself lives in the folder; until the folder is synced it can still be lost.
  const std::string folder = folder_of(path);
  Fd dir(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return std::unexpected(fail_text(folder, errno));
  if (::fsync(dir.fd) != 0) return std::unexpected(fail_text(folder, errno));
  return {};
}

std::expected<std::string, ReadFailure> read_whole_file(const std::string& path, size_t max_bytes) {
  Fd file(open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) {
    const int err = errno;
    // A missing file and a missing folder both mean "nothing there yet".
    const auto kind = (err == ENOENT || err == ENOTDIR) ? ReadFailure::Kind::Missing : ReadFailure::Kind::Other;
    return std::unexpected(ReadFailure{kind, fail_text(path, err)});
  }
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadFailure{ReadFailure::Kind::Other, fail_text(path, errno)});
    }
    if (n == 0) break;
    // Checked while reading rather than from the size up front: the file may grow under us, and
    // special files report no size at all.
    if (out.size() + static_cast<size_t>(n) > max_bytes)
      return std::unexpected(
          ReadFailure{ReadFailure::Kind::TooLarge, fmt::format("{}: larger than {} bytes", path, max_bytes)});
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::expected<FileLock, FileLock::Error> FileLock::acquire(const std::string& lock_path) {
  Fd file(open_retrying(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (file.fd < 0) {
    const int err = errno;
    const Failure kind = (err == ENOENT || err == ENOTDIR) ? Failure::NoFolder : Failure::Other;
    return std::unexpected(Error{kind, fail_text(lock_path, err)});
  }
  for (;;) {
    if (::flock(file.fd, LOCK_EX | LOCK_NB) == 0) break;
    const int err = errno;
    if (err == EINTR) continue;
    const Failure kind = err == EWOULDBLOCK ? Failure::HeldElsewhere : Failure::Other;
    return std::unexpected(Error{kind, fail_text(lock_path, err)});
  }
  return FileLock(file.release());
}

}  // namespace hv::rating
