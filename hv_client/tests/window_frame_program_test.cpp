// The client program's frames, for real, under the virtual X server: the menu's first picture comes
// before the renderer is built; the main menu over the flying duel runs without an error and ends
// with status 0 on SIGTERM; a local practice match
// starts straight into flight and installs its map's objects once, also when that map is the
// look map.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "hv_server/tests/program/program_support.hpp"

namespace hv::client::test {
namespace window_frame_program_test {
namespace {

using namespace std::chrono_literals;
using server::test::Child;
using server::test::ScratchDir;

std::optional<Child> start_client(const ScratchDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), HV_CLIENT_PROGRAM);
  ::setenv("APPDATA", dir.path().c_str(), 1);
  auto child = server::test::spawn_child(args, dir.path().string(), true);
  ::unsetenv("APPDATA");
  return child;
}

// The child's standard error up to the first line that holds `wanted`; a stuck child is ended
// after `limit` so that the test fails instead of hanging.
std::string read_until(const Child& child, std::string_view wanted, std::chrono::seconds limit = 60s) {
  std::jthread watchdog([pid = child.pid, limit](std::stop_token stop) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    if (!stop.stop_requested()) ::kill(pid, SIGKILL);
  });
  std::string seen;
  for (std::string line; !(line = server::test::read_line(child.stderr_fd)).empty();) {
    seen += line + "\n";
    if (line.find(wanted) != std::string::npos) break;
  }
  return seen;
}

// SIGTERM, then the rest of standard error; the exit status goes to `status`.
std::string stop_client(Child& child, int& status) {
  ::kill(child.pid, SIGTERM);
  std::string rest = server::test::read_all(child.stderr_fd);
  status = server::test::wait_child(child);
  return rest;
}

TEST(WindowFrameProgram, MenuOverTheDuelAndPracticeStartsWithTheirMapChanges) {
  ScratchDir menu_dir, practice_dir, duel_dir;
  auto menu = start_client(menu_dir, {"--fps-cap", "30"});
  auto practice = start_client(practice_dir, {"--local-server", "practice", "--bots", "2"});
  auto duel = start_client(duel_dir, {"--local-server", "practice", "--bots", "2", "--look-map", "duel"});
  ASSERT_TRUE(menu && practice && duel);

  std::string menu_err = read_until(*menu, "Graphics: ");
  // The menu's first picture is presented before the renderer's pipelines and the models are made:
  // they are what a fresh start waits for most, and nothing of them is needed to show the menu.
  const auto first_picture = menu_err.find("first frame presented");
  EXPECT_NE(first_picture, std::string::npos) << menu_err;
  EXPECT_LT(first_picture, menu_err.find("Graphics: ")) << menu_err;
  std::string practice_err = read_until(*practice, "join: welcomed as ship");
  std::string duel_err = read_until(*duel, "map build: arena in");
  // The menu keeps drawing over the flying duel for ten seconds before it is stopped.
  std::this_thread::sleep_for(10s);

  int status = -1;
  menu_err += stop_client(*menu, status);
  EXPECT_EQ(status, 0) << menu_err;
  for (const char* bad : {"error", "fatal", "PANIC", "draw: ", "surface: "}) {
    EXPECT_EQ(menu_err.find(bad), std::string::npos) << bad << "\n" << menu_err;
  }

  practice_err += stop_client(*practice, status);
  EXPECT_EQ(status, 0) << practice_err;
  EXPECT_NE(practice_err.find("join: welcomed as ship"), std::string::npos) << practice_err;
  // The match flies the look map, and its objects are still installed once.
  const auto built = practice_err.find("map build: arena in ");
  EXPECT_NE(built, std::string::npos) << practice_err;
  EXPECT_EQ(practice_err.find("map build: ", built + 1), std::string::npos) << practice_err;

  duel_err += stop_client(*duel, status);
  EXPECT_EQ(status, 0) << duel_err;
  EXPECT_NE(duel_err.find("join: welcomed as ship"), std::string::npos) << duel_err;
  EXPECT_NE(duel_err.find("map build: arena in "), std::string::npos) << duel_err;
}

}  // namespace
}  // namespace window_frame_program_test
}  // namespace hv::client::test
