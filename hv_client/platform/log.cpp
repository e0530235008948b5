#include "hv_client/platform/log.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <exception>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <system_error>
#include <typeinfo>
#include <utility>

#include <fmt/format.h>

#include "hv_client/platform/config_dir.hpp"
#include "hv_json/fatal.hpp"
#include "hv_json/utf8.hpp"
#include "hv_net/client_messages.hpp"

namespace hv::client {
namespace {

struct ClientLogFile {
  std::filesystem::path path;
  int fd = -1;
  std::uint64_t written = 0;
};

std::mutex g_lock;
std::optional<ClientLogFile> g_file;  // guarded by g_lock

// What the panic hook may touch: it cannot take g_lock (the panicking thread may hold it), so the
// file descriptor and the byte count are mirrored here.
std::atomic<int> g_panic_fd{-1};
std::atomic<std::uint64_t> g_panic_written{0};
std::atomic<bool> g_panicking{false};
std::atomic<LogClock> g_clock{nullptr};
std::once_flag g_hook_once;
std::terminate_handler g_previous_terminate = nullptr;

std::int64_t system_seconds() { return static_cast<std::int64_t>(::time(nullptr)); }

std::int64_t now_seconds() {
  const LogClock clock = g_clock.load(std::memory_order_relaxed);
  return clock != nullptr ? clock() : system_seconds();
}

// "HH:MM:SS" into `out` (8 bytes); usable inside a signal handler.
void format_time_of_day(std::int64_t unix_seconds, char* out) {
  const std::uint64_t s = unix_seconds < 0 ? 0 : static_cast<std::uint64_t>(unix_seconds);
  const std::uint64_t parts[3] = {(s / 3600) % 24, (s / 60) % 60, s % 60};
  for (int k = 0; k < 3; ++k) {
    out[k * 3] = static_cast<char>('0' + parts[k] / 10);
    out[k * 3 + 1] = static_cast<char>('0' + parts[k] % 10);
    if (k < 2) out[k * 3 + 2] = ':';
  }
}

// The whole of `bytes`, repeating after partial writes and interruptions. False when a write fails
// or takes nothing.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// ---- the panic hook ----

// Writes the report and a backtrace of the calling thread to standard error and, within the cap,
// to the log file. Only plain writes: it runs inside signal handlers. Only the first panic of the
// process is reported; the default action that follows may raise a second one (abort after a
// terminate), which must not repeat it.
// The report comes in pieces, joined as they are written (no allocation in a signal handler).
void write_panic_report(std::initializer_list<std::string_view> report) {
  if (g_panicking.exchange(true)) return;
  void* frames[64];
  const int count = ::backtrace(frames, 64);

  write_all(STDERR_FILENO, "PANIC: ");
  for (const std::string_view piece : report) write_all(STDERR_FILENO, piece);
  write_all(STDERR_FILENO, "\n");
  ::backtrace_symbols_fd(frames, count, STDERR_FILENO);

  const int fd = g_panic_fd.load();
  if (fd < 0 || g_panic_written.load() >= kClientLogCap) return;
  char head[9];
  format_time_of_day(now_seconds(), head);
  head[8] = ' ';
  write_all(fd, std::string_view(head, sizeof head));
  write_all(fd, "PANIC: ");
  for (const std::string_view piece : report) write_all(fd, piece);
  write_all(fd, "\n");
  ::backtrace_symbols_fd(frames, count, fd);
}

constexpr std::array<std::pair<int, std::string_view>, 5> kFatalSignals{{
    {SIGSEGV, "fatal signal SIGSEGV (invalid memory access)"},
    {SIGBUS, "fatal signal SIGBUS (bus error)"},
    {SIGFPE, "fatal signal SIGFPE (arithmetic fault)"},
    {SIGILL, "fatal signal SIGILL (illegal instruction)"},
    {SIGABRT, "fatal signal SIGABRT (aborted)"},
}};

void on_fatal_signal(int sig) {
  // An abort from hv::fatal carries its reason: the log a bug report sends says why, not only that
  // the game aborted.
  const std::string_view reason = hv::fatal_reason();
  for (const auto& [number, report] : kFatalSignals) {
    if (number != sig) continue;
    if (sig == SIGABRT && !reason.empty()) {
      write_panic_report({"fatal: ", reason});
    } else {
      write_panic_report({report});
    }
  }
  // SA_RESETHAND has put the default action back; raising again takes it (a core dump, the
  // status a parent waits for).
  ::raise(sig);
}

void on_terminate() {
  std::string report = "terminate called";
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      report = fmt::format("terminate called after an exception: {}", e.what());
    } catch (...) {
      report = "terminate called after an exception of unknown type";
    }
  }
  write_panic_report({report});
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void install_panic_hook() {
  // The first backtrace() may load the unwinder, which allocates; do it now rather than inside a
  // signal handler.
  void* warm[4];
  (void)::backtrace(warm, 4);

  // A stack overflow leaves no stack to run the handler on; it gets one of its own (for the thread
  // that opens the log, the main thread).
  static std::array<char, 64 * 1024> alt_stack;
  stack_t ss{};
  ss.ss_sp = alt_stack.data();
  ss.ss_size = alt_stack.size();
  ::sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (const auto& entry : kFatalSignals) ::sigaction(entry.first, &sa, nullptr);

  g_previous_terminate = std::set_terminate(on_terminate);
}

// The bytes of the backslash escape that starts at `at` (text[at] is a backslash): \u and four hex
// digits, \U and eight, \u{..} to its brace, \x and two, or the backslash and one character.
std::size_t escape_length(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return 1;
  switch (text[at + 1]) {
    case 'u':
      if (at + 2 < text.size() && text[at + 2] == '{') {
        const std::size_t close = text.find('}', at + 3);
        // Longer than any code point's braces: not an escape, only a brace further on.
        if (close != std::string_view::npos && close - at <= 10) return close - at + 1;
        return 2;
      }
      return 6;
    case 'U':
      return 10;
    case 'x':
      return 4;
    default:
      return 2;
  }
}

// Where to cut `line` so that at most `room` bytes stay: back off a UTF-8 continuation byte (at most
// three, for a broken sequence is no character to keep whole), then off an escape the cut would
// split.
std::size_t log_cut_point(std::string_view line, std::size_t room) {
  std::size_t keep = std::min(room, line.size());
  for (int k = 0; k < 3 && keep > 0 && keep < line.size(); ++k) {
    if ((static_cast<unsigned char>(line[keep]) & 0xC0) != 0x80) break;
    --keep;
  }
  for (std::size_t i = 0; i < keep;) {
    if (line[i] != '\\') {
      ++i;
      continue;
    }
    const std::size_t n = escape_length(line, i);
    if (i + n > keep) return i;
    i += n;
  }
  return keep;
}

void append_cut_line(std::string& out, std::string_view line) {
  if (line.size() <= kLogLineMaxBytes) {
    out.append(line);
    return;
  }
  // The note is sized for the most that can be left out (the whole line), so the kept start and
  // the note together never pass the limit.
  const std::size_t note_room = fmt::formatted_size(" ... [{} bytes left out]", line.size());
  const std::size_t keep = log_cut_point(line, kLogLineMaxBytes - note_room);
  out.append(line.substr(0, keep));
  fmt::format_to(std::back_inserter(out), " ... [{} bytes left out]", line.size() - keep);
}

}  // namespace

std::string cut_long_log_lines(std::string_view message) {
  std::string out;
  out.reserve(std::min(message.size(), 2 * kLogLineMaxBytes));
  for (std::size_t from = 0;;) {
    const std::size_t end = message.find('\n', from);
    append_cut_line(out, message.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) break;
    out += '\n';
    from = end + 1;
  }
  return out;
}

std::string log_time_of_day(std::int64_t unix_seconds) {
  char text[8];
  format_time_of_day(unix_seconds, text);
  return std::string(text, sizeof text);
}

void set_client_log_clock(LogClock clock) { g_clock.store(clock); }

void open_client_log(const std::optional<std::filesystem::path>& config_folder) {
  if (!config_folder) return;
  const std::filesystem::path logs = *config_folder / "logs";
  if (make_private_folders(logs) != 0) return;

  const std::filesystem::path current = logs / "client.log";
  const std::filesystem::path older1 = logs / fmt::format("client.{}.log", 1);
  const std::filesystem::path older2 = logs / fmt::format("client.{}.log", 2);
  // A missing file is the usual case for each step; whatever fails, the run goes on.
  ::unlink(older2.c_str());
  ::rename(older1.c_str(), older2.c_str());
  ::rename(current.c_str(), older1.c_str());

  int fd = -1;
  do {
    fd = ::open(current.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_APPEND, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;

  {
    std::lock_guard hold(g_lock);
    const int old_fd = g_file ? g_file->fd : -1;
    g_file = ClientLogFile{current, fd, 0};
    g_panic_written.store(0);
    g_panic_fd.store(fd);
    if (old_fd >= 0) ::close(old_fd);
  }

  log_line(fmt::format("hv client {} protocol {} starting", net::kBuildText, net::kProtocolVersion));
  std::call_once(g_hook_once, install_panic_hook);
}

void log_line(std::string_view message) {
  // Only a message this long can hold a line that long.
  std::string cut;
  if (message.size() > kLogLineMaxBytes) {
    cut = cut_long_log_lines(message);
    message = cut;
  }
  std::string out;
  out.reserve(message.size() + 10);
  out.append(message);
  out += '\n';
  write_all(STDERR_FILENO, out);

  std::lock_guard hold(g_lock);
  if (!g_file || g_file->written >= kClientLogCap) return;
  out.clear();
  char head[8];
  format_time_of_day(now_seconds(), head);
  out.append(head, sizeof head);
  out += ' ';
  out.append(message);
  out += '\n';
  if (!write_all(g_file->fd, out)) return;
  g_file->written += out.size();
  g_panic_written.store(g_file->written, std::memory_order_relaxed);
}

std::string client_log_tail(std::uint64_t max_bytes) {
  std::filesystem::path path;
  {
    std::lock_guard hold(g_lock);
    if (!g_file) return {};
    path = g_file->path;
  }
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};

  // Only the end is read: the file may be 8 MiB and the caller wants its last few pages.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t want = std::min(max_bytes, size);
  std::string bytes(static_cast<size_t>(want), '\0');
  auto offset = static_cast<off_t>(size - want);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return utf8_lossy(bytes);
}

}  // namespace hv::client
