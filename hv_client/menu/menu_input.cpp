/*
 * Turns gamepad and flight-stick events into navigation actions. A connection classifies the
 * device by its name, and a removal drops every record kept for it. Axis events store the axis
 * value and re-derive the direction of each stick pair that uses that axis. Button events press a
 * mapped action on the first down edge and release it on the up edge. press queues the action, and
 * for a direction it also starts a held entry, which menu_input_repeat_tick then counts down to
 * queue repeats. refresh_stick_bindings rewrites the look pairs and hat buttons from the profile.
 */
#include "hv_client/menu/menu_input.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace hv::menu {

namespace {

// Any action whose underlying value is no higher than Right's counts as a direction. Only these
// get a held entry and repeat.
bool is_direction(NavAction a) { return static_cast<uint8_t>(a) <= static_cast<uint8_t>(NavAction::Right); }

bool holds(const MenuInput& input, NavAction a) {
  return std::any_of(input.held.begin(), input.held.end(), [&](const HeldNav& h) { return h.action == a; });
}

void release(MenuInput& input, NavAction a) {
  std::erase_if(input.held, [&](const HeldNav& h) { return h.action == a; });
}

// The action is always queued once. A direction is added to held only if it is not there already,
// with the longer repeat_delay_s (0.4 s by default) as its first countdown.
void press(MenuInput& input, NavAction a) {
  input.queue.push_back(a);
  if (is_direction(a) && !holds(input, a)) input.held.push_back(HeldNav{a, input.map.repeat_delay_s});
}

// The larger deflection wins, and a tie goes to the horizontal. With threshold 0.65, (0.7, -0.7)
// gives Right and (0.5, -0.8) gives Up. A deflection of exactly 0.65 does not count.
std::optional<NavAction> stick_direction_of(double x, double y, double threshold) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  if (ax >= ay && ax > threshold) return x > 0 ? NavAction::Right : NavAction::Left;
  if (ay > ax && ay > threshold) return y > 0 ? NavAction::Down : NavAction::Up;
  return std::nullopt;
}

const NavDeviceClass* known_class(const MenuInput& input, uint64_t device) {
  const auto it = input.device_class.find(device);
  return it == input.device_class.end() ? nullptr : &it->second;
}

void on_axis(MenuInput& input, const client::device_event::Axis& e) {
  // The value is stored before the class check, so axes of unclassified devices are kept too.
  input.axis_values[{e.id, e.index}] = e.value;
  const NavDeviceClass* cls = known_class(input, e.id);
  // A device never announced by Connected, or one classed as other, does not navigate.
  if (!cls || *cls == NavDeviceClass::other) return;
  // A gamepad's sticks, or a flight stick's own pair and then its look hats.
  const std::vector<StickAxes>& first =
      *cls == NavDeviceClass::gamepad ? input.map.gamepad_sticks : input.map.stick_sticks;
  // Look pairs apply only to flight sticks. The loop reaches them after the first pairs: index i
  // at or above first.size() picks stick_look_axes[i - first.size()].
  const size_t looks = *cls == NavDeviceClass::stick ? input.map.stick_look_axes.size() : 0;
  auto value = [&](uint64_t axis) {
    const auto it = input.axis_values.find({e.id, axis});
    return it == input.axis_values.end() ? 0.0 : it->second;
  };
  for (size_t i = 0; i < first.size() + looks; ++i) {
    const StickAxes p = i < first.size() ? first[i] : input.map.stick_look_axes[i - first.size()];
    // Only pairs that contain the changed axis are re-derived. A partner axis not yet seen reads
    // as 0.
    if (p.x != e.index && p.y != e.index) continue;
    const std::optional<NavAction> now = stick_direction_of(value(p.x), value(p.y), input.map.stick_threshold);
    const auto key = std::make_tuple(e.id, p.x, p.y);
    const auto it = input.stick_direction.find(key);
    const std::optional<NavAction> before =
        it == input.stick_direction.end() ? std::nullopt : std::optional<NavAction>(it->second);
    // An unchanged direction queues nothing, so a stick held still adds no presses; its repeats
    // come from menu_input_repeat_tick.
    if (now == before) continue;
    // The old direction is released before the new one is pressed. Swinging from Right to Down
    // ends Right's repeat and starts Down's. The release removes that action's held entry
    // whichever device pressed it.
    if (before) release(input, *before);
    if (now) {
      input.stick_direction[key] = *now;
      press(input, *now);
    } else {
      input.stick_direction.erase(key);
    }
  }
}

void on_button(MenuInput& input, const client::device_event::Button& e) {
  const NavDeviceClass* cls = known_class(input, e.id);
  if (!cls || *cls == NavDeviceClass::other) return;
  // operator[] creates a false entry for a button seen for the first time, so its first press
  // counts as an edge.
  bool& down = input.button_down[{e.id, e.index}];
  const bool was_down = down;
  down = e.pressed;
  const std::vector<NavButton>& list =
      *cls == NavDeviceClass::gamepad ? input.map.gamepad_buttons : input.map.stick_buttons;
  for (const NavButton& nb : list) {
    if (nb.button != e.index) continue;
    if (e.pressed) {
      // A repeated down report for a button already down queues nothing.
      if (!was_down) press(input, nb.action);
    } else {
      release(input, nb.action);
    }
  }
}

template <class Map>
void erase_device(Map& map, uint64_t device) {
  std::erase_if(map, [&](const auto& kv) { return std::get<0>(kv.first) == device; });
}

}  // namespace

MenuNavMap default_menu_nav_map() {
  MenuNavMap m;
  m.gamepad_buttons = {{0, NavAction::Accept},       {1, NavAction::Back},     {7, NavAction::Back},
                       {2, NavAction::Previous},     {3, NavAction::Next},     {4, NavAction::PreviousPage},
                       {5, NavAction::NextPage},     {10, NavAction::Up},      {11, NavAction::Down},
                       {12, NavAction::Left},        {13, NavAction::Right}};
  m.stick_buttons = {{0, NavAction::Accept}, {1, NavAction::Back}, {2, NavAction::Accept}};
  m.gamepad_sticks = {{0, 1}};
  m.stick_sticks = {{0, 1}};
  m.stick_look_axes = {{16, 17}};
  return m;
}

MenuInput new_menu_input(MenuNavMap map) {
  MenuInput input;
  input.map = std::move(map);
  return input;
}

void menu_input_handle_device_event(MenuInput& input, const client::DeviceEvent& event) {
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, client::device_event::Connected>) {
          NavDeviceClass cls = NavDeviceClass::other;
          if (e.name.starts_with("gamepad")) {
            cls = NavDeviceClass::gamepad;
          } else if (e.name.starts_with("hotas stick")) {
            cls = NavDeviceClass::stick;
          }
          input.device_class[e.id] = cls;
        } else if constexpr (std::is_same_v<T, client::device_event::Disconnected>) {
          input.device_class.erase(e.id);
          erase_device(input.axis_values, e.id);
          erase_device(input.button_down, e.id);
          erase_device(input.stick_direction, e.id);
          // Every repeat stops, the other controllers' too: a held direction whose release may
          // never arrive must not keep scrolling.
          input.held.clear();
        } else if constexpr (std::is_same_v<T, client::device_event::Axis>) {
          on_axis(input, e);
        } else {
          on_button(input, e);
        }
      },
      event);
}

// A worked example with interval 0.09: timer 0.4 and dt 0.5 leave -0.1. One repeat brings it to
// -0.01, a second to 0.08, and two are queued. A stall of dt 5 queues 10 and then resets the timer
// to 0.09. With an interval of zero or less, nothing repeats and the timer returns to
// repeat_delay_s.
void menu_input_repeat_tick(MenuInput& input, double dt_s) {
  if (input.held.empty()) return;
  // A frame time that is not a finite positive number advances nothing.
  if (!(dt_s > 0) || !std::isfinite(dt_s)) return;
  // Only the newest held direction counts down. Older entries keep their timers frozen until they
  // become the last one again.
  HeldNav& h = input.held.back();
  h.timer_s -= dt_s;
  const double interval = input.map.repeat_interval_s;
  uint32_t repeats = 0;
  while (h.timer_s <= 0) {
    if (repeats == kMaxRepeatsPerTick || !(interval > 0)) {
      h.timer_s = interval > 0 ? interval : input.map.repeat_delay_s;
      break;
    }
    input.queue.push_back(h.action);
    h.timer_s += interval;
    ++repeats;
  }
}

// The name must match exactly, case included, and the match is found by a linear scan of the
// table.
std::optional<NavAction> menu_nav_action_for_key(std::string_view name) {
  struct Entry {
    std::string_view name;
    NavAction action;
  };
  static constexpr Entry kKeys[] = {
      {"W", NavAction::Up},           {"Up", NavAction::Up},           {"S", NavAction::Down},
      {"Down", NavAction::Down},      {"A", NavAction::Left},          {"Left", NavAction::Left},
      {"D", NavAction::Right},        {"Right", NavAction::Right},     {"Enter", NavAction::Accept},
      {"Space", NavAction::Accept},   {"Escape", NavAction::Back},     {"Q", NavAction::PreviousPage},
      {"PageUp", NavAction::PreviousPage}, {"E", NavAction::NextPage}, {"PageDown", NavAction::NextPage},
      {"P", NavAction::Previous},     {"N", NavAction::Next},
  };
  for (const Entry& e : kKeys) {
    if (e.name == name) return e.action;
  }
  return std::nullopt;
}

void refresh_stick_bindings(MenuNavMap& map, const client::Profile& profile) {
  map.stick_look_axes.clear();
  for (const auto& [yaw, pitch] : client::stick_look_axis_pairs(profile)) map.stick_look_axes.push_back({yaw, pitch});
  // Every direction entry is removed before the profile's hats are added back, so the refresh run
  // each frame never piles up duplicates.
  std::erase_if(map.stick_buttons, [](const NavButton& b) { return is_direction(b.action); });
  for (const client::ButtonBinding& b : client::stick_hat_bindings(profile)) {
    // Any binding other than hat_up, hat_down or hat_left, hat_right included, maps to Right.
    NavAction a = NavAction::Right;
    switch (b.action) {
      case client::ButtonAction::hat_up: a = NavAction::Up; break;
      case client::ButtonAction::hat_down: a = NavAction::Down; break;
      case client::ButtonAction::hat_left: a = NavAction::Left; break;
      default: break;
    }
    map.stick_buttons.push_back({b.button, a});
  }
}

}  // namespace hv::menu
