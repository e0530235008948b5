// What every program the game starts is given: its argument vector as the system takes it, and the
// usual signal handling rather than the game's own (the game ignores SIGPIPE, which exec keeps, and
// may block signals on the thread that starts it).
#pragma once

#include <spawn.h>

#include <csignal>
#include <span>
#include <string>
#include <vector>

namespace hv::client {

// The arguments as pointers into `argv`, ended by a null pointer; valid while `argv` lives.
inline std::vector<char*> spawn_argv(std::span<const std::string> argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// Sets the spawn attributes for default dispositions of the signals that matter and an empty mask;
// `flags` adds further POSIX_SPAWN_ flags.
inline void set_usual_child_signals(posix_spawnattr_t& attr, short flags = 0) {
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | flags));
}

}  // namespace hv::client
