// The built-in backdrop pictures are what the picture maker makes from the checkout's maps. JPEG
// cannot say that: its quantisation turns a change of a level or two into whole 8 x 8 blocks off by
// up to 20 levels, so two encodings of pictures the goldens' rule holds equal may differ far more
// than the picture did. So each picture is checked twice over: as drawn, against its golden by the
// goldens' rule; and as encoded, the maker's file and the built-in one each decode to within
// JPEG's own error of the picture they were made from.
#include "golden.hpp"
#include "gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "hv_client/capture/backdrop_shots.hpp"
#include "hv_client/render/backdrop.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/ui/jpeg.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client::test {
namespace app_backdrop_shots_test {
namespace {

ShotImage decoded(std::span<const uint8_t> jpeg) {
  auto picture = ui::decode_jpeg_rgba(jpeg);
  if (!picture) return {};
  return {std::move(picture->pixels), picture->width, picture->height};
}

TEST(BackdropShots, EveryShotIsABuiltInPictureOnce) {
  std::vector<std::string_view> names;
  for (const BackdropShot& s : backdrop_shots()) names.emplace_back(s.name);
  std::vector<std::string_view> table;
  for (const BackdropPictureSpec& s : backdrop_picture_table()) table.push_back(s.name);
  std::sort(names.begin(), names.end());
  std::sort(table.begin(), table.end());
  EXPECT_EQ(names, table);
}

// How far a decoded JPEG lies from the picture it was encoded from.
struct JpegError {
  double mean = 0.0;    // mean absolute difference, over every colour channel of every pixel
  int block_worst = 0;  // the largest difference of an 8 x 8 block's mean, per channel, rounded
};

JpegError jpeg_error(const ShotImage& source, const ShotImage& decoded) {
  JpegError e;
  if (source.width != decoded.width || source.height != decoded.height || source.rgba.size() != decoded.rgba.size()) {
    return {255.0, 255};
  }
  uint64_t sum = 0;
  for (size_t i = 0; i < source.rgba.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) sum += static_cast<uint64_t>(std::abs(int{source.rgba[i + c]} - int{decoded.rgba[i + c]}));
  }
  e.mean = static_cast<double>(sum) / (3.0 * static_cast<double>(source.rgba.size() / 4));
  // The blocks' means are what JPEG keeps best (the quantised DC term): a picture that changed
  // shows here, however the encoder spread its error inside a block.
  for (uint32_t by = 0; by + 8 <= source.height; by += 8) {
    for (uint32_t bx = 0; bx + 8 <= source.width; bx += 8) {
      std::array<int, 3> diff{};
      for (uint32_t y = by; y < by + 8; ++y) {
        for (uint32_t x = bx; x < bx + 8; ++x) {
          const size_t i = (size_t{y} * source.width + x) * 4;
          for (size_t c = 0; c < 3; ++c) diff[c] += int{decoded.rgba[i + c]} - int{source.rgba[i + c]};
        }
      }
      for (int d : diff) e.block_worst = std::max(e.block_worst, (std::abs(d) + 32) / 64);
    }
  }
  return e;
}

// JPEG's own error at the built-in quality, with room for another machine's libjpeg: the thirteen
// pictures measured a mean of 0.88-1.98 levels and blocks' means within 3-4 levels, the built-in
// files and fresh encodings alike.
::testing::AssertionResult within_jpeg_error(std::string_view what, const ShotImage& source, const ShotImage& decoded) {
  const JpegError e = jpeg_error(source, decoded);
  if (e.mean <= 3.0 && e.block_worst <= 6) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << ": mean difference " << e.mean << ", an 8 x 8 block's mean off by "
                                       << e.block_worst;
}

TEST(BackdropShots, TheMakerRendersTheBuiltInPicturesAgain) {
  const std::uint8_t ao = ao_level();  // the graphics values set it for the whole program
  rating::testing::TempDir dir;
  std::map<std::string, ShotImage, std::less<>> drawn;
  auto made = make_backdrop_pictures(headless(), std::filesystem::path(HV_SOURCE_DIR) / "data", dir.path(), {},
                                     nullptr, [&](const BackdropShot& shot, const ShotImage& image) {
                                       drawn.insert_or_assign(std::string(shot.name), image);
                                     });
  set_ao_level(ao);
  ASSERT_TRUE(made.has_value()) << made.error();
  for (const BackdropPictureSpec& spec : backdrop_picture_table()) {
    const auto it = drawn.find(spec.name);
    ASSERT_NE(it, drawn.end()) << spec.name;
    const ShotImage& picture = it->second;
    ASSERT_EQ(picture.width, spec.width) << spec.name;
    ASSERT_EQ(picture.height, spec.height) << spec.name;
    const std::string stem = std::filesystem::path(spec.name).stem().string();
    EXPECT_TRUE(matches_golden("backdrop_" + stem, picture));

    std::ifstream in(dir.path() / spec.name, std::ios::binary);
    const std::vector<uint8_t> fresh{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(within_jpeg_error(std::string(spec.name) + " as written", picture, decoded(fresh)));
    const auto golden = load_png(std::string(HV_SOURCE_DIR) + "/hv_client/tests/goldens/backdrop_" + stem + ".png");
    ASSERT_TRUE(golden) << spec.name;
    EXPECT_TRUE(within_jpeg_error(std::string(spec.name) + " as built in, against its golden", *golden,
                                  decoded(backdrop_picture_bytes(spec.name))));
  }
}

// The JPEG check tells a different picture from an encoding of the same one.
TEST(BackdropShots, AnotherPictureIsNotWithinJpegError) {
  const ShotImage map_arena = decoded(backdrop_picture_bytes("map_arena.jpg"));
  const ShotImage the_seam_rift = decoded(backdrop_picture_bytes("map_the_seam_rift.jpg"));
  ASSERT_EQ(map_arena.width, the_seam_rift.width);
  EXPECT_TRUE(within_jpeg_error("itself", map_arena, map_arena));
  EXPECT_FALSE(within_jpeg_error("another map", map_arena, the_seam_rift));
  ShotImage brighter = map_arena;
  for (size_t i = 0; i < brighter.rgba.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) brighter.rgba[i + c] = static_cast<uint8_t>(std::min(255, brighter.rgba[i + c] + 8));
  }
  EXPECT_FALSE(within_jpeg_error("eight levels brighter", map_arena, brighter));
}

}  // namespace
}  // namespace app_backdrop_shots_test
}  // namespace hv::client::test
