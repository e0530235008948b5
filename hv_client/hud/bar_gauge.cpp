/*
 * Builds the mesh instances of the cockpit's bar instruments and appends them to `out`. Every
 * piece goes through hud_push with hud_model(frame, centre, size), so each position below is a
 * piece's centre and each size its full extent. hud_named_bar ties the rest together: it picks the
 * bar's frame and length from the cockpit layout, puts the caption decal at the bar's left end and
 * lays the gauge over the length that remains. No state is kept between calls; only the constants
 * here are shared.
 */
#include "hv_client/hud/bar_gauge.hpp"

#include <algorithm>

#include "hv_client/hud/placement.hpp"
#include "hv_client/mesh/instruments.hpp"

namespace hv::client {
namespace {

// The cockpit screen picture the captions are cut from, and where its caption cells start.
constexpr float kScreenHeight = 1536.0f;
// Caption cells are 64 pixels tall and start 1024 pixels down a 1536-pixel picture; tv is their
// top as a fraction of that height.
constexpr float kCaptionTop = 1024.0f;
constexpr float kCaptionCellHeight = 64.0f;
// The cockpit screen material: the picture drawn as it is.
constexpr float kScreenDecal = 114.0f;
// A code's index k picks its cell: column k % 4 and row k / 4. For "BST", k = 4 gives column 0 and
// row 1, so tu = 0 and tv = (1024 + 64) / 1536 ≈ 0.708.
constexpr std::string_view kCaptionCodes[] = {"WPN", "SHD", "ENG", "GUN", "BST", "NRG", "HUL"};

// The shortest fill drawn, so an empty bar still shows a sliver.
constexpr float kMinFill = 0.002f;

// Only RGB is scaled, so brightening a tint above 1 or dimming it never changes its opacity.
Vec4f times(const Vec4f& c, float k) { return {k * c[0], k * c[1], k * c[2], c[3]}; }

}  // namespace

void hud_label_decal(std::vector<MeshInstance>& out, uint64_t mesh, const Mat4f& frame, std::string_view code,
                     std::array<float, 2> xz, float y, float size, float glow) {
  for (size_t k = 0; k < std::size(kCaptionCodes); ++k) {
    if (code != kCaptionCodes[k]) continue;
    const float tu = static_cast<float>(k % 4) * 0.25f;
    const float tv = (kCaptionTop + kCaptionCellHeight * static_cast<float>(k / 4)) / kScreenHeight;
    // The quad is 6.4 `size` wide and centred 3 `size` after x, which puts its left edge at x −
    // 0.2 `size`.
    hud_push(out, mesh, hud_model(frame, {xz[0] + 3.0f * size, y, xz[1]}, {6.4f * size, 1.0f, 1.6f * size}),
             {tu, tv, 0.0f, 1.0f}, {kScreenDecal, 0.25f, 1.0f / 24.0f, glow});
    // Only the first matching code is drawn, and a code matching none appends nothing.
    return;
  }
}

void hud_bar_gauge(uint64_t mesh, const CockpitInstruments& instruments, std::vector<MeshInstance>& out,
                   const Mat4f& frame, float length, std::array<float, 2> xz, double value, const Vec4f& colour,
                   float scale) {
  const auto [x, z] = xz;
  const float track_y = instruments.track_y;
  const float fill_y = instruments.fill_y;
  const float thick = instruments.thickness * scale;
  const float v = static_cast<float>(hud_unit_clamp(value));
  // Because of the floor, a value of 0 still yields a 2 mm fill, and the fill, end line and ticks
  // are placed from this floored length.
  const float filled = std::max(v * length, kMinFill);
  const float fill_h = 0.78f * thick;
  auto piece = [&](const Vec3f& at, const Vec3f& size, const Vec4f& tint) {
    hud_push(out, mesh, hud_model(frame, at, size), tint, kHudNoMaterial);
  };
  // The track is centred at mid-length and is 1 cm longer than the bar, so it shows 5 mm past
  // either end.
  piece({x + length / 2.0f, track_y, z}, {length + 0.01f, 0.015f, thick}, {0.045f, 0.055f, 0.065f, 1.0f});
  // Eight segments brightening toward the fill's end.
  for (int i = 0; i < 8; ++i) {
    const float odd = static_cast<float>(2 * i + 1);
    // Segment i is centred at (2i+1)/16 of the fill and is 1/8 of it wide, plus 0.3 mm of overlap
    // that hides the seams. Its brightness runs from about 0.44 when i = 0 to about 1.27 when i =
    // 7.
    const float k = 0.38f + 0.475f * odd / 8.0f;
    piece({x + odd * filled / 16.0f, fill_y, z}, {filled / 8.0f + 0.0003f, 0.02f, fill_h}, times(colour, k));
  }
  piece({x + filled / 2.0f, fill_y + 0.0012f, z - 0.28f * fill_h}, {filled, 0.02f, 0.22f * fill_h},
        times(colour, 1.35f));
  piece({x + filled, fill_y + 0.0018f, z}, {0.0022f, 0.02f, fill_h}, times(colour, 1.7f));
  for (int j = 1; j <= 9; ++j) {
    // The tick's place as the same fraction of the length a value of exactly j/10 fills, so that
    // such a value stops at the tick rather than a rounding either side of it.
    const float at = static_cast<float>(j) / 10.0f * length;
    // A tick covered by the fill is drawn dark on the fill; one beyond the fill is drawn lighter
    // on the track at half thickness.
    if (filled > at) {
      piece({x + at, fill_y + 0.0015f, z}, {0.0011f, 0.02f, fill_h}, {0.01f, 0.01f, 0.015f, 1.0f});
    } else {
      piece({x + at, track_y + 0.003f, z}, {0.0011f, 0.02f, 0.5f * thick}, {0.2f, 0.22f, 0.26f, 1.0f});
    }
  }
}

void hud_bar_overlay(const CockpitInstruments& instruments, uint64_t mesh, std::vector<MeshInstance>& out,
                     const Mat4f& frame, float length, std::array<float, 2> xz, double value, const Vec4f& colour,
                     float scale) {
  const float e = static_cast<float>(hud_unit_clamp(value)) * length;
  // The test is written negated so that a NaN length also returns without drawing anything.
  if (!(e >= kMinFill)) return;
  const auto [x, z] = xz;
  const float fill_h = 0.78f * instruments.thickness * scale;
  // Centring at length − e/2 pins the fill's right end at x + length, so it grows leftwards.
  const float mid = x + length - e / 2.0f;
  hud_push(out, mesh, hud_model(frame, {mid, instruments.fill_y + 0.0004f, z}, {e, 0.02f, fill_h}),
           times(colour, 0.8f), kHudNoMaterial);
  hud_push(out, mesh,
           hud_model(frame, {mid, instruments.fill_y + 0.0012f, z - 0.28f * fill_h}, {e, 0.02f, 0.22f * fill_h}),
           times(colour, 1.2f), kHudNoMaterial);
}

void hud_named_bar(const NamedBarContext& context, std::vector<MeshInstance>& out, std::string_view name,
                   std::array<float, 2> ab, double value, const Vec4f& colour, std::string_view code) {
  const CockpitInstruments& ins = context.instruments;
  const auto plane = ins.bar_planes.find(name);
  const Mat4f frame =
      plane != ins.bar_planes.end() ? hud_mul(context.cockpit, hud_panel_matrix(plane->second)) : context.bar_frame;
  const auto own_length = ins.bar_lengths.find(name);
  const float length = own_length != ins.bar_lengths.end() ? own_length->second : ins.bar_length;
  // The caption takes the bar's first 91 mm; the gauge the rest.
  constexpr float kCaptionRoom = 0.091f;
  // The caption's left edge lands at a + 0.045 − 0.2 × 0.019 = a + 0.0412.
  hud_label_decal(out, context.meshes.decal_quad, frame, code, {ab[0] + 0.045f, ab[1]}, ins.track_y - 0.001f, 0.019f,
                  0.6f);
  // The gauge starts 91 mm in and is shortened by the same amount, so its right end stays at a +
  // length.
  hud_bar_gauge(context.gauge_mesh, ins, out, frame, length - kCaptionRoom, {ab[0] + kCaptionRoom, ab[1]}, value,
                colour, 1.0f);
}

}  // namespace hv::client
