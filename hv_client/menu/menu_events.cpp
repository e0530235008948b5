#include "hv_client/menu/menu_events.hpp"

#include <array>
#include <algorithm>
#include <type_traits>
#include <variant>

#include "hv_client/menu/binding_capture.hpp"
#include "hv_net/unicode_text.hpp"

namespace hv::menu {

namespace {

// Keys that navigate even while a text field is being typed into.
constexpr std::array<std::string_view, 6> kAlwaysNavigate = {"Up", "Down", "Left", "Right", "Enter", "Escape"};

bool is_control_char(char32_t c) { return c <= 31 || (c >= 127 && c <= 159); }

// During a capture the navigation still learns of controllers coming and going, and of buttons
// let go, so that no repeat outlives the capture; presses and movements are the capture's alone.
bool reaches_navigation_during_capture(const client::DeviceEvent& e) {
  if (std::holds_alternative<client::device_event::Connected>(e)) return true;
  if (std::holds_alternative<client::device_event::Disconnected>(e)) return true;
  const auto* button = std::get_if<client::device_event::Button>(&e);
  return button && !button->pressed;
}

}  // namespace

void menu_refresh_input_devices(Menu& menu) { refresh_stick_bindings(menu.input.map, menu.state.input_profile); }

void menu_handle_device_events(Menu& menu, std::span<const client::DeviceEvent> events) {
  menu_refresh_input_devices(menu);
  for (const client::DeviceEvent& e : events) {
    menu_track_device_event(menu.state, e);
    if (menu.state.capture) {
      capture_device_binding(menu.state, e);
      if (!reaches_navigation_during_capture(e)) continue;
    }
    menu_input_handle_device_event(menu.input, e);
  }
}

void menu_track_device_events(Menu& menu, std::span<const client::DeviceEvent> events) {
  if (events.empty()) return;
  for (const client::DeviceEvent& e : events) {
    menu_track_device_event(menu.state, e);
    menu_input_handle_device_event(menu.input, e);
  }
  // What they would have navigated is not for the menu.
  menu.input.queue.clear();
  menu.input.held.clear();
}

void menu_track_device_event(MenuState& state, const client::DeviceEvent& event) {
  if (const auto* c = std::get_if<client::device_event::Connected>(&event)) {
    state.device_labels[c->id] = c->name;
  } else if (const auto* d = std::get_if<client::device_event::Disconnected>(&event)) {
    state.device_labels.erase(d->id);
  }
}

void menu_handle_key(Menu& menu, std::optional<std::string_view> binding_name,
                     std::optional<std::string_view> nav_name, std::optional<std::string_view> text) {
  // A running capture takes every key: Escape ends it, a named key may complete it, and nothing
  // navigates or types meanwhile.
  if (menu.state.capture) {
    if (nav_name == "Escape") {
      capture_key_binding(menu.state, "Escape");
    } else if (binding_name) {
      capture_key_binding(menu.state, *binding_name);
    }
    return;
  }
  // The key's events go as one press. Whether a text field is being typed into is asked when the
  // press gets its pass, not now: an Enter waiting before it may start or end the typing.
  std::vector<ui::UiInputEvent> events;
  bool yields = false;
  if (nav_name) {
    if (const std::optional<NavAction> a = menu_nav_action_for_key(*nav_name)) {
      yields = std::ranges::find(kAlwaysNavigate, *nav_name) == kAlwaysNavigate.end();
      events.push_back(ui::UiInputEvent::nav(*a));
    }
    if (*nav_name == "Backspace") events.push_back(ui::UiInputEvent::erase());
  }
  if (text) {
    size_t at = 0;
    while (at < text->size()) {
      const net::unicode::Utf8Char ch = net::unicode::decode_utf8(*text, at);
      at += ch.size;
      if (is_control_char(ch.value)) continue;
      events.push_back(ui::UiInputEvent::typed(static_cast<uint32_t>(ch.value)));
    }
  }
  ui::queue_ui_press(menu.ui_events, events, yields);
}

void menu_push_pointer_move(Menu& menu, float x, float y) {
  ui::queue_ui_motion(menu.ui_events, ui::UiInputEvent::pointer_move(x, y));
}

void menu_push_pointer_button(Menu& menu, bool down) {
  const ui::UiInputEvent e = ui::UiInputEvent::pointer_button(down);
  ui::queue_ui_press(menu.ui_events, std::span(&e, 1));
}

void menu_push_scroll(Menu& menu, float amount) { ui::queue_ui_motion(menu.ui_events, ui::UiInputEvent::scroll(amount)); }

}  // namespace hv::menu
