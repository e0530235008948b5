#include "hv_client/teaser/playback.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::client {
namespace teaser_playback_test {
namespace {

namespace fs = std::filesystem;
using namespace teaser;

const fs::path kShippedData = fs::path(HV_SOURCE_DIR) / "data";
constexpr double kStep = 1.0 / 60.0;
constexpr double kDeg = 0.017453292519943295;

// A world with the shipped definitions and `ships` fighters, as the teaser's match holds them.
sim::SimWorld fighters(std::size_t ships) {
  static const sim::DefinitionTables tables = [] {
    auto catalog = sim::load_catalog(kShippedData, std::nullopt);
    EXPECT_TRUE(catalog) << catalog.error();
    auto t = sim::world_from_catalog(*catalog);
    EXPECT_TRUE(t) << t.error();
    return *t;
  }();
  sim::SimWorld world;
  world.defs = tables;
  for (std::size_t i = 0; i < ships; ++i) sim::spawn_ship(world, "fighter", {100.0 * i, 0.0, 0.0}, {});
  return world;
}

Script script_with(double turn_dps, TeaserLook rear = TeaserLook::left_out) {
  Script s;
  s.map = "arena";
  s.start = {10.0, 50.0, -20.0};
  s.turn_dps = turn_dps;
  s.speed_mps = 100.0;
  s.lead_in_s = 0.0;
  s.rear = rear;
  return s;
}

void fly(TeaserRun& run, sim::SimWorld& world, int steps) {
  for (int i = 0; i < steps; ++i) teaser_fly_step(run, world, kStep);
}

void expect_near(const sim::Vec3& a, const sim::Vec3& b, double tol = 1e-9) {
  EXPECT_NEAR(a[0], b[0], tol);
  EXPECT_NEAR(a[1], b[1], tol);
  EXPECT_NEAR(a[2], b[2], tol);
}

TEST(TeaserPlayback, AStraightPathFliesTheFormationLevelWithoutTurning) {
  Script s = script_with(0.0);
  s.heading_deg = 90.0;  // toward -x
  TeaserRun run = teaser_run_new(s);
  sim::SimWorld world = fighters(2);
  fly(run, world, 120);
  const double t = run.elapsed_s;
  EXPECT_NEAR(t, 2.0, 1e-12);
  EXPECT_NEAR(world.time_s, 2.0, 1e-12);
  // The centre after 2 s at 100 m/s toward -x; the lead is the second ship (the player flies left_out).
  ASSERT_EQ(run.ships, (std::vector<sim::ShipIndex>{1, 2, 3, 0, 4}));
  const double x = 10.0 - 100.0 * t;
  expect_near(world.ships[1].motion.position, {x, 64.0, -20.0});
  // Behind the formation is +x while it flies -x; left of it is +z.
  expect_near(world.ships[2].motion.position, {x + 22.0, 50.0, -20.0 + 24.0});
  expect_near(world.ships[3].motion.position, {x + 22.0, 50.0, -20.0 - 24.0});
  expect_near(world.ships[0].motion.position, {x + 44.0, 50.0, -20.0 + 48.0});
  expect_near(world.ships[4].motion.position, {x + 44.0, 50.0, -20.0 - 48.0});
  for (std::size_t n = 0; n < 5; ++n) {
    SCOPED_TRACE(n);
    const sim::ShipMotion& m = world.ships[n].motion;
    // Yawed a quarter turn and not rolled: no x or z part at all.
    EXPECT_EQ(m.orientation.x, 0.0);
    EXPECT_EQ(m.orientation.z, 0.0);
    EXPECT_NEAR(m.orientation.y, std::sqrt(0.5), 1e-12);
    EXPECT_EQ(m.angular_velocity, (sim::Vec3{0.0, 0.0, 0.0}));
    expect_near(m.velocity, {-100.0, 0.0, 0.0}, 1e-6);
    EXPECT_TRUE(world.ships[n].alive);
    EXPECT_TRUE(world.ships[n].untargetable);
    EXPECT_EQ(world.ships[n].team, 1);
  }
}

TEST(TeaserPlayback, ATurnTooSmallToCurveThePathStillBanksByTheFullAngle) {
  TeaserRun tiny = teaser_run_new(script_with(0.00000001));
  TeaserRun straight = teaser_run_new(script_with(0.0));
  sim::SimWorld a = fighters(2);
  sim::SimWorld b = fighters(2);
  fly(tiny, a, 90);
  fly(straight, b, 90);
  // The same straight path: the lead's centre point, under its bank, is the straight run's.
  const sim::Vec3 raise{0.0, 14.0, 0.0};
  expect_near(sim::vsub(a.ships[1].motion.position, sim::quat_rotate(a.ships[1].motion.orientation, raise)),
              sim::vsub(b.ships[1].motion.position, raise), 1e-12);
  for (std::size_t n = 0; n < 5; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(a.ships[n].motion.angular_velocity, (sim::Vec3{0.0, 0.0, 0.0}));
    // Heading 0, rolled 22 degrees about the length axis, right wing up for a leftward turn.
    const sim::Quat& q = a.ships[n].motion.orientation;
    EXPECT_NEAR(q.z, std::sin(11.0 * kDeg), 1e-15);
    EXPECT_NEAR(q.w, std::cos(11.0 * kDeg), 1e-15);
    EXPECT_EQ(q.x, 0.0);
    EXPECT_EQ(q.y, 0.0);
    EXPECT_GT(sim::quat_rotate(q, {1.0, 0.0, 0.0})[1], 0.0);
    EXPECT_EQ(b.ships[n].motion.orientation, (sim::Quat{0.0, 0.0, 0.0, 1.0}));
  }
  EXPECT_EQ(teaser_heading(tiny.script, 5.0), 0.0);
}

TEST(TeaserPlayback, ACircleTurnsAtTheScriptsRateAndBanksIntoTheTurn) {
  Script s = script_with(-10.0);
  TeaserRun run = teaser_run_new(s);
  sim::SimWorld world = fighters(2);
  fly(run, world, 60);
  const double c = -10.0 * kDeg;
  const double h = c * run.elapsed_s;
  const double v = 100.0;
  // The lead flies the path's centre, raised; a rightward turn rolls the left wing up.
  const sim::Vec3 centre{10.0 + (std::cos(h) - 1.0) * v / c, 50.0, -20.0 - std::sin(h) * v / c};
  const SlotPose lead = teaser_formation_pose(run, TeaserLook::lead, run.elapsed_s);
  expect_near(sim::vsub(lead.position, sim::quat_rotate(lead.orientation, {0.0, 14.0, 0.0})), centre);
  EXPECT_LT(sim::quat_rotate(lead.orientation, {1.0, 0.0, 0.0})[1], 0.0);
  // The yaw rate, about the world's up axis, seen in the ship's own frame.
  const sim::ShipMotion& m = world.ships[1].motion;
  expect_near(sim::quat_rotate(m.orientation, m.angular_velocity), {0.0, c, 0.0}, 1e-12);
}

TEST(TeaserPlayback, RearLeadPutsThePlayerAtTheLeadAndTheOthersInOrder) {
  EXPECT_EQ(assign_formation_ships(TeaserLook::lead, {1, 7, 8, 9}), (std::vector<sim::ShipIndex>{0, 1, 7, 8, 9}));
  EXPECT_EQ(assign_formation_ships(TeaserLook::right_out, {1, 7, 8, 9}), (std::vector<sim::ShipIndex>{1, 7, 8, 9, 0}));

  TeaserRun run = teaser_run_new(script_with(0.0, TeaserLook::lead));
  sim::SimWorld world = fighters(2);
  fly(run, world, 30);
  ASSERT_EQ(world.ships.size(), 5u);
  EXPECT_EQ(run.ships, (std::vector<sim::ShipIndex>{0, 1, 2, 3, 4}));
  expect_near(world.ships[0].motion.position, {10.0, 64.0, -20.0 - 100.0 * run.elapsed_s});
  expect_near(world.ships[1].motion.position, {10.0 - 24.0, 50.0, -20.0 - 100.0 * run.elapsed_s + 22.0});
}

TEST(TeaserPlayback, AWorldWithoutASecondShipGetsAFighterForIt) {
  TeaserRun run = teaser_run_new(script_with(0.0));
  sim::SimWorld world = fighters(1);
  fly(run, world, 2);
  ASSERT_EQ(world.ships.size(), 5u);
  EXPECT_EQ(run.ships, (std::vector<sim::ShipIndex>{1, 2, 3, 0, 4}));
  for (const sim::ShipState& ship : world.ships) EXPECT_EQ(ship.class_name, "fighter");
  // A ship that later leaves the world is skipped, not written past the list.
  world.ships.resize(3);
  fly(run, world, 1);
  EXPECT_EQ(world.ships.size(), 3u);
}

TEST(TeaserPlayback, TheLeadInShowsShotZeroAndAChaseHoldsItsStartingDistance) {
  Script s = script_with(0.0);
  s.lead_in_s = 3.0;
  s.shots = {ChaseShot{10.0, 100.0, 50.0, 20.0, 55.0f}, CockpitShot{5.0, TeaserLook::lead}};
  TeaserRun run = teaser_run_new(s);
  EXPECT_EQ(run.elapsed_s, -3.0);
  sim::SimWorld world = fighters(2);
  CameraRig rig;
  bool hold = false;
  fly(run, world, 60);
  teaser_camera_step(run, rig, hold, world, 0.0, kStep);
  ASSERT_EQ(run.shot_index, std::optional<std::size_t>(0));
  const double tau = run.elapsed_s;
  ASSERT_LT(tau, 0.0);
  const sim::Vec3 anchor{10.0, 50.0 + 2.8, -20.0 - 100.0 * tau + 22.0};
  expect_near(teaser_camera_anchor(run, tau), anchor);
  EXPECT_EQ(rig.mode, CameraMode::Detached);
  EXPECT_EQ(rig.fov_deg[0], 55.0f);
  expect_near(rig.position, {10.0, anchor[1] + 20.0, anchor[2] + 100.0});
  // It looks 20 m ahead of the anchor.
  const sim::Vec3 ahead = sim::quat_rotate(rig.orientation, {0.0, 0.0, -1.0});
  expect_near(ahead, sim::vnormalize_or(sim::vsub({10.0, anchor[1], anchor[2] - 20.0}, rig.position), {}), 1e-12);
  EXPECT_FALSE(hold);

  // Half-way through the shot the distance is half-way to its end; the extra time counts.
  fly(run, world, 5 * 60);
  teaser_camera_step(run, rig, hold, world, 0.01, kStep);
  const double t = run.elapsed_s + 0.01;
  const double d = 100.0 + (t / 10.0) * -50.0;
  expect_near(rig.position, {10.0, 52.8 + 20.0, -20.0 - 100.0 * t + 22.0 + d});

  // A negative lead-in counts as none.
  Script early = s;
  early.lead_in_s = -4.0;
  EXPECT_EQ(teaser_run_new(early).elapsed_s, 0.0);
}

TEST(TeaserPlayback, TwoFixedShotsInARowJumpTheirGazeAtTheCut) {
  Script s = script_with(0.0);
  s.shots = {FixedShot{1.0, 0.5, 30.0, 40.0, -10.0, 45.0f}, FixedShot{1.0, 0.5, 0.0, -60.0, 5.0, 50.0f}};
  TeaserRun run = teaser_run_new(s);
  sim::SimWorld world = fighters(2);
  CameraRig rig;
  bool hold = false;
  std::vector<bool> on_anchor;
  for (int frame = 0; frame < 90; ++frame) {
    fly(run, world, 1);
    const std::optional<std::size_t> before = run.shot_index;
    teaser_camera_step(run, rig, hold, world, 0.0, kStep);
    const bool cut = before != run.shot_index;
    const bool at_anchor = run.target_smooth == teaser_camera_anchor(run, run.elapsed_s);
    EXPECT_EQ(at_anchor, cut) << frame;
    if (cut) on_anchor.push_back(at_anchor);
  }
  EXPECT_EQ(on_anchor.size(), 2u);
  // The second shot's camera stands where the anchor was half a second into it: 60 m to its left and
  // 5 m up, at 1.5 s of path time.
  const sim::Vec3 reference = teaser_camera_anchor(run, 1.5);
  expect_near(rig.position, {reference[0] - 60.0, reference[1] + 5.0, reference[2]});
  EXPECT_EQ(rig.fov_deg[0], 50.0f);
  // Easing: the gaze trails the moving anchor.
  const sim::Vec3 gaze = sim::quat_rotate(rig.orientation, {0.0, 0.0, -1.0});
  expect_near(gaze, sim::vnormalize_or(sim::vsub(run.target_smooth, rig.position), {}), 1e-12);
}

TEST(TeaserPlayback, ACockpitShotTurnsTheHeadTowardItsSlotAndAtTheOwnSlotLooksAhead) {
  Script s = script_with(0.0, TeaserLook::lead);
  s.cockpit_fov_deg = 200.0f;
  s.shots = {CockpitShot{1.0, TeaserLook::lead}, CockpitShot{1.0, TeaserLook::right_in}};
  TeaserRun run = teaser_run_new(s);
  sim::SimWorld world = fighters(2);
  CameraRig rig;
  rig.look_yaw = 0.4;
  bool hold = false;
  fly(run, world, 1);
  teaser_camera_step(run, rig, hold, world, 0.0, kStep);
  EXPECT_EQ(rig.mode, CameraMode::Cockpit);
  EXPECT_EQ(rig.fov_deg[1], 120.0f);
  EXPECT_EQ(rig.look_yaw, 0.0);
  EXPECT_EQ(rig.look_pitch, 0.0);
  EXPECT_TRUE(hold);
  // The cockpit is seated on ship 0 at once.
  expect_near(rig.position, sim::vadd(world.ships[0].motion.position, rig.eye), 1e-9);

  // The next shot turns the head toward the inner right wingman, behind and to the right: eased
  // from straight ahead, and held to the neck's reach.
  fly(run, world, 60);
  teaser_camera_step(run, rig, hold, world, 0.0, kStep);
  ASSERT_EQ(run.shot_index, std::optional<std::size_t>(1));
  const double target = std::atan2(-24.0, -22.0);  // beyond the reach: held at -1.92
  ASSERT_LT(target, -1.92);
  const double k = 1.0 - std::exp(-kStep / 0.3);
  EXPECT_NEAR(rig.look_yaw, k * -1.92, 1e-12);
  EXPECT_NEAR(rig.look_pitch, k * std::atan2(-14.0, std::hypot(24.0, 22.0)), 1e-12);
}

TEST(TeaserPlayback, TheRunFinishesAtTheEndOfTheLastShotAndHoldsItsPlacement) {
  Script s = script_with(0.0);
  s.shots = {ChaseShot{1.0, 50.0, 50.0, 10.0, 60.0f}, ChaseShot{1.0, 80.0, 40.0, 10.0, 60.0f}};
  TeaserRun run = teaser_run_new(s);
  sim::SimWorld world = fighters(2);
  CameraRig rig;
  bool hold = false;
  fly(run, world, 110);
  teaser_camera_step(run, rig, hold, world, 0.0, kStep);
  EXPECT_FALSE(run.finished);
  // The extra time not yet stepped counts toward the end.
  fly(run, world, 9);
  teaser_camera_step(run, rig, hold, world, 0.02, kStep);
  EXPECT_TRUE(run.finished);
  const sim::Vec3 held = rig.position;
  fly(run, world, 30);
  teaser_camera_step(run, rig, hold, world, 0.0, kStep);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(rig.position, held);
  EXPECT_EQ(run.shot_index, std::optional<std::size_t>(1));
}

TEST(TeaserPlayback, TheBuiltInListLastsOneHundredAndFortySeconds) {
  Script s;
  EXPECT_EQ(teaser_total_seconds(s), 140.0);
}

// In the match update the teaser flies the ships in every fixed step, without stepping the world,
// and places the camera after the rest of the frame.
TEST(TeaserPlayback, TheGameUpdateHandsTheShipsAndTheCameraToTheTeaser) {
  auto made = game_new(kShippedData, std::nullopt);
  ASSERT_TRUE(made) << made.error();
  Game game = std::move(*made);
  Script s = script_with(0.0);
  s.lead_in_s = 1.0;
  game.teaser = std::make_unique<TeaserRun>(teaser_run_new(s));
  const double clock_before = game.world.time_s;
  game_update(game, 0.06);  // three steps and a leftover
  ASSERT_TRUE(game.teaser);
  EXPECT_EQ(game.world.ships.size(), 5u);
  EXPECT_NEAR(game.teaser->elapsed_s, -1.0 + 3 * kStep, 1e-12);
  EXPECT_NEAR(game.sim_clock_s, 3 * kStep, 1e-12);
  // Only the teaser moved the world's clock: the world itself took no step.
  EXPECT_NEAR(game.world.time_s - clock_before, 3 * kStep, 1e-12);
  EXPECT_TRUE(game.world.projectiles.empty());
  EXPECT_EQ(game.camera.mode, CameraMode::Detached);  // the built-in list opens with a chase shot
  EXPECT_EQ(game.teaser->shot_index, std::optional<std::size_t>(0));
  EXPECT_FALSE(game.teaser_owns_camera);
  EXPECT_FALSE(game.teaser->finished);
}

}  // namespace
}  // namespace teaser_playback_test
}  // namespace hv::client
