// The menu's actions on the App and the practice flow, frame by frame as the driver runs them: the
// practice step, then the menu with its actions. The real local match over the shipped data; a
// fake window shell and no GPU, so the card's picture is never shown.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "hv_client/app/app.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/match_view.hpp"
#include "hv_client/app/menu_actions.hpp"
#include "hv_client/app/practice_start.hpp"
#include "hv_client/audio/music_shared.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/input/state.hpp"
#include "hv_client/menu/loading_card.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/menu/practice.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/tests/platform/recording_spawner.hpp"
#include "hv_client/ui/widget.hpp"
#include "hv_client/tests/frame_fakes.hpp"
#include "hv_client/tests/session_fixture.hpp"
#include "hv_rating/tests/temp_dir.hpp"
#include "hv_server/config.hpp"

namespace hv::client {
namespace app_menu_actions_test {
namespace {

using namespace std::chrono_literals;
namespace act = menu::action;

const std::filesystem::path kData = std::filesystem::path(HV_SOURCE_DIR) / "data";

// The menu's clock: it moves only with the frames.
menu::MenuInstant g_now = menu::MenuInstant{} + 1000s;
menu::MenuInstant fake_now() { return g_now; }

class MenuActions : public ::testing::Test {
 protected:
  rating::testing::TempDir dir;
  FakeWindowShell shell;
  App app;

  void SetUp() override {
    open_client_log(dir.path());
    app.data_folder = kData;
    app.menu = menu::new_menu(ClientSettings{}, Profile{}, menu::MenuFilePaths{dir.path() / "settings.json",
                                                                                dir.path() / "profile.json"});
    app.menu.state.clock = &fake_now;
    app.menu.visible = true;
    auto game = game_new(kData);
    ASSERT_TRUE(game) << game.error();
    app.game = std::move(*game);
    app.game->autopilot_on = true;
    ASSERT_TRUE(shell.create_window({}));
    app.graphics = std::make_unique<GraphicsState>();
    app.graphics->window = &shell;
  }
  void TearDown() override { open_client_log(std::nullopt); }

  // One frame of the driver's: the practice step, then the menu and its actions; 17 ms pass.
  void frame(std::initializer_list<std::string_view> keys = {}) {
    advance_practice_start(app);
    if (app.menu.visible) {
      for (const std::string_view k : keys) menu::menu_handle_key(app.menu, std::nullopt, k, std::nullopt);
      const menu::MatchMenuView view = build_match_menu_view(app.menu, *app.game);
      for (const menu::MenuAction& a : menu::update_menu(app.menu, 1280, 720, 1.0f / 60, view).actions) {
        run_menu_action(app, a);
      }
    }
    g_now += 17ms;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

  // This run's log lines holding `part`, in order.
  static std::vector<std::string> log_lines_with(std::string_view part) {
    std::vector<std::string> out;
    std::istringstream in(client_log_tail(1 << 20));
    for (std::string line; std::getline(in, line);) {
      if (line.find(part) != std::string::npos) out.push_back(line.substr(line.find(' ') + 1));
    }
    return out;
  }
};

TEST(PracticeConfig, IsExactlyTheFixedDocumentAndPassesTheServerRules) {
  const act::StartPractice practice{"lieutenant", "arena", "bomber", 3};
  const std::string text = practice_config_text(practice);
  EXPECT_EQ(text,
            R"({"max_players":4,"map":"arena","ship":"fighter","ship_pool":["fighter","bomber"],"kills_to_win":99,)"
            R"("respawn_delay_s":4.0,"bot_mode":"hold","bot_count":3,"bot_rank":"lieutenant"})");
  const auto config = server::parse_server_config(text);
  ASSERT_TRUE(config) << server::fmt_server_config_error(config.error());
  EXPECT_EQ(config->max_players, 4u);
  EXPECT_EQ(config->ship, "fighter");
  // Names travel as JSON strings: a quote in one cannot add a key.
  const std::string odd = practice_config_text({R"(x","bot_count":9,"y":")", "arena", "fighter", 1});
  EXPECT_NE(odd.find(R"("bot_rank":"x\",\"bot_count\":9,\"y\":\"")"), std::string::npos) << odd;
  EXPECT_FALSE(server::parse_server_config(odd));
  // The largest count does not wrap to a small seat count.
  EXPECT_NE(practice_config_text({"cadet", "arena", "fighter", 4294967295u}).find(R"("max_players":4294967296)"),
            std::string::npos);
}

// No picture is coming for the card (there is no window, so no renderer to show one): the match is
// built as soon as the card has stood three frames.
TEST_F(MenuActions, PracticeStartsOnceTheCardStandsAndTheCardHandsOverToPlay) {
  frame();
  run_menu_action(app, act::StartPractice{"lieutenant", "arena", "bomber", 3});
  ASSERT_EQ(app.menu.state.screen.id, menu::kScreenLoading);
  // The practice step runs before the menu draws: the third card frame is seen in the next frame.
  frames(3);
  EXPECT_EQ(app.menu.state.warm_frames, 3u);
  EXPECT_TRUE(app.pending_practice);
  EXPECT_FALSE(app.game->session);
  frame();
  EXPECT_FALSE(app.pending_practice);
  ASSERT_TRUE(app.game->session);
  EXPECT_TRUE(app.menu.state.practice_match);
  EXPECT_FALSE(app.game->autopilot_on);
  EXPECT_TRUE(app.applied_map_name.empty());
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenLoading);
  EXPECT_FALSE(app.menu.state.match_building);

  // The pilot flies the bomber, though the configuration's default ship is the fighter.
  for (int i = 0; i < 5 && !app.game->session->welcome; ++i) game_update(*app.game, 1.0 / 60);
  ASSERT_TRUE(app.game->session->welcome);
  EXPECT_EQ(app.game->session->welcome->setup.ship, "bomber");
  EXPECT_EQ(app.game->session->welcome->setup.max_players, 4u);

  // The new scene's warm-up, then the card's own ready stamp (no GPU here to ask to finish).
  frames(30);
  g_now += 5s;
  frame();
  ASSERT_TRUE(app.menu.state.ready_at);
  EXPECT_TRUE(app.menu.visible);
  g_now += 300ms;
  frame();
  EXPECT_FALSE(app.menu.visible);
  EXPECT_FALSE(app.menu.state.loading_map);
  EXPECT_FALSE(app.game->input_blocked);
  EXPECT_FALSE(app.gpu_idle_flag);
  EXPECT_TRUE(shell.grabbed);
  EXPECT_TRUE(log_lines_with("GPU").empty());

  const std::vector<std::string> card = log_lines_with("loading card:");
  ASSERT_EQ(card.size(), 3u);
  EXPECT_EQ(card[0], "loading card: begin arena");
  EXPECT_EQ(card[1], "loading card: match made at card frame 3 (picture false)");
  EXPECT_TRUE(card[2].starts_with("loading card: ready, starting play (frames 3")) << card[2];
  EXPECT_NE(card[2].find(", gpu idle false, drawn 5."), std::string::npos) << card[2];
}

// A machine that draws one frame a second, from the main menu through the practice screen's Fly,
// the card and the match it builds, into flight through the whole frame: the card waits for the
// match, a few frames of the new scene and its own ready time, and hands over within seconds
// (thirty warm-up frames would have held it for over half a minute).
TEST_F(MenuActions, AtOneFrameASecondTheCardHandsOverToPlayWithinSeconds) {
  app.game->autopilot_on = true;
  app.last_redraw_at = g_now;
  test::RealMenuParts parts;
  parts.update = true;
  parts.map_change = true;
  const auto frame = [&] {
    g_now += 1s;
    parts.rest.clock = {g_now};
    on_redraw(app, shell, parts);
  };
  const auto activate = [&](std::string_view label) {
    frame();
    ui::focus_widget_by_label(app.menu.ui, label);
    if (!app.menu.ui.focus) return false;
    menu::menu_handle_key(app.menu, std::nullopt, "Enter", std::nullopt);
    frame();
    return true;
  };
  ASSERT_TRUE(activate("menu.practice"));
  ASSERT_TRUE(activate("practice.start"));
  ASSERT_EQ(app.menu.state.screen.id, menu::kScreenLoading);
  const menu::MenuInstant fly = g_now;
  for (int i = 0; i < 60 && app.menu.visible; ++i) frame();
  EXPECT_FALSE(app.menu.visible);
  ASSERT_TRUE(app.game->session);
  EXPECT_TRUE(session_welcomed(*app.game->session));
  EXPECT_EQ(app.applied_map_name, app.game->session->welcome->setup.map);
  EXPECT_LE(g_now - fly, 15s);

  const std::vector<std::string> ready = log_lines_with("starting play");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_TRUE(ready[0].starts_with("loading card: ready, starting play (frames ")) << ready[0];
}

// The program's own frame parts (map change, menu, actions, `Game` update) on the fixture's clock,
// with no controllers, status or drawing.
class ProgramPartsOnAClock final : public FrameParts {
 public:
  FrameInstant clock = FrameInstant{} + 1000s;
  FrameInstant now() override { return clock; }
  std::vector<DeviceEvent> poll_devices(App&) override { return {}; }
  void apply_map_change(App& app) override { program_frame_parts().apply_map_change(app); }
  menu::MenuFrame update_menu(App& app, std::uint32_t width, std::uint32_t height, float dt_s,
                              const std::optional<menu::MatchMenuView>& view) override {
    return program_frame_parts().update_menu(app, width, height, dt_s, view);
  }
  void run_menu_action(App& app, const menu::MenuAction& action) override {
    program_frame_parts().run_menu_action(app, action);
  }
  void update_game(Game& game, double dt_s) override { program_frame_parts().update_game(game, dt_s); }
  void set_status(App&, std::string_view) override {}
  void render(App&, std::vector<ui::UiQuad>&, const FrameStamps&) override {}
};

// Fly on the practice screen, through the frame driver as the program runs it, for a map other than
// the one behind the menu: the practice's map is built once, in the frame after the match is made,
// and the look map is not built again in between, however the frames fall against the server's
// ticks (frames shorter than a tick leave the welcome for a later frame; at one frame a second it
// comes in the frame the match is made); the server's welcome then finds the map in place.
TEST_F(MenuActions, APracticeStartBuildsItsMapOnce) {
  app.graphics.reset();  // no window: the card has no picture to wait for
  app.look_map_name = "arena";
  for (const std::chrono::milliseconds step : {5ms, 1000ms}) {
    SCOPED_TRACE(step.count());
    ProgramPartsOnAClock parts;
    const auto driver_frame = [&](std::initializer_list<std::string_view> keys = {}) {
      for (const std::string_view k : keys) menu::menu_handle_key(app.menu, std::nullopt, k, std::nullopt);
      parts.clock += step;
      g_now += step;
      on_redraw(app, shell, parts);
    };
    driver_frame();  // the look map, as the start-up shows it
    ASSERT_EQ(app.applied_map_name, "arena");
    const std::size_t before = log_lines_with("map build: ").size();

    // Practice vs bot, the map row one step right (Spindle), then Fly.
    app.menu.state.back_stack = {{menu::kScreenMain, 0}};
    app.menu.state.screen = {menu::kScreenPractice, 0};
    app.menu.state.practice_map = 0;
    driver_frame();
    app.menu.ui.focus.reset();
    for (int i = 0; i < 3; ++i) driver_frame({"Down"});
    driver_frame({"Right"});
    driver_frame({"Down"});
    driver_frame({"Down"});
    driver_frame({"Enter"});
    ASSERT_TRUE(app.pending_practice);
    ASSERT_EQ(app.pending_practice->map, "spindle");

    for (int i = 0; i < 120 && !(app.game->session && app.game->session->welcome); ++i) driver_frame();
    ASSERT_TRUE(app.game->session && app.game->session->welcome);
    EXPECT_EQ(app.game->session->welcome->setup.map, "spindle");
    for (int i = 0; i < 10; ++i) driver_frame();
    EXPECT_EQ(app.applied_map_name, "spindle");
    std::vector<std::string> builds = log_lines_with("map build: ");
    builds.erase(builds.begin(), builds.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_EQ(builds.size(), 1u) << ::testing::PrintToString(builds);
    EXPECT_TRUE(builds[0].starts_with("map build: spindle in ")) << builds[0];

    // Leaving the practice shows the look map again: the practice's map is not kept for the next Game.
    run_menu_action(app, act::LeaveMatch{});
    driver_frame();
    EXPECT_EQ(app.applied_map_name, "arena");
  }
}

TEST_F(MenuActions, TheGpuIdleMarkIsTakenFromTheQueueFlagOnce) {
  menu::open_loading_card(app.menu.state, "arena");
  menu::restart_loading_card_timer(app.menu.state);
  app.gpu_idle_flag = std::make_shared<std::atomic<bool>>(false);
  frames(3);
  EXPECT_FALSE(app.menu.state.gpu_idle);
  app.gpu_idle_flag->store(true);
  frames(30);
  EXPECT_TRUE(app.menu.state.gpu_idle);
  EXPECT_EQ(log_lines_with("loading card: GPU idle"), std::vector<std::string>{"loading card: GPU idle"});
  // Warm, idle and 1.5 s after its first frame the card is ready; 300 ms later it hands over.
  g_now += 1s;
  frame();
  g_now += 300ms;
  frame();
  EXPECT_FALSE(app.menu.visible);
  EXPECT_FALSE(app.gpu_idle_flag);
  EXPECT_EQ(log_lines_with("starting play").size(), 1u);
}

TEST_F(MenuActions, OnlyTheLastOfTwoQuickStartsIsBuilt) {
  run_menu_action(app, act::StartPractice{"cadet", "arena", "fighter", 2});
  frames(2);
  run_menu_action(app, act::StartPractice{"commander", "spindle", "fighter", 5});
  frames(2);
  EXPECT_EQ(app.menu.state.warm_frames, 2u);  // the second card counts from its own start
  frames(2);
  ASSERT_TRUE(app.game->session);
  EXPECT_EQ(log_lines_with("match made").size(), 1u);
  for (int i = 0; i < 5 && !app.game->session->welcome; ++i) game_update(*app.game, 1.0 / 60);
  ASSERT_TRUE(app.game->session->welcome);
  EXPECT_EQ(app.game->session->welcome->setup.map, "spindle");
  EXPECT_EQ(app.game->session->welcome->setup.max_players, 6u);
}

TEST_F(MenuActions, ARefusedPracticeIsLoggedClosesTheCardAndKeepsTheGame) {
  struct Case {
    act::StartPractice practice;
    std::string error;
  };
  const Case cases[] = {
      {{"admiral", "arena", "fighter", 3},
       "server config: field 'bot_rank' must be cadet, ensign, lieutenant, commander, wing_commander or mixed"},
      {{"cadet", "arena", "fighter", 0}, "server config: field 'bot_count'"},
      {{"cadet", "arena", "fighter", 16}, "server config: field 'max_players' must be between 1 and 16"},
      {{"cadet", "../arena", "fighter", 1}, "server config: field 'map' must be a map name"},
      {{"cadet", "no_such_map", "fighter", 1}, "map 'no_such_map'"},
  };
  for (const Case& c : cases) {
    const Game* before = &*app.game;
    run_menu_action(app, c.practice);
    frames(61);
    EXPECT_FALSE(app.pending_practice);
    EXPECT_FALSE(app.menu.state.loading_map) << c.error;
    EXPECT_EQ(app.menu.state.screen.id, menu::kScreenMain);
    EXPECT_FALSE(app.game->session);
    EXPECT_EQ(before, &*app.game);
    EXPECT_TRUE(app.game->autopilot_on);
    const auto failed = log_lines_with("Could not start practice: ");
    ASSERT_FALSE(failed.empty());
    EXPECT_TRUE(failed.back().starts_with(fmt::format("Could not start practice: {}", c.error))) << failed.back();
  }
  EXPECT_EQ(log_lines_with("Could not start practice").size(), std::size(cases));
  EXPECT_TRUE(log_lines_with("match made").empty());
}

TEST_F(MenuActions, PauseChangeMapRestartsPracticeAndLeaveBuildsAnOfflineGame) {
  auto practice = build_practice_game(app, {"lieutenant", "arena", "fighter", 1});
  ASSERT_TRUE(practice) << practice.error();
  install_new_game(app, std::move(*practice));
  app.menu.state.practice_match = true;
  menu::open_pause_screen(app.menu);

  // Change map: the map row one step right, then the row below it.
  frame();
  app.menu.ui.focus.reset();
  frame({"Down"});
  frame({"Down"});
  frame({"Right"});
  frame({"Down", "Enter"});
  ASSERT_TRUE(app.pending_practice);
  EXPECT_EQ(app.pending_practice->map, "spindle");
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenLoading);
  EXPECT_EQ(log_lines_with("loading card: begin").back(), "loading card: begin spindle");

  // Escape on the pause screen resumes the match.
  app.pending_practice.reset();
  menu::close_loading_card(app.menu.state);
  menu::open_pause_screen(app.menu);
  frame({"Escape"});
  EXPECT_FALSE(app.menu.visible);
  EXPECT_FALSE(app.game->input_blocked);

  // Leave, then Yes.
  menu::open_pause_screen(app.menu);
  frame();
  app.menu.ui.focus.reset();
  for (int i = 0; i < 5; ++i) frame({"Down"});
  frame({"Enter"});
  ASSERT_EQ(app.menu.state.screen.id, menu::kScreenConfirmLeave);
  frame();
  app.menu.ui.focus.reset();
  frame({"Down"});
  frame({"Down"});
  app.applied_map_name = "arena";
  frame({"Enter"});
  EXPECT_FALSE(app.game->session);
  EXPECT_TRUE(app.game->autopilot_on);
  EXPECT_FALSE(app.menu.state.practice_match);
  EXPECT_TRUE(app.applied_map_name.empty());
  EXPECT_EQ(app.menu.state.screen, (menu::MenuScreen{menu::kScreenMain, 0}));
  EXPECT_TRUE(app.menu.state.back_stack.empty());
  EXPECT_TRUE(app.menu.visible);
  EXPECT_FALSE(app.menu.over_match);
}

TEST_F(MenuActions, SessionRequestsNeedASessionAndTakeSeatSendsTheArmedBuildOnlyForItsShipWhenItCanBeSent) {
  const std::vector<menu::MenuAction> requests{act::TakeSeat{"fighter"}, act::Ready{}, act::SetLoadout{0x1234},
                                               act::ChangeShip{"bomber"}, act::ArmingDone{}};
  for (const menu::MenuAction& a : requests) run_menu_action(app, a);
  EXPECT_FALSE(app.resume_when_seated);
  EXPECT_FALSE(app.game->session);

  app.menu.state.arming_ship = "bomber";
  app.menu.state.arming_choice = {1, 2, 3, 4};
  const std::pair<std::string, std::uint16_t> seats[] = {{"bomber", 0x4321}, {"fighter", 0}};
  for (const auto& [ship, choice] : seats) {
    auto script = std::make_shared<testing::Script>();
    app.game->session = new_menu_session(std::make_unique<testing::FakeLink>(script));
    app.resume_when_seated = false;
    run_menu_action(app, act::TakeSeat{ship});
    EXPECT_EQ(app.game->session->arming_choice, choice) << ship;
    EXPECT_TRUE(app.game->session->hello_sent);
    EXPECT_EQ(app.game->session->requested_ship, ship);
    EXPECT_TRUE(app.resume_when_seated);
    run_menu_action(app, act::SetLoadout{0x0102});
    EXPECT_EQ(app.game->session->arming_choice, 0x0102);
  }
  // A choice that cannot be packed sends the stock build with the seat, and says why once.
  app.menu.state.arming_choice = {0xF, 0x1F, 0, 0xA};
  for (int i = 0; i < 2; ++i) {
    app.game->session = new_menu_session(std::make_unique<testing::FakeLink>(std::make_shared<testing::Script>()));
    app.game->session->arming_choice = 0x4444;
    run_menu_action(app, act::TakeSeat{"bomber"});
    EXPECT_EQ(app.game->session->arming_choice, 0);
  }
  EXPECT_EQ(log_lines_with("arming: ").size(), 1u);
  EXPECT_EQ(log_lines_with("arming: option 31 of the missile slot cannot be sent: a loadout carries options 0 to 15")
                .size(),
            1u);
}

TEST_F(MenuActions, ResumeGivesBackTheControlsAndQuitSavesThenEndsTheLoop) {
  app.game->input_blocked = true;
  app.menu.over_match = true;
  run_menu_action(app, act::Resume{});
  EXPECT_FALSE(app.menu.visible);
  EXPECT_FALSE(app.game->input_blocked);
  EXPECT_FALSE(app.game->autopilot_on);
  EXPECT_TRUE(app.cursor_grabbed);

  app.menu.state.settings.fov_deg = 101.0f;
  app.menu.state.settings_dirty = true;
  run_menu_action(app, act::ApplyDisplaySettings{});
  EXPECT_EQ(app.game->camera.fov_deg[1], 101.0f);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.json"));
  run_menu_action(app, act::Quit{});
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "settings.json"));
  EXPECT_FALSE(app.menu.state.settings_dirty);
  EXPECT_TRUE(shell.exit_requested());
}

// Quit writes the menu track and its whole seconds when resuming is on, and nothing of it when off.
TEST_F(MenuActions, QuitKeepsTheMenuMusicPlaceOnlyWhenAskedTo) {
  for (const bool resume : {false, true}) {
    std::filesystem::remove(dir.path() / "settings.json");
    app.menu.state.settings.music.resume = resume;
    app.menu.state.settings_dirty = true;
    publish_music_records(MusicPlayback{"battle_theme", 20.0f, 175.0f, false},
                          MusicPlayback{"nightfall_run_theme", 99.99f, 174.0f, false});
    run_menu_action(app, act::Quit{});
    publish_music_records(std::nullopt, std::nullopt);
    const auto saved = settings_load(dir.path() / "settings.json");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->music.resume_track, resume ? std::optional<std::string>("nightfall_run_theme") : std::nullopt);
    EXPECT_EQ(saved->music.resume_s, resume ? 99u : 0u);
  }
}

// Relaunch starts the file that is running now (not a name from the command line, which could be a
// relative path or a different program in PATH) with the run's arguments in their order, after the
// changed settings are on disk; a start that fails leaves the loop running and tells the player.
TEST_F(MenuActions, RelaunchSavesThenStartsTheRunningProgramWithTheSameArgumentsOrSaysWhyNot) {
  auto spawner = std::make_shared<testing::RecordingSpawner>();
  app.relaunch_spawner = spawner;
  app.args = {"halvane-old-name", "--look-map", "arena", "--fov", "90", "", "--look-map", "rocks"};
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

  spawner->fail = true;
  app.menu.state.settings.fov_deg = 95.0f;
  app.menu.state.settings_dirty = true;
  run_menu_action(app, act::Relaunch{});
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "settings.json"));
  EXPECT_FALSE(shell.exit_requested());
  EXPECT_EQ(app.menu.state.notice, "Close the game and start it again.");
  EXPECT_EQ(log_lines_with("Relaunch failed: ").size(), 1u);

  spawner->fail = false;
  spawner->started.clear();
  app.menu.state.notice.reset();
  run_menu_action(app, act::Relaunch{});
  ASSERT_EQ(spawner->started.size(), 1u);
  EXPECT_EQ(spawner->started[0],
            (std::vector<std::string>{self, "--look-map", "arena", "--fov", "90", "", "--look-map", "rocks"}));
  EXPECT_TRUE(shell.exit_requested());
  EXPECT_FALSE(app.menu.state.notice);

  // Without any way to start programs it is a failure the player sees, not a silent quit.
  shell.exit_asked = false;
  app.relaunch_spawner.reset();
  run_menu_action(app, act::Relaunch{});
  EXPECT_FALSE(shell.exit_requested());
  EXPECT_EQ(app.menu.state.notice, "Close the game and start it again.");
}

// Restoring the shipped controls on the key pages over a match: the frame's one apply hands them to
// the flight controls at once, so the pilot who resumes flies on the keys the screen shows.
TEST_F(MenuActions, RestoredControlsReachTheFlightControlsInTheirFrame) {
  Profile moved = app.game->input.profile;
  moved.keys.fire = "J";
  replace_input_profile(app.game->input, moved);
  app.menu.state.input_profile = moved;
  app.menu.state.data_folder = kData;
  app.menu.state.back_stack = {{menu::kScreenPause, 0}, {menu::kScreenSettings, 0}};
  app.menu.state.screen = {menu::kScreenKeyPages, 0};
  frame();
  ui::focus_widget_by_label(app.menu.ui, "keys.restore");
  frame({"Enter"});
  EXPECT_EQ(app.game->input.profile.keys.fire, "LeftControl");
  set_key_held(app.game->input, "LeftControl", true);
  EXPECT_TRUE(eval_controls(app.game->input, 1.0 / 60).fire);
  // Saved when the screen is left, not before.
  EXPECT_TRUE(app.menu.state.input_profile_dirty);
  frame({"Escape"});
  EXPECT_FALSE(app.menu.state.input_profile_dirty);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "profile.json"));
}

// A link opens only when it is, byte for byte, one of the addresses the settings name for the link
// rows; anything else the menu might hand over starts nothing.
TEST(OpenLinkAction, OpensOnlyTheLinkSettingsAddresses) {
  App app;
  ClientSettings& s = app.menu.state.settings;
  s.site_url = "https://site.example/";
  s.community_url = "https://chat.example/invite";
  s.supporter_url = "https://support.example/hv";
  s.news_url = "https://news.example/news.md";
  auto spawner = std::make_shared<testing::RecordingSpawner>();
  app.link_spawner = spawner;
  for (const std::string& url : {s.site_url, s.community_url, s.supporter_url}) {
    spawner->started.clear();
    run_menu_action(app, act::OpenLink{url});
    EXPECT_EQ(spawner->started, (std::vector<std::vector<std::string>>{{"xdg-open", url}}));
  }
  spawner->started.clear();
  for (const std::string& url : {std::string("https://site.example"), std::string("https://site.example/ "),
                                std::string("https://evil.example/"), s.news_url, std::string()}) {
    run_menu_action(app, act::OpenLink{url});
  }
  // An http address, even one the settings hold, is never opened.
  s.site_url = "http://site.example/";
  run_menu_action(app, act::OpenLink{s.site_url});
  s.site_url.clear();
  run_menu_action(app, act::OpenLink{""});
  EXPECT_TRUE(spawner->started.empty());
  // Without a spawner (tests, tools) nothing opens and nothing fails.
  app.link_spawner.reset();
  run_menu_action(app, act::OpenLink{s.community_url});
}

}  // namespace
}  // namespace app_menu_actions_test
}  // namespace hv::client
