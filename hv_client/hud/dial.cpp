#include "hv_client/hud/dial.hpp"

#include <cmath>

#include "hv_client/hud/placement.hpp"
#include "hv_client/hud/stroke_font.hpp"
#include "hv_client/mesh/vec3f.hpp"

namespace hv::client {
namespace {

// 270 degrees of sweep.
constexpr float kSweep = 4.712389f;
// Facings this close to straight up or down (1 - 2 float epsilons) take the fixed turns, where
// the shortest arc has no usable axis.
constexpr float kParallel = 0.99999976f;
// Ticks exactly at the redline stay light.
constexpr double kRedMargin = 1e-9;
// Tick depth: every scale piece is a thin cube lying on the face.
constexpr float kTickDepth = 0.0012f;
constexpr float kNeedleDepth = 0.0024f;

constexpr Vec4f kMajorLight{0.85f, 0.87f, 0.9f, 1.0f};
constexpr Vec4f kMajorRed{1.0f, 0.3f, 0.2f, 1.0f};
constexpr Vec4f kMinorLight{0.6f, 0.62f, 0.66f, 1.0f};
constexpr Vec4f kMinorRed{0.8f, 0.28f, 0.2f, 1.0f};
constexpr Vec4f kRedZone{0.85f, 0.15f, 0.12f, 1.0f};
constexpr Vec4f kMarker{0.3f, 1.0f, 0.5f, 1.0f};
constexpr Vec4f kBandBright{1.6f, 1.1552f, 0.1952f, 1.6f};
constexpr Vec4f kBandNormal{1.0f, 0.722f, 0.122f, 1.0f};
constexpr Vec4f kBandCap{1.0f, 0.82f, 0.35f, 1.0f};
constexpr Vec4f kBlack{0.0f, 0.0f, 0.0f, 1.0f};
constexpr Vec4f kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Vec4f kFineTick{0.36f, 0.36f, 0.38f, 1.0f};
constexpr Vec4f kBolt{0.62f, 0.62f, 0.66f, 1.0f};

// The shortest-arc turn taking +y onto the unit vector n, through the quaternion (y x n, 1 + y.n)
// made unit, which stays a rotation when n is nearly opposite to +y.
HudBasis turn_from_up(const Vec3f& n) {
  if (n[1] > kParallel) return {};
  if (n[1] < -kParallel) return {{-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  float x = n[2];
  float z = -n[0];
  // 1 + y.n, taken as (1 - (y.n)^2) / (1 - y.n) when n leans downward, where the sum would cancel
  // away the digits that say which way the face tips.
  float w = n[1] >= 0.0f ? 1.0f + n[1] : (x * x + z * z) / (1.0f - n[1]);
  const float inv = 1.0f / std::sqrt(x * x + z * z + w * w);
  x *= inv;
  z *= inv;
  w *= inv;
  // The quaternion's y part is zero.
  return {{1.0f - 2.0f * (z * z), 2.0f * (w * z), 2.0f * (x * z)},
          {-2.0f * (w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (w * x)},
          {2.0f * (x * z), -2.0f * (w * x), 1.0f - 2.0f * (x * x)}};
}

struct DialBuilder {
  std::vector<MeshInstance>& out;
  const HudMeshes& set;
  Mat4f d;
  float r;

  // A cube on the scale at position t, `radius` out from the centre, turned with the scale.
  void scale_piece(double t, float radius, float lift, const Vec3f& size, const Vec4f& tint) {
    const float th = dial_angle(t);
    const float s = std::sin(th);
    const float c = std::cos(th);
    hud_push(out, set.cube, hud_model(d, {radius * s, lift, -radius * c}, hud_yaw(c, s), size), tint, kHudNoMaterial);
  }

  void plate(uint64_t mesh, const Vec3f& at, float size, const Vec4f& tint) {
    hud_push(out, mesh, hud_model(d, at, {size, size, size}), tint, kHudNoMaterial);
  }

  void face() {
    plate(set.hud_plate, {0.0f, 0.0f, 0.0f}, r, {0.03f, 0.038f, 0.05f, 1.0f});
    plate(set.hud_ring, {0.0f, 0.003f, 0.0f}, r, {0.55f, 0.57f, 0.62f, 1.0f});
    constexpr float kRings[] = {0.28f, 0.36f, 0.44f, 0.52f, 0.60f, 0.66f};
    for (int i = 0; i < 6; ++i) {
      const float c = i % 2 == 0 ? 0.045f : 0.051f;
      plate(set.hud_ring, {0.0f, 0.0015f, 0.0f}, kRings[i] * r, {c, 1.1f * c, 1.3f * c, 1.0f});
    }
  }

  void scale(const std::optional<double>& redline) {
    auto red = [&](double t) { return redline && t > *redline + kRedMargin; };
    for (int i = 0; i <= 10; ++i) {
      const double t = i / 10.0;
      const bool long_tick = i % 5 == 0;
      const float len = (long_tick ? 0.22f : 0.14f) * r;
      const float at = (long_tick ? 0.83f : 0.87f) * r;
      scale_piece(t, at, 0.003f, {0.0035f, kTickDepth, len}, red(t) ? kMajorRed : kMajorLight);
    }
    for (int n = 1; n < 50; ++n) {
      if (n % 5 == 0) continue;
      const double t = n / 50.0;
      scale_piece(t, 0.905f * r, 0.003f, {0.002f, kTickDepth, 0.07f * r}, red(t) ? kMinorRed : kMinorLight);
    }
    if (!redline) return;
    const double rl = *redline;
    // One segment's arc at radius R, stretched so neighbours overlap.
    const float width = kSweep * static_cast<float>(1.0 - rl) / 24.0f * 1.2f * r;
    for (int u = 0; u < 24; ++u) {
      const double t = rl + (u + 0.5) * (1.0 - rl) / 24.0;
      scale_piece(t, 0.98f * r, 0.0035f, {width, kTickDepth, 0.04f * r}, kRedZone);
    }
  }

  void band(double lo, double hi, bool bright) {
    const double span = hi - lo;
    const float width = static_cast<float>(span > 0.0 ? span : 0.0) * kSweep / 16.0f * 1.25f * r;
    for (int u = 0; u < 16; ++u) {
      scale_piece(lo + (u + 0.5) * span / 16.0, 0.97f * r, 0.0046f, {width, kTickDepth, 0.06f * r},
                  bright ? kBandBright : kBandNormal);
    }
    for (const double t : {lo, hi}) scale_piece(t, 0.955f * r, 0.0047f, {0.004f, kTickDepth, 0.09f * r}, kBandCap);
  }

  void needle(double value, const Vec4f& colour) {
    scale_piece(value, 0.37f * r, 0.0062f, {0.0072f, kNeedleDepth, 1.06f * r}, kBlack);
    scale_piece(value, 0.37f * r, 0.007f, {0.0038f, kNeedleDepth, 1.04f * r}, colour);
    scale_piece(value, 0.41f * r, 0.0076f, {0.0011f, kNeedleDepth, 0.92f * r}, kWhite);
  }

  // Engraved fine lines around the hub, irregular on purpose, like a machined part.
  void fine_ticks() {
    for (int i = 0; i < 7; ++i) {
      const double t = std::fmin(1.0, 0.07 + 0.137 * i);
      const float a = 0.21f + 0.02f * static_cast<float>(i % 3);
      const float b = 0.27f + 0.03f * static_cast<float>(i % 2);
      scale_piece(t, (a + b) / 2.0f * r, 0.0074f, {0.0006f, kTickDepth, (b - a) * r}, kFineTick);
    }
  }

  void counterweight(double value, const Vec4f& colour) {
    const float th = dial_angle(value);
    const Vec4f tint{0.6f * colour[0], 0.6f * colour[1], 0.6f * colour[2], 0.6f * colour[3]};
    plate(set.hud_plate, {-0.2f * r * std::sin(th), 0.0072f, 0.2f * r * std::cos(th)}, 0.045f * r, tint);
  }

  void bolts() {
    for (int j = 0; j < 12; ++j) {
      const float phi = static_cast<float>(j) * (2.0f * 3.14159265f / 12.0f);
      plate(set.hud_plate, {0.175f * r * std::sin(phi), 0.0088f, -0.175f * r * std::cos(phi)}, 0.016f * r, kBolt);
    }
  }

  void hub() {
    plate(set.hud_plate, {0.0f, 0.0078f, 0.0f}, 0.2f * r, {0.14f, 0.14f, 0.15f, 1.0f});
    plate(set.hud_plate, {0.0f, 0.0084f, 0.0f}, 0.15f * r, {0.5f, 0.5f, 0.54f, 1.0f});
    plate(set.hud_plate, {0.0f, 0.009f, 0.0f}, 0.1f * r, {0.8f, 0.8f, 0.84f, 1.0f});
    plate(set.hud_plate, {0.0f, 0.0095f, 0.0f}, 0.045f * r, kWhite);
  }
};

}  // namespace

float dial_angle(double t) { return (static_cast<float>(hud_unit_clamp(t)) - 0.5f) * kSweep; }

Mat4f dial_frame(const Mat4f& frame, const DialParams& params) {
  Vec3f n{0.0f, 0.0f, 0.0f};
  if (params.facing) {
    n = v3::safe_normalise(*params.facing);
  } else if (std::sqrt(v3::dot(params.centre, params.centre)) >= 1e-6f) {
    n = v3::scale(v3::safe_normalise(params.centre), -1.0f);
  }
  // A dial at the eye (or with an unusable facing) has no direction to face: it keeps +y rather
  // than a degenerate turn that would spoil every matrix of the dial.
  const bool usable = n[0] != 0.0f || n[1] != 0.0f || n[2] != 0.0f;
  return hud_model(frame, params.centre, usable ? turn_from_up(n) : HudBasis{}, {1.0f, 1.0f, 1.0f});
}

void hud_dial(std::vector<MeshInstance>& out, const HudMeshes& set, const Mat4f& frame, const DialParams& params) {
  DialBuilder b{out, set, dial_frame(frame, params), params.radius};
  // A NaN redline or marker stands for none: it has no place on the scale.
  std::optional<double> redline = params.redline;
  if (redline && std::isnan(*redline)) redline.reset();
  if (!params.baked_face) {
    b.face();
    b.scale(redline);
    hud_dial_numerals(out, set.cube, b.d, params.radius, redline);
  }
  if (params.marker && !std::isnan(*params.marker)) {
    b.scale_piece(*params.marker, 0.93f * b.r, 0.0037f, {0.004f, kTickDepth, 0.14f * b.r}, kMarker);
  }
  const bool band = params.band == kDialBandBright || (params.band == kDialBandNormal && !params.baked_face);
  if (band) b.band(params.band_lo, params.band_hi, params.band == kDialBandBright);
  b.needle(params.value, params.needle_colour);
  b.fine_ticks();
  b.counterweight(params.value, params.needle_colour);
  b.bolts();
  b.hub();
}

}  // namespace hv::client
