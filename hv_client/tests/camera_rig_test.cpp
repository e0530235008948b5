/*
 * Tests for the client camera rig: building a rig from a ship's motion, stepping the field of
 * view, mouse and direct free-look, per-frame following, composing the world pose and view matrix,
 * and toggling views. Each test builds a sim::ShipMotion with ship_at, drives the free functions
 * on a CameraRig value, and compares fields exactly or within a tolerance. A default-constructed
 * rig is in chase mode with identity orientation and zero look angles. The tests rely on that: the
 * mouse does nothing to it, and its world pose carries the chase tilt.
 */
#include "hv_client/camera/camera_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace camera_rig_test {
namespace {

using sim::Quat;
using sim::Vec3;

// Sine and cosine of 45 degrees, so {0, kHalfSqrt2, 0, kHalfSqrt2} (w last) is a quarter turn
// about +y.
constexpr double kHalfSqrt2 = 0.7071067811865476;

// Only the pose and spin are set; every other motion field keeps its default.
sim::ShipMotion ship_at(Vec3 position, Quat orientation, Vec3 spin = {}) {
  sim::ShipMotion m;
  m.position = position;
  m.orientation = orientation;
  m.angular_velocity = spin;
  return m;
}

// Compares per component so a failure names the label and the axis index.
void expect_near(const Vec3& got, const Vec3& want, double tol, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
}

// The angle between two unit quaternions' rotations, in radians.
double angle_between(const Quat& a, const Quat& b) {
  // The absolute value makes q and -q give the same angle, since they are one rotation. fmin keeps
  // rounding above 1 from making acos return NaN.
  const double dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  return 2.0 * std::acos(std::fmin(1.0, dot));
}

TEST(CameraRig, NewRigSitsBehindAndAboveTheShipInChaseMode) {
  // Ship turned 90 degrees about y: its local +z (behind) is world +x.
  const auto ship = ship_at({10, 20, 30}, {0, kHalfSqrt2, 0, kHalfSqrt2});
  // The chase seat is the local offset (0, 6, 24) turned by the ship: local +z becomes world +x,
  // giving (24, 6, 0). Added to (10, 20, 30), that is (34, 26, 30).
  const CameraRig rig = camera_rig_new(ship);
  EXPECT_EQ(rig.mode, CameraMode::Chase);
  EXPECT_EQ(rig.orientation, ship.orientation);
  expect_near(rig.position, {34, 26, 30}, 1e-12, "position");
  // Slot 0 is the chase and detached view and slot 1 the cockpit, as the active index below picks
  // them.
  EXPECT_EQ(rig.fov_deg, (std::array<float, 2>{75.0f, 80.0f}));
  EXPECT_EQ(rig.eye, (Vec3{0, 0.4, 0.8}));
  EXPECT_TRUE(rig.head_motion);
}

TEST(CameraRig, FieldOfViewStepsHoldToFiftyAndOneHundredTwenty) {
  struct Case {
    CameraMode mode;
    float start, step, want;
  };
  // Steps past 120 or below 50 stop at the limit. Detached uses slot 0 like chase. An in-range
  // step such as 70 - 3 lands exactly.
  const Case cases[] = {
      {CameraMode::Chase, 118, 5, 120},  {CameraMode::Chase, 52, -5, 50},   {CameraMode::Cockpit, 118, 5, 120},
      {CameraMode::Cockpit, 52, -5, 50}, {CameraMode::Detached, 70, 5, 75}, {CameraMode::Chase, 70, -3, 67},
  };
  for (const Case& c : cases) {
    CameraRig rig;
    rig.mode = c.mode;
    const int active = c.mode == CameraMode::Cockpit ? 1 : 0;
    rig.fov_deg[active] = c.start;
    const float other = rig.fov_deg[1 - active];
    camera_adjust_fov(rig, c.step);
    EXPECT_EQ(rig.fov_deg[active], c.want) << c.start << " + " << c.step;
    EXPECT_EQ(rig.fov_deg[1 - active], other) << "the other view's field of view stays";
  }
}

TEST(CameraRig, FreeLookMovesOnlyInTheCockpitAndHoldsItsRanges) {
  CameraRig rig;
  // In the default chase mode the mouse leaves both look angles at zero.
  camera_free_look_mouse(rig, 100, 100);
  EXPECT_EQ(rig.look_yaw, 0.0);
  EXPECT_EQ(rig.look_pitch, 0.0);

  rig.mode = CameraMode::Cockpit;
  // 100 pixels right gives -0.35 yaw and 50 up gives +0.175 pitch: 0.0035 rad per pixel, with both
  // signs flipped.
  camera_free_look_mouse(rig, 100, -50);
  EXPECT_DOUBLE_EQ(rig.look_yaw, -0.35);
  EXPECT_DOUBLE_EQ(rig.look_pitch, 0.175);
  // Yaw holds to ±3.05, but pitch is uneven: up to 1.2, down to -1.45.
  camera_free_look_mouse(rig, -10000, -10000);
  EXPECT_EQ(rig.look_yaw, 3.05);
  EXPECT_EQ(rig.look_pitch, 1.2);
  camera_free_look_mouse(rig, 10000, 10000);
  EXPECT_EQ(rig.look_yaw, -3.05);
  EXPECT_EQ(rig.look_pitch, -1.45);

  // Set directly, the same ranges hold in any mode.
  rig.mode = CameraMode::Detached;
  camera_set_look_angles(rig, 4.0, -2.0);
  EXPECT_EQ(rig.look_yaw, 3.05);
  EXPECT_EQ(rig.look_pitch, -1.45);
}

TEST(CameraRig, ChaseFollowIsSmoothedByItsTimeConstant) {
  const auto ship = ship_at({0, 0, 0}, {0, kHalfSqrt2, 0, kHalfSqrt2});
  CameraRig rig;  // identity: a quarter turn away from the ship
  // With dt 0 the orientation stays at identity, yet the rig is still seated at the ship plus (0,
  // 6, 24) in its own axes.
  camera_rig_update(rig, ship, 0.0);
  EXPECT_EQ(rig.orientation, Quat{});
  expect_near(rig.position, {0, 6, 24}, 1e-12, "dt 0 keeps the rig's own axes");

  camera_rig_update(rig, ship, 1.0);
  // After one second the remaining fraction of the quarter turn is exp(-1 / 0.12), about 0.00024:
  // the 0.12 s smoothing constant.
  const double left = angle_between(rig.orientation, ship.orientation) / (sim::kPi / 2);
  EXPECT_LT(left, 0.0003);
  EXPECT_NEAR(left, std::exp(-1.0 / 0.12), 1e-9);
  expect_near(rig.position, sim::quat_rotate(rig.orientation, {0, 6, 24}), 1e-12, "seated behind in rig axes");

  // A non-finite frame time moves nothing.
  const CameraRig before = rig;
  // NaN is passed with a ship at a new place, so any movement would show.
  camera_rig_update(rig, ship_at({5, 5, 5}, {}), std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(rig.orientation, before.orientation);
  EXPECT_EQ(rig.position, before.position);
}

TEST(CameraRig, CockpitHeadLagsTheShipsSpinUpToItsLimit) {
  CameraRig rig;
  rig.mode = CameraMode::Cockpit;
  rig.shake = {0.1, 0, 0};
  rig.view_offset = {0, 0.2, 0};
  const auto ship = ship_at({1, 2, 3}, {0, kHalfSqrt2, 0, kHalfSqrt2}, {0, 2, 0});
  camera_rig_update(rig, ship, 1.0 / 60.0);
  // In the cockpit the orientation takes the ship's exactly, with no smoothing.
  EXPECT_EQ(rig.orientation, ship.orientation);
  // Eye (0, 0.4, 0.8) plus shake and offset, turned by the ship: local +z is world +x, local +x world -z.
  expect_near(rig.position, {1.8, 2.6, 2.9}, 1e-12, "eye");
  // Target -0.07 x 2 rad/s = 0.14, shortened to 0.09, approached with a 0.09 s lag.
  EXPECT_NEAR(rig.head[1], -0.09 * (1 - std::exp(-(1.0 / 60.0) / 0.09)), 1e-15);
  // A long step lets the head settle on the shortened target.
  camera_rig_update(rig, ship, 10.0);
  expect_near(rig.head, {0, -0.09, 0}, 1e-12, "settled head");

  // With head motion off the target becomes zero and the head eases back.
  rig.head_motion = false;
  camera_rig_update(rig, ship, 10.0);
  expect_near(rig.head, {0, 0, 0}, 1e-12, "head back to centre");
}

TEST(CameraRig, WorldPoseAddsTiltOrHeadAndFreeLookByMode) {
  CameraRig rig;
  const Vec3 forward{0, 0, -1};
  // Chase: the tilt quaternion holds the sine and cosine of 2.5 degrees, a 5-degree turn down.
  expect_near(sim::quat_rotate(camera_world_pose(rig), forward),
              {0, -std::sin(5 * sim::kDegToRad), -std::cos(5 * sim::kDegToRad)}, 1e-12, "chase tilt");
  // Detached adds nothing to the rig's orientation.
  rig.mode = CameraMode::Detached;
  EXPECT_EQ(camera_world_pose(rig), rig.orientation);

  rig.mode = CameraMode::Cockpit;
  // A yaw of +π/2 turns forward (-z) to -x, to the left.
  camera_set_look_angles(rig, sim::kPi / 2, 0);
  expect_near(sim::quat_rotate(camera_world_pose(rig), forward), {-1, 0, 0}, 1e-12, "yaw a quarter turn left");
  camera_set_look_angles(rig, 0, 0.5);
  expect_near(sim::quat_rotate(camera_world_pose(rig), forward), {0, std::sin(0.5), -std::cos(0.5)}, 1e-12,
              "pitch up");
  // A head turn of 0.09 about +y turns the view by -0.09 about +y.
  camera_set_look_angles(rig, 0, 0);
  rig.head = {0, 0.09, 0};
  expect_near(sim::quat_rotate(camera_world_pose(rig), forward), {std::sin(0.09), 0, -std::cos(0.09)}, 1e-12,
              "head");
  // A head this small leaves the pose exactly equal to the orientation, not merely near it.
  rig.head = {0, 1e-10, 0};
  EXPECT_EQ(camera_world_pose(rig), rig.orientation);
}

TEST(CameraRig, ViewRotationAndAxesCarryTheChaseTiltOnly) {
  CameraRig rig;
  rig.orientation = {0, kHalfSqrt2, 0, kHalfSqrt2};
  rig.view_offset = {0, 0, 1};
  rig.head = {0.05, 0, 0};
  rig.look_yaw = 1.0;
  rig.mode = CameraMode::Cockpit;
  // Head, view offset and look_yaw are all set in the cockpit. The expected upper 3×3 is still the
  // quarter turn alone, and the fourth column carries (-1, 0, 0). The matrix is read as
  // m[column][row].
  const auto m = camera_view_rotation(rig);
  const std::array<std::array<float, 4>, 4> want{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {-1, 0, 0, 1}}};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(m[c][r], want[c][r], 1e-6f) << c << "," << r;
  }
  const CameraAxes cockpit = camera_view_axes(rig);
  EXPECT_NEAR(cockpit.up[1], 1.0f, 1e-6f);

  // In chase the axes gain the 5-degree tilt: up's y becomes cos 5°, and right stays the turned
  // local +x, world -z.
  rig.mode = CameraMode::Chase;
  const CameraAxes chase = camera_view_axes(rig);
  const float tilt = static_cast<float>(5 * sim::kDegToRad);
  EXPECT_NEAR(chase.up[1], std::cos(tilt), 1e-6f);
  EXPECT_NEAR(chase.right[2], -1.0f, 1e-6f);
  EXPECT_NEAR(camera_view_rotation(rig)[1][1], std::cos(tilt), 1e-6f);
}

TEST(CameraRig, ToggleGoesCockpitThenChaseAndDetachedReturnsToChase) {
  const auto ship = ship_at({0, 0, 0}, {});
  CameraRig rig = camera_rig_new(ship);
  // From chase with a given eye: the mode becomes cockpit, the eye is stored, and the rig is
  // re-seated at the ship (identity at the origin) plus that eye.
  camera_toggle_view(rig, Vec3{0, 1, 2}, &ship);
  EXPECT_EQ(rig.mode, CameraMode::Cockpit);
  EXPECT_EQ(rig.eye, (Vec3{0, 1, 2}));
  expect_near(rig.position, {0, 1, 2}, 1e-12, "re-seated at the eye");

  // With no eye given, going back to chase restores the default eye.
  camera_toggle_view(rig, std::nullopt, &ship);
  EXPECT_EQ(rig.mode, CameraMode::Chase);
  EXPECT_EQ(rig.eye, (Vec3{0, 0.4, 0.8}));

  rig.mode = CameraMode::Detached;
  rig.position = {7, 7, 7};
  // Detached goes to chase. With no ship the position is not re-seated.
  camera_toggle_view(rig, std::nullopt, nullptr);
  EXPECT_EQ(rig.mode, CameraMode::Chase);
  EXPECT_EQ(rig.position, (Vec3{7, 7, 7})) << "without a ship only the mode and eye change";
}

}  // namespace
}  // namespace camera_rig_test
}  // namespace hv::client
