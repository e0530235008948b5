#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv_audio/announcer/announcer.hpp"

namespace hv::audio {
namespace announcer_detector_test {
namespace {

// Runs one frame and gives its events joined by spaces.
std::string detector_frame(AnnouncerDetector& d, const AnnouncerSnapshot& s, float dt = 0.1f,
                           std::array<float, 4> draws = {1, 1, 1, 1}, float quiet_s = 100.0f) {
  AnnouncerDraws frame_draws{draws};
  std::vector<std::string_view> events;
  detect_announcer_events(d, s, dt, frame_draws, quiet_s, events);
  std::string out;
  for (std::string_view e : events) out += (out.empty() ? "" : " ") + std::string(e);
  return out;
}

// The own pilot (id 1, team 1), an ally (2) and an enemy (3), all alive, no kills.
AnnouncerSnapshot detector_snapshot() {
  AnnouncerSnapshot s;
  s.match_id = 5;
  s.team_scores = {0, 0};
  s.pilots = {{1, 0, 1, true, true, true}, {2, 0, 1, true, true, false}, {3, 0, 2, true, true, false}};
  return s;
}

TEST(AnnouncerDetector, FirstBloodOnlyForTheFirstKillSeenInTheMatch) {
  for (std::size_t killer : {0u, 1u, 2u}) {
    AnnouncerDetector d;
    AnnouncerSnapshot s = detector_snapshot();
    EXPECT_EQ(detector_frame(d, s), "");
    s.pilots[killer].kills = 1;
    const char* expected[] = {"first_blood_you", "first_blood_ally", "first_blood_enemy"};
    EXPECT_EQ(detector_frame(d, s), expected[killer]);
    s.pilots[2].kills += 1;
    EXPECT_EQ(detector_frame(d, s), "");
  }
  // Joining where a kill was already made: no first blood, then or later.
  AnnouncerDetector d;
  AnnouncerSnapshot s = detector_snapshot();
  s.pilots[2].kills = 2;
  EXPECT_EQ(detector_frame(d, s), "");
  s.pilots[0].kills = 1;
  EXPECT_EQ(detector_frame(d, s), "");
  // A pilot joining later with kills counts them from then on.
  s.pilots.push_back({9, 4, 2, true, true, false});
  EXPECT_EQ(detector_frame(d, s), "");
  EXPECT_EQ(d.total_kills, 3u);
}

TEST(AnnouncerDetector, StreaksDeathsAndHull) {
  AnnouncerDetector d;
  AnnouncerSnapshot s = detector_snapshot();
  s.pilots[2].kills = 1;
  detector_frame(d, s);
  s.pilots[0].kills = 2;
  EXPECT_EQ(detector_frame(d, s), "");
  s.pilots[0].kills = 5;  // 2 to 5 at once: the larger streak only
  EXPECT_EQ(detector_frame(d, s), "kill_streak_5");

  s.hull = 0.2f;
  EXPECT_EQ(detector_frame(d, s), "hull_critical");
  s.hull = 0.25f;
  EXPECT_EQ(detector_frame(d, s), "");
  s.hull = 0.3f;
  EXPECT_EQ(detector_frame(d, s), "");
  s.hull = 0.1f;
  EXPECT_EQ(detector_frame(d, s), "hull_critical");
  s.pilots[0].alive = false;
  s.pilots[1].alive = false;
  EXPECT_EQ(detector_frame(d, s), "player_death teammate_down");
  s.pilots[0].alive = true;
  s.hull = 0.2f;
  EXPECT_EQ(detector_frame(d, s), "hull_critical");
  s.pilots[0].kills = 8;
  EXPECT_EQ(detector_frame(d, s), "kill_streak_3");
}

TEST(AnnouncerDetector, MissilesEdgeAndIdle) {
  AnnouncerDetector d;
  AnnouncerSnapshot s = detector_snapshot();
  detector_frame(d, s);
  s.near_edge = true;
  s.locked_on = true;
  EXPECT_EQ(detector_frame(d, s), "map_edge missile_lock_on_you");
  EXPECT_EQ(detector_frame(d, s), "");
  s.missile_incoming = true;
  EXPECT_EQ(detector_frame(d, s), "missile_incoming");
  // Gone after a hit: no evasion.
  s.missile_incoming = false;
  s.hull = 0.9f;
  EXPECT_EQ(detector_frame(d, s, 1.0f), "");
  s.missile_incoming = true;
  EXPECT_EQ(detector_frame(d, s, 1.0f), "missile_incoming");
  s.missile_incoming = false;
  EXPECT_EQ(detector_frame(d, s, 1.0f), "missile_evaded");

  s.afk_s = 25.0f;
  EXPECT_EQ(detector_frame(d, s, 1.0f), "idle_afk");
  EXPECT_EQ(detector_frame(d, s, 59.0f), "");
  EXPECT_EQ(detector_frame(d, s, 1.0f), "idle_afk");
  s.warmup_s = 3.0;  // not while the match is not live
  d.afk_last = -100.0f;
  EXPECT_EQ(detector_frame(d, s, 1.0f), "warmup_open");
}

TEST(AnnouncerDetector, WithoutOwnPilotNothingChanges) {
  AnnouncerDetector d;
  AnnouncerSnapshot s = detector_snapshot();
  s.hull = 0.5f;
  detector_frame(d, s, 2.0f);
  AnnouncerSnapshot other = detector_snapshot();
  other.match_id = 99;
  other.pilots[0].own = false;
  other.pilots[2].kills = 4;
  EXPECT_EQ(detector_frame(d, other, 5.0f), "");
  EXPECT_EQ(d.match_id, 5u);
  EXPECT_FLOAT_EQ(d.match_time, 2.0f);
  EXPECT_FLOAT_EQ(d.prev_hull, 0.5f);
  EXPECT_EQ(d.seen[2].kills, 0u);
}

TEST(AnnouncerDetector, CommentaryTakesEachTopicOnceByChance) {
  AnnouncerDetector d;
  AnnouncerSnapshot s = detector_snapshot();
  s.calm_s = 30.0f;
  s.black_hole_count = 3;
  detector_frame(d, s);
  // Draws come last first: the long form's chance, then the short form's.
  EXPECT_EQ(detector_frame(d, s, 44.0f), "");
  EXPECT_EQ(detector_frame(d, s, 1.0f, {1, 1, 0.59f, 0.9f}), "react_black_hole");
  // Not again within 90 s, and the topic is used up.
  EXPECT_EQ(detector_frame(d, s, 89.0f, {0, 0, 0, 0}), "");
  s.pilots[2].kills = 1;
  detector_frame(d, s, 0.1f);
  s.team_scores = {0, 6};
  // Too soon after a line.
  EXPECT_EQ(detector_frame(d, s, 45.0f, {0, 0, 0, 0}, 9.0f), "");
  EXPECT_EQ(detector_frame(d, s, 1.0f, {1, 1, 1, 0.1f}), "speech_behind");
  EXPECT_EQ(d.commentary_count, 2u);
  s.team_scores = {30, 0};
  EXPECT_EQ(detector_frame(d, s, 200.0f, {0, 0, 0, 0}), "");
}

TEST(AnnouncerDetector, CommentaryShortFormMissesAboveItsChance) {
  AnnouncerDetector d;
  AnnouncerSnapshot s = detector_snapshot();
  s.calm_s = 30.0f;
  s.black_hole_count = 5;
  detector_frame(d, s);
  EXPECT_EQ(detector_frame(d, s, 45.0f, {1, 1, 0.6f, 0.5f}), "");
  EXPECT_TRUE(d.topics_used & (1u << 8));
  EXPECT_EQ(d.commentary_count, 0u);
}

}  // namespace
}  // namespace announcer_detector_test
}  // namespace hv::audio
