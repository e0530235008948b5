// Outside programs the game starts and waits for (the video encoder, the audio mixer): started from
// the search path with an argument vector, never through a shell, with no descriptor of ours beyond
// the standard three and the usual signal handling rather than the game's own.
#pragma once

#include <expected>
#include <span>
#include <string>

namespace hv::client {

// Starts argv[0] from the search path. Its standard input is `stdin_fd` when that is 0 or more,
// else ours; a quiet child reads /dev/null and its output is discarded, otherwise it shares our
// standard output and error, so its own messages reach the console ahead of ours. It stays in our
// session: Ctrl+C at the console ends both. The process id, or the system's error number.
std::expected<int, int> spawn_program(std::span<const std::string> argv, int stdin_fd, bool quiet);

// Waits for the child through interruptions: its wait status, or the system's error number.
std::expected<int, int> wait_program(int pid);

// A wait status as "status {}" for an exit, "signal {} ({name})" for a signal.
std::string wait_status_text(int status);

}  // namespace hv::client
