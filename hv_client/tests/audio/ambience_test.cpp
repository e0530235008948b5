/*
 * Tests the client's ambient sound logic: the battle scheduler's boom and chatter timing for a
 * given count of nearby ships, the atmosphere update's hull thuds, strain creaks and bed fades,
 * and radar contact detection. Each test steps one state object through fixed time steps and
 * compares the one-shot sound names it emits, or its fade levels, against expected values. The
 * helpers below keep every step equal so that times and levels follow directly from the step
 * counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/audio/ambience.hpp"

namespace hv::client {
namespace audio_ambience_test {
namespace {

// One millisecond per step, so each first time is known to within the 0.002 s the tests allow.
constexpr float kStep = 0.001f;

// An optional stays empty if that sound never comes within the stepped time.
struct FirstTimes {
  std::optional<double> boom;
  std::optional<double> chatter;
};

// When the first boom and the first chatter come, stepping `nearby` ships in 1 ms steps.
FirstTimes first_battle_sounds(std::size_t nearby, double until_s) {
  BattleScheduler battle;
  FirstTimes first;
  // Truncated toward zero, so no step runs past until_s.
  const int steps = static_cast<int>(until_s / kStep);
  for (int i = 1; i <= steps; ++i) {
    OneShots out;
    battle_atmosphere_step(battle, nearby, kStep, out);
    for (std::string_view name : out.list()) {
      // The `!first.boom` check keeps only the earliest step, ignoring later booms.
      if (name.starts_with("battle_boom") && !first.boom) first.boom = i * kStep;
      if (name.starts_with("battle_chatter") && !first.chatter) first.chatter = i * kStep;
    }
  }
  return first;
}

// The baseline the tests change one field of: cockpit view, in flight, own ship alive.
AmbienceInput flying(float intensity) {
  AmbienceInput in;
  in.intensity = intensity;
  in.view = AudioViewKind::cockpit;
  in.in_flight = true;
  in.own_alive = true;
  return in;
}

// Sounds of `frames` frames of `dt` each, every one with `in`.
std::vector<std::string> run(AmbienceState& state, const AmbienceInput& in, int frames, float dt) {
  // Collects every one-shot name over all frames, always with the arena bed.
  std::vector<std::string> heard;
  for (int i = 0; i < frames; ++i) {
    for (std::string_view name : atmosphere_update(state, in, "space_bed_arena", dt).sounds.list()) {
      heard.emplace_back(name);
    }
  }
  return heard;
}

}  // namespace

TEST(BattleAtmosphere, TheMoreShipsNearTheSoonerBoomsAndChatterCome) {
  const FirstTimes one = first_battle_sounds(1, 30.0);
  ASSERT_TRUE(one.boom && one.chatter);
  // One ship: first boom near 13.07 s, first chatter near 23.52 s; six and nine ships both give 6
  // s and 10 s.
  EXPECT_NEAR(*one.boom, 13.06546, 0.002);
  EXPECT_NEAR(*one.chatter, 23.52137, 0.002);
  for (std::size_t ships : {6u, 9u}) {
    const FirstTimes busy = first_battle_sounds(ships, 12.0);
    ASSERT_TRUE(busy.boom && busy.chatter);
    EXPECT_NEAR(*busy.boom, 6.0, 0.002);
    EXPECT_NEAR(*busy.chatter, 10.0, 0.002);
  }
}

TEST(BattleAtmosphere, BoomsAlternateAndAnEmptySkyDisarms) {
  BattleScheduler battle;
  std::vector<std::string> heard;
  // 1900 steps of 10 ms: booms at 6, 12 and 18 s, chatter at 10 s, and the boom names alternate a,
  // b, a.
  for (int i = 0; i < 1900; ++i) {  // 19 s: booms every 6 s, chatter every 10 s
    OneShots out;
    battle_atmosphere_step(battle, 6, 0.01f, out);
    for (std::string_view name : out.list()) heard.emplace_back(name);
  }
  EXPECT_EQ(heard,
            (std::vector<std::string>{"battle_boom_a", "battle_chatter_a", "battle_boom_b", "battle_boom_a"}));
  OneShots out;
  // With no ships nearby, both timers are disarmed and nothing is emitted.
  battle_atmosphere_step(battle, 0, 0.01f, out);
  EXPECT_FALSE(battle.boom_armed || battle.chatter_armed);
  EXPECT_EQ(out.count, 0u);
}

TEST(Atmosphere, HullThudsNeedTwoSecondsBetweenHits) {
  AmbienceState state;
  // 180 frames of 1/60 s is 3 s calm; the second hit comes 1 s after the first and makes no thud.
  run(state, flying(0.2f), 180, 1.0f / 60.0f);  // 3 s calm
  std::vector<std::string> heard;
  for (int hit = 0; hit < 2; ++hit) {  // hits 1 s apart
    state.own_hit = true;
    for (const std::string& s : run(state, flying(0.2f), 60, 1.0f / 60.0f)) heard.push_back(s);
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"hull_thud_a"}));
  // 1.5 s more puts the next hit 2.5 s after the last one, and that hit thuds with the b name.
  run(state, flying(0.2f), 90, 1.0f / 60.0f);
  state.own_hit = true;
  EXPECT_EQ(run(state, flying(0.9f), 1, 1.0f / 60.0f), (std::vector<std::string>{"hull_thud_b"}));

  // Seen from outside the ship, a hit is not felt.
  AmbienceState outside;
  AmbienceInput detached = flying(0.2f);
  detached.view = AudioViewKind::detached;
  run(outside, detached, 180, 1.0f / 60.0f);
  outside.own_hit = true;
  EXPECT_TRUE(run(outside, detached, 1, 1.0f / 60.0f).empty());
}

TEST(Atmosphere, TwoRisesAboveTheStrainLineWithinEightSecondsCreakOnce) {
  AmbienceState state;
  // After 9 s of calm, 1 s high gives one creak; a second rise 1 s later is within 8 s and stays
  // silent.
  run(state, flying(0.2f), 9 * 60, 1.0f / 60.0f);
  std::vector<std::string> heard = run(state, flying(0.9f), 60, 1.0f / 60.0f);  // staying high: one creak
  for (const std::string& s : run(state, flying(0.2f), 60, 1.0f / 60.0f)) heard.push_back(s);
  for (const std::string& s : run(state, flying(0.9f), 60, 1.0f / 60.0f)) heard.push_back(s);
  EXPECT_EQ(heard, (std::vector<std::string>{"hull_creak_a"}));
  run(state, flying(0.2f), 8 * 60, 1.0f / 60.0f);
  EXPECT_EQ(run(state, flying(0.9f), 1, 1.0f / 60.0f), (std::vector<std::string>{"hull_creak_b"}));
}

TEST(Atmosphere, BedsFadeOverOneAndAHalfSecondsAndANewBedCrossfades) {
  AmbienceState state;
  AmbienceInput in = flying(0.0f);
  // 0.75 s of a 1.5 s fade is halfway: both beds are at 0.5.
  EXPECT_TRUE(atmosphere_update(state, in, "space_bed_arena", 0.75f).bed_changed);
  EXPECT_FLOAT_EQ(state.space_level, 0.5f);
  EXPECT_FLOAT_EQ(state.cockpit_level, 0.5f);
  atmosphere_update(state, in, "space_bed_arena", 0.75f);
  EXPECT_FLOAT_EQ(state.space_level, 1.0f);

  in.view = AudioViewKind::detached;  // the cabin goes quiet, space stays
  EXPECT_FALSE(atmosphere_update(state, in, "space_bed_arena", 0.75f).bed_changed);
  EXPECT_FLOAT_EQ(state.cockpit_level, 0.5f);
  EXPECT_FLOAT_EQ(state.space_level, 1.0f);

  // Changing bed after 0.3 s: the old bed fades to 1 − 0.3/1.5 = 0.8 and the new one rises to 0.2.
  EXPECT_TRUE(atmosphere_update(state, in, "space_bed_nebula", 0.3f).bed_changed);
  ASSERT_TRUE(state.fading);
  EXPECT_EQ(state.fading->name, "space_bed_arena");
  EXPECT_FLOAT_EQ(state.fading->level, 0.8f);
  EXPECT_FLOAT_EQ(state.space_level, 0.2f);
  atmosphere_update(state, in, "space_bed_nebula", 1.2f);
  // 1.2 s more brings the old bed to zero, and the fading slot is cleared.
  EXPECT_FALSE(state.fading);

  in.in_flight = false;  // the menu opens: both beds fade
  atmosphere_update(state, in, "space_bed_nebula", 1.5f);
  EXPECT_FLOAT_EQ(state.space_level, 0.0f);
  EXPECT_FLOAT_EQ(state.cockpit_level, 0.0f);
}

TEST(RadarContacts, AnEnemyBackWithinThreeSecondsIsNoNewContact) {
  RadarContactState state;
  // The first ship is never an enemy; only the second ship's flag and distance change. At 1200 m
  // the enemy counts as away, at 900 or 950 m as near.
  const auto step = [&](bool enemy, double distance, float dt) {
    const EnemyDistance ships[] = {{false, 10.0}, {enemy, distance}};
    return update_radar_contacts(state, ships, kRadarContactRangeM, dt);
  };
  EXPECT_TRUE(step(true, 900.0, 0.1f));
  EXPECT_FALSE(step(true, 800.0, 0.1f));
  EXPECT_FALSE(step(true, 1200.0, 1.0f));
  EXPECT_FALSE(step(true, 1200.0, 1.5f));
  EXPECT_FALSE(step(true, 950.0, 0.1f));  // away 2.5 s
  EXPECT_FALSE(step(true, 1200.0, 3.0f));
  EXPECT_FALSE(step(true, 1200.0, 0.5f));
  EXPECT_TRUE(step(true, 950.0, 0.1f));  // away 3.5 s
  // A ship that stops being an enemy (died, changed team) counts afresh when it is one again.
  EXPECT_FALSE(step(false, 950.0, 0.1f));
  EXPECT_TRUE(step(true, 950.0, 0.1f));
  // A NaN distance never gives a contact.
  EXPECT_FALSE(step(true, std::nan(""), 0.1f));
}

}  // namespace audio_ambience_test
}  // namespace hv::client
