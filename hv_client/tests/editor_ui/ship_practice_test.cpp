// A ship edited and saved through the ship editor, hull included, is the ship a practice started from
// the menu flies: the mods folder's ship definition and the mods folder's hull.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "hv_client/app/app.hpp"
#include "hv_client/app/practice_start.hpp"
#include "hv_client/mesh/folders.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_client/tests/editor_ui/editor_frame.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace editor_ui_ship_practice_test {
namespace {

using testing::EditorScreen;

TEST(ShipEditorPractice, TheFighterSavedWithAnEditedHullFliesInPractice) {
  rating::testing::TempDir mods;
  const std::filesystem::path data = find_data_folder();
  EditorState state = init_editor_state(data, mods.path());
  ShipScreenState& opened = state.ship_screen;
  const auto fighter = std::ranges::find(opened.ship_ids, "fighter");
  ASSERT_NE(fighter, opened.ship_ids.end());
  open_ship_for_editing(opened, static_cast<size_t>(fighter - opened.ship_ids.begin()), data, mods.path());
  ASSERT_TRUE(opened.hull);

  EditorScreen s(std::move(state), EditorScreen::Which::ship);
  ShipScreenState& ship = s.state.ship_screen;
  s.step("editor.ship.max_speed", -3);
  ship.section = static_cast<uint32_t>(ShipEditorSection::shape);
  s.frame();
  s.act("editor.shape.add_pair");
  ASSERT_TRUE(ship.hull_changed);
  s.act("editor.save");
  ASSERT_TRUE(ship.status);
  ASSERT_TRUE(ship.status->starts_with("Saved ")) << *ship.status;
  EXPECT_TRUE(std::filesystem::is_regular_file(mods.path() / "meshes" / "fighter.json"));
  EXPECT_FALSE(ship.editor.ship.mesh);

  // The mods folder's hull replaces the shipped one, and the ships still find their meshes.
  auto meshes = load_mesh_folder(data, mods.path());
  ASSERT_TRUE(meshes) << meshes.error();
  auto edited = build_hull_mesh(*ship.hull);
  ASSERT_TRUE(edited) << edited.error();
  EXPECT_EQ(meshes->at("fighter").triangles, edited->triangles);
  auto shipped = load_mesh_folder(data, std::nullopt);
  ASSERT_TRUE(shipped) << shipped.error();
  EXPECT_NE(shipped->at("fighter").triangles.size(), edited->triangles.size());

  App app;
  app.data_folder = data;
  app.mods_folder = mods.path();
  auto game = build_practice_game(app, {"cadet", "arena", "fighter", 1});
  ASSERT_TRUE(game) << game.error();
  EXPECT_EQ(game->fighter_def.max_speed, ship.editor.ship.max_speed);
  EXPECT_EQ(game->fighter_def.mesh, std::nullopt);
}

}  // namespace
}  // namespace editor_ui_ship_practice_test
}  // namespace hv::client
