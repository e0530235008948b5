// The client's live input: the bindings of one profile plus what the player holds right now and the
// little that carries from one simulation step to the next (key ramps, the throttle lever), and the
// evaluation that turns it into ship controls once per simulation step.
#pragma once

#include <array>
#include <cstdint>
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

// One key or button going down, as the input state heard it between two evaluations.
struct InputPress {
  enum class Source : std::uint8_t { key, mouse, controller };
  Source source = Source::key;
  std::string name;          // the key's or mouse button's name, or the controller's display name
  std::uint64_t button = 0;  // the controller's button number

  bool operator==(const InputPress&) const = default;
};

// The presses kept between two evaluations. A human presses far fewer in one frame; past this the
// oldest are kept and the rest dropped, so a state that nobody evaluates (a teaser, a paused
// view) never grows.
inline constexpr std::size_t kMaxPendingPresses = 64;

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
  // Every key, mouse button and controller button that went down since the last evaluation, oldest
  // first. Events arrive between frames and a frame may run no step or many: a key pressed and let
  // go before the next step is no longer held, yet it was pressed and must act once.
  std::vector<InputPress> presses;
};

// How one controller axis is shaped, copied from its binding.
struct AxisCurve {
  double deadzone = 0.0;
  double expo = 0.0;
  bool invert = false;
};

// The player's actions that the evaluation reports, in the order of `ControlFrame`'s flags.
enum class ControlFlag : std::uint8_t {
  fire,
  switch_weapon,
  chaff,
  fire_mode,
  shield_front,
  shield_aft,
  shield_cycle,
  cycle_target,
  nearest_target,
  crosshair_target,
  last_attacker_target,
  cycle_subsystem,
  scoreboard,
  look_at_target,
  photo,
};

// At most this many presses are reported by one evaluation; more would take a player pressing
// forty keys inside one 1/60 s step, or a frame of a quarter second with no step at all.
inline constexpr std::size_t kMaxStepPresses = 32;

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
  // The flags' presses since the previous evaluation, oldest first. The flags above are levels,
  // which also count a key pressed and let go since then as held for this one step; a consumer
  // that acts on presses acts once for each entry here (two taps between two steps act twice).
  std::array<ControlFlag, kMaxStepPresses> presses{};
  std::uint8_t press_count = 0;

  bool operator==(const ControlFrame&) const = default;
};

// Whether the frame's level of `flag` is on.
bool control_flag(const ControlFrame& frame, ControlFlag flag);

// A fresh state around `profile`: nothing held, no controllers, look, ramps and lever at 0.
InputState new_input_runtime(Profile profile);

// Sets the lever clamped to 0..1 (NaN gives 0) and returns what was stored.
double set_input_throttle(InputState& state, double value);

// A key or mouse button that goes down while it was up is also noted as a press (`presses`).
void set_key_held(InputState& state, std::string_view key, bool held);
void set_mouse_button_held(InputState& state, std::string_view button, bool held);
// Drops every held key; held mouse buttons stay, and so do the presses not yet evaluated (they
// were made before whatever lets go of the keys).
void release_all_keys(InputState& state);

// Adds one mouse event's raw motion times the profile's sensitivity to the look, each held to
// -1..1. Motion that is not finite changes nothing and gives true; otherwise false.
bool apply_mouse_look_delta(InputState& state, double dx, double dy);

// Swaps the bindings only: what is held, the controllers, look, ramps and lever stay.
void replace_input_profile(InputState& state, Profile profile);

// Buttons that are down in `device` and were up in the controller's previous state are noted as
// presses.
void set_device_state(InputState& state, std::string_view name, DeviceState device);
// The same, copied into the entry's own lists, which keep their storage: a controller layer that
// reports every change allocates nothing once warm.
void copy_device_state(InputState& state, std::string_view name, const std::vector<double>& axes,
                       const std::vector<bool>& buttons);
void remove_device_state(InputState& state, std::string_view name);

// The presses since the last evaluation as an evaluation would report them, and forgotten; nothing
// else moves and no level is set. For a view about to lose the keyboard (the pause screen opened by
// a key): what was pressed before still acts.
ControlFrame take_presses(InputState& state);

// Dead zone, then a blend of cubic and linear response, then the sign (flipped again when
// inverted). Input past -1..1 is held there; NaN gives 0.
double apply_axis_response_curve(const AxisCurve& curve, double x);

// One simulation step of `dt` seconds: moves the ramps, recentres the look, moves the lever and
// gives the step's controls, then forgets the presses it reported. A key pressed since the last
// step counts as held for this step even when it is up again. Allocates nothing once the
// controllers it has seen are warm.
ControlFrame eval_controls(InputState& state, double dt);

}  // namespace hv::client
