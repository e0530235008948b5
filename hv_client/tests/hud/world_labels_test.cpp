/*
 * Tests world-anchored labels and their placement on screen. The pilot name and distance helpers
 * push labels to a shared queue, at an anchor point and a size point whose gap grows with
 * distance, the view parameter and the HUD scale. Taking the queue into a list hands the list's
 * old storage back to the queue. Queued labels are turned into per-glyph screen quads through a
 * camera. A missing pilot name is logged once per change in the name list's length. Placement
 * moves a label by the smallest offset that clears the obstacle rectangles, trying one move per
 * obstacle side and then a second move from there.
 */
#include "hv_client/hud/world_labels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "hv_client/hud/label_queue.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace hud_world_labels_test {
namespace {

void expect_near3(const std::array<float, 3>& a, const sim::Vec3& b, double tol = 1e-5) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

class HudWorldLabels : public ::testing::Test {
 protected:
  // The label queue is shared across the process, so it is emptied before and after each test.
  void SetUp() override { clear_hud_label_queue(); }
  void TearDown() override {
    clear_hud_label_queue();
    set_name_labels(true);
    set_hud_scale(1.0f);
  }
};

// A turn of 0.4 rad about y, so the label offsets must follow the given rotation and not world
// axes.
const sim::Quat kTurned = sim::quat_from_axis_angle({0, 1, 0}, 0.4);

TEST_F(HudWorldLabels, PilotNameUnderTheShipScaledWithDistanceAndHud) {
  set_hud_pilot_names({"Ace", "abcdefghijklmnopqrst"});
  set_hud_scale(1.2f);
  const sim::Vec3 p{30, 10, -200};
  const double t = 0.7;
  // Arguments are rotation, ship position, offset below, view parameter t and ship index. The name
  // is upper-cased and cut to 14 characters.
  pilot_name_label(kTurned, p, 3.0, t, 1);
  const auto labels = take_hud_label_queue();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].text, "ABCDEFGHIJKLMN");
  EXPECT_EQ((std::array{labels[0].r, labels[0].g, labels[0].b, labels[0].alpha}), (std::array{1.0f, 1.0f, 1.0f, 1.0f}));
  const sim::Vec3 anchor = sim::vadd(p, sim::quat_rotate(kTurned, {0, -3.0, 0}));
  expect_near3(labels[0].anchor, anchor, 1e-4);
  // The size point is half the label height above the anchor. With |p| ≈ 202.5 this is 1.2 × 0.7 ×
  // 2 × 202.5 × 0.01 × 0.6 × 0.5 ≈ 1.02.
  const double u = 1.2 * t * 2.0 * sim::vlength(p) * 0.01 * 0.6 * 0.5;
  expect_near3(labels[0].size_point, sim::vadd(anchor, sim::quat_rotate(kTurned, {0, u, 0})), 1e-4);
}

TEST_F(HudWorldLabels, DistanceAboveTheTargetInPlainDigits) {
  const sim::Vec3 p{0, 0, -1000};
  distance_label(kTurned, p, 0.5, 12345, 4.0);
  const auto labels = take_hud_label_queue();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].text, "12345");
  // At 1000 m with t 0.5, half the height is 2, so the anchor is 4 + 2 = 6 above the target: the
  // offset plus half the label.
  const double s = 2.0 * 1000 * 0.5 * 0.01 * 0.8 * 0.5;
  const sim::Vec3 anchor = sim::vadd(p, sim::quat_rotate(kTurned, {0, 4.0 + s, 0}));
  expect_near3(labels[0].anchor, anchor, 1e-4);
  expect_near3(labels[0].size_point, sim::vadd(anchor, sim::quat_rotate(kTurned, {0, s, 0})), 1e-4);

  // The largest 32-bit value is printed in full, with no grouping.
  distance_label({}, p, 0.5, 4294967295u, 0.0);
  EXPECT_EQ(take_hud_label_queue()[0].text, "4294967295");
}

TEST_F(HudWorldLabels, TakingIntoAListReplacesItsLabelsAndHandsItsStorageBack) {
  std::vector<WorldLabel> frame_labels;
  // Two frames of 40 labels: after them the queue holds the storage the list grew the first time.
  for (int frame = 0; frame < 2; ++frame) {
    for (int i = 0; i < 40; ++i) push_hud_world_label("a frame's label", {1, 1, 1, 1}, {0, 0, -10}, {0, 1, -10});
    take_hud_label_queue(frame_labels);
    ASSERT_EQ(frame_labels.size(), 40u);
    EXPECT_TRUE(peek_hud_label_queue().empty());
  }
  const std::size_t room = peek_hud_label_queue().capacity();
  EXPECT_GE(room, 40u);

  // The next frame queues into that storage, and taking it drops the list's earlier labels.
  push_hud_world_label("next", {1, 0, 0, 1}, {0, 0, -5}, {0, 1, -5});
  // A push into the handed-back buffer does not reallocate.
  EXPECT_EQ(peek_hud_label_queue().capacity(), room);
  take_hud_label_queue(frame_labels);
  ASSERT_EQ(frame_labels.size(), 1u);
  EXPECT_EQ(frame_labels[0].text, "next");
  EXPECT_EQ((std::array{frame_labels[0].r, frame_labels[0].g}), (std::array{1.0f, 0.0f}));
  EXPECT_TRUE(peek_hud_label_queue().empty());
}

// An identity view looking down -z, with a 16:9 perspective whose vertical half-angle has tangent
// tan_half.
FrameCamera straight_camera(float tan_half) {
  FrameCamera cam;
  const float c = 1.0f / tan_half, n = 0.1f, f = 1000.0f;
  cam.view_proj = {{{c / (16.0f / 9.0f), 0, 0, 0}, {0, c, 0, 0}, {0, 0, n / (f - n), -1}, {0, 0, f * n / (f - n), 0}}};
  cam.view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  return cam;
}

TEST_F(HudWorldLabels, QueuedLabelIsDrawnCentredOnItsAnchorAtItsMeasuredWidth) {
  set_hud_pilot_names({"Wanderer"});
  const float t = 0.6f;
  const sim::Vec3 p{40, -20, -300};
  // The offset is 0, so the anchor is the ship's position, and t matches the camera so the label's
  // size matches the view.
  pilot_name_label({}, p, 0.0, t, 0);
  const auto labels = take_hud_label_queue();
  ASSERT_EQ(labels.size(), 1u);
  const auto quads = build_world_label_quads(labels, straight_camera(t), 1280, 720);
  // One quad per glyph of "WANDERER".
  ASSERT_EQ(quads.size(), 8u);
  float x0 = quads[0].x0, x1 = quads[0].x1;
  for (const auto& q : quads) {
    x0 = std::min(x0, q.x0);
    x1 = std::max(x1, q.x1);
  }
  // The anchor's projection, and the label's measure turned into pixels at its distance.
  const double px_per_m = 360.0 / (t * 300.0);
  const double anchor_x = 640.0 + 40.0 * px_per_m;
  // The size point is half the label height above the anchor.
  const double height_m = 2.0 * (labels[0].size_point[1] - labels[0].anchor[1]);
  const double width_px = world_label_width("WANDERER", height_m) * px_per_m;
  ASSERT_GT(width_px, 20.0);
  // Glyph cells reach a little past the advances on either side.
  EXPECT_NEAR((x0 + x1) / 2.0, anchor_x, 0.05 * width_px);
  EXPECT_NEAR(x1 - x0, width_px, 0.15 * width_px);
}

// The missing-name line is logged once per list length for the whole process, so each case runs
// in a process of its own.
int missing_name_lines(bool names_on, const std::vector<std::vector<std::string>>& lists, std::size_t ship,
                       std::size_t want_lines, const std::string& want) {
  // 0 is returned only when nothing was queued, the count of log lines matches and the expected
  // text is in the log. Each list is used for two calls, so repeats with the same length show as
  // extra lines if they were logged.
  int status = 1;
  {
    rating::testing::TempDir dir;
    // The log goes to a temporary directory and is closed before the directory is removed.
    open_client_log(dir.path());
    set_name_labels(names_on);
    for (const auto& names : lists) {
      set_hud_pilot_names(names);
      pilot_name_label({}, {0, 0, -100}, 1.0, 0.5, ship);
      pilot_name_label({}, {0, 0, -100}, 1.0, 0.5, ship);
    }
    const std::string log = client_log_tail(1 << 16);
    std::size_t lines = 0;
    for (auto at = log.find("HUD: no pilot name"); at != std::string::npos; at = log.find("HUD: no pilot name", at + 1)) {
      ++lines;
    }
    const bool none_queued = take_hud_label_queue().empty();
    if (none_queued && lines == want_lines && log.find(want) != std::string::npos) status = 0;
    open_client_log(std::nullopt);
  }
  return status;
}

TEST(HudPilotNameLabel, AMissingNameIsLoggedOnlyWhenTheListLengthChanges) {
  // In threadsafe style each death test runs in a freshly started process, so the once-per-process
  // logging state starts empty.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(missing_name_lines(true, {{"Ace", "", "Bo\nb"}, {"Cy", "", "Di"}}, 1, 1,
                                           "HUD: no pilot name for ship 1; names by ship: [\"Ace\", \"\", "
                                           "\"Bo\\u000Ab\"]\n")),
              ::testing::ExitedWithCode(0), "");
  // The lengths go 1, 1, 2, 0, giving three lines; the last line lists no names.
  EXPECT_EXIT(std::exit(missing_name_lines(true, {{"Ace"}, {"Ace"}, {"Ace", "Bo"}, {}}, 3, 3,
                                           "HUD: no pilot name for ship 3; names by ship: []\n")),
              ::testing::ExitedWithCode(0), "");
  // With name labels off, nothing is queued and nothing is logged.
  EXPECT_EXIT(std::exit(missing_name_lines(false, {{"Ace", ""}}, 1, 0, "")), ::testing::ExitedWithCode(0), "");
}

TEST(HudLabelPlacement, OverlapIsStrictOnEverySide) {
  // Rectangles are x0, y0, x1, y1.
  const HudRect label{0, 0, 1, 1};
  const struct {
    HudRect other;
    bool overlaps;
  } cases[] = {
      {{1, 0, 2, 1}, false},  {{-1, 0, 0, 1}, false}, {{0, 1, 1, 2}, false}, {{0, -1, 1, 0}, false},
      {{0.99, 0.99, 2, 2}, true}, {{0.2, 0.2, 0.4, 0.4}, true}, {{-5, -5, 5, 5}, true},
  };
  // Sharing an edge is not overlap, but any positive shared area or containment is. The check
  // gives the same answer in either order.
  for (const auto& c : cases) {
    EXPECT_EQ(hud_rects_overlap(label, c.other), c.overlaps) << c.other.x0 << "," << c.other.y0;
    EXPECT_EQ(hud_rects_overlap(c.other, label), c.overlaps);
  }
}

TEST(HudLabelPlacement, CandidatesClearOneObstacleThenPossiblyAnother) {
  const HudRect label{0, 0, 1, 1};
  const HudRect one[] = {{0.5, 0.5, 2, 2}};
  // With n obstacles there are 4n first moves, each followed by itself and 4n second moves, which
  // gives 4n(1 + 4n): 20 for one obstacle and 72 for two.
  const auto c1 = label_clearing_candidates(label, one);
  ASSERT_EQ(c1.size(), 20u);
  // Above, then from there above, below, left and right of it again; then below, ...
  EXPECT_EQ(c1[0], (HudOffset{0, 2}));
  EXPECT_EQ(c1[1], (HudOffset{0, 2}));
  // From y 2..3, moving below the obstacle (y1 = 0.5) takes -2.5 more, a total of -0.5.
  EXPECT_EQ(c1[2], (HudOffset{0, 2 + 0.5 - 3}));
  EXPECT_EQ(c1[3], (HudOffset{-0.5, 2}));
  EXPECT_EQ(c1[4], (HudOffset{2, 2}));
  EXPECT_EQ(c1[5], (HudOffset{0, -0.5}));
  EXPECT_EQ(c1[10], (HudOffset{-0.5, 0}));
  EXPECT_EQ(c1[15], (HudOffset{2, 0}));

  const HudRect two[] = {{0.5, 0.5, 2, 2}, {-3, -3, -1, -1}};
  EXPECT_EQ(label_clearing_candidates(label, two).size(), 72u);
  EXPECT_TRUE(label_clearing_candidates(label, {}).empty());
}

TEST(HudLabelPlacement, SmallestFreeMoveTheEarliestAmongEquals) {
  const HudRect label{0, 0, 1, 1};
  const HudRect wide{-10, -10, 10, 10};
  const HudRect nan_bounds{std::nan(""), -10, 10, 10};
  const std::vector<HudRect> touching = {{1, 0, 2, 1}, {0, -1, 1, 0}};
  const std::vector<HudRect> centred = {{-1, -0.5, 2, 1.5}};
  // The lower one overlaps the label, the upper one sits just above it: going up needs both moves.
  const std::vector<HudRect> sandwich = {{-5, -1, 5, 0.5}, {-5, 1.2, 5, 3}};
  const struct {
    const char* what;
    std::vector<HudRect> obstacles;
    HudRect bounds;
    HudOffset want;
  } cases[] = {
      {"no obstacles", {}, wide, {0, 0}},
      {"only touching", touching, wide, {0, 0}},
      {"up and down tie: up", centred, wide, {0, 1.5}},
      {"down is shorter", {{-1, 0.6, 2, 3}}, wide, {0, 0.6 - 1.0}},
      {"every move leaves the bounds", centred, label, {0, 0}},
      {"bounds edges allowed", centred, {-1, -1.5, 1, 1}, {0, -1.5}},
      {"a later smaller move wins", sandwich, {-10, -1.5, 10, 10}, {0, 3.0}},
      {"NaN bounds hold nothing", centred, nan_bounds, {0, 0}},
  };
  // Each case is the smallest move that is free and stays inside the bounds; edges may touch. On
  // equal lengths the first candidate wins, up before down. In the sandwich case, 0.5 up lands on
  // the upper bar, so the result is a second move to 3.0, which beats 5 right, 6 left and a move
  // down out of the bounds. No move fits inside NaN bounds, so the label stays.
  for (const auto& c : cases) EXPECT_EQ(place_label_clear(label, c.obstacles, c.bounds), c.want) << c.what;
}

TEST(HudLabelPlacement, BestFreeOffsetReplacesOnlyOnAStrictlySmallerMove) {
  const HudRect label{0, 0, 1, 1};
  const HudRect bounds{-10, -10, 10, 10};
  const HudRect obstacles[] = {{0.5, 0.5, 2, 2}};
  // Both candidates are 1.5 long, the same as the current best, so it is kept.
  EXPECT_EQ(hud_best_free_offset({{0, -1.5}, {-1.5, 0}}, {0, 1.5}, label, bounds, obstacles), (HudOffset{0, 1.5}));
  // (-1, 0) clears the obstacle and is shorter, so it replaces the best, then (0, -0.5) replaces
  // it in turn; touching at y 0.5 counts as free.
  EXPECT_EQ(hud_best_free_offset({{-1, 0}, {0, -0.5}}, {0, 1.5}, label, bounds, obstacles), (HudOffset{0, -0.5}));
  // Smaller but still on the obstacle: refused.
  EXPECT_EQ(hud_best_free_offset({{0.1, 0}}, {0, 1.5}, label, bounds, obstacles), (HudOffset{0, 1.5}));
  // With no candidates, the current best comes back unchanged.
  EXPECT_EQ(hud_best_free_offset({}, {3, 0}, label, bounds, obstacles), (HudOffset{3, 0}));
}

}  // namespace
}  // namespace hud_world_labels_test
}  // namespace hv::client
