/*
 * Tests the HUD's world marks and the label queue they feed. Labels pushed on a thread gather in
 * that thread's queue until `take_hud_label_queue` hands them over whole and empties it. A
 * `HudLabelQueueHold` lets a builder push while it is held, and taking the queue during a hold
 * asserts in debug builds. The other tests check numbers traced from each drawing call: the two
 * instances of a rimmed marker, a ship's angular size clamped between a floor and a ceiling tied
 * to the field of view, the five labels of outlined text, and where the status word sits in view
 * axes.
 */
#include "hv_client/hud/world_marks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/hud/label_queue.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/tests/hud/hud_fixture.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace hud_world_marks_test {
namespace {

using test::axis_length;
using test::position;

// Compares a float triple to a double vector one component at a time, tagging each failure with
// its index so a mismatch names the axis.
void expect_near3(const std::array<float, 3>& a, const sim::Vec3& b, double tol = 1e-5) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

// Clears the queue before and after each test so labels left by another test, or by this one,
// never show up in a take.
class HudLabelQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_hud_label_queue(); }
  void TearDown() override { clear_hud_label_queue(); }
};

// Only the labels pushed on this thread come back, in push order, and one that is pushed under a
// hold counts like any other.
TEST_F(HudLabelQueueTest, TakenWholeAndKeptPerThread) {
  push_hud_world_label("ALPHA", {1, 0.5f, 0.25f, 0.5f}, {1, 2, -3}, {1, 2.5, -3});
  // Joined before the take so the other thread's push has surely finished; the take then returns
  // two labels, not three, which shows the queues are per thread.
  std::thread([] { push_hud_world_label("OTHER", {1, 1, 1, 1}, {0, 0, -1}, {0, 0.1, -1}); }).join();
  {
    // The hold ends with this block, before the take below, because taking while a builder holds
    // the queue is the failure the death test expects.
    HudLabelQueueHold hold;
    push_hud_world_label("BETA", {1, 1, 1, 1}, {0, 0, -1}, {0, 0.1, -1});
  }
  const std::vector<WorldLabel> labels = take_hud_label_queue();
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].text, "ALPHA");
  // The colour argument is read as r, g, b, alpha in that order, so {1, 0.5, 0.25, 0.5} gives r =
  // 1 and alpha = 0.5.
  EXPECT_EQ((std::array{labels[0].r, labels[0].g, labels[0].b, labels[0].alpha}), (std::array{1.0f, 0.5f, 0.25f, 0.5f}));
  EXPECT_EQ(labels[0].anchor, (std::array{1.0f, 2.0f, -3.0f}));
  EXPECT_EQ(labels[0].size_point, (std::array{1.0f, 2.5f, -3.0f}));
  EXPECT_EQ(labels[1].text, "BETA");
  // A second take finds nothing, so a take drains the queue rather than copying it.
  EXPECT_TRUE(take_hud_label_queue().empty());

  push_hud_world_label("GAMMA", {1, 1, 1, 1}, {0, 0, -1}, {0, 0.1, -1});
  clear_hud_label_queue();
  // Clearing drops GAMMA without handing it to anyone.
  EXPECT_TRUE(peek_hud_label_queue().empty());
}

#ifndef NDEBUG
// Built only without NDEBUG, because the expected death comes from a debug assertion.
TEST(HudLabelQueueDeathTest, TakingTheQueueWhileABuilderHoldsItAsserts) {
  // The threadsafe style runs the statement in a fresh run of the test binary, which suits a
  // binary whose other tests start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        HudLabelQueueHold hold;
        take_hud_label_queue();
      },
      "taken while a builder holds it");
}
#endif

// The rim comes first so it is drawn behind the glow. It sits 1.03 times as far along the ray from
// the origin (0.5 becomes 0.515), is 1.18 times as large (0.08 becomes 0.0944 on each axis), is
// opaque black and has an all-zero material. The glow keeps the given place, size and tint, with
// material w = 1.
TEST(HudRimmedMarker, BlackRimBehindAndLargerThenTheGlowingMarker) {
  const sim::Quat q = sim::quat_from_axis_angle({0, 1, 0}, 0.3);
  std::vector<MeshInstance> out;
  hud_rimmed_marker(out, 9, {0.5, -0.2, -4.0}, 0.08, q, {0.1f, 0.9f, 0.3f, 1.0f});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].mesh, 9u);
  EXPECT_EQ(out[1].mesh, 9u);
  expect_near3(position(out[0]), {0.5 * 1.03, -0.2 * 1.03, -4.0 * 1.03});
  expect_near3(position(out[1]), {0.5, -0.2, -4.0});
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(axis_length(out[0], k), 1.18 * 0.08, 1e-7);
    EXPECT_NEAR(axis_length(out[1], k), 0.08, 1e-7);
  }
  EXPECT_EQ(out[0].instance.tint, (Vec4f{0, 0, 0, 1}));
  EXPECT_EQ(out[0].instance.material, (Vec4f{0, 0, 0, 0}));
  EXPECT_EQ(out[1].instance.tint, (Vec4f{0.1f, 0.9f, 0.3f, 1.0f}));
  EXPECT_EQ(out[1].instance.material, (Vec4f{0, 0, 0, 1}));
  // Turned by the orientation: local x is rot(q, x).
  const sim::Vec3 x = sim::quat_rotate(q, {0.08, 0, 0});
  expect_near3(test::column(out[1], 0), x);
}

// Only "scout" is registered in the ship tables, so passing any other class name gives a ship
// whose class cannot be looked up.
sim::SimWorld world_with_ship(double hit_radius, sim::Vec3 position, std::string cls = "scout") {
  sim::SimWorld w;
  sim::ShipDef def;
  def.hit_radius_m = hit_radius;
  w.defs.ships.emplace("scout", def);
  sim::ShipState s;
  s.class_name = std::move(cls);
  s.motion.position = position;
  w.ships.push_back(s);
  return w;
}

// With a floor of 3 degrees, a ship at the camera gets the ceiling, which is 0.6 times the view's
// field of view. That is 0.6 × 75 in chase, and 0.6 × (80 + 5) in the cockpit, which takes the
// second fov entry plus its offset. A 5 degree view still gets 0.6 × 20 = 12. A far ship, a bad
// radius, an unknown class or an index past the list all get the floor.
TEST(HudShipAngularSize, ClampedBetweenTheFloorAndTheViewsCeiling) {
  CameraRig chase;
  chase.position = {10, 20, 30};
  chase.fov_deg = {75.0f, 80.0f};
  CameraRig cockpit = chase;
  cockpit.mode = CameraMode::Cockpit;
  cockpit.fov_offset_deg = 5.0f;
  CameraRig narrow = chase;
  narrow.fov_offset_deg = -70.0f;  // 5 degrees: the ceiling rests on 20

  // The ship is 50 m ahead and its 4 m radius is scaled by 1.25, so 2·atan(5/50) ≈ 11.4 degrees,
  // which lies between the floor of 3 and the ceiling of 45.
  const double mid = 2.0 * std::atan(4.0 * 1.25 / 50.0) * sim::kRadToDeg;
  const struct {
    const char* what;
    sim::SimWorld world;
    const CameraRig* camera;
    std::size_t ship;
    double want;
  } cases[] = {
      {"at the camera, chase", world_with_ship(4, {10, 20, 30}), &chase, 0, 0.6 * 75.0},
      {"at the camera, cockpit with offset", world_with_ship(4, {10, 20, 30}), &cockpit, 0, 0.6 * 85.0},
      {"narrow view", world_with_ship(4, {10, 20, 30}), &narrow, 0, 12.0},
      {"between the bounds", world_with_ship(4, {10, 20, 80}), &chase, 0, mid},
      {"far away", world_with_ship(4, {10, 20, 1e9}), &chase, 0, 3.0},
      {"negative radius", world_with_ship(-4, {10, 20, 31}), &chase, 0, 3.0},
      {"NaN radius", world_with_ship(std::nan(""), {10, 20, 31}), &chase, 0, 3.0},
      {"class not in the tables", world_with_ship(4, {10, 20, 31}, "ghost"), &chase, 0, 3.0},
      {"ship beyond the list", world_with_ship(4, {10, 20, 31}), &chase, 1, 3.0},
  };
  // Each case prints its label so a failure names the situation, not just the numbers.
  for (const auto& c : cases) {
    EXPECT_NEAR(ship_angular_size(c.world, *c.camera, c.ship, 3.0), c.want, 1e-9) << c.what;
  }
}

// With s = 0.4, the four shadows sit at ±0.07·s = ±0.028 diagonally in the text plane turned by q,
// and every label's size point is 0.5·s = 0.2 up along the turned y axis. The shadows are queued
// even when their colour is all zero, and then the text comes last with its own colour.
TEST_F(HudLabelQueueTest, OutlinedTextQueuesFourShadowsThenTheTextEvenWhenTransparent) {
  const sim::Quat q = sim::quat_from_axis_angle({0, 0, 1}, 0.5);
  const sim::Vec3 p{1, 2, -10};
  const double s = 0.4;
  world_text_outlined(q, 0.0f, p, s, "LOCK", {0.9f, 0.2f, 0.1f, 0.7f});
  const auto labels = take_hud_label_queue();
  ASSERT_EQ(labels.size(), 5u);
  const double o = 0.07 * s;
  const double offsets[4][2] = {{-o, -o}, {o, -o}, {-o, o}, {o, o}};
  const sim::Vec3 up = sim::quat_rotate(q, {0, 0.5 * s, 0});
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(labels[i].text, "LOCK");
    EXPECT_EQ((std::array{labels[i].r, labels[i].g, labels[i].b, labels[i].alpha}), (std::array{0.0f, 0.0f, 0.0f, 0.0f}));
    const sim::Vec3 a = sim::vadd(p, sim::quat_rotate(q, {offsets[i][0], offsets[i][1], 0}));
    expect_near3(labels[i].anchor, a);
    expect_near3(labels[i].size_point, sim::vadd(a, up));
  }
  EXPECT_EQ((std::array{labels[4].r, labels[4].g, labels[4].b, labels[4].alpha}), (std::array{0.9f, 0.2f, 0.1f, 0.7f}));
  expect_near3(labels[4].anchor, p);
  expect_near3(labels[4].size_point, sim::vadd(p, up));

  // With the second argument at 1 and opaque white text, the first shadow's alpha comes out as
  // 0.6.
  world_text_outlined(q, 1.0f, p, s, "LOCK", {1, 1, 1, 1});
  EXPECT_FLOAT_EQ(take_hud_label_queue()[0].alpha, 0.6f);
}

// In view axes the word sits straight ahead and half the half-height below centre. Its slope y/−z
// is −0.5·tan 35° ≈ −0.35. Its height is 0.01·tan(half fov), scaled by its distance and by the HUD
// scale of 1.25.
TEST_F(HudLabelQueueTest, StatusWordSitsAQuarterOfTheViewBelowCentre) {
  set_hud_scale(1.25f);
  const double half_fov = 35.0 * sim::kDegToRad;
  const sim::Quat q = sim::quat_from_axis_angle({0, 1, 0}, 1.0);
  hud_status_word({q, 20.0, std::tan(half_fov)}, "REARMING");
  // The scale goes back to 1 before any assertion can end the test, so a failure cannot leave 1.25
  // behind for later tests.
  set_hud_scale(1.0f);
  const auto labels = take_hud_label_queue();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].text, "REARMING");
  EXPECT_EQ((std::array{labels[0].r, labels[0].g, labels[0].b, labels[0].alpha}), (std::array{0.2f, 0.75f, 0.45f, 1.0f}));
  // Back in view axes: straight ahead, lowered to half of the half-height of the view.
  const sim::Quat inv = sim::quat_conjugate(q);
  // Turning a world point by the conjugate of q undoes the view's orientation, which gives the
  // point in view axes.
  const auto view = [&](const std::array<float, 3>& w) { return sim::quat_rotate(inv, {w[0], w[1], w[2]}); };
  const sim::Vec3 a = view(labels[0].anchor);
  EXPECT_NEAR(a[0], 0.0, 1e-5);
  // Checking the slope rather than a coordinate keeps the check free of the label's distance.
  EXPECT_NEAR(a[1] / -a[2], -0.5 * std::tan(half_fov), 1e-6);
  const sim::Vec3 up = view(labels[0].size_point);
  EXPECT_NEAR(up[1] - a[1], 0.01 * std::tan(half_fov) * sim::vlength(a) * 1.25, 1e-5);
  EXPECT_NEAR(up[0] - a[0], 0.0, 1e-5);
}

}  // namespace
}  // namespace hud_world_marks_test
}  // namespace hv::client
