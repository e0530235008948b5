// The catalog: which files of the data and mods folders are taken, under which names and in which
// order, how the mods folder overlays the data folder, and how a mods folder holding code, or one
// that cannot be looked at, is handled.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/tests/defs/support.hpp"

namespace hv::sim {
namespace defs_catalog_test {
namespace {

namespace fs = std::filesystem;
using def_testing::NoticeCapture;
using def_testing::TempDir;

// Entry names in catalog order, so that order can be compared on its own, apart from the texts.
std::vector<std::string> names(const std::vector<CatalogEntry>& list) {
  std::vector<std::string> out;
  for (const CatalogEntry& e : list) out.push_back(e.name);
  return out;
}

// A data folder with two ships, a weapon and a part.
void fill_data(const TempDir& data) {
  data.write("ships/fighter.json", "data fighter");
  data.write("ships/bomber.json", "data bomber");
  data.write("weapons/pulse.json", "data pulse");
  data.write("parts/guns.json", "data guns");
}

// Only files directly in each folder whose name ends in lowercase ".json" and has a non-empty stem
// are taken. A leading dot does not hide a file. Names are folder/stem, sorted by bytes: ".hidden"
// (0x2E) comes before "Fighter" (0x46), which comes before "a.b" and "zeta".
TEST(Catalog, TakesJsonFilesByNameInByteOrder) {
  TempDir data;
  data.write("ships/zeta.json", "z");
  data.write("ships/a.b.json", "ab");
  data.write("ships/Fighter.json", "F");
  data.write("ships/.hidden.json", "hidden");
  data.write("ships/readme.txt", "not a definition");
  data.write("ships/fighter.JSON", "wrong case");
  data.write("ships/.json", "no stem");
  data.write("ships/old/inner.json", "a subfolder is not entered");
  data.write("weapons/w.json", "w");
  auto c = load_catalog(data.path(), std::nullopt);
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(names(c->ships), (std::vector<std::string>{"ships/.hidden", "ships/Fighter", "ships/a.b", "ships/zeta"}));
  // Each entry holds the file's whole text.
  EXPECT_EQ(c->ships[2].text, "ab");
  EXPECT_EQ(names(c->weapons), (std::vector<std::string>{"weapons/w"}));
  // A missing parts folder gives an empty list, not an error.
  EXPECT_TRUE(c->parts.empty());  // no parts folder at all
}

// Both names that are not UTF-8 become the same replacement character, so the two entries have
// equal names, and the expected order puts the "first" text before the "second".
TEST(Catalog, ANameThatIsNotUtf8KeepsItsPlaceAndTheTextDecides) {
  TempDir data;
  data.write("ships/\xff.json", "second");
  data.write("ships/\xfe.json", "first");
  data.write("weapons/w.json", "w");
  auto c = load_catalog(data.path(), std::nullopt);
  ASSERT_TRUE(c.has_value()) << c.error();
  ASSERT_EQ(c->ships.size(), 2u);
  EXPECT_EQ(c->ships[0], (CatalogEntry{"ships/\xef\xbf\xbd", "first"}));
  EXPECT_EQ(c->ships[1], (CatalogEntry{"ships/\xef\xbf\xbd", "second"}));
}

// The missing ships and weapons folders are reported by path, first ships and then weapons, each
// with the system's error text.
TEST(Catalog, TheDataFolderNeedsShipsAndWeaponsButNotParts) {
  TempDir data;
  auto no_ships = load_catalog(data.path(), std::nullopt);
  EXPECT_EQ(no_ships.error(), (data / "ships").string() + ": No such file or directory");
  data.write("ships/fighter.json", "{}");
  EXPECT_EQ(load_catalog(data.path(), std::nullopt).error(), (data / "weapons").string() + ": No such file or directory");
  data.write("weapons/pulse.json", "{}");
  EXPECT_TRUE(load_catalog(data.path(), std::nullopt).has_value());
  // A parts folder that is there but broken is an error like any other.
  data.write("parts/guns.json/inner", "");
  EXPECT_EQ(load_catalog(data.path(), std::nullopt).error(), (data / "parts/guns.json").string() + ": Is a directory");
}

// The contents of every file taken, from the data folder and from the mods folder alike, must be
// UTF-8; the error names the offending file.
TEST(Catalog, AFileThatIsNotUtf8IsRefusedWithItsPath) {
  TempDir data;
  fill_data(data);
  const fs::path bad = data.write("weapons/latin1.json", "{\"name\": \"caf\xe9\"}");
  EXPECT_EQ(load_catalog(data.path(), std::nullopt).error(), bad.string() + ": stream did not contain valid UTF-8");

  TempDir data2, mods;
  fill_data(data2);
  const fs::path mods_bad = mods.write("parts/latin1.json", "\xc0\xaf");
  EXPECT_EQ(load_catalog(data2.path(), mods.path()).error(), mods_bad.string() + ": stream did not contain valid UTF-8");
}

// A subfolder without ".json" is skipped, as "old" is above; one named like a definition is an
// error.
TEST(Catalog, AFolderNamedLikeADefinitionIsRefused) {
  TempDir data;
  fill_data(data);
  fs::create_directories(data / "ships/old.json");
  EXPECT_EQ(load_catalog(data.path(), std::nullopt).error(), (data / "ships/old.json").string() + ": Is a directory");
}

// A mods file replaces the data file of the same name in the same folder, and its other files are
// added; the merged list is sorted by bytes again. Matching is case-sensitive, so "Bomber" sits
// beside "bomber". Files outside the definition folders are ignored.
TEST(Catalog, ModsReplaceByFileNameAndAddTheRestInOrder) {
  TempDir data, mods;
  fill_data(data);
  mods.write("ships/fighter.json", "mods fighter");
  mods.write("ships/zeta.json", "mods zeta");
  mods.write("ships/Bomber.json", "mods Bomber");
  mods.write("ships/alpha.json", "mods alpha");
  mods.write("notes.txt", "data files only");
  mods.write("README", "no extension");
  auto c = load_catalog(data.path(), mods.path());
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(c->ships, (std::vector<CatalogEntry>{{"ships/Bomber", "mods Bomber"},
                                                 {"ships/alpha", "mods alpha"},
                                                 {"ships/bomber", "data bomber"},
                                                 {"ships/fighter", "mods fighter"},
                                                 {"ships/zeta", "mods zeta"}}));
  EXPECT_EQ(c->weapons, (std::vector<CatalogEntry>{{"weapons/pulse", "data pulse"}}));
  EXPECT_EQ(c->parts, (std::vector<CatalogEntry>{{"parts/guns", "data guns"}}));
}

// Folders the mods do not hold stay exactly as in the data folder.
TEST(Catalog, AModsFolderWithOnlyWeaponsOverlaysOnlyWeapons) {
  TempDir data, mods;
  fill_data(data);
  mods.write("weapons/pulse.json", "mods pulse");
  mods.write("weapons/beam.json", "mods beam");
  auto base = load_catalog(data.path(), std::nullopt);
  auto c = load_catalog(data.path(), mods.path());
  ASSERT_TRUE(base && c);
  EXPECT_EQ(c->ships, base->ships);
  EXPECT_EQ(c->parts, base->parts);
  EXPECT_EQ(c->weapons, (std::vector<CatalogEntry>{{"weapons/beam", "mods beam"}, {"weapons/pulse", "mods pulse"}}));
}

// A mods path that does not exist gives the catalog without mods and prints no notice.
TEST(Catalog, AnAbsentModsFolderIsNoModsFolder) {
  TempDir data;
  fill_data(data);
  NoticeCapture notices;
  auto base = load_catalog(data.path(), std::nullopt);
  auto c = load_catalog(data.path(), data / "no_such_mods");
  ASSERT_TRUE(base && c);
  EXPECT_EQ(*c, *base);
  // A path through a regular file counts as not found, just like a missing one.
  EXPECT_EQ(*load_catalog(data.path(), data / "ships/fighter.json/mods"), *base);  // a file on the way: not found
  EXPECT_TRUE(notices.lines().empty());
}

// A mods path that exists but cannot be examined is passed over with a single notice line, and the
// load goes on without mods.
TEST(Catalog, AModsFolderThatCannotBeLookedAtIsPassedOverWithOneLine) {
  TempDir data;
  fill_data(data);
  // A link that points at itself exists but can never be looked at.
  const fs::path loop = data / "mods_loop";
  fs::create_symlink(loop, loop);
  NoticeCapture notices;
  auto c = load_catalog(data.path(), loop);
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(*c, *load_catalog(data.path(), std::nullopt));
  EXPECT_EQ(notices.lines(),
            std::vector<std::string>{"mods folder " + loop.string() + ": Too many levels of symbolic links; loading without mods"});
}

// A mods path that is itself a file is an error, unlike the path through a file above.
TEST(Catalog, AModsPathThatIsAFileFailsTheCodeSearch) {
  TempDir data;
  fill_data(data);
  const fs::path file = data.write("mods.json", "{}");
  EXPECT_EQ(load_catalog(data.path(), file).error(), file.string() + ": Not a directory");
}

// Code extensions are matched without regard to case and at any depth, and both the catalog load
// and the code search alone report the first code file found. A fresh mods folder on each pass
// holds just one code file.
TEST(Catalog, CodeAnywhereUnderTheModsFolderRefusesIt) {
  TempDir data;
  fill_data(data);
  for (const char* name : {"a/b/c/tool.Lua", "ships/x.PY", "launch.sh", "deep/lib.so", "helper.DyLib", "w.wasm"}) {
    TempDir mods;
    mods.write("ships/fighter.json", "mods fighter");
    const fs::path code = mods.write(name, "");
    EXPECT_EQ(load_catalog(data.path(), mods.path()).error(),
              "mods folder: " + code.string() + ", looks like code; mods are data (.json) only")
        << name;
    EXPECT_EQ(check_mods_for_code(mods.path()).error(),
              "mods folder: " + code.string() + ", looks like code; mods are data (.json) only");
  }
  TempDir clean;
  clean.write("notes.txt", "");
  clean.write("README", "");
  // A dot-file named ".py" has no extension, and an extension that is not text matches nothing, so
  // neither counts as code.
  clean.write(".py", "a name with no extension");
  clean.write("sub/x.\xff\xfe", "an extension that is not text");
  EXPECT_TRUE(check_mods_for_code(clean.path()).has_value());
}

// Links to folders are not entered, so code behind them goes unseen and a link back to the mods
// folder does not loop; a link's own name is still checked.
TEST(Catalog, TheCodeSearchFollowsNoLinkToAFolderAndStopsAtItsDepth) {
  TempDir outside, mods;
  outside.write("evil.sh", "");
  mods.write("ships/fighter.json", "{}");
  fs::create_directory_symlink(outside.path(), mods / "linked");
  fs::create_directory_symlink(mods.path(), mods / "ships/loop");
  EXPECT_TRUE(check_mods_for_code(mods.path()).has_value());

  // A link is still judged by its own name.
  fs::create_symlink(outside / "evil.sh", mods / "run.sh");
  EXPECT_EQ(check_mods_for_code(mods.path()).error(),
            "mods folder: " + (mods / "run.sh").string() + ", looks like code; mods are data (.json) only");

  TempDir deep;
  fs::path folder = deep.path();
  // kMaxModsDepth nested folders pass; one level more is refused, with a message that names 32
  // levels.
  for (int k = 0; k < kMaxModsDepth; ++k) folder /= "d";
  fs::create_directories(folder);
  EXPECT_TRUE(check_mods_for_code(deep.path()).has_value());
  fs::create_directories(folder / "d");
  EXPECT_EQ(check_mods_for_code(deep.path()).error(),
            "mods folder: " + (folder / "d").string() + ", folders nest deeper than 32 levels");
}

// With false, read_definition_folder gives an empty list for a missing folder; with true, the
// missing folder is an error.
TEST(Catalog, DefinitionFoldersLoadOneFolderWithoutOverlay) {
  TempDir data;
  fill_data(data);
  auto c = load_definition_folders(data.path(), true);
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(names(c->ships), (std::vector<std::string>{"ships/bomber", "ships/fighter"}));
  auto lone = read_definition_folder(data.path(), "nothing", false);
  ASSERT_TRUE(lone.has_value());
  EXPECT_TRUE(lone->empty());
  EXPECT_EQ(read_definition_folder(data.path(), "nothing", true).error(),
            (data / "nothing").string() + ": No such file or directory");
}

}  // namespace
}  // namespace defs_catalog_test
}  // namespace hv::sim
