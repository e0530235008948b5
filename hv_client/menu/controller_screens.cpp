#include "hv_client/menu/controller_screens.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "hv_client/menu/binding_capture.hpp"
#include "hv_client/menu/settings_screens.hpp"
#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_client/ui/text_rows.hpp"

namespace hv::menu {

namespace {

using client::AxisBinding;
using client::AxisControl;
using client::ButtonAction;

constexpr std::array<ButtonBindingRow, kButtonBindingRowCount> kButtonBindingRows{{
    {"buttons.boost", ButtonAction::boost, 0},
    {"buttons.fire", ButtonAction::fire, 0},
    {"buttons.drift", ButtonAction::drift, 0},
    {"buttons.free_look", ButtonAction::free_look, 0},
    {"buttons.throttle_up", ButtonAction::throttle_up, 0},
    {"buttons.throttle_down", ButtonAction::throttle_down, 0},
    {"buttons.hat_up", ButtonAction::hat_up, 2},
    {"buttons.hat_down", ButtonAction::hat_down, 2},
    {"buttons.hat_left", ButtonAction::hat_left, 2},
    {"buttons.hat_right", ButtonAction::hat_right, 2},
    {"buttons.scoreboard", ButtonAction::scoreboard, 2},
    {"buttons.photo", ButtonAction::photo, 2},
    {"buttons.cycle_target", ButtonAction::cycle_target, 1},
    {"buttons.nearest_target", ButtonAction::nearest_target, 1},
    {"buttons.crosshair_target", ButtonAction::crosshair_target, 1},
    {"buttons.last_attacker_target", ButtonAction::last_attacker_target, 1},
    {"buttons.switch_weapon", ButtonAction::switch_weapon, 1},
    {"buttons.chaff", ButtonAction::chaff, 1},
    {"buttons.shield_front", ButtonAction::shield_front, 1},
    {"buttons.shield_aft", ButtonAction::shield_aft, 1},
    {"buttons.shield_cycle", ButtonAction::shield_cycle, 3},
    {"buttons.look_at_target", ButtonAction::look_at_target, 3},
    {"buttons.fire_mode", ButtonAction::fire_mode, 3},
}};

// The sliders work on 32-bit floats. A stored value past a float's range becomes the float's end
// of the same sign (a plain conversion would be undefined), and one that is not a number becomes
// the lowest float, so the slider clamps it to its minimum and reports the change that writes the
// minimum back.
float controller_slider_value(double stored) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (std::isnan(stored)) return std::numeric_limits<float>::lowest();
  return static_cast<float>(std::clamp(stored, -kMax, kMax));
}

// One slider over a stored 64-bit value, shown multiplied by `shown_per_stored`; the value is
// written back only when the slider reports a change.
bool controller_slider_row(ui::UiContext& c, std::string_view key, double& stored, double shown_per_stored,
                           float min, float max, float step) {
  float value = controller_slider_value(stored * shown_per_stored);
  if (!ui::ui_slider_row(c, key, value, min, max, step)) return false;
  stored = static_cast<double>(value) / shown_per_stored;
  return true;
}

bool controller_toggle_row(ui::UiContext& c, std::string_view key, bool& flag) {
  return ui::ui_toggle_row(c, key, ui::key_text(c, key).view(), flag);
}

// The "Device" row over the profile's entries; choosing one changes only the selection.
void controller_device_row(ui::UiContext& c, MenuState& state) {
  std::vector<std::string> names;
  names.reserve(state.input_profile.devices.size());
  for (const client::DeviceBindings& d : state.input_profile.devices) names.push_back(d.device);
  size_t index = state.selected_device;
  if (ui::ui_list_choice_row(c, "controls.device", index, names)) state.selected_device = index;
}

void mark_controller_profile_changed(MenuState& state) {
  state.input_profile_dirty = true;
  state.apply_settings = true;
}

// The rows of the axis binding chosen on the controls screen; true when one changed a value.
bool axis_binding_rows(ui::UiContext& c, AxisBinding& b) {
  bool changed = controller_slider_row(c, "controls.deadzone", b.deadzone, 1.0, 0.0f, 0.5f, 0.01f);
  changed |= controller_slider_row(c, "controls.curve", b.expo, 1.0, 0.0f, 1.0f, 0.05f);
  changed |= controller_slider_row(c, "controls.sensitivity", b.sensitivity, 1.0, 0.1f, 5.0f, 0.1f);
  changed |= controller_toggle_row(c, "controls.invert", b.invert);
  return changed;
}

// The rows of actions and controls carry short values ("Button 12", "None"): their labels get the
// room, so the longest names are read whole.
constexpr float kBindingRowValueFraction = 0.7f;

// The Back row. A tab picked above in the same frame has left the screen already; Back in the
// frame a row started a capture belongs to the capture's prompt.
void controller_back_row(ui::UiContext& c, MenuState& state, const MenuScreen& shown) {
  if (ui::ui_button(c, "menu.back") && state.screen == shown && !state.capture) go_back_screen(state);
}

// The shared wrapper: the device clamp, the body, and the back request acted on as Back is.
template <typename Draw>
void run_controller_screen(MenuState& state, ui::UiContext& ctx, std::string_view title_key, Draw draw) {
  clamp_selected_device(state);
  const MenuScreen shown = state.screen;
  draw(ctx, placement_at(580, 40, 760), title_key, state);
  if (ctx.back && state.screen == shown && !state.capture) go_back_screen(state);
}

}  // namespace

std::string_view axis_control_key(AxisControl control) {
  return kAxisControlKeys[std::min<size_t>(static_cast<size_t>(control), kAxisControlKeys.size() - 1)].key;
}

std::span<const ButtonBindingRow, kButtonBindingRowCount> button_binding_rows() { return kButtonBindingRows; }

void clamp_selected_device(MenuState& state) {
  const size_t count = state.input_profile.devices.size();
  state.selected_device = count == 0 ? 0 : std::min(state.selected_device, count - 1);
}

void draw_controls_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                          MenuState& state) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    // A tab picked on the strip leaves the screen at once; the rows below still draw this frame
    // but act no more.
    const MenuScreen shown = state.screen;
    draw_settings_tab_strip(state, c, kScreenControls);
    client::MouseSettings& mouse = state.input_profile.mouse;
    // The mouse's sensitivity is a small number per motion count; its row reads it in thousandths.
    bool changed = controller_slider_row(c, "controls.mouse", mouse.sensitivity, 1000.0, 1.0f, 20.0f, 0.5f);
    changed |= controller_toggle_row(c, "controls.mouse_invert", mouse.invert_pitch);

    std::vector<client::DeviceBindings>& devices = state.input_profile.devices;
    if (devices.empty()) {
      ui::ui_dim_text_line(c, "controls.no_devices");
    } else {
      controller_device_row(c, state);
      std::vector<AxisBinding>& axes = devices[std::min(state.selected_device, devices.size() - 1)].axes;
      if (axes.empty()) {
        ui::ui_dim_text_line(c, "controls.no_axes");
      } else {
        std::vector<std::string> items;
        items.reserve(axes.size());
        for (const AxisBinding& b : axes) {
          items.push_back(fmt::format("{} ({})", ui::key_text(c, axis_control_key(b.control)).view(), b.axis));
        }
        state.selected_axis = std::min(state.selected_axis, axes.size() - 1);
        size_t index = state.selected_axis;
        if (ui::ui_list_choice_row(c, "controls.axis", index, items)) state.selected_axis = index;
        changed |= axis_binding_rows(c, axes[state.selected_axis]);
      }
    }
    if (changed) mark_controller_profile_changed(state);
    controller_back_row(c, state, shown);
  });
}

void draw_axes_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                      MenuState& state) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    const MenuScreen shown = state.screen;
    draw_settings_tab_strip(state, c, kScreenAxes);
    const std::vector<client::DeviceBindings>& devices = state.input_profile.devices;
    if (devices.empty()) {
      ui::ui_dim_text_line(c, "controls.no_devices");
    } else {
      controller_device_row(c, state);
      ui::ui_dim_text_line(c, "axes.hint");
      const std::vector<AxisBinding>& axes = devices[std::min(state.selected_device, devices.size() - 1)].axes;
      const float value_fraction = std::exchange(c.value_fraction, kBindingRowValueFraction);
      for (const AxisControl control : kAxesScreenControls) {
        const auto first = std::ranges::find(axes, control, &AxisBinding::control);
        const std::string value =
            first == axes.end() ? ui::ui_text_lookup(c.strings, "axes.none")
                                : ui::ui_text_format(c.strings, "axes.number", {{"n", fmt::format("{}", first->axis)}});
        if (ui::ui_nav_row(c, axis_control_key(control), value) && state.screen == shown && !state.capture) {
          start_axis_capture(state, control);
          state.capture_return_focus = c.focus;
        }
      }
      c.value_fraction = value_fraction;
    }
    controller_back_row(c, state, shown);
  });
}

void draw_buttons_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                         MenuState& state) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    const MenuScreen shown = state.screen;
    draw_settings_tab_strip(state, c, kScreenButtons);
    const std::vector<client::DeviceBindings>& devices = state.input_profile.devices;
    if (devices.empty()) {
      ui::ui_dim_text_line(c, "controls.no_devices");
    } else {
      controller_device_row(c, state);
      ui::ui_dim_text_line(c, "buttons.hint");
      state.button_page = std::min<uint8_t>(state.button_page, kButtonPages.size() - 1);
      const ButtonPage& page = kButtonPages[state.button_page];
      const std::vector<client::ButtonBinding>& buttons =
          devices[std::min(state.selected_device, devices.size() - 1)].buttons;
      const float value_fraction = std::exchange(c.value_fraction, kBindingRowValueFraction);
      for (size_t i = page.first; i < page.end; ++i) {
        const ButtonBindingRow& row = kButtonBindingRows[i];
        const auto first = std::ranges::find(buttons, row.action, &client::ButtonBinding::action);
        const std::string value = first == buttons.end() ? ui::ui_text_lookup(c.strings, "buttons.none")
                                                         : ui::ui_text_format(c.strings, "buttons.number",
                                                                              {{"n", fmt::format("{}", first->button)}});
        if (ui::ui_nav_row(c, row.key, value) && state.screen == shown && !state.capture) {
          start_button_capture(state, row.action);
          state.capture_return_focus = c.focus;
        }
      }
      c.value_fraction = value_fraction;
      if (ui::ui_button(c, page.next_key) && state.screen == shown) {
        state.button_page = static_cast<uint8_t>((state.button_page + 1) % kButtonPages.size());
      }
    }
    controller_back_row(c, state, shown);
  });
}

void run_controls_screen(MenuState& state, ui::UiContext& ctx) {
  run_controller_screen(state, ctx, "controls.title", draw_controls_screen);
}

void run_axes_screen(MenuState& state, ui::UiContext& ctx) {
  run_controller_screen(state, ctx, "axes.title", draw_axes_screen);
}

void run_buttons_screen(MenuState& state, ui::UiContext& ctx) {
  run_controller_screen(state, ctx, "buttons.title", draw_buttons_screen);
}

}  // namespace hv::menu
