// The match creator's settings: the server a pilot describes on the creator screen, the map rotation
// chosen among the maps the match service offers, and the settings object the create request
// carries. The settings live as long as the menu and are never saved.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/services/match_service.hpp"

namespace hv::menu {

struct CreatorSettings {
  std::string name;                   // as typed, at most kCreatorNameChars characters
  uint32_t region = 0;                // 0 automatic (nearest), 1 UK, 2 US
  std::vector<uint32_t> map_order;    // the rotation's order, indices into the offered maps
  std::vector<bool> map_in_rotation;  // by map index; a map past the end counts as in rotation
  float kills_to_win = 25.0f;         // whole numbers, 5 to 100 in steps of 5
  float max_players = 8.0f;           // 2 to the service's bound
  float respawn_delay_s = 5.0f;       // 0 to 60
  uint32_t teams = 0;                 // 0 free for all, else 2 to 4 teams
  uint32_t time_limit_min = 0;        // 0 none, else up to 120 in steps of 5
  uint32_t bot_mode = 0;              // 0 off, 1 fill empty seats, 2 hold seats
  uint32_t bot_count = 1;             // bots held in hold mode
  uint32_t bot_rank = 2;              // index into bot_rank_table
  uint32_t barge_safe_zone_m = 0;     // two teams only; 0 to 2000 in steps of 250
  bool friendly_fire = false;         // teams only
  bool visibility_public = false;
};

// The last failed attempt to start a server, kept for the failure view: the player's text, the
// progress the attempt had reached and how long the server had been starting.
struct CreatorFailure {
  std::string text;
  std::optional<client::CreateProgress> last_progress;
  uint64_t elapsed_s = 0;
};

inline constexpr size_t kCreatorNameChars = 24;
// Players when the service does not say how many a server may seat.
inline constexpr uint32_t kCreatorPlayersUnbounded = 16;

// The pilot's order first (indices below `count`, each at its first place), then every other map
// in ascending order: always an ordering of all `count` maps.
std::vector<uint32_t> valid_map_pool_indices(std::span<const uint32_t> order, size_t count);
// The names of the ordered maps that are in rotation (a map without a flag is).
std::vector<std::string> map_pool_names(std::span<const uint32_t> ordered, const std::vector<bool>& in_rotation,
                                        std::span<const std::string> names);
// The rotation the server gets: only when the service offers at least two maps; else empty.
std::vector<std::string> creator_map_pool(const CreatorSettings& settings, const std::optional<client::Options>& options);

// A form number as the server takes it: truncated, NaN and negatives 0, saturating at the top.
uint32_t creator_whole_number(float value);
// "uk", "us", or none for the nearest region.
std::optional<std::string> creator_region_code(uint32_t region);
// The most pilots the form allows: 16 without an offer, else the offer but at least 2.
uint32_t creator_player_bound(const std::optional<client::Options>& options);
// The most bots held seats leave room for: one seat stays for a pilot, but one bot at least.
uint32_t creator_bots_held_bound(float max_players);

// The settings object of the create request (compact JSON; keys in the server configuration's
// spelling). The rotation goes as "map_pool" only when it holds two maps or more.
std::string creator_settings_object(const CreatorSettings& settings, std::string_view name,
                                    std::span<const std::string> pool);

// The waiting line's number (1 to 24) at `ui_time_s` seconds of interface time: it changes every
// 8 s, the first two lines only ever show in the first 16 s.
uint32_t creator_quip_number(double ui_time_s);

}  // namespace hv::menu
