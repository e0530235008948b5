// The round gauge: what each option adds, the red zone and its ticks, pinned positions, the turn
// toward the facing, and a whole dial against its golden dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "hv_client/hud/dial.hpp"
#include "hv_client/hud/placement.hpp"
#include "hv_client/tests/hud/hud_fixture.hpp"

namespace hv::client {
namespace hud_dial_test {
namespace {

using test::axis_length;
using test::column;
using test::position;

// Dial radius for every flat test; expected positions scale with it, and face_turn divides the
// face plate's axes by it to get unit vectors.
constexpr float kR = 0.05f;
// Where the groups of a face-drawn dial start, before any red zone.
constexpr size_t kMajor = 8;
// The list opens with one face plate and seven rings (see the mesh order test), so the 11 major
// ticks start at 8 and the minor ticks at 8 + 11 = 19.
constexpr size_t kMinor = kMajor + 11;
// Minor ticks are k = 1..49 without the multiples of 5, which is 49 - 9 = 40 pieces, so the next
// group starts at 59; the red zone, the marker and the band are indexed from here.
constexpr size_t kAfterMinor = kMinor + 40;

// A dial whose own frame is the identity: positions read straight in the face's coordinates.
DialParams flat_dial() {
  DialParams p;
  // Facing straight up (+y) is the no-turn case, which the facing tests compare other facings
  // against.
  p.facing = Vec3f{0.0f, 1.0f, 0.0f};
  p.radius = kR;
  p.needle_colour = {1.0f, 0.5f, 0.1f, 1.0f};
  return p;
}

// Builds into a fresh vector each call with the plain-index mesh set, so counts and indices start
// from zero every time.
std::vector<MeshInstance> draw(const DialParams& p, const Mat4f& frame = kHudIdentity) {
  std::vector<MeshInstance> out;
  hud_dial(out, test::test_hud_meshes(), frame, p);
  return out;
}

// Where a piece at scale position t and radius r lies on a flat dial.
Vec3f on_scale(double t, float r, float lift) {
  // Clamping mirrors the dial's pinning. t = 0.5 gives th = 0 and (0, lift, -r) at the top; t = 0
  // gives th = -2.356, so x = r sin th < 0 and z = -r cos th > 0, lower left.
  const double th = (std::clamp(t, 0.0, 1.0) - 0.5) * 4.712389;
  return {static_cast<float>(r * std::sin(th)), lift, static_cast<float>(-r * std::cos(th))};
}

void expect_near(const Vec3f& got, const Vec3f& want, float tol = 1e-6f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

// Counted from the end so that pieces inserted earlier, such as the marker at index 59 + 134,
// don't shift it: with a marker the list has 221 entries and this reads 195.
const MeshInstance& needle_body(const std::vector<MeshInstance>& list) { return list[list.size() - 26]; }

// From the table: a red zone adds 24 segments, a marker adds 1, and a normal or bright band adds
// 18 (16 segments and 2 caps); an unknown band value 7 draws nothing extra. On a baked face (27)
// the red zone and the normal band add nothing, while the marker and the bright band still add 1
// and 18.
TEST(HudDial, InstanceCountsFollowTheOptions) {
  struct Case {
    bool baked;
    bool redline;
    bool marker;
    uint8_t band;
    size_t count;
  } cases[] = {
      {false, false, false, kDialBandNone, 220}, {false, true, false, kDialBandNone, 244},
      {false, false, true, kDialBandNone, 221},  {false, false, false, kDialBandNormal, 238},
      {false, false, false, kDialBandBright, 238}, {false, true, true, kDialBandBright, 263},
      {false, false, false, 7, 220},             {true, false, false, kDialBandNormal, 27},
      {true, true, false, kDialBandNone, 27},    {true, true, true, kDialBandBright, 46},
  };
  for (const Case& c : cases) {
    DialParams p = flat_dial();
    p.baked_face = c.baked;
    // Left unset, the red zone is absent, as the 220-piece plain count shows.
    if (c.redline) p.redline = 0.7;
    if (c.marker) p.marker = 0.4;
    p.band = c.band;
    // The band limits are set in every case but only count when the band value draws one.
    p.band_lo = 0.2;
    p.band_hi = 0.6;
    EXPECT_EQ(draw(p).size(), c.count) << "baked " << c.baked << " redline " << c.redline << " marker " << c.marker
                                       << " band " << int{c.band};
  }
}

TEST(HudDial, PlainDialDrawsFaceScaleNumeralsNeedleAndHubInOrder) {
  const HudMeshes m = test::test_hud_meshes();
  const std::vector<MeshInstance> list = draw(flat_dial());
  ASSERT_EQ(list.size(), 220u);
  // 220 = 1 plate + 7 rings + 195 cubes (11 major, 40 minor, then groups of 134, 3 and 7) + 17
  // plates.
  std::vector<uint64_t> want{m.hud_plate};
  want.insert(want.end(), 7, m.hud_ring);
  want.insert(want.end(), 11 + 40 + 134 + 3 + 7, m.cube);
  want.insert(want.end(), 1 + 12 + 4, m.hud_plate);
  std::vector<uint64_t> got;
  for (const MeshInstance& i : list) got.push_back(i.mesh);
  EXPECT_EQ(got, want);
  // No piece of the dial carries a material.
  for (const MeshInstance& i : list) EXPECT_EQ(i.instance.material, kHudNoMaterial);
}

TEST(HudDial, RedlineColoursTicksStrictlyAboveIt) {
  DialParams p = flat_dial();
  p.redline = 0.5;
  const std::vector<MeshInstance> list = draw(p);
  const Vec4f red{1.0f, 0.3f, 0.2f, 1.0f};
  const Vec4f light{0.85f, 0.87f, 0.9f, 1.0f};
  // Major tick i sits at t = i / 10, so with the red zone at 0.5 tick 5 lies exactly on it and
  // stays light; only ticks 6 to 10 turn red.
  for (size_t i = 0; i <= 10; ++i) EXPECT_EQ(list[kMajor + i].instance.tint, i >= 6 ? red : light) << "major " << i;
  size_t n = 0;
  // Minor tick k sits at t = k / 50; multiples of 5 coincide with major ticks and aren't drawn,
  // and k > 25 means t > 0.5.
  for (int k = 1; k < 50; ++k) {
    if (k % 5 == 0) continue;
    const Vec4f want = k > 25 ? Vec4f{0.8f, 0.28f, 0.2f, 1.0f} : Vec4f{0.6f, 0.62f, 0.66f, 1.0f};
    EXPECT_EQ(list[kMinor + n++].instance.tint, want) << "minor " << k;
  }
  // The red zone starts at the top of the scale and runs to its end.
  const MeshInstance& first = list[kAfterMinor];
  // The zone 0.5..1 is cut into 24 equal parts of 0.5 / 24; part u is centred at 0.5 + (u + 0.5) *
  // 0.5 / 24, so the first is at 0.5 + 0.5 / 48 and the last at 1 - 0.5 / 48.
  const MeshInstance& last = list[kAfterMinor + 23];
  expect_near(position(first), on_scale(0.5 + 0.5 / 48.0, 0.98f * kR, 0.0035f));
  expect_near(position(last), on_scale(1.0 - 0.5 / 48.0, 0.98f * kR, 0.0035f));
  // Length is the arc of one part at the full radius, not at 0.98 kR, stretched by 1.2: 4.712389 *
  // 0.5 / 24 * 1.2 * 0.05, about 0.00589, so neighbouring segments overlap.
  EXPECT_NEAR(axis_length(first, 0), 4.712389f * 0.5f / 24.0f * 1.2f * kR, 1e-7f);
  // The segments use their own red, not the red of the ticks above the line.
  EXPECT_EQ(first.instance.tint, (Vec4f{0.85f, 0.15f, 0.12f, 1.0f}));
}

TEST(HudDial, RedlineAtTheEndGivesZeroWidthSegmentsThere) {
  DialParams p = flat_dial();
  p.redline = 1.0;
  const std::vector<MeshInstance> list = draw(p);
  // An empty red span still emits all 24 segments, so the count stays at 244.
  ASSERT_EQ(list.size(), 244u);
  for (size_t u = 0; u < 24; ++u) {
    const MeshInstance& seg = list[kAfterMinor + u];
    EXPECT_EQ(axis_length(seg, 0), 0.0f);
    expect_near(position(seg), on_scale(1.0, 0.98f * kR, 0.0035f));
  }
  // No major tick lies above 1, so all stay light, including tick 10 at exactly 1.
  for (size_t i = 0; i <= 10; ++i) EXPECT_EQ(list[kMajor + i].instance.tint, (Vec4f{0.85f, 0.87f, 0.9f, 1.0f}));
}

TEST(HudDial, PositionsOutsideTheScalePinToItsEnds) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double kNaN = std::nan("");
  struct Case {
    double given;
    double pinned;
  } cases[] = {{-0.3, 0.0}, {1.7, 1.0}, {kNaN, 0.0}, {-kInf, 0.0}, {kInf, 1.0}, {1e300, 1.0}};
  for (const Case& c : cases) {
    DialParams p = flat_dial();
    p.value = c.given;
    p.marker = c.given;
    DialParams q = flat_dial();
    q.value = c.pinned;
    q.marker = c.pinned;
    const std::vector<MeshInstance> got = draw(p);
    const std::vector<MeshInstance> want = draw(q);
    // A NaN marker has no place on the scale and is left out.
    const size_t marker = std::isnan(c.given) ? 0 : 1;
    ASSERT_EQ(got.size(), 220 + marker) << c.given;
    // Needle body at 0.37 of the radius, lifted 0.007 above the face.
    expect_near(position(needle_body(got)), on_scale(c.pinned, 0.37f * kR, 0.007f));
    // Exact equality: a pinned input must give bit-identical output to passing the end value
    // itself.
    EXPECT_EQ(position(needle_body(got)), position(needle_body(want))) << c.given;
    if (marker) {
      // The marker is the first piece after the 134-cube group.
      EXPECT_EQ(position(got[kAfterMinor + 134]), position(want[kAfterMinor + 134])) << c.given;
    }
  }
}

TEST(HudDial, BackwardsBandKeepsItsSegmentsAtZeroWidthAndItsCaps) {
  DialParams p = flat_dial();
  p.band = kDialBandNormal;
  p.band_lo = 0.8;
  p.band_hi = 0.3;
  const std::vector<MeshInstance> list = draw(p);
  ASSERT_EQ(list.size(), 238u);
  const size_t band = kAfterMinor + 134;
  for (size_t u = 0; u < 16; ++u) {
    EXPECT_EQ(axis_length(list[band + u], 0), 0.0f);
    // The band isn't reordered: segment centres step from band_lo toward band_hi by (hi - lo) / 16
    // = -0.03125, with zero width. For u = 0 that is 0.8 - 0.015625 = 0.784375.
    expect_near(position(list[band + u]), on_scale(0.8 - (u + 0.5) * 0.5 / 16.0, 0.97f * kR, 0.0046f));
  }
  // The two caps stay at band_lo and band_hi, in that order, and keep their 0.004 length.
  expect_near(position(list[band + 16]), on_scale(0.8, 0.955f * kR, 0.0047f));
  expect_near(position(list[band + 17]), on_scale(0.3, 0.955f * kR, 0.0047f));
  EXPECT_NEAR(axis_length(list[band + 17], 0), 0.004f, 1e-9f);
}

TEST(HudDial, ScalePiecesLieAlongTheScaleAndPointAtTheCentre) {
  const std::vector<MeshInstance> list = draw(flat_dial());
  // 0 lower left, 0.5 at the top (-z), 1 lower right.
  EXPECT_LT(position(list[kMajor])[0], 0.0f);
  EXPECT_GT(position(list[kMajor])[2], 0.0f);
  // Major tick 5 (t = 0.5) sits on the -z axis at 0.83 of the radius, lifted 0.003.
  expect_near(position(list[kMajor + 5]), {0.0f, 0.003f, -0.83f * kR});
  EXPECT_GT(position(list[kMajor + 10])[0], 0.0f);
  for (size_t i = kMajor; i < kAfterMinor; ++i) {
    const Vec3f at = position(list[i]);
    const Vec3f along = column(list[i], 0);
    const Vec3f across = column(list[i], 2);
    // Zero dot product with the position in the x-z plane: the long axis runs along the circle.
    EXPECT_NEAR(along[0] * at[0] + along[2] * at[2], 0.0f, 1e-9f) << i;
    // A negative dot product: the across axis points inward, toward the centre.
    EXPECT_LT(across[0] * at[0] + across[2] * at[2], 0.0f) << i;
  }
}

// The face plate's axes divided by the radius: the dial's turn.
HudBasis face_turn(const std::vector<MeshInstance>& list) {
  auto unit = [](Vec3f v) { return Vec3f{v[0] / kR, v[1] / kR, v[2] / kR}; };
  // Valid only while the plate is scaled by kR on all three axes, which flat_dial's radius
  // ensures.
  return {unit(column(list[0], 0)), unit(column(list[0], 1)), unit(column(list[0], 2))};
}

TEST(HudDial, FaceTurnsOntoItsFacingByTheShortestArc) {
  // The last case is almost opposite to up, close to the degenerate half turn tested below.
  const Vec3f cases[] = {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f},
                         {0.6f, -0.8f, 0.0f}, {-0.3f, 0.2f, 0.9f}, {0.0f, -0.9999f, 0.0141f}};
  for (const Vec3f& given : cases) {
    DialParams p = flat_dial();
    p.facing = given;
    const HudBasis q = face_turn(draw(p));
    // Normalised before comparing, since (-0.3, 0.2, 0.9) has length about 0.9695 and the dial is
    // expected to normalise it.
    const float len = std::sqrt(given[0] * given[0] + given[1] * given[1] + given[2] * given[2]);
    const Vec3f f{given[0] / len, given[1] / len, given[2] / len};
    expect_near(q.y, f, 1e-5f);
    // A proper rotation: orthonormal and right-handed.
    const Vec3f xy{q.x[1] * q.y[2] - q.x[2] * q.y[1], q.x[2] * q.y[0] - q.x[0] * q.y[2],
                   q.x[0] * q.y[1] - q.x[1] * q.y[0]};
    // x cross y must give z.
    expect_near(xy, q.z, 1e-5f);
    // The shortest arc leaves its axis, up x facing, where it is.
    const Vec3f axis{f[2], 0.0f, -f[0]};
    // The axis has no y part, so turning it uses only the x and z columns.
    const Vec3f turned{q.x[0] * axis[0] + q.z[0] * axis[2], q.x[1] * axis[0] + q.z[1] * axis[2],
                       q.x[2] * axis[0] + q.z[2] * axis[2]};
    expect_near(turned, axis, 1e-5f);
  }
}

// With up x facing zero there is no arc axis; the dial then turns half about z, so x and y flip
// and z stays. The values are compared exactly.
TEST(HudDial, FacingStraightDownIsAHalfTurnAboutZ) {
  DialParams p = flat_dial();
  p.facing = Vec3f{0.0f, -1.0f, 0.0f};
  const HudBasis q = face_turn(draw(p));
  EXPECT_EQ(q.x, (Vec3f{-1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(q.y, (Vec3f{0.0f, -1.0f, 0.0f}));
  EXPECT_EQ(q.z, (Vec3f{0.0f, 0.0f, 1.0f}));
}

TEST(HudDial, WithoutFacingTheFaceLooksAtTheEye) {
  DialParams p = flat_dial();
  p.facing.reset();
  p.centre = {0.12f, -0.2f, -0.45f};
  const std::vector<MeshInstance> list = draw(p);
  const float len = std::sqrt(0.12f * 0.12f + 0.2f * 0.2f + 0.45f * 0.45f);
  // With no facing, y points from the centre back to the origin: minus the centre, normalised.
  expect_near(face_turn(list).y, {-0.12f / len, 0.2f / len, 0.45f / len}, 1e-5f);
  expect_near(position(list[0]), p.centre);
}

TEST(HudDial, DialAtTheEyeFacesUpAndStaysFinite) {
  // A centre at the eye gives a zero direction with no facing, and a zero facing gives one too;
  // both must fall back to up.
  for (const std::optional<Vec3f>& facing : {std::optional<Vec3f>{}, std::optional<Vec3f>{Vec3f{0, 0, 0}}}) {
    DialParams p = flat_dial();
    p.facing = facing;
    p.centre = {0.0f, 0.0f, 0.0f};
    // The red zone and the band are on so that their pieces are checked for non-finite values as
    // well.
    p.redline = 0.8;
    p.band = kDialBandBright;
    const std::vector<MeshInstance> list = draw(p);
    for (const MeshInstance& i : list) ASSERT_TRUE(test::all_finite(i));
    const HudBasis q = face_turn(list);
    EXPECT_EQ(q.y, (Vec3f{0.0f, 1.0f, 0.0f}));
  }
}

TEST(HudDial, FullDialMatchesGolden) {
  // Starts from defaults rather than flat_dial, so the facing is the default one, and the tilted
  // frame moves everything. The 263 pieces are 220 + 24 + 1 + 18.
  DialParams p;
  p.redline = 0.75;
  p.marker = 0.4;
  p.band = kDialBandBright;
  p.band_lo = 0.3;
  p.band_hi = 0.55;
  p.value = 0.62;
  p.centre = {-0.14f, -0.22f, -0.48f};
  p.radius = 0.055f;
  p.needle_colour = {1.0f, 0.55f, 0.1f, 1.0f};
  const std::vector<MeshInstance> list = draw(p, test::tilted_frame());
  ASSERT_EQ(list.size(), 263u);
  EXPECT_TRUE(test::matches_golden_dump("hud_dial_full", list, test::test_hud_meshes()));
}

}  // namespace
}  // namespace hud_dial_test
}  // namespace hv::client
