// The server configuration: the one record that sets up a match server, its JSON reading and the
// rules a configuration must pass before a server is built from it.
//
// Reading is strict: keys are matched exactly, unknown and repeated keys are refused, a left-out key
// takes its default, and the document may also be a positional array of the values in field order.
// Validation checks a fixed list of rules in a fixed order and reports only the first one broken.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_json/tag.hpp"
#include "hv_sim/defs/loadout_rules.hpp"

namespace hv::server {

// Registration with a server directory.
struct ListingConfig {
  std::string registry_url;  // base address of the directory: "https://..." (or "http://...")
  std::string name;          // 1 to 40 characters, not only blanks

  bool operator==(const ListingConfig&) const = default;
};

// One field per JSON key, in the order of the positional array form. Optional fields are "not set"
// when absent or null. Reals refuse NaN and the infinities where they have a range.
struct ServerConfig {
  std::string bind = "127.0.0.1";             // IPv4 or IPv6 address of the game and query sockets
  uint16_t port = 27015;                      // UDP port of the game socket
  std::optional<uint16_t> query_port;         // not set: port + 1 (any free port when port is 0)
  uint64_t max_players = 2;                   // player seats, 1 to 16
  uint64_t coach_slots = 0;                   // coach seats on top of the player seats, 0 to 4
  std::optional<ListingConfig> listing;       // set: register with a server directory
  double tick_hz = 60.0;                      // simulation ticks per second, 10 to 240
  std::optional<double> interest_radius_m;    // set: snapshots leave out ships farther than this
  uint8_t teams = 0;                          // 0 free-for-all, else 2 to 4 teams
  std::optional<double> ready_up_timeout_s;   // set: the ready-up countdown of the first match
  double idle_kick_s = 120.0;                 // 0 never, else 2 to 86400 seconds
  std::optional<std::string> mode;            // fleet-battle mode definition id (needs 2 teams)
  std::optional<std::string> seat_token;      // secret: opens the reserved seats
  std::optional<std::string> coach_grant_key; // secret: 64 hex digits, checks coach grants
  std::optional<std::string> coach_pupil;     // 32 hex digits: the one pupil of a coaching server
  uint64_t reserved_seats = 1;                // seats held for bearers of seat_token
  double seat_hold_s = 60.0;                  // how long the reserved seats are held, 0 to 3600
  std::optional<double> idle_exit_minutes;    // set: exit after this long with nobody connected
  std::optional<std::string> ratings_file;    // set: ratings are loaded from and saved to this path
  std::optional<std::string> public_addr;     // address players dial (or "gce-metadata")
  std::optional<std::string> netcode_key;     // secret: 64 hex digits, the secured transport's key
  bool allow_unsecure = false;                // allow the unsecured transport on a public address
  std::string ship = "fighter";               // ship class of a join that asks for none
  std::vector<std::string> ship_pool = {"fighter", "bomber"};  // further classes pilots may pick
  std::string map = "arena";                  // the first map
  std::vector<std::string> map_pool;          // the rotation after `map`, at most 16
  double respawn_delay_s = 5.0;
  double spawn_protection_s = 5.0;
  std::optional<bool> launch_sequence;        // not set: decided when the server is built
  uint32_t kills_to_win = 25;
  double match_over_s = 10.0;                 // pause between the end of a match and the next
  std::optional<double> time_limit_s;         // set: a match ends after this long, 30 to 7200
  bool friendly_fire = false;                 // needs teams
  double barge_safe_zone_m = 0.0;             // safe-zone radius around barges, 0 = none
  hv::sim::LoadoutRules loadout;
  std::string bot_mode = "off";               // "off", "fill" or "hold"
  uint64_t bot_count = 0;                     // bots that keep their seats in hold mode
  std::string bot_rank = "lieutenant";        // a bot rank or "mixed"
  std::string mods_dir = "mods";              // empty: no mods folder
  std::string data_dir = "data";

  bool operator==(const ServerConfig&) const = default;
};

const hv::json::RecordSpec& json_record(hv::json::Tag<ListingConfig>);
const hv::json::RecordSpec& json_record(hv::json::Tag<ServerConfig>);

// Every field at its default.
ServerConfig default_server_config();

// Why a configuration was refused: the reader's text (with its position), or the first broken rule.
struct ServerConfigError {
  enum class Kind : uint8_t { Parse, Field };
  Kind kind = Kind::Parse;
  std::string message;    // Parse: the reader's text
  std::string_view key;   // Field: the key, "listing.name" style for listing fields
  std::string_view rule;  // Field: the broken rule

  static ServerConfigError parse(std::string message);
  static ServerConfigError field(std::string_view key, std::string_view rule);
  bool operator==(const ServerConfigError&) const = default;
};

// "could not parse server config: {reader text}" or "server config: field '{key}' {rule}".
std::string fmt_server_config_error(const ServerConfigError& e);

// Reads a whole JSON document into a configuration without validating it; a failure is the
// reader's text ending " at line L column C".
std::expected<ServerConfig, std::string> read_server_config_text(std::string_view text);

// Reads and validates.
std::expected<ServerConfig, ServerConfigError> parse_server_config(std::string_view text);

// The rules, in their fixed order; the first broken one is returned (always Kind::Field).
std::expected<void, ServerConfigError> validate_server_config(const ServerConfig& config);

// 64 hexadecimal digits (either case) to 32 bytes, the first pair giving the first byte. All zeros
// is a result here; refusing it is validation's business.
std::optional<std::array<uint8_t, 32>> parse_hex_key_32(std::string_view text);

// ---- the predicates behind the rules ----

enum class BotMode : uint8_t { Off, Fill, Hold };

// The bot ranks by index: the rank's file name under "bot_ranks" and the title in its callsigns.
struct BotRank {
  std::string_view name;
  std::string_view title;
};
inline constexpr std::array<BotRank, 5> kBotRanks = {{{"cadet", "Cadet"},
                                                      {"ensign", "Ensign"},
                                                      {"lieutenant", "Lieutenant"},
                                                      {"commander", "Commander"},
                                                      {"wing_commander", "Wing Cdr"}}};

// "off", "fill", "hold", exactly.
std::optional<BotMode> parse_bot_mode(std::string_view text);
// "cadet" 0, "ensign" 1, "lieutenant" 2, "commander" 3, "wing_commander" 4; "mixed" is not a rank.
std::optional<uint8_t> parse_bot_rank(std::string_view text);
// Some character is not an ASCII letter, digit, '-' or '_' (false for an empty text).
bool has_non_map_name_char(std::string_view text);
// Some entry is empty or has a character outside map names.
bool has_bad_map_name(std::span<const std::string> names);
// Not 8 to 64 ASCII letters and digits.
bool is_bad_seat_token(std::string_view text);
// Not exactly 64 (32) hexadecimal digits, or all of them '0'.
bool is_bad_hex_64(std::string_view text);
bool is_bad_hex_32(std::string_view text);
// Whether `bind` reaches beyond this machine and its private networks. Private: IPv4 10/8, 127/8,
// 169.254/16, 172.16/12, 192.168/16, and IPv6 ::1. Everything else is public, the wildcard
// addresses 0.0.0.0 and :: included (they listen on every interface). An unparsable text is false.
bool bind_is_public(const ServerConfig& config);

}  // namespace hv::server
