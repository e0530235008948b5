/*
 * Checks the shot helpers outside a full scene: reading the GPU back-end list from its environment
 * variable, and getting no headless device when only absent back ends are allowed. It also covers
 * resizing and converting RGBA pixels, writing and reading PNG files in a per-test temporary
 * folder, and the tolerance of the golden-image comparison. Each test feeds small hand-built
 * pictures or strings and checks exact bytes or flags.
 */
#include "golden.hpp"
#include "hv_client/shot/shot.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace hv::client::test {
namespace shot_tests {
namespace {

using gpu::Backends;

// Entries are comma separated, trimmed of ASCII and Unicode blanks, and matched without regard to
// case, with aliases such as OpenGL, vk and d3d12. Unknown and empty entries are skipped. When
// nothing known remains, or the value is unset, empty, has a blank inside a name, or is not UTF-8,
// every back end is allowed.
TEST(GpuBackends, VariableNamesBackEndsOrFallsBackToAll) {
  struct Case {
    const char* value;
    uint32_t bits;
  };
  const Case cases[] = {
      {" vulkan , gl ", Backends::kVulkan | Backends::kGl},
      {"GL", Backends::kGl},
      {"OpenGL", Backends::kGl},
      {"vk,Metal,d3d12", Backends::kVulkan | Backends::kMetal | Backends::kDx12},
      {"\xC2\xA0gl\xE3\x80\x80", Backends::kGl},  // Unicode blanks trimmed too
      {"dx12,,nonsense", Backends::kDx12},
      {",,,", Backends::all().bits},
      {"nonsense, quantum", Backends::all().bits},
      {"", Backends::all().bits},
      {"g l", Backends::all().bits},
      {"gl\xFF", Backends::all().bits},  // not UTF-8: as if unset
      {nullptr, Backends::all().bits},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_gpu_backends(c.value).bits, c.bits) << (c.value ? c.value : "(unset)");
  }
}

// The old value is copied before setenv, since the pointer getenv returned need not survive it. It
// is restored or removed afterwards, so later tests see the environment they started with.
TEST(GpuBackends, OnlyBackEndsWeLackLeaveNoHeadlessDevice) {
  const char* old = std::getenv(kGpuBackendsVariable);
  const std::string saved = old ? old : "";
  setenv(kGpuBackendsVariable, "vulkan", 1);
  EXPECT_FALSE(create_headless_device().has_value());
  if (old) {
    setenv(kGpuBackendsVariable, saved.c_str(), 1);
  } else {
    unsetenv(kGpuBackendsVariable);
  }
}

ShotImage image(uint32_t w, uint32_t h, std::vector<uint8_t> rgba) { return {std::move(rgba), w, h}; }

TEST(Downscale, AveragesWhenShrinkingAndRepeatsWhenGrowing) {
  // 4x4 whose 2x2 blocks hold distinct values; the red channel varies inside each block.
  std::vector<uint8_t> src;
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      const uint8_t block = static_cast<uint8_t>((y / 2) * 2 + x / 2);
      src.insert(src.end(), {static_cast<uint8_t>(block * 40 + (x % 2) * 10 + (y % 2) * 5), block, 7, 255});
    }
  }
  const auto four = image(4, 4, src);
  // Block sums of red: 4*b*40 + 10+10 + 5+5 -> b*40 + 7 (30/4 truncates to 7).
  EXPECT_EQ(downscale_rgba(four, 2, 2).rgba,
            (std::vector<uint8_t>{7, 0, 7, 255, 47, 1, 7, 255, 87, 2, 7, 255, 127, 3, 7, 255}));
  // A 0 by 0 target still yields one pixel, averaging all sixteen.
  const auto one = downscale_rgba(four, 0, 0);
  EXPECT_EQ(one.width, 1u);
  EXPECT_EQ(one.height, 1u);
  // Red: (16*60 + 8*10 + 8*5) / 16 = 67; green: (4*(0+1+2+3)) / 16 = 1.
  EXPECT_EQ(one.rgba, (std::vector<uint8_t>{67, 1, 7, 255}));
  // Growing repeats the single source pixel into all nine target pixels, alpha included.
  const auto grown = downscale_rgba(image(1, 1, {9, 8, 7, 6}), 3, 3);
  EXPECT_EQ(grown.rgba.size(), 36u);
  for (size_t i = 0; i < 36; i += 4) EXPECT_EQ(std::vector<uint8_t>(grown.rgba.begin() + i, grown.rgba.begin() + i + 4),
                                               (std::vector<uint8_t>{9, 8, 7, 6}));
  // Uneven ratios: 3 columns into 2 take [0,1) and [1,3).
  EXPECT_EQ(downscale_rgba(image(3, 1, {0, 0, 0, 0, 10, 10, 10, 10, 21, 21, 21, 21}), 2, 1).rgba,
            (std::vector<uint8_t>{0, 0, 0, 0, 15, 15, 15, 15}));
}

// Drops every fourth byte, the alpha.
TEST(Downscale, RgbKeepsTheFirstThreeBytes) {
  EXPECT_EQ(rgba_to_rgb(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}), (std::vector<uint8_t>{1, 2, 3, 5, 6, 7}));
}

// Each test gets its own folder, named by process id, random seed and fixture address, so
// concurrent runs do not collide. TearDown deletes it with everything written there.
class PngFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("hv_png_" + std::to_string(::getpid()) + "_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(PngFile, RoundTripsRgbaExactly) {
  std::vector<uint8_t> rgba(5 * 3 * 4);
  // i * 37 wraps at 256, so every byte varies, alpha included, and an exact round trip shows that
  // no channel is altered.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 37);
  const auto path = (dir_ / "shot.png").string();
  ASSERT_TRUE(save_png(path, image(5, 3, rgba)).has_value());
  auto back = load_png(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->width, 5u);
  EXPECT_EQ(back->height, 3u);
  EXPECT_EQ(back->rgba, rgba);
  // Overwriting truncates: a smaller picture reads back whole.
  ASSERT_TRUE(save_png(path, image(1, 1, {1, 2, 3, 4})).has_value());
  EXPECT_EQ(load_png(path)->rgba, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(PngFile, MissingFolderNamesThePathAndCreatesNothing) {
  const auto path = (dir_ / "missing" / "shot.png").string();
  auto r = save_png(path, image(1, 1, {0, 0, 0, 255}));
  ASSERT_FALSE(r.has_value());
  // The error is the path followed by the system's message, and the missing folder is not created.
  EXPECT_EQ(r.error(), path + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

// A 2 by 2 picture needs 16 bytes; with only 4, the save fails and leaves no file.
TEST_F(PngFile, PictureShorterThanItsSizeIsRefusedBeforeWriting) {
  const auto path = (dir_ / "short.png").string();
  EXPECT_FALSE(save_png(path, image(2, 2, {1, 2, 3, 4})).has_value());
  EXPECT_FALSE(std::filesystem::exists(path));
}

// On 1000 pixels, any number of them may differ by up to 2. One pixel, at most 0.1 %, may differ
// by up to 16. A difference of 17, or two pixels past 2, fails. Swapped dimensions with the same
// bytes fail too.
TEST(GoldenKit, ToleratesSmallAndRareDifferencesOnly) {
  const ShotImage base = image(40, 25, std::vector<uint8_t>(40 * 25 * 4, 100));  // 1000 pixels
  auto with = [&](std::initializer_list<std::pair<size_t, int>> changes) {
    ShotImage a = base;
    // Only the green channel of each listed pixel changes.
    for (auto [pixel, delta] : changes) a.rgba[pixel * 4 + 1] = static_cast<uint8_t>(100 + delta);
    return compare_to_golden(base, a).matches;
  };
  EXPECT_TRUE(with({}));
  EXPECT_TRUE(with({{0, 2}, {1, -2}, {2, 2}}));  // within 2: as many as there are
  EXPECT_TRUE(with({{5, 16}}));                  // one pixel in 1000 may be off by 16
  EXPECT_FALSE(with({{5, 17}}));
  EXPECT_FALSE(with({{5, 3}, {6, 3}}));  // two in 1000 is more than 0.1 %
  EXPECT_FALSE(compare_to_golden(base, image(25, 40, base.rgba)).matches);
}

}  // namespace
}  // namespace shot_tests
}  // namespace hv::client::test
