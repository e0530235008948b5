// Saving edited definitions: file stems from display names, the mods-folder write through a
// temporary file, and saving maps and ships only when their text reads back equal.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "hv_sim/defs/ship.hpp"
#include "hv_sim/editor/map_editor.hpp"
#include "hv_sim/editor/save.hpp"
#include "hv_sim/editor/ship_editor.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/tests/defs/support.hpp"

namespace hv::sim {
namespace editor_save_test {
namespace {

namespace fs = std::filesystem;
using def_testing::read_file;
using def_testing::TempDir;

// Every entry under `dir`, file names only, sorted; none when it does not exist.
std::vector<std::string> entries_of(const fs::path& dir) {
  std::vector<std::string> names;
  // The error_code overload makes a missing folder give an empty list instead of throwing, which
  // the tests rely on when nothing was written.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
  // Sorted so that comparisons do not depend on the order the file system lists entries in.
  std::sort(names.begin(), names.end());
  return names;
}

// Loads the fighter fixture. EXPECT rather than ASSERT, because ASSERT cannot return from a
// function that returns a value; a parse failure is recorded and a default ShipDef lets the test
// go on.
ShipDef fixture_ship() {
  auto ship = parse_ship_def(def_testing::ship_fixture("fighter.json"));
  EXPECT_TRUE(ship.has_value());
  return ship ? *ship : ShipDef{};
}

// Error suffix after the quoted name: errors read "'" + name + this. For an empty name that gives
// "'' is not a file name…".
constexpr std::string_view kNotAName = "' is not a file name: use lowercase letters, digits and underscores";

}  // namespace

TEST(EditorFileStem, KeepsLowerCaseLettersDigitsAndSingleUnderscores) {
  const std::string letters60(60, 'Q');
  const std::string letters47(47, 'k');
  struct Case {
    std::string name;
    std::string stem;
  };
  // Lowercase ASCII letters and digits are kept, and each run of anything else becomes one
  // underscore, trimmed at both ends. The cut to 48 characters comes after that trimming: 47 k's
  // plus " z" becomes "kkk…k_z", and its first 48 characters end in the underscore, which is kept.
  const Case cases[] = {
      {"My Map 2", "my_map_2"},
      {"  --Hello--World!!  ", "hello_world"},
      {"a__b", "a_b"},
      {"a b", "a_b"},
      {"___", ""},
      {"", ""},
      {"\xC3\x9C" "bung 3", "bung_3"},  // Übung: a non-ASCII letter is a separator
      {"Caf\xC3\xA9 Noir", "caf_noir"},
      {"\xE6\x9C\x88\xE9\x9D\xA2", ""},  // no ASCII letter or digit at all
      {"../../etc/passwd", "etc_passwd"},
      {std::string("a\0b", 3), "a_b"},
      {"\xFF\xFE" "x", "x"},  // bytes that are no UTF-8 at all
      {letters60, std::string(48, 'q')},
      {letters47 + " z", std::string(47, 'k') + "_"},
  };
  // The input name is streamed on failure so the failing case is visible.
  for (const Case& c : cases) EXPECT_EQ(editor_file_stem(c.name), c.stem) << c.name;
}

TEST(WriteModsFile, WritesTheTextThroughATemporaryFileAndMakesTheFolders) {
  TempDir tmp;
  const fs::path mods = tmp / "deep/mods";  // neither folder exists yet
  // Writing twice to the same stem checks that the file is replaced, each time with exactly the
  // new text.
  for (std::string_view text : {"first\n", "second, longer text\n"}) {
    auto written = write_mods_file(mods, "maps", "dust_belt_2", text);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(*written, mods / "maps" / "dust_belt_2.json");
    EXPECT_EQ(read_file(*written), text);
    // Only the target remains, so the temporary file is gone after each successful write.
    EXPECT_EQ(entries_of(mods / "maps"), std::vector<std::string>{"dust_belt_2.json"});
  }
  // Empty text still writes a file, of zero bytes, and creates the "ships" folder beside "maps".
  auto empty = write_mods_file(mods, "ships", "e", "");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(fs::file_size(*empty), 0u);
}

TEST(WriteModsFile, RefusesNamesThatAreNotPlainWithoutTouchingTheDisk) {
  TempDir tmp;
  const fs::path mods = tmp / "mods";
  const std::string long_stem(49, 'a');
  // Only lowercase letters, digits and underscores pass. Upper case, dots, spaces, either slash
  // and non-ASCII bytes are all refused, with the stem quoted verbatim in the error.
  for (std::string_view stem : {"", "..", "../evil", "/etc/cron_d", "a/b", "Map", "a.b", "a b", "a\\b", "\xC3\xA9"}) {
    auto r = write_mods_file(mods, "maps", stem, "x");
    ASSERT_FALSE(r.has_value()) << stem;
    EXPECT_EQ(r.error(), std::string("'").append(stem).append(kNotAName));
  }
  // The length limit is 48, the same length editor_file_stem cuts to: 49 is refused and 48
  // accepted.
  EXPECT_FALSE(write_mods_file(mods, "maps", long_stem, "x").has_value());
  EXPECT_TRUE(write_mods_file(mods, "maps", std::string(48, 'a'), "x").has_value());
  // Removes the folder the accepted write just made, so the check at the end shows that refused
  // folder names create nothing.
  fs::remove_all(mods);
  // Folder names follow the same rule, so a nested "maps/../.." and an absolute path are both
  // refused.
  for (std::string_view folder : {"", "..", "../x", "maps/../..", "/tmp"}) {
    auto r = write_mods_file(mods, folder, "ok", "x");
    ASSERT_FALSE(r.has_value()) << folder;
    EXPECT_EQ(r.error(), std::string("'").append(folder).append(
                             "' is not a folder name: use lowercase letters, digits and underscores"));
  }
  EXPECT_FALSE(fs::exists(mods));
}

TEST(WriteModsFile, AFailedWriteLeavesTheOldFileAndNamesWhatFailed) {
  TempDir tmp;
  const fs::path mods = tmp / "mods";
  ASSERT_TRUE(write_mods_file(mods, "maps", "arena", "old\n").has_value());

  // The temporary file's place is taken: it cannot be created.
  fs::create_directories(mods / "maps/.arena.json.tmp");
  // The temporary file is "." + stem + ".json.tmp" in the target folder. A directory standing
  // there makes its creation fail before the target is touched.
  auto r = write_mods_file(mods, "maps", "arena", "new\n");
  ASSERT_FALSE(r.has_value());
  // The error is the path, ": " and the system's message for the failure.
  EXPECT_EQ(r.error(), (mods / "maps/.arena.json.tmp").string() + ": Is a directory");
  // The old content survives because the target is only replaced after the temporary file is
  // complete.
  EXPECT_EQ(read_file(mods / "maps/arena.json"), "old\n");
  // Clears the blocker so the next case gets past the temporary file and fails at the replace
  // step.
  fs::remove(mods / "maps/.arena.json.tmp");

  // The target cannot be replaced: the temporary file stays for the author to recover.
  fs::create_directories(mods / "maps/held.json/inside");
  r = write_mods_file(mods, "maps", "held", "new\n");
  ASSERT_FALSE(r.has_value());
  // Only the "path: " prefix is checked; the system message for replacing a non-empty directory is
  // not pinned.
  EXPECT_EQ(r.error().rfind((mods / "maps/held.json").string() + ": ", 0), 0u) << r.error();
  // The temporary file keeps the new text when the replace fails.
  EXPECT_EQ(read_file(mods / "maps/.held.json.tmp"), "new\n");

  // The folder cannot be made: a file stands where it would go.
  tmp.write("mods/ships", "not a folder");
  r = write_mods_file(mods, "ships", "x", "new\n");
  ASSERT_FALSE(r.has_value());
  // The error names the folder that could not be made.
  EXPECT_EQ(r.error().rfind((mods / "ships").string() + ": ", 0), 0u) << r.error();
}

TEST(SaveMapDef, WritesTheWritersTextAndMarksTheMapSaved) {
  TempDir tmp;
  const fs::path mods = tmp / "mods";
  MapEditor e = new_map_editor("My Map 2");
  add_map_object_at(e, MapPlaceKind::station, 250.0, -0.0);  // -0 reads back as 0, which is equal
  // A tiny coordinate must survive the writer's text exactly, or the read-back comparison would
  // refuse the save.
  add_map_object_at(e, MapPlaceKind::capital, 0.1, 1e-7);
  set_map_item_facing(e, MapItemKind::capital, 0, -33.3);
  ASSERT_TRUE(map_edit_unsaved(e));
  // Recorded so each round can check that saving leaves the undo history alone.
  const size_t steps = e.undo.size();

  // A second save with nothing changed rewrites the same file and still leaves a single entry.
  for (int round = 0; round < 2; ++round) {
    auto saved = save_map_def(e, mods);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(*saved, mods / "maps/my_map_2.json");
    EXPECT_EQ(read_file(*saved), write_map_def(e.map));
    EXPECT_EQ(entries_of(mods / "maps"), std::vector<std::string>{"my_map_2.json"});
    EXPECT_FALSE(map_edit_unsaved(e));
    EXPECT_EQ(e.undo.size(), steps);  // saving keeps the undo steps
  }
}

TEST(SaveMapDef, AMapWithoutAStemFailsAfterReadingBack) {
  TempDir tmp;
  // Every character of this name is non-ASCII or punctuation, so the stem is empty and the error
  // quotes an empty name.
  MapEditor e = new_map_editor("\xE6\x9C\x88 !!");
  // Any edit, so the map is unsaved before the save.
  move_map_item(e, MapItemKind::spawn_point, 0, 1.0, 1.0);
  auto r = save_map_def(e, tmp / "mods");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), std::string("'").append(kNotAName));
  // The stem check refuses before any folder is made.
  EXPECT_FALSE(fs::exists(tmp / "mods"));
  EXPECT_TRUE(map_edit_unsaved(e));
}

TEST(SaveMapDef, WhatTheReaderRefusesOrCannotReadIsNotWritten) {
  struct Case {
    const char* what;
    void (*spoil)(MapDef&);
  };
  // Each spoil breaks a rule the map reader enforces: too few spawn points, zero width, a NaN, an
  // infinity, or a schema newer than the reader knows.
  const Case cases[] = {
      {"one spawn point", [](MapDef& m) { m.spawn_points.pop_back(); }},
      {"empty bounds", [](MapDef& m) { m.bounds = Bounds{0.0, 100.0, 100.0, 10.0, 5.0}; }},
      {"NaN position", [](MapDef& m) { m.spawn_points[0].position[2] = std::numeric_limits<double>::quiet_NaN(); }},
      {"infinite width", [](MapDef& m) { m.bounds = Bounds{INFINITY, 100.0, 100.0, 10.0, 5.0}; }},
      {"infinite radius",
       [](MapDef& m) {
         m.objects.emplace_back();
         m.objects.back().radius_m = INFINITY;
       }},
      {"newer format", [](MapDef& m) { m.schema_version = kNewestMapSchema + 1; }},
  };
  // A fresh folder per case, so "nothing was written" is checked in isolation.
  for (const Case& c : cases) {
    TempDir tmp;
    MapEditor e = new_map_editor("spoiled");
    c.spoil(e.map);
    auto r = save_map_def(e, tmp / "mods");
    ASSERT_FALSE(r.has_value()) << c.what;
    auto reader = parse_map_def(write_map_def(e.map));
    ASSERT_FALSE(reader.has_value()) << c.what;
    // Save reads back the writer's text and passes on the reader's own message unchanged.
    EXPECT_EQ(r.error(), reader.error()) << c.what;
    EXPECT_FALSE(fs::exists(tmp / "mods")) << c.what;
    EXPECT_TRUE(map_edit_unsaved(e)) << c.what;
  }
}

TEST(SaveMapDef, AFailedWriteKeepsTheMapUnsaved) {
  TempDir tmp;
  // A plain file where the maps folder must go makes the write fail after the read-back passed.
  tmp.write("mods/maps", "a file where the folder goes");
  MapEditor e = new_map_editor("blocked");
  // Any edit, so the map is unsaved before the save.
  set_map_item_team(e, MapItemKind::spawn_point, 0, 2);
  auto r = save_map_def(e, tmp / "mods");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(map_edit_unsaved(e));
}

TEST(SaveShipDef, WritesUnderTheShipsIdAndMarksItSaved) {
  TempDir tmp;
  const fs::path mods = tmp / "mods";
  ShipEditor e = new_ship_editor(fixture_ship());
  set_hardpoint_offset(e, 0, 0, -2.5);
  ASSERT_TRUE(ship_editor_is_dirty(e));
  auto saved = save_ship_def(e, mods);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  // The file stem is the ship's id as it stands, not one derived from a display name.
  EXPECT_EQ(*saved, mods / "ships" / (e.ship.id + ".json"));
  EXPECT_EQ(read_file(*saved), write_ship_def(e.ship));
  EXPECT_FALSE(ship_editor_is_dirty(e));
}

TEST(SaveShipDef, RefusesWhatDoesNotReadBackOrNamesNoFile) {
  struct Case {
    const char* what;
    void (*spoil)(ShipDef&);
    std::string error;  // empty: the reader's own message
  };
  // The first three fail the read-back with the reader's message. The last two read back but their
  // id is not a plain stem; it is refused, not converted.
  const Case cases[] = {
      {"NaN top speed", [](ShipDef& s) { s.max_speed = std::numeric_limits<double>::quiet_NaN(); }, ""},
      {"no hull", [](ShipDef& s) { s.max_hull = 0.0; }, ""},
      {"infinite hardpoint", [](ShipDef& s) { s.hardpoints[0].offset_m[1] = -INFINITY; }, ""},
      {"id out of the folder", [](ShipDef& s) { s.id = "../../escape"; },
       std::string("'../../escape").append(kNotAName)},
      {"upper-case id", [](ShipDef& s) { s.id = "Kestrel"; }, std::string("'Kestrel").append(kNotAName)},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    ShipEditor e = new_ship_editor(fixture_ship());
    c.spoil(e.ship);
    auto r = save_ship_def(e, tmp / "mods");
    ASSERT_FALSE(r.has_value()) << c.what;
    if (c.error.empty()) {
      auto reader = parse_ship_def(write_ship_def(e.ship));
      ASSERT_FALSE(reader.has_value()) << c.what;
      // The ship reader's error is an object whose text() is compared; the map reader's error is
      // already a string.
      EXPECT_EQ(r.error(), reader.error().text()) << c.what;
    } else {
      EXPECT_EQ(r.error(), c.error) << c.what;
    }
    EXPECT_FALSE(fs::exists(tmp / "mods")) << c.what;
    EXPECT_TRUE(ship_editor_is_dirty(e)) << c.what;
  }
}

}  // namespace editor_save_test
}  // namespace hv::sim
