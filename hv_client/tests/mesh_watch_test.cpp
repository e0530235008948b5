// The mesh folders' watch: which saves a poll reports (each once, by its time alone), which entries
// are read, and how files that cannot be read or parsed come back as error items.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hv_client/mesh/mesh_def.hpp"
#include "hv_client/mesh/mesh_watch.hpp"
#include "hv_client/tests/box_mesh_document.hpp"

namespace hv::client {
namespace mesh_watch_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fixed file times, so that a coarse clock cannot hide or double a change.
const fs::file_time_type kBase = fs::file_time_type::clock::now() - 1h;

class MeshWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("hv_mesh_watch_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(data() / "meshes");
    fs::create_directories(mods() / "meshes");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path data() const { return root_ / "data"; }
  fs::path mods() const { return root_ / "mods"; }

  // Writes `text` to `path` and gives it the time kBase + `seconds`.
  static fs::path save(const fs::path& path, std::string_view text, int seconds) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::last_write_time(path, kBase + std::chrono::seconds(seconds));
    return path;
  }

  static std::vector<std::string> ids_of(const std::vector<MeshPollItem>& items) {
    std::vector<std::string> out;
    for (const MeshPollItem& item : items) out.push_back(item ? item->id : "error: " + item.error());
    return out;
  }

  fs::path root_;
};

TEST_F(MeshWatch, ASaveIsReportedOnceAndOnlyANewTimeCounts) {
  const fs::path rock = save(data() / "meshes" / "rock.json", test::box_mesh_document("rock", 1), 0);
  MeshFolderWatch watch = watch_mesh_folders(data(), mods());
  EXPECT_EQ(watch.folders, (std::vector<fs::path>{data() / "meshes", mods() / "meshes"}));
  EXPECT_TRUE(poll_mesh_folders(watch).empty()) << "what was there at creation is not a change";

  // New content under the old time is not seen; the same content under a new time is.
  save(rock, test::box_mesh_document("rock", 2), 0);
  EXPECT_TRUE(poll_mesh_folders(watch).empty());
  save(rock, test::box_mesh_document("rock", 2), 10);
  const auto items = poll_mesh_folders(watch);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_TRUE(items[0]) << items[0].error();
  EXPECT_EQ(items[0]->id, "rock");
  EXPECT_EQ(items[0]->triangles.size(), 2u * 36u);
  EXPECT_TRUE(poll_mesh_folders(watch).empty()) << "reported once";

  // A time that goes back (a file restored from a copy) is a change too.
  save(rock, test::box_mesh_document("rock", 3), 5);
  EXPECT_EQ(ids_of(poll_mesh_folders(watch)), std::vector<std::string>{"rock"});

  // Deleting reports nothing; the file made again under a new time is reported.
  fs::remove(rock);
  EXPECT_TRUE(poll_mesh_folders(watch).empty());
  save(rock, test::box_mesh_document("rock", 1), 20);
  EXPECT_EQ(ids_of(poll_mesh_folders(watch)), std::vector<std::string>{"rock"});
}

TEST_F(MeshWatch, EveryEntryIsStampedButOnlyJsonFilesAreRead) {
  MeshFolderWatch watch = watch_mesh_folders(data(), mods());
  const fs::path m = data() / "meshes";
  save(m / "notes.txt", "not a mesh", 1);
  fs::create_directory(m / "parts");
  save(m / "Ship.JSON", test::box_mesh_document("ship", 1), 1);
  save(m / "json", "{", 1);
  save(m / ".json", "{", 1);
  save(m / "rock.json.bak", "{", 1);

  const std::vector<fs::path> changed = scan_mesh_stamps(watch);
  EXPECT_EQ(changed.size(), 6u);
  for (const char* name : {"notes.txt", "parts", "Ship.JSON", "json", ".json", "rock.json.bak"}) {
    EXPECT_TRUE(watch.stamps.contains(m / name)) << name;
  }
  EXPECT_TRUE(scan_mesh_stamps(watch).empty());

  // The same files saved again: only the JSON one is read.
  for (const char* name : {"notes.txt", "Ship.JSON", "json", ".json", "rock.json.bak"}) {
    fs::last_write_time(m / name, kBase + 2s);
  }
  EXPECT_EQ(ids_of(poll_mesh_folders(watch)), std::vector<std::string>{"ship"});
}

TEST(MeshWatchPaths, NextJsonPathKeepsJsonInAnyCaseInOrder) {
  const std::vector<fs::path> paths{"/m/a.json", "/m/b.txt", "/m/C.JSON", "/m/json", "/m/d.Json", "/m/e.jsonx",
                                    "/m/.json",  "/m/f.js",  "/m/dir.json/g"};
  std::vector<fs::path> kept;
  std::size_t cursor = 0;
  while (const auto p = next_json_path(paths, cursor)) kept.push_back(*p);
  EXPECT_EQ(kept, (std::vector<fs::path>{"/m/a.json", "/m/C.JSON", "/m/d.Json"}));
  EXPECT_EQ(cursor, paths.size());
  EXPECT_FALSE(next_json_path(paths, cursor));
}

TEST_F(MeshWatch, ABrokenSaveIsAnItemAndTheFixedSaveGivesTheDefinition) {
  MeshFolderWatch watch = watch_mesh_folders(data(), mods());
  const fs::path bad = save(mods() / "meshes" / "bad.json", R"({"id": "bad", )", 1);
  auto items = poll_mesh_folders(watch);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_FALSE(items[0]);
  EXPECT_TRUE(items[0].error().starts_with("mesh bad.json: not valid JSON: ")) << items[0].error();

  save(bad, test::box_mesh_document("bad", 1), 2);
  items = poll_mesh_folders(watch);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_TRUE(items[0]) << items[0].error();
  EXPECT_EQ(items[0]->triangles.size(), 36u);
}

TEST_F(MeshWatch, FilesThatCannotBeReadAreItemsNotStalls) {
  MeshFolderWatch watch = watch_mesh_folders(data(), mods());
  const fs::path m = data() / "meshes";
  fs::create_directory(m / "folder.json");
  ASSERT_EQ(::mkfifo((m / "pipe.json").c_str(), 0600), 0);  // reading it would wait for a writer
  save(m / "latin1.json", "{\"id\": \"caf\xe9\"}", 1);
  {
    std::ofstream big(m / "huge.json", std::ios::binary);
    big << std::string(kMaxMeshFileBytes + 1, ' ');
  }
  save(m / "good.json", test::box_mesh_document("good", 1), 1);

  std::vector<std::string> errors;
  std::size_t definitions = 0;
  for (const MeshPollItem& item : poll_mesh_folders(watch)) {
    if (item) ++definitions;
    else errors.push_back(item.error());
  }
  EXPECT_EQ(definitions, 1u);
  std::sort(errors.begin(), errors.end());
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "could not read folder.json: Is a directory",
                        "could not read huge.json: the file is larger than 4 MiB",
                        "could not read latin1.json: stream did not contain valid UTF-8",
                        "could not read pipe.json: not a regular file",
                    }));
}

TEST_F(MeshWatch, TheSameNameInBothFoldersIsTwoPaths) {
  MeshFolderWatch watch = watch_mesh_folders(data(), mods());
  save(data() / "meshes" / "rock.json", test::box_mesh_document("rock", 1), 1);
  save(mods() / "meshes" / "rock.json", test::box_mesh_document("rock", 2), 1);
  const auto items = poll_mesh_folders(watch);
  ASSERT_EQ(items.size(), 2u);
  ASSERT_TRUE(items[0] && items[1]);
  // The data folder's first, then the mods folder's.
  EXPECT_EQ(items[0]->triangles.size(), 36u);
  EXPECT_EQ(items[1]->triangles.size(), 72u);
  EXPECT_EQ(watch.stamps.size(), 2u);

  fs::last_write_time(mods() / "meshes" / "rock.json", kBase + 2s);
  const auto again = poll_mesh_folders(watch);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]->triangles.size(), 72u);
}

TEST_F(MeshWatch, AMissingFolderIsWatchedOnceItAppears) {
  fs::remove_all(mods());
  MeshFolderWatch watch = watch_mesh_folders(data(), mods());
  EXPECT_TRUE(poll_mesh_folders(watch).empty());
  fs::create_directories(mods() / "meshes");
  save(mods() / "meshes" / "rock.json", test::box_mesh_document("rock", 1), 1);
  EXPECT_EQ(ids_of(poll_mesh_folders(watch)), std::vector<std::string>{"rock"});

  // Without a mods folder only the data folder is watched.
  EXPECT_EQ(watch_mesh_folders(data(), std::nullopt).folders, std::vector<fs::path>{data() / "meshes"});
}

}  // namespace
}  // namespace mesh_watch_test
}  // namespace hv::client
