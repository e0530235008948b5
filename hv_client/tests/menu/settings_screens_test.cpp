/*
 * Tests the menu's settings screens: the Match tab's ping ceiling, toggles and status rows, the
 * tab strip's navigation and back stack, the video and sound screens' values, apply actions and
 * restore buttons, and the ways in from the main and pause menus. Each test builds a Menu on a
 * scratch folder through settings_menu and drives it frame by frame with run_tapped_frame. It then
 * checks the in-memory settings, the settings file on disk, the drawn texts and the
 * ApplyDisplaySettings actions a frame returns. The menu clock is fixed at g_now. Pointer tests
 * first let the panel settle, and each click presses in one frame and releases in the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "hv_client/menu/menu_events.hpp"
#include "hv_client/menu/settings_screens.hpp"
#include "hv_client/services/match_service.hpp"
#include "hv_client/tests/menu/tapped_frame.hpp"
#include "hv_client/ui/widget.hpp"
#include "hv_client/tests/services/scripted_match_service.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::menu {
namespace menu_settings_screens_test {
namespace {

using namespace std::chrono_literals;
using testing::run_tapped_frame;
using testing::TappedFrame;

// The menu time is fixed 1000 s after the epoch, and no test here moves it.
MenuInstant g_now = MenuInstant{} + 1000s;
MenuInstant fake_now() { return g_now; }

// A menu with its files in a scratch folder, on a screen opened from the main menu.
struct SettingsMenu {
  // The scratch folder lives as long as the SettingsMenu, and the menu's settings and input file
  // paths point into it.
  server::test::ScratchDir dir;
  Menu m;
  std::filesystem::path settings_file() const { return dir.path() / "settings.json"; }
  // Reads the settings file back from disk. A load error fails the test and yields default
  // settings, so later checks still run.
  client::ClientSettings saved() const {
    auto s = client::settings_load(settings_file());
    EXPECT_TRUE(s) << s.error();
    return s.value_or(client::ClientSettings{});
  }
};

// The back stack is seeded with the main menu, so leaving the Match tab returns there. The screen
// id is set directly, with no opening transition.
std::unique_ptr<SettingsMenu> settings_menu(uint8_t screen, client::ClientSettings settings = {}) {
  auto s = std::make_unique<SettingsMenu>();
  s->m = new_menu(settings, client::Profile{},
                  MenuFilePaths{s->dir.path() / "settings.json", s->dir.path() / "input.json"});
  s->m.state.clock = &fake_now;
  s->m.state.back_stack = {{kScreenMain, 0}};
  s->m.state.screen.id = screen;
  return s;
}

// No match view is passed, and the keys are pressed within this one frame.
TappedFrame frame(Menu& m, std::initializer_list<std::string_view> keys = {}) {
  return run_tapped_frame(m, std::nullopt, keys);
}

// Half a second of frames: the panel has opened and its rows stand where a click will find them.
void settle(Menu& m) {
  for (int i = 0; i < 30; ++i) frame(m);
}

// Puts the focus on the widget with the label (drawing a frame first), then presses the keys.
TappedFrame press_on(Menu& m, std::string_view label, std::initializer_list<std::string_view> keys) {
  // The frame is drawn first so the widget list holds the label that focus_widget_by_label
  // searches for.
  frame(m);
  ui::focus_widget_by_label(m.ui, label);
  EXPECT_TRUE(m.ui.focus) << label;
  return frame(m, keys);
}

// Searches the widgets recorded by the last drawn frame and returns nullptr when the label was not
// drawn.
const ui::WidgetRecord* widget(const Menu& m, std::string_view label) {
  for (const ui::WidgetRecord& r : m.ui.widgets) {
    if (r.label == label) return &r;
  }
  return nullptr;
}

// A press and release at a point, the release in the frame after.
TappedFrame click_at(Menu& m, float x, float y) {
  menu_push_pointer_move(m, x, y);
  menu_push_pointer_button(m, true);
  TappedFrame f = frame(m);
  // The release is only queued, so it takes effect in the next frame; the frame returned is the
  // one holding the press.
  menu_push_pointer_button(m, false);
  return f;
}

// Clicks the tab at `index` of the strip as drawn in the last frame.
TappedFrame click_tab(Menu& m, size_t index) {
  const ui::WidgetRecord* strip = widget(m, "tab.strip");
  EXPECT_NE(strip, nullptr);
  if (!strip) return {};
  // Takes the centre of the index-th slice of the strip, assuming equal widths. With eight tabs,
  // index 4 lands at 4.5/8 of the strip's width.
  const float x = strip->rect.x + strip->rect.w * (static_cast<float>(index) + 0.5f) / kSettingsTabs.size();
  return click_at(m, x, strip->rect.y + strip->rect.h / 2);
}

size_t apply_count(const MenuFrame& f) {
  // Counts the frame's actions equal to an ApplyDisplaySettings, which is how the tests see a
  // request to apply display changes.
  return static_cast<size_t>(std::ranges::count(f.actions, MenuAction(action::ApplyDisplaySettings{})));
}

// Returns the first text drawn with exactly this content, or nullptr.
const ui::TappedText* drawn_text(const TappedFrame& f, std::string_view text) {
  for (const ui::TappedText& t : f.drawn) {
    if (t.text == text) return &t;
  }
  return nullptr;
}

// ---- the Match tab ----

TEST(SettingsMatchTab, PingCeilingStepsWithinItsRangeAndFallsToAny) {
  // Traced: Any plus a step gives 120 and minus a step stays Any. Steps are 10 ms. Any result
  // outside 30..400 falls to Any, so 400+1, 30-1, 35-1 (25) and both steps from 5 give Any. 35+1
  // gives 45 from the off-grid value. The uint32 maximum plus a step gives Any, not a wrapped
  // number. A zero step keeps the value.
  constexpr uint32_t kAny = 0;  // stands for no ceiling in the table
  struct Case {
    uint32_t from;
    int32_t step;
    uint32_t want;
  } const cases[] = {
      {kAny, 1, 120}, {kAny, -1, kAny}, {120, 1, 130}, {120, -1, 110}, {400, 1, kAny}, {390, 1, 400},
      {30, -1, kAny}, {40, -1, 30},     {35, -1, kAny}, {35, 1, 45},   {5, -1, kAny},  {5, 1, kAny},
      {std::numeric_limits<uint32_t>::max(), 1, kAny},  {120, 0, 120},
  };
  for (const Case& c : cases) {
    const std::optional<uint32_t> from = c.from == kAny ? std::nullopt : std::optional<uint32_t>(c.from);
    const std::optional<uint32_t> want = c.want == kAny ? std::nullopt : std::optional<uint32_t>(c.want);
    EXPECT_EQ(step_ping_ceiling(from, c.step), want) << c.from << " by " << c.step;
  }
}

TEST(SettingsMatchTab, CeilingRowShowsAndSavesEachStepInItsFrame) {
  client::ClientSettings any;
  // Resetting the optional starts the row at Any.
  any.quick_fight_ping_ceiling_ms.reset();
  auto s = settings_menu(kScreenSettings, any);
  EXPECT_TRUE(frame(s->m).drew("<  Any  >"));
  // Accept leaves Any forward, like a right step.
  TappedFrame f = press_on(s->m, "match.ping_ceiling", {"Enter"});
  EXPECT_EQ(s->m.state.settings.quick_fight_ping_ceiling_ms, 120u);
  EXPECT_EQ(s->saved().quick_fight_ping_ceiling_ms, 120u);
  // The change is written in the same frame, so the dirty flag is already clear. The ceiling is
  // not a display setting, so no apply action is produced.
  EXPECT_FALSE(s->m.state.settings_dirty);
  EXPECT_EQ(apply_count(f.frame), 0u);
  // The row keeps focus from press_on, so Right steps it again from 120 to 130 and saves at once.
  frame(s->m, {"Right"});
  EXPECT_EQ(s->saved().quick_fight_ping_ceiling_ms, 130u);
  EXPECT_TRUE(frame(s->m).drew("<  130 ms  >"));
  EXPECT_EQ(s->m.state.screen.id, kScreenSettings);
}

TEST(SettingsMatchTab, EachToggleIsOnDiskInItsFrameAndOnlyNameLabelsAsksToApply) {
  struct Case {
    std::string_view row;
    // A pointer to member lets one loop check and read back each flag by the same code.
    bool client::ClientSettings::*flag;
    size_t applies;
  } const cases[] = {{"match.filter", &client::ClientSettings::find_ping_filter, 0},
                     {"match.feedback", &client::ClientSettings::feedback_prompt, 0},
                     {"video.name_labels", &client::ClientSettings::name_labels, 1}};
  for (const Case& c : cases) {
    auto s = settings_menu(kScreenSettings);
    // Each of these toggles starts on, so Left turns it off.
    const TappedFrame f = press_on(s->m, c.row, {"Left"});
    EXPECT_FALSE(s->m.state.settings.*c.flag) << c.row;
    EXPECT_FALSE(s->saved().*c.flag) << c.row;
    EXPECT_EQ(apply_count(f.frame), c.applies) << c.row;
    // Left again changes nothing, so nothing is written or applied.
    std::filesystem::remove(s->settings_file());
    EXPECT_EQ(apply_count(frame(s->m, {"Left"}).frame), 0u) << c.row;
    EXPECT_FALSE(std::filesystem::exists(s->settings_file())) << c.row;
  }
}

TEST(SettingsMatchTab, AFailedSaveBecomesTheFirstLine) {
  auto s = settings_menu(kScreenSettings);
  // A file where the folder should be: the settings cannot be written.
  const std::filesystem::path blocked = s->dir.path() / "blocked";
  { std::ofstream(blocked) << "x"; }
  s->m.state.settings_path = blocked / "settings.json";
  frame(s->m);
  // The strip's position is taken before the notice exists, to compare with after.
  const float strip_top = widget(s->m, "tab.strip")->rect.y;
  press_on(s->m, "match.filter", {"Left"});
  // A failed save keeps the change in memory, marked dirty, and sets a notice.
  ASSERT_TRUE(s->m.state.notice);
  EXPECT_TRUE(s->m.state.settings_dirty);
  const TappedFrame f = frame(s->m);
  const ui::TappedText* line = drawn_text(f, *s->m.state.notice);
  ASSERT_NE(line, nullptr) << *s->m.state.notice;
  const float moved_strip_top = widget(s->m, "tab.strip")->rect.y;
  // The notice is drawn above the strip, pushing the strip down, and starts no more than 1 px
  // above where the strip used to begin.
  EXPECT_GT(moved_strip_top, strip_top);
  EXPECT_LT(line->y, moved_strip_top);
  EXPECT_GE(line->y, strip_top - 1.0f);
}

client::BrowserEntry pinged(std::optional<std::chrono::nanoseconds> ping) {
  // Only the address and ping are set, which is all the status row reads from the entries.
  client::BrowserEntry e;
  e.listing.address = "203.0.113.5:27015";
  e.ping = ping;
  return e;
}

TEST(SettingsMatchTab, StatusRowsSayWhatIsSetUpAndReached) {
  const ui::UiContext ctx = ui::new_ui_context();
  const ui::Colour ok = ctx.theme.ok;
  const ui::Colour bad = ctx.theme.bad;
  struct Case {
    const char* what;
    bool service;
    std::vector<client::BrowserEntry> entries;
    std::string news_url;
    std::vector<NewsItem> news;
    std::string service_text;
    ui::Colour service_colour;
    std::string news_text;
    ui::Colour news_colour;
  } const cases[] = {
      {"pinged",
       true,
       {pinged(42'900us), pinged(std::nullopt), pinged(57ms)},
       "https://news.example/feed.md",
       {},
       "Connected 42 ms",
       ok,
       "Offline, showing saved copy",
       bad},
      {"no pings", true, {pinged(std::nullopt)}, "https://news.example/feed.md", {{"t", "n", "b"}}, "Connected", ok,
       "Fetched", ok},
      {"nothing set up", false, {pinged(42ms)}, "", {}, "Not set up", bad, "Not set up", bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client::ClientSettings settings;
    settings.news_url = c.news_url;
    if (c.service) settings.match_service_url = "https://match.example";
    auto s = settings_menu(kScreenSettings, settings);
    // The factory returns a scripted service, so the service row never contacts a real service.
    s->m.state.match_service_factory = [](std::string_view, std::string_view) {
      return std::make_shared<client::scripted::ScriptedMatchService>();
    };
    s->m.state.server_browser.entries = c.entries;
    s->m.state.news_items = c.news;
    const TappedFrame f = frame(s->m);
    // The status texts stand right of their labels, service row first.
    std::vector<const ui::TappedText*> statuses;
    for (const ui::TappedText& t : f.drawn) {
      if (t.text == c.service_text || t.text == c.news_text) statuses.push_back(&t);
    }
    // The two statuses are taken in draw order, so the service row must come first. In the last
    // case both texts are the same string and both match.
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0]->text, c.service_text);
    EXPECT_EQ(statuses[0]->colour, c.service_colour);
    EXPECT_EQ(statuses[1]->text, c.news_text);
    EXPECT_EQ(statuses[1]->colour, c.news_colour);
  }
}

// ---- the tab strip ----

TEST(SettingsTabs, BackFromAnyTabReturnsToMatchAndMatchIsNeverStackedTwice) {
  auto s = settings_menu(kScreenSettings);
  settle(s->m);
  // Opening Video from Match pushes Match onto the back stack, and Escape pops back to it.
  click_tab(s->m, 4);  // Video
  EXPECT_EQ(s->m.state.screen.id, kScreenVideo);
  EXPECT_EQ(s->m.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 0}, {kScreenSettings, 0}}));
  frame(s->m, {"Escape"});
  EXPECT_EQ(s->m.state.screen.id, kScreenSettings);
  EXPECT_EQ(s->m.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 0}}));

  settle(s->m);
  click_tab(s->m, 5);  // Sound
  settle(s->m);
  // Moving from one tab to another replaces the screen without pushing, so Match stays the only
  // entry between the tabs and the main menu.
  click_tab(s->m, 4);  // Video: Match stays the one entry under the tabs
  EXPECT_EQ(s->m.state.screen.id, kScreenVideo);
  EXPECT_EQ(s->m.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 0}, {kScreenSettings, 0}}));
  settle(s->m);
  // Choosing the Match tab pops its back-stack entry instead of stacking it again.
  click_tab(s->m, 7);  // Match
  EXPECT_EQ(s->m.state.screen.id, kScreenSettings);
  EXPECT_EQ(s->m.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 0}}));
  frame(s->m, {"Escape"});
  EXPECT_EQ(s->m.state.screen.id, kScreenMain);
}

TEST(SettingsTabs, EveryTabOpensItsScreenByPointerAndKeys) {
  auto s = settings_menu(kScreenSettings);
  settle(s->m);
  click_tab(s->m, 6);  // Music
  frame(s->m);
  EXPECT_EQ(s->m.state.screen.id, kScreenMusic);
  EXPECT_EQ(s->m.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 0}, {kScreenSettings, 0}}));
  settle(s->m);
  click_tab(s->m, 7);  // back to Match, which is not stacked twice
  EXPECT_EQ(s->m.state.screen.id, kScreenSettings);
  EXPECT_EQ(s->m.state.back_stack.size(), 1u);
  // Left walks the strip down to Controls, where it stops; accept moves on and wraps from Match.
  const std::pair<std::string_view, uint8_t> walk[] = {
      {"Left", kScreenMusic},     {"Left", kScreenAudio},     {"Left", kScreenVideo},    {"Left", kScreenButtons},
      {"Left", kScreenKeyPages},  {"Left", kScreenAxes},      {"Left", kScreenControls}, {"Left", kScreenControls},
      {"Enter", kScreenAxes},     {"Enter", kScreenKeyPages}, {"Enter", kScreenButtons}, {"Enter", kScreenVideo},
      {"Enter", kScreenAudio},    {"Enter", kScreenMusic},    {"Enter", kScreenSettings}, {"Enter", kScreenControls}};
  for (const auto& [key, want] : walk) {
    press_on(s->m, "tab.strip", {key});
    EXPECT_EQ(s->m.state.screen.id, want) << key;
  }
  // The walk ends on Controls, so Match sits once on the stack under it.
  EXPECT_EQ(s->m.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 0}, {kScreenSettings, 0}}));
}

TEST(SettingsTabs, AChosenTabSavesWhatChanged) {
  auto s = settings_menu(kScreenVideo);
  // The stack now looks as it does when Video is opened from the Match tab.
  s->m.state.back_stack.push_back({kScreenSettings, 0});
  settle(s->m);
  // One right step changes the field of view in memory only; the file is written when a tab is
  // chosen.
  press_on(s->m, "video.fov", {"Right"});
  EXPECT_TRUE(s->m.state.settings_dirty);
  EXPECT_FALSE(std::filesystem::exists(s->settings_file()));
  click_tab(s->m, 5);
  EXPECT_EQ(s->m.state.screen.id, kScreenAudio);
  // The saved value is the default of 80 plus one 1-degree step.
  EXPECT_EQ(s->saved().fov_deg, 81.0f);
}

// ---- the video screen ----

TEST(VideoScreen, AFreshRecordShowsTheDefaultsAndADesktopThatCannotBeChanged) {
  // The fresh values show: 80 for the field of view, 4x anti-aliasing, three rows at High and
  // borderless. With borderless and no exclusive mode the resolution is plain "Desktop" text, not
  // a widget.
  auto s = settings_menu(kScreenVideo);
  const TappedFrame f = frame(s->m);
  EXPECT_TRUE(f.drew("80"));
  EXPECT_TRUE(f.drew("< 4x >"));
  EXPECT_EQ(std::ranges::count_if(f.drawn, [](const ui::TappedText& t) { return t.text == "< High >"; }), 3);
  EXPECT_TRUE(f.drew("< Borderless >"));
  EXPECT_TRUE(f.drew("Desktop"));
  EXPECT_EQ(widget(s->m, "video.resolution"), nullptr);
  EXPECT_NE(widget(s->m, "video.window_mode"), nullptr);
}

TEST(VideoScreen, WindowModesAndTheResolutionList) {
  client::ClientSettings stored;
  stored.resolution = client::SizePair{1280, 720};
  auto s = settings_menu(kScreenVideo, stored);
  s->m.state.display_resolutions = {{2560, 1440}, {1920, 1080}};

  // A right step from borderless turns on exclusive fullscreen, which brings up the resolution row
  // showing the stored size.
  TappedFrame f = press_on(s->m, "video.window_mode", {"Right"});
  EXPECT_TRUE(s->m.state.settings.borderless);
  EXPECT_TRUE(s->m.state.settings.exclusive_fullscreen);
  EXPECT_NE(widget(s->m, "video.resolution"), nullptr);
  EXPECT_TRUE(f.drew("< 1280 x 720 >"));

  // Opened, the list reads Desktop first, the monitor's sizes, then the stored size.
  f = press_on(s->m, "video.resolution", {"Enter"});
  std::vector<std::string> items;
  for (const ui::TappedText& t : f.drawn) {
    if (t.text == "Desktop" || t.text.find(" x ") != std::string::npos) items.push_back(t.text);
  }
  // The first match is the row's own value; the opened list follows it.
  EXPECT_EQ(items, (std::vector<std::string>{"< 1280 x 720 >", "Desktop", "2560 x 1440", "1920 x 1080", "1280 x 720"}));
  frame(s->m, {"Escape"});  // closes the list only
  EXPECT_EQ(s->m.state.screen.id, kScreenVideo);

  // Left steps move toward Desktop at the head of the list; four steps from the stored size end on
  // Desktop, stored as no resolution.
  press_on(s->m, "video.resolution", {"Left", "Left", "Left", "Left"});
  EXPECT_EQ(s->m.state.settings.resolution, std::nullopt);

  // Two left steps from exclusive fullscreen reach a plain window, where the resolution row is
  // still shown.
  press_on(s->m, "video.window_mode", {"Left", "Left"});
  EXPECT_FALSE(s->m.state.settings.borderless);
  EXPECT_FALSE(s->m.state.settings.exclusive_fullscreen);
  EXPECT_NE(widget(s->m, "video.resolution"), nullptr);
}

TEST(VideoScreen, AntiAliasingShowsAnyCountButOneAs4xAndStoresOneOrFour) {
  client::ClientSettings stored;
  stored.msaa = 2;
  auto s = settings_menu(kScreenVideo, stored);
  // A stored count of 2 displays as 4x without marking the settings dirty. The steps store only 1
  // or 4.
  EXPECT_TRUE(frame(s->m).drew("< 4x >"));
  EXPECT_FALSE(s->m.state.settings_dirty);
  press_on(s->m, "video.aa", {"Left"});
  EXPECT_EQ(s->m.state.settings.msaa, 1u);
  press_on(s->m, "video.aa", {"Right"});
  EXPECT_EQ(s->m.state.settings.msaa, 4u);
}

TEST(VideoScreen, ResolutionChoicesListTheStoredSizeOnlyWhenTheMonitorLacksIt) {
  using Choices = std::vector<std::optional<client::SizePair>>;
  const std::vector<client::SizePair> sizes{{2560, 1440}, {1920, 1080}};
  // Desktop (no size) always comes first, then the monitor's sizes. The stored size is appended
  // only when the monitor lacks it, as 800x600 is here.
  EXPECT_EQ(resolution_choices(sizes, std::nullopt), (Choices{std::nullopt, sizes[0], sizes[1]}));
  EXPECT_EQ(resolution_choices(sizes, sizes[1]), (Choices{std::nullopt, sizes[0], sizes[1]}));
  EXPECT_EQ(resolution_choices({}, client::SizePair{800, 600}), (Choices{std::nullopt, client::SizePair{800, 600}}));
}

TEST(VideoScreen, ChangesInOneFrameGiveOneApplyAndRestoreKeepsTheSizes) {
  auto s = settings_menu(kScreenVideo);
  settle(s->m);
  // Bloom switched off by key while the brightness bar is clicked at its low end.
  const ui::WidgetRecord* brightness = widget(s->m, "video.brightness");
  ASSERT_NE(brightness, nullptr);
  // 47% along the bar puts the brightness below 0.6 in the same frame as the bloom key.
  const float bar_x = brightness->rect.x + brightness->rect.w * 0.47f;
  const float bar_y = brightness->rect.y + brightness->rect.h / 2;
  ui::focus_widget_by_label(s->m.ui, "video.bloom");
  // The key is handled before the click frame runs, so both changes land in one frame and give a
  // single apply.
  menu_handle_key(s->m, std::nullopt, "Left", std::nullopt);
  const TappedFrame f = click_at(s->m, bar_x, bar_y);
  EXPECT_FALSE(s->m.state.settings.bloom);
  EXPECT_LT(s->m.state.settings.brightness, 0.6f);
  EXPECT_EQ(apply_count(f.frame), 1u);
  EXPECT_EQ(apply_count(frame(s->m).frame), 0u);

  client::ClientSettings& live = s->m.state.settings;
  live.hud_scale = 1.25f;
  live.ui_scale = 0.8f;
  live.borderless = false;
  live.resolution = client::SizePair{1920, 1080};
  live.name_labels = false;
  live.fov_deg = 100;
  // Restore brings bloom, brightness, field of view and name labels back to their defaults. It
  // keeps HUD scale, UI scale, window mode and resolution, and asks for one apply.
  const MenuFrame restored = press_on(s->m, "video.restore", {"Enter"}).frame;
  EXPECT_EQ(apply_count(restored), 1u);
  EXPECT_EQ(live.hud_scale, 1.25f);
  EXPECT_EQ(live.ui_scale, 0.8f);
  EXPECT_FALSE(live.borderless);
  EXPECT_EQ(live.resolution, (client::SizePair{1920, 1080}));
  EXPECT_TRUE(live.name_labels);
  EXPECT_TRUE(live.bloom);
  EXPECT_EQ(live.brightness, 1.0f);
  EXPECT_EQ(live.fov_deg, 80.0f);
}

TEST(VideoScreen, LeavingWritesTheFileBeforeThePreviousScreenShows) {
  // Both ways out, Escape and the back button, save the change and clear the dirty flag by the
  // time the previous screen is current.
  for (const std::string_view leave : {"Escape", "Enter"}) {
    auto s = settings_menu(kScreenVideo);
    s->m.state.back_stack.push_back({kScreenSettings, 0});
    press_on(s->m, "video.vignette", {"Left"});
    EXPECT_FALSE(std::filesystem::exists(s->settings_file()));
    if (leave == "Escape") {
      frame(s->m, {"Escape"});
    } else {
      press_on(s->m, "menu.back", {"Enter"});
    }
    EXPECT_EQ(s->m.state.screen.id, kScreenSettings) << leave;
    EXPECT_FALSE(s->saved().vignette) << leave;
    EXPECT_FALSE(s->m.state.settings_dirty) << leave;
  }
}

TEST(VideoScreen, TheTwoEffectTogglesShareARowAndWalkInReadingOrder) {
  auto s = settings_menu(kScreenVideo);
  frame(s->m);
  const ui::WidgetRecord* grain = widget(s->m, "video.film_grain");
  const ui::WidgetRecord* fringe = widget(s->m, "video.chromatic");
  ASSERT_TRUE(grain && fringe);
  EXPECT_EQ(grain->rect.y, fringe->rect.y);
  EXPECT_LT(grain->rect.x + grain->rect.w, fringe->rect.x);
  // Down from vignette visits film grain, then chromatic on the same row, then the UI scale; Up
  // retraces the same order.
  press_on(s->m, "video.vignette", {"Down"});
  EXPECT_EQ(s->m.ui.focus, widget(s->m, "video.film_grain")->id);
  frame(s->m, {"Down"});
  EXPECT_EQ(s->m.ui.focus, widget(s->m, "video.chromatic")->id);
  frame(s->m, {"Down"});
  EXPECT_EQ(s->m.ui.focus, widget(s->m, "video.ui_scale")->id);
  const std::string_view upwards[] = {"video.chromatic", "video.film_grain", "video.vignette"};
  for (const std::string_view label : upwards) {
    frame(s->m, {"Up"});
    EXPECT_EQ(s->m.ui.focus, widget(s->m, label)->id) << label;
  }
}

// ---- the sound screen ----

std::vector<std::string> sound_values(const TappedFrame& f) {
  std::vector<std::string> out;
  for (const ui::TappedText& t : f.drawn) {
    // A text counts as a number only when strtod consumes all of it; ON and OFF are kept too,
    // giving each row's value in draw order.
    char* end = nullptr;
    std::strtod(t.text.c_str(), &end);
    const bool number = !t.text.empty() && end == t.text.c_str() + t.text.size();
    if (number || t.text == "ON" || t.text == "OFF") out.push_back(t.text);
  }
  return out;
}

TEST(SoundScreen, AFreshRecordShowsTheDefaults) {
  auto s = settings_menu(kScreenAudio);
  EXPECT_EQ(sound_values(frame(s->m)),
            (std::vector<std::string>{"1.00", "1.00", "0.70", "0.80", "1.00", "ON", "1.0", "OFF"}));
}

TEST(SoundScreen, SlidersStopAtTheirEnds) {
  auto s = settings_menu(kScreenAudio);
  // The subtitle size steps by 0.1 and stops at 1.6, so a second Right keeps 1.6. Master already
  // at 1.0 and voice at 0 stay at their ends.
  s->m.state.settings.subtitle_size = 1.5f;
  press_on(s->m, "audio.subtitle_size", {"Right"});
  EXPECT_FLOAT_EQ(s->m.state.settings.subtitle_size, 1.6f);
  EXPECT_TRUE(frame(s->m, {"Right"}).drew("1.6"));
  EXPECT_FLOAT_EQ(s->m.state.settings.subtitle_size, 1.6f);
  press_on(s->m, "audio.master", {"Right"});
  EXPECT_EQ(s->m.state.settings.audio_master, 1.0f);
  s->m.state.settings.audio_voice = 0;
  press_on(s->m, "audio.voice", {"Left"});
  EXPECT_EQ(s->m.state.settings.audio_voice, 0.0f);
}

TEST(SoundScreen, RestoreResetsTheVolumesOnlyAndTwoSlidersGiveOneApply) {
  auto s = settings_menu(kScreenAudio);
  settle(s->m);
  const ui::WidgetRecord* effects = widget(s->m, "audio.effects");
  ASSERT_NE(effects, nullptr);
  ui::focus_widget_by_label(s->m.ui, "audio.master");
  // Left on master steps 1.0 down to 0.95. The click at 47% of the effects bar puts it below 0.1,
  // and both changes in one frame give one apply.
  menu_handle_key(s->m, std::nullopt, "Left", std::nullopt);
  const TappedFrame f =
      click_at(s->m, effects->rect.x + effects->rect.w * 0.47f, effects->rect.y + effects->rect.h / 2);
  EXPECT_FLOAT_EQ(s->m.state.settings.audio_master, 0.95f);
  EXPECT_LT(s->m.state.settings.audio_effects, 0.1f);
  EXPECT_EQ(apply_count(f.frame), 1u);

  client::ClientSettings& live = s->m.state.settings;
  live.announcer_text = false;
  live.subtitle_size = 1.3f;
  live.audio_foreground_only = true;
  // Restore resets the five volumes to 1.0, 1.0, 0.7, 0.8 and 1.0 and clears foreground-only. It
  // leaves announcer text and subtitle size as they are, and it does not save, so the settings
  // stay dirty.
  const MenuFrame restored = press_on(s->m, "audio.restore", {"Enter"}).frame;
  EXPECT_EQ(apply_count(restored), 1u);
  EXPECT_FALSE(live.announcer_text);
  EXPECT_EQ(live.subtitle_size, 1.3f);
  EXPECT_FALSE(live.audio_foreground_only);
  EXPECT_EQ(live.audio_master, 1.0f);
  EXPECT_EQ(live.audio_effects, 1.0f);
  EXPECT_TRUE(live.audio_music == 0.7f && live.audio_ambience == 0.8f && live.audio_voice == 1.0f);
  EXPECT_TRUE(s->m.state.settings_dirty);
}

// ---- the ways in ----

TEST(SettingsEntry, MainMenuAndPauseScreenOpenTheMatchTab) {
  Menu main = testing::menu_on_screen(kScreenMain, &fake_now);
  // Opening from the main menu puts the main menu under Match on the back stack.
  press_on(main, "menu.settings", {"Enter"});
  EXPECT_EQ(main.state.screen.id, kScreenSettings);
  EXPECT_EQ(main.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 0}}));

  Menu paused = testing::menu_on_screen(kScreenPause, &fake_now);
  // The pause screen over a match, drawn with a default match view, must pass that view in every
  // frame.
  paused.over_match = true;
  const MatchMenuView view;
  run_tapped_frame(paused, view);
  ui::focus_widget_by_label(paused.ui, "menu.settings");
  run_tapped_frame(paused, view, {"Enter"});
  EXPECT_EQ(paused.state.screen.id, kScreenSettings);
  // Escape from Match returns to the pause screen without producing any action and leaves the menu
  // over the match.
  const TappedFrame back = run_tapped_frame(paused, view, {"Escape"});
  EXPECT_EQ(paused.state.screen.id, kScreenPause);
  EXPECT_TRUE(back.frame.actions.empty());
  EXPECT_TRUE(paused.over_match);
}

}  // namespace
}  // namespace menu_settings_screens_test
}  // namespace hv::menu
