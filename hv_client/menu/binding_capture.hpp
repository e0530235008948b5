// Rebinding by pressing: the table of keyboard actions and their pages, starting and completing
// key, button and axis captures in the menu's working input profile, choosing the profile's entry
// for the controller a capture came from, and putting the shipped controls back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hv_client/input/pads.hpp"
#include "hv_client/input/profile.hpp"
#include "hv_client/menu/menu.hpp"

namespace hv::menu {

// One keyboard action of the key list: its label key and the `KeyBindings` field it rebinds (the
// field has the label key's name without "keys.").
struct KeyBindingRow {
  std::string_view label_key;
  std::string client::KeyBindings::*field = nullptr;
};
inline constexpr size_t kKeyBindingRowCount = 32;
// The 32 rows in the order the key list shows them.
std::span<const KeyBindingRow, kKeyBindingRowCount> key_binding_rows();

// One page of the key list: rows [first, end) and the key pages screen's button that opens it.
struct KeyPage {
  uint8_t first = 0;
  uint8_t end = 0;
  std::string_view button_key;
};
inline constexpr std::array<KeyPage, 5> kKeyPages{{{0, 6, "keys.flight"},
                                                   {6, 12, "keys.other"},
                                                   {12, 20, "keys.combat"},
                                                   {20, 28, "keys.systems"},
                                                   {28, 32, "keys.more"}}};
// The page a key list sub-state shows: anything past the last page is the last page.
const KeyPage& key_page(uint8_t sub_state);

// The prompt's line for the running capture, filled with the action's name: "capture.key",
// "capture.button", "capture.axis", or "capture.lever" for the throttle lever.
std::string capture_prompt_text(const MenuState& state, const ui::UiStrings& strings);

// Starting a capture. An axis capture forgets the rest values of the last one.
void start_key_capture(MenuState& state, uint8_t row);
void start_button_capture(MenuState& state, client::ButtonAction action);
void start_axis_capture(MenuState& state, client::AxisControl control);

// Called for every key press while a capture runs. "Escape" ends any capture and binds nothing;
// another named key completes a key capture, swapping keys with the first other row that held
// it. False when the key was not taken (no capture, or not a key capture, or an empty name).
bool capture_key_binding(MenuState& state, std::string_view key_name);
// Called for every controller event while a capture runs: a button press completes a button
// capture, an axis moved 0.5 or more from where it first stood completes an axis capture; other
// events are taken and change nothing. False only when no button or axis capture runs.
bool capture_device_binding(MenuState& state, const client::DeviceEvent& event);
// Selects the input profile's device entry for a controller, appending one named with its label
// when no entry is its own; false (nothing selected) for a controller the menu never saw connect.
bool select_capture_device(MenuState& state, uint64_t device_id);
// Replaces the whole working profile with the data folder's "input/default_profile.json" and asks
// for it to be saved and applied; a file that cannot be read or checked changes nothing and says
// why in `notice`.
void restore_default_controls(MenuState& state);

}  // namespace hv::menu
