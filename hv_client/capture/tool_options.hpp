// The options of the tool modes: staging a screenshot and the built-in demo shots. A bad value here
// never ends the run: it falls back to the default, sometimes with a log line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/app/options.hpp"

namespace hv::client {

// The menu screen a shot draws over the scene ("--screen"), as the shot's interface layer numbers it,
// with the preview name that picks the screen's sample state (several previews share a screen).
struct ShotMenuScreen {
  std::uint8_t screen = 0;
  bool quick_search = false;
  std::string preview;

  bool operator==(const ShotMenuScreen&) const = default;
};
std::optional<ShotMenuScreen> shot_menu_screen(std::string_view name);

// The arming preview's part choices ("--arm 1,2,0,3", primary first): the pieces that are whole
// numbers 0 to 255 (an optional leading "+", no spaces); exactly four, each one the loadout word can
// carry, or none. A refused part adds its reason to `log_lines`.
std::optional<std::array<std::uint8_t, 4>> read_arm_choice(std::string_view text, std::vector<std::string>& log_lines);

struct ShotStaging {
  std::optional<std::string> screenshot_path;
  double after_s = 6.0;
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  std::optional<sim::Vec3> player_at;  // metres
  double player_yaw_deg = 0.0;
  double turn_deg = 0.0;
  bool scoreboard = false;
  bool callouts = false;
  bool coach_rail = false;
  std::optional<ShotMenuScreen> menu_screen;
  bool lobby = false;                                // "--screen lobby": the live session's lobby
  std::optional<std::array<std::uint8_t, 4>> arm;    // "--arm"
  bool lessons_demo = false;                         // "--lessons-demo": sample lessons on Instruct
  bool sky_only = false;
  std::optional<std::string> spawn_ship;
  std::uint64_t house = 2;
  sim::Vec3 ship_at{-120.0, 10.0, -300.0};  // in the player's frame
  double ship_yaw_rad = -0.5;
  std::optional<sim::Vec3> ship_world;
  bool wreck = false;
  std::optional<sim::Vec3> orbit;  // yaw, pitch (degrees), distance (metres)
  std::optional<std::string> aim_part;
  bool lock_target = false;
  bool free_look = false;
  double look_yaw_deg = 0.0;
  double look_pitch_deg = 0.0;
  std::optional<sim::Vec3> eye_offset;
  PartStatePose part_states;
  std::optional<std::string> pbr_fighter;
};

struct ShotStagingRead {
  ShotStaging staging;
  std::vector<std::string> log_lines;  // the complaints about values that were ignored
};
ShotStagingRead read_shot_staging(ArgList args);

// The built-in demo shots ("--record-demo", "--demo-frames", "--demo-dry" without a script).
struct DemoShotOptions {
  std::optional<std::string> script;
  std::optional<std::string> record_path;
  std::optional<std::string> frames_dir;
  bool dry = false;
  bool open_map = false;
  std::uint32_t width = 2560;
  std::uint32_t height = 1440;
  std::uint32_t fps = 60;
  std::optional<double> fov_deg;                 // 50..120; none leaves the shots' own
  std::optional<std::vector<std::string>> only;  // shot names as written
  bool cpu_encoder = false;
  bool scan = false;
};
DemoShotOptions read_demo_shot_options(ArgList args);

}  // namespace hv::client
