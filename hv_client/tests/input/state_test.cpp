#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hv_client/input/state.hpp"

namespace hv::client {
namespace input_state_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Profile test_profile() {
  Profile p;
  p.version = 1;
  p.keys.pitch_up = "W";
  p.keys.pitch_down = "S";
  p.keys.yaw_left = "A";
  p.keys.yaw_right = "D";
  p.keys.roll_left = "Q";
  p.keys.roll_right = "E";
  p.keys.throttle_up = "R";
  p.keys.throttle_down = "F1";
  p.keys.boost = "LeftShift";
  p.keys.fire = "LeftControl";
  p.keys.key_ramp_per_s = 3.0;
  p.keys.throttle_rate_per_s = 1.0;
  p.mouse.sensitivity = 0.002;
  p.mouse.recenter_per_s = 0.0;
  p.mouse.fire_button = "Left";
  return p;
}

// An axis binding that passes its input through unshaped.
AxisBinding linear(uint64_t axis, AxisControl control) { return {axis, control, false, 0.0, 0.0, 1.0}; }

DeviceState axes(std::vector<double> values) { return DeviceState{std::move(values), {}}; }

TEST(AxisResponseCurve, DeadZoneExpoSignAndInvert) {
  struct Case {
    double deadzone, expo;
    bool invert;
    double x, want;
  } cases[] = {
      {0.1, 0.5, false, 0.55, 0.3125}, {0.1, 0.5, false, -0.55, -0.3125}, {0.1, 0.5, true, -0.55, 0.3125},
      {0.1, 0.5, false, 0.1, 0.0},     {0.1, 0.5, false, 2.0, 1.0},        {0.1, 0.5, false, -kInf, -1.0},
      {0.1, 0.5, false, kNaN, 0.0},    {0.0, 0.0, false, -0.25, -0.25},    {0.0, 1.0, false, 0.5, 0.125},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(apply_axis_response_curve({c.deadzone, c.expo, c.invert}, c.x), c.want)
        << c.deadzone << " " << c.expo << " " << c.invert << " " << c.x;
  }
}

TEST(EvalControls, NothingHeldGivesAQuietFrameAndKeepsTheLever) {
  InputState s = new_input_runtime(test_profile());
  set_input_throttle(s, 0.8);
  const ControlFrame f = eval_controls(s, 0.1);
  ControlFrame want;
  want.control.throttle = 0.8;
  EXPECT_EQ(f, want);
  EXPECT_EQ(s.throttle, 0.8);
}

TEST(EvalControls, KeyRampsSwingTowardTheTargetAndBack) {
  InputState s = new_input_runtime(test_profile());
  set_key_held(s, "W", true);
  std::vector<double> seen;
  for (int i = 0; i < 5; ++i) seen.push_back(eval_controls(s, 0.1).control.pitch);
  set_key_held(s, "W", false);
  for (int i = 0; i < 4; ++i) seen.push_back(eval_controls(s, 0.1).control.pitch);
  const double want[] = {0.3, 0.6, 0.9, 1.0, 1.0, 0.7, 0.4, 0.1, 0.0};
  ASSERT_EQ(seen.size(), std::size(want));
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], want[i], 1e-12) << "step " << i;
  EXPECT_EQ(s.ramp_pitch, 0.0);

  // Opposite keys together ramp toward 0; a key the profile spells differently never counts.
  s.ramp_yaw = 0.5;
  set_key_held(s, "A", true);
  set_key_held(s, "D", true);
  set_key_held(s, "w", true);
  const ControlFrame f = eval_controls(s, 0.1);
  EXPECT_NEAR(f.control.yaw, 0.2, 1e-12);
  EXPECT_EQ(f.control.pitch, 0.0);
}

TEST(EvalControls, MouseLookAccumulatesRecentresAndSteers) {
  InputState s = new_input_runtime(test_profile());
  EXPECT_FALSE(apply_mouse_look_delta(s, 100, 0));
  EXPECT_NEAR(s.look_x, 0.2, 1e-12);
  EXPECT_FALSE(apply_mouse_look_delta(s, 1e6, -1e300));
  EXPECT_EQ(s.look_x, 1.0);
  EXPECT_EQ(s.look_y, -1.0);
  for (auto [dx, dy] : {std::pair{kNaN, 1.0}, {1.0, kInf}, {-kInf, 0.0}}) {
    EXPECT_TRUE(apply_mouse_look_delta(s, dx, dy));
    EXPECT_EQ(s.look_x, 1.0);
    EXPECT_EQ(s.look_y, -1.0);
  }

  // Recentering 0 keeps the look; mouse pitch is the look negated unless inverted.
  s.look_x = 0.3;
  s.look_y = 0.5;
  ControlFrame f = eval_controls(s, 0.5);
  EXPECT_EQ(f.control.yaw, 0.3);
  EXPECT_EQ(f.control.pitch, -0.5);
  EXPECT_EQ(f.raw_pitch, -0.5);
  EXPECT_FALSE(f.look);
  s.profile.mouse.invert_pitch = true;
  EXPECT_EQ(eval_controls(s, 0.5).control.pitch, 0.5);

  s.profile.mouse.recenter_per_s = 2.0;
  s.look_x = 0.8;
  f = eval_controls(s, 0.5);
  EXPECT_DOUBLE_EQ(s.look_x, 0.8 * std::exp(-1.0));
  EXPECT_DOUBLE_EQ(f.control.yaw, 0.8 * std::exp(-1.0));
}

TEST(EvalControls, TheLargestSourceWinsEachAxisAndEarlierSourcesWinTies) {
  Profile p = test_profile();
  p.devices = {{"stick", {linear(0, AxisControl::pitch), linear(1, AxisControl::roll)}, {}}};
  InputState s = new_input_runtime(p);
  set_device_state(s, "hotas stick: A", axes({-1.0, 0.25}));

  s.ramp_pitch = 1.0;
  set_key_held(s, "W", true);
  ControlFrame f = eval_controls(s, 0.1);
  EXPECT_EQ(f.control.pitch, 1.0);
  EXPECT_EQ(f.raw_pitch, 1.0);
  EXPECT_EQ(f.control.roll, 0.25);

  set_key_held(s, "W", false);
  s.ramp_pitch = 1.2;  // a release ramps it down to 0.9 before the sources are compared
  f = eval_controls(s, 0.1);
  EXPECT_EQ(f.control.pitch, -1.0);
  EXPECT_EQ(f.raw_pitch, -1.0);

  // Two controllers on one binding: on equal magnitudes the earlier name in byte order wins, and
  // the raw value follows the winner through its shaping.
  s = new_input_runtime(p);
  s.profile.devices[0].axes[0].sensitivity = 0.5;
  set_device_state(s, "hotas stick: B", axes({0.6}));
  set_device_state(s, "hotas stick: A", axes({-0.6}));
  f = eval_controls(s, 0.1);
  EXPECT_DOUBLE_EQ(f.control.pitch, -0.3);
  EXPECT_EQ(f.raw_pitch, -0.6);
}

TEST(EvalControls, TheLongestMatchingDeviceTextTakesTheController) {
  Profile p = test_profile();
  p.devices = {{"throttle", {linear(0, AxisControl::roll)}, {}},
               {"t.16000 throttle", {linear(1, AxisControl::roll)}, {}},
               {"T.16000 THROTTLE", {linear(2, AxisControl::roll)}, {}}};
  InputState s = new_input_runtime(p);
  set_device_state(s, "T.16000 Throttle #2", axes({0.1, 0.2, 0.3}));
  EXPECT_EQ(eval_controls(s, 0.1).control.roll, 0.2);

  // A controller that no text matches takes no part.
  s.device_states.clear();
  set_device_state(s, "gamepad: Pad", axes({0.1, 0.2, 0.3}));
  EXPECT_EQ(eval_controls(s, 0.1).control.roll, 0.0);
}

TEST(EvalControls, ThrottleLeverKeysAndRates) {
  Profile p = test_profile();
  p.devices = {{"throttle", {linear(5, AxisControl::throttle_lever)}, {}}};
  InputState s = new_input_runtime(p);
  set_input_throttle(s, 0.3);

  // An axis the controller does not have (or a NaN reading) reads 0: the lever stands at half.
  set_device_state(s, "hotas throttle: T", axes({1, 1, 1}));
  EXPECT_EQ(eval_controls(s, 0.1).control.throttle, 0.5);
  set_device_state(s, "hotas throttle: T", axes({1, 1, 1, 1, 1, kNaN}));
  EXPECT_EQ(eval_controls(s, 0.1).control.throttle, 0.5);

  // The lever decides the output while the keys still move the stored throttle.
  set_device_state(s, "hotas throttle: T", axes({0, 0, 0, 0, 0, -1}));
  set_key_held(s, "R", true);
  ControlFrame f = eval_controls(s, 0.1);
  EXPECT_EQ(f.control.throttle, 0.0);
  EXPECT_NEAR(s.throttle, 0.4, 1e-12);
  s.profile.devices[0].axes[0].invert = true;
  EXPECT_EQ(eval_controls(s, 0.1).control.throttle, 1.0);

  // Without the lever the stored throttle is the output, clamped at the ends.
  s.device_states.clear();
  s.throttle = 0.99;
  EXPECT_EQ(eval_controls(s, 0.1).control.throttle, 1.0);
  EXPECT_EQ(s.throttle, 1.0);

  // Throttle axes and buttons add to the key rate.
  s = new_input_runtime(p);
  s.profile.devices[0] = {"throttle",
                          {linear(0, AxisControl::throttle_up), linear(1, AxisControl::throttle_down)},
                          {{0, ButtonAction::throttle_up}}};
  set_input_throttle(s, 0.5);
  set_device_state(s, "hotas throttle: T", DeviceState{{0.5, -1.0}, {true}});
  eval_controls(s, 0.1);
  EXPECT_NEAR(s.throttle, 0.65, 1e-12);  // (0.5 + 0 from the negative down axis + 1) x 0.1

  EXPECT_EQ(set_input_throttle(s, kNaN), 0.0);
  EXPECT_EQ(set_input_throttle(s, 7.0), 1.0);
  EXPECT_EQ(s.throttle, 1.0);
}

TEST(EvalControls, HatsLookAxesAndFreeLookChooseTheCameraLook) {
  Profile p = test_profile();
  p.devices = {{"gamepad",
                {linear(0, AxisControl::pitch), linear(1, AxisControl::yaw), linear(2, AxisControl::look_yaw),
                 linear(3, AxisControl::look_pitch)},
                {{0, ButtonAction::hat_up}, {1, ButtonAction::free_look}, {2, ButtonAction::hat_left}}}};
  InputState s = new_input_runtime(p);
  set_device_state(s, "gamepad: Pad", DeviceState{{0, 0, 0, 0}, {true, false, false}});
  set_device_state(s, "gamepad: Pad #2", DeviceState{{0, 0, 0, 0}, {true, false, false}});
  ControlFrame f = eval_controls(s, 0.1);
  ASSERT_TRUE(f.look);
  EXPECT_EQ(*f.look, std::pair(0.0, 2.0));
  s.device_states["gamepad: Pad #2"].buttons[2] = true;
  EXPECT_EQ(eval_controls(s, 0.1).look, std::optional(std::pair(-1.0, 2.0)));

  // A look axis beats the hats.
  s.device_states["gamepad: Pad"].axes = {0, 0, 0.5, -0.25};
  f = eval_controls(s, 0.1);
  EXPECT_EQ(f.look, std::optional(std::pair(0.5, -0.25)));

  // Free look turns the ship's pitch and yaw winners into the look; roll keeps steering.
  s.device_states["gamepad: Pad"] = DeviceState{{0.4, -0.2, 0, 0}, {false, true}};
  s.ramp_roll = 1.0;
  set_key_held(s, "E", true);
  f = eval_controls(s, 0.1);
  EXPECT_EQ(f.look, std::optional(std::pair(-0.2, 0.4)));
  EXPECT_EQ(f.control.pitch, 0.0);
  EXPECT_EQ(f.control.yaw, 0.0);
  EXPECT_EQ(f.control.roll, 1.0);
  EXPECT_EQ(f.raw_pitch, 0.4);
}

TEST(EvalControls, FlagsFollowKeysMouseButtonsAndControllerButtons) {
  Profile p = test_profile();
  std::vector<ButtonBinding> all;
  for (uint8_t a = 0; a <= static_cast<uint8_t>(ButtonAction::photo); ++a) {
    all.push_back({a, static_cast<ButtonAction>(a)});
  }
  p.devices = {{"pad", {}, all}};
  InputState s = new_input_runtime(p);

  // Every key flag, by the key of its own name.
  for (const char* k : {"LeftShift", "LeftControl", "Space", "Y", "Tab", "T", "V", "B", "U", "G", "H", "F", "Z", "X",
                        "LeftAlt", "P"}) {
    set_key_held(s, k, true);
  }
  ControlFrame f = eval_controls(s, 0.1);
  EXPECT_TRUE(f.control.boost && f.control.drift && f.fire && f.cycle_target && f.scoreboard && f.nearest_target &&
              f.crosshair_target && f.last_attacker_target && f.cycle_subsystem && f.switch_weapon && f.chaff &&
              f.fire_mode && f.shield_front && f.shield_aft && f.look_at_target && f.photo);
  EXPECT_FALSE(f.shield_cycle);

  // Mouse buttons by the names in the profile; release_all_keys leaves them held.
  set_mouse_button_held(s, "Left", true);
  set_mouse_button_held(s, "Middle", true);
  release_all_keys(s);
  EXPECT_TRUE(s.held_keys.empty());
  EXPECT_TRUE(s.held_buttons.contains("Left"));
  f = eval_controls(s, 0.1);
  EXPECT_TRUE(f.fire);
  EXPECT_TRUE(f.switch_weapon);
  EXPECT_FALSE(f.chaff);
  set_mouse_button_held(s, "Left", false);
  set_mouse_button_held(s, "Middle", false);
  set_mouse_button_held(s, "Middle", false);
  EXPECT_TRUE(s.held_buttons.empty());

  // Every controller action at once: all flags but the keyboard-only one, and no look beyond the
  // free look (the pitch and yaw winners, both 0).
  set_device_state(s, "gamepad: Pad", DeviceState{{}, std::vector<bool>(all.size(), true)});
  f = eval_controls(s, 0.1);
  EXPECT_TRUE(f.control.boost && f.control.drift && f.fire && f.switch_weapon && f.chaff && f.fire_mode &&
              f.shield_front && f.shield_aft && f.shield_cycle && f.cycle_target && f.nearest_target &&
              f.crosshair_target && f.last_attacker_target && f.scoreboard && f.look_at_target && f.photo);
  EXPECT_FALSE(f.cycle_subsystem);
  EXPECT_EQ(f.look, std::optional(std::pair(0.0, 0.0)));

  // A button beyond the controller's list reads as released.
  s.profile.devices[0].buttons = {{40, ButtonAction::fire}};
  EXPECT_FALSE(eval_controls(s, 0.1).fire);
}

// A key, mouse button or controller button that went down and up again since the last step is held
// for that one step, and its press is reported once, in the order presses came from any source.
TEST(EvalControls, PressesSinceTheLastStepCountOnceInOrderThoughLetGo) {
  Profile p = test_profile();
  p.devices = {{"pad", {}, {{2, ButtonAction::shield_cycle}}}};
  InputState s = new_input_runtime(p);
  set_device_state(s, "gamepad: Pad", DeviceState{});
  const auto tap_key = [&](const char* k) {
    set_key_held(s, k, true);
    set_key_held(s, k, false);
  };
  tap_key("Z");
  set_mouse_button_held(s, "Left", true);
  set_mouse_button_held(s, "Left", false);
  set_device_state(s, "gamepad: Pad", DeviceState{{}, {false, false, true}});
  set_device_state(s, "gamepad: Pad", DeviceState{{}, {false, false, false}});
  tap_key("X");
  tap_key("Z");
  tap_key("W");
  ControlFrame f = eval_controls(s, 0.1);
  EXPECT_TRUE(f.shield_front && f.shield_aft && f.shield_cycle && f.fire);
  EXPECT_DOUBLE_EQ(s.ramp_pitch, 0.3) << "a tapped axis key nudges for one step";
  const std::vector<ControlFlag> want{ControlFlag::shield_front, ControlFlag::fire, ControlFlag::shield_cycle,
                                      ControlFlag::shield_aft, ControlFlag::shield_front};
  EXPECT_EQ(std::vector<ControlFlag>(f.presses.begin(), f.presses.begin() + f.press_count), want);

  // The next step: nothing held, nothing pressed; a held key is no new press.
  set_key_held(s, "Z", true);
  f = eval_controls(s, 0.1);
  EXPECT_EQ(f.press_count, 1);
  f = eval_controls(s, 0.1);
  EXPECT_TRUE(f.shield_front);
  EXPECT_EQ(f.press_count, 0);
  set_key_held(s, "Z", false);
  EXPECT_FALSE(eval_controls(s, 0.1).shield_front);

  // Nobody evaluating: the presses kept stop at their limit.
  for (int i = 0; i < 100; ++i) tap_key("Z");
  EXPECT_EQ(s.presses.size(), kMaxPendingPresses);
  EXPECT_EQ(eval_controls(s, 0.1).press_count, kMaxStepPresses);
  EXPECT_TRUE(s.presses.empty());
}

TEST(InputState, ProfileAndDeviceTablesChangeOnlyWhatTheyName) {
  InputState s = new_input_runtime(test_profile());
  set_key_held(s, "W", true);
  set_key_held(s, "W", true);
  EXPECT_EQ(s.held_keys.size(), 1u);
  set_device_state(s, "gamepad: Pad", axes({0.5}));
  set_device_state(s, "gamepad: Pad", axes({0.25}));
  EXPECT_EQ(s.device_states.at("gamepad: Pad"), axes({0.25}));
  remove_device_state(s, "gamepad: Other");
  EXPECT_EQ(s.device_states.size(), 1u);
  s.look_x = 0.5;
  s.ramp_yaw = 0.25;
  s.throttle = 0.75;

  Profile other = test_profile();
  other.keys.pitch_up = "Up";
  replace_input_profile(s, other);
  EXPECT_EQ(s.profile, other);
  EXPECT_EQ(s.held_keys.size(), 1u);
  EXPECT_EQ(s.device_states.size(), 1u);
  EXPECT_EQ(s.look_x, 0.5);
  EXPECT_EQ(s.ramp_yaw, 0.25);
  EXPECT_EQ(s.throttle, 0.75);

  remove_device_state(s, "gamepad: Pad");
  EXPECT_TRUE(s.device_states.empty());
}

TEST(EvalControls, ABadStepLengthLeavesNoNaNBehind) {
  InputState s = new_input_runtime(test_profile());
  s.profile.mouse.recenter_per_s = 2.0;
  s.look_x = 0.5;
  set_input_throttle(s, 0.5);
  set_key_held(s, "W", true);
  set_key_held(s, "R", true);
  const ControlFrame f = eval_controls(s, kNaN);
  for (double v : {s.look_x, s.look_y, s.ramp_pitch, s.throttle, f.control.pitch, f.control.yaw, f.control.throttle}) {
    EXPECT_FALSE(std::isnan(v));
  }
  EXPECT_FALSE(std::isnan(eval_controls(s, 0.1).control.pitch));
}

}  // namespace
}  // namespace input_state_test
}  // namespace hv::client
