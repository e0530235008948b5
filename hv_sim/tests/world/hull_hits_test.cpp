// The hit tests of straight paths: against a capital's hull blocks (shots and turret sight lines)
// and against the world's obstacle spheres and capsules.
#include "hv_sim/world/hull_hits.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace hv::sim {
namespace world_hull_hits_test {
namespace {

// Fills a HullBlock field by field. x stays unset unless passed, and the cases below with no x
// show shots and sight lines both using ±half_width across.
HullBlock block(std::array<double, 2> z, double half_width, std::array<double, 2> y,
                std::optional<std::array<double, 2>> x = std::nullopt) {
  HullBlock b;
  b.z = z;
  b.half_width = half_width;
  b.y = y;
  b.x = x;
  return b;
}

// Wraps the blocks in an otherwise default CapitalDef, so only hull_blocks is set and hit_blocks
// stays empty.
CapitalDef hull_of(std::vector<HullBlock> blocks) {
  CapitalDef c;
  c.hull_blocks = std::move(blocks);
  return c;
}

// ---- one block against a shot ----

TEST(SegmentVsHullBlock, EntryParameterAndFaces) {
  // 20 m wide, 10 m tall, 100 m long.
  const HullBlock box = block({0.0, 100.0}, 10.0, {-5.0, 5.0});
  // A default-constructed want stands for a miss, and its t is never compared.
  struct Case {
    const char* name;
    Vec3 p0, p1;
    SegmentHit want;
  };
  // The box spans x -10..10, y -5..5 and z 0..100. Through the fore face, z runs -50..150 over 200
  // m and reaches 0 at 50/200 = 0.25. The reversed shot reaches z = 100 after the same 50 m. Along
  // the y = 5 face, x runs -50..50 and reaches -10 at 40/100 = 0.4. In the last-slab case d = (40,
  // 20, 0): x is entered at (-10 + 30)/40 = 0.5 and y at 5/20 = 0.25, so the later 0.5 is the
  // entry. Touching a face or an edge counts as a hit.
  const Case cases[] = {
      {"enters through the fore face", {0, 0, -50}, {0, 0, 150}, {true, 0.25}},
      {"enters through the aft face going the other way", {0, 0, 150}, {0, 0, -50}, {true, 0.25}},
      {"starts inside", {1, 1, 50}, {100, 100, 500}, {true, 0.0}},
      {"lies wholly inside", {1, 1, 50}, {2, 2, 60}, {true, 0.0}},
      // Across y first (t 0.25..0.75), then into x at t 0.5: the entry is where it is inside all three.
      {"the last slab entered sets the entry", {-30, -10, 50}, {10, 10, 50}, {true, 0.5}},
      {"ends on the face", {0, 0, -100}, {0, 0, 0}, {true, 1.0}},
      {"runs along the face y = 5, parallel to x", {-50, 5, 50}, {50, 5, 50}, {true, 0.4}},
      {"runs along the edge x = 10, y = -5", {10, -5, -20}, {10, -5, 20}, {true, 0.5}},
      {"parallel to x, just above", {-50, 5.001, 50}, {50, 5.001, 50}, {}},
      {"parallel to z, just beside", {10.001, 0, -50}, {10.001, 0, 150}, {}},
      {"stops 1 mm short", {0, 0, -50}, {0, 0, -0.001}, {}},
      {"starts beyond it, going away", {0, 0, 101}, {0, 0, 200}, {}},
      {"passes by diagonally", {-30, 0, -10}, {30, 0, -5}, {}},
      {"a point inside", {3, 3, 3}, {3, 3, 3}, {true, 0.0}},
      {"a point outside", {3, 6, 3}, {3, 6, 3}, {}},
  };
  // The hit flag is checked for every case, but t only when both sides hit. A wrong flag then
  // gives one failure, not a second one about a t that means nothing.
  for (const Case& k : cases) {
    const SegmentHit got = segment_vs_hull_block(box, k.p0, k.p1);
    EXPECT_EQ(got.hit, k.want.hit) << k.name;
    if (got.hit && k.want.hit) {
      EXPECT_DOUBLE_EQ(got.t, k.want.t) << k.name;
    }
  }
}

// The slab test written out plainly, one pair of faces after another with the NaN-aware min and
// max: the reference the shaped test in the library must match bit for bit.
SegmentHit reference_slab(const Vec3& s, const Vec3& d, const std::array<std::array<double, 2>, 3>& box) {
  // Starting the interval at [0, 1] clips the infinite line to the segment. A start inside every
  // slab keeps t at 0, and crossings beyond p1 fall outside.
  double tmin = 0.0;
  double tmax = 1.0;
  // The axes go x, y, z in the order of the box rows, one pair of faces after another.
  for (size_t axis = 0; axis < 3; ++axis) {
    const double lo = box[axis][0];
    const double hi = box[axis][1];
    // A direction component under 1e-12 in size counts as parallel, and the start must then lie
    // within lo..hi inclusive. A line running along a face therefore still hits. Any comparison
    // with NaN is false, so a NaN start coordinate on such an axis is not rejected here.
    if (std::fabs(d[axis]) < 1e-12) {
      if (s[axis] < lo || s[axis] > hi) return {};
      continue;
    }
    // These are where the line crosses each face. With a negative component t1 > t2, hence the min
    // and max below. For example, s = -50, d = 200 and faces 0 and 100 give t1 = 0.25 and t2 =
    // 0.75.
    const double t1 = (lo - s[axis]) / d[axis];
    const double t2 = (hi - s[axis]) / d[axis];
    // The first axis combines its own slab with the 0 and 1 bounds, while later axes combine with
    // the running interval. The result is compared bit for bit, so the operand order must stay as
    // written: which operand a tie or a NaN yields has to be the same on both sides.
    if (axis == 0) {
      tmin = nan_max(nan_min(t1, t2), 0.0);
      tmax = nan_min(nan_max(t1, t2), 1.0);
    } else {
      tmin = nan_max(tmin, nan_min(t1, t2));
      tmax = nan_min(tmax, nan_max(t1, t2));
    }
    // Equal ends still count, so grazing an edge or corner is a hit. A NaN on either side makes
    // this comparison false and lets the loop go on.
    if (tmin > tmax) return {};
  }
  // The entry parameter is returned as is; it stays 0 when p0 itself is inside.
  return {true, tmin};
}

TEST(SegmentVsHullBlock, MatchesThePlainSlabTestBitForBit) {
  // Coordinates chosen to land on faces, edges and corners, to run parallel to faces, to start or
  // end exactly on them, and to bring in the values no real shot has.
  const double inf = std::numeric_limits<double>::infinity();
  // The picks include both signed zeros and 1e-13, which is under the parallel threshold. They
  // also include 1e300, which can overflow to infinity once divided by a tiny component, plus both
  // infinities and NaN.
  const double picks[] = {-10.0, -5.0, -1.0, -0.0, 0.0, 1e-13, 2.0, 5.0, 10.0, 7.25, 1e300, -inf, inf, std::nan("")};
  std::mt19937_64 rng(77);
  std::uniform_int_distribution<size_t> pick(0, std::size(picks) - 1);
  std::uniform_real_distribution<double> coord(-15.0, 15.0);
  std::uniform_int_distribution<int> kind(0, 9);
  const auto value = [&] {
    // Of the ten kinds, 0..3 take a finite pick, 4..5 any pick, and 6..9 a uniform coordinate: 40,
    // 20 and 40 percent.
    const int k = kind(rng);
    // pick(rng) % 10 lands on the first ten entries, -10.0 through 7.25, none infinite or NaN.
    if (k < 4) return picks[pick(rng) % 10];  // finite picks only
    if (k < 6) return picks[pick(rng)];
    return coord(rng);
  };
  size_t hits = 0;
  for (int round = 0; round < 200000; ++round) {
    // Random ranges may come out inverted, zero-wide or NaN. The reference takes them as given,
    // and the library must agree with it on them.
    HullBlock b = block({value(), value()}, value(), {value(), value()});
    if (round % 3 == 0) {  // mostly sane blocks, so that hits are common
      b.z = {-10.0, 10.0};
      b.y = {-5.0, 5.0};
      b.half_width = 5.0;
    }
    const Vec3 p0{value(), value(), value()};
    Vec3 p1{value(), value(), value()};
    // On rounds 1, 5, 9, … one coordinate of p1 copies p0's, making that direction component
    // exactly 0. The axis cycles with round % 3.
    if (round % 4 == 1) p1[round % 3] = p0[round % 3];  // parallel to one pair of faces
    // On rounds 2, 10, 18, … the x component is 1e-13, under the parallel threshold, while z is
    // not. Both branches then run in one segment.
    if (round % 8 == 2) p1 = vadd(p0, Vec3{1e-13, 0.0, 3.0});
    const SegmentHit got = segment_vs_hull_block(b, p0, p1);
    // The reference box takes ±half_width for x rather than the block's optional x, since shots
    // use the half width (see the sponson test below).
    const SegmentHit want = reference_slab(p0, vsub(p1, p0), {{{-b.half_width, b.half_width}, b.y, b.z}});
    ASSERT_EQ(got.hit, want.hit) << "round " << round;
    if (want.hit) {
      ++hits;
      // bit_cast compares the raw bits, so -0.0 against 0.0 fails where == would pass.
      ASSERT_EQ(std::bit_cast<uint64_t>(got.t), std::bit_cast<uint64_t>(want.t)) << "round " << round;
    }
  }
  // A floor of 20000 hits in 200000 rounds makes sure t is compared often, not just the hit flag.
  EXPECT_GT(hits, 20000u);
}

TEST(HullBlocks, ShotsTakeTheHalfWidthWhereSightLinesTakeTheExplicitX) {
  // A sponson block, 20..30 to starboard, whose half_width still says 10.
  const HullBlock sponson = block({0.0, 100.0}, 10.0, {-5.0, 5.0}, std::array<double, 2>{20.0, 30.0});
  const CapitalDef c = hull_of({sponson});
  const Vec3 above_sponson{25, 50, 50}, below_sponson{25, -50, 50};
  const Vec3 above_keel{0, 50, 50}, below_keel{0, -50, 50};

  // At x = 25 the sight line passes through the explicit x span 20..30 and is blocked.
  EXPECT_FALSE(clear_of_hull_blocks(c, above_sponson, below_sponson));
  // At x = 0 the line lies outside 20..30, so it is clear even though ±half_width would cover it.
  EXPECT_TRUE(clear_of_hull_blocks(c, above_keel, below_keel));

  // A shot at x = 25 misses, because shots take ±10 across and ignore x.
  EXPECT_FALSE(segment_vs_hull_block(sponson, above_sponson, below_sponson).hit);
  const SegmentHit keel = segment_vs_hull_block(sponson, above_keel, below_keel);
  EXPECT_TRUE(keel.hit);
  // y runs from 50 to -50, so the shot reaches the top face y = 5 after 45 of 100 m, giving t
  // 0.45.
  EXPECT_DOUBLE_EQ(keel.t, 0.45);
}

TEST(HullBlocks, AFlatBlockStopsShotsButNotSightLines) {
  // The y range 5..5 has no thickness.
  const HullBlock deck = block({0.0, 100.0}, 10.0, {5.0, 5.0});
  const Vec3 above{0, 20, 50}, below{0, -20, 50};
  EXPECT_TRUE(clear_of_hull_blocks(hull_of({deck}), above, below));
  const SegmentHit hit = segment_vs_hull_block(deck, above, below);
  EXPECT_TRUE(hit.hit);
  // From y 20 to -20, the plane y = 5 is reached after 15 of 40 m, giving t 0.375.
  EXPECT_DOUBLE_EQ(hit.t, 0.375);

  // An inverted range is no block to a sight line either, in any axis.
  for (const HullBlock& odd : {block({100.0, 0.0}, 10.0, {-5.0, 5.0}), block({0.0, 100.0}, -10.0, {-5.0, 5.0}),
                               block({0.0, 100.0}, 10.0, {-5.0, 5.0}, std::array<double, 2>{3.0, -3.0}),
                               block({0.0, 100.0}, 10.0, {std::nan(""), 5.0})}) {
    // A reversed z, a negative half_width, a reversed x and a NaN y bound each leave the sight
    // line clear.
    EXPECT_TRUE(clear_of_hull_blocks(hull_of({odd}), above, below));
  }
}

// ---- sight lines ----

TEST(ClearOfHullBlocks, TheFirstFourMetresNeverBlock) {
  const CapitalDef c = hull_of({block({0.0, 100.0}, 10.0, {-5.0, 5.0})});
  struct Case {
    const char* name;
    Vec3 a, b;
    bool want;
  };
  // The cases fit a rule in which only the part of the line more than 4 m from a is tested. From z
  // = 97 the line leaves the block at 100, within 4 m, so it is clear. From 95 it is still inside
  // at 99, past 4 m, so it is blocked. With a at -3 and b at 1.01, the line is inside from 3 m on,
  // and that stretch reaches past 4 m. Touching the far face at the end of a long line blocks.
  const Case cases[] = {
      {"4 m apart, both inside", {0, 0, 10}, {0, 0, 14}, true},
      {"4.01 m apart, both inside", {0, 0, 10}, {0, 0, 14.01}, false},
      {"4.01 m apart, b inside", {0, 0, -3}, {0, 0, 1.01}, false},
      {"from inside, leaving the block within 4 m", {0, 0, 97}, {0, 0, 197}, true},
      {"from inside, leaving the block beyond 4 m", {0, 0, 95}, {0, 0, 195}, false},
      {"from inside sideways, leaving within 4 m", {7, 0, 50}, {107, 0, 50}, true},
      {"from the face outward", {0, 5, 50}, {0, 105, 50}, true},
      {"outside, passing by", {-50, 20, 50}, {50, 20, 50}, true},
      {"outside, passing through", {-50, 0, 50}, {50, 0, 50}, false},
      {"ending on the far face", {0, 0, -100}, {0, 0, 0}, false},
      {"the same point twice", {0, 0, 50}, {0, 0, 50}, true},
  };
  for (const Case& k : cases) EXPECT_EQ(clear_of_hull_blocks(c, k.a, k.b), k.want) << k.name;
}

TEST(ClearOfHullBlocks, OnlyHullBlocksBlockAndAnyOneOfThemIsEnough) {
  const Vec3 a{0, 0, -100}, b{0, 0, 300};
  CapitalDef only_hit;
  only_hit.hit_blocks = {block({0.0, 100.0}, 10.0, {-5.0, 5.0})};
  // A block held only in hit_blocks does not stop a sight line.
  EXPECT_TRUE(clear_of_hull_blocks(only_hit, a, b));
  EXPECT_TRUE(clear_of_hull_blocks(CapitalDef{}, a, b));

  // The first two blocks lie above and below the line (y 20..30 and -30..-20) and miss it. The
  // third, 2 m across at z 200..210, sits on the line.
  const CapitalDef three = hull_of({block({0.0, 10.0}, 10.0, {20.0, 30.0}), block({0.0, 10.0}, 10.0, {-30.0, -20.0}),
                                    block({200.0, 210.0}, 1.0, {-1.0, 1.0})});
  EXPECT_FALSE(clear_of_hull_blocks(three, a, b));
  // Stopped at z = 150, the line never reaches the third block, and the two it passes leave it
  // clear.
  EXPECT_TRUE(clear_of_hull_blocks(three, a, Vec3{0, 0, 150}));
}

// ---- obstacles ----

ObstacleSphere sphere(Vec3 centre, double radius) { return {centre, radius}; }
ObstacleCapsule capsule(Vec3 a, Vec3 b, double radius) { return {a, b, radius}; }

TEST(SegmentHitsSpheres, LimitsCountOnlyEntriesStrictlyBeforeThem) {
  const std::vector<ObstacleSphere> ball = {sphere({0, 0, 0}, 10.0)};
  const std::vector<ObstacleCapsule> none;
  // A limit of nullopt means no limit. In the entering cases x runs -70..30 over 100 m and reaches
  // -10 at 60/100 = 0.6, so a limit of 0.6 excludes the entry and 0.61 includes it. A start inside
  // enters at 0, which a limit of 0 excludes.
  struct Case {
    const char* name;
    Vec3 p0, p1;
    std::optional<double> limit;
    bool want;
  };
  // Along x toward the ball: entered at x = -10.
  const Case cases[] = {
      {"starting inside, no limit", {1, 2, 3}, {100, 2, 3}, std::nullopt, true},
      {"starting inside, limit 0", {1, 2, 3}, {100, 2, 3}, 0.0, false},
      {"starting inside, limit 0.5", {1, 2, 3}, {100, 2, 3}, 0.5, true},
      {"a point inside, no limit", {1, 2, 3}, {1, 2, 3}, std::nullopt, true},
      {"a point inside, limit 0", {1, 2, 3}, {1, 2, 3}, 0.0, false},
      {"a point inside, limit 0.5", {1, 2, 3}, {1, 2, 3}, 0.5, true},
      {"a point on the surface", {0, 10, 0}, {0, 10, 0}, std::nullopt, true},
      {"a point outside", {0, 10.001, 0}, {0, 10.001, 0}, std::nullopt, false},
      {"ends 1 mm before", {-110, 0, 0}, {-10.001, 0, 0}, std::nullopt, false},
      {"ends on the surface", {-110, 0, 0}, {-10, 0, 0}, std::nullopt, true},
      {"entered at 0.6, limit 0.6", {-70, 0, 0}, {30, 0, 0}, 0.6, false},
      {"entered at 0.6, limit 0.61", {-70, 0, 0}, {30, 0, 0}, 0.61, true},
      {"entered at 0.6, limit beyond the segment", {-70, 0, 0}, {30, 0, 0}, 2.0, true},
      {"starts beyond it, going away", {11, 0, 0}, {100, 0, 0}, std::nullopt, false},
      {"passes 1 mm wide", {-50, 10.001, 0}, {50, 10.001, 0}, std::nullopt, false},
      {"grazes the top", {-50, 10, 0}, {50, 10, 0}, std::nullopt, true},
  };
  // Every case passes an empty capsule list, so only the ball decides.
  for (const Case& k : cases) EXPECT_EQ(segment_hits_spheres(ball, none, k.p0, k.p1, k.limit), k.want) << k.name;
}

TEST(SegmentHitsSpheres, AnySphereOrCapsuleInTheListCounts) {
  const Vec3 p0{-100, 0, 0}, p1{100, 0, 0};
  // The first ball sits 50 m off the line and misses. The second, radius 5 at x = 60, is entered
  // at x = 55, 155 of 200 m along, giving t 0.775.
  const std::vector<ObstacleSphere> balls = {sphere({0, 50, 0}, 5.0), sphere({60, 0, 0}, 5.0)};
  // The first rod lies at y = 50 and misses. The second crosses the line at x = -50 with radius 2
  // and is entered at x = -52, 48 of 200 m along, giving t 0.24.
  const std::vector<ObstacleCapsule> rods = {capsule({0, 50, -10}, {0, 50, 10}, 1.0),
                                             capsule({-50, -10, 0}, {-50, 10, 0}, 2.0)};
  EXPECT_FALSE(segment_hits_spheres({}, {}, p0, p1, std::nullopt));
  EXPECT_FALSE(segment_hits_spheres({}, {}, p0, p0, std::nullopt));
  EXPECT_TRUE(segment_hits_spheres(balls, {}, p0, p1, std::nullopt));       // the second ball, t = 0.775
  EXPECT_FALSE(segment_hits_spheres(balls, {}, p0, p1, 0.775));
  EXPECT_TRUE(segment_hits_spheres(balls, {}, p0, p1, 0.7751));
  EXPECT_TRUE(segment_hits_spheres({}, rods, p0, p1, std::nullopt));        // the second rod, t = 0.24
  EXPECT_FALSE(segment_hits_spheres({}, rods, p0, p1, 0.24));
  // Under the 0.3 limit the ball at 0.775 does not count, but the rod at 0.24 does.
  EXPECT_TRUE(segment_hits_spheres(balls, rods, p0, p1, 0.3));              // a sphere misses, a capsule counts
}

TEST(SegmentHitsSpheres, APointInsideACapsuleOnlyIsTheCapsulesAnswer) {
  const std::vector<ObstacleSphere> far = {sphere({500, 0, 0}, 5.0)};
  const std::vector<ObstacleCapsule> rod = {capsule({0, 0, -10}, {0, 0, 10}, 2.0)};
  // p lies sqrt(2) ≈ 1.41 m from the rod's axis, within its radius of 2 and between z -10 and 10.
  // The only sphere is 500 m away.
  const Vec3 p{1, 1, 3};
  EXPECT_TRUE(segment_hits_spheres(far, rod, p, p, std::nullopt));
  // As with spheres, a point inside is entered at t 0, which a limit of 0 does not count.
  EXPECT_FALSE(segment_hits_spheres(far, rod, p, p, 0.0));
  EXPECT_TRUE(segment_hits_spheres(far, rod, p, p, 0.5));
  // At 3 m from the axis the point lies outside the rod's radius of 2.
  EXPECT_FALSE(segment_hits_spheres(far, rod, Vec3{3, 0, 0}, Vec3{3, 0, 0}, std::nullopt));
}

// ---- swept sphere against a capsule ----

TEST(SweptSphereVsCapsule, SideCapsAndDegenerateCapsules) {
  // The rod from z = 0 to z = 10, radius 1.
  const Vec3 a{0, 0, 0}, b{0, 0, 10};
  struct Case {
    const char* name;
    Vec3 p0, p1, a, b;
    double r;
    SegmentHit want;
  };
  // The end cap at b is a unit sphere about (0, 0, 10). At z = 10.5 it has x² = 1 - 0.25. The shot
  // from x = 5 toward -5 over 10 m enters at x = cap_x, hence t = (5 - cap_x) / 10.
  const double cap_x = std::sqrt(0.75);  // where the line z = 10.5 meets the end cap
  // Across the side, x runs 5..-5 and meets x = 1 at 0.4. Parallel at x = 0.6, the cap at a is met
  // at z = -0.8 (0.36 + 0.64 = 1), 9.2 of 20 m along, giving t 0.46. Ends 0.9e-6 apart act as a
  // radius-2 sphere, reached at x = 2 after 3 of 10 m, giving t 0.3. With radius 0 the line
  // crosses the axis halfway.
  const Case cases[] = {
      {"across the side", {5, 0, 5}, {-5, 0, 5}, a, b, 1.0, {true, 0.4}},
      {"along the axis into the cap at a", {0, 0, -5}, {0, 0, 5}, a, b, 1.0, {true, 0.4}},
      {"along the axis into the cap at b", {0, 0, 20}, {0, 0, 10}, a, b, 1.0, {true, 0.9}},
      {"parallel, inside the radius, into the cap", {0.6, 0, -10}, {0.6, 0, 10}, a, b, 1.0, {true, 0.46}},
      {"parallel, outside the radius", {1.001, 0, -10}, {1.001, 0, 20}, a, b, 1.0, {}},
      {"parallel along the surface", {1, 0, 2}, {1, 0, 8}, a, b, 1.0, {true, 0.0}},
      {"across, beyond the end, through the cap", {5, 0, 10.5}, {-5, 0, 10.5}, a, b, 1.0, {true, (5 - cap_x) / 10}},
      {"across, beyond the cap", {5, 0, 11.001}, {-5, 0, 11.001}, a, b, 1.0, {}},
      {"starting inside", {0.5, 0.5, 9}, {50, 50, 50}, a, b, 1.0, {true, 0.0}},
      {"a point inside", {0.5, 0, 3}, {0.5, 0, 3}, a, b, 1.0, {true, 0.0}},
      {"a point outside", {1.5, 0, 3}, {1.5, 0, 3}, a, b, 1.0, {}},
      {"stopping short", {5, 0, 5}, {1.01, 0, 5}, a, b, 1.0, {}},
      {"ending on the surface", {5, 0, 5}, {1, 0, 5}, a, b, 1.0, {true, 1.0}},
      {"going away", {2, 0, 5}, {50, 0, 5}, a, b, 1.0, {}},
      {"ends less than 1e-6 apart are a sphere", {5, 0, 0}, {-5, 0, 0}, a, {0, 0, 0.9e-6}, 2.0, {true, 0.3}},
      {"a sphere from the start", {0, 1, 0}, {0, 9, 0}, a, a, 2.0, {true, 0.0}},
      {"a radius of 0 is the bare segment", {0, 5, 5}, {0, -5, 5}, a, b, 0.0, {true, 0.5}},
      {"a negative radius holds nothing", {0.1, 0, 5}, {0, -5, 5}, a, b, -1.0, {}},
  };
  for (const Case& k : cases) {
    const SegmentHit got = swept_sphere_vs_capsule(k.p0, k.p1, k.a, k.b, k.r);
    EXPECT_EQ(got.hit, k.want.hit) << k.name;
    if (got.hit && k.want.hit) {
      // Expected values such as cap_x involve a square root, so t is compared within 1e-12 rather
      // than exactly.
      EXPECT_NEAR(got.t, k.want.t, 1e-12) << k.name;
    }
  }
}

// Measures the distance from p to the nearest point of segment ab. The projection onto ab is
// clamped to 0..1, and a zero-length segment measures to a. For p (3, 4, 20), a at the origin and
// b (0, 0, 10), s clamps to 1 and the distance is sqrt(9 + 16 + 100).
double distance_to_segment(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 ab = vsub(b, a);
  const double len_sq = vdot(ab, ab);
  const double s = len_sq > 0.0 ? clamp(vdot(vsub(p, a), ab) / len_sq, 0.0, 1.0) : 0.0;
  return vlength(vsub(p, vadd(a, vscale(ab, s))));
}

// Against a fine walk along each segment: a hit's point lies on or in the capsule and nothing
// clearly inside comes before it; a miss has no point clearly inside.
TEST(SweptSphereVsCapsule, AgreesWithAWalkAlongTheSegment) {
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> coord(-20.0, 20.0);
  std::uniform_real_distribution<double> radius(0.2, 6.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_real_distribution<double> offset(-1.2, 1.2);
  // The walk samples 4001 points, one every 1/4000 of the segment. A sample counts as inside only
  // when deeper than kSlack, so rounding right at the surface does not fail a graze.
  constexpr int kSteps = 4000;
  constexpr double kSlack = 1e-4;
  int hits = 0;
  for (int round = 0; round < 1500; ++round) {
    const Vec3 p0{coord(rng), coord(rng), coord(rng)};
    Vec3 p1{coord(rng), coord(rng), coord(rng)};
    const Vec3 a{coord(rng) * 0.5, coord(rng) * 0.5, coord(rng) * 0.5};
    Vec3 b{coord(rng) * 0.5, coord(rng) * 0.5, coord(rng) * 0.5};
    // Every tenth round the segment runs parallel to the capsule's axis, twice its length.
    if (round % 10 == 0) p1 = vadd(p0, vscale(vsub(b, a), 2.0));  // parallel to the axis
    // Rounds 1, 11, 21, … give the capsule a zero-length axis, making it a sphere.
    if (round % 10 == 1) b = a;                                    // a sphere
    const double r = radius(rng);
    // In two rounds of three p1 is replaced. near is a point on the axis shifted by up to 1.2 r
    // per coordinate, and p1 goes 0.5 to 2 times the way toward it. The segment may then stop
    // short of, touch or pass through the capsule.
    if (round % 3 != 0) {
      // Aimed near the capsule, so that grazes, stops just short and passes through are common.
      const double along = unit(rng);
      const Vec3 near = vadd(vadd(a, vscale(vsub(b, a), along)), Vec3{r * offset(rng), r * offset(rng), r * offset(rng)});
      p1 = vadd(p0, vscale(vsub(near, p0), 0.5 + 1.5 * unit(rng)));
    }
    const SegmentHit got = swept_sphere_vs_capsule(p0, p1, a, b, r);
    const Vec3 d = vsub(p1, p0);
    // After a hit only the part before t is walked; after a miss the whole segment is.
    const double end_t = got.hit ? got.t : 1.0;
    if (got.hit) {
      ++hits;
      ASSERT_GE(got.t, 0.0);
      ASSERT_LE(got.t, 1.0);
      // The hit point must lie within r of the axis segment, with 1e-9 allowed for rounding.
      ASSERT_LE(distance_to_segment(vadd(p0, vscale(d, got.t)), a, b), r + 1e-9) << "round " << round;
    }
    for (int i = 0; i <= kSteps; ++i) {
      const double t = static_cast<double>(i) / kSteps;
      if (t >= end_t) break;
      ASSERT_GT(distance_to_segment(vadd(p0, vscale(d, t)), a, b), r - kSlack)
          << "round " << round << ": inside at t = " << t << " before " << (got.hit ? got.t : 1.0);
    }
  }
  // Both outcomes were exercised.
  EXPECT_GT(hits, 450);
  // Between 450 and 1200 hits in 1500 rounds keeps both hits and misses common.
  EXPECT_LT(hits, 1200);
}

}  // namespace
}  // namespace world_hull_hits_test
}  // namespace hv::sim
