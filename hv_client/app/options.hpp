// The client's command line. There is no grammar: every option is looked up by name in the whole
// argument list by the start-up step that needs it, so options come in any order, the first
// occurrence wins, and an argument that names no option is ignored. A valued option takes the
// argument right after it, whatever it looks like; one given last counts as absent.
//
// Everything here is pure: readers return values or an `OptionError` that carries the one log line
// and the exit status the start-up ends with.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/camera/look.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {

struct ClientSettings;

// The process arguments in order, the program name first.
using ArgList = std::span<const std::string>;

// A bad option value: the line to log and the status the program exits with.
struct OptionError {
  std::string message;
  int exit_status = 1;

  bool operator==(const OptionError&) const = default;
};

// ---- lookup ----

// The argument after the first one equal to `name`; none when `name` is absent or last.
std::optional<std::string_view> arg_after(ArgList args, std::string_view name);
// Whether a flag is present anywhere, the last argument included.
bool has_flag(ArgList args, std::string_view name);
// The number after `name`; none when the option is absent, last, or not followed by a number.
std::optional<double> option_number(ArgList args, std::string_view name);

// ---- value forms ----

// An unsigned decimal count with an optional leading "+"; none for anything else or an overflow.
std::optional<std::uint32_t> parse_count(std::string_view text);
std::optional<std::uint64_t> parse_count64(std::string_view text);
// A decimal number (optional sign, fraction, exponent; "inf", "infinity", "nan" in any case).
// Magnitudes past the double range read as infinity or zero, as the standard reader gives them.
std::optional<double> parse_number(std::string_view text);
// The pieces of a comma list, as written.
std::vector<std::string_view> comma_pieces(std::string_view text);
// The numbers of a comma list; pieces are trimmed, and empty or non-number pieces are skipped.
std::vector<double> parse_number_list(std::string_view text);
// As a number list, each piece a count 0..255.
std::vector<std::uint8_t> parse_pip_list(std::string_view text);
// The first three numbers of a number list that holds at least three.
std::optional<sim::Vec3> parse_three_numbers(std::string_view text);

// "1920x1080" split at the first "x"; each half is a count or none. None without an "x".
struct SizeHalves {
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
};
std::optional<SizeHalves> parse_size(std::string_view text);

// ---- the ship's moving parts, for a staged shot ("--part-state") ----

struct PartStatePose {
  float pitch = 0.0f;
  float roll = 0.0f;
  float yaw = 0.0f;
  float brake = 0.0f;
  float canopy = 0.0f;
  float wing_fold = 0.0f;
  float gear = 0.0f;
  float missile_bay = 0.0f;
  float chaff = 0.0f;
  bool drift = false;

  bool operator==(const PartStatePose&) const = default;
};

// Reads "NAME=VALUE,NAME=VALUE"; the first bad piece ends the reading with its message.
std::expected<PartStatePose, std::string> parse_part_states(std::string_view text);


// ---- the options that end the run on a bad value ----

// "--msaa", "--bloom", "--flare", "--fog", "--ao", "--shadows" and "--registry" replace values in
// the run's copy of the settings. On an error the settings are left as they were.
std::expected<void, OptionError> apply_settings_options(ArgList args, ClientSettings& settings);

enum class PresentChoice : std::uint8_t { Fifo, Mailbox, Immediate, Auto };

// The frame-rate cap: not given (the graphics bring-up chooses), "off", or a rate.
enum class FpsCapKind : std::uint8_t { NotGiven, Off, Rate };

// "--present", "--latency" and "--fps-cap": display choices the application holds.
struct DisplayChoices {
  PresentChoice present = PresentChoice::Mailbox;
  std::uint32_t latency = 1;  // frames queued ahead of the display
  FpsCapKind fps_cap = FpsCapKind::NotGiven;
  double fps_cap_hz = 0.0;  // with FpsCapKind::Rate: at least 20

  bool operator==(const DisplayChoices&) const = default;
};
std::expected<DisplayChoices, OptionError> read_display_choices(ArgList args);

// "--power", "--eject-at", "--eject-ship", "--kill-feed-demo", "--camera" and "--fov": applied to
// the Game as it is built. Absent options leave the Game's defaults; the field of view defaults to
// the setting.
struct MatchStartOptions {
  std::optional<std::array<std::uint8_t, 3>> power;  // weapons, shields, engines
  std::optional<double> eject_at_s;
  std::optional<std::uint64_t> eject_ship;
  bool kill_feed_demo = false;  // the kill feed starts with sample entries
  std::optional<CameraMode> camera;
  double fov_deg = 80.0;  // vertical, 50..120 when given
};
std::expected<MatchStartOptions, OptionError> read_match_start_options(ArgList args, double settings_fov_deg);
// The same without "--fov": the start-up applies these to the Game before the settings are loaded,
// and the field of view after (`fov_deg` is left at its default).
std::expected<MatchStartOptions, OptionError> read_game_options(ArgList args);
// "--fov": `settings_fov_deg` when absent, else the number held to 50..120.
std::expected<double, OptionError> read_fov_option(ArgList args, double settings_fov_deg);

// The line every failed start of the Game is logged with.
OptionError could_not_load_game_data(std::string_view detail);
// "--bots" for a local match: none when absent (the configuration decides).
std::expected<std::optional<std::uint64_t>, OptionError> read_bots_option(ArgList args);

// The names "--screen" takes, with the menu screen a screenshot draws for each (several previews share
// a screen). "lobby" draws none: it is the live session's lobby, and it presets no ship on a join.
struct ScreenOptionName {
  std::string_view name;
  std::optional<std::uint8_t> screen;
};
std::span<const ScreenOptionName> screen_option_names();
// "--screen" with a name that is not one of these ends the run: "--screen takes main, find, ... or
// hangar, not '{}'" (a shot that drew nothing without a word left the user guessing).
std::expected<void, OptionError> check_screen_option(ArgList args);

// The server to join: "--connect", else "--join" when "--connect" is absent or has no value.
std::optional<std::string_view> connect_target(ArgList args);
// Whether the run starts without showing the menu. The valued ones count by presence alone, so a
// "--connect" without its value still keeps the menu hidden.
bool is_direct_start(ArgList args);
// "--screen lobby": a direct connect or local match presets no ship.
bool lobby_flag(ArgList args);

}  // namespace hv::client
