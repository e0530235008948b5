#include "hv_client/app/input_listener.hpp"

#include <signal.h>

#include <chrono>
#include <iterator>
#include <thread>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "hv_client/platform/log.hpp"
#include "hv_json/control_chars.hpp"
#include "hv_json/number.hpp"

namespace hv::client {
namespace {

// Often enough that a stick swept end to end shows its travel, seldom enough to cost nothing.
constexpr auto kListenerPause = std::chrono::milliseconds(5);

constexpr std::string_view kListenerGreeting =
    "Listening for gamepads, joysticks and HOTAS. Move axes and press buttons; Ctrl+C quits.";

// Set by SIGINT and SIGTERM while the listener runs; a signal handler may touch nothing else.
std::atomic<bool> g_listener_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

extern "C" void on_listener_stop_signal(int) { g_listener_stop.store(true, std::memory_order_relaxed); }

// The stop signals routed to the flag for as long as it lives, and handled as before afterwards.
class ListenerStopSignals {
 public:
  ListenerStopSignals() {
    g_listener_stop.store(false, std::memory_order_relaxed);
    struct sigaction sa {};
    sa.sa_handler = on_listener_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) installed_[i] = ::sigaction(kSignals[i], &sa, &old_[i]) == 0;
  }
  ~ListenerStopSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      if (installed_[i]) ::sigaction(kSignals[i], &old_[i], nullptr);
    }
  }
  ListenerStopSignals(const ListenerStopSignals&) = delete;
  ListenerStopSignals& operator=(const ListenerStopSignals&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM};
  struct sigaction old_[std::size(kSignals)] {};
  bool installed_[std::size(kSignals)] = {};
};

}  // namespace

std::string device_event_debug(const DeviceEvent& event) {
  return std::visit(
      [](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, device_event::Connected>) {
          std::string out = fmt::format("Connected {{ id: {}, name: ", e.id);
          out += debug_quoted(e.name);
          out += " }";
          return out;
        } else if constexpr (std::is_same_v<E, device_event::Disconnected>) {
          return fmt::format("Disconnected {{ id: {} }}", e.id);
        } else if constexpr (std::is_same_v<E, device_event::Axis>) {
          return fmt::format("Axis {{ id: {}, index: {}, value: {} }}", e.id, e.index,
                             json::display_float_with_point(e.value));
        } else {
          return fmt::format("Button {{ id: {}, index: {}, pressed: {} }}", e.id, e.index, e.pressed);
        }
      },
      event);
}

std::string device_list_debug(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_quoted(names[i]);
  }
  out += ']';
  return out;
}

std::vector<std::string> input_listener_pass(Pads& pads, InputState& input, std::vector<std::string>& shown) {
  std::vector<std::string> lines;
  for (const DeviceEvent& e : poll_input_devices(pads, input)) lines.push_back(device_event_debug(e));
  std::vector<std::string> now = connected_device_names(pads);
  if (now != shown) {
    lines.push_back(fmt::format("Devices (as the profile sees them): {}", device_list_debug(now)));
    shown = std::move(now);
  }
  return lines;
}

InputListenerIo input_listener_io() {
  return InputListenerIo{[](std::string_view line) { log_line(line); },
                         [] { std::this_thread::sleep_for(kListenerPause); }};
}

void listen_for_controllers(Pads& pads, InputState& input, const std::atomic<bool>& stop, const InputListenerIo& io) {
  io.write(kListenerGreeting);
  std::vector<std::string> shown;
  while (!stop.load(std::memory_order_relaxed)) {
    for (const std::string& line : input_listener_pass(pads, input, shown)) io.write(line);
    io.pause();
  }
}

void run_input_listener(InputState& input, const std::function<Pads()>& start_pads) {
  // Before the controller layer starts: SDL takes SIGINT and SIGTERM for its own quit event only
  // when nobody else has, and nobody here would ever read that event.
  const ListenerStopSignals signals;
  Pads pads = start_pads ? start_pads() : start_gamepads();
  listen_for_controllers(pads, input, g_listener_stop, input_listener_io());
}

}  // namespace hv::client
