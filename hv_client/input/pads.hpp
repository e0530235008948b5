// Game controllers: gamepads, flight sticks and throttles. Each connected device gets a class from
// its name, a display name unique among the connected devices ("gamepad: Pad", "gamepad: Pad #2")
// and a record of its latest axes and buttons, which is handed to the input state under the display
// name after every change so the profile's device bindings can match it.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hv_client/platform/pad_backend.hpp"

namespace hv::client {

struct InputState;

// ---- devices ----

enum class DeviceClass : uint8_t { gamepad = 0, hotas_stick = 1, hotas_throttle = 2 };

std::string_view device_class_label(DeviceClass c);

namespace device_event {
struct Connected {
  uint64_t id = 0;
  std::string name;
  bool operator==(const Connected&) const = default;
};
struct Disconnected {
  uint64_t id = 0;
  bool operator==(const Disconnected&) const = default;
};
struct Axis {
  uint64_t id = 0;
  uint64_t index = 0;
  double value = 0.0;
  bool operator==(const Axis&) const = default;
};
struct Button {
  uint64_t id = 0;
  uint64_t index = 0;
  bool pressed = false;
  bool operator==(const Button&) const = default;
};
}  // namespace device_event

using DeviceEvent =
    std::variant<device_event::Connected, device_event::Disconnected, device_event::Axis, device_event::Button>;

// One connected device's display name and latest values; the lists grow to the highest index seen.
struct PadDeviceState {
  std::string name;
  std::vector<double> axes;
  std::vector<bool> buttons;
};

using PadDeviceTable = std::map<uint64_t, PadDeviceState>;

struct Pads {
  std::unique_ptr<PadBackend> backend;  // none when it failed to start
  std::map<uint64_t, DeviceClass> classes;
  PadDeviceTable devices;
};

// The SDL back end; when it cannot start, one log line and a layer that never reports anything.
Pads start_gamepads();
// The same over a back end the caller made (or its start error).
Pads start_gamepads(std::expected<std::unique_ptr<PadBackend>, std::string> backend);

// Everything pending, translated, recorded and handed to `input`; the events in arrival order.
std::vector<DeviceEvent> poll_input_devices(Pads& pads, InputState& input);

// "{class label}: {platform name}" of each connected device in the back end's order, not made
// unique; empty without a back end.
std::vector<std::string> connected_device_names(const Pads& pads);
std::vector<std::string> list_connected_devices(const PadBackend& backend);

DeviceClass classify_input_device(std::string_view name, bool standard_layout);

// `proposed`, or "{proposed} #{n}" with the first n from 2 that no connected device holds.
std::string unique_device_name(const PadDeviceTable& devices, std::string_view proposed);

void update_pad_device_state(PadDeviceTable& devices, const DeviceEvent& event, InputState& input);

}  // namespace hv::client
