// The speed streaks' strength: it eases toward the own ship's boost state, which is on while the
// pilot's last step asked for boost and the tank could give it.
#include "hv_client/game/frame_build.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/input/state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace hv::client {
namespace game_speed_effect_test {
namespace {

constexpr double kFrame = 1.0 / 60.0;

Game speed_effect_game() {
  auto made = game_new(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
  return std::move(*made);
}

TEST(SpeedEffect, HoldingBoostEasesItInAndReleasingEasesItOut) {
  Game g = speed_effect_game();
  const std::string key = g.input.profile.keys.boost;
  ASSERT_FALSE(key.empty());
  set_key_held(g.input, key, true);
  game_update(g, kFrame);
  EXPECT_EQ(g.speed_effect, 0.0f) << "the pilot's boost reaches the streaks from the step that took it";
  game_update(g, kFrame);
  const float eased = 1.0f - std::exp(-12.0f * static_cast<float>(kFrame));
  EXPECT_FLOAT_EQ(g.speed_effect, eased);
  EXPECT_NEAR(g.speed_effect, 0.181f, 0.0005f);
  EXPECT_GT(game_speed_effect_params(g)[3], 0.0f);

  set_key_held(g.input, key, false);
  game_update(g, kFrame);  // the last step still boosted
  const float peak = g.speed_effect;
  for (int i = 0; i < 120; ++i) game_update(g, kFrame);
  EXPECT_LT(g.speed_effect, peak * 0.01f);
  EXPECT_GE(g.speed_effect, 0.0f);
}

TEST(SpeedEffect, AnEmptyTankGivesNoStreaks) {
  Game g = speed_effect_game();
  set_key_held(g.input, g.input.profile.keys.boost, true);
  for (int i = 0; i < 10; ++i) {
    g.world.ships[0].motion.boost_left_s = 0.0;
    g.world.ships[0].motion.boost_cooldown_s = 5.0;
    game_update(g, kFrame);
    EXPECT_EQ(g.speed_effect, 0.0f) << i;
  }
}

}  // namespace
}  // namespace game_speed_effect_test
}  // namespace hv::client
