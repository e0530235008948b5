// The music player's settings as the client settings hold them under `music`: a playlist per
// context (menu, flight, idle), per-track level trims, the crossfade and the resume point.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hv_json/value.hpp"

namespace hv::client {

enum class MusicContext : std::uint8_t { Menu = 0, Flight = 1, Idle = 2 };
enum class PlaylistMode : std::uint8_t { InOrder = 0, Shuffle = 1, RepeatOne = 2 };

// Track names in settings are at most this many bytes.
inline constexpr std::size_t kMusicNameMaxBytes = 64;

struct MusicList {
  std::vector<std::string> order;  // the pilot's order of the context's tracks
  std::vector<std::string> off;    // built-in tracks switched off
  std::vector<std::string> on;     // other tracks switched on
  std::optional<std::string> first;
  std::uint32_t gap_s = 0;  // at most 600
  PlaylistMode mode = PlaylistMode::InOrder;
  bool operator==(const MusicList&) const = default;
};

// A context's list as a fresh settings file has it (the gap differs per context).
MusicList default_music_list(MusicContext context);

struct MusicSettings {
  std::array<MusicList, 3> lists{default_music_list(MusicContext::Menu), default_music_list(MusicContext::Flight),
                                 default_music_list(MusicContext::Idle)};
  std::optional<std::string> resume_track;
  std::uint32_t resume_s = 0;  // meaningful only with resume_track
  std::map<std::string, std::int32_t> trim_db;  // -24..12, never 0
  std::uint32_t crossfade_s = 0;  // at most 30
  bool resume = true;
  bool operator==(const MusicSettings&) const = default;
};

// The `music` member of the settings; members left out keep their defaults. Failures read
// "settings: `music` ..." and name the first broken rule in byte order of the keys.
std::expected<MusicSettings, std::string> parse_music_settings(const json::Value& value);
// Every field, keys in byte order.
json::Value music_settings_to_json(const MusicSettings& music);

}  // namespace hv::client
