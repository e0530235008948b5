// The power strip: which pips light for which levels, the fixed size of a cockpit model's strip,
// and every pip inside the strip's glass.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hv_client/hud/placement.hpp"
#include "hv_client/hud/power_strip.hpp"
#include "hv_client/tests/hud/hud_fixture.hpp"

namespace hv::client {
namespace hud_power_strip_test {
namespace {

using test::axis_length;
using test::position;

constexpr uint64_t kCube = 1;
constexpr uint64_t kDecal = 17;
// Panel 8 and captions 3: the pips follow, row by row.
constexpr size_t kPips = 11;

std::vector<MeshInstance> strip(std::array<uint8_t, 3> levels, float scale = 1.0f, float track_y = 0.012f,
                                bool has_model = false) {
  std::vector<MeshInstance> out;
  hud_power_strip(out, kCube, kDecal, kHudIdentity, track_y, 0.008f, {0.1f, 0.2f}, levels, scale, has_model);
  return out;
}

TEST(HudPowerStrip, LevelsLightPipsFromTheLeftOfEachRow) {
  const Vec4f lit[3] = {{0.3f + 0.7f * 1.0f, 0.3f + 0.7f * 0.8f, 0.3f + 0.7f * 0.25f, 1.0f},
                        {0.3f + 0.7f * 0.25f, 0.3f + 0.7f * 0.85f, 0.3f + 0.7f * 1.0f, 1.0f},
                        {0.3f + 0.7f * 1.0f, 0.3f + 0.7f * 0.62f, 0.3f + 0.7f * 0.2f, 1.0f}};
  const Vec4f unlit{0.2f, 0.23f, 0.27f, 1.0f};
  const std::array<uint8_t, 3> cases[] = {{0, 0, 0}, {4, 1, 1}, {255, 255, 255}, {2, 0, 3}, {5, 4, 128}};
  for (const auto& levels : cases) {
    const std::vector<MeshInstance> list = strip(levels);
    ASSERT_EQ(list.size(), 23u);
    for (size_t r = 0; r < 3; ++r) {
      for (size_t k = 0; k < 4; ++k) {
        const MeshInstance& pip = list[kPips + 4 * r + k];
        const bool on = levels[r] > k;
        EXPECT_EQ(pip.mesh, kCube);
        EXPECT_EQ(pip.instance.tint, on ? lit[r] : unlit)
            << int{levels[0]} << "," << int{levels[1]} << "," << int{levels[2]} << " row " << r << " pip " << k;
        EXPECT_EQ(pip.instance.material, on ? (Vec4f{0, 0, 0, 0.8f}) : kHudNoMaterial);
      }
    }
  }
}

TEST(HudPowerStrip, CaptionsNameTheRowsFromTheEngines) {
  const std::vector<MeshInstance> list = strip({1, 2, 3});
  // "ENG", "SHD", "WPN": cells 2, 1 and 0 of the screen's caption row.
  const float cells[] = {0.5f, 0.25f, 0.0f};
  for (size_t r = 0; r < 3; ++r) {
    const MeshInstance& caption = list[8 + r];
    EXPECT_EQ(caption.mesh, kDecal);
    EXPECT_EQ(caption.instance.tint[0], cells[r]);
    EXPECT_EQ(caption.instance.material[3], 1.2f);
    // Each caption on its row, rows 0.04 m apart at scale 1, the engine row at the reference z.
    EXPECT_NEAR(position(caption)[2], 0.2f - 0.04f * r, 1e-6f);
    EXPECT_NEAR(position(list[kPips + 4 * r])[2], 0.2f - 0.04f * r, 1e-6f);
    EXPECT_NEAR(position(caption)[1], 0.008f, 1e-7f);
  }
}

TEST(HudPowerStrip, ModelStripIgnoresScaleAndTrackDepth) {
  const std::vector<MeshInstance> a = strip({3, 2, 1}, 1.0f, 0.012f, true);
  const std::vector<MeshInstance> b = strip({3, 2, 1}, 2.5f, 0.3f, true);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(position(a[i]), position(b[i])) << i;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(axis_length(a[i], k), axis_length(b[i], k)) << i;
  }
  // Captions and pips still sit at the fill depth.
  for (size_t i = 8; i < 23; ++i) EXPECT_NEAR(position(a[i])[1], 0.008f, 1e-7f) << i;
  // Without a model the same two differ.
  const std::vector<MeshInstance> c = strip({3, 2, 1}, 1.0f, 0.012f, false);
  const std::vector<MeshInstance> d = strip({3, 2, 1}, 2.5f, 0.3f, false);
  EXPECT_NE(position(c[0]), position(d[0]));
  EXPECT_NE(axis_length(c[kPips], 0), axis_length(d[kPips], 0));
}

TEST(HudPowerStrip, EveryPipSitsInsideTheGlass) {
  struct Case {
    float scale;
    bool has_model;
  } cases[] = {{0.45f, false}, {1.0f, false}, {2.0f, false}, {1.0f, true}};
  for (const Case& c : cases) {
    const std::vector<MeshInstance> list = strip({4, 4, 4}, c.scale, 0.012f, c.has_model);
    const MeshInstance& glass = list[1];
    const Vec3f g = position(glass);
    const float half_w = axis_length(glass, 0) / 2.0f;
    const float half_h = axis_length(glass, 2) / 2.0f;
    for (size_t i = kPips; i < 23; ++i) {
      const Vec3f p = position(list[i]);
      EXPECT_LE(std::fabs(p[0] - g[0]) + axis_length(list[i], 0) / 2.0f, half_w) << c.scale << " pip " << i;
      EXPECT_LE(std::fabs(p[2] - g[2]) + axis_length(list[i], 2) / 2.0f, half_h) << c.scale << " pip " << i;
    }
    // The backplate frames the glass; the studs sit on its corners.
    EXPECT_GT(axis_length(list[0], 0), axis_length(glass, 0));
    EXPECT_NEAR(position(list[4])[0], g[0] - half_w - 0.001f, 1e-6f);
    EXPECT_NEAR(position(list[7])[2], g[2] + half_h + 0.001f, 1e-6f);
  }
}

}  // namespace
}  // namespace hud_power_strip_test
}  // namespace hv::client
