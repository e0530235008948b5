/*
 * Builds the editors' side-panel sections from UI rows: the ship's handling sliders, the gun list,
 * the hull-shape editor, and the map editor's toolbar, selection panel and file panel. Each frame
 * the rows read the edited values, show them through moved_slider and write back only what the
 * player moved, through the hv::sim editor calls or the hull document functions. Hull edits end in
 * mark_hull_changed, which drops the cached preview and budget line so both are rebuilt; a map
 * selection is a MapItemRef checked with map_item_exists before use. Indices kept in the state are
 * clamped, bounds-checked or looked up again before they index a list.
 */
#include "hv_client/editor_ui/sections.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/editor_ui/ship_sliders.hpp"
#include "hv_client/mesh/mesh_class.hpp"
#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/text_entry.hpp"
#include "hv_client/ui/text_rows.hpp"
#include "hv_sim/editor/save.hpp"

namespace hv::client {

namespace {

using hv::sim::MapItemKind;
using hv::sim::MapItemRef;

// The longest name the map-name text field accepts.
constexpr size_t kMapNameMaxChars = 40;
// Gun and box sliders reach this far either side of the ship's centre: the ship's own size, with
// room for guns and parts that stand out from it, never past what an offset may hold.
constexpr double kMinEditReachM = 10.0;
// The reach never goes past the offset limit the sim puts on hardpoints.
constexpr double kMaxEditReachM = hv::sim::kHardpointOffsetLimitM;
// Position sliders reach this far either side of the origin on a map without bounds.
constexpr double kFreeMapRangeM = 20000.0;

// Indexed by map.tool; the order is the one handle_map_pointer's switch reads.
constexpr std::array<std::string_view, 8> kToolKeys{
    "editor.tool.select", "editor.tool.pan",   "editor.tool.asteroid", "editor.tool.debris",
    "editor.tool.station", "editor.tool.spawn", "editor.tool.capital",  "editor.tool.delete"};

// A toolbar button that places its kind at the view centre.
struct AddButton {
  std::string_view key;
  hv::sim::MapPlaceKind kind;
};
constexpr std::array<AddButton, 5> kAddButtons{{
    {"editor.add.asteroid", hv::sim::MapPlaceKind::asteroid},
    {"editor.add.debris", hv::sim::MapPlaceKind::debris},
    {"editor.add.station", hv::sim::MapPlaceKind::station},
    {"editor.add.spawn", hv::sim::MapPlaceKind::spawn_point},
    {"editor.add.capital", hv::sim::MapPlaceKind::capital},
}};

// A slider over a value the editor does not own: the new value only when the player moved it.
// The value is shown limited to the range (a NaN at the minimum) but never written back for being
// shown, so a ship or map read with a value outside the slider's range stays as it was, and clean.
std::optional<double> moved_slider(ui::UiContext& ctx, std::string_view key, double value, float min, float max,
                                   float step) {
  // A value of 12 on a 0..10 slider shows as 10; a NaN fails the first test and shows as the
  // minimum; a reversed range shows the value as it is.
  float shown = static_cast<float>(value);
  if (min <= max) {
    if (!(shown >= min)) shown = min;
    if (shown > max) shown = max;
  }
  if (!ui::ui_slider_row(ctx, key, shown, min, max, step)) return std::nullopt;
  // The moved value comes back through the float slider, so it carries float precision.
  return static_cast<double>(shown);
}

// A dim text that may be longer than the panel is wide (a build error, a warning): wrapped, not cut.
void dim_paragraph(ui::UiContext& ctx, std::string_view text) {
  // Drawn at 78 % of the theme's text size.
  ui::ui_wrapped_text(ctx, text, 0.78f * ctx.theme.text_size, ctx.theme.text_dim);
}

// How far the position sliders of guns and hull boxes reach: 0.6 ship lengths, at least 10 m.
double edit_reach_m(double length_m) {
  // Length 30 m gives 18 m; 10 m gives 6 m and is raised to 10; a NaN length also gets 10, since
  // the comparison fails.
  const double reach = 0.6 * length_m;
  if (!(reach > kMinEditReachM)) return kMinEditReachM;
  return std::min(reach, kMaxEditReachM);
}

// An item not in the list, or an empty list, gives 0, so an unknown weapon or ship shows as the
// first entry without being written.
size_t position_in(const std::vector<std::string>& list, std::string_view item) {
  const auto found = std::ranges::find(list, item);
  return found == list.end() ? 0 : static_cast<size_t>(found - list.begin());
}

// A path not in the list gives 0, the first part.
size_t part_position(const std::vector<HullPartRef>& parts, const HullPath& path) {
  const auto found = std::ranges::find_if(parts, [&](const HullPartRef& p) { return p.path == path; });
  return found == parts.end() ? 0 : static_cast<size_t>(found - parts.begin());
}

// The budget line, or the build's failure in its place.
std::string hull_budget_line(const ui::UiContext& ctx, const HullDocument& doc) {
  const auto built = build_hull_mesh(doc);
  if (!built) return built.error();
  // `triangles` holds three vertices per triangle, so 36 vertices count as 12 triangles.
  const std::string n = fmt::format("{}", built->triangles.size() / 3);
  const std::string max = fmt::format("{}", mesh_class_triangle_ceiling(built->mesh_class));
  return ui::ui_text_format(ctx.strings, "editor.shape.budget", {{"n", n}, {"max", max}});
}

// The box's "at" and "half" sliders; true when one of them moved.
bool box_vector_sliders(ui::UiContext& ctx, HullDocument& doc, const HullPath& path, HullBoxKey key,
                        const std::array<std::string_view, 3>& labels, float min, float max, float step) {
  // Stops early if the box no longer has the vector, keeping whatever changed before.
  bool changed = false;
  for (size_t axis = 0; axis < 3; ++axis) {
    // Read again for each axis: the one before may have changed the vector.
    const std::optional<Vec3f> v = hull_box_vector(doc, path, key);
    if (!v) return changed;
    if (const auto moved = moved_slider(ctx, labels[axis], (*v)[axis], min, max, step)) {
      set_hull_box_component(doc, path, key, axis, static_cast<float>(*moved));
      changed = true;
    }
  }
  return changed;
}

bool box_rows(ui::UiContext& ctx, HullDocument& doc, const HullPath& path, double length_m) {
  const double reach = edit_reach_m(length_m);
  const float c = static_cast<float>(reach);
  // Steps of 0.05 m while the reach is at most 100 m, else 1 m.
  const float step = reach <= 100.0 ? 0.05f : 1.0f;
  bool changed = box_vector_sliders(ctx, doc, path, HullBoxKey::at,
                                    {"editor.shape.at_x", "editor.shape.at_y", "editor.shape.at_z"}, -c, c, step);
  changed |= box_vector_sliders(ctx, doc, path, HullBoxKey::half,
                                {"editor.shape.size_x", "editor.shape.size_y", "editor.shape.size_z"}, 0.05f, c, step);
  constexpr std::array<std::string_view, 3> kColourKeys{"editor.shape.red", "editor.shape.green", "editor.shape.blue"};
  for (size_t k = 0; k < 3; ++k) {
    // The colour is read again per channel so each write keeps the channels set before it.
    Colour colour = hull_part_colour(doc, path);
    if (const auto moved = moved_slider(ctx, kColourKeys[k], colour[k], 0.0f, 1.0f, 0.01f)) {
      colour[k] = static_cast<float>(*moved);
      set_hull_part_colour(doc, path, colour);
      changed = true;
    }
  }
  return changed;
}

// Spawn points, then capital ships, then objects, each in list order.
std::vector<MapItemRef> map_items_in_order(const hv::sim::MapDef& map) {
  std::vector<MapItemRef> items;
  items.reserve(map.spawn_points.size() + map.capitals.size() + map.objects.size());
  for (size_t k = 0; k < map.spawn_points.size(); ++k) items.push_back({MapItemKind::spawn_point, k});
  for (size_t k = 0; k < map.capitals.size(); ++k) items.push_back({MapItemKind::capital, k});
  for (size_t k = 0; k < map.objects.size(); ++k) items.push_back({MapItemKind::object, k});
  return items;
}

std::string_view object_kind_name(hv::sim::MapObjectKind kind) {
  switch (kind) {
    case hv::sim::MapObjectKind::asteroid: return "Asteroid";
    case hv::sim::MapObjectKind::debris: return "Debris";
    case hv::sim::MapObjectKind::station: return "Station";
  }
  // Reached only by a kind outside the three listed.
  return "Asteroid";
}

}  // namespace

// A selection can outlive its item after a delete or undo, so its index is checked against the
// current list of its kind.
bool map_item_exists(const hv::sim::MapDef& map, const hv::sim::MapItemRef& item) {
  switch (item.kind) {
    case MapItemKind::spawn_point: return item.index < map.spawn_points.size();
    case MapItemKind::object: return item.index < map.objects.size();
    case MapItemKind::capital: return item.index < map.capitals.size();
  }
  return false;
}

// Points into the map's own vector; a later insert or erase in that list can leave it dangling.
const std::array<double, 3>* map_item_position(const hv::sim::MapDef& map, const hv::sim::MapItemRef& item) {
  if (!map_item_exists(map, item)) return nullptr;
  switch (item.kind) {
    case MapItemKind::spawn_point: return &map.spawn_points[item.index].position;
    case MapItemKind::object: return &map.objects[item.index].position;
    case MapItemKind::capital: return &map.capitals[item.index].position;
  }
  return nullptr;
}

void draw_ship_handling_sliders(ShipScreenState& ship, ui::UiContext& ctx, size_t first, size_t end) {
  const auto table = ship_slider_table();
  // The range first..end is cut to the table, so a large end is allowed; first at or past end
  // draws nothing.
  end = std::min(end, table.size());
  for (size_t k = first; k < end; ++k) {
    const hv::sim::ShipSliderRow& row = table[k];
    // The row's field name makes the string key, e.g. "editor.ship.<field>".
    const std::string key = fmt::format("editor.ship.{}", row.field);
    const double value = hv::sim::ship_slider_value(row, ship.editor.ship);
    const auto moved = moved_slider(ctx, key, value, static_cast<float>(row.min), static_cast<float>(row.max),
                                    static_cast<float>(row.step));
    if (moved) hv::sim::set_ship_slider(ship.editor, row, *moved);
  }
}

// The gun index is clamped before the list row and again after it, so whatever that row leaves,
// the index used below is in range.
void draw_ship_guns_section(ShipScreenState& ship, ui::UiContext& ctx) {
  std::vector<hv::sim::HardpointDef>& guns = ship.editor.ship.hardpoints;
  const size_t count = guns.size();
  if (count > 0) {
    ship.gun_index = std::min(ship.gun_index, count - 1);
    const std::vector<std::string> labels = hardpoint_labels(guns);
    ui::ui_list_choice_row(ctx, "editor.guns.pick", ship.gun_index, labels);
    ship.gun_index = std::min(ship.gun_index, count - 1);
    // An unknown weapon shows as the first one; the gun's weapon is written only when the row
    // reports a change that lands inside the list.
    size_t weapon = position_in(ship.weapon_ids, guns[ship.gun_index].weapon);
    if (ui::ui_list_choice_row(ctx, "editor.guns.weapon", weapon, ship.weapon_ids) && weapon < ship.weapon_ids.size()) {
      guns[ship.gun_index].weapon = ship.weapon_ids[weapon];
    }
    const double reach = edit_reach_m(ship.editor.ship.length_m);
    const float c = static_cast<float>(reach);
    // Steps of 0.1 m while the reach is at most 100 m, else 1 m.
    const float step = reach <= 100.0 ? 0.1f : 1.0f;
    constexpr std::array<std::string_view, 3> kAxisKeys{"editor.guns.x", "editor.guns.y", "editor.guns.z"};
    for (size_t axis = 0; axis < 3; ++axis) {
      const double value = guns[ship.gun_index].offset_m[axis];
      if (const auto moved = moved_slider(ctx, kAxisKeys[axis], value, -c, c, step)) {
        hv::sim::set_hardpoint_offset(ship.editor, ship.gun_index, axis, *moved);
      }
    }
  } else {
    ui::ui_dim_text_line(ctx, "editor.guns.none");
  }
  if (ui::ui_button(ctx, "editor.guns.add")) {
    hv::sim::HardpointDef added;
    // With the index clamped above, this fails only when there are no guns; then the new gun gets
    // the catalogue's first weapon, or none, at (0, 0, -1).
    if (ship.gun_index < guns.size()) {
      // The mirror image across the ship's centre plane.
      added = guns[ship.gun_index];
      // A gun at x = 2.5 m gets a partner at x = -2.5 m with the same weapon, height and z.
      added.offset_m[0] = -added.offset_m[0];
    } else {
      added.weapon = ship.weapon_ids.empty() ? std::string() : ship.weapon_ids.front();
      added.offset_m = {0.0, 0.0, -1.0};
    }
    guns.push_back(std::move(added));
    ship.gun_index = guns.size() - 1;
  }
  // Removal is offered only when guns existed at the start of the frame; the selection then steps
  // back to the previous gun.
  if (count > 0 && ui::ui_button(ctx, "editor.guns.remove") && ship.gun_index < guns.size()) {
    guns.erase(guns.begin() + static_cast<std::ptrdiff_t>(ship.gun_index));
    ship.gun_index = ship.gun_index > 0 ? ship.gun_index - 1 : 0;
  }
}

void draw_hull_shape_section(ShipScreenState& ship, ui::UiContext& ctx) {
  if (!ship.hull) {
    ui::ui_dim_text_line(ctx, "editor.shape.none");
    if (ship.hull_error) dim_paragraph(ctx, *ship.hull_error);
    return;
  }
  HullDocument& doc = *ship.hull;
  // Building the hull is the dearest thing the panel does: the line is kept until the hull changes.
  if (!ship.shape_budget) ship.shape_budget = hull_budget_line(ctx, doc);
  dim_paragraph(ctx, *ship.shape_budget);

  // Every edit below sets this, and the hull is marked changed once at the end.
  bool changed = false;
  const std::vector<HullPartRef> parts = list_hull_parts(doc);
  if (parts.empty()) {
    ui::ui_dim_text_line(ctx, "editor.shape.empty");
  } else {
    ship.part_index = std::min(ship.part_index, parts.size() - 1);
    const std::vector<std::string> labels = hull_part_labels(parts);
    ui::ui_list_choice_row(ctx, "editor.shape.pick", ship.part_index, labels);
    ship.part_index = std::min(ship.part_index, parts.size() - 1);
    const HullPartRef& part = parts[ship.part_index];
    // Only box parts have sliders; other parts show a locked notice.
    if (part.op == "box") {
      changed |= box_rows(ctx, doc, part.path, ship.editor.ship.length_m);
    } else {
      ui::ui_wrapped_key_text(ctx, "editor.shape.locked");
    }
  }

  for (const bool both_sides : {false, true}) {
    if (!ui::ui_button(ctx, both_sides ? "editor.shape.add_pair" : "editor.shape.add")) continue;
    const HullPath added = add_hull_box(doc, both_sides);
    // The new box is found again by path in the updated list, since its index is not known
    // beforehand; not found gives 0.
    ship.part_index = part_position(list_hull_parts(doc), added);
    changed = true;
  }
  if (ship.part_index < parts.size()) {
    const HullPath selected = parts[ship.part_index].path;
    if (ui::ui_button(ctx, "editor.shape.copy")) {
      if (const std::optional<HullPath> copy = copy_hull_part(doc, selected)) {
        ship.part_index = part_position(list_hull_parts(doc), *copy);
        changed = true;
      }
    }
    if (ui::ui_button(ctx, "editor.shape.remove")) {
      changed |= remove_hull_part(doc, selected);
      // The selection steps back one part; the clamp at the top of the next frame keeps it inside
      // a shorter list.
      ship.part_index = ship.part_index > 0 ? ship.part_index - 1 : 0;
    }
  }
  if (changed) mark_hull_changed(ship);
}

// Sets the unsaved flag and drops both caches, so the next preview refresh and shape panel rebuild
// from the changed document.
void mark_hull_changed(ShipScreenState& ship) {
  ship.hull_changed = true;
  ship.preview.reset();
  ship.shape_budget.reset();
}

void draw_map_editor_toolbar(MapScreenState& map, ui::UiContext& ctx) {
  size_t tool = map.tool;
  ui::ui_key_list_choice_row(ctx, "editor.tool", tool, kToolKeys);
  // Whatever the list row leaves, the stored tool is at most 7, the last key.
  map.tool = static_cast<uint32_t>(std::min(tool, kToolKeys.size() - 1));
  // The view's own setting, not the map's: limiting it while shown is what keeps the view sound.
  float width = static_cast<float>(map.view_width_m);
  if (ui::ui_slider_row(ctx, "editor.map.zoom", width, kMapViewMinWidthM, kMapViewMaxWidthM, 500.0f)) {
    map.view_width_m = width;
  }
  for (const AddButton& b : kAddButtons) {
    if (ui::ui_button(ctx, b.key)) {
      // The new item is placed at the view centre and becomes the selection.
      map.selection = hv::sim::add_map_object_at(map.editor, b.kind, map.view_centre_x, map.view_centre_z);
    }
  }
  if (ui::ui_button(ctx, "editor.undo")) {
    hv::sim::undo_map_edit(map.editor);
    // Undo can change what an index names, so the selection is dropped.
    map.selection.reset();
  }
}

void draw_map_selection_panel(MapScreenState& map, ui::UiContext& ctx) {
  hv::sim::MapEditor& editor = map.editor;
  const std::vector<MapItemRef> items = map_items_in_order(editor.map);
  if (!items.empty() && ui::ui_button(ctx, "editor.select_next")) {
    const auto current = map.selection ? std::ranges::find(items, *map.selection) : items.end();
    // Nothing selected, a selection not in the list, or the last item wraps to the first: with two
    // spawn points and one capital, selecting the capital next goes to spawn point 1.
    map.selection = current == items.end() || current + 1 == items.end() ? items.front() : *(current + 1);
  }
  if (!map.selection || !map_item_exists(editor.map, *map.selection)) {
    ui::ui_wrapped_key_text(ctx, "editor.nothing_selected");
    return;
  }
  const MapItemRef sel = *map.selection;
  switch (sel.kind) {
    // Items are numbered from 1 on screen, their index plus one.
    case MapItemKind::spawn_point: ui::ui_dim_text(ctx, fmt::format("Spawn point {}", sel.index + 1)); break;
    case MapItemKind::object:
      ui::ui_dim_text(ctx, fmt::format("{} {}", object_kind_name(editor.map.objects[sel.index].kind), sel.index + 1));
      break;
    case MapItemKind::capital: ui::ui_dim_text(ctx, fmt::format("Capital ship {}", sel.index + 1)); break;
  }

  // With bounds, the sliders reach half the larger side: 5000 by 8000 m gives ±4000 m.
  const double range =
      editor.map.bounds ? std::max(editor.map.bounds->width_m, editor.map.bounds->depth_m) / 2 : kFreeMapRangeM;
  const float b = static_cast<float>(range);
  // Copied, since the move below changes the position this would otherwise point at.
  const std::array<double, 3> at = *map_item_position(editor.map, sel);
  const auto x = moved_slider(ctx, "editor.sel.x", at[0], -b, b, 10.0f);
  const auto z = moved_slider(ctx, "editor.sel.z", at[2], -b, b, 10.0f);
  // One move for both axes, keeping the unmoved axis at its old value.
  if (x || z) hv::sim::move_map_item(editor, sel.kind, sel.index, x.value_or(at[0]), z.value_or(at[2]));
  // The position is read again after the move so the height slider shows the current item.
  if (const auto y = moved_slider(ctx, "editor.sel.y", (*map_item_position(editor.map, sel))[1], -2000, 2000, 10)) {
    hv::sim::set_map_item_height(editor, sel.kind, sel.index, *y);
  }

  if (sel.kind == MapItemKind::object) {
    const auto radius = moved_slider(ctx, "editor.sel.radius", editor.map.objects[sel.index].radius_m, 1, 1000, 1);
    if (radius) hv::sim::set_map_object_radius(editor, sel.index, *radius);
  } else {
    const bool spawn = sel.kind == MapItemKind::spawn_point;
    const double facing =
        spawn ? editor.map.spawn_points[sel.index].facing_deg : editor.map.capitals[sel.index].facing_deg;
    if (const auto f = moved_slider(ctx, "editor.sel.facing", facing, 0, 359, 1)) {
      hv::sim::set_map_item_facing(editor, sel.kind, sel.index, *f);
    }
    const uint8_t team = spawn ? editor.map.spawn_points[sel.index].team : editor.map.capitals[sel.index].team;
    // Spawn points take teams 0 to 4, capital ships 1 to 4; the result is clamped into a byte
    // before it is set.
    if (const auto t = moved_slider(ctx, "editor.sel.team", team, spawn ? 0.0f : 1.0f, 4, 1)) {
      hv::sim::set_map_item_team(editor, sel.kind, sel.index, static_cast<uint8_t>(std::clamp(*t, 0.0, 255.0)));
    }
  }

  if (sel.kind == MapItemKind::capital) {
    // Looked up from the capital's ship each frame, so the row follows the selection; an unknown
    // ship shows as the first file.
    map.capital_ship_index = position_in(map.ship_files, editor.map.capitals[sel.index].ship);
    if (ui::ui_list_choice_row(ctx, "editor.sel.ship", map.capital_ship_index, map.ship_files) &&
        map.capital_ship_index < map.ship_files.size()) {
      hv::sim::set_capital_ship(editor, sel.index, map.ship_files[map.capital_ship_index]);
    }
  }

  if (ui::ui_button(ctx, "editor.delete")) {
    auto deleted = hv::sim::delete_map_object(editor, sel.kind, sel.index);
    if (deleted) {
      map.selection.reset();
    } else {
      // A refused delete keeps the selection and shows the error as status.
      map.status = std::move(deleted.error());
    }
  }
}

void draw_map_file_panel(MapScreenState& map, ui::UiContext& ctx, const std::filesystem::path& data,
                         const std::filesystem::path& mods) {
  hv::sim::MapDef& m = map.editor.map;
  // file_index is not clamped here; the load button checks it against the list.
  ui::ui_list_choice_row(ctx, "editor.map.open", map.file_index, map.map_files);
  if (ui::ui_button(ctx, "editor.map.load") && map.file_index < map.map_files.size()) {
    request_open_map(map, map.map_files[map.file_index], data, mods);
  }
  if (ui::ui_button(ctx, "editor.map.new")) request_new_map(map);
  if (ui::ui_text_field_row(ctx, "editor.map.name", map.map_name, kMapNameMaxChars, std::nullopt)) {
    // The text field edits map_name, which is copied into the map's own name only when it changes.
    map.editor.map.name = map.map_name;
  }
  bool edge = m.bounds.has_value();
  if (ui::ui_toggle_row(ctx, "editor.map.edge", ui::key_text(ctx, "editor.map.edge").view(), edge)) {
    // Turning the edge on gives fixed default bounds; turning it off drops them, so their sizes
    // are lost.
    if (edge && !m.bounds) m.bounds = hv::sim::Bounds{5000.0, 5000.0, 1000.0, 300.0, 10.0};
    if (!edge) m.bounds.reset();
  }
  if (m.bounds) {
    if (const auto v = moved_slider(ctx, "editor.map.width", m.bounds->width_m, 500, 40000, 100)) m.bounds->width_m = *v;
    if (const auto v = moved_slider(ctx, "editor.map.depth", m.bounds->depth_m, 500, 40000, 100)) m.bounds->depth_m = *v;
    if (const auto v = moved_slider(ctx, "editor.map.height", m.bounds->height_m, 200, 10000, 50)) {
      m.bounds->height_m = *v;
    }
  }
  if (ui::ui_button(ctx, "editor.save")) {
    // Saved into the mods folder; on success the file lists are read again so the saved map
    // appears in them.
    auto saved = hv::sim::save_map_def(map.editor, mods);
    if (!saved) {
      map.status = std::move(saved.error());
    } else {
      map.status = fmt::format("Saved {}", saved->string());
      refresh_editor_file_lists(map, data, mods);
    }
  }
  const std::vector<std::string> warnings = hv::sim::map_warnings(map.editor.map);
  // At most the first three warnings are shown.
  for (size_t k = 0; k < std::min<size_t>(warnings.size(), 3); ++k) dim_paragraph(ctx, warnings[k]);
}

}  // namespace hv::client
