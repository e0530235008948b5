/*
 * Loads the bitmap font and lays out UTF-8 text as glyph quads. A metrics JSON and an 8-bit grey
 * PNG become a FontAtlas that maps code points to glyphs with atlas UVs and em-based sizes.
 * Measuring, drawing, tracked drawing and ellipsis cutting all decode with next_code_point and
 * look glyphs up through font_glyph, so a missing character falls back the same way in each: to
 * '?' and then to a blank half-em advance. A thread-local TextTap chain records every string
 * pushed. shared_font_atlas builds the embedded atlas once, on first use.
 */
#include "hv_client/ui/font.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <optional>

#include "hv_client/ui/context.hpp"
#include "hv_client/ui/embedded.hpp"
#include "hv_client/ui/picture.hpp"
#include "hv_json/fatal.hpp"
#include "hv_json/record.hpp"
#include "hv_json/utf8.hpp"

namespace hv::ui {

namespace {

// The glyph box is in atlas pixels; advance, left and top are in em, because push_text_quads
// multiplies them by the text size.
struct MetricsEntry {
  float advance = 0;
  uint32_t x = 0, y = 0, w = 0, h = 0;
  float left = 0, top = 0;
};

struct Metrics {
  // em_px is atlas pixels per em; it turns the glyph box and the SDF spread into em units.
  float em_px = 0;
  float spread_px = 0;
  uint32_t atlas_w = 0;
  uint32_t atlas_h = 0;
  float ascent = 0;
  float descent = 0;
  std::map<std::string, MetricsEntry> glyphs;
};

const json::RecordSpec& json_record(json::Tag<MetricsEntry>) {
  using namespace json;
  // Only advance is required; a glyph without a box gets w 0, draws no quad and still moves the
  // pen, as a space does.
  static const RecordSpec spec("Entry", {
      field<&MetricsEntry::advance>("advance").required(),
      field<&MetricsEntry::x>("x"),
      field<&MetricsEntry::y>("y"),
      field<&MetricsEntry::w>("w"),
      field<&MetricsEntry::h>("h"),
      field<&MetricsEntry::left>("left"),
      field<&MetricsEntry::top>("top"),
  });
  return spec;
}

// The document may carry notes of its own (the font's name, its licence): unknown keys are skipped.
const json::RecordSpec& json_record(json::Tag<Metrics>) {
  using namespace json;
  static const RecordSpec spec("Meta",
                               {
                                   field<&Metrics::em_px>("em_px").required(),
                                   field<&Metrics::spread_px>("spread_px").required(),
                                   field<&Metrics::atlas_w>("atlas_w").required(),
                                   field<&Metrics::atlas_h>("atlas_h").required(),
                                   field<&Metrics::ascent>("ascent").required(),
                                   field<&Metrics::descent>("descent").required(),
                                   field<&Metrics::glyphs>("glyphs").required(),
                               },
                               RecordSpec::Options{.skip_unknown = true});
  return spec;
}

// A decimal u32 with an optional leading plus sign that is a Unicode scalar value.
std::optional<uint32_t> parse_code_point(std::string_view key) {
  if (!key.empty() && key.front() == '+') key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  uint64_t v = 0;
  for (const char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // The check runs after each digit, so v stays below 0xFFFFFFFF * 10 + 9 and cannot wrap a
    // uint64_t before the range test.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// The next code point of `text` from `i`, moving `i` past it; a byte that starts no valid
// sequence is one U+FFFD.
uint32_t next_code_point(std::string_view text, size_t& i) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + i;
  const auto* end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
  const size_t len = utf8_sequence_length(p, end);
  switch (len) {
    case 1: i += 1; return p[0];
    case 2: i += 2; return (uint32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3: i += 3; return (uint32_t(p[0] & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    case 4:
      i += 4;
      return (uint32_t(p[0] & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) | (uint32_t(p[2] & 0x3F) << 6) |
             (p[3] & 0x3F);
    // Any length other than 1 to 4 moves on by one byte, so every loop over the text always
    // advances.
    default: i += 1; return 0xFFFD;
  }
}

}  // namespace

std::expected<FontAtlas, std::string> load_font_atlas(std::span<const uint8_t> picture, std::string_view metrics) {
  // Metrics are read first because the PNG header check compares against their atlas size.
  auto meta = json::read_document<Metrics>(metrics);
  if (!meta) return std::unexpected("font metrics: " + meta.error());

  FontAtlas atlas;
  // The size is checked against the metrics before any row is read.
  auto image = read_png(std::as_bytes(picture), [&](const PngHeader& h) {
    // Returning false refuses the picture from its header alone, before any pixel row is decoded.
    return h.bit_depth == 8 && h.kind == PngKind::Grey && h.width == meta->atlas_w && h.height == meta->atlas_h;
  });
  if (!image) {
    // A failure that was not a refusal is a decoding error; a refusal is then explained as a
    // format or size mismatch.
    if (!image.error().refused) return std::unexpected(fmt::format("font atlas: {}", image.error().message));
    const PngHeader& h = image.error().header;
    if (h.bit_depth != 8 || h.kind != PngKind::Grey) return std::unexpected("font atlas must be 8-bit grey");
    return std::unexpected("font atlas size does not match its metrics");
  }
  atlas.pixels = std::move(image->pixels);
  atlas.width = meta->atlas_w;
  atlas.height = meta->atlas_h;

  const float fw = static_cast<float>(atlas.width);
  const float fh = static_cast<float>(atlas.height);
  for (const auto& [key, e] : meta->glyphs) {
    const auto cp = parse_code_point(key);
    if (!cp) return std::unexpected(fmt::format("font metrics: bad code point {}", key));
    Glyph g;
    // Example: an atlas 512 wide, x 64, w 32 gives u0 0.125 and u1 0.1875; with em_px 64, w_em is
    // 0.5.
    g.u0 = static_cast<float>(e.x) / fw;
    g.v0 = static_cast<float>(e.y) / fh;
    g.u1 = (static_cast<float>(e.x) + static_cast<float>(e.w)) / fw;
    g.v1 = (static_cast<float>(e.y) + static_cast<float>(e.h)) / fh;
    g.w_em = static_cast<float>(e.w) / meta->em_px;
    g.h_em = static_cast<float>(e.h) / meta->em_px;
    g.advance = e.advance;
    g.left = e.left;
    g.top = e.top;
    // Keys such as "065" and "65" reach the same code point; the map visits keys in string order,
    // so the later key, "65", wins.
    atlas.glyphs.insert_or_assign(*cp, g);
  }
  atlas.ascent = meta->ascent;
  atlas.descent = meta->descent;
  // The spread is stored in em and scaled by the text size when drawn.
  atlas.spread = meta->spread_px / meta->em_px;
  return atlas;
}

// Fallback order: the glyph itself, then '?', then a blank glyph that only advances half an em.
Glyph font_glyph(const FontAtlas& atlas, uint32_t code_point) {
  auto it = atlas.glyphs.find(code_point);
  if (it != atlas.glyphs.end()) return it->second;
  it = atlas.glyphs.find('?');
  if (it != atlas.glyphs.end()) return it->second;
  Glyph blank;
  blank.advance = 0.5f;
  return blank;
}

namespace {
// The newest live TextTap on this thread, or null; taps nest and unwind like DisabledRowTap.
thread_local TextTap* active_tap = nullptr;
}  // namespace

TextTap::TextTap() : previous_(active_tap) { active_tap = this; }
TextTap::~TextTap() { active_tap = previous_; }

void push_text_quads(const FontAtlas& atlas, std::string_view text, float x, float y, float size,
                     const Colour& colour, std::vector<UiQuad>& quads) {
  // The tap copies the text, position, size and colour even when no glyph ends up visible.
  if (active_tap) active_tap->texts_.push_back({std::string(text), x, y, size, colour});
  // y is the top of the line; the baseline lies ascent em below it, and each glyph's top offset is
  // added to that.
  const float baseline = y + atlas.ascent * size;
  const float spread_px = atlas.spread * size;
  float pen = x;
  for (size_t i = 0; i < text.size();) {
    const Glyph g = font_glyph(atlas, next_code_point(text, i));
    if (g.w_em > 0) {
      UiQuad q;
      q.x0 = pen + g.left * size;
      q.y0 = baseline + g.top * size;
      q.x1 = q.x0 + g.w_em * size;
      q.y1 = q.y0 + g.h_em * size;
      q.u0 = g.u0;
      q.v0 = g.v0;
      q.u1 = g.u1;
      q.v1 = g.v1;
      q.r = colour[0];
      q.g = colour[1];
      q.b = colour[2];
      q.a = colour[3];
      q.kind = kQuadGlyph;
      // p1 carries the distance-field spread in pixels at this text size.
      q.p1 = spread_px;
      quads.push_back(q);
    }
    pen += g.advance * size;
  }
}

float measure_text_width(const FontAtlas& atlas, std::string_view text, float size) {
  float w = 0;
  for (size_t i = 0; i < text.size();) w += font_glyph(atlas, next_code_point(text, i)).advance * size;
  return w;
}

float draw_text_tracked(UiContext& ctx, std::string_view text, float x, float y, float size, const Colour& colour,
                        float tracking) {
  float pen = x;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const uint32_t cp = next_code_point(text, i);
    push_text_quads(ctx.font, text.substr(start, i - start), pen, y, size, colour, ctx.quads);
    pen += (font_glyph(ctx.font, cp).advance + tracking) * size;
  }
  return pen - x;
}

namespace {

// The byte length of the longest start of the text that, followed by "..", fits `max_width`
// (npos when not even ".." alone would be shorter). Widths are summed in the order measuring the
// cut text would sum them, so the answer agrees with measuring it.
size_t ellipsis_prefix(const FontAtlas& font, std::string_view text, float size, float max_width) {
  const float dot = font_glyph(font, '.').advance * size;
  size_t best = std::string_view::npos;
  float w = 0;
  for (size_t i = 0; i < text.size();) {
    w += font_glyph(font, next_code_point(text, i)).advance * size;
    // Adding the two dots one at a time, not 2 * dot, keeps float rounding the same as a
    // left-to-right measure. Example: advances 10, 10, 10, dot 5, max 28: after one glyph 20 fits,
    // after two 30 does not, so the result is the end of the first glyph.
    float candidate = w;
    candidate += dot;
    candidate += dot;
    if (max_width >= candidate) best = i;
  }
  return best;
}

}  // namespace

std::string fit_text_with_ellipsis(const UiContext& ctx, std::string_view text, float size, float max_width) {
  // Text that fits is returned whole; otherwise the longest prefix that fits is followed by "..",
  // or ".." alone when even that is too wide.
  if (max_width >= measure_text_width(ctx.font, text, size)) return std::string(text);
  const size_t end = ellipsis_prefix(ctx.font, text, size, max_width);
  if (end == std::string_view::npos) return "..";
  return fmt::format("{}..", text.substr(0, end));
}

void draw_text_in_rect(UiContext& ctx, std::string_view text, const UiRect& rect, float size, const Colour& colour,
                       int8_t align, bool overlay) {
  // A text that fits is drawn as it stands; a cut one is put together on the stack.
  float tw = measure_text_width(ctx.font, text, size);
  fmt::memory_buffer cut;
  std::string_view t = text;
  // `!(w >= tw)` counts a NaN width as not fitting. The cut text is built in fmt's memory_buffer,
  // which keeps short text on the stack.
  if (!(rect.w >= tw)) {
    const size_t end = ellipsis_prefix(ctx.font, text, size, rect.w);
    if (end != std::string_view::npos) cut.append(text.substr(0, end));
    cut.append(std::string_view(".."));
    t = std::string_view(cut.data(), cut.size());
    tw = measure_text_width(ctx.font, t, size);
  }
  // align < 0 is left, > 0 is right, and 0 is centred; the line box, (ascent + descent) × size, is
  // centred vertically.
  float x = rect.x + (rect.w - tw) / 2;
  if (align < 0) x = rect.x;
  if (align > 0) x = rect.x + rect.w - tw;
  const float y = rect.y + (rect.h - (ctx.font.ascent + ctx.font.descent) * size) / 2;
  push_text_quads(ctx.font, t, x, y, size, colour, overlay ? ctx.overlay_quads : ctx.quads);
}

const FontAtlas& shared_font_atlas() {
  // A function-local static is built once, even with several threads calling, and every later call
  // gets the same atlas.
  static const FontAtlas atlas = [] {
    auto loaded = load_font_atlas(embedded::font_atlas_png(), embedded::font_metrics_json());
    if (!loaded) fatal("embedded font atlas is valid");
    return std::move(*loaded);
  }();
  return atlas;
}

}  // namespace hv::ui
