#include "hv_client/hud/cockpit_instances.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/hud/cockpit_set.hpp"

namespace hv::client {
namespace hud_cockpit_instances_test {
namespace {

CockpitSet two_cockpits() {
  CockpitSet set;
  CockpitLayout plain;
  plain.shell = 4;
  plain.planet_display = 5;
  set.cockpits.emplace("cockpit", plain);
  CockpitLayout with_model;
  with_model.has_model = true;
  with_model.model = 2;
  with_model.planet_display = 7;
  set.cockpits.emplace("modelled", with_model);
  return set;
}

CameraRig turned_camera(CameraMode mode) {
  CameraRig rig;
  rig.mode = mode;
  rig.orientation = sim::quat_from_axis_angle({0.0, 1.0, 0.0}, 0.7);
  rig.head = {0.0, 0.3, 0.0};  // the head turns; the cockpit does not
  rig.view_offset = {0.01, -0.02, 0.0};
  return rig;
}

TEST(CockpitInstances, OnlyTheCockpitViewDrawsShellAndDisplay) {
  const CockpitSet set = two_cockpits();
  for (const CameraMode mode : {CameraMode::Chase, CameraMode::Detached}) {
    const CameraRig rig = turned_camera(mode);
    EXPECT_FALSE(planet_display_instance(rig, set, "cockpit"));
    EXPECT_FALSE(cockpit_shell_instance(rig, set, "cockpit"));
  }

  const CameraRig rig = turned_camera(CameraMode::Cockpit);
  const Mat4f view = camera_view_rotation(rig);
  // An unknown name draws the fallback cockpit.
  for (const char* name : {"cockpit", "unknown"}) {
    SCOPED_TRACE(name);
    const auto display = planet_display_instance(rig, set, name);
    const auto shell = cockpit_shell_instance(rig, set, name);
    ASSERT_TRUE(display && shell);
    EXPECT_EQ(display->mesh, 5u);
    EXPECT_EQ(shell->mesh, 4u);
    for (const MeshInstance* d : {&*display, &*shell}) {
      EXPECT_EQ((Mat4f{d->instance.m0, d->instance.m1, d->instance.m2, d->instance.m3}), view);
      EXPECT_EQ(d->instance.tint, Vec4f{});
      EXPECT_EQ(d->instance.material, Vec4f{});
    }
  }
  // A cockpit with a model is drawn by the model pass: neither flat instance.
  EXPECT_FALSE(planet_display_instance(rig, set, "modelled"));
  EXPECT_FALSE(cockpit_shell_instance(rig, set, "modelled"));
}

Vec3f transform_point(const Mat4f& m, const Vec3f& p) {
  Vec3f out{};
  for (std::size_t i = 0; i < 3; ++i) out[i] = m[0][i] * p[0] + m[1][i] * p[1] + m[2][i] * p[2] + m[3][i];
  return out;
}

void expect_near(const Vec3f& a, const Vec3f& b) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-6f) << "component " << i;
}

constexpr float kQuarter = std::numbers::pi_v<float> / 2.0f;

// A lever on a pivot off the origin, turning about x with the throttle by up to a quarter turn.
CockpitPart throttle_lever() {
  CockpitPart part;
  part.name = "throttle";
  part.pivot = {-0.4f, -0.3f, -0.5f};
  part.motions = {{{1.0f, 0.0f, 0.0f}, kQuarter, MotionInput::throttle}};
  return part;
}

TEST(CockpitInstances, PoseTurnsAboutThePivotWithinTheMotionsAngle) {
  const Mat4f identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  CockpitPart still = throttle_lever();
  still.motions.clear();
  EXPECT_EQ(cockpit_moving_part_pose(still, {1.0f, -1.0f, 1.0f}, 1.0f), identity);

  const CockpitPart lever = throttle_lever();
  const Vec3f tip = {-0.4f, -0.2f, -0.5f};  // 0.1 above the pivot
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float throttle;
    Vec3f tip;  // where the tip goes: a quarter turn about +x takes +y to +z
  };
  const Case cases[] = {
      {0.5f, tip},
      {1.0f, {-0.4f, -0.3f, -0.4f}},
      {0.0f, {-0.4f, -0.3f, -0.6f}},
      {3.0f, {-0.4f, -0.3f, -0.4f}},  // held to full deflection
      {-7.0f, {-0.4f, -0.3f, -0.6f}},
      {nan, tip},  // a broken input leaves the part at rest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.throttle);
    const Mat4f pose = cockpit_moving_part_pose(lever, {0.0f, 0.0f, 0.0f}, c.throttle);
    expect_near(transform_point(pose, lever.pivot), lever.pivot);
    expect_near(transform_point(pose, tip), c.tip);
  }
  // The stick inputs are held the same way.
  CockpitPart stick = lever;
  stick.motions[0].input = MotionInput::pitch;
  EXPECT_EQ(cockpit_moving_part_pose(stick, {3.0f, 0.0f, 0.0f}, 0.5f),
            cockpit_moving_part_pose(stick, {1.0f, 0.0f, 0.0f}, 0.5f));
  expect_near(transform_point(cockpit_moving_part_pose(stick, {0.5f, 0.0f, 0.0f}, 0.5f), tip),
              {-0.4f, -0.3f + 0.1f * std::cos(kQuarter / 2.0f), -0.5f + 0.1f * std::sin(kQuarter / 2.0f)});
}

TEST(CockpitInstances, LaterMotionsTurnInTheFrameOfEarlierOnes) {
  CockpitPart part;  // pivot at the origin
  part.motions = {{{0.0f, 1.0f, 0.0f}, kQuarter, MotionInput::yaw}, {{1.0f, 0.0f, 0.0f}, kQuarter, MotionInput::pitch}};
  // R = yaw x pitch: the pitch turns first in the part's own frame, -z going to +y, which the yaw
  // keeps. The other order would send -z to -x.
  const Mat4f pose = cockpit_moving_part_pose(part, {1.0f, 0.0f, 1.0f}, 0.5f);
  expect_near(transform_point(pose, {0.0f, 0.0f, -1.0f}), {0.0f, 1.0f, 0.0f});
  expect_near(transform_point(pose, {1.0f, 0.0f, 0.0f}), {0.0f, 0.0f, -1.0f});
}

TEST(CockpitInstances, NamedModelDrawsOnlyAKnownName) {
  const std::map<std::string, std::uint64_t, std::less<>> canopies{{"bubble", 12}};
  const Mat4f transform{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
  const Vec4f colour{1.0f, 0.86f, 0.66f, -2.2f};
  EXPECT_FALSE(named_model_instance(canopies, std::nullopt, transform, colour));
  EXPECT_FALSE(named_model_instance(canopies, "", transform, colour));
  EXPECT_FALSE(named_model_instance(canopies, "Bubble", transform, colour));
  const auto draw = named_model_instance(canopies, "bubble", transform, colour);
  ASSERT_TRUE(draw);
  EXPECT_EQ(draw->model, transform);
  EXPECT_EQ(draw->livery, colour);
  EXPECT_EQ(draw->model_index, 12u);
}

}  // namespace
}  // namespace hud_cockpit_instances_test
}  // namespace hv::client
