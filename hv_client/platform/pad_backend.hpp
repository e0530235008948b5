// The controller back end: what the platform reports of gamepads, flight sticks and throttles, one
// event at a time, and the back end over SDL's GameController and Joystick interfaces. The input
// layer (input/pads.hpp) names the devices and hands their values to the input state.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv::client {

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

}  // namespace hv::client
