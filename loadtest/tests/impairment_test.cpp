// The impaired path on a simulated clock: its rates, delays, overtaking, blackouts and its cap.
#include "loadtest/impairment.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace hv::load {
namespace impairment_test {
namespace {

using namespace std::chrono_literals;

// Packs the low 24 bits of n little-endian, e.g. 258 gives {2, 1, 0}; number_of reverses it, so
// all 10,000 numbers round-trip.
std::vector<std::uint8_t> numbered(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16)};
}
std::uint32_t number_of(const std::vector<std::uint8_t>& d) { return d[0] | d[1] << 8 | d[2] << 16; }

// 10,000 datagrams, one a millisecond, through a path; what came out, in order.
std::vector<std::uint32_t> run(const Impairment& m, std::uint64_t seed, PathCounters* counters = nullptr) {
  // Each millisecond pushes one datagram, then collects what is due at that moment; the final
  // take_due at 100 s drains everything still held, so the result lists every delivery in release
  // order.
  ImpairedPath path(m, seed);
  std::vector<std::vector<std::uint8_t>> out;
  for (std::uint32_t i = 0; i < 10000; ++i) {
    path.push(Time(1ms * i), numbered(i));
    path.take_due(Time(1ms * i), out);
  }
  path.take_due(Time(100s), out);
  if (counters) *counters = path.counters();
  std::vector<std::uint32_t> numbers;
  for (const auto& d : out) numbers.push_back(number_of(d));
  return numbers;
}

TEST(ImpairedPath, RatesOfLossDuplicationAndReordering) {
  const Impairment m{.loss = 0.2, .duplicate = 0.05, .reorder = 0.1, .delay = 30ms, .jitter = 5ms};
  PathCounters c;
  const auto numbers = run(m, 7, &c);
  EXPECT_NEAR(static_cast<double>(c.lost) / 10000.0, 0.2, 0.02);
  // Duplication and reordering are measured against 8,000, the roughly 80 % of datagrams expected
  // to survive 20 % loss.
  EXPECT_NEAR(static_cast<double>(c.duplicated) / 8000.0, 0.05, 0.015);
  EXPECT_NEAR(static_cast<double>(c.reordered) / 8000.0, 0.1, 0.02);
  EXPECT_EQ(c.delivered, numbers.size());
  EXPECT_EQ(c.entered, 10000u);
  std::size_t overtaken = 0;
  // Counts adjacent pairs where a higher number came out before a lower one.
  for (std::size_t i = 1; i < numbers.size(); ++i) overtaken += numbers[i] < numbers[i - 1];
  EXPECT_GT(overtaken, 500u);
  // The same seed gives the same run; another seed another.
  EXPECT_EQ(run(m, 7), numbers);
  EXPECT_NE(run(m, 8), numbers);
}

TEST(ImpairedPath, CleanPathKeepsOrderAndDelay) {
  // With a 25 ms delay and nothing else, datagrams pushed at 0 and 1 ms are due at 25 and 26 ms:
  // nothing by 24 ms, next_due is 25 ms, and by 26 ms both are out in order.
  ImpairedPath path(Impairment{.delay = 25ms}, 1);
  std::vector<std::vector<std::uint8_t>> out;
  path.push(Time(0), numbered(1));
  path.push(Time(1ms), numbered(2));
  path.take_due(Time(24ms), out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(path.next_due(), Time(25ms));
  path.take_due(Time(26ms), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(number_of(out[0]), 1u);
  EXPECT_EQ(number_of(out[1]), 2u);
  EXPECT_EQ(path.held_bytes(), 0u);
}

TEST(ImpairedPath, BlackoutsDropEverythingInTheirWindow) {
  PathCounters c;
  // A 1,000 ms period with 200 ms windows over 10,000 ms of one-a-millisecond traffic drops 10 ×
  // 200 = 2,000. Each survivor's number mod 1,000 is at least 200, so the windows begin at each
  // whole second from 0.
  const auto numbers = run(Impairment{.blackout_every = 1000ms, .blackout_length = 200ms}, 3, &c);
  EXPECT_EQ(c.blacked_out, 2000u);
  for (const auto n : numbers) EXPECT_GE(n % 1000, 200u) << n;
}

TEST(ImpairedPath, AFloodStopsAtTheCap) {
  // The 10 s delay lets nothing leave during the flood: 12,000,000 bytes arrive at time 0, and the
  // cap must turn some away.
  ImpairedPath path(Impairment{.delay = 10s}, 1);
  const std::vector<std::uint8_t> big(1200, 0xAB);
  for (int i = 0; i < 10000; ++i) path.push(Time(0), big);
  EXPECT_LE(path.held_bytes(), ImpairedPath::kMaxHeldBytes);
  EXPECT_GT(path.counters().overflowed, 0u);
}

TEST(ImpairedPath, RefusesSettingsThatMakeNoSense) {
  EXPECT_TRUE(check_impairment(Impairment{.loss = 0.3, .blackout_every = 10s, .blackout_length = 1s}));
  // Each bad case breaks one rule: a probability above 1, a NaN, a negative probability, a
  // negative delay, a blackout as long as its period.
  for (const Impairment& bad : {Impairment{.loss = 1.5}, Impairment{.duplicate = std::nan("")},
                                Impairment{.reorder = -0.1}, Impairment{.delay = Time(-1)},
                                Impairment{.blackout_every = 1s, .blackout_length = 1s}})
    EXPECT_FALSE(check_impairment(bad));
}

}  // namespace
}  // namespace impairment_test
}  // namespace hv::load
