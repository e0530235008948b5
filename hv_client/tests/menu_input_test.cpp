/*
 * Tests the menu's navigation input against raw device events fed through
 * `menu_input_handle_device_event`. Connects, buttons, axes and disconnects turn into `NavAction`s
 * in `in.queue`, and the held directions are kept in `in.held`. `menu_input_repeat_tick` advances
 * the held timers and queues repeats. The helpers connect two gamepads, a HOTAS stick and a
 * throttle, and `take` drains the queue so that each check sees only the actions since the last
 * one. The cases cover repeat timing, stick thresholds, which devices count, stalled frames,
 * keyboard names and stick bindings rebuilt from a profile.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "hv_client/menu/menu_input.hpp"

namespace hv::menu {
namespace menu_input_test {
namespace {

namespace ev = client::device_event;

// Device ids handed to the Connected events below. The kind in each name decides how its buttons
// and axes are read, and the throttle's are ignored.
constexpr uint64_t kPad = 1;
constexpr uint64_t kPad2 = 2;
constexpr uint64_t kStick = 3;
constexpr uint64_t kThrottle = 4;

MenuInput connected_input() {
  MenuInput in = new_menu_input(default_menu_nav_map());
  menu_input_handle_device_event(in, ev::Connected{kPad, "gamepad: Pad"});
  menu_input_handle_device_event(in, ev::Connected{kPad2, "gamepad: Pad #2"});
  menu_input_handle_device_event(in, ev::Connected{kStick, "hotas stick: T.16000M"});
  menu_input_handle_device_event(in, ev::Connected{kThrottle, "hotas throttle: TWCS"});
  return in;
}

// Moves the queue out and leaves it empty, so actions are never counted twice.
std::vector<NavAction> take(MenuInput& in) { return std::exchange(in.queue, {}); }

void button(MenuInput& in, uint64_t device, uint64_t index, bool pressed) {
  menu_input_handle_device_event(in, ev::Button{device, index, pressed});
}

void axis(MenuInput& in, uint64_t device, uint64_t index, double value) {
  menu_input_handle_device_event(in, ev::Axis{device, index, value});
}

TEST(MenuInput, HeldPadDirectionRepeatsAfterTheDelayThenAtTheInterval) {
  MenuInput in = connected_input();
  button(in, kPad, 11, true);
  EXPECT_EQ(take(in), std::vector<NavAction>{NavAction::Down});
  // Frame times and the repeats each yields while the pad's down stays held.
  struct Step {
    double dt;
    size_t repeats;
  };
  // Cumulative times are 0.25, 0.41, 0.61, 0.66 and 0.75 s. The counts fit a 0.4 s delay and then
  // a 0.1 s interval: one repeat at 0.4, two at 0.5 and 0.6, none before 0.7, and one at 0.7.
  const Step steps[] = {{0.25, 0}, {0.16, 1}, {0.2, 2}, {0.05, 0}, {0.09, 1}};
  for (const Step& s : steps) {
    menu_input_repeat_tick(in, s.dt);
    EXPECT_EQ(take(in), std::vector<NavAction>(s.repeats, NavAction::Down)) << s.dt;
  }
  button(in, kPad, 11, false);
  // Once released, even a full second gives no repeats.
  menu_input_repeat_tick(in, 1.0);
  EXPECT_TRUE(take(in).empty());
}

TEST(MenuInput, HeldAcceptGivesOneAcceptAndARepeatedPressNothing) {
  MenuInput in = connected_input();
  button(in, kPad, 0, true);
  button(in, kPad, 0, true);  // the back end reporting the held button again
  menu_input_repeat_tick(in, 2.0);
  // Accept does not repeat even after two seconds held, and the duplicate press adds nothing.
  EXPECT_EQ(take(in), std::vector<NavAction>{NavAction::Accept});
  // Start and east are both Back on a gamepad; west and north step through choices.
  for (const auto& [b, want] : {std::pair{1u, NavAction::Back}, std::pair{7u, NavAction::Back},
                                std::pair{2u, NavAction::Previous}, std::pair{5u, NavAction::NextPage}}) {
    button(in, kPad, b, true);
    button(in, kPad, b, false);
    EXPECT_EQ(take(in), std::vector<NavAction>{want}) << b;
  }
}

TEST(MenuInput, StickDirectionsFollowTheLargerDeflectionPastTheThreshold) {
  struct Case {
    double x, y;
    std::vector<NavAction> want;
  };
  // The threshold is 0.65 and must be passed strictly. Whichever axis is deflected further wins,
  // and a tie goes to the horizontal direction.
  const Case cases[] = {
      {0.8, 0.8, {NavAction::Right}},  // a tie goes horizontal
      {-0.8, 0.8, {NavAction::Left}},
      {0.1, 0.7, {NavAction::Down}},   // y is positive downwards
      {0.0, -0.7, {NavAction::Up}},
      {0.65, 0.0, {}},                 // the threshold itself is not past it
      {0.5, -0.6, {}},
  };
  for (const Case& c : cases) {
    MenuInput in = connected_input();
    axis(in, kPad, 0, c.x);
    axis(in, kPad, 1, c.y);
    // Only the final direction counts: the first event may have set an intermediate one.
    std::vector<NavAction> got = take(in);
    // Setting x before y can queue a direction from x alone, so only the last action is compared.
    if (got.size() > 1) got.erase(got.begin(), got.end() - 1);
    EXPECT_EQ(got, c.want) << c.x << ", " << c.y;
    // A stick holds at most one direction at a time.
    ASSERT_LE(in.held.size(), 1u);
    EXPECT_EQ(in.held.size(), c.want.size());
  }
}

TEST(MenuInput, MovingTheStickToAnotherDirectionRestartsTheDelay) {
  MenuInput in = connected_input();
  axis(in, kPad, 0, 0.9);
  menu_input_repeat_tick(in, 0.3);
  EXPECT_EQ(take(in), std::vector<NavAction>{NavAction::Right});
  // A new direction is a fresh press, queued at once, and it replaces the held Right rather than
  // joining it.
  axis(in, kPad, 1, -0.95);  // now more up than right
  EXPECT_EQ(take(in), std::vector<NavAction>{NavAction::Up});
  ASSERT_EQ(in.held.size(), 1u);
  // The delay starts again from the change, so 0.3 s gives nothing and 0.41 s in total gives one
  // Up.
  menu_input_repeat_tick(in, 0.3);
  EXPECT_TRUE(take(in).empty());
  menu_input_repeat_tick(in, 0.11);
  EXPECT_EQ(take(in), std::vector<NavAction>{NavAction::Up});
  // Zeroing y first leaves x at 0.9, so Right is pressed once more before x returns to rest.
  axis(in, kPad, 1, 0.0);
  axis(in, kPad, 0, 0.0);
  EXPECT_TRUE(in.held.empty());
  // The stick passed through "right" on the way back to rest, which is a fresh press.
  EXPECT_EQ(take(in), std::vector<NavAction>{NavAction::Right});
}

TEST(MenuInput, OnlyTheNewestHeldDirectionRepeatsAndTheOlderResumesAfterIt) {
  MenuInput in = connected_input();
  button(in, kPad, 11, true);
  menu_input_repeat_tick(in, 0.3);  // down has 0.1 s left
  button(in, kPad, 10, true);
  EXPECT_EQ(take(in), (std::vector<NavAction>{NavAction::Down, NavAction::Up}));
  menu_input_repeat_tick(in, 0.4);
  // Only the newest held direction repeats.
  EXPECT_EQ(take(in), std::vector<NavAction>{NavAction::Up});
  button(in, kPad, 10, false);
  menu_input_repeat_tick(in, 0.11);
  // Down's 0.1 s left was not spent while Up was held, so 0.11 s is enough for its repeat.
  EXPECT_EQ(take(in), std::vector<NavAction>{NavAction::Down});
}

// Device 99 was never connected. Throttles give nothing for buttons or axes.
TEST(MenuInput, UnknownDevicesAndThrottlesAreIgnored) {
  MenuInput in = connected_input();
  button(in, 99, 0, true);
  axis(in, 99, 0, 1.0);
  button(in, kThrottle, 0, true);
  axis(in, kThrottle, 0, 1.0);
  EXPECT_TRUE(take(in).empty());
  EXPECT_TRUE(in.held.empty());
  // Flight sticks: trigger and thumb buttons accept and go back; the stick steers.
  button(in, kStick, 2, true);
  axis(in, kStick, 1, 1.0);
  // On the flight stick, button 2 gives Accept and a full push on axis 1 gives Down.
  EXPECT_EQ(take(in), (std::vector<NavAction>{NavAction::Accept, NavAction::Down}));
}

TEST(MenuInput, UnpluggingAnyControllerStopsEveryRepeat) {
  MenuInput in = connected_input();
  button(in, kPad, 11, true);
  axis(in, kPad2, 0, -1.0);
  take(in);
  // Unplugging one pad clears every held direction, including the other pad's Down.
  menu_input_handle_device_event(in, ev::Disconnected{kPad2});
  EXPECT_TRUE(in.held.empty());
  menu_input_repeat_tick(in, 5.0);
  EXPECT_TRUE(take(in).empty());
  // The unplugged pad is forgotten: its buttons no longer count.
  button(in, kPad2, 0, true);
  EXPECT_TRUE(take(in).empty());
  // The unplugged pad's stored axis values are removed too, not just its held state.
  EXPECT_FALSE(in.axis_values.contains({kPad2, 0}));
}

TEST(MenuInput, AStalledFrameYieldsABoundedNumberOfRepeats) {
  MenuInput in = connected_input();
  button(in, kPad, 11, true);
  take(in);
  // A huge frame, infinity, NaN and a negative time each yield at most `kMaxRepeatsPerTick`
  // actions. The held entry and a finite timer survive every one of them.
  for (const double dt : {1e9, std::numeric_limits<double>::infinity(), std::nan(""), -3.0}) {
    menu_input_repeat_tick(in, dt);
    EXPECT_LE(take(in).size(), kMaxRepeatsPerTick) << dt;
    ASSERT_EQ(in.held.size(), 1u);
    EXPECT_TRUE(std::isfinite(in.held.back().timer_s)) << dt;
  }
  // Held on: it goes on repeating at the interval.
  menu_input_repeat_tick(in, 0.09);
  // After the stalls, 0.09 s still gives one repeat, so the timer was left at a usable point.
  EXPECT_EQ(take(in).size(), 1u);
}

TEST(MenuInput, KeyboardNamesForNavigation) {
  const std::pair<std::string_view, std::optional<NavAction>> cases[] = {
      {"W", NavAction::Up},          {"Up", NavAction::Up},         {"S", NavAction::Down},
      {"Left", NavAction::Left},     {"D", NavAction::Right},       {"Space", NavAction::Accept},
      {"Enter", NavAction::Accept},  {"Escape", NavAction::Back},   {"Q", NavAction::PreviousPage},
      {"PageDown", NavAction::NextPage}, {"P", NavAction::Previous}, {"N", NavAction::Next},
      {"w", std::nullopt},           {"Backspace", std::nullopt},   {"", std::nullopt},
  };
  // Matching is case-sensitive: "W" maps to Up but "w" maps to nothing, and the empty name maps to
  // nothing.
  for (const auto& [name, want] : cases) EXPECT_EQ(menu_nav_action_for_key(name), want) << name;
}

TEST(MenuInput, StickHatAndLookBindingsComeFromTheProfile) {
  client::Profile profile;
  client::DeviceBindings stick{.device = "Stick", .axes = {}, .buttons = {}};
  stick.buttons = {{5, client::ButtonAction::hat_up},
                   {6, client::ButtonAction::hat_right},
                   {9, client::ButtonAction::boost}};
  stick.axes = {{.axis = 3, .control = client::AxisControl::look_yaw},
                {.axis = 4, .control = client::AxisControl::look_pitch}};
  const client::DeviceBindings pad{.device = "gamepad", .axes = {}, .buttons = {{8, client::ButtonAction::hat_down}}};
  profile.devices = {stick, pad};

  MenuInput in = connected_input();
  in.map.stick_buttons.push_back({20, NavAction::Down});  // last frame's hat entry, replaced
  // The rebuild drops the stale entry for button 20. It puts back the fixed trigger and thumb
  // entries (0, 1 and 2), then adds the hat buttons that the profile gives the "Stick" device. The
  // boost button 9 is not navigation and is left out.
  refresh_stick_bindings(in.map, profile);
  EXPECT_EQ(in.map.stick_buttons, (std::vector<NavButton>{{0, NavAction::Accept},
                                                          {1, NavAction::Back},
                                                          {2, NavAction::Accept},
                                                          {5, NavAction::Up},
                                                          {6, NavAction::Right}}));
  EXPECT_EQ(in.map.stick_look_axes, (std::vector<StickAxes>{{3, 4}}));

  button(in, kStick, 5, true);
  // Look axes 3 and 4 come from the profile's look_yaw and look_pitch. A 0.9 push on axis 4 reads
  // as Down.
  axis(in, kStick, 4, 0.9);  // the look hat pushed down
  button(in, kPad, 8, true);  // a gamepad's profile entry is no navigation
  EXPECT_EQ(take(in), (std::vector<NavAction>{NavAction::Up, NavAction::Down}));
}

}  // namespace
}  // namespace menu_input_test
}  // namespace hv::menu
