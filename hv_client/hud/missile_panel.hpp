// The missile warnings: "MISSILE" framed by two red bars while a missile is on its way to the own
// ship or it is locked, the chaff count below, and, while the incoming missile is off screen, a red
// arrow at the screen edge pointing at it with its time to impact. The full HUD draws it every
// frame; photo mode, which hides the rest of the HUD, draws it alone. Also the screen point of the
// own ship's gun convergence and the screen region of the cockpit that labels keep clear of.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "hv_client/hud/world_labels.hpp"
#include "hv_client/mesh/flat_vertex.hpp"
#include "hv_client/render/frame.hpp"

namespace hv::sim {
struct SimWorld;
}

namespace hv::client {

struct CameraRig;
struct CockpitLayout;
struct CockpitSet;
struct HudMeshes;

// Plane coordinates of the own ship's gun convergence point (convergence_m ahead of its nose);
// (0, 0) when that point is not in front of the view.
HudOffset convergence_point(const sim::SimWorld& world, const CameraRig& camera);

// Points in cockpit space the HUD's labels keep clear of: the corners of the cockpit's hud_clear
// box, else four points around its dials.
struct HudClearPoints {
  std::array<Vec3f, 8> points{};
  std::size_t count = 0;
};
HudClearPoints hud_clear_points(const CockpitLayout& layout);

// The box in plane coordinates around those of the points that lie ahead of the eye, grown by
// 0.009; none when none lies ahead.
std::optional<HudRect> hud_clear_region(const CockpitLayout& layout);

// Appends the panel's bars and arrow to `out` and queues its texts. m is the marker plane's
// distance ahead of the eye, t the tangent of half the vertical field of view.
void ordnance_panel(std::vector<MeshInstance>& out, const CockpitSet& set, const sim::SimWorld& world,
                    const CameraRig& camera, double m, double t);

// The panel alone, for photo mode: empties this thread's label queue first, so it must run before
// anything else queues labels for the frame; the caller takes the labels afterwards.
std::vector<MeshInstance> build_missile_panel(const sim::SimWorld& world, const CameraRig& camera,
                                              const CockpitSet& set);

}  // namespace hv::client
