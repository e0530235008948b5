// The determinism harness: a fleet battle of capital ships, scripted pilots and AI pilots, stepped
// ten thousand times twice over and compared bit for bit, and against a hash committed with the
// code. Two copies in one program agree however it was compiled; only the committed value catches a
// build that computes differently (a*b+c contracted into a fused multiply-add, fast-math, another
// libm), and server and clients must reach the same bits from the same inputs.
//
// When a change to the simulation moves the result on purpose, the new value is the one this test
// prints, taken from the release build and confirmed by the debug and sanitizer builds.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "hv_sim/tests/world/match_harness.hpp"

namespace hv::sim {
namespace world_fleet_run_test {
namespace {

using testing_support::MatchHarness;

constexpr uint64_t kGoldenFleetHash = 0xD3A3AFDFE5F5864A;
constexpr int kSteps = 10000;

// Two fleets 3 km apart: a carrier, a frigate and two corvettes each, six small ships a side (half
// of them flown by AI pilots), a field of rocks and a cover cloud between them.
void build_fleet(MatchHarness& m) {
  const CapitalSpawn spawns[] = {
      {"carrier", 1, {0.0, 0.0, -1600.0}, 180.0, false, std::nullopt, std::nullopt},
      {"frigate", 1, {-500.0, 40.0, -1300.0}, 180.0, false, std::nullopt, std::nullopt},
      {"corvette", 1, {400.0, -30.0, -1200.0}, 180.0, false, std::nullopt, std::nullopt},
      {"corvette", 1, {700.0, 60.0, -1350.0}, 180.0, false, std::nullopt, std::nullopt},
      {"carrier", 2, {0.0, 0.0, 1600.0}, 0.0, false, std::nullopt, std::nullopt},
      {"frigate", 2, {500.0, -40.0, 1300.0}, 0.0, false, std::nullopt, std::nullopt},
      {"corvette", 2, {-400.0, 30.0, 1200.0}, 0.0, false, std::nullopt, std::nullopt},
      {"corvette", 2, {-700.0, -60.0, 1350.0}, 0.0, false, std::nullopt, std::nullopt},
  };
  m.add_capitals(spawns);
  const char* classes[] = {"fighter", "interceptor", "bomber", "fighter", "interceptor", "fighter"};
  const char* levels[] = {"trainee", "easy", "normal", "hard", "ace", "normal"};
  for (uint8_t team = 1; team <= 2; ++team) {
    const Vec3 rally = {0.0, 150.0, team == 1 ? -900.0 : 900.0};
    for (int k = 0; k < 6; ++k) {
      m.add_ship(classes[k], team, rally, k % 2 ? MatchHarness::Pilot::bot : MatchHarness::Pilot::script, levels[k]);
    }
  }
  for (int k = 0; k < 12; ++k) {
    const double x = -600.0 + 110.0 * k;
    m.world.obstacle_spheres.push_back({{x, 60.0 * (k % 3) - 60.0, 40.0 * (k % 5) - 80.0}, 20.0 + 5.0 * (k % 4)});
  }
  m.world.cover_clouds.push_back({{250.0, 50.0, 0.0}, 180.0, 0.6, 7});
  m.world.ship_collisions = true;
  m.start_fleet_battle();
}

TEST(FleetRun, TwoCopiesStayBitIdenticalAndGiveTheCommittedHash) {
  MatchHarness a(0xF1EE7);
  MatchHarness b(0xF1EE7);
  build_fleet(a);
  build_fleet(b);
  ASSERT_TRUE(a.battle);

  testing_support::WorldHash hash_a;
  testing_support::WorldHash hash_b;
  uint64_t hits = 0;
  uint64_t launches = 0;
  for (int s = 0; s < kSteps; ++s) {
    a.step();
    b.step();
    for (MatchHarness* m : {&a, &b}) {
      testing_support::WorldHash& h = m == &a ? hash_a : hash_b;
      h.add(uint64_t{m->events.size()});
      for (const StepEvent& e : m->events) h.add(e);
      for (const FleetEvent& e : m->fleet_events) h.add(uint64_t{e.index()});
      if (s % 100 == 99) h.add(m->world);
    }
    for (const StepEvent& e : a.events) {
      hits += std::holds_alternative<HitEvent>(e);
      launches += std::holds_alternative<MissileLaunchedEvent>(e);
    }
    if (s % 1000 == 999) {
      ASSERT_EQ(hash_a.value(), hash_b.value()) << "the copies parted by step " << s + 1;
    }
  }
  hash_a.add(a.world);
  hash_b.add(b.world);
  EXPECT_EQ(hash_a.value(), hash_b.value());

  // The run is a battle, not a quiet flight: ships hit and die, missiles fly.
  EXPECT_GT(hits, 100u);
  EXPECT_GT(a.kills, 5u);
  EXPECT_GT(launches, 0u);
  for (const ShipState& ship : a.world.ships) {
    for (double c : ship.motion.position) ASSERT_TRUE(std::isfinite(c));
  }
  std::printf("fleet run: %llu kills, %llu hits, %llu missile launches, %zu projectiles in flight at the end, "
              "battle phase %llu%s\n",
              static_cast<unsigned long long>(a.kills), static_cast<unsigned long long>(hits),
              static_cast<unsigned long long>(launches), a.world.projectiles.size(),
              static_cast<unsigned long long>(a.battle->phase), a.battle->result ? " (over)" : "");

  EXPECT_EQ(hash_a.value(), kGoldenFleetHash) << fmt::format("this build gives 0x{:016X}", hash_a.value());
}

}  // namespace
}  // namespace world_fleet_run_test
}  // namespace hv::sim
