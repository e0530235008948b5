// The controller layer over SDL itself, driven by SDL's virtual joysticks (no window, no device).
#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "hv_client/input/state.hpp"
#include "hv_client/input/pads.hpp"
#include "hv_client/tests/input/virtual_joysticks.hpp"

namespace hv::client {
namespace input_pads_sdl_test {
namespace {

namespace ev = device_event;

// The value the helper returns is not used by the tests, which learn device ids from the connect
// events instead.
int attach(const char* name, SDL_JoystickType type, int axes, int buttons) {
  return test::attach_virtual_joystick(name, type, axes, buttons);
}

// SDL detaches by device index, while tests know only instance ids, so this searches the current
// list for the index whose instance id matches. If none matches, the test fails.
void detach(uint64_t id) {
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (static_cast<uint64_t>(SDL_JoystickGetDeviceInstanceID(i)) == id) {
      SDL_JoystickDetachVirtual(i);
      return;
    }
  }
  ADD_FAILURE() << "no device " << id;
}

// SDL looks up only joysticks that are already open, so a non-null result here shows the pad layer
// opened the device.
SDL_Joystick* joystick(uint64_t id) { return SDL_JoystickFromInstanceID(static_cast<SDL_JoystickID>(id)); }

class SdlPadsTest : public ::testing::Test {
 protected:
  // Runs once before any fixture exists, so every `start_gamepads` in the suite sees only virtual
  // devices.
  static void SetUpTestSuite() { test::use_only_virtual_joysticks(); }

  SdlPadsTest() : input(new_input_runtime(Profile{})), pads(start_gamepads()) {}
  // Detaching every virtual device lets the next test start with none attached, so its ids and
  // numbered names do not depend on this test.
  ~SdlPadsTest() override { test::detach_every_virtual_joystick(); }

  // Each poll hands the events back and also writes them into `input`'s device states.
  std::vector<DeviceEvent> poll() { return poll_input_devices(pads, input); }

  // The id of each device connected by the next poll, in order.
  std::vector<uint64_t> connect_all() {
    // Only connect events supply ids; any other event in the same poll is dropped.
    std::vector<uint64_t> ids;
    for (const DeviceEvent& e : poll()) {
      if (const auto* c = std::get_if<ev::Connected>(&e)) ids.push_back(c->id);
    }
    return ids;
  }

  InputState input;
  Pads pads;
};

// Three devices with the same name are numbered #2 and #3 in connect order, but
// `connected_device_names` still lists each by its base name. When the first is unplugged and a
// new one plugged in, the newcomer takes the freed unnumbered name, and the number of device
// states stays at 3.
TEST_F(SdlPadsTest, EqualPadsAreNumberedAndAReconnectTakesTheFreedName) {
  // The backend is null if SDL could not start, and SDL's error text then explains why.
  ASSERT_TRUE(pads.backend) << SDL_GetError();
  // The standard axis and button counts with the game-controller type give a device that SDL
  // treats as a game controller.
  attach("Virtual Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX);
  attach("Virtual Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX);
  attach("Virtual Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX);
  const auto ids = connect_all();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(pads.devices.at(ids[0]).name, "gamepad: Virtual Pad");
  EXPECT_EQ(pads.devices.at(ids[1]).name, "gamepad: Virtual Pad #2");
  EXPECT_EQ(pads.devices.at(ids[2]).name, "gamepad: Virtual Pad #3");
  EXPECT_EQ(connected_device_names(pads), std::vector<std::string>(3, "gamepad: Virtual Pad"));

  detach(ids[0]);
  attach("Virtual Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX);
  const auto events = poll();
  // The disconnect comes before the new connect, so the freed name is already free when the
  // newcomer is named.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], DeviceEvent(ev::Disconnected{ids[0]}));
  const auto* again = std::get_if<ev::Connected>(&events[1]);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->name, "gamepad: Virtual Pad");
  EXPECT_EQ(pads.devices.at(ids[1]).name, "gamepad: Virtual Pad #2");
  EXPECT_EQ(input.device_states.size(), 3u);
  EXPECT_EQ(connected_device_names(pads).size(), 3u);
}

// A throttle word in the name wins over the layout, so "Desk THROTTLE" with a full gamepad layout
// is still a throttle. A flight stick whose name has no throttle word is a hotas stick, and its
// display name carries the class prefix.
TEST_F(SdlPadsTest, DevicesAreClassedByNameAndLayout) {
  ASSERT_TRUE(pads.backend);
  attach("TWCS Throttle", SDL_JOYSTICK_TYPE_THROTTLE, 4, 8);
  attach("Desk THROTTLE", SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX);
  attach("Plain Device", SDL_JOYSTICK_TYPE_FLIGHT_STICK, 3, 4);
  const auto ids = connect_all();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(pads.classes.at(ids[0]), DeviceClass::hotas_throttle);
  EXPECT_EQ(pads.classes.at(ids[1]), DeviceClass::hotas_throttle);
  EXPECT_EQ(pads.classes.at(ids[2]), DeviceClass::hotas_stick);
  EXPECT_EQ(pads.devices.at(ids[2]).name, "hotas stick: Plain Device");
}

TEST_F(SdlPadsTest, PadAndStickInputBecomesNumberedEvents) {
  ASSERT_TRUE(pads.backend);
  attach("Virtual Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX);
  attach("Plain Stick", SDL_JOYSTICK_TYPE_FLIGHT_STICK, 3, 4);
  const auto ids = connect_all();
  ASSERT_EQ(ids.size(), 2u);
  // Drains the events SDL may report for the devices' first positions, so the next poll holds only
  // the changes made below.
  poll();  // whatever SDL reports of the devices' starting positions

  SDL_Joystick* pad = joystick(ids[0]);
  SDL_Joystick* stick = joystick(ids[1]);
  ASSERT_NE(pad, nullptr);
  ASSERT_NE(stick, nullptr);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_START, SDL_PRESSED);
  // SDL's axis minimum is −32768 and its maximum is 32767, yet both ends are expected to come out
  // exactly as −1.0 and 1.0.
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, SDL_JOYSTICK_AXIS_MIN);
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MAX);
  SDL_JoystickSetVirtualButton(stick, 2, SDL_PRESSED);
  SDL_JoystickSetVirtualAxis(stick, 1, SDL_JOYSTICK_AXIS_MAX);
  SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_UP);
  const auto events = poll();
  auto has = [&](const DeviceEvent& e) { return std::find(events.begin(), events.end(), e) != events.end(); };
  EXPECT_TRUE(has(ev::Button{ids[0], 0, true}));
  EXPECT_TRUE(has(ev::Button{ids[0], 7, true}));
  EXPECT_TRUE(has(ev::Axis{ids[0], 1, -1.0}));
  EXPECT_TRUE(has(ev::Axis{ids[0], 5, 1.0}));
  EXPECT_TRUE(has(ev::Button{ids[1], 2, true}));
  EXPECT_TRUE(has(ev::Axis{ids[1], 1, 1.0}));
  // Six events for seven changes: the hat on the stick adds none.
  EXPECT_EQ(events.size(), 6u);

  const DeviceState& p = input.device_states.at("gamepad: Virtual Pad");
  ASSERT_GE(p.axes.size(), 6u);
  EXPECT_EQ(p.axes[1], -1.0);
  EXPECT_EQ(p.axes[5], 1.0);
  EXPECT_TRUE(p.buttons.at(0) && p.buttons.at(7));
  // The stick's button list reaches only as far as the highest button reported, here index 2.
  EXPECT_EQ(input.device_states.at("hotas stick: Plain Stick").buttons, (std::vector<bool>{false, false, true}));

  // Nothing pending: the poll returns at once with nothing.
  EXPECT_TRUE(poll().empty());
}

}  // namespace
}  // namespace input_pads_sdl_test
}  // namespace hv::client
