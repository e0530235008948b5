// Golden pictures for GPU tests. A read-back matches its committed PNG when every channel is within
// 2/255, but for at most 0.1 % of pixels, which may be off by up to 16/255 (rasterisers differ a
// little at edges). A mismatch leaves the actual picture and a difference picture in the build
// folder. HV_UPDATE_GOLDENS=1 rewrites the goldens instead; look at each new one before committing.
#pragma once

#include "hv_client/shot/shot.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace hv::client::test {

struct GoldenDiff {
  uint64_t loose_pixels = 0;  // pixels off by more than 2/255 in some channel
  int worst = 0;              // the largest channel difference
  bool matches = false;
};

GoldenDiff compare_to_golden(const ShotImage& golden, const ShotImage& actual);
std::optional<ShotImage> load_png(const std::string& path);
::testing::AssertionResult matches_golden(std::string_view name, const ShotImage& actual);

}  // namespace hv::client::test
