#include "hv_client/menu/binding_capture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <utility>
#include <variant>

#include "hv_client/input/profile_validate.hpp"
#include "hv_client/mesh/folders.hpp"
#include "hv_json/text_file.hpp"

namespace hv::menu {

namespace {

using client::AxisBinding;
using client::AxisControl;
using client::ButtonAction;
using client::ButtonBinding;
using client::DeviceBindings;
using client::KeyBindings;

// How far an axis must travel from where it first stood before the movement counts as a choice:
// half of a stick's range, so a twitch or a resting offset never binds.
constexpr double kAxisCaptureTravel = 0.5;

constexpr size_t kButtonActionCount = 23;
constexpr size_t kAxisControlCount = 8;

// New axis bindings: the look controls start with a wide dead zone and a straight response, so
// a resting hat stick does not drift the view; the flight axes with the usual gentle curve.
constexpr double kAxisDeadzone = 0.05;
constexpr double kAxisExpo = 0.3;
constexpr double kLookDeadzone = 0.3;
constexpr double kLookExpo = 0.0;

constexpr std::array<KeyBindingRow, kKeyBindingRowCount> kKeyBindingRows{{
    {"keys.pitch_up", &KeyBindings::pitch_up},
    {"keys.pitch_down", &KeyBindings::pitch_down},
    {"keys.yaw_left", &KeyBindings::yaw_left},
    {"keys.yaw_right", &KeyBindings::yaw_right},
    {"keys.roll_left", &KeyBindings::roll_left},
    {"keys.roll_right", &KeyBindings::roll_right},
    {"keys.throttle_up", &KeyBindings::throttle_up},
    {"keys.throttle_down", &KeyBindings::throttle_down},
    {"keys.boost", &KeyBindings::boost},
    {"keys.fire", &KeyBindings::fire},
    {"keys.drift", &KeyBindings::drift},
    {"keys.scoreboard", &KeyBindings::scoreboard},
    {"keys.cycle_target", &KeyBindings::cycle_target},
    {"keys.nearest_target", &KeyBindings::nearest_target},
    {"keys.crosshair_target", &KeyBindings::crosshair_target},
    {"keys.last_attacker_target", &KeyBindings::last_attacker_target},
    {"keys.cycle_subsystem", &KeyBindings::cycle_subsystem},
    {"keys.switch_weapon", &KeyBindings::switch_weapon},
    {"keys.chaff", &KeyBindings::chaff},
    {"keys.shield_front", &KeyBindings::shield_front},
    {"keys.shield_aft", &KeyBindings::shield_aft},
    {"keys.look_at_target", &KeyBindings::look_at_target},
    {"keys.toggle_view", &KeyBindings::toggle_view},
    {"keys.photo", &KeyBindings::photo},
    {"keys.power_weapons", &KeyBindings::power_weapons},
    {"keys.power_shields", &KeyBindings::power_shields},
    {"keys.power_engines", &KeyBindings::power_engines},
    {"keys.power_reset", &KeyBindings::power_reset},
    {"keys.max_engines", &KeyBindings::max_engines},
    {"keys.max_shields", &KeyBindings::max_shields},
    {"keys.max_weapons", &KeyBindings::max_weapons},
    {"keys.fire_mode", &KeyBindings::fire_mode},
}};

void mark_bindings_changed(MenuState& state) {
  state.input_profile_dirty = true;
  state.apply_settings = true;
}

// The throttle lever and the two throttle keys' axes may share an axis: a lever bound next to a
// pair of rocker axes is a layout some throttles ship with.
bool throttle_family(AxisControl c) {
  return c == AxisControl::throttle_lever || c == AxisControl::throttle_up || c == AxisControl::throttle_down;
}

void complete_button_capture(MenuState& state, ButtonAction action, const client::device_event::Button& press) {
  state.capture.reset();
  if (!select_capture_device(state, press.id)) return;
  std::vector<ButtonBinding>& buttons = state.input_profile.devices[state.selected_device].buttons;

  const auto first_own = std::ranges::find(buttons, action, &ButtonBinding::action);
  const std::optional<uint64_t> previous =
      first_own == buttons.end() ? std::nullopt : std::optional<uint64_t>(first_own->button);
  const auto taken = std::ranges::find_if(
      buttons, [&](const ButtonBinding& b) { return b.button == press.index && b.action != action; });
  // The other action gets this action's old button (the two swap), or loses the button it had.
  if (taken != buttons.end()) {
    if (previous) {
      taken->button = *previous;
    } else {
      buttons.erase(taken);
    }
  }
  std::erase_if(buttons, [&](const ButtonBinding& b) { return b.action == action; });
  buttons.push_back(ButtonBinding{press.index, action});
  mark_bindings_changed(state);
}

void complete_axis_capture(MenuState& state, AxisControl control, uint64_t device, uint64_t axis, double movement) {
  state.capture.reset();
  if (!select_capture_device(state, device)) return;
  std::vector<AxisBinding>& axes = state.input_profile.devices[state.selected_device].axes;

  // A lever replaces the two throttle keys' axes on this controller.
  if (control == AxisControl::throttle_lever) {
    std::erase_if(axes, [](const AxisBinding& b) {
      return b.control == AxisControl::throttle_up || b.control == AxisControl::throttle_down;
    });
  }
  const auto first_own = std::ranges::find(axes, control, &AxisBinding::control);
  const std::optional<uint64_t> previous =
      first_own == axes.end() ? std::nullopt : std::optional<uint64_t>(first_own->axis);
  const auto taken = std::ranges::find_if(axes, [&](const AxisBinding& b) {
    if (b.axis != axis || b.control == control) return false;
    return !(throttle_family(control) && throttle_family(b.control));
  });
  if (taken != axes.end()) {
    if (previous) {
      taken->axis = *previous;
    } else {
      axes.erase(taken);
    }
  }

  const bool lever = control == AxisControl::throttle_lever;
  const auto own = std::ranges::find(axes, control, &AxisBinding::control);
  if (own != axes.end()) {
    own->axis = axis;
    if (lever) own->invert = movement < 0;
  } else {
    const bool look = control == AxisControl::look_yaw || control == AxisControl::look_pitch;
    AxisBinding added;
    added.axis = axis;
    added.control = control;
    added.deadzone = look ? kLookDeadzone : kAxisDeadzone;
    added.expo = look ? kLookExpo : kAxisExpo;
    added.sensitivity = 1.0;
    added.invert = lever ? movement < 0 : control == AxisControl::look_pitch;
    axes.push_back(added);
  }
  mark_bindings_changed(state);
}

}  // namespace

std::span<const KeyBindingRow, kKeyBindingRowCount> key_binding_rows() { return kKeyBindingRows; }

const KeyPage& key_page(uint8_t sub_state) { return kKeyPages[std::min<size_t>(sub_state, kKeyPages.size() - 1)]; }

std::string capture_prompt_text(const MenuState& state, const ui::UiStrings& strings) {
  if (!state.capture) return {};
  const BindingCapture& c = *state.capture;
  std::string_view line = "capture.key";
  std::string name_key;
  switch (c.kind) {
    case CaptureKind::key:
      name_key = kKeyBindingRows[std::min<size_t>(state.capture_key_row, kKeyBindingRowCount - 1)].label_key;
      break;
    case CaptureKind::button:
      line = "capture.button";
      // An action number past the table names Fire, as the controller screens do.
      name_key = fmt::format("buttons.{}", client::button_action_name(static_cast<ButtonAction>(
                                               c.index < kButtonActionCount ? c.index : 1)));
      break;
    case CaptureKind::axis:
      line = c.index == static_cast<uint8_t>(AxisControl::throttle_lever) ? "capture.lever" : "capture.axis";
      name_key = fmt::format("axis.{}", client::axis_control_name(static_cast<AxisControl>(
                                            std::min<size_t>(c.index, kAxisControlCount - 1))));
      break;
  }
  const std::string name = ui::ui_text_lookup(strings, name_key);
  return ui::ui_text_format(strings, line, {{"action", name}});
}

void start_key_capture(MenuState& state, uint8_t row) {
  state.capture = BindingCapture{CaptureKind::key, 0};
  state.capture_key_row = std::min<uint8_t>(row, kKeyBindingRowCount - 1);
}

void start_button_capture(MenuState& state, ButtonAction action) {
  state.capture = BindingCapture{CaptureKind::button, static_cast<uint8_t>(action)};
}

void start_axis_capture(MenuState& state, AxisControl control) {
  state.axis_baselines.clear();
  state.capture = BindingCapture{CaptureKind::axis, static_cast<uint8_t>(control)};
}

bool capture_key_binding(MenuState& state, std::string_view key_name) {
  if (key_name == "Escape") {
    if (!state.capture) return false;
    state.capture.reset();
    return true;
  }
  // A key the window layer has no name for cannot be bound; the capture waits for another.
  if (!state.capture || state.capture->kind != CaptureKind::key || key_name.empty()) return false;
  state.capture.reset();
  const size_t row = std::min<size_t>(state.capture_key_row, kKeyBindingRowCount - 1);
  KeyBindings& keys = state.input_profile.keys;
  std::string& own = keys.*kKeyBindingRows[row].field;
  for (size_t i = 0; i < kKeyBindingRowCount; ++i) {
    if (i == row) continue;
    std::string& other = keys.*kKeyBindingRows[i].field;
    if (other == key_name) {
      other = own;
      break;
    }
  }
  own = key_name;
  mark_bindings_changed(state);
  return true;
}

bool capture_device_binding(MenuState& state, const client::DeviceEvent& event) {
  if (!state.capture || state.capture->kind == CaptureKind::key) return false;
  const BindingCapture capture = *state.capture;
  if (capture.kind == CaptureKind::button) {
    const auto* press = std::get_if<client::device_event::Button>(&event);
    if (!press || !press->pressed) return true;
    if (capture.index >= kButtonActionCount) {
      state.capture.reset();
      return true;
    }
    complete_button_capture(state, static_cast<ButtonAction>(capture.index), *press);
    return true;
  }
  const auto* moved = std::get_if<client::device_event::Axis>(&event);
  // A value that is not a number is no position to measure travel from, nor a travel.
  if (!moved || !std::isfinite(moved->value)) return true;
  const auto [rest, first_seen] = state.axis_baselines.try_emplace({moved->id, moved->index}, moved->value);
  static_cast<void>(first_seen);
  const double movement = moved->value - rest->second;
  if (std::fabs(movement) < kAxisCaptureTravel) return true;
  if (capture.index >= kAxisControlCount) {
    state.capture.reset();
    return true;
  }
  complete_axis_capture(state, static_cast<AxisControl>(capture.index), moved->id, moved->index, movement);
  return true;
}

bool select_capture_device(MenuState& state, uint64_t device_id) {
  const auto found = state.device_labels.find(device_id);
  if (found == state.device_labels.end()) return false;
  const std::string& label = found->second;
  std::string lower_label;
  client::lowercase_text(label, lower_label);

  std::vector<DeviceBindings>& devices = state.input_profile.devices;
  std::optional<size_t> best;
  std::string lower_name;
  std::string best_name;
  for (size_t i = 0; i < devices.size(); ++i) {
    client::lowercase_text(devices[i].device, lower_name);
    if (lower_label.find(lower_name) == std::string::npos) continue;
    if (!best || lower_name.size() > best_name.size()) {
      best = i;
      best_name = lower_name;
    }
  }
  if (best) {
    // An entry named for a kind of controller belongs to the first such controller by label; a
    // second one of the kind gets an entry of its own rather than sharing the first one's.
    bool first_of_kind = true;
    std::string other;
    for (const auto& [id, other_label] : state.device_labels) {
      if (id == device_id) continue;
      client::lowercase_text(other_label, other);
      if (other.find(best_name) != std::string::npos && other < lower_label) first_of_kind = false;
    }
    if (best_name == lower_label || first_of_kind) {
      state.selected_device = *best;
      return true;
    }
  }
  devices.push_back(DeviceBindings{label, {}, {}});
  state.selected_device = devices.size() - 1;
  return true;
}

void restore_default_controls(MenuState& state) {
  const std::filesystem::path data = state.data_folder ? *state.data_folder : client::find_data_folder();
  const std::filesystem::path path = data / "input" / "default_profile.json";
  auto text = hv::read_text_file(path, client::kMaxInputProfileBytes);
  if (!text) {
    state.notice = fmt::format("{}: {}", path.string(), text.error());
    return;
  }
  auto profile = client::validate_input_profile(*text);
  if (!profile) {
    state.notice = client::fmt_input_profile_error(profile.error());
    return;
  }
  state.input_profile = std::move(*profile);
  // Applied in this frame too: a pilot who restores from the pause screen and resumes flies on
  // the keys the screen shows.
  mark_bindings_changed(state);
  state.notice.reset();
}

}  // namespace hv::menu
