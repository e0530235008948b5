// Controller navigation for the menus: gamepad and flight-stick buttons and sticks become the
// interface kit's navigation actions, and a held direction repeats after a delay. The keyboard,
// pointer and wheel go straight into the menu's event list (menu_events.hpp). The in-match overlay
// keeps a MenuInput of its own and drives it through the same two operations.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "hv_client/input/profile.hpp"
#include "hv_client/input/pads.hpp"
#include "hv_client/ui/context.hpp"

namespace hv::menu {

using ui::NavAction;

struct NavButton {
  uint64_t button = 0;
  NavAction action = NavAction::Accept;
  bool operator==(const NavButton&) const = default;
};

struct StickAxes {
  uint64_t x = 0;
  uint64_t y = 0;
  bool operator==(const StickAxes&) const = default;
};

// Indices follow the input layer's numbering (pads.hpp): gamepad buttons 0 south, 1 east, 2 west,
// 3 north, 4 and 5 shoulders, 7 start, 10 to 13 the pad; axes 0 and 1 the left stick, y down.
struct MenuNavMap {
  std::vector<NavButton> gamepad_buttons;
  std::vector<NavButton> stick_buttons;  // the hat entries are rebuilt from the profile every frame
  std::vector<StickAxes> gamepad_sticks;
  std::vector<StickAxes> stick_sticks;
  std::vector<StickAxes> stick_look_axes;  // rebuilt from the profile every frame
  double stick_threshold = 0.65;
  double repeat_delay_s = 0.4;
  double repeat_interval_s = 0.09;
};

enum class NavDeviceClass : uint8_t { gamepad = 0, stick = 1, other = 2 };

struct HeldNav {
  NavAction action = NavAction::Up;
  double timer_s = 0;
  bool operator==(const HeldNav&) const = default;
};

struct MenuInput {
  MenuNavMap map;
  std::vector<HeldNav> held;     // the most recent last; only it repeats
  std::vector<NavAction> queue;  // waiting for the next interface frame
  std::map<uint64_t, NavDeviceClass> device_class;
  std::map<std::pair<uint64_t, uint64_t>, double> axis_values;
  std::map<std::pair<uint64_t, uint64_t>, bool> button_down;
  // (device, x axis, y axis) -> the direction the stick points in; absent while it rests.
  std::map<std::tuple<uint64_t, uint64_t, uint64_t>, NavAction> stick_direction;
};

// A frame that stalls (a hitch, a debugger) while a direction is held yields at most this many
// repeats; the rest of the backlog is dropped rather than sent sweeping through the screen.
inline constexpr uint32_t kMaxRepeatsPerTick = 10;

MenuNavMap default_menu_nav_map();
MenuInput new_menu_input(MenuNavMap map);

void menu_input_handle_device_event(MenuInput& input, const client::DeviceEvent& event);
// Counts the most recent held direction down and queues its repeats.
void menu_input_repeat_tick(MenuInput& input, double dt_s);

// "W"/"Up" up, "S"/"Down" down, "A"/"Left" left, "D"/"Right" right, "Enter"/"Space" accept,
// "Escape" back, "Q"/"PageUp" previous page, "E"/"PageDown" next page, "P" previous, "N" next.
std::optional<NavAction> menu_nav_action_for_key(std::string_view name);

// Replaces the flight-stick look pairs and hat buttons of the map with the profile's.
void refresh_stick_bindings(MenuNavMap& map, const client::Profile& profile);

}  // namespace hv::menu
