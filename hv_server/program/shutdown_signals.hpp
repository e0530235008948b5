// SIGINT, SIGTERM and SIGHUP end the dedicated server through its loop: the signals are blocked in every
// thread and a thread named "ctrl-c" waits for them and sets the shutdown flag each time, so an
// interrupt never ends the process in the middle of a tick.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>

namespace hv::server {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and in every thread it starts afterwards; call it
// before any other thread exists. Also ignores SIGPIPE.
void block_shutdown_signals();

// Starts the waiting thread (it lives until the process ends); the reason when that fails, in
// which case the signals are unblocked again and keep their default action.
std::expected<void, std::string> install_shutdown_handler(std::shared_ptr<std::atomic<bool>> shutdown_requested);

}  // namespace hv::server
