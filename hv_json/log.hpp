// The log of a program without a window: one line at a time on standard error, where the system's
// journal and container logs take it. Writing never fails the caller: a line that cannot be written
// (standard error closed, a full disk, a log pipe whose reader is gone) is dropped and counted, and
// the next line that goes through is preceded by one that says how many were lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <sys/types.h>

namespace hv {

// Writes `line` and a line feed. Safe to call from any thread.
void log_line(std::string_view line);

// Lines dropped since the last line that went through (0 while the log works).
std::uint64_t log_lines_dropped();

// Where the log writes: like write(2), the count of bytes taken (possibly fewer than given) or -1.
using LogWriter = ssize_t (*)(const char* bytes, std::size_t size);
// Replaces the writer (none: standard error again) and gives the one it replaces; for tests.
LogWriter set_log_writer(LogWriter writer);

}  // namespace hv
