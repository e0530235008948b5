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

namespace hv::client {

struct InputState;

// ---- the controller back end ----

enum class PadEventKind : uint8_t {
  connected,
  disconnected,
  button_pressed,
  button_repeated,
  button_released,
  analog_button,  // a button with a travel, 0..1: the triggers
  axis,           // -1..1, a stick pushed up reads positive
};

// The controls of the standard gamepad layout; `none` on events that report only a raw code.
enum class GamepadButton : uint8_t {
  none,
  a,
  b,
  x,
  y,
  left_shoulder,
  right_shoulder,
  view,
  menu,
  left_stick,
  right_stick,
  dpad_up,
  dpad_down,
  dpad_left,
  dpad_right,
  left_trigger,
  right_trigger,
  other,  // guide, paddles and the like
};

enum class GamepadAxis : uint8_t { none, left_x, left_y, right_x, right_y, other };

// What the back end reports when the event has no raw control code.
inline constexpr uint32_t kNoRawCode = 0xFFFF'FFFFu;

struct PadEvent {
  uint64_t id = 0;
  PadEventKind kind = PadEventKind::connected;
  GamepadButton button = GamepadButton::none;
  GamepadAxis axis = GamepadAxis::none;
  uint32_t raw_code = kNoRawCode;
  float value = 0.0f;
};

// The platform's controller interface as this layer needs it. Only the owning thread calls it.
class PadBackend {
 public:
  virtual ~PadBackend() = default;
  // The next pending event, none when nothing is pending. Never waits. Devices present at start
  // come first as connected events.
  virtual std::optional<PadEvent> next_event() = 0;
  // The name the platform gives the device; empty when it is unknown.
  virtual std::string device_name(uint64_t id) const = 0;
  // Whether the back end reports the device by the standard gamepad layout.
  virtual bool is_standard_layout(uint64_t id) const = 0;
  // The connected devices in the back end's order.
  virtual std::vector<uint64_t> connected_devices() const = 0;
};

// The back end over SDL's GameController and Joystick interfaces.
std::expected<std::unique_ptr<PadBackend>, std::string> start_sdl_pad_backend();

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
