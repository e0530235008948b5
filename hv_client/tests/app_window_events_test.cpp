// The window events on the App, scripted on a fake window shell: sizes and positions into the
// settings, the chat line, the instructor seat, focus, the pause menu, the UI demo's queue, pacing
// and the display settings. No GPU: the graphics state holds the fake shell and no device.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <limits>

#include "hv_client/app/app.hpp"
#include "hv_client/app/display_settings.hpp"
#include "hv_client/audio/music_shared.hpp"
#include "hv_client/app/event_loop.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/menu_frame.hpp"
#include "hv_client/app/window_events.hpp"
#include "hv_client/menu/binding_capture.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/teaser/playback.hpp"
#include "hv_client/tests/session_fixture.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client::test {
namespace app_window_events_test {
namespace {

using namespace std::chrono_literals;
using window_event::Key;

class AppEvents : public ::testing::Test {
 protected:
  FakeWindowShell shell;
  App app;
  std::shared_ptr<testing::Script> script = std::make_shared<testing::Script>();

  void SetUp() override {
    app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    app.game.emplace();
    shell.primary = MonitorInfo{0, 0, 0, 1920, 1080, std::nullopt, 60.0, {{1920, 1080, 60000, 32}}};
  }

  // The window as the bring-up leaves it, on the fake shell.
  void open_window(double scale = 1.0) {
    shell.scale = scale;
    ASSERT_TRUE(shell.create_window({}));
    app.graphics = std::make_unique<GraphicsState>();
    app.graphics->window = &shell;
    app.graphics->config.width = 1920;
    app.graphics->config.height = 1080;
  }

  // A seated session; with `instructor` its seat is an instructor's.
  MatchSession& seat(bool instructor = false) {
    app.game->session = new_direct_session(std::make_unique<testing::FakeLink>(script), std::nullopt, {2, 2, 2});
    MatchSession& s = *app.game->session;
    s.welcome = testing::welcome_for(0);
    s.failure = JoinWelcomed{};
    s.roster.push_back(RosterEntry{});
    s.roster.back().own = true;
    if (instructor) s.coach_target = CoachAnyPupil{};
    return s;
  }

  void send(WindowEvent e) { dispatch_app_event(app, shell, app_event::Window{std::move(e)}); }
  void key(KeyCode code, bool pressed, std::string text = {}, bool repeat = false) {
    send(Key{code, NamedKey::None, pressed, repeat, std::move(text)});
  }
  void tap(KeyCode code, std::string text = {}) {
    key(code, true, std::move(text));
    key(code, false);
  }
  const TextSet& held() const { return app.game->input.held_keys; }
  // The frame's menu step: the input that waited for the menu is handed over and acted on.
  void menu_frame() { run_menu_step(app, shell, program_frame_parts(), {}, 0, 1920, 1080, 1.0f / 60.0f); }
};

TEST_F(AppEvents, ResizeConfiguresAtLeastOnePixelAndStoresTheWindowedSizeInLogicalUnits) {
  send(window_event::Resized{800, 600});  // before the window: nothing
  EXPECT_FALSE(app.menu.state.settings.window_size);
  open_window(1.5);
  send(window_event::Resized{0, 0});
  EXPECT_EQ(app.graphics->config.width, 1u);
  EXPECT_EQ(app.graphics->config.height, 1u);
  send(window_event::Resized{1920, 1080});
  EXPECT_EQ(app.menu.state.settings.window_size, (SizePair{1280, 720}));
  EXPECT_TRUE(app.menu.state.settings_dirty);
  send(window_event::Moved{-300, 151});
  EXPECT_EQ(app.menu.state.settings.window_pos, (PosPair{-200, 100}));
  // What the settings file would refuse is not stored: a minimised window's 0 side, a side or a
  // position past the file's limits.
  send(window_event::Resized{0, 0});
  EXPECT_EQ(app.menu.state.settings.window_size, (SizePair{1280, 720}));
  send(window_event::Resized{30000, 900});
  EXPECT_EQ(app.menu.state.settings.window_size, (SizePair{kWindowSideMax, 600}));
  send(window_event::Moved{-300, 151});
  send(window_event::Moved{2000000000, 151});
  EXPECT_EQ(app.menu.state.settings.window_pos, (PosPair{kWindowPosLimit, 100}));
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("hv_sizes_{}", ::getpid());
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(settings_save(app.menu.state.settings, dir / "settings.json"));
  const auto reread = settings_load(dir / "settings.json");
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(reread) << reread.error();
  EXPECT_EQ(reread->window_size, app.menu.state.settings.window_size);
  send(window_event::Resized{1920, 1080});
  send(window_event::Moved{-300, 151});
  // Fullscreen sizes and positions are the monitor's, not the window's to remember.
  shell.mode = BorderlessFullscreen{};
  send(window_event::Resized{2560, 1440});
  send(window_event::Moved{0, 0});
  EXPECT_EQ(app.graphics->config.width, 2560u);
  EXPECT_EQ(app.menu.state.settings.window_size, (SizePair{1280, 720}));
  EXPECT_EQ(app.menu.state.settings.window_pos, (PosPair{-200, 100}));
}

TEST_F(AppEvents, LogicalUnitsAreTruncatedAndHeld) {
  EXPECT_EQ(logical_size(1919, 1081, 1.5), (SizePair{1279, 720}));
  EXPECT_EQ(logical_size(4294967295u, 7, 0.5), (SizePair{4294967295u, 14}));
  EXPECT_EQ(logical_position(-2147483647 - 1, 9, 0.25), (PosPair{-2147483647 - 1, 36}));
  EXPECT_EQ(logical_position(5, -5, std::numeric_limits<double>::quiet_NaN()), (PosPair{0, 0}));
}

TEST_F(AppEvents, OpenChatLineTakesEveryKeyAndEscapeClosesItWithoutPausing) {
  open_window();
  MatchSession& s = seat();
  tap(KeyCode::Enter);
  ASSERT_TRUE(s.chat.input);
  key(KeyCode::KeyW, true, "w");
  EXPECT_EQ(s.chat.input->text, "w");
  EXPECT_TRUE(held().empty()) << "W types, it does not fly";
  key(KeyCode::KeyW, false);
  tap(KeyCode::Tab);  // a free-for-all has no team line
  EXPECT_FALSE(s.chat.input->team);
  s.welcome->setup.teams = 2;
  tap(KeyCode::Tab);
  EXPECT_TRUE(s.chat.input->team);
  tap(KeyCode::Backspace);
  EXPECT_EQ(s.chat.input->text, "");
  tap(KeyCode::Escape);
  EXPECT_FALSE(s.chat.input);
  EXPECT_FALSE(app.menu.visible);
  // Closed again, Escape pauses, and the pause screen's ship choice follows the flown ship again.
  app.menu.state.pause_ship_resync = false;
  tap(KeyCode::Escape);
  EXPECT_TRUE(app.menu.visible);
  EXPECT_TRUE(app.menu.state.pause_ship_resync);
}

TEST_F(AppEvents, EnterSendsTheLineOrStaysTheReadyKeyDuringTheWarmUp) {
  open_window();
  MatchSession& s = seat();
  key(KeyCode::ShiftLeft, true);
  key(KeyCode::NumpadEnter, true);
  ASSERT_TRUE(s.chat.input);
  EXPECT_TRUE(held().empty()) << "opening the line lets go of what was held";
  key(KeyCode::NumpadEnter, false);
  key(KeyCode::KeyG, true, "gg");
  key(KeyCode::Enter, true);
  EXPECT_FALSE(s.chat.input);
  ASSERT_FALSE(script->sent.empty());
  EXPECT_EQ(std::get<net::client_msg::Chat>(script->sent.back()).text, "gg");
  // A repeat never opens the line; in the warm-up Enter opens it only once the pilot is ready.
  key(KeyCode::Enter, true, {}, true);
  EXPECT_FALSE(s.chat.input);
  s.match_state.emplace();
  s.match_state->warmup_left_s = 5.0;
  key(KeyCode::Enter, true);
  EXPECT_FALSE(s.chat.input);
  s.roster.back().ready = true;
  key(KeyCode::Enter, true);
  EXPECT_TRUE(s.chat.input);
}

TEST_F(AppEvents, InAnInstructorSeatOnlyCallOutKeysAct) {
  open_window();
  seat(true);
  const std::size_t sent_before = script->sent.size();
  key(KeyCode::KeyW, true);
  key(KeyCode::Digit3, true);
  EXPECT_TRUE(held().empty()) << "flight keys are not held";
  ASSERT_EQ(script->sent.size(), sent_before + 1);
  EXPECT_EQ(std::get<net::client_msg::CallOut>(script->sent.back()).line, net::CallOutLine::ShieldsForward);
  EXPECT_EQ(app.game->power, (std::array<std::uint8_t, 3>{2, 2, 2}));
  key(KeyCode::ArrowUp, true);  // the power key: not for an instructor
  EXPECT_EQ(app.game->power, (std::array<std::uint8_t, 3>{2, 2, 2}));
}

TEST_F(AppEvents, FocusLossReleasesKeysAndThePointerAndMenuReleasesLeaveTheHeldSet) {
  open_window();
  key(KeyCode::KeyW, true);
  key(KeyCode::ArrowUp, true);
  EXPECT_EQ(held().size(), 2u);
  EXPECT_EQ(app.game->power, (std::array<std::uint8_t, 3>{3, 1, 2})) << "the default power key raised weapons";
  send(window_event::MouseInput{MouseButton::Left, true});
  EXPECT_TRUE(app.cursor_grabbed);
  EXPECT_FALSE(shell.cursor_visible);
  send(window_event::Focused{false});
  EXPECT_FALSE(app.window_focused);
  EXPECT_TRUE(held().empty());
  EXPECT_FALSE(app.cursor_grabbed);
  EXPECT_FALSE(shell.grabbed);
  EXPECT_TRUE(shell.cursor_visible);
  send(window_event::Focused{true});
  EXPECT_TRUE(app.window_focused);

  key(KeyCode::KeyS, true);
  app.menu.visible = true;
  key(KeyCode::KeyS, false);
  menu_frame();
  EXPECT_TRUE(held().empty());
}

// A teaser has no match to pause: Escape in flight ends the program, and no menu opens.
TEST_F(AppEvents, EscapeDuringATeaserEndsTheLoopWithoutThePauseScreen) {
  open_window();
  app.game->teaser = std::make_unique<teaser::TeaserRun>(teaser::teaser_run_new(teaser::Script{}));
  key(KeyCode::Escape, true, {}, true);  // a held key's repeat is not a press
  EXPECT_FALSE(shell.exit_asked);
  tap(KeyCode::Escape);
  EXPECT_TRUE(shell.exit_asked);
  EXPECT_FALSE(app.menu.visible);
  EXPECT_FALSE(app.game->input_blocked);
}

TEST_F(AppEvents, EscapeInFlightOpensThePauseScreenAndReleasesThePointer) {
  open_window();
  send(window_event::MouseInput{MouseButton::Left, true});
  ASSERT_TRUE(app.cursor_grabbed);
  tap(KeyCode::Escape);
  EXPECT_TRUE(app.menu.visible);
  EXPECT_TRUE(app.menu.over_match);
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenPause);
  EXPECT_TRUE(app.game->input_blocked);
  EXPECT_FALSE(app.cursor_grabbed);
  EXPECT_TRUE(shell.cursor_visible);
  // In the menu the keys wait for the frame's menu step, and navigate there.
  const std::size_t waiting = app.menu_window_events.events.size();  // Escape's release
  key(KeyCode::KeyS, true, "s");
  EXPECT_EQ(app.menu_window_events.events.size(), waiting + 1);
  EXPECT_TRUE(held().empty());
}

// Play resumed from the menu takes the ship back from the backdrop's autopilot, but one that the
// command line asked for ("--autopilot") keeps flying it.
TEST_F(AppEvents, ResumingPlayEndsTheBackdropAutopilotUnlessTheCommandLineAskedForIt) {
  for (const bool asked : {false, true}) {
    app.autopilot_asked = asked;
    app.game->autopilot_on = true;
    menu::open_pause_screen(app.menu);
    resume_play(app);
    EXPECT_FALSE(app.menu.visible);
    EXPECT_EQ(app.game->autopilot_on, asked);
  }
}

TEST_F(AppEvents, ArmingKeyNeedsAMatchAndLeadsBackToPause) {
  open_window();
  tap(KeyCode::KeyL);
  EXPECT_FALSE(app.menu.visible);
  seat();
  tap(KeyCode::KeyL);
  EXPECT_TRUE(app.menu.visible);
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenArming);
  ASSERT_EQ(app.menu.state.back_stack.size(), 1u);
  EXPECT_EQ(app.menu.state.back_stack[0].id, menu::kScreenPause);
}

TEST_F(AppEvents, CaptureKeyAsksOnceForAPictureUnlessABugReportIsOpen) {
  open_window();
  key(KeyCode::F5, true, {}, true);
  EXPECT_FALSE(app.capture_requested);
  key(KeyCode::F5, true);
  EXPECT_TRUE(app.capture_requested);
  app.capture_requested = false;
  app.menu.visible = true;
  app.menu.state.screen.id = menu::kScreenBugReport;
  key(KeyCode::F5, true);
  menu_frame();
  EXPECT_FALSE(app.capture_requested);
  // Nor while a report is prepared, whatever shows.
  app.menu.state.screen.id = menu::kScreenMain;
  app.prepared_bug_report.emplace();
  key(KeyCode::F5, true);
  menu_frame();
  EXPECT_FALSE(app.capture_requested);
  // In the menu too the key asks once, in the frame that hands it over.
  app.prepared_bug_report.reset();
  key(KeyCode::F5, true);
  EXPECT_FALSE(app.capture_requested);
  menu_frame();
  EXPECT_TRUE(app.capture_requested);
}

TEST_F(AppEvents, RawMotionLooksOnlyWhileThePointerIsGrabbed) {
  open_window();
  app.game->input.profile.mouse.sensitivity = 0.01;
  dispatch_app_event(app, shell, app_event::MouseMotion{10.0, 0.0});
  EXPECT_EQ(app.game->input.look_x, 0.0);
  send(window_event::MouseInput{MouseButton::Left, true});
  dispatch_app_event(app, shell, app_event::MouseMotion{10.0, 0.0});
  EXPECT_NE(app.game->input.look_x, 0.0);
  // The right button turns the camera instead.
  app.game->camera.mode = CameraMode::Cockpit;
  send(window_event::MouseInput{MouseButton::Right, true});
  const double look = app.game->input.look_x;
  dispatch_app_event(app, shell, app_event::MouseMotion{10.0, 0.0});
  EXPECT_EQ(app.game->input.look_x, look);
  EXPECT_NE(app.game->camera.look_yaw, 0.0);
}

TEST_F(AppEvents, CloseSavesChangedSettingsAndEndsTheLoop) {
  open_window();
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("hv_close_{}", ::getpid());
  std::filesystem::create_directories(dir);
  app.menu.state.settings_path = dir / "settings.json";
  send(window_event::Resized{1000, 700});
  // Resuming is on: the menu track's place goes into the file too.
  publish_music_records(std::nullopt, MusicPlayback{"hold_the_line_theme", 61.9f, 116.0f, false});
  send(window_event::CloseRequested{});
  publish_music_records(std::nullopt, std::nullopt);
  EXPECT_TRUE(shell.exit_asked);
  EXPECT_TRUE(std::filesystem::exists(dir / "settings.json"));
  EXPECT_FALSE(app.menu.state.settings_dirty);
  const auto saved = settings_load(dir / "settings.json");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->music.resume_track, "hold_the_line_theme");
  EXPECT_EQ(saved->music.resume_s, 61u);
  std::filesystem::remove_all(dir);
}

TEST_F(AppEvents, UiDemoQueuesNavigationTextAndPointer) {
  open_window();
  app.ui_demo.emplace(UiDemo{ui::new_ui_context(), menu::new_menu_input(menu::default_menu_nav_map())});
  key(KeyCode::KeyW, true, "w");
  key(KeyCode::KeyW, false);
  key(KeyCode::Backspace, true);
  send(Key{std::nullopt, NamedKey::None, true, false, "\x01é"});
  send(window_event::CursorMoved{3.0, 4.0});
  send(window_event::MouseWheel{1.0, false});
  const auto& q = app.ui_demo_events.events;
  // The wheel and the release add nothing; the control character is not typed.
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(q[0].bytes, ui::UiInputEvent::nav(ui::NavAction::Up).bytes);
  EXPECT_EQ(q[1].bytes, ui::UiInputEvent::typed('w').bytes);
  EXPECT_EQ(q[2].bytes, ui::UiInputEvent::erase().bytes);
  EXPECT_EQ(q[3].bytes, ui::UiInputEvent::typed(0xE9).bytes);
  EXPECT_EQ(q[4].bytes, ui::UiInputEvent::pointer_move(3.0f, 4.0f).bytes);
  // Each key is a press of its own, for a pass of its own.
  EXPECT_EQ(app.ui_demo_events.groups.size(), 4u);
  // While a text field is being edited the letter keys only type: the pass drops their navigation.
  ui::clear_ui_queue(app.ui_demo_events);
  key(KeyCode::KeyW, true, "w");
  key(KeyCode::ArrowUp, true);
  app.ui_demo->ui.editing = 7;
  std::vector<ui::UiInputEvent> pass;
  ASSERT_TRUE(ui::take_ui_pass(app.ui_demo_events, app.ui_demo->ui, pass));
  ASSERT_EQ(pass.size(), 1u);
  EXPECT_EQ(pass[0].bytes, ui::UiInputEvent::typed('w').bytes);
  ASSERT_TRUE(ui::take_ui_pass(app.ui_demo_events, app.ui_demo->ui, pass));
  ASSERT_EQ(pass.size(), 1u);
  EXPECT_EQ(pass[0].bytes, ui::UiInputEvent::nav(ui::NavAction::Up).bytes);
}

class ScriptedClock final : public PacingClock {
 public:
  PaceClock::time_point t{};
  int sleeps = 0;
  int pauses = 0;
  PaceClock::time_point now() override { return t; }
  void sleep_for(PaceClock::duration d) override {
    ++sleeps;
    t += d;
  }
  void pause() override {
    ++pauses;
    t += 100us;
  }
};

// A key capture in the menu takes a fresh press, never the repeats of the key held since the row
// was chosen.
TEST_F(AppEvents, AKeyCaptureTakesAFreshPressNotARepeat) {
  app.menu.visible = true;
  app.menu.state.screen = {menu::kScreenKeyList, 1};
  menu::start_key_capture(app.menu.state, 9);
  key(KeyCode::Enter, true, {}, true);
  menu_frame();
  EXPECT_TRUE(app.menu.state.capture);
  key(KeyCode::Enter, false);
  key(KeyCode::KeyF, true, "f");
  menu_frame();
  EXPECT_FALSE(app.menu.state.capture);
  EXPECT_EQ(app.menu.state.input_profile.keys.fire, "F");
  EXPECT_EQ(app.menu.state.screen, (menu::MenuScreen{menu::kScreenKeyList, 1}));
}

TEST_F(AppEvents, ALateFrameRedrawsAtOnceAndNoWindowMeansNoRedraw) {
  ScriptedClock clock;
  app.frame_interval = interval_of_rate(60.0);
  app.last_redraw_at = clock.t;
  clock.t += 25ms;
  on_about_to_wait(app, shell, clock);
  EXPECT_EQ(shell.redraw_requests, 0);  // no window yet
  open_window();
  on_about_to_wait(app, shell, clock);
  EXPECT_EQ(shell.redraw_requests, 1);
  EXPECT_EQ(clock.sleeps, 0);
  EXPECT_EQ(clock.pauses, 0);
  // An early one waits for its deadline.
  app.last_redraw_at = clock.t;
  on_about_to_wait(app, shell, clock);
  EXPECT_EQ(clock.sleeps, 1);
  EXPECT_EQ(clock.t, app.last_redraw_at + *app.frame_interval);
}

TEST_F(AppEvents, DisplaySettingsAreOnlyStoredBeforeTheWindowAndChangeItOnceAfter) {
  app.menu.state.settings.borderless = false;
  app.menu.state.settings.resolution = SizePair{1600, 900};
  app.menu.state.settings.msaa = 1;
  app.menu.state.settings.fov_deg = 95.0f;
  apply_display_settings(app);
  EXPECT_EQ(app.display.msaa, 1u);
  EXPECT_EQ(app.game->camera.fov_deg[1], 95.0f);
  EXPECT_FALSE(shell.created);
  EXPECT_EQ(shell.fullscreen_changes, 0);
  open_window();
  apply_display_settings(app);
  apply_display_settings(app);
  EXPECT_EQ(shell.fullscreen_changes, 1);
  EXPECT_EQ(shell.size, (std::pair<std::uint32_t, std::uint32_t>{1600, 900}));
  EXPECT_EQ(app.menu.state.display_resolutions, (std::vector<SizePair>{{1920, 1080}}));
  // The mode the bring-up opened the window with counts as applied.
  app.graphics->display_mode = display_mode_of(app.menu.state.settings);
  app.menu.state.settings.borderless = true;
  apply_display_settings(app);
  EXPECT_EQ(shell.fullscreen_changes, 2);
  EXPECT_EQ(shell.mode, (FullscreenMode{BorderlessFullscreen{}}));
}

TEST_F(AppEvents, TheLoopResumesOnceDrainsAndEndsOnClose) {
  // A window that cannot open stops the program; here the window is already up, so the resume
  // changes nothing and the loop runs the scripted batches.
  open_window();
  shell.batches.push_back({app_event::Window{window_event::Resized{640, 480}}});
  shell.batches.push_back({app_event::Window{window_event::CloseRequested{}}, app_event::Window{window_event::Resized{1, 1}}});
  run_app_loop(app, shell);
  EXPECT_TRUE(shell.exit_asked);
  EXPECT_EQ(shell.redraw_requests, 1);  // after the first batch only
  EXPECT_FALSE(app.graphics) << "the graphics go while the window stands";
}


// The waiting input of a slow frame: a flood of pointer moves and wheel notches merges before any
// press is lost, and what is lost is counted and logged once.

WindowEvent moved_to(double x) { return window_event::CursorMoved{x, 0.0}; }
WindowEvent notch(double lines) { return window_event::MouseWheel{lines, false}; }
WindowEvent press_of(KeyCode code) { return Key{code, NamedKey::None, true, false, {}}; }
WindowEvent left_button(bool pressed) { return window_event::MouseInput{MouseButton::Left, pressed}; }

// One letter an event: m (move, with its x), w (wheel, with its lines), k (key), b/u (button down,
// up).
std::string layout(const std::vector<WindowEvent>& events) {
  std::string out;
  for (const WindowEvent& e : events) {
    if (const auto* m = std::get_if<window_event::CursorMoved>(&e)) {
      out += fmt::format("m{} ", m->x);
    } else if (const auto* w = std::get_if<window_event::MouseWheel>(&e)) {
      out += fmt::format("w{} ", w->delta_y);
    } else if (std::holds_alternative<Key>(e)) {
      out += "k ";
    } else if (const auto* b = std::get_if<window_event::MouseInput>(&e)) {
      out += b->pressed ? "b " : "u ";
    }
  }
  return out;
}

std::vector<WindowEvent> waited(const std::vector<WindowEvent>& sent, std::size_t limit, std::size_t* dropped) {
  WaitingWindowEvents w;
  w.limit = limit;
  for (const WindowEvent& e : sent) wait_window_event(w, e);
  *dropped = w.dropped;
  return take_waiting_events(w);
}

TEST(WaitingEvents, MotionMergesBeforeAnyPressIsDropped) {
  struct Case {
    const char* what;
    std::vector<WindowEvent> sent;
    std::size_t limit;
    std::string kept;
    std::size_t dropped;
  };
  const std::vector<Case> cases{
      // Below the bound only runs merge: the moves and notches between keys keep their places.
      {"runs",
       {moved_to(1), moved_to(2), notch(1), notch(2), press_of(KeyCode::KeyA), moved_to(3), notch(1),
        left_button(true)},
       16, "m2 w3 k m3 w1 b ", 0},
      // Full: each move and notch merges into the latest of its kind, across keys.
      {"across keys when full",
       {moved_to(1), press_of(KeyCode::KeyA), notch(1), press_of(KeyCode::KeyB), moved_to(2), notch(2),
        press_of(KeyCode::KeyC), moved_to(3)},
       5, "k w3 k m3 k ", 0},
      // A click keeps the place the pointer had when it came: nothing merges across a button.
      {"not across a button",
       {moved_to(1), notch(1), left_button(true), moved_to(2), notch(2), press_of(KeyCode::KeyA), moved_to(3),
        notch(4), left_button(false)},
       7, "m1 w1 b w6 k m3 u ", 0},
      // Moves and notches alternating far past the bound, then a click: the click is kept.
      {"a flood of motion before a click", [] {
         std::vector<WindowEvent> sent;
         for (int i = 0; i < 100; ++i) {
           sent.push_back(moved_to(i));
           sent.push_back(notch(1));
         }
         sent.push_back(left_button(true));
         sent.push_back(left_button(false));
         return sent;
       }(), 8, "m99 w100 b u ", 0},
      // Presses alone past the bound: the newest go, counted.
      {"presses past the bound",
       {press_of(KeyCode::KeyA), moved_to(1), press_of(KeyCode::KeyB), moved_to(2), press_of(KeyCode::KeyC),
        press_of(KeyCode::KeyD),
        press_of(KeyCode::KeyE)},
       4, "k k m2 k ", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t dropped = 0;
    EXPECT_EQ(layout(waited(c.sent, c.limit, &dropped)), c.kept);
    EXPECT_EQ(dropped, c.dropped);
  }
}

// What was dropped is logged in one line when the frame takes the list, and only then; the count
// starts again.
TEST(WaitingEvents, WhatIsDroppedIsLoggedOnceWhenTheFrameTakesIt) {
  rating::testing::TempDir dir;
  open_client_log(dir.path());
  WaitingWindowEvents w;
  w.limit = 3;
  for (int i = 0; i < 10; ++i) wait_window_event(w, press_of(KeyCode::KeyA));
  EXPECT_EQ(client_log_tail(1 << 16).find("dropped"), std::string::npos);
  EXPECT_EQ(take_waiting_events(w).size(), 3u);
  const std::string line = "menu input: 7 window events dropped, more than 3 came in one frame";
  const std::string log = client_log_tail(1 << 16);
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(w.limit, 3u);
  wait_window_event(w, press_of(KeyCode::KeyA));
  EXPECT_EQ(take_waiting_events(w).size(), 1u);
  const std::string after = client_log_tail(1 << 16);
  EXPECT_EQ(after.find("dropped"), after.rfind("dropped")) << after;
  open_client_log(std::nullopt);
}

}  // namespace
}  // namespace app_window_events_test
}  // namespace hv::client::test
