/*
 * Reads a whole file into memory after checking, on the open descriptor, that it is a regular file
 * within a byte limit; the text variant adds a strict UTF-8 check. Calling fstat on the
 * descriptor, not the path, keeps the checks and the read on the same file. The buffer is sized
 * from st_size and filled until that many bytes or end of file. Failures come back as text, using
 * the system's message for errno values.
 */
#include "hv_json/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "hv_json/utf8.hpp"

namespace hv {

namespace {
std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }
}  // namespace

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path, std::uintmax_t max_bytes,
                                                        std::string_view too_large) {
  // Non-blocking, so that opening a FIFO without a writer returns at once; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(system_text(errno));
  // Closes the descriptor on every return below, failures included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(system_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(system_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  // A negative size is refused along with an oversized one, so the cast below cannot wrap.
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    return std::unexpected(std::string(too_large));
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_text(errno));
    }
    if (n == 0) break;  // the file shrank while it was read; a file that grows is cut at its size
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return text;
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path, std::uintmax_t max_bytes) {
  // max_bytes >> 20 gives whole MiB: 4194304 bytes reads as "4 MiB".
  auto text = read_whole_file(path, max_bytes, fmt::format("the file is larger than {} MiB", max_bytes >> 20));
  if (text && !is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace hv
