/*
 * Turns flat 2-D line work into mesh instances in eye-relative space. hud_rotation forms a
 * quaternion's matrix columns, and hud_push_f64 stretches them by a size and adds the centre,
 * narrowing to f32 only at the end. hud_stroke maps one segment of a plane to a turned quad with
 * an optional outline quad, and the chevron arrow and the icons are built from hud_stroke calls
 * alone. Icons come from a table built on first use and looked up by exact name.
 */
#include "hv_client/hud/strokes.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "hv_client/hud/placement.hpp"

namespace hv::client {

namespace {

sim::Vec3 plane_point(const sim::Quat& q, const sim::Vec3& p, double u, double v) {
  // The offset is rotated first, so (u, v) run along the plane's own x and y.
  return sim::vadd(p, sim::quat_rotate(q, {u, v, 0.0}));
}

}  // namespace

HudRotation hud_rotation(const sim::Quat& q) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  // The usual unit-quaternion matrix, each braced Vec3 one column; a quaternion that is not of
  // unit length would also scale the axes.
  return {sim::Vec3{1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + z * w), 2.0 * (x * z - y * w)},
          sim::Vec3{2.0 * (x * y - z * w), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z + x * w)},
          sim::Vec3{2.0 * (x * z + y * w), 2.0 * (y * z - x * w), 1.0 - 2.0 * (x * x + y * y)}};
}

void hud_push_f64(std::vector<MeshInstance>& out, uint64_t mesh, const HudRotation& r, const sim::Vec3& centre,
                  const sim::Vec3& size, const Vec4f& tint, const Vec4f& material) {
  Mat4f m{};
  for (int k = 0; k < 3; ++k) {
    // Column k is rotation axis k times size[k], so the mesh's own axis k is stretched and then
    // turned.
    m[k] = {static_cast<float>(r[k][0] * size[k]), static_cast<float>(r[k][1] * size[k]),
            static_cast<float>(r[k][2] * size[k]), 0.0f};
  }
  // The last column holds the centre and a 1, the translation of the affine matrix.
  m[3] = {static_cast<float>(centre[0]), static_cast<float>(centre[1]), static_cast<float>(centre[2]), 1.0f};
  hud_push(out, mesh, m, tint, material);
}

void hud_push_f64(std::vector<MeshInstance>& out, uint64_t mesh, const sim::Quat& q, const sim::Vec3& centre,
                  const sim::Vec3& size, const Vec4f& tint, const Vec4f& material) {
  hud_push_f64(out, mesh, hud_rotation(q), centre, size, tint, material);
}

void hud_stroke(std::vector<MeshInstance>& out, const HudMeshes& set, const sim::Quat& q, const sim::Vec3& p,
                HudPoint a, HudPoint b, double width, const Vec4f& colour, bool outline, float glow) {
  const double dx = b[0] - a[0];
  const double dy = b[1] - a[1];
  const double len = std::sqrt(dx * dx + dy * dy);
  // Also refuses a NaN length: nothing sensible can be drawn from it.
  if (!(len >= 1e-12)) return;
  const sim::Vec3 c = plane_point(q, p, (a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0);
  // The turn about the normal by the segment's angle, from its direction by the half-angle
  // formulas rather than atan2, sin and cos: the overlay draws hundreds of strokes a frame.
  const double cos_phi = dx / len;
  // A turn by phi about z is (0, 0, sin(phi/2), cos(phi/2)); with phi in (-pi, pi], sin(phi/2)
  // takes dy's sign and cos(phi/2) is never negative. The max(0, ...) absorbs rounding that puts
  // cos_phi just past +-1. For example, a = (0, 0) and b = (0, 1) give cos_phi = 0 and both halves
  // sqrt(0.5), a quarter turn.
  const double half_sin = std::copysign(std::sqrt(std::max(0.0, (1.0 - cos_phi) / 2.0)), dy);
  const double half_cos = std::sqrt(std::max(0.0, (1.0 + cos_phi) / 2.0));
  // q times the turn applies the turn in the plane's own frame, so the quad's x axis runs along
  // the segment within the plane.
  const HudRotation turned = hud_rotation(sim::quat_mul(q, {0.0, 0.0, half_sin, half_cos}));
  if (outline) {
    // Positions are eye-relative, so scaling the centre by 1.03 keeps its direction. The outline
    // overhangs each end by 0.3 width and is 1.6 widths across, so it frames the stroke.
    hud_push_f64(out, set.hud_quad_soft, turned, sim::vscale(c, 1.03), {len + 0.6 * width, 1.6 * width, 0.2 * width},
                 {0.0f, 0.0f, 0.0f, 1.0f}, kHudNoMaterial);
  }
  // max() keeps a NaN glow at 0 as well.
  const float g = glow > 0.0f ? glow : 0.0f;
  // The glow rides in the material's fourth component; the quad is len long, width wide and 0.2
  // width deep.
  hud_push_f64(out, set.hud_quad, turned, c, {len, width, 0.2 * width}, colour, {0.0f, 0.0f, 0.0f, g});
}

void hud_chevron_arrow(std::vector<MeshInstance>& out, const HudMeshes& set, const sim::Quat& q,
                       const sim::Vec3& p, double angle, double size, double width, const Vec4f& colour) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  // (along, across) in the arrow's own axes to plane units.
  const auto at = [&](double along, double across) -> HudPoint {
    // With angle = pi / 2, along maps to +v, so at(1, 0) gives (0, 1).
    return {along * c - across * s, along * s + across * c};
  };
  constexpr float kArrowGlow = 0.35f;
  // (tip, tail along, tail across) of each stroke, in sizes.
  constexpr double kStrokes[4][3] = {{0.5, -0.5, -0.6}, {0.5, -0.5, 0.6}, {-0.2, -1.2, -0.6}, {-0.2, -1.2, 0.6}};
  // There are two strokes per chevron, mirror images across the arrow's axis, each outlined and
  // with a 0.35 glow.
  for (const auto& k : kStrokes) {
    hud_stroke(out, set, q, p, at(k[0] * size, 0.0), at(k[1] * size, k[2] * size), width, colour, true, kArrowGlow);
  }
}

HudPolyline circle_points(double cx, double cy, double r) {
  HudPolyline pts;
  pts.reserve(11);
  for (int i = 0; i < 10; ++i) {
    // Tenths of a turn give 36-degree steps, a decagon rather than a smooth circle.
    const double a = 2.0 * sim::kPi * i / 10.0;
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  // A copy of the first point rather than one recomputed at 2 pi, so the ends match bit for bit.
  pts.push_back(pts.front());
  return pts;
}

namespace {

using Icon = std::vector<HudPolyline>;

const std::map<std::string, Icon, std::less<>>& icon_table() {
  // std::less<> lets find take a string_view without building a std::string.
  static const std::map<std::string, Icon, std::less<>> table = {
      {"bomb", {circle_points(12, 14, 7), {{12, 7}, {12, 3}}, {{10, 3}, {14, 3}}}},
      {"@env", {{{3, 20}, {8, 11}, {12, 16}, {15, 10}, {21, 20}, {3, 20}}, {{12, 3}, {12, 7}}, {{9, 5}, {15, 5}}}},
      {"chaff",
       {circle_points(12, 12, 4), {{12, 2}, {12, 6}}, {{12, 18}, {12, 22}}, {{2, 12}, {6, 12}}, {{18, 12}, {22, 12}}}},
      {"@team",
       {{{2, 8}, {2, 4}, {6, 4}},
        {{18, 4}, {22, 4}, {22, 8}},
        {{22, 16}, {22, 20}, {18, 20}},
        {{6, 20}, {2, 20}, {2, 16}},
        {{5, 19}, {19, 5}}}},
      {"@void", {circle_points(12, 12, 3), circle_points(12, 12, 9)}},
      {"gatling", {{{2, 8}, {22, 8}}, {{2, 12}, {22, 12}}, {{2, 16}, {22, 16}}}},
      {"torpedo",
       {{{12, 2}, {16, 7}, {16, 18}, {8, 18}, {8, 7}, {12, 2}},
        {{8, 11}, {16, 11}},
        {{9, 18}, {6, 22}},
        {{15, 18}, {18, 22}}}},
      {"@shield", {{{12, 2}, {20, 6}, {20, 13}, {12, 22}, {4, 13}, {4, 6}, {12, 2}}}},
      {"@engine", {{{4, 8}, {14, 8}, {20, 4}, {20, 20}, {14, 16}, {4, 16}, {4, 8}}}},
      {"ion_cannon", {{{2, 12}, {7, 12}, {9, 8}, {12, 16}, {15, 8}, {17, 12}, {22, 12}}}},
      {"laser_burst", {{{3, 12}, {7, 12}}, {{10, 12}, {14, 12}}, {{17, 12}, {21, 12}}, {{19, 9}, {19, 15}}}},
      {"laser_cannon", {{{3, 9}, {17, 9}}, {{3, 15}, {17, 15}}, {{17, 9}, {20, 12}, {17, 15}}}},
      {"turret_laser",
       {{{5, 19}, {6, 15}, {9, 12.5}, {12, 12}, {15, 12.5}, {18, 15}, {19, 19}, {5, 19}}, {{12, 12}, {12, 4}}}},
      {"dart_missile", {{{12, 2}, {15, 12}, {12, 20}, {9, 12}, {12, 2}}, {{9, 14}, {3, 22}}, {{15, 14}, {21, 22}}}},
      {"vapour_cloud",
       {{{4, 9}, {8, 5}, {12, 9}, {16, 5}, {20, 9}}, {{4, 17}, {8, 13}, {12, 17}, {16, 13}, {20, 17}}}},
      {"laser_piercer", {{{2, 12}, {18, 12}}, {{14, 8}, {20, 12}, {14, 16}}}},
      {"laser_breaker", {{{3, 12}, {12, 12}}, {{16, 5}, {20, 8}, {20, 16}, {16, 19}}, {{13, 9}, {16, 12}, {13, 15}}}},
      {"concussion_missile", {{{12, 3}, {20, 12}, {12, 21}, {4, 12}, {12, 3}}}},
      // Two barrels and the round leaving them.
      {"autocannon", {{{2, 9}, {13, 9}}, {{2, 15}, {13, 15}}, {{13, 7}, {13, 17}}, {{17, 12}, {21, 12}}}},
      // Pellets fanning out from the muzzle.
      {"scatter_gun", {{{3, 12}, {21, 5}}, {{3, 12}, {21, 12}}, {{3, 12}, {21, 19}}}},
      // A hull with its guns standing out to the side.
      {"corvette_cannon", {{{2, 17}, {22, 17}}, {{6, 17}, {6, 10}}, {{12, 17}, {12, 7}}, {{18, 17}, {18, 10}}}},
      // A shell bursting: a star.
      {"flak_cannon", {{{12, 3}, {12, 21}}, {{3, 12}, {21, 12}}, {{6, 6}, {18, 18}}, {{18, 6}, {6, 18}}}},
      // The ion spark inside a ring.
      {"ion_pulse", {circle_points(12, 12, 9), {{6, 12}, {9, 12}, {11, 8}, {13, 16}, {15, 12}, {18, 12}}}},
      // Three bomblets.
      {"cluster_bomb", {circle_points(7, 15, 4), circle_points(17, 15, 4), circle_points(12, 7, 4)}},
      // A rocket climbing to the right, fins at its tail.
      {"rocket", {{{4, 20}, {19, 5}}, {{13, 5}, {19, 5}, {19, 11}}, {{4, 15}, {8, 16}, {9, 20}}}},
  };
  return table;
}

}  // namespace

const std::vector<HudPolyline>* find_weapon_icon(std::string_view name) {
  const auto& table = icon_table();
  const auto it = table.find(name);
  // The map is built once and never changed, so the pointer stays valid after the call.
  return it != table.end() ? &it->second : nullptr;
}

const std::vector<HudPolyline>& weapon_icon(std::string_view name) {
  // The fallback is one horizontal bar through the grid's centre, from x = 3 to 21.
  static const Icon bar = {{{3, 12}, {21, 12}}};
  const std::vector<HudPolyline>* icon = find_weapon_icon(name);
  return icon ? *icon : bar;
}

void hud_icon_strokes(std::vector<MeshInstance>& out, const HudMeshes& set, const sim::Quat& q, const sim::Vec3& p,
                      const std::vector<HudPolyline>& icon, HudPoint centre, double icon_size, double width,
                      const Vec4f& colour, bool outline, float glow) {
  for (const HudPolyline& line : icon) {
    for (std::size_t i = 1; i < line.size(); ++i) {
      // Each inner point is converted twice, once as an end and once as a start, so an 11-point
      // circle gives 10 strokes. For example, grid (3, 12) at centre (0, 0) with size 0.24 lands
      // at (-0.09, 0).
      hud_stroke(out, set, q, p, hud_icon_point(line[i - 1], centre, icon_size),
                 hud_icon_point(line[i], centre, icon_size), width, colour, outline, glow);
    }
  }
}

}  // namespace hv::client
