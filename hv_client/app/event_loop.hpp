// The window event loop: takes the assembled `App`, opens the window on the first resumed event and
// drives the application until the window closes or the player quits.
#pragma once

#include <expected>
#include <string>

#include "hv_client/app/app.hpp"

namespace hv::client {

// Runs until the loop ends. A failure is the whole fatal message: "event loop: {}" when the loop
// could not be created, "run: {}" when it failed while running.
std::expected<void, std::string> run_event_loop(App app);

}  // namespace hv::client
