/*
 * Builds the pilot's HUD for one frame. `cockpit_hud_context` derives the shared values once, from
 * ship 0's definition and the camera. `hud_build_cockpit` then runs every drawing step into the
 * one `cockpit` list, in a fixed order. The cockpit-view steps come first, and everything appended
 * after them is moved into `overlay`. The label queue is emptied before anything else, so labels
 * from an earlier frame never survive a frame that draws nothing.
 */
#include "hv_client/hud/cockpit_hud.hpp"

#include <cmath>
#include <iterator>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/hud/label_queue.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {

HudMeshes hud_meshes_of(const CockpitSet& s) {
  // Brace initialisation is positional: each handle fills the `HudMeshes` member in the same
  // place, so this list must follow that struct's member order.
  return {s.cube,     s.hud_quad,     s.hud_quad_soft, s.hud_band,     s.hud_ring, s.hud_plate,
          s.bracket,  s.crosshair,    s.hud_pip,       s.hud_arrow,    s.hud_arc,  s.hud_arc_edge,
          s.hud_glow, s.hud_glow_disc, s.hud_gate,     s.hud_gate_dim, s.decal_quad};
}

std::optional<CockpitHudContext> cockpit_hud_context(const sim::SimWorld& world, const CameraRig& camera,
                                                     const CockpitSet& set, std::array<float, 2> stick) {
  // Ship 0 is read as the own ship throughout; a world without ships yields no HUD.
  if (world.ships.empty()) return std::nullopt;
  const auto def = world.defs.ships.find(world.ships[0].class_name);
  if (def == world.defs.ships.end()) return std::nullopt;
  const sim::ShipDef& own = def->second;
  const bool cockpit_view = camera.mode == CameraMode::Cockpit;
  // The fields are filled in declaration order; a ship definition with no cockpit name gets
  // `kDefaultCockpit`, and the empty matrices, marker distance, field of view and view flag are
  // placeholders set below.
  CockpitHudContext c{world, own, cockpit_by_name(set, own.cockpit ? std::string_view(*own.cockpit) : kDefaultCockpit),
                      camera, set, hud_meshes_of(set), hud_options(), camera.orientation, {}, {}, kChaseMarkerDistance, 20.0,
                      0.0, false, {}, stick};
  if (camera.mode == CameraMode::Chase) c.view_orientation = sim::quat_mul(camera.orientation, kChaseTilt);
  c.view_rotation = camera_view_rotation(camera);
  // Cockpits carry no transform of their own: the instruments sit in the view's frame.
  c.cockpit_space = c.view_rotation;
  c.cockpit_view = cockpit_view;
  c.marker_distance = cockpit_view ? kCockpitMarkerDistance : kChaseMarkerDistance;
  // Slot 1 of `fov_deg` is the cockpit view's field and slot 0 the others'. With a 15-degree sum
  // the floor lifts it to 20, giving `tan_half` = tan(10°) ≈ 0.176.
  const double fov = static_cast<double>(camera.fov_deg[cockpit_view ? 1 : 0]) + camera.fov_offset_deg;
  c.fov_deg = sim::nan_max(fov, 20.0);
  c.tan_half = std::tan(c.fov_deg * sim::kDegToRad * 0.5);
  // Outside the cockpit view `status` stays default-built, which is why it is read in cockpit view
  // only.
  if (cockpit_view) c.status = ship_hud_status(world, 0);
  return c;
}

void hud_build_cockpit(CockpitHudOutput& out, const sim::SimWorld& world, const CameraRig& camera,
                       const CockpitSet& set, std::array<float, 2> stick) {
  // Cleared before the context check, so a frame with no own ship also leaves no labels or
  // instances from the last one.
  clear_hud_label_queue();
  out.cockpit.clear();
  out.overlay.clear();
  const std::optional<CockpitHudContext> context = cockpit_hud_context(world, camera, set, stick);
  if (!context) return;
  const HudLabelQueueHold hold;
  std::vector<HudInstance>& all = out.cockpit;
  if (context->cockpit_view) {
    hud_cockpit_bars(*context, all);
    hud_cockpit_controls(*context, all);
    hud_scope_instrument(*context, all);
  }
  // Outside the cockpit view nothing was appended, so the split is 0 and every instance ends up in
  // `overlay`.
  const std::size_t split = all.size();
  hud_targeting_markers(*context, all);
  hud_callouts(*context, all);
  hud_panels(*context, all, hud_clock_s());
  hud_landing_guidance(*context, all);
  // Copy the tail into `overlay`, then cut it from `cockpit`; `assign` and `resize` keep both
  // vectors' capacity for the next frame.
  out.overlay.assign(std::next(all.begin(), static_cast<std::ptrdiff_t>(split)), all.end());
  all.resize(split);
}

}  // namespace hv::client
