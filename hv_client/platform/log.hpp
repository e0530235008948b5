// The client's log: every message goes to standard error and, up to 8 MiB per run, to
// `logs/client.log` in the config folder, each line prefixed with the UTC time of day. The two
// previous runs are kept as `client.1.log` and `client.2.log`. A panic hook (std::terminate and the
// fatal signals) writes "PANIC: ", the report and a backtrace into the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hv::client {

// Lines that start once this many bytes have gone into this run's file are kept out of it.
inline constexpr std::uint64_t kClientLogCap = 8'388'608;

// Rotates the logs of earlier runs, creates `logs/client.log`, writes the start line and installs
// the panic hook. Without a config folder, or when the folder or the file cannot be made, the run
// has no log file and no panic hook; messages still reach standard error. Called once at start
// (a later call starts a new file in the folder it is given).
void open_client_log(const std::optional<std::filesystem::path>& config_folder);

// One already formatted message (it may hold line breaks). Any thread; never fails. A line longer
// than kLogLineMaxBytes is cut (cut_long_log_lines), on standard error as in the file.
void log_line(std::string_view message);

// The longest line a message keeps whole. A peer's refusal or a file's contents can be tens of
// kilobytes; written whole, one such line buries the lines around it and most of a bug report's
// tail.
inline constexpr std::size_t kLogLineMaxBytes = 4096;

// `message` with every line (the text between line feeds) longer than kLogLineMaxBytes cut to its
// start and " ... [N bytes left out]", N the bytes of that line not kept, the whole at most
// kLogLineMaxBytes. The cut falls between two UTF-8 characters and never inside a backslash escape
// (\u200B, \U0001F600, \u{1b}, \n) that text is shown in, so what is kept reads as it was meant.
std::string cut_long_log_lines(std::string_view message);

// The last `max_bytes` bytes of this run's log as read from disk, bytes that are not valid UTF-8
// shown as U+FFFD (the cut may fall inside a character). Empty without a log or when it cannot be
// read.
std::string client_log_tail(std::uint64_t max_bytes);

// "HH:MM:SS" of a clock reading in seconds since 1970 UTC; a reading before 1970 gives "00:00:00".
std::string log_time_of_day(std::int64_t unix_seconds);

// The clock the log reads (seconds since 1970 UTC). Tests put a fixed one in; null restores the
// system clock.
using LogClock = std::int64_t (*)();
void set_client_log_clock(LogClock clock);

}  // namespace hv::client
