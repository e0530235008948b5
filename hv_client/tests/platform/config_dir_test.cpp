/*
 * Checks the lookup of the config folder and of the local data folder against their environment
 * variables. Environment snapshots five variables when it is built and restores them when it is
 * destroyed, so each test may set and unset them freely. Each table row sets the variables, calls
 * the lookup and compares the path it returns, or the absence of a path.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/platform/config_dir.hpp"

namespace hv::client {
namespace platform_config_dir_test {
namespace {

// Sets the three variables for one case and puts the old values back afterwards.
class Environment {
 public:
  // An unset variable is saved as nullopt, so it can be told apart from one set to an empty string
  // and restored as unset.
  Environment() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  // Restores in the same order as kNames; variables that were unset are unset again rather than
  // left empty.
  ~Environment() {
    for (size_t k = 0; k < kNames.size(); ++k) set(kNames[k], saved_[k]);
  }
  // nullopt unsets the variable, while an empty string sets it to empty, so the tables can test
  // both cases.
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }

 private:
  static constexpr std::array<const char*, 5> kNames{"APPDATA", "XDG_CONFIG_HOME", "HOME", "LOCALAPPDATA",
                                                     "XDG_DATA_HOME"};
  std::vector<std::optional<std::string>> saved_;
};

TEST(ConfigDir, AppDataThenXdgThenHome) {
  using O = std::optional<std::string>;
  struct Case {
    O appdata, xdg, home;
    O expected;
  };
  // An empty APPDATA counts as unset, a relative or empty XDG_CONFIG_HOME is skipped for
  // HOME/.config, and when every variable is unset or empty there is no folder.
  const Case cases[] = {
      {"/a", "/x", "/h", "/a/Halvane"},
      {"", "/x", "/h", "/x/Halvane"},
      {std::nullopt, "relative", "/h", "/h/.config/Halvane"},
      {std::nullopt, "", "/h", "/h/.config/Halvane"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", "", "", std::nullopt},
  };
  // One guard covers all rows, so the original values come back only once the loop is done.
  Environment keep;
  for (const Case& c : cases) {
    Environment::set("APPDATA", c.appdata);
    Environment::set("XDG_CONFIG_HOME", c.xdg);
    Environment::set("HOME", c.home);
    const auto got = config_dir();
    EXPECT_EQ(got ? O(got->string()) : std::nullopt, c.expected) << c.appdata.value_or("<unset>");
  }
}

// The local data folder: LOCALAPPDATA, else an absolute XDG_DATA_HOME, else HOME's .local/share.
TEST(LocalDataDir, LocalAppDataThenXdgDataThenHome) {
  using O = std::optional<std::string>;
  struct Case {
    const char* what;
    O local, xdg, home;
    O expected;
  };
  const Case cases[] = {
      {"LOCALAPPDATA set", "/l", "/x", "/h", "/l/Halvane"},
      {"LOCALAPPDATA empty", "", "/x", "/h", "/x/Halvane"},
      {"XDG_DATA_HOME absolute", std::nullopt, "/x/data", "/h", "/x/data/Halvane"},
      {"XDG_DATA_HOME relative", std::nullopt, "data", "/h", "/h/.local/share/Halvane"},
      {"HOME only", std::nullopt, std::nullopt, "/h", "/h/.local/share/Halvane"},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"all empty", "", "", "", std::nullopt},
  };
  Environment keep;
  // The config folder's variables play no part.
  Environment::set("APPDATA", "/a");
  Environment::set("XDG_CONFIG_HOME", "/c");
  for (const Case& c : cases) {
    Environment::set("LOCALAPPDATA", c.local);
    Environment::set("XDG_DATA_HOME", c.xdg);
    Environment::set("HOME", c.home);
    const auto got = local_data_dir();
    EXPECT_EQ(got ? O(got->string()) : std::nullopt, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace platform_config_dir_test
}  // namespace hv::client
