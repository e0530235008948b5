#include "hv_client/platform/open_url.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>
#include <vector>

#include "hv_client/platform/log.hpp"
#include "hv_client/platform/spawn_setup.hpp"

extern char** environ;

namespace hv::client {

namespace {

// Waits for the child on a thread of its own, so it never lingers as a zombie. Without a thread
// the child is left to be reaped when the game ends: the link has opened all the same.
void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace

std::optional<int> SystemProcessSpawner::spawn_detached(std::span<const std::string> argv) {
  if (argv.empty()) return std::nullopt;
  std::vector<char*> args = spawn_argv(argv);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::nullopt;
  }
  // The game's own files and sockets stay with the game.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The browser starts as usual, in a session of its own, so the game's terminal and its Ctrl+C
  // are not the browser's.
  set_usual_child_signals(attr, POSIX_SPAWN_SETSID);

  pid_t pid = 0;
  const int err = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    log_line(fmt::format("could not start {}: {}", argv[0], std::system_category().message(err)));
    return std::nullopt;
  }
  reap_in_background(pid);
  return pid;
}

bool openable_url(std::string_view address) { return address.starts_with("https://"); }

void open_url(ProcessSpawner& spawner, std::string_view address) {
  if (!openable_url(address)) return;
  const std::array<std::string, 2> argv{"xdg-open", std::string(address)};
  static_cast<void>(spawner.spawn_detached(argv));
}

}  // namespace hv::client
