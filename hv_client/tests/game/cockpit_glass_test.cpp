/*
 * Tests the cockpit glass effects, which live in a CockpitGlassState. update_cockpit_effect_state
 * advances it by one frame step from a CockpitGlassInput: the fog and ripple timers run from 0 and
 * rest at -1, and levels such as droplets, dust and cracks move toward what the input asks for.
 * cockpit_effect_params packs the state into sixteen floats, where slots 12 and 13 hold the fog
 * and ripple strengths actually shown. effect_stage_preset overwrites the state with a named
 * preset. The tests step at 60 frames a second, so frame counts convert to seconds by dividing by
 * 60.
 */
#include "hv_client/game/cockpit_glass.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

namespace hv::client {
namespace game_cockpit_glass_test {
namespace {

// One frame at 60 Hz, so 132 frames are 2.2 s and 24 frames are 0.4 s.
constexpr float kDt = 1.0f / 60.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Runs `frames` updates with the same input (whose one-shot parts only the first one sees).
void run(CockpitGlassState& s, int frames, CockpitGlassInput in) {
  // The one-shot fields are cleared after the first frame; otherwise a ripple, crack or respawn
  // would restart its timer on every frame of the run.
  for (int k = 0; k < frames; ++k) {
    update_cockpit_effect_state(s, kDt, in);
    in.ripple_point.reset();
    in.crack_event.reset();
    in.respawned = false;
  }
}

// Slot 12 is the fog strength shown and slot 13 the ripple strength shown, both 0 while their
// timer rests at -1.
float fog_shown(const CockpitGlassState& s) { return cockpit_effect_params(s)[12]; }
float ripple_shown(const CockpitGlassState& s) { return cockpit_effect_params(s)[13]; }

TEST(CockpitGlass, RespawnFogShowsFullyFor2_2SecondsAndIsGoneAt3) {
  CockpitGlassState s;
  CockpitGlassInput respawn;
  respawn.respawned = true;
  update_cockpit_effect_state(s, kDt, respawn);
  // The respawn frame starts the fog timer at 0 without adding this frame's step.
  EXPECT_EQ(s.fog_s, 0.0f);
  float least_early = 1.0f;
  int frame = 0;
  // Up to 2.2 s (132 more frames) the fog is full.
  for (; frame < 132; ++frame) {
    run(s, 1, {});
    least_early = std::min(least_early, fog_shown(s));
  }
  EXPECT_NEAR(least_early, 1.0f, 1e-4f);
  // 156 frames is 2.6 s; the fade runs from 2.2 s to 3.0 s, so 0.4 s into its 0.8 s it shows 0.5.
  // The tolerance allows for the float sum of the steps.
  run(s, 24, {});  // 2.6 s: half way through the fade
  EXPECT_NEAR(fog_shown(s), 0.5f, 0.03f);
  run(s, 24, {});  // 3.0 s
  EXPECT_NEAR(s.fog_s, 3.0f, 1e-3f);
  EXPECT_LT(fog_shown(s), 1e-4f);
  // Past 3 s the timer rests, and stays there.
  run(s, 2, {});
  // One step past 3 s the timer drops to the rest value -1 instead of counting on.
  EXPECT_EQ(s.fog_s, -1.0f);
  EXPECT_EQ(fog_shown(s), 0.0f);
  run(s, 60, {});
  EXPECT_EQ(s.fog_s, -1.0f);
}

TEST(CockpitGlass, ARippleFadesOverFourTenthsOfASecondAtItsPoint) {
  CockpitGlassState s;
  CockpitGlassInput hit;
  hit.ripple_point = std::array<float, 2>{-0.3f, 0.6f};
  update_cockpit_effect_state(s, kDt, hit);
  EXPECT_EQ(s.ripple_s, 0.0f);
  EXPECT_EQ(s.ripple_right, -0.3f);
  EXPECT_EQ(s.ripple_up, 0.6f);
  // A ripple shows 1 on its first frame and falls linearly: 12 frames is 0.2 s, half of its 0.4 s,
  // so 0.5.
  EXPECT_EQ(ripple_shown(s), 1.0f);
  run(s, 12, {});
  EXPECT_NEAR(ripple_shown(s), 0.5f, 1e-4f);
  run(s, 12, {});
  EXPECT_NEAR(s.ripple_s, 0.4f, 1e-5f);
  EXPECT_NEAR(ripple_shown(s), 0.0f, 1e-4f);
  run(s, 1, {});
  EXPECT_EQ(s.ripple_s, -1.0f);
  EXPECT_EQ(ripple_shown(s), 0.0f);
  // The ripple's place is not cleared when its timer rests.
  EXPECT_EQ(s.ripple_right, -0.3f);  // the place stays for the next look
}

TEST(CockpitGlass, DropletsRiseQuicklyFallSlowlyAndNeedWetAir) {
  CockpitGlassState s;
  CockpitGlassInput wet;
  wet.wet = true;
  wet.droplet_source = 1.0f;
  wet.plume_source = 0.5f;
  // Droplets rise at 3 per second: 20 frames give 20 * 3 / 60 = 1.0, while 19 frames give 0.95,
  // which the early check keeps below 0.96. The plume tint follows its source of 0.5.
  run(s, 20, wet);  // 0.333 s
  EXPECT_NEAR(s.droplets, 1.0f, 1e-5f);
  EXPECT_NEAR(s.plume_tint, 0.5f, 1e-6f);
  CockpitGlassState early;
  run(early, 19, wet);
  EXPECT_LT(early.droplets, 0.96f);

  // Without wet air the source counts for nothing: 2 s to dry, and the tint goes with them.
  CockpitGlassInput dry = wet;
  dry.wet = false;
  // Droplets fall at 0.5 per second: 60 frames take 1.0 to 0.5, and 61 more pass 0 and clamp
  // there. The tint goes to 0 along with them.
  run(s, 60, dry);
  EXPECT_NEAR(s.droplets, 0.5f, 1e-4f);
  run(s, 61, dry);
  EXPECT_EQ(s.droplets, 0.0f);
  EXPECT_EQ(s.plume_tint, 0.0f);

  // Chaff flecks wet the glass at 0.8 of their level; a source that is not a number dries it.
  CockpitGlassInput flecks;
  flecks.wet = true;
  flecks.fleck_source = 1.0f;
  // With a fleck source of 1 the droplet level settles at 0.8 while the fleck level reaches 1.
  run(s, 60, flecks);
  EXPECT_NEAR(s.droplets, 0.8f, 1e-6f);
  EXPECT_EQ(s.flecks, 1.0f);
  CockpitGlassInput broken;
  broken.wet = true;
  broken.droplet_source = kNaN;
  broken.plume_source = kNaN;
  broken.speed_fraction = kNaN;
  broken.hull_fraction = kNaN;
  // A NaN source counts as none, so every level decays to 0. A NaN hull fraction gives crack band
  // 0, and a NaN speed fraction gives speed 0.
  run(s, 200, broken);
  EXPECT_EQ(s.droplets, 0.0f);
  EXPECT_EQ(s.plume_tint, 0.0f);
  EXPECT_EQ(s.speed, 0.0f);
  EXPECT_EQ(s.cracks, 0.0f);
  EXPECT_NEAR(s.flecks, 0.0f, 1e-6f);
}

TEST(CockpitGlass, DustGathersInTenSecondsClearsInThirtyAndWipesAtOnce) {
  CockpitGlassState s;
  CockpitGlassInput dusty;
  dusty.dust_rate = 1.0f;
  // Dust gathers at 0.1 per second: 300 frames (5 s) give 0.5 and 600 frames give 1, where it
  // clamps. It clears at 1/30 per second, so 15 s takes 1.0 to 0.5.
  run(s, 300, dusty);
  EXPECT_NEAR(s.dust, 0.5f, 1e-4f);
  run(s, 300, dusty);
  EXPECT_NEAR(s.dust, 1.0f, 1e-4f);
  run(s, 60, dusty);
  EXPECT_EQ(s.dust, 1.0f);
  run(s, 900, {});  // 15 s: half gone
  EXPECT_NEAR(s.dust, 0.5f, 1e-3f);
  run(s, 901, {});
  EXPECT_EQ(s.dust, 0.0f);
  s.dust = 0.7f;
  CockpitGlassInput wipe = dusty;
  wipe.clear_dust = true;
  // clear_dust empties the dust in one frame, even while dust_rate is still 1.
  run(s, 1, wipe);
  EXPECT_EQ(s.dust, 0.0f);
}

TEST(CockpitGlass, HullBandsAndCrackSide) {
  const struct {
    float hull;
    float band;
  } cases[] = {{1.0f, 0.0f}, {0.5f, 0.0f}, {0.4999f, 1.0f}, {0.25f, 1.0f}, {0.2499f, 2.0f}, {0.0f, 2.0f}};
  for (const auto& c : cases) {
    CockpitGlassState s;
    CockpitGlassInput in;
    in.hull_fraction = c.hull;
    run(s, 1, in);
    EXPECT_EQ(s.cracks, c.band) << c.hull;
  }
  CockpitGlassState s;
  CockpitGlassInput hit;
  // A negative crack event puts the crack on side -1; zero or a NaN event puts it on side +1.
  for (const auto& [event, side] : {std::pair{-0.2f, -1.0f}, std::pair{0.0f, 1.0f}, std::pair{-1.0f, -1.0f},
                                    std::pair{kNaN, 1.0f}}) {
    hit.crack_event = event;
    run(s, 1, hit);
    EXPECT_EQ(s.crack_side, side) << event;
  }
  run(s, 10, {});  // no event keeps the side
  EXPECT_EQ(s.crack_side, 1.0f);
}

TEST(CockpitGlass, TheStrongestConditionShowsWholeAndTheOthersAtAThird) {
  CockpitGlassState s;
  s.fog_s = 0.5f;
  s.ripple_s = 0.0f;
  s.droplets = 0.6f;
  s.flecks = 0.2f;
  s.shimmer = 0.1f;
  s.plume_tint = 0.3f;
  s.time = 7.0f;
  s.speed = 0.4f;
  s.cracks = 2.0f;
  s.crack_side = -1.0f;
  s.ripple_right = 0.25f;
  s.ripple_up = -0.5f;
  s.dust = 0.9f;
  // Fog and ripple both at 1: the later one, the ripple, wins the tie.
  const std::array<float, 16> p = cockpit_effect_params(s);
  const std::array<float, 16> want{0.5f, 0.6f,        0.9f,        0.0f, 0.25f, -0.5f, 2.0f,         -1.0f,
                                   7.0f, 0.4f,        0.2f * 0.35f, 0.1f * 0.35f, 0.35f, 1.0f, 0.6f * 0.35f, 0.3f};
  for (std::size_t i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(p[i], want[i]) << i;

  s.ripple_s = -1.0f;
  s.fog_s = -1.0f;
  s.shimmer = 0.6f;  // ties the droplets and comes later
  const std::array<float, 16> q = cockpit_effect_params(s);
  // With both timers at rest, shimmer at 0.6 ties the droplets and wins, so it shows whole while
  // the droplets drop to 0.6 * 0.35.
  EXPECT_EQ(q[11], 0.6f);
  EXPECT_FLOAT_EQ(q[14], 0.6f * 0.35f);
  EXPECT_EQ(q[12], 0.0f);
  EXPECT_EQ(q[13], 0.0f);
}

// Each preset starts from a default state, so the dust and fog set beforehand are gone. Names must
// match exactly: a different case, a trailing space or an empty name leaves the state at rest.
TEST(CockpitGlass, PresetsStartFromRest) {
  const CockpitGlassState rest;
  const struct {
    std::string_view name;
    CockpitGlassState want;
  } cases[] = {
      {"fog", [] { CockpitGlassState s; s.fog_s = 1.0f; return s; }()},
      {"fog_05", [] { CockpitGlassState s; s.fog_s = 0.5f; return s; }()},
      {"plume", [] { CockpitGlassState s; s.droplets = 1.0f; s.plume_tint = 1.0f; s.speed = 0.6f; return s; }()},
      {"ripple_mid", [] { CockpitGlassState s; s.ripple_s = 0.1f; s.ripple_up = 0.1f; return s; }()},
      {"shimmer_mid", [] { CockpitGlassState s; s.shimmer = 1.0f; s.time = 3.0f; return s; }()},
      {"cracks", [] { CockpitGlassState s; s.cracks = 2.0f; return s; }()},
      {"Fog", rest},
      {"cracks ", rest},
      {"", rest},
  };
  for (const auto& c : cases) {
    CockpitGlassState s;
    s.dust = 0.4f;  // whatever was there goes
    s.fog_s = 2.0f;
    effect_stage_preset(s, c.name);
    EXPECT_EQ(s, c.want) << c.name;
  }
}

}  // namespace
}  // namespace game_cockpit_glass_test
}  // namespace hv::client
