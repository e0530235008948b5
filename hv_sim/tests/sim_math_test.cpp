/*
 * Tests the simulation's math helpers: NaN-aware min and max, clamp, a total order over doubles,
 * saturating casts to integers, quaternion and vector helpers, and the check on the floating-point
 * environment. Most tests loop over a table of cases, and SCOPED_TRACE puts each case's inputs on
 * any failure. Where a signed zero or a NaN matters, results are compared by bit pattern through
 * bits(). The environment tests change the rounding mode and the SSE control register, then
 * restore them so that later tests run in the default environment.
 */
#include "hv_sim/sim_math.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace hv::sim {
namespace sim_math_test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");
// The NaN x86 produces for 0/0 and the like: the sign bit set.
const double kNegNaN = std::bit_cast<double>(uint64_t{0xFFF8000000000000});

// EXPECT_EQ on doubles treats 0.0 and -0.0 as equal and never matches a NaN, so the tests compare
// raw bit patterns to tell these apart.
uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// A NaN in either argument yields the other argument. On equal values the first argument wins, so
// {0.0, -0.0} gives 0.0 from both functions and {-0.0, 0.0} gives -0.0.
TEST(SimMath, MinAndMaxIgnoreNaNAndKeepTheFirstOnATie) {
  struct Case {
    double a, b, min, max;
  };
  const Case cases[] = {
      {1.0, 2.0, 1.0, 2.0},   {2.0, 1.0, 1.0, 2.0},  {kNaN, 3.0, 3.0, 3.0},   {3.0, kNaN, 3.0, 3.0},
      {kNegNaN, -4.0, -4.0, -4.0}, {-kInf, 5.0, -kInf, 5.0}, {0.0, -0.0, 0.0, 0.0}, {-0.0, 0.0, -0.0, -0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b);
    EXPECT_EQ(bits(nan_min(c.a, c.b)), bits(c.min));
    EXPECT_EQ(bits(nan_max(c.a, c.b)), bits(c.max));
  }
  // With two NaNs the result is only required to be some NaN, so the test checks isnan rather than
  // its bits.
  EXPECT_TRUE(std::isnan(nan_min(kNaN, kNaN)));
  EXPECT_TRUE(std::isnan(nan_max(kNaN, kNegNaN)));
}

// A NaN input maps to the lower bound. A NaN bound leaves that side unbounded. When lo > hi, hi is
// returned.
TEST(SimMath, ClampIsDefinedForEveryInput) {
  struct Case {
    double x, lo, hi, want;
  };
  const Case cases[] = {
      {0.5, 0.0, 1.0, 0.5},   {-3.0, -1.0, 1.0, -1.0}, {7.0, -1.0, 1.0, 1.0}, {kInf, 0.0, 1.0, 1.0},
      {-kInf, 0.0, 1.0, 0.0}, {kNaN, 0.0, 0.2, 0.0},   {kNegNaN, 5.0, 9.0, 5.0},
      {0.5, 2.0, 1.0, 1.0},  // bounds in the wrong order: the upper bound wins
      {0.5, kNaN, 1.0, 0.5},  {4.0, 0.0, kNaN, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << " in " << c.lo << ".." << c.hi);
    EXPECT_EQ(clamp(c.x, c.lo, c.hi), c.want);
  }
}

// total_less orders -0.0 before 0.0 and puts NaNs of either sign after +inf. total_cmp calls the
// two NaNs equal, so their order after sorting is unspecified and only checked with isnan.
TEST(SimMath, TotalOrderPutsEveryNaNAboveInfinity) {
  std::vector<double> values = {kNegNaN, 1.0, -0.0, kInf, 0.0, -kInf, kNaN, -2.5, 5e-324, -5e-324};
  std::sort(values.begin(), values.end(), total_less);
  const std::vector<double> want_head = {-kInf, -2.5, -5e-324, -0.0, 0.0, 5e-324, 1.0, kInf};
  for (size_t k = 0; k < want_head.size(); ++k) EXPECT_EQ(bits(values[k]), bits(want_head[k])) << k;
  EXPECT_TRUE(std::isnan(values[8]));
  EXPECT_TRUE(std::isnan(values[9]));

  EXPECT_EQ(total_cmp(kNegNaN, kNaN), std::strong_ordering::equal);
  EXPECT_EQ(total_cmp(kNegNaN, kInf), std::strong_ordering::greater);
  EXPECT_EQ(total_cmp(-0.0, 0.0), std::strong_ordering::less);
  // canonical_nan maps NaNs of either sign to one bit pattern with the sign bit clear.
  EXPECT_EQ(bits(canonical_nan(kNegNaN)), bits(canonical_nan(kNaN)));
  EXPECT_FALSE(std::signbit(canonical_nan(kNegNaN)));
}

// Conversion truncates toward zero (2.9 gives 2, -2.9 gives -2), then saturates at the target
// type's limits. Infinities saturate the same way, and NaN gives 0.
TEST(SimMath, SatCastSaturatesAndMapsNaNToZero) {
  EXPECT_EQ(sat_cast<int32_t>(kNaN), 0);
  EXPECT_EQ(sat_cast<int32_t>(kNegNaN), 0);
  EXPECT_EQ(sat_cast<int32_t>(2.9), 2);
  EXPECT_EQ(sat_cast<int32_t>(-2.9), -2);
  EXPECT_EQ(sat_cast<int32_t>(2147483647.9), 2147483647);
  EXPECT_EQ(sat_cast<int32_t>(2147483648.0), 2147483647);
  EXPECT_EQ(sat_cast<int32_t>(-2147483648.9), -2147483648);
  EXPECT_EQ(sat_cast<int32_t>(-kInf), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(sat_cast<uint8_t>(255.9), 255);
  EXPECT_EQ(sat_cast<uint8_t>(256.0), 255);
  EXPECT_EQ(sat_cast<uint8_t>(-1.5), 0);
  EXPECT_EQ(sat_cast<uint8_t>(-kInf), 0);
  EXPECT_EQ(sat_cast<uint16_t>(kInf), 65535);
  // 2^63 is the first double past INT64_MAX; the largest double below it converts exactly.
  EXPECT_EQ(sat_cast<int64_t>(9223372036854775808.0), std::numeric_limits<int64_t>::max());
  // 2^63 - 1024: doubles just below 2^63 are 1024 apart.
  EXPECT_EQ(sat_cast<int64_t>(9223372036854774784.0), int64_t{9223372036854774784});
  EXPECT_EQ(sat_cast<int64_t>(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(sat_cast<int64_t>(-1e300), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(sat_cast<uint64_t>(18446744073709551616.0), std::numeric_limits<uint64_t>::max());
  // The same case for uint64_t: 2^64 - 2048 is the largest double below 2^64.
  EXPECT_EQ(sat_cast<uint64_t>(18446744073709549568.0), uint64_t{18446744073709549568u});
  // Checking inside static_assert requires sat_cast to be usable in constant expressions. -128.5
  // truncates to -128.
  static_assert(sat_cast<int8_t>(-128.5) == -128 && sat_cast<int8_t>(127.5) == 127);
}

// These results match quat_rotate(quat_mul(a, b), v) == quat_rotate(a, quat_rotate(b, v)): b turns
// the vector first, then a. The yaw turns the nose from -Z to -X.
TEST(SimMath, BodyRotationsApplyOnTheRight) {
  const Quat yaw_left = quat_from_axis_angle({0.0, 1.0, 0.0}, kPi / 2.0);
  const Quat pitch_up = quat_from_axis_angle({1.0, 0.0, 0.0}, kPi / 2.0);
  const Vec3 nose{0.0, 0.0, -1.0};

  const Vec3 after_yaw = quat_rotate(yaw_left, nose);
  EXPECT_NEAR(after_yaw[0], -1.0, 1e-15);
  EXPECT_NEAR(after_yaw[2], 0.0, 1e-15);
  // Pitching up in the ship's own axes after a yaw points the nose at the sky...
  const Vec3 body = quat_rotate(quat_mul(yaw_left, pitch_up), nose);
  EXPECT_NEAR(body[0], 0.0, 1e-15);
  EXPECT_NEAR(body[1], 1.0, 1e-15);
  EXPECT_NEAR(body[2], 0.0, 1e-15);
  // ...while the same turn about the world's X axis leaves the yawed nose where it was.
  const Vec3 world = quat_rotate(quat_mul(pitch_up, yaw_left), nose);
  EXPECT_NEAR(world[0], -1.0, 1e-15);
  EXPECT_NEAR(world[1], 0.0, 1e-15);
}

// 3-4-12 has length 13. Rotating by the conjugate of a unit quaternion undoes the rotation.
TEST(SimMath, RotationKeepsLengthAndNormalizeMakesUnitQuaternions) {
  const Quat q = quat_normalize({0.3, -0.5, 0.7, 0.2});
  EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-15);
  const Vec3 v{3.0, -4.0, 12.0};
  EXPECT_NEAR(vlength(quat_rotate(q, v)), 13.0, 1e-12);
  const Vec3 back = quat_rotate(quat_conjugate(q), quat_rotate(q, v));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], v[k], 1e-12);
  // A degenerate quaternion is left alone rather than turned into NaN.
  EXPECT_EQ(quat_normalize({0.0, 0.0, 0.0, 0.0}), (Quat{0.0, 0.0, 0.0, 0.0}));
}

TEST(SimMath, VectorHelpers) {
  EXPECT_EQ(vcross(Vec3{1.0, 0.0, 0.0}, Vec3{0.0, 1.0, 0.0}), (Vec3{0.0, 0.0, 1.0}));
  // 4 - 10 + 18 = 12.
  EXPECT_EQ(vdot(Vec3{1.0, 2.0, 3.0}, Vec3{4.0, -5.0, 6.0}), 12.0);
  EXPECT_EQ(vnormalize_or(Vec3{0.0, 0.0, 0.0}, Vec3{0.0, 1.0, 0.0}), (Vec3{0.0, 1.0, 0.0}));
  EXPECT_EQ(vnormalize_or(Vec3{0.0, 0.0, -2.0}, Vec3{0.0, 1.0, 0.0}), (Vec3{0.0, 0.0, -1.0}));
  EXPECT_EQ(vlimit_length(Vec3{3.0, 4.0, 0.0}, 10.0), (Vec3{3.0, 4.0, 0.0}));
  // Length 5 over a limit of 2.5 halves each component.
  EXPECT_EQ(vlimit_length(Vec3{3.0, 4.0, 0.0}, 2.5), (Vec3{1.5, 2.0, 0.0}));
}

TEST(SimMath, FloatEnvironmentCheckSeesRoundingAndFlushToZero) {
  // ASSERT stops the test if the environment was already off, since the checks below rely on
  // starting from the default.
  ASSERT_TRUE(float_environment_ok());
  const int saved = std::fegetround();
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  EXPECT_FALSE(float_environment_ok());
  std::fesetround(saved);
  EXPECT_TRUE(float_environment_ok());
#if defined(__x86_64__) || defined(__i386__)
  const unsigned csr = _mm_getcsr();
  _mm_setcsr(csr | 0x8000);  // flush-to-zero
  EXPECT_FALSE(float_environment_ok());
  // Each bit is ORed into the saved value separately, so this call clears flush-to-zero and sets
  // only denormals-are-zero.
  _mm_setcsr(csr | 0x0040);  // denormals-are-zero
  EXPECT_FALSE(float_environment_ok());
  _mm_setcsr(csr);
  EXPECT_TRUE(float_environment_ok());
#endif
}

// EXPECT_DEATH runs the block in a child process, so the rounding change never reaches this
// process. The child's error output must match "round to nearest".
TEST(SimMathDeathTest, RequireFloatEnvironmentStopsTheProgram) {
  EXPECT_DEATH(
      {
        std::fesetround(FE_TOWARDZERO);
        require_float_environment();
      },
      "round to nearest");
}

}  // namespace
}  // namespace sim_math_test
}  // namespace hv::sim
