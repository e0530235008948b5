// Dot-matrix lettering: dot counts coarse and fine, cells counted in characters, the plate's span,
// and a name in fine dots against its golden dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv_client/hud/dot_text.hpp"
#include "hv_client/hud/placement.hpp"
#include "hv_client/mesh/instruments.hpp"
#include "hv_client/tests/hud/hud_fixture.hpp"

namespace hv::client {
namespace hud_dot_text_test {
namespace {

using test::axis_length;
using test::position;

constexpr float kD = 0.004f;
constexpr float kX = 0.1f;
constexpr float kZ = 0.2f;

CockpitInstruments layout() {
  CockpitInstruments ins;
  ins.fill_y = 0.008f;
  return ins;
}

std::vector<MeshInstance> letters(std::string_view text, bool fine, const Mat4f& frame = kHudIdentity) {
  const CockpitInstruments ins = layout();
  const DotTextContext ctx{kD, 1, frame, ins, fine};
  std::vector<MeshInstance> out;
  hud_dot_text(ctx, out, text, kX, kZ);
  return out;
}

TEST(HudDotText, LetterIDrawsFifteenCoarseOrFortyEightFineDots) {
  const std::vector<MeshInstance> coarse = letters("I", false);
  const std::vector<MeshInstance> fine = letters("I", true);
  EXPECT_EQ(coarse.size(), 1u + 15u);
  EXPECT_EQ(fine.size(), 1u + 48u);
  // The first coarse dot covers the 2 x 2 block at columns 2 and 3 of the top two rows.
  EXPECT_NEAR(position(coarse[1])[0], kX + 2.5f * kD / 2.0f, 1e-7f);
  EXPECT_NEAR(position(coarse[1])[2], kZ + 0.5f * kD / 2.0f, 1e-7f);
  EXPECT_NEAR(axis_length(coarse[1], 0), 1.08f * kD, 1e-8f);
  // The first fine dot is pixel (2, 0), half as large.
  EXPECT_NEAR(position(fine[1])[0], kX + 2.0f * kD / 2.0f, 1e-7f);
  EXPECT_NEAR(position(fine[1])[2], kZ, 1e-7f);
  EXPECT_NEAR(axis_length(fine[1], 0), 0.54f * kD, 1e-8f);
  // The bottom row of the glyph lies 13 pixels down.
  EXPECT_NEAR(position(fine.back())[2], kZ + 13.0f * kD / 2.0f, 1e-7f);
  for (size_t i = 1; i < fine.size(); ++i) {
    EXPECT_EQ(fine[i].instance.tint, (Vec4f{0.75f, 1.0f, 0.65f, 1.0f}));
    EXPECT_EQ(fine[i].instance.material, (Vec4f{0.0f, 0.0f, 0.0f, 1.6f}));
    EXPECT_NEAR(position(fine[i])[1], 0.008f, 1e-8f);
  }
}

TEST(HudDotText, EveryCharacterTakesACellAndOnlyCapitalsDrawDots) {
  const size_t b_dots = letters("B", true).size() - 1;
  const size_t a_dots = letters("A", true).size() - 1;
  struct Case {
    const char* text;
    size_t cells;
    size_t dots;
    int lit_cell;  // the one cell with dots, or -1
  } cases[] = {
      {"B 2", 3, b_dots, 0}, {"", 0, 0, -1},           {"\xc3\xa9", 1, 0, -1},  // e acute
      {"\xff", 1, 0, -1},    {"\xc3\x89" "A", 2, a_dots, 1},                    // E acute, A
      {"a", 1, 0, -1},       {"1@[", 3, 0, -1},        {"\xe2\x82\xac" "B", 2, b_dots, 1},
  };
  for (const Case& c : cases) {
    const std::vector<MeshInstance> list = letters(c.text, true);
    ASSERT_EQ(list.size(), 1 + c.dots) << c.text;
    const float n = static_cast<float>(c.cells);
    EXPECT_NEAR(axis_length(list[0], 0), kD + 6.0f * kD * n, 1e-7f) << c.text;
    EXPECT_NEAR(position(list[0])[0], kX - kD + 3.0f * kD * n, 1e-7f) << c.text;
    EXPECT_NEAR(axis_length(list[0], 2), 8.5f * kD, 1e-7f);
    EXPECT_EQ(list[0].instance.tint, (Vec4f{0.004f, 0.007f, 0.004f, 1.0f}));
    const float left = kX + 6.0f * kD * static_cast<float>(c.lit_cell);
    for (size_t i = 1; i < list.size(); ++i) {
      EXPECT_GE(position(list[i])[0], left - 1e-6f) << c.text;
      EXPECT_LE(position(list[i])[0], left + 4.5f * kD + 1e-6f) << c.text;
    }
  }
}

TEST(HudDotText, FineNameMatchesGolden) {
  const std::vector<MeshInstance> list = letters("VIPER", true, test::tilted_frame());
  EXPECT_TRUE(test::matches_golden_dump("hud_dot_text_viper", list, test::test_hud_meshes()));
}

}  // namespace
}  // namespace hud_dot_text_test
}  // namespace hv::client
