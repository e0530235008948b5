// The match server core's state: one match on one map with its seated clients, the world they fly
// in, the map rotation, the match flow counters, the bots, the ratings table, the word filter, the
// coaching set-up and the seat reservation. Both hosts own exactly one: the dedicated server and
// the game's local-match host. It has no thread of its own and no locks; every operation runs on
// the host's game thread.
//
// `match_server_new` is the only way to build one from a configuration. The operations on a built
// server live beside this file: joins (joins.hpp), spawning and seat removal (spawning.hpp), client
// requests (requests.hpp), chat (chat.hpp) and the tick (tick.hpp, with the match flow in
// match_flow.hpp and the snapshot's ship records in ship_entries.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "hv_net/input_sample.hpp"
#include "hv_net/pilot_id.hpp"
#include "hv_rating/ratings.hpp"
#include "hv_server/bots.hpp"
#include "hv_server/config.hpp"
#include "hv_server/interest.hpp"
#include "hv_server/wordfilter.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/loadout_rules.hpp"
#include "hv_sim/defs/mode.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/world/fleet.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::server {

inline constexpr double kNever = -std::numeric_limits<double>::infinity();
// A seat keeps this many accepted input samples for the tick.
inline constexpr size_t kInputHistoryMax = 8;
// A chat budget holds at most this many lines; a new seat starts full.
inline constexpr double kChatBurstLines = 4.0;

// One seated client, person or bot.
struct ClientEntry {
  std::optional<double> chat_warned_at_s;  // clock of the last "too fast" notice
  double chat_tokens = kChatBurstLines;
  double chat_refill_s = 0.0;              // clock of the last budget refill
  std::deque<hv::net::InputSample> input_history;  // oldest first, at most kInputHistoryMax
  std::string callsign;
  std::optional<std::string> requested_ship;  // taken at the next barge swap or spawn
  std::optional<std::string> pilot_id;        // ratings key; none for bots and local joins
  hv::sim::ControlInput controls{.throttle = 1.0};  // what the tick applies to the ship
  uint8_t controls_power = 0;                       // the power byte that goes with `controls`
  std::optional<hv::sim::ControlInput> latest_controls;  // of the newest accepted sample
  bool latest_fire = false;     // the first sample flag of the newest accepted sample
  uint8_t latest_power = 0;     // the power byte of the newest accepted sample
  uint64_t ship = 0;
  double last_change_s = kNever;       // last loadout attempt that passed the time check, or ship change
  double last_ship_change_s = kNever;  // last ship change
  uint32_t last_input_seq = 0;
  uint32_t acked_input_seq = 0;
  std::array<uint8_t, 4> part_choices{};  // primary, missile, shield, engine
  uint16_t rtt_ms = 0;
  bool input_primed = false;
  bool has_input_seq = false;
  bool ready = false;
  uint8_t team = 0;
};

// A capital ship placed from one of the map's capital spawns.
struct PlacedCapital {
  uint64_t ship = 0;
  hv::sim::CapitalSpawn spawn;
};

// A seated coach (the dedicated server seats them); its chat budget works as a client's.
struct CoachingRecord {
  std::optional<double> chat_warned_at_s;
  double chat_tokens = kChatBurstLines;
  double chat_refill_s = 0.0;
  std::string callsign;
  uint64_t pupil = 0;
  double last_callout_s = kNever;
};

// Who first held the seat token on a coaching server without a configured pupil.
struct HolderUnset {
  bool operator==(const HolderUnset&) const = default;
};
struct HolderWithoutPilotId {
  bool operator==(const HolderWithoutPilotId&) const = default;
};
using SeatHolderId = std::variant<HolderUnset, HolderWithoutPilotId, std::string>;

// A map of the rotation with the name it was loaded by.
struct RotationMap {
  std::string file_name;
  hv::sim::MapDef def;
};

struct MatchServer {
  hv::rating::Ratings ratings;
  std::optional<hv::net::CoachGrantChecker> coach_grants;  // present: a coaching server
  std::map<uint64_t, CoachingRecord> coaching;
  std::vector<uint64_t> rating_cards_due;
  hv::sim::SimWorld world;
  hv::sim::Catalog catalog;
  std::vector<std::string> ship_classes;  // sorted
  std::vector<std::string> weapon_ids;    // sorted
  std::string default_ship;
  std::vector<std::string> ship_pool;  // never empty, default ship first
  hv::sim::MapDef map;
  // The name `map` was loaded by (its file name in maps/). Clients load maps by that name, so it is
  // what the welcome and every map change carry; the map's own `name` is free text for people.
  std::string map_file;
  std::map<uint64_t, ClientEntry> clients;
  // Per ship slot, one element per ship of the world.
  std::vector<std::optional<double>> respawn_timers;
  std::vector<std::optional<double>> bounds_timers;
  std::vector<bool> retired_ships;
  std::vector<uint32_t> ship_kills;
  std::vector<uint32_t> ship_deaths;
  std::vector<uint32_t> team_kills;  // team n at n - 1
  std::string server_name;
  std::string mode_name;
  std::optional<std::string> seat_token;
  SeatHolderId seat_holder_id;
  std::vector<uint32_t> previous_projectile_ids;
  std::deque<std::pair<uint64_t, uint32_t>> removed_projectile_log;  // (tick, projectile id)
  std::unique_ptr<InterestFilter> interest = std::make_unique<AllInterest>();
  std::optional<hv::sim::FleetBattle> fleet_battle;
  std::optional<hv::sim::ModeDef> mode_def;
  std::vector<PlacedCapital> barges;
  WordFilter word_filter;
  std::vector<BotRecord> bots;
  hv::sim::LoadoutRules loadout_rules;
  std::vector<RotationMap> map_rotation;  // empty with a single map
  std::vector<uint64_t> map_change_notices;
  std::vector<uint64_t> removed_clients;
  std::set<uint64_t> map_loaded;
  std::optional<BotSettings> bot_settings;
  uint64_t coach_slots = 0;
  std::optional<uint64_t> winner_ship;
  std::optional<double> ready_up_timeout_s;
  std::optional<double> ready_countdown;
  std::optional<uint64_t> seat_holder;
  std::optional<double> time_limit_s;
  uint64_t tick_count = 0;
  double tick_hz = 60.0;
  double match_over_s = 0.0;
  double respawn_delay_s = 0.0;
  double spawn_protection_s = 0.0;
  uint32_t kills_to_win = 0;
  uint64_t max_players = 0;
  double match_over_timer = 0.0;
  uint64_t roster_version = 0;
  uint64_t reserved_seats_left = 0;
  double seat_hold_left_s = 0.0;
  double clock_s = 0.0;
  double match_time_s = 0.0;
  double barge_safe_zone_m = 0.0;
  uint64_t bots_seated = 0;
  uint64_t rotation_index = 0;
  double phase_timer_s = 0.0;
  uint32_t coached_match_number = 0;
  uint32_t rated_match_number = 0;
  uint32_t match_number = 1;
  uint8_t phase = 0;  // 0 playing, 2 waiting for clients to load a new map, 3 start countdown
  std::optional<std::array<uint8_t, 16>> coach_pupil;
  bool launch_sequence = false;
  bool match_over = false;
  uint8_t team_count = 0;  // 0 free-for-all
  uint8_t winning_team = 0;
};

// Builds a server from a configuration (read only; the values needed are copied). A failure is one
// line of text; nothing is written anywhere and nothing built is kept.
std::expected<MatchServer, std::string> match_server_new(const ServerConfig& config);

// Why a server could not be built, for a host that tells its operator what to mend: the game data
// (a definition, map, mode, blocklist or bot rank file missing or broken) or anything else (the
// configuration's values, the ratings file).
struct MatchServerError {
  enum class Kind : uint8_t { data, other };
  Kind kind = Kind::other;
  std::string text;  // as match_server_new gives it
};
std::expected<MatchServer, MatchServerError> build_match_server_from_config(const ServerConfig& config);

// Releases everything the server owns, in the order of its fields. Ratings are not saved here.
void drop_match_server_state(MatchServer& server);

// ---- the steps of construction (used by match_server_new unless a comment says otherwise) ----

// The configured default ship followed by every pool entry that differs from it, in order.
std::vector<std::string> build_ship_list(const std::string& ship, const std::vector<std::string>& ship_pool);

// A server on `map` (loaded by the name `map_file`) with nothing seated, `ship` its default ship and only ship.
struct MatchTiming {
  double match_over_s = 0.0;
  double respawn_delay_s = 0.0;
  double spawn_protection_s = 0.0;
  uint32_t kills_to_win = 0;
};
std::expected<MatchServer, std::string> build_match_server(const hv::sim::Catalog& catalog, const std::string& ship,
                                                           double tick_hz, const MatchTiming& timing,
                                                           hv::sim::MapDef map, std::string map_file,
                                                           uint64_t max_players);

// Replaces the world's map-derived parts (obstacles, well, wreck, habitat, pylon beams, crack,
// cover) with those of `map`; nothing else of the world changes. Also used at a match start on
// the next map.
void install_map_geometry(hv::sim::SimWorld& world, const hv::sim::MapDef& map);

std::expected<void, std::string> set_ship_pool(MatchServer& server, std::vector<std::string> pool);
std::expected<std::vector<RotationMap>, std::string> load_rotation_maps(
    const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& mods_dir,
    const std::vector<std::string>& names);
// The rotation goes on from the entry loaded by the current map's name (the first when none is).
void set_map_rotation(MatchServer& server, std::vector<RotationMap> maps);
void set_ratings(MatchServer& server, hv::rating::Ratings ratings);
void set_interest_filter(MatchServer& server, std::unique_ptr<InterestFilter> filter);
void set_team_count(MatchServer& server, uint8_t team_count);
void set_loadout_rules(MatchServer& server, const hv::sim::LoadoutRules& rules);
void install_coach_grant_key(MatchServer& server, const std::array<uint8_t, 32>& key, uint64_t now_s);
std::expected<void, std::string> apply_mode(MatchServer& server, const hv::sim::ModeDef& mode_def);
std::expected<void, std::string> place_server_capitals(MatchServer& server);
void set_server_names(MatchServer& server, std::string server_name, std::string mode_name);
void set_word_filter(MatchServer& server, WordFilter filter);
void set_bot_settings(MatchServer& server, std::optional<BotSettings> settings);

// Appends the per-ship list entries of one new ship (not waiting, inside, not retired, no score).
void append_ship_lists(MatchServer& server);
// Whether ship slot n is one of the placed capitals.
bool is_barge(const MatchServer& server, uint64_t n);
// A slot beyond the list counts as not retired.
bool is_retired(const MatchServer& server, uint64_t n);

}  // namespace hv::server
