// The client's live input: the bindings of one profile plus what the player holds right now and the
// little that carries from one simulation step to the next (key ramps, the throttle lever).
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hv_client/input_profile.hpp"

namespace hv::client {

// One controller's latest values, indexed by axis and button number as the controller layer
// reports them.
struct DeviceState {
  std::vector<double> axes;
  std::vector<bool> buttons;

  bool operator==(const DeviceState&) const = default;
};

struct InputState {
  Profile profile;
  std::unordered_set<std::string> held_keys;     // key names that are down now
  std::unordered_set<std::string> held_buttons;  // mouse-button names that are down now
  std::unordered_map<std::string, DeviceState> device_states;  // by the controller's display name
  double look_x = 0.0;  // mouse look accumulator, each within -1..1
  double look_y = 0.0;
  double ramp_pitch = 0.0;  // keyboard axis ramps, each within -1..1
  double ramp_yaw = 0.0;
  double ramp_roll = 0.0;
  double throttle = 0.0;  // the throttle lever, 0..1
};

// A fresh state around `profile`: nothing held, no controllers, look, ramps and lever at 0.
InputState new_input_runtime(Profile profile);

// Sets the lever clamped to 0..1 (NaN gives 0) and returns what was stored.
double set_input_throttle(InputState& state, double value);

}  // namespace hv::client
