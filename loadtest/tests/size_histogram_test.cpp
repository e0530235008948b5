// The snapshot size histogram the load client reports from: quantiles to within one 16-byte bucket,
// never above the largest size seen, merged histograms as one.
#include <gtest/gtest.h>

#include "loadtest/load_pilot.hpp"

namespace hv::load {
namespace size_histogram_test {
namespace {

TEST(SizeHistogram, QuantilesMeanAndMerge) {
  SizeHistogram a, b;
  EXPECT_EQ(a.quantile(0.99), 0u);
  for (std::uint32_t s = 1; s <= 1000; ++s) (s % 2 ? a : b).add(s);
  b.add(100000);  // beyond the last bucket
  a.merge(b);
  EXPECT_EQ(a.count(), 1001u);
  EXPECT_EQ(a.max(), 100000u);
  struct Case {
    double p;
    std::uint32_t at_least, at_most;
  };
  for (const Case c : {Case{0.5, 501, 511 + 16}, Case{0.99, 991, 991 + 16}, Case{1.0, 100000, 100000}}) {
    EXPECT_GE(a.quantile(c.p), c.at_least) << c.p;
    EXPECT_LE(a.quantile(c.p), c.at_most) << c.p;
  }
  EXPECT_NEAR(a.mean(), (500500.0 + 100000.0) / 1001.0, 1e-9);
  SizeHistogram one;
  one.add(7);
  EXPECT_EQ(one.quantile(0.5), 7u);  // the bucket's end is cut to the largest size
}

}  // namespace
}  // namespace size_histogram_test
}  // namespace hv::load
