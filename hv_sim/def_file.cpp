/*
 * Loads a definition file whole as text and checks that it is strict UTF-8. One decoder,
 * utf8_sequence, measures a single sequence; is_valid_utf8 stops at the first bad one, while
 * utf8_lossy swaps each bad byte for U+FFFD and moves on by one byte. read_definition_text checks
 * the file's type and size before allocating, reads it, then validates it.
 */
#include "hv_sim/def_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

namespace hv::sim {

namespace {

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The length of the valid UTF-8 sequence at the start of `s`, or 0 when it does not start with one.
size_t utf8_sequence(const unsigned char* p, size_t left) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // Lead bytes C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so
  // they fall to the final else; E0, ED, F0 and F4 narrow the second byte to bar overlong forms,
  // surrogates and values above U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the buffer counts as invalid, so nothing past `left` is read.
  if (left < len) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  }
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t left = text.size();
  while (left > 0) {
    const size_t n = utf8_sequence(p, left);
    if (n == 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    const size_t n = utf8_sequence(p, left);
    // Only one byte is skipped and the rest is examined again: E2 82 41 gives U+FFFD, U+FFFD, then
    // A.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++p;
      --left;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
  }
  return out;
}

std::expected<std::string, std::string> read_definition_text(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open of a FIFO with no writer from blocking before fstat can refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(system_text(errno));
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(system_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(system_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > kMaxDefinitionFileBytes) {
    // With the limit at 4 << 20 bytes, the shift prints it as 4 MiB.
    return std::unexpected(fmt::format("the file is larger than {} MiB", kMaxDefinitionFileBytes >> 20));
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_text(errno));
    }
    if (n == 0) break;  // the file shrank while it was read
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  // The check runs after the resize, so a file that shrank in the middle of a sequence fails here.
  if (!is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace hv::sim
