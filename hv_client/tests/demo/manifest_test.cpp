#include "hv_client/demo/manifest.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "hv_json/value.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace demo_manifest_test {
namespace {

namespace fs = std::filesystem;
using demo::DemoMode;
using demo::DemoSummary;
using rating::testing::read_file;
using rating::testing::TempDir;
using rating::testing::write_file;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A run of two shots, the second left out by the name filter, with values that show the number
// layout: whole numbers keep ".0", tiny and huge ones take an exponent, NaN is null. Its kills
// list is empty, so [] stands on the key's line.
DemoSummary sample_run() {
  DemoSummary s;
  s.fps = 60;
  s.width = 320;
  s.height = 180;
  s.total_s = 6.0;
  s.shots = {
      {demo::OrbitView{demo::Subject::Centre, 300.0, 70.0, 9.0}, "01_establish_orbit", 0.0, 0.0, 4.0, true},
      {demo::CockpitView{demo::CockpitLook::Six}, "07_cockpit_six", 4.0, 4.0, 2.0, false},
  };
  s.poses = {{30, 0.5, {1.0, -2.5, 1e-7}, {0.0, 0.7071067811865476, 0.0, 0.7071067811865476}, false, {1.5e16, 0.0, -3.25}}};
  s.close_kills = {{2.25, 3, 180.5, kNaN}};
  s.vapour_clouds = {1e-7, 1.5e16};
  s.sounds = {{"laser_own", 0.125, 0, 12.0, kNaN, true}};
  s.cockpit_fallbacks = 2;
  s.keyframed = true;
  return s;
}

TEST(DemoManifest, ASampleRunMatchesItsCommittedText) {
  const std::string path = std::string(HV_TEST_FIXTURES) + "/demo/manifest_sample.json";
  const auto text = demo::write_demo_manifest(sample_run());
  ASSERT_TRUE(text) << text.error();
  // HV_UPDATE_GOLDENS=1 rewrites the committed text, then checks it as any run does.
  if (const char* update = std::getenv("HV_UPDATE_GOLDENS"); update && std::string_view(update) == "1") {
    write_file(path, *text);
    std::fprintf(stderr, "golden rewritten: %s (read it before committing)\n", path.c_str());
  }
  ASSERT_TRUE(fs::exists(path)) << path;
  EXPECT_EQ(*text, read_file(path));
  EXPECT_EQ(demo::demo_manifest_json(sample_run()), *text);
  // It is JSON that the game's own reader takes.
  EXPECT_TRUE(json::parse_value(*text)) << *text;
}

TEST(DemoManifest, AnEmptyRunListsEveryKeyInOrderWithEmptyLists) {
  DemoSummary s;
  s.fps = 30;
  s.width = 64;
  s.height = 36;
  s.keyframed = true;
  EXPECT_EQ(demo::demo_manifest_json(s),
            "{\n"
            "  \"fps\": 30,\n"
            "  \"width\": 64,\n"
            "  \"height\": 36,\n"
            "  \"total_s\": 0.0,\n"
            "  \"shots\": [],\n"
            "  \"poses\": [],\n"
            "  \"kills\": [],\n"
            "  \"close_kills\": [],\n"
            "  \"vapour_clouds\": [],\n"
            "  \"sounds\": [],\n"
            "  \"cockpit_fallbacks\": 0,\n"
            "  \"keyframed\": true\n"
            "}");
}

TEST(DemoManifest, KillsArePairsOfTimeAndShip) {
  DemoSummary s;
  s.kills = {{1.5, 0}, {2.0, 7}};
  const std::string text = demo::demo_manifest_json(s);
  EXPECT_NE(text.find("  \"kills\": [\n    [\n      1.5,\n      0\n    ],\n    [\n      2.0,\n      7\n    ]\n  ],"),
            std::string::npos)
      << text;
}

TEST(DemoManifest, TheFileBesideAVideoTakesItsNameWithShotsJson) {
  const struct {
    fs::path video;
    fs::path manifest;
  } cases[] = {
      {"demo.mp4", "demo.shots.json"},
      {"take1", "take1.shots.json"},
      {"out/demo.v2.mp4", "out/demo.v2.shots.json"},
      {"out.d/take1", "out.d/take1.shots.json"},
      {"/tmp/clip.", "/tmp/clip.shots.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(demo::video_manifest_path(c.video), c.manifest) << c.video;
}

TEST(DemoManifest, EachModeStoresItsManifestWhereItBelongs) {
  TempDir dir;
  const DemoSummary run = sample_run();
  const std::string text = demo::demo_manifest_json(run);

  // Beside the video, replacing a longer file of that name whole.
  write_file(dir.file("demo.shots.json"), std::string(20000, 'x'));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(demo::store_demo_manifest(run, DemoMode::video, dir.path() / "demo.mp4", std::nullopt));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Wrote " + dir.file("demo.shots.json") + "\n");
  EXPECT_EQ(read_file(dir.file("demo.shots.json")), text);

  // A frames folder captured every so often keeps manifest.json.
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(demo::store_demo_manifest(run, DemoMode::frames, dir.path(), 0.5));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Wrote " + dir.file("manifest.json") + "\n");
  EXPECT_EQ(read_file(dir.file("manifest.json")), text);
  fs::remove(dir.file("manifest.json"));

  // Without capture_every the text goes to standard output, and no file is made.
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(demo::store_demo_manifest(run, DemoMode::frames, dir.path(), std::nullopt));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), text + "\n");

  // A dry run writes nothing anywhere.
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(demo::store_demo_manifest(run, DemoMode::dry, dir.path() / "dry.mp4", std::nullopt));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir.path())) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"demo.shots.json"});
}

TEST(DemoManifest, AManifestThatCannotBeWrittenFailsWithItsPath) {
  TempDir dir;
  const fs::path video = dir.path() / "missing" / "demo.mp4";
  const auto stored = demo::store_demo_manifest(sample_run(), DemoMode::video, video, std::nullopt);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), (dir.path() / "missing" / "demo.shots.json").string() + ": No such file or directory");

  const auto in_frames = demo::store_demo_manifest(sample_run(), DemoMode::frames, dir.path() / "gone", 1.0);
  ASSERT_FALSE(in_frames);
  EXPECT_EQ(in_frames.error(), (dir.path() / "gone" / "manifest.json").string() + ": No such file or directory");
}

TEST(DemoCapture, EveryAndBurstPickTheCapturedFrames) {
  const auto captured = [](std::uint32_t fps, std::optional<double> every, std::uint64_t burst) {
    std::vector<std::uint64_t> frames;
    for (std::uint64_t a = 0; a < 100; ++a) {
      if (demo::demo_frame_captured(a, fps, every, burst)) frames.push_back(a);
    }
    return frames;
  };
  using Frames = std::vector<std::uint64_t>;
  EXPECT_EQ(captured(60, 0.5, 1), (Frames{0, 30, 60, 90}));
  EXPECT_EQ(captured(60, 0.5, 3), (Frames{0, 1, 2, 30, 31, 32, 60, 61, 62, 90, 91, 92}));
  EXPECT_EQ(captured(60, 0.5, 0), captured(60, 0.5, 1)) << "burst 0 captures as 1";
  // Too small to make a whole frame, not a number, or absent: every frame.
  for (const std::optional<double> every : {std::optional<double>(0.001), std::optional<double>(kNaN),
                                            std::optional<double>(-2.0), std::optional<double>()}) {
    EXPECT_EQ(captured(60, every, 1).size(), 100u);
  }
  // Longer than the run: only its first frame.
  EXPECT_EQ(captured(60, 1e300, 1), (Frames{0}));
}

}  // namespace
}  // namespace demo_manifest_test
}  // namespace hv::client
