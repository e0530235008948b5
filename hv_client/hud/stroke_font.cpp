/*
 * Builds the ten digit glyphs once from a compact table of points and ellipse arcs, then lays out
 * dial numerals as one thin cube per polyline segment. build_glyphs expands kSources through
 * append_part into fixed point arrays. stroke_glyph serves that cached table, and
 * hud_dial_numerals walks each glyph's polylines and places every segment on the dial face at the
 * angle dial_angle gives.
 */
#include "hv_client/hud/stroke_font.hpp"

#include <cmath>

#include "hv_client/hud/dial.hpp"
#include "hv_client/hud/placement.hpp"

namespace hv::client {
namespace {

// An ellipse arc from a0 to a1 degrees as 11 points, or a lone point.
struct StrokePart {
  bool arc = false;
  float x = 0.0f, y = 0.0f;  // the point, or the arc's centre
  float rx = 0.0f, ry = 0.0f, a0 = 0.0f, a1 = 0.0f;
};

constexpr StrokePart pt(float x, float y) { return {false, x, y}; }
constexpr StrokePart arc(float cx, float cy, float rx, float ry, float a0, float a1) {
  return {true, cx, cy, rx, ry, a0, a1};
}

// Up to two polylines a glyph, each a run of parts appended in order.
struct GlyphSource {
  // Each line's parts must expand to at most StrokeGlyph::kMaxPoints points, since append_part
  // indexes by the running count alone; glyph 5 uses all 14, three points plus an 11-point arc.
  std::array<StrokePart, 4> first;
  uint8_t first_count;
  std::array<StrokePart, 1> second;
  uint8_t second_count;
};

// Indexed by digit. An arc steps from a0 toward a1 in either direction, so the arc from 160 to -40
// in glyph 2 walks clockwise in 20-degree steps.
constexpr GlyphSource kSources[10] = {
    {{arc(0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 360.0f)}, 1, {}, 0},
    {{pt(0.2f, 0.8f), pt(0.55f, 1.0f), pt(0.55f, 0.0f)}, 3, {}, 0},
    {{arc(0.5f, 0.74f, 0.5f, 0.26f, 160.0f, -40.0f), pt(0.0f, 0.0f), pt(1.0f, 0.0f)}, 3, {}, 0},
    {{arc(0.5f, 0.76f, 0.5f, 0.24f, 160.0f, -90.0f)}, 1, {arc(0.5f, 0.26f, 0.55f, 0.26f, 90.0f, -160.0f)}, 1},
    {{pt(0.75f, 0.0f), pt(0.75f, 1.0f), pt(0.0f, 0.3f), pt(1.0f, 0.3f)}, 4, {}, 0},
    {{pt(0.95f, 1.0f), pt(0.1f, 1.0f), pt(0.05f, 0.55f), arc(0.5f, 0.3f, 0.52f, 0.3f, 120.0f, -150.0f)}, 4, {}, 0},
    {{arc(0.5f, 0.3f, 0.5f, 0.3f, 0.0f, 360.0f)}, 1, {arc(1.0f, 0.3f, 1.0f, 0.7f, 180.0f, 100.0f)}, 1},
    {{pt(0.0f, 1.0f), pt(1.0f, 1.0f), pt(0.35f, 0.0f)}, 3, {}, 0},
    {{arc(0.5f, 0.75f, 0.42f, 0.25f, 0.0f, 360.0f)}, 1, {arc(0.5f, 0.27f, 0.5f, 0.27f, 0.0f, 360.0f)}, 1},
    {{arc(0.5f, 0.7f, 0.5f, 0.3f, 0.0f, 360.0f)}, 1, {arc(0.0f, 0.7f, 1.0f, 0.7f, 0.0f, -80.0f)}, 1},
};

void append_part(const StrokePart& p, std::array<StrokePoint, StrokeGlyph::kMaxPoints>& pts, uint8_t& n) {
  if (!p.arc) {
    pts[n++] = {p.x, p.y};
    return;
  }
  constexpr float kDegree = 3.14159265f / 180.0f;
  for (int i = 0; i <= 10; ++i) {
    // Linear steps of a tenth of the sweep; an arc from 0 to 360 ends where it began, which closes
    // the ring.
    const float a = (p.a0 + static_cast<float>(i) * (p.a1 - p.a0) / 10.0f) * kDegree;
    pts[n++] = {p.x + p.rx * std::cos(a), p.y + p.ry * std::sin(a)};
  }
}

std::array<StrokeGlyph, 10> build_glyphs() {
  std::array<StrokeGlyph, 10> glyphs{};
  for (size_t d = 0; d < 10; ++d) {
    const GlyphSource& s = kSources[d];
    StrokeGlyph& g = glyphs[d];
    for (size_t i = 0; i < s.first_count; ++i) append_part(s.first[i], g.points[0], g.sizes[0]);
    for (size_t i = 0; i < s.second_count; ++i) append_part(s.second[i], g.points[1], g.sizes[1]);
    g.lines = s.second_count > 0 ? 2 : 1;
  }
  return glyphs;
}

constexpr Vec4f kLight{0.85f, 0.87f, 0.9f, 1.0f};
constexpr Vec4f kRed{1.0f, 0.3f, 0.2f, 1.0f};

}  // namespace

const StrokeGlyph& stroke_glyph(char c) {
  static const std::array<StrokeGlyph, 10> glyphs = build_glyphs();
  // Any char outside '0'..'8' falls to index 9, so '9' itself is served by this same branch.
  return c >= '0' && c <= '8' ? glyphs[static_cast<size_t>(c - '0')] : glyphs[9];
}

size_t stroke_segment_count(const StrokeGlyph& g) {
  size_t n = 0;
  // A line of n points gives n - 1 segments and a lone point gives none; glyph 0's 11-point ring
  // gives 10, and the numbers 0 to 10 total 122 + 12 = 134.
  for (size_t i = 0; i < g.lines; ++i) n += g.sizes[i] < 2 ? 0 : g.sizes[i] - 1u;
  return n;
}

void hud_dial_numerals(std::vector<MeshInstance>& out, uint64_t cube, const Mat4f& dial, float radius,
                       const std::optional<double>& redline) {
  // These are the glyph box width and height, the space between the digits of "10", and the step
  // from one digit's left edge to the next, which equals w + gap.
  const float w = 0.085f * radius;
  const float h = 0.15f * radius;
  const float gap = 0.035f * radius;
  const float pitch = 0.12f * radius;
  // Strokes overlap their neighbours by this much so the joints close.
  const float overlap = 0.012f * radius;
  for (int number = 0; number <= 10; ++number) {
    const double t = number / 10.0;
    // The 1e-9 margin keeps a number that sits on the redline light; with a redline of 0.8, only 9
    // and 10 turn red.
    const bool red = redline && t > *redline + 1e-9;
    const Vec4f& tint = red ? kRed : kLight;
    // Red strokes keep only 80 % of their length plus overlap.
    const float f = red ? 0.8f : 1.0f;
    const char two[2] = {'1', '0'};
    const char one[1] = {static_cast<char>('0' + number)};
    const std::span<const char> text = number == 10 ? std::span<const char>(two) : std::span<const char>(one);
    const float n = static_cast<float>(text.size());
    const float th = dial_angle(t);
    // Centres the text on the point 0.56 radius out at the tick's angle; "10" is 2 x 0.085 + 0.035
    // = 0.205 radius wide, so it starts 0.1025 radius left of that point.
    const float x0 = 0.56f * radius * std::sin(th) - (n * w + (n - 1.0f) * gap) / 2.0f;
    const float zc = -0.56f * radius * std::cos(th);
    for (size_t i = 0; i < text.size(); ++i) {
      const StrokeGlyph& g = stroke_glyph(text[i]);
      const float left = x0 + static_cast<float>(i) * pitch;
      for (size_t l = 0; l < g.lines; ++l) {
        const std::span<const StrokePoint> pts = g.line(l);
        for (size_t k = 1; k < pts.size(); ++k) {
          // The glyph's top toward -z: numerals read upright from the pilot's seat.
          const float ax = left + pts[k - 1].x * w;
          const float az = zc + (0.5f - pts[k - 1].y) * h;
          const float bx = left + pts[k].x * w;
          const float bz = zc + (0.5f - pts[k].y) * h;
          const float dx = bx - ax;
          const float dz = bz - az;
          const float len = std::sqrt(dx * dx + dz * dz);
          // The turn by atan2(dz, dx), taken straight from the segment's direction.
          const float c = len > 0.0f ? dx / len : 1.0f;
          const float s = len > 0.0f ? dz / len : 0.0f;
          // Each cube sits midway along its segment, 0.0042 above the face, 0.0008 thick and 0.014
          // radius wide.
          hud_push(out, cube,
                   hud_model(dial, {(ax + bx) / 2.0f, 0.0042f, (az + bz) / 2.0f}, hud_yaw(c, s),
                             {(len + overlap) * f, 0.0008f, 0.014f * radius}),
                   tint, kHudNoMaterial);
        }
      }
    }
  }
}

}  // namespace hv::client
