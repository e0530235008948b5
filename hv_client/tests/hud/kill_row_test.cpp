/*
 * Tests hud_kill_row, which draws one kill-feed entry as a right-aligned row. The victim's label
 * sits at the right edge, the weapon icon's strokes sit left of it, and the killer's label sits
 * left of the icon. Labels go into the global HUD label queue, and strokes are appended to the
 * vector that the layout points to. The fixture clears the queue around each test and fixes the
 * layout numbers, so that positions can be worked out by hand.
 */
#include "hv_client/hud/kill_row.hpp"

#include <gtest/gtest.h>

#include "hv_client/hud/label_queue.hpp"
#include "hv_client/hud/strokes.hpp"
#include "hv_client/hud/world_labels.hpp"
#include "hv_client/tests/hud/hud_fixture.hpp"

namespace hv::client {
namespace hud_kill_row_test {
namespace {

using test::position;

// Compared exactly: a friendly name is drawn blue and an unfriendly one red.
constexpr std::array<float, 4> kBlue{0.2f, 0.55f, 1.0f, 1.0f};
constexpr std::array<float, 4> kRed{1.0f, 0.35f, 0.29f, 1.0f};

std::array<float, 4> colour_of(const WorldLabel& l) { return {l.r, l.g, l.b, l.alpha}; }

class HudKillRow : public ::testing::Test {
 protected:
  // Row 0 sits at y 0.3 with the right edge at x 0.5, and each row steps 0.05 down. The icon is
  // 0.024 wide (half 0.012) and the gap between parts is 0.01.
  void SetUp() override {
    clear_hud_label_queue();
    layout.top = 0.3;
    layout.row_height = 0.05;
    layout.text_size = 0.02;
    layout.origin = {0.0, 0.0, -1.0};
    layout.right = 0.5;
    layout.label_height = 0.016;
    layout.gap = 0.01;
    layout.icon_size = 0.024;
    layout.out = &out;
    layout.set = &set;
    layout.stroke_width = 0.002;
  }
  void TearDown() override { clear_hud_label_queue(); }

  // Plane x of the icon's centre: the middle bar of "gatling" runs through it.
  double icon_centre_x(std::size_t first_instance, bool outlined) const {
    // An outlined icon emits two instances per bar, so the middle bar is instance 3; without the
    // outline it is instance 1.
    return position(out[first_instance + (outlined ? 3 : 1)])[0];
  }

  // The layout stores pointers to set and out, so these members must live as long as the layout
  // uses them.
  HudMeshes set = test::test_hud_meshes();
  std::vector<MeshInstance> out;
  KillRowLayout layout;
};

KillFeedEntry entry(std::string killer, std::string weapon, std::string victim) {
  KillFeedEntry e;
  e.killer = std::move(killer);
  e.weapon = std::move(weapon);
  e.victim = std::move(victim);
  return e;
}

TEST_F(HudKillRow, NamesAndIconRightAlignedFromTheVictim) {
  KillFeedEntry e = entry("Vela", "gatling", "Orin");
  e.killer_friendly = true;
  hud_kill_row(layout, e, 0.0, 1.0f);
  const auto labels = take_hud_label_queue();
  ASSERT_EQ(labels.size(), 2u);
  const double w_v = world_label_width("ORIN", 0.02);
  const double w_k = world_label_width("VELA", 0.02);
  ASSERT_GT(w_v, 0.0);

  EXPECT_EQ(labels[0].text, "ORIN");
  EXPECT_EQ(colour_of(labels[0]), kRed);
  EXPECT_NEAR(labels[0].anchor[0], 0.5 - w_v / 2, 1e-6);
  EXPECT_NEAR(labels[0].anchor[1], 0.3, 1e-6);
  EXPECT_NEAR(labels[0].size_point[1] - labels[0].anchor[1], 0.008, 1e-6);

  const double x_i = 0.5 - w_v - 0.01 - 0.012;
  EXPECT_EQ(labels[1].text, "VELA");
  EXPECT_EQ(colour_of(labels[1]), kBlue);
  EXPECT_NEAR(labels[1].anchor[0], x_i - 0.012 - 0.01 - w_k / 2, 1e-6);

  ASSERT_EQ(out.size(), 6u);  // three outlined bars
  EXPECT_NEAR(icon_centre_x(0, true), x_i, 1e-6);
  EXPECT_NEAR(position(out[3])[1], 0.3, 1e-6);
}

TEST_F(HudKillRow, WithoutAKillerTheIconKeepsItsPlace) {
  hud_kill_row(layout, entry("Vela", "gatling", "Orin"), 0.0, 1.0f);
  const double with_killer = icon_centre_x(0, true);
  take_hud_label_queue();
  hud_kill_row(layout, entry("", "@env", "Orin"), 0.0, 1.0f);
  const auto labels = take_hud_label_queue();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].text, "ORIN");
  // The icon is drawn where the row with a killer drew its own.
  std::vector<MeshInstance> alone;
  // Reference strokes are drawn directly at the x the first row used, with the outline and a grey
  // of 0.75, then compared instance by instance with what the killerless row appended after the
  // first six.
  hud_icon_strokes(alone, set, {}, layout.origin, weapon_icon("@env"), {with_killer, 0.3}, 0.024, 0.002,
                   {0.75f, 0.75f, 0.75f, 1.0f}, true, 0.0f);
  ASSERT_EQ(out.size(), 6u + alone.size());
  for (std::size_t i = 0; i < alone.size(); ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(position(out[6 + i])[k], position(alone[i])[k], 1e-6) << i;
  }
}

TEST_F(HudKillRow, LongNamesAreCutAfterUpperCasing) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"abcdefghijklmnopqrst", "ABCDEFGHIJKLMN"},
      {"straße", "STRASSE"},
      {"ßßßßßßßßßß", "SSSSSSSSSSSSSS"},
      {"жжжжжжжжжжжжжжжжжжжж", "ЖЖЖЖЖЖЖЖЖЖЖЖЖЖ"},
      {"", ""},
  };
  // Upper-casing comes before the cut to 14 characters. Ten ß become 20 S and are cut to 14, and
  // Cyrillic is counted by character, not by byte.
  for (const auto& c : cases) EXPECT_EQ(hud_display_name(c.name), c.shown) << c.name;

  hud_kill_row(layout, entry("abcdefghijklmnopqrst", "x", "ßßßßßßßßßß"), 0.0, 1.0f);
  const auto labels = take_hud_label_queue();
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].text, "SSSSSSSSSSSSSS");
  EXPECT_EQ(labels[1].text, "ABCDEFGHIJKLMN");
}

TEST_F(HudKillRow, FadingRowsLoseTheIconOutlineAndDim) {
  const struct {
    float alpha;
    bool ours;
    std::size_t instances;
    float grey;
  } cases[] = {{1.0f, true, 6, 1.0f}, {1.0f, false, 6, 0.75f}, {0.99f, true, 3, 0.99f}, {0.5f, false, 3, 0.375f}};
  for (const auto& c : cases) {
    out.clear();
    KillFeedEntry e = entry("A", "gatling", "B");
    e.involves_us = c.ours;
    e.victim_friendly = true;
    hud_kill_row(layout, e, 0.0, c.alpha);
    ASSERT_EQ(out.size(), c.instances) << c.alpha;
    const MeshInstance& stroke = out.back();
    EXPECT_EQ(stroke.mesh, set.hud_quad);
    EXPECT_EQ(stroke.instance.tint, (Vec4f{c.grey, c.grey, c.grey, 1.0f})) << c.alpha;
    EXPECT_EQ(stroke.instance.material[3], 0.0f);
    const auto labels = take_hud_label_queue();
    EXPECT_EQ(labels[0].alpha, c.alpha);
    EXPECT_EQ(labels[0].b, 1.0f);  // friendly victim: blue
  }
}

TEST_F(HudKillRow, FractionalRowsSlideBetweenRows) {
  for (const double row : {-0.5, 0.0, 2.25}) {
    hud_kill_row(layout, entry("A", "gatling", "B"), row, 1.0f);
    const auto labels = take_hud_label_queue();
    // A row's y is 0.3 - row × 0.05, so row -0.5 sits at 0.325 and row 2.25 at 0.1875.
    EXPECT_NEAR(labels[0].anchor[1], 0.3 - row * 0.05, 1e-6) << row;
    EXPECT_NEAR(position(out[3])[1], 0.3 - row * 0.05, 1e-6) << row;
    out.clear();
  }
}

// Width scales linearly with size, and for a repeated letter with its count; empty text has zero
// width.
TEST(HudWorldLabelWidth, GrowsWithTextAndSize) {
  EXPECT_EQ(world_label_width("", 1.0), 0.0);
  const double one = world_label_width("MM", 1.0);
  EXPECT_GT(one, 0.0);
  EXPECT_NEAR(world_label_width("MM", 3.0), 3.0 * one, 1e-9);
  EXPECT_NEAR(world_label_width("MMMM", 1.0), 2.0 * one, 1e-6);
}

}  // namespace
}  // namespace hud_kill_row_test
}  // namespace hv::client
