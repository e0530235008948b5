// Programs the game starts get the usual signal handling, not the game's own: the game ignores
// SIGPIPE (inherited across exec) and may block signals on the thread that starts them.
#pragma once

#include <spawn.h>

#include <csignal>

namespace hv::client {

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
