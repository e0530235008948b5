// The client's start-up: the early exits of the real program (stderr, client.log and the exit
// status, with APPDATA in a fresh folder), and the App that the in-process start-up assembles.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "devservice/match_routes.hpp"
#include "devservice/server_fleet.hpp"
#include "hv_client/app/event_loop.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/startup.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/tests/frame_fakes.hpp"
#include "hv_client/audio/audio_director.hpp"
#include "hv_client/input/profile_validate.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/tests/ui/drawn_text.hpp"
#include "hv_client/platform/sdl_window.hpp"
#include "hv_client/platform/spawn_setup.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/teaser/playback.hpp"
#include "hv_client/services/http_match_service.hpp"
#include "hv_client/tests/services/loopback_service.hpp"
#include "hv_json/text_file.hpp"
#include "hv_services/standin.hpp"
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
      {{"--connect", "hvj1/not-an-invite"}, "Could not load game data: That invite is not valid."},
      // A screen name the shot does not know once drew nothing without a word.
      {{"--screen", "lobby-nope"},
       "--screen takes main, find, instruct, instruct-asking, instruct-declined, quick, quick-search, create, "
       "create-failed, create-progress, lobby, lobby-failed, lobby-connecting, lobby-instructor-off, "
       "lobby-instructor-asked, lobby-instructor-listed, arming, settings, video or hangar, not 'lobby-nope'"},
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

// The stand-in service whose allocation ids read as join codes, as the development service runs it.
std::shared_ptr<services::StandInState> code_id_state() {
  services::StandInOptions options;
  options.join_code_ids = true;
  return std::make_shared<services::StandInState>(options);
}

// An invite's code is looked up on the match service the settings name, and only there: a code the
// service does not know ends the start, and without an address no request is made at all.
TEST(ClientStartupProgram, InviteCodesAskTheSettingsMatchServiceOrNone) {
  auto dev = loopback_kit::start_service(std::nullopt);
  ASSERT_TRUE(dev);
  dev->set_responder(devservice::match_service_responder(
      code_id_state()));
  ScratchDir with_service;
  ScratchDir without_service;
  write_file(with_service.path() / "Halvane" / "settings.json",
             fmt::format(R"({{"match_service_url": "{}"}})", dev->url("/")));
  const std::string invite = "hvj1/a00000000099/0.1.0-alpha.12";
  auto ended = spawn_client({"--connect", invite}, {"APPDATA=" + with_service.path().string()}, with_service.path());
  auto unset = spawn_client({"--connect", invite}, {"APPDATA=" + without_service.path().string()},
                            without_service.path());
  const ProgramRun ended_run = finish(std::move(ended));
  const ProgramRun unset_run = finish(std::move(unset));

  EXPECT_EQ(ended_run.status, 1);
  ASSERT_FALSE(ended_run.stderr_lines.empty());
  EXPECT_TRUE(ended_run.stderr_lines.back().ends_with("Could not load game data: That match has ended."))
      << ended_run.stderr_lines.back();
  const auto requests = dev->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/join/a00000000099");
  EXPECT_EQ(requests[0].header("X-HV-Client"), "join-ref");

  EXPECT_EQ(unset_run.status, 1);
  ASSERT_FALSE(unset_run.stderr_lines.empty());
  EXPECT_TRUE(unset_run.stderr_lines.back().ends_with(
      fmt::format("Could not load game data: {}", service_error_text(ServiceError{}))))
      << unset_run.stderr_lines.back();
}

TEST(ClientStartupProgram, ModsFolderThatBreaksTheMeshesEndsTheRun) {
  ScratchDir dir;
  const fs::path config = dir.path() / "Halvane";
  // The config folder's own mods folder is checked without "--mods" being given.
  write_file(config / "mods" / "meshes" / "broken.json", "{ not json");
  const fs::path other = dir.path() / "other_mods";
  write_file(other / "meshes" / "broken.json", "[1,");
  const fs::path missing = dir.path() / "no_mods_here";
  for (const auto& [options, folder] : {std::pair{std::vector<std::string>{}, config / "mods"},
                                        std::pair{std::vector<std::string>{"--mods", other.string()}, other},
                                        std::pair{std::vector<std::string>{"--mods", missing.string()}, missing}}) {
    SCOPED_TRACE(folder.string());
    const ProgramRun run = run_client(options, {"APPDATA=" + dir.path().string()}, dir.path());
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.stderr_lines.size(), 2u);
    const std::string head = fmt::format("mods folder {}: ", folder.string());
    EXPECT_TRUE(run.stderr_lines[1].starts_with(head)) << run.stderr_lines[1];
    EXPECT_GT(run.stderr_lines[1].size(), head.size());
    // The folder is named once, in front.
    EXPECT_EQ(run.stderr_lines[1].find(folder.string(), head.size()), std::string::npos) << run.stderr_lines[1];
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

// A capture script that does not load ends the start before the run's match is built (the broken
// "--bots" would otherwise be the line) and before any later option is read.
TEST(ClientStartupProgram, ACaptureScriptThatDoesNotLoadEndsTheRun) {
  ScratchDir dir;
  write_file(dir.path() / "no_shots.json", R"({"server": "practice", "shots": []})");
  write_file(dir.path() / "bare_view.json",
             R"({"server": "practice", "shots": [{"name": "a", "view": "Chase", "secs": 1}]})");
  const struct {
    std::string script;
    std::string line;
  } cases[] = {
      {"missing.json", "missing.json: No such file or directory"},
      {"no_shots.json", "no_shots.json: no shots"},
      {"bare_view.json", "bare_view.json: invalid type: unit variant, expected newtype variant at line 1 column 62"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const ProgramRun run = run_client({"--fps-cap", "19.99", "--local-server", "practice", "--bots", "x",
                                       "--demo-script", c.script},
                                      {"APPDATA=" + dir.path().string()}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.stderr_lines, (std::vector<std::string>{std::string(kStartLine), c.line}));
    EXPECT_EQ(log_messages(dir.path() / "Halvane").back(), c.line);
  }
}

// The controller listener runs until it is interrupted or told to end, then ends as a finished
// tool mode: status 0, no window, the greeting in the log. A controller plugged into the machine
// may add its own lines, and nothing else may.
TEST(ClientStartupProgram, TheControllerListenerEndsCleanlyOnInterruptOrTermination) {
  constexpr std::string_view kGreeting =
      "Listening for gamepads, joysticks and HOTAS. Move axes and press buttons; Ctrl+C quits.";
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    ScratchDir dir;
    auto child = spawn_client({"--input-debug"},
                              {"APPDATA=" + dir.path().string(), "SDL_JOYSTICK_DISABLE_UDEV=1", "SDL_HIDAPI_UDEV=0",
                               "SDL_JOYSTICK_HIDAPI=0"},
                              dir.path());
    ASSERT_TRUE(child);
    std::vector<std::string> before;
    for (std::string line = server::test::read_line(child->stderr_fd); !line.empty() && line != kGreeting;
         line = server::test::read_line(child->stderr_fd)) {
      before.push_back(line);
    }
    ::kill(child->pid, signal);
    const ProgramRun rest = finish(std::move(child));
    EXPECT_EQ(before, std::vector<std::string>{std::string(kStartLine)});
    EXPECT_EQ(rest.status, 0);
    for (const std::string& line : rest.stderr_lines) {
      const bool controller = line.starts_with("Connected {") || line.starts_with("Disconnected {") ||
                              line.starts_with("Axis {") || line.starts_with("Button {") ||
                              line.starts_with("Devices (as the profile sees them): [");
      EXPECT_TRUE(controller) << line;
    }
    const std::vector<std::string> logged = log_messages(dir.path() / "Halvane");
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged[0], kStartLine);
    EXPECT_EQ(logged[1], kGreeting);
  }
}

// A teaser that does not load ends the run with its reader's line.
TEST(ClientStartupProgram, ATeaserThatDoesNotLoadEndsTheRun) {
  ScratchDir dir;
  write_file(dir.path() / "slow.json", R"({"map": "arena", "start": [0, 0, 0], "speed_mps": 1})");
  const struct {
    std::string name;
    std::string line;
  } cases[] = {
      {"no_such_teaser",
       fmt::format("{}: No such file or directory", (kShippedData / "teaser" / "no_such_teaser.json").string())},
      {"slow.json", "slow.json: speed_mps must be above 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = run_client({"--teaser", c.name}, {"APPDATA=" + dir.path().string()}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.stderr_lines, (std::vector<std::string>{std::string(kStartLine), c.line}));
  }
}

// The built-in shots record on the run's own match, which only a local server seats the pilot in;
// they come before a screenshot, which is then never taken.
TEST(ClientStartupProgram, TheBuiltInShotsNeedALocalServerAndComeBeforeAScreenshot) {
  ScratchDir dir;
  const std::vector<std::vector<std::string>> asks{
      {"--demo-dry"},
      {"--record-demo", "demo.mp4", "--screenshot", "shot.png"},
      {"--demo-frames", "frames", "--screenshot", "shot.png"},
  };
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.front());
    const ProgramRun run = run_client(ask, {"APPDATA=" + dir.path().string()}, dir.path());
    EXPECT_EQ(run.status, 2);
    ASSERT_FALSE(run.stderr_lines.empty());
    EXPECT_EQ(run.stderr_lines.back(), "the match never seated the pilot (is `--local-server` given?)");
    for (const char* file : {"demo.mp4", "frames", "shot.png"}) EXPECT_FALSE(fs::exists(dir.path() / file)) << file;
  }
}

TEST(ClientStartupProgram, ADryRunOfTheBuiltInShotsListsEveryShot) {
  ScratchDir dir;
  const ProgramRun run = run_client({"--local-server", "practice", "--demo-dry", "--fps", "20", "--size", "640x360",
                                     "--demo-only", "01_,17", "--screenshot", "shot.png"},
                                    {"APPDATA=" + dir.path().string()}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(fs::exists(dir.path() / "shot.png"));
  const auto recording = std::ranges::find(run.stderr_lines, "Recording 98.0 s (1960 frames at 20 fps, 640x360) on none");
  ASSERT_NE(recording, run.stderr_lines.end());
  // The shot lines are indented; the match's own log lines come between them.
  std::vector<std::string> shots;
  std::copy_if(recording + 1, run.stderr_lines.end(), std::back_inserter(shots),
               [](const std::string& line) { return line.starts_with("  "); });
  ASSERT_EQ(shots.size(), 17u);
  EXPECT_EQ(shots[0], "     0.0 s  01_establish_orbit");
  EXPECT_EQ(shots[1], "     6.0 s  02_cockpit_ahead (skipped)");
  EXPECT_EQ(shots[4], "    23.8 s  17_barge_flyby");
  EXPECT_EQ(shots[16], "    93.0 s  15_pod_orbit (skipped)");
}

// Every line the program writes goes to a pipe nobody reads: each write fails, and the program
// still ends as it would have, not by SIGPIPE.
TEST(ClientStartupProgram, AStandardErrorNobodyReadsDoesNotEndTheProgram) {
  ScratchDir dir;
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argv{HV_CLIENT_PROGRAM, "--msaa", "2"};
  std::vector<std::string> env{"APPDATA=" + dir.path().string()};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) env.push_back(fmt::format("{}={}", name, v));
  }
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The program starts with SIGPIPE's default action, whatever this test program does with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  set_usual_child_signals(attr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(log_messages(dir.path() / "Halvane").back(), "--msaa takes 1 (off) or 4");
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

// The listener in process: when it starts the controllers it has taken SIGTERM over, and a SIGTERM
// then ends it as Ctrl+C would, with the signal's handling put back. With a screenshot asked for as
// well the listener never runs.
TEST_F(ClientStartup, TheControllerListenerYieldsToAScreenshotAndEndsOnTermination) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
  bool listened = false;
  const auto start_with = [&](std::vector<std::string> options) {
    StartupPlaces places;
    places.config_folder = config();
    places.data_folder = kShippedData;
    places.start_pads = [&] {
      struct sigaction now {};
      ::sigaction(SIGTERM, nullptr, &now);
      if (now.sa_handler != before.sa_handler) {
        listened = true;
        ::raise(SIGTERM);
      }
      return start_gamepads(std::unexpected(std::string("none in tests")));
    };
    options.insert(options.begin(), "hv_client");
    return start_client(std::move(options), places);
  };

  const auto ended = start_with({"--input-debug"});
  EXPECT_TRUE(listened);
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error(), (StartupExit{"", 0}));
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);

  listened = false;
  const fs::path shot = dir_.path() / "shot.png";
  const auto taken = start_with({"--input-debug", "--screenshot", shot.string(), "--size", "32x18", "--seconds", "0"});
  EXPECT_FALSE(listened);
  // The screenshot ends the start as a finished tool mode (2 without a graphics adapter).
  if (!taken) {
    EXPECT_NE(taken.error().exit_status, 1) << taken.error().message;
  }
}

TEST_F(ClientStartup, AudioStartsUnlessTurnedOffWithTheWholeSoundSet) {
  auto silent = start({"--no-audio"});
  ASSERT_TRUE(silent) << silent.error().message;
  EXPECT_FALSE(silent->audio);

  auto heard = start({});
  ASSERT_TRUE(heard) << heard.error().message;
  ASSERT_TRUE(heard->audio);
  ASSERT_TRUE(heard->audio->engine);
  // The shipped sound set loads whole: the log names no fault of the bank, its files or the
  // announcer (only a missing output device may be said).
  for (const std::string& line : log_messages(config())) {
    if (!line.starts_with("audio: ")) continue;
    EXPECT_EQ(line, "audio: no output device, running silent");
  }
  EXPECT_FALSE(heard->audio->engine->music_track_names().empty());
  EXPECT_TRUE(heard->audio->announcer.has_value());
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
  // As pushed: a reading also drops the entries past their life, and a slow start (the sanitizers
  // on a busy machine) may outlast the oldest sample's.
  EXPECT_EQ(kill_feed_entries().size(), 5u);
  EXPECT_FALSE(read_kill_feed(hud_clock_s()).outgoing);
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

// A code the service knows joins the server it names: here a real server the development fleet
// started for an allocation.
TEST_F(ClientStartup, AnInviteCodeJoinsTheServerTheServiceNames) {
  auto dev = loopback_kit::start_service(std::nullopt);
  ASSERT_TRUE(dev);
  devservice::FleetOptions fleet_options;
  fleet_options.server_program = HV_SERVER_PROGRAM;
  fleet_options.data_dir = kShippedData.string();
  fleet_options.max_servers = 1;
  auto fleet = std::make_shared<devservice::ServerFleet>(fleet_options);
  dev->set_responder(devservice::match_service_responder(
      code_id_state(), fleet));
  const auto service = new_http_match_service(dev->url("/"), "test");
  auto allocation = service->allocate_server("uk", json::Value(json::Value::Object{}));
  ASSERT_TRUE(allocation);
  ASSERT_TRUE(allocation->token);
  const std::string id = allocation->id;
  const std::string seat = *allocation->token;
  for (int i = 0; i < 200 && allocation && allocation->state != AllocationState::Ready; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    allocation = service->allocation_status(id, std::string_view(seat));
  }
  ASSERT_TRUE(allocation);
  ASSERT_EQ(allocation->state, AllocationState::Ready);
  ASSERT_TRUE(allocation->address);
  dev->clear_requests();

  write_file(dir_.path() / "Halvane" / "settings.json",
             fmt::format(R"({{"match_service_url": "{}"}})", dev->url("/")));
  ::setenv("APPDATA", dir_.path().c_str(), 1);
  auto app = start({"--connect", fmt::format("hvj1/{}/0.1.0-alpha.12", id)});
  ::unsetenv("APPDATA");
  ASSERT_TRUE(app) << app.error().message;
  ASSERT_TRUE(app->game->session);
  EXPECT_FALSE(app->menu.visible);
  const auto requests = dev->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/join/" + id);
  EXPECT_EQ(requests[0].header("X-HV-Client"), "join-ref");
}

// "--teaser" starts directly on the teaser's map, built by the first frame, with the run in the Game.
TEST_F(ClientStartup, ATeaserStartsDirectlyOnItsMapWithTheRunInTheGame) {
  auto app = start({"--teaser", "demo", "--look-map", "duel"});
  ASSERT_TRUE(app) << app.error().message;
  EXPECT_FALSE(app->menu.visible);
  EXPECT_FALSE(app->game->autopilot_on);
  EXPECT_EQ(app->look_map_name, "arena");
  EXPECT_TRUE(app->applied_map_name.empty());
  ASSERT_TRUE(app->game->teaser);
  EXPECT_EQ(app->game->teaser->elapsed_s, -2.0);
  EXPECT_TRUE(app->game->teaser->ships.empty());
  const std::vector<std::string> logged = log_messages(config());
  EXPECT_NE(std::ranges::find(logged, "Teaser: demo (50 s of shots after a 2 s lead-in); Esc quits"), logged.end());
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

// ---- a measured run ----

// The frame driver's outside parts for a run with nothing but the `Game`: the real update, the
// drawing on a recording surface, and one clock for both whose readings step through a frame of
// exactly known stages (1, 5, 0.5, 1, 6 and 1.5 ms), 1/60 s from one frame's start to the next.
class MeasuredRunParts final : public FrameParts {
 public:
  static constexpr std::array<std::chrono::nanoseconds, 7> kAdvance{
      std::chrono::microseconds(1000), std::chrono::microseconds(5000), std::chrono::microseconds(500),
      std::chrono::microseconds(1000), std::chrono::microseconds(6000), std::chrono::microseconds(1500),
      std::chrono::nanoseconds(1'666'667)};

  FrameInstant clock = FrameInstant{} + std::chrono::seconds(100);
  std::size_t readings = 0;
  test::RecordingSurface surface;

  MeasuredRunParts() {
    surface.clock = [this] { return now(); };
    surface.counts = FrameWorkload{123456, 7'650'000, 2345, 67, 89, 10, 11};
  }

  FrameInstant now() override {
    const FrameInstant reading = clock;
    clock += kAdvance[readings++ % kAdvance.size()];
    return reading;
  }
  std::vector<DeviceEvent> poll_devices(App&) override { return {}; }
  void apply_map_change(App&) override {}
  menu::MenuFrame update_menu(App&, std::uint32_t, std::uint32_t, float,
                              const std::optional<menu::MatchMenuView>&) override {
    return {};
  }
  void run_menu_action(App&, const menu::MenuAction&) override {}
  void update_game(Game& game, double dt_s) override { game_update(game, dt_s); }
  void set_status(App&, std::string_view) override {}
  void render(App& app, std::vector<ui::UiQuad>& quads, const FrameStamps& stamps) override {
    render_app_frame(app, surface, quads, stamps);
  }
};

// The frame driver's parts with the real menu and the program's frame drawing over a recording
// surface, keeping what each frame's interface pass was handed.
class FirstFrameParts final : public FrameParts {
 public:
  test::RecordingSurface surface;
  std::vector<std::vector<ui::UiQuad>> interfaces;
  std::optional<FrameInstant> at;  // the frames' clock when set, else the steady clock

  FrameInstant now() override { return at.value_or(std::chrono::steady_clock::now()); }
  std::vector<DeviceEvent> poll_devices(App&) override { return {}; }
  void apply_map_change(App&) override {}
  menu::MenuFrame update_menu(App& app, std::uint32_t width, std::uint32_t height, float dt_s,
                              const std::optional<menu::MatchMenuView>& view) override {
    return menu::update_menu(app.menu, width, height, dt_s, view);
  }
  void run_menu_action(App& app, const menu::MenuAction& action) override { client::run_menu_action(app, action); }
  void update_game(Game&, double) override {}
  void set_status(App&, std::string_view) override {}
  void render(App& app, std::vector<ui::UiQuad>& quads, const FrameStamps& stamps) override {
    interfaces.push_back(quads);
    render_app_frame(app, surface, quads, stamps);
  }
};

// What a player waits for is the menu: the first frame presented after the bring-up already shows
// it, for a new pilot the House pick and for one with a House the main menu, never an empty frame
// that hands over to it a (slow) frame later.
TEST_F(ClientStartup, TheFirstPresentedFrameShowsTheMenu) {
  struct Case {
    std::optional<std::uint32_t> house;
    std::uint8_t screen;
    std::string_view text;
  };
  for (const Case& c : {Case{std::nullopt, menu::kScreenHousePick, "Decide later"},
                        Case{2, menu::kScreenMain, "Quick Fight"}}) {
    SCOPED_TRACE(c.text);
    auto started = start({"--no-audio"});
    ASSERT_TRUE(started) << started.error().message;
    App app = std::move(*started);
    if (c.house) {
      ASSERT_TRUE(choose_pilot_house(*c.house));
    }
    FakeWindowShell shell;
    ASSERT_TRUE(shell.create_window({}));
    app.graphics = std::make_unique<GraphicsState>();
    app.graphics->window = &shell;
    app.graphics->config.width = 1280;
    app.graphics->config.height = 720;

    FirstFrameParts parts;
    on_redraw(app, shell, parts);
    ASSERT_EQ(parts.interfaces.size(), 1u);
    EXPECT_EQ(std::ranges::count(parts.surface.calls, "present"), 1);
    EXPECT_EQ(app.menu.state.screen.id, c.screen);
    EXPECT_TRUE(ui::testing::has_glyphs_of(app.menu.ui, parts.interfaces.front(), c.text));
  }
  clear_pilot_profile_slot();
}

// How much of the interface's text shows: the alpha of every glyph quad, summed. A panel that is
// still fading in draws its glyphs at a fraction of their alpha.
float glyph_ink(const std::vector<ui::UiQuad>& quads) {
  float ink = 0.0f;
  for (const ui::UiQuad& q : quads) {
    if (q.kind == ui::kQuadGlyph) ink += q.a;
  }
  return ink;
}

// Under the virtual X server of the window tests: the real SDL window.
class WindowStartup : public ClientStartup {};

// The window's first picture stays on the screen for seconds while the renderer is made. A new
// pilot's House pick is drawn in it fully open, not at the first step of its fade-in, and the frames
// after the renderer has come (the backdrop's) are never fainter; one frame a second after that.
TEST_F(WindowStartup, TheFirstPictureShowsTheMenuOpenAndNoFrameAfterItIsFainter) {
  auto started = start({"--no-audio"});
  ASSERT_TRUE(started) << started.error().message;
  App app = std::move(*started);
  auto shell = open_sdl_window_shell();
  ASSERT_TRUE(shell) << shell.error();
  // The bring-up's first half, as the event loop's resumed event runs it: the window and the first
  // picture's own interface pass, the renderer still to come.
  on_resumed(app, **shell);
  ASSERT_TRUE(app.graphics && app.graphics->pending);

  FirstFrameParts parts;
  const FrameInstant t0 = FrameInstant{} + std::chrono::seconds(100);
  app.last_redraw_at = t0;
  parts.at = t0 + std::chrono::milliseconds(40);
  on_redraw(app, **shell, parts);
  ASSERT_EQ(app.menu.state.screen.id, menu::kScreenHousePick);
  // The renderer is made (its seconds are no frame's), then frames come.
  app.graphics->pending.reset();
  app.last_redraw_at = t0 + std::chrono::seconds(5);
  parts.at = t0 + std::chrono::milliseconds(5040);
  on_redraw(app, **shell, parts);
  for (int second = 6; second <= 8; ++second) {
    parts.at = t0 + std::chrono::seconds(second);
    on_redraw(app, **shell, parts);
  }
  ASSERT_EQ(parts.interfaces.size(), 5u);
  const float first = glyph_ink(parts.interfaces.front());
  const float settled = glyph_ink(parts.interfaces.back());
  ASSERT_GT(settled, 0.0f);
  EXPECT_NEAR(first, settled, 0.01f * settled) << "the first picture's text at its full strength";
  for (std::size_t i = 1; i < parts.interfaces.size(); ++i) {
    EXPECT_GE(glyph_ink(parts.interfaces[i]), 0.99f * first) << "frame " << i;
  }
  EXPECT_FALSE(app.menu.ui.open_panels_at_once) << "only the first picture's frame";
  app.graphics.reset();
  clear_pilot_profile_slot();
}

TEST_F(ClientStartup, TelemetryStartsDirectlyAndAnUncreatableFileEndsTheStart) {
  const fs::path csv = dir_.path() / "run.csv";
  auto app = start({"--telemetry", csv.string()});
  ASSERT_TRUE(app) << app.error().message;
  EXPECT_FALSE(app->menu.visible);
  EXPECT_FALSE(app->game->autopilot_on);
  ASSERT_TRUE(app->game->telemetry);
  ASSERT_TRUE(app->frame_stats);
  EXPECT_EQ(app->frame_stats->path, dir_.path() / "run.csv.frames.txt");
  const std::vector<std::string> logged = log_messages(config());
  EXPECT_NE(std::ranges::find(logged, "Recording telemetry to " + csv.string()), logged.end());

  const fs::path nowhere = dir_.path() / "missing" / "run.csv";
  auto refused = start({"--telemetry", nowhere.string()});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().exit_status, 1);
  EXPECT_EQ(refused.error().message,
            fmt::format("Cannot write telemetry to {}: No such file or directory", nowhere.string()));
  EXPECT_EQ(log_messages(config()).back(), refused.error().message);
}

TEST_F(ClientStartup, TelemetryRunRecordsEveryFrameAndReportsWhenTheAppIsDropped) {
  const fs::path csv = dir_.path() / "run.csv";
  auto started = start({"--telemetry", csv.string()});
  ASSERT_TRUE(started) << started.error().message;
  App app = std::move(*started);

  // The window as the bring-up leaves it, on a fake shell.
  FakeWindowShell shell;
  ASSERT_TRUE(shell.create_window({}));
  app.graphics = std::make_unique<GraphicsState>();
  app.graphics->window = &shell;
  app.graphics->config.width = 1280;
  app.graphics->config.height = 720;
  app.graphics->config.present_mode = gpu::PresentMode::Mailbox;
  app.graphics->frame_latency = 1;
  note_display_for_frame_stats(app, 59.94);

  MeasuredRunParts parts;
  app.last_redraw_at = parts.clock - std::chrono::nanoseconds(16'666'667);
  app.frame_stats->start = app.last_redraw_at;
  constexpr std::size_t kFrames = 300;
  for (std::size_t frame = 0; frame < kFrames; ++frame) on_redraw(app, shell, parts);
  ASSERT_TRUE(app.frame_stats);
  EXPECT_EQ(app.frame_stats->samples.size(), kFrames);
  ASSERT_TRUE(app.game->telemetry);
  EXPECT_EQ(app.game->telemetry->rows, kFrames);  // one step in every frame of 1/60 s
  EXPECT_EQ(std::ranges::count(parts.surface.calls, "present"), static_cast<std::ptrdiff_t>(kFrames));

  { App dropped = std::move(app); }
  const std::vector<std::string> rows = lines_of(read_file(csv));
  ASSERT_EQ(rows.size(), kFrames + 1);
  EXPECT_TRUE(rows.back().starts_with("5.0000,")) << rows.back();

  const std::vector<std::string> report = lines_of(read_file(dir_.path() / "run.csv.frames.txt"));
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.front(),
            "present mode: Mailbox, frame latency: 1, monitor refresh: 59.9 Hz, msaa 4x, bloom on");
  EXPECT_EQ(report.back(),
            "last frame: 123456 triangles (2345 in shadow), 67 draw calls, 10 of 11 map tiles drawn, 89 instances, "
            "7.7 MB of ship textures");
  for (const std::string_view line :
       {"average fps: 59.8 over 5.0 s", "frames: 300", "cpu work per frame: p50 15.00 ms, p99 15.00 ms, worst 15.00 ms",
        "gap between frames: p50 16.67 ms, p99 16.67 ms, worst 16.67 ms",
        "  input poll: p50 1.00 ms, p99 1.00 ms, worst 1.00 ms", "  sim update: p50 5.00 ms, p99 5.00 ms, worst 5.00 ms",
        "  window title: p50 0.50 ms, p99 0.50 ms, worst 0.50 ms",
        "  swapchain acquire: p50 1.00 ms, p99 1.00 ms, worst 1.00 ms",
        "  render submit: p50 6.00 ms, p99 6.00 ms, worst 6.00 ms", "  present: p50 1.50 ms, p99 1.50 ms, worst 1.50 ms",
        "gpu pass times: not available (the adapter has no timestamp queries)"}) {
    EXPECT_NE(std::ranges::find(report, line), report.end()) << line;
  }
}

}  // namespace
}  // namespace client_startup_test
}  // namespace hv::client
