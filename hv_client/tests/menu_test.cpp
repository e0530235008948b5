/*
 * Tests for the menu state machine: how keys, pointer moves and controller events move the focus,
 * which sound each frame plays, how screens push and pop the back stack, how pending settings are
 * saved, and how the main menu and message panel lay out. Input pushed with menu_handle_key and
 * the menu_push_ functions only queues events; update_menu (through run) consumes the queue in the
 * next frame, and focus and widget records describe that last frame. Most tests build their menu
 * with fresh_menu and read the widgets, hotspots, sprites and sounds it left behind.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "hv_client/input/profile_validate.hpp"
#include "hv_client/menu/confirm.hpp"
#include "hv_client/menu/main_menu.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::menu {
namespace menu_test {
namespace {

using rating::testing::TempDir;

// A fixed frame time keeps panel animations, and so the quads, the same from run to run.
constexpr float kDt = 1.0f / 60.0f;

// Queues each key in order, then draws one frame at the given window size, so every key takes
// effect within that single frame.
MenuFrame run(Menu& m, std::initializer_list<std::string_view> nav_keys = {}, uint32_t w = 1920, uint32_t h = 1080) {
  // The first and third arguments are left empty, so the key can only navigate and never types a
  // character.
  for (const std::string_view k : nav_keys) menu_handle_key(m, std::nullopt, k, std::nullopt);
  return update_menu(m, w, h, kDt, std::nullopt);
}

// Builds a menu from default client settings and profile; the file paths are optional.
Menu fresh_menu(const std::optional<MenuFilePaths>& paths = std::nullopt) {
  return new_menu(client::ClientSettings{}, client::Profile{}, paths);
}

// The label of the widget that holds the focus after the last frame.
std::string focused_label(const Menu& m) {
  // No focus yet gives the empty label, which is what the first frame of a fresh menu shows.
  if (!m.ui.focus) return {};
  for (const ui::WidgetRecord& r : m.ui.widgets) {
    if (r.id == *m.ui.focus) return r.label;
  }
  // "?" marks a focus id that names no widget of the last frame, so it can never equal an expected
  // label.
  return "?";
}

// Events are compared by their 12 raw bytes, so the expectations need only std::array's equality
// and printing.
std::vector<std::array<uint8_t, 12>> bytes_of(const std::vector<ui::UiInputEvent>& events) {
  std::vector<std::array<uint8_t, 12>> out;
  for (const ui::UiInputEvent& e : events) out.push_back(e.bytes);
  return out;
}

// std::exchange hands back the sounds gathered so far and leaves the list empty, so each call sees
// only the sounds since the previous call.
std::vector<std::string> sounds(Menu& m) { return std::exchange(m.ui_sounds, {}); }

// What the menu's passes would hand the interface, every pass's events in order, the queue emptied.
std::vector<ui::UiInputEvent> passes_of(Menu& m) {
  std::vector<ui::UiInputEvent> all, pass;
  while (ui::take_ui_pass(m.ui_events, m.ui, pass)) all.insert(all.end(), pass.begin(), pass.end());
  return all;
}

TEST(MenuMachine, KeyboardWalksTheEnabledMainMenuRowsInOrder) {
  Menu m = fresh_menu();
  run(m);
  EXPECT_EQ(focused_label(m), "");
  const char* const want[] = {"menu.quick",   "menu.join",    "menu.create",   "menu.practice", "menu.instruct",
                              "menu.profile", "menu.editors", "menu.settings", "menu.quit",     "menu.quit"};
  for (const char* label : want) {
    run(m, {"Down"});
    EXPECT_EQ(focused_label(m), label);
  }
  run(m, {"Up"});
  EXPECT_EQ(focused_label(m), "menu.settings");
  // The screen's first quad is the full-screen scrim, under everything.
  const MenuFrame f = run(m);
  ASSERT_FALSE(f.quads.empty());
  EXPECT_EQ(f.quads.front(), (ui::UiQuad{0, 0, 1920, 1080, 0, 0, 0, 0, m.ui.theme.scrim[0], m.ui.theme.scrim[1],
                                         m.ui.theme.scrim[2], m.ui.theme.scrim[3], 0, 0, 0, 0}));
}

// The main menu's layout on the two common window sizes: the mark, the two panels at their
// reference places, the live rows the only widgets, and the disabled rows drawn all the same.
TEST(MenuScreens, MainMenuLayoutAtTwoWindowSizes) {
  struct Case {
    uint32_t w, h;
  };
  for (const Case c : {Case{1280, 720}, Case{1920, 1080}}) {
    Menu m = fresh_menu();
    // The first frame builds the layout; the second frame is the one whose quads are counted.
    run(m, {}, c.w, c.h);
    const MenuFrame f = run(m, {}, c.w, c.h);
    // One uniform scale for both axes: 1280x720 gives min(0.667, 0.667) = 0.667, so fly.x should
    // be 110 * 0.667 = 73.3, while 1920x1080 gives 1 and the reference numbers unchanged.
    const float s = std::min(c.w / 1920.0f, c.h / 1080.0f);
    auto hotspot = [&](std::string_view name) -> ui::UiRect {
      for (const ui::UiHotspot& h : m.ui.hotspots) {
        if (h.name == name) return h.rect;
      }
      // A missing hotspot fails the test but returns an empty rect so the remaining checks still
      // run.
      ADD_FAILURE() << name;
      return {};
    };
    const ui::UiRect fly = hotspot("menu.fly");
    EXPECT_NEAR(fly.x, 110 * s, 0.01f) << c.w;
    EXPECT_NEAR(fly.y, 240 * s, 0.01f);
    EXPECT_NEAR(fly.w, 640 * s, 0.01f);
    const ui::UiRect news = hotspot("menu.news_title");
    EXPECT_NEAR(news.x, 1050 * s, 0.01f);
    EXPECT_NEAR(news.w, 760 * s, 0.01f);
    // Both panels fit the window at their full scale.
    EXPECT_LE(fly.y + fly.h, static_cast<float>(c.h));
    ASSERT_FALSE(m.ui.sprites.empty());
    EXPECT_EQ(m.ui.sprites.front().name, "hv_mark");
    EXPECT_NEAR(m.ui.sprites.front().x0, 110 * s, 0.01f);
    EXPECT_NEAR(m.ui.sprites.front().y1 - m.ui.sprites.front().y0, 150 * s, 0.01f);
    std::vector<std::string> labels;
    for (const ui::WidgetRecord& r : m.ui.widgets) labels.push_back(r.label);
    EXPECT_EQ(labels,
              (std::vector<std::string>{"menu.quick", "menu.join", "menu.create", "menu.practice", "menu.instruct",
                                        "menu.profile", "menu.editors", "menu.settings", "menu.quit"}));
    // Nine live rows' icons; the supporter card's and the three link rows' in the dim colour while
    // the stock settings name no address.
    size_t dim_icons = 0;
    // The bool comparison adds 0 or 1, counting the sprites tinted in the dim text colour.
    for (const ui::UiSprite& sp : m.ui.sprites) dim_icons += sp.tint == m.ui.theme.text_dim;
    EXPECT_EQ(dim_icons, 1u + 3u);
    // Only a lower bound, so added decoration does not break the test.
    EXPECT_GT(f.quads.size(), 300u);
  }
}

// The focus a navigation key moves is already in place when the screen starts drawing, so only
// a focus that changes while the screen draws (the pointer passing over a row) is a hover.
TEST(MenuMachine, FocusSoundsHoverOnlyBetweenWidgetsAndClickOnAccept) {
  Menu m = fresh_menu();
  run(m);
  // The centre of a widget's rect from the last frame, where a pointer move lands on that widget.
  auto centre_of = [&](std::string_view label) {
    for (const ui::WidgetRecord& r : m.ui.widgets) {
      if (r.label == label) return std::pair{r.rect.x + r.rect.w / 2, r.rect.y + r.rect.h / 2};
    }
    ADD_FAILURE() << label;
    return std::pair{0.0f, 0.0f};
  };
  auto point_at = [&](std::string_view label) {
    const auto [x, y] = centre_of(label);
    menu_push_pointer_move(m, x, y);
    // The queued move is consumed by this frame, so the focus change happens while the screen
    // draws.
    run(m);
  };
  EXPECT_TRUE(sounds(m).empty());
  // A focus that appears from none is not a hover, matching the (none, 2) case in
  // SoundRulesInOrder.
  point_at("menu.practice");  // focus appears
  EXPECT_EQ(focused_label(m), "menu.practice");
  EXPECT_TRUE(sounds(m).empty());
  point_at("menu.quit");
  EXPECT_EQ(focused_label(m), "menu.quit");
  EXPECT_EQ(sounds(m), std::vector<std::string>{"ui_hover"});
  run(m, {"Up"});  // a key moves the focus before the screen draws: no hover
  EXPECT_EQ(focused_label(m), "menu.settings");
  EXPECT_TRUE(sounds(m).empty());
  // Down goes from menu.settings to menu.quit, and Enter opens the quit confirmation in the same
  // frame.
  run(m, {"Down", "Enter"});  // moved and accepted in one frame: a click
  EXPECT_EQ(sounds(m), std::vector<std::string>{"ui_click"});
  EXPECT_EQ(m.state.screen.id, kScreenConfirmQuit);
  run(m, {"Escape"});
  EXPECT_EQ(sounds(m), std::vector<std::string>{"ui_back"});
  EXPECT_EQ(m.state.screen.id, kScreenMain);
}

TEST(MenuMachine, SoundRulesInOrder) {
  // An empty optional, standing for no focused widget.
  constexpr std::optional<uint64_t> kNone;
  // join error before and now, back, accept, pointer press, focus before and now; the sound.
  struct Case {
    FrameSoundFacts facts;
    std::optional<std::string_view> want;
  };
  // Traced: the first case plays ui_error although back and accept are also set, so a newly shown
  // join error wins; the second has the error both before and now and plays ui_back, so an error
  // already shown is not sounded again; accept with a focus change clicks rather than hovers;
  // accept with no focus plays nothing; and a focus that appears, disappears or stays put is
  // silent.
  const Case cases[] = {
      {{false, true, true, true, false, kNone, 1}, "ui_error"},
      {{true, true, true, false, false, kNone, kNone}, "ui_back"},
      {{false, false, false, true, false, 1, 2}, "ui_click"},
      {{false, false, false, false, true, kNone, 2}, "ui_click"},
      {{false, false, false, true, false, kNone, kNone}, std::nullopt},
      {{false, false, false, false, false, 1, 2}, "ui_hover"},
      {{false, false, false, false, false, 1, 1}, std::nullopt},
      {{false, false, false, false, false, kNone, 2}, std::nullopt},
      {{false, false, false, false, false, 2, kNone}, std::nullopt},
  };
  // The case index is streamed so a failure names its row.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(choose_ui_sound(cases[i].facts), cases[i].want) << i;
}

TEST(MenuMachine, PracticeOpensItsScreenAndBackReturnsWithTheSubState) {
  Menu m = fresh_menu();
  // A main-menu page set before leaving, to check that Back restores it.
  m.state.screen.page = 3;
  run(m);
  // From no focus four Downs land on quick, join, create and practice; Enter opens practice.
  run(m, {"Down", "Down", "Down", "Down", "Enter"});
  EXPECT_EQ(m.state.screen.id, kScreenPractice);
  // The screen left is pushed together with its page.
  EXPECT_EQ(m.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 3}}));
  EXPECT_EQ(menu_backdrop_picture(m.state), "quick_fight.jpg");
  run(m, {"Escape"});
  EXPECT_EQ(m.state.screen, (MenuScreen{kScreenMain, 3}));
  EXPECT_TRUE(m.state.back_stack.empty());
}

TEST(MenuMachine, BackWithAnEmptyStackSavesAndStays) {
  TempDir dir;
  const MenuFilePaths paths{dir.path() / "settings.json", dir.path() / "profile.json"};
  Menu m = fresh_menu(paths);
  // With the back stack empty, Escape has no screen to return to.
  m.state.screen.id = kScreenPractice;  // a screen with Back and nowhere to go
  m.state.settings_dirty = true;
  // The join address is what ends up as the saved settings' server.
  m.state.join_address = "10.0.0.7:27015";
  m.state.input_profile_dirty = true;
  run(m, {"Escape"});
  EXPECT_EQ(m.state.screen.id, kScreenPractice);
  EXPECT_FALSE(m.state.settings_dirty);
  EXPECT_FALSE(m.state.input_profile_dirty);
  // On failure the returned value carries an error message, printed when the assertion fails.
  const auto saved = client::settings_load(paths.settings);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->server, "10.0.0.7:27015");
  std::ifstream in(paths.input_profile);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The written profile file must parse back to exactly the profile in memory.
  EXPECT_EQ(client::parse_input_profile(text), m.state.input_profile);
  // Saves that succeed leave no notice.
  EXPECT_EQ(m.state.notice, std::nullopt);
}

TEST(MenuMachine, FailedSavesKeepTheirFlagAndLandInTheNotice) {
  TempDir dir;
  // A file where the folder should be: neither write can succeed.
  const auto blocker = dir.path() / "blocker";
  // A plain file named blocker, so any path below it has a file where its parent folder should be.
  std::ofstream(blocker) << "x";
  MenuState s = new_menu_state({}, {});
  s.settings_path = blocker / "settings.json";
  s.input_profile_path = blocker / "profile.json";
  s.settings_dirty = s.input_profile_dirty = true;
  save_changed_settings(s);
  EXPECT_TRUE(s.settings_dirty);
  EXPECT_TRUE(s.input_profile_dirty);
  ASSERT_TRUE(s.notice.has_value());
  // The notice begins with the input profile's path and ": ", so of the two failed writes it is
  // the profile's that is reported.
  EXPECT_TRUE(s.notice->starts_with(s.input_profile_path->string() + ": ")) << *s.notice;

  // A profile its own reader would refuse is a failed save too, and the game goes on.
  s.settings_path = dir.path() / "settings.json";
  s.input_profile_path = dir.path() / "profile.json";
  // NaN is not finite, so the profile's own reader would refuse it.
  s.input_profile.mouse.sensitivity = std::numeric_limits<double>::quiet_NaN();
  save_changed_settings(s);
  // The settings write now succeeds and clears its own flag, independent of the profile's failure.
  EXPECT_FALSE(s.settings_dirty);
  EXPECT_TRUE(s.input_profile_dirty);
  EXPECT_EQ(*s.notice, (dir.path() / "profile.json").string() +
                           ": input profile: 'mouse.sensitivity' is not a finite number and cannot be saved");
  // The refused profile is rejected before anything is written, so no file is created.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "profile.json"));

  // Without paths nothing is written and the changes stay pending.
  MenuState bare = new_menu_state({}, {});
  bare.settings_dirty = bare.input_profile_dirty = true;
  save_changed_settings(bare);
  EXPECT_TRUE(bare.settings_dirty);
  EXPECT_TRUE(bare.input_profile_dirty);
  EXPECT_EQ(bare.notice, std::nullopt);
}

// Pause, bug report and feedback answer Escape with their own action and stay on screen; music and
// map editor pop back to the main menu with no action.
TEST(MenuMachine, ScreensStillWithoutABodyKeepTheirBackRule) {
  struct Case {
    uint8_t screen;
    std::vector<MenuAction> want;
    uint8_t after;
  };
  const Case cases[] = {
      {kScreenPause, {action::Resume{}}, kScreenPause},
      {kScreenBugReport, {action::CloseBugReport{}}, kScreenBugReport},
      {kScreenFeedback, {action::CloseFeedback{}}, kScreenFeedback},
      {kScreenMusic, {}, kScreenMain},
      {kScreenMapEditor, {}, kScreenMain},
  };
  for (const Case& c : cases) {
    Menu m = fresh_menu();
    // A main-menu entry on the stack, so a screen that pops has somewhere to go.
    m.state.back_stack = {{kScreenMain, 0}};
    m.state.screen.id = c.screen;
    // A frame without keys produces no actions, so the actions that follow come from Escape alone.
    EXPECT_TRUE(run(m).actions.empty());
    EXPECT_EQ(run(m, {"Escape"}).actions, c.want) << int{c.screen};
    EXPECT_EQ(m.state.screen.id, c.after) << int{c.screen};
  }
}

TEST(MenuMachine, ApplySettingsBecomesOneActionPerFrame) {
  Menu m = fresh_menu();
  // Setting the flag twice is the same as once: it is a flag, not a count.
  m.state.apply_settings = true;
  m.state.apply_settings = true;
  const MenuFrame f = run(m);
  EXPECT_EQ(f.actions, std::vector<MenuAction>{action::ApplyDisplaySettings{}});
  // The frame clears the flag when it turns it into the action, so the next frame has nothing to
  // send.
  EXPECT_FALSE(m.state.apply_settings);
  EXPECT_TRUE(run(m).actions.empty());
}

TEST(MenuMachine, MapNames) {
  // Underscores become spaces one for one (a double one gives two spaces) and each word's first
  // letter is raised; "arena" shows as "Arena One" while title_case_map_id gives plain "Arena", so
  // map_display_name has names of its own for some ids.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"arena", "Arena One"},     {"the_seam_rift", "The Seam Rift"}, {"event_horizon", "Event Horizon"},
      {"a__b", "A  B"},          {"_x_", " X "},                     {"", ""},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // full Unicode upper case of the first letter only
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(map_display_name(id), want) << id;
  EXPECT_EQ(title_case_map_id("arena"), "Arena");
}

// Screens without a picture give nullopt, and several screens share one picture.
TEST(MenuMachine, BackdropPictures) {
  const std::pair<uint8_t, std::optional<std::string>> cases[] = {
      {kScreenMain, std::nullopt},          {kScreenFind, "find_stralis.jpg"},
      {kScreenInstruct, "find_stralis.jpg"}, {kScreenCreate, "create.jpg"},
      {kScreenLoading, std::nullopt},       {kScreenLobby, "lobby.jpg"},
      {kScreenProfile, "lobby.jpg"},        {kScreenPause, std::nullopt},
      {kScreenSettings, "settings_tessel_yards.jpg"}, {kScreenMusic, "settings_tessel_yards.jpg"},
      {kScreenMapEditor, "schematic_fighter.jpg"},    {kScreenConfirmQuit, std::nullopt},
  };
  // Only a state is needed, since menu_backdrop_picture reads the screen id alone.
  MenuState s = new_menu_state({}, {});
  for (const auto& [id, want] : cases) {
    s.screen.id = id;
    EXPECT_EQ(menu_backdrop_picture(s), want) << int{id};
  }
}

TEST(MenuMachine, ScreensWearTheirAccent) {
  Menu m = fresh_menu();
  // Read before any frame, so the main menu's restored alpha can be compared with the default.
  const float alpha = m.ui.theme.control_focus_bg[3];
  m.state.screen.id = kScreenProfile;
  run(m);
  // The profile screen sets its own focus mark and a focus background alpha of 0.08; returning to
  // main restores house 2's colour and the default alpha.
  EXPECT_EQ(m.ui.theme.focus_mark, (ui::Colour{0.784f, 0.294f, 0.839f, 1.0f}));
  EXPECT_EQ(m.ui.theme.control_focus_bg[3], 0.08f);
  m.state.screen.id = kScreenMain;
  run(m);
  EXPECT_EQ(m.ui.theme.focus_mark, m.ui.theme.houses.at(2));
  EXPECT_EQ(m.ui.theme.fill, m.ui.theme.houses.at(2));
  EXPECT_EQ(m.ui.theme.control_focus_bg[3], alpha);
}

TEST(MenuMachine, HideMenuSavesAndMarksTheMenuAsOverAMatch) {
  TempDir dir;
  Menu m = fresh_menu(MenuFilePaths{dir.path() / "settings.json", dir.path() / "profile.json"});
  m.visible = true;
  m.state.settings_dirty = true;
  // Hiding saves pending settings, hides the menu and marks it as shown over a match.
  hide_menu(m);
  EXPECT_FALSE(m.visible);
  EXPECT_TRUE(m.over_match);
  EXPECT_FALSE(m.state.settings_dirty);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "settings.json"));
}

// Whether a field is being typed into is asked when a key's pass comes, not when the key came: a key
// queued behind the Enter that ends the typing navigates again.
TEST(MenuKeys, TypingInATextFieldDoesNotNavigate) {
  Menu m = fresh_menu();
  // Any widget id in editing marks a field as being typed into.
  m.ui.editing = 42;
  // While editing, W types its text instead of navigating, Up (with no text) still navigates,
  // Space types a space and Backspace erases.
  menu_handle_key(m, "W", "W", "w");
  menu_handle_key(m, "Up", "Up", std::nullopt);
  menu_handle_key(m, "Space", "Space", " ");
  menu_handle_key(m, std::nullopt, "Backspace", std::nullopt);
  EXPECT_EQ(bytes_of(passes_of(m)), bytes_of({ui::UiInputEvent::typed('w'), ui::UiInputEvent::nav(NavAction::Up),
                                               ui::UiInputEvent::typed(' '), ui::UiInputEvent::erase()}));
  menu_handle_key(m, "W", "W", "w");
  // The W is still queued when editing ends, so its pass navigates as Up and its text still
  // arrives as a typed 'w'.
  m.ui.editing.reset();
  EXPECT_EQ(bytes_of(passes_of(m)), bytes_of({ui::UiInputEvent::nav(NavAction::Up), ui::UiInputEvent::typed('w')}));
  // Control characters, C1 ones included, are not typed.
  menu_handle_key(m, std::nullopt, std::nullopt, "\x01" "a\x7F\xC2\x85\xC3\xA9");
  EXPECT_EQ(bytes_of(passes_of(m)), bytes_of({ui::UiInputEvent::typed('a'), ui::UiInputEvent::typed(0xE9)}));
}

TEST(MenuKeys, RunsOfPointerMovesAndWheelTurnsQueueAsOneEvent) {
  Menu m = fresh_menu();
  // A thousand moves in a row merge into one event at the last position, 999.
  for (int i = 0; i < 1000; ++i) menu_push_pointer_move(m, static_cast<float>(i), 5.0f);
  menu_push_pointer_button(m, true);
  menu_push_pointer_move(m, 7.0f, 8.0f);
  // Four turns of -1.5 sum to one scroll of -6; the button presses around them break the runs.
  for (int i = 0; i < 4; ++i) menu_push_scroll(m, -1.5f);
  menu_push_pointer_button(m, false);
  // The raw queue is read before any pass takes from it.
  EXPECT_EQ(bytes_of(m.ui_events.events),
            bytes_of({ui::UiInputEvent::pointer_move(999.0f, 5.0f), ui::UiInputEvent::pointer_button(true),
                      ui::UiInputEvent::pointer_move(7.0f, 8.0f), ui::UiInputEvent::scroll(-6.0f),
                      ui::UiInputEvent::pointer_button(false)}));
}

TEST(MenuKeys, ControllerEventsNavigateAndTrackLabels) {
  Menu m = fresh_menu();
  run(m);
  const client::DeviceEvent events[] = {client::device_event::Connected{7, "gamepad: Pad"},
                                        client::device_event::Button{7, 11, true}};
  // The label is kept by device id until that device disconnects.
  menu_handle_device_events(m, events);
  EXPECT_EQ(m.state.device_labels, (std::map<uint64_t, std::string>{{7, "gamepad: Pad"}}));
  // The press is consumed in this frame and focuses the first row.
  run(m);
  EXPECT_EQ(focused_label(m), "menu.quick");
  // Held: the repeat comes from update_menu's own tick.
  for (int i = 0; i < 80; ++i) run(m);
  EXPECT_EQ(focused_label(m), "menu.quit");
  const client::DeviceEvent gone[] = {client::device_event::Disconnected{7}};
  menu_handle_device_events(m, gone);
  EXPECT_TRUE(m.state.device_labels.empty());
  // Disconnecting drops the device's held inputs, so no repeat continues from it.
  EXPECT_TRUE(m.input.held.empty());
}

TEST(MenuScreens, ConfirmYesAppendsItsActionOnceAndStayDropsIt) {
  struct Case {
    uint8_t screen;
    std::vector<std::string_view> keys;
    std::vector<MenuAction> want;
    uint8_t after;
  };
  // From no focus the first Down lands on Stay and the second on the confirming button; confirming
  // stays on the screen and sends its action once across all frames, while Stay or Escape returns
  // to the stacked screen.
  const Case cases[] = {
      {kScreenConfirmQuit, {"Down", "Down", "Enter"}, {action::Quit{}}, kScreenConfirmQuit},
      {kScreenConfirmLeave, {"Down", "Down", "Enter"}, {action::LeaveMatch{}}, kScreenConfirmLeave},
      {kScreenConfirmQuit, {"Down", "Enter"}, {}, kScreenMain},
      {kScreenConfirmLeave, {"Escape"}, {}, kScreenMain},
      {kScreenConfirmQuit, {}, {}, kScreenConfirmQuit},
  };
  for (const Case& c : cases) {
    Menu m = fresh_menu();
    m.state.back_stack = {{kScreenMain, 2}};
    m.state.screen.id = c.screen;
    // A first frame lays out the buttons before any key is sent.
    run(m);
    std::vector<MenuAction> got;
    for (const std::string_view k : c.keys) {
      const MenuFrame f = run(m, {k});
      got.insert(got.end(), f.actions.begin(), f.actions.end());
    }
    EXPECT_EQ(got, c.want) << int{c.screen} << " " << c.keys.size();
    EXPECT_EQ(m.state.screen.id, c.after);
    // Returning restores the stacked page 2 and empties the stack.
    if (c.after == kScreenMain) {
      EXPECT_EQ(m.state.screen.page, 2);
      EXPECT_TRUE(m.state.back_stack.empty());
    }
  }
}

TEST(MenuScreens, QuitFromTheMainMenuAndStayWithAnEmptyStack) {
  TempDir dir;
  Menu m = fresh_menu(MenuFilePaths{dir.path() / "settings.json", dir.path() / "profile.json"});
  run(m);
  // Nine Downs from no focus reach the ninth row, menu.quit.
  run(m, {"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Enter"});
  EXPECT_EQ(m.state.screen.id, kScreenConfirmQuit);
  EXPECT_EQ(menu_backdrop_picture(m.state), std::nullopt);
  // With the stack cleared and a pending change, Stay has nowhere to return to.
  m.state.back_stack.clear();
  m.state.settings_dirty = true;
  run(m);
  run(m, {"Down"});
  run(m, {"Enter"});  // Stay, with nowhere to go back to
  EXPECT_EQ(m.state.screen.id, kScreenConfirmQuit);
  // Stay with an empty stack still saves the pending settings, as Back does in
  // BackWithAnEmptyStackSavesAndStays.
  EXPECT_FALSE(m.state.settings_dirty);
}

TEST(MenuScreens, MessagePanelRowsFollowTheBodysLines) {
  Menu m = fresh_menu();
  auto panel_height = [&](std::string_view body) {
    run_match_overlay_ui(m, 1920, 1080, 1.0f, "confirm.quit", body);
    for (const ui::UiHotspot& h : m.ui.hotspots) {
      if (h.name == "confirm.quit") return h.rect.h;
    }
    ADD_FAILURE() << "no panel";
    return 0.0f;
  };
  const float empty = panel_height("");
  const float one = panel_height("one line");
  // One row's height, the growth from an empty body to a single line.
  const float row = one - empty;
  ASSERT_GT(row, 0.0f);
  const std::pair<std::string_view, int> cases[] = {
      {"first\r\nsecond\n", 2}, {"first\n\nthird", 3}, {"\n", 1}, {"a\rb", 1}, {"a\n\n", 2},
  };
  for (const auto& [body, rows] : cases) EXPECT_NEAR(panel_height(body) - empty, rows * row, 0.01f) << body;
  // No input reaches it: the overlay frame has no events, and queued menu events wait.
  menu_handle_key(m, std::nullopt, "Escape", std::nullopt);
  run_match_overlay_ui(m, 1920, 1080, kDt, "confirm.quit", "x");
  EXPECT_FALSE(m.ui.back);
  // The Escape is still in the menu's queue and the overlay did not act on it.
  EXPECT_EQ(m.ui_events.events.size(), 1u);
}

// A message wider than the panel wraps: at the smallest window every word of the missing-map card
// and its title shows, nothing is cut with "..", and no line runs past the panel's right edge.
TEST(MenuScreens, MessagePanelWrapsLongLinesInASmallWindow) {
  Menu m = fresh_menu();
  const std::string body = ui::ui_text_format(m.ui.strings, "map.missing", {{"map", "no_such_map"}});
  const std::string title = ui::ui_upper(ui::ui_text_lookup(m.ui.strings, "map.missing_title"));
  // The smallest size, 640x360, is where wrapping is forced.
  for (const auto& [w, h] : {std::pair{640u, 360u}, std::pair{1280u, 720u}, std::pair{1920u, 1080u}}) {
    SCOPED_TRACE(fmt::format("{}x{}", w, h));
    // The tap records the texts drawn while it exists, so it is made fresh for each window size.
    ui::TextTap tap;
    run_match_overlay_ui(m, w, h, 1.0f, "map.missing_title", body);
    float right = 0.0f;
    for (const ui::UiHotspot& spot : m.ui.hotspots) {
      // The title hotspot's right edge stands for the panel's right edge.
      if (spot.name == "map.missing_title") right = spot.rect.x + spot.rect.w;
    }
    ASSERT_GT(right, 0.0f);
    // The title is drawn a letter at a time, the body a row at a time in the dim colour.
    std::string shown_title;
    std::vector<std::string> rows;
    for (const ui::TappedText& t : tap.texts()) {
      EXPECT_EQ(t.text.find(".."), std::string::npos) << t.text;
      // Each drawn piece, measured in the menu's font at its own size, must end inside the panel.
      EXPECT_LE(t.x + ui::measure_text_width(m.ui.font, t.text, t.size), right) << t.text;
      // Title and body are told apart by their colours.
      if (t.colour == m.ui.theme.text_dim) {
        rows.push_back(t.text);
      } else if (t.colour == m.ui.theme.title) {
        shown_title += t.text;
      }
    }
    EXPECT_EQ(shown_title, title);
    // The body's words in order, each line broken only between words.
    std::string words;
    // Rows are joined with single spaces, so breaks made by wrapping and breaks from the body's
    // own newlines read the same.
    for (const std::string& row : rows) words += (words.empty() ? "" : " ") + row;
    std::string expected = body;
    // The body's newlines become spaces to match the joined rows.
    std::ranges::replace(expected, '\n', ' ');
    EXPECT_EQ(words, expected);
    if (w == 640u) {
      EXPECT_GT(rows.size(), 2u) << "the two lines wrap";
    }
  }
}

class MenuProfileNote : public ::testing::Test {
 protected:
  // The pilot profile slot is shared state, so it is cleared before and after each test to keep
  // tests from seeing each other's cards.
  void SetUp() override { client::clear_pilot_profile_slot(); }
  void TearDown() override { client::clear_pilot_profile_slot(); }
};

TEST_F(MenuProfileNote, ProfileRowNotesTheRankTitle) {
  EXPECT_EQ(profile_rank_note(), "");
  // Loading with no files still gives no rank note.
  client::load_pilot_profile(std::nullopt, std::nullopt);
  EXPECT_EQ(profile_rank_note(), "");
  // Rank 0 has no title, and any rank past 15, such as 200, shows the same title as 15.
  const std::pair<uint8_t, std::string_view> cases[] = {{0, ""}, {1, "Cadet 3"}, {5, "Pilot 2"}, {15, "Wing Cdr 1"},
                                                        {200, "Wing Cdr 1"}};
  for (const auto& [rank, want] : cases) {
    client::RatingCard card{};
    card.rank = rank;
    // Applying a card is what changes the note the profile row shows.
    client::apply_rating_card(card);
    EXPECT_EQ(profile_rank_note(), want) << int{rank};
  }
}

}  // namespace
}  // namespace menu_test
}  // namespace hv::menu
