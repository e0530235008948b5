// The controller listener ("--input-debug"): instead of the game window, every controller event and
// the list of connected devices as the input profile sees them, written to the log until Ctrl+C or
// SIGTERM. For a player working out which stick is which, and for a developer checking a new device.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/input/pads.hpp"

namespace hv::client {

struct InputState;

// An event as the listener writes it: the variant name and its fields in braces,
// "Axis { id: 0, index: 1, value: -0.5 }", "Connected { id: 3, name: \"gamepad: Pad\" }". Floats
// in the fewest digits that read back exactly, always with a point; names quoted with escapes, so a
// device name can never write control characters into the terminal or the log.
std::string device_event_debug(const DeviceEvent& event);
// ["gamepad: Pad", "hotas stick: Stick"], the names quoted as above; "[]" for none.
std::string device_list_debug(const std::vector<std::string>& names);

// One look at the controllers: a line for every event pending now, in order, then the device-list
// line when the connected devices differ from `shown` (the list written last, empty at first),
// which then becomes the new list.
std::vector<std::string> input_listener_pass(Pads& pads, InputState& input, std::vector<std::string>& shown);

// What the listener does between looks and where its lines go; the program sleeps 5 ms and logs.
struct InputListenerIo {
  std::function<void(std::string_view)> write;
  std::function<void()> pause;
};
InputListenerIo input_listener_io();

// Writes the greeting, then looks at the controllers every pause until `stop` is set.
void listen_for_controllers(Pads& pads, InputState& input, const std::atomic<bool>& stop, const InputListenerIo& io);

// The tool mode: starts the controller layer with `start_pads` (none: the system's) and listens until
// SIGINT or SIGTERM, then closes the controller layer, puts the signals' earlier handling back and
// returns.
void run_input_listener(InputState& input, const std::function<Pads()>& start_pads);

}  // namespace hv::client
