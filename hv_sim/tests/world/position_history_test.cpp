// The position history: one sample per step with the end-of-step time, the rewind window that
// follows dt, and the positions read back for a rewound time.
#include "hv_sim/world/position_history.hpp"

#include <gtest/gtest.h>

#include "hv_sim/tests/world/flight_support.hpp"

namespace hv::sim {
namespace world_position_history_test {
namespace {

SimWorld world_with_ships(size_t count) {
  SimWorld world;
  for (size_t i = 0; i < count; ++i) {
    ShipState ship;
    ship.alive = true;
    ship.motion.position = {static_cast<double>(i), 0.0, 0.0};
    world.ships.push_back(ship);
  }
  return world;
}

// One step of a world whose only motion is every live ship sliding 1 m along +Z per step.
void step(SimWorld& world, double dt) {
  for (ShipState& ship : world.ships) ship.motion.position[2] += 1.0;
  record_position_sample(world, dt);
  world.time_s += dt;
}

TEST(PositionHistory, TheFirstStepLeavesOneSampleAtTheEndOfStepTime) {
  SimWorld world = world_with_ships(3);
  world.time_s = 10.0;
  world.ships[1].alive = false;
  record_position_sample(world, 0.25);
  ASSERT_EQ(world.position_history.size(), 1u);
  const PositionSample& s = world.position_history.back();
  EXPECT_EQ(s.time_s, 10.25);
  ASSERT_EQ(s.positions.size(), 3u);
  EXPECT_EQ(s.positions[0], (Vec3{0.0, 0.0, 0.0}));
  EXPECT_FALSE(s.positions[1].has_value());  // dead: no position
  EXPECT_EQ(s.positions[2], (Vec3{2.0, 0.0, 0.0}));

  // A world without ships still records its time.
  SimWorld empty;
  record_position_sample(empty, 0.5);
  ASSERT_EQ(empty.position_history.size(), 1u);
  EXPECT_TRUE(empty.position_history[0].positions.empty());
  EXPECT_EQ(empty.position_history[0].time_s, 0.5);
}

TEST(PositionHistory, KeepsTheRewindWindowPlusTwoSteps) {
  struct Case {
    double dt;
    size_t want_size;  // after a long run
  };
  // Samples no older than 0.2 s + 2 dt before the newest survive: floor((0.2 + 2 dt) / dt) + 1.
  // (Step lengths that divide 0.2 evenly put a sample right on the edge, where rounding decides.)
  const Case cases[] = {{0.015, 16}, {0.03, 9}, {0.07, 5}, {0.3, 3}, {1.0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    SimWorld world = world_with_ships(1);
    for (int k = 0; k < 200; ++k) {
      step(world, c.dt);
      const double newest = world.position_history.back().time_s;
      ASSERT_GE(world.position_history.front().time_s, newest - 0.2 - 2.0 * c.dt - 1e-9) << k;
    }
    EXPECT_EQ(world.position_history.size(), c.want_size);
  }
}

TEST(PositionHistory, ADifferentStepLengthAppliesToTheWholeWindow) {
  SimWorld world = world_with_ships(1);
  for (int k = 0; k < 60; ++k) step(world, 0.015);  // a window of 0.23 s: 16 samples
  EXPECT_EQ(world.position_history.size(), 16u);
  step(world, 0.1);  // one long step widens it to 0.4 s at once: nothing is dropped
  EXPECT_EQ(world.position_history.size(), 17u);
  step(world, 0.001);  // a short one narrows it to 0.202 s: 0.101 s + 7 of the old steps remain
  EXPECT_EQ(world.position_history.size(), 9u);
  EXPECT_GE(world.position_history.front().time_s, world.position_history.back().time_s - 0.202);
}

TEST(PositionHistory, ShipsAddedOrKilledLaterHaveNoPositionInThoseSamples) {
  SimWorld world = world_with_ships(1);
  step(world, 0.05);
  world.ships.push_back(world.ships[0]);
  step(world, 0.05);
  world.ships[0].alive = false;
  step(world, 0.05);
  const auto& h = world.position_history;
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].positions.size(), 1u);
  EXPECT_EQ(h[1].positions.size(), 2u);
  EXPECT_TRUE(h[1].positions[0].has_value());
  EXPECT_FALSE(h[2].positions[0].has_value());
  EXPECT_TRUE(h[2].positions[1].has_value());
}

TEST(PositionHistory, ReadsBackPositionsForARewoundTime) {
  SimWorld world = world_with_ships(2);
  for (int k = 0; k < 4; ++k) step(world, 0.0625);  // samples at 0.0625 .. 0.25, z = 1 .. 4
  world.ships[1].alive = false;
  step(world, 0.0625);  // 0.3125, z = 5, ship 1 dead
  const auto& h = world.position_history;
  ASSERT_EQ(h.size(), 5u);

  struct Case {
    ShipIndex ship;
    double t;
    std::optional<Vec3> want;
  };
  const Case cases[] = {
      {0, 1.0, Vec3{0.0, 0.0, 5.0}},  // after the newest: the newest
      {0, 0.3125, Vec3{0.0, 0.0, 5.0}},
      {0, 0.0, Vec3{0.0, 0.0, 1.0}},  // before the oldest: the oldest
      {0, 0.0625, Vec3{0.0, 0.0, 1.0}},
      {0, 0.15625, Vec3{0.0, 0.0, 2.5}},  // between two samples
      {0, 0.125, Vec3{0.0, 0.0, 2.0}},    // on a sample
      {1, 0.15625, Vec3{1.0, 0.0, 2.5}},
      {1, 0.28125, std::nullopt},  // needs the sample where it was dead
      {1, 0.7, std::nullopt},
      {2, 0.2, std::nullopt},  // no such ship
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ship " << c.ship << " at " << c.t);
    EXPECT_EQ(sampled_ship_position(h, c.ship, c.t), c.want);
  }
  EXPECT_EQ(history_partition_point(h, 0.15625), 2u);
  EXPECT_EQ(history_partition_point(h, 0.125), 2u);
  EXPECT_EQ(history_partition_point(h, 0.0), 0u);
  EXPECT_EQ(sampled_ship_position(h, 0, std::nan("")), (Vec3{0.0, 0.0, 1.0}));
  EXPECT_EQ(sampled_ship_position({}, 0, 0.3), std::nullopt);
}

}  // namespace
}  // namespace world_position_history_test
}  // namespace hv::sim
