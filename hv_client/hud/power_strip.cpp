/*
 * Builds the power strip from cube instances in the caller's bar frame: strip_size picks the
 * measures, either fixed to match the cockpit model's painted panel or scaled from `scale`, and
 * hud_power_strip stacks a backing panel, a glass face, two row dividers, four corner studs, three
 * caption decals and twelve pips. Rows step down z by the row pitch h, so row 0 (engines) lies at
 * the reference z and the panel's centre z - h sits on the middle row.
 */
#include "hv_client/hud/power_strip.hpp"

#include "hv_client/hud/bar_gauge.hpp"
#include "hv_client/hud/placement.hpp"

namespace hv::client {
namespace {

// All lengths are in bar coordinates; o and t centre the panel, xp and v place the four pips of a
// row.
struct StripSize {
  float o, t;    // panel centre (x, z)
  float g, h3;   // panel width and height
  float d0, d1;  // glass and panel depth
  float p, v, h; // pip size, pip pitch, row pitch
  float xc, xp;  // caption x, first pip x
};

StripSize strip_size(float track_y, float x, float z, float s, bool has_model) {
  if (has_model) {
    // Matches the panel painted into the cockpit model.
    const float g = 0.1412f;
    return {x + 0.0066f, z - 0.0195f, g, 0.0675f, 0.0095f, 0.0075f, 0.0155f, 0.0214f, 0.0195f, x - 0.056f, x};
  }
  // At scale 0.45, h = 0.018, so the panel is 3·0.018 + 0.012 = 0.066 tall, 0.135 wide and centred
  // at x + 0.03; its depths follow track_y rather than fixed values.
  const float h = 0.04f * s;
  return {x + 0.045f * s / 0.45f - 0.015f,
          z - h,
          0.135f * s / 0.45f,
          3.0f * h + 0.012f,
          track_y - 0.0045f,
          track_y - 0.0075f,
          0.022f * s,
          0.03f * s,
          h,
          x - 0.037f * s / 0.45f,
          x + 0.012f * s};
}

constexpr Vec4f kPanel{0.05f, 0.055f, 0.05f, 1.0f};
constexpr Vec4f kGlass{0.004f, 0.007f, 0.004f, 1.0f};
constexpr Vec4f kStud{0.34f, 0.31f, 0.24f, 1.0f};
constexpr Vec4f kUnlit{0.2f, 0.23f, 0.27f, 1.0f};
constexpr Vec4f kLitMaterial{0.0f, 0.0f, 0.0f, 0.8f};
constexpr Vec3f kRowColours[3] = {{1.0f, 0.8f, 0.25f}, {0.25f, 0.85f, 1.0f}, {1.0f, 0.62f, 0.2f}};
constexpr std::string_view kRowCodes[3] = {"ENG", "SHD", "WPN"};

}  // namespace

void hud_power_strip(std::vector<MeshInstance>& out, uint64_t mesh, uint64_t decal, const Mat4f& frame, float track_y,
                     float fill_y, std::array<float, 2> xz, std::array<uint8_t, 3> levels, float scale,
                     bool has_model) {
  const auto [x, z] = xz;
  const StripSize k = strip_size(track_y, x, z, scale, has_model);
  auto box = [&](const Vec3f& at, const Vec3f& size, const Vec4f& tint) {
    hud_push(out, mesh, hud_model(frame, at, size), tint, kHudNoMaterial);
  };
  // The backing panel is 0.008 larger each way than the glass, so it shows as a rim around it, and
  // lies at depth d1 while the glass lies at d0.
  box({k.o, k.d1, k.t}, {k.g + 0.008f, 0.004f, k.h3 + 0.008f}, kPanel);
  box({k.o, k.d0, k.t}, {k.g, 0.004f, k.h3}, kGlass);
  // Half a row pitch and one and a half below z fall midway between the three rows.
  for (const float row : {0.5f, 1.5f}) box({k.o, k.d0 + 0.0035f, z - row * k.h}, {k.g - 0.004f, 0.0015f, 0.0012f}, kPanel);
  // The studs sit 0.001 outside the glass's edges, inside the backing panel's 0.004 rim.
  const float e = k.g / 2.0f + 0.001f;
  const float f = k.h3 / 2.0f + 0.001f;
  const float stud_y = k.d1 + 0.002f;
  for (const auto [sx, sz] : {std::array{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}}) {
    box({k.o + sx * e, stud_y, k.t + sz * f}, {0.0035f, 0.004f, 0.0035f}, kStud);
  }
  for (int r = 0; r < 3; ++r) {
    // Each caption lies at the caption x on its row's z, at the pips' depth fill_y.
    hud_label_decal(out, decal, frame, kRowCodes[r], {k.xc, z - static_cast<float>(r) * k.h}, fill_y, 0.015f, 1.2f);
  }
  for (int r = 0; r < 3; ++r) {
    const Vec3f& c = kRowColours[r];
    // A lit pip takes 70 % of its row colour over a 0.3 floor: engines (1, 0.8, 0.25) light as (1,
    // 0.86, 0.475).
    const Vec4f lit{0.3f + 0.7f * c[0], 0.3f + 0.7f * c[1], 0.3f + 0.7f * c[2], 1.0f};
    const float zr = z - static_cast<float>(r) * k.h;
    for (int p = 0; p < 4; ++p) {
      // Pip p lights when the level exceeds p, so level 2 lights pips 0 and 1 and any level above
      // 4 lights all four.
      const bool on = levels[r] > p;
      hud_push(out, mesh, hud_model(frame, {k.xp + static_cast<float>(p) * k.v, fill_y, zr}, {k.p, 0.02f, 0.85f * k.p}),
               on ? lit : kUnlit, on ? kLitMaterial : kHudNoMaterial);
    }
  }
}

}  // namespace hv::client
