/*
 * Starts an outside program with posix_spawnp. The caller's choices wire its standard input and
 * output, every descriptor from 3 upward is closed in the child, and signal handling is set by
 * set_usual_child_signals. The pid returned is meant for wait_program, which waits for that one
 * child and retries through interruptions. wait_status_text then turns the status into readable
 * text.
 */
#include "hv_client/platform/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "hv_client/platform/spawn_setup.hpp"

extern char** environ;

namespace hv::client {

std::expected<int, int> spawn_program(std::span<const std::string> argv, int stdin_fd, bool quiet) {
  if (argv.empty()) return std::unexpected(EINVAL);
  // args[0] is the program name, searched on PATH by posix_spawnp.
  std::vector<char*> args = spawn_argv(argv);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (const int err = posix_spawn_file_actions_init(&actions); err != 0) return std::unexpected(err);
  if (const int err = posix_spawnattr_init(&attr); err != 0) {
    // If the attributes fail to initialise, the file actions already made are destroyed, so an
    // early return leaks neither.
    posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(err);
  }
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Descriptor 2 is duplicated from 1 after 1 is opened on /dev/null, so a quiet child's error
    // output is discarded too.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else if (stdin_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  }
  // This closes every inherited descriptor from 3 upward, so the child holds none of ours beyond
  // the standard three.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  set_usual_child_signals(attr);

  pid_t pid = 0;
  const int err = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  // Both objects are destroyed whether or not the spawn succeeded, before the result is examined.
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return std::unexpected(err);
  return pid;
}

std::expected<int, int> wait_program(int pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return status;
    // EINTR repeats the wait. Any other failure returns the errno value at once.
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::string wait_status_text(int status) {
  if (WIFEXITED(status)) return fmt::format("status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    return fmt::format("signal {} ({})", WTERMSIG(status), name ? name : "?");
  }
  // A status that is neither an exit nor a signal, such as a stopped child, is shown as the raw
  // number.
  return fmt::format("wait status {}", status);
}

}  // namespace hv::client
