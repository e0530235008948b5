/*
 * Checks the PNG reader. Pictures are built in memory with libpng and passed to decode_png_rgba,
 * which returns 8-bit RGB widened to RGBA and 8-bit RGBA unchanged, and returns nothing for other
 * colour types, other depths or damaged files. read_png is given a header edited by hand to show
 * its size check and what its error reports. Every entry of the built-in picture table is decoded
 * and checked against its listed size and its mask shape.
 */
#include "hv_client/render/ui_pass.hpp"
#include "hv_client/ui/picture.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace hv::ui {
namespace ui_picture_test {
namespace {

// A PNG in memory of any kind libpng writes, so the reader sees every colour type and depth.
std::vector<std::byte> encode(uint32_t w, uint32_t h, int colour_type, int bit_depth, const std::vector<uint8_t>& pixels,
                              bool interlaced = false) {
  // libpng reports errors by longjmp back to this setjmp, where the write struct is freed and an
  // empty buffer is returned.
  std::vector<std::byte> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "encoding the test picture failed";
    return {};
  }
  // The write callback finds out through the io pointer and appends each chunk libpng produces; no
  // flush function is given.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* v = static_cast<std::vector<std::byte>*>(png_get_io_ptr(p));
        const auto* b = reinterpret_cast<const std::byte*>(data);
        v->insert(v->end(), b, b + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, bit_depth, colour_type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A palette image needs its PLTE chunk before png_write_info; two entries cover the 1-bit case.
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[2] = {{0, 0, 0}, {255, 0, 0}};
    png_set_PLTE(png, info, palette, 2);
  }
  png_write_info(png, info);
  // The row stride is the buffer size divided by the height, so pixels must hold exactly h packed
  // rows: 2 x 2 RGB at 8 bits gives 12 / 2 = 6 bytes a row.
  const size_t row = pixels.size() / h;
  std::vector<png_bytep> rows(h);
  for (uint32_t y = 0; y < h; ++y) rows[y] = const_cast<png_bytep>(pixels.data() + y * row);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(Picture, RgbGainsOpaqueAlphaAndRgbaIsTakenAsIs) {
  const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // An Adam7-interlaced file must decode to the same pixels as a plain one.
  for (const bool interlaced : {false, true}) {
    const auto p = decode_png_rgba(encode(2, 2, PNG_COLOR_TYPE_RGB, 8, rgb, interlaced));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->width, 2u);
    EXPECT_EQ(p->height, 2u);
    EXPECT_EQ(p->pixels, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
  }
  const std::vector<uint8_t> rgba = {9, 8, 7, 0, 6, 5, 4, 128, 3, 2, 1, 255};
  const auto p = decode_png_rgba(encode(3, 1, PNG_COLOR_TYPE_RGBA, 8, rgba));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->pixels, rgba);
  // The raw converter turns each three bytes into one opaque pixel; the fourth byte makes no whole
  // triple and is left out.
  EXPECT_EQ(png_pixels_to_rgba(std::vector<uint8_t>{1, 2, 3, 4}), (std::vector<uint8_t>{1, 2, 3, 255}));
}

TEST(Picture, OtherKindsAndDamagedFilesGiveNothing) {
  struct Case {
    const char* what;
    std::vector<std::byte> file;
  };
  std::vector<Case> cases = {
      {"grey", encode(2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 255})},
      {"grey with alpha", encode(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {9, 255})},
      {"palette", encode(8, 1, PNG_COLOR_TYPE_PALETTE, 1, {0x5A})},
      {"16-bit rgba", encode(1, 1, PNG_COLOR_TYPE_RGBA, 16, {1, 2, 3, 4, 5, 6, 7, 8})},
      {"empty", {}},
      {"not a png", std::vector<std::byte>(64, std::byte{'x'})},
  };
  auto whole = encode(4, 4, PNG_COLOR_TYPE_RGBA, 8, std::vector<uint8_t>(64, 7));
  // Half of a valid file ends inside its image data, so the reader fails part-way through rather
  // than at the signature.
  cases.push_back({"cut short", std::vector<std::byte>(whole.begin(), whole.begin() + whole.size() / 2)});
  for (const Case& c : cases) EXPECT_FALSE(decode_png_rgba(c.file).has_value()) << c.what;
}

TEST(Picture, AHeaderPromisingMoreThanTheFileCanHoldIsRefusedBeforeReading) {
  // 8000 x 8000 RGBA would be 256 MB of rows; the file holds a few hundred bytes.
  auto small = encode(1, 1, PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4});
  // IHDR starts at byte 16: width and height, big-endian, then the chunk's CRC at 29..32.
  const uint8_t side[4] = {0, 0, 0x1F, 0x40};
  std::memcpy(&small[16], side, 4);
  std::memcpy(&small[20], side, 4);
  // A chunk CRC covers the four type bytes and the data, here 4 + 13 bytes from offset 12, so the
  // edited header still passes its checksum and only the size rule can refuse it.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(&small[12]), 17));
  const uint8_t crc_bytes[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  std::memcpy(&small[29], crc_bytes, 4);
  auto image = read_png(small);
  ASSERT_FALSE(image.has_value());
  // The error keeps the header it read, with the 8000 width, and its refused flag stays false for
  // this case.
  EXPECT_FALSE(image.error().refused);
  EXPECT_EQ(image.error().header.width, 8000u);
  EXPECT_EQ(image.error().message, "image is larger than its compressed data can hold");
}

TEST(Picture, EveryBuiltInPictureDecodesAtItsSize) {
  const auto table = client::ui_picture_table();
  ASSERT_EQ(table.size(), 14u);
  EXPECT_EQ(table[0].name, "hv_mark");
  for (const auto& spec : table) {
    const auto p = decode_png_rgba(client::ui_picture_png(spec.name));
    ASSERT_TRUE(p.has_value()) << spec.name;
    EXPECT_EQ(p->width, spec.width) << spec.name;
    EXPECT_EQ(p->height, spec.height) << spec.name;
    // Icons are masks: some pixels covered, some clear.
    size_t opaque = 0, clear = 0;
    // Alpha is every fourth byte, starting at index 3.
    for (size_t i = 3; i < p->pixels.size(); i += 4) {
      opaque += p->pixels[i] == 255;
      clear += p->pixels[i] == 0;
    }
    EXPECT_GT(opaque, 1000u) << spec.name;
    EXPECT_GT(clear, 1000u) << spec.name;
  }
  // An unknown name gives an empty buffer, not a picture.
  EXPECT_TRUE(client::ui_picture_png("icon_nothing").empty());
}

}  // namespace
}  // namespace ui_picture_test
}  // namespace hv::ui
