// The per-frame driver over recording fakes: the order of one frame, the frame clock, the pad's
// Start button, the seat bookkeeping and the status text. No GPU: the window is a fake shell.
#include <gtest/gtest.h>

#include <memory>

#include "hv_client/app/app.hpp"
#include "hv_client/app/window_events.hpp"
#include "hv_client/app/display_settings.hpp"
#include "hv_client/audio/music_shared.hpp"
#include "hv_client/audio/audio_director.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/teaser/playback.hpp"
#include "hv_client/tests/audio/recording_director_engine.hpp"
#include "hv_client/tests/frame_fakes.hpp"
#include "hv_client/tests/session_fixture.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::client::test {
namespace app_frame_driver_test {
namespace {

using namespace std::chrono_literals;

// Starts 100 s after the clock's epoch, so readings such as kT0 - 40ms are still valid instants.
const FrameInstant kT0 = FrameInstant{} + 100s;

// Every test drives `on_redraw` over a fake shell. The recording parts log each step's name, the
// actions, the statuses and the game steps. The shared script feeds the fake link of any session
// the test opens.
class FrameDriver : public ::testing::Test {
 protected:
  FakeWindowShell shell;
  App app;
  RecordingFrameParts parts;
  std::shared_ptr<testing::Script> script = std::make_shared<testing::Script>();

  void SetUp() override {
    app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    app.game.emplace();
    app.last_redraw_at = kT0;
    // By default the clock reads 20 ms after the last redraw, which gives a 20 ms frame.
    parts.clock = {kT0 + 20ms};
  }

  void open_window() {
    ASSERT_TRUE(shell.create_window({}));
    // The graphics state points at the fixture's shell; the shell outlives `app`, since it is
    // declared first.
    app.graphics = std::make_unique<GraphicsState>();
    app.graphics->window = &shell;
    app.graphics->config.width = 1280;
    app.graphics->config.height = 720;
  }

  void show_menu(bool over_match) {
    app.menu.visible = true;
    app.menu.over_match = over_match;
  }

  MatchSession& session() {
    // Replaces any earlier session with one over the fake link, sharing the fixture's script.
    app.game->session = new_direct_session(std::make_unique<testing::FakeLink>(script), std::nullopt, {2, 2, 2});
    return *app.game->session;
  }
  static void seat(MatchSession& s) {
    // A welcome with a map, plus a JoinWelcomed state, is what the driver treats as seated.
    s.welcome.emplace();
    s.welcome->setup.map = "arena";
    s.failure = JoinWelcomed{};
  }

  void frame() { on_redraw(app, shell, parts); }

  // A director over a recording engine in the App; the engine stays readable through the pointer.
  testing::RecordingDirectorEngine* give_audio(bool debug = false) {
    // The director takes ownership of the engine. The raw pointer stays valid for as long as
    // `app.audio` holds it.
    auto engine = std::make_unique<testing::RecordingDirectorEngine>();
    testing::RecordingDirectorEngine* seen = engine.get();
    app.audio = std::make_unique<AudioDirector>(audio_director_new(std::move(engine), std::nullopt, debug));
    return seen;
  }
};

TEST_F(FrameDriver, OneFrameRunsItsStepsInOrder) {
  open_window();
  show_menu(false);
  // 600 ms is over the half-second status interval, so this frame also sends a status.
  parts.clock = {kT0 + 600ms};  // past the status interval
  parts.menu_frame.actions = {menu::action::Resume{}, menu::action::Quit{}};
  frame();
  // Each action in the menu's frame gets its own "menu action" step, in the menu's order, before
  // the game update.
  const std::vector<std::string> want{"devices",     "map change",  "menu",   "menu action",
                                      "menu action", "game update", "status", "render"};
  EXPECT_EQ(parts.calls, want);
  EXPECT_EQ(parts.actions, (std::vector<menu::MenuAction>{menu::action::Resume{}, menu::action::Quit{}}));
  EXPECT_EQ(parts.statuses, std::vector<std::string>{"In the menus"});
  ASSERT_TRUE(parts.last_view);
  EXPECT_EQ(app.last_redraw_at, kT0 + 600ms);
}

// The status timer still adds up the 2 s frame without a window; only sending the status and
// drawing are skipped.
TEST_F(FrameDriver, WithoutAWindowTheFrameEndsAfterTheUpdateAndTheMenuIsHiddenFromNothing) {
  parts.clock = {kT0 + 2s};
  frame();
  // Menu hidden: no menu step; no window: no status and no drawing.
  EXPECT_EQ(parts.calls, (std::vector<std::string>{"devices", "map change", "game update"}));
  EXPECT_DOUBLE_EQ(app.status_timer, 2.0);
}

TEST_F(FrameDriver, FrameTimeIsTheClockStepAndABackwardsClockGivesZero) {
  // The step is the later reading minus the earlier one: 1 s 250 ms gives 1.25. A backwards or
  // equal reading gives 0.
  EXPECT_DOUBLE_EQ(frame_seconds(kT0, kT0 + 1s + 250ms), 1.25);
  EXPECT_DOUBLE_EQ(frame_seconds(kT0, kT0 - 5ms), 0.0);
  EXPECT_DOUBLE_EQ(frame_seconds(kT0, kT0), 0.0);
  // No cap here: a long stall reaches the Game whole.
  EXPECT_DOUBLE_EQ(frame_seconds(kT0, kT0 + 3s), 3.0);

  // The game gets a zero step. The reading is still stored, so the next frame measures from it
  // rather than from kT0.
  parts.clock = {kT0 - 40ms};
  frame();
  ASSERT_EQ(parts.game_dts.size(), 1u);
  EXPECT_EQ(parts.game_dts[0], 0.0);
  EXPECT_EQ(app.last_redraw_at, kT0 - 40ms);  // the next frame measures from the new reading
}

TEST_F(FrameDriver, StartPausesOnlyOnAGamepadAndOnlyWhileTheMenuIsHidden) {
  using namespace device_event;
  struct Case {
    const char* what;
    std::vector<DeviceEvent> events;
    bool menu_showing;
    bool pauses;
  };
  // Only a press of button 7 pauses, and only on an id whose connect name begins "gamepad:", while
  // it is connected and the menu is hidden.
  const std::vector<Case> cases{
      {"gamepad start", {Connected{1, "gamepad: Pad"}, Button{1, 7, true}}, false, true},
      {"stick start", {Connected{2, "stick: Flight Stick"}, Button{2, 7, true}}, false, false},
      {"name must begin with gamepad", {Connected{3, "my gamepad"}, Button{3, 7, true}}, false, false},
      {"release", {Connected{1, "gamepad: Pad"}, Button{1, 7, false}}, false, false},
      {"other button", {Connected{1, "gamepad: Pad"}, Button{1, 6, true}}, false, false},
      {"unknown id", {Button{9, 7, true}}, false, false},
      {"after disconnect", {Connected{1, "gamepad: Pad"}, Disconnected{1}, Button{1, 7, true}}, false, false},
      {"menu already showing", {Connected{1, "gamepad: Pad"}, Button{1, 7, true}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh App for each case, so gamepad ids and the pause state don't carry over. The screen
    // starts on video, so a switch to pause can be seen.
    App fresh;
    fresh.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    fresh.game.emplace();
    fresh.menu.visible = c.menu_showing;
    fresh.menu.state.screen = menu::MenuScreen{menu::kScreenVideo, 0};
    handle_device_events(fresh, c.events);
    EXPECT_EQ(fresh.menu.state.screen.id == menu::kScreenPause, c.pauses);
    EXPECT_EQ(fresh.game->input_blocked, c.pauses);
  }
}

TEST_F(FrameDriver, GamepadIdsFollowConnectsAndDisconnects) {
  using namespace device_event;
  // The repeated connect of id 1 counts once. The throttle is not a gamepad, and disconnecting
  // unknown id 7 is ignored, so only id 1 is left.
  const std::vector<DeviceEvent> events{Connected{1, "gamepad: A"}, Connected{1, "gamepad: A"},
                                        Connected{2, "throttle: T"}, Connected{3, "gamepad: B"},
                                        Disconnected{3},             Disconnected{7}};
  handle_device_events(app, events);
  EXPECT_EQ(app.gamepad_ids, (std::set<std::uint64_t>{1}));
}

TEST_F(FrameDriver, AnEndedSessionOpensTheLobbyOncePerEnding) {
  open_window();
  MatchSession& s = session();
  seat(s);
  // The grab is set first, so the test can see the ended session release it.
  shell.grabbed = true;
  app.cursor_grabbed = true;
  frame();
  EXPECT_FALSE(app.menu.visible);

  // Any join failure after seating counts as an ending. It shows the lobby over the match, blocks
  // input and frees the cursor.
  s.failure = JoinFailed{"The server closed the match."};
  frame();
  EXPECT_TRUE(app.menu.visible);
  EXPECT_TRUE(app.menu.over_match);
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenLobby);
  EXPECT_TRUE(app.game->input_blocked);
  EXPECT_FALSE(app.cursor_grabbed);
  EXPECT_FALSE(shell.grabbed);

  // The pilot closes the lobby: the same ending does not open it again.
  app.menu.visible = false;
  // Two frames with the same ending: the driver remembers that it already answered it.
  frame();
  frame();
  EXPECT_FALSE(app.menu.visible);

  // A new join that ends again opens it again.
  seat(s);
  // Seating again clears that memory, so the next failure is a new ending.
  frame();
  s.failure = JoinFailed{"Kicked for idling."};
  frame();
  EXPECT_TRUE(app.menu.visible);
}

TEST_F(FrameDriver, ResumeWhenSeatedWaitsForTheSeatAndIsClearedWithoutASession) {
  open_window();
  // No session (the join failed): cleared at the next frame, nothing resumed.
  app.resume_when_seated = true;
  show_menu(true);
  frame();
  EXPECT_FALSE(app.resume_when_seated);
  EXPECT_TRUE(app.menu.visible);

  // Joining keeps it; seated resumes play.
  MatchSession& s = session();
  app.resume_when_seated = true;
  // Autopilot is turned on so the check can show that resuming play turns it off.
  app.game->autopilot_on = true;
  frame();
  EXPECT_TRUE(app.resume_when_seated);
  EXPECT_TRUE(app.menu.visible);
  seat(s);
  // Once seated, the frame hides the menu, unblocks input, turns off the autopilot and grabs and
  // hides the cursor.
  frame();
  EXPECT_FALSE(app.resume_when_seated);
  EXPECT_FALSE(app.menu.visible);
  EXPECT_FALSE(app.game->input_blocked);
  EXPECT_FALSE(app.game->autopilot_on);
  EXPECT_TRUE(app.cursor_grabbed);
  EXPECT_FALSE(shell.cursor_visible);

  // Ended: cleared without resuming.
  app.resume_when_seated = true;
  show_menu(true);
  s.failure = JoinFailed{"Full."};
  frame();
  EXPECT_FALSE(app.resume_when_seated);
  EXPECT_TRUE(app.menu.visible);
}

TEST_F(FrameDriver, TheMenuHoldsTheControlsAndClosesTheChatLine) {
  MatchSession& s = session();
  s.chat.input.emplace();
  // A half-typed chat line is dropped, not sent, when the menu takes the controls.
  s.chat.input->text = "half typed";
  show_menu(true);
  frame();
  EXPECT_TRUE(app.game->input_blocked);
  EXPECT_FALSE(s.chat.input);

  app.menu.visible = false;
  frame();
  EXPECT_FALSE(app.game->input_blocked);
}

TEST_F(FrameDriver, MenuQuadsReachTheDrawingOnlyWhileTheMenuStillShows) {
  open_window();
  show_menu(false);
  // `quads_drawn` adds up over frames, so still 5 after the second frame means the hidden menu's
  // quads were not drawn.
  parts.menu_frame.quads.resize(5);
  frame();
  EXPECT_EQ(parts.quads_drawn, 5u);
  app.menu.visible = false;
  frame();
  EXPECT_EQ(parts.quads_drawn, 5u);
}

TEST_F(FrameDriver, SoundsAndCuesOfAFrameAreDroppedWithoutAudio) {
  // Without audio, the frame still empties both queues, so they cannot pile up across frames.
  app.menu.ui_sounds.push_back("ui_click");
  app.game->sound_cues.push_back(SoundCue{});
  frame();
  EXPECT_TRUE(app.menu.ui_sounds.empty());
  EXPECT_TRUE(app.game->sound_cues.empty());
}

TEST_F(FrameDriver, WithAudioEachInterfaceSoundPlaysOnceFlatAndTheDirectorTakesTheCues) {
  testing::RecordingDirectorEngine* engine = give_audio();
  app.menu.ui_sounds = {"ui_click", "ui_back"};
  // Interface sounds play first, then the cues. None of them is placed in the world, and the
  // director ticks once per frame.
  app.game->sound_cues.push_back({cue::weapon_dry, false, 0, {}});
  frame();
  EXPECT_TRUE(app.menu.ui_sounds.empty());
  EXPECT_TRUE(app.game->sound_cues.empty());
  EXPECT_EQ(engine->played(), (std::vector<std::string>{"ui_click", "ui_back", "weapon_dry"}));
  for (const testing::RecordedPlay& p : engine->plays) EXPECT_FALSE(p.placed);
  EXPECT_EQ(engine->ticks.size(), 1u);
}

TEST_F(FrameDriver, AButtonOfAnyDeviceResetsTheIdleTimeAndOtherEventsDoNot) {
  using namespace device_event;
  give_audio();
  app.audio->music.input_idle_s = 50.0f;
  const std::vector<DeviceEvent> plugged{Connected{2, "throttle: T"}, Disconnected{2}};
  // Connect and disconnect events leave the idle time alone. A button event resets it, even a
  // release on a device that is not a gamepad.
  handle_device_events(app, plugged);
  EXPECT_EQ(app.audio->music.input_idle_s, 50.0f);
  const std::vector<DeviceEvent> pressed{Connected{2, "throttle: T"}, Button{2, 11, false}};
  handle_device_events(app, pressed);
  EXPECT_EQ(app.audio->music.input_idle_s, 0.0f);
}

TEST_F(FrameDriver, WindowInputResetsTheIdleTimeAndFocusHandsTheVolumes) {
  testing::RecordingDirectorEngine* engine = give_audio();
  app.menu.state.settings.audio_master = 0.9f;
  app.menu.state.settings.audio_voice = 0.4f;
  app.audio->music.input_idle_s = 50.0f;
  // Both the app's mouse motion and the window's wheel event count as input.
  dispatch_app_event(app, shell, app_event::MouseMotion{1.0, 2.0});
  EXPECT_EQ(app.audio->music.input_idle_s, 0.0f);
  app.audio->music.input_idle_s = 50.0f;
  on_window_event(app, shell, window_event::MouseWheel{});
  EXPECT_EQ(app.audio->music.input_idle_s, 0.0f);

  // Master 0.9 and voice 0.4 come from the settings set above; effects, music and ambience are the
  // settings' defaults.
  const audio::AudioVolumes settings{0.9f, 1.0f, 0.7f, 0.8f, 0.4f};
  const auto same = [](const audio::AudioVolumes& a, const audio::AudioVolumes& b) {
    return a.master == b.master && a.effects == b.effects && a.music == b.music && a.ambience == b.ambience &&
           a.voice == b.voice;
  };
  on_window_event(app, shell, window_event::Focused{false});
  ASSERT_EQ(engine->volumes.size(), 1u);
  EXPECT_TRUE(same(engine->volumes.back(), settings));  // sound in the background is allowed
  app.menu.state.settings.audio_foreground_only = true;
  // With foreground-only sound, losing focus hands over all-zero volumes, and regaining focus
  // hands over the settings again.
  on_window_event(app, shell, window_event::Focused{false});
  EXPECT_TRUE(same(engine->volumes.back(), audio::AudioVolumes{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
  on_window_event(app, shell, window_event::Focused{true});
  EXPECT_TRUE(same(engine->volumes.back(), settings));
}

TEST_F(FrameDriver, TheMusicPositionIsRememberedOnlyWhenTheSettingsAskForIt) {
  // The flight track plays now; the menu track's place is what is kept.
  publish_music_records(MusicPlayback{"battle_theme", 12.0f, 175.0f, false},
                        MusicPlayback{"left_turn_theme", 83.7f, 200.0f, false});
  app.menu.state.settings.music.resume = false;
  remember_music_position(app);
  EXPECT_FALSE(app.menu.state.settings_dirty);
  app.menu.state.settings.music.resume = true;
  remember_music_position(app);
  EXPECT_TRUE(app.menu.state.settings_dirty);
  EXPECT_EQ(app.menu.state.settings.music.resume_track, "left_turn_theme");
  EXPECT_EQ(app.menu.state.settings.music.resume_s, 83u);
  // Clears the published records, which outlive this test.
  publish_music_records(std::nullopt, std::nullopt);
}

TEST_F(FrameDriver, TheDirectorRunsOnTheFramesClockWithItsDebugLine) {
  give_audio(true);
  parts.clock.clear();
  // 2000 readings 10 ms apart, more than the 100 frames use.
  for (int k = 1; k <= 2000; ++k) parts.clock.push_back(kT0 + k * 10ms);
  ::testing::internal::CaptureStderr();
  for (int k = 0; k < 100; ++k) frame();
  const std::string err = ::testing::internal::GetCapturedStderr();
  std::size_t lines = 0;
  // Counts every "[audio] " tag in the captured text.
  for (std::size_t at = err.find("[audio] "); at != std::string::npos; at = err.find("[audio] ", at + 1)) ++lines;
  const float clock = app.audio->clock;
  EXPECT_GT(clock, 2.0f);
  // About one debug line per second of director clock, with one line of slack for where the count
  // starts.
  EXPECT_GE(static_cast<float>(lines), std::floor(clock));
  EXPECT_LE(static_cast<float>(lines), std::floor(clock) + 1.0f);
}

TEST_F(FrameDriver, StatusTextTwiceASecondWithTheSessionsTitleInAMatch) {
  open_window();
  // The first frame stays under the half second and sends nothing.
  parts.clock = {kT0 + 300ms, kT0 + 300ms, kT0 + 300ms, kT0 + 300ms, kT0 + 600ms};
  frame();
  EXPECT_TRUE(parts.statuses.empty());
  frame();
  // After the second frame the interval has passed, so one status goes out and the timer goes back
  // to 0.
  EXPECT_EQ(parts.statuses, std::vector<std::string>{"Flying solo"});
  EXPECT_EQ(app.status_timer, 0.0);

  // The text depends only on state: no session gives "Flying solo", an unseated session "Joining a
  // server", and the menu over either "In the menus".
  EXPECT_EQ(frame_status_text(app), "Flying solo");
  session();
  EXPECT_EQ(frame_status_text(app), "Joining a server");
  show_menu(true);
  EXPECT_EQ(frame_status_text(app), "In the menus");
}

TEST_F(FrameDriver, SteadyFramesWriteNoLogLine) {
  server::test::ScratchDir logs;
  open_client_log(logs.path());
  // The log tail is compared before and after, so any line written by the 40 frames would show.
  const std::string before = client_log_tail(1 << 16);
  open_window();
  MatchSession& s = session();
  seat(s);
  app.applied_map_name = "arena";
  parts.real_clock = true;
  for (int k = 0; k < 20; ++k) frame();
  show_menu(true);
  for (int k = 0; k < 20; ++k) frame();
  EXPECT_EQ(client_log_tail(1 << 16), before);
  // Closes the log, so later tests do not write into the scratch folder.
  open_client_log(std::nullopt);
}

// The frame after the teaser's last shot logs its end and ends the loop, running no sound, status
// or drawing step in that frame; before that the teaser's frames run whole.
TEST_F(FrameDriver, AFinishedTeaserEndsTheLoopRightAfterTheUpdate) {
  server::test::ScratchDir logs;
  open_client_log(logs.path());
  open_window();
  testing::RecordingDirectorEngine* engine = give_audio();
  // A teaser from an empty script. Its frames run whole until it is marked finished.
  app.game->teaser = std::make_unique<teaser::TeaserRun>(teaser::teaser_run_new(teaser::Script{}));
  parts.clock = {kT0 + 600ms};
  frame();
  EXPECT_FALSE(shell.exit_asked);
  EXPECT_EQ(parts.calls, (std::vector<std::string>{"devices", "map change", "game update", "status", "render"}));

  parts.calls.clear();
  parts.clock = {kT0 + 1200ms};
  // The sound, cue and clock state is taken before the finishing frame, so the checks below can
  // show that none of them moved.
  app.game->teaser->finished = true;
  app.menu.ui_sounds.push_back("ui_click");
  app.game->sound_cues.push_back({kCueShipDestroyed, false, 1});
  const std::size_t ticks = engine->ticks.size();
  const std::size_t plays = engine->plays.size();
  frame();
  EXPECT_TRUE(shell.exit_asked);
  EXPECT_EQ(parts.calls, (std::vector<std::string>{"devices", "map change", "game update"}));
  EXPECT_EQ(app.menu.ui_sounds.size(), 1u) << "the interface sounds are not taken";
  EXPECT_EQ(app.game->sound_cues.size(), 1u) << "the director does not run";
  EXPECT_EQ(engine->ticks.size(), ticks);
  EXPECT_EQ(engine->plays.size(), plays);
  // The previous 600 ms frame reset the timer, and the finishing frame adds nothing to it.
  EXPECT_EQ(app.status_timer, 0.0) << "the status timer stands where the last status left it";
  EXPECT_TRUE(client_log_tail(1 << 16).ends_with("Teaser finished\n"));
  open_client_log(std::nullopt);
}

TEST_F(FrameDriver, TheUiDemoRunsNoMenuGameOrStatus) {
  open_window();
  // The UI demo takes over the frame: the menu, map change, game and status steps are all skipped.
  app.ui_demo.emplace(UiDemo{ui::new_ui_context(), menu::new_menu_input(menu::default_menu_nav_map()),
                             menu::ui_demo_state_default()});
  show_menu(false);
  parts.clock = {kT0 + 1s};
  frame();
  // Only the demo's own frame is drawn (app_ui_demo_frame_test.cpp has the rest).
  EXPECT_EQ(parts.calls, (std::vector<std::string>{"devices", "render"}));
  EXPECT_GT(parts.quads_drawn, 0u);
}

}  // namespace
}  // namespace app_frame_driver_test
}  // namespace hv::client::test
