// The pilot's heads-up display for one frame. `hud_build_cockpit` reads the match world, the
// camera, the cockpit set and the eased stick, and fills two instance lists: `cockpit`, everything
// attached to the cockpit (bars, target panel, built-in controls, lamps, dials, the scope
// instrument), drawn lit and depth-tested with the cockpit; and `overlay`, everything in front of
// the eye, drawn in the HUD pass. World-space labels go to this thread's label queue, which the
// build empties first.
//
// In the cockpit view the frame build calls it twice per frame and keeps one list of each call (the
// world's list the cockpit half, the frame the overlay and labels); both calls compute the whole
// HUD, and the per-thread memories give the second the first one's result. Outside the cockpit
// view only the frame's call runs, the cockpit half being empty there. The lists are the caller's
// and are reused, so a warm build allocates nothing.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/hud/hud_meshes.hpp"
#include "hv_client/hud/ship_status.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/render/frame.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::sim {
struct ShipDef;
struct SimWorld;
}  // namespace hv::sim

namespace hv::client {

struct CameraRig;
struct CockpitInstruments;
struct CockpitLayout;
struct CockpitSet;

// One instance of a HUD mesh: a renderer instance and the mesh it draws.
using HudInstance = MeshInstance;

struct CockpitHudOutput {
  std::vector<HudInstance> cockpit;
  std::vector<HudInstance> overlay;
};

// Overlay markers are laid out this far in front of the eye.
inline constexpr double kCockpitMarkerDistance = 0.12;
inline constexpr double kChaseMarkerDistance = 1.0;

// The values the build derives once and every drawing step shares.
struct CockpitHudContext {
  const sim::SimWorld& world;
  const sim::ShipDef& own_def;
  const CockpitLayout& cockpit;
  const CameraRig& camera;
  const CockpitSet& set;
  HudMeshes meshes;
  HudOptions options;
  sim::Quat view_orientation;  // the camera's, turned -5 degrees about x in chase view
  Mat4f view_rotation{};       // the camera's view rotation
  Mat4f cockpit_space{};       // where the cockpit's instruments are placed
  double marker_distance = kChaseMarkerDistance;
  double fov_deg = 20.0;       // the active field of view with its effect offset, at least 20
  double tan_half = 0.0;
  bool cockpit_view = false;
  HudShipStatus status;        // of the own ship; read in cockpit view only
  std::array<float, 2> stick{};
};

// The HUD mesh handles of the cockpit set.
HudMeshes hud_meshes_of(const CockpitSet& set);

// The shared values of one build; none when the world has no ship 0 or its class is not in the
// definition tables (the HUD then shows nothing rather than stopping the game).
std::optional<CockpitHudContext> cockpit_hud_context(const sim::SimWorld& world, const CameraRig& camera,
                                                     const CockpitSet& set, std::array<float, 2> stick);

// stick: the eased pitch and bank deflection, -1..1 each.
void hud_build_cockpit(CockpitHudOutput& out, const sim::SimWorld& world, const CameraRig& camera,
                       const CockpitSet& set, std::array<float, 2> stick);

// The cockpit-view steps, appended to `out` in order: the bars, power strip and target panel; the
// built-in controls, lamps and dials; the scope instrument.
void hud_cockpit_bars(const CockpitHudContext& context, std::vector<HudInstance>& out);

// One line of a bar-row target panel's dot-matrix lettering, in the panel's bar coordinates.
struct TargetPanelText {
  std::string text;   // as drawn: capitals
  float x = 0.0f;     // the top left of its first cell
  float z = 0.0f;
  float pitch = 0.0f;  // metres per two font pixels (DotTextContext::pitch)
};
// The lettering of a target panel drawn as bar rows (no `target_chips`): a caption left of each
// row ("SHD", "HUL" and, with four rows, "RNG" and "CLS"), and with a target's `name` the name in
// capitals on a line of its own above the top row, cut to the characters that fit over the rows.
// Empty without `target` or with chips.
std::vector<TargetPanelText> target_panel_texts(const CockpitInstruments& instruments, std::string_view name);
void hud_cockpit_controls(const CockpitHudContext& context, std::vector<HudInstance>& out);
void hud_scope_instrument(const CockpitHudContext& context, std::vector<HudInstance>& out);

// The overlay's steps, appended after the cockpit's in this order: the targeting markers; the
// ordnance and shield call-outs with the missile panel; the spawn card, kill feed and subtitle
// (read at `now_s` on the HUD records' clock); the landing and service guidance.
void hud_targeting_markers(const CockpitHudContext& context, std::vector<HudInstance>& out);
void hud_callouts(const CockpitHudContext& context, std::vector<HudInstance>& out);
void hud_panels(const CockpitHudContext& context, std::vector<HudInstance>& out, double now_s);
void hud_landing_guidance(const CockpitHudContext& context, std::vector<HudInstance>& out);

}  // namespace hv::client
