/*
 * Draws one kill-feed row. The names are measured first, then laid out from `layout.right`
 * leftwards: victim, gap, icon, gap, killer. Plane positions are rotated by the layout's
 * orientation and offset by its origin into eye-relative points, which are queued as world labels.
 * The icon's strokes are appended only when a mesh output and mesh set are given.
 */
#include "hv_client/hud/kill_row.hpp"

#include "hv_client/hud/label_queue.hpp"
#include "hv_client/hud/strokes.hpp"
#include "hv_client/hud/world_labels.hpp"

namespace hv::client {

namespace {

// Friendly sides are blue and others red; the row's fade reaches the labels through alpha.
Vec4f side_colour(bool friendly, float alpha) {
  return friendly ? Vec4f{0.2f, 0.55f, 1.0f, alpha} : Vec4f{1.0f, 0.35f, 0.29f, alpha};
}

}  // namespace

void hud_kill_row(const KillRowLayout& layout, const KillFeedEntry& entry, double row, float alpha) {
  // A fractional row slides between slots: row 1.5 sits halfway between rows 1 and 2, and y
  // decreases as rows go down.
  const double y = layout.top - row * layout.row_height;
  const std::string victim = hud_display_name(entry.victim);
  const std::string killer = hud_display_name(entry.killer);
  const double w_v = world_label_width(victim, layout.text_size);
  const double w_k = world_label_width(killer, layout.text_size);
  // Each x is an item's centre. For example, with right 0, victim width 0.2, gap 0.01 and icon
  // size 0.04, the victim is at -0.1, the icon at -0.23 and the killer at -0.26 - w_k/2.
  const double x_v = layout.right - w_v / 2.0;
  const double x_i = layout.right - w_v - layout.gap - layout.icon_size / 2.0;
  const double x_k = x_i - layout.icon_size / 2.0 - layout.gap - w_k / 2.0;

  // Half a label height along the plane's up axis; this offset sets each label's drawn size.
  const sim::Vec3 up = sim::quat_rotate(layout.orientation, {0.0, layout.label_height / 2.0, 0.0});
  const auto label = [&](const std::string& text, double x, bool friendly) {
    const sim::Vec3 anchor = sim::vadd(layout.origin, sim::quat_rotate(layout.orientation, {x, y, 0.0}));
    push_hud_world_label(text, side_colour(friendly, alpha), anchor, sim::vadd(anchor, up));
  };
  label(victim, x_v, entry.victim_friendly);
  // The environment's kills have no killer: the icon keeps its place beside the victim.
  if (!entry.killer.empty()) label(killer, x_k, entry.killer_friendly);

  // The labels are already queued, so a layout without mesh output still shows the names.
  if (layout.out == nullptr || layout.set == nullptr) return;
  // Rows that do not involve the local player get an icon at three quarters of the row's
  // brightness.
  const float v = entry.involves_us ? alpha : 0.75f * alpha;
  hud_icon_strokes(*layout.out, *layout.set, layout.orientation, layout.origin, weapon_icon(entry.weapon), {x_i, y},
                   layout.icon_size, layout.stroke_width, {v, v, v, 1.0f}, alpha >= 1.0f, 0.0f);
}

}  // namespace hv::client
