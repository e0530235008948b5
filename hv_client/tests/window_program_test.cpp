// The client program's window, for real: under the virtual X server of the hv_client_window test
// it opens its window on llvmpipe and ends with status 0 on SIGTERM; without a usable video driver
// or without an allowed back end it logs the graphics record and stops.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hv_server/tests/program/program_support.hpp"

namespace hv::client::test {
namespace window_program_test {
namespace {

namespace fs = std::filesystem;
using server::test::Child;
using server::test::ScratchDir;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts the client with APPDATA in `dir` and the given variables added to this process's
// environment for the start only.
std::optional<Child> start_client(const ScratchDir& dir, const std::vector<std::pair<const char*, const char*>>& vars) {
  ::setenv("APPDATA", dir.path().c_str(), 1);
  for (const auto& [name, value] : vars) ::setenv(name, value, 1);
  auto child = server::test::spawn_child({HV_CLIENT_PROGRAM}, dir.path().string(), true);
  for (const auto& [name, value] : vars) ::unsetenv(name);
  ::unsetenv("APPDATA");
  return child;
}

bool has_line_starting(const std::string& text, std::string_view start) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

TEST(WindowClientProgram, OpensItsWindowAndEndsCleanlyOnSigterm) {
  // The failing starts run beside the good one: each is a whole process start.
  ScratchDir good, dummy, vulkan;
  auto running = start_client(good, {});
  auto no_window = start_client(dummy, {{"SDL_VIDEODRIVER", "dummy"}});
  auto no_adapter = start_client(vulkan, {{"HV_GPU_BACKENDS", "vulkan"}});
  ASSERT_TRUE(running && no_window && no_adapter);

  std::string seen;
  for (std::string line; !(line = server::test::read_line(running->stderr_fd)).empty();) {
    seen += line + "\n";
    if (line.starts_with("Graphics: ")) break;
  }
  EXPECT_TRUE(has_line_starting(seen, "Graphics: llvmpipe")) << seen;
  EXPECT_NE(seen.find(" (Gl)"), std::string::npos) << seen;
  ::kill(running->pid, SIGTERM);
  server::test::read_all(running->stderr_fd);
  EXPECT_EQ(server::test::wait_child(*running), 0);
  const std::string log = read_file(good.path() / "Halvane" / "logs" / "client.log");
  EXPECT_NE(log.find("Graphics: llvmpipe"), std::string::npos) << log;

  const std::string dummy_err = server::test::read_all(no_window->stderr_fd);
  EXPECT_NE(server::test::wait_child(*no_window), 0);
  EXPECT_TRUE(has_line_starting(dummy_err, "HV-6001: The game window could not be opened. [gpu_no_window] "))
      << dummy_err;
  EXPECT_TRUE(has_line_starting(dummy_err, "fatal: HV-6001: The game window could not be opened.")) << dummy_err;

  const std::string vulkan_err = server::test::read_all(no_adapter->stderr_fd);
  EXPECT_NE(server::test::wait_child(*no_adapter), 0);
  EXPECT_TRUE(has_line_starting(vulkan_err, "HV-6003: No suitable graphics card was found. Update your graphics "
                                            "driver. [gpu_no_adapter] "))
      << vulkan_err;
  const std::string vulkan_log = read_file(vulkan.path() / "Halvane" / "logs" / "client.log");
  EXPECT_NE(vulkan_log.find("[gpu_no_adapter]"), std::string::npos) << vulkan_log;
}

}  // namespace
}  // namespace window_program_test
}  // namespace hv::client::test
