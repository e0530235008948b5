/*
 * Tests for rebinding controls from the menu state: keyboard rows, controller buttons and
 * controller axes, the choice of profile entry per controller, and restoring the shipped default
 * controls. A capture begins with start_key_capture, start_button_capture or start_axis_capture,
 * which set state.capture. The events then go through capture_key_binding or
 * capture_device_binding: a binding ends the capture and sets input_profile_dirty and
 * apply_settings, while Escape ends it with nothing changed. Device captures bind into the profile
 * entry that select_capture_device finds or creates from the controller's label, and
 * restore_default_controls replaces the profile from the data folder or leaves a notice.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "hv_client/input/profile_validate.hpp"
#include "hv_client/menu/binding_capture.hpp"
#include "hv_json/text_file.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::menu {
namespace menu_binding_capture_test {
namespace {

using client::AxisBinding;
using client::AxisControl;
using client::ButtonAction;
using client::ButtonBinding;
using client::DeviceBindings;
namespace ev = client::device_event;

// Row indexes in the order of key_binding_rows(), as start_key_capture takes them.
constexpr uint8_t kRowBoost = 8;
constexpr uint8_t kRowFire = 9;
constexpr uint8_t kRowChaff = 18;

// HV_SOURCE_DIR locates the shipped default profile in the source tree.
const std::filesystem::path kShippedDefaults =
    std::filesystem::path(HV_SOURCE_DIR) / "data" / "input" / "default_profile.json";

// A state with default client settings and an empty profile, so no key, button or axis is bound
// before a test sets one.
MenuState fresh_state() { return new_menu_state(client::ClientSettings{}, client::Profile{}); }

// A state with one connected pad (id 7) and its profile entry holding the given bindings.
MenuState pad_state(std::vector<ButtonBinding> buttons, std::vector<AxisBinding> axes = {}) {
  // The pad's label "gamepad: Pad" is served by the kind entry "gamepad", so its captures bind
  // into devices[0].
  MenuState s = fresh_state();
  s.device_labels[7] = "gamepad: Pad";
  s.input_profile.devices.push_back(DeviceBindings{"gamepad", std::move(axes), std::move(buttons)});
  return s;
}

// Every other field keeps its AxisBinding default, so expected bindings built here compare equal
// only to captured bindings with those same defaults.
AxisBinding axis_binding(uint64_t axis, AxisControl control) {
  AxisBinding b;
  b.axis = axis;
  b.control = control;
  return b;
}

// ---- keys ----

TEST(KeyCapture, ANewKeySwapsWithTheFirstOtherRowThatHeldIt) {
  // Each case names the row being captured, the key pressed, and the boost, fire and fire-mode
  // keys expected afterwards.
  struct Case {
    const char* what;
    uint8_t row;
    std::string pressed;
    std::string want_boost, want_fire, want_fire_mode;
  };
  // Boost holds "F" and so does fire mode (row 31), later in row order; fire holds "Space".
  const Case cases[] = {
      {"fire takes F from boost, boost gets Space", kRowFire, "F", "Space", "F", "F"},
      {"fire takes K, which nobody holds", kRowFire, "K", "F", "K", "F"},
      {"boost is given the key it has", kRowBoost, "F", "F", "Space", "F"},
  };
  // Each case starts from fresh keys, so cases cannot leak into one another.
  for (const Case& c : cases) {
    MenuState s = fresh_state();
    s.input_profile.keys.boost = "F";
    s.input_profile.keys.fire = "Space";
    s.input_profile.keys.fire_mode = "F";
    const client::KeyBindings before = s.input_profile.keys;
    // The capture stays set until a key binds or Escape ends it.
    start_key_capture(s, c.row);
    // Fire pressing F takes it from boost, which comes before fire mode in row order, and boost
    // receives fire's old Space, while fire mode keeps its F. Giving a row the key it already
    // holds moves nothing.
    EXPECT_TRUE(capture_key_binding(s, c.pressed)) << c.what;
    EXPECT_FALSE(s.capture) << c.what;
    EXPECT_EQ(s.input_profile.keys.boost, c.want_boost) << c.what;
    EXPECT_EQ(s.input_profile.keys.fire, c.want_fire) << c.what;
    EXPECT_EQ(s.input_profile.keys.fire_mode, c.want_fire_mode) << c.what;
    // Nothing but the two rows moved, and the change is always saved and applied.
    client::KeyBindings rest = s.input_profile.keys;
    // Only boost and fire may change, so after these two are put back the keys must equal the
    // originals.
    rest.boost = before.boost;
    rest.fire = before.fire;
    EXPECT_EQ(rest, before) << c.what;
    EXPECT_TRUE(s.input_profile_dirty) << c.what;
    EXPECT_TRUE(s.apply_settings) << c.what;
  }
}

TEST(KeyCapture, EscapeEndsAnyCaptureUnchangedAndOtherPressesLeaveItRunning) {
  MenuState s = fresh_state();
  const client::Profile before = s.input_profile;
  // Escape with no capture running returns false, so the menu can handle it as Back.
  EXPECT_FALSE(capture_key_binding(s, "Escape"));  // nothing to end: Escape is the menu's Back

  start_key_capture(s, kRowFire);
  // A key without a name is ignored and the capture keeps running.
  EXPECT_FALSE(capture_key_binding(s, ""));  // a key without a name
  EXPECT_TRUE(s.capture);
  EXPECT_TRUE(capture_key_binding(s, "Escape"));
  EXPECT_FALSE(s.capture);

  start_button_capture(s, ButtonAction::boost);
  // A key press during a button capture is not taken, but Escape still ends that capture, and an
  // axis capture too.
  EXPECT_FALSE(capture_key_binding(s, "F"));  // a key during a button capture
  EXPECT_TRUE(s.capture);
  EXPECT_TRUE(capture_key_binding(s, "Escape"));
  start_axis_capture(s, AxisControl::yaw);
  EXPECT_TRUE(capture_key_binding(s, "Escape"));
  EXPECT_FALSE(s.capture);

  // Every ended capture left the profile untouched and raised neither flag.
  EXPECT_EQ(s.input_profile, before);
  EXPECT_FALSE(s.input_profile_dirty);
  EXPECT_FALSE(s.apply_settings);
}

TEST(KeyCapture, RowsNameTheirFieldsAndPagesCoverEveryRowOnce) {
  // Each row rebinds the field its label names, told apart by a key of its own.
  MenuState s = fresh_state();
  const auto rows = key_binding_rows();
  // Each row gets a distinct key "K<i>" through its field member pointer, so a mix-up between rows
  // would show in the JSON.
  for (size_t i = 0; i < rows.size(); ++i) s.input_profile.keys.*rows[i].field = "K" + std::to_string(i);
  const std::string json = client::serialize_input_profile(s.input_profile).value();
  for (size_t i = 0; i < rows.size(); ++i) {
    // The label key past its first five characters must be the JSON field name holding that row's
    // key.
    const std::string field(rows[i].label_key.substr(5));
    EXPECT_NE(json.find("\"" + field + "\": \"K" + std::to_string(i) + "\""), std::string::npos) << field;
  }
  // Each page must begin where the previous one ended, and the last must end at the row count, so
  // every row falls on exactly one page.
  size_t next = 0;
  for (const KeyPage& p : kKeyPages) {
    EXPECT_EQ(p.first, next);
    next = p.end;
  }
  EXPECT_EQ(next, rows.size());
  // key_page returns a reference into kKeyPages itself; here argument 7 gives the fifth page,
  // which starts at row 28.
  EXPECT_EQ(&key_page(7), &kKeyPages[4]);
  EXPECT_EQ(key_page(7).first, 28);
}

// ---- controller buttons ----

TEST(ButtonCapture, ATakenButtonSwapsOrIsTakenAway) {
  using B = ButtonBinding;
  struct Case {
    const char* what;
    ButtonAction action;
    std::vector<B> before, after;
  };
  // A pressed button taken by another action swaps that action onto the capturing action's old
  // button, or removes the other binding when the capturing action had none. Every earlier binding
  // of the capturing action is dropped, and the new binding is appended.
  const Case cases[] = {
      {"boost on 5 while fire has 5 and boost 3",
       ButtonAction::boost,
       {{5, ButtonAction::fire}, {3, ButtonAction::boost}},
       {{3, ButtonAction::fire}, {5, ButtonAction::boost}}},
      {"chaff, unbound, on 5 while fire has 5",
       ButtonAction::chaff,
       {{5, ButtonAction::fire}, {2, ButtonAction::boost}},
       {{2, ButtonAction::boost}, {5, ButtonAction::chaff}}},
      {"every earlier binding of the action goes",
       ButtonAction::boost,
       {{1, ButtonAction::boost}, {4, ButtonAction::boost}},
       {{5, ButtonAction::boost}}},
  };
  for (const Case& c : cases) {
    MenuState s = pad_state(c.before);
    start_button_capture(s, c.action);
    // Device 7, button 5, pressed down; the pad's label sends the binding to devices[0].
    EXPECT_TRUE(capture_device_binding(s, ev::Button{7, 5, true})) << c.what;
    EXPECT_FALSE(s.capture) << c.what;
    EXPECT_EQ(s.input_profile.devices[0].buttons, c.after) << c.what;
    EXPECT_TRUE(s.input_profile_dirty && s.apply_settings) << c.what;
  }
}

TEST(ButtonCapture, OnlyAPressFromAKnownControllerBinds) {
  // A second entry is selected to show that the capture ignores selected_device and looks up the
  // pressing controller's own entry.
  MenuState s = pad_state({{5, ButtonAction::fire}});
  s.input_profile.devices.push_back(DeviceBindings{"hotas stick", {}, {}});
  s.selected_device = 1;
  const client::Profile before = s.input_profile;
  start_button_capture(s, ButtonAction::boost);
  // Releases, axes and arrivals are taken and wait for the press.
  for (const client::DeviceEvent& e : {client::DeviceEvent{ev::Button{7, 5, false}},
                                        client::DeviceEvent{ev::Axis{7, 0, 1.0}},
                                        client::DeviceEvent{ev::Connected{9, "gamepad: Other"}}}) {
    // Each such event is consumed (true) without ending the capture.
    EXPECT_TRUE(capture_device_binding(s, e));
    EXPECT_TRUE(s.capture);
  }
  // A controller that never said it connected ends the capture and binds nowhere, not even in the
  // entry the screens had selected.
  EXPECT_TRUE(capture_device_binding(s, ev::Button{42, 5, true}));
  EXPECT_FALSE(s.capture);
  EXPECT_EQ(s.input_profile, before);
  EXPECT_EQ(s.selected_device, 1u);
  EXPECT_FALSE(s.input_profile_dirty);
  // With nothing running, or a key capture, device events are not the capture's.
  EXPECT_FALSE(capture_device_binding(s, ev::Button{7, 5, true}));
  start_key_capture(s, kRowFire);
  EXPECT_FALSE(capture_device_binding(s, ev::Button{7, 5, true}));
}

// ---- controller axes ----

TEST(AxisCapture, TravelIsMeasuredFromWhereTheAxisFirstStood) {
  struct Case {
    double to;
    bool binds;
  };
  // The first value seen on an axis becomes its rest, and a binding needs at least 0.5 of travel
  // from that rest. From 0.3, moving to 0.8 or to -0.2 binds, while 0.79 and -0.19 do not.
  for (const Case c : {Case{0.79, false}, Case{0.8, true}, Case{-0.19, false}, Case{-0.2, true}}) {
    MenuState s = pad_state({});
    start_axis_capture(s, AxisControl::yaw);
    capture_device_binding(s, ev::Axis{7, 2, 0.3});
    // Axis 4 records a rest of its own and does not disturb axis 2's rest.
    capture_device_binding(s, ev::Axis{7, 4, 0.0});  // another axis keeps a rest of its own
    capture_device_binding(s, ev::Axis{7, 2, c.to});
    EXPECT_EQ(!s.capture, c.binds) << c.to;
    EXPECT_EQ(s.input_profile.devices[0].axes.size(), c.binds ? 1u : 0u) << c.to;
  }
  // Values that are not numbers neither set the rest nor count as travel.
  MenuState s = pad_state({});
  start_axis_capture(s, AxisControl::yaw);
  // NaN and infinity are skipped, so the 0.0 between them becomes the rest, and 0.6 is enough
  // travel to bind.
  capture_device_binding(s, ev::Axis{7, 2, std::numeric_limits<double>::quiet_NaN()});
  capture_device_binding(s, ev::Axis{7, 2, 0.0});
  capture_device_binding(s, ev::Axis{7, 2, std::numeric_limits<double>::infinity()});
  EXPECT_TRUE(s.capture);
  capture_device_binding(s, ev::Axis{7, 2, 0.6});
  EXPECT_FALSE(s.capture);
  // A new axis capture forgets the old rests.
  start_axis_capture(s, AxisControl::roll);
  // Starting a new axis capture clears axis_baselines, so an earlier capture's rests cannot count
  // travel for the new one.
  EXPECT_TRUE(s.axis_baselines.empty());
}

TEST(AxisCapture, NewBindingsTakeTheirControlsDefaults) {
  struct Case {
    AxisControl control;
    double to;
    bool invert;
    double deadzone, expo;
  };
  // Flight axes get deadzone 0.05 and expo 0.3, look axes get deadzone 0.3 and no expo, and look
  // pitch is inverted by default. The lever is inverted only when it was pushed negative to bind.
  // Sensitivity starts at 1.0 for each.
  const Case cases[] = {
      {AxisControl::pitch, -0.9, false, 0.05, 0.3},
      {AxisControl::look_yaw, 0.9, false, 0.3, 0.0},
      {AxisControl::look_pitch, 0.9, true, 0.3, 0.0},
      {AxisControl::throttle_lever, -0.9, true, 0.05, 0.3},
      {AxisControl::throttle_lever, 0.9, false, 0.05, 0.3},
  };
  for (const Case& c : cases) {
    MenuState s = pad_state({});
    start_axis_capture(s, c.control);
    // The rest is set at 0.0 and the next value supplies the travel.
    capture_device_binding(s, ev::Axis{7, 3, 0.0});
    capture_device_binding(s, ev::Axis{7, 3, c.to});
    ASSERT_EQ(s.input_profile.devices[0].axes.size(), 1u);
    const AxisBinding& b = s.input_profile.devices[0].axes[0];
    EXPECT_EQ(b.axis, 3u);
    EXPECT_EQ(b.control, c.control);
    EXPECT_EQ(b.invert, c.invert) << static_cast<int>(c.control) << " " << c.to;
    EXPECT_EQ(b.deadzone, c.deadzone);
    EXPECT_EQ(b.expo, c.expo);
    EXPECT_EQ(b.sensitivity, 1.0);
    EXPECT_TRUE(s.input_profile_dirty && s.apply_settings);
  }
}

TEST(AxisCapture, ATakenAxisSwapsAndTheLeverReplacesTheThrottleKeysAxes) {
  struct Case {
    const char* what;
    AxisControl control;
    double to;
    std::vector<AxisBinding> before, after;
  };
  // The lever binds on axis 2 inverted because the case pushes it to -0.9.
  AxisBinding lever_inverted = axis_binding(2, AxisControl::throttle_lever);
  lever_inverted.invert = true;
  // Rebinding onto an axis held by another control gives that control the old axis of the one
  // being captured, or removes it when there was none, and keeps the order of the list. Capturing
  // the lever drops every throttle_up and throttle_down binding and appends the lever. A throttle
  // key axis may share the lever's axis, with no swap.
  const Case cases[] = {
      {"yaw moved on roll's axis: roll gets yaw's old axis",
       AxisControl::yaw,
       0.9,
       {axis_binding(0, AxisControl::yaw), axis_binding(2, AxisControl::roll)},
       {axis_binding(2, AxisControl::yaw), axis_binding(0, AxisControl::roll)}},
      {"unbound yaw on roll's axis: roll loses it",
       AxisControl::yaw,
       0.9,
       {axis_binding(2, AxisControl::roll)},
       {axis_binding(2, AxisControl::yaw)}},
      {"the lever pushed down takes over and drops both throttle key axes",
       AxisControl::throttle_lever,
       -0.9,
       {axis_binding(4, AxisControl::throttle_up), axis_binding(5, AxisControl::throttle_down),
        axis_binding(1, AxisControl::pitch)},
       {axis_binding(1, AxisControl::pitch), lever_inverted}},
      {"a throttle key axis may share the lever's axis",
       AxisControl::throttle_up,
       0.9,
       {axis_binding(2, AxisControl::throttle_lever)},
       {axis_binding(2, AxisControl::throttle_lever), axis_binding(2, AxisControl::throttle_up)}},
  };
  for (const Case& c : cases) {
    MenuState s = pad_state({}, c.before);
    start_axis_capture(s, c.control);
    // Each case measures travel on axis 2 from a rest of 0.0.
    capture_device_binding(s, ev::Axis{7, 2, 0.0});
    capture_device_binding(s, ev::Axis{7, 2, c.to});
    EXPECT_EQ(s.input_profile.devices[0].axes, c.after) << c.what;
  }
}

// ---- which device entry ----

TEST(CaptureDevice, EachControllerFindsItsOwnEntry) {
  // Three controllers and three entries: an exact label, and two kind entries that could both
  // match the stick.
  MenuState s = fresh_state();
  s.device_labels = {{1, "gamepad: Pad"}, {2, "gamepad: Pad #2"}, {3, "HOTAS Stick: Falcon"}};
  s.input_profile.devices = {DeviceBindings{"gamepad: Pad", {}, {}}, DeviceBindings{"stick", {}, {}},
                             DeviceBindings{"hotas stick", {}, {}}};
  // An unknown controller id returns false and leaves the selection alone.
  EXPECT_FALSE(select_capture_device(s, 99));
  EXPECT_EQ(s.selected_device, 0u);

  s.selected_device = 2;
  ASSERT_TRUE(select_capture_device(s, 1));
  EXPECT_EQ(s.selected_device, 0u);
  // The second pad is not the first of its kind: it gets an entry named with its own label...
  ASSERT_TRUE(select_capture_device(s, 2));
  EXPECT_EQ(s.selected_device, 3u);
  ASSERT_EQ(s.input_profile.devices.size(), 4u);
  EXPECT_EQ(s.input_profile.devices[3], (DeviceBindings{"gamepad: Pad #2", {}, {}}));
  // ...which it finds again next time, and the first pad keeps its own.
  EXPECT_TRUE(select_capture_device(s, 2));
  EXPECT_EQ(s.selected_device, 3u);
  EXPECT_TRUE(select_capture_device(s, 1));
  EXPECT_EQ(s.selected_device, 0u);
  // The longest matching name wins, without regard to case.
  EXPECT_TRUE(select_capture_device(s, 3));
  EXPECT_EQ(s.selected_device, 2u);
  EXPECT_EQ(s.input_profile.devices.size(), 4u);
}

TEST(CaptureDevice, AKindEntryServesTheFirstControllerOfItsKindByLabel) {
  // Two pads share the kind entry "gamepad", and their labels sort in the opposite order to their
  // ids.
  MenuState s = fresh_state();
  s.device_labels = {{5, "gamepad: B"}, {6, "gamepad: A"}};
  s.input_profile.devices = {DeviceBindings{"gamepad", {}, {}}};
  // "gamepad: a" comes first in byte order, whatever the device ids.
  EXPECT_TRUE(select_capture_device(s, 6));
  EXPECT_EQ(s.selected_device, 0u);
  EXPECT_TRUE(select_capture_device(s, 5));
  EXPECT_EQ(s.selected_device, 1u);
  EXPECT_EQ(s.input_profile.devices[1].device, "gamepad: B");
}

// ---- restoring the shipped controls ----

struct DataFolder {
  rating::testing::TempDir dir;
  // The file is placed under input/ in the temporary folder, the same layout as the shipped data
  // folder.
  std::filesystem::path file() const { return dir.path() / "input" / "default_profile.json"; }
  void write(const std::string& text) const {
    // The parent folder is created first; binary mode writes the text bytes unchanged.
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
};

TEST(RestoreDefaults, AGoodFileReplacesTheWholeProfileAndAsksToSaveAndApply) {
  // The file is read with the profile size cap, and the expected profile is the shipped file after
  // validation.
  const std::string shipped = hv::read_text_file(kShippedDefaults, client::kMaxInputProfileBytes).value();
  const client::Profile want = client::validate_input_profile(shipped).value();
  DataFolder data;
  data.write(shipped);
  // Buttons, axes, a key and mouse sensitivity differ from the shipped profile, so a partial
  // restore would be caught.
  MenuState s = pad_state({{5, ButtonAction::fire}}, {axis_binding(1, AxisControl::pitch)});
  s.data_folder = data.dir.path();
  s.input_profile.keys.fire = "J";
  s.input_profile.mouse.sensitivity = 0.5;
  s.notice = "earlier failure";
  // A good file replaces the whole profile, raises both flags and clears the earlier notice.
  restore_default_controls(s);
  EXPECT_EQ(s.input_profile, want);
  EXPECT_TRUE(s.input_profile_dirty);
  EXPECT_TRUE(s.apply_settings);
  EXPECT_FALSE(s.notice);
}

TEST(RestoreDefaults, AFileThatCannotBeReadOrCheckedChangesNothingAndSaysWhy) {
  // Replacing the 12 characters of "version": 1 makes an otherwise valid file with an unsupported
  // version.
  std::string version_2 = hv::read_text_file(kShippedDefaults, client::kMaxInputProfileBytes).value();
  const size_t at = version_2.find("\"version\": 1");
  ASSERT_NE(at, std::string::npos);
  version_2.replace(at, 12, "\"version\": 2");
  DataFolder data;
  struct Case {
    const char* what;
    std::optional<std::string> text;  // none: no file at all
    std::string notice;
  };
  const Case cases[] = {
      {"missing", std::nullopt, data.file().string() + ": No such file or directory"},
      {"wrong version", version_2,
       "input profile: 'version' is not a supported profile version (expected 1)"},
  };
  for (const Case& c : cases) {
    // The file is removed before each case, so the missing case really has none.
    std::filesystem::remove(data.file());
    if (c.text) data.write(*c.text);
    MenuState s = pad_state({{5, ButtonAction::fire}});
    s.data_folder = data.dir.path();
    const client::Profile before = s.input_profile;
    // A failed restore keeps the old profile, raises neither flag and leaves the reason in notice.
    restore_default_controls(s);
    EXPECT_EQ(s.notice, c.notice) << c.what;
    EXPECT_EQ(s.input_profile, before) << c.what;
    EXPECT_FALSE(s.input_profile_dirty || s.apply_settings) << c.what;
  }
  // Text that is not a profile at all gives the reader's failure.
  data.write("{");
  MenuState s = fresh_state();
  s.data_folder = data.dir.path();
  restore_default_controls(s);
  ASSERT_TRUE(s.notice);
  // rfind with position 0 matches only at the start, so this checks that the notice begins with
  // the prefix.
  EXPECT_EQ(s.notice->rfind("could not parse input profile: ", 0), 0u) << *s.notice;
}

}  // namespace
}  // namespace menu_binding_capture_test
}  // namespace hv::menu
