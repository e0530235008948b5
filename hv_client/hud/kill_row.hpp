// One row of the kill feed: the killer's name, the icon of the weapon or damage source and the
// victim's name, right-aligned against the panel's edge in an overlay plane near the top right of
// the view. The names are queued world labels, the icon is drawn in strokes.
#pragma once

#include <vector>

#include "hv_client/hud/hud_meshes.hpp"
#include "hv_client/render/frame.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {

// The panel's layout, handed to every row. Lengths in metres, relative to the eye.
struct KillRowLayout {
  double top = 0.0;         // plane y of row 0
  double row_height = 0.0;  // rows go down
  double text_size = 0.0;   // label height the names are measured at
  sim::Quat orientation;
  sim::Vec3 origin{};
  double right = 0.0;  // plane x of the rows' right edge
  double label_height = 0.0;
  double gap = 0.0;  // between a name and the icon
  double icon_size = 0.0;
  std::vector<MeshInstance>* out = nullptr;
  const HudMeshes* set = nullptr;
  double stroke_width = 0.0;
};

// Draws the entry at row index `row` (fractional while sliding, negative above row 0) faded to
// `alpha`: queues the victim's label, then the killer's when there is one, then appends the icon's
// strokes, which are outlined only at full alpha.
void hud_kill_row(const KillRowLayout& layout, const KillFeedEntry& entry, double row, float alpha);

}  // namespace hv::client
