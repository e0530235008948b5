// The registry of every failure a player can see. A record gives the failure a stable key, the
// sentence the player reads, a number shown as "HV-" and four digits (its thousands digit is the
// category), and, for refusals a server sends, a short wire code that the client maps back to the
// number. The numbers and wire codes are what players quote in reports and what older servers
// send: never renumber or reuse one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hv::net {

struct ErrorCodeEntry {
  // snake_case identifier of the failure.
  std::string_view key;
  // The player-facing sentence.
  std::string_view message;
  // "HV-" followed by a letter and two digits; only on refusals a server sends.
  std::optional<std::string_view> wire_code;
  // 1000..9999, unique.
  std::uint16_t number = 0;
  // The failure may pass when the same action is tried again later.
  bool transient = false;
};

// Every record, as a named constant (callers refer to them directly, e.g. `errors::join_full`).
// Categories: 1xxx internal; 3xxx asset-pack downloads; 40xx join refusals sent by a server
// ("HV-E.."); 41xx connection failures ("HV-D.."); 4105 a bad server address; 42xx the server
// query; 5xxx the match service; 60xx the graphics device; 61xx asset loading; 7xxx audio; 80xx
// profile, settings and input files; 81xx data definitions; 82xx bug report, replay, log and
// feedback; 9xxx the dedicated server.
namespace errors {

inline constexpr ErrorCodeEntry internal{"internal",
    "The game hit an unexpected problem.", std::nullopt, 1001, false};
inline constexpr ErrorCodeEntry crashed{"crashed", "The game stopped unexpectedly.", std::nullopt, 1002, false};
inline constexpr ErrorCodeEntry pack_no_network{"pack_no_network",
    "Could not reach the pack server. Check your internet connection.", std::nullopt, 3001, true};
inline constexpr ErrorCodeEntry pack_timeout{"pack_timeout",
    "The pack server took too long to answer.", std::nullopt, 3002, true};
inline constexpr ErrorCodeEntry pack_request_refused{"pack_request_refused",
    "The pack server did not understand the request.", std::nullopt, 3003, false};
inline constexpr ErrorCodeEntry pack_server_error{"pack_server_error",
    "The pack server had a problem. Try again in a few minutes.", std::nullopt, 3004, true};
inline constexpr ErrorCodeEntry pack_unknown{"pack_unknown",
    "The pack server does not know that game file.", std::nullopt, 3005, false};
inline constexpr ErrorCodeEntry pack_no_link{"pack_no_link",
    "The pack server did not give a download link.", std::nullopt, 3006, true};
inline constexpr ErrorCodeEntry pack_link_refused{"pack_link_refused",
    "The download link was refused or has run out. Try again for a fresh one.", std::nullopt, 3007, true};
inline constexpr ErrorCodeEntry pack_missing{"pack_missing",
    "A game file is missing from the download store.", std::nullopt, 3008, false};
inline constexpr ErrorCodeEntry pack_http{"pack_http",
    "The download store answered with an error.", std::nullopt, 3009, true};
inline constexpr ErrorCodeEntry pack_interrupted{"pack_interrupted",
    "The download was interrupted.", std::nullopt, 3010, true};
inline constexpr ErrorCodeEntry pack_damaged{"pack_damaged",
    "A download arrived damaged and was thrown away.", std::nullopt, 3011, true};
inline constexpr ErrorCodeEntry pack_too_big{"pack_too_big",
    "A download was larger than expected and was thrown away.", std::nullopt, 3012, false};
inline constexpr ErrorCodeEntry pack_bad_entry{"pack_bad_entry",
    "A game file is not recognised by this build.", std::nullopt, 3013, false};
inline constexpr ErrorCodeEntry pack_disk{"pack_disk",
    "The game files could not be saved. Check free disk space.", std::nullopt, 3014, true};
inline constexpr ErrorCodeEntry pack_no_issuer{"pack_no_issuer",
    "This build cannot download game files.", std::nullopt, 3015, false};
inline constexpr ErrorCodeEntry pack_tls{"pack_tls",
    "A secure connection could not be made. Check your PC's clock.", std::nullopt, 3016, false};
inline constexpr ErrorCodeEntry join_protocol{"join_protocol",
    "Your game and the server are different versions.", "HV-E01", 4001, false};
inline constexpr ErrorCodeEntry join_build{"join_build",
    "Your game is not the same build as the server. Update the game.", "HV-E02", 4002, false};
inline constexpr ErrorCodeEntry join_full{"join_full", "The server is full.", "HV-E03", 4003, true};
inline constexpr ErrorCodeEntry join_seats_held{"join_seats_held",
    "The last seats are held for the host.", "HV-E04", 4004, true};
inline constexpr ErrorCodeEntry join_ship_not_offered{"join_ship_not_offered",
    "That ship is not offered on this server.", "HV-E05", 4005, true};
inline constexpr ErrorCodeEntry join_name_refused{"join_name_refused",
    "That callsign cannot be used here.", "HV-E06", 4006, false};
inline constexpr ErrorCodeEntry join_bad_seat_token{"join_bad_seat_token",
    "Your seat is not for this server. Join from the menu.", "HV-E07", 4007, true};
inline constexpr ErrorCodeEntry join_idle_kick{"join_idle_kick",
    "You were removed for being idle.", "HV-E10", 4010, true};
inline constexpr ErrorCodeEntry join_coach_off{"join_coach_off",
    "This server has no Instructor seats.", "HV-E11", 4011, false};
inline constexpr ErrorCodeEntry join_no_pupil{"join_no_pupil",
    "There is nobody to instruct on this server.", "HV-E12", 4012, false};
inline constexpr ErrorCodeEntry join_no_answer{"join_no_answer",
    "The server did not answer.", "HV-D01", 4101, true};
inline constexpr ErrorCodeEntry join_refused{"join_refused",
    "The server did not accept the connection.", "HV-D03", 4103, true};
inline constexpr ErrorCodeEntry join_lost{"join_lost",
    "The connection to the server was lost.", "HV-D04", 4104, true};
inline constexpr ErrorCodeEntry join_bad_address{"join_bad_address",
    "That server address is not valid.", std::nullopt, 4105, false};
inline constexpr ErrorCodeEntry query_failed{"query_failed",
    "The server did not answer the list lookup.", std::nullopt, 4201, true};
inline constexpr ErrorCodeEntry fleet_invalid_settings{"fleet_invalid_settings",
    "Those server settings were not accepted.", std::nullopt, 5001, false};
inline constexpr ErrorCodeEntry fleet_no_room{"fleet_no_room",
    "No room in that region right now.", std::nullopt, 5002, true};
inline constexpr ErrorCodeEntry fleet_out_of_date{"fleet_out_of_date",
    "Your game is out of date for the match service.", std::nullopt, 5003, false};
inline constexpr ErrorCodeEntry fleet_rate_limited{"fleet_rate_limited",
    "Too many new servers. Wait a few minutes.", std::nullopt, 5004, true};
inline constexpr ErrorCodeEntry fleet_daily_limit{"fleet_daily_limit",
    "Server limit reached for today.", std::nullopt, 5005, false};
inline constexpr ErrorCodeEntry fleet_expired{"fleet_expired", "That request expired.", std::nullopt, 5006, true};
inline constexpr ErrorCodeEntry fleet_unavailable{"fleet_unavailable",
    "Can't reach the match service.", std::nullopt, 5007, true};
inline constexpr ErrorCodeEntry fleet_lesson{"fleet_lesson",
    "That lesson can't be taken right now.", std::nullopt, 5008, false};
inline constexpr ErrorCodeEntry fleet_start_timeout{"fleet_start_timeout",
    "The server took too long to start.", std::nullopt, 5009, true};
inline constexpr ErrorCodeEntry fleet_start_failed{"fleet_start_failed",
    "The server could not start.", std::nullopt, 5010, true};
inline constexpr ErrorCodeEntry fleet_closed{"fleet_closed", "The server was closed.", std::nullopt, 5011, true};
inline constexpr ErrorCodeEntry fleet_bad_answer{"fleet_bad_answer",
    "The match service sent an answer the game could not read.", std::nullopt, 5012, true};
inline constexpr ErrorCodeEntry fleet_server_build_mismatch{"fleet_server_build_mismatch",
    "The server that started runs a different version than your game.", std::nullopt, 5013, false};
inline constexpr ErrorCodeEntry gpu_no_window{"gpu_no_window",
    "The game window could not be opened.", std::nullopt, 6001, false};
inline constexpr ErrorCodeEntry gpu_no_surface{"gpu_no_surface",
    "The game could not draw to the window.", std::nullopt, 6002, false};
inline constexpr ErrorCodeEntry gpu_no_adapter{"gpu_no_adapter",
    "No suitable graphics card was found. Update your graphics driver.", std::nullopt, 6003, false};
inline constexpr ErrorCodeEntry gpu_no_device{"gpu_no_device",
    "The graphics card refused to start. Update your graphics driver.", std::nullopt, 6004, false};
inline constexpr ErrorCodeEntry gpu_lost{"gpu_lost", "The graphics device was lost.", std::nullopt, 6005, false};
inline constexpr ErrorCodeEntry gpu_out_of_memory{"gpu_out_of_memory",
    "The graphics card ran out of memory. Lower the graphics settings.", std::nullopt, 6006, false};
inline constexpr ErrorCodeEntry model_load{"model_load",
    "A ship or map model could not be loaded.", std::nullopt, 6101, false};
inline constexpr ErrorCodeEntry texture_load{"texture_load",
    "A texture could not be loaded.", std::nullopt, 6102, false};
inline constexpr ErrorCodeEntry shader_compile{"shader_compile",
    "A graphics program failed to compile.", std::nullopt, 6103, false};
inline constexpr ErrorCodeEntry audio_no_device{"audio_no_device",
    "No sound device could be opened. The game will run silent.", std::nullopt, 7001, false};
inline constexpr ErrorCodeEntry audio_load{"audio_load",
    "A sound file could not be loaded.", std::nullopt, 7002, false};
inline constexpr ErrorCodeEntry audio_list_invalid{"audio_list_invalid",
    "The sound list is not valid.", std::nullopt, 7003, false};
inline constexpr ErrorCodeEntry music_load{"music_load",
    "A music track could not be loaded.", std::nullopt, 7004, false};
inline constexpr ErrorCodeEntry profile_read{"profile_read",
    "Your pilot profile could not be read.", std::nullopt, 8001, false};
inline constexpr ErrorCodeEntry profile_write{"profile_write",
    "Your pilot profile could not be saved.", std::nullopt, 8002, true};
inline constexpr ErrorCodeEntry settings_read{"settings_read",
    "Your settings could not be read, so defaults are used.", std::nullopt, 8003, false};
inline constexpr ErrorCodeEntry settings_write{"settings_write",
    "Your settings could not be saved.", std::nullopt, 8004, true};
inline constexpr ErrorCodeEntry input_profile{"input_profile",
    "Your controller settings are not valid.", std::nullopt, 8005, false};
inline constexpr ErrorCodeEntry ship_def{"ship_def", "A ship definition is not valid.", std::nullopt, 8101, false};
inline constexpr ErrorCodeEntry weapon_def{"weapon_def",
    "A weapon definition is not valid.", std::nullopt, 8102, false};
inline constexpr ErrorCodeEntry map_def{"map_def", "A map definition is not valid.", std::nullopt, 8103, false};
inline constexpr ErrorCodeEntry data_missing{"data_missing",
    "A game data file is missing. Reinstall the game.", std::nullopt, 8104, false};
inline constexpr ErrorCodeEntry bug_report_failed{"bug_report_failed",
    "The bug report could not be sent.", std::nullopt, 8201, true};
inline constexpr ErrorCodeEntry replay_read{"replay_read",
    "That replay could not be read.", std::nullopt, 8202, false};
inline constexpr ErrorCodeEntry log_write{"log_write",
    "The game log could not be written.", std::nullopt, 8203, false};
inline constexpr ErrorCodeEntry feedback_failed{"feedback_failed",
    "Your feedback could not be sent.", std::nullopt, 8204, true};
inline constexpr ErrorCodeEntry server_config_parse{"server_config_parse",
    "The server config could not be parsed.", std::nullopt, 9001, false};
inline constexpr ErrorCodeEntry server_config_invalid{"server_config_invalid",
    "The server config has an invalid value.", std::nullopt, 9002, false};
inline constexpr ErrorCodeEntry server_bind{"server_bind",
    "The server could not start. Check its address, ports and keys.", std::nullopt, 9003, false};
inline constexpr ErrorCodeEntry server_no_key{"server_no_key",
    "A secure server needs its key and public address.", std::nullopt, 9004, false};
inline constexpr ErrorCodeEntry server_data{"server_data",
    "The server could not load its game data.", std::nullopt, 9005, false};
inline constexpr ErrorCodeEntry server_config_read{"server_config_read",
    "The server config file could not be read.", std::nullopt, 9006, false};

}  // namespace errors

// Every record in ascending number order.
std::span<const ErrorCodeEntry> error_registry();

// "HV-" and the number in four digits: "HV-4003".
std::string format_error_code(const ErrorCodeEntry& entry);

// "{code}: {message}": "HV-4003: The server is full."
std::string error_code_line(const ErrorCodeEntry& entry);

// "{line} ({detail})". Details that may hold file paths go through redact_detail_paths first.
std::string error_code_line_with_detail(const ErrorCodeEntry& entry, std::string_view detail);

// The record with this number, or none (numbers such as 4008, 4009 and 4102 are not assigned).
const ErrorCodeEntry* error_code_entry_by_number(std::uint16_t number);

// The number of a registry code at the start of a text ("HV-4003" or "HV-4003: ..."), or none.
// Exactly four digits: "HV-40031" and "HV-403" are not codes. Values below 1000 come back as read
// even though no record has them.
std::optional<std::uint16_t> parse_error_code_prefix(std::string_view text);

// A server's refusal text with its leading wire code replaced by the registry code:
// "HV-E03: The server is full." gives "HV-4003: The server is full.". Whitespace between the code
// and the ':' is ignored; a text without a known wire code comes back unchanged.
std::string code_disconnect_reason(std::string_view text);

// "{wire code}: {explanation}", the form of every refusal a match server sends.
std::string format_reject_reason(std::string_view wire_code, std::string_view explanation);

// The first six characters of a refusal text when it begins with "HV-" and its first ':' stands at
// byte 6 ("HV-E11: no seats" gives "HV-E11"), otherwise none. The three characters after "HV-" are
// not checked.
std::optional<std::string> split_wire_code(std::string_view text);

// The text with absolute file paths (drive paths, UNC paths, and "/a/b" forms) replaced by
// "<path>", so that details shown to the player or saved in reports do not carry the user's folder
// names. Paths with spaces are followed over the next words; quoted paths end at their closing
// quote.
std::string redact_detail_paths(std::string_view text);

}  // namespace hv::net
