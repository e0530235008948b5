#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "hv_client/audio/music_director.hpp"
#include "hv_client/audio/music_playlists.hpp"
#include "hv_client/audio/music_shared.hpp"
#include "hv_client/tests/audio/recording_music_engine.hpp"

namespace hv::client {
namespace audio_music_director_test {
namespace {

using Names = std::vector<std::string>;
using testing::RecordingMusicEngine;

constexpr float kFrame = 0.1f;

// A director whose engine knows every built-in track at the given length.
struct DirectorRig {
  RecordingMusicEngine engine;
  MusicDirector director;
  MusicFrame frame{kFrame, true, false, 1.0f, 1.0f, 1.0f, 0.0};

  explicit DirectorRig(double length_s = 20.0) {
    take_music_commands();
    for (MusicContext context : {MusicContext::Menu, MusicContext::Flight, MusicContext::Idle}) {
      for (std::string_view name : builtin_music_tracks(context)) engine.lengths[std::string(name)] = length_s;
    }
  }
  void apply(const MusicSettings& settings) { apply_music_settings(director, engine, settings); }
  void update(int frames = 1) {
    for (int i = 0; i < frames; ++i) music_director_update(director, engine, frame);
  }
  std::string menu_track() const {
    return director.menu_group ? engine.groups.at(*director.menu_group).track : std::string();
  }
};

MusicSettings menu_gap(std::uint32_t gap_s) {
  MusicSettings settings;
  settings.lists[0].gap_s = gap_s;
  return settings;
}

}  // namespace

TEST(MusicDirector, SkipInTheGapStartsTheNextTrackOnTheNextFrame) {
  DirectorRig rig(2.0);
  rig.apply(menu_gap(15));
  rig.update();
  EXPECT_EQ(rig.menu_track(), "menu_theme");
  rig.update(21);  // past its 2 s
  EXPECT_FALSE(rig.director.menu_group);
  EXPECT_FALSE(rig.director.menu.playing);
  rig.update(10);
  EXPECT_FALSE(rig.director.menu_group);  // still in the gap
  queue_music_command({MusicCommand::Kind::Skip, {}});
  rig.update();
  EXPECT_EQ(rig.menu_track(), "hold_the_line_theme");

  // Skip while it plays ends it without a gap: the next track starts on the frame after.
  queue_music_command({MusicCommand::Kind::Skip, {}});
  rig.update();
  EXPECT_FALSE(rig.director.menu_group);
  rig.update();
  EXPECT_EQ(rig.menu_track(), "nightfall_run_theme");

  // With the menu closed the same command skips the flight player.
  rig.frame.menu_open = false;
  rig.frame.flight_music_allowed = true;
  rig.update();
  ASSERT_TRUE(rig.director.flight_group);
  EXPECT_EQ(rig.engine.groups.at(*rig.director.flight_group).track, "battle_theme");
  queue_music_command({MusicCommand::Kind::Skip, {}});
  rig.update(2);
  EXPECT_EQ(rig.engine.groups.at(*rig.director.flight_group).track, "menu_theme");
  EXPECT_EQ(music_now_playing()->track, "menu_theme");
  EXPECT_EQ(rig.director.menu.index, 2u);
}

TEST(MusicDirector, RemovingThePlayingTrackSkipsToTheOneInItsPlace) {
  DirectorRig rig(30.0);
  MusicSettings settings = menu_gap(0);
  rig.apply(settings);
  rig.update();
  queue_music_command({MusicCommand::Kind::Skip, {}});
  rig.update(2);
  ASSERT_EQ(rig.menu_track(), "hold_the_line_theme");
  music_set_track_enabled(settings.lists[0], MusicContext::Menu, "hold_the_line_theme", false);
  rig.apply(settings);
  rig.update();
  EXPECT_FALSE(rig.director.menu_group);
  rig.update();
  EXPECT_EQ(rig.menu_track(), "nightfall_run_theme");
}

TEST(MusicDirector, ResumePointAppliesOnceAndNotNearTheTrackEnd) {
  struct Case {
    const char* track;
    std::uint32_t seconds;
    bool resume_on;
    bool applied;
  };
  const Case cases[] = {
      {"nightfall_run_theme", 160, true, true},
      {"nightfall_run_theme", 169, true, false},  // 3 s before the end of 172
      {"nightfall_run_theme", 167, true, false},  // exactly 5 s: not more than the margin
      {"nightfall_run_theme", 160, false, false},
      {"battle_theme", 10, true, false},  // not in the menu's list
  };
  for (const Case& c : cases) {
    DirectorRig rig(172.0);
    MusicSettings settings;
    settings.resume_track = c.track;
    settings.resume_s = c.seconds;
    settings.resume = c.resume_on;
    rig.apply(settings);
    rig.update();
    const auto& group = rig.engine.groups.at(*rig.director.menu_group);
    EXPECT_EQ(group.track, c.applied ? c.track : "menu_theme") << c.seconds;
    EXPECT_EQ(group.seek.has_value(), c.applied) << c.seconds;
    if (c.applied) {
      EXPECT_EQ(*group.seek, c.seconds);
      EXPECT_FLOAT_EQ(music_resume_point()->position_s, static_cast<float>(c.seconds));
      EXPECT_FALSE(rig.director.menu.start_at);
    }
  }
  // A second application never resumes.
  DirectorRig rig(172.0);
  rig.apply(MusicSettings{});
  MusicSettings later;
  later.resume_track = "left_turn_theme";
  later.resume_s = 10;
  rig.apply(later);
  rig.update();
  EXPECT_EQ(rig.menu_track(), "menu_theme");
}

TEST(MusicDirector, PauseFreezesEveryMusicAndResumesTheSameVoices) {
  DirectorRig rig(40.0);
  MusicSettings settings = menu_gap(0);
  settings.crossfade_s = 10;
  rig.apply(settings);
  rig.frame.menu_level = 0.0f;  // menu music unheard, so idle music may play beside it
  rig.director.input_idle_s = 61.0f;
  rig.update(305);  // into the crossfade from menu_theme (at 30 s) to the next
  ASSERT_TRUE(rig.director.fading);
  ASSERT_TRUE(rig.director.idle_group);
  const auto groups = rig.engine.live_tracks();
  EXPECT_EQ(groups, (Names{"menu_theme", "idle_theme", "hold_the_line_theme"}));

  const float elapsed = rig.director.menu.elapsed;
  const float left = rig.director.fading->left_s;
  const float idle_elapsed = rig.director.idle_elapsed;
  queue_music_command({MusicCommand::Kind::TogglePause, {}});
  rig.update(50);
  for (const auto& [id, group] : rig.engine.groups) {
    if (!group.released) {
      EXPECT_TRUE(group.paused) << group.track;
    }
  }
  EXPECT_EQ(rig.director.menu.elapsed, elapsed);
  EXPECT_EQ(rig.director.fading->left_s, left);
  EXPECT_EQ(rig.director.idle_elapsed, idle_elapsed);
  EXPECT_TRUE(music_resume_point()->paused);

  // A skip while paused starts nothing audible: the new track waits paused.
  queue_music_command({MusicCommand::Kind::Skip, {}});
  rig.update(2);
  ASSERT_TRUE(rig.director.menu_group);
  EXPECT_TRUE(rig.engine.groups.at(*rig.director.menu_group).paused);
  const auto paused_groups = rig.engine.live_tracks();

  queue_music_command({MusicCommand::Kind::TogglePause, {}});
  rig.update();
  EXPECT_EQ(rig.engine.live_tracks(), paused_groups);  // the same voices, none new
  for (const auto& [id, group] : rig.engine.groups) {
    if (!group.released) {
      EXPECT_FALSE(group.paused) << group.track;
    }
  }
  EXPECT_GT(rig.director.menu.elapsed, 0.0f);
}

TEST(MusicDirector, PlayCommandPlaysAKnownTrackOnceThenTheListGoesOn) {
  DirectorRig rig(5.0);
  rig.apply(menu_gap(15));
  rig.update();
  queue_music_command({MusicCommand::Kind::TogglePause, {}});
  queue_music_command({MusicCommand::Kind::Play, "not_loaded"});
  rig.update();
  EXPECT_TRUE(rig.director.paused);  // not even un-paused
  EXPECT_EQ(rig.menu_track(), "menu_theme");
  EXPECT_EQ(rig.engine.groups.size(), 1u);

  rig.engine.lengths["extra"] = 1.0;
  queue_music_command({MusicCommand::Kind::Play, "extra"});
  rig.update();
  EXPECT_FALSE(rig.director.paused);
  EXPECT_EQ(rig.menu_track(), "extra");
  EXPECT_EQ(music_now_playing()->track, "extra");
  rig.update(12);
  // After it the list resumes at the same place with no gap.
  EXPECT_EQ(rig.menu_track(), "menu_theme");
  EXPECT_EQ(rig.director.menu.index, 0u);
}

TEST(MusicDirector, TrimsAndLevelsMakeTheGroupGain) {
  DirectorRig rig(100.0);
  MusicSettings settings;
  settings.trim_db["menu_theme"] = -6;
  rig.apply(settings);
  rig.frame.menu_level = 0.5f;
  rig.frame.duck_gain = 0.5f;
  rig.update(10);
  EXPECT_NEAR(rig.engine.groups.at(*rig.director.menu_group).gain, 0.501187f * 0.25f, 1e-6f);
  // The last 3 s fade out when there is no crossfade; levels out of range count within 0..1.
  rig.frame.menu_level = std::numeric_limits<float>::quiet_NaN();
  rig.update();
  EXPECT_EQ(rig.engine.groups.at(*rig.director.menu_group).gain, 0.0f);
  rig.frame.menu_level = 7.0f;
  rig.frame.duck_gain = 1.0f;
  rig.director.menu.elapsed = 98.4f;
  rig.update();
  EXPECT_NEAR(rig.engine.groups.at(*rig.director.menu_group).gain, 0.501187f * 0.5f, 1e-5f);
}

TEST(MusicDirector, IdleMusicWaitsForAMinuteWithoutInputAndYieldsToHeardMusic) {
  DirectorRig rig(3.0);
  MusicSettings settings;
  settings.lists[2].off = {"menu_theme", "hold_the_line_theme", "nightfall_run_theme", "left_turn_theme"};
  rig.apply(settings);
  rig.frame.menu_open = false;
  rig.frame.menu_level = 0.0f;
  rig.frame.flight_level = 0.0f;
  rig.update(599);
  EXPECT_FALSE(rig.director.idle_group);
  rig.update(2);
  ASSERT_TRUE(rig.director.idle_group);
  EXPECT_EQ(rig.director.idle_track, "idle_theme");
  rig.update(31);  // the 3 s track ends; the next of the round robin follows
  EXPECT_EQ(rig.director.idle_track, "battle_theme");
  EXPECT_NEAR(rig.director.idle_level, 1.0f, 1e-6f);

  // Flight music heard: idle falls silent over 1.2 s, then its group goes.
  rig.frame.flight_music_allowed = true;
  rig.frame.flight_level = 1.0f;
  rig.update();
  EXPECT_TRUE(rig.director.flight.playing);
  rig.update(13);
  EXPECT_FALSE(rig.director.idle_group);
  EXPECT_EQ(rig.director.idle_level, 0.0f);
}

}  // namespace audio_music_director_test
}  // namespace hv::client
