// Window and controller input handed to the menu by the shell; it is queued as interface events,
// press by press, until the next update_menu.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "hv_client/menu/menu.hpp"
#include "hv_client/input/pads.hpp"

namespace hv::menu {

// Rebuilds the flight-stick look axes and hat buttons of the navigation map from the working
// input profile; run at the start of every frame and of every batch of controller events.
void menu_refresh_input_devices(Menu& menu);
// The frame's controller events from the input layer, in order. While a binding capture runs each
// goes to it first, and only arrivals, removals and button releases reach the navigation.
void menu_handle_device_events(Menu& menu, std::span<const client::DeviceEvent> events);
// Controller events the menu does not navigate by (it is hidden, or they were acted on already):
// it still learns which controllers come and go and where their sticks and buttons rest, so that a
// pad plugged in during a flight works the pause screen and no held direction repeats later.
void menu_track_device_events(Menu& menu, std::span<const client::DeviceEvent> events);
// Keeps `device_labels` in step with the controllers that come and go.
void menu_track_device_event(MenuState& state, const client::DeviceEvent& event);

// One key press: its name in the bindings' vocabulary, its navigation name and the text it types,
// each when it has one; queued as one press. Directions, Enter and Escape always navigate; letter
// keys and Space and the page keys do not while a text field is being typed into, so that typing
// never moves the focus (asked when the press gets its interface pass).
// While a binding capture runs the key is the capture's alone: Escape ends it, a binding name may
// complete it.
void menu_handle_key(Menu& menu, std::optional<std::string_view> binding_name,
                     std::optional<std::string_view> nav_name, std::optional<std::string_view> text);
void menu_push_pointer_move(Menu& menu, float x, float y);
void menu_push_pointer_button(Menu& menu, bool down);
// Positive towards later rows: the shell passes minus the wheel's lines (or pixels / 40).
void menu_push_scroll(Menu& menu, float amount);

}  // namespace hv::menu
