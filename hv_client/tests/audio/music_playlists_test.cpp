/*
 * Tests the playlist functions over a process-wide music library: the order a context's list
 * shows, which tracks are playable, switching tracks on and off, moving a track, the track table,
 * and the shared now-playing value, resume point and command queue. Each list starts as a
 * context's default and is changed only through the functions under test, and expected names come
 * from each context's built-in table. Tests that need library names set them through LibraryScope,
 * so the library is empty again before the next test runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hv_client/audio/music_playlists.hpp"
#include "hv_client/audio/music_shared.hpp"

namespace hv::client {
namespace audio_music_playlists_test {
namespace {

using Names = std::vector<std::string>;

// Sets the process's music library for one test and empties it afterwards.
struct LibraryScope {
  explicit LibraryScope(Names names) { set_music_library(std::move(names)); }
  // The destructor also runs when an ASSERT leaves the test body early, so a failed test still
  // empties the library.
  ~LibraryScope() { set_music_library({}); }
};

// The default list's order is empty, as the refused moves below show, so each order is derived
// from the built-in table and the library.
MusicList list_for(MusicContext context) { return default_music_list(context); }

}  // namespace

// With an empty stored order, the flight list shows its six built-ins in table order and then the
// library names in library order.
TEST(MusicPlaylists, OrderListsEveryKnownTrackOnceBuiltInsThenLibrary) {
  LibraryScope library({"a_extra", "b_extra"});
  const Names flight_default{"battle_theme", "menu_theme", "hold_the_line_theme", "nightfall_run_theme",
                             "left_turn_theme", "idle_theme", "a_extra", "b_extra"};
  EXPECT_EQ(music_playlist_order(list_for(MusicContext::Flight), MusicContext::Flight), flight_default);

  // A name twice, an unknown name and a built-in of another context: each known one once, in the
  // stored order's place, the rest after it in table order.
  MusicList menu = list_for(MusicContext::Menu);
  // Traced: b_extra and left_turn_theme are kept; "nope" is unknown and dropped; the second
  // b_extra is a repeat; battle_theme is not a menu built-in; the last left_turn_theme is a
  // repeat. The menu built-ins not yet placed follow in table order, then a_extra, which makes six
  // names.
  menu.order = {"b_extra", "left_turn_theme", "nope", "b_extra", "battle_theme", "left_turn_theme"};
  EXPECT_EQ(music_playlist_order(menu, MusicContext::Menu),
            (Names{"b_extra", "left_turn_theme", "menu_theme", "hold_the_line_theme", "nightfall_run_theme",
                   "a_extra"}));
  // Switching off changes nothing in the order.
  music_set_track_enabled(menu, MusicContext::Menu, "menu_theme", false);
  // A track that is switched off keeps its place in the order, so the count stays at six.
  EXPECT_EQ(music_playlist_order(menu, MusicContext::Menu).size(), 6u);
}

TEST(MusicPlaylists, LongLibrariesOfLookAlikeNamesKeepEachNameOnce) {
  // Names alike in their first and last bytes, differing only in the middle.
  Names library;
  for (int k = 0; k < 40; ++k) {
    // k % 10 comes before k / 10, so k = 1 gives "10" and k = 10 gives "01". All 40 names are
    // distinct but share their long prefix and suffix.
    library.push_back("track_of_the_library_" + std::to_string(k % 10) + std::to_string(k / 10) + "_final_mix");
  }
  LibraryScope scope(library);
  MusicList list = list_for(MusicContext::Idle);
  // The stored order holds the reversed library twice, 80 entries. Each name must appear once, in
  // its first place, followed by the idle built-ins.
  for (int pass = 0; pass < 2; ++pass) list.order.insert(list.order.end(), library.rbegin(), library.rend());
  // k = 0, 3, …, 39 switches on 14 library tracks, because library tracks are off by default. With
  // the 6 idle built-ins, which are on by default, 20 tracks are playable. library[39] comes first
  // because the reversed order puts it first and 39 is a multiple of 3.
  for (std::size_t k = 0; k < 40; k += 3) music_set_track_enabled(list, MusicContext::Idle, library[k], true);
  const Names order = music_playlist_order(list, MusicContext::Idle);
  Names expected(library.rbegin(), library.rend());
  for (std::string_view name : builtin_music_tracks(MusicContext::Idle)) expected.emplace_back(name);
  EXPECT_EQ(order, expected);
  const Names playable = music_playable_list(list, MusicContext::Idle);
  ASSERT_EQ(playable.size(), 14u + 6u);
  EXPECT_EQ(playable.front(), library[39]);
  EXPECT_EQ(playable.back(), "battle_theme");
}

// Only differences from the default are stored: a library track in `on`, a built-in in `off`.
// Enabling twice adds one entry, and restoring both defaults empties both lists.
TEST(MusicPlaylists, LibraryTracksPlayOnlyOnceOnAndBuiltInsUntilOff) {
  LibraryScope library({"extra"});
  for (MusicContext context : {MusicContext::Menu, MusicContext::Flight, MusicContext::Idle}) {
    MusicList list = list_for(context);
    const Names builtins(builtin_music_tracks(context).begin(), builtin_music_tracks(context).end());
    EXPECT_EQ(music_playable_list(list, context), builtins);
    EXPECT_FALSE(music_track_enabled(list, context, "extra"));

    music_set_track_enabled(list, context, "extra", true);
    music_set_track_enabled(list, context, "extra", true);  // once on is on; no second entry
    EXPECT_EQ(list.on, Names{"extra"});
    EXPECT_EQ(music_playable_list(list, context).back(), "extra");

    music_set_track_enabled(list, context, builtins.front(), false);
    EXPECT_EQ(list.off, Names{builtins.front()});
    EXPECT_FALSE(music_track_enabled(list, context, builtins.front()));
    // With the first built-in off, the playable list starts at the second one.
    EXPECT_EQ(music_playable_list(list, context).front(), builtins[1]);

    music_set_track_enabled(list, context, builtins.front(), true);
    music_set_track_enabled(list, context, "extra", false);
    EXPECT_TRUE(list.off.empty());
    EXPECT_TRUE(list.on.empty());
  }
}

// `first` rotates the playable list so it starts at that track and wraps around. For example,
// hold_the_line_theme gives hold, nightfall, left_turn, menu. If that track is switched off, the
// list stays in plain order.
TEST(MusicPlaylists, FirstTrackTurnsTheListOnlyWhenItPlays) {
  MusicList menu = list_for(MusicContext::Menu);
  menu.first = "left_turn_theme";
  EXPECT_EQ(music_playable_list(menu, MusicContext::Menu),
            (Names{"left_turn_theme", "menu_theme", "hold_the_line_theme", "nightfall_run_theme"}));
  menu.first = "hold_the_line_theme";
  EXPECT_EQ(music_playable_list(menu, MusicContext::Menu),
            (Names{"hold_the_line_theme", "nightfall_run_theme", "left_turn_theme", "menu_theme"}));
  menu.first = "left_turn_theme";
  music_set_track_enabled(menu, MusicContext::Menu, "left_turn_theme", false);
  EXPECT_EQ(music_playable_list(menu, MusicContext::Menu),
            (Names{"menu_theme", "hold_the_line_theme", "nightfall_run_theme"}));

  // The mode only changes the walk, never the list.
  MusicList shuffled = list_for(MusicContext::Menu);
  shuffled.mode = PlaylistMode::Shuffle;
  MusicList repeating = shuffled;
  repeating.mode = PlaylistMode::RepeatOne;
  // Shuffle and RepeatOne give the same playable list, so the mode is left for the player's walk.
  EXPECT_EQ(music_playable_list(shuffled, MusicContext::Menu), music_playable_list(repeating, MusicContext::Menu));

  // Nothing enabled: an empty list, whatever the first track.
  MusicList none = list_for(MusicContext::Menu);
  none.first = "menu_theme";
  for (std::string_view name : builtin_music_tracks(MusicContext::Menu)) {
    music_set_track_enabled(none, MusicContext::Menu, name, false);
  }
  // With every track switched off the list is empty, even though `first` names one of them.
  EXPECT_TRUE(music_playable_list(none, MusicContext::Menu).empty());
}

// The target is index + offset, kept in 64 bits so that 0 + INT32_MIN stays exact. A move happens
// only when both the index and the target fall within the menu's four tracks. A refused move
// leaves the stored order empty.
TEST(MusicPlaylists, MoveSwapsWithinTheOrderAndRefusesItsEdges) {
  struct Case {
    std::size_t index;
    std::int32_t offset;
    bool moved;
    std::int64_t target;
  };
  const Case cases[] = {
      {0, -1, false, -1},
      {3, 1, false, 4},
      {4, -1, false, 3},  // the index itself is outside
      {0, std::numeric_limits<std::int32_t>::min(), false, std::numeric_limits<std::int32_t>::min()},
      {1, 1, true, 2},
      {3, -3, true, 0},
  };
  for (const Case& c : cases) {
    MusicList menu = list_for(MusicContext::Menu);
    const MusicMove move = music_move_track(menu, MusicContext::Menu, c.index, c.offset);
    EXPECT_EQ(move.moved, c.moved) << c.index << " " << c.offset;
    EXPECT_EQ(move.target, c.target) << c.index << " " << c.offset;
    if (!c.moved) {
      EXPECT_TRUE(menu.order.empty());
    }
  }
  MusicList menu = list_for(MusicContext::Menu);
  // Moving index 1 by +1 swaps hold_the_line_theme and nightfall_run_theme and writes out the
  // whole four-track order.
  ASSERT_TRUE(music_move_track(menu, MusicContext::Menu, 1, 1).moved);
  EXPECT_EQ(menu.order, (Names{"menu_theme", "nightfall_run_theme", "hold_the_line_theme", "left_turn_theme"}));
}

TEST(MusicPlaylists, TrackTableRows) {
  const auto hold = music_track_info("hold_the_line_theme");
  ASSERT_TRUE(hold.has_value());
  EXPECT_EQ(hold->title, "Hold the Line");
  // The suffix is compared byte for byte, exactly as the table stores it.
  EXPECT_EQ(hold->suffix, " \xC2\xB7 Main theme");
  EXPECT_EQ(hold->length_s, 116u);
  EXPECT_TRUE(hold->vocal);
  const auto battle = music_track_info("battle_theme");
  ASSERT_TRUE(battle.has_value());
  // For this row, title and suffix joined give the full display name.
  EXPECT_EQ(std::string(battle->title) + std::string(battle->suffix), "Left Turn (Instrumental)");
  EXPECT_FALSE(battle->vocal);
  // Every built-in of every context has a row; matching is exact.
  for (MusicContext context : {MusicContext::Menu, MusicContext::Flight, MusicContext::Idle}) {
    for (std::string_view name : builtin_music_tracks(context)) EXPECT_TRUE(music_track_info(name)) << name;
  }
  // Matching is case-sensitive, and the empty name has no row.
  EXPECT_FALSE(music_track_info("Battle_theme"));
  EXPECT_FALSE(music_track_info(""));
}

// Publishing nullopt clears each shared value, so a later read returns nothing.
TEST(MusicShared, ValuesCopyInAndOutAndCommandsDrainInOrder) {
  publish_music_now_playing(MusicPlayback{"menu_theme", 3.5f, 172.0f, false});
  EXPECT_EQ(music_now_playing(), (MusicPlayback{"menu_theme", 3.5f, 172.0f, false}));
  publish_music_now_playing(std::nullopt);
  EXPECT_FALSE(music_now_playing());
  publish_music_resume_point(MusicPlayback{"idle_theme", 1.0f, 164.0f, true});
  EXPECT_EQ(music_resume_point()->track, "idle_theme");
  publish_music_resume_point(std::nullopt);
  EXPECT_FALSE(music_resume_point());

  // Drains anything left by earlier tests, so only the three commands below are counted.
  take_music_commands();
  queue_music_command({MusicCommand::Kind::Skip, {}});
  queue_music_command({MusicCommand::Kind::Play, "battle_theme"});
  queue_music_command({MusicCommand::Kind::TogglePause, {}});
  const auto taken = take_music_commands();
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].kind, MusicCommand::Kind::Skip);
  EXPECT_EQ(taken[1], (MusicCommand{MusicCommand::Kind::Play, "battle_theme"}));
  EXPECT_EQ(taken[2].kind, MusicCommand::Kind::TogglePause);
  // Taking the commands empties the queue, so a second take finds nothing.
  EXPECT_TRUE(take_music_commands().empty());
}

// music_whole_seconds truncates toward zero. Negatives, NaN and -inf become 0, and anything past
// the 32-bit range, including +inf, becomes 4294967295.
TEST(MusicShared, ResumePointStoredInWholeSecondsOnlyWhenItChanges) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::pair<float, std::uint32_t> seconds[] = {
      {12.9f, 12}, {0.4f, 0}, {-3.0f, 0}, {nan, 0}, {1e30f, 4294967295u}, {inf, 4294967295u}, {-inf, 0}};
  for (const auto& [position, whole] : seconds) EXPECT_EQ(music_whole_seconds(position), whole) << position;

  MusicSettings settings;
  // store_music_resume_point returns true only when the stored point changes. 42.7 stores 42 s,
  // and 42.1 also rounds down to 42, so the second call stores nothing.
  EXPECT_FALSE(store_music_resume_point(settings, std::nullopt));
  EXPECT_TRUE(store_music_resume_point(settings, MusicPlayback{"menu_theme", 42.7f, 172.0f, false}));
  EXPECT_EQ(settings.resume_track, "menu_theme");
  EXPECT_EQ(settings.resume_s, 42u);
  EXPECT_FALSE(store_music_resume_point(settings, MusicPlayback{"menu_theme", 42.1f, 172.0f, false}));
  settings.resume = false;
  // With `resume` off nothing is stored, so the earlier track stays.
  EXPECT_FALSE(store_music_resume_point(settings, MusicPlayback{"idle_theme", 5.0f, 164.0f, false}));
  EXPECT_EQ(settings.resume_track, "menu_theme");
}

}  // namespace audio_music_playlists_test
}  // namespace hv::client
