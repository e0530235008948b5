#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hv_client/platform/open_url.hpp"
#include "hv_client/tests/platform/recording_spawner.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace platform_open_url_test {
namespace {

using namespace std::chrono_literals;

using testing::RecordingSpawner;

TEST(OpenUrl, OnlySecureWebAddressesReachXdgOpenAsOneArgument) {
  const std::string tricky = "https://site.example/a b;rm -rf ~ $(id) `id` 'q\"";
  for (const std::string& url : {std::string("https://site.example/"), tricky}) {
    RecordingSpawner spawner;
    open_url(spawner, url);
    EXPECT_EQ(spawner.started, (std::vector<std::vector<std::string>>{{"xdg-open", url}}));
  }
  for (const char* url : {"", "http://site.example/", "HTTPS://site.example/", "file:///etc/passwd",
                          "javascript:alert(1)", "-https://x", " https://site.example/", "https:/"}) {
    RecordingSpawner spawner;
    open_url(spawner, url);
    EXPECT_TRUE(spawner.started.empty()) << url;
  }
}

// The real start, once: the arguments arrive as they are (no shell reads them), the caller does
// not wait, and the finished child is reaped on its own.
TEST(SystemProcessSpawner, StartsWithAnArgumentVectorAndReapsTheChild) {
  rating::testing::TempDir dir;
  const std::filesystem::path odd = dir.path() / "a b;touch pwned $(id)";
  SystemProcessSpawner spawner;
  const std::vector<std::string> argv{"touch", odd.string()};
  const std::optional<int> pid = spawner.spawn_detached(argv);
  ASSERT_TRUE(pid);
  const auto until = std::chrono::steady_clock::now() + 20s;
  // A zombie still answers kill(0); a reaped child is gone.
  while ((::kill(*pid, 0) == 0 || errno != ESRCH) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(::kill(*pid, 0), -1);
  EXPECT_TRUE(std::filesystem::exists(odd));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  const std::vector<std::string> missing{"hv-no-such-program-here"};
  EXPECT_FALSE(spawner.spawn_detached(missing));
  EXPECT_FALSE(spawner.spawn_detached({}));
}

}  // namespace
}  // namespace platform_open_url_test
}  // namespace hv::client
