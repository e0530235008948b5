/*
 * Tests for finding the data folder, recording the mods folder, choosing skybox folders and
 * listing definition files. Most tests run in the TempTree fixture, which builds a fresh folder
 * per test, fills it with small files and removes it afterwards. The remaining tests check
 * candidate order and the process-wide mods record, which is written once. That makes
 * ModsFolderRecord.WriteOnce the only place in this program that fills that record.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "hv_client/mesh/folders.hpp"

namespace hv::client {
namespace mesh_folders_test {
namespace {

namespace fs = std::filesystem;

// A fresh folder below the system's temporary folder, removed with the test.
class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name joins the process id and the test name, so parallel runs and different tests never
    // share a folder. The remove_all first clears whatever a crashed earlier run left behind.
    root_ = fs::temp_directory_path() / ("hv_mesh_folders_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates any missing parent folders, then writes "{}" so each file is a tiny valid JSON object.
  // Returns the full path.
  fs::path touch(const fs::path& relative) {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "{}";
    return p;
  }

  fs::path root_;
};

using DataFolder = TempTree;
using SkyboxFolder = TempTree;
using DefinitionLists = TempTree;

// Candidates are tried in order. "missing" does not exist and "empty" has a ships folder but no
// marker. "beside" then wins, even though "cwd" also has the marker.
TEST_F(DataFolder, FirstCandidateWithTheMarkerWins) {
  touch("beside/data/ships/interceptor.json");
  touch("cwd/data/ships/interceptor.json");
  fs::create_directories(root_ / "empty/data/ships");
  const std::vector<fs::path> candidates{root_ / "missing/data", root_ / "empty/data", root_ / "beside/data",
                                         root_ / "cwd/data"};
  EXPECT_EQ(find_data_folder_candidate(candidates), root_ / "beside/data");
  // The marker may be any kind of entry, a folder too.
  fs::create_directories(root_ / "odd/data/ships/interceptor.json");
  const std::vector<fs::path> odd{root_ / "odd/data"};
  EXPECT_EQ(find_data_folder_candidate(odd), root_ / "odd/data");
  const std::vector<fs::path> none{root_ / "missing/data"};
  EXPECT_EQ(find_data_folder_candidate(none), std::nullopt);
}

// A program folder adds its own "data" in front, giving three candidates. Without one there are
// two, led by the relative "data". HV_SOURCE_DIR comes from the build.
TEST(DataFolderCandidates, ProgramFolderThenWorkingFolderThenSourceTree) {
  const std::vector<fs::path> with = data_folder_candidates(fs::path("/opt/halvane"));
  ASSERT_EQ(with.size(), 3u);
  EXPECT_EQ(with[0], fs::path("/opt/halvane/data"));
  EXPECT_EQ(with[1], fs::path("data"));
  EXPECT_EQ(with[2], fs::path(HV_SOURCE_DIR) / "data");
  const std::vector<fs::path> without = data_folder_candidates(std::nullopt);
  ASSERT_EQ(without.size(), 2u);
  EXPECT_EQ(without[0], fs::path("data"));
  // Run from anywhere in the build, the client finds the repository's data.
  EXPECT_TRUE(fs::exists(find_data_folder() / kDataFolderMarker));
}

TEST(ModsFolderRecord, WriteOnce) {
  // The first record is kept. A later record returns the path it refused and leaves the first in
  // place. A nullopt return means the record was accepted.
  WriteOnceFolder cell;
  EXPECT_EQ(cell.get(), std::nullopt);
  EXPECT_EQ(cell.record("first/mods"), std::nullopt);
  EXPECT_EQ(cell.record("second/mods"), fs::path("second/mods"));
  EXPECT_EQ(cell.get(), fs::path("first/mods"));

  // The run's own record: the only test of this program that fills it.
  EXPECT_EQ(mods_folder_override(), std::nullopt);
  EXPECT_EQ(record_mods_folder("run/mods"), std::nullopt);
  EXPECT_EQ(record_mods_folder("other/mods"), fs::path("other/mods"));
  EXPECT_EQ(mods_folder_override(), fs::path("run/mods"));
  // Once a folder is recorded, it wins over the config folder passed in.
  EXPECT_EQ(client_mods_folder(fs::path("/cfg")), fs::path("run/mods"));
}

TEST(ModsFolderRecord, EditorFolder) {
  // Precedence: an explicit folder first, then "mods" under the config folder, then a relative
  // "mods".
  EXPECT_EQ(client_mods_folder(fs::path("/m"), fs::path("/cfg")), fs::path("/m"));
  EXPECT_EQ(client_mods_folder(std::nullopt, fs::path("/cfg")), fs::path("/cfg/mods"));
  EXPECT_EQ(client_mods_folder(std::nullopt, std::nullopt), fs::path("mods"));
}

TEST_F(SkyboxFolder, ModsCopyFirstThenData) {
  fs::create_directories(root_ / "data/skybox/nebula");
  fs::create_directories(root_ / "data/skybox/dusk");
  fs::create_directories(root_ / "mods/skybox/nebula");
  // The mods copy only counts when it is a folder. "dusk" in mods is a file, so the data copy is
  // returned.
  touch("mods/skybox/dusk");  // a file of that name is not a skybox
  const fs::path data = root_ / "data";
  const std::optional<fs::path> mods = root_ / "mods";
  EXPECT_EQ(skybox_folder(data, mods, "nebula"), root_ / "mods/skybox/nebula");
  EXPECT_EQ(skybox_folder(data, mods, "dusk"), root_ / "data/skybox/dusk");
  EXPECT_EQ(skybox_folder(data, std::nullopt, "nebula"), root_ / "data/skybox/nebula");
  EXPECT_EQ(skybox_folder(data, mods, "void"), std::nullopt);
  // Names that would leave the skybox folders find nothing, even where such a folder exists.
  for (const char* name : {"..", "../skybox/nebula", "nebula/..", "", ".hidden", "/tmp"}) {
    EXPECT_EQ(skybox_folder(data, mods, name), std::nullopt) << name;
  }
}

TEST_F(DefinitionLists, MergedSortedUnique) {
  // Only lowercase ".json" counts: notes.txt, X.JSON and Ship.JSON are skipped. The merged list is
  // sorted by byte, so "Upper" comes first. "b" appears once although both trees hold it.
  // "twice.json.json" loses only its last extension.
  for (const char* f : {"data/ships/a.json", "data/ships/b.json", "data/ships/notes.txt", "data/ships/X.JSON",
                        "data/ships/Ship.JSON", "mods/ships/b.json", "mods/ships/c.json", "mods/ships/Upper.json",
                        "mods/ships/lower.json", "mods/ships/twice.json.json"}) {
    touch(f);
  }
  EXPECT_EQ(list_json_stems(root_ / "data", "ships"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(list_data_and_mod_files(root_ / "data", root_ / "mods", "ships"),
            (std::vector<std::string>{"Upper", "a", "b", "c", "lower", "twice.json"}));
  // A missing mods folder leaves just the data list. A missing subfolder gives an empty list.
  EXPECT_EQ(list_data_and_mod_files(root_ / "data", root_ / "nowhere", "ships"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(list_json_stems(root_ / "data", "maps").empty());
}

}  // namespace
}  // namespace mesh_folders_test
}  // namespace hv::client
