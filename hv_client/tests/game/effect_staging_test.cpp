/*
 * Tests staging effects on a Game loaded from the data directory: a cockpit glass look, a screen
 * hit flash, and shots at the own ship or near an enemy, picked by exact scene names and an
 * optional phase text. game_stage_effects takes these as arguments; game_stage_effects_from_env
 * reads them from environment variables. stage_phase_offset_m turns a phase text into metres. Each
 * test builds a fresh game with staging_game, so one test's shots and flash do not carry into the
 * next.
 */
#include "hv_client/game/effect_staging.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "hv_client/game/cockpit_glass.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/weapon_styles.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
namespace game_effect_staging_test {
namespace {

// Ship 0 at (10, 20, 30) turned a quarter to the left (forward -x, right -z, up +y); ship 1 an
// enemy. The world knows a "laser" weapon, so the staged shots carry that name.
Game staging_game() {
  auto game = game_new(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt);
  if (!game) {
    ADD_FAILURE() << game.error();
    return Game{};
  }
  // With no shots or particles left, every projectile and particle found later was added by the
  // staging.
  game->offscreen_mode = true;
  game->world.projectiles.clear();
  game->particles.effects.clear();
  game->world.ships[0].motion = sim::ShipMotion{};
  game->world.ships[0].motion.position = {10.0, 20.0, 30.0};
  // A quarter turn about +y makes the own ship face -x, as the comment above gives.
  game->world.ships[0].motion.orientation = sim::quat_from_axis_angle({0.0, 1.0, 0.0}, sim::kPi / 2.0);
  // Copies the first known weapon under the name "laser", so staged shots name a weapon the world
  // knows.
  game->world.defs.weapons["laser"] = game->world.defs.weapons.begin()->second;
  return std::move(*game);
}

std::vector<std::uint32_t> shot_ids(const Game& game) {
  // Ids are listed in projectile order, so the checks cover both the ids and the order shots were
  // added.
  std::vector<std::uint32_t> ids;
  for (const sim::Projectile& p : game.world.projectiles) ids.push_back(p.shot_id);
  return ids;
}

void expect_vec(const sim::Vec3& got, const sim::Vec3& want) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

TEST(EffectStaging, TheScreenHitTakesTheTargetGunsColourAndNoShots) {
  Game game = staging_game();
  ASSERT_GE(game.world.ships.size(), 2u);
  // The target's class is copied with one gatling hardpoint under a new name, so the flash takes
  // the gatling's colour.
  sim::ShipDef armed = game.world.defs.ships.at(game.world.ships[1].class_name);
  armed.hardpoints.resize(1);
  armed.hardpoints[0].weapon = "gatling";
  game.world.defs.ships["staged_gatling"] = armed;
  game.world.ships[1].class_name = "staged_gatling";
  game_stage_effects(game, "cracks", "hit", std::nullopt);
  // The "cracks" look sets cracks to 2. The "hit" scene sets the flash to 0.8 in the gun's colour
  // from a fixed unit direction, and adds neither shots nor particles.
  EXPECT_EQ(game.glass.cracks, 2.0f);
  EXPECT_EQ(game.flash_level, 0.8f);
  EXPECT_EQ(game.flash_colour, (std::array<float, 3>{1.0f, 0.62f, 0.2f}));
  EXPECT_EQ(game.flash_direction, (std::array<float, 3>{-0.5962848f, 0.2981424f, -0.7453560f}));
  EXPECT_TRUE(game.world.projectiles.empty());
  EXPECT_TRUE(game.particles.effects.empty());

  // A target without a hardpoint stages with the plain cannon's colour.
  Game bare = staging_game();
  ASSERT_GE(bare.world.ships.size(), 2u);
  // The carrier has no hardpoints, so the colour falls back to the laser_cannon style.
  bare.world.ships[1].class_name = "carrier";
  ASSERT_TRUE(bare.world.defs.ships.at("carrier").hardpoints.empty());
  game_stage_effects(bare, std::nullopt, "hit", std::nullopt);
  EXPECT_EQ(bare.flash_colour, weapon_style_by_name("laser_cannon").colour);
}

TEST(EffectStaging, NearShotsFlyAtTheOwnShipAndBothAddsTheHit) {
  for (const bool both : {false, true}) {
    Game game = staging_game();
    ASSERT_GE(game.world.ships.size(), 2u);
    game_stage_effects(game, std::nullopt, both ? "both" : "near", "0.5");
    // Near shots take ids from 9000 on, owner 1, age 0.1, no rewind and no homing target. "both"
    // adds the 0.8 hit flash to them.
    EXPECT_EQ(shot_ids(game), (std::vector<std::uint32_t>{9000, 9001, 9002}));
    EXPECT_EQ(game.flash_level, both ? 0.8f : 0.0f);
    // Phase 0.5 moves them 7 m on: the first 1 m behind the own ship, 7 m left and 1.5 m up.
    const sim::Projectile& first = game.world.projectiles[0];
    // With forward -x and right -z, 1 m behind is +x, 7 m left is +z and 1.5 m up is +y. Phase 0.5
    // gives 7 m along the shots' line of flight, world +x.
    expect_vec(first.position, {10.0 + 1.0, 20.0 + 1.5, 30.0 + 7.0});
    expect_vec(first.velocity, {420.0, 0.0, 0.0});
    EXPECT_EQ(first.weapon_id, "laser");
    EXPECT_EQ(first.owner, 1u);
    EXPECT_EQ(first.age_s, 0.1);
    EXPECT_EQ(first.rewind_s, 0.0);
    EXPECT_FALSE(first.homing_target);
    expect_vec(game.world.projectiles[2].position, {10.0 - 17.0, 20.0 + 4.0, 30.0 - 11.0});
  }
}

TEST(EffectStaging, MuzzleAndImpactAddFourShotsAndAdvanceTheirParticles) {
  for (const char* scene : {"muzzle", "impact"}) {
    SCOPED_TRACE(scene);
    Game game = staging_game();
    ASSERT_GE(game.world.ships.size(), 2u);
    // Muzzle and impact scenes use ids from 9100 on, light no flash, and leave their particles
    // aged 0.04 s.
    game_stage_effects(game, std::nullopt, scene, "7");
    EXPECT_EQ(shot_ids(game), (std::vector<std::uint32_t>{9100, 9101, 9102, 9103}));
    EXPECT_EQ(game.flash_level, 0.0f);
    EXPECT_FALSE(game.particles.effects.empty());
    for (const Particle& e : game.particles.effects) EXPECT_NEAR(e.age, 0.04, 1e-9);
    // Shots 18 m apart along the line from the end point back toward the start point at 420 m/s.
    const sim::Vec3 gap = sim::vsub(game.world.projectiles[1].position, game.world.projectiles[0].position);
    EXPECT_NEAR(sim::vlength(gap), 18.0, 1e-9);
    EXPECT_NEAR(sim::vlength(game.world.projectiles[3].velocity), 420.0, 1e-9);
    // A dot product of 1 means the last shot flies along the gap from shot 0 to shot 1, so the
    // shots are lined up in their flight order.
    EXPECT_NEAR(sim::vdot(sim::vscale(gap, 1.0 / 18.0), sim::vscale(game.world.projectiles[3].velocity, 1.0 / 420.0)),
                1.0, 1e-12);
  }
}

TEST(EffectStaging, OnlyExactScenesStageAndAShortWorldStagesNoFire) {
  // Scene names must match exactly: a capital letter, a trailing space, an empty text or a near
  // miss stages nothing.
  for (const char* scene : {"Both", "both ", "", "hits"}) {
    Game game = staging_game();
    ASSERT_GE(game.world.ships.size(), 2u);
    game_stage_effects(game, std::nullopt, scene, std::nullopt);
    EXPECT_TRUE(game.world.projectiles.empty()) << scene;
    EXPECT_EQ(game.flash_level, 0.0f) << scene;
  }
  // One ship, or none of another team: the glass look alone.
  Game alone = staging_game();
  ASSERT_GE(alone.world.ships.size(), 2u);
  alone.world.ships.resize(1);
  // With only one ship the glass look still applies, but no shots are staged.
  game_stage_effects(alone, "dust", "both", std::nullopt);
  EXPECT_EQ(alone.glass.dust, 1.0f);
  EXPECT_TRUE(alone.world.projectiles.empty());
  Game friends = staging_game();
  friends.world.ships[0].team = 1;
  friends.world.ships[1].team = 1;
  // Ships on the same team give no shots and no flash; once the target's team differs, the three
  // near shots are staged.
  game_stage_effects(friends, "dust", "both", std::nullopt);
  EXPECT_TRUE(friends.world.projectiles.empty());
  EXPECT_EQ(friends.flash_level, 0.0f);
  friends.world.ships[1].team = 2;
  game_stage_effects(friends, "dust", "both", std::nullopt);
  EXPECT_EQ(friends.world.projectiles.size(), 3u);
}

TEST(EffectStaging, ShotsTakeAWeaponTheWorldKnows) {
  // Without a "laser" in the world's weapons a staged shot would stop the next step: the target's
  // own gun stands in, and with no known gun no shot is staged.
  Game game = staging_game();
  ASSERT_GE(game.world.ships.size(), 2u);
  game.world.defs.weapons.erase("laser");
  // The first hardpoint weapon of the target's class is the fallback name when "laser" is missing.
  const std::string gun = game.world.defs.ships.at(game.world.ships[1].class_name).hardpoints.at(0).weapon;
  game_stage_effects(game, std::nullopt, "near", std::nullopt);
  ASSERT_EQ(game.world.projectiles.size(), 3u);
  EXPECT_EQ(game.world.projectiles[0].weapon_id, gun);
  game.world.projectiles.clear();
  game.world.defs.weapons.erase(gun);
  // With that gun gone too no shot is staged, yet the hit flash from "both" still applies.
  game_stage_effects(game, std::nullopt, "both", std::nullopt);
  EXPECT_TRUE(game.world.projectiles.empty());
  EXPECT_EQ(game.flash_level, 0.8f);  // the hit needs no shot
}

TEST(EffectStaging, PhaseTextsThatAreNotOneFiniteNumberCountAsZero) {
  const struct {
    const char* text;
    double metres;
  } cases[] = {{"0.5", 7.0}, {"-1", -14.0}, {"2e1", 280.0}, {"nan", 0.0}, {"inf", 0.0}, {"1e308", 0.0},
               {"0.5x", 0.0}, {" 1", 0.0},  {"", 0.0},      {"abc", 0.0}};
  for (const auto& c : cases) EXPECT_EQ(stage_phase_offset_m(c.text), c.metres) << c.text;
}

TEST(EffectStaging, TheEnvironmentPicksTheLookSceneAndPhase) {
  Game game = staging_game();
  ASSERT_GE(game.world.ships.size(), 2u);
  // HV_STAGE_GLASS picks the look, HV_STAGE_FIRE the scene and HV_STAGE_PHASE the phase; "fog_2"
  // sets fog_s to 2.
  ASSERT_EQ(setenv("HV_STAGE_GLASS", "fog_2", 1), 0);
  ASSERT_EQ(setenv("HV_STAGE_FIRE", "near", 1), 0);
  ASSERT_EQ(setenv("HV_STAGE_PHASE", "1", 1), 0);
  game_stage_effects_from_env(game);
  EXPECT_EQ(game.glass.fog_s, 2.0f);
  ASSERT_EQ(game.world.projectiles.size(), 3u);
  // Phase 1 is 14 m, so the first shot is 7 m further along +x than at phase 0.5.
  expect_vec(game.world.projectiles[0].position, {10.0 + 8.0, 20.0 + 1.5, 30.0 + 7.0});

  // A value that is not UTF-8 counts as unset.
  Game other = staging_game();
  // Values that are not valid UTF-8 count as unset: dust keeps its 0.5 and no shots are staged.
  ASSERT_EQ(setenv("HV_STAGE_FIRE", "ne\xff", 1), 0);
  ASSERT_EQ(setenv("HV_STAGE_GLASS", "\xc3(", 1), 0);
  other.glass.dust = 0.5f;
  game_stage_effects_from_env(other);
  EXPECT_EQ(other.glass.dust, 0.5f);
  EXPECT_TRUE(other.world.projectiles.empty());
  // The variables are cleared so they do not reach later tests in the same process.
  unsetenv("HV_STAGE_GLASS");
  unsetenv("HV_STAGE_FIRE");
  unsetenv("HV_STAGE_PHASE");
}

}  // namespace
}  // namespace game_effect_staging_test
}  // namespace hv::client
