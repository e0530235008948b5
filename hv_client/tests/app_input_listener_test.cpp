// The controller listener: the written form of events and device lists, and the listening itself
// over SDL's virtual joysticks (no window, no device), where the list is written only when it changes.
#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <expected>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hv_client/app/input_listener.hpp"
#include "hv_client/input/pads.hpp"
#include "hv_client/input/state.hpp"
#include "hv_client/tests/input/virtual_joysticks.hpp"

namespace hv::client {
namespace app_input_listener_test {
namespace {

namespace ev = device_event;

TEST(InputListenerText, EventsAndListsReadAsTheirDebugForm) {
  static constexpr char kOddName[] = "hotas stick: \"X\\52\"\n\t\x1b[2J\x7f\0!";
  const struct {
    DeviceEvent event;
    const char* text;
  } cases[] = {
      {ev::Axis{0, 1, -0.5}, "Axis { id: 0, index: 1, value: -0.5 }"},
      {ev::Axis{7, 4, 1.0}, "Axis { id: 7, index: 4, value: 1.0 }"},
      {ev::Axis{0, 0, -0.0}, "Axis { id: 0, index: 0, value: -0.0 }"},
      {ev::Axis{0, 2, 0.1}, "Axis { id: 0, index: 2, value: 0.1 }"},
      // A float reading widened to double keeps every digit that tells it apart.
      {ev::Axis{0, 3, static_cast<double>(0.3f)}, "Axis { id: 0, index: 3, value: 0.30000001192092896 }"},
      {ev::Axis{0, 0, 3.0517578125e-05}, "Axis { id: 0, index: 0, value: 0.000030517578125 }"},
      {ev::Button{0, 4, true}, "Button { id: 0, index: 4, pressed: true }"},
      {ev::Button{18446744073709551615u, 0, false}, "Button { id: 18446744073709551615, index: 0, pressed: false }"},
      {ev::Disconnected{0}, "Disconnected { id: 0 }"},
      {ev::Connected{2, "gamepad: Pad"}, R"(Connected { id: 2, name: "gamepad: Pad" })"},
      // A device names itself: quotes, backslashes and control characters cannot break the line
      // or reach the terminal as they are.
      {ev::Connected{3, std::string(kOddName, sizeof kOddName - 1)},
       R"(Connected { id: 3, name: "hotas stick: \"X\\52\"\n\t\u{1b}[2J\u{7f}\0!" })"},
      {ev::Connected{4, "gamepad: Manette \xc3\xa9"}, "Connected { id: 4, name: \"gamepad: Manette \xc3\xa9\" }"},
  };
  for (const auto& c : cases) EXPECT_EQ(device_event_debug(c.event), c.text);

  EXPECT_EQ(device_list_debug({}), "[]");
  EXPECT_EQ(device_list_debug({"gamepad: Pad", "gamepad: Pad"}), R"(["gamepad: Pad", "gamepad: Pad"])");
  EXPECT_EQ(device_list_debug({"hotas throttle: \"T\""}), R"(["hotas throttle: \"T\""])");
}

int device_index_of(uint64_t id) {
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (static_cast<uint64_t>(SDL_JoystickGetDeviceInstanceID(i)) == id) return i;
  }
  return -1;
}

SDL_Joystick* joystick(uint64_t id) { return SDL_JoystickFromInstanceID(static_cast<SDL_JoystickID>(id)); }

std::string devices_line(const std::vector<std::string>& names) {
  return fmt::format("Devices (as the profile sees them): {}", device_list_debug(names));
}

class InputListenerSdl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::use_only_virtual_joysticks(); }

  InputListenerSdl() : input(new_input_runtime(Profile{})), pads(start_gamepads()) {}
  ~InputListenerSdl() override { test::detach_every_virtual_joystick(); }

  std::vector<std::string> pass() { return input_listener_pass(pads, input, shown); }

  // The id of the device the next pass connects, with that pass's lines.
  uint64_t connect_one(std::vector<std::string>& lines) {
    const std::vector<uint64_t> before = pads.backend ? pads.backend->connected_devices() : std::vector<uint64_t>{};
    lines = pass();
    for (const uint64_t id : pads.backend->connected_devices()) {
      if (std::find(before.begin(), before.end(), id) == before.end()) return id;
    }
    ADD_FAILURE() << "no device connected";
    return 0;
  }

  InputState input;
  Pads pads;
  std::vector<std::string> shown;
};

TEST_F(InputListenerSdl, EveryEventIsALineAndTheListOnlyWhenItChanges) {
  ASSERT_TRUE(pads.backend) << SDL_GetError();
  EXPECT_TRUE(pass().empty()) << "no device: the empty list is the one shown already";

  test::attach_virtual_joystick("Plain Stick", SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, 2);
  std::vector<std::string> lines;
  const uint64_t stick = connect_one(lines);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), fmt::format(R"(Connected {{ id: {}, name: "hotas stick: Plain Stick" }})", stick));
  EXPECT_EQ(lines.back(), devices_line({"hotas stick: Plain Stick"}));
  pass();  // whatever SDL reports of the stick's starting position

  // SDL reports an axis's resting value before its first move, and centres every control of a
  // device it lets go; the listener writes down whatever arrives.
  ASSERT_NE(joystick(stick), nullptr);
  SDL_JoystickSetVirtualAxis(joystick(stick), 1, -16384);
  lines = pass();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), fmt::format("Axis {{ id: {}, index: 1, value: -0.5 }}", stick));
  SDL_JoystickSetVirtualButton(joystick(stick), 1, SDL_PRESSED);
  SDL_JoystickSetVirtualAxis(joystick(stick), 1, SDL_JOYSTICK_AXIS_MAX);
  EXPECT_EQ(pass(), (std::vector<std::string>{
                        fmt::format("Axis {{ id: {}, index: 1, value: 1.0 }}", stick),
                        fmt::format("Button {{ id: {}, index: 1, pressed: true }}", stick),
                    }))
      << "the list is written only when it changes";
  EXPECT_TRUE(pass().empty()) << "nothing new: nothing written";

  // A second stick of the same name: the list shows both as the profile names them before they are
  // told apart.
  test::attach_virtual_joystick("Plain Stick", SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, 2);
  const uint64_t second = connect_one(lines);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), fmt::format(R"(Connected {{ id: {}, name: "hotas stick: Plain Stick #2" }})", second));
  EXPECT_EQ(lines.back(), devices_line({"hotas stick: Plain Stick", "hotas stick: Plain Stick"}));
  pass();

  SDL_JoystickDetachVirtual(device_index_of(stick));
  lines = pass();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], fmt::format("Disconnected {{ id: {} }}", stick));
  EXPECT_EQ(lines.back(), devices_line({"hotas stick: Plain Stick"}));
  EXPECT_EQ(shown, std::vector<std::string>{"hotas stick: Plain Stick"});
}

TEST_F(InputListenerSdl, ListensUntilAskedToStop) {
  ASSERT_TRUE(pads.backend) << SDL_GetError();
  test::attach_virtual_joystick("Virtual Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX);
  std::vector<std::string> written;
  std::atomic<bool> stop{false};
  int pauses = 0;
  uint64_t pad = 0;
  const InputListenerIo io{[&](std::string_view line) { written.emplace_back(line); },
                           [&] {
                             ++pauses;
                             if (pauses == 2) {
                               pad = pads.backend->connected_devices().at(0);
                               written.clear();  // the connection and the starting position
                               // Pushed halfway up, which the game reads as negative.
                               SDL_JoystickSetVirtualAxis(joystick(pad), SDL_CONTROLLER_AXIS_LEFTY, -16384);
                             }
                             if (pauses == 4) stop = true;
                           }};
  listen_for_controllers(pads, input, stop, io);
  EXPECT_EQ(pauses, 4) << "one pause after every look, none after the stop";
  EXPECT_EQ(written, std::vector<std::string>{fmt::format("Axis {{ id: {}, index: 1, value: -0.5 }}", pad)});

  // Without controllers the listener greets, lists nothing and still waits to be stopped.
  Pads none = start_gamepads(std::unexpected(std::string("no back end")));
  written.clear();
  pauses = 0;
  stop = false;
  const InputListenerIo quiet{[&](std::string_view line) { written.emplace_back(line); },
                              [&] { stop = ++pauses == 3; }};
  listen_for_controllers(none, input, stop, quiet);
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(written, std::vector<std::string>{
                         "Listening for gamepads, joysticks and HOTAS. Move axes and press buttons; Ctrl+C quits."});
}

}  // namespace
}  // namespace app_input_listener_test
}  // namespace hv::client
