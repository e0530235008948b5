/*
 * Checks loading a font atlas from a PNG picture plus JSON metrics, and the text layout built on
 * it: glyph quads against the baseline, fallbacks, ellipsis cutting, aligned and tracked drawing,
 * and the errors that loading returns. Most tests pair a blank 512 x 344 picture made in memory
 * with the fixture metrics, so every position comes from the metrics alone. The figures in those
 * tests are the metrics taken at a 32 px size. The last test reads the built-in atlas instead.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hv_client/ui/context.hpp"
#include "hv_client/ui/embedded.hpp"
#include "hv_client/ui/font.hpp"

namespace hv::ui {
namespace ui_font_test {
namespace {

// A blank picture of the given form, encoded in memory.
std::vector<uint8_t> encode_png(uint32_t w, uint32_t h, int bit_depth = 8, int colour_type = PNG_COLOR_TYPE_GRAY) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here; the test is marked failed and an empty buffer is
  // returned.
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "encoding the test picture failed";
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // Each encoded chunk is appended to out instead of being written to a file.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, bit_depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // RGB has 3 samples per pixel, RGBA 4, and every other type is counted as 1.
  const int channels = colour_type == PNG_COLOR_TYPE_RGB ? 3 : colour_type == PNG_COLOR_TYPE_RGBA ? 4 : 1;
  // Each sample takes bit_depth / 8 bytes, at least 1, so a 16-bit grey row is 2 w bytes; every
  // byte holds the same value.
  std::vector<uint8_t> row(size_t{w} * channels * (bit_depth / 8 > 0 ? bit_depth / 8 : 1), 0x80);
  // The same row is written for every line, since only the picture's form matters here.
  for (uint32_t r = 0; r < h; ++r) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string fixture_metrics() {
  // The metrics are read from the directory that the HV_TEST_FIXTURES macro names.
  std::ifstream in(std::string(HV_TEST_FIXTURES) + "/ui_font_metrics.json");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

FontAtlas fixture_atlas() {
  auto a = load_font_atlas(encode_png(512, 344), fixture_metrics());
  EXPECT_TRUE(a.has_value()) << a.error();
  // On failure the test is marked failed and an empty atlas comes back, so callers still run.
  return a.value_or(FontAtlas{});
}

UiContext fixture_context() { return build_ui_context(Theme{}, {}, fixture_atlas()); }

constexpr Colour kWhite{1, 1, 1, 1};

TEST(UiFont, GlyphQuadsStandOnTheBaseline) {
  const FontAtlas atlas = fixture_atlas();
  // 0.1875 em at 32 px is the 6 px spread, which each glyph quad carries as p1 and which widens
  // its box.
  EXPECT_EQ(atlas.spread, 0.1875f);
  std::vector<UiQuad> quads;
  push_text_quads(atlas, "AB", 0, 0, 32, kWhite, quads);
  ASSERT_EQ(quads.size(), 2u);
  UiQuad a;
  a.x0 = -6, a.y0 = 3, a.x1 = 24, a.y1 = 36;  // baseline at 30, top 27 px above it, 33 px tall
  a.u0 = 30.0f / 512, a.v0 = 0, a.u1 = 60.0f / 512, a.v1 = 33.0f / 344;
  a.r = a.g = a.b = a.a = 1;
  a.kind = kQuadGlyph;
  a.p1 = 6;  // the spread in screen pixels
  EXPECT_EQ(quads[0], a);
  // The pen is at 17.28125 after A, less the 6 px spread: 11.28125.
  EXPECT_EQ(quads[1].x0, 11.28125f);  // after 'A' advances 17.28125 px
  EXPECT_EQ(quads[1].v0, 40.0f / 344);
  // Width is the sum of the advances, A's 17.28125 plus B's 0.55 em = 17.6 px; the spread does not
  // count.
  EXPECT_EQ(measure_text_width(atlas, "AB", 32), 17.28125f + 0.55f * 32);
}

TEST(UiFont, SpacesAdvanceAndUnknownCharactersDrawTheQuestionMark) {
  const FontAtlas atlas = fixture_atlas();
  std::vector<UiQuad> quads;
  push_text_quads(atlas, " A", 10, 0, 32, kWhite, quads);
  ASSERT_EQ(quads.size(), 1u);
  // The space advances 0.25390625 x 32 = 8.125 px without a quad, so A starts at 10 + 8.125 - 6.
  EXPECT_EQ(quads[0].x0, 10 + 0.25390625f * 32 - 6);

  // A Cyrillic letter, a newline and a byte that is not UTF-8 all draw '?' and advance by it.
  const Glyph q = font_glyph(atlas, '?');
  for (const std::string text : {"\xd0\x96", "\n", "\xff"}) {
    quads.clear();
    push_text_quads(atlas, text + "A", 0, 0, 32, kWhite, quads);
    ASSERT_EQ(quads.size(), 2u) << text;
    EXPECT_EQ(quads[0].u1, q.u1);
    // The '?' advances 0.4 em = 12.8 px, which puts A's quad at 12.8 - 6.
    EXPECT_EQ(quads[1].x0, 0.4f * 32 - 6);
  }
  // Without '?' an unknown character leaves a half-em gap.
  FontAtlas bare = atlas;
  bare.glyphs.erase('?');
  // Half of the 32 px em is 16.
  EXPECT_EQ(measure_text_width(bare, "\xd0\x96", 32), 16.0f);
  quads.clear();
  push_text_quads(bare, "\xd0\x96", 0, 0, 32, kWhite, quads);
  EXPECT_TRUE(quads.empty());
}

TEST(UiFont, EllipsisCutsWholeCharacters) {
  const UiContext ctx = fixture_context();
  // Advances at 32 px: A 17.28125, B 17.6, '?' (for é) 12.8, '.' 6.4.
  struct Case {
    std::string text;
    float width;
    std::string want;
  };
  // "A.." is 17.28125 + 12.8 = 30.08 px, so it fits 34 but not 30, where only ".." is left; "Aé.."
  // is 42.88 and fits 43. The ellipsis is returned even when its 12.8 px exceed the width, and
  // empty text fits a width of 0 but not -1.
  const Case cases[] = {
      {"AB", 17.28125f + 17.6f, "AB"},  // fits exactly
      {"AB", 34.0f, "A.."},
      {"A\xc3\xa9" "B", 43.0f, "A\xc3\xa9.."},
      {"A\xc3\xa9" "B", 30.0f, ".."},  // not even "A.." fits
      {"AB", 10.0f, ".."},
      {"", 0.0f, ""},
      {"", -1.0f, ".."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_text_with_ellipsis(ctx, c.text, 32, c.width), c.want) << c.text << " in " << c.width;
  }
}

TEST(UiFont, TextInARectIsCutThenAligned) {
  UiContext ctx = fixture_context();
  const UiRect r{100, 50, 43, 60};
  const float cut_width = measure_text_width(ctx.font, "A\xc3\xa9..", 32);
  // Right-aligned (1): "AéB" is cut to "Aé.." in the 43 px, then set flush with the right edge,
  // less the spread.
  draw_text_in_rect(ctx, "A\xc3\xa9" "B", r, 32, kWhite, 1, false);
  ASSERT_EQ(ctx.quads.size(), 4u);
  EXPECT_FLOAT_EQ(ctx.quads[0].x0, 100 + 43 - cut_width - 6);
  EXPECT_FLOAT_EQ(ctx.quads[0].y0, 50 + (60 - 41.5f) / 2 + 3);  // the ascent-to-descent box centred
  EXPECT_LE(100 + 43 - cut_width + cut_width, r.x + r.w);

  // -1 aligns left and 0 centres; the last argument sends the quads to the overlay list.
  draw_text_in_rect(ctx, "A", r, 32, kWhite, -1, true);
  ASSERT_EQ(ctx.overlay_quads.size(), 1u);
  EXPECT_FLOAT_EQ(ctx.overlay_quads[0].x0, 100 - 6);
  draw_text_in_rect(ctx, "A", r, 32, kWhite, 0, true);
  // Centred: the full A width of 17.28125 in 43 px leaves (43 - 17.28125) / 2 on each side.
  EXPECT_FLOAT_EQ(ctx.overlay_quads[1].x0, 100 + (43 - 17.28125f) / 2 - 6);
}

TEST(UiFont, TrackedTextSpacesEachCharacter) {
  UiContext ctx = fixture_context();
  // With no tracking the result is the plain measured width.
  EXPECT_EQ(draw_text_tracked(ctx, "AB", 0, 0, 32, kWhite, 0), measure_text_width(ctx.font, "AB", 32));
  ctx.quads.clear();
  const float w = draw_text_tracked(ctx, "A B", 0, 0, 32, kWhite, 0.25f);
  // 0.25 em is added after each of the three characters, the last one included: (0.5400390625 +
  // 0.25390625 + 0.55 + 3 x 0.25) x 32.
  EXPECT_FLOAT_EQ(w, (0.5400390625f + 0.25f + 0.25390625f + 0.25f + 0.55f + 0.25f) * 32);
  ASSERT_EQ(ctx.quads.size(), 2u);
  // The space draws no quad, so B is the second quad, after A and the space with their tracking.
  EXPECT_FLOAT_EQ(ctx.quads[1].x0, (0.5400390625f + 0.25f + 0.25390625f + 0.25f) * 32 - 6);
}

std::string metrics_with_glyph_key(const std::string& key) {
  std::string m = fixture_metrics();
  // Swaps the first quoted key "66" in the metrics for the given text, keeping the quotes.
  m.replace(m.find("\"66\""), 4, "\"" + key + "\"");
  return m;
}

TEST(UiFont, LoadingRefusesWhatDoesNotMatch) {
  const std::vector<uint8_t> good = encode_png(512, 344);
  std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  struct Case {
    std::vector<uint8_t> png;
    std::string metrics;
    std::string want;  // exact, or a prefix when it ends with ':'
  };
  // Unparsable or incomplete metrics, a non-PNG or cut-off file, a picture that is not 8-bit grey,
  // a height off by one, and glyph keys that do not read as an allowed code point each fail with
  // their own message.
  const Case cases[] = {
      {good, "{", "font metrics:"},
      {good, R"({"em_px": 32})", "font metrics:"},
      {{'n', 'o', 't'}, fixture_metrics(), "font atlas:"},
      {truncated, fixture_metrics(), "font atlas:"},
      {encode_png(512, 344, 8, PNG_COLOR_TYPE_RGB), fixture_metrics(), "font atlas must be 8-bit grey"},
      {encode_png(512, 344, 16), fixture_metrics(), "font atlas must be 8-bit grey"},
      {encode_png(512, 343), fixture_metrics(), "font atlas size does not match its metrics"},
      {good, metrics_with_glyph_key("-66"), "font metrics: bad code point -66"},
      {good, metrics_with_glyph_key("6a"), "font metrics: bad code point 6a"},
      {good, metrics_with_glyph_key("55296"), "font metrics: bad code point 55296"},
      {good, metrics_with_glyph_key("1114112"), "font metrics: bad code point 1114112"},
      {good, metrics_with_glyph_key("4294967362"), "font metrics: bad code point 4294967362"},
      {good, metrics_with_glyph_key(""), "font metrics: bad code point "},
      {good, metrics_with_glyph_key("+"), "font metrics: bad code point +"},
  };
  for (const Case& c : cases) {
    auto a = load_font_atlas(c.png, c.metrics);
    ASSERT_FALSE(a.has_value()) << c.want;
    // A want ending in ':' is checked as a prefix followed by a space, so only the start of the
    // message is compared.
    if (c.want.ends_with(':')) {
      EXPECT_TRUE(a.error().starts_with(c.want + " ")) << a.error();
    } else {
      EXPECT_EQ(a.error(), c.want);
    }
  }
  // A leading plus sign before the digits is read.
  auto plus = load_font_atlas(good, metrics_with_glyph_key("+67"));
  ASSERT_TRUE(plus.has_value()) << plus.error();
  // "+" alone is refused, but "+67" reads as 67.
  EXPECT_TRUE(plus->glyphs.contains(67));
}

TEST(UiFont, BuiltInAtlasHoldsTheInterfaceCharacters) {
  const FontAtlas& atlas = shared_font_atlas();
  EXPECT_EQ(atlas.glyphs.size(), 180u);
  EXPECT_EQ(atlas.pixels.size(), size_t{atlas.width} * atlas.height);
  size_t blank = 0;
  for (const auto& [cp, g] : atlas.glyphs) {
    // Only the blank code points 32, 160 and 173 may have zero width.
    if (g.w_em == 0) {
      ++blank;
      EXPECT_TRUE(cp == 32 || cp == 160 || cp == 173) << cp;
    }
    EXPECT_LE(g.u1, 1.0f);
    EXPECT_LE(g.v1, 1.0f);
  }
  // Exactly three blank glyphs.
  EXPECT_EQ(blank, 3u);
  // The distance field sits at half-grey on the outline: the atlas is neither empty nor solid.
  size_t inside = 0;
  for (const uint8_t p : atlas.pixels) inside += p >= 128;
  // More than 2% and fewer than half of the pixels are at 128 or above.
  EXPECT_GT(inside, atlas.pixels.size() / 50);
  EXPECT_LT(inside, atlas.pixels.size() / 2);
}

}  // namespace
}  // namespace ui_font_test
}  // namespace hv::ui
