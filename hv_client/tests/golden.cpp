/*
 * Checks rendered screenshots against stored PNG goldens. Images are read through libpng's
 * simplified API as RGBA, and compare_to_golden scores each pixel by its largest channel
 * difference. On a mismatch the actual image and an amplified diff are written to the
 * HV_GOLDEN_OUT directory for inspection. With HV_UPDATE_GOLDENS set to 1, matches_golden rewrites
 * the golden instead of comparing.
 */
#include "golden.hpp"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace hv::client::test {

GoldenDiff compare_to_golden(const ShotImage& golden, const ShotImage& actual) {
  GoldenDiff d;
  // A size mismatch is scored as the worst possible: every actual pixel counts as loose.
  if (golden.width != actual.width || golden.height != actual.height || golden.rgba.size() != actual.rgba.size()) {
    d.worst = 255;
    d.loose_pixels = uint64_t{actual.width} * actual.height;
    return d;
  }
  for (size_t i = 0; i < golden.rgba.size(); i += 4) {
    int px = 0;
    // Each pixel's score is its largest difference over R, G, B and alpha.
    for (size_t c = 0; c < 4; ++c) px = std::max(px, std::abs(int{golden.rgba[i + c]} - int{actual.rgba[i + c]}));
    d.worst = std::max(d.worst, px);
    if (px > 2) ++d.loose_pixels;
  }
  const uint64_t pixels = golden.rgba.size() / 4;
  // A pass needs no channel off by more than 16 and at most one pixel in 1000 off by more than 2;
  // a 1920×1080 shot may have 2073 such pixels.
  d.matches = d.worst <= 16 && d.loose_pixels * 1000 <= pixels;
  return d;
}

std::optional<ShotImage> load_png(const std::string& path) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return std::nullopt;
  // Asking for RGBA makes libpng convert any stored format, so the buffer is always 4 bytes per
  // pixel.
  img.format = PNG_FORMAT_RGBA;
  ShotImage out;
  out.width = img.width;
  out.height = img.height;
  out.rgba.resize(PNG_IMAGE_SIZE(img));
  // A row stride of 0 lets libpng compute the packed stride itself.
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&img);
    return std::nullopt;
  }
  return out;
}

::testing::AssertionResult matches_golden(std::string_view name, const ShotImage& actual) {
  const std::string golden_path = std::string(HV_SOURCE_DIR) + "/hv_client/tests/goldens/" + std::string(name) + ".png";
  // Only the exact value "1" triggers a rewrite.
  if (const char* update = std::getenv("HV_UPDATE_GOLDENS"); update && std::string_view(update) == "1") {
    if (auto r = save_png(golden_path, actual); !r) return ::testing::AssertionFailure() << r.error();
    std::fprintf(stderr, "golden rewritten: %s (look at it before committing)\n", golden_path.c_str());
    return ::testing::AssertionSuccess();
  }
  auto golden = load_png(golden_path);
  if (!golden) return ::testing::AssertionFailure() << "no readable golden " << golden_path;
  const GoldenDiff d = compare_to_golden(*golden, actual);
  if (d.matches) return ::testing::AssertionSuccess();
  const std::filesystem::path out_dir = HV_GOLDEN_OUT;
  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  const std::string actual_path = (out_dir / (std::string(name) + ".actual.png")).string();
  const std::string diff_path = (out_dir / (std::string(name) + ".diff.png")).string();
  (void)save_png(actual_path, actual);
  // A diff is drawn only when the sizes agree; otherwise only the actual image is written.
  if (golden->width == actual.width && golden->height == actual.height) {
    // Differences scaled up so one step in 255 is visible; opaque so viewers show it.
    ShotImage diff = actual;
    for (size_t i = 0; i < diff.rgba.size(); i += 4) {
      for (size_t c = 0; c < 3; ++c) {
        // Differences are multiplied by 8 and capped at 255, so 32 or more saturates.
        diff.rgba[i + c] = static_cast<uint8_t>(std::min(255, 8 * std::abs(int{golden->rgba[i + c]} - int{actual.rgba[i + c]})));
      }
      diff.rgba[i + 3] = 255;
    }
    (void)save_png(diff_path, diff);
  }
  return ::testing::AssertionFailure() << name << ": " << d.loose_pixels << " pixels off by more than 2, worst "
                                       << d.worst << "; wrote " << actual_path << " and " << diff_path
                                       << " (golden " << golden->width << "x" << golden->height << ", actual "
                                       << actual.width << "x" << actual.height << ")";
}

}  // namespace hv::client::test
