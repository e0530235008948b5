/*
 * Drains the pad backend's event queue and turns each event into a device event: the device is
 * named, and buttons and axes are numbered. Each id is classified once when first seen, and that
 * class decides how its buttons and axes are numbered. Every translated event then updates the
 * per-device axis and button lists in the table, which are copied into the input state. translate
 * reads the table before update_pad_device_state changes it, so naming on connect sees the names
 * held before this event.
 */
#include "hv_client/input/pads.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "hv_client/platform/log.hpp"
#include "hv_client/input/profile.hpp"
#include "hv_client/input/state.hpp"

namespace hv::client {

namespace {

// Substring match, so a short word such as "x52" also matches inside a longer model name.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

// The numbers a standard gamepad's buttons have in events and bindings.
std::optional<uint64_t> gamepad_button_number(GamepadButton b) {
  switch (b) {
    case GamepadButton::a: return 0;
    case GamepadButton::b: return 1;
    case GamepadButton::x: return 2;
    case GamepadButton::y: return 3;
    case GamepadButton::left_shoulder: return 4;
    case GamepadButton::right_shoulder: return 5;
    case GamepadButton::view: return 6;
    case GamepadButton::menu: return 7;
    case GamepadButton::left_stick: return 8;
    case GamepadButton::right_stick: return 9;
    case GamepadButton::dpad_up: return 10;
    case GamepadButton::dpad_down: return 11;
    case GamepadButton::dpad_left: return 12;
    case GamepadButton::dpad_right: return 13;
    // Triggers fall through here: they arrive as analog events and become axes 4 and 5.
    default: return std::nullopt;
  }
}

// Raw button codes of sticks and throttles; codes from 288 up count from 0 again, so a device
// whose buttons start at that offset numbers them like one that starts at 0.
std::optional<uint64_t> raw_button_number(uint32_t code) {
  if (code == kNoRawCode) return std::nullopt;
  // The top 16 bits are dropped before the offset: 289 and 0x10121 both give 1, while 5 stays 5.
  const uint64_t low = code & 0xFFFFu;
  return low >= 288 ? low - 288 : low;
}

double device_value(float v) {
  const double d = v;
  // NaN or infinite readings become 0 so bindings never receive them.
  return std::isfinite(d) ? d : 0.0;
}

std::optional<DeviceEvent> translate(const PadEvent& e, DeviceClass cls, PadDeviceTable& devices,
                                     const PadBackend& backend) {
  const bool gamepad = cls == DeviceClass::gamepad;
  switch (e.kind) {
    case PadEventKind::connected: {
      const std::string proposed = fmt::format("{}: {}", device_class_label(cls), backend.device_name(e.id));
      // A connected event for an id that already has a record renames it: its own old name must
      // not push the new one to "#2".
      auto self = devices.find(e.id);
      if (self != devices.end() && self->second.name == proposed) return device_event::Connected{e.id, proposed};
      return device_event::Connected{e.id, unique_device_name(devices, proposed)};
    }
    case PadEventKind::disconnected: return device_event::Disconnected{e.id};
    // Repeats change nothing, since button state only moves on press and release.
    case PadEventKind::button_repeated: return std::nullopt;
    case PadEventKind::button_pressed:
    case PadEventKind::button_released: {
      const auto n = gamepad ? gamepad_button_number(e.button) : raw_button_number(e.raw_code);
      if (!n) return std::nullopt;
      return device_event::Button{e.id, *n, e.kind == PadEventKind::button_pressed};
    }
    case PadEventKind::analog_button:
      if (!gamepad) return std::nullopt;
      if (e.button == GamepadButton::left_trigger) return device_event::Axis{e.id, 4, device_value(e.value)};
      if (e.button == GamepadButton::right_trigger) return device_event::Axis{e.id, 5, device_value(e.value)};
      return std::nullopt;
    case PadEventKind::axis: {
      if (!gamepad) {
        if (e.raw_code == kNoRawCode) return std::nullopt;
        // Stick and throttle axes use the code's low 16 bits as index, without the 288 shift that
        // buttons get.
        return device_event::Axis{e.id, e.raw_code & 0xFFFFu, device_value(e.value)};
      }
      // Sticks pushed up read negative in the game, as pitch bindings expect.
      switch (e.axis) {
        case GamepadAxis::left_x: return device_event::Axis{e.id, 0, device_value(e.value)};
        case GamepadAxis::left_y: return device_event::Axis{e.id, 1, -device_value(e.value)};
        case GamepadAxis::right_x: return device_event::Axis{e.id, 2, device_value(e.value)};
        case GamepadAxis::right_y: return device_event::Axis{e.id, 3, -device_value(e.value)};
        default: return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

// The device's lists as the input state keeps them, reusing the entry's storage when it has one.
void hand_to_input(InputState& input, const PadDeviceState& d) { copy_device_state(input, d.name, d.axes, d.buttons); }

}  // namespace

std::string_view device_class_label(DeviceClass c) {
  switch (c) {
    case DeviceClass::gamepad: return "gamepad";
    case DeviceClass::hotas_stick: return "hotas stick";
    case DeviceClass::hotas_throttle: return "hotas throttle";
  }
  // Reached only for a value outside the enumerators.
  return "gamepad";
}

DeviceClass classify_input_device(std::string_view name, bool standard_layout) {
  std::string lower;
  lowercase_text(name, lower);
  // Throttle words are checked first, so a name containing both "hotas" and "throttle" is a
  // throttle; any other device without the standard layout is a stick whatever its name.
  if (contains_any(lower, {"throttle", "twcs", "quadrant"})) return DeviceClass::hotas_throttle;
  if (!standard_layout) return DeviceClass::hotas_stick;
  if (contains_any(lower, {"hotas", "joystick", "stick", "t.16000", "warthog", "x52", "x56", "x65", "virpil", "vkb",
                           "flightstick"})) {
    return DeviceClass::hotas_stick;
  }
  return DeviceClass::gamepad;
}

std::string unique_device_name(const PadDeviceTable& devices, std::string_view proposed) {
  auto taken = [&](std::string_view name) {
    for (const auto& [id, d] : devices) {
      if (d.name == name) return true;
    }
    return false;
  };
  // "gamepad: X" already taken gives "gamepad: X #2", then "#3", and so on.
  if (!taken(proposed)) return std::string(proposed);
  // At most one name per connected device is taken, so this ends within devices.size() + 2 tries.
  for (uint64_t n = 2;; ++n) {
    std::string name = fmt::format("{} #{}", proposed, n);
    if (!taken(name)) return name;
  }
}

void update_pad_device_state(PadDeviceTable& devices, const DeviceEvent& event, InputState& input) {
  if (const auto* c = std::get_if<device_event::Connected>(&event)) {
    // A repeated connect for the same id drops the name it had before.
    auto old = devices.find(c->id);
    // The input state is keyed by name, so a renamed device's old entry would otherwise stay
    // behind.
    if (old != devices.end() && old->second.name != c->name) remove_device_state(input, old->second.name);
    set_device_state(input, c->name, DeviceState{});
    // A connect, repeated or not, starts with empty axis and button lists.
    devices[c->id] = PadDeviceState{c->name, {}, {}};
  } else if (const auto* d = std::get_if<device_event::Disconnected>(&event)) {
    auto it = devices.find(d->id);
    // Events for ids the table does not hold are ignored.
    if (it == devices.end()) return;
    remove_device_state(input, it->second.name);
    devices.erase(it);
  } else if (const auto* a = std::get_if<device_event::Axis>(&event)) {
    auto it = devices.find(a->id);
    if (it == devices.end()) return;
    auto& axes = it->second.axes;
    // The list grows with zeros: index 7 on an empty list gives 8 axes, all but the last reading
    // 0.
    if (a->index >= axes.size()) axes.resize(a->index + 1, 0.0);
    axes[a->index] = a->value;
    // The whole lists are handed over after each change.
    hand_to_input(input, it->second);
  } else if (const auto* b = std::get_if<device_event::Button>(&event)) {
    auto it = devices.find(b->id);
    if (it == devices.end()) return;
    auto& buttons = it->second.buttons;
    if (b->index >= buttons.size()) buttons.resize(b->index + 1, false);
    buttons[b->index] = b->pressed;
    hand_to_input(input, it->second);
  }
}

Pads start_gamepads(std::expected<std::unique_ptr<PadBackend>, std::string> backend) {
  Pads pads;
  if (backend) {
    pads.backend = std::move(*backend);
  } else {
    // The pads keep a null backend, so polling returns nothing and listing returns an empty list.
    log_line(fmt::format("Gamepad/joystick input unavailable: {}", backend.error()));
  }
  return pads;
}

Pads start_gamepads() { return start_gamepads(start_sdl_pad_backend()); }

std::vector<DeviceEvent> poll_input_devices(Pads& pads, InputState& input) {
  std::vector<DeviceEvent> out;
  if (!pads.backend) return out;
  while (auto e = pads.backend->next_event()) {
    auto cls = pads.classes.find(e->id);
    if (cls == pads.classes.end()) {
      const DeviceClass c =
          classify_input_device(pads.backend->device_name(e->id), pads.backend->is_standard_layout(e->id));
      cls = pads.classes.emplace(e->id, c).first;
    }
    // The class is copied before the erase below, which invalidates the iterator.
    const DeviceClass c = cls->second;
    // Dropping the cached class on disconnect makes a device that reconnects under the same id be
    // classified again.
    if (e->kind == PadEventKind::disconnected) pads.classes.erase(cls);
    auto event = translate(*e, c, pads.devices, *pads.backend);
    // Events that translate to nothing never touch the table or the input state.
    if (!event) continue;
    update_pad_device_state(pads.devices, *event, input);
    out.push_back(std::move(*event));
  }
  return out;
}

std::vector<std::string> list_connected_devices(const PadBackend& backend) {
  std::vector<std::string> out;
  for (uint64_t id : backend.connected_devices()) {
    const std::string name = backend.device_name(id);
    // Classes are worked out fresh from the backend here, not read from the poll cache, and names
    // are not made unique.
    out.push_back(fmt::format("{}: {}", device_class_label(classify_input_device(name, backend.is_standard_layout(id))),
                              name));
  }
  return out;
}

std::vector<std::string> connected_device_names(const Pads& pads) {
  if (!pads.backend) return {};
  return list_connected_devices(*pads.backend);
}

}  // namespace hv::client
