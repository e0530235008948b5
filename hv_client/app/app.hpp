// The application object: everything the running client owns. The start-up builds it in one piece
// just before the event loop and moves it into the loop, which owns it until the program ends.
//
// Every subsystem of the running client is here: with "--no-audio" the audio director is absent,
// and the frame statistics exist only in a measured run ("--telemetry").
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hv_client/app/join_job.hpp"
#include "hv_client/app/options.hpp"
#include "hv_client/app/platform_services.hpp"
#include "hv_client/app/report_jobs.hpp"
#include "hv_client/app/window_events.hpp"
#include "hv_client/diag/frame_stats.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/mesh/mesh_watch.hpp"
#include "hv_client/menu/ui_demo.hpp"
#include "hv_client/input/pads.hpp"
#include "hv_client/platform/window_shell.hpp"
#include "hv_client/render/grade_table.hpp"
#include "hv_client/render/sky_build.hpp"
#include "hv_client/profile/settings.hpp"
#include "hv_client/session/session_clock.hpp"
#include "hv_client/shot/shot.hpp"
#include "hv_sim/maps/fog.hpp"
#include "hv_sim/maps/sky.hpp"
#include "hv_sim/maps/spawn.hpp"

namespace hv::client {

// The window, its surface and configuration, the GPU device and queue, the renderer and the model
// storage: made by the graphics bring-up on the first resumed event (graphics_state.hpp).
struct GraphicsState;
class ProcessSpawner;
struct AudioDirector;

// How the run draws: the display choices of the command line and the run's copies of the graphics
// settings (the menu's settings hold the values saved; these are the ones in force).
struct DisplaySetup {
  DisplayChoices choices;  // present mode, frames queued ahead, frame-rate cap
  std::uint32_t msaa = 4;
  bool bloom = true;
  bool lens_flare = true;
  bool vignette = true;
  bool film_grain = false;
  bool chromatic_aberration = false;
  float brightness = 1.0f;
  QualityLevel shadows = QualityLevel::High;
  QualityLevel ao = QualityLevel::High;
  QualityLevel fog = QualityLevel::High;

  bool operator==(const DisplaySetup&) const = default;
};

// The run's copies taken from the settings, with the command line's display choices.
DisplaySetup display_setup_from(const ClientSettings& settings, const DisplayChoices& choices);

// The interface-kit demo ("--ui-demo"): its own interface context and navigation input, and the
// demo's values (menu/ui_demo.hpp).
struct UiDemo {
  ui::UiContext ui;
  menu::MenuInput input;
  menu::UiDemoState state = menu::ui_demo_state_default();
  std::vector<ui::UiQuad> quads{};  // the frame's quads, kept for their storage
  std::vector<ui::UiInputEvent> pass_events{};  // the events of the pass being run (storage kept)
};

// What the after-match feedback is about: the finished match's map, ship and result word.
struct FeedbackContext {
  std::string map;
  std::string ship;
  std::string result;

  bool operator==(const FeedbackContext&) const = default;
};

struct App {
  App();
  ~App();
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;

  // ---- where the run's files are ----
  std::vector<std::string> args;  // the command line, program name first
  std::optional<std::filesystem::path> config_folder;
  std::filesystem::path data_folder;
  std::optional<std::filesystem::path> mods_folder;

  // ---- the parts ----
  std::unique_ptr<GraphicsState> graphics;  // absent until the first resumed event
  std::optional<Game> game;
  menu::Menu menu;
  std::unique_ptr<PlatformServices> platform;
  Pads pads;
  std::set<std::uint64_t> gamepad_ids;  // connected gamepads
  // What opens the menu's links; none opens nothing (the start-up gives the system's).
  std::shared_ptr<ProcessSpawner> link_spawner;
  // What starts the game again for Relaunch; none cannot restart (the start-up gives the system's).
  std::shared_ptr<ProcessSpawner> relaunch_spawner;
  std::unique_ptr<AudioDirector> audio;  // none with "--no-audio": the game plays silent

  // ---- display ----
  DisplaySetup display;

  // ---- the map scene: what the backdrop and the match draw around them ----
  std::string look_map_name;
  std::string applied_map_name;     // empty: the first frame applies `look_map_name`'s scene
  // The map a practice's own server was made with, shown until that server names its map (empty for
  // every other Game): the map is then built once, not the look map first and the practice's after.
  std::string practice_map_name;
  std::optional<MapSky> map_sky;  // the applied map's built sky; none: the default sky
  std::optional<sim::FogDef> map_fog;  // none: no fog
  GradeTable map_grade_lut;
  std::optional<sim::Bounds> map_bounds;  // of the applied map, when it has them
  // The applied map when it is a session's map that did not load: the server is not told it is
  // loaded, and the pilot is told it is missing.
  bool applied_map_missing = false;

  // "--hot-reload": the mesh folders' watch, polled by the frame driver; none without the option.
  std::optional<MeshFolderWatch> mesh_watch;
  double hot_reload_timer = 0.0;
  std::optional<UiDemo> ui_demo;
  ui::UiInputQueue ui_demo_events;  // from the window, press by press, for the next demo frame
  std::optional<std::filesystem::path> pbr_fighter;  // "--pbr-fighter"
  // "--telemetry": every presented frame's timings; dropping the App writes their report.
  FrameStatsHandle frame_stats;

  // ---- the practice start ----
  // The last StartPractice, waiting for the loading card to stand (practice_start.hpp).
  std::optional<menu::action::StartPractice> pending_practice;
  // Turned true by the GPU queue once the work submitted before the card's request is done.
  std::shared_ptr<std::atomic<bool>> gpu_idle_flag;

  // ---- the menu's input ----
  // Window input that came while the menu showed, in order, for the frame's menu step: each press
  // is acted on after the one before it has been, the shell's actions included, and whatever
  // comes after the menu closed goes to the flight keys (menu_frame.hpp).
  WaitingWindowEvents menu_window_events;
  // The key that opened the menu from flight (Escape, L), until it is let go: the window's repeats
  // of a held key are not new presses, and must not close the screen the key opened.
  std::optional<KeyCode> menu_opening_key;

  // ---- the menu's join ----
  std::optional<JoinJob> join_job;
  JoinReturn join_return;  // where a failed join leaves the menu
  JoinConnect join_connect = default_join_connect();
  // The clock the joined sessions' links run on (their time-outs are seconds of it); tests hand in
  // the frame clock they drive.
  SessionClock session_clock = steady_session_clock;

  // ---- frame clock ----
  std::chrono::steady_clock::time_point last_redraw_at;
  std::optional<std::chrono::steady_clock::duration> frame_interval;  // set by the bring-up

  // ---- the frame driver's counters, timers and flags ----
  double status_timer = 0.0;
  std::optional<double> feedback_prompt_timer;  // seconds until the feedback screen opens
  std::uint32_t finished_match_count = 0;
  std::optional<std::pair<std::string, std::uint32_t>> last_result_seen;  // result word, match id
  std::optional<FeedbackContext> feedback_context;
  std::uint32_t map_change_waits = 0;
  bool resume_when_seated = false;
  // "--autopilot": the pilot's own ship flies itself in play as well, not only behind the menu.
  bool autopilot_asked = false;
  bool session_end_seen = false;
  bool capture_requested = false;
  // The last frame drawn while a capture was asked for, until the bug report takes it.
  std::optional<ShotImage> pending_capture;

  // ---- the bug report and feedback jobs ----
  std::optional<PreparedBugReport> prepared_bug_report;
  std::optional<Receiver<DeliveryOutcome>> bug_report_rx;
  std::optional<Receiver<DeliveryOutcome>> feedback_rx;
  ReportJobSetup report_jobs;
  bool cursor_grabbed = false;
  bool window_focused = true;
};

}  // namespace hv::client
