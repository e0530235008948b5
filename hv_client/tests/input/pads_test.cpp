// The controller layer over a scripted back end: classes, names, translation and records.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "hv_client/platform/log.hpp"
#include "hv_client/input/state.hpp"
#include "hv_client/input/pads.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace input_pads_test {
namespace {

namespace ev = device_event;

// A device is a standard layout unless a test says otherwise.
struct FakeDevice {
  std::string name;
  bool standard = true;
};

// Replays what a test queued; devices are "connected" while they are in `devices`.
class ScriptedBackend final : public PadBackend {
 public:
  // Events are handed out front first, one per call, until the queue is empty.
  std::deque<PadEvent> queue;
  // Ids that are missing here read as an empty name and a non-standard layout.
  std::map<uint64_t, FakeDevice> devices;
  // Only `plug` appends to this list and `unplug` never removes from it, so it lists every device
  // ever plugged, in plug order.
  std::vector<uint64_t> order;

  std::optional<PadEvent> next_event() override {
    if (queue.empty()) return std::nullopt;
    PadEvent e = queue.front();
    queue.pop_front();
    return e;
  }
  std::string device_name(uint64_t id) const override {
    auto it = devices.find(id);
    return it != devices.end() ? it->second.name : std::string();
  }
  bool is_standard_layout(uint64_t id) const override {
    auto it = devices.find(id);
    return it != devices.end() && it->second.standard;
  }
  std::vector<uint64_t> connected_devices() const override { return order; }
};

// The raw backend pointer is kept before ownership moves into `pads`, so tests can go on queueing
// events. It stays valid for as long as `pads` owns the backend.
class PadsTest : public ::testing::Test {
 protected:
  PadsTest() : input(new_input_runtime(Profile{})) {
    auto b = std::make_unique<ScriptedBackend>();
    backend = b.get();
    pads = start_gamepads(std::unique_ptr<PadBackend>(std::move(b)));
  }

  // Registers the device's name and layout before queueing its connect, so the pad layer can look
  // both up when it handles the event.
  void plug(uint64_t id, std::string name, bool standard = true) {
    backend->devices[id] = {std::move(name), standard};
    backend->order.push_back(id);
    backend->queue.push_back({.id = id, .kind = PadEventKind::connected});
  }
  // Queues only the disconnect; the device's record stays in `devices`.
  void unplug(uint64_t id) { backend->queue.push_back({.id = id, .kind = PadEventKind::disconnected}); }
  std::vector<DeviceEvent> poll() { return poll_input_devices(pads, input); }

  ScriptedBackend* backend = nullptr;
  Pads pads;
  InputState input;
};

// After pad 1 goes, the new pad 4 reuses "gamepad: Pad" while pad 2 keeps #2. The class entry for
// 1 is dropped, and the state under the reused name is counted once, so there are still three.
TEST_F(PadsTest, EqualDevicesGetNumberedNamesAndAFreedNameIsReused) {
  plug(1, "Pad");
  plug(2, "Pad");
  plug(3, "Pad");
  EXPECT_EQ(poll(), (std::vector<DeviceEvent>{ev::Connected{1, "gamepad: Pad"}, ev::Connected{2, "gamepad: Pad #2"},
                                              ev::Connected{3, "gamepad: Pad #3"}}));
  EXPECT_EQ(input.device_states.size(), 3u);
  EXPECT_EQ(input.device_states.at("gamepad: Pad #3"), DeviceState{});

  unplug(1);
  plug(4, "Pad");
  EXPECT_EQ(poll(), (std::vector<DeviceEvent>{ev::Disconnected{1}, ev::Connected{4, "gamepad: Pad"}}));
  EXPECT_EQ(pads.devices.at(2).name, "gamepad: Pad #2");
  EXPECT_EQ(pads.devices.size(), 3u);
  EXPECT_FALSE(pads.classes.contains(1));
  EXPECT_TRUE(input.device_states.contains("gamepad: Pad"));
  EXPECT_EQ(input.device_states.size(), 3u);
  EXPECT_TRUE(poll().empty());
}

// The order is throttle words first (matched without regard to case), then a non-standard layout
// meaning a stick, then stick words, and otherwise a gamepad. That is why "Quadrant" on a
// non-standard device is a throttle, why "T.16000M" on a standard layout is a stick, and why an
// empty standard name is a gamepad.
TEST(PadClasses, ThrottleWordsThenLayoutThenStickWords) {
  struct Case {
    const char* name;
    bool standard;
    DeviceClass want;
  } cases[] = {
      {"Thrustmaster TWCS Throttle", true, DeviceClass::hotas_throttle},
      {"Saitek Pro Flight Quadrant", false, DeviceClass::hotas_throttle},
      {"MY tHrOtTlE", true, DeviceClass::hotas_throttle},
      {"Generic USB Device", false, DeviceClass::hotas_stick},
      {"Thrustmaster T.16000M", true, DeviceClass::hotas_stick},
      {"Arcade FlightStick", true, DeviceClass::hotas_stick},
      {"VKB Gladiator", true, DeviceClass::hotas_stick},
      {"Xbox Wireless Controller", true, DeviceClass::gamepad},
      {"", true, DeviceClass::gamepad},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_input_device(c.name, c.standard), c.want) << c.name;
  EXPECT_EQ(device_class_label(DeviceClass::hotas_throttle), "hotas throttle");
}

// The fourteen standard buttons become numbers 0 to 13. Other buttons, triggers reported as
// buttons, repeats and reports that carry only a raw code give no event, but a release does. The y
// axes are negated (left_y 1.0 becomes −1.0, right_y −0.75 becomes 0.75), and the analog triggers
// become axes 4 and 5.
TEST_F(PadsTest, GamepadControlsTakeTheirStandardNumbers) {
  plug(1, "Xbox Controller");
  poll();
  auto press = [](GamepadButton b, bool down) {
    return PadEvent{.id = 1, .kind = down ? PadEventKind::button_pressed : PadEventKind::button_released, .button = b};
  };
  const std::pair<GamepadButton, uint64_t> numbers[] = {
      {GamepadButton::a, 0},           {GamepadButton::b, 1},           {GamepadButton::x, 2},
      {GamepadButton::y, 3},           {GamepadButton::left_shoulder, 4}, {GamepadButton::right_shoulder, 5},
      {GamepadButton::view, 6},        {GamepadButton::menu, 7},        {GamepadButton::left_stick, 8},
      {GamepadButton::right_stick, 9}, {GamepadButton::dpad_up, 10},    {GamepadButton::dpad_down, 11},
      {GamepadButton::dpad_left, 12},  {GamepadButton::dpad_right, 13},
  };
  std::vector<DeviceEvent> want;
  for (auto [b, n] : numbers) {
    backend->queue.push_back(press(b, true));
    want.push_back(ev::Button{1, n, true});
  }
  // Nothing for the guide button, the triggers as buttons, repeats, or raw-only reports.
  backend->queue.push_back(press(GamepadButton::other, true));
  backend->queue.push_back(press(GamepadButton::left_trigger, true));
  backend->queue.push_back({.id = 1, .kind = PadEventKind::button_repeated, .button = GamepadButton::a});
  backend->queue.push_back({.id = 1, .kind = PadEventKind::button_pressed, .raw_code = 3});
  backend->queue.push_back({.id = 1, .kind = PadEventKind::axis, .raw_code = 3, .value = 0.5f});
  backend->queue.push_back(press(GamepadButton::a, false));
  want.push_back(ev::Button{1, 0, false});
  // Sticks with up negative, triggers as axes 4 and 5.
  backend->queue.push_back({.id = 1, .kind = PadEventKind::axis, .axis = GamepadAxis::left_x, .value = 0.25f});
  backend->queue.push_back({.id = 1, .kind = PadEventKind::axis, .axis = GamepadAxis::left_y, .value = 1.0f});
  backend->queue.push_back({.id = 1, .kind = PadEventKind::axis, .axis = GamepadAxis::right_x, .value = -0.5f});
  backend->queue.push_back({.id = 1, .kind = PadEventKind::axis, .axis = GamepadAxis::right_y, .value = -0.75f});
  backend->queue.push_back({.id = 1, .kind = PadEventKind::axis, .axis = GamepadAxis::other, .value = 1.0f});
  backend->queue.push_back(
      {.id = 1, .kind = PadEventKind::analog_button, .button = GamepadButton::left_trigger, .value = 0.5f});
  backend->queue.push_back(
      {.id = 1, .kind = PadEventKind::analog_button, .button = GamepadButton::right_trigger, .value = 1.0f});
  backend->queue.push_back({.id = 1, .kind = PadEventKind::analog_button, .button = GamepadButton::a, .value = 1.0f});
  want.push_back(ev::Axis{1, 0, 0.25});
  want.push_back(ev::Axis{1, 1, -1.0});
  want.push_back(ev::Axis{1, 2, -0.5});
  want.push_back(ev::Axis{1, 3, 0.75});
  want.push_back(ev::Axis{1, 4, 0.5});
  want.push_back(ev::Axis{1, 5, 1.0});
  EXPECT_EQ(poll(), want);

  // Every mapped button was pressed and only A (button 0) was released, so the list holds fourteen
  // entries with only the first false.
  std::vector<bool> held(14, true);
  held[0] = false;
  EXPECT_EQ(input.device_states.at("gamepad: Xbox Controller"),
            (DeviceState{{0.25, -1.0, -0.5, 0.75, 0.5, 1.0}, held}));
}

// Sticks and throttles report by raw code: the three codes are expected to come out as buttons 2,
// 5 and 7, and a NaN axis value as 0.0. Gamepad-style button, axis and trigger reports from these
// devices give no events at all.
TEST_F(PadsTest, SticksAndThrottlesReportRawCodes) {
  plug(1, "Generic Stick", false);
  plug(2, "Desk Throttle", true);
  poll();
  backend->queue.push_back({.id = 1, .kind = PadEventKind::button_pressed, .raw_code = 290});
  backend->queue.push_back({.id = 1, .kind = PadEventKind::button_pressed, .raw_code = 5});
  backend->queue.push_back({.id = 1, .kind = PadEventKind::button_released, .raw_code = 0x1'0007});
  backend->queue.push_back({.id = 2, .kind = PadEventKind::axis, .raw_code = 7, .value = -0.5f});
  backend->queue.push_back({.id = 2, .kind = PadEventKind::axis, .raw_code = 2, .value = NAN});
  // Identity-only reports and trigger travel mean nothing for these classes.
  backend->queue.push_back({.id = 2, .kind = PadEventKind::button_pressed, .button = GamepadButton::a});
  backend->queue.push_back({.id = 2, .kind = PadEventKind::axis, .axis = GamepadAxis::left_x, .value = 1.0f});
  backend->queue.push_back(
      {.id = 2, .kind = PadEventKind::analog_button, .button = GamepadButton::right_trigger, .raw_code = 5});
  EXPECT_EQ(poll(), (std::vector<DeviceEvent>{ev::Button{1, 2, true}, ev::Button{1, 5, true},
                                              ev::Button{1, 7, false}, ev::Axis{2, 7, -0.5}, ev::Axis{2, 2, 0.0}}));
  EXPECT_EQ(pads.classes.at(1), DeviceClass::hotas_stick);
  EXPECT_EQ(pads.classes.at(2), DeviceClass::hotas_throttle);
  EXPECT_EQ(input.device_states.at("hotas stick: Generic Stick").buttons,
            (std::vector<bool>{false, false, true, false, false, true, false, false}));
  EXPECT_EQ(input.device_states.at("hotas throttle: Desk Throttle").axes,
            (std::vector<double>{0, 0, 0, 0, 0, 0, 0, -0.5}));

  // Names are listed in plug order, with their class prefixes.
  EXPECT_EQ(connected_device_names(pads),
            (std::vector<std::string>{"hotas stick: Generic Stick", "hotas throttle: Desk Throttle"}));
}

// Events from an id that never connected still reach the caller, and so does its disconnect, but
// they leave no record, no class and no device state.
TEST_F(PadsTest, InputOfADeviceWithoutAConnectReachesOnlyTheCaller) {
  backend->devices[9] = {"Ghost", true};
  backend->queue.push_back({.id = 9, .kind = PadEventKind::axis, .axis = GamepadAxis::left_x, .value = 1.0f});
  unplug(9);
  EXPECT_EQ(poll(), (std::vector<DeviceEvent>{ev::Axis{9, 0, 1.0}, ev::Disconnected{9}}));
  EXPECT_TRUE(pads.devices.empty());
  EXPECT_TRUE(pads.classes.empty());
  EXPECT_TRUE(input.device_states.empty());
}

TEST(PadRecords, AxisAndButtonListsGrowWithZerosAndReachTheInputState) {
  InputState input = new_input_runtime(Profile{});
  PadDeviceTable devices;
  update_pad_device_state(devices, ev::Connected{3, "hotas stick: S"}, input);
  update_pad_device_state(devices, ev::Axis{3, 7, 0.5}, input);
  // Reporting axis 7 first grows the list to eight entries, seven of them zero.
  EXPECT_EQ(devices.at(3).axes, (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0.5}));
  update_pad_device_state(devices, ev::Axis{3, 1, -1.0}, input);
  update_pad_device_state(devices, ev::Button{3, 2, true}, input);
  EXPECT_EQ(input.device_states.at("hotas stick: S"),
            (DeviceState{{0, -1.0, 0, 0, 0, 0, 0, 0.5}, {false, false, true}}));

  // A second connect of the same id under a new name leaves no entry behind under the old one.
  update_pad_device_state(devices, ev::Connected{3, "hotas stick: S2"}, input);
  EXPECT_EQ(input.device_states.size(), 1u);
  EXPECT_EQ(input.device_states.at("hotas stick: S2"), DeviceState{});

  update_pad_device_state(devices, ev::Disconnected{3}, input);
  // A second disconnect of an id that is already gone does nothing, and a later axis report for
  // that id stores nothing.
  update_pad_device_state(devices, ev::Disconnected{3}, input);
  update_pad_device_state(devices, ev::Axis{3, 0, 1.0}, input);
  EXPECT_TRUE(devices.empty());
  EXPECT_TRUE(input.device_states.empty());

  // The lowest free suffix is used, starting from #2: with "P" and "P #3" taken the answer is #2,
  // and with #2 also taken it is #4.
  EXPECT_EQ(unique_device_name(devices, "gamepad: P"), "gamepad: P");
  devices[1].name = "gamepad: P";
  devices[2].name = "gamepad: P #3";
  EXPECT_EQ(unique_device_name(devices, "gamepad: P"), "gamepad: P #2");
  devices[3].name = "gamepad: P #2";
  EXPECT_EQ(unique_device_name(devices, "gamepad: P"), "gamepad: P #4");
}

// A backend that cannot start leaves `pads` with nothing to report, and its reason is logged
// exactly once across start-up and two polls. The second search starts just past the first match
// so it finds only a repeat.
TEST(PadStart, ABackEndThatCannotStartLogsOnceAndReportsNothing) {
  rating::testing::TempDir dir;
  open_client_log(dir.path());
  Pads pads = start_gamepads(std::unexpected(std::string("no controller service")));
  InputState input = new_input_runtime(Profile{});
  EXPECT_TRUE(poll_input_devices(pads, input).empty());
  EXPECT_TRUE(poll_input_devices(pads, input).empty());
  EXPECT_TRUE(connected_device_names(pads).empty());
  // 1 << 16 is 65536 bytes of log tail, plenty to hold this test's lines.
  const std::string log = client_log_tail(1 << 16);
  const std::string line = "Gamepad/joystick input unavailable: no controller service\n";
  const auto at = log.find(line);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("Gamepad/joystick", at + 1), std::string::npos);
  // Given no path at the end, so the log does not keep pointing into this test's temporary
  // directory.
  open_client_log(std::nullopt);
}

}  // namespace
}  // namespace input_pads_test
}  // namespace hv::client
