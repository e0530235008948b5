// The client's start-up: the early exits of the real program (stderr, client.log and the exit
// status, with APPDATA in a fresh folder), and the App that the in-process start-up assembles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hv_client/app/startup.hpp"
#include "hv_client/audio/audio_director.hpp"
#include "hv_client/input/profile_validate.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_json/text_file.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::client {
namespace client_startup_test {
namespace {

namespace fs = std::filesystem;
using server::test::ScratchDir;

const fs::path kShippedData = fs::path(HV_SOURCE_DIR) / "data";

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// ---- the program ----

struct ProgramRun {
  int status = -1;
  std::vector<std::string> stderr_lines;
};

// Starts the client with exactly `env` as its environment, in `cwd`; none when it cannot start.
std::optional<server::test::Child> spawn_client(const std::vector<std::string>& options,
                                                const std::vector<std::string>& env, const fs::path& cwd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> argv{HV_CLIENT_PROGRAM};
  argv.insert(argv.end(), options.begin(), options.end());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> env_copy = env;
  // The sanitizer build's settings reach the child too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) env_copy.push_back(fmt::format("{}={}", name, v));
  }
  std::vector<char*> envp;
  for (auto& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int r = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (r != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  return server::test::Child{pid, fds[0]};
}

ProgramRun finish(std::optional<server::test::Child> child) {
  if (!child) return {};
  const std::string err = server::test::read_all(child->stderr_fd);
  const int status = server::test::wait_child(*child);
  return ProgramRun{status, lines_of(err)};
}

ProgramRun run_client(const std::vector<std::string>& options, const std::vector<std::string>& env,
                      const fs::path& cwd) {
  return finish(spawn_client(options, env, cwd));
}

// Each log file line is "HH:MM:SS " and the message.
std::vector<std::string> log_messages(const fs::path& config) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(read_file(config / "logs" / "client.log"))) {
    out.push_back(line.size() >= 9 ? line.substr(9) : line);
  }
  return out;
}

constexpr std::string_view kStartLine = "hv client 0.1.0-alpha.12 protocol 42 starting";

TEST(ClientStartupProgram, BadValuesEndWithOneLineAndStatusOne) {
  const struct {
    std::vector<std::string> options;
    std::string line;
  } cases[] = {
      {{"--msaa", "2"}, "--msaa takes 1 (off) or 4"},
      {{"--fov", "abc"}, "--fov needs a number of degrees (vertical), such as 80"},
      {{"--fov", "nan"}, "--fov needs a number of degrees (vertical), such as 80"},
      {{"--camera", "Cockpit"}, "--camera takes chase or cockpit, not 'Cockpit'"},
      {{"--latency", "4"}, "--latency takes 1, 2 or 3"},
      {{"--fps-cap", "19.99"}, "--fps-cap takes a number of at least 20, or off"},
      {{"--eject-at", "-1"}, "--eject-at takes a number of seconds"},
      {{"--eject-at", "nan"}, "--eject-at takes a number of seconds"},
      {{"--power", "2,2"}, "--power takes three pip counts, weapons,shields,engines"},
      {{"--local-server", "practice", "--bots", "x"}, "Could not load game data: --bots needs a number"},
      {{"--local-server", "practice", "--bots", "4"},
       "Could not load game data: --bots 4 needs a server with room for 5 (max_players is 4)"},
      {{"--bot", "nope"}, "unknown bot level 'nope' (have: ace, easy, hard, normal, trainee)"},
      {{"--profile", "missing.json"}, "Cannot load input profile: missing.json: No such file or directory"},
      // A join that cannot start names the address and its fault in the join's own words.
      {{"--connect", "256.1.1.1:99999"},
       "join: HV-4105: That server address is not valid. (256.1.1.1:99999: the port 99999 is above 65535)"},
      {{"--connect", "::::"},
       "join: HV-4105: That server address is not valid. (:::: holds more than one ':'; an IPv6 address is "
       "written in brackets with its port, as [::1]:27015)"},
      {{"--connect", "hvj1/not-an-invite"}, "join: That invite is not valid."},
  };
  // All at once: each run is a whole process start.
  std::vector<ScratchDir> dirs(std::size(cases));
  std::vector<std::optional<server::test::Child>> children;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    children.push_back(spawn_client(cases[i].options, {"APPDATA=" + dirs[i].path().string()}, dirs[i].path()));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const ScratchDir& dir = dirs[i];
    SCOPED_TRACE(c.line);
    const ProgramRun run = finish(std::move(children[i]));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.stderr_lines, (std::vector<std::string>{std::string(kStartLine), c.line}));
    EXPECT_EQ(log_messages(dir.path() / "Halvane"), (std::vector<std::string>{std::string(kStartLine), c.line}));
  }
}

TEST(ClientStartupProgram, ModsFolderThatBreaksTheMeshesEndsTheRun) {
  ScratchDir dir;
  const fs::path config = dir.path() / "Halvane";
  // The config folder's own mods folder is checked without "--mods" being given.
  write_file(config / "mods" / "meshes" / "broken.json", "{ not json");
  const fs::path other = dir.path() / "other_mods";
  write_file(other / "meshes" / "broken.json", "[1,");
  for (const auto& [options, folder] : {std::pair{std::vector<std::string>{}, config / "mods"},
                                        std::pair{std::vector<std::string>{"--mods", other.string()}, other}}) {
    SCOPED_TRACE(folder.string());
    const ProgramRun run = run_client(options, {"APPDATA=" + dir.path().string()}, dir.path());
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.stderr_lines.size(), 2u);
    const std::string head = fmt::format("mods folder {}: ", folder.string());
    EXPECT_TRUE(run.stderr_lines[1].starts_with(head)) << run.stderr_lines[1];
    EXPECT_GT(run.stderr_lines[1].size(), head.size());
    EXPECT_EQ(log_messages(config).back(), run.stderr_lines[1]);
  }
}

// A pilot profile that does not read is set aside, and the log says why and where the copy is.
TEST(ClientStartupProgram, ABrokenPilotProfileIsLoggedWithItsCopy) {
  ScratchDir dir;
  const fs::path config = dir.path() / "Halvane";
  write_file(config / "pilot.json", R"({"key": "short"})");
  const ProgramRun run = run_client({"--fps-cap", "19.99"}, {"APPDATA=" + dir.path().string()}, dir.path());
  EXPECT_EQ(run.status, 1);
  const std::string line = fmt::format(
      "Cannot read your pilot profile {}: its key is not 64 hexadecimal digits; it is kept as {} and a new pilot "
      "key is made",
      (config / "pilot.json").string(), (config / "pilot.json.bad").string());
  EXPECT_EQ(run.stderr_lines, (std::vector<std::string>{std::string(kStartLine), line,
                                                        "--fps-cap takes a number of at least 20, or off"}));
  EXPECT_EQ(log_messages(config).at(1), line);
  EXPECT_EQ(read_file(config / "pilot.json.bad"), R"({"key": "short"})");
  EXPECT_NE(read_file(config / "pilot.json").find("\"key\": \""), std::string::npos);
}

TEST(ClientStartupProgram, WithoutAnyConfigFolderNothingIsWritten) {
  ScratchDir dir;
  // A bad value checked after the profile, the settings and the input profile have been read.
  const ProgramRun run = run_client({"--fps-cap", "19.99"}, {}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.stderr_lines.back(), "--fps-cap takes a number of at least 20, or off");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// ---- in process ----

class ClientStartup : public ::testing::Test {
 protected:
  fs::path config() const { return dir_.path() / "Halvane"; }

  std::expected<App, StartupExit> start(std::vector<std::string> options) {
    StartupPlaces places;
    places.config_folder = config();
    places.data_folder = kShippedData;
    places.start_pads = [] { return start_gamepads(std::unexpected(std::string("none in tests"))); };
    options.insert(options.begin(), "hv_client");
    return start_client(std::move(options), places);
  }

  Profile default_profile() const {
    auto text = hv::read_text_file(kShippedData / "input" / "default_profile.json", 1 << 20);
    return validate_input_profile(text.value()).value();
  }

  ScratchDir dir_;
};

TEST_F(ClientStartup, AcceptedValuesReachTheApp) {
  auto app = start({"--msaa", "+4", "--fov", "200", "--fps-cap", "20", "--coach", "--eject-ship", "-1", "--camera",
                    "chase", "--power", "4,x,1,1", "--look-map", "duel"});
  ASSERT_TRUE(app) << app.error().message;
  EXPECT_EQ(app->display.msaa, 4u);
  EXPECT_EQ(app->game->camera.fov_deg[1], 120.0f);
  EXPECT_EQ(app->menu.state.settings.fov_deg, 120.0f);
  EXPECT_EQ(app->display.choices.fps_cap, FpsCapKind::Rate);
  EXPECT_EQ(app->display.choices.fps_cap_hz, 20.0);
  EXPECT_EQ(app->display.choices.latency, 1u);
  EXPECT_EQ(app->display.choices.present, PresentChoice::Mailbox);
  EXPECT_EQ(app->game->camera.mode, CameraMode::Chase);
  EXPECT_EQ(app->game->power, (std::array<std::uint8_t, 3>{4, 1, 1}));
  EXPECT_EQ(app->game->eject_ship, Game{}.eject_ship);  // a bad "--eject-ship" is ignored
  // "--coach" without a session does nothing; the menu shows over the flying backdrop ship.
  EXPECT_EQ(app->game->session, nullptr);
  EXPECT_TRUE(app->menu.visible);
  EXPECT_FALSE(app->menu.over_match);
  EXPECT_EQ(app->menu.state.screen.id, menu::kScreenMain);
  EXPECT_TRUE(app->game->autopilot_on);
  EXPECT_EQ(app->look_map_name, "duel");
  EXPECT_EQ(app->applied_map_name, "duel");
  EXPECT_EQ(app->platform->platform_name(), "offline");
  EXPECT_FALSE(app->graphics);
  // The run's copies keep what the settings gave, and the menu edits the same settings.
  EXPECT_EQ(app->menu.state.settings.msaa, 4u);
  // No built-in service address: the default settings name no directory, and none is filled in.
  EXPECT_TRUE(app->menu.state.settings.registry_url.empty());
  EXPECT_EQ(app->menu.state.settings_path, config() / "settings.json");
  EXPECT_EQ(app->menu.state.input_profile_path, config() / "profile.json");

  auto low = start({"--fov", "10", "--fps-cap", "off", "--no-menu"});
  ASSERT_TRUE(low) << low.error().message;
  EXPECT_EQ(low->game->camera.fov_deg[1], 50.0f);
  EXPECT_EQ(low->display.choices.fps_cap, FpsCapKind::Off);
  EXPECT_FALSE(low->menu.visible);
  EXPECT_FALSE(low->game->autopilot_on);
  EXPECT_EQ(low->look_map_name, "arena");
}

TEST_F(ClientStartup, AudioStartsUnlessTurnedOffAndSaysWhatItLacks) {
  auto silent = start({"--no-audio"});
  ASSERT_TRUE(silent) << silent.error().message;
  EXPECT_FALSE(silent->audio);

  auto heard = start({});
  ASSERT_TRUE(heard) << heard.error().message;
  ASSERT_TRUE(heard->audio);
  ASSERT_TRUE(heard->audio->engine);
  // Whatever the data folder lacks of the sound bank is logged under the audio prefix.
  std::vector<std::string> audio_lines;
  for (const std::string& line : log_messages(config())) {
    if (line.starts_with("audio: ")) audio_lines.push_back(line);
  }
  if (!fs::exists(kShippedData / "audio" / "sounds.json")) {
    ASSERT_FALSE(audio_lines.empty());
    EXPECT_NE(audio_lines[0].find("sounds.json"), std::string::npos) << audio_lines[0];
  }
}

TEST_F(ClientStartup, HotReloadKeepsAWatchOverTheMeshFolders) {
  auto app = start({"--hot-reload"});
  ASSERT_TRUE(app) << app.error().message;
  ASSERT_TRUE(app->mesh_watch);
  // No mods folder in this run: the data folder's meshes alone, already stamped.
  EXPECT_EQ(app->mesh_watch->folders, std::vector<fs::path>{kShippedData / "meshes"});
  EXPECT_TRUE(app->mesh_watch->stamps.contains(kShippedData / "meshes" / "rock.json"));
  EXPECT_EQ(app->hot_reload_timer, 0.0);

  auto plain = start({});
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_FALSE(plain->mesh_watch);
}

TEST_F(ClientStartup, FieldOfViewAsTheLastArgumentTakesTheSetting) {
  write_file(config() / "settings.json", R"({"fov_deg": 70, "reduce_motion": true, "msaa": 1})");
  auto app = start({"--autopilot", "--fov"});
  ASSERT_TRUE(app) << app.error().message;
  EXPECT_EQ(app->game->camera.fov_deg[1], 70.0f);
  // The display settings are applied before the loop: the camera, the values in force, the menu.
  EXPECT_FALSE(app->game->camera.head_motion);
  EXPECT_TRUE(app->menu.ui.reduce_motion);
  EXPECT_EQ(app->display.msaa, 1u);
  EXPECT_TRUE(app->menu.visible);

  // "--connect" without its value connects nowhere but still keeps the menu hidden.
  auto hidden = start({"--autopilot", "--connect"});
  ASSERT_TRUE(hidden) << hidden.error().message;
  EXPECT_FALSE(hidden->menu.visible);
  EXPECT_EQ(hidden->game->session, nullptr);
  EXPECT_TRUE(hidden->game->autopilot_on);
}

TEST_F(ClientStartup, KillFeedDemoStartsTheFeedWithFiveSamples) {
  clear_kill_feed();
  auto app = start({"--kill-feed-demo"});
  ASSERT_TRUE(app) << app.error().message;
  const KillFeedView feed = read_kill_feed(hud_clock_s());
  EXPECT_EQ(feed.entries.size(), 5u);
  EXPECT_FALSE(feed.outgoing);
  clear_kill_feed();
}

TEST_F(ClientStartup, BrokenSettingsAreANoticeAndTheDefaults) {
  write_file(config() / "settings.json", R"({"fov_deg": "wide"})");
  auto app = start({});
  ASSERT_TRUE(app) << app.error().message;
  EXPECT_EQ(app->menu.state.settings.fov_deg, ClientSettings{}.fov_deg);
  ASSERT_TRUE(app->menu.state.notice);
  const std::vector<std::string> logged = log_messages(config());
  EXPECT_NE(std::ranges::find(logged, *app->menu.state.notice), logged.end());
}

TEST_F(ClientStartup, BrokenSavedProfileIsCopiedAsideAndTheDefaultUsed) {
  const fs::path saved = config() / "profile.json";
  const fs::path copy = config() / "profile.json.bad";
  for (const std::string broken : {"{\"version\": ", "[]"}) {
    SCOPED_TRACE(broken);
    write_file(saved, broken);
    auto app = start({});
    ASSERT_TRUE(app) << app.error().message;
    EXPECT_EQ(read_file(saved), broken);  // left in place
    EXPECT_EQ(read_file(copy), broken);   // the next broken start copies over the older copy
    EXPECT_EQ(app->game->input.profile, default_profile());
    EXPECT_EQ(app->menu.state.input_profile, default_profile());
    ASSERT_TRUE(app->menu.state.notice);
    const std::string note = fmt::format("; a copy is kept as {}", copy.string());
    EXPECT_TRUE(app->menu.state.notice->ends_with(note)) << *app->menu.state.notice;
    const std::vector<std::string> logged = log_messages(config());
    EXPECT_NE(std::ranges::find(logged, "Cannot load your saved input profile: " + *app->menu.state.notice), logged.end());
  }
}

TEST_F(ClientStartup, LocalMatchStartLogsInOrder) {
  write_file(config() / "profile.json", read_file(kShippedData / "input" / "default_profile.json"));
  auto app = start({"--local-server", "practice", "--bots", "1", "--bot", "easy", "--coach", "--pupil", "Kim"});
  ASSERT_TRUE(app) << app.error().message;
  ASSERT_NE(app->game->session, nullptr);
  const auto* pupil = std::get_if<CoachNamedPupil>(&app->game->session->coach_target);
  ASSERT_NE(pupil, nullptr);
  EXPECT_EQ(pupil->callsign, "Kim");
  EXPECT_FALSE(app->menu.visible);
  EXPECT_FALSE(app->game->autopilot_on);
  // The warm-up has run before any frame: every ship has its settled part values.
  EXPECT_EQ(app->game->ship_anim_drivers.size(), app->game->world.ships.size());
  EXPECT_EQ(app->game->ship_speed_track.size(), app->game->world.ships.size());
  // The match's map is installed by the first frames even when it is the look map.
  EXPECT_EQ(app->look_map_name, "arena");
  EXPECT_TRUE(app->applied_map_name.empty());

  const std::vector<std::string> expected{
      std::string(kStartLine),
      fmt::format("Local match from {} with 1 bots", (kShippedData / "captures" / "practice.json").string()),
      "Bot level: easy",
      fmt::format("Using your saved input profile {}", (config() / "profile.json").string()),
  };
  std::vector<std::string> seen;
  for (const std::string& line : log_messages(config())) {
    if (std::ranges::find(expected, line) != expected.end()) seen.push_back(line);
  }
  EXPECT_EQ(seen, expected);
}

TEST_F(ClientStartup, FailuresComeBackWithTheirLine) {
  auto bad = start({"--local-server", "no_such_capture"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().exit_status, 1);
  EXPECT_TRUE(bad.error().message.starts_with(fmt::format(
      "Could not load game data: {}: ", (kShippedData / "captures" / "no_such_capture.json").string())))
      << bad.error().message;
  EXPECT_EQ(log_messages(config()).back(), bad.error().message);

  // A configuration that does not parse names the file and the reader's complaint.
  write_file(dir_.path() / "local.json", R"({"max_players": 0})");
  auto refused = start({"--local-server", (dir_.path() / "local.json").string()});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with(
      fmt::format("Could not load game data: {}: server config: field 'max_players'", (dir_.path() / "local.json").string())))
      << refused.error().message;
}

}  // namespace
}  // namespace client_startup_test
}  // namespace hv::client
