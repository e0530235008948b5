/*
 * Places marks and labels in eye-relative world space and hands them to the HUD's mesh list and
 * label queue. Each label is queued as an anchor plus a second point along the view's up axis, so
 * the text stands upright to the viewer. world_text_outlined queues four shadow copies before the
 * coloured text. ship_angular_size reads a ship's class from the world's definitions and the field
 * of view from the camera rig, and falls back to the caller's floor when either lookup fails.
 */
#include "hv_client/hud/world_marks.hpp"

#include <cmath>
#include <utility>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/hud/label_queue.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/hud/strokes.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {

void hud_rimmed_marker(std::vector<MeshInstance>& out, uint64_t mesh, const sim::Vec3& position, double size,
                       const sim::Quat& orientation, const Vec4f& colour) {
  const double rim = 1.18 * size;
  // Scaling the eye-relative position moves the rim along the line of sight, so the smaller marker
  // sits in front of it.
  hud_push_f64(out, mesh, orientation, sim::vscale(position, 1.03), {rim, rim, rim}, {0.0f, 0.0f, 0.0f, 1.0f},
               {0.0f, 0.0f, 0.0f, 0.0f});
  hud_push_f64(out, mesh, orientation, position, {size, size, size}, colour, {0.0f, 0.0f, 0.0f, 1.0f});
}

double ship_angular_size(const sim::SimWorld& world, const CameraRig& camera, std::size_t ship, double floor) {
  if (ship >= world.ships.size()) return floor;
  const sim::ShipState& state = world.ships[ship];
  const auto def = world.defs.ships.find(state.class_name);
  if (def == world.defs.ships.end()) return floor;
  const double r = def->second.hit_radius_m;
  const sim::Vec3 to_ship = sim::vsub(state.motion.position, camera.position);
  const double d = std::sqrt(sim::vdot(to_ship, to_ship));
  // Cockpit mode takes the second field of view and every other mode the first, each plus the
  // offset.
  const float fov = (camera.mode == CameraMode::Cockpit ? camera.fov_deg[1] : camera.fov_deg[0]) + camera.fov_offset_deg;
  const double ceiling = 0.6 * sim::nan_max(static_cast<double>(fov), 20.0);
  // The distance is held at 0.001 or more, so a ship at the eye gives a finite angle. For r = 10
  // and d = 100 this is 2 atan(0.125), about 14.3 degrees.
  const double a = 2.0 * std::atan(sim::nan_max(r, 0.0) * 1.25 / sim::nan_max(d, 0.001)) * sim::kRadToDeg;
  return sim::clamp(a, floor, ceiling);
}

void world_text_outlined(const sim::Quat& orientation, float alpha, const sim::Vec3& position, double size,
                         std::string_view text, const Vec4f& colour) {
  const double o = 0.07 * size;
  // Shadows and text share one up vector, so the copies keep the same height and direction.
  const sim::Vec3 up = sim::quat_rotate(orientation, {0.0, 0.5 * size, 0.0});
  const Vec4f shadow{0.0f, 0.0f, 0.0f, 0.6f * alpha};
  for (const auto& [ox, oy] : {std::pair{-o, -o}, std::pair{o, -o}, std::pair{-o, o}, std::pair{o, o}}) {
    const sim::Vec3 anchor = sim::vadd(position, sim::quat_rotate(orientation, {ox, oy, 0.0}));
    push_hud_world_label(text, shadow, anchor, sim::vadd(anchor, up));
  }
  push_hud_world_label(text, colour, position, sim::vadd(position, up));
}

void hud_status_word(const HudStatusContext& context, std::string_view text) {
  const double h = context.h;
  const double k = context.k;
  // With k as the tangent of half the field of view, the view is k h high above its centre at
  // distance h; half of that puts the word a quarter of the view down.
  const sim::Vec3 anchor = sim::quat_rotate(context.orientation, {0.0, -0.5 * k * h, -h});
  // Lift grows with the anchor's distance. For h = 1 and k = 1, |anchor| is about 1.118, so lift
  // is about 0.0112 times the HUD scale.
  const double lift = 0.01 * k * std::sqrt(sim::vdot(anchor, anchor)) * static_cast<double>(current_hud_scale());
  const sim::Vec3 up = sim::vadd(anchor, sim::quat_rotate(context.orientation, {0.0, lift, 0.0}));
  push_hud_world_label(text, {0.2f, 0.75f, 0.45f, 1.0f}, anchor, up);
}

}  // namespace hv::client
