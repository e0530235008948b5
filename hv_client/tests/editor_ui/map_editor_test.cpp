// The map editor beside its panel: the plan view's grid and mouse tools, the place, selection and
// file sections, and maps saved through the screen.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "hv_client/editor_ui/editor_views.hpp"
#include "hv_client/tests/editor_ui/editor_fixture.hpp"
#include "hv_client/tests/editor_ui/editor_frame.hpp"
#include "hv_sim/maps/load.hpp"

namespace hv::client {
namespace editor_ui_map_editor_test {
namespace {

using hv::sim::MapItemKind;
using hv::sim::MapItemRef;
using testing::EditorFolders;
using testing::EditorScreen;

// Builds the state from both folders, picks the panel section, and wraps it in a screen showing
// the map editor.
EditorScreen map_screen(const EditorFolders& f, uint32_t section) {
  EditorState state = init_editor_state(f.data(), f.mods());
  state.map_screen.section = section;
  return EditorScreen(std::move(state), EditorScreen::Which::map);
}

MapScreenState& map_of(EditorScreen& s) { return s.state.map_screen; }

// Where the view draws a world point this frame.
std::array<float, 2> screen_at(EditorScreen& s, double x, double z) {
  // Maps a world point to pixels. The view centre sits at the middle of the rectangle, and world x
  // and z scale by rect width over view width. For example, an 800 px rect over 6000 m gives
  // 0.1333 px/m, so a point 300 m right of centre lands 40 px right of the middle.
  const ui::UiRect v = editor_view_rect(s.ctx);
  const MapScreenState& m = map_of(s);
  const double scale = v.w / m.view_width_m;
  return {static_cast<float>(v.x + v.w / 2 + (x - m.view_centre_x) * scale),
          static_cast<float>(v.y + v.h / 2 + (z - m.view_centre_z) * scale)};
}

// The move and the press go in one frame so the press lands at that point.
void press(EditorScreen& s, std::array<float, 2> at) {
  s.frame({ui::UiInputEvent::pointer_move(at[0], at[1]), ui::UiInputEvent::pointer_button(true)});
}
// A move with no button event continues a drag while the button stays down.
void drag_to(EditorScreen& s, std::array<float, 2> at) { s.frame({ui::UiInputEvent::pointer_move(at[0], at[1])}); }
void release(EditorScreen& s) { s.frame({ui::UiInputEvent::pointer_button(false)}); }
void click(EditorScreen& s, std::array<float, 2> at) {
  press(s, at);
  release(s);
}

// Returns a reference into the spawn list. Tests copy it into a local when they need the position
// from before an edit.
const std::array<double, 3>& spawn_at(EditorScreen& s, size_t k) { return map_of(s).editor.map.spawn_points[k].position; }

TEST(MapEditorView, GridStepsFollowTheViewWidth) {
  // Each pair is view width, then grid step. The step is 500 m up to 5000, 1000 m from 6000
  // through 12000, and 2000 m from 12500 on. The switches therefore fall between those widths.
  const std::array<std::array<double, 2>, 6> cases{
      {{500, 500}, {5000, 500}, {6000, 1000}, {12000, 1000}, {12500, 2000}, {40000, 2000}}};
  for (const auto& [width, step] : cases) EXPECT_EQ(map_grid_step_m(width), step) << width;
}

// The select tool picks what lies within 14 pixels of the pointer, however far the view is zoomed.
TEST(MapEditorView, ThePickRadiusIsFourteenPixelsAtEveryZoom) {
  EditorFolders f;
  EditorScreen s = map_screen(f, 0);
  for (const double width : {500.0, 6000.0, 40000.0}) {
    map_of(s).view_width_m = width;
    const std::array<double, 3> p = spawn_at(s, 0);
    // The view is centred on spawn 0 so it is on screen at every zoom.
    map_of(s).view_centre_x = p[0];
    map_of(s).view_centre_z = p[2];
    // The view is drawn once with the new width and centre before the clicks are placed.
    s.frame();
    const auto at = screen_at(s, p[0], p[2]);
    // A click 13 px off is inside the radius. The click at 15 px misses and clears the selection.
    click(s, {at[0] + 13.0f, at[1]});
    EXPECT_EQ(map_of(s).selection, (MapItemRef{MapItemKind::spawn_point, 0})) << width;
    click(s, {at[0] + 15.0f, at[1]});
    EXPECT_FALSE(map_of(s).selection) << width;
  }
  EXPECT_FALSE(map_screen_unsaved(map_of(s))) << "clicks that only pick move nothing";
}

TEST(MapEditorView, ADragMovesTheItemAsOneUndoStep) {
  EditorFolders f;
  EditorScreen s = map_screen(f, 0);
  const std::array<double, 3> p = spawn_at(s, 0);
  // The undo depth is noted so the check below can count the steps the drag adds.
  const size_t steps = map_of(s).editor.undo.size();
  const auto at = screen_at(s, p[0], p[2]);
  press(s, at);
  // Four moves of 20 by 10 px add up to 80 by 40 px from the press point.
  for (int k = 1; k <= 4; ++k) drag_to(s, {at[0] + 20.0f * k, at[1] + 10.0f * k});
  release(s);
  // Dividing pixels by px/m gives metres. For example, at 0.1 px/m the 80 px drag moves the item
  // 800 m.
  const double scale = editor_view_rect(s.ctx).w / map_of(s).view_width_m;
  EXPECT_NEAR(spawn_at(s, 0)[0], p[0] + 80.0 / scale, 1e-3);
  EXPECT_NEAR(spawn_at(s, 0)[2], p[2] + 40.0 / scale, 1e-3);
  // All the moves of one drag count as a single undo step.
  EXPECT_EQ(map_of(s).editor.undo.size(), steps + 1);

  // The undo button puts it back and clears the selection; with nothing left it still clears it.
  map_of(s).section = 0;
  // The panel is drawn on section 0 before the undo action is sent.
  s.frame();
  s.act("editor.undo");
  EXPECT_EQ(spawn_at(s, 0), p);
  EXPECT_FALSE(map_of(s).selection);
  map_of(s).selection = MapItemRef{MapItemKind::spawn_point, 1};
  s.act("editor.undo");
  EXPECT_FALSE(map_of(s).selection);
}

TEST(MapEditorView, PlaceToolsAddOverItemsPanMovesTheViewAndDeleteKeepsTwoSpawns) {
  EditorFolders f;
  EditorScreen s = map_screen(f, 0);
  const std::array<double, 3> p = spawn_at(s, 0);
  map_of(s).tool = 2;  // asteroid
  // Placing on top of a spawn point adds the asteroid and selects it; the spawn point is not
  // picked or changed.
  click(s, screen_at(s, p[0], p[2]));
  ASSERT_EQ(map_of(s).editor.map.objects.size(), 1u);
  EXPECT_EQ(map_of(s).selection, (MapItemRef{MapItemKind::object, 0}));
  EXPECT_EQ(map_of(s).editor.map.spawn_points.size(), 2u);

  // Tool 1 pans. The centre moves opposite to the drag, so the content follows the pointer: 100 px
  // right moves the centre 100/scale metres left.
  map_of(s).tool = 1;
  const double cx = map_of(s).view_centre_x;
  const double scale = editor_view_rect(s.ctx).w / map_of(s).view_width_m;
  const auto start = screen_at(s, 0, 0);
  press(s, start);
  drag_to(s, {start[0] + 100.0f, start[1]});
  release(s);
  EXPECT_NEAR(map_of(s).view_centre_x, cx - 100.0 / scale, 1e-6);

  // The delete tool: the asteroid goes, a spawn point of the last two stays and says why.
  map_of(s).tool = 7;
  const auto obj = map_of(s).editor.map.objects[0].position;
  click(s, screen_at(s, obj[0], obj[2]));
  EXPECT_TRUE(map_of(s).editor.map.objects.empty());
  // The fixture map has exactly two spawn points, so this delete is refused with a status.
  click(s, screen_at(s, p[0], p[2]));
  EXPECT_EQ(map_of(s).editor.map.spawn_points.size(), 2u);
  EXPECT_EQ(map_of(s).status, "a map needs at least two spawn points");
}

TEST(MapEditorPanel, SelectNextCyclesSpawnsThenCapitalsThenObjects) {
  EditorFolders f;
  EditorScreen s = map_screen(f, 1);
  hv::sim::MapEditor& e = map_of(s).editor;
  // One asteroid and one capital are added so every kind appears once in the cycle.
  hv::sim::add_map_object_at(e, hv::sim::MapPlaceKind::asteroid, 100, 100);
  hv::sim::add_map_object_at(e, hv::sim::MapPlaceKind::capital, 200, 200);
  s.frame();
  EXPECT_TRUE(s.drew_words("Nothing selected. Click one on the map, or use Select next."));
  std::vector<MapItemRef> seen;
  // Five presses go through both spawns, the capital and the asteroid, then wrap back to spawn 0.
  for (int k = 0; k < 5; ++k) {
    s.act("editor.select_next");
    seen.push_back(*map_of(s).selection);
  }
  EXPECT_EQ(seen, (std::vector<MapItemRef>{{MapItemKind::spawn_point, 0},
                                           {MapItemKind::spawn_point, 1},
                                           {MapItemKind::capital, 0},
                                           {MapItemKind::object, 0},
                                           {MapItemKind::spawn_point, 0}}));
}

// Teams: a spawn point may serve every team (0), a capital ship belongs to one (1 or more).
TEST(MapEditorPanel, TeamSlidersStartAtZeroForSpawnsAndOneForCapitals) {
  EditorFolders f;
  EditorScreen s = map_screen(f, 1);
  hv::sim::MapEditor& e = map_of(s).editor;
  const MapItemRef capital = hv::sim::add_map_object_at(e, hv::sim::MapPlaceKind::capital, 0, 0);
  // Both items start at team 1, so one step down meets each floor. The capital stays at 1 and the
  // spawn drops to 0.
  e.map.capitals[0].team = 1;
  e.map.spawn_points[0].team = 1;

  map_of(s).selection = capital;
  s.frame();
  // Panel titles count items from 1.
  EXPECT_TRUE(s.drew("Capital ship 1"));
  s.step("editor.sel.team", -1);
  EXPECT_EQ(e.map.capitals[0].team, 1);

  map_of(s).selection = MapItemRef{MapItemKind::spawn_point, 0};
  s.frame();
  EXPECT_TRUE(s.drew("Spawn point 1"));
  s.step("editor.sel.team", -1);
  EXPECT_EQ(e.map.spawn_points[0].team, 0);
}

TEST(MapEditorPanel, ShowingAnItemOutsideTheSliderRangeLeavesItAndDeleteRefusalKeepsTheSelection) {
  EditorFolders f;
  EditorScreen s = map_screen(f, 1);
  hv::sim::MapEditor& e = map_of(s).editor;
  // The spawn is placed far beyond the position sliders. `saved` is matched to the map so any
  // change made while showing it would read as unsaved.
  e.map.spawn_points[0].position = {30000.0, 0.0, -30000.0};
  e.saved = e.map;
  map_of(s).selection = MapItemRef{MapItemKind::spawn_point, 0};
  s.frame();
  s.frame();
  EXPECT_FALSE(map_screen_unsaved(map_of(s)));
  // Deleting one of only two spawns is refused, and the selection stays on it.
  s.act("editor.delete");
  EXPECT_EQ(map_of(s).status, "a map needs at least two spawn points");
  EXPECT_EQ(map_of(s).selection, (MapItemRef{MapItemKind::spawn_point, 0}));
  s.frame();
  EXPECT_TRUE(s.drew("a map needs at least two spawn points"));

  // A stale selection shows the nothing-selected line.
  map_of(s).selection = MapItemRef{MapItemKind::object, 4};
  s.frame();
  EXPECT_TRUE(s.drew_words("Nothing selected. Click one on the map, or use Select next."));
}

TEST(MapEditorPanel, AMapSavedThroughTheScreenLoadsFromTheModsFolder) {
  EditorFolders f;
  EditorScreen s = map_screen(f, 2);
  map_of(s).map_name = "Rock Garden";
  map_of(s).editor.map.name = "Rock Garden";
  // Accepting the edge row switches bounds on with a 5000 m width. One step up widens it to the
  // 5100 m checked after loading.
  s.act("editor.map.edge", ui::NavAction::Accept);
  ASSERT_TRUE(map_of(s).editor.map.bounds);
  EXPECT_EQ(map_of(s).editor.map.bounds->width_m, 5000.0);
  s.step("editor.map.width", 1);
  // A station is added straight through the editor so the save must carry objects too.
  hv::sim::add_map_object_at(map_of(s).editor, hv::sim::MapPlaceKind::station, 300, -400);
  s.act("editor.save");
  ASSERT_TRUE(map_of(s).status);
  EXPECT_TRUE(map_of(s).status->starts_with("Saved ")) << *map_of(s).status;
  EXPECT_FALSE(map_screen_unsaved(map_of(s)));
  // After saving, the file list includes the new stem, "rock_garden", made from "Rock Garden".
  EXPECT_NE(std::ranges::find(map_of(s).map_files, "rock_garden"), map_of(s).map_files.end());

  // The map loads through both folders and matches the editor's map exactly.
  auto loaded = hv::sim::load_map(f.data(), f.mods(), "rock_garden");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, map_of(s).editor.map);
  EXPECT_EQ(loaded->bounds->width_m, 5100.0);
}

}  // namespace
}  // namespace editor_ui_map_editor_test
}  // namespace hv::client
