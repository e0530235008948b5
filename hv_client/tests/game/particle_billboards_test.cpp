/*
 * Checks the billboard list that build_soft_billboards makes from a ParticleSystem, an eye
 * position and a span of EngineViews, by record counts, sizes, stretch axes, colours and shape
 * codes. The last test shows the order of the list: dust motes, cloud puffs, trail segments,
 * effect particles, then engine records. The helpers set mote_count to 0 so that only the records
 * under test remain. A build leaves the new eye in prev_eye, and a moved eye streaks the motes, so
 * tests that reuse a system reset prev_eye first.
 */
#include "hv_client/game/particle_billboards.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hv_client/game/effect_spawners.hpp"

namespace hv::client {
namespace game_particle_billboards_test {
namespace {

// A fifth offset is included so the engine test can show that only the first four engines of a
// view get records.
constexpr std::array<std::array<float, 3>, 5> kFiveEngines{
    {{-1.0f, 0.0f, 4.0f}, {1.0f, 0.0f, 4.0f}, {0.0f, 1.0f, 4.0f}, {0.0f, -1.0f, 4.0f}, {0.0f, 0.0f, 5.0f}}};

// Checks every float of the four vectors a record carries, for inputs such as zero velocity, zero
// trail life or huge coordinates.
bool all_finite(const std::vector<Billboard>& list) {
  for (const Billboard& b : list) {
    for (const Vec4f* v : {&b.pos_size, &b.axis_len, &b.colour, &b.shape}) {
      for (float x : *v) {
        if (!std::isfinite(x)) return false;
      }
    }
  }
  return true;
}

// A record counts as round when its axis and length are all zero, meaning it has no stretch.
bool is_round(const Billboard& b) { return b.axis_len == Vec4f{0.0f, 0.0f, 0.0f, 0.0f}; }

// Sets no kind flag, so the particle is smoke or a spark depending on extra: the tests use 0 for
// smoke and -1 for a spark.
Particle particle_aged(double age, double lifetime, float size, float extra) {
  Particle p;
  p.age = age;
  p.lifetime = lifetime;
  p.size = size;
  p.extra = extra;
  p.position = {10.0, 20.0, -30.0};
  return p;
}

// The records a system with only this particle gives after its motes.
std::vector<Billboard> particle_records(const Particle& p) {
  // With no motes, clouds, trails or views, the output holds only this particle's records.
  ParticleSystem ps;
  ps.mote_count = 0;
  ps.effects = {p};
  return build_soft_billboards(ps, {0.0, 0.0, 0.0}, {});
}

TEST(SoftBillboardDust, CountFollowsTheMapAndMotesStayInTheCubeAroundTheEye) {
  ParticleSystem ps;
  // A default system gives 900 records, all of them motes.
  EXPECT_EQ(build_soft_billboards(ps, {0.0, 0.0, 0.0}, {}).size(), 900u);
  ps.mote_count = 1500;
  // The loop does not reset prev_eye between eyes, so later eyes may streak; only positions and
  // sizes are checked.
  ps.prev_eye.reset();
  // Far from the origin, on both sides of it, and on exact multiples of the period.
  for (const sim::Vec3 eye : {sim::Vec3{1.0e7, -3.0e5, 123.456}, sim::Vec3{-130.0, 130.0, -260.0},
                              sim::Vec3{-1e-300, 0.0, 2.6e4}}) {
    const std::vector<Billboard> dust = build_soft_billboards(ps, eye, {});
    ASSERT_EQ(dust.size(), 1500u);
    for (const Billboard& b : dust) {
      for (int k = 0; k < 3; ++k) {
        // Each eye-relative coordinate lies in the half-open range [-130, 130), a 260 m cube
        // around the eye.
        EXPECT_GE(b.pos_size[k], -130.0f);
        EXPECT_LT(b.pos_size[k], 130.0f);
      }
      // Mote sizes lie between 0.05 and 0.27.
      EXPECT_GE(b.pos_size[3], 0.05f);
      EXPECT_LE(b.pos_size[3], 0.27f);
    }
  }
}

TEST(SoftBillboardDust, MotesHoldStillInTheWorldAndRepeatEvery260Metres) {
  ParticleSystem ps;
  ps.mote_count = 200;
  const std::vector<Billboard> here = build_soft_billboards(ps, {0.0, 0.0, 0.0}, {});
  ps.prev_eye.reset();
  const std::vector<Billboard> moved = build_soft_billboards(ps, {3.0, -2.0, 0.5}, {});
  ps.prev_eye.reset();
  // Every axis moves by a whole multiple of 260 m, so each mote comes back to the same
  // eye-relative place.
  const std::vector<Billboard> period = build_soft_billboards(ps, {260.0, -520.0, 2600.0}, {});
  int shifted = 0;
  for (std::size_t i = 0; i < here.size(); ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(period[i].pos_size[k], here[i].pos_size[k], 1e-3f);
    // Away from the cube's faces, a mote moves against the eye.
    const float dx = here[i].pos_size[0] - moved[i].pos_size[0];
    // A mote within 10 m of a face can wrap when the eye moves: x = -128.5 minus 3 gives -131.5,
    // which wraps to 128.5. Such motes are skipped.
    if (std::abs(here[i].pos_size[0]) < 120.0f && std::abs(here[i].pos_size[1]) < 120.0f &&
        std::abs(here[i].pos_size[2]) < 120.0f) {
      EXPECT_NEAR(dx, 3.0f, 1e-4f);
      EXPECT_NEAR(here[i].pos_size[1] - moved[i].pos_size[1], -2.0f, 1e-4f);
      ++shifted;
    }
  }
  // More than half of the 200 motes must be well inside the cube.
  EXPECT_GT(shifted, 100);
}

TEST(SoftBillboardDust, CameraMotionStreaksTheMotesThatAreThinnerThanTheStreak) {
  struct Case {
    sim::Vec3 jump;
    float streak;
  };
  // Each case pairs a camera jump with the streak length it expects: 10 m gives 14, 1 m gives 6
  // and 0.02 m gives 0.12.
  for (const Case& c : {Case{{10.0, 0.0, 0.0}, 14.0f}, Case{{0.0, -1.0, 0.0}, 6.0f}, Case{{0.0, 0.0, 0.02}, 0.12f}}) {
    ParticleSystem ps;
    const sim::Vec3 start{100.0, 50.0, -20.0};
    // The first frame has nothing to streak from.
    for (const Billboard& b : build_soft_billboards(ps, start, {})) EXPECT_TRUE(is_round(b));
    const std::vector<Billboard> dust = build_soft_billboards(ps, sim::vadd(start, c.jump), {});
    ASSERT_EQ(ps.prev_eye, sim::vadd(start, c.jump));
    const sim::Vec3 dir = sim::vnormalize_or(c.jump, {});
    int streaked = 0;
    int round = 0;
    for (const Billboard& b : dust) {
      // Only motes thinner than the streak are stretched, along the unit jump direction and by the
      // streak length.
      if (b.pos_size[3] < c.streak) {
        ++streaked;
        EXPECT_NEAR(b.axis_len[3], c.streak, 1e-5f);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(b.axis_len[k], static_cast<float>(dir[k]));
      } else {
        ++round;
        EXPECT_TRUE(is_round(b));
      }
    }
    EXPECT_EQ(streaked + round, 900);
    if (c.streak < 1.0f) {
      // The largest mote, 0.27, is thicker than 0.12 but thinner than 6 or 14, so only the
      // shortest streak leaves some motes round.
      EXPECT_GT(round, 0);  // thick motes outgrow a short streak
    }
    EXPECT_GT(streaked, 0);
  }
}

TEST(SoftBillboardLooks, RecordCountsAndShapesByParticleKind) {
  Particle ring = particle_aged(0.5, 1.0, 4.0f, 1.0f);
  ring.ring = true;
  const auto single_ring = particle_records(ring);
  ASSERT_EQ(single_ring.size(), 1u);
  // At age 0.5 of a 1 s life, the ring's shape value is 0.1 + 0.06 = 0.16 and its alpha is 0.2.
  EXPECT_FLOAT_EQ(single_ring[0].shape[3], 0.1f + 0.12f * 0.5f);
  EXPECT_FLOAT_EQ(single_ring[0].colour[3], 0.8f * 0.25f);
  ring.extra = 0.0f;
  const auto double_ring = particle_records(ring);
  ASSERT_EQ(double_ring.size(), 2u);
  // An extra of 0 adds a second ring at 0.74 times the first ring's size.
  EXPECT_FLOAT_EQ(double_ring[1].pos_size[3], 0.74f * double_ring[0].pos_size[3]);

  Particle glow = particle_aged(0.1, 1.0, 9.0f, -2.0f);
  glow.glow = true;
  glow.tint = std::array<float, 3>{1.0f, 0.5f, 0.2f};
  ASSERT_EQ(particle_records(glow).size(), 1u);

  glow.size = 90.0f;
  glow.extra = 120.0f;
  // Raising size to 90 and extra to 120 turns the single glow record into a five-record blast.
  const auto blast = particle_records(glow);
  ASSERT_EQ(blast.size(), 5u);  // light, glow, core, two rays
  EXPECT_LT(blast[0].shape[3], 0.0f);
  // The light's radius equals extra, 120, and its negative shape value marks it as a light.
  EXPECT_FLOAT_EQ(blast[0].pos_size[3], 120.0f);
  EXPECT_FLOAT_EQ(blast[0].colour[3], 30.0f * 0.81f);
  EXPECT_FLOAT_EQ(blast[1].shape[3], 1.5f);
  EXPECT_EQ((std::array<float, 3>{blast[2].colour[0], blast[2].colour[1], blast[2].colour[2]}),
            (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
  for (int j = 0; j < 2; ++j) {
    // The two rays are 0.8 x 90 = 72 m and 0.5 x 90 = 45 m long.
    EXPECT_FLOAT_EQ(blast[3 + j].axis_len[3], (0.8f - 0.3f * static_cast<float>(j)) * 90.0f);
    // Each ray's direction has a z part of 0.35 / hypot(1, 0.35), about 0.330.
    EXPECT_NEAR(blast[3 + j].axis_len[2], 0.35f / std::hypot(1.0f, 0.35f), 1e-6f);
  }
  glow.age = 0.9;  // the white core is gone from t = 0.85 on
  EXPECT_EQ(particle_records(glow).size(), 4u);

  Particle puff = particle_aged(0.2, 1.0, 6.0f, 0.0f);
  puff.puff = true;
  const auto fire = particle_records(puff);
  ASSERT_EQ(fire.size(), 1u);
  EXPECT_EQ(fire[0].shape[3], 10.0f);
  // At age 0.2 a puff is (0.22 + 0.5) x 6 = 4.32 m across.
  EXPECT_FLOAT_EQ(fire[0].pos_size[3], (1.1f * 0.2f + 0.5f) * 6.0f);
}

TEST(SoftBillboardLooks, SmokeStretchesWithSpeedAndSparksAlongTheirFlight) {
  const double t = 0.4;
  Particle smoke = particle_aged(t, 1.0, 2.0f, 0.0f);
  smoke.velocity = {0.0, 1.0, 0.0};
  // At 1 m/s smoke stays round; at 10 m/s it stretches.
  EXPECT_TRUE(is_round(particle_records(smoke)[0]));
  smoke.velocity = {0.0, 0.0, -10.0};
  const Billboard fast = particle_records(smoke)[0];
  // At t = 0.4 the stretch is 0.8 x 0.37 = 0.296 along the exact -z direction.
  EXPECT_NEAR(fast.axis_len[3], (1.0 - 0.5 * t) * 0.37, 1e-6);
  EXPECT_EQ(fast.axis_len[2], -1.0f);
  EXPECT_FLOAT_EQ(fast.pos_size[3], (0.45f - 0.25f * 0.4f) * 2.0f);

  Particle spark = particle_aged(t, 1.0, 1.0f, -1.0f);
  spark.velocity = {30.0, 40.0, 0.0};
  const Billboard s = particle_records(spark)[0];
  // At 50 m/s a spark is 0.05 x 50 + 0.5 = 3 m long, and its axis x part is 30 / 50 = 0.6.
  EXPECT_FLOAT_EQ(s.axis_len[3], 0.05f * 50.0f + 0.5f);
  EXPECT_FLOAT_EQ(s.axis_len[0], 0.6f);
  spark.velocity = {};
  // A spark at rest has no direction, yet its record must stay finite.
  EXPECT_TRUE(all_finite(particle_records(spark)));
}

EngineView engine_view(const sim::Quat& orientation, float thrust) {
  EngineView v;
  v.engine_offsets = kFiveEngines;
  v.position = {5.0, 6.0, 7.0};
  v.orientation = orientation;
  v.thrust = thrust;
  v.alive = true;
  return v;
}

TEST(SoftBillboardEngines, FourRecordsForEachOfTheFirstFourEnginesOfLiveShips) {
  ParticleSystem ps;
  ps.mote_count = 0;
  // A quarter turn about y points the ship's +z axis along world +x.
  const sim::Quat turned = sim::quat_from_axis_angle({0.0, 1.0, 0.0}, 0.5 * sim::kPi);
  std::vector<EngineView> views{engine_view(turned, 0.5f), engine_view(turned, 1.0f)};
  views[1].alive = false;
  const std::vector<Billboard> out = build_soft_billboards(ps, {0.0, 0.0, 0.0}, views);
  // The dead view adds nothing, and four engines give four records each, so 16 in all.
  ASSERT_EQ(out.size(), 16u);

  // No trail yet: the flame runs straight back along the ship's +z axis (world +x here).
  const ExhaustStyle& style = ps.style;
  const float g = style.glow_size_base + style.glow_size_per_thrust * 0.5f;
  for (std::size_t e = 0; e < 4; ++e) {
    const auto& o = kFiveEngines[e];
    const sim::Vec3 p = sim::vadd(views[0].position, sim::quat_rotate(turned, {o[0], o[1], o[2]}));
    const Billboard& glow = out[4 * e];
    EXPECT_FLOAT_EQ(glow.pos_size[3], 0.55f * g);
    // The flame length varies per engine by the sine of the offset's x. Engine 0, at x = -1,
    // scales by 1 - 0.12 sin 1, about 0.899.
    const double L = (style.flame_length_base + style.flame_length_per_thrust * 0.5) * (1.0 + 0.12 * std::sin(o[0]));
    for (int j = 0; j < 3; ++j) {
      const Billboard& flame = out[4 * e + 1 + static_cast<std::size_t>(j)];
      // The three flame segments are centred at 0.15 L, 0.45 L and 0.75 L behind the engine, and
      // each is 0.25 L long.
      const double K = 0.9 * ((j + 0.5) / 3.0) * L;
      EXPECT_NEAR(flame.pos_size[0], p[0] + K, 1e-4);
      EXPECT_NEAR(flame.pos_size[1], p[1], 1e-4);
      EXPECT_NEAR(flame.pos_size[2], p[2], 1e-4);
      EXPECT_NEAR(flame.axis_len[0], 1.0f, 1e-6f);
      EXPECT_NEAR(flame.axis_len[3], 0.25 * L, 1e-5);
    }
  }
}

TEST(SoftBillboardEngines, FlamesBendAlongTheTrailAndTrailsFadeWithAge) {
  ParticleSystem ps;
  ps.mote_count = 0;
  std::vector<EngineView> views{engine_view({}, 0.0f)};
  views[0].engine_offsets = std::span(kFiveEngines).first(1);
  views[0].position = {0.0, 0.0, 0.0};
  // Engine 0 sits at (-1, 0, 4); its trail bends off to -y right behind it, then repeats a point.
  ps.trails.resize(4);
  ps.trails[0].push_back({{-1.0, -10.0, 4.5}, 0.3});
  ps.trails[0].push_back({{-1.0, -10.0, 4.5}, 0.2});
  // The points are listed oldest first. The segment runs from (-1, -10, 4.5) to (-1, 0, 4.5), so
  // its midpoint y is -5 and its length is 10 m.
  ps.trails[0].push_back({{-1.0, 0.0, 4.5}, 0.1});
  const std::vector<Billboard> out = build_soft_billboards(ps, {0.0, 0.0, 0.0}, views);
  ASSERT_EQ(out.size(), 1u + 4u);  // one trail segment (the repeated point gives none), one engine

  const Billboard& segment = out[0];
  const float f = static_cast<float>(0.15 / (0.9 * ps.style.trail_life_s));  // mean age over the points' life
  EXPECT_FLOAT_EQ(segment.pos_size[1], -5.0f);
  EXPECT_FLOAT_EQ(segment.pos_size[3], (1.0f - 0.8f * f) * 0.32f);
  EXPECT_FLOAT_EQ(segment.axis_len[1], 1.0f);  // older toward newer
  // A 10 m segment is drawn 1.1 x 10 + 0.2 = 11.2 m long.
  EXPECT_FLOAT_EQ(segment.axis_len[3], 1.1f * 10.0f + 0.2f);
  EXPECT_FLOAT_EQ(segment.colour[3], (1.0f - 0.85f * f) * 1.3f);

  // The first flame segment lies within the trail's first 0.5 m; the last past its bend, on the
  // leg toward -y.
  EXPECT_NEAR(out[2].pos_size[2], 4.35f, 1e-2f);
  EXPECT_NEAR(out[2].axis_len[2], 1.0f, 1e-6f);
  const Billboard& last = out[4];
  EXPECT_NEAR(last.pos_size[0], -1.0f, 1e-5f);
  EXPECT_LT(last.pos_size[1], -0.5f);
  EXPECT_NEAR(last.pos_size[2], 4.5f, 1e-5f);
  EXPECT_NEAR(last.axis_len[1], -1.0f, 1e-6f);
}

TEST(SoftBillboardClouds, PuffsByKindOnlyNearTheEye) {
  ParticleSystem ps;
  ps.mote_count = 0;
  ps.clock = 12.5;
  sim::CloudDef cloud;
  cloud.radius_m = 200.0;
  cloud.colour = {0.5f, 0.6f, 0.7f};
  cloud.opacity = 0.8f;
  cloud.swirl_period_s = 40.0;
  cloud.axis = {0.0, 0.0, 3.0};
  struct Case {
    sim::CloudKind kind;
    std::size_t puffs;
  };
  for (const Case& c : {Case{sim::CloudKind::dust, 24}, Case{sim::CloudKind::plume, 48}, Case{sim::CloudKind::haze, 14}}) {
    cloud.kind = c.kind;
    // The first cloud is 3690 m away, inside 200 + 3500 = 3700; the second, at 3710 m, gives no
    // puffs.
    cloud.position = {0.0, 3690.0, 0.0};  // within radius + 3500 of the eye
    ps.clouds = {cloud, cloud};
    ps.clouds[1].position = {0.0, 3710.0, 0.0};  // just beyond
    const std::vector<Billboard> out = build_soft_billboards(ps, {0.0, 0.0, 0.0}, {});
    ASSERT_EQ(out.size(), c.puffs);
    EXPECT_TRUE(all_finite(out));
    for (std::size_t j = 0; j < out.size(); ++j) {
      const Billboard& b = out[j];
      EXPECT_GE(b.shape[3], 10.0f);
      EXPECT_LE(b.shape[3], 11.0f);
      if (c.kind == sim::CloudKind::plume) {
        // The plume axis (0, 0, 3) normalises to z = 1, and each puff is stretched to 2.4 times
        // its size.
        EXPECT_EQ(b.axis_len[2], 1.0f);  // stretched along the normalised axis
        EXPECT_FLOAT_EQ(b.axis_len[3], 2.4f * b.pos_size[3]);
      } else {
        EXPECT_TRUE(is_round(b));
      }
      // Only a dust cloud's even puffs darken what lies behind them.
      const bool dark = c.kind == sim::CloudKind::dust && j % 2 == 0;
      // A darkening puff has a shape value above 10 and a first shape entry of 0.7 instead of 0.9.
      EXPECT_EQ(b.shape[3] > 10.0f, dark);
      EXPECT_EQ(b.shape[0], dark ? 0.7f : 0.9f);
    }
  }
}

TEST(SoftBillboardList, OrderedByKindAndFiniteForDegenerateInputs) {
  ParticleSystem ps;
  ps.mote_count = 3;
  sim::CloudDef cloud;
  cloud.kind = sim::CloudKind::haze;
  cloud.radius_m = 50.0;
  cloud.axis = {1.0, 0.0, 0.0};  // the other helper axis
  ps.clouds = {cloud};
  ps.trails.resize(4);
  ps.trails[0].push_back({{0.0, 0.0, 1.0}, 0.1});
  ps.trails[0].push_back({{0.0, 0.0, 2.0}, 0.0});
  // A zero trail life must still give finite segment values.
  ps.style.trail_life_s = 0.0;  // no life: every segment is as old as it gets
  Particle still = particle_aged(0.0, 1.0, 1.0f, 0.0f);  // smoke at rest
  Particle spark = particle_aged(0.0, 1.0, 1.0f, -1.0f);  // a spark at rest
  Particle glow = particle_aged(0.0, 1.0, 20.0f, 10.0f);
  glow.glow = true;
  glow.position = {-1e12, 3.0, 1e12};  // far below the rays' hash range
  ps.effects = {still, spark, glow};
  EngineView view = engine_view({}, 1.0f);
  view.engine_offsets = std::span(kFiveEngines).first(1);
  // The eye moved by only 5e-7 m, so the motes must stay round and finite.
  ps.prev_eye = sim::Vec3{0.0, 5e-7, 0.0};  // too short a move to have a direction
  const std::vector<Billboard> out = build_soft_billboards(ps, {0.0, 0.0, 0.0}, std::span(&view, 1));
  // The list holds 3 motes, 14 haze puffs, 1 trail segment, smoke and spark, 5 blast records (age
  // 0 keeps the core) and 4 engine records, 29 in all.
  ASSERT_EQ(out.size(), 3u + 14u + 1u + 2u + 5u + 4u);
  EXPECT_TRUE(all_finite(out));
  EXPECT_EQ(out[0].shape, (Vec4f{2.5f, 0.3f, 0.6f, 0.0f}));   // a mote
  EXPECT_TRUE(is_round(out[0]));
  EXPECT_GE(out[3].shape[3], 10.0f);                          // a puff
  EXPECT_EQ(out[17].shape, (Vec4f{0.7f, 0.6f, 0.6f, 0.0f}));  // the trail segment
  EXPECT_EQ(out[18].shape, (Vec4f{3.0f, 0.5f, 1.3f, 0.0f}));  // smoke
  EXPECT_EQ(out[19].shape, (Vec4f{3.5f, 0.6f, 1.4f, 0.0f}));  // the spark
  EXPECT_LT(out[20].shape[3], 0.0f);                          // the glow's blast light
  // Engine records start at index 25, after the motes (0-2), puffs (3-16), segment (17), smoke
  // (18), spark (19) and the blast (20-24).
  EXPECT_EQ(out[25].shape, (Vec4f{1.2f, 0.5f, 1.5f, 0.0f}));  // the engine glow
}

}  // namespace
}  // namespace game_particle_billboards_test
}  // namespace hv::client
