/*
 * Draws the two editors' views into the UI context's quad list and handles the map view's pointer.
 * The ship view takes the cached HullPreview that refresh_ship_preview builds from the hull
 * document, fits it with ship_view_scale, and draws its top and side cells through one
 * ShipViewFrame, then hardpoints, hit and shield rings and the selected box. The map view first
 * puts the stored width and centre back in range, builds a MapViewFrame, lets handle_map_pointer
 * act on the press or drag by tool, then draws grid, items and labels through that same frame.
 * Both views are placed by editor_view_rect from ctx.panel_right, so they follow whatever panel
 * was laid out before them.
 */
#include "hv_client/editor_ui/editor_views.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/editor_ui/sections.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"

namespace hv::client {

namespace {

using hv::sim::MapItemKind;
using hv::sim::MapItemRef;
using ui::UiContext;

constexpr ui::Colour kLabelColour{0.55f, 0.6f, 0.68f, 0.7f};
constexpr ui::Colour kCountColour{0.86f, 0.9f, 0.96f, 1.0f};
constexpr ui::Colour kHighlight{1.0f, 0.95f, 0.45f, 1.0f};
constexpr ui::Colour kGunColour{0.95f, 0.75f, 0.25f, 0.9f};
constexpr ui::Colour kShieldColour{0.4f, 0.7f, 1.0f, 0.5f};
constexpr ui::Colour kGridColour{0.4f, 0.5f, 0.65f, 0.18f};
constexpr ui::Colour kEdgeColour{0.95f, 0.75f, 0.25f, 0.9f};
// Indexed by the object's kind modulo three, so each kind keeps one colour.
constexpr std::array<ui::Colour, 3> kObjectColours{{
    {0.65f, 0.58f, 0.5f, 0.9f},
    {0.6f, 0.62f, 0.66f, 0.9f},
    {0.45f, 0.8f, 0.85f, 0.9f},
}};
constexpr std::array<ui::Colour, 5> kTeamColours{{
    {0.8f, 0.85f, 0.9f, 1.0f},
    {0.35f, 0.65f, 1.0f, 1.0f},
    {1.0f, 0.45f, 0.4f, 1.0f},
    {0.5f, 0.9f, 0.5f, 1.0f},
    {0.95f, 0.8f, 0.3f, 1.0f},
}};

constexpr float kCellsAcross = 80.0f;
// A floor on the extent, so a flat or empty hull still gets a cell of 0.1 / 80 = 0.00125 m and the
// view scale never divides by zero.
constexpr float kMinExtentM = 0.1f;
// Pixels per metre never go below this, even for a hull or bubble too large to fit.
constexpr float kMinShipScale = 0.01f;
// A click picks within this many screen pixels at any zoom; map_pick_radius_m turns it into metres
// for the current scale.
constexpr double kPickRadiusPx = 14.0;
// Shapes are drawn no larger than this many pixels across: a radius of 1e300 m stays a quad the
// renderer can take.
constexpr float kLargestShapePx = 1.0e6f;
// Grid lines per direction, whatever the view's width and the numbers in it.
constexpr int kMaxGridLines = 400;

float text_size(const UiContext& ctx) { return ui::ui_text_px(ctx) * 0.8f; }

// The quad at the back is treated as the one ui_push_rect just added: its kind becomes a ring, and
// p1 carries the ring's line width.
void push_ring(UiContext& ctx, float cx, float cy, float radius, float width, const ui::Colour& colour) {
  const float r = std::min(radius, kLargestShapePx);
  ui::ui_push_rect(ctx, cx - r, cy - r, cx + r, cy + r, colour);
  ctx.quads.back().kind = ui::kQuadRing;
  ctx.quads.back().p1 = width;
}

// The side is the full width, halved for the distance from centre to edge, after the same size
// limit as rings.
void push_square(UiContext& ctx, float cx, float cy, float side, const ui::Colour& colour) {
  const float h = std::min(side, kLargestShapePx) / 2;
  ui::ui_push_rect(ctx, cx - h, cy - h, cx + h, cy + h, colour);
}

// The rectangle between two corners, in either order, outlined by bars `width` thick.
void push_outline(UiContext& ctx, float ax, float ay, float bx, float by, float width, const ui::Colour& colour) {
  // The side view's y runs up the screen, so its corners can arrive swapped; taking min and max
  // keeps width and height non-negative.
  const float x = std::min(ax, bx);
  const float y = std::min(ay, by);
  ui::draw_outline_rect_width(ctx, ui::UiRect{x, y, std::max(ax, bx) - x, std::max(ay, by) - y}, width, colour);
}

void push_label(UiContext& ctx, std::string_view text, float x, float y, const ui::Colour& colour) {
  ui::push_text_quads(ctx.font, text, x, y, text_size(ctx), colour, ctx.quads);
}

// Where the ship view puts a world point: the top view looks down with +z down the screen, the
// side view has +z to the right and +y up.
struct ShipViewFrame {
  // Screen centres of the two views; the world point (cx, cy, cz) lands on both of them, and s is
  // pixels per metre.
  float top_x = 0, top_y = 0, side_x = 0, side_y = 0;
  float cx = 0, cy = 0, cz = 0;
  float s = 1;
  std::array<float, 2> top(float x, float z) const { return {top_x + (x - cx) * s, top_y + (z - cz) * s}; }
  // Screen y grows downward, so height is subtracted: with s = 10, a point 2 m above cy is drawn
  // 20 px above side_y.
  std::array<float, 2> side(float y, float z) const { return {side_x + (z - cz) * s, side_y - (y - cy) * s}; }
};

// Finds the selected part again in the hull document; only a box with both an "at" and a "half"
// vector gets an outline, anything else draws nothing.
void draw_selected_box(const ShipScreenState& ship, UiContext& ctx, const ShipViewFrame& f) {
  const std::vector<HullPartRef> parts = list_hull_parts(*ship.hull);
  if (ship.part_index >= parts.size() || parts[ship.part_index].op != "box") return;
  const HullPartRef& part = parts[ship.part_index];
  const std::optional<Vec3f> at = hull_box_vector(*ship.hull, part.path, HullBoxKey::at);
  const std::optional<Vec3f> half = hull_box_vector(*ship.hull, part.path, HullBoxKey::half);
  if (!at || !half) return;
  // The mirrored copy uses the negated x: at x = 3 with half x = 1 outlines 2..4 m and then -4..-2
  // m.
  const float xs[2] = {(*at)[0], -(*at)[0]};
  // A mirrored part stands on both sides of the ship, so it is outlined twice.
  for (size_t k = 0; k < (part.mirrored ? 2u : 1u); ++k) {
    const auto a = f.top(xs[k] - (*half)[0], (*at)[2] - (*half)[2]);
    const auto b = f.top(xs[k] + (*half)[0], (*at)[2] + (*half)[2]);
    push_outline(ctx, a[0], a[1], b[0], b[1], 2.0f, kHighlight);
    const auto c = f.side((*at)[1] - (*half)[1], (*at)[2] - (*half)[2]);
    const auto d = f.side((*at)[1] + (*half)[1], (*at)[2] + (*half)[2]);
    push_outline(ctx, c[0], c[1], d[0], d[1], 2.0f, kHighlight);
  }
}

// Team 4 and above share the last colour.
ui::Colour team_colour(uint8_t team) { return kTeamColours[std::min<size_t>(team, kTeamColours.size() - 1)]; }

// Maps world x, z to window pixels with (cx, cz) at the middle of `view`, +z down the screen;
// `inside` is half-open on the right and bottom edges.
struct MapViewFrame {
  ui::UiRect view;
  double cx = 0, cz = 0, s = 1;
  std::array<float, 2> at(double x, double z) const {
    return {static_cast<float>(view.x + view.w / 2 + (x - cx) * s), static_cast<float>(view.y + view.h / 2 + (z - cz) * s)};
  }
  bool inside(const std::array<float, 2>& p) const {
    return p[0] >= view.x && p[0] < view.x + view.w && p[1] >= view.y && p[1] < view.y + view.h;
  }
};

// The screen direction of a heading: 0 degrees up the screen, 90 to the left.
std::array<float, 2> facing_dir(double degrees) {
  const double r = degrees * std::numbers::pi / 180.0;
  const double dx = -std::sin(r);
  const double dy = -std::cos(r);
  // An infinite or NaN heading gives a NaN sine; such an item then points up the screen rather
  // than placing its marker at NaN.
  if (!std::isfinite(dx) || !std::isfinite(dy)) return {0.0f, -1.0f};
  return {static_cast<float>(dx), static_cast<float>(dy)};
}

// True only when there is a selection and both its kind and its index match.
bool selected(const MapScreenState& map, MapItemKind kind, size_t index) {
  return map.selection && map.selection->kind == kind && map.selection->index == index;
}

// Works out the world edges of the view from the frame, then draws a line at each multiple of the
// step between them: centre 0 and width 6000 give a step of 1000 and lines at -3000 through 2000.
void draw_map_grid(UiContext& ctx, const MapViewFrame& f, double width_m) {
  const double g = map_grid_step_m(width_m);
  const ui::UiRect& v = f.view;
  const double left = f.cx - v.w / 2 / f.s;
  const double right = f.cx + v.w / 2 / f.s;
  const double top = f.cz - v.h / 2 / f.s;
  const double bottom = f.cz + v.h / 2 / f.s;
  int lines = 0;
  for (double x = std::ceil(left / g) * g; x < right && lines < kMaxGridLines; x += g, ++lines) {
    const float px = f.at(x, f.cz)[0];
    ui::ui_push_rect(ctx, px, v.y, px + 1, v.y + v.h, kGridColour);
  }
  lines = 0;
  for (double z = std::ceil(top / g) * g; z < bottom && lines < kMaxGridLines; z += g, ++lines) {
    const float py = f.at(f.cx, z)[1];
    ui::ui_push_rect(ctx, v.x, py, v.x + v.w, py + 1, kGridColour);
  }
}

// The bounds outline is centred on the world origin and is not culled; rings, squares and dots use
// fixed pixel sizes except object rings, which follow the radius.
void draw_map_items(const MapScreenState& map, UiContext& ctx, const MapViewFrame& f) {
  const hv::sim::MapDef& m = map.editor.map;
  if (m.bounds) {
    const auto a = f.at(-m.bounds->width_m / 2, -m.bounds->depth_m / 2);
    const auto b = f.at(m.bounds->width_m / 2, m.bounds->depth_m / 2);
    push_outline(ctx, a[0], a[1], b[0], b[1], 2.0f, kEdgeColour);
  }
  // Items whose centre lies outside the view are left out, so none is drawn over the side panel.
  for (size_t k = 0; k < m.objects.size(); ++k) {
    const hv::sim::MapObject& o = m.objects[k];
    const auto p = f.at(o.position[0], o.position[2]);
    if (!f.inside(p)) continue;
    // Object rings follow the radius but stay at least 3 px: 100 m at 0.1 px/m is 10 px, 10 m
    // would be 1 px and is drawn at 3.
    const float r = std::max(static_cast<float>(o.radius_m * f.s), 3.0f);
    push_ring(ctx, p[0], p[1], r, 2.0f, kObjectColours[static_cast<size_t>(o.kind) % kObjectColours.size()]);
    if (selected(map, MapItemKind::object, k)) push_ring(ctx, p[0], p[1], r + 4, 2.0f, kHighlight);
  }
  for (size_t k = 0; k < m.capitals.size(); ++k) {
    const hv::sim::CapitalSpawn& c = m.capitals[k];
    const auto p = f.at(c.position[0], c.position[2]);
    if (!f.inside(p)) continue;
    const ui::Colour colour = team_colour(c.team);
    const auto d = facing_dir(c.facing_deg);
    push_square(ctx, p[0], p[1], 16.0f, colour);
    // The small square 18 px along the heading shows which way the capital ship faces.
    push_square(ctx, p[0] + 18 * d[0], p[1] + 18 * d[1], 6.0f, colour);
    if (selected(map, MapItemKind::capital, k)) push_ring(ctx, p[0], p[1], 13.0f, 2.0f, kHighlight);
  }
  for (size_t k = 0; k < m.spawn_points.size(); ++k) {
    const hv::sim::SpawnPoint& sp = m.spawn_points[k];
    const auto p = f.at(sp.position[0], sp.position[2]);
    if (!f.inside(p)) continue;
    const ui::Colour colour = team_colour(sp.team);
    const auto d = facing_dir(sp.facing_deg);
    push_ring(ctx, p[0], p[1], 6.0f, 3.0f, colour);
    // Three dots at 6, 12 and 18 px along the heading mark the spawn point's facing.
    for (const float along : {6.0f, 12.0f, 18.0f}) push_square(ctx, p[0] + along * d[0], p[1] + along * d[1], 3.0f, colour);
    if (selected(map, MapItemKind::spawn_point, k)) push_ring(ctx, p[0], p[1], 11.0f, 2.0f, kHighlight);
  }
}

// The view width as the view uses it: the zoom's range, its start width for a NaN.
double sane_view_width(double width) {
  // Only NaN is unequal to itself; infinities are caught by the clamp that follows.
  if (!(width == width)) return kMapViewStartWidthM;
  return std::clamp(width, static_cast<double>(kMapViewMinWidthM), static_cast<double>(kMapViewMaxWidthM));
}

// A release ends both drag and pan before the inside test, so letting go outside the view still
// stops them; the pointer's world point is the inverse of MapViewFrame::at.
void handle_map_pointer(MapScreenState& map, UiContext& ctx, const MapViewFrame& f) {
  if (!ctx.pointer_down) {
    map.dragging = false;
    map.panning = false;
  }
  const ui::UiRect& v = f.view;
  const float px = ctx.pointer.x;
  const float py = ctx.pointer.y;
  if (!(px >= v.x && px < v.x + v.w && py >= v.y && py < v.y + v.h)) return;
  // With a view 1200 px wide showing 6000 m (0.2 px/m), a pointer 100 px right of the middle is
  // 500 m right of the view centre.
  const double wx = (px - v.x - v.w / 2) / f.s + map.view_centre_x;
  const double wz = (py - v.y - v.h / 2) / f.s + map.view_centre_z;
  hv::sim::MapEditor& editor = map.editor;
  if (ctx.pointer_pressed && ctx.pointer_down) {
    editor.last_key.reset();
    const double pick = map_pick_radius_m(f.s);
    // Tools follow the order of the toolbar's keys: 0 picks, 1 pans, 2 to 6 place MapPlaceKind 0
    // to 4 at the pointer, and any other value deletes what is under it.
    switch (map.tool) {
      case 0:
        map.selection = hv::sim::pick_map_item(editor.map, wx, wz, pick);
        // Dragging starts only when the press picked something.
        map.dragging = map.selection.has_value();
        break;
      case 1:
        map.panning = true;
        // Kept relative to the view's corner, the same origin the drag frames use.
        map.pan_last[0] = px - v.x;
        map.pan_last[1] = py - v.y;
        break;
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
        map.selection = hv::sim::add_map_object_at(editor, static_cast<hv::sim::MapPlaceKind>(map.tool - 2), wx, wz);
        break;
      default:
        if (const auto found = hv::sim::pick_map_item(editor.map, wx, wz, pick)) {
          auto deleted = hv::sim::delete_map_object(editor, found->kind, found->index);
          if (deleted) {
            map.selection.reset();
          } else {
            // A refused delete keeps the selection and shows the error on the status line.
            map.status = std::move(deleted.error());
          }
        }
        break;
    }
    // The press only picks: a click that does not move the pointer leaves the item where it is.
    return;
  }
  if (!ctx.pointer_down) return;
  // Each frame the pointer moves while held, the selected item is sent to the pointer's world
  // point.
  if (map.dragging && map.selection && ctx.pointer_moved) {
    hv::sim::move_map_item(editor, map.selection->kind, map.selection->index, wx, wz);
  }
  if (map.panning) {
    const float rx = px - v.x;
    const float ry = py - v.y;
    // Moving the pointer right by d px moves the centre left by d / s metres, so the world point
    // under the pointer stays there: 20 px at 0.1 px/m is 200 m.
    map.view_centre_x -= (rx - map.pan_last[0]) / f.s;
    map.view_centre_z -= (ry - map.pan_last[1]) / f.s;
    map.pan_last[0] = rx;
    map.pan_last[1] = ry;
  }
}

}  // namespace

// Width and height are at least 1 px, so scales that divide by them never divide by zero on a tiny
// window.
ui::UiRect editor_view_rect(const UiContext& ctx) {
  const float margin = ctx.theme.screen_margin * ctx.scale;
  const float x0 = ctx.panel_right + margin;
  const float y0 = margin;
  const float w = std::max(ctx.screen.w - margin - x0, 1.0f);
  const float h = std::max(ctx.screen.h - 2 * margin, 1.0f);
  return {x0, y0, w, h};
}

void refresh_ship_preview(ShipScreenState& ship) {
  // A set hull_error stops the rebuild, so a hull that fails to build is not rebuilt every frame.
  if (ship.preview || !ship.hull || ship.hull_error) return;
  const auto built = build_hull_mesh(*ship.hull);
  if (!built) {
    ship.hull_error = built.error();
    return;
  }
  HullPreview p;
  const FlatTriangles& tris = built->triangles;
  // The bounds start from the first vertex so a hull away from the origin gets its true box; an
  // empty mesh keeps all six at zero.
  if (!tris.empty()) {
    p.min_x = p.max_x = tris[0].position[0];
    p.min_y = p.max_y = tris[0].position[1];
    p.min_z = p.max_z = tris[0].position[2];
  }
  for (const FlatVertex& v : tris) {
    p.min_x = std::min(p.min_x, v.position[0]);
    p.max_x = std::max(p.max_x, v.position[0]);
    p.min_y = std::min(p.min_y, v.position[1]);
    p.max_y = std::max(p.max_y, v.position[1]);
    p.min_z = std::min(p.min_z, v.position[2]);
    p.max_z = std::max(p.max_z, v.position[2]);
  }
  const float extent = std::max({p.max_x - p.min_x, p.max_y - p.min_y, p.max_z - p.min_z, kMinExtentM});
  // A coordinate large enough to make the extent infinite or NaN falls back to the smallest cell
  // instead of sampling with a NaN size.
  p.cell = std::isfinite(extent) ? extent / kCellsAcross : kMinExtentM / kCellsAcross;
  p.top = sample_mesh_surface_cells(tris, HullView::top, p.cell);
  p.side = sample_mesh_surface_cells(tris, HullView::side, p.cell);
  ship.preview = std::move(p);
}

// The top view gets nine tenths of the width and each of the two stacked views under half the
// height: a 20 m wide hull in 1000 px gives 45, a 30 m long hull in 600 px gives 9, and the
// smaller, 9, is used.
float ship_view_scale(const ShipScreenState& ship, const HullPreview& p, float w, float h) {
  const hv::sim::ShipDef& def = ship.editor.ship;
  const float r = static_cast<float>(def.shield_radius_m ? *def.shield_radius_m : def.hit_radius_m);
  // std::max keeps its first argument against a NaN bubble.
  const auto extent = [&](float lo, float hi) { return std::max({hi - lo, 2 * r, kMinExtentM}); };
  const float s = std::min({0.9f * w / extent(p.min_x, p.max_x), 0.45f * h / extent(p.min_z, p.max_z),
                            0.45f * h / extent(p.min_y, p.max_y)});
  // An infinite bubble makes the scale 0 and a NaN makes it not finite; both end at 0.01.
  return std::isfinite(s) ? std::max(s, kMinShipScale) : kMinShipScale;
}

void draw_ship_editor_view(const ShipScreenState& ship, UiContext& ctx) {
  const ui::UiRect v = editor_view_rect(ctx);
  ui::ui_push_rect(ctx, v.x, v.y, v.x + v.w, v.y + v.h, ctx.theme.well);
  // Without a preview only the hull's error, if any, is shown.
  if (!ship.preview) {
    if (ship.hull_error) push_label(ctx, *ship.hull_error, v.x + 12, v.y + 12, kLabelColour);
    return;
  }
  const HullPreview& p = *ship.preview;
  ShipViewFrame f;
  f.s = ship_view_scale(ship, p, v.w, v.h);
  f.top_x = f.side_x = v.x + v.w / 2;
  // The top view is centred a quarter of the way down and the side view three quarters, both at
  // the middle of the width.
  f.top_y = v.y + v.h / 4;
  f.side_y = v.y + 3 * v.h / 4;
  f.cx = (p.min_x + p.max_x) / 2;
  f.cy = (p.min_y + p.max_y) / 2;
  f.cz = (p.min_z + p.max_z) / 2;
  // Cells are drawn at least 1.5 px across so a hull shrunk by a small scale still shows.
  const float side = std::max(p.cell * f.s, 1.5f);
  for (const SurfaceCell& c : p.top) {
    const auto at = f.top(c.u, -c.v);
    push_square(ctx, at[0], at[1], side, {c.r, c.g, c.b, 1.0f});
  }
  for (const SurfaceCell& c : p.side) {
    const auto at = f.side(c.v, c.u);
    push_square(ctx, at[0], at[1], side, {c.r, c.g, c.b, 1.0f});
  }

  const hv::sim::ShipDef& def = ship.editor.ship;
  const bool guns_open = ship.section == static_cast<uint32_t>(ShipEditorSection::guns);
  for (size_t k = 0; k < def.hardpoints.size(); ++k) {
    const auto& o = def.hardpoints[k].offset_m;
    // A gun is highlighted only while the guns section is open and it is the chosen one.
    const ui::Colour colour = guns_open && k == ship.gun_index ? kHighlight : kGunColour;
    const auto t = f.top(static_cast<float>(o[0]), static_cast<float>(o[2]));
    const auto s = f.side(static_cast<float>(o[1]), static_cast<float>(o[2]));
    push_ring(ctx, t[0], t[1], 5.0f, 2.0f, colour);
    push_ring(ctx, s[0], s[1], 5.0f, 2.0f, colour);
  }
  const auto top_origin = f.top(0, 0);
  const auto side_origin = f.side(0, 0);
  for (const auto& o : {top_origin, side_origin}) {
    // The rings are centred on the world origin, which sits away from the view centre when the
    // hull's bounds are not centred on it.
    push_ring(ctx, o[0], o[1], static_cast<float>(def.hit_radius_m) * f.s, 1.5f, kLabelColour);
    if (def.shield_radius_m) push_ring(ctx, o[0], o[1], static_cast<float>(*def.shield_radius_m) * f.s, 1.5f, kShieldColour);
  }
  // The selected box is outlined only while the shape section is open.
  if (ship.section == static_cast<uint32_t>(ShipEditorSection::shape) && ship.hull) draw_selected_box(ship, ctx, f);
  push_label(ctx, "top", v.x + 10, v.y + 8, kLabelColour);
  push_label(ctx, "side", v.x + 10, v.y + v.h / 2 + 8, kLabelColour);
}

double map_grid_step_m(double view_width_m) {
  if (view_width_m <= 5000.0) return 500.0;
  if (view_width_m <= 12000.0) return 1000.0;
  return 2000.0;
}

double map_pick_radius_m(double pixels_per_metre) { return kPickRadiusPx / pixels_per_metre; }

void run_map_editor_view(MapScreenState& map, UiContext& ctx) {
  // The width and centre are put right in the state itself, so a NaN or infinite value does not
  // stay in it after this frame.
  map.view_width_m = sane_view_width(map.view_width_m);
  if (!std::isfinite(map.view_centre_x)) map.view_centre_x = 0.0;
  if (!std::isfinite(map.view_centre_z)) map.view_centre_z = 0.0;
  MapViewFrame f;
  f.view = editor_view_rect(ctx);
  // Pixels per metre from the sanitised width: a 1200 px view at 6000 m gives 0.2.
  f.s = f.view.w / map.view_width_m;
  f.cx = map.view_centre_x;
  f.cz = map.view_centre_z;
  ui::ui_push_rect(ctx, f.view.x, f.view.y, f.view.x + f.view.w, f.view.y + f.view.h, ctx.theme.well);
  // The pointer acts before drawing, so a pick, placement or delete shows in the same frame.
  handle_map_pointer(map, ctx, f);

  draw_map_grid(ctx, f, map.view_width_m);
  draw_map_items(map, ctx, f);
  push_label(ctx, fmt::format("{:.0f} m across", map.view_width_m), f.view.x + 10, f.view.y + 8, kLabelColour);
  push_label(ctx, fmt::format("{} objects", map.editor.map.objects.size()), f.view.x + 10, f.view.y + 28,
             kCountColour);
}

}  // namespace hv::client
