#include "hv_server/program/shutdown_signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <system_error>
#include <thread>

namespace hv::server {
namespace {

sigset_t shutdown_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // The terminal closed: the server ends as it does when asked to, not by the signal.
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void block_shutdown_signals() {
  // A peer or a child that goes away must not end the server.
  ::signal(SIGPIPE, SIG_IGN);
  const sigset_t set = shutdown_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::expected<void, std::string> install_shutdown_handler(std::shared_ptr<std::atomic<bool>> shutdown_requested) {
  try {
    std::thread waiter([flag = std::move(shutdown_requested)] {
      const sigset_t set = shutdown_set();
      for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) == 0) flag->store(true, std::memory_order_relaxed);
      }
    });
    pthread_setname_np(waiter.native_handle(), "ctrl-c");
    waiter.detach();
  } catch (const std::system_error& e) {
    const sigset_t set = shutdown_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

}  // namespace hv::server
