// The monotonic clock a network session's link runs on: its time-outs are promises in seconds of
// it, whatever the frame rate. The game reads the steady clock; tests hand in their own.
#pragma once

#include <chrono>
#include <functional>

namespace hv::client {

using SessionInstant = std::chrono::steady_clock::time_point;
using SessionClock = std::function<SessionInstant()>;
SessionInstant steady_session_clock();

}  // namespace hv::client
