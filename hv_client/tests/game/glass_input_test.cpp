/*
 * Tests how gather_glass_input turns a Game into a CockpitGlassInput, and how the match update and
 * the view use that input. gather_glass_input reads cloud, debris, chaff and carrier-deck
 * proximity into droplet, plume, dust, fleck and shimmer sources. It takes each pending hit marker
 * once and notices a respawn through game.was_alive. game_update then advances game.glass, and
 * game_glass_view packs that state into CanopyGlassState together with the camera axes. Every test
 * starts from glass_game, so only the sources a test adds can feed the glass.
 */
#include "hv_client/game/glass_input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "hv_client/game/cockpit_glass.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/step_effects.hpp"
#include "hv_client/render/pbr.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
namespace game_glass_input_test {
namespace {

// The own ship at the origin facing -z, the opponent far away; no map clouds or objects.
Game glass_game() {
  // If loading fails, the failure is recorded and an empty Game is returned, which the tests'
  // checks on a non-empty ship list then stop on.
  auto game = game_new(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt);
  if (!game) {
    ADD_FAILURE() << game.error();
    return Game{};
  }
  // Resetting both motions puts the own ship at rest at the origin; the opponent is then moved
  // 5000 m off, well outside the ranges these tests probe.
  game->world.ships[0].motion = sim::ShipMotion{};
  game->world.ships[1].motion = sim::ShipMotion{};
  game->world.ships[1].motion.position = {0.0, 0.0, -5000.0};
  // Map objects, map clouds and vapour clouds are emptied so that a test's own entries are the
  // only sources.
  game->map_objects.clear();
  game->clouds.clear();
  game->world.vapour_clouds.clear();
  return std::move(*game);
}

// The own ship sits at the origin, so a cloud placed on +x is exactly `distance` metres from it.
sim::CloudDef glass_cloud(sim::CloudKind kind, double distance, double radius) {
  sim::CloudDef c;
  c.kind = kind;
  c.position = {distance, 0.0, 0.0};
  c.radius_m = radius;
  return c;
}

// The table fits strength = (r - d) / (0.4 r), clamped to 0..1: at 80 of 100, (100 - 80) / 40 =
// 0.5, and anything inside 60 m is full. A plume feeds droplets and plume, a haze only droplets,
// and dust only the dust rate. The 0.5 m radius behaves as 1 m: (1 - 0.8) / 0.4 = 0.5. A NaN
// radius at distance 0 still reads full.
TEST(GlassInput, CloudsWetTheGlassFromWithinTheirOuterTwoFifths) {
  Game game = glass_game();
  ASSERT_FALSE(game.world.ships.empty());
  const struct {
    sim::CloudKind kind;
    double distance;
    double radius;
    float droplets;
    float plume;
    float dust;
  } cases[] = {
      {sim::CloudKind::plume, 50.0, 100.0, 1.0f, 1.0f, 0.0f},  {sim::CloudKind::plume, 80.0, 100.0, 0.5f, 0.5f, 0.0f},
      {sim::CloudKind::plume, 100.0, 100.0, 0.0f, 0.0f, 0.0f}, {sim::CloudKind::haze, 80.0, 100.0, 0.5f, 0.0f, 0.0f},
      {sim::CloudKind::dust, 80.0, 100.0, 0.0f, 0.0f, 0.5f},   {sim::CloudKind::plume, 0.6, 0.5, 1.0f, 1.0f, 0.0f},
      {sim::CloudKind::plume, 0.8, 0.5, 0.5f, 0.5f, 0.0f},     {sim::CloudKind::haze, 0.0, std::nan(""), 1.0f, 0.0f, 0.0f},
  };
  // Each case replaces the whole cloud list, so no earlier case carries over.
  for (const auto& c : cases) {
    game.clouds = {glass_cloud(c.kind, c.distance, c.radius)};
    const CockpitGlassInput in = gather_glass_input(game);
    EXPECT_NEAR(in.droplet_source, c.droplets, 1e-6f) << c.distance << " of " << c.radius;
    EXPECT_NEAR(in.plume_source, c.plume, 1e-6f) << c.distance << " of " << c.radius;
    EXPECT_NEAR(in.dust_rate, c.dust, 1e-6f) << c.distance << " of " << c.radius;
  }
  // The strongest cloud counts.
  game.clouds = {glass_cloud(sim::CloudKind::haze, 90.0, 100.0), glass_cloud(sim::CloudKind::haze, 70.0, 100.0)};
  // The 70 m haze gives (100 - 70) / 40 = 0.75 and the 90 m one gives 0.25; the result is their
  // maximum, not their sum.
  EXPECT_NEAR(gather_glass_input(game).droplet_source, 0.75f, 1e-6f);
}

TEST(GlassInput, DebrisChaffAndTheDeckCorridor) {
  Game game = glass_game();
  ASSERT_FALSE(game.world.ships.empty());
  SceneObject debris;
  debris.kind = "debris";
  debris.position = {70.0, 0.0, 0.0};
  debris.size = {10.0f, 30.0f, 20.0f};  // reach 75 m
  SceneObject rock = debris;
  rock.kind = "asteroid";
  rock.position = {0.0, 5.0, 0.0};
  game.map_objects = {rock, debris};
  // The debris at 70 m lies inside its 75 m reach and gives 0.6.
  EXPECT_NEAR(gather_glass_input(game).dust_rate, 0.6f, 1e-6f);
  game.map_objects[1].position = {76.0, 0.0, 0.0};
  // At 76 m the debris is just outside its reach. The asteroid is still 5 m away, so the zero also
  // shows that an asteroid adds no dust.
  EXPECT_EQ(gather_glass_input(game).dust_rate, 0.0f);
  game.map_objects.clear();

  // Chaff flecks the glass within 60 m; a vapour cloud with a sight radius is smoke, not chaff.
  sim::VapourCloud chaff;
  chaff.position = {0.0, 30.0, 0.0};
  sim::VapourCloud smoke = chaff;
  smoke.position = {0.0, 0.0, 0.0};
  smoke.radius_m = 40.0;
  game.world.vapour_clouds = {chaff, smoke};
  // The chaff 30 m away yields 0.5. The smoke sits right on the ship but has a sight radius, so it
  // adds nothing.
  EXPECT_NEAR(gather_glass_input(game).fleck_source, 0.5f, 1e-6f);
  game.world.vapour_clouds.clear();

  // A friendly carrier facing -z like the own ship: 150 m behind the own ship (the own ship ahead
  // of it) gives nothing; the own ship 150 m behind it on its axis gives half.
  ASSERT_TRUE(game.world.defs.ships.contains("carrier"));
  sim::ShipState& carrier = game.world.ships[1];
  carrier.class_name = "carrier";
  carrier.alive = true;
  game.world.ships[0].team = 1;
  carrier.team = 1;
  carrier.motion.position = {0.0, 0.0, 150.0};
  // At +z the carrier is behind the own ship, which faces -z, so the own ship is not in its
  // corridor.
  EXPECT_EQ(gather_glass_input(game).shimmer_source, 0.0f);
  carrier.motion.position = {0.0, 0.0, -150.0};
  // At -150 m the own ship is 150 m behind the carrier on its axis, which gives 0.5.
  EXPECT_NEAR(gather_glass_input(game).shimmer_source, 0.5f, 1e-6f);
  carrier.motion.position = {30.0, 0.0, -150.0};  // half way off the axis: half again
  EXPECT_NEAR(gather_glass_input(game).shimmer_source, 0.25f, 1e-6f);
  carrier.team = 2;  // an enemy's deck is no corridor
  EXPECT_EQ(gather_glass_input(game).shimmer_source, 0.0f);
  carrier.team = 1;
  // A dead carrier offers no corridor even when it is friendly and in position.
  carrier.alive = false;
  EXPECT_EQ(gather_glass_input(game).shimmer_source, 0.0f);
}

TEST(GlassInput, HitsAreTakenOnceAndTheLaterShieldHitWins) {
  Game game = glass_game();
  ASSERT_GE(game.world.ships.size(), 2u);
  // Moving the shooter between the two shield hits makes them arrive from different directions, so
  // the later marker can be told apart.
  game.world.ships[1].motion.position = {0.0, 300.0, 0.0};
  apply_hit_effects(game, 1, 0, {0.0f, 0.0f, 0.0f}, true, false);
  game.world.ships[1].motion.position = {300.0, 0.0, 0.0};
  apply_hit_effects(game, 1, 0, {0.0f, 0.0f, 0.0f}, true, false);
  // The false flag records a hull hit here, which shows up as crack_event.
  apply_hit_effects(game, 1, 0, {0.0f, 0.0f, 0.0f}, false, false);
  ASSERT_TRUE(game.shield_hit_marker);
  // The marker is copied now because gather_glass_input clears it.
  const std::array<float, 2> later = *game.shield_hit_marker;
  const CockpitGlassInput in = gather_glass_input(game);
  ASSERT_TRUE(in.ripple_point);
  EXPECT_EQ(*in.ripple_point, later);
  EXPECT_TRUE(in.crack_event);
  // Both markers are consumed by the first gather, so the next frame sees neither a ripple nor a
  // crack.
  EXPECT_FALSE(game.shield_hit_marker);
  EXPECT_FALSE(game.hull_hit_marker);
  const CockpitGlassInput next = gather_glass_input(game);
  EXPECT_FALSE(next.ripple_point);
  EXPECT_FALSE(next.crack_event);
}

TEST(GlassInput, RespawnIsSeenInTheFirstFrameAliveAgain) {
  Game game = glass_game();
  ASSERT_FALSE(game.world.ships.empty());
  sim::ShipState& own = game.world.ships[0];
  own.alive = true;
  // Because was_alive is already true, this alive frame is not counted as a respawn.
  game.was_alive = true;
  EXPECT_FALSE(gather_glass_input(game).respawned);
  EXPECT_TRUE(gather_glass_input(game).wet);
  own.alive = false;
  const CockpitGlassInput dead = gather_glass_input(game);
  EXPECT_FALSE(dead.respawned);
  EXPECT_FALSE(dead.wet);
  // The gather writes was_alive itself, and that stored flag is what makes the next alive frame a
  // respawn.
  EXPECT_FALSE(game.was_alive);
  EXPECT_FALSE(gather_glass_input(game).respawned);
  own.alive = true;
  EXPECT_TRUE(gather_glass_input(game).respawned);
  // The respawn fires in one frame only: the previous gather set was_alive back to true.
  EXPECT_FALSE(gather_glass_input(game).respawned);
  // The hull and speed fractions are the HUD's.
  const sim::ShipDef& def = game.world.defs.ships.at(own.class_name);
  // A hull of 0.2 of max_hull and a speed of half boost_speed should read back as exactly those
  // fractions.
  own.hull = 0.2 * def.max_hull;
  own.motion.velocity = {0.0, 0.0, -0.5 * def.boost_speed};
  const CockpitGlassInput in = gather_glass_input(game);
  EXPECT_NEAR(in.hull_fraction, 0.2f, 1e-6f);
  EXPECT_NEAR(in.speed_fraction, 0.5f, 1e-6f);
}

TEST(GlassInput, TheMatchUpdateAdvancesTheGlassAndTheViewCarriesItWithTheCockpitAxes) {
  Game game = glass_game();
  ASSERT_FALSE(game.world.ships.empty());
  // game_update is expected to take this pending marker and start a ripple at its right coordinate
  // of 0.5.
  game.shield_hit_marker = std::array<float, 2>{0.5f, -0.25f};
  game_update(game, 1.0 / 60.0);
  EXPECT_FALSE(game.shield_hit_marker);
  EXPECT_GE(game.glass.ripple_s, 0.0f);
  EXPECT_EQ(game.glass.ripple_right, 0.5f);
  EXPECT_NEAR(game.glass.time, 1.0f / 60.0f, 1e-7f);
  // A frame time that is not a number or endless leaves the clock finite.
  game_update(game, std::nan(""));
  game_update(game, INFINITY);
  EXPECT_TRUE(std::isfinite(game.glass.time));

  // Starting from a default glass state means only fog and cracks are set when the view is read.
  game.glass = CockpitGlassState{};
  game.glass.fog_s = 1.0f;
  game.glass.cracks = 2.0f;
  const CanopyGlassState view = game_glass_view(game);
  EXPECT_EQ(view.glass[0][0], 1.0f);
  EXPECT_EQ(view.glass[1][2], 2.0f);
  EXPECT_EQ(view.glass[3][0], 1.0f);  // the fog shown, dominant
  const CameraAxes axes = camera_view_axes(game.camera);
  // Row 0 of glass_axes holds forward in xyz with 0 in w; row 1 is expected to repeat the camera's
  // up vector.
  const std::array<float, 3> f{view.glass_axes[0][0], view.glass_axes[0][1], view.glass_axes[0][2]};
  // Forward is a unit vector square to both view axes, with right x up pointing back.
  EXPECT_NEAR(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 1.0f, 1e-5f);
  EXPECT_NEAR(f[0] * axes.right[0] + f[1] * axes.right[1] + f[2] * axes.right[2], 0.0f, 1e-5f);
  EXPECT_NEAR(f[0] * axes.up[0] + f[1] * axes.up[1] + f[2] * axes.up[2], 0.0f, 1e-5f);
  EXPECT_NEAR(f[2], -1.0f, 0.05f);  // the own ship faces -z
  EXPECT_EQ(view.glass_axes[1][0], axes.up[0]);
  EXPECT_EQ(view.glass_axes[1][1], axes.up[1]);
  EXPECT_EQ(view.glass_axes[0][3], 0.0f);
  EXPECT_EQ(view.glass_axes[1][3], 0.0f);
}

}  // namespace
}  // namespace game_glass_input_test
}  // namespace hv::client
