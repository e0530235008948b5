/*
 * Tests for capital-ship rigs: a rig document parsed into nodes ordered parents first, node kinds
 * and lane slots read from node names, model primitives bound to nodes and grouped, and the rule
 * that turns a model name into a rig path. launch_sequence_pose gives each lane's LaunchPose over
 * time, and capital_rig_node_matrices turns one pose per lane into a matrix per node, with
 * children carried by their parents. The same launch definition from test_launch drives the pose
 * test and the launch-clock pruning test.
 */
#include "hv_client/game/capital_rig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "hv_client/game/game.hpp"
#include "hv_client/game/launch_clocks.hpp"
#include "hv_sim/defs/capital.hpp"

namespace hv::client {
namespace game_capital_rig_test {
namespace {

// Folds a parse into one string, the node names in rig order joined by spaces or else the error
// text, so that accepted and refused documents share one case table.
std::string parse_outcome(const std::string& text) {
  auto rig = parse_capital_rig(text);
  if (!rig) return rig.error();
  std::string names;
  for (const CapitalRigNode& n : rig->nodes) names += (names.empty() ? "" : " ") + n.name;
  return names;
}

TEST(CapitalRig, ReadsNodesParentsFirstAndRefusesBadDocuments) {
  struct Case {
    std::string text;
    std::string result;  // node names in rig order, or the message
  };
  // The first case lists b, c, a with b under c and c under a; rig order puts every parent before
  // its children, giving "a c b". The last case is a two-node cycle, which is reported as a parent
  // missing from the file.
  const Case cases[] = {
      {R"({"nodes": {"b": {"pivot_game": [0, 0, 0], "parent": "c"}, "c": {"pivot_game": [0, 0, 0], "parent": "a"},
                     "a": {"pivot_game": [0, 0, 0], "parent": null}}})",
       "a c b"},
      {R"({"frame": "game"})", "capital rig: `nodes` is not an object"},
      {R"({"nodes": []})", "capital rig: `nodes` is not an object"},
      {R"({"nodes": {"a": {"pivot_game": [0, 0]}}})", "capital rig: `a` has no pivot_game"},
      {R"({"nodes": {"a": {}}})", "capital rig: `a` has no pivot_game"},
      {R"({"nodes": {"a": {"pivot_game": [0, "a", 0]}}})", "capital rig: `a` pivot is not finite"},
      {R"({"nodes": {"a": {"pivot_game": [0, 1e39, 0]}}})", "capital rig: `a` pivot is not finite"},
      {R"({"nodes": {"a": {"pivot_game": [0, 0, 0], "parent": 5}}})", "capital rig: `a` parent is not a name"},
      {R"({"nodes": {"a": {"pivot_game": [0, 0, 0], "parent": "zz"}}})",
       "capital rig: `a` has a parent that is not in the file"},
      {R"({"nodes": {"y": {"pivot_game": [0, 0, 0], "parent": "x"}, "x": {"pivot_game": [0, 0, 0], "parent": "y"}}})",
       "capital rig: `x` has a parent that is not in the file"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_outcome(c.text), c.result) << c.text;
  // "[" is not JSON at all; only the prefix of its message is checked.
  EXPECT_TRUE(parse_outcome("[").starts_with("capital rig: "));

  auto rig = parse_capital_rig(
      R"({"nodes": {"b": {"pivot_game": [1, 2, 3], "parent": "a"}, "a": {"pivot_game": [0, 0, 0]}}})");
  ASSERT_TRUE(rig.has_value());
  // A parent is stored as an index into rig order: a comes first, so b's parent is 0. The frame is
  // empty when the key is absent or not a string.
  EXPECT_EQ(rig->frame, "");
  EXPECT_EQ(rig->nodes[1].parent, std::optional<size_t>(0));
  EXPECT_EQ(rig->nodes[1].pivot, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(parse_capital_rig(R"({"frame": "game", "nodes": {}})")->frame, "game");
  EXPECT_EQ(parse_capital_rig(R"({"frame": 3, "nodes": {}})")->frame, "");
}

TEST(CapitalRig, NamesGiveKindsLaneSlotsAndBindings) {
  auto rig = parse_capital_rig(R"({"nodes": {
      "clamp_R_a": {"pivot_game": [0, 0, 0]}, "clamp_R_b": {"pivot_game": [0, 0, 0]},
      "clamp_x": {"pivot_game": [0, 0, 0]}, "lift_plate_C": {"pivot_game": [0, 0, 0]},
      "lift_plate": {"pivot_game": [0, 0, 0]}, "L_lift_plate": {"pivot_game": [0, 0, 0]},
      "turntable_C": {"pivot_game": [0, 0, 0]}, "sled_big_L_x": {"pivot_game": [0, 0, 0]}}})");
  ASSERT_TRUE(rig.has_value());
  // Every name in this block is itself a node name, so the lookup always succeeds and the
  // dereference is sound.
  const auto node = [&](std::string_view name) -> const CapitalRigNode& {
    return rig->nodes[*capital_rig_node_for_primitive(name, *rig)];
  };
  // The lane letter gives the slot (L 0, C 1, R 2); a clamp ending in _a opens positive and one
  // ending in _b does not. A name with no lane letter gets no slot, and a name that starts with a
  // lane letter instead of a kind is fixed.
  EXPECT_EQ(node("clamp_R_a").kind, CapitalNodeKind::clamp);
  EXPECT_EQ(node("clamp_R_a").lane_slot, std::optional<std::uint8_t>(2));
  EXPECT_TRUE(node("clamp_R_a").clamp_opens_positive);
  EXPECT_FALSE(node("clamp_R_b").clamp_opens_positive);
  EXPECT_EQ(node("clamp_x").lane_slot, std::nullopt);
  EXPECT_EQ(node("lift_plate_C").lane_slot, std::optional<std::uint8_t>(1));
  EXPECT_EQ(node("lift_plate").lane_slot, std::nullopt);
  EXPECT_EQ(node("L_lift_plate").kind, CapitalNodeKind::fixed);
  EXPECT_EQ(node("sled_big_L_x").lane_slot, std::optional<std::uint8_t>(0));

  // A bare node name binds, and a dotted name binds through its text after the first dot with a
  // _lod0 ending removed; a _lod1 name, an empty remainder and the empty name bind nothing.
  const auto bound = [&](std::string_view name) -> std::string {
    const auto k = capital_rig_node_for_primitive(name, *rig);
    return k ? rig->nodes[*k].name : "-";
  };
  EXPECT_EQ(bound("hull.turntable_C_lod0"), "turntable_C");
  EXPECT_EQ(bound("turntable_C_lod1"), "-");
  EXPECT_EQ(bound("a.b.turntable_C_lod0"), "-");  // the text after the first dot
  EXPECT_EQ(bound("hull._lod0"), "-");
  EXPECT_EQ(bound(""), "-");

  // Group 0 gets every primitive bound to no node, in input order (the hull and the unnamed body);
  // group k + 1 gets node k's primitives, so the list has one more entry than the rig has nodes.
  std::vector<ModelPrimitive> prims(4);
  prims[0].name = "hull_lod0";
  prims[1].name = "carrier.turntable_C_lod0";
  prims[2].material = 3;  // unnamed: the body
  prims[3].name = "clamp_x";
  const auto groups = build_capital_rig(prims, *rig);
  ASSERT_TRUE(groups.has_value());
  ASSERT_EQ(groups->size(), rig->nodes.size() + 1);
  EXPECT_EQ((*groups)[0], (std::vector<ModelPrimitive>{prims[0], prims[2]}));
  const size_t turntable = *capital_rig_node_for_primitive("turntable_C", *rig);
  EXPECT_EQ((*groups)[turntable + 1], std::vector<ModelPrimitive>{prims[1]});
  // With the hull alone no primitive binds to any node, and the build is refused.
  EXPECT_FALSE(build_capital_rig(std::span(prims).first(1), *rig).has_value());
}

TEST(CapitalRig, OnlyPlainModelNamesBecomeRigPaths) {
  EXPECT_EQ(capital_rig_path("carrier"), std::optional(std::filesystem::path("rigs/carrier_rig.json")));
  EXPECT_EQ(capital_rig_path("Big-1.v2_x"), std::optional(std::filesystem::path("rigs/Big-1.v2_x_rig.json")));
  // Accepted names here use letters, digits, '-', '.' and '_'; the refused ones include the empty
  // name, a leading dot, path separators, a space and non-ASCII bytes.
  for (const std::string_view bad : {"", ".hidden", "../carrier", "a/b", "a\\b", "a b", "/etc/passwd", "caf\xc3\xa9"}) {
    EXPECT_EQ(capital_rig_path(bad), std::nullopt) << bad;
  }
  // A refused name is no rig, and is told once however often it is asked for.
  const std::filesystem::path data = std::filesystem::path(HV_SOURCE_DIR) / "data";
  ::testing::internal::CaptureStderr();
  // The same refused name is asked for twice and writes one stderr line naming it; an allowed name
  // without a file on disk also gives no rig.
  EXPECT_FALSE(load_capital_rig(data, "../rigs/carrier").has_value());
  EXPECT_FALSE(load_capital_rig(data, "../rigs/carrier").has_value());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("../rigs/carrier"), std::string::npos) << log;
  EXPECT_FALSE(load_capital_rig(data, "no_such_model").has_value());
}

// wake 1, integrate 2, rotate 2, arm 1; the lane runs 60 m to its portal at 60 m/s: 2 s.
sim::LaunchDef test_launch() {
  sim::LaunchDef def;
  // Lane 0 has no lift; lane 1's last field, -10, is the lift height that makes the drop traced in
  // the pose test.
  def.lanes = {{-20.0, -6.0, -150.0, -90.0, std::nullopt}, {20.0, -6.0, -150.0, -90.0, -10.0}};
  def.exit_speed = 60.0;
  def.wake_s = 1.0;
  def.integrate_s = 2.0;
  def.rotate_s = 2.0;
  def.arm_s = 1.0;
  return def;
}

TEST(LaunchSequencePose, FollowsTheLaunchStepByStep) {
  const sim::LaunchDef def = test_launch();
  // 2 × (−90 − (−150)) / 60 = 2 s, matching the lane's table and portal depths.
  const double run = 2.0;  // 2 (table_z - portal_z) / exit_speed
  const auto at = [&](double t) { return launch_sequence_pose(def, 0, t, run); };
  const float quarter = static_cast<float>(sim::kPi / 2.0);
  EXPECT_FLOAT_EQ(at(0).turntable_angle, quarter);
  EXPECT_EQ(at(0).lock_dog, 0.0f);
  EXPECT_FLOAT_EQ(at(0).lift, 27.0f);  // a lane without a lift: (-6 - 3) + 36
  // The turntable holds its quarter turn through wake and integrate (1 + 2 = 3 s), then turns to
  // zero over rotate_s, so it stands halfway at 4 s and at rest at 5 s.
  EXPECT_FLOAT_EQ(at(3.0).turntable_angle, quarter);
  EXPECT_LT(at(3.1).turntable_angle, quarter);
  EXPECT_FLOAT_EQ(at(4.0).turntable_angle, quarter / 2.0f);
  EXPECT_FLOAT_EQ(at(5.0).turntable_angle, 0.0f);
  EXPECT_FLOAT_EQ(at(1.3).lock_dog, 0.8f);  // closed 0.3 s after the wake without a drop
  EXPECT_EQ(at(5.0).door, 0.0f);
  EXPECT_EQ(at(5.0).umbilical, 0.0f);
  // Door and umbilical start once the turntable is home at 5 s; the umbilical is fully out (4) by
  // 5.6 s and the door fully open at 6.5 s.
  EXPECT_GT(at(5.1).door, 0.0f);
  EXPECT_FLOAT_EQ(at(5.6).umbilical, 4.0f);
  EXPECT_FLOAT_EQ(at(6.5).door, 1.0f);
  EXPECT_EQ(at(6.0).clamp, 0.0f);
  // Arming ends at 6 s and the clamp then opens linearly over 0.2 s: half at 6.1, full at 6.2.
  EXPECT_FLOAT_EQ(at(6.1).clamp, 0.5f);
  EXPECT_FLOAT_EQ(at(6.2).clamp, 1.0f);
  EXPECT_NEAR(at(6.15).lock_dog, 0.4f, 1e-6f);  // the dogs open over 0.3 s from the arming
  EXPECT_EQ(at(6.4).lock_dog, 0.0f);
  // The sled rides with the craft to the portal (-60 m at the exit, 8 s), then returns at 6 m/s.
  EXPECT_EQ(at(6.0).sled, 0.0f);
  // The sled follows the craft for the 2 s run to −60 at 8 s, then comes back at 6 m/s: 5 s later
  // it is at −30, home at 18 s.
  EXPECT_FLOAT_EQ(at(8.0).sled, -60.0f);
  EXPECT_FLOAT_EQ(at(13.0).sled, -30.0f);
  EXPECT_EQ(at(18.0).sled, 0.0f);
  EXPECT_FLOAT_EQ(at(8.5 + 0.75).door, 0.5f);  // closing from 0.5 s after the exit
  // A NaN time gives the rest value, and a lane index past the lanes gives the default pose.
  EXPECT_EQ(at(std::nan("")).clamp, 0.0f);
  EXPECT_EQ(launch_sequence_pose(def, 7, 3.0, run), LaunchPose{});

  // The lane with a lift drops 4 m from the wake: the table height moves, the dogs wait for it.
  const auto lifted = [&](double t) { return launch_sequence_pose(def, 1, t, run); };
  // The lift starts at (−10 − 3) + 36 = 23 and has risen to the level lane's 27 by 5 s.
  EXPECT_FLOAT_EQ(lifted(0).lift, 23.0f);  // (-10 - 3) + 36
  EXPECT_FLOAT_EQ(lifted(5.0).lift, 27.0f);
  // At 1.3 s the lifted lane's dogs are still open because the drop has not ended; by 4 s they are
  // shut at 0.8.
  EXPECT_EQ(lifted(1.3).lock_dog, 0.0f);
  EXPECT_FLOAT_EQ(lifted(4.0).lock_dog, 0.8f);
  sim::LaunchDef level = def;
  // A height difference of 1e-12 counts as no drop, so the dogs close on the unlifted lane's
  // schedule.
  level.lanes[1].start_y = -6.0 + 1e-12;
  EXPECT_FLOAT_EQ(launch_sequence_pose(level, 1, 1.3, run).lock_dog, 0.8f);  // no drop time
}

// Treats m as column-major, m[column][row], and applies it to p with w = 1.
std::array<float, 3> apply(const Mat4f& m, const std::array<float, 3>& p) {
  std::array<float, 3> out{};
  for (size_t r = 0; r < 3; ++r) out[r] = m[0][r] * p[0] + m[1][r] * p[1] + m[2][r] * p[2] + m[3][r];
  return out;
}

TEST(CapitalRigMatrices, EachKindMovesWithItsLaneAndCarriesItsChildren) {
  auto rig = parse_capital_rig(R"({"nodes": {
      "lift_plate_L": {"pivot_game": [-20, -36, -90]},
      "turntable_L": {"pivot_game": [-20, -35, -90], "parent": "lift_plate_L"},
      "clamp_L_a": {"pivot_game": [-22, -34, -90], "parent": "turntable_L"},
      "clamp_R_b": {"pivot_game": [22, -34, -90]},
      "lock_dog_L_1": {"pivot_game": [-17, -36, -86], "parent": "lift_plate_L"},
      "pressure_door_C": {"pivot_game": [0, -6, -150]},
      "umbilical_L": {"pivot_game": [-20, -36, -90]},
      "sled_L": {"pivot_game": [-20, -34, -90]},
      "clamp_x": {"pivot_game": [0, 0, 0]}}})");
  ASSERT_TRUE(rig.has_value());
  const auto index = [&](std::string_view name) { return *capital_rig_node_for_primitive(name, *rig); };
  const auto near = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-4f) << k;
  };

  // The rest pose leaves everything where it was modelled.
  for (const Mat4f& m : capital_rig_node_matrices(*rig, {})) near(apply(m, {1, 2, 3}), {1, 2, 3});

  LaunchPose left;
  left.lift = 10.0f;
  left.turntable_angle = static_cast<float>(sim::kPi / 2.0);
  left.clamp = 1.0f;
  left.lock_dog = 0.5f;
  left.umbilical = 4.0f;
  left.sled = -7.0f;
  LaunchPose centre;
  centre.door = 0.5f;
  LaunchPose right;
  right.clamp = 1.0f;
  // Poses are given per lane slot: left 0, centre 1, right 2.
  const std::vector<Mat4f> m = capital_rig_node_matrices(*rig, {left, centre, right});
  // A lift of 10 raises the plate by 10 in y.
  near(apply(m[index("lift_plate_L")], {-20, -36, -90}), {-20, -26, -90});
  // A quarter turn about +y through the turntable's pivot, on top of the lift.
  near(apply(m[index("turntable_L")], {-19, -35, -90}), {-20, -25, -91});
  // clamp_L_a opens +75 degrees about +z through its pivot (then rides the turntable and lift);
  // clamp_R_b opens -75 degrees.
  const float c = std::cos(75.0f * 0.017453292f), s = std::sin(75.0f * 0.017453292f);
  near(apply(m[index("clamp_R_b")], {23, -34, -90}), {22 + c, -34 - s, -90});
  const std::array<float, 3> opened{-22 + c, -34 + s, -90};  // before the turntable and lift
  near(apply(m[index("clamp_L_a")], {-21, -34, -90}), apply(m[index("turntable_L")], opened));
  // A lock dog slides away from its parent's pivot, horizontally: (3, 0, 4) / 5 x 0.5.
  near(apply(m[index("lock_dog_L_1")], {0, 0, 0}), {0.3f, 10.0f, 0.4f});
  near(apply(m[index("pressure_door_C")], {0, 0, 0}), {0, 4.5f, 0});
  // The left umbilical extends its 4 m along −x; the sled's −7 moves it along z.
  near(apply(m[index("umbilical_L")], {0, 0, 0}), {-4, 0, 0});
  near(apply(m[index("sled_L")], {0, 0, 0}), {0, 0, -7});
  // A node with no lane slot takes no pose and stays where it was modelled.
  near(apply(m[index("clamp_x")], {1, 2, 3}), {1, 2, 3});
}

TEST(LaunchClocks, ALaunchsClockGoesOnceTheSledIsHome) {
  // A carrier-like class with the test lanes; ship 0 is the capital.
  sim::ShipDefTable defs;
  sim::ShipDef capital;
  capital.capital.emplace();
  capital.capital->launch = test_launch();
  defs.emplace("big", capital);
  defs.emplace("small", sim::ShipDef{});
  std::vector<sim::ShipState> ships(2);
  ships[0].class_name = "big";
  ships[1].class_name = "small";
  // Exit at 8 s; the sled is 60 m out then and home 10 s later. A short lane is home at once and
  // still lives 2 s.
  sim::LaunchDef& def = *defs.at("big").capital->launch;
  def.lanes.push_back({0.0, -6.0, -150.0, -147.0, std::nullopt});  // 3 m: exit at 6.1 s
  // Fields read as ship, lane, seconds since launch and a last field. The long lanes exit at 8 s
  // and the sled is home at 18 s, so 17.9 stays and 18.1 goes. The 3 m lane exits at 6 + 2 × 3 /
  // 60 = 6.1 s and lives 2 s to 8.1, so 8.0 stays and 8.2 goes. Lane 3 does not exist, ship 1 has
  // no capital, ship 5 does not exist: all dropped.
  std::vector<LaunchClock> clocks = {{0, 0, 17.9, 0}, {0, 0, 18.1, 0}, {0, 2, 8.0, 0},    {0, 2, 8.2, 0},
                                     {0, 3, 1.0, 0},  {1, 0, 1.0, 0},  {5, 0, 1.0, 0}, {0, 1, 0.5, 0}};
  retain_live_capital_part_timers(clocks, ships, defs);
  EXPECT_EQ(clocks, (std::vector<LaunchClock>{{0, 0, 17.9, 0}, {0, 2, 8.0, 0}, {0, 1, 0.5, 0}}));
}

}  // namespace
}  // namespace game_capital_rig_test
}  // namespace hv::client
