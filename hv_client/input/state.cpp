/*
 * Turns the player's live input into one ControlFrame per simulation step. The setters record what
 * is held (keys, mouse buttons, controller states, mouse look) and note each up-to-down change in
 * `presses`. eval_controls ramps the keyboard axes, decays the look, pairs the controllers with
 * their bindings, gives each ship axis to its largest-magnitude source, sums the throttle rate,
 * picks the camera look, then reports and clears the presses. take_presses reports and clears the
 * presses without moving anything else. The controller pairing lives in one thread_local buffer
 * that every evaluation rebuilds.
 */
#include "hv_client/input/state.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/flight.hpp"

namespace hv::client {

namespace {

// x held to lo..hi with NaN landing on 0, so that a bad reading or a bad step length never leaves a
// NaN in the state that would then stick from step to step.
double clamp_or_zero(double x, double lo, double hi) {
  if (std::isnan(x)) return 0.0;
  return hv::sim::clamp(x, lo, hi);
}

// For example 1.5 gives 1, -3 gives -1 and NaN gives 0.
double unit_axis(double x) { return clamp_or_zero(x, -1.0, 1.0); }

// The source of one ship axis with the largest magnitude; earlier sources win ties.
struct AxisWinner {
  // The shaped value that wins the axis; it starts at 0, so a source offering 0 never replaces it,
  // and a NaN offer never wins because its comparison is false.
  double value = 0.0;
  // The unshaped input behind `value`, reported as the frame's raw_pitch, raw_yaw or raw_roll.
  double raw = 0.0;

  void offer(double v, double r) {
    if (std::fabs(v) > std::fabs(value)) {
      value = v;
      raw = r;
    }
  }
};

// Moves `ramp` by at most `step` toward `target` without overshooting: ramp 0.9, target 1, step
// 0.25 gives min(1.15, 1) = 1; ramp 0.5, target 0, step 0.2 gives 0.3.
double ramp_toward(double ramp, double target, double step) {
  if (target > ramp) return hv::sim::nan_min(ramp + step, target);
  return hv::sim::nan_max(ramp - step, target);
}

void note_press(InputState& state, InputPress::Source source, std::string_view name, std::uint64_t button = 0) {
  // Once the list is full, the newest presses are dropped and the oldest kept.
  if (state.presses.size() >= kMaxPendingPresses) return;
  // Key and mouse presses keep button 0, which pressed_since also compares, so they match only
  // when asked with the default.
  state.presses.push_back({source, std::string(name), button});
}

bool pressed_since(const InputState& state, InputPress::Source source, std::string_view name,
                   std::uint64_t button = 0) {
  // A linear scan, bounded by kMaxPendingPresses entries.
  for (const InputPress& p : state.presses) {
    if (p.source == source && p.button == button && p.name == name) return true;
  }
  return false;
}

// The keyboard's share of the flags: the key field each one reads.
struct KeyFlag {
  ControlFlag flag;
  // A pointer to member, read as `keys.*key` in report_presses.
  std::string KeyBindings::*key;
};
// There is no shield_cycle entry, so only a controller button reports that flag's press.
constexpr std::array<KeyFlag, 14> kKeyFlags{{
    {ControlFlag::fire, &KeyBindings::fire},
    {ControlFlag::switch_weapon, &KeyBindings::switch_weapon},
    {ControlFlag::chaff, &KeyBindings::chaff},
    {ControlFlag::fire_mode, &KeyBindings::fire_mode},
    {ControlFlag::shield_front, &KeyBindings::shield_front},
    {ControlFlag::shield_aft, &KeyBindings::shield_aft},
    {ControlFlag::cycle_target, &KeyBindings::cycle_target},
    {ControlFlag::nearest_target, &KeyBindings::nearest_target},
    {ControlFlag::crosshair_target, &KeyBindings::crosshair_target},
    {ControlFlag::last_attacker_target, &KeyBindings::last_attacker_target},
    {ControlFlag::cycle_subsystem, &KeyBindings::cycle_subsystem},
    {ControlFlag::scoreboard, &KeyBindings::scoreboard},
    {ControlFlag::look_at_target, &KeyBindings::look_at_target},
    {ControlFlag::photo, &KeyBindings::photo},
}};

// The flag a controller button's action sets, when it sets one.
std::optional<ControlFlag> button_flag(ButtonAction a) {
  switch (a) {
    case ButtonAction::fire: return ControlFlag::fire;
    case ButtonAction::switch_weapon: return ControlFlag::switch_weapon;
    case ButtonAction::chaff: return ControlFlag::chaff;
    case ButtonAction::fire_mode: return ControlFlag::fire_mode;
    case ButtonAction::shield_front: return ControlFlag::shield_front;
    case ButtonAction::shield_aft: return ControlFlag::shield_aft;
    case ButtonAction::shield_cycle: return ControlFlag::shield_cycle;
    case ButtonAction::cycle_target: return ControlFlag::cycle_target;
    case ButtonAction::nearest_target: return ControlFlag::nearest_target;
    case ButtonAction::crosshair_target: return ControlFlag::crosshair_target;
    case ButtonAction::last_attacker_target: return ControlFlag::last_attacker_target;
    case ButtonAction::scoreboard: return ControlFlag::scoreboard;
    case ButtonAction::look_at_target: return ControlFlag::look_at_target;
    case ButtonAction::photo: return ControlFlag::photo;
    // boost, drift, free_look, throttle and hat actions are not flags and report no press;
    // cycle_subsystem has no case here, so its presses come only from keys.
    default: return std::nullopt;
  }
}

// Each button down now that was up before is a press.
void note_button_presses(InputState& state, std::string_view name, const std::vector<bool>& before,
                         const std::vector<bool>& now) {
  for (std::size_t b = 0; b < now.size(); ++b) {
    // A button number past the old list counts as up before, so buttons added by a longer report
    // that are already down become presses.
    if (now[b] && !(b < before.size() && before[b])) note_press(state, InputPress::Source::controller, name, b);
  }
}

void report_press(ControlFrame& f, ControlFlag flag) {
  // Presses past the frame's array size are dropped silently.
  if (f.press_count < f.presses.size()) f.presses[f.press_count++] = flag;
}

// The controllers in byte order of their display names, paired with their bindings. The lists
// are rebuilt for every evaluation into buffers that keep their capacity.
struct Controllers {
  // Each entry points into `state.device_states`, so the list holds only until that map changes;
  // the next pairing rebuilds it.
  std::vector<ConnectedDevice> devices;
  std::vector<DeviceMatch> matches;

  // A paired controller's display name.
  std::string_view name_of(const DeviceState* state) const {
    // Unpaired states give an empty name, which matches no press.
    for (const ConnectedDevice& d : devices) {
      if (d.state == state) return d.name;
    }
    return {};
  }
};

const Controllers& pair_controllers(const InputState& state) {
  // One buffer per thread keeps its capacity between calls; the returned reference is overwritten
  // by the next call on the same thread.
  thread_local Controllers c;
  c.devices.clear();
  for (const auto& [name, device] : state.device_states) c.devices.push_back({name, &device});
  // Sorting by name gives match_device_bindings an order that does not follow the hash table's
  // iteration order.
  std::sort(c.devices.begin(), c.devices.end(),
            [](const ConnectedDevice& a, const ConnectedDevice& b) { return a.name < b.name; });
  match_device_bindings(state.profile, c.devices, c.matches);
  return c;
}

// The flags' presses in the order they came, each under every flag its key or button is bound to.
void report_presses(const InputState& state, const Controllers& controllers, ControlFrame& f) {
  const KeyBindings& keys = state.profile.keys;
  const MouseSettings& mouse = state.profile.mouse;
  for (const InputPress& p : state.presses) {
    switch (p.source) {
      case InputPress::Source::key:
        for (const KeyFlag& k : kKeyFlags) {
          // One key bound to several actions reports one entry under each of them.
          if (keys.*k.key == p.name) report_press(f, k.flag);
        }
        break;
      case InputPress::Source::mouse:
        // Only fire and switch_weapon have mouse bindings.
        if (p.name == mouse.fire_button) report_press(f, ControlFlag::fire);
        if (p.name == mouse.switch_weapon_button) report_press(f, ControlFlag::switch_weapon);
        break;
      case InputPress::Source::controller:
        for (const DeviceMatch& m : controllers.matches) {
          // A press from a controller that has since been removed or was never paired matches no
          // entry and reports nothing.
          if (controllers.name_of(m.state) != p.name) continue;
          for (const ButtonBinding& b : m.bindings->buttons) {
            if (b.button != p.button) continue;
            if (const std::optional<ControlFlag> flag = button_flag(b.action)) report_press(f, *flag);
          }
        }
        break;
    }
  }
}

}  // namespace

ControlFrame take_presses(InputState& state) {
  ControlFrame f;
  // Pairing is skipped when nothing was pressed; the presses are cleared either way, while levels,
  // ramps, look and lever are left as they are.
  if (!state.presses.empty()) report_presses(state, pair_controllers(state), f);
  state.presses.clear();
  return f;
}

bool control_flag(const ControlFrame& f, ControlFlag flag) {
  switch (flag) {
    case ControlFlag::fire: return f.fire;
    case ControlFlag::switch_weapon: return f.switch_weapon;
    case ControlFlag::chaff: return f.chaff;
    case ControlFlag::fire_mode: return f.fire_mode;
    case ControlFlag::shield_front: return f.shield_front;
    case ControlFlag::shield_aft: return f.shield_aft;
    case ControlFlag::shield_cycle: return f.shield_cycle;
    case ControlFlag::cycle_target: return f.cycle_target;
    case ControlFlag::nearest_target: return f.nearest_target;
    case ControlFlag::crosshair_target: return f.crosshair_target;
    case ControlFlag::last_attacker_target: return f.last_attacker_target;
    case ControlFlag::cycle_subsystem: return f.cycle_subsystem;
    case ControlFlag::scoreboard: return f.scoreboard;
    case ControlFlag::look_at_target: return f.look_at_target;
    case ControlFlag::photo: return f.photo;
  }
  // Reached only for a value outside the enum's listed cases.
  return false;
}

InputState new_input_runtime(Profile profile) {
  InputState s;
  s.profile = std::move(profile);
  return s;
}

double set_input_throttle(InputState& state, double value) {
  // For example 1.3 stores 1, -0.2 stores 0 and NaN stores 0.
  state.throttle = clamp_or_zero(value, 0.0, 1.0);
  return state.throttle;
}

void set_key_held(InputState& state, std::string_view key, bool held) {
  if (held) {
    // Only the change from up to down is a press, so repeated held reports add nothing.
    if (!state.held_keys.contains(key)) {
      state.held_keys.emplace(key);
      note_press(state, InputPress::Source::key, key);
    }
  } else if (!state.held_keys.empty()) {
    auto it = state.held_keys.find(key);
    if (it != state.held_keys.end()) state.held_keys.erase(it);
  }
}

void set_mouse_button_held(InputState& state, std::string_view button, bool held) {
  if (held) {
    if (!state.held_buttons.contains(button)) {
      state.held_buttons.emplace(button);
      note_press(state, InputPress::Source::mouse, button);
    }
  } else if (!state.held_buttons.empty()) {
    auto it = state.held_buttons.find(button);
    if (it != state.held_buttons.end()) state.held_buttons.erase(it);
  }
}

// The keyboard ramps are left as they are and swing back to 0 over the next steps, as their keys
// now read 0.
void release_all_keys(InputState& state) { state.held_keys.clear(); }

bool apply_mouse_look_delta(InputState& state, double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return true;
  const double sensitivity = state.profile.mouse.sensitivity;
  // With look_x 0.9, sensitivity 0.01 and dx 20 the sum is 1.1, held to 1.
  state.look_x = unit_axis(state.look_x + sensitivity * dx);
  state.look_y = unit_axis(state.look_y + sensitivity * dy);
  return false;
}

void replace_input_profile(InputState& state, Profile profile) { state.profile = std::move(profile); }

void set_device_state(InputState& state, std::string_view name, DeviceState device) {
  auto it = state.device_states.find(name);
  if (it != state.device_states.end()) {
    // Presses are found by comparing with the old buttons before they are overwritten.
    note_button_presses(state, name, it->second.buttons, device.buttons);
    it->second = std::move(device);
  } else {
    // A controller seen for the first time notes no presses: buttons already down on connect count
    // only as held.
    state.device_states.emplace(std::string(name), std::move(device));
  }
}

void copy_device_state(InputState& state, std::string_view name, const std::vector<double>& axes,
                       const std::vector<bool>& buttons) {
  auto it = state.device_states.find(name);
  if (it == state.device_states.end()) {
    set_device_state(state, name, DeviceState{axes, buttons});
    return;
  }
  // Compared before the copy below, which needs the old button list.
  note_button_presses(state, name, it->second.buttons, buttons);
  it->second.axes = axes;
  it->second.buttons = buttons;
}

void remove_device_state(InputState& state, std::string_view name) {
  auto it = state.device_states.find(name);
  // Presses already noted from this controller stay pending but match no paired controller when
  // reported.
  if (it != state.device_states.end()) state.device_states.erase(it);
}

double apply_axis_response_curve(const AxisCurve& curve, double x) {
  const double v = unit_axis(x);
  const double a = std::fabs(v);
  double m = 0.0;
  // Written as a negation so that a reading within the dead zone gives 0; a dead zone of 1
  // therefore never reaches the division by zero below.
  if (!(curve.deadzone >= a)) {
    const double t = (a - curve.deadzone) / (1.0 - curve.deadzone);
    // With dead zone 0.1, expo 0.5 and x -0.55: a 0.55, t = 0.45 / 0.9 = 0.5, m = 0.5 * 0.125 +
    // 0.5 * 0.5 = 0.3125; the sign makes it -0.3125 and invert 0.3125.
    m = curve.expo * t * t * t + (1.0 - curve.expo) * t;
  }
  if (v < 0.0) m = -m;
  if (curve.invert) m = -m;
  return m;
}

ControlFrame eval_controls(InputState& state, double dt) {
  const KeyBindings& keys = state.profile.keys;
  const MouseSettings& mouse = state.profile.mouse;
  // These flags skip the hash lookups and press scans when nothing is held or pressed.
  const bool any_key = !state.held_keys.empty();
  const bool any_press = !state.presses.empty();
  // Held now, or pressed since the last step: a tap between two steps counts for this one.
  auto key = [&](const std::string& name) {
    return (any_key && state.held_keys.contains(name)) ||
           (any_press && pressed_since(state, InputPress::Source::key, name));
  };
  auto button_down = [&](const std::string& name) {
    return (!state.held_buttons.empty() && state.held_buttons.contains(name)) ||
           (any_press && pressed_since(state, InputPress::Source::mouse, name));
  };
  auto key_value = [&](const std::string& name) { return key(name) ? 1.0 : 0.0; };

  // Keyboard axes swing toward their targets at the ramp rate rather than jumping, so a tap gives
  // a nudge and a hold gives full deflection.
  const double step = keys.key_ramp_per_s * dt;
  // With both keys of a pair held the target is 0; with key_ramp_per_s 4 at 60 steps a second each
  // step moves about 0.067, so a full swing takes 15 steps.
  state.ramp_pitch = ramp_toward(state.ramp_pitch, key_value(keys.pitch_up) - key_value(keys.pitch_down), step);
  state.ramp_yaw = ramp_toward(state.ramp_yaw, key_value(keys.yaw_right) - key_value(keys.yaw_left), step);
  state.ramp_roll = ramp_toward(state.ramp_roll, key_value(keys.roll_right) - key_value(keys.roll_left), step);

  // A rate of 0 or less, or NaN, turns recentring off.
  if (mouse.recenter_per_s > 0.0) {
    // With recenter_per_s 2 and dt 0.5 the factor is e^-1, about 0.37, so a look of 1 falls to
    // about 0.37.
    const double factor = std::exp(-mouse.recenter_per_s * dt);
    state.look_x = unit_axis(state.look_x * factor);
    state.look_y = unit_axis(state.look_y * factor);
  }
  // Without inversion, positive look_y gives negative pitch.
  const double mouse_pitch = mouse.invert_pitch ? state.look_y : -state.look_y;
  const double mouse_yaw = state.look_x;

  AxisWinner pitch;
  AxisWinner yaw;
  AxisWinner roll;
  // Keyboard ramps are offered before the mouse and both before any controller, so on equal
  // magnitudes the keyboard wins; roll has no mouse source.
  pitch.offer(state.ramp_pitch, state.ramp_pitch);
  pitch.offer(mouse_pitch, mouse_pitch);
  yaw.offer(state.ramp_yaw, state.ramp_yaw);
  yaw.offer(mouse_yaw, mouse_yaw);
  roll.offer(state.ramp_roll, state.ramp_roll);

  ControlFrame f;
  // Kept as locals because controller buttons below may still turn them on.
  bool boost = key(keys.boost);
  bool drift = key(keys.drift);
  f.chaff = key(keys.chaff);
  f.fire_mode = key(keys.fire_mode);
  f.shield_front = key(keys.shield_front);
  f.shield_aft = key(keys.shield_aft);
  f.cycle_target = key(keys.cycle_target);
  f.nearest_target = key(keys.nearest_target);
  f.crosshair_target = key(keys.crosshair_target);
  f.last_attacker_target = key(keys.last_attacker_target);
  f.cycle_subsystem = key(keys.cycle_subsystem);
  f.scoreboard = key(keys.scoreboard);
  f.look_at_target = key(keys.look_at_target);
  f.photo = key(keys.photo);
  f.fire = key(keys.fire) || button_down(mouse.fire_button);
  f.switch_weapon = key(keys.switch_weapon) || button_down(mouse.switch_weapon_button);

  // Both keys held cancel to a rate of 0.
  double throttle_rate = (key_value(keys.throttle_up) - key_value(keys.throttle_down)) * keys.throttle_rate_per_s;

  const Controllers& controllers = pair_controllers(state);
  const std::vector<DeviceMatch>& matches = controllers.matches;

  std::optional<double> lever;
  double look_yaw = 0.0;
  double look_pitch = 0.0;
  double hat_x = 0.0;
  double hat_y = 0.0;
  bool free_look = false;
  for (const DeviceMatch& m : matches) {
    const DeviceState& device = *m.state;
    // The name is only needed to look up pending controller presses, so it is found only when
    // there are some.
    const std::string_view device_name = any_press ? controllers.name_of(m.state) : std::string_view{};
    for (const AxisBinding& b : m.bindings->axes) {
      double raw = 0.0;
      // An axis number past the reported list or a non-finite reading gives raw 0.
      if (b.axis < device.axes.size() && std::isfinite(device.axes[b.axis])) raw = unit_axis(device.axes[b.axis]);
      const AxisCurve curve{b.deadzone, b.expo, b.invert};
      // The curve, then the binding's sensitivity, then held to -1..1: a curved 0.8 at sensitivity
      // 1.5 gives 1.2, held to 1.
      const double shaped = unit_axis(apply_axis_response_curve(curve, raw) * b.sensitivity);
      switch (b.control) {
        case AxisControl::pitch: pitch.offer(shaped, raw); break;
        case AxisControl::yaw: yaw.offer(shaped, raw); break;
        case AxisControl::roll: roll.offer(shaped, raw); break;
        // Maps raw -1..1 to 0..1 (-1 gives 0, 0 gives 0.5), ignoring dead zone, expo and
        // sensitivity; when several lever axes are bound the last one met wins.
        case AxisControl::throttle_lever: lever = ((b.invert ? -raw : raw) + 1.0) * 0.5; break;
        case AxisControl::throttle_up:
          // Only the positive half of the axis counts; an inverted curve makes the result
          // negative, so the axis then lowers the throttle.
          throttle_rate += apply_axis_response_curve(curve, std::max(raw, 0.0)) * keys.throttle_rate_per_s;
          break;
        case AxisControl::throttle_down:
          throttle_rate -= apply_axis_response_curve(curve, std::max(raw, 0.0)) * keys.throttle_rate_per_s;
          break;
        case AxisControl::look_yaw:
          // The strongest look axis over all controllers wins; the first met keeps a tie.
          if (std::fabs(shaped) > std::fabs(look_yaw)) look_yaw = shaped;
          break;
        case AxisControl::look_pitch:
          if (std::fabs(shaped) > std::fabs(look_pitch)) look_pitch = shaped;
          break;
      }
    }
    for (const ButtonBinding& b : m.bindings->buttons) {
      const bool down = b.button < device.buttons.size() && device.buttons[b.button];
      // A button that is up now still acts when it went down since the last step.
      if (!down && !(any_press && pressed_since(state, InputPress::Source::controller, device_name, b.button))) {
        continue;
      }
      switch (b.action) {
        case ButtonAction::boost: boost = true; break;
        case ButtonAction::drift: drift = true; break;
        case ButtonAction::fire: f.fire = true; break;
        case ButtonAction::switch_weapon: f.switch_weapon = true; break;
        case ButtonAction::chaff: f.chaff = true; break;
        case ButtonAction::fire_mode: f.fire_mode = true; break;
        case ButtonAction::shield_front: f.shield_front = true; break;
        case ButtonAction::shield_aft: f.shield_aft = true; break;
        case ButtonAction::shield_cycle: f.shield_cycle = true; break;
        case ButtonAction::cycle_target: f.cycle_target = true; break;
        case ButtonAction::nearest_target: f.nearest_target = true; break;
        case ButtonAction::crosshair_target: f.crosshair_target = true; break;
        case ButtonAction::last_attacker_target: f.last_attacker_target = true; break;
        case ButtonAction::scoreboard: f.scoreboard = true; break;
        case ButtonAction::look_at_target: f.look_at_target = true; break;
        case ButtonAction::photo: f.photo = true; break;
        case ButtonAction::free_look: free_look = true; break;
        // Each bound button adds a full rate, so two held throttle_up buttons double it.
        case ButtonAction::throttle_up: throttle_rate += keys.throttle_rate_per_s; break;
        case ButtonAction::throttle_down: throttle_rate -= keys.throttle_rate_per_s; break;
        case ButtonAction::hat_up: hat_y += 1.0; break;
        case ButtonAction::hat_down: hat_y -= 1.0; break;
        case ButtonAction::hat_right: hat_x += 1.0; break;
        case ButtonAction::hat_left: hat_x -= 1.0; break;
      }
    }
  }

  // The stored lever follows the throttle keys even while a lever axis overrides the output, so
  // unplugging the lever leaves the throttle where the keys put it.
  state.throttle = clamp_or_zero(state.throttle + dt * throttle_rate, 0.0, 1.0);
  // For example throttle 0.4, dt 0.5 and rate 0.5 store 0.65; a lever axis, when bound, replaces
  // what the step outputs.
  const double throttle = lever.value_or(state.throttle);

  double out_pitch = pitch.value;
  double out_yaw = yaw.value;
  // Free look takes precedence: the winning ship pitch and yaw steer the camera and the ship gets
  // 0 for both; roll is untouched. Otherwise look axes come before the hat.
  if (free_look) {
    f.look.emplace(yaw.value, pitch.value);
    out_pitch = 0.0;
    out_yaw = 0.0;
  } else if (look_yaw != 0.0 || look_pitch != 0.0) {
    f.look.emplace(look_yaw, look_pitch);
  } else if (hat_x != 0.0 || hat_y != 0.0) {
    f.look.emplace(hat_x, hat_y);
  }

  hv::sim::ControlInput control;
  control.pitch = out_pitch;
  control.yaw = out_yaw;
  control.roll = roll.value;
  control.throttle = throttle;
  control.boost = boost;
  control.drift = drift;
  f.control = hv::sim::sanitize_control_input(control);
  // The raw values go out as they are, without passing through sanitize_control_input.
  f.raw_pitch = pitch.raw;
  f.raw_yaw = yaw.raw;
  f.raw_roll = roll.raw;

  // Reported after the levels so every press acts once, here or in take_presses, and never in
  // both.
  report_presses(state, controllers, f);
  state.presses.clear();
  return f;
}

}  // namespace hv::client
