// Bar gauges and caption decals: the sliver of an empty bar, the ticks the fill passes, values out
// of range, the overlay's threshold, the caption cells, the named bar's plane and length, and a
// whole named bar against its golden dump.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hv_client/hud/bar_gauge.hpp"
#include "hv_client/hud/placement.hpp"
#include "hv_client/mesh/instruments.hpp"
#include "hv_client/tests/hud/hud_fixture.hpp"

namespace hv::client {
namespace hud_bar_gauge_test {
namespace {

using test::axis_length;
using test::position;

// Mesh id handed to the gauge; every one of the twenty instances of an empty bar must carry it.
constexpr uint64_t kCube = 1;
// Fill tint; the overlay draws its red, green and blue scaled by 0.8 and keeps its alpha.
constexpr Vec4f kColour{0.2f, 0.6f, 1.0f, 0.9f};
// Tint of a tick the fill has not yet passed; ticks it has passed take kDarkTick.
constexpr Vec4f kLightTick{0.2f, 0.22f, 0.26f, 1.0f};
constexpr Vec4f kDarkTick{0.01f, 0.01f, 0.015f, 1.0f};
// Track, eight fill segments, highlight, end line: the ticks follow.
constexpr size_t kTicks = 11;

// Ticks sit 3 mm above track_y, at 0.015, and the overlay's z offset in the test below is a
// multiple of this thickness.
CockpitInstruments bar_layout() {
  CockpitInstruments ins;
  ins.bar_length = 0.4f;
  ins.track_y = 0.012f;
  ins.fill_y = 0.008f;
  ins.thickness = 0.03f;
  return ins;
}

// Draws one gauge in the identity HUD frame at scale 1; the default length equals bar_length, so
// ticks fall at tenths of 0.4 from x 0.1.
std::vector<MeshInstance> gauge(double value, float length = 0.4f, std::array<float, 2> xz = {0.1f, 0.2f}) {
  std::vector<MeshInstance> out;
  hud_bar_gauge(kCube, bar_layout(), out, kHudIdentity, length, xz, value, kColour, 1.0f);
  return out;
}

// Exact, in-order comparison of mesh, matrix rows, tint and material, so a clamped value must give
// the very same instances as its end value, not merely close ones.
bool same_instances(const std::vector<MeshInstance>& a, const std::vector<MeshInstance>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const RenderInstance& x = a[i].instance;
    const RenderInstance& y = b[i].instance;
    if (a[i].mesh != b[i].mesh || x.m0 != y.m0 || x.m1 != y.m1 || x.m2 != y.m2 || x.m3 != y.m3 || x.tint != y.tint ||
        x.material != y.material) {
      return false;
    }
  }
  return true;
}

TEST(HudBar, EmptyBarDrawsASliverAndOnlyLightTicks) {
  const std::vector<MeshInstance> list = gauge(0.0);
  ASSERT_EQ(list.size(), 20u);
  for (const MeshInstance& m : list) EXPECT_EQ(m.mesh, kCube);
  // An empty fill still draws a 2 mm sliver: each segment is 0.00055 wide, the first centred at
  // 0.002/16, and the end line sits 0.002 from the start.
  for (size_t i = 1; i <= 8; ++i) EXPECT_NEAR(axis_length(list[i], 0), 0.00055f, 1e-9f) << i;
  EXPECT_NEAR(position(list[1])[0], 0.1f + 0.002f / 16.0f, 1e-7f);
  EXPECT_NEAR(position(list[10])[0], 0.1f + 0.002f, 1e-7f);
  // Tick j sits at the (j+1)th tenth of the bar, from x 0.14 to 0.46, and stays light.
  for (size_t j = 0; j < 9; ++j) {
    EXPECT_EQ(list[kTicks + j].instance.tint, kLightTick) << j;
    EXPECT_NEAR(position(list[kTicks + j])[1], 0.012f + 0.003f, 1e-7f);
    EXPECT_NEAR(position(list[kTicks + j])[0], 0.1f + 0.04f * (j + 1), 1e-6f);
  }
}

TEST(HudBar, TickDarkensOnlyOnceTheFillPassesIt) {
  for (const float length : {0.4f, 0.309f, 1.3f, 0.0735f, 0.6123f}) {
    for (int j = 1; j <= 9; ++j) {
      // At exactly j/10 tick j stays light and only lower ticks are dark; 1e-4 more darkens it,
      // and this must hold at every one of these lengths.
      const std::vector<MeshInstance> at = gauge(j / 10.0, length);
      const std::vector<MeshInstance> past = gauge(j / 10.0 + 1e-4, length);
      for (int k = 1; k <= 9; ++k) {
        EXPECT_EQ(at[kTicks + k - 1].instance.tint, k < j ? kDarkTick : kLightTick)
            << "length " << length << " value " << j << "/10, tick " << k;
        EXPECT_EQ(past[kTicks + k - 1].instance.tint, k <= j ? kDarkTick : kLightTick)
            << "length " << length << " value just past " << j << "/10, tick " << k;
      }
    }
  }
}

TEST(HudBar, OutOfRangeValuesDrawAsTheirNearestEnd) {
  // NaN and negative values draw as 0; anything above 1, even 1e300, draws as 1.
  EXPECT_TRUE(same_instances(gauge(std::nan("")), gauge(0.0)));
  EXPECT_TRUE(same_instances(gauge(-0.5), gauge(0.0)));
  EXPECT_TRUE(same_instances(gauge(1.7), gauge(1.0)));
  EXPECT_TRUE(same_instances(gauge(1e300), gauge(1.0)));
  const std::vector<MeshInstance> full = gauge(1.7);
  // A full bar puts the end line at 0.1 + 0.4, stretches the highlight over the whole 0.4 and
  // darkens every tick.
  EXPECT_FLOAT_EQ(position(full[10])[0], 0.1f + 0.4f);
  EXPECT_FLOAT_EQ(axis_length(full[9], 0), 0.4f);
  for (size_t j = 0; j < 9; ++j) EXPECT_EQ(full[kTicks + j].instance.tint, kDarkTick);
}

TEST(HudBar, OverlayNeedsTwoMillimetresAndFillsFromTheRight) {
  auto overlay = [](double value) {
    std::vector<MeshInstance> out;
    hud_bar_overlay(bar_layout(), kCube, out, kHudIdentity, 1.0f, {0.1f, 0.2f}, value, kColour, 1.0f);
    return out;
  };
  // Fill width is value times length (1 here): under 2 mm, NaN or a negative value draws nothing.
  EXPECT_TRUE(overlay(0.0019999).empty());
  EXPECT_TRUE(overlay(std::nan("")).empty());
  EXPECT_TRUE(overlay(-1.0).empty());
  // At 2 mm the first piece is 2 mm wide and centred 1 mm in from the right end at 1.1, so the
  // fill grows leftward.
  const std::vector<MeshInstance> thin = overlay(0.002);
  ASSERT_EQ(thin.size(), 2u);
  EXPECT_FLOAT_EQ(axis_length(thin[0], 0), 0.002f);
  EXPECT_FLOAT_EQ(position(thin[0])[0], 0.1f + 1.0f - 0.001f);
  const std::vector<MeshInstance> half = overlay(0.5);
  ASSERT_EQ(half.size(), 2u);
  EXPECT_FLOAT_EQ(position(half[0])[0], 0.85f);
  // Half fills from 0.6 to 1.1; the second piece is moved by -0.28 times 0.78 times the thickness
  // in z.
  EXPECT_FLOAT_EQ(position(half[1])[2], 0.2f - 0.28f * 0.78f * 0.03f);
  EXPECT_EQ(half[0].instance.tint, (Vec4f{0.8f * 0.2f, 0.8f * 0.6f, 0.8f, 0.9f}));
}

TEST(HudBar, CaptionDecalShowsItsCellOfTheCockpitScreen) {
  struct Case {
    const char* code;
    float tu;
    float tv;
  } cases[] = {{"WPN", 0.0f, 1024.0f / 1536.0f},  {"SHD", 0.25f, 1024.0f / 1536.0f},
               {"ENG", 0.5f, 1024.0f / 1536.0f},  {"GUN", 0.75f, 1024.0f / 1536.0f},
               {"BST", 0.0f, 1088.0f / 1536.0f},  {"NRG", 0.25f, 1088.0f / 1536.0f},
               {"HUL", 0.5f, 1088.0f / 1536.0f}};
  const Mat4f frame = test::tilted_frame();
  // Columns step u by a quarter; WPN to GUN share v 1024/1536 and BST to HUL v 1088/1536, whatever
  // the frame.
  for (const Case& c : cases) {
    std::vector<MeshInstance> out;
    // After the code come origin x and z, height 0.01, size 0.02 and alpha 0.6.
    hud_label_decal(out, 17, frame, c.code, {0.1f, 0.2f}, 0.01f, 0.02f, 0.6f);
    ASSERT_EQ(out.size(), 1u) << c.code;
    EXPECT_EQ(out[0].mesh, 17u);
    EXPECT_EQ(out[0].instance.tint, (Vec4f{c.tu, c.tv, 0.0f, 1.0f})) << c.code;
    EXPECT_EQ(out[0].instance.material, (Vec4f{114.0f, 0.25f, 1.0f / 24.0f, 0.6f})) << c.code;
  }
  std::vector<MeshInstance> out;
  hud_label_decal(out, 17, kHudIdentity, "SHD", {0.1f, 0.2f}, 0.01f, 0.02f, 0.6f);
  // In the identity frame the decal is 6.4 sizes wide, 1 tall and 1.6 sizes deep, centred 3 sizes
  // right of the origin at the given height.
  EXPECT_FLOAT_EQ(axis_length(out[0], 0), 6.4f * 0.02f);
  EXPECT_FLOAT_EQ(axis_length(out[0], 1), 1.0f);
  EXPECT_FLOAT_EQ(axis_length(out[0], 2), 1.6f * 0.02f);
  EXPECT_EQ(position(out[0]), (Vec3f{0.1f + 3.0f * 0.02f, 0.01f, 0.2f}));
  // Only exact upper-case table codes draw; a trailing space, lower case, or a short, empty or
  // longer code gives nothing.
  for (const char* code : {"CLOUD", "SHD ", "shd", "SH", "", "HULL"}) {
    std::vector<MeshInstance> none;
    hud_label_decal(none, 17, kHudIdentity, code, {0.1f, 0.2f}, 0.01f, 0.02f, 0.6f);
    EXPECT_TRUE(none.empty()) << '"' << code << '"';
  }
}

TEST(HudBar, NamedBarTakesItsOwnPlaneAndLengthWhenItHasThem) {
  CockpitInstruments ins = bar_layout();
  // The guns bar sits on a plane of its own, 0.3 m to the right, with a length of its own.
  PanelMatrix plane{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.3f, 0, 0, 1};
  ins.bar_planes["guns"] = plane;
  ins.bar_lengths["guns"] = 0.25f;
  const HudMeshes meshes = test::test_hud_meshes();
  Mat4f cockpit = kHudIdentity;
  cockpit[3] = {0.0f, 0.0f, -1.0f, 1.0f};
  Mat4f bars = kHudIdentity;
  bars[3] = {0.0f, -0.5f, 0.0f, 1.0f};
  // The guns plane combines with the cockpit frame, putting its origin at x 0.3, z -1; "gun" and
  // "hull" do not match it and sit at the bars frame's y -0.5 with bar_length.
  const NamedBarContext ctx{cockpit, bars, meshes, ins, kCube};
  struct Case {
    const char* name;
    Vec3f origin;
    float length;
  } cases[] = {{"guns", {0.3f, 0.0f, -1.0f}, 0.25f}, {"gun", {0.0f, -0.5f, 0.0f}, 0.4f},
               {"hull", {0.0f, -0.5f, 0.0f}, 0.4f}};
  for (const Case& c : cases) {
    std::vector<MeshInstance> out;
    hud_named_bar(ctx, out, c.name, {0.05f, 0.1f}, 0.5, kColour, "GUN");
    // One caption decal, then the twenty gauge instances.
    ASSERT_EQ(out.size(), 21u) << c.name;
    EXPECT_EQ(out[0].mesh, meshes.decal_quad);
    const Vec3f decal = position(out[0]);
    // The decal starts 0.045 past the bar's x and centres 3 sizes of 0.019 further on, 1 mm below
    // track height.
    EXPECT_NEAR(decal[0], c.origin[0] + 0.05f + 0.045f + 3.0f * 0.019f, 1e-6f) << c.name;
    EXPECT_NEAR(decal[1], c.origin[1] + 0.012f - 0.001f, 1e-6f) << c.name;
    EXPECT_NEAR(decal[2], c.origin[2] + 0.1f, 1e-6f) << c.name;
    EXPECT_EQ(out[0].instance.material[3], 0.6f);
    // The gauge starts after the caption's 91 mm and keeps the rest of the length.
    const float gauge_length = c.length - 0.091f;
    // The track is 1 cm longer than the gauge and centred on it; the end line, out[11], lands
    // halfway for value 0.5.
    EXPECT_NEAR(axis_length(out[1], 0), gauge_length + 0.01f, 1e-6f) << c.name;
    EXPECT_NEAR(position(out[1])[0], c.origin[0] + 0.05f + 0.091f + gauge_length / 2.0f, 1e-6f) << c.name;
    EXPECT_NEAR(position(out[11])[0], c.origin[0] + 0.05f + 0.091f + 0.5f * gauge_length, 1e-6f) << c.name;
  }
}

TEST(HudBar, NamedBarMatchesGolden) {
  const CockpitInstruments ins = bar_layout();
  const HudMeshes meshes = test::test_hud_meshes();
  const NamedBarContext ctx{kHudIdentity, test::tilted_frame(), meshes, ins, meshes.cube};
  std::vector<MeshInstance> out;
  hud_named_bar(ctx, out, "shield", {-0.2f, 0.06f}, 0.55, {0.3f, 0.75f, 1.0f, 1.0f}, "SHD");
  ASSERT_EQ(out.size(), 21u);
  // Any change in the order or values of the 21 instances fails against the stored dump.
  EXPECT_TRUE(test::matches_golden_dump("hud_named_bar", out, meshes));
}

}  // namespace
}  // namespace hud_bar_gauge_test
}  // namespace hv::client
