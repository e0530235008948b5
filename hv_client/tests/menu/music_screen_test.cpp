/*
 * Tests for the menu's music screen: each one opens a menu on the music screen over the main and
 * settings screens, runs it frame by frame through run_tapped_frame with key presses or pointer
 * events, and checks the drawn text, the laid-out widgets, the music settings written and the
 * commands queued for the player. The fixture shares process-wide music values (library, published
 * playback records, command queue) and a clock that reads a fixed instant. Helpers focus a widget
 * by label only after a frame has drawn it. The pure helpers for trim steps, the now-playing view,
 * track labels and time text are checked directly against worked values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hv_client/audio/music_playlists.hpp"
#include "hv_client/audio/music_shared.hpp"
#include "hv_client/menu/music_screen.hpp"
#include "hv_client/tests/menu/tapped_frame.hpp"
#include "hv_client/ui/widget.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::menu {
namespace menu_music_screen_test {
namespace {

using namespace std::chrono_literals;
using client::MusicCommand;
using client::MusicContext;
using testing::run_tapped_frame;
using testing::TappedFrame;

// A fixed instant 1000 s past the MenuInstant epoch; no test here changes it, so the menu's clock
// stands still.
MenuInstant g_now = MenuInstant{} + 1000s;
MenuInstant fake_now() { return g_now; }

// The built-in menu-context track ids in their default order, compared with both the drawn rows
// and an explicit order after moves.
const std::vector<std::string> kMenuBuiltins{"menu_theme", "hold_the_line_theme", "nightfall_run_theme",
                                             "left_turn_theme"};

// The process-wide music values start and end empty, whatever another test left there.
class MusicScreen : public ::testing::Test {
 protected:
  // Each test gets its own directory, so a save can be checked by whether settings.json exists
  // there.
  server::test::ScratchDir dir;
  Menu m;

  void SetUp() override {
    reset_shared();
    m = new_menu(client::ClientSettings{}, client::Profile{},
                 MenuFilePaths{dir.path() / "settings.json", dir.path() / "input.json"});
    // Points the menu's clock at fake_now, so every frame reads g_now.
    m.state.clock = &fake_now;
    // With main and then settings underneath, Escape leaves the music screen for settings, as
    // BackSavesWhatChangedAndLeaves checks.
    m.state.back_stack = {{kScreenMain, 0}, {kScreenSettings, 0}};
    m.state.screen.id = kScreenMusic;
  }
  void TearDown() override { reset_shared(); }
  static void reset_shared() {
    client::set_music_library({});
    client::publish_music_records(std::nullopt, std::nullopt);
    // Drains and discards queued commands so a later take_music_commands sees only what that test
    // queued.
    client::take_music_commands();
  }

  client::MusicSettings& music() { return m.state.settings.music; }
  // The first list belongs to the menu context: context 0 is headed MENU PLAYLIST.
  client::MusicList& menu_list() { return music().lists[0]; }
  TappedFrame frame(std::initializer_list<std::string_view> keys = {}) { return run_tapped_frame(m, std::nullopt, keys); }
  void settle() {
    for (int i = 0; i < 30; ++i) frame();
  }
  // Focuses the widget (after a frame that draws it), then presses the keys.
  TappedFrame press_on(std::string_view label, std::initializer_list<std::string_view> keys) {
    // Focus is looked up among the widgets of the last frame, so the row must be drawn before it
    // can be focused; the expectation below flags a label that was never laid out.
    frame();
    ui::focus_widget_by_label(m.ui, label);
    EXPECT_TRUE(m.ui.focus) << label;
    return frame(keys);
  }
  std::string focused_label() const {
    for (const ui::WidgetRecord& r : m.ui.widgets) {
      if (m.ui.focus == r.id) return r.label;
    }
    // Empty when no widget holds the focus id.
    return {};
  }
  const ui::WidgetRecord* widget(std::string_view label) const {
    for (const ui::WidgetRecord& r : m.ui.widgets) {
      if (r.label == label) return &r;
    }
    // Null when no widget with that label was laid out in the last frame.
    return nullptr;
  }
  // Opens a list choice row's drop-down and reads its items off the frame: they are drawn right
  // after the row's label and its value.
  std::vector<std::string> row_items(std::string_view label, std::string_view shown_label, size_t count) {
    const TappedFrame f = press_on(label, {"Enter"});
    std::vector<std::string> items;
    const auto& d = f.drawn;
    // The label is matched by its drawn text; if it is absent, at is end, first lands past the end
    // and no items are read.
    const auto at = std::ranges::find_if(d, [&](const ui::TappedText& t) { return t.text == shown_label; });
    // Skips the label and its value: for "Gap between tracks" at index k, the seven items are read
    // from k + 2 to k + 8.
    const size_t first = static_cast<size_t>(at - d.begin()) + 2;
    for (size_t i = first; i < d.size() && i < first + count; ++i) items.push_back(d[i].text);
    // Escape closes the open drop-down so the next step starts from the screen.
    frame({"Escape"});
    return items;
  }
};

TEST_F(MusicScreen, BuiltInRowsShowTitleTypeTimeAndLevel) {
  // Only this track gets a trim; the others show "+0 dB".
  music().trim_db["hold_the_line_theme"] = -3;
  const TappedFrame f = frame();
  for (const char* text : {"Menu · 4", "In flight · 6", "Idle · 6", "ON", "#", "TRACK", "TYPE", "TIME", "LEVEL",
                           "Nightfall Run", " (Instrumental)", "INSTR", "2:52", "Hold the Line", " · Main theme",
                           "VOCAL", "1:56", "-3 dB", "+0 dB", "MENU PLAYLIST", "NOW PLAYING", "Nothing playing"}) {
    EXPECT_TRUE(f.drew(text)) << text;
  }
  std::vector<std::string> rows;
  for (const ui::WidgetRecord& r : m.ui.widgets) {
    // Ten characters strip the "music.row." prefix, leaving the track id.
    if (r.label.starts_with("music.row.")) rows.push_back(r.label.substr(10));
  }
  EXPECT_EQ(rows, kMenuBuiltins);
}

TEST_F(MusicScreen, ModTracksComeLastSwitchedOffUntilSwitchedOn) {
  // The byte 0xFF is not valid UTF-8; the row draws it as U+FFFD, encoded EF BF BD.
  client::set_music_library({"zeta_drive", std::string("bad\xff name")});
  TappedFrame f = frame();
  EXPECT_TRUE(f.drew("zeta_drive"));
  EXPECT_TRUE(f.drew("bad\xEF\xBF\xBD name"));
  EXPECT_TRUE(f.drew("MOD"));
  EXPECT_TRUE(f.drew("-"));
  EXPECT_TRUE(f.drew("Menu · 4"));
  // Enter on a mod row adds it to the list's `on`, and the menu count goes from 4 to 5.
  press_on("music.row.zeta_drive", {"Enter"});
  EXPECT_EQ(menu_list().on, std::vector<std::string>{"zeta_drive"});
  EXPECT_TRUE(m.state.settings_dirty);
  EXPECT_TRUE(frame().drew("Menu · 5"));
  // A built-in track switched off goes into `off`, and back out when switched on.
  press_on("music.row.menu_theme", {"Enter"});
  EXPECT_EQ(menu_list().off, std::vector<std::string>{"menu_theme"});
  press_on("music.row.menu_theme", {"Enter"});
  EXPECT_TRUE(menu_list().off.empty());
}

TEST_F(MusicScreen, PageKeysMoveTheFocusedTrackWithinTheList) {
  settle();
  // Past either end nothing moves and nothing is marked.
  press_on("music.row.menu_theme", {"PageUp"});
  press_on("music.row.left_turn_theme", {"PageDown"});
  EXPECT_TRUE(menu_list().order.empty());
  EXPECT_FALSE(m.state.settings_dirty);
  // Three because the last row focused was left_turn_theme, the fourth.
  EXPECT_EQ(m.state.music_row, 3u);  // focusing a row selects it

  // PageDown on the second row swaps it with the third, and `order` becomes the whole list, not
  // just the moved entry.
  const TappedFrame f = press_on("music.row.hold_the_line_theme", {"PageDown"});
  EXPECT_EQ(menu_list().order, (std::vector<std::string>{"menu_theme", "nightfall_run_theme", "hold_the_line_theme",
                                                         "left_turn_theme"}));
  EXPECT_EQ(m.state.music_row, 2u);
  EXPECT_EQ(focused_label(), "music.row.hold_the_line_theme");
  EXPECT_TRUE(m.state.settings_dirty);
  // Exactly one ApplyDisplaySettings action comes out of the move.
  EXPECT_EQ(std::ranges::count(f.frame.actions, MenuAction(action::ApplyDisplaySettings{})), 1);
  // The rows show the new order in the same frame.
  const ui::WidgetRecord* moved = widget("music.row.hold_the_line_theme");
  const ui::WidgetRecord* passed = widget("music.row.nightfall_run_theme");
  ASSERT_TRUE(moved && passed);
  EXPECT_GT(moved->rect.y, passed->rect.y);
  frame({"PageUp"});
  // Moving back stores the default order explicitly rather than emptying `order`.
  EXPECT_EQ(menu_list().order, kMenuBuiltins);
  EXPECT_EQ(m.state.music_row, 1u);
}

TEST_F(MusicScreen, LevelStepsWrapAndZeroRemovesTheEntry) {
  struct Case {
    int32_t from;
    int32_t step;
    int32_t want;
  } const cases[] = {{0, 1, 3},   {6, 1, -12}, {-12, -1, 6}, {-24, 1, 3}, {-24, -1, -3},
                     {-3, 1, 0},  {7, -1, -3}, {0, 0, 0},    {std::numeric_limits<int32_t>::min(), 1, 3}};
  // Steps of 3 dB that wrap between -12 and 6; a value outside that range (-24, 7, INT32_MIN)
  // steps as if from 0, so +1 gives 3 and -1 gives -3, and no step overflows.
  for (const Case& c : cases) EXPECT_EQ(step_music_trim(c.from, c.step), c.want) << c.from << " by " << c.step;

  music().trim_db["menu_theme"] = 6;
  settle();
  press_on("music.row.menu_theme", {"Right"});
  // 6 is the top, so one step up wraps to -12.
  EXPECT_EQ(music().trim_db.at("menu_theme"), -12);
  EXPECT_TRUE(frame().drew("-12 dB"));
  music().trim_db["menu_theme"] = -3;
  frame({"Right"});
  // Stepping -3 up reaches 0, which erases the key instead of storing 0.
  EXPECT_FALSE(music().trim_db.contains("menu_theme"));
  music().trim_db["menu_theme"] = -24;  // from a file: shown as it is
  EXPECT_TRUE(frame().drew("-24 dB"));
  frame({"Right"});
  EXPECT_EQ(music().trim_db.at("menu_theme"), 3);
  // A click on the meter steps up too.
  const ui::WidgetRecord* row = widget("music.row.hold_the_line_theme");
  ASSERT_NE(row, nullptr);
  // The click x is the row's left edge plus 384 scaled units plus the larger of (row width − 618)
  // and 40 scaled units; at scale 1 on a 700-wide row that is 384 + max(82, 40) = 466, and the
  // click lands 10 px further right, at mid-height.
  const float meter_x = row->rect.x + 384 * m.ui.scale + std::max(row->rect.w - 618 * m.ui.scale, 40 * m.ui.scale);
  menu_push_pointer_move(m, meter_x + 10, row->rect.y + row->rect.h / 2);
  menu_push_pointer_button(m, true);
  // The step happens in this frame with the button held; the check after the release runs no
  // further frame.
  frame();
  menu_push_pointer_button(m, false);
  EXPECT_EQ(music().trim_db.at("hold_the_line_theme"), 3);
  // The click also selects the clicked row, the second.
  EXPECT_EQ(m.state.music_row, 1u);
}

TEST_F(MusicScreen, OptionRowsOfferTheirChoicesAndWriteTheContext) {
  settle();
  EXPECT_EQ(row_items("music.gap", "Gap between tracks", 7),
            (std::vector<std::string>{"0 s", "5 s", "15 s", "30 s", "60 s", "90 s", "180 s"}));
  EXPECT_EQ(row_items("music.crossfade", "Crossfade", 4), (std::vector<std::string>{"OFF", "2 s", "4 s", "8 s"}));
  // "Start with": the top of the list, then the menu tracks that play, by their titles.
  client::set_music_library({"zeta_drive", "omega"});
  // hold_the_line_theme is switched off and omega on, while zeta_drive is never switched on, so
  // only omega joins the built-ins that still play.
  client::music_set_track_enabled(menu_list(), MusicContext::Menu, "hold_the_line_theme", false);
  client::music_set_track_enabled(menu_list(), MusicContext::Menu, "omega", true);
  EXPECT_EQ(music_first_choices(menu_list()),
            (std::vector<std::string>{"menu_theme", "nightfall_run_theme", "left_turn_theme", "omega"}));
  // Opening the drop-down changes nothing, so the settings stay clean.
  EXPECT_EQ(row_items("music.first", "Start with", 1), std::vector<std::string>{"Top of list"});
  EXPECT_FALSE(m.state.settings_dirty);

  press_on("music.first", {"Right"});
  EXPECT_EQ(menu_list().first, "menu_theme");
  // From menu_theme, three steps pass nightfall_run_theme and left_turn_theme to reach omega, the
  // fourth choice.
  frame({"Right", "Right", "Right"});
  EXPECT_EQ(menu_list().first, "omega");
  // Once that track is off again the row shows the top of the list and the name stays stored.
  client::music_set_track_enabled(menu_list(), MusicContext::Menu, "omega", false);
  EXPECT_TRUE(frame().drew("< Top of list >"));
  EXPECT_EQ(menu_list().first, "omega");
  // A stored gap not in the table shows 15 s; choosing 15 s stores it.
  menu_list().gap_s = 600;
  // 600 s is not among the seven gaps, so the row shows 15 s until a choice is made.
  EXPECT_TRUE(frame().drew("< 15 s >"));
  press_on("music.gap", {"Right"});
  // Right moves from the shown 15 s, not from the stored 600, giving 30.
  EXPECT_EQ(menu_list().gap_s, 30u);
  frame({"Left"});
  EXPECT_EQ(menu_list().gap_s, 15u);
  press_on("music.crossfade", {"Right", "Right"});
  EXPECT_EQ(music().crossfade_s, 4u);
  press_on("music.mode", {"Right"});
  EXPECT_EQ(menu_list().mode, client::PlaylistMode::Shuffle);
  press_on("music.resume", {"Enter"});
  EXPECT_FALSE(music().resume);
  EXPECT_TRUE(m.state.settings_dirty);

  // Reset restores every default and forgets the resume point.
  music().trim_db["battle_theme"] = 3;
  music().resume_track = "menu_theme";
  music().resume_s = 12;
  music().lists[1].gap_s = 5;
  press_on("music.reset", {"Enter"});
  EXPECT_EQ(music(), client::MusicSettings{});
  // The defaults differ by context: 15 s for the menu list, 90 s for the flight list.
  EXPECT_EQ(music().lists[0].gap_s, 15u);
  EXPECT_EQ(music().lists[1].gap_s, 90u);
  EXPECT_TRUE(music().resume);
}

TEST_F(MusicScreen, EachContextShowsItsOwnOptionRows) {
  struct Case {
    uint8_t context;
    const char* heading;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {0, "MENU PLAYLIST", {"music.mode", "music.first", "music.gap", "music.crossfade", "music.resume", "music.reset"}},
      {1, "FLIGHT PLAYLIST", {"music.mode", "music.gap", "music.reset"}},
      {2, "IDLE TRACK", {"music.reset"}},
      {7, "IDLE TRACK", {"music.reset"}},  // limited to the idle context
  };
  for (const Case& c : cases) {
    m.state.music_context = c.context;
    const TappedFrame f = frame();
    EXPECT_TRUE(f.drew(c.heading)) << int{c.context};
    EXPECT_EQ(f.drew("The idle track plays after a minute without input."), c.context >= 2) << int{c.context};
    EXPECT_EQ(f.drew("Master music volume stays on the Sound tab."), c.context < 2) << int{c.context};
    std::vector<std::string> options;
    for (const ui::WidgetRecord& r : m.ui.widgets) {
      // Leaves only the option rows in drawn order, dropping track rows, the context row and the
      // pause and skip buttons.
      if (r.label.starts_with("music.") && !r.label.starts_with("music.row.") && r.label != "music.lists" &&
          r.label != "music.pause" && r.label != "music.skip") {
        options.push_back(r.label);
      }
    }
    EXPECT_EQ(options, c.options) << int{c.context};
  }
  // Picking a context on the context row resets the selected row; the table follows next frame.
  m.state.music_context = 0;
  m.state.music_row = 3;
  press_on("music.lists", {"Right"});
  EXPECT_EQ(m.state.music_context, 1u);
  EXPECT_EQ(m.state.music_row, 0u);
  // The flight list draws battle_theme, whose title starts with "Left Turn".
  EXPECT_TRUE(frame().drew("Left Turn"));
  EXPECT_NE(widget("music.row.battle_theme"), nullptr);
}

// Wraps a single command so it compares directly with the drained queue.
std::vector<MusicCommand> one(MusicCommand::Kind kind, std::string track = {}) { return {MusicCommand{kind, std::move(track)}}; }

TEST_F(MusicScreen, SkipPauseAndPreviewGoToThePlayersQueue) {
  settle();
  // take_music_commands empties the queue, so each check sees only the command of the press before
  // it.
  frame({"N"});  // the skip action, with no row focused
  EXPECT_EQ(client::take_music_commands(), one(MusicCommand::Kind::Skip));
  press_on("music.pause", {"Enter"});
  EXPECT_EQ(client::take_music_commands(), one(MusicCommand::Kind::TogglePause));
  press_on("music.skip", {"Enter"});
  EXPECT_EQ(client::take_music_commands(), one(MusicCommand::Kind::Skip));
  press_on("music.row.left_turn_theme", {"P"});
  EXPECT_EQ(client::take_music_commands(),
            one(MusicCommand::Kind::Play, "left_turn_theme"));
  EXPECT_EQ(m.state.music_row, 3u);
  // Previewing a track selects its row but changes no setting.
  EXPECT_FALSE(m.state.settings_dirty);
}

TEST_F(MusicScreen, NowPlayingPanelReadsTheSharedRecord) {
  struct Case {
    client::MusicPlayback playing;
    const char* title;
    const char* time;
    float progress;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{"menu_theme", 125.7f, 172.0f, false}, "Nightfall Run (Instrumental)", "2:05 / 2:52", 125.7f / 172.0f},
      {{"zeta_drive", -4.0f, 0.5f, true}, "zeta_drive", "0:00 / 0:00", -4.0f},
      {{"idle_theme", 1e30f, nan, false}, "The Quiet Hull (Vocal)", "71582788:15 / 0:00", 1e30f},
  };
  for (const Case& c : cases) {
    const MusicNowPlayingView v = music_now_playing_view(m.ui, c.playing);
    EXPECT_EQ(v.title, c.title);
    EXPECT_EQ(v.time_text, c.time);
    EXPECT_FLOAT_EQ(v.progress, c.progress);
    EXPECT_EQ(v.paused, c.playing.paused);
  }
  const MusicNowPlayingView silent = music_now_playing_view(m.ui, std::nullopt);
  EXPECT_EQ(silent.title, "Nothing playing");
  EXPECT_EQ(silent.time_text, "");
  EXPECT_EQ(silent.progress, 0.0f);

  // The panel reads the shared record on each frame, so publishing is enough for the next frame to
  // draw it.
  client::publish_music_now_playing(client::MusicPlayback{"menu_theme", 125.7f, 172.0f, false});
  EXPECT_TRUE(frame().drew("2:05 / 2:52"));
}

TEST(MusicTrackLabels, BuiltInTitlesElseTheNameAsText) {
  const std::vector<std::string> ids{"battle_theme", "menu_theme", "Menu_Theme", "", std::string("x\xc3")};
  // Titles are looked up by exact id, so "Menu_Theme" stays as it is, an empty id stays empty, and
  // the truncated UTF-8 byte becomes U+FFFD.
  EXPECT_EQ(collect_music_track_labels(ids), (std::vector<std::string>{"Left Turn (Instrumental)",
                                                                      "Nightfall Run (Instrumental)", "Menu_Theme", "",
                                                                      "x\xEF\xBF\xBD"}));
  EXPECT_EQ(music_time_text(0), "0:00");
  EXPECT_EQ(music_time_text(174), "2:54");
  // Minutes are not folded into hours: 3600 s is 60:00.
  EXPECT_EQ(music_time_text(3600), "60:00");
}

TEST_F(MusicScreen, BackSavesWhatChangedAndLeaves) {
  settle();
  press_on("music.row.menu_theme", {"Right"});
  // A step marks settings dirty but writes nothing until the screen is left.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.json"));
  frame({"Escape"});
  EXPECT_EQ(m.state.screen.id, kScreenSettings);
  auto saved = client::settings_load(dir.path() / "settings.json");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->music.trim_db.at("menu_theme"), 3);
}

TEST_F(MusicScreen, RememberedPositionIsTheMenuTracksWholeSecond) {
  // The flight track plays; the menu track's place is the resume point.
  client::publish_music_records(client::MusicPlayback{"battle_theme", 50.0f, 175.0f, false},
                                client::MusicPlayback{"left_turn_theme", 83.7f, 169.0f, false});
  music().resume = false;
  // With resume off nothing is stored and nothing is marked.
  remember_music_position(m.state);
  EXPECT_FALSE(m.state.settings_dirty);
  EXPECT_EQ(music().resume_track, std::nullopt);
  music().resume = true;
  remember_music_position(m.state);
  EXPECT_TRUE(m.state.settings_dirty);
  EXPECT_EQ(music().resume_track, "left_turn_theme");
  // 83.7 s is stored as 83, the whole second.
  EXPECT_EQ(music().resume_s, 83u);
  // The same whole second marks nothing again.
  m.state.settings_dirty = false;
  // 83.1 s is still second 83, so nothing changes and nothing is marked.
  client::publish_music_records(std::nullopt, client::MusicPlayback{"left_turn_theme", 83.1f, 169.0f, false});
  remember_music_position(m.state);
  EXPECT_FALSE(m.state.settings_dirty);
  client::publish_music_records(std::nullopt, std::nullopt);
  // With no menu record the stored point stays as it is.
  remember_music_position(m.state);
  EXPECT_FALSE(m.state.settings_dirty);
}

}  // namespace
}  // namespace menu_music_screen_test
}  // namespace hv::menu
