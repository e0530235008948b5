#include "hv_client/game/particles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hv_client/game/effect_spawners.hpp"
#include "hv_client/mesh/primitives.hpp"

namespace hv::client {
namespace game_particles_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::array<std::array<float, 3>, 4> kEngines{{{-1.0f, 0.0f, 4.0f}, {1.0f, 0.0f, 4.0f},
                                                        {0.0f, 1.0f, 4.0f}, {0.0f, -1.0f, 4.0f}}};

Particle plain(double lifetime, sim::Vec3 velocity = {}) {
  Particle p;
  p.lifetime = lifetime;
  p.velocity = velocity;
  return p;
}

EngineView view_at(sim::Vec3 position, bool alive = true) {
  EngineView v;
  v.engine_offsets = kEngines;
  v.position = position;
  v.alive = alive;
  return v;
}

TEST(ParticleRandom, StepsByTheGoldenRatioConstantAndDrawsInTheUnitRange) {
  ParticleSystem ps;
  const RandomStep first = next_random_step(ps);
  EXPECT_EQ(ps.rng, 0x9e3779b9u);
  EXPECT_EQ(first.state, 0x9e3779b9u);
  next_random_step(ps);
  EXPECT_EQ(ps.rng, 0x3c6ef372u);  // wraps
  // The hash of 0 is 0, and the largest 24-bit value stays below 1.
  EXPECT_EQ(unit_hash(0), 0.0f);
  for (std::uint32_t x = 0; x < 100000; x += 7) {
    const float u = unit_hash(x * 2654435761u);
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
  }
  EXPECT_EQ(first.draw(7919), unit_hash(0x9e3779b9u + 7919u));
}

TEST(ParticleUpdate, DragSlowsTenMetresPerSecondToExpOfMinusTwoPointTwoInOneSecond) {
  ParticleSystem ps;
  ps.effects.push_back(plain(10.0, {10.0, 0.0, 0.0}));
  for (int i = 0; i < 60; ++i) update_particles(ps, 1.0 / 60.0, {});
  ASSERT_EQ(ps.effects.size(), 1u);
  EXPECT_NEAR(ps.effects[0].velocity[0], 10.0 * std::exp(-2.2), 1e-9);
  EXPECT_NEAR(ps.effects[0].velocity[0], 1.108, 1e-3);
  EXPECT_NEAR(ps.clock, 1.0, 1e-12);
}

TEST(ParticleUpdate, ParticlesGoWhenTheirAgeReachesTheirLifetimeOrIsNotANumber) {
  ParticleSystem ps;
  ps.effects = {plain(0.5), plain(0.25), plain(0.2500001), plain(kNaN)};
  update_particles(ps, 0.25, {});
  ASSERT_EQ(ps.effects.size(), 2u);
  EXPECT_EQ(ps.effects[0].lifetime, 0.5);  // order kept
  EXPECT_EQ(ps.effects[1].lifetime, 0.2500001);
}

TEST(ParticleUpdate, SecondaryBurstFiresWhenItsAgeReachesItsDelayAndMovesWithThatUpdate) {
  ParticleSystem ps;
  SecondaryBurst b;
  b.delay = 0.3;
  b.centre = {100.0, 0.0, 0.0};
  b.velocity = {10.0, 0.0, 0.0};
  b.offset = {0.0, 5.0, 0.0};
  b.size = 8.0;
  ps.bursts = {b, b};
  ps.bursts[1].delay = 5.0;
  update_particles(ps, 0.1, {});
  update_particles(ps, 0.1, {});
  EXPECT_TRUE(ps.effects.empty());
  update_particles(ps, 0.1, {});
  ASSERT_EQ(ps.bursts.size(), 1u);
  EXPECT_EQ(ps.bursts[0].delay, 5.0);
  EXPECT_EQ(ps.effects.size(), 30u);  // a half-scale burst
  // The first core: spawned at centre + velocity * age + offset, then moved by this update's dt.
  const double age = 0.1 + 0.1 + 0.1;
  EXPECT_NEAR(ps.effects[0].position[0], 100.0 + 10.0 * age + 10.0 * 0.1, 1e-9);
  EXPECT_EQ(ps.effects[0].position[1], 5.0);
  EXPECT_EQ(ps.effects[0].age, 0.1);
}

TEST(ParticleUpdate, PartitionKeepsOrderAndTreatsNotANumberAsDue) {
  std::vector<SecondaryBurst> bursts(4);
  for (std::size_t i = 0; i < bursts.size(); ++i) bursts[i].size = static_cast<double>(i);
  bursts[0].delay = 1.0;   // waiting
  bursts[1].delay = 0.0;   // due: not above its age
  bursts[2].delay = kNaN;  // due
  bursts[3].delay = 2.0;   // waiting
  std::vector<SecondaryBurst> due{SecondaryBurst{}};
  partition_due_bursts(bursts, due);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].size, 1.0);
  EXPECT_EQ(due[1].size, 2.0);
  ASSERT_EQ(bursts.size(), 2u);
  EXPECT_EQ(bursts[0].size, 0.0);
  EXPECT_EQ(bursts[1].size, 3.0);
}

TEST(ParticleTrails, FollowTheViewsTheirSpacingAndTheirAge) {
  ParticleSystem ps;
  std::vector<EngineView> views{view_at({0, 0, 0}), view_at({100, 0, 0}), view_at({200, 0, 0})};
  update_particles(ps, 0.01, views);
  ASSERT_EQ(ps.trails.size(), 12u);
  for (const TrailQueue& t : ps.trails) EXPECT_EQ(t.size(), 1u);
  // The engine point is the view's position plus the offset turned by its orientation.
  EXPECT_EQ(ps.trails[4].back().position, (sim::Vec3{99.0, 0.0, 4.0}));

  // A move of 0.04 m lays nothing; 0.06 m lays a point.
  views[0].position = {0.04, 0.0, 0.0};
  update_particles(ps, 0.01, views);
  EXPECT_EQ(ps.trails[0].size(), 1u);
  views[0].position = {0.1, 0.0, 0.0};
  update_particles(ps, 0.01, views);
  EXPECT_EQ(ps.trails[0].size(), 2u);

  // Three views to two: slots 8 to 11 go. A view that is not alive empties its four slots.
  views.pop_back();
  views[1].alive = false;
  update_particles(ps, 0.01, views);
  EXPECT_EQ(ps.trails.size(), 8u);
  for (std::size_t k = 4; k < 8; ++k) EXPECT_TRUE(ps.trails[k].empty());
  EXPECT_FALSE(ps.trails[0].empty());

  // An engine the view lacks has an empty slot; no views, no slots.
  views[0].engine_offsets = std::span(kEngines).first(2);
  update_particles(ps, 0.01, views);
  EXPECT_FALSE(ps.trails[1].empty());
  EXPECT_TRUE(ps.trails[2].empty());
  update_particles(ps, 0.01, {});
  EXPECT_TRUE(ps.trails.empty());
}

TEST(ParticleTrails, PointsAgeOutAndAQueueStaysBoundedOnFramesOfAnyLength) {
  ParticleSystem ps;
  std::vector<EngineView> views{view_at({0, 0, 0})};
  // A point older than 0.9 of the trail life goes before the new one is laid.
  for (int i = 0; i < 100; ++i) {
    views[0].position[0] = i;
    update_particles(ps, 0.1, views);
  }
  EXPECT_EQ(ps.trails[0].size(), 10u);  // ages 0 .. 0.9 (within the float sums' rounding)
  EXPECT_LE(ps.trails[0].front().age, 0.9);

  // Tiny frames of a fast ship: the queue keeps its newest kMaxTrailPoints.
  for (int i = 0; i < 3000; ++i) {
    views[0].position[0] = 1000.0 + i;
    update_particles(ps, 1e-6, views);
  }
  EXPECT_EQ(ps.trails[0].size(), kMaxTrailPoints);
  EXPECT_EQ(ps.trails[0].back().position[0], 3999.0 - 1.0);  // engine 0 sits 1 m to the left

  // A NaN frame time ages every point out instead of keeping them forever.
  update_particles(ps, kNaN, views);
  EXPECT_EQ(ps.trails[0].size(), 1u);
  EXPECT_EQ(ps.trails[0].front().age, 0.0);
  // So does an endless view: its NaN point is replaced, nothing grows.
  views[0].position = {kNaN, 0.0, 0.0};
  for (int i = 0; i < 5; ++i) update_particles(ps, 0.1, views);
  EXPECT_LE(ps.trails[0].size(), 1u);
}

TEST(ParticleSystem, EmitterListIsACopyOfTheClouds) {
  ParticleSystem ps;
  std::vector<sim::CloudDef> clouds(2);
  clouds[1].radius_m = 50.0;
  replace_emitter_list(ps, clouds);
  clouds[1].radius_m = 1.0;
  ASSERT_EQ(ps.clouds.size(), 2u);
  EXPECT_EQ(ps.clouds[1].radius_m, 50.0);
  replace_emitter_list(ps, {});
  EXPECT_TRUE(ps.clouds.empty());
}

}  // namespace
}  // namespace game_particles_test
}  // namespace hv::client
