// The cockpit screen: the 1024 x 1536 picture the renderer draws from UI quads before each frame.
// Its top-left region holds the scope screen, a small combat display the cockpit's target panel
// shows when it has the picture form (`target_chips`); below it, from y = 1024, eight 256 x 64
// cells carry the bar labels that the label decals show.
//
// The scope screen shows one page chosen from the own ship's situation (a target readout, a
// capital readout, the contact search, a lost-signal notice or the jammed static), then the
// weapons strip, then the glass. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "hv_client/hud/scope_kit.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_sim/world/capital_state.hpp"

namespace hv::sim {
struct SimWorld;
}

namespace hv::client {

struct CameraRig;
struct CockpitSet;

inline constexpr uint32_t kCockpitScreenWidth = 1024;
inline constexpr uint32_t kCockpitScreenHeight = 1536;

// The bar labels in the order of their cells: four to a row, rows from y = 1024.
inline constexpr std::array<std::string_view, 8> kScopeBarLabels{"WPN", "SHD", "ENG", "GUN",
                                                                 "BST", "NRG", "HUL", "CLOUD"};

enum class ScopeState : uint8_t { Target, CapitalTarget, Search, SignalLost, Jammed };

// A destroyed target's notice stays this long before the search page returns.
inline constexpr double kTargetDownNoticeS = 2.0;

// What the scope remembers between frames: the visible target of the previous frame, and when the
// last target was found destroyed. Lives for the process, across matches.
struct ScopeTargetMemory {
  std::mutex lock;
  std::optional<sim::ShipIndex> last_target;
  std::optional<double> target_down_at;  // seconds on the steady clock
};
// The process's memory.
ScopeTargetMemory& scope_target_memory();

struct ScopeChoice {
  ScopeState state = ScopeState::Search;
  std::optional<sim::ShipIndex> target;  // with Target and CapitalTarget
};

// The page for this frame, at `now_s` on the steady clock. Only the visible-target step reads and
// writes the memory: a jammed frame, or one whose target hides behind cover, leaves it as it was.
ScopeChoice choose_scope_state(const sim::SimWorld& world, ScopeTargetMemory& memory, double now_s);

// Red for a hostile target, green for a team-mate, blue for a target of no team seen from a team;
// in a free-for-all every target is hostile.
const ScopePalette& scope_target_palette(const sim::SimWorld& world, sim::ShipIndex t);

// The scope screen in design units scaled to pixels, appended in order: background and frame,
// page, weapons strip, glass. Nothing without an own ship of a known class.
void hud_scope(const sim::SimWorld& world, std::vector<ui::UiQuad>& out, ScopeTargetMemory& memory,
               double now_s);
std::vector<ui::UiQuad> hud_scope(const sim::SimWorld& world, double now_s = hud_clock_s());

// The whole cockpit screen into `out` (replaced): the eight bar labels always, and in cockpit view
// with a picture-form target panel the scope screen. The caller skips it while the camera is
// detached.
void draw_scope_panel(const sim::SimWorld& world, const CameraRig& camera, const CockpitSet& set,
                      std::vector<ui::UiQuad>& out, double now_s = hud_clock_s());
std::vector<ui::UiQuad> draw_scope_panel(const sim::SimWorld& world, const CameraRig& camera,
                                         const CockpitSet& set, double now_s = hud_clock_s());

}  // namespace hv::client
