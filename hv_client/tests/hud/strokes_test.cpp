/*
 * Tests the drawing helpers that turn 2D segments on a plane into 3D quad instances placed in
 * front of the eye. One stroke becomes an optional dark outline followed by the bright stroke. A
 * chevron arrow is four outlined strokes. A weapon icon is a set of polylines on a 24-unit grid,
 * with points that are mapped onto the plane with y turned up and then stroked one pair at a time.
 * The helpers here build a tilted plane and map plane coordinates to world space, so the expected
 * positions can be checked against the same rotation.
 */
#include "hv_client/hud/strokes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hv_client/tests/hud/hud_fixture.hpp"

namespace hv::client {
namespace hud_strokes_test {
namespace {

using test::axis_length;
using test::column;
using test::position;

// A plane turned 30 degrees about x and 40 about y, floating ahead of the eye.
sim::Quat tilted_plane() {
  // A turn about two axes leaves no plane axis on a world axis, so a mistake in any vector
  // component shows up.
  return sim::quat_mul(sim::quat_from_axis_angle({0, 1, 0}, 40 * sim::kDegToRad),
                       sim::quat_from_axis_angle({1, 0, 0}, 30 * sim::kDegToRad));
}
const sim::Vec3 kOrigin{0.3, -0.2, -2.0};

void expect_near3(const Vec3f& a, const sim::Vec3& b, double tol = 1e-5) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

// The point (u, v) on the plane, placed in world space by the plane's rotation and kOrigin.
sim::Vec3 plane_at(const sim::Quat& q, double u, double v) { return sim::vadd(kOrigin, sim::quat_rotate(q, {u, v, 0})); }

TEST(HudStroke, DegenerateSegmentsAppendNothingNotEvenTheOutline) {
  const HudMeshes set = test::test_hud_meshes();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<MeshInstance> out;
  // Arguments are rotation, origin, segment ends, width, tint, whether to add the outline, and
  // glow. This call's segment has zero length, the next is only 1e-13 long, and the third has a
  // NaN end; none of them adds any instance.
  hud_stroke(out, set, tilted_plane(), kOrigin, {0.1, 0.2}, {0.1, 0.2}, 0.01, {1, 1, 1, 1}, true, 1.0f);
  hud_stroke(out, set, tilted_plane(), kOrigin, {0.1, 0.2}, {0.1 + 1e-13, 0.2}, 0.01, {1, 1, 1, 1}, true, 1.0f);
  hud_stroke(out, set, tilted_plane(), kOrigin, {nan, 0.2}, {0.1, 0.2}, 0.01, {1, 1, 1, 1}, true, 1.0f);
  EXPECT_TRUE(out.empty());
}

TEST(HudStroke, OutlineComesFirstBehindTheStrokeAndNeverGlows) {
  const HudMeshes set = test::test_hud_meshes();
  const sim::Quat q = tilted_plane();
  std::vector<MeshInstance> out;
  // A 3-4-5 segment: length 0.5 along (0.6, 0.8) of the plane.
  hud_stroke(out, set, q, kOrigin, {0.1, 0.1}, {0.4, 0.5}, 0.02, {0.2f, 0.9f, 0.4f, 0.8f}, true, 0.7f);
  ASSERT_EQ(out.size(), 2u);
  const MeshInstance& rim = out[0];
  const MeshInstance& stroke = out[1];
  const sim::Vec3 c = plane_at(q, 0.25, 0.3);

  EXPECT_EQ(rim.mesh, set.hud_quad_soft);
  // The outline's centre is the stroke's centre scaled by 1.03 from the origin, so it lies 3%
  // farther along the same sight line.
  expect_near3(position(rim), sim::vscale(c, 1.03));
  // The outline is 0.5 + 0.6 × 0.02 = 0.512 long and 1.6 × 0.02 = 0.032 wide, and as deep as the
  // stroke.
  EXPECT_NEAR(axis_length(rim, 0), 0.5 + 0.6 * 0.02, 1e-6);
  EXPECT_NEAR(axis_length(rim, 1), 1.6 * 0.02, 1e-6);
  EXPECT_NEAR(axis_length(rim, 2), 0.2 * 0.02, 1e-6);
  EXPECT_EQ(rim.instance.tint, (Vec4f{0, 0, 0, 1}));
  // The outline's material is all zero, so it adds no glow whatever glow was passed.
  EXPECT_EQ(rim.instance.material, (Vec4f{0, 0, 0, 0}));

  EXPECT_EQ(stroke.mesh, set.hud_quad);
  expect_near3(position(stroke), c);
  EXPECT_NEAR(axis_length(stroke, 0), 0.5, 1e-6);
  EXPECT_NEAR(axis_length(stroke, 1), 0.02, 1e-6);
  // The depth is 0.2 × width = 0.004.
  EXPECT_NEAR(axis_length(stroke, 2), 0.004, 1e-6);
  EXPECT_EQ(stroke.instance.tint, (Vec4f{0.2f, 0.9f, 0.4f, 0.8f}));
  // The glow goes in the fourth material component.
  EXPECT_EQ(stroke.instance.material, (Vec4f{0, 0, 0, 0.7f}));

  // Local x runs along the segment, local z along the plane's normal.
  expect_near3(column(stroke, 0), sim::quat_rotate(q, {0.6 * 0.5, 0.8 * 0.5, 0}));
  expect_near3(column(stroke, 2), sim::quat_rotate(q, {0, 0, 0.004}));
  // The outline and the stroke share axis directions; only the lengths of their axes differ.
  for (int k = 0; k < 3; ++k) {
    const Vec3f a = column(rim, k), b = column(stroke, k);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i] / axis_length(rim, k), b[i] / axis_length(stroke, k), 1e-6);
  }
}

TEST(HudStroke, GlowIsNeverNegative) {
  const HudMeshes set = test::test_hud_meshes();
  const struct {
    float glow;
    float want;
  } cases[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {0.35f, 0.35f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  for (const auto& c : cases) {
    std::vector<MeshInstance> out;
    // With the outline off, each call adds exactly one instance, so out[0] is the stroke.
    hud_stroke(out, set, {}, kOrigin, {0, 0}, {1, 0}, 0.01, {1, 1, 1, 1}, false, c.glow);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].instance.material[3], c.want) << c.glow;
  }
}

TEST(HudChevronArrow, FourOutlinedGlowingStrokesWithTheTipHalfASizeAhead) {
  const HudMeshes set = test::test_hud_meshes();
  const sim::Quat q = tilted_plane();
  const double angle = 2.0, size = 0.1;
  std::vector<MeshInstance> out;
  hud_chevron_arrow(out, set, q, kOrigin, angle, size, 0.004, {1, 0.2f, 0.2f, 1});
  // Four strokes, each with an outline before it, and every stroke has a fixed glow of 0.35.
  ASSERT_EQ(out.size(), 8u);
  for (std::size_t i = 0; i < 8; i += 2) {
    EXPECT_EQ(out[i].mesh, set.hud_quad_soft);
    EXPECT_EQ(out[i + 1].mesh, set.hud_quad);
    EXPECT_EQ(out[i + 1].instance.material[3], 0.35f);
  }
  // Both strokes of the front chevron end at the tip, those of the back one 0.7 size behind it.
  const auto ends_at = [&](const MeshInstance& m, const sim::Vec3& point) {
    const Vec3f c = position(m), x = column(m, 0);
    for (const double s : {-0.5, 0.5}) {
      const sim::Vec3 end{c[0] + s * x[0], c[1] + s * x[1], c[2] + s * x[2]};
      if (std::hypot(end[0] - point[0], end[1] - point[1], end[2] - point[2]) < 1e-6) return true;
    }
    return false;
  };
  const double ca = std::cos(angle), sa = std::sin(angle);
  // The front chevron's tip is 0.5 × size ahead along the angle, and the back chevron's tip is 0.2
  // × size behind the centre, 0.7 × size back from the front tip.
  const sim::Vec3 tip = plane_at(q, 0.5 * size * ca, 0.5 * size * sa);
  const sim::Vec3 back = plane_at(q, -0.2 * size * ca, -0.2 * size * sa);
  EXPECT_TRUE(ends_at(out[1], tip));
  EXPECT_TRUE(ends_at(out[3], tip));
  EXPECT_TRUE(ends_at(out[5], back));
  EXPECT_TRUE(ends_at(out[7], back));
  EXPECT_FALSE(ends_at(out[5], tip));
}

TEST(HudWeaponIcon, CirclesCloseExactly) {
  // circle_points(12, 12, 9) gives 10 segments, starting at angle 0 at (21, 12), with index 5 at
  // the far side (x = 3). The last point equals the first exactly, with no rounding gap.
  const HudPolyline c = circle_points(12, 12, 9);
  ASSERT_EQ(c.size(), 11u);
  EXPECT_EQ(c.front(), c.back());
  EXPECT_EQ(c[0], (HudPoint{21, 12}));
  EXPECT_NEAR(c[5][0], 3.0, 1e-12);

  // "@void" is two circles around the grid centre, with radii 3 and 9.
  const auto icon = weapon_icon("@void");
  ASSERT_EQ(icon.size(), 2u);
  EXPECT_EQ(icon[0], circle_points(12, 12, 3));
  EXPECT_EQ(icon[1], circle_points(12, 12, 9));
  for (const auto& line : icon) EXPECT_EQ(line.front(), line.back());
}

TEST(HudWeaponIcon, NamesMatchExactlyAndAnythingElseIsTheBar) {
  // Any unknown name, including one that differs only in case or a trailing space, gets this
  // single bar across the middle row.
  const std::vector<HudPolyline> bar = {{{3, 12}, {21, 12}}};
  EXPECT_EQ(weapon_icon(""), bar);
  EXPECT_EQ(weapon_icon("no_such_gun"), bar);
  EXPECT_EQ(weapon_icon("GATLING"), bar);
  EXPECT_EQ(weapon_icon("gatling "), bar);
  const std::vector<HudPolyline> gatling = {{{2, 8}, {22, 8}}, {{2, 12}, {22, 12}}, {{2, 16}, {22, 16}}};
  EXPECT_EQ(weapon_icon("gatling"), gatling);
  EXPECT_EQ(weapon_icon("turret_laser")[0][2], (HudPoint{9, 12.5}));

  // Every named icon stays on its grid and has something to draw.
  for (const char* name : {"bomb", "@env", "chaff", "@team", "@void", "gatling", "torpedo", "@shield", "@engine",
                           "ion_cannon", "laser_burst", "laser_cannon", "turret_laser", "dart_missile", "vapour_cloud",
                           "laser_piercer", "laser_breaker", "concussion_missile"}) {
    const auto icon = weapon_icon(name);
    EXPECT_NE(icon, bar) << name;
    for (const auto& line : icon) {
      EXPECT_GE(line.size(), 2u) << name;
      for (const HudPoint& pt : line) {
        EXPECT_TRUE(pt[0] >= 2 && pt[0] <= 22 && pt[1] >= 2 && pt[1] <= 22) << name;
      }
    }
  }
}

TEST(HudWeaponIcon, GridMapsOntoThePlaneWithYTurnedUp) {
  const HudPoint centre{0.4, -0.1};
  // The 24-unit grid spans size 0.06, so one unit is 0.0025. Grid (0, 0) maps to half a size left
  // of the centre and half a size up, because grid y grows downward.
  EXPECT_EQ(hud_icon_point({12, 12}, centre, 0.06), centre);
  EXPECT_EQ(hud_icon_point({0, 0}, centre, 0.06), (HudPoint{0.4 - 0.03, -0.1 + 0.03}));
  EXPECT_EQ(hud_icon_point({24, 24}, centre, 0.06), (HudPoint{0.4 + 0.03, -0.1 - 0.03}));

  // One stroke per consecutive pair; a lone point draws nothing.
  const HudMeshes set = test::test_hud_meshes();
  std::vector<MeshInstance> out;
  // Three points give two strokes, and the lone point and the empty line add nothing.
  const std::vector<HudPolyline> icon = {{{2, 8}, {22, 8}, {22, 16}}, {{5, 5}}, {}};
  // With size 0.24 a grid unit is 0.01. The outline is off, so each stroke is one instance.
  hud_icon_strokes(out, set, {}, {0, 0, -1}, icon, centre, 0.24, 0.002, {1, 1, 1, 1}, false, 0.0f);
  ASSERT_EQ(out.size(), 2u);
  // The first bar lies at grid y 8: above the centre on screen.
  expect_near3(position(out[0]), {0.4, -0.1 + 0.04, -1.0});
  // The second stroke's middle is at grid (22, 12), 10 units right of the centre, which is 0.1.
  expect_near3(position(out[1]), {0.4 + 0.1, -0.1, -1.0});
}

}  // namespace
}  // namespace hud_strokes_test
}  // namespace hv::client
