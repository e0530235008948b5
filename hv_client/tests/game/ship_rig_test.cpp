/*
 * Tests the ship rig in three stages. read_rig turns JSON text into a ShipRig whose parts come
 * parents first, or into an error message. update_ship_anim_drivers moves one value per part
 * toward targets taken from a ShipAnimInput, at each part's rate. rig_part_matrices turns those
 * values into per-part transforms that include the parent's. The value vectors are indexed in rig
 * order, after read_rig has reordered the parts, so each test lays its parts out with that order
 * in mind.
 */
#include "hv_client/game/ship_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace hv::client {
namespace game_ship_rig_test {
namespace {

// A rig file of the given part objects.
std::string rig_of(const std::vector<std::string>& parts) {
  // Parts are spliced in as raw text, so a case can pass a non-object such as "7" to reach the
  // reader's type checks.
  std::string out = R"({"parts": [)";
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? "," : "") + parts[k];
  return out + "]}";
}

// One part with the fields a test does not care about filled in; `extra` is appended inside.
std::string part(const std::string& name, const std::string& extra = "", const std::string& driver = "gear") {
  // `extra` must begin with a comma. A later duplicate key, as in the "deg": 1e39 case, is what
  // the reader then sees for that field.
  return R"({"name": ")" + name + R"(", "driver": ")" + driver +
         R"(", "pivot": [0, 0, 0], "axis": [1, 0, 0], "deg": 90)" + extra + "}";
}

// Turns either outcome into one comparable string: the part names in rig order, joined by single
// spaces, or the error text. An empty rig gives "".
std::string read_outcome(const std::string& text) {
  auto rig = read_rig(text);
  if (!rig) return rig.error();
  std::string names;
  for (const RigPart& p : rig->parts) names += (names.empty() ? "" : " ") + p.name;
  return names;
}

TEST(ShipRig, ReadsPartsParentsFirstAndRefusesBadFiles) {
  struct Case {
    std::string text;
    std::string result;  // the parts in rig order, or the message
  };
  // The a/b cycle is reported as a missing parent, the same as a real one. Neither part can be
  // placed before the other.
  const Case cases[] = {
      {R"({"parts": []})", ""},
      {R"({"other": 1})", "rig: no parts list"},
      {R"([1])", "rig: no parts list"},
      {R"({"parts": {}})", "rig: no parts list"},
      {rig_of({part("child", R"(, "parent": "mid")"), part("mid", R"(, "parent": "root")"), part("root")}),
       "root mid child"},
      {rig_of({part("a", R"(, "parent": "b")"), part("b", R"(, "parent": "a")")}),
       "rig: `a` has a parent that is not in the file"},
      {rig_of({part("a"), part("b", R"(, "parent": "nobody")")}), "rig: `b` has a parent that is not in the file"},
      {rig_of({part("a", R"(, "parent": 5)")}), "a"},  // a parent that is not a text is no parent
      {rig_of({part("a"), part("a")}), "rig: `a` twice"},
      {rig_of({"7"}), "rig: a part has no name"},
      {rig_of({part("a", "", "warp")}), "rig: `a` has an unknown driver"},
      {rig_of({R"({"name": "a", "driver": "yaw", "pivot": [0, 0], "axis": [1, 0, 0], "deg": 1})"}),
       "`a` pivot must be three numbers"},
      {rig_of({R"({"name": "a", "driver": "yaw", "pivot": [0, 0, 0], "axis": [1, "x", 0], "deg": 1})"}),
       "`a` axis must be numbers"},
      {rig_of({R"({"name": "a", "driver": "yaw", "pivot": [0, 0, 0], "axis": [1, 0, 0]})"}), "rig: `a` has no deg"},
      {rig_of({R"({"name": "a", "driver": "yaw", "pivot": [0, 0, 0], "axis": [0, 0, 0], "deg": 0})"}), "a"},
      {rig_of({R"({"name": "a", "driver": "yaw", "pivot": [0, 0, 0], "axis": [0, 0, 0], "deg": 10})"}),
       "rig: `a` has a bad number"},
      {rig_of({R"({"name": "a", "driver": "yaw", "pivot": [0, 0, 0], "axis": [0, 0.4, 0], "deg": 10})"}),
       "rig: `a` has a bad number"},
      {rig_of({part("a", R"(, "rate_deg_s": 0)")}), "rig: `a` has a bad number"},
      {rig_of({part("a", R"(, "rate_deg_s": -5)")}), "rig: `a` has a bad number"},
      {rig_of({R"({"name": "a", "driver": "yaw", "pivot": [1e39, 0, 0], "axis": [1, 0, 0], "deg": 1})"}),
       "rig: `a` has a bad number"},
      {rig_of({part("a", R"(, "deg": 1e39)")}), "rig: `a` has a bad number"},
  };
  // Streaming c.text names the failing input, since the cases carry no labels.
  for (const Case& c : cases) EXPECT_EQ(read_outcome(c.text), c.result) << c.text;
  // Broken JSON is only required to carry the "rig: " prefix. The rest of the message is left to
  // the parser.
  EXPECT_TRUE(read_outcome("{").starts_with("rig: ")) << read_outcome("{");

  // Parent links are indices into the reordered list. "root" moves to slot 0, so child's parent
  // becomes 0, not its file position 1.
  auto rig = read_rig(rig_of({part("child", R"(, "parent": "root")"), part("root")}));
  ASSERT_TRUE(rig.has_value());
  EXPECT_EQ(rig->parts[0].parent, std::nullopt);
  EXPECT_EQ(rig->parts[1].parent, std::optional<size_t>(0));
}

// Unknown keys and wrongly typed optional fields (a text rate, a numeric kind) fall back to
// defaults instead of refusing the file.
TEST(ShipRig, ReadsFieldsDefaultsAndTheLeftRule) {
  auto rig = read_rig(rig_of({
      R"({"name": "fin_l", "driver": "yaw", "pivot": [1, 2, 3], "axis": [0, 0, 2], "deg": 30, "rate_deg_s": "fast",
          "kind": "surface", "ease": "linear", "unknown": true})",
      part("flap_l_inner", R"(, "kind": 1, "ease": "smooth", "rate_deg_s": 12.5)", "drift"),
      part("flap_lx"),
      part("panel_r"),
  }));
  ASSERT_TRUE(rig.has_value()) << rig.error();
  const RigPart& fin = rig->parts[0];
  EXPECT_EQ(fin.pivot, (std::array<float, 3>{1, 2, 3}));
  // The axis is stored normalised: [0, 0, 2] becomes [0, 0, 1].
  EXPECT_EQ(fin.axis, (std::array<float, 3>{0, 0, 1}));
  // 60 is the default rate when "rate_deg_s" is not a number.
  EXPECT_EQ(fin.rate_deg_s, 60.0f);
  EXPECT_EQ(fin.driver, RigDriver::yaw);
  // "linear" switches easing off, while "smooth" in the next part leaves it on.
  EXPECT_TRUE(fin.surface && !fin.eased && fin.left);
  const RigPart& flap = rig->parts[1];
  EXPECT_EQ(flap.rate_deg_s, 12.5f);
  EXPECT_EQ(flap.driver, RigDriver::drift);
  EXPECT_TRUE(!flap.surface && flap.eased && flap.left);
  // "_l" counts only at the end of the name or before another "_". So "flap_lx" is not left, and
  // neither is "panel_r".
  EXPECT_FALSE(rig->parts[2].left);
  EXPECT_FALSE(rig->parts[3].left);
}

// On a bad rig this records a failure but returns an empty rig, so the remaining expectations
// still run.
ShipRig rig_or_fail(const std::vector<std::string>& parts) {
  auto rig = read_rig(rig_of(parts));
  if (!rig) {
    ADD_FAILURE() << rig.error();
    return {};
  }
  return *rig;
}

TEST(ShipRigDrivers, TargetsFollowInputsAtTheirRates) {
  const ShipRig rig = rig_or_fail({
      part("elevon_l", R"(, "kind": "surface", "deg": 30, "rate_deg_s": 60)", "pitch_roll"),
      part("elevon_r", R"(, "kind": "surface", "deg": 30, "rate_deg_s": 60)", "pitch_roll"),
      part("rudder", R"(, "deg": 30, "rate_deg_s": 60)", "drift"),
      part("canopy", R"(, "deg": 0.0005)", "canopy"),
  });
  // One value per part, all starting at rest.
  std::vector<float> values(rig.parts.size(), 0.0f);
  ShipAnimInput in;
  in.roll = 1.0f;
  in.pitch = 0.5f;
  in.yaw = 1.0f;
  in.canopy = 3.0f;
  // A 2 s hitch moves a part of 60 degrees per second and 30 degrees by at most 0.5.
  update_ship_anim_drivers(values, rig, in, 2.0f);
  // Both elevons target roll minus pitch, with the sign of roll flipped for the part that is not
  // left. The result is clamped to [-1, 1].
  EXPECT_FLOAT_EQ(values[0], 0.5f);   // target max(1 - 0.5, -1)
  EXPECT_FLOAT_EQ(values[1], -0.5f);  // target max(-1 - 0.5, -1) = -1, half way
  EXPECT_FLOAT_EQ(values[2], 0.4f);   // 0.4 of the yaw outside drift
  // With deg 0.0005 a whole step is far less than the rate allows, so the value reaches its target
  // in one call. The canopy input of 3 is clamped to 1.
  EXPECT_FLOAT_EQ(values[3], 1.0f);   // a tiny turn jumps, to a target held at 1
  // In drift the rudder target rises from 0.4 of the yaw to at least 0.9.
  in.drift = true;
  update_ship_anim_drivers(values, rig, in, 0.25f);
  // The 0.25 s step moves the rudder by 0.5, exactly as far as the 2 s hitch moved the elevons.
  EXPECT_FLOAT_EQ(values[2], 0.9f);
  // NaN and negative frame times move nothing.
  const std::vector<float> before = values;
  update_ship_anim_drivers(values, rig, in, std::nanf(""));
  update_ship_anim_drivers(values, rig, in, -1.0f);
  // The NaN and the negative frame time must leave every value untouched, compared exactly.
  EXPECT_EQ(values, before);
}

// The door turns 90 degrees at 90 degrees per second, so it opens in 1 s. The skids use the
// default rate of 60 over 90 degrees, about 1.5 s.
TEST(ShipRigDrivers, SkidsWaitForTheirDoorsAndDoorsCloseBehindThem) {
  const ShipRig rig = rig_or_fail({part("skid_door_l", R"(, "rate_deg_s": 90)"), part("skid_nose"),
                                   part("skid_main_l")});
  std::vector<float> values(3, 0.0f);
  ShipAnimInput in;
  in.gear = 1.0f;
  bool doors_opened_first = false, skids_arrived = false;
  // 400 frames of 0.05 s is 20 s, enough to open the door, lower both skids and close the door
  // again.
  for (int frame = 0; frame < 400; ++frame) {
    const std::vector<float> before = values;
    update_ship_anim_drivers(values, rig, in, 0.05f);
    // Below 0.99 the door counts as not open, and neither skid may move in that frame.
    if (before[0] < 0.99f) {
      EXPECT_EQ(values[1], before[1]) << frame;  // the skids hold while a door is not open
      EXPECT_EQ(values[2], before[2]) << frame;
    } else if (values[1] > 0.0f) {
      doors_opened_first = true;
    }
    if (std::fabs(values[1] - 1.0f) <= 0.01f && std::fabs(values[2] - 1.0f) <= 0.01f) skids_arrived = true;
  }
  EXPECT_TRUE(doors_opened_first && skids_arrived);
  // Gear input stays at 1 throughout, yet the door ends shut, so closing follows from the skids
  // being down, not from the input.
  EXPECT_FLOAT_EQ(values[0], 0.0f);  // closed again once every skid is down
  EXPECT_FLOAT_EQ(values[1], 1.0f);
}

TEST(ShipRigDrivers, PylonsAndOuterWingsTakeTurns) {
  // The pylon is on the gear driver, but gear input stays 0. It still moves, in turn with the wing
  // fold.
  const ShipRig rig = rig_or_fail({part("wing_outer_l", "", "wing_fold"), part("cannon_pylon_l", "", "gear")});
  std::vector<float> values(2, 0.0f);
  ShipAnimInput in;
  in.wing_fold = 1.0f;
  for (int frame = 0; frame < 40; ++frame) {
    const std::vector<float> before = values;
    update_ship_anim_drivers(values, rig, in, 0.1f);
    // Folding: the wing goes first, and the pylon stays at exactly 0 until the wing reaches 0.99.
    if (before[0] < 0.99f) {
      EXPECT_EQ(values[1], 0.0f) << frame;  // pylons stay in while the wings fold
    }
  }
  EXPECT_FLOAT_EQ(values[0], 1.0f);
  EXPECT_FLOAT_EQ(values[1], 1.0f);
  in.wing_fold = 0.0f;
  for (int frame = 0; frame < 40; ++frame) {
    const std::vector<float> before = values;
    update_ship_anim_drivers(values, rig, in, 0.1f);
    // Unfolding reverses the order: the wing holds still while the pylon is still out.
    if (before[1] > 0.01f) {
      EXPECT_EQ(values[0], before[0]) << frame;  // wings hold until the pylons are in
    }
  }
  EXPECT_FLOAT_EQ(values[0], 0.0f);
  EXPECT_FLOAT_EQ(values[1], 0.0f);
}

// Transforms a point by a column-major matrix, m[column][row], with the translation in column 3.
std::array<float, 3> apply(const Mat4f& m, const std::array<float, 3>& p) {
  std::array<float, 3> out{};
  for (size_t r = 0; r < 3; ++r) out[r] = m[0][r] * p[0] + m[1][r] * p[1] + m[2][r] * p[2] + m[3][r];
  return out;
}

TEST(ShipRigMatrices, PartsTurnAboutTheirPivotsAndCarryTheirChildren) {
  const ShipRig rig = rig_or_fail({
      R"({"name": "arm", "driver": "gear", "pivot": [1, 0, 0], "axis": [0, 1, 0], "deg": 90, "ease": "linear"})",
      R"({"name": "hand", "driver": "gear", "pivot": [3, 0, 0], "axis": [0, 1, 0], "deg": 90, "parent": "arm",
          "ease": "linear"})",
      R"({"name": "flap", "driver": "yaw", "pivot": [0, 0, 0], "axis": [1, 0, 0], "deg": 90, "kind": "surface"})",
      R"({"name": "door", "driver": "gear", "pivot": [0, 0, 0], "axis": [1, 0, 0], "deg": 90})",
  });
  // Values in part order: arm fully out, hand at rest, flap at full negative deflection, door at
  // -0.5.
  const std::vector<Mat4f> m = rig_part_matrices(std::vector<float>{1.0f, 0.0f, -1.0f, -0.5f}, rig);
  ASSERT_EQ(m.size(), 4u);
  const auto near = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-5f) << k;
  };
  near(apply(m[0], {1, 0, 0}), {1, 0, 0});   // the pivot stays
  // A positive quarter turn about +y takes the offset (1, 0, 0) from the pivot to (0, 0, -1),
  // giving the point (1, 0, -1).
  near(apply(m[0], {2, 0, 0}), {1, 0, -1});  // a quarter turn about +y through (1, 0, 0)
  // The hand does not turn itself. Its pivot (3, 0, 0) is carried 2 m out along the arm's turned
  // -z.
  near(apply(m[1], {3, 0, 0}), {1, 0, -2});  // the child rides on its parent, its own turn at 0
  // A surface turns by the signed value: -1 gives -90 degrees about x, taking +y to -z.
  near(apply(m[2], {0, 1, 0}), {0, 0, -1});  // a surface deflects below 0
  // An eased part reads negative values as no turn, so the door matrix leaves the point unchanged.
  near(apply(m[3], {0, 1, 0}), {0, 1, 0});   // an eased part never turns below 0
  // Eased: half way out is half the turn (smoothstep's midpoint), a quarter out is less than a quarter.
  const std::vector<Mat4f> eased = rig_part_matrices(std::vector<float>{0, 0, 0, 0.25f}, rig);
  // Smoothstep of 0.25 is 3(0.0625) - 2(0.015625) = 0.15625, so the door turns 0.15625 of 90
  // degrees. A turn about +x gives the point (0, 1, 0) a z of the sine of that angle.
  EXPECT_NEAR(apply(eased[3], {0, 1, 0})[2], std::sin(0.15625f * 1.5707964f), 1e-5f);
}

}  // namespace
}  // namespace game_ship_rig_test
}  // namespace hv::client
