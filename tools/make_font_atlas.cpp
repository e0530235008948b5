// Bakes the interface font: a single-channel distance-field atlas of Rajdhani Medium with the
// metrics document that places every glyph.
//
//   make_font_atlas <Rajdhani-Medium.ttf> <atlas.png> <metrics.json>
//
// The typeface is not in Debian; the npm package @expo-google-fonts/rajdhani ships it (SIL Open
// Font License 1.1, the licence text is data/font/OFL.txt). To rebake the committed atlas:
//
//   npm pack @expo-google-fonts/rajdhani && tar xzf expo-google-fonts-rajdhani-*.tgz
//   build/tools/make_font_atlas package/500Medium/Rajdhani_500Medium.ttf
//       data/font/rajdhani_medium_atlas.png data/font/rajdhani_medium_atlas.json
//
// (one command line).
//
// Only this tool reads the TTF; the game reads the atlas and its metrics, built into the client,
// and takes every size from the metrics. The same font file gives the same bytes every time.
#include <png.h>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hv_json/writer.hpp"

namespace {

// 32 atlas pixels per em with a 6-pixel spread keeps the outline crisp from 12 px text up to
// large titles while the whole Latin-1 set fits one small picture.
constexpr int kEmPx = 32;
constexpr int kSpreadPx = 6;
constexpr int kAtlasW = 512;
constexpr int kGapPx = 1;  // between cells, so that filtering never reads a neighbour
constexpr uint64_t kMaxFontBytes = 16u << 20;

// Printable ASCII and the Latin-1 letters and signs the interface texts use.
std::vector<uint32_t> code_points() {
  std::vector<uint32_t> cps;
  auto range = [&](uint32_t a, uint32_t b) {
    for (uint32_t c = a; c <= b; ++c) cps.push_back(c);
  };
  range(32, 126);
  range(160, 163);
  range(165, 169);
  range(171, 171);
  range(173, 177);
  range(180, 180);
  range(182, 184);
  range(187, 187);
  range(191, 255);
  return cps;
}

// Spaces and the soft hyphen move the pen and draw nothing.
bool advance_only(uint32_t cp) { return cp == 32 || cp == 160 || cp == 173; }

struct Cell {
  uint32_t cp = 0;
  float advance = 0;
  int w = 0, h = 0, xoff = 0, yoff = 0;
  int x = 0, y = 0;
  std::vector<unsigned char> sdf;
};

bool write_png(const char* path, const std::vector<unsigned char>& pixels, int w, int h) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int row = 0; row < h; ++row) {
    png_write_row(png, pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(w));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fmt::print(stderr, "usage: make_font_atlas <font.ttf> <atlas.png> <metrics.json>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) bytes.clear();
  if (bytes.empty() || bytes.size() > kMaxFontBytes) {
    fmt::print(stderr, "make_font_atlas: cannot read {} (or it is empty or over 16 MiB)\n", argv[1]);
    return 1;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  stbtt_fontinfo font;
  const int offset = stbtt_GetFontOffsetForIndex(data, 0);
  if (offset < 0 || !stbtt_InitFont(&font, data, offset)) {
    fmt::print(stderr, "make_font_atlas: {} is not a font stb_truetype can read\n", argv[1]);
    return 1;
  }
  const float scale = stbtt_ScaleForMappingEmToPixels(&font, static_cast<float>(kEmPx));
  // Em fractions are worked out in double from font units, so the document holds the shortest
  // spelling of the font's own numbers (540 units of 1000 is "0.54").
  const double units_per_em = std::round(1.0 / static_cast<double>(stbtt_ScaleForMappingEmToPixels(&font, 1.0f)));
  auto em = [&](int units) { return static_cast<float>(static_cast<double>(units) / units_per_em); };
  int ascent = 0, descent = 0, line_gap = 0;
  stbtt_GetFontVMetrics(&font, &ascent, &descent, &line_gap);

  std::vector<Cell> cells;
  for (const uint32_t cp : code_points()) {
    const int c = static_cast<int>(cp);
    const bool present = stbtt_FindGlyphIndex(&font, c) != 0;
    if (!present && !advance_only(cp)) {
      fmt::print(stderr, "make_font_atlas: the font has no glyph for U+{:04X}\n", cp);
      return 1;
    }
    Cell cell;
    cell.cp = cp;
    int advance = 0, lsb = 0;
    if (present) {
      stbtt_GetCodepointHMetrics(&font, c, &advance, &lsb);
    } else if (cp == 160) {
      stbtt_GetCodepointHMetrics(&font, 32, &advance, &lsb);  // a no-break space is as wide as a space
    }  // a soft hyphen the font lacks is never shown: no advance
    cell.advance = em(advance);
    if (!advance_only(cp)) {
      // 128 on the outline, falling by 128 over the spread outside it.
      unsigned char* sdf = stbtt_GetCodepointSDF(&font, scale, c, kSpreadPx, 128, 128.0f / kSpreadPx, &cell.w,
                                                 &cell.h, &cell.xoff, &cell.yoff);
      if (sdf) {
        cell.sdf.assign(sdf, sdf + static_cast<size_t>(cell.w) * static_cast<size_t>(cell.h));
        stbtt_FreeSDF(sdf, nullptr);
      } else {
        cell.w = cell.h = 0;
      }
    }
    cells.push_back(std::move(cell));
  }

  // Shelf packing, tallest first so the shelves stay tight; ties in code point order.
  std::vector<Cell*> order;
  for (auto& c : cells) {
    if (c.w > 0) order.push_back(&c);
  }
  std::sort(order.begin(), order.end(),
            [](const Cell* a, const Cell* b) { return a->h != b->h ? a->h > b->h : a->cp < b->cp; });
  int x = 0, y = 0, shelf = 0;
  for (Cell* c : order) {
    if (x + c->w > kAtlasW) {
      x = 0;
      y += shelf + kGapPx;
      shelf = 0;
    }
    c->x = x;
    c->y = y;
    x += c->w + kGapPx;
    shelf = std::max(shelf, c->h);
  }
  const int atlas_h = y + shelf;
  std::vector<unsigned char> pixels(static_cast<size_t>(kAtlasW) * static_cast<size_t>(atlas_h), 0);
  for (const Cell* c : order) {
    for (int row = 0; row < c->h; ++row) {
      std::copy_n(c->sdf.data() + static_cast<size_t>(row) * static_cast<size_t>(c->w), c->w,
                  pixels.data() + static_cast<size_t>(c->y + row) * kAtlasW + static_cast<size_t>(c->x));
    }
  }
  if (!write_png(argv[2], pixels, kAtlasW, atlas_h)) {
    fmt::print(stderr, "make_font_atlas: cannot write {}\n", argv[2]);
    return 1;
  }

  hv::json::Writer w(true);
  w.begin_object();
  w.key("font");
  w.string("Rajdhani Medium");
  w.key("licence");
  w.string("SIL Open Font License 1.1, see OFL.txt");
  w.key("em_px");
  w.u64(kEmPx);
  w.key("spread_px");
  w.u64(kSpreadPx);
  w.key("atlas_w");
  w.u64(kAtlasW);
  w.key("atlas_h");
  w.u64(static_cast<uint64_t>(atlas_h));
  w.key("ascent");
  w.f32(em(ascent));
  w.key("descent");
  w.f32(em(-descent));
  w.key("glyphs");
  w.begin_object();
  for (const Cell& c : cells) {
    w.key(fmt::format("{}", c.cp));
    w.begin_object();
    w.key("advance");
    w.f32(c.advance);
    if (c.w > 0) {
      w.key("x");
      w.u64(static_cast<uint64_t>(c.x));
      w.key("y");
      w.u64(static_cast<uint64_t>(c.y));
      w.key("w");
      w.u64(static_cast<uint64_t>(c.w));
      w.key("h");
      w.u64(static_cast<uint64_t>(c.h));
      w.key("left");
      w.f32(static_cast<float>(c.xoff) / kEmPx);
      w.key("top");
      w.f32(static_cast<float>(c.yoff) / kEmPx);
    }
    w.end_object();
  }
  w.end_object();
  w.end_object();
  w.newline();
  FILE* f = std::fopen(argv[3], "wb");
  const std::string& text = w.text();
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    fmt::print(stderr, "make_font_atlas: cannot write {}\n", argv[3]);
    return 1;
  }
  fmt::print("{}: {} glyphs, {} x {}\n", argv[2], cells.size(), kAtlasW, atlas_h);
  return 0;
}
