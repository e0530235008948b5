#include "hv_client/game/shot_billboards.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "hv_client/game/weapon_styles.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace game_shot_billboards_test {
namespace {

sim::Projectile shot_of(const char* weapon, sim::Vec3 position, sim::Vec3 velocity) {
  sim::Projectile p;
  p.weapon_id = weapon;
  p.position = position;
  p.velocity = velocity;
  return p;
}

std::vector<Billboard> bolt_records(const sim::Projectile& p, const sim::Vec3& eye = {}) {
  std::vector<Billboard> out;
  bolt_billboards(p, eye, out);
  return out;
}

std::vector<Billboard> ordnance_records(const sim::Projectile& p, double clock = 0.0) {
  std::vector<Billboard> out;
  ordnance_billboards(p, {}, clock, out);
  return out;
}

bool finite_record(const Billboard& b) {
  for (const Vec4f* v : {&b.pos_size, &b.axis_len, &b.colour, &b.shape}) {
    for (float x : *v) {
      if (!std::isfinite(x)) return false;
    }
  }
  return true;
}

TEST(BoltBillboards, SizeFollowsDistanceAndFarGlowsWiden) {
  const WeaponStyle style = weapon_style_by_name("gatling");
  struct Case {
    double distance;
    float size_factor;
    float widen;
  };
  for (const Case& c : {Case{200.0, 1.0f, 2.5f}, Case{180.0, 1.0f, 2.5f}, Case{60.0, 1.0f, 1.5f},
                        Case{4.0, 0.2f, 1.0f + 4.0f / 120.0f}}) {
    // The eye is far from the origin: only the offset counts.
    const sim::Vec3 eye{5000.0, -7000.0, 123.0};
    const auto out = bolt_records(shot_of("gatling", {eye[0], eye[1], eye[2] - c.distance}, {0.0, 0.0, -900.0}), eye);
    ASSERT_EQ(out.size(), 4u);
    const Billboard& streak = out[0];
    const Billboard& glow = out[1];
    const Billboard& core = out[2];
    const Billboard& tip = out[3];
    EXPECT_FLOAT_EQ(glow.pos_size[3], 0.91f * c.size_factor * c.widen * style.glow_width) << c.distance;
    EXPECT_FLOAT_EQ(core.pos_size[3], 0.2f * c.size_factor * style.core_width) << c.distance;
    EXPECT_FLOAT_EQ(tip.pos_size[3], 0.55f * c.size_factor * style.core_width);
    EXPECT_FLOAT_EQ(streak.pos_size[3], 0.25f * c.size_factor * std::sqrt(style.glow_width));
    // The streak trails the bolt, the tip leads it.
    EXPECT_NEAR(streak.pos_size[2], -c.distance + 15.0 * style.streak, 1e-4);
    EXPECT_NEAR(tip.pos_size[2], -c.distance - 5.95 * style.length, 1e-4);
    EXPECT_EQ(tip.axis_len, (Vec4f{}));
    EXPECT_FLOAT_EQ(core.axis_len[3], 5.95f * style.length);
    EXPECT_EQ(core.colour[3], 5.0f);
  }
}

TEST(BoltBillboards, StreakFollowsAnyDirectionAndColourVariesById) {
  const auto up = bolt_records(shot_of("laser_burst", {0.0, 10.0, 0.0}, {0.0, 800.0, 0.0}));
  EXPECT_EQ(up[0].axis_len, (Vec4f{0.0f, 1.0f, 0.0f, 9.0f * weapon_style_by_name("laser_burst").streak}));
  EXPECT_NEAR(up[0].pos_size[1], 10.0 - 15.0 * 0.3, 1e-5);

  // At rest a bolt is drawn round where it is, never as NaN.
  for (const Billboard& b : bolt_records(shot_of("laser_burst", {0.0, 0.0, -50.0}, {0.0, 0.0, 0.0}))) {
    EXPECT_TRUE(finite_record(b));
  }

  // Ids vary the bolt colour between 0.85 and 1.15 of the style's.
  const WeaponStyle style = weapon_style_by_name("ion_cannon");
  float lo = 10.0f;
  float hi = 0.0f;
  for (std::uint32_t id = 0; id < 64; ++id) {
    sim::Projectile p = shot_of("ion_cannon", {0.0, 0.0, -50.0}, {0.0, 0.0, -1.0});
    p.shot_id = id;
    const float k = bolt_records(p)[1].colour[2] / (style.colour[2] * style.gain);
    lo = std::min(lo, k);
    hi = std::max(hi, k);
  }
  EXPECT_GE(lo, 0.85f - 1e-6f);
  EXPECT_LE(hi, 1.15f + 1e-6f);
  EXPECT_GT(hi - lo, 0.1f);
}

TEST(OrdnanceBillboards, BombBeaconBlinksThreeTimesASecond) {
  struct Case {
    double clock;
    bool lit;
  };
  for (const Case& c : {Case{0.0, true}, Case{0.1333, true}, Case{0.1334, false}, Case{0.3333, false},
                        Case{0.34, true}, Case{-0.25, true}, Case{-0.1, false}}) {
    const auto out = ordnance_records(shot_of("bomb", {0.0, 0.0, -20.0}, {0.0, 0.0, -100.0}), c.clock);
    // No exhaust and no smoke: the trail, then the beacon when lit.
    ASSERT_EQ(out.size(), c.lit ? 2u : 1u) << c.clock;
    EXPECT_FLOAT_EQ(out[0].axis_len[3], 9.0f);
    if (c.lit) {
      EXPECT_FLOAT_EQ(out[1].pos_size[1], 0.7f);
      EXPECT_EQ(out[1].colour[3], 4.0f);
    }
  }
}

TEST(OrdnanceBillboards, TorpedoHasTwinExhaustsAndFadingSmoke) {
  const auto out = ordnance_records(shot_of("torpedo", {0.0, 0.0, -40.0}, {0.0, 0.0, -60.0}));
  ASSERT_EQ(out.size(), 2u + 1u + 4u);
  // Side by side across the travel direction, 0.9 m behind the nose.
  EXPECT_NEAR(out[1].pos_size[0] - out[0].pos_size[0], 0.6f, 1e-6f);
  EXPECT_FLOAT_EQ(out[0].pos_size[2], -40.0f + 0.9f);
  EXPECT_EQ(out[0].pos_size[1], out[1].pos_size[1]);
  const float smoke[4] = {0.5f, 0.25f, 0.5f / 3.0f, 0.125f};
  for (int m = 0; m < 4; ++m) {
    EXPECT_NEAR(out[3 + m].colour[3], smoke[m], 1e-6f);
    EXPECT_FLOAT_EQ(out[3 + m].pos_size[2], -40.0f + 0.5f * static_cast<float>(m + 1) * 28.0f);
  }

  // Flying straight up there is no side: both exhausts sit on the centre line.
  const auto up = ordnance_records(shot_of("torpedo", {0.0, 0.0, -40.0}, {0.0, 60.0, 0.0}));
  ASSERT_EQ(up.size(), 7u);
  EXPECT_EQ(up[0].pos_size, up[1].pos_size);
  EXPECT_FLOAT_EQ(up[0].pos_size[1], -0.9f);
  for (const Billboard& b : up) EXPECT_TRUE(finite_record(b));
}

TEST(ProjectileBillboards, KnownOrdnanceByItsStyleAndEveryOtherShotAsABolt) {
  sim::SimWorld world;
  sim::WeaponDef missile;
  missile.guidance.emplace();
  world.defs.weapons["dart_missile"] = missile;
  sim::WeaponDef bomb;
  bomb.blast_radius_m = 30.0;
  world.defs.weapons["bomb"] = bomb;
  world.defs.weapons["gatling"] = sim::WeaponDef{};
  world.projectiles = {shot_of("gatling ", {0.0, 0.0, -30.0}, {0.0, 0.0, -500.0}),
                       shot_of("dart_missile", {0.0, 0.0, -60.0}, {0.0, 0.0, -300.0}),
                       shot_of("torpedo", {0.0, 0.0, -90.0}, {0.0, 0.0, -100.0}),  // no definition: a bolt
                       shot_of("bomb", {0.0, 0.0, -120.0}, {0.0, 0.0, -80.0}),
                       shot_of("gatling", {0.0, 0.0, -150.0}, {0.0, 0.0, -500.0})};
  world.time_s = 0.2;  // the bomb's beacon is dark
  std::vector<Billboard> out;
  projectile_billboards(world, {}, out);
  // 4 (bolt), 1 + 1 + 4 (dart: exhaust, trail, smoke), 4 (bolt), 1 (bomb trail), 4 (bolt).
  ASSERT_EQ(out.size(), 4u + 6u + 4u + 1u + 4u);
  // "gatling " is not "gatling": the default style's green.
  EXPECT_NEAR(out[1].colour[1] / out[1].colour[0], 0.85f / 0.45f, 1e-5f);
  EXPECT_NEAR(out[15 + 1].colour[1] / out[15 + 1].colour[0], 0.62f, 1e-5f);
  EXPECT_EQ(out[4].colour[3], 2.2f);  // the dart's exhaust
  EXPECT_EQ(out[10].shape, (Vec4f{2.0f, 0.1f, 0.5f, 0.0f}));  // the torpedo drawn as a bolt's streak
  EXPECT_FLOAT_EQ(out[14].axis_len[3], 9.0f);  // the bomb's trail
}

}  // namespace
}  // namespace game_shot_billboards_test
}  // namespace hv::client
