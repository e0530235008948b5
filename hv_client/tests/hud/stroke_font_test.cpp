// The dial numerals: the digits' strokes, "10" centred as a pair, and red numerals above the
// redline drawn with shortened strokes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "hv_client/hud/dial.hpp"
#include "hv_client/hud/placement.hpp"
#include "hv_client/hud/stroke_font.hpp"
#include "hv_client/tests/hud/hud_fixture.hpp"

namespace hv::client {
namespace hud_stroke_font_test {
namespace {

using test::axis_length;
using test::column;
using test::position;

constexpr float kR = 0.1f;
// Face 8, major ticks 11, minor ticks 40: the numerals follow.
constexpr size_t kNumerals = 59;
constexpr size_t kSegments[] = {10, 2, 12, 20, 3, 13, 20, 2, 20, 20, 12};

// The first segment of number n among a dial's instances.
size_t numeral_start(size_t n, size_t red_zone = 0) {
  size_t at = kNumerals + red_zone;
  for (size_t k = 0; k < n; ++k) at += kSegments[k];
  return at;
}

std::vector<MeshInstance> flat_dial(std::optional<double> redline) {
  DialParams p;
  p.facing = Vec3f{0.0f, 1.0f, 0.0f};
  p.radius = kR;
  p.redline = redline;
  std::vector<MeshInstance> out;
  hud_dial(out, test::test_hud_meshes(), kHudIdentity, p);
  return out;
}

TEST(HudStrokeFont, DigitsTakeTheirSegmentCounts) {
  const char digits[] = "0123456789";
  size_t total = 0;
  for (size_t d = 0; d < 10; ++d) {
    EXPECT_EQ(stroke_segment_count(stroke_glyph(digits[d])), kSegments[d]) << digits[d];
    total += kSegments[d];
  }
  // 0 to 10 on a dial: the ten digits once, then "1" and "0" again.
  EXPECT_EQ(total + kSegments[1] + kSegments[0], 134u);
  // Every other character draws as "9".
  for (const char c : {'x', ' ', '-', '\0'}) EXPECT_EQ(&stroke_glyph(c), &stroke_glyph('9')) << int{c};
}

TEST(HudStrokeFont, ArcsAndPointsLandWhereDrawn) {
  auto arc = [](double cx, double cy, double rx, double ry, double deg) {
    const double a = deg * std::numbers::pi / 180.0;
    return std::array<double, 2>{cx + rx * std::cos(a), cy + ry * std::sin(a)};
  };
  struct Case {
    char glyph;
    size_t line;
    size_t index;
    std::array<double, 2> at;
  } cases[] = {
      {'0', 0, 0, {1.0, 0.5}},
      {'0', 0, 5, {0.0, 0.5}},
      {'0', 0, 10, {1.0, 0.5}},
      {'1', 0, 2, {0.55, 0.0}},
      {'2', 0, 0, arc(0.5, 0.74, 0.5, 0.26, 160)},
      {'2', 0, 10, arc(0.5, 0.74, 0.5, 0.26, -40)},
      {'2', 0, 11, {0.0, 0.0}},
      {'2', 0, 12, {1.0, 0.0}},
      {'3', 0, 10, arc(0.5, 0.76, 0.5, 0.24, -90)},
      {'3', 1, 0, arc(0.5, 0.26, 0.55, 0.26, 90)},
      {'3', 1, 3, arc(0.5, 0.26, 0.55, 0.26, 15)},
      {'4', 0, 3, {1.0, 0.3}},
      {'5', 0, 2, {0.05, 0.55}},
      {'5', 0, 3, arc(0.5, 0.3, 0.52, 0.3, 120)},
      {'5', 0, 13, arc(0.5, 0.3, 0.52, 0.3, -150)},
      {'6', 1, 10, arc(1.0, 0.3, 1.0, 0.7, 100)},
      {'7', 0, 2, {0.35, 0.0}},
      {'8', 0, 0, arc(0.5, 0.75, 0.42, 0.25, 0)},
      {'8', 1, 4, arc(0.5, 0.27, 0.5, 0.27, 144)},
      {'9', 0, 7, arc(0.5, 0.7, 0.5, 0.3, 252)},
      {'9', 1, 10, arc(0.0, 0.7, 1.0, 0.7, -80)},
  };
  for (const Case& c : cases) {
    const StrokeGlyph& g = stroke_glyph(c.glyph);
    ASSERT_LT(c.line, g.lines) << c.glyph;
    ASSERT_LT(c.index, g.line(c.line).size()) << c.glyph;
    const StrokePoint p = g.line(c.line)[c.index];
    EXPECT_NEAR(p.x, c.at[0], 2e-6) << c.glyph << " line " << c.line << " point " << c.index;
    EXPECT_NEAR(p.y, c.at[1], 2e-6) << c.glyph << " line " << c.line << " point " << c.index;
  }
}

// A stroke's two ends on the face, from its centre, direction and length less the joint overlap.
std::array<Vec3f, 2> stroke_ends(const MeshInstance& m, float f = 1.0f) {
  const float half = (axis_length(m, 0) / f - 0.012f * kR) / 2.0f;
  const Vec3f c = position(m);
  const Vec3f d = column(m, 0);
  const float l = axis_length(m, 0);
  return {Vec3f{c[0] - d[0] / l * half, c[1], c[2] - d[2] / l * half},
          Vec3f{c[0] + d[0] / l * half, c[1], c[2] + d[2] / l * half}};
}

TEST(HudStrokeFont, TenIsCentredAsAPairOnItsTick) {
  const std::vector<MeshInstance> list = flat_dial(std::nullopt);
  // The point the numeral of scale position 1 is centred on: 0.56 R out at 135 degrees.
  const float th = 0.5f * 4.712389f;
  const float cx = 0.56f * kR * std::sin(th);
  const float cz = -0.56f * kR * std::cos(th);
  const size_t ten = numeral_start(10);
  // "1" first: its flag starts at (0.2, 0.8) of the left box, which begins 0.1025 R left of centre.
  const std::array<Vec3f, 2> flag = stroke_ends(list[ten]);
  EXPECT_NEAR(flag[0][0], cx - 0.1025f * kR + 0.2f * 0.085f * kR, 1e-6f);
  EXPECT_NEAR(flag[0][2], cz + (0.5f - 0.8f) * 0.15f * kR, 1e-6f);
  // "0" spans its whole box, which ends 0.1025 R right of centre.
  float lo = 1.0f, hi = -1.0f, top = 1.0f, bottom = -1.0f;
  for (size_t i = ten + 2; i < ten + 12; ++i) {
    for (const Vec3f& e : stroke_ends(list[i])) {
      lo = std::min(lo, e[0]);
      hi = std::max(hi, e[0]);
      top = std::min(top, e[2]);
      bottom = std::max(bottom, e[2]);
    }
  }
  EXPECT_NEAR(hi, cx + 0.1025f * kR, 1e-6f);
  EXPECT_NEAR(lo, cx + 0.1025f * kR - 0.085f * kR, 1e-6f);
  // The arc's ten points reach neither the box's top nor its bottom, but nearly.
  EXPECT_NEAR(top, cz - 0.5f * 0.15f * kR, 0.05f * 0.15f * kR);
  EXPECT_NEAR(bottom, cz + 0.5f * 0.15f * kR, 0.05f * 0.15f * kR);
  // Upright: the "1"'s stem runs straight down the face (+z).
  const Vec3f stem = column(list[ten + 1], 0);
  EXPECT_NEAR(stem[0], 0.0f, 1e-6f);
  EXPECT_GT(stem[2], 0.0f);
}

TEST(HudStrokeFont, NumeralAboveTheRedlineIsRedWithShorterStrokes) {
  const std::vector<MeshInstance> plain = flat_dial(std::nullopt);
  const std::vector<MeshInstance> red = flat_dial(0.5);
  const Vec4f light{0.85f, 0.87f, 0.9f, 1.0f};
  const Vec4f red_tint{1.0f, 0.3f, 0.2f, 1.0f};
  for (size_t n = 0; n <= 10; ++n) {
    const size_t a = numeral_start(n);
    const size_t b = numeral_start(n, 24);
    for (size_t k = 0; k < kSegments[n]; ++k) {
      const MeshInstance& p = plain[a + k];
      const MeshInstance& r = red[b + k];
      EXPECT_EQ(p.instance.tint, light);
      EXPECT_EQ(position(r), position(p));
      if (n <= 5) {
        // At the redline itself: light, full strokes.
        EXPECT_EQ(r.instance.tint, light) << n;
        EXPECT_EQ(axis_length(r, 0), axis_length(p, 0)) << n;
      } else {
        EXPECT_EQ(r.instance.tint, red_tint) << n;
        // The joint overlap shrinks with the stroke.
        EXPECT_NEAR(axis_length(r, 0), 0.8f * axis_length(p, 0), 1e-8f) << n;
      }
      EXPECT_EQ(axis_length(r, 2), axis_length(p, 2));
    }
  }
}

}  // namespace
}  // namespace hud_stroke_font_test
}  // namespace hv::client
