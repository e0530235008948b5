// profile/: what the player keeps between runs — the client's settings, the music settings, the pilot
// profile and the session identity — each read strictly and written whole (temporary file, rename).
//
// The player's client options, stored as `settings.json` with `machine.json` beside it (the twelve
// keys that belong to one machine: multisampling, effect qualities, window mode and geometry, the
// installation's `client_id`).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "hv_client/profile/music_settings.hpp"
#include "hv_json/value.hpp"

namespace hv::client {

enum class QualityLevel : std::uint8_t { Off = 0, Low = 1, High = 2 };

// Addresses in `server` and `recent_servers` are at most this many bytes.
inline constexpr std::size_t kServerAddressMaxBytes = 255;
inline constexpr std::size_t kRecentServersMax = 5;

// What the settings file accepts for `window_size` (each side) and `window_pos` (each coordinate).
inline constexpr std::uint32_t kWindowSideMax = 16384;
inline constexpr std::int32_t kWindowPosLimit = 32768;

using SizePair = std::pair<std::uint32_t, std::uint32_t>;
using PosPair = std::pair<std::int32_t, std::int32_t>;

struct ClientSettings {
  float ui_scale = 1.0f;
  float hud_scale = 1.0f;
  float fov_deg = 80.0f;
  std::uint32_t msaa = 4;
  bool bloom = true;
  QualityLevel shadows = QualityLevel::High;
  QualityLevel ao = QualityLevel::High;
  QualityLevel fog = QualityLevel::High;
  bool lens_flare = true;
  float brightness = 1.0f;
  bool vignette = true;
  bool film_grain = false;
  bool chromatic_aberration = false;
  bool reduce_motion = false;
  bool name_labels = true;
  float audio_master = 1.0f;
  float audio_effects = 1.0f;
  float audio_music = 0.7f;
  float audio_ambience = 0.8f;
  float audio_voice = 1.0f;
  bool announcer_text = true;
  float subtitle_size = 1.0f;
  bool audio_foreground_only = false;
  MusicSettings music;
  std::string server;
  std::vector<std::string> recent_servers;
  std::string registry_url;
  std::string match_service_url;
  // Where the main menu reads its news, and the three addresses its link rows and supporter card
  // open. None is set in a fresh install: the client contacts no host until the player names one.
  std::string news_url;
  std::string site_url;
  std::string community_url;
  std::string supporter_url;
  // The pack service (game-file downloads) and the bug-report service, under the same rule as
  // `news_url`; empty in a fresh install, which the screens show as not set up.
  std::string pack_service_url;
  std::string report_service_url;
  std::string client_id;
  std::optional<std::uint32_t> quick_fight_ping_ceiling_ms = 120;
  bool find_ping_filter = true;
  bool feedback_prompt = true;
  bool borderless = true;
  bool exclusive_fullscreen = false;
  std::optional<SizePair> resolution;
  std::optional<SizePair> window_size;
  std::optional<PosPair> window_pos;

  bool operator==(const ClientSettings&) const = default;
};

// ---- files ----

// Missing files are not errors (the defaults stand in); a failure names the file concerned.
std::expected<ClientSettings, std::string> settings_load(const std::filesystem::path& settings_path);
// Writes `machine.json`, then `settings.json`, each to a sibling ".tmp" file renamed over it, so
// that a crash in the middle of a save never leaves a half-written file.
std::expected<void, std::string> settings_save(const ClientSettings& settings,
                                               const std::filesystem::path& settings_path);
std::filesystem::path machine_settings_path(const std::filesystem::path& settings_path);

// What the start-up uses: the loaded settings, or the defaults with a notice for the player when
// the files could not be loaded. The files that failed are then copied to `settings.json.bad` and
// `machine.json.bad` first, so that the next save (which rewrites both) does not silently lose
// every setting over one bad value. Without a config folder: the defaults, no notice.
struct StartSettings {
  ClientSettings settings;
  std::optional<std::string> notice;
};
StartSettings load_settings_at_start(const std::optional<std::filesystem::path>& settings_path);

struct NoSettingsFile {};
using SettingsFileRead = std::variant<NoSettingsFile, json::Value>;
std::expected<SettingsFileRead, std::string> read_settings_file(const std::filesystem::path& path);
std::expected<void, std::string> write_settings_file(const std::filesystem::path& path, const json::Value& value);

// ---- the document ----

std::expected<ClientSettings, std::string> settings_parse(std::string_view json_text);
// All 43 keys (the files sort them).
json::Value settings_to_json(const ClientSettings& settings);
// Moves the machine keys present in `object` into the returned object.
json::Value split_machine_keys(json::Value& object);

std::expected<double, std::string> check_setting_number(const json::Value& value, std::string_view key, double lo,
                                                        double hi);
std::expected<std::optional<std::pair<double, double>>, std::string> check_setting_pair(const json::Value& value,
                                                                                        std::string_view key,
                                                                                        double lo, double hi);
std::expected<bool, std::string> check_setting_bool(const json::Value& value, std::string_view key);

// ---- edits ----

// Moves the address to the front of `recent_servers` (no repeats, at most five). An address longer
// than 255 bytes is not stored: the next load would refuse the whole file over it.
void remember_recent_server(ClientSettings& settings, std::string_view address);
// Stores the address last joined or typed in `server`, under the same limit.
void set_last_server(ClientSettings& settings, std::string_view address);
void reset_audio_settings(ClientSettings& settings);
void reset_video_settings(ClientSettings& settings);

SizePair default_window_size(const std::optional<SizePair>& stored, const std::optional<SizePair>& monitor);
std::optional<QualityLevel> parse_quality_level(std::string_view text);
std::string_view quality_level_name(QualityLevel level);

}  // namespace hv::client
