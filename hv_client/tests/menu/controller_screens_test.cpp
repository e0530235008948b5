/*
 * Drives the menu's controls, axes and buttons screens one frame at a time. For each frame it
 * checks what the screens draw, which widgets they build, which actions they emit, and how they
 * change the input profile and its saved file. Every helper builds on run_tapped_frame, which
 * returns the drawn texts with their positions, the frame's actions and the widget records.
 * press_on draws one frame first, so the records exist before focus_widget_by_label looks for a
 * label. Scripted tests hand DeviceEvent arrays straight to menu_handle_device_events. The
 * ControllerScreensPads fixture instead attaches SDL virtual joysticks and polls them through the
 * pad layer, so captures see real instance ids and device names.
 */
#include <SDL.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/input/pads.hpp"
#include "hv_client/input/profile_validate.hpp"
#include "hv_client/input/state.hpp"
#include "hv_client/menu/binding_capture.hpp"
#include "hv_client/menu/controller_screens.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/tests/input/virtual_joysticks.hpp"
#include "hv_client/tests/menu/tapped_frame.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/widget.hpp"
#include "hv_json/text_file.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::menu {
namespace menu_controller_screens_test {
namespace {

using namespace std::chrono_literals;
using client::AxisBinding;
using client::AxisControl;
using client::ButtonAction;
using client::ButtonBinding;
using client::DeviceBindings;
using testing::frame_widget_labels;
using testing::run_tapped_frame;
using testing::TappedFrame;
namespace ev = client::device_event;

// The single clock every controller_menu reads: a fixed instant 1000 s past MenuInstant's zero
// that no test here moves, so nothing depends on wall time.
MenuInstant g_now = MenuInstant{} + 1000s;
MenuInstant fake_now() { return g_now; }

// Only the axis, control and three tuning values are set; every other field keeps its default. The
// default deadzone 0.05, curve 0.3 and sensitivity 1.0 sit inside the controls screen's row
// ranges, so a binding is written back on the first frame only when a test passes an out-of-range
// value.
AxisBinding axis_binding(uint64_t axis, AxisControl control, double deadzone = 0.05, double expo = 0.3,
                         double sensitivity = 1.0) {
  AxisBinding b;
  b.axis = axis;
  b.control = control;
  b.deadzone = deadzone;
  b.expo = expo;
  b.sensitivity = sensitivity;
  return b;
}

// The repository's data folder, found from HV_SOURCE_DIR, which the build has to define.
const std::filesystem::path kData = std::filesystem::path(HV_SOURCE_DIR) / "data";

// The shipped controls, which the profile's reader takes back as written.
client::Profile shipped_profile() {
  // The read is capped at kMaxInputProfileBytes. A missing file or a rejected profile fails the
  // test through EXPECT_TRUE, yet an empty Profile is still returned so the caller keeps going.
  const auto text = hv::read_text_file(kData / "input" / "default_profile.json", client::kMaxInputProfileBytes);
  EXPECT_TRUE(text);
  auto profile = client::validate_input_profile(text.value_or(""));
  EXPECT_TRUE(profile);
  return profile.value_or(client::Profile{});
}

// A menu on a controller screen opened from the Match tab over the main menu, with a mouse
// sensitivity inside the row's range and the given device entries.
Menu controller_menu(uint8_t screen, std::vector<DeviceBindings> devices = {}) {
  client::Profile profile;
  // 0.002 is shown as 2.0 and lies inside the mouse row's 0.001 to 0.02 range, so the first frame
  // leaves it alone and the profile stays clean.
  profile.mouse.sensitivity = 0.002;
  profile.devices = std::move(devices);
  Menu m = new_menu(client::ClientSettings{}, profile, std::nullopt);
  // Every timestamp the screens take then comes from the fixed g_now.
  m.state.clock = &fake_now;
  // Main, then settings, sit under the screen, so Back from any controller screen pops to
  // kScreenSettings.
  m.state.back_stack = {{kScreenMain, 0}, {kScreenSettings, 0}};
  m.state.screen.id = screen;
  return m;
}

// One frame with the listed keys pressed in it and no other input.
TappedFrame frame(Menu& m, std::initializer_list<std::string_view> keys = {}) {
  return run_tapped_frame(m, std::nullopt, keys);
}

// Focuses the widget with the label (drawing a frame first), then presses the keys on it.
TappedFrame press_on(Menu& m, std::string_view label, std::initializer_list<std::string_view> keys) {
  // A fresh menu has no widget records until a frame is drawn, so without this frame the focus
  // lookup finds nothing. All the keys then go into the one frame after it.
  frame(m);
  ui::focus_widget_by_label(m.ui, label);
  EXPECT_TRUE(m.ui.focus) << label;
  return frame(m, keys);
}

// Searches the records of the last drawn frame. The first widget with the label gives its id; no
// match gives nullopt, which compares unequal to any set focus.
std::optional<uint64_t> widget_id_of(const Menu& m, std::string_view label) {
  for (const ui::WidgetRecord& r : m.ui.widgets) {
    if (r.label == label) return r.id;
  }
  return std::nullopt;
}

// The texts drawn on the same line as the text, after it: a row's value beside its label.
std::vector<std::string> beside(const TappedFrame& f, std::string_view text) {
  // For each drawn copy of the text, collects every drawn string whose y is within 1 px and whose
  // x is greater, in draw order. A label at (40, 200) picks up a value at (300, 200.4), but not
  // one at (20, 200) or at (300, 202).
  std::vector<std::string> out;
  for (const ui::TappedText& label : f.drawn) {
    if (label.text != text) continue;
    for (const ui::TappedText& t : f.drawn) {
      if (std::fabs(t.y - label.y) < 1.0f && t.x > label.x) out.push_back(t.text);
    }
  }
  return out;
}

bool shows_beside(const TappedFrame& f, std::string_view label, std::string_view value) {
  const std::vector<std::string> all = beside(f, label);
  return std::ranges::find(all, value) != all.end();
}

// ---- the controls screen ----

TEST(ControlsScreen, RowsFollowTheProfilesDevicesAndBindings) {
  // With no device entries only the mouse rows are built, and the notice is drawn where the device
  // rows would be.
  Menu none = controller_menu(kScreenControls);
  const TappedFrame empty = frame(none);
  EXPECT_EQ(frame_widget_labels(none),
            (std::vector<std::string>{"tab.strip", "controls.mouse", "controls.mouse_invert", "menu.back"}));
  EXPECT_TRUE(empty.drew("No gamepad or stick is set up in your profile."));

  // An entry with no axis bindings gains the device row but none of the per-axis rows.
  Menu bare = controller_menu(kScreenControls, {{"stick", {}, {}}});
  const TappedFrame no_axes = frame(bare);
  EXPECT_EQ(frame_widget_labels(bare), (std::vector<std::string>{"tab.strip", "controls.mouse", "controls.mouse_invert",
                                                                  "controls.device", "menu.back"}));
  EXPECT_TRUE(no_axes.drew("This device has no axes bound."));
  EXPECT_FALSE(no_axes.drew("No gamepad or stick is set up in your profile."));

  // The throttle keys' axes are listed too; a stored device index past the entries shows the last.
  Menu bound = controller_menu(kScreenControls, {{"gamepad", {}, {}},
                                                 {"stick",
                                                  {axis_binding(1, AxisControl::pitch),
                                                   axis_binding(5, AxisControl::throttle_up, 0.25)},
                                                  {}}});
  // Index 9 points past the two entries, and the frame lowers it to 1, the last one. Axis index 1
  // picks the throttle_up binding on axis 5.
  bound.state.selected_device = 9;
  bound.state.selected_axis = 1;
  const TappedFrame f = frame(bound);
  EXPECT_EQ(bound.state.selected_device, 1u);
  EXPECT_EQ(frame_widget_labels(bound),
            (std::vector<std::string>{"tab.strip", "controls.mouse", "controls.mouse_invert", "controls.device",
                                      "controls.axis", "controls.deadzone", "controls.curve", "controls.sensitivity",
                                      "controls.invert", "menu.back"}));
  EXPECT_TRUE(f.drew("< stick >"));
  EXPECT_TRUE(f.drew("< Throttle up (hold) (5) >"));
  // The deadzone row prints two decimals, so the 0.25 passed above reads "0.25".
  EXPECT_TRUE(f.drew("0.25"));
  EXPECT_TRUE(f.drew("2.0"));  // the mouse in thousandths
  bound.state.selected_axis = 0;
  EXPECT_TRUE(frame(bound).drew("< Pitch (1) >"));
  // Lowering a stored index is a selection change, not an edit, so nothing is marked for saving.
  EXPECT_FALSE(bound.state.input_profile_dirty);
}

// A value past its slider's range is put back inside it the first time it is shown, saved and
// applied though the player touched nothing; values inside their ranges are left exactly alone.
TEST(ControlsScreen, StoredValuesOutsideTheRowsRangesAreWrittenBackAtTheNearestEnd) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double mouse;
    AxisBinding binding;
    const char* shown;  // the text the changed row shows
    double mouse_after;
    AxisBinding after;
  };
  const AxisBinding in_range = axis_binding(1, AxisControl::pitch, 0.12, 0.3, 0.8);
  // Each case puts one value outside its row and expects the nearest end. Deadzone 0.7 becomes
  // 0.5. Mouse 0.05 becomes 0.02 and 0.0001 becomes 0.001, shown in thousandths as 20.0 and 1.0.
  // Curve 1.5 becomes 1 and -0.2 becomes 0. Sensitivity 9 becomes 5, and 0.01 becomes the lower
  // end stored as 0.1f widened to double, which is not the double 0.1. 1e300 goes to the top end;
  // -1e300 and NaN go to the bottom.
  const Case cases[] = {
      {0.002, axis_binding(1, AxisControl::pitch, 0.7), "0.50", 0.002, axis_binding(1, AxisControl::pitch, 0.5)},
      {0.05, in_range, "20.0", 0.02, in_range},
      {0.0001, in_range, "1.0", 0.001, in_range},
      {0.002, axis_binding(1, AxisControl::pitch, 0.05, 1.5), "1.00", 0.002, axis_binding(1, AxisControl::pitch, 0.05, 1)},
      {0.002, axis_binding(1, AxisControl::pitch, 0.05, -0.2), "0.00", 0.002,
       axis_binding(1, AxisControl::pitch, 0.05, 0)},
      {0.002, axis_binding(1, AxisControl::pitch, 0.05, 0.3, 9), "5.0", 0.002,
       axis_binding(1, AxisControl::pitch, 0.05, 0.3, 5)},
      {0.002, axis_binding(1, AxisControl::pitch, 0.05, 0.3, 0.01), "0.1", 0.002,
       axis_binding(1, AxisControl::pitch, 0.05, 0.3, static_cast<double>(0.1f))},
      // Extreme values: past a float's range, and not a number.
      {1e300, axis_binding(1, AxisControl::pitch, -1e300), "0.00", 0.02, axis_binding(1, AxisControl::pitch, 0)},
      {nan, axis_binding(1, AxisControl::pitch, nan), "0.00", 0.001, axis_binding(1, AxisControl::pitch, 0)},
  };
  for (const Case& c : cases) {
    // One stick entry holding only the case's binding, read back below as devices[0].axes[0].
    Menu m = controller_menu(kScreenControls, {{"stick", {c.binding}, {}}});
    // Set after new_menu so the out-of-range mouse value reaches the screen unchanged.
    m.state.input_profile.mouse.sensitivity = c.mouse;
    const TappedFrame f = frame(m);
    EXPECT_TRUE(f.drew(c.shown)) << c.shown;
    // The write-back asks for ApplyDisplaySettings alone, the same action a player's edit
    // produces.
    EXPECT_EQ(f.frame.actions, std::vector<MenuAction>{action::ApplyDisplaySettings{}}) << c.shown;
    EXPECT_TRUE(m.state.input_profile_dirty) << c.shown;
    EXPECT_EQ(m.state.input_profile.mouse.sensitivity, c.mouse_after) << c.shown;
    EXPECT_EQ(m.state.input_profile.devices[0].axes[0], c.after) << c.shown;
    // Once inside, nothing more is written.
    m.state.input_profile_dirty = false;
    // The second frame finds every value inside its range, so it emits nothing and leaves the
    // cleared flag false.
    EXPECT_TRUE(frame(m).frame.actions.empty()) << c.shown;
    EXPECT_FALSE(m.state.input_profile_dirty);
  }

  // All values sit inside their ranges, so the whole profile must compare equal after a frame,
  // with no action and no dirty flag.
  Menu kept = controller_menu(kScreenControls, {{"stick", {in_range}, {}}});
  const client::Profile before = kept.state.input_profile;
  EXPECT_TRUE(frame(kept).frame.actions.empty());
  EXPECT_EQ(kept.state.input_profile, before);
  EXPECT_FALSE(kept.state.input_profile_dirty);
}

TEST(ControlsScreen, ChoosingADeviceOrAxisChangesOnlyTheSelection) {
  // Three stick bindings against one on the gamepad, so moving to the gamepad has to lower the
  // axis index.
  Menu m = controller_menu(kScreenControls, {{"stick",
                                              {axis_binding(0, AxisControl::roll), axis_binding(1, AxisControl::pitch),
                                               axis_binding(3, AxisControl::yaw, 0.1)},
                                              {}},
                                             {"gamepad", {axis_binding(4, AxisControl::look_yaw, 0.3)}, {}}});
  const client::Profile before = m.state.input_profile;
  // Two steps right from axis index 0 reach index 2, the yaw binding on axis 3.
  press_on(m, "controls.axis", {"Right", "Right"});
  EXPECT_EQ(m.state.selected_axis, 2u);
  // A device with fewer bindings shows its last one, and the index is lowered to it.
  const TappedFrame other = press_on(m, "controls.device", {"Right"});
  EXPECT_EQ(m.state.selected_device, 1u);
  EXPECT_EQ(m.state.selected_axis, 0u);
  EXPECT_TRUE(other.drew("< Look left/right (4) >"));
  EXPECT_TRUE(other.drew("0.30"));
  // Selection changes emit no action and leave the stored profile exactly as it was.
  EXPECT_TRUE(other.frame.actions.empty());
  EXPECT_EQ(m.state.input_profile, before);
  EXPECT_FALSE(m.state.input_profile_dirty);
}

TEST(ControlsScreen, EditsLandInTheShownBindingAndTheMouseAndAreApplied) {
  Menu m = controller_menu(kScreenControls,
                           {{"stick", {axis_binding(0, AxisControl::roll), axis_binding(1, AxisControl::pitch)}, {}}});
  // The second binding is shown, so the edits below have to reach axes[1] and leave axes[0] at its
  // defaults.
  m.state.selected_axis = 1;
  // One step right raises the deadzone from 0.05 to 0.06. The comparison allows 1e-6 because 0.05
  // plus 0.01 is not exactly 0.06 in binary floating point.
  const TappedFrame dead = press_on(m, "controls.deadzone", {"Right"});
  EXPECT_EQ(dead.frame.actions, std::vector<MenuAction>{action::ApplyDisplaySettings{}});
  EXPECT_NEAR(m.state.input_profile.devices[0].axes[1].deadzone, 0.06, 1e-6);
  EXPECT_EQ(m.state.input_profile.devices[0].axes[0].deadzone, 0.05);
  press_on(m, "controls.invert", {"Enter"});
  EXPECT_TRUE(m.state.input_profile.devices[0].axes[1].invert);
  EXPECT_FALSE(m.state.input_profile.devices[0].axes[0].invert);
  // One step left lowers the mouse from 0.002 to 0.0015, half a thousandth, shown as 2.0 going to
  // 1.5.
  press_on(m, "controls.mouse", {"Left"});
  EXPECT_NEAR(m.state.input_profile.mouse.sensitivity, 0.0015, 1e-9);
  press_on(m, "controls.mouse_invert", {"Enter"});
  EXPECT_TRUE(m.state.input_profile.mouse.invert_pitch);
  // Every edit above marked the profile for saving; the save itself happens on Back.
  EXPECT_TRUE(m.state.input_profile_dirty);
}

// Back by the row or by the back request saves and returns to the Match tab; a screen opened
// with nothing under it stays.
TEST(ControlsScreen, BackSavesAndReturnsFromEachControllerScreen) {
  // The same setup runs once per controller screen, each with its own temp folder and file.
  for (const uint8_t screen : {kScreenControls, kScreenAxes, kScreenButtons}) {
    rating::testing::TempDir dir;
    const std::filesystem::path file = dir.path() / "input.json";
    client::Profile profile = shipped_profile();
    profile.mouse.sensitivity = 0.05;  // written back as 0.02 in the first frame
    // The second path is the input profile file that the save writes and the test reads back.
    Menu m = new_menu(client::ClientSettings{}, profile, MenuFilePaths{dir.path() / "settings.json", file});
    m.state.back_stack = {{kScreenMain, 0}, {kScreenSettings, 0}};
    m.state.screen.id = kScreenControls;
    // The first frame is drawn on the controls screen, where the write-back lowers the mouse and
    // marks the profile dirty, before the screen under test takes over.
    frame(m);
    m.state.screen.id = screen;
    // The axes screen is left with Escape; the other two by focusing and pressing the Back row.
    if (screen == kScreenAxes) {
      frame(m, {"Escape"});
    } else {
      press_on(m, "menu.back", {"Enter"});
    }
    EXPECT_EQ(m.state.screen.id, kScreenSettings) << int{screen};
    // A cleared flag means the save went through; any notice the menu set is printed to explain a
    // failure.
    EXPECT_FALSE(m.state.input_profile_dirty) << m.state.notice.value_or("");
    const auto text = hv::read_text_file(file, client::kMaxInputProfileBytes);
    ASSERT_TRUE(text) << text.error();
    const auto saved = client::validate_input_profile(*text);
    ASSERT_TRUE(saved) << client::fmt_input_profile_error(saved.error());
    // The written-back 0.02 reaching the file shows the save carried the first frame's change.
    EXPECT_EQ(saved->mouse.sensitivity, 0.02);
  }
}

// ---- the axes screen ----

TEST(AxesScreen, SixRowsShowTheFirstBindingOfEachControl) {
  // With no device entries, the axes screen builds only the tab strip and Back around the notice.
  Menu none = controller_menu(kScreenAxes);
  const TappedFrame empty = frame(none);
  EXPECT_EQ(frame_widget_labels(none), (std::vector<std::string>{"tab.strip", "menu.back"}));
  EXPECT_TRUE(empty.drew("No gamepad or stick is set up in your profile."));

  // Yaw is bound twice, to axis 7 and then axis 2. The only other stick binding is a throttle key,
  // which this screen does not list.
  Menu m = controller_menu(kScreenAxes, {{"stick",
                                          {axis_binding(7, AxisControl::yaw), axis_binding(3, AxisControl::pitch),
                                           axis_binding(2, AxisControl::yaw), axis_binding(4, AxisControl::throttle_up)},
                                          {}},
                                         {"gamepad", {axis_binding(5, AxisControl::throttle_down)}, {}}});
  const TappedFrame f = frame(m);
  // The six control rows come after the device row, in a fixed order whatever is bound.
  EXPECT_EQ(frame_widget_labels(m),
            (std::vector<std::string>{"tab.strip", "controls.device", "axis.pitch", "axis.yaw", "axis.roll",
                                      "axis.throttle_lever", "axis.look_yaw", "axis.look_pitch", "menu.back"}));
  EXPECT_TRUE(f.drew("Pick a control, then move the axis you want."));
  EXPECT_TRUE(shows_beside(f, "Pitch", "Axis 3"));
  // The first yaw binding in list order, axis 7, is shown; the later axis 2 is not.
  EXPECT_TRUE(shows_beside(f, "Yaw", "Axis 7"));
  EXPECT_TRUE(shows_beside(f, "Roll", "None"));
  EXPECT_FALSE(f.drew("Axis 4"));

  // Only throttle-key axes: every row reads None.
  m.state.selected_device = 1;
  // The gamepad holds only a throttle_down binding.
  const TappedFrame pad = frame(m);
  for (const AxisControl control : kAxesScreenControls) {
    // Each row's label is looked up from the UI string table by its control's key, so the check
    // follows the text actually drawn.
    const std::string label(ui::key_text(m.ui, axis_control_key(control)).view());
    EXPECT_EQ(beside(pad, label), std::vector<std::string>{"None"}) << label;
  }
}

// A row starts an axis capture that forgets the last one's rest values; the prompt stands in for
// the screen until the axis travels half its range, and the screen then shows the new axis.
TEST(AxesScreen, ARowCapturesTheAxisMovedFarEnough) {
  Menu m = controller_menu(kScreenAxes, {{"stick",
                                          {axis_binding(2, AxisControl::yaw), axis_binding(1, AxisControl::pitch)},
                                          {}}});
  // Device id 3 is connected before the capture so that its axis events are accepted.
  const client::DeviceEvent connect[] = {ev::Connected{3, "hotas stick: Desk Stick"}};
  menu_handle_device_events(m, connect);
  // A stored rest value for axis 2 of device 3, there to show that starting a capture throws it
  // away.
  m.state.axis_baselines[{3, 2}] = 0.9;
  press_on(m, "axis.pitch", {"Enter"});
  ASSERT_TRUE(m.state.capture);
  // The capture records its kind and the control as its underlying index.
  EXPECT_EQ(*m.state.capture, (BindingCapture{CaptureKind::axis, static_cast<uint8_t>(AxisControl::pitch)}));
  EXPECT_TRUE(m.state.axis_baselines.empty());
  // The prompt replaces the screen while the capture runs.
  EXPECT_TRUE(frame(m).drew("Move the control for Pitch through its full travel."));

  // Jitter under half the range never completes it.
  for (const double v : {0.1, 0.45, -0.3, 0.5, 0.2}) {
    const client::DeviceEvent jitter[] = {ev::Axis{3, 2, v}};
    menu_handle_device_events(m, jitter);
  }
  EXPECT_TRUE(m.state.capture);
  const client::DeviceEvent push[] = {ev::Axis{3, 2, 0.61}};
  // 0.61 after the jitter ends the capture.
  menu_handle_device_events(m, push);
  EXPECT_FALSE(m.state.capture);
  const TappedFrame after = frame(m);
  // The changed binding is applied in the next frame drawn.
  EXPECT_EQ(after.frame.actions, std::vector<MenuAction>{action::ApplyDisplaySettings{}});
  EXPECT_EQ(m.state.screen.id, kScreenAxes);
  // Pitch takes axis 2 from yaw, and yaw takes pitch's old axis 1, so the two bindings trade axes
  // rather than leaving yaw without one.
  EXPECT_TRUE(shows_beside(after, "Pitch", "Axis 2"));
  EXPECT_TRUE(shows_beside(after, "Yaw", "Axis 1"));
  // Back is the screen's again, and the capturing row has the focus back.
  ASSERT_TRUE(m.ui.focus);
  EXPECT_EQ(m.ui.focus, widget_id_of(m, "axis.pitch"));
}

// ---- the buttons screen ----

TEST(ButtonsScreen, RowsNameTheirActionsAndThePagesCoverEveryRowOnce) {
  // Counts how many pages cover each row index.
  std::vector<int> seen(kButtonBindingRowCount, 0);
  for (size_t page = 0; page < kButtonPages.size(); ++page) {
    for (size_t i = kButtonPages[page].first; i < kButtonPages[page].end; ++i) {
      ++seen[i];
      // Each row's own page field has to name the page whose range contains it.
      EXPECT_EQ(button_binding_rows()[i].page, page) << i;
    }
  }
  // A count of 1 everywhere means the page ranges have no gaps and no overlaps.
  EXPECT_EQ(seen, std::vector<int>(kButtonBindingRowCount, 1));
  for (const ButtonBindingRow& row : button_binding_rows()) {
    // Row keys are built from the action names, so each row's label key matches its action.
    EXPECT_EQ(row.key, "buttons." + std::string(client::button_action_name(row.action)));
  }
}

TEST(ButtonsScreen, PagesCycleAndRowsShowTheFirstBindingOfEachAction) {
  Menu none = controller_menu(kScreenButtons);
  const TappedFrame empty = frame(none);
  EXPECT_EQ(frame_widget_labels(none), (std::vector<std::string>{"tab.strip", "menu.back"}));
  EXPECT_TRUE(empty.drew("No gamepad or stick is set up in your profile."));

  Menu m = controller_menu(kScreenButtons, {{"gamepad",
                                             {},
                                             {{7, ButtonAction::chaff},
                                              {5, ButtonAction::shield_cycle},
                                              {2, ButtonAction::shield_cycle}}}});
  // Page 9 is past the last page, and the first frame lowers it to 3.
  m.state.button_page = 9;
  const TappedFrame last = frame(m);
  EXPECT_EQ(m.state.button_page, 3);
  // Page 3 holds three action rows, then the button to the next page, then Back.
  EXPECT_EQ(frame_widget_labels(m),
            (std::vector<std::string>{"tab.strip", "controls.device", "buttons.shield_cycle", "buttons.look_at_target",
                                      "buttons.fire_mode", "buttons.page_more", "menu.back"}));
  EXPECT_TRUE(last.drew("Choose an action, then press the new button."));
  // shield_cycle is bound to 5 and then 2; the first binding, 5, is the one shown.
  EXPECT_TRUE(shows_beside(last, "Shield balance (cycle)", "Button 5"));
  // An unbound action reads "none" on this screen.
  EXPECT_TRUE(shows_beside(last, "Fire mode (together / alternate)", "none"));
  // The page button's text names the page it leads to, which from the last page is page 0.
  EXPECT_TRUE(last.drew("Next: flight buttons"));

  // The next-page button walks 0, 1, 2, 3 and round again, each page naming the one after it.
  const uint8_t order[] = {0, 1, 2, 3, 0};
  for (const uint8_t want : order) {
    // Presses the current page's next button, looked up from the page table, so the test follows
    // whatever key each page uses.
    press_on(m, kButtonPages[m.state.button_page].next_key, {"Enter"});
    EXPECT_EQ(m.state.button_page, want);
    frame(m);
    std::vector<std::string> labels = frame_widget_labels(m);
    // A page's widgets are the tab strip, the device row, its action rows, its next button and
    // Back, so the count is the rows plus four.
    ASSERT_EQ(labels.size(), static_cast<size_t>(kButtonPages[want].end - kButtonPages[want].first) + 4u);
    EXPECT_EQ(labels[2], button_binding_rows()[kButtonPages[want].first].key);
    EXPECT_EQ(labels[labels.size() - 2], kButtonPages[want].next_key);
  }
  // Back on page 0 after a full round, where Boost has no binding.
  EXPECT_TRUE(shows_beside(frame(m), "Boost", "none"));
  m.state.button_page = 1;
  EXPECT_TRUE(shows_beside(frame(m), "Chaff", "Button 7"));
  // Paging changes no binding, so nothing is marked for saving.
  EXPECT_FALSE(m.state.input_profile_dirty);
}

// A capture started from a row replaces all of the action's bindings with the one pressed, and
// the screen comes back on its page.
TEST(ButtonsScreen, ARowCapturesTheNextButtonPressed) {
  // Boost holds buttons 3 and 4, and fire holds button 5.
  Menu m = controller_menu(kScreenButtons, {{"gamepad",
                                             {},
                                             {{3, ButtonAction::boost},
                                              {5, ButtonAction::fire},
                                              {4, ButtonAction::boost}}}});
  // Device 6 is connected so that its button events reach the capture.
  const client::DeviceEvent connect[] = {ev::Connected{6, "gamepad: Desk Pad"}};
  menu_handle_device_events(m, connect);
  press_on(m, "buttons.boost", {"Enter"});
  ASSERT_TRUE(m.state.capture);
  EXPECT_TRUE(frame(m).drew("Press the new button for Boost."));
  // The button capture passes over the axis event, and the press of button 5 ends it.
  const client::DeviceEvent press[] = {ev::Axis{6, 0, 1.0}, ev::Button{6, 5, true}};
  menu_handle_device_events(m, press);
  EXPECT_FALSE(m.state.capture);
  // Both of boost's buttons are removed, and button 5 moves from fire to boost. Fire takes boost's
  // first old button, 3, so it keeps one binding.
  EXPECT_EQ(m.state.input_profile.devices[0].buttons,
            (std::vector<ButtonBinding>{{3, ButtonAction::fire}, {5, ButtonAction::boost}}));
  const TappedFrame after = frame(m);
  EXPECT_EQ(after.frame.actions, std::vector<MenuAction>{action::ApplyDisplaySettings{}});
  EXPECT_TRUE(shows_beside(after, "Boost", "Button 5"));
  EXPECT_TRUE(shows_beside(after, "Fire", "Button 3"));
  // Focus returns to the row that started the capture.
  EXPECT_EQ(m.ui.focus, widget_id_of(m, "buttons.boost"));
}

// ---- real controllers: SDL's virtual joysticks through the game's controller layer ----

int attach_virtual_pad(const char* name) {
  // A virtual joystick typed as a game controller, with as many axes and buttons as SDL's
  // controller mapping defines.
  return client::test::attach_virtual_joystick(name, SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                               SDL_CONTROLLER_BUTTON_MAX);
}

// Each test gets its own input runtime and pad backend, and only SDL's virtual joysticks are
// visible to them.
class ControllerScreensPads : public ::testing::Test {
 protected:
  // Runs once before the suite, so no real device connected to the machine shows up in these
  // tests.
  static void SetUpTestSuite() { client::test::use_only_virtual_joysticks(); }

  // input is built before pads, matching the order in which the members are declared.
  ControllerScreensPads() : input(client::new_input_runtime(client::Profile{})), pads(client::start_gamepads()) {}
  // Detaching every virtual joystick keeps one test's pads out of the next test.
  ~ControllerScreensPads() override { client::test::detach_every_virtual_joystick(); }

  // One poll of the controllers handed to the menu, then a frame, as the shell runs them.
  TappedFrame pump(Menu& m) {
    // Polling turns SDL's state changes into DeviceEvents, which the menu sees before the frame is
    // drawn.
    const std::vector<client::DeviceEvent> events = client::poll_input_devices(pads, input);
    menu_handle_device_events(m, events);
    return frame(m);
  }

  // Presses and releases a button over two polls.
  TappedFrame tap_button(Menu& m, uint64_t id, int button) {
    // The pad layer's device ids are SDL joystick instance ids, converted back here to look the
    // joystick up.
    SDL_Joystick* js = SDL_JoystickFromInstanceID(static_cast<SDL_JoystickID>(id));
    EXPECT_NE(js, nullptr);
    // Press and release are each followed by their own poll, so the menu sees a separate down and
    // up.
    SDL_JoystickSetVirtualButton(js, button, SDL_PRESSED);
    pump(m);
    SDL_JoystickSetVirtualButton(js, button, SDL_RELEASED);
    return pump(m);
  }

  std::vector<uint64_t> pad_ids() const {
    std::vector<uint64_t> ids;
    for (const auto& [id, label] : pads.devices) ids.push_back(id);
    return ids;
  }

  client::InputState input;
  client::Pads pads;
};

TEST_F(ControllerScreensPads, APressOnAPadBindsInItsOwnEntryAndTheSavedProfileHoldsIt) {
  // The backend has to start for the rest to run; otherwise the test fails with SDL's error text.
  ASSERT_TRUE(pads.backend) << SDL_GetError();
  rating::testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "input.json";
  client::Profile profile = shipped_profile();
  // An existing entry named "stick" whose button 0 fires. The pad has a different name, so binding
  // on it must add a new entry.
  profile.devices = {{"stick", {}, {{0, ButtonAction::fire}}}};
  Menu m = new_menu(client::ClientSettings{}, profile, MenuFilePaths{dir.path() / "settings.json", file});
  m.state.back_stack = {{kScreenMain, 0}, {kScreenSettings, 0}};
  m.state.screen.id = kScreenButtons;

  attach_virtual_pad("Virtual Pad");
  pump(m);
  pump(m);  // whatever SDL reports of the pad's starting positions
  ASSERT_EQ(pad_ids().size(), 1u);
  press_on(m, "buttons.boost", {"Enter"});
  ASSERT_TRUE(m.state.capture);
  // Button A arrives as button 0 on the pad.
  const TappedFrame bound = tap_button(m, pad_ids()[0], SDL_CONTROLLER_BUTTON_A);
  EXPECT_FALSE(m.state.capture);
  // The new entry is appended at index 1 and becomes the selected device.
  EXPECT_EQ(m.state.selected_device, 1u);
  EXPECT_TRUE(bound.drew("< gamepad: Virtual Pad >"));
  EXPECT_TRUE(shows_beside(bound, "Boost", "Button 0"));
  // The stick's entry is untouched, because the capture bound in the pad's own entry.
  EXPECT_EQ(m.state.input_profile.devices[0].buttons, (std::vector<ButtonBinding>{{0, ButtonAction::fire}}));

  press_on(m, "menu.back", {"Enter"});
  EXPECT_EQ(m.state.screen.id, kScreenSettings);
  const auto text = hv::read_text_file(file, client::kMaxInputProfileBytes);
  ASSERT_TRUE(text) << text.error();
  const auto saved = client::validate_input_profile(*text);
  ASSERT_TRUE(saved) << client::fmt_input_profile_error(saved.error());
  // Both entries reach the file, the new one under the pad's full device name.
  ASSERT_EQ(saved->devices.size(), 2u);
  EXPECT_EQ(saved->devices[1].device, "gamepad: Virtual Pad");
  EXPECT_EQ(saved->devices[1].buttons, (std::vector<ButtonBinding>{{0, ButtonAction::boost}}));
}

TEST_F(ControllerScreensPads, TwoPadsOfOneModelKeepAnEntryEach) {
  ASSERT_TRUE(pads.backend) << SDL_GetError();
  // One existing entry, so the two pads' entries land at indices 1 and 2.
  Menu m = controller_menu(kScreenButtons, {{"stick", {}, {}}});
  attach_virtual_pad("Virtual Pad");
  attach_virtual_pad("Virtual Pad");
  pump(m);
  pump(m);
  const std::vector<uint64_t> ids = pad_ids();
  ASSERT_EQ(ids.size(), 2u);
  // The pad is picked by its "#2" suffix rather than by the order of the ids.
  const uint64_t second = pads.devices.at(ids[0]).name.ends_with("#2") ? ids[0] : ids[1];
  const uint64_t first = second == ids[0] ? ids[1] : ids[0];

  press_on(m, "buttons.fire", {"Enter"});
  // Button B arrives as button 1.
  tap_button(m, first, SDL_CONTROLLER_BUTTON_B);
  press_on(m, "buttons.boost", {"Enter"});
  const TappedFrame f = tap_button(m, second, SDL_CONTROLLER_BUTTON_A);
  const std::vector<DeviceBindings>& devices = m.state.input_profile.devices;
  ASSERT_EQ(devices.size(), 3u);
  // Same model, separate entries: the second pad's name carries the suffix, and each entry holds
  // only its own binding.
  EXPECT_EQ(devices[1], (DeviceBindings{"gamepad: Virtual Pad", {}, {{1, ButtonAction::fire}}}));
  EXPECT_EQ(devices[2], (DeviceBindings{"gamepad: Virtual Pad #2", {}, {{0, ButtonAction::boost}}}));
  // The selection follows the pad that was bound last.
  EXPECT_EQ(m.state.selected_device, 2u);
  EXPECT_TRUE(f.drew("< gamepad: Virtual Pad #2 >"));
  EXPECT_TRUE(shows_beside(f, "Boost", "Button 0"));
  EXPECT_TRUE(shows_beside(f, "Fire", "none"));

  // The device row walks back through the other two entries.
  EXPECT_TRUE(press_on(m, "controls.device", {"Left"}).drew("< gamepad: Virtual Pad >"));
  EXPECT_TRUE(press_on(m, "controls.device", {"Left"}).drew("< stick >"));
  EXPECT_EQ(m.state.selected_device, 0u);
}

}  // namespace
}  // namespace menu_controller_screens_test
}  // namespace hv::menu
