// The map editing model: undo steps and how runs of one edit collapse, the clamps of every setter,
// placing and deleting items, picking under the pointer and the warnings list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hv_sim/editor/map_editor.hpp"

namespace hv::sim {
namespace editor_map_editor_test {
namespace {

// Tests MapEditor, edited through free functions that change e.map and push undo steps onto
// e.undo. last_key decides whether an edit joins the previous step: a run of the same kind, index
// and field is one step. e.saved is the map as it stood when the editor was made, and
// undo_map_edit pops one step at a time, keeping at most kMapUndoLimit of them. The tests also
// cover setter clamps, edits of missing items, placement defaults, pick_map_item scoring and the
// order of map_warnings. These aliases shorten the three item kinds.
constexpr auto kSpawn = MapItemKind::spawn_point;
constexpr auto kObject = MapItemKind::object;
constexpr auto kCapital = MapItemKind::capital;

// A new map with one asteroid at index 0 and one capital at index 0, saved as it stands.
MapEditor editor_with_every_kind() {
  MapEditor e = new_map_editor("test");
  add_map_object_at(e, MapPlaceKind::asteroid, 300.0, 300.0);
  add_map_object_at(e, MapPlaceKind::capital, -300.0, 500.0);
  // Rebuilding from e.map leaves the undo list empty, with saved equal to the map, so tests start
  // with zero steps; SettersClampWrapAndLimit counts exactly one.
  return map_editor_from_map(e.map);
}

// Sets only position and radius; kind and the other fields keep their defaults.
MapObject object_at(double x, double y, double z, double radius_m) {
  MapObject o;
  o.position = {x, y, z};
  o.radius_m = radius_m;
  return o;
}

}  // namespace

// The two spawn points sit at x = ∓1000 with facings 270 and 90, both team 0. Comparing with a
// default MapDef that has only the name and those points shows every other field was left at its
// default.
TEST(MapEditor, NewMapHasTwoFacingSpawnPointsAndNothingElse) {
  const MapEditor e = new_map_editor("Dust Belt");
  EXPECT_EQ(e.map.schema_version, 1u);
  EXPECT_EQ(e.map.name, "Dust Belt");
  ASSERT_EQ(e.map.spawn_points.size(), 2u);
  EXPECT_EQ(e.map.spawn_points[0], (SpawnPoint{{-1000.0, 0.0, 0.0}, 270.0, 0}));
  EXPECT_EQ(e.map.spawn_points[1], (SpawnPoint{{1000.0, 0.0, 0.0}, 90.0, 0}));
  MapDef expected;
  expected.name = "Dust Belt";
  expected.spawn_points = e.map.spawn_points;
  EXPECT_EQ(e.map, expected);  // every other list empty, every optional section absent
  EXPECT_EQ(e.saved, e.map);
  EXPECT_TRUE(e.undo.empty());
  EXPECT_FALSE(e.last_key.has_value());
  EXPECT_FALSE(map_edit_unsaved(e));
}

// Undoing also clears last_key, so the next edit cannot merge into a step that no longer exists.
TEST(MapEditor, UndoingTheOnlyEditMakesTheMapSavedAgain) {
  MapEditor e = new_map_editor("m");
  set_map_item_facing(e, kSpawn, 1, 45.0);
  EXPECT_TRUE(map_edit_unsaved(e));
  EXPECT_TRUE(undo_map_edit(e));
  EXPECT_FALSE(map_edit_unsaved(e));
  EXPECT_FALSE(e.last_key.has_value());
}

// A move sets x and z outright rather than adding an offset: the tenth call gives 10×10 = 100 and
// −5×10 = −50, and y stays 0. The ten calls form one step, so a second undo returns false.
TEST(MapEditor, ARunOfMovesOfOneItemIsOneUndoStep) {
  MapEditor e = new_map_editor("m");
  for (int k = 1; k <= 10; ++k) move_map_item(e, kSpawn, 0, 10.0 * k, -5.0 * k);
  EXPECT_EQ(e.map.spawn_points[0].position, (std::array<double, 3>{100.0, 0.0, -50.0}));
  EXPECT_EQ(e.undo.size(), 1u);
  EXPECT_TRUE(undo_map_edit(e));
  EXPECT_EQ(e.map.spawn_points[0].position, (std::array<double, 3>{-1000.0, 0.0, 0.0}));
  EXPECT_FALSE(undo_map_edit(e));
}

// A run is keyed by kind, index and field: moving spawn 0, then 1, then 0 again makes three steps,
// and facing then height on one capital makes two, for 5.
TEST(MapEditor, AnotherItemFieldOrAKeylessEditStartsANewStep) {
  MapEditor e = editor_with_every_kind();
  move_map_item(e, kSpawn, 0, 1.0, 1.0);
  move_map_item(e, kSpawn, 1, 2.0, 2.0);
  move_map_item(e, kSpawn, 0, 3.0, 3.0);
  EXPECT_EQ(e.undo.size(), 3u);

  set_map_item_facing(e, kCapital, 0, 10.0);
  set_map_item_height(e, kCapital, 0, 20.0);
  EXPECT_EQ(e.undo.size(), 5u);

  // The same index in another list is another item.
  move_map_item(e, kObject, 0, 4.0, 4.0);
  // Object 0 and capital 0 share an index but not a list, so 7 steps.
  move_map_item(e, kCapital, 0, 4.0, 4.0);
  EXPECT_EQ(e.undo.size(), 7u);

  // Operations without a kind never continue a run, even of themselves.
  set_capital_ship(e, 0, "carrier");
  set_capital_ship(e, 0, "corvette");
  EXPECT_EQ(e.undo.size(), 9u);
  // Placing has no key either, so two identical placements are two steps, for 11.
  add_map_object_at(e, MapPlaceKind::debris, 0.0, 0.0);
  add_map_object_at(e, MapPlaceKind::debris, 0.0, 0.0);
  EXPECT_EQ(e.undo.size(), 11u);

  // Each undo takes back exactly one of those steps, newest first.
  ASSERT_TRUE(undo_map_edit(e));
  ASSERT_TRUE(undo_map_edit(e));
  ASSERT_TRUE(undo_map_edit(e));
  // The three undos remove both placements and the "corvette" change, leaving "carrier".
  EXPECT_EQ(e.map.capitals[0].ship, "carrier");
}

// After the undo, last_key is empty, so the later moves of spawn 0 start step 2 instead of joining
// step 1. Undoing step 2 then leaves the first move's x = 1, z = 1.
TEST(MapEditor, AfterAnUndoTheSameFieldStartsANewStep) {
  MapEditor e = new_map_editor("m");
  move_map_item(e, kSpawn, 0, 1.0, 1.0);
  move_map_item(e, kSpawn, 1, 2.0, 2.0);
  ASSERT_TRUE(undo_map_edit(e));
  move_map_item(e, kSpawn, 0, 5.0, 5.0);
  move_map_item(e, kSpawn, 0, 6.0, 6.0);
  EXPECT_EQ(e.undo.size(), 2u);
  ASSERT_TRUE(undo_map_edit(e));
  EXPECT_EQ(e.map.spawn_points[0].position, (std::array<double, 3>{1.0, 0.0, 1.0}));
}

TEST(MapEditor, KeepsTheNewestHundredSteps) {
  MapEditor e = new_map_editor("m");
  // Step k sets spawn point 0's height to k; alternating points keeps every step separate.
  for (int k = 1; k <= 101; ++k) {
    set_map_item_height(e, kSpawn, 0, k);
    move_map_item(e, kSpawn, 1, k, 0.0);
  }
  // 202 steps were pushed; the oldest are dropped so that exactly kMapUndoLimit stay, and each one
  // undoes once.
  ASSERT_EQ(e.undo.size(), kMapUndoLimit);
  for (size_t k = 0; k < kMapUndoLimit; ++k) ASSERT_TRUE(undo_map_edit(e)) << k;
  EXPECT_FALSE(undo_map_edit(e));
  // 202 steps were taken; the oldest kept one is the state before step 103, after 51 heights and
  // 51 moves.
  EXPECT_EQ(e.map.spawn_points[0].position[1], 51.0);
  EXPECT_EQ(e.map.spawn_points[1].position[0], 51.0);
}

// Every case starts from a fresh editor and must add exactly one undo step, even when the value is
// clamped. Facing wraps into [0, 360), e.g. −720.5 becomes 359.5. Coordinates clamp to ±50000,
// radius to 1–5000, spawn teams to 0–4 and capital teams to 1–4.
TEST(MapEditor, SettersClampWrapAndLimit) {
  struct Case {
    const char* what;
    void (*edit)(MapEditor&);
    double (*read)(const MapEditor&);
    double expected;
  };
  const Case cases[] = {
      {"facing 370", [](MapEditor& e) { set_map_item_facing(e, kSpawn, 0, 370.0); },
       [](const MapEditor& e) { return e.map.spawn_points[0].facing_deg; }, 10.0},
      {"facing -90", [](MapEditor& e) { set_map_item_facing(e, kSpawn, 0, -90.0); },
       [](const MapEditor& e) { return e.map.spawn_points[0].facing_deg; }, 270.0},
      {"facing 720", [](MapEditor& e) { set_map_item_facing(e, kCapital, 0, 720.0); },
       [](const MapEditor& e) { return e.map.capitals[0].facing_deg; }, 0.0},
      {"facing -1e-20", [](MapEditor& e) { set_map_item_facing(e, kCapital, 0, -1e-20); },
       [](const MapEditor& e) { return e.map.capitals[0].facing_deg; }, 0.0},
      {"facing -720.5", [](MapEditor& e) { set_map_item_facing(e, kSpawn, 0, -720.5); },
       [](const MapEditor& e) { return e.map.spawn_points[0].facing_deg; }, 359.5},
      {"height 60000", [](MapEditor& e) { set_map_item_height(e, kObject, 0, 60000.0); },
       [](const MapEditor& e) { return e.map.objects[0].position[1]; }, 50000.0},
      {"height -inf", [](MapEditor& e) { set_map_item_height(e, kSpawn, 0, -INFINITY); },
       [](const MapEditor& e) { return e.map.spawn_points[0].position[1]; }, -50000.0},
      {"x -70000", [](MapEditor& e) { move_map_item(e, kSpawn, 0, -70000.0, 0.0); },
       [](const MapEditor& e) { return e.map.spawn_points[0].position[0]; }, -50000.0},
      {"z 1e300", [](MapEditor& e) { move_map_item(e, kCapital, 0, 0.0, 1e300); },
       [](const MapEditor& e) { return e.map.capitals[0].position[2]; }, 50000.0},
      {"a move pulls y in",
       [](MapEditor& e) {
         // Writing y directly skips the editor, so only the move counts as a step; the move still
         // clamps the y it does not set.
         e.map.spawn_points[1].position[1] = 90000.0;
         move_map_item(e, kSpawn, 1, 0.0, 0.0);
       },
       [](const MapEditor& e) { return e.map.spawn_points[1].position[1]; }, 50000.0},
      {"radius 0.2", [](MapEditor& e) { set_map_object_radius(e, 0, 0.2); },
       [](const MapEditor& e) { return e.map.objects[0].radius_m; }, 1.0},
      {"radius 9000", [](MapEditor& e) { set_map_object_radius(e, 0, 9000.0); },
       [](const MapEditor& e) { return e.map.objects[0].radius_m; }, 5000.0},
      {"spawn team 7", [](MapEditor& e) { set_map_item_team(e, kSpawn, 0, 7); },
       [](const MapEditor& e) { return double(e.map.spawn_points[0].team); }, 4.0},
      {"spawn team 0", [](MapEditor& e) { set_map_item_team(e, kSpawn, 0, 0); },
       [](const MapEditor& e) { return double(e.map.spawn_points[0].team); }, 0.0},
      {"capital team 0", [](MapEditor& e) { set_map_item_team(e, kCapital, 0, 0); },
       [](const MapEditor& e) { return double(e.map.capitals[0].team); }, 1.0},
      {"capital team 255", [](MapEditor& e) { set_map_item_team(e, kCapital, 0, 255); },
       [](const MapEditor& e) { return double(e.map.capitals[0].team); }, 4.0},
      {"capital team 3", [](MapEditor& e) { set_map_item_team(e, kCapital, 0, 3); },
       [](const MapEditor& e) { return double(e.map.capitals[0].team); }, 3.0},
  };
  for (const Case& c : cases) {
    MapEditor e = editor_with_every_kind();
    c.edit(e);
    EXPECT_EQ(c.read(e), c.expected) << c.what;
    EXPECT_EQ(e.undo.size(), 1u) << c.what;
  }
}

// The results stay in [0, 360) with no negative zero. A naive −1e-20 + 360 rounds to exactly 360
// in double, and −0.0 would keep its sign, so the wrap must handle both. 359.99999999999994 must
// stay below 360. Infinity gives NaN.
TEST(MapEditor, WrappedHeadingsStayFromZeroToBelow360) {
  const double cases[] = {-0.0, -360.0, 720.0, -1e-20, -1e-300, 359.99999999999994, -5e-324, 1e300, -1e300};
  for (double v : cases) {
    const double w = wrap_facing_deg(v);
    EXPECT_TRUE(w >= 0.0 && w < 360.0) << v << " -> " << w;
    EXPECT_FALSE(std::signbit(w)) << v;
  }
  EXPECT_TRUE(std::isnan(wrap_facing_deg(INFINITY)));
}

// Out-of-range indices (including size_t(−1)) and fields a kind does not have change nothing and
// push no step. Deleting a missing item still returns success.
TEST(MapEditor, EditsOfNothingLeaveTheMapAndUndoAlone) {
  const MapEditor before = editor_with_every_kind();
  MapEditor e = before;
  move_map_item(e, kSpawn, 2, 5.0, 5.0);
  move_map_item(e, kObject, 1, 5.0, 5.0);
  set_map_item_height(e, kCapital, 1, 5.0);
  set_map_item_facing(e, kObject, 0, 5.0);  // objects have no heading
  set_map_item_facing(e, kSpawn, 9, 5.0);
  set_map_object_radius(e, 1, 5.0);
  set_map_item_team(e, kObject, 0, 2);  // objects have no team
  set_map_item_team(e, kCapital, 1, 2);
  set_capital_ship(e, 1, "carrier");
  EXPECT_TRUE(delete_map_object(e, kObject, 1).has_value());
  EXPECT_TRUE(delete_map_object(e, kCapital, static_cast<size_t>(-1)).has_value());
  EXPECT_EQ(e.map, before.map);
  EXPECT_TRUE(e.undo.empty());
  EXPECT_FALSE(e.last_key.has_value());
}

// Each placement returns the new item's index at the end of its list, one undo step each.
TEST(MapEditor, PlacingAppendsItemsWithTheirDefaults) {
  MapEditor e = editor_with_every_kind();
  struct Case {
    MapPlaceKind place;
    MapItemRef ref;
  };
  const Case cases[] = {
      {MapPlaceKind::asteroid, {kObject, 1}},   {MapPlaceKind::debris, {kObject, 2}},
      {MapPlaceKind::station, {kObject, 3}},    {MapPlaceKind::spawn_point, {kSpawn, 2}},
      {MapPlaceKind::capital, {kCapital, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(add_map_object_at(e, c.place, 70000.0, -12.5), c.ref);
  EXPECT_EQ(e.undo.size(), 5u);

  // 70000 lies beyond the ±50000 that moves clamp to, yet it is stored as given, with y at 0.
  const std::array<double, 3> at{70000.0, 0.0, -12.5};  // placement does not clamp
  // Default radii by kind: asteroid 60, debris 15, station 120. Spawn points get facing 0 and team
  // 0; capitals get "frigate" and team 1.
  const double radii[] = {60.0, 15.0, 120.0};
  const MapObjectKind kinds[] = {MapObjectKind::asteroid, MapObjectKind::debris, MapObjectKind::station};
  for (size_t k = 0; k < 3; ++k) {
    MapObject expected;
    expected.kind = kinds[k];
    expected.position = at;
    expected.radius_m = radii[k];
    EXPECT_EQ(e.map.objects[k + 1], expected) << k;  // no variant, orientation, tint or hollow
  }
  EXPECT_EQ(e.map.spawn_points[2], (SpawnPoint{at, 0.0, 0}));
  CapitalSpawn capital;
  capital.ship = "frigate";
  capital.team = 1;
  capital.position = at;
  EXPECT_EQ(e.map.capitals[1], capital);
}

// Deleting while only two spawn points remain is refused with a message, adds no step and leaves
// the map equal to saved. Once a third is placed, one deletion is allowed (2 steps in all) and the
// next is refused again.
TEST(MapEditor, SpawnPointsCannotFallBelowTwo) {
  MapEditor e = new_map_editor("m");
  for (size_t k = 0; k < 2; ++k) {
    auto refused = delete_map_object(e, kSpawn, k);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "a map needs at least two spawn points");
  }
  EXPECT_TRUE(e.undo.empty());
  EXPECT_EQ(e.map, e.saved);

  add_map_object_at(e, MapPlaceKind::spawn_point, 5.0, 5.0);
  ASSERT_TRUE(delete_map_object(e, kSpawn, 0).has_value());
  ASSERT_EQ(e.map.spawn_points.size(), 2u);
  EXPECT_EQ(e.map.spawn_points[0].position[0], 1000.0);  // the later points moved down
  EXPECT_EQ(e.map.spawn_points[1].position[0], 5.0);
  EXPECT_EQ(e.undo.size(), 2u);
  EXPECT_FALSE(delete_map_object(e, kSpawn, 1).has_value());
}

// Deleting asteroid 0 moves the placed station down to index 0; three steps in all: the placement
// and two deletions.
TEST(MapEditor, DeletingObjectsAndCapitalsMovesTheRestDown) {
  MapEditor e = editor_with_every_kind();
  add_map_object_at(e, MapPlaceKind::station, 1.0, 1.0);
  ASSERT_TRUE(delete_map_object(e, kObject, 0).has_value());
  ASSERT_EQ(e.map.objects.size(), 1u);
  EXPECT_EQ(e.map.objects[0].kind, MapObjectKind::station);
  ASSERT_TRUE(delete_map_object(e, kCapital, 0).has_value());
  EXPECT_TRUE(e.map.capitals.empty());
  EXPECT_EQ(e.undo.size(), 3u);
}

// Lower score wins. A marker scores distance plus pick radius × 0.01. An object scores its radius
// × 0.01 plus its distance, and can be picked within its own radius or the pointer's.
TEST(MapEditor, PickingPrefersTheClosestScore) {
  MapDef map = new_map_editor("m").map;
  map.spawn_points[0].position = {3.0, 0.0, 0.0};
  map.objects.push_back(object_at(0.0, 0.0, 50.0, 60.0));
  // The spawn point scores 3 + 5 x 0.01 = 3.05, the asteroid 60 x 0.01 + 50 = 50.6.
  EXPECT_EQ(pick_map_item(map, 0.0, 0.0, 5.0), (MapItemRef{kSpawn, 0}));
  // Out of the spawn point's reach, inside the asteroid.
  EXPECT_EQ(pick_map_item(map, 0.0, 10.0, 5.0), (MapItemRef{kObject, 0}));
  // Height does not matter: picking looks down on the map.
  map.objects[0].position[1] = 9000.0;
  EXPECT_EQ(pick_map_item(map, 0.0, 10.0, 5.0), (MapItemRef{kObject, 0}));
  EXPECT_EQ(pick_map_item(map, 500.0, 500.0, 5.0), std::nullopt);
  // A small object is picked within the pointer's radius, not only its own.
  map.objects.push_back(object_at(400.0, 0.0, 0.0, 1.0));
  // Distance 4 is beyond the object's radius of 1 but within the pointer radius of 5.
  EXPECT_EQ(pick_map_item(map, 404.0, 0.0, 5.0), (MapItemRef{kObject, 1}));
}

// With equal scores, objects win over spawn points and spawn points over capitals; of two spawn
// points in one spot, the lower index wins.
TEST(MapEditor, PickingTiesGoToObjectsThenSpawnPointsThenCapitals) {
  MapDef map = new_map_editor("m").map;
  map.spawn_points[0].position = {0.0, 0.0, 0.0};
  map.spawn_points[1].position = {0.0, 0.0, 0.0};
  CapitalSpawn capital;
  capital.ship = "frigate";
  map.capitals.push_back(capital);
  EXPECT_EQ(pick_map_item(map, 0.0, 0.0, 5.0), (MapItemRef{kSpawn, 0}));
  map.spawn_points.clear();
  EXPECT_EQ(pick_map_item(map, 0.0, 0.0, 5.0), (MapItemRef{kCapital, 0}));
  // Radius 5 at distance 0 scores 0.05, as a marker does with pick radius 5.
  map.objects.push_back(object_at(0.0, 0.0, 0.0, 5.0));
  EXPECT_EQ(pick_map_item(map, 0.0, 0.0, 5.0), (MapItemRef{kObject, 0}));
}

// Distance is measured in 3D: a spawn 20 m below an object of radius 10 is reported as inside, but
// 40 m away along z is not. Warnings number items from 1.
TEST(MapEditor, SpawnPointsCrowdedByObjectsWarnWithoutBounds) {
  MapDef map = new_map_editor("m").map;
  map.spawn_points[0].position = {0.0, 0.0, 0.0};
  map.objects.push_back(object_at(0.0, 20.0, 0.0, 10.0));  // straight-line distance, height included
  EXPECT_EQ(map_warnings(map), std::vector<std::string>{"spawn point 1 is inside object 1"});
  map.objects[0].position = {0.0, 0.0, 40.0};
  EXPECT_TRUE(map_warnings(map).empty());
}

TEST(MapEditor, WarningsWithBoundsComeInTheirOrder) {
  MapDef map = new_map_editor("m").map;
  // The play area is 4000 × 1000 × 3000 along x, y, z, giving faces at x = ±2000, y = ±500 and z =
  // ±1500. A point on a face counts as outside, so 1499 is just inside.
  map.bounds = Bounds{4000.0, 3000.0, 1000.0, 300.0, 10.0};
  map.spawn_points[1].position = {0.0, 500.0, 0.0};       // on the top face: outside
  map.objects.push_back(object_at(2000.0, 0.0, 0.0, 10.0));   // on the x face: outside
  map.objects.push_back(object_at(0.0, 0.0, 1499.0, 10.0));   // just inside
  map.objects.push_back(object_at(0.0, 480.0, 0.0, 10.0));    // inside, crowding spawn point 2
  CapitalSpawn capital;
  capital.ship = "frigate";
  capital.position = {0.0, 0.0, -1500.0};
  map.capitals.push_back(capital);
  // Order: each spawn point's bounds warning and then its crowding warning, then capitals, then
  // objects.
  const std::vector<std::string> expected = {
      "spawn point 2 is outside the play area",
      "spawn point 2 is inside object 3",
      "capital ship 1 is outside the play area",
      "object 1 is outside the play area",
  };
  EXPECT_EQ(map_warnings(map), expected);
}

}  // namespace editor_map_editor_test
}  // namespace hv::sim
