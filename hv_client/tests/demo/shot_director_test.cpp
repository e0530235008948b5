#include "hv_client/demo/shot_director.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "hv_client/game/game.hpp"
#include "hv_sim/world/sight.hpp"

namespace hv::client {
namespace demo_shot_director_test {
namespace {

using demo::CockpitLook;
using demo::DemoShot;
using demo::ShotDirector;
using demo::Subject;

constexpr double kDt = 1.0 / 60.0;
// A quarter turn about +y: the nose (local -z) points along -x.
constexpr sim::Quat kFacingMinusX{0.0, 0.7071067811865476, 0.0, 0.7071067811865476};

sim::ShipState ship_at(const sim::Vec3& position, std::uint8_t team, const sim::Vec3& velocity = {},
                       const sim::Quat& orientation = {}) {
  sim::ShipState s;
  s.class_name = "fighter";
  s.team = team;
  s.alive = true;
  s.motion.position = position;
  s.motion.velocity = velocity;
  s.motion.orientation = orientation;
  return s;
}

// A world without definitions or map: sight is blocked only by the clouds a test adds.
Game game_with(std::vector<sim::ShipState> ships) {
  Game game;
  game.world.ships = std::move(ships);
  return game;
}

void expect_near(const sim::Vec3& a, const sim::Vec3& b, double tol = 1e-9) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

double horizontal_distance(const sim::Vec3& a, const sim::Vec3& b) { return std::hypot(a[0] - b[0], a[2] - b[2]); }

DemoShot shot(demo::View view, double secs, std::string name = "shot", float fov = 55.0f) {
  return DemoShot{view, std::move(name), secs, fov, false};
}

// A sight-blocking cloud of radius 50 m at `p`.
sim::VapourCloud cloud_at(const sim::Vec3& p) {
  sim::VapourCloud c;
  c.position = p;
  c.sight_s = 30.0;
  c.sensor_s = 30.0;
  c.radius_m = 50.0;
  return c;
}

// Where the camera looks: its local -z turned by its orientation.
sim::Vec3 camera_forward(const CameraRig& rig) { return sim::quat_rotate(rig.orientation, {0.0, 0.0, -1.0}); }

TEST(ShotDirector, ShotsPlayOnTheStepsThatStartBeforeTheirEnd) {
  Game game = game_with({ship_at({0, 0, 0}, 1)});
  // 30 steps of 1/30 s add up to a hair under 1 s: the slack still ends the shot there.
  ShotDirector d = demo::shot_director_new({shot(demo::ChaseView{Subject::Me}, 1.0)});
  int steps = 0;
  while (demo::shot_director_step(d, game, 1.0 / 30.0)) ++steps;
  EXPECT_EQ(steps, 30);
  EXPECT_FALSE(demo::shot_director_step(d, game, 1.0 / 30.0));
}

TEST(ShotDirector, AShotOfNoLengthIsPassedOverWithoutACamera) {
  Game game = game_with({ship_at({10, 20, 30}, 1)});
  game.camera.position = {1, 2, 3};
  ShotDirector only_tiny = demo::shot_director_new({shot(demo::OrbitView{Subject::Centre, 300, 70, 9}, 1e-9)});
  EXPECT_FALSE(demo::shot_director_step(only_tiny, game, kDt));
  EXPECT_EQ(game.camera.position, (sim::Vec3{1, 2, 3}));
  EXPECT_EQ(game.camera.mode, CameraMode::Chase);

  ShotDirector d = demo::shot_director_new({shot(demo::OrbitView{Subject::Centre, 300, 70, 9}, 0.0),
                                            shot(demo::OrbitView{Subject::Centre, 300, 70, 9}, std::nan("")),
                                            shot(demo::ChaseView{Subject::Me}, 1.0)});
  ASSERT_TRUE(demo::shot_director_step(d, game, kDt));
  EXPECT_EQ(d.index, 2u);
  // The chase camera, not the orbit: 22 m behind and 5.5 m above the ship.
  expect_near(game.camera.position, {10, 25.5, 52});
}

TEST(ShotDirector, CockpitShotOrbitsTheFightWhileTheOwnShipIsDeadAndThenResumes) {
  // A fight 400 m across: the fallback circle must clear it.
  Game game = game_with({ship_at({0, 0, 0}, 1), ship_at({-400, 0, 0}, 2), ship_at({400, 0, 0}, 2)});
  // A close orbit first, so a radius left over from it would show.
  ShotDirector d = demo::shot_director_new({shot(demo::OrbitView{Subject::Me, 55, 12, 22}, kDt * 1.5),
                                            shot(demo::CockpitView{CockpitLook::Foe}, 10.0)});
  ASSERT_TRUE(demo::shot_director_step(d, game, kDt));
  EXPECT_NEAR(horizontal_distance(game.camera.position, {0, 0, 0}), 55.0, 1e-9);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(demo::shot_director_step(d, game, kDt));
  EXPECT_EQ(d.index, 1u);
  EXPECT_EQ(game.camera.mode, CameraMode::Cockpit);
  EXPECT_TRUE(game.teaser_owns_camera);
  const double yaw_before = game.camera.look_yaw;
  EXPECT_GT(yaw_before, 0.0);  // turning towards the foe on the left

  game.world.ships[0].alive = false;
  const demo::FightCentre fight = demo::fight_centre(game);
  for (std::uint32_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(demo::shot_director_step(d, game, kDt));
    EXPECT_EQ(game.camera.mode, CameraMode::Detached);
    EXPECT_EQ(d.cockpit_fallbacks, i);
    EXPECT_NEAR(horizontal_distance(game.camera.position, fight.centre), 500.0, 1e-9);
    EXPECT_NEAR(game.camera.position[1] - fight.centre[1], 90.0, 1e-9);
    // It watches the fight's centre.
    const sim::Vec3 to_centre = sim::vsub(fight.centre, game.camera.position);
    expect_near(camera_forward(game.camera), sim::vdiv(to_centre, sim::vlength(to_centre)));
  }

  game.world.ships[0].alive = true;
  ASSERT_TRUE(demo::shot_director_step(d, game, kDt));
  EXPECT_EQ(game.camera.mode, CameraMode::Cockpit);
  EXPECT_EQ(d.cockpit_fallbacks, 3u);
  // The head goes on from where it was rather than starting over.
  EXPECT_GT(game.camera.look_yaw, yaw_before);
}

TEST(ShotDirector, CockpitHeadTurnsTowardsItsLookAndHoldsTheNoseUpInTheOpeningShot) {
  // The own ship faces -z; an enemy ahead and nearer, another behind and to the right.
  Game game = game_with({ship_at({0, 0, 0}, 1), ship_at({0, 0, -100}, 2), ship_at({100, 0, 100}, 2)});
  ShotDirector d = demo::shot_director_new({shot(demo::CockpitView{CockpitLook::Six}, 1.0),
                                            shot(demo::CockpitView{CockpitLook::Ahead}, 4.0, "02_cockpit_ahead")});
  ASSERT_TRUE(demo::shot_director_step(d, game, kDt));
  // The one behind wins over the nearer one ahead: a turn to the right (negative yaw), eased.
  const double k = 1.0 - std::exp(-kDt / 0.16);
  // Its direction, 135 degrees to the right, is more than the head turns: held at 1.92 rad.
  EXPECT_NEAR(game.camera.look_yaw, k * -1.92, 1e-12);
  EXPECT_NEAR(game.camera.look_pitch, 0.0, 1e-12);
  EXPECT_EQ(game.pitch_override, std::nullopt);

  while (d.index == 0) ASSERT_TRUE(demo::shot_director_step(d, game, kDt));
  EXPECT_EQ(game.pitch_override, 0.7);
  while (d.time < 3.0) ASSERT_TRUE(demo::shot_director_step(d, game, kDt));
  ASSERT_TRUE(demo::shot_director_step(d, game, kDt));
  EXPECT_EQ(game.pitch_override, std::nullopt);
}

TEST(ShotDirector, WingChaseWithoutATeammateFollowsTheNearestEnemyElseOrbitsUncounted) {
  Game game = game_with({ship_at({0, 0, 0}, 1), ship_at({500, 0, 0}, 2, {}, kFacingMinusX), ship_at({900, 0, 0}, 2)});
  ShotDirector d = demo::shot_director_new({shot(demo::ChaseView{Subject::Wing}, 10.0)});
  ASSERT_TRUE(demo::shot_director_step(d, game, kDt));
  EXPECT_EQ(game.camera.mode, CameraMode::Detached);
  EXPECT_EQ(game.camera.fov_deg[0], 55.0f);
  // Behind the enemy in its own frame (its +z is world +x), looking 5 degrees down its nose line.
  expect_near(game.camera.position, {522, 5.5, 0});
  expect_near(camera_forward(game.camera), {-std::cos(5.0 * sim::kDegToRad), -std::sin(5.0 * sim::kDegToRad), 0.0});

  game.world.ships[1].alive = false;
  game.world.ships[2].alive = false;
  ASSERT_TRUE(demo::shot_director_step(d, game, kDt));
  EXPECT_NEAR(horizontal_distance(game.camera.position, {0, 0, 0}), 420.0, 1e-9);
  EXPECT_EQ(d.cockpit_fallbacks, 0u);
}

TEST(ShotDirector, SideShotsAtEvenAndOddIndexesLookFromOppositeSides) {
  // Indexes 6 and 13, as in the built-in list; the shots between them are over at once.
  std::vector<DemoShot> shots(14, shot(demo::ChaseView{Subject::Me}, 0.0));
  shots[6] = shot(demo::SideView{Subject::Me, 60.0}, kDt * 0.5);
  shots[13] = shot(demo::SideView{Subject::Me, 60.0}, 1.0);
  Game game = game_with({ship_at({0, 0, 0}, 1, {0, 0, -100})});
  ShotDirector d = demo::shot_director_new(shots);
  std::vector<double> sides;
  for (std::uint64_t index : {6u, 13u}) {
    ASSERT_TRUE(demo::shot_director_step(d, game, kDt));
    ASSERT_EQ(d.index, index);
    // The travel's right is +x; the camera drifts along with the ship, 60 m out and 9 m up.
    const sim::Vec3 offset = sim::vsub(game.camera.position, game.world.ships[0].motion.position);
    EXPECT_NEAR(std::abs(offset[0]), 60.0, 1e-9);
    EXPECT_NEAR(offset[1], 9.0, 1e-9);
    sides.push_back(offset[0]);
  }
  EXPECT_GT(sides[0], 0.0);
  EXPECT_LT(sides[1], 0.0);
}

TEST(ShotDirector, FlybyCameraStaysWhereItWasPutAndOnlyAims) {
  Game game = game_with({ship_at({100, 0, 0}, 1, {0, 0, -200})});
  ShotDirector d = demo::shot_director_new({shot(demo::FlybyView{Subject::Me, 90.0, 16.0}, 5.0)});
  ASSERT_TRUE(demo::shot_director_step(d, game, kDt));
  // 90 m ahead along the travel, 16 m to its right and 8 m up.
  const sim::Vec3 put{116, 8, -90};
  expect_near(game.camera.position, put);
  const sim::Vec3 first_look = camera_forward(game.camera);
  // The ship flies past and turns away.
  for (int i = 0; i < 60; ++i) {
    game.world.ships[0].motion.position = sim::vadd(game.world.ships[0].motion.position, {3, 0, -3});
    game.world.ships[0].motion.velocity = {180, 0, -180};
    ASSERT_TRUE(demo::shot_director_step(d, game, kDt));
    EXPECT_EQ(game.camera.position, put);
  }
  EXPECT_LT(sim::vdot(first_look, camera_forward(game.camera)), 0.99);
}

TEST(ShotDirector, OrbitAroundTheCentreClearsTheFightsSpread) {
  const struct {
    double radius_m;
    double expected;
  } cases[] = {{300.0, 500.0}, {600.0, 600.0}};
  for (const auto& c : cases) {
    Game game = game_with({ship_at({-400, 0, 0}, 1), ship_at({400, 0, 0}, 2), ship_at({0, 0, 0}, 2)});
    const demo::FightCentre fight = demo::fight_centre(game);
    expect_near(fight.centre, {0, 0, 0});
    EXPECT_NEAR(fight.spread, 400.0, 1e-12);
    ShotDirector d = demo::shot_director_new({shot(demo::OrbitView{Subject::Centre, c.radius_m, 70, 9}, 6.0)});
    for (int i = 0; i < 30; ++i) {
      ASSERT_TRUE(demo::shot_director_step(d, game, kDt));
      EXPECT_NEAR(horizontal_distance(game.camera.position, fight.centre), c.expected, 1e-9);
      EXPECT_NEAR(game.camera.position[1], 70.0, 1e-9);
    }
    // Shot 0 starts at 0.9 rad and turns 9 degrees a second.
    const double angle = 0.9 + 9.0 * sim::kDegToRad * 29.0 * kDt;
    expect_near(game.camera.position, {c.expected * std::cos(angle), 70.0, c.expected * std::sin(angle)}, 1e-9);
  }
}

TEST(ShotDirector, SubjectsFindTheirShipsAndFallBackToTheCentre) {
  Game game = game_with({ship_at({0, 0, 0}, 1, {10, 0, 0}), ship_at({300, 0, 0}, 2, {0, 0, 30}),
                         ship_at({-50, 0, 0}, 1), ship_at({0, 50, 0}, 1), ship_at({0, 0, -100}, 2)});
  EXPECT_EQ(demo::subject_ship(game, Subject::Me), 0u);
  EXPECT_EQ(demo::subject_ship(game, Subject::Foe), 4u);
  // Two teammates 50 m off: the lower index.
  EXPECT_EQ(demo::subject_ship(game, Subject::Wing), 2u);
  EXPECT_EQ(demo::subject_ship(game, Subject::Barge), std::nullopt);
  const demo::SubjectPoint duel = demo::subject_point(game, Subject::Duel);
  expect_near(duel.position, {0, 0, -50});
  expect_near(duel.velocity, {5, 0, 0});
  const demo::SubjectPoint centre = demo::subject_point(game, Subject::Centre);
  expect_near(centre.position, {50, 10, -20});
  expect_near(centre.velocity, {2, 0, 6});
  // Nothing to find: no barge, no pod, no cloud.
  for (const Subject s : {Subject::Barge, Subject::Pod, Subject::Cloud}) {
    expect_near(demo::subject_point(game, s).position, centre.position);
  }

  // The first pod; the newest cloud that can hide a ship (chaff does not count).
  game.effect_bodies.push_back(EffectBody{});
  game.effect_bodies.back().position = {7, 7, 7};
  game.effect_bodies.push_back(EffectBody{});
  expect_near(demo::subject_point(game, Subject::Pod).position, {7, 7, 7});
  sim::VapourCloud old_cloud = cloud_at({1000, 0, 0});
  old_cloud.age_s = 5.0;
  sim::VapourCloud new_cloud = cloud_at({2000, 0, 0});
  new_cloud.age_s = 1.0;
  sim::VapourCloud chaff = cloud_at({3000, 0, 0});
  chaff.sight_s = 3.0;
  game.world.vapour_clouds = {old_cloud, new_cloud, chaff};
  expect_near(demo::subject_point(game, Subject::Cloud).position, {2000, 0, 0});
  expect_near(demo::subject_point(game, Subject::Cloud).velocity, {0, 0, 0});

  // The own ship gone: Me falls back to the centre of what is left.
  game.world.ships[0].alive = false;
  EXPECT_EQ(demo::subject_ship(game, Subject::Me), std::nullopt);
  expect_near(demo::subject_point(game, Subject::Me).position, {62.5, 12.5, -25});
}

TEST(ShotDirector, ADuelWithoutAVisibleEnemyFramesTheOwnShip) {
  Game game = game_with({ship_at({10, 20, 30}, 1, {1, 2, 3}), ship_at({500, 0, 0}, 2, {50, 0, 0})});
  // The enemy hides in a cloud.
  game.world.vapour_clouds = {cloud_at({500, 0, 0})};
  ASSERT_EQ(sim::nearest_visible_enemy(game.world), std::nullopt);
  const demo::SubjectPoint duel = demo::subject_point(game, Subject::Duel);
  EXPECT_EQ(duel.position, (sim::Vec3{10, 20, 30}));
  EXPECT_EQ(duel.velocity, (sim::Vec3{1, 2, 3}));
}

TEST(ShotDirector, LookAtRotation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    sim::Vec3 eye;
    sim::Vec3 target;
    sim::Vec3 forward;
    sim::Vec3 right;
  } cases[] = {
      {{5, 5, 5}, {5, 5, 5}, {0, 0, -1}, {1, 0, 0}},      // no direction: straight ahead
      {{0, 0, 0}, {nan, 0, 0}, {0, 0, -1}, {1, 0, 0}},
      {{0, 0, 0}, {0, 10, 0}, {0, 1, 0}, {1, 0, 0}},      // straight up
      {{0, 0, 0}, {0, -3, 0}, {0, -1, 0}, {1, 0, 0}},     // straight down
      {{0, 0, 0}, {10, 0, 0}, {1, 0, 0}, {0, 0, 1}},
      {{1, 1, 1}, {1, 1, 11}, {0, 0, 1}, {-1, 0, 0}},
  };
  for (const auto& c : cases) {
    const sim::Quat q = demo::look_at_rotation(c.eye, c.target);
    expect_near(sim::quat_rotate(q, {0, 0, -1}), c.forward, 1e-12);
    expect_near(sim::quat_rotate(q, {1, 0, 0}), c.right, 1e-12);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-15);
  }
  EXPECT_EQ(demo::look_at_rotation({5, 5, 5}, {5, 5, 5}), sim::Quat{});
}

TEST(ShotDirector, BuiltInListIsSeventeenShotsOfNinetyEightSeconds) {
  const std::vector<DemoShot> shots = demo::builtin_demo_shots();
  ASSERT_EQ(shots.size(), 17u);
  const double total = std::accumulate(shots.begin(), shots.end(), 0.0,
                                       [](double sum, const DemoShot& s) { return sum + s.secs; });
  EXPECT_NEAR(total, 98.0, 1e-9);
  EXPECT_EQ(std::llround(60.0 * total), 5880);
  std::set<std::string> names;
  for (const DemoShot& s : shots) {
    names.insert(s.name);
    EXPECT_FALSE(s.clean_hud) << s.name;
  }
  EXPECT_EQ(names.size(), 17u);
  EXPECT_EQ(shots[1].name, "02_cockpit_ahead");
  EXPECT_EQ(shots[4].view, demo::View(demo::FlybyView{Subject::Wing, 120.0, 40.0}));
  EXPECT_EQ(shots[6].view, demo::View(demo::SideView{Subject::Me, 60.0}));
  EXPECT_EQ(shots[13].view, demo::View(demo::SideView{Subject::Centre, 200.0}));
  EXPECT_EQ(shots[16].name, "15_pod_orbit");

  // Played through on a small fight, every step places the camera and the list ends on time.
  Game game = game_with({ship_at({0, 0, 0}, 1, {0, 0, -80}), ship_at({0, 0, -300}, 2, {0, 0, 80}),
                         ship_at({40, 0, 10}, 1, {0, 0, -80})});
  ShotDirector d = demo::shot_director_new(shots);
  std::uint64_t steps = 0;
  while (demo::shot_director_step(d, game, kDt)) {
    ++steps;
    for (const double v : game.camera.position) ASSERT_TRUE(std::isfinite(v)) << shots[d.index].name;
  }
  EXPECT_NEAR(static_cast<double>(steps), 5880.0, 1.0);
}

}  // namespace
}  // namespace demo_shot_director_test
}  // namespace hv::client
