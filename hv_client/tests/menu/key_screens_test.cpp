#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "hv_client/input/profile_validate.hpp"
#include "hv_client/menu/binding_capture.hpp"
#include "hv_client/menu/key_screens.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/tests/menu/tapped_frame.hpp"
#include "hv_client/ui/widget.hpp"
#include "hv_json/text_file.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::menu {
namespace menu_key_screens_test {
namespace {

using namespace std::chrono_literals;
using testing::frame_widget_labels;
using testing::run_tapped_frame;
using testing::TappedFrame;
namespace ev = client::device_event;

MenuInstant g_now = MenuInstant{} + 1000s;
MenuInstant fake_now() { return g_now; }

const std::filesystem::path kData = std::filesystem::path(HV_SOURCE_DIR) / "data";

// A menu on a key screen opened from the Match tab, over the main menu.
Menu key_menu(MenuScreen screen) {
  Menu m = new_menu(client::ClientSettings{}, client::Profile{}, std::nullopt);
  m.state.clock = &fake_now;
  m.state.back_stack = {{kScreenMain, 0}, {kScreenSettings, 0}};
  if (screen.id == kScreenKeyList) m.state.back_stack.push_back({kScreenKeyPages, 0});
  m.state.screen = screen;
  return m;
}

TappedFrame frame(Menu& m, std::initializer_list<std::string_view> keys = {}) {
  return run_tapped_frame(m, std::nullopt, keys);
}

// Focuses the widget with the label (drawing a frame first), then presses Enter on it.
TappedFrame choose(Menu& m, std::string_view label) {
  frame(m);
  ui::focus_widget_by_label(m.ui, label);
  EXPECT_TRUE(m.ui.focus) << label;
  return frame(m, {"Enter"});
}

const ui::WidgetRecord* widget(const Menu& m, std::string_view label) {
  for (const ui::WidgetRecord& r : m.ui.widgets) {
    if (r.label == label) return &r;
  }
  return nullptr;
}

void press_key(Menu& m, std::optional<std::string_view> binding, std::optional<std::string_view> nav) {
  menu_handle_key(m, binding, nav, std::nullopt);
}

// ---- the key pages and the key list ----

TEST(KeyPages, EachPageButtonOpensItsPageAndBackReturns) {
  for (uint8_t page = 0; page < kKeyPages.size(); ++page) {
    Menu m = key_menu({kScreenKeyPages, 0});
    choose(m, kKeyPages[page].button_key);
    EXPECT_EQ(m.state.screen, (MenuScreen{kScreenKeyList, page}));
    EXPECT_EQ(m.state.back_stack.back(), (MenuScreen{kScreenKeyPages, 0}));
    frame(m);
    std::vector<std::string> want;
    for (size_t row = kKeyPages[page].first; row < kKeyPages[page].end; ++row) {
      want.emplace_back(key_binding_rows()[row].label_key);
    }
    want.emplace_back("menu.back");
    EXPECT_EQ(frame_widget_labels(m), want) << int{page};
    // Back by the row on even pages, by the Back key on odd ones.
    if (page % 2 == 0) {
      choose(m, "menu.back");
    } else {
      frame(m, {"Escape"});
    }
    EXPECT_EQ(m.state.screen, (MenuScreen{kScreenKeyPages, 0})) << int{page};
    EXPECT_EQ(m.state.back_stack.size(), 2u);
  }
}

TEST(KeyPages, APageBytePastTheLastShowsTheLastPage) {
  Menu m = key_menu({kScreenKeyList, 7});
  const TappedFrame f = frame(m);
  EXPECT_EQ(frame_widget_labels(m), (std::vector<std::string>{"keys.max_engines", "keys.max_shields",
                                                              "keys.max_weapons", "keys.fire_mode", "menu.back"}));
  EXPECT_TRUE(f.drew("Full power to engines"));
  EXPECT_TRUE(f.drew("Choose an action, then press the new key."));
}

TEST(KeyPages, TheKeysTabOpensThePagesAndTheStripLeadsOn) {
  Menu m = key_menu({kScreenSettings, 0});
  m.state.back_stack = {{kScreenMain, 0}};
  frame(m);
  // From Match, accept wraps round to Controls, then walks on through Axes to Keys.
  for (const uint8_t want : {kScreenControls, kScreenAxes, kScreenKeyPages}) {
    ui::focus_widget_by_label(m.ui, "tab.strip");
    frame(m, {"Enter"});
    EXPECT_EQ(m.state.screen.id, want);
    frame(m);
  }
  EXPECT_EQ(m.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 0}, {kScreenSettings, 0}}));
  ui::focus_widget_by_label(m.ui, "tab.strip");
  frame(m, {"Enter"});
  EXPECT_EQ(m.state.screen.id, kScreenButtons);
}

// ---- a key capture through the screens ----

TEST(KeyListCapture, ARowStartsACaptureThePromptShowsAndTheKeyLands) {
  Menu m = key_menu({kScreenKeyList, 1});
  m.state.input_profile.keys.boost = "F";
  m.state.input_profile.keys.fire = "";  // an empty name shows empty and can still be captured
  const TappedFrame list = frame(m);
  EXPECT_TRUE(list.drew("F"));
  choose(m, "keys.fire");
  ASSERT_TRUE(m.state.capture);
  EXPECT_EQ(m.state.capture_key_row, 9);

  const TappedFrame prompt = frame(m);
  EXPECT_TRUE(prompt.drew("Press the new key for Fire."));
  EXPECT_TRUE(prompt.drew("Esc cancels."));
  EXPECT_FALSE(prompt.drew("Boost"));
  EXPECT_EQ(frame_widget_labels(m), std::vector<std::string>{"capture.cancel"});

  // Keys neither navigate nor type while it runs; a key without a name leaves it waiting.
  press_key(m, std::nullopt, "Down");
  EXPECT_TRUE(m.ui_events.empty());
  EXPECT_TRUE(m.state.capture);
  press_key(m, "F", "F");
  EXPECT_FALSE(m.state.capture);
  EXPECT_EQ(m.state.input_profile.keys.fire, "F");
  EXPECT_EQ(m.state.input_profile.keys.boost, "");
  const TappedFrame after = frame(m);
  EXPECT_EQ(after.frame.actions, std::vector<MenuAction>{action::ApplyDisplaySettings{}});
  EXPECT_EQ(m.state.screen, (MenuScreen{kScreenKeyList, 1}));
  // The row that started the capture has the focus again, so the next row is one press away.
  ASSERT_TRUE(m.ui.focus);
  EXPECT_EQ(*m.ui.focus, widget(m, "keys.fire")->id);
  frame(m, {"Down"});
  EXPECT_EQ(*m.ui.focus, widget(m, "keys.drift")->id);
}

TEST(KeyListCapture, EscapeAndCancelEndTheCaptureWithoutGoingBack) {
  Menu m = key_menu({kScreenKeyList, 1});
  const client::Profile before = m.state.input_profile;
  const std::vector<MenuScreen> stack = m.state.back_stack;

  choose(m, "keys.boost");
  frame(m);
  press_key(m, std::nullopt, "Escape");
  EXPECT_FALSE(m.state.capture);
  const TappedFrame f = frame(m);
  EXPECT_TRUE(f.frame.actions.empty());
  EXPECT_EQ(m.state.screen, (MenuScreen{kScreenKeyList, 1}));
  EXPECT_EQ(m.state.back_stack, stack);

  // The pointer still reaches Cancel.
  choose(m, "keys.boost");
  for (int i = 0; i < 30; ++i) frame(m);
  const ui::WidgetRecord* cancel = widget(m, "capture.cancel");
  ASSERT_NE(cancel, nullptr);
  menu_push_pointer_move(m, cancel->rect.x + 4, cancel->rect.y + 4);
  menu_push_pointer_button(m, true);
  frame(m);
  EXPECT_FALSE(m.state.capture);
  menu_push_pointer_button(m, false);
  frame(m);
  EXPECT_EQ(m.state.screen, (MenuScreen{kScreenKeyList, 1}));
  EXPECT_EQ(m.state.input_profile, before);
  EXPECT_FALSE(m.state.input_profile_dirty);
}

TEST(KeyListCapture, APromptNamesTheActionOfEachKindOfCapture) {
  Menu m = key_menu({kScreenKeyList, 0});
  struct Case {
    BindingCapture capture;
    const char* text;
  };
  const Case cases[] = {
      {{CaptureKind::button, static_cast<uint8_t>(client::ButtonAction::chaff)}, "Press the new button for Chaff."},
      {{CaptureKind::axis, static_cast<uint8_t>(client::AxisControl::look_pitch)},
       "Move the control for Look up/down through its full travel."},
      {{CaptureKind::axis, static_cast<uint8_t>(client::AxisControl::throttle_lever)},
       "Push the throttle from stop to full."},
  };
  for (const Case& c : cases) {
    m.state.capture = c.capture;
    EXPECT_TRUE(frame(m).drew(c.text)) << c.text;
  }
}

// ---- controllers during a capture ----

TEST(DeviceCaptureEvents, ControllersCompleteCapturesAndDoNotNavigate) {
  Menu m = key_menu({kScreenKeyList, 0});
  m.state.input_profile.devices.push_back(client::DeviceBindings{"gamepad", {}, {{5, client::ButtonAction::fire}}});
  frame(m);
  start_button_capture(m.state, client::ButtonAction::boost);
  // The pad arrives in the same batch as a push of its stick, which would walk the menu down: the
  // capture knows the pad by then, and the push never reaches the menu.
  const client::DeviceEvent batch[] = {ev::Connected{3, "gamepad: Pad"}, ev::Axis{3, 1, 1.0}};
  menu_handle_device_events(m, batch);
  EXPECT_TRUE(m.state.capture);
  EXPECT_TRUE(m.input.queue.empty());
  EXPECT_EQ(m.input.device_class.count(3), 1u);  // the arrival still reached navigation
  const client::DeviceEvent press[] = {ev::Axis{3, 1, 0.0}, ev::Button{3, 5, true}, ev::Button{3, 5, false}};
  menu_handle_device_events(m, press);
  EXPECT_FALSE(m.state.capture);
  EXPECT_EQ(m.state.input_profile.devices[0].buttons,
            (std::vector<client::ButtonBinding>{{5, client::ButtonAction::boost}}));
  EXPECT_TRUE(m.input.queue.empty());
  // Without a capture the same pad navigates again.
  const client::DeviceEvent down[] = {ev::Button{3, 11, true}};
  menu_handle_device_events(m, down);
  EXPECT_EQ(m.input.queue, std::vector<NavAction>{NavAction::Down});
}

TEST(DeviceCaptureEvents, AHeldDirectionDoesNotWalkThePrompt) {
  Menu m = key_menu({kScreenKeyList, 0});
  const client::DeviceEvent held[] = {ev::Connected{3, "gamepad: Pad"}, ev::Button{3, 11, true}};
  menu_handle_device_events(m, held);
  frame(m);
  start_axis_capture(m.state, client::AxisControl::yaw);
  for (int i = 0; i < 60; ++i) frame(m);  // a second of repeats
  EXPECT_TRUE(m.state.capture);
  EXPECT_FALSE(m.ui.focus);
}

// ---- restoring the shipped controls from the key pages ----

TEST(KeyPagesRestore, TheRowRestoresAndAppliesInItsFrameOrShowsWhyNot) {
  rating::testing::TempDir empty;
  Menu m = key_menu({kScreenKeyPages, 0});
  m.state.data_folder = empty.path();
  m.state.input_profile.keys.fire = "J";
  const client::Profile before = m.state.input_profile;
  const TappedFrame failed = choose(m, "keys.restore");
  EXPECT_TRUE(failed.frame.actions.empty());
  EXPECT_EQ(m.state.input_profile, before);
  const std::string why = (empty.path() / "input" / "default_profile.json").string() + ": No such file or directory";
  EXPECT_EQ(m.state.notice, why);
  // However long the path, the reason is on the screen.
  const std::string shown = frame(m).joined();
  EXPECT_NE(shown.find("No such file or directory"), std::string::npos) << shown;
  EXPECT_NE(shown.find("default_profile.json:"), std::string::npos) << shown;

  m.state.data_folder = kData;
  const TappedFrame restored = choose(m, "keys.restore");
  EXPECT_EQ(restored.frame.actions, std::vector<MenuAction>{action::ApplyDisplaySettings{}});
  EXPECT_EQ(m.state.input_profile.keys.fire, "LeftControl");
  EXPECT_FALSE(m.state.input_profile.devices.empty());
  EXPECT_TRUE(m.state.input_profile_dirty);
  EXPECT_FALSE(m.state.notice);
  EXPECT_EQ(frame(m).joined().find("No such file"), std::string::npos);
}

// Rebound keys are written when the screen is left. A write that fails leaves the profile on disk
// as it was, keeps the change waiting and says why; the next save writes it.
TEST(KeyPagesRestore, AFailedSaveKeepsTheOldFileAndTriesAgain) {
  rating::testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "input.json";
  client::Profile old =
      client::validate_input_profile(
          hv::read_text_file(kData / "input" / "default_profile.json", client::kMaxInputProfileBytes).value())
          .value();
  old.keys.fire = "J";
  ASSERT_TRUE(client::save_input_profile_file(old, file));
  const std::string old_text = hv::read_text_file(file, client::kMaxInputProfileBytes).value();

  Menu m = new_menu(client::ClientSettings{}, old, MenuFilePaths{dir.path() / "settings.json", file});
  m.state.clock = &fake_now;
  m.state.back_stack = {{kScreenMain, 0}, {kScreenSettings, 0}, {kScreenKeyPages, 0}};
  m.state.screen = {kScreenKeyList, 1};
  choose(m, "keys.fire");
  press_key(m, "F", "F");
  // The file's sibling that the new text is written to cannot be made.
  std::filesystem::create_directory(dir.path() / "input.json.tmp");
  frame(m, {"Escape"});
  EXPECT_EQ(m.state.screen, (MenuScreen{kScreenKeyPages, 0}));
  EXPECT_EQ(hv::read_text_file(file, client::kMaxInputProfileBytes).value(), old_text);
  EXPECT_TRUE(m.state.input_profile_dirty);
  ASSERT_TRUE(m.state.notice);
  EXPECT_TRUE(m.state.notice->starts_with(file.string() + ": ")) << *m.state.notice;
  EXPECT_TRUE(frame(m).joined().find(file.string()) != std::string::npos);

  std::filesystem::remove(dir.path() / "input.json.tmp");
  frame(m, {"Escape"});
  EXPECT_FALSE(m.state.input_profile_dirty);
  const auto saved = client::validate_input_profile(hv::read_text_file(file, client::kMaxInputProfileBytes).value());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->keys.fire, "F");
}

}  // namespace
}  // namespace menu_key_screens_test
}  // namespace hv::menu
