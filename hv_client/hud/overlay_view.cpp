/*
 * Reads the camera rig once into the view that every overlay element lays itself out in, so all of
 * them share one tilt, marker distance and field of view.
 */
#include "hv_client/hud/overlay_view.hpp"

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/state.hpp"

namespace hv::client {

OverlayView overlay_view(const CameraRig& camera) {
  const bool cockpit = camera.mode == CameraMode::Cockpit;
  OverlayView v;
  v.q = camera.mode == CameraMode::Chase ? sim::quat_mul(camera.orientation, kChaseTilt) : camera.orientation;
  v.m = cockpit ? kCockpitMarkerDistance : kChaseMarkerDistance;
  // Cockpit view reads the second field of view, every other mode the first; 70 plus an offset of
  // 10 gives t = tan(40°) ≈ 0.84.
  const double fov = static_cast<double>(camera.fov_deg[cockpit ? 1 : 0]) + camera.fov_offset_deg;
  v.t = std::tan(sim::nan_max(fov, 20.0) * sim::kDegToRad * 0.5);
  v.scale = current_hud_scale();
  return v;
}

}  // namespace hv::client
