// The client's live input: the bindings of one profile plus what the player holds right now and the
// little that carries from one simulation step to the next (key ramps, the throttle lever), and the
// evaluation that turns it into ship controls once per simulation step.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hv_client/input/profile.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {

// One controller's latest values, indexed by axis and button number as the controller layer
// reports them.
struct DeviceState {
  std::vector<double> axes;
  std::vector<bool> buttons;

  bool operator==(const DeviceState&) const = default;
};

// Lets the tables below be searched by a string_view without making a string first.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

struct InputState {
  Profile profile;
  TextSet held_keys;     // key names that are down now
  TextSet held_buttons;  // mouse-button names that are down now
  // By the controller's display name.
  std::unordered_map<std::string, DeviceState, TextHash, std::equal_to<>> device_states;
  double look_x = 0.0;  // mouse look accumulator, each within -1..1
  double look_y = 0.0;
  double ramp_pitch = 0.0;  // keyboard axis ramps, each within -1..1
  double ramp_yaw = 0.0;
  double ramp_roll = 0.0;
  double throttle = 0.0;  // the throttle lever, 0..1
};

// How one controller axis is shaped, copied from its binding.
struct AxisCurve {
  double deadzone = 0.0;
  double expo = 0.0;
  bool invert = false;
};

// What one simulation step gets from the player.
struct ControlFrame {
  std::optional<std::pair<double, double>> look;  // (yaw, pitch) of a camera look; none when idle
  hv::sim::ControlInput control;                  // pitch, yaw, roll, throttle, boost and drift
  double raw_pitch = 0.0;  // the unshaped input of the source that won each axis
  double raw_yaw = 0.0;
  double raw_roll = 0.0;
  // Held during this evaluation (levels, not edges).
  bool fire = false;
  bool switch_weapon = false;
  bool chaff = false;
  bool fire_mode = false;
  bool shield_front = false;
  bool shield_aft = false;
  bool shield_cycle = false;
  bool cycle_target = false;
  bool nearest_target = false;
  bool crosshair_target = false;
  bool last_attacker_target = false;
  bool cycle_subsystem = false;
  bool scoreboard = false;
  bool look_at_target = false;
  bool photo = false;

  bool operator==(const ControlFrame&) const = default;
};

// A fresh state around `profile`: nothing held, no controllers, look, ramps and lever at 0.
InputState new_input_runtime(Profile profile);

// Sets the lever clamped to 0..1 (NaN gives 0) and returns what was stored.
double set_input_throttle(InputState& state, double value);

void set_key_held(InputState& state, std::string_view key, bool held);
void set_mouse_button_held(InputState& state, std::string_view button, bool held);
// Drops every held key; held mouse buttons stay.
void release_all_keys(InputState& state);

// Adds one mouse event's raw motion times the profile's sensitivity to the look, each held to
// -1..1. Motion that is not finite changes nothing and gives true; otherwise false.
bool apply_mouse_look_delta(InputState& state, double dx, double dy);

// Swaps the bindings only: what is held, the controllers, look, ramps and lever stay.
void replace_input_profile(InputState& state, Profile profile);

void set_device_state(InputState& state, std::string_view name, DeviceState device);
void remove_device_state(InputState& state, std::string_view name);

// Dead zone, then a blend of cubic and linear response, then the sign (flipped again when
// inverted). Input past -1..1 is held there; NaN gives 0.
double apply_axis_response_curve(const AxisCurve& curve, double x);

// One simulation step of `dt` seconds: moves the ramps, recentres the look, moves the lever and
// gives the step's controls. Allocates nothing once the controllers it has seen are warm.
ControlFrame eval_controls(InputState& state, double dt);

}  // namespace hv::client
