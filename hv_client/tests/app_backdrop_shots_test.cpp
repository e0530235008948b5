// The built-in backdrop pictures are what the picture maker makes from the checkout's maps. Mesa and
// libjpeg differ a little between machines, so the pictures are compared as decoded pixels within
// the goldens' tolerance rather than as bytes.
#include "golden.hpp"
#include "gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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

TEST(BackdropShots, TheMakerRendersTheBuiltInPicturesAgain) {
  const std::uint8_t ao = ao_level();  // the graphics values set it for the whole program
  rating::testing::TempDir dir;
  auto made = make_backdrop_pictures(headless(), std::filesystem::path(HV_SOURCE_DIR) / "data", dir.path());
  set_ao_level(ao);
  ASSERT_TRUE(made.has_value()) << made.error();
  for (const BackdropPictureSpec& spec : backdrop_picture_table()) {
    std::ifstream in(dir.path() / spec.name, std::ios::binary);
    const std::vector<uint8_t> fresh{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const ShotImage now = decoded(fresh);
    const ShotImage built_in = decoded(backdrop_picture_bytes(spec.name));
    ASSERT_EQ(now.width, spec.width) << spec.name;
    ASSERT_EQ(now.height, spec.height) << spec.name;
    const GoldenDiff diff = compare_to_golden(built_in, now);
    EXPECT_TRUE(diff.matches) << spec.name << " differs from the built-in picture: " << diff.loose_pixels
                              << " pixels off, worst " << diff.worst;
  }
}

}  // namespace
}  // namespace app_backdrop_shots_test
}  // namespace hv::client::test
