// The ship editor beside its panel: the slider sections, the guns, the hull shape section, saving
// into the mods folder (hull first, then ship) and the hull preview with its scale.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/editor_ui/editor_views.hpp"
#include "hv_client/editor_ui/sections.hpp"
#include "hv_client/editor_ui/ship_save.hpp"
#include "hv_client/tests/editor_ui/editor_fixture.hpp"
#include "hv_client/tests/editor_ui/editor_frame.hpp"
#include "hv_json/text_file.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/ship.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_sim/editor/save.hpp"

namespace hv::client {
namespace editor_ui_ship_editor_test {
namespace {

namespace fs = std::filesystem;
using testing::EditorFolders;
using testing::EditorScreen;

// The outline colour of the selected hull part. Only solid quads in exactly this colour are
// counted.
constexpr ui::Colour kHighlight{1.0f, 0.95f, 0.45f, 1.0f};

// The doubled braces are fmt escapes for literal JSON braces. The part is a grey box at `at` with
// half sizes `half`.
std::string box(std::string_view at, std::string_view half = "[1, 1, 1]") {
  return fmt::format(R"({{"op": "box", "at": {}, "half": {}, "color": [0.5, 0.5, 0.5]}})", at, half);
}

// The hull's id is always "fighter"; the parts are joined with commas inside the `parts` list.
std::string hull_text(std::string_view cls, const std::vector<std::string>& parts) {
  std::string text = fmt::format(R"({{"schema_version": 1, "id": "fighter", "class": "{}", "parts": [)", cls);
  for (size_t k = 0; k < parts.size(); ++k) text += (k ? ", " : "") + parts[k];
  return text + "]}";
}

// The fighter opened in the editor, with `hull` as its hull file in the data folder (none: no file).
EditorScreen ship_screen(const EditorFolders& f, std::optional<std::string> hull, uint32_t section) {
  // The hull file is written before the state is built, so the first entry already reads it.
  if (hull) EditorFolders::put(f.data(), "meshes/fighter.json", *hull);
  EditorState state = init_editor_state(f.data(), f.mods());
  state.ship_screen.section = section;
  return EditorScreen(std::move(state), EditorScreen::Which::ship);
}

ShipScreenState& ship_of(EditorScreen& s) { return s.state.ship_screen; }

// Counts the outline bars drawn for the selected part.
size_t highlight_quads(const EditorScreen& s) {
  size_t n = 0;
  for (const ui::UiQuad& q : s.quads) n += ui::Colour{q.r, q.g, q.b, q.a} == kHighlight && q.kind == ui::kQuadSolid;
  return n;
}

// Keeps the ship field rows of the current section, leaving out the ship picker.
std::vector<std::string> ship_rows(const EditorScreen& s) {
  std::vector<std::string> rows;
  for (const std::string& l : s.widget_labels()) {
    if (l.starts_with("editor.ship.") && l != "editor.ship.pick") rows.push_back(l);
  }
  return rows;
}

TEST(ShipEditor, SectionsShowTheirSlidersAndShowingNeverClampsTheShip) {
  EditorFolders f;
  EditorScreen s = ship_screen(f, std::nullopt, 0);
  // Section 0 has nine rows, starting with max speed.
  EXPECT_EQ(ship_rows(s).size(), 9u);
  EXPECT_EQ(ship_rows(s).front(), "editor.ship.max_speed");

  ship_of(s).section = 1;
  s.frame();
  const std::vector<std::string> defence = ship_rows(s);
  ASSERT_EQ(defence.size(), 7u);
  EXPECT_EQ(defence.front(), "editor.ship.max_shield");
  EXPECT_EQ(defence.back(), "editor.ship.length_m");
  EXPECT_TRUE(s.drew("Length (m)"));

  // A ship read with values outside the sliders' ranges stays as it was while it is only shown.
  ShipScreenState& ship = ship_of(s);
  // Each value lies outside its slider's range. Setting `saved` to match means any clamp made
  // while drawing would show as unsaved.
  ship.editor.ship.length_m = 1.0e300;
  ship.editor.ship.max_shield = -5.0;
  ship.editor.ship.max_speed = 1000.0;
  ship.editor.saved = ship.editor.ship;
  // Each of the first three sections is drawn, then section 0 again.
  for (const uint32_t section : {0u, 1u, 2u, 0u}) {
    ship.section = section;
    s.frame();
  }
  EXPECT_EQ(ship.editor.ship.length_m, 1.0e300);
  EXPECT_EQ(ship.editor.ship.max_shield, -5.0);
  EXPECT_EQ(ship.editor.ship.max_speed, 1000.0);
  EXPECT_FALSE(ship_screen_unsaved(ship));
  EXPECT_FALSE(s.drew("Unsaved changes."));

  // Moving the slider starts from the shown end of the range.
  s.step("editor.ship.max_speed", -1);
  // The result, 399, is one step below the slider's shown top, not one step below the stored 1000.
  EXPECT_EQ(ship.editor.ship.max_speed, 399.0);
  s.frame();
  EXPECT_TRUE(s.drew("Unsaved changes."));
}

TEST(ShipEditor, GunsAreAddedMirroredAndRemovedDownToNone) {
  EditorFolders f;
  EditorScreen s = ship_screen(f, std::nullopt, 2);
  ShipScreenState& ship = ship_of(s);
  // The ship starts with one gun, off to the right of the centre.
  ship.editor.ship.hardpoints = {{"autocannon", {6.0, 1.0, -2.0}}};
  s.frame();
  // Adding with a gun selected makes a copy mirrored across x with the same weapon, and selects it
  // as gun 1.
  s.act("editor.guns.add");
  ASSERT_EQ(ship.editor.ship.hardpoints.size(), 2u);
  EXPECT_EQ(ship.editor.ship.hardpoints[1], (hv::sim::HardpointDef{"autocannon", {-6.0, 1.0, -2.0}}));
  EXPECT_EQ(ship.gun_index, 1u);

  // The weapon row sets the selected gun's weapon; the position sliders move it.
  s.step("editor.guns.x", 1);
  // One slider step is 0.1 m, so -6 becomes -5.9. The first gun keeps 6, so mirrored guns do not
  // move together.
  EXPECT_NEAR(ship.editor.ship.hardpoints[1].offset_m[0], -5.9, 1e-6);
  EXPECT_EQ(ship.editor.ship.hardpoints[0].offset_m[0], 6.0);

  // Two removes empty the list, and the gun index falls back to 0.
  s.act("editor.guns.remove");
  s.act("editor.guns.remove");
  EXPECT_TRUE(ship.editor.ship.hardpoints.empty());
  EXPECT_EQ(ship.gun_index, 0u);
  s.frame();
  EXPECT_TRUE(s.drew("This ship has no guns."));
  EXPECT_FALSE(s.has_widget("editor.guns.remove"));
  EXPECT_FALSE(s.has_widget("editor.guns.x"));

  // With no gun to mirror, the first weapon goes just ahead of the centre.
  s.act("editor.guns.add");
  ASSERT_EQ(ship.editor.ship.hardpoints.size(), 1u);
  // The new gun takes the first weapon in the screen's list.
  EXPECT_EQ(ship.editor.ship.hardpoints[0], (hv::sim::HardpointDef{ship.weapon_ids.front(), {0.0, 0.0, -1.0}}));
}

TEST(ShipEditor, SavingWritesTheHullFirstAndOnlyWhatChanged) {
  // `status_starts` is the expected prefix of the status; none means any status will do.
  // `ship_file` and `hull_file` say which files must exist under the save stem in the mods folder.
  // `mesh` is the ship's mesh field expected after a save.
  struct Case {
    const char* name;
    std::string save_as;
    bool edit_hull;
    bool ships_blocked;  // a file where the ships folder would go: the ship cannot be written
    std::optional<std::string> status_starts;
    bool ship_file;
    bool hull_file;
    std::optional<std::string> mesh;
  };
  // Punctuation alone gives an empty stem, so the save is refused with a prompt. A new name writes
  // only the ship, whose mesh field points back at the fighter hull. The same name leaves mesh
  // unset, since the id already names the hull. An edited hull is written next to the ship. When
  // the ship cannot be written, the hull file still appears because it is written first.
  const std::vector<Case> cases = {
      {"punctuation", "?!.", false, false, "Give the ship a name to save it under.", false, false, std::nullopt},
      {"new name", "Red Baron", false, false, "Saved ", true, false, "fighter"},
      {"same name", "fighter", false, false, "Saved ", true, false, std::nullopt},
      {"hull edited", "fighter", true, false, "Saved ", true, true, std::nullopt},
      {"ship refused", "fighter", true, true, std::nullopt, false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorFolders f;
    EditorState state = init_editor_state(f.data(), f.mods());
    // A plain file stands where the ships folder would be created.
    if (c.ships_blocked) EditorFolders::put(f.mods(), "ships", "not a folder");
    EditorFolders::put(f.data(), "meshes/fighter.json", hull_text("fighter", {box("[0, 0, 0]")}));
    // The current ship is set again so its hull is read from the file just written.
    set_edited_ship(state.ship_screen, state.ship_screen.editor.ship, f.data(), f.mods());
    ShipScreenState& ship = state.ship_screen;
    if (c.edit_hull) {
      // This sets component 0 of box 0's position to 0.5, and the hull is flagged as edited.
      set_hull_box_component(*ship.hull, std::vector<size_t>{0}, HullBoxKey::at, 0, 0.5f);
      mark_hull_changed(ship);
    }
    // The editor is copied so a failed save can be checked for leaving it untouched.
    const hv::sim::ShipEditor before = ship.editor;
    ship.save_as = c.save_as;
    save_edited_ship(ship, f.mods());

    const std::string stem = hv::sim::editor_file_stem(c.save_as);
    ASSERT_TRUE(ship.status);
    if (c.status_starts) {
      EXPECT_TRUE(ship.status->starts_with(*c.status_starts)) << *ship.status;
    }
    EXPECT_EQ(fs::is_regular_file(f.mods() / "ships" / (stem + ".json")), c.ship_file);
    EXPECT_EQ(fs::exists(f.mods() / "meshes" / (stem + ".json")), c.hull_file);
    if (!c.ship_file) {
      // A failure changes nothing of the ship, and an edited hull stays unsaved.
      EXPECT_EQ(ship.editor.ship, before.ship);
      EXPECT_EQ(ship.editor.saved, before.saved);
      EXPECT_EQ(ship.hull_changed, c.edit_hull);
      continue;
    }
    // After a save, the id and the save name both become the stem.
    EXPECT_EQ(ship.editor.ship.id, stem);
    EXPECT_EQ(ship.editor.ship.mesh, c.mesh);
    EXPECT_EQ(ship.save_as, stem);
    EXPECT_FALSE(ship_screen_unsaved(ship));
    // A renamed ship takes the typed text as its display name.
    if (stem != "fighter") {
      EXPECT_EQ(ship.editor.ship.name, "Red Baron");
    }
  }
}

TEST(ShipEditor, TheHullSectionShowsTheBudgetOrWhyItDoesNotBuild) {
  std::vector<std::string> boxes;
  // 101 boxes spaced 3 m apart make 1212 triangles, over the 1200 budget. The first 75 make 900.
  for (int k = 0; k < 101; ++k) boxes.push_back(box(fmt::format("[{}, 0, 0]", k * 3)));
  const std::vector<std::string> fits(boxes.begin(), boxes.begin() + 75);  // 12 triangles each
  {
    EditorFolders f;
    EditorScreen s = ship_screen(f, hull_text("prop", fits), 3);
    s.frame();
    EXPECT_TRUE(s.drew("900 of 1200 triangles."));
  }
  {
    EditorFolders f;
    const std::string over = hull_text("prop", boxes);
    EditorScreen s = ship_screen(f, over, 3);
    s.frame();
    // The error from building the edited document matches the error from parsing the same text,
    // and the panel shows it word for word.
    const std::string why = build_hull_mesh(*ship_of(s).hull).error();
    EXPECT_EQ(why, parse_mesh_definition("fighter.json", over).error());
    EXPECT_TRUE(s.drew_words(why));
    // The parts still edit; removing one brings the budget line back.
    s.act("editor.shape.remove");
    s.frame();
    EXPECT_TRUE(s.drew("1200 of 1200 triangles."));
  }
  {
    EditorFolders f;
    EditorScreen s = ship_screen(f, std::nullopt, 3);
    // Without a hull file the section says so and offers no way to add parts.
    EXPECT_TRUE(s.drew("This ship has no hull file to edit."));
    EXPECT_FALSE(s.has_widget("editor.shape.add"));
  }
  {
    EditorFolders f;
    // An unreadable hull shows the same line, plus its reason.
    EditorScreen s = ship_screen(f, "{not json", 3);
    EXPECT_TRUE(s.drew("This ship has no hull file to edit."));
    ASSERT_TRUE(ship_of(s).hull_error);
    EXPECT_TRUE(s.drew_words(*ship_of(s).hull_error));
  }
}

TEST(ShipEditor, AMirroredBoxIsOutlinedOnBothSidesAndItsEditsRebuildThePreview) {
  EditorFolders f;
  // A mirror_x group holding one box at x = 2, so it stands for two boxes.
  const std::string group = R"({"op": "mirror_x", "parts": [)" + box("[2, 0, 0]") + "]}";
  EditorScreen s = ship_screen(f, hull_text("fighter", {box("[0, 0, 0]"), group}), 3);
  ShipScreenState& ship = ship_of(s);
  ASSERT_TRUE(ship.preview);
  // Part 0 is selected at first, so one box is outlined in the top and side views.
  EXPECT_EQ(highlight_quads(s), 8u) << "one box, four bars in each view";

  ship.part_index = 1;
  s.frame();
  EXPECT_EQ(highlight_quads(s), 16u) << "the mirrored box twice in each view";
  EXPECT_FALSE(ship.hull_changed);

  // One step moves the group's first box by 0.05 m, so x goes from 2 to 2.05.
  s.step("editor.shape.at_x", 1);
  EXPECT_EQ(hull_box_vector(*ship.hull, std::vector<size_t>{1, 0}, HullBoxKey::at), (Vec3f{2.05f, 0.0f, 0.0f}));
  EXPECT_TRUE(ship.hull_changed);
  EXPECT_FALSE(ship.preview) << "dropped with the edit";
  s.frame();
  EXPECT_TRUE(ship.preview) << "and made again on the next frame";
  EXPECT_TRUE(s.drew("Unsaved changes."));
}

TEST(ShipEditor, OtherPartsAreLockedButCopyAndRemoveAndHalfSizesStopAtTheirFloor) {
  EditorFolders f;
  // A dome is not a box, so the panel has no position rows for it.
  const std::string dome = R"({"op": "dome", "radii": [1, 1, 2], "at": [0, 0, 0], "longitudes": 8, "latitudes": 4})";
  EditorScreen s = ship_screen(f, hull_text("fighter", {dome}), 3);
  ShipScreenState& ship = ship_of(s);
  EXPECT_TRUE(s.drew_words("Only boxes can be changed here. Other parts are kept as they are."));
  EXPECT_FALSE(s.has_widget("editor.shape.at_x"));
  // The copy is appended and selected as part 1. Two removes then empty the hull.
  s.act("editor.shape.copy");
  EXPECT_EQ(list_hull_parts(*ship.hull).size(), 2u);
  EXPECT_EQ(ship.part_index, 1u);
  s.act("editor.shape.remove");
  s.act("editor.shape.remove");
  EXPECT_TRUE(list_hull_parts(*ship.hull).empty());
  EXPECT_EQ(ship.part_index, 0u);
  s.frame();
  EXPECT_TRUE(s.drew("The hull has no parts."));
  EXPECT_FALSE(s.has_widget("editor.shape.remove"));

  // A new box at its smallest half size: the slider goes no lower, and shows it without change.
  s.act("editor.shape.add");
  const std::vector<size_t> path{0};
  // The half size is set to its floor, 0.05.
  set_hull_box_component(*ship.hull, path, HullBoxKey::half, 0, 0.05f);
  set_hull_box_component(*ship.hull, path, HullBoxKey::at, 1, 3000.0f);  // past the slider's reach
  const HullDocument shown = *ship.hull;
  s.frame();
  s.step("editor.shape.size_x", -1);
  // A step below the floor changes nothing. Drawing did not clamp the out-of-range position
  // either.
  EXPECT_EQ(*ship.hull, shown);
}

// A hull can shrink to a point (every part at its smallest): the view still has a finite scale.
TEST(ShipEditor, ThePreviewScaleStaysFiniteWhateverTheHullAndRadii) {
  HullPreview point;
  // The smallest cell, the same one a 0.02 m hull gets below.
  point.cell = 0.1f / 80.0f;
  struct Case {
    double hit;
    std::optional<double> shield;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The cases are a zero radius, NaN, an enormous radius and shield, and an ordinary pair.
  for (const Case& c : {Case{0.0, std::nullopt}, Case{nan, std::nullopt}, Case{1e300, 1e300}, Case{5.0, 8.0}}) {
    ShipScreenState ship;
    ship.editor.ship.hit_radius_m = c.hit;
    ship.editor.ship.shield_radius_m = c.shield;
    // The scale is for a 1200 by 1000 px view; whatever the radii, it stays finite and no lower
    // than 0.01.
    const float s = ship_view_scale(ship, point, 1200.0f, 1000.0f);
    EXPECT_TRUE(std::isfinite(s)) << c.hit;
    EXPECT_GE(s, 0.01f);
  }
  // The shield radius of 8 m, larger than the 5 m hit radius, sets the 16 m span.
  ShipScreenState ship;
  ship.editor.ship.hit_radius_m = 5.0;
  ship.editor.ship.shield_radius_m = 8.0;
  // 16 m across the bubble, in 0.45 of the 1000 px height.
  EXPECT_FLOAT_EQ(ship_view_scale(ship, point, 1200.0f, 1000.0f), 450.0f / 16.0f);

  EditorFolders f;
  // The box is 0.02 m across. That would make its cell 0.02/80, but the cell stops at 0.1/80.
  EditorFolders::put(f.data(), "meshes/fighter.json", hull_text("fighter", {box("[0, 0, 0]", "[0.01, 0.01, 0.01]")}));
  EditorState state = init_editor_state(f.data(), f.mods());
  // The preview is built directly, without drawing a frame.
  refresh_ship_preview(state.ship_screen);
  ASSERT_TRUE(state.ship_screen.preview);
  EXPECT_FLOAT_EQ(state.ship_screen.preview->cell, 0.1f / 80.0f);
  EXPECT_FALSE(state.ship_screen.preview->top.empty());
}

TEST(ShipEditor, ThePreviewIsBuiltOnceAndAFailingHullIsShownInTheView) {
  EditorFolders f;
  EditorScreen s = ship_screen(f, hull_text("fighter", {box("[0, 0, 0]", "[2, 1, 6]")}), 3);
  ShipScreenState& ship = ship_of(s);
  ASSERT_TRUE(ship.preview);
  // The cell is the largest extent over 80. The box is 12 m long in z (half 6), giving 0.15.
  EXPECT_FLOAT_EQ(ship.preview->cell, 12.0f / 80.0f);
  ship.preview->cell = 7.0f;  // a marker: the next frames must not rebuild
  s.frame();
  s.frame();
  EXPECT_EQ(ship.preview->cell, 7.0f);
  // The preview draws the top and side views with their labels.
  EXPECT_TRUE(s.drew("top"));
  EXPECT_TRUE(s.drew("side"));

  // Every part removed: the hull no longer builds, and the view says why instead of drawing it.
  s.act("editor.shape.remove");
  s.frame();
  // The next frame tries to rebuild, fails, drops the preview and keeps the reason.
  ASSERT_TRUE(ship.hull_error);
  EXPECT_FALSE(ship.preview);
  EXPECT_TRUE(s.drew(*ship.hull_error));
  EXPECT_FALSE(s.drew("top"));
}

// Saved through the screen, the ship reads back through the catalogue with the mods folder.
TEST(ShipEditor, AShipSavedThroughTheScreenLoadsFromTheModsFolder) {
  EditorFolders f;
  EditorScreen s = ship_screen(f, hull_text("fighter", {box("[0, 0, 0]")}), 0);
  // Speed is raised one step, so the catalogue check below must find the edited value.
  s.step("editor.ship.max_speed", 1);
  const double speed = ship_of(s).editor.ship.max_speed;
  ship_of(s).save_as = "Swift";
  s.act("editor.save");
  ASSERT_TRUE(ship_of(s).status);
  EXPECT_TRUE(ship_of(s).status->starts_with("Saved ")) << *ship_of(s).status;
  // The catalogue loads both folders and must build into world tables with the saved ship
  // included.
  auto catalog = hv::sim::load_catalog(f.data(), f.mods());
  ASSERT_TRUE(catalog) << catalog.error();
  auto tables = hv::sim::world_from_catalog(*catalog);
  ASSERT_TRUE(tables) << tables.error();
  const auto found = tables->ships.find("swift");
  ASSERT_NE(found, tables->ships.end());
  EXPECT_EQ(found->second.max_speed, speed);
  // The ship was saved under a new name with an unchanged hull, so its mesh still points at the
  // fighter's hull file.
  EXPECT_EQ(found->second.mesh, "fighter");
}

}  // namespace
}  // namespace editor_ui_ship_editor_test
}  // namespace hv::client
