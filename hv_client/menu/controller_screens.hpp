// The game controller screens: the controls screen (14: the mouse, and the dead zone, curve,
// sensitivity and inversion of one axis binding of one controller at a time), the axes screen (15:
// which axis drives each flight control, each row starting an axis capture) and the buttons screen
// (18: the button of each of 23 actions, four pages, each row starting a button capture). They edit
// the menu's working input profile; the device entry shown is shared by all three.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "hv_client/input/profile.hpp"
#include "hv_client/menu/menu.hpp"

namespace hv::menu {

// The eight axis controls in their order, each with the text key that names it.
struct AxisControlKey {
  client::AxisControl control = client::AxisControl::pitch;
  std::string_view key;
};
inline constexpr std::array<AxisControlKey, 8> kAxisControlKeys{{
    {client::AxisControl::pitch, "axis.pitch"},
    {client::AxisControl::yaw, "axis.yaw"},
    {client::AxisControl::roll, "axis.roll"},
    {client::AxisControl::throttle_lever, "axis.throttle_lever"},
    {client::AxisControl::throttle_up, "axis.throttle_up"},
    {client::AxisControl::throttle_down, "axis.throttle_down"},
    {client::AxisControl::look_yaw, "axis.look_yaw"},
    {client::AxisControl::look_pitch, "axis.look_pitch"},
}};
// The text key of a control; a number past the table names the last control.
std::string_view axis_control_key(client::AxisControl control);

// The controls the axes screen lists, in its order: the two throttle-key axes have no row there.
inline constexpr std::array<client::AxisControl, 6> kAxesScreenControls{
    client::AxisControl::pitch,          client::AxisControl::yaw,      client::AxisControl::roll,
    client::AxisControl::throttle_lever, client::AxisControl::look_yaw, client::AxisControl::look_pitch};

// One button action of the buttons screen: its text key (the action's profile name after
// "buttons.") and the page that shows it.
struct ButtonBindingRow {
  std::string_view key;
  client::ButtonAction action = client::ButtonAction::boost;
  uint8_t page = 0;
};
inline constexpr size_t kButtonBindingRowCount = 23;
std::span<const ButtonBindingRow, kButtonBindingRowCount> button_binding_rows();

// One page of the buttons screen: rows [first, end) of the table and the button that names the
// page after it.
struct ButtonPage {
  uint8_t first = 0;
  uint8_t end = 0;
  std::string_view next_key;
};
inline constexpr std::array<ButtonPage, 4> kButtonPages{{{0, 6, "buttons.page_flight"},
                                                         {12, 20, "buttons.page_combat"},
                                                         {6, 12, "buttons.page_hat"},
                                                         {20, 23, "buttons.page_more"}}};

// The device entry shown: the last one when the stored index is past it, 0 without entries.
void clamp_selected_device(MenuState& state);

void draw_controls_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                          MenuState& state);
void draw_axes_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                      MenuState& state);
void draw_buttons_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                         MenuState& state);

void run_controls_screen(MenuState& state, ui::UiContext& ctx);
void run_axes_screen(MenuState& state, ui::UiContext& ctx);
void run_buttons_screen(MenuState& state, ui::UiContext& ctx);

}  // namespace hv::menu
