// The overlay's line work: straight strokes in a plane floating in front of the eye, each a flat
// quad with an optional dark soft-edged outline behind it, the double-chevron arrow built of four
// of them, and the weapon and damage-source icons, polylines on a 24-unit grid. Positions are
// relative to the eye, f64 while computed and f32 in the instance.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hv_client/hud/hud_meshes.hpp"
#include "hv_client/render/frame.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {

using HudPoint = std::array<double, 2>;
using HudPolyline = std::vector<HudPoint>;

// A rotation as the three columns of its matrix, formed once from a unit quaternion.
using HudRotation = std::array<sim::Vec3, 3>;
HudRotation hud_rotation(const sim::Quat& q);

// One instance of `mesh`: the rotation stretched by `size` along its own axes, centred at
// `centre`. Formed in f64 and narrowed once.
void hud_push_f64(std::vector<MeshInstance>& out, uint64_t mesh, const HudRotation& r, const sim::Vec3& centre,
                  const sim::Vec3& size, const Vec4f& tint, const Vec4f& material);
void hud_push_f64(std::vector<MeshInstance>& out, uint64_t mesh, const sim::Quat& q, const sim::Vec3& centre,
                  const sim::Vec3& size, const Vec4f& tint, const Vec4f& material);

// The segment a..b of the plane (q, p): a plane point (u, v) lies at p + rot(q, (u, v, 0)).
// Appends the outline first when asked (pushed 3 % farther from the eye so it lies behind, never
// glowing), then the stroke with glow max(glow, 0). A segment shorter than 1e-12 appends nothing.
void hud_stroke(std::vector<MeshInstance>& out, const HudMeshes& set, const sim::Quat& q, const sim::Vec3& p,
                HudPoint a, HudPoint b, double width, const Vec4f& colour, bool outline, float glow);

// Two outlined chevrons pointing along `angle` (radians in the plane, 0 along plane x), the tip
// 0.5 size ahead of the plane origin and the second chevron 0.7 size behind the first.
void hud_chevron_arrow(std::vector<MeshInstance>& out, const HudMeshes& set, const sim::Quat& q,
                       const sim::Vec3& p, double angle, double size, double width, const Vec4f& colour);

// The 11 points of the circle of radius r about (cx, cy) at tenths of a turn; the last repeats the
// first exactly, so the polyline closes.
HudPolyline circle_points(double cx, double cy, double r);

// The icon of a weapon id or a damage-source tag, matched exactly, on the 24 x 24 grid (x right,
// y down, centre (12, 12)); any other name, the empty one included, is a single bar. The icons are
// built once and shared: the HUD draws several a frame.
const std::vector<HudPolyline>& weapon_icon(std::string_view name);
// The table's own icon for `name`, null when the name would get the bar.
const std::vector<HudPolyline>* find_weapon_icon(std::string_view name);

// Draws an icon centred at plane point `centre` with its grid spanning `icon_size`, grid y turned
// upward: one stroke per consecutive pair of points; a polyline of fewer than two points draws
// nothing.
void hud_icon_strokes(std::vector<MeshInstance>& out, const HudMeshes& set, const sim::Quat& q, const sim::Vec3& p,
                      const std::vector<HudPolyline>& icon, HudPoint centre, double icon_size, double width,
                      const Vec4f& colour, bool outline, float glow);

// A grid point of an icon drawn at `centre` with size `icon_size`, in plane units.
inline HudPoint hud_icon_point(HudPoint grid, HudPoint centre, double icon_size) {
  return {centre[0] + (grid[0] - 12.0) / 24.0 * icon_size, centre[1] + (12.0 - grid[1]) / 24.0 * icon_size};
}

}  // namespace hv::client
