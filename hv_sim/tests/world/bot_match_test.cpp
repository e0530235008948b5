// AI pilots flying a whole match through the world step: two against two, nothing scripted.
#include <gtest/gtest.h>

#include "hv_sim/tests/world/match_harness.hpp"

namespace hv::sim {
namespace world_bot_match_test {
namespace {

using testing_support::MatchHarness;

// Two minutes of steps at 60 steps a second, 7200 in all; the printout divides the first kill's
// step by 60.0 to give seconds.
constexpr int kTwoMinutes = 120 * 60;

// Each team's two ships share one starting point, 1400 m from the other team along z. Both
// harnesses get the same four calls in the same order, so ship indices line up between the two
// runs.
void two_against_two(MatchHarness& m) {
  m.add_ship("fighter", 1, {0.0, 0.0, -700.0}, MatchHarness::Pilot::bot, "normal");
  m.add_ship("interceptor", 1, {0.0, 0.0, -700.0}, MatchHarness::Pilot::bot, "hard");
  m.add_ship("fighter", 2, {0.0, 0.0, 700.0}, MatchHarness::Pilot::bot, "normal");
  m.add_ship("bomber", 2, {0.0, 0.0, 700.0}, MatchHarness::Pilot::bot, "hard");
}

TEST(BotMatch, TwoAgainstTwoScoresKillsWithinTwoMinutesAndRepeatsBitForBit) {
  // Both harnesses take the same seed, so the two hashes can only agree if a step's outcome
  // depends on nothing but the seed and the setup.
  MatchHarness a(0xB07);
  MatchHarness b(0xB07);
  two_against_two(a);
  two_against_two(b);

  testing_support::WorldHash hash_a;
  testing_support::WorldHash hash_b;
  int first_kill_step = -1;
  for (int s = 0; s < kTwoMinutes; ++s) {
    a.step();
    b.step();
    for (const StepEvent& e : a.events) hash_a.add(e);
    for (const StepEvent& e : b.events) hash_b.add(e);
    // Holds the zero-based step after which a's kill count first rose above zero; it stays -1 when
    // nobody dies.
    if (first_kill_step < 0 && a.kills > 0) first_kill_step = s;
  }
  // The final world is hashed after the events, so two runs that emit the same events but end in
  // different states still differ.
  hash_a.add(a.world);
  hash_b.add(b.world);

  EXPECT_GE(first_kill_step, 0) << "no kill in two minutes";
  EXPECT_EQ(a.kills, b.kills);
  EXPECT_EQ(hash_a.value(), hash_b.value());
  std::printf("bot match: %llu kills in 120 s, the first after %.1f s\n", static_cast<unsigned long long>(a.kills),
              first_kill_step / 60.0);
}

}  // namespace
}  // namespace world_bot_match_test
}  // namespace hv::sim
