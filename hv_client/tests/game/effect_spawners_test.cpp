/*
 * Tests the particle spawners on a ParticleSystem: how many particles each adds, how each trims
 * the oldest to stay within its cap, how far the generator state moves, and how impacts and
 * detonations are shaped per weapon or ordnance kind. Randomness is traced through ps.rng, which
 * moves by 0x9e3779b9 for each particle that takes a draw, so counts can be checked against the
 * state. Detonations are also checked for growth with blast radius, explosions for secondary
 * bursts, and a fixed seed for repeatable results.
 */
#include "hv_client/game/effect_spawners.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "hv_client/game/particles.hpp"

namespace hv::client {
namespace game_effect_spawners_test {
namespace {

// NaN inputs check that a non-finite scale, size, radius or direction still yields a defined
// result.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr sim::Vec3 kZero{0.0, 0.0, 0.0};
constexpr Colour3 kGreen{0.2f, 0.9f, 0.3f};

// A list of `n` old particles, each marked by its index in `lifetime`.
ParticleSystem filled(std::size_t n) {
  ParticleSystem ps;
  for (std::size_t i = 0; i < n; ++i) {
    Particle p;
    p.lifetime = 100.0 + static_cast<double>(i);
    ps.effects.push_back(p);
  }
  return ps;
}

// Takes a pointer to a bool member of Particle, so one helper counts rings, glows or any other
// flag.
std::size_t count_if(const ParticleSystem& ps, bool Particle::*flag) {
  return static_cast<std::size_t>(
      std::count_if(ps.effects.begin(), ps.effects.end(), [&](const Particle& p) { return p.*flag; }));
}

TEST(EffectSpawners, BurstCountsFollowTheScale) {
  const struct {
    double scale;
    std::size_t added;
  } cases[] = {{0.5, 30}, {1.0, 57}, {0.1, 15}, {0.0, 15}, {-3.0, 15}, {kNaN, 15}, {1e300, 597}};
  for (const auto& c : cases) {
    ParticleSystem ps;
    spawn_burst(ps, kZero, kZero, 10.0, c.scale);
    EXPECT_EQ(ps.effects.size(), c.added) << c.scale;
    // One ring, two glows, the rest puffs and sparks; each of the rest took one generator step.
    EXPECT_EQ(count_if(ps, &Particle::ring), 1u);
    EXPECT_EQ(count_if(ps, &Particle::glow), 2u);
    // Of the added particles, the ring and two glows draw nothing; for 57 that leaves 54 steps.
    // The 64-bit product cast to 32 bits wraps the same way the generator's uint32 state does.
    EXPECT_EQ(ps.rng, static_cast<std::uint32_t>((c.added - 3) * 0x9e3779b9ull));
  }
}

TEST(EffectSpawners, EachSpawnerDropsTheOldestByItsOwnRule) {
  {  // a flash into a full list keeps the newest 577 and adds 23
    // 600 old particles plus 23 new ones: the first 23 are dropped, so index 0 holds original 23
    // and index 576 the last original, 599.
    ParticleSystem ps = filled(600);
    spawn_weapon_flash_particles(ps, kZero, {0, 0, -1}, kZero, kGreen);
    ASSERT_EQ(ps.effects.size(), 600u);
    EXPECT_EQ(ps.effects[0].lifetime, 100.0 + 23);
    EXPECT_EQ(ps.effects[576].lifetime, 100.0 + 599);
  }
  {  // a burst of 57 into 590 drops the oldest 47
    ParticleSystem ps = filled(590);
    // 590 + 57 = 647, and dropping 47 lands exactly on 600.
    spawn_burst(ps, kZero, kZero, 10.0, 1.0);
    ASSERT_EQ(ps.effects.size(), 600u);
    EXPECT_EQ(ps.effects[0].lifetime, 100.0 + 47);
  }
  {  // an impact into 589 drops 12 first; into 588 nothing
    ParticleSystem ps = filled(589);
    // The unknown gun adds one particle: 589 - 12 + 1 = 578. At 588 nothing is dropped, and
    // laser_burst's 6 are added to give 594.
    spawn_impact_particles(ps, kZero, kZero, {0, 1, 0}, kGreen, "unknown_gun");
    ASSERT_EQ(ps.effects.size(), 578u);
    EXPECT_EQ(ps.effects[0].lifetime, 100.0 + 12);
    ParticleSystem keep = filled(588);
    spawn_impact_particles(keep, kZero, kZero, {0, 1, 0}, kGreen, "laser_burst");
    EXPECT_EQ(keep.effects.size(), 588u + 6u);
  }
  {  // a detonation into more than 560 drops 40 before its own particles
    ParticleSystem ps = filled(561);
    // 561 is past 560, so 40 go first, then the unknown kind's 3 are added.
    spawn_ordnance_detonation(ps, kZero, kZero, "mystery");
    EXPECT_EQ(ps.effects.size(), 561u - 40u + 3u);
  }
}

TEST(EffectSpawners, FlashBuildsItsFrameFromTheDirectionOrFromUp) {
  // A normal direction, a zero one, one with a NaN component and one whose squared length
  // overflows. The first and last keep their own axis; the zero and NaN cases fall back to +y.
  for (const sim::Vec3& dir :
       {sim::Vec3{0, 0, -3}, sim::Vec3{0, 0, 0}, sim::Vec3{1, kNaN, 0}, sim::Vec3{1e300, 0, 0}}) {
    ParticleSystem ps;
    spawn_weapon_flash_particles(ps, {1, 2, 3}, dir, {0, 0, 50}, kGreen);
    ASSERT_EQ(ps.effects.size(), kWeaponFlashParticles);
    // 20 of the 23 flash particles take a generator step, in every direction case.
    EXPECT_EQ(ps.rng, static_cast<std::uint32_t>(20 * 0x9e3779b9ull));
    // Particle 1's tint is the colour at 20 % blended toward white at 80 %.
    EXPECT_EQ(ps.effects[1].tint, (Colour3{0.2f * 0.2f + 0.8f, 0.9f * 0.2f + 0.8f, 0.3f * 0.2f + 0.8f}));
    // Every spark leaves within 0.96 rad of the direction (+y when it has none) at 30..95 m/s.
    const sim::Vec3 d = dir[0] == 1e300 ? sim::Vec3{1, 0, 0}
                        : dir[2] == -3  ? sim::Vec3{0, 0, -1}
                                        : sim::Vec3{0, 1, 0};
    for (std::size_t i = 5; i < ps.effects.size(); ++i) {
      // The inherited velocity (0, 0, 50) is taken off to leave the spark's own velocity.
      const sim::Vec3 v = sim::vsub(ps.effects[i].velocity, {0, 0, 50});
      const double speed = sim::vlength(v);
      ASSERT_TRUE(speed >= 30.0 - 1e-9 && speed < 95.0) << speed;
      // Each spark lies within a cone of half-angle 0.96 rad about the expected axis.
      EXPECT_LE(std::acos(sim::vdot(v, d) / speed), 0.96 + 1e-9);
    }
  }
}

TEST(EffectSpawners, ImpactShapesByWeapon) {
  const struct {
    const char* id;
    std::size_t count;
    float size;
    double lifetime;
  } cases[] = {{"laser_piercer", 2, 2.2f, 0.07}, {"laser_breaker", 3, 4.0f, 0.07}, {"gatling", 3, 3.2f, 0.042},
               {"ion_cannon", 2, 9.0f, 0.112},   {"laser_burst", 6, 6.0f, 0.077},  {"other", 1, 7.0f, 0.07}};
  for (const auto& c : cases) {
    ParticleSystem ps;
    spawn_impact_particles(ps, {5, 5, 5}, {1, 0, 0}, {0, 0, 2}, kGreen, c.id);
    ASSERT_EQ(ps.effects.size(), c.count) << c.id;
    const Particle& spark = ps.effects[0];
    EXPECT_TRUE(spark.glow);
    EXPECT_EQ(spark.extra, -2.0f);
    EXPECT_EQ(spark.size, c.size) << c.id;
    EXPECT_EQ(spark.lifetime, c.lifetime) << c.id;
    // Impacts take no generator steps, so rng stays at its starting 0.
    EXPECT_EQ(ps.rng, 0u);  // no randomness
  }
  ParticleSystem breaker;
  spawn_impact_particles(breaker, kZero, kZero, {0, 0, 1}, kGreen, "laser_breaker");
  // The breaker's tint is a fixed blue whatever colour is passed in.
  EXPECT_EQ(breaker.effects[0].tint, (Colour3{0.15f, 0.45f, 1.0f}));
  ParticleSystem piercer;
  spawn_impact_particles(piercer, kZero, {1, 0, 0}, {0, 0, 2}, kGreen, "laser_piercer");
  // The piercer's second particle keeps the inherited x of 1 and moves at 240 along the normal's
  // z.
  EXPECT_EQ(piercer.effects[1].velocity, (sim::Vec3{1, 0, 240}));
  // The piercer's tint keeps 75 % of the colour and adds 0.25.
  EXPECT_EQ(piercer.effects[0].tint, (Colour3{0.2f * 0.75f + 0.25f, 0.9f * 0.75f + 0.25f, 0.3f * 0.75f + 0.25f}));
  ParticleSystem ion;
  spawn_impact_particles(ion, kZero, kZero, {0, 0, 1}, kGreen, "ion_cannon");
  EXPECT_TRUE(ion.effects[1].ring);
  // The ion cannon's second particle is a ring in the unchanged colour.
  EXPECT_EQ(ion.effects[1].tint, kGreen);

  // A zero normal still gives the spark; the streaks then fly with the given velocity only.
  ParticleSystem flat;
  // With a zero normal the streaks have no outward push, so all six move at the inherited
  // velocity.
  spawn_impact_particles(flat, kZero, {3, 4, 5}, kZero, kGreen, "laser_burst");
  ASSERT_EQ(flat.effects.size(), 6u);
  for (const Particle& p : flat.effects) EXPECT_EQ(p.velocity, (sim::Vec3{3, 4, 5}));
}

TEST(EffectSpawners, ExplosionsFromFortyMetresThrowFiveSecondaryBursts) {
  const struct {
    double size;
    std::size_t bursts;
  } cases[] = {{39.9, 0}, {40.0, 5}, {kNaN, 0}, {400.0, 5}};
  for (const auto& c : cases) {
    ParticleSystem ps;
    spawn_explosion_effects(ps, {10, 0, 0}, {0, 5, 0}, c.size);
    EXPECT_EQ(ps.effects.size(), 57u);
    ASSERT_EQ(ps.bursts.size(), c.bursts) << c.size;
    for (const SecondaryBurst& b : ps.bursts) {
      EXPECT_GE(b.delay, 0.2);
      EXPECT_LT(b.delay, 1.6);
      // The offset is at most 0.45 of the size, the burst's own size is in [0.22, 0.42) of it, and
      // the delay is in [0.2, 1.6) s.
      EXPECT_LE(sim::vlength(b.offset), 0.45 * c.size + 1e-9);
      EXPECT_GE(b.size, 0.22 * c.size);
      EXPECT_LT(b.size, 0.42 * c.size);
      // The centre stays at the explosion's position; the velocity (0, 5, 0) is not added to it.
      EXPECT_EQ(b.centre, (sim::Vec3{10, 0, 0}));
      EXPECT_EQ(b.age, 0.0);
    }
  }
}

TEST(EffectSpawners, TorpedoBlastHasNoBurstRingAndHalfSizeGlows) {
  ParticleSystem ps;
  spawn_ordnance_detonation(ps, kZero, kZero, "torpedo");
  // 57 of the burst less its ring, the torpedo glow, two rings and eight sparks.
  ASSERT_EQ(ps.effects.size(), 56u + 1u + 2u + 8u);
  // The first two glows are half their usual 13-scaled sizes, and index 2 is not the burst ring.
  EXPECT_EQ(ps.effects[0].size, static_cast<float>(3.8 * 13.0) * 0.5f);
  EXPECT_EQ(ps.effects[1].size, 7.0f * 13.0f * 0.5f);
  EXPECT_FALSE(ps.effects[2].ring);
  // Index 56 follows the 56 burst particles: the torpedo's own glow. Its two rings follow at 57
  // and 58.
  EXPECT_EQ(ps.effects[56].size, 9.0f);  // the torpedo's own glow keeps its size
  EXPECT_EQ(count_if(ps, &Particle::ring), 2u);
  EXPECT_EQ(ps.effects[57].size, 20.0f);
  EXPECT_EQ(ps.effects[58].size, 16.0f);
}

TEST(EffectSpawners, DetonationKinds) {
  const struct {
    const char* kind;
    std::size_t count;
    float first_size;
  } cases[] = {{"bomb", 17, 90.0f}, {"dart_missile", 9, 3.0f}, {"concussion_missile", 3, 7.0f}, {"Bomb", 3, 5.0f}};
  for (const auto& c : cases) {
    ParticleSystem ps;
    spawn_ordnance_detonation(ps, {1, 1, 1}, {0, 0, 10}, c.kind);
    ASSERT_EQ(ps.effects.size(), c.count) << c.kind;
    EXPECT_EQ(ps.effects[0].size, c.first_size) << c.kind;
    EXPECT_EQ(ps.effects[0].position, (sim::Vec3{1, 1, 1}));
  }
  ParticleSystem concussion;
  spawn_ordnance_detonation(concussion, kZero, {0, 0, 10}, "concussion_missile");
  // The concussion missile's two side particles are mirror images at ±(60, 9) on top of the
  // inherited (0, 0, 10).
  EXPECT_EQ(concussion.effects[1].velocity, (sim::Vec3{-60, -9, 10}));
  EXPECT_EQ(concussion.effects[2].velocity, (sim::Vec3{60, 9, 10}));
}

float largest_size(const ParticleSystem& ps) {
  // Returns 0 for an empty list.
  float out = 0.0f;
  for (const Particle& p : ps.effects) out = std::max(out, p.size);
  return out;
}

// A blast is drawn at its row's sizes for the row's reference radius and grows with the weapon's
// blast radius: twice the radius, twice the blast. Without a radius the row is drawn as it stands.
TEST(EffectSpawners, ABlastGrowsWithItsWeaponsBlastRadius) {
  for (const char* kind : {"bomb", "torpedo", "cluster_bomb", "rocket", "flak_cannon", "dart_missile",
                           "concussion_missile", "mystery"}) {
    SCOPED_TRACE(kind);
    // "mystery" has no blast look, so it is checked against the reference radius of a default
    // BlastLook.
    const double reference = find_blast_look(kind).value_or(BlastLook{}).reference_radius_m;
    const auto blast = [&](double radius) {
      ParticleSystem ps;
      // A fixed rng of 99 gives each call the same draws, so the lists can be compared entry by
      // entry.
      ps.rng = 99;
      spawn_ordnance_detonation(ps, {1, 2, 3}, {0, 0, 10}, kind, radius);
      return ps;
    };
    // A radius of 0 or NaN draws the row at its reference radius.
    EXPECT_EQ(blast(0.0).effects, blast(reference).effects);
    EXPECT_EQ(blast(kNaN).effects, blast(reference).effects);
    const ParticleSystem small = blast(reference / 3.0);
    const ParticleSystem large = blast(2.0 * reference / 3.0);
    ASSERT_EQ(small.effects.size(), large.effects.size());
    // Going from a third to two thirds of the reference doubles the largest size, within 1e-4 of
    // it.
    EXPECT_NEAR(largest_size(large), 2.0f * largest_size(small), 1e-4 * largest_size(large));
    for (std::size_t i = 0; i < small.effects.size(); ++i) {
      EXPECT_GE(large.effects[i].size, small.effects[i].size) << i;
      // An extra that marks a form (a glow without rays, a ring's second ring) keeps its mark.
      if (small.effects[i].extra <= 0.0f) {
        EXPECT_EQ(large.effects[i].extra, small.effects[i].extra) << i;
      }
    }
  }
}

TEST(EffectSpawners, SparkShellCapsAHugeCount) {
  ParticleSystem ps;
  // Count 8 adds eight sparks, each at 60 to 120 m/s with a lifetime of 0.6 to 1.2 s.
  spawn_spark_shell(ps, kZero, kZero, 8, {100.0, 1.0, 2.0f}, kGreen);
  ASSERT_EQ(ps.effects.size(), 8u);
  for (const Particle& p : ps.effects) {
    const double speed = sim::vlength(p.velocity);
    EXPECT_TRUE(speed >= 60.0 - 1e-9 && speed < 120.0) << speed;
    EXPECT_TRUE(p.lifetime >= 0.6 && p.lifetime < 1.2);
  }
  spawn_spark_shell(ps, kZero, kZero, std::numeric_limits<std::size_t>::max(), {1.0, 1.0, 1.0f}, kGreen);
  // The largest size_t count adds exactly kMaxEffects, and the eight sparks already present are
  // kept.
  EXPECT_EQ(ps.effects.size(), 8u + kMaxEffects);
}

TEST(EffectSpawners, SameStateSameParticles) {
  ParticleSystem a;
  // b copies a's state, including rng 12345.
  a.rng = 12345;
  ParticleSystem b = a;
  for (ParticleSystem* ps : {&a, &b}) {
    spawn_explosion_effects(*ps, {1, 2, 3}, {4, 5, 6}, 60.0);
    spawn_weapon_flash_particles(*ps, {0, 0, 0}, {1, 1, 0}, {0, 0, 0}, kGreen);
    // 120 steps of 1/60 s make 2 s, past the latest secondary burst delay of 1.6 s.
    for (int i = 0; i < 120; ++i) update_particles(*ps, 1.0 / 60.0, {});
  }
  EXPECT_EQ(a.effects, b.effects);
  EXPECT_EQ(a.rng, b.rng);
  EXPECT_FALSE(a.effects.empty());  // the secondary bursts went off
}

}  // namespace
}  // namespace game_effect_spawners_test
}  // namespace hv::client
