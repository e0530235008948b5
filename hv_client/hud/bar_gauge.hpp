// The cockpit's bar instruments: a caption decal cut from the cockpit screen picture, the bar gauge
// (track, segmented fill, highlight, end line, ticks), a second value filled in from the bar's
// right end, and the named bar that finds its plane and length in the cockpit's layout.
//
// Bar coordinates: x along the bar, y the depth of the bar plane (the layout's `track_y` and
// `fill_y` are positions on it), z across the bar.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hv_client/hud/hud_meshes.hpp"
#include "hv_client/render/frame.hpp"

namespace hv::client {

struct CockpitInstruments;

// The caption of `code` ("WPN", "SHD", "ENG", "GUN", "BST", "NRG", "HUL": exactly three bytes), its
// left edge 0.2 `size` before x; any other code appends nothing. `mesh` is the decal quad.
void hud_label_decal(std::vector<MeshInstance>& out, uint64_t mesh, const Mat4f& frame, std::string_view code,
                     std::array<float, 2> xz, float y, float size, float glow);

// A gauge of `length` metres from its left end at (x, z), filled to `value` (0..1; NaN reads 0)
// but never less than a 2 mm sliver; `scale` multiplies the layout's bar thickness. 20 instances.
void hud_bar_gauge(uint64_t mesh, const CockpitInstruments& instruments, std::vector<MeshInstance>& out,
                   const Mat4f& frame, float length, std::array<float, 2> xz, double value, const Vec4f& colour,
                   float scale);

// A second value over a bar, filled leftwards from its right end: 2 instances, none under 2 mm.
void hud_bar_overlay(const CockpitInstruments& instruments, uint64_t mesh, std::vector<MeshInstance>& out,
                     const Mat4f& frame, float length, std::array<float, 2> xz, double value, const Vec4f& colour,
                     float scale);

struct NamedBarContext {
  Mat4f cockpit{};    // cockpit space: the bar planes of the layout are placed in it
  Mat4f bar_frame{};  // the frame of bars without a plane of their own
  const HudMeshes& meshes;
  const CockpitInstruments& instruments;
  uint64_t gauge_mesh = 0;
};

// The bar `name` ("shield", "hull", ...) at (a, b): its caption `code` then its gauge, 21 instances.
void hud_named_bar(const NamedBarContext& context, std::vector<MeshInstance>& out, std::string_view name,
                   std::array<float, 2> ab, double value, const Vec4f& colour, std::string_view code);

}  // namespace hv::client
