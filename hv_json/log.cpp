#include "hv_json/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include <fmt/format.h>

namespace hv {
namespace {

ssize_t write_stderr(const char* bytes, std::size_t size) {
  for (;;) {
    const ssize_t n = ::write(STDERR_FILENO, bytes, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

struct LogState {
  std::mutex mutex;
  LogWriter writer = write_stderr;
  std::uint64_t dropped = 0;
  // A line was cut off by a failed write: the next text starts on a line of its own.
  bool line_open = false;
};

// Never destroyed: a detached worker may still log while the program exits.
LogState& state() {
  static LogState* const s = new LogState;
  return *s;
}

// Writes as much of `text` as the writer takes; the count of bytes written.
std::size_t write_all(LogState& s, std::string_view text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = s.writer(text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
    s.line_open = text[written - 1] != '\n';
  }
  return written;
}

}  // namespace

void log_line(std::string_view line) {
  LogState& s = state();
  const std::lock_guard lock(s.mutex);
  std::string text;
  text.reserve(line.size() + 64);
  if (s.line_open) text += '\n';
  if (s.dropped > 0) {
    text += fmt::format("log: {} {} could not be written and {} dropped\n", s.dropped,
                        s.dropped == 1 ? "line" : "lines", s.dropped == 1 ? "was" : "were");
  }
  const std::size_t notice_end = text.size();
  text.append(line);
  text += '\n';
  const std::size_t written = write_all(s, text);
  if (written == text.size()) {
    s.dropped = 0;
  } else {
    // Once the count went out, only this line is still to be reported.
    s.dropped = written >= notice_end ? 1 : s.dropped + 1;
  }
}

std::uint64_t log_lines_dropped() {
  LogState& s = state();
  const std::lock_guard lock(s.mutex);
  return s.dropped;
}

LogWriter set_log_writer(LogWriter writer) {
  LogState& s = state();
  const std::lock_guard lock(s.mutex);
  const LogWriter previous = s.writer == write_stderr ? nullptr : s.writer;
  s.writer = writer ? writer : write_stderr;
  return previous;
}

}  // namespace hv
