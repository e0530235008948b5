#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "hv_client/audio/music_player.hpp"

namespace hv::client {
namespace audio_music_player_test {
namespace {

using Names = std::vector<std::string>;

MusicPlayer player_of(const Names& names, PlaylistMode mode, float gap_s) {
  MusicPlayer player;
  set_music_playlist(player, names, mode, gap_s);
  player.index = 0;
  return player;
}

// The indices the player walks to, one advance at a time.
std::vector<std::size_t> walk(MusicPlayer player, int steps) {
  std::vector<std::size_t> out;
  for (int i = 0; i < steps; ++i) {
    advance_music_player(player);
    out.push_back(player.index);
  }
  return out;
}

}  // namespace

TEST(MusicPlayer, ModesWalkThePlaylist) {
  using Walk = std::vector<std::size_t>;
  EXPECT_EQ(walk(player_of({"a", "b", "c"}, PlaylistMode::Shuffle, 0), 6), (Walk{2, 0, 1, 0, 2, 1}));
  EXPECT_EQ(walk(player_of({"a", "b"}, PlaylistMode::Shuffle, 0), 6), (Walk{1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(walk(player_of({"a"}, PlaylistMode::Shuffle, 0), 3), (Walk{0, 0, 0}));
  EXPECT_EQ(walk(player_of({"a", "b", "c"}, PlaylistMode::InOrder, 0), 4), (Walk{1, 2, 0, 1}));
  EXPECT_EQ(walk(player_of({"a", "b", "c"}, PlaylistMode::RepeatOne, 0), 2), (Walk{0, 0}));
  // Shuffle never repeats a track back to back over a longer walk.
  MusicPlayer many = player_of({"a", "b", "c", "d", "e"}, PlaylistMode::Shuffle, 0);
  for (int i = 0; i < 500; ++i) {
    const std::size_t before = many.index;
    advance_music_player(many);
    ASSERT_NE(many.index, before) << i;
    ASSERT_LT(many.index, 5u);
  }
}

TEST(MusicPlayer, PlaysTheGapAndCrossfadesOnlyLongTracks) {
  // 20 s with a 10 s crossfade: too short to crossfade; it ends and waits the gap.
  MusicPlayer player = player_of({"a", "b"}, PlaylistMode::InOrder, 5.0f);
  player.crossfade = 10.0f;
  ASSERT_EQ(music_player_tick(player, 0.0f, true, 20.0f, true), MusicTick::Start);
  for (int i = 0; i < 19; ++i) ASSERT_EQ(music_player_tick(player, 1.0f, true, 20.0f, true), MusicTick::Nothing) << i;
  EXPECT_EQ(music_player_tick(player, 1.0f, true, 20.0f, true), MusicTick::Stop);
  EXPECT_EQ(player.index, 1u);
  EXPECT_EQ(player.gap_countdown, 5.0f);
  EXPECT_EQ(music_player_tick(player, 4.0f, true, 20.0f, true), MusicTick::Nothing);
  EXPECT_EQ(music_player_tick(player, 4.0f, true, 20.0f, false), MusicTick::Nothing);  // may not start
  EXPECT_EQ(music_player_tick(player, 0.0f, true, 20.0f, true), MusicTick::Start);

  // 21 s: the crossfade comes 10 s before the end, to the next track, from its start.
  player.elapsed = 0.0f;
  EXPECT_EQ(music_player_tick(player, 10.5f, true, 21.0f, true), MusicTick::Nothing);
  EXPECT_EQ(music_player_tick(player, 0.5f, true, 21.0f, true), MusicTick::Crossfade);
  EXPECT_EQ(player.fading_out, "b");
  EXPECT_EQ(player.index, 0u);
  EXPECT_EQ(player.elapsed, 0.0f);
  EXPECT_TRUE(player.playing);

  // An unknown length ends the track at once; time that is not a number does not pass.
  EXPECT_EQ(music_player_tick(player, std::numeric_limits<float>::quiet_NaN(), true, 21.0f, true), MusicTick::Nothing);
  EXPECT_EQ(player.elapsed, 0.0f);
  EXPECT_EQ(music_player_tick(player, 0.1f, false, 0.0f, true), MusicTick::Stop);
}

TEST(MusicPlayer, SkipAndRequestedTrackEndWithoutAGap) {
  MusicPlayer player = player_of({"a", "b", "c"}, PlaylistMode::InOrder, 30.0f);
  ASSERT_EQ(music_player_tick(player, 0.0f, true, 100.0f, true), MusicTick::Start);
  player.skip_requested = true;
  player.no_gap = true;
  EXPECT_EQ(music_player_tick(player, 0.1f, true, 100.0f, true), MusicTick::Stop);
  EXPECT_EQ(player.index, 1u);
  EXPECT_EQ(music_player_tick(player, 0.1f, true, 100.0f, true), MusicTick::Start);

  // A requested track plays once in the list's place; the list goes on at the same index, no gap.
  player.requested = "zzz";
  player.elapsed = 0.0f;
  EXPECT_EQ(music_current_track(player), "zzz");
  EXPECT_EQ(music_player_tick(player, 5.0f, true, 4.0f, true), MusicTick::Stop);
  EXPECT_FALSE(player.requested);
  EXPECT_EQ(player.index, 1u);
  EXPECT_EQ(music_player_tick(player, 0.0f, true, 100.0f, true), MusicTick::Start);
  EXPECT_EQ(music_current_track(player), "b");
}

TEST(MusicPlayer, NewPlaylistKeepsTheCurrentTrackOrSkipsARemovedOne) {
  MusicPlayer player = player_of({"a", "b", "c", "d"}, PlaylistMode::InOrder, 0.0f);
  player.index = 2;
  // The same track found at its new place.
  set_music_playlist(player, Names{"c", "a", "b"}, PlaylistMode::InOrder, 0.0f);
  EXPECT_EQ(player.index, 0u);
  EXPECT_FALSE(player.skip_requested);

  // Playing "b" at index 1 of a, b, c, d; it goes: skipped, and the track in its place is next.
  struct Case {
    Names next;
    std::size_t playing_index;
    std::optional<std::string> then;
  };
  const Case cases[] = {
      {{"a", "c", "d"}, 1, "c"},
      {{"c", "d"}, 1, "d"},  // min(2, 1) - 1 = 0, so the step lands on index 1
      {{"a"}, 3, "a"},       // the list got shorter than the old index
      {{"x", "y"}, 0, "x"},  // the first removed: from the end, the step wraps to the start
      {{}, 1, std::nullopt}, // nothing left: no index to stand on, nothing current
  };
  for (const Case& c : cases) {
    MusicPlayer p = player_of({"a", "b", "c", "d"}, PlaylistMode::InOrder, 10.0f);
    p.index = c.playing_index;
    ASSERT_EQ(music_player_tick(p, 0.0f, true, 50.0f, true), MusicTick::Start);
    set_music_playlist(p, c.next, PlaylistMode::InOrder, 10.0f);
    EXPECT_TRUE(p.skip_requested);
    EXPECT_LE(p.index, c.next.empty() ? 0u : c.next.size() - 1);
    EXPECT_EQ(music_player_tick(p, 0.1f, true, 50.0f, true), MusicTick::Stop);
    const auto now = music_current_track(p);
    EXPECT_EQ(now ? std::optional<std::string>(std::string(*now)) : std::nullopt, c.then) << c.next.size();
    // An empty list starts nothing.
    if (c.next.empty()) {
      EXPECT_EQ(music_player_tick(p, 100.0f, true, 50.0f, true), MusicTick::Nothing);
    }
  }

  // A shorter gap cuts a running countdown; a longer one leaves it.
  MusicPlayer waiting = player_of({"a"}, PlaylistMode::InOrder, 90.0f);
  waiting.gap_countdown = 80.0f;
  set_music_playlist(waiting, Names{"a"}, PlaylistMode::InOrder, 15.0f);
  EXPECT_EQ(waiting.gap_countdown, 15.0f);
  set_music_playlist(waiting, Names{"a"}, PlaylistMode::InOrder, 600.0f);
  EXPECT_EQ(waiting.gap_countdown, 15.0f);
}

}  // namespace audio_music_player_test
}  // namespace hv::client
