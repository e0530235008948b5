// The few measures every overlay element shares: the view it is laid out in, points of the
// screen plane in front of the eye, the height of a label that keeps its share of the screen at
// any distance, and the blink and count rules of the warnings. Positions are relative to the eye.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

#include "hv_client/hud/label_queue.hpp"
#include "hv_client/render/frame.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {

struct CameraRig;

// The screen is treated as 16:9 whatever the window's shape.
inline constexpr double kHudAspect = 1.7777777777777777;

inline constexpr Vec4f kHudWhite{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Vec4f kHudGrey{0.45f, 0.45f, 0.45f, 1.0f};
inline constexpr Vec4f kHudAlarm{1.0f, 0.12f, 0.08f, 1.0f};

// The view the overlay is laid out in: the camera's orientation (turned down 5 degrees in chase
// view), the distance of the marker plane ahead of the eye and the tangent of half the vertical
// field of view.
struct OverlayView {
  sim::Quat q;
  double m = 1.0;
  double t = 1.0;
  float scale = 1.0f;  // the HUD scale
};

// The chase view's tilt applied, the marker plane's distance and the active field of view with
// its effect offset (at least 20 degrees), as every overlay element reads the camera.
OverlayView overlay_view(const CameraRig& camera);

// The view vector (x, y, z) turned into world axes.
inline sim::Vec3 view_vec(const OverlayView& v, double x, double y, double z) { return sim::quat_rotate(v.q, {x, y, z}); }

// The point (x, y) of the screen plane `d` ahead, x and y in plane units (screen half height t).
inline sim::Vec3 plane_at(const OverlayView& v, double x, double y, double d) {
  return view_vec(v, d * x, d * y, -d);
}

// A label's height at distance d: a hundredth of the screen height there, times the HUD scale.
inline double overlay_label_height(const OverlayView& v, double d) {
  return d * 2.0 * v.t * 0.01 * static_cast<double>(v.scale);
}

// Queues `text` at `anchor` with its up point `half_height` up the view.
inline void overlay_label(const OverlayView& v, std::string_view text, const Vec4f& colour, const sim::Vec3& anchor,
                          double half_height) {
  push_hud_world_label(text, colour, anchor, sim::vadd(anchor, view_vec(v, 0.0, half_height, 0.0)));
}

// Whether a warning blinking `rate` times a second shows at clock `clock_s`: the first 60 % of
// each period. A clock that is not a number shows nothing.
inline bool hud_blink(double clock_s, double rate) {
  const double f = clock_s * rate;
  return f - std::floor(f) < 0.6;
}

// A count as the HUD shows it: held to 0..`most`.
inline uint32_t hud_count(uint32_t n, uint32_t most) { return n < most ? n : most; }

}  // namespace hv::client
