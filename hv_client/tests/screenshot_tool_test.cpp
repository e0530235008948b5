// The client program's "--screenshot" mode, for real: a scratch app-data folder, the headless
// device on llvmpipe, the PNG it leaves and the status it ends with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "golden.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::client::test {
namespace screenshot_tool_test {
namespace {

namespace fs = std::filesystem;
using server::test::ScratchDir;

struct ShotRun {
  int status = -1;
  std::string err;
};

// Runs the client in `dir` with APPDATA there and `vars` added for this start only.
ShotRun run_client(const ScratchDir& dir, std::vector<std::string> options,
                   const std::vector<std::pair<const char*, const char*>>& vars = {}) {
  options.insert(options.begin(), {HV_CLIENT_PROGRAM, "--no-audio"});
  ::setenv("APPDATA", dir.path().c_str(), 1);
  for (const auto& [name, value] : vars) ::setenv(name, value, 1);
  auto child = server::test::spawn_child(options, dir.path().string(), true);
  for (const auto& [name, value] : vars) ::unsetenv(name);
  ::unsetenv("APPDATA");
  if (!child) return {};
  ShotRun run;
  run.err = server::test::read_all(child->stderr_fd);
  run.status = server::test::wait_child(*child);
  return run;
}

std::string file_head(const fs::path& path, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

TEST(ScreenshotTool, WritesTheFrameAsAnRgbaPngAndSaysWhere) {
  ScratchDir dir;
  const ShotRun run = run_client(dir, {"--screenshot", "out.png", "--size", "320x180", "--seconds", "0.5"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("Wrote out.png (320x180) using llvmpipe"), std::string::npos) << run.err;
  // The header chunk: 320 x 180, 8 bits, RGBA (6), not interlaced.
  const std::string head = file_head(dir.path() / "out.png", 29);
  ASSERT_EQ(head.size(), 29u);
  EXPECT_EQ(head.substr(12, 4), "IHDR");
  EXPECT_EQ(head.substr(16, 8), std::string("\0\0\x01\x40\0\0\0\xB4", 8));
  EXPECT_EQ(head[24], 8);
  EXPECT_EQ(head[25], 6);
  EXPECT_EQ(head[28], 0);
}

TEST(ScreenshotTool, FailuresEndWithTheirStatusAndNoFile) {
  ScratchDir dir;
  const struct {
    std::vector<std::string> options;
    std::vector<std::pair<const char*, const char*>> vars;
    int status;
    std::string line;
  } cases[] = {
      {{"--screenshot", "none.png", "--size", "32x18"},
       {{"HV_GPU_BACKENDS", "vulkan"}},
       2,
       "No graphics adapter available for headless rendering."},
      {{"--screenshot", "none.png", "--size", "0x18"}, {}, 1, "--size 0x18: a picture needs at least one pixel"},
      {{"--screenshot", "none.png", "--size", "99999x18"}, {}, 1, "--size 99999x18: this graphics adapter draws at most"},
      {{"--screenshot", "missing/none.png", "--size", "32x18", "--seconds", "0"}, {}, 1, "write png: missing/none.png: "},
  };
  for (const auto& c : cases) {
    const ShotRun run = run_client(dir, c.options, c.vars);
    EXPECT_EQ(run.status, c.status) << c.line << "\n" << run.err;
    EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.path() / "none.png")) << c.line;
  }
}

// The model file's extension decides how it is read: the same pack named in capitals is taken for
// a glTF model, refused as one, and the shot is still taken without it.
TEST(ScreenshotTool, AFighterModelIsReadByItsExactExtension) {
  ScratchDir dir;
  const fs::path pack = fs::path(HV_SOURCE_DIR) / "data" / "models" / "fighter" / "fighter.hvpack";
  fs::copy_file(pack, dir.path() / "fighter.HVPK");
  for (const std::string& model : {pack.string(), std::string("fighter.HVPK")}) {
    const ShotRun run = run_client(
        dir, {"--screenshot", "f.png", "--size", "32x18", "--seconds", "0", "--pbr-fighter", model});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("--pbr-fighter " + model + ": ") == std::string::npos, model == pack.string())
        << run.err;
  }
}

// Three staged pictures: a wrecked capital seen from its orbit, the main menu over its backdrop
// scene, the arming screen.
TEST(ScreenshotTool, StagedShotsMatchTheirGoldens) {
  ScratchDir dir;
  const struct {
    const char* golden;
    std::vector<std::string> options;
  } cases[] = {
      {"screenshot_capital_wreck",
       {"--look-map", "duel", "--spawn-ship", "carrier", "--wreck", "--orbit", "150,15,450", "--seconds", "0"}},
      {"screenshot_main_menu", {"--screen", "main"}},
      {"screenshot_arming", {"--screen", "arming", "--arm", "1,1,0,1"}},
  };
  for (const auto& c : cases) {
    const std::string file = std::string(c.golden) + ".png";
    std::vector<std::string> options{"--screenshot", file, "--size", "320x180"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const ShotRun run = run_client(dir, options);
    ASSERT_EQ(run.status, 0) << c.golden << "\n" << run.err;
    const std::optional<ShotImage> image = load_png((dir.path() / file).string());
    ASSERT_TRUE(image) << c.golden;
    EXPECT_TRUE(matches_golden(c.golden, *image));
  }
}

// "--ao", "--fog" and "--flare" reach the picture as they reach the window (the shot once drew every
// effect at its highest level whatever was asked): each one switched off changes the picture of the
// fog map, seen with the sun in the view. The four shots run at once.
TEST(ScreenshotTool, AoFogAndFlareOptionsChangeThePicture) {
  ScratchDir dir;
  const struct {
    const char* name;
    std::vector<std::string> options;
  } shots[] = {
      {"all_on", {}},
      {"ao_off", {"--ao", "off"}},
      {"fog_off", {"--fog", "off"}},
      {"flare_off", {"--flare", "off"}},
  };
  std::vector<server::test::Child> children;
  ::setenv("APPDATA", dir.path().c_str(), 1);
  for (const auto& shot : shots) {
    std::vector<std::string> argv{HV_CLIENT_PROGRAM, "--no-audio", "--screenshot", std::string(shot.name) + ".png",
                                  "--size", "320x180", "--seconds", "0", "--look-map", "nebula_veil",
                                  "--look-yaw", "60", "--look-pitch", "10"};
    argv.insert(argv.end(), shot.options.begin(), shot.options.end());
    auto child = server::test::spawn_child(argv, dir.path().string(), true);
    if (child) children.push_back(*child);
  }
  ::unsetenv("APPDATA");
  ASSERT_EQ(children.size(), std::size(shots));
  std::vector<ShotImage> images;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const std::string err = server::test::read_all(children[i].stderr_fd);
    ASSERT_EQ(server::test::wait_child(children[i]), 0) << shots[i].name << "\n" << err;
    auto image = load_png((dir.path() / (std::string(shots[i].name) + ".png")).string());
    ASSERT_TRUE(image) << shots[i].name;
    images.push_back(std::move(*image));
  }
  for (std::size_t i = 1; i < images.size(); ++i) {
    ASSERT_EQ(images[i].rgba.size(), images[0].rgba.size());
    std::size_t changed = 0;
    for (std::size_t p = 0; p + 3 < images[0].rgba.size(); p += 4) {
      for (int k = 0; k < 3; ++k) {
        if (std::abs(int{images[i].rgba[p + k]} - int{images[0].rgba[p + k]}) > 8) {
          ++changed;
          break;
        }
      }
    }
    EXPECT_GT(changed, 20u) << shots[i].name << " draws the same picture as every effect on";
  }
}

}  // namespace
}  // namespace screenshot_tool_test
}  // namespace hv::client::test
