#include "hv_client/game/lod_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace hv::client {
namespace game_lod_fit_test {
namespace {

constexpr LodCosts kCosts{1000, 400, 100, 20};

TEST(LodFit, SmallInstancesTradeDetailAgainstTheBudget) {
  struct Case {
    std::vector<LodInstance> instances;
    std::uint64_t budget;
    std::vector<std::uint64_t> levels;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      // Large instances keep what they want and are not counted, whatever the budget.
      {{{0, 0, 0.5f}, {0, 1, 0.15f}, {0, 3, 9.0f}}, 0, {0, 1, 3}},
      // A small one starts at 2 and buys level 0 back (extra 900 fits).
      {{{0, 0, 0.1f}}, 300000, {0}},
      // 200 > 150: the smaller goes to 3 (120); 30 left buys neither level 0 nor 1 for the larger.
      {{{0, 0, 0.12f}, {0, 0, 0.05f}}, 150, {2, 3}},
      // No budget: every small instance ends at 3, none comes back.
      {{{0, 0, 0.1f}, {0, 1, 0.01f}, {0, 0, 0.5f}}, 0, {3, 3, 0}},
      // NaN is small and, by the total order, sorted above every size: it is served first.
      {{{0, 0, nan}, {0, 0, 0.1f}}, 1000 + 100, {0, 2}},
      // Equal sizes keep input order: the later one is demoted first, the earlier promoted first.
      {{{0, 0, 0.1f}, {0, 0, 0.1f}}, 120, {2, 3}},
      {{{0, 0, 0.1f}, {0, 0, 0.1f}}, 500, {1, 2}},
      // A wanted level past the coarsest is the coarsest.
      {{{0, 9, 0.5f}}, 0, {3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_lods_to_budget(c.instances, kCosts, c.budget), c.levels) << c.budget;
  }
}

TEST(LodFit, EachModelUsesItsOwnCosts) {
  const LodCosts models[] = {{1000, 400, 100, 20}, {50, 50, 50, 50}};
  const std::vector<LodInstance> instances{{1, 0, 0.1f}, {0, 0, 0.05f}, {7, 1, 0.1f}};
  // Model 1 costs the same at every level: it comes back to 0 for nothing; an unknown model keeps
  // its start level and costs nothing.
  EXPECT_EQ(fit_model_lods_to_budget(instances, models, 150), (std::vector<std::uint64_t>{0, 2, 2}));
  EXPECT_EQ(fit_model_lods_to_budget(instances, models, 60), (std::vector<std::uint64_t>{0, 3, 2}));
}

TEST(LodFit, AMissingLevelFallsBackFinerFirst) {
  using Slots = std::array<std::optional<std::uint64_t>, 4>;
  const auto draws = [](const Slots& slots) {
    std::vector<std::optional<std::uint64_t>> out;
    for (std::uint64_t level = 0; level < 4; ++level) out.push_back(scenery_lod_slots_next(slots, level));
    return out;
  };
  using Draws = std::vector<std::optional<std::uint64_t>>;
  EXPECT_EQ(draws({std::nullopt, 7, std::nullopt, 9}), (Draws{7, 7, 7, 9}));
  EXPECT_EQ(draws({std::nullopt, std::nullopt, std::nullopt, 9}), (Draws{9, 9, 9, 9}));
  EXPECT_EQ(draws({4, std::nullopt, std::nullopt, std::nullopt}), (Draws{4, 4, 4, 4}));
  EXPECT_EQ(draws({}), (Draws{std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace game_lod_fit_test
}  // namespace hv::client
