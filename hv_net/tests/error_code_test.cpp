/*
 * Pins the player-facing error registry to a literal copy of its records and checks the helpers
 * that format and parse error codes. The kPublished table is compared record by record, in order,
 * with error_registry(), and each number is looked up again through error_code_entry_by_number.
 * Other tests check that keys and wire codes are unique and well formed, and that unassigned
 * numbers find nothing. Further tests cover the code-line formats and the parsing of code
 * prefixes. They also cover the splitting and remapping of wire codes in refusal and disconnect
 * texts, and the hiding of absolute paths in detail text. The round-trip test ties
 * format_reject_reason, split_wire_code, code_disconnect_reason and parse_error_code_prefix
 * together for every record that has a wire code.
 */
#include "hv_net/error_code.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace hv::net {
namespace error_code_test {
namespace {

// Mirrors ErrorCodeEntry field by field so that a table row can be compared directly with a
// registry entry. The order of the rows is the order in which the registry must return its
// records.
struct Row {
  std::uint16_t number;
  const char* key;
  const char* wire;  // "" when the record has none
  bool transient;
  const char* message;
};

// Every record the game shows players, as published; a change here is a change players see.
const std::vector<Row> kPublished = {
    {1001, "internal", "", false, "The game hit an unexpected problem."},
    {1002, "crashed", "", false, "The game stopped unexpectedly."},
    {3001, "pack_no_network", "", true, "Could not reach the pack server. Check your internet connection."},
    {3002, "pack_timeout", "", true, "The pack server took too long to answer."},
    {3003, "pack_request_refused", "", false, "The pack server did not understand the request."},
    {3004, "pack_server_error", "", true, "The pack server had a problem. Try again in a few minutes."},
    {3005, "pack_unknown", "", false, "The pack server does not know that game file."},
    {3006, "pack_no_link", "", true, "The pack server did not give a download link."},
    {3007, "pack_link_refused", "", true, "The download link was refused or has run out. Try again for a fresh one."},
    {3008, "pack_missing", "", false, "A game file is missing from the download store."},
    {3009, "pack_http", "", true, "The download store answered with an error."},
    {3010, "pack_interrupted", "", true, "The download was interrupted."},
    {3011, "pack_damaged", "", true, "A download arrived damaged and was thrown away."},
    {3012, "pack_too_big", "", false, "A download was larger than expected and was thrown away."},
    {3013, "pack_bad_entry", "", false, "A game file is not recognised by this build."},
    {3014, "pack_disk", "", true, "The game files could not be saved. Check free disk space."},
    {3015, "pack_no_issuer", "", false, "This build cannot download game files."},
    {3016, "pack_tls", "", false, "A secure connection could not be made. Check your PC's clock."},
    {4001, "join_protocol", "HV-E01", false, "Your game and the server are different versions."},
    {4002, "join_build", "HV-E02", false, "Your game is not the same build as the server. Update the game."},
    {4003, "join_full", "HV-E03", true, "The server is full."},
    {4004, "join_seats_held", "HV-E04", true, "The last seats are held for the host."},
    {4005, "join_ship_not_offered", "HV-E05", true, "That ship is not offered on this server."},
    {4006, "join_name_refused", "HV-E06", false, "That callsign cannot be used here."},
    {4007, "join_bad_seat_token", "HV-E07", true, "Your seat is not for this server. Join from the menu."},
    {4010, "join_idle_kick", "HV-E10", true, "You were removed for being idle."},
    {4011, "join_coach_off", "HV-E11", false, "This server has no Instructor seats."},
    {4012, "join_no_pupil", "HV-E12", false, "There is nobody to instruct on this server."},
    {4101, "join_no_answer", "HV-D01", true, "The server did not answer."},
    {4103, "join_refused", "HV-D03", true, "The server did not accept the connection."},
    {4104, "join_lost", "HV-D04", true, "The connection to the server was lost."},
    {4105, "join_bad_address", "", false, "That server address is not valid."},
    {4201, "query_failed", "", true, "The server did not answer the list lookup."},
    {5001, "fleet_invalid_settings", "", false, "Those server settings were not accepted."},
    {5002, "fleet_no_room", "", true, "No room in that region right now."},
    {5003, "fleet_out_of_date", "", false, "Your game is out of date for the match service."},
    {5004, "fleet_rate_limited", "", true, "Too many new servers. Wait a few minutes."},
    {5005, "fleet_daily_limit", "", false, "Server limit reached for today."},
    {5006, "fleet_expired", "", true, "That request expired."},
    {5007, "fleet_unavailable", "", true, "Can't reach the match service."},
    {5008, "fleet_lesson", "", false, "That lesson can't be taken right now."},
    {5009, "fleet_start_timeout", "", true, "The server took too long to start."},
    {5010, "fleet_start_failed", "", true, "The server could not start."},
    {5011, "fleet_closed", "", true, "The server was closed."},
    {5012, "fleet_bad_answer", "", true, "The match service sent an answer the game could not read."},
    {5013, "fleet_server_build_mismatch", "", false, "The server that started runs a different version than your game."},
    {6001, "gpu_no_window", "", false, "The game window could not be opened."},
    {6002, "gpu_no_surface", "", false, "The game could not draw to the window."},
    {6003, "gpu_no_adapter", "", false, "No suitable graphics card was found. Update your graphics driver."},
    {6004, "gpu_no_device", "", false, "The graphics card refused to start. Update your graphics driver."},
    {6005, "gpu_lost", "", false, "The graphics device was lost."},
    {6006, "gpu_out_of_memory", "", false, "The graphics card ran out of memory. Lower the graphics settings."},
    {6101, "model_load", "", false, "A ship or map model could not be loaded."},
    {6102, "texture_load", "", false, "A texture could not be loaded."},
    {6103, "shader_compile", "", false, "A graphics program failed to compile."},
    {7001, "audio_no_device", "", false, "No sound device could be opened. The game will run silent."},
    {7002, "audio_load", "", false, "A sound file could not be loaded."},
    {7003, "audio_list_invalid", "", false, "The sound list is not valid."},
    {7004, "music_load", "", false, "A music track could not be loaded."},
    {8001, "profile_read", "", false, "Your pilot profile could not be read."},
    {8002, "profile_write", "", true, "Your pilot profile could not be saved."},
    {8003, "settings_read", "", false, "Your settings could not be read, so defaults are used."},
    {8004, "settings_write", "", true, "Your settings could not be saved."},
    {8005, "input_profile", "", false, "Your controller settings are not valid."},
    {8101, "ship_def", "", false, "A ship definition is not valid."},
    {8102, "weapon_def", "", false, "A weapon definition is not valid."},
    {8103, "map_def", "", false, "A map definition is not valid."},
    {8104, "data_missing", "", false, "A game data file is missing. Reinstall the game."},
    {8201, "bug_report_failed", "", true, "The bug report could not be sent."},
    {8202, "replay_read", "", false, "That replay could not be read."},
    {8203, "log_write", "", false, "The game log could not be written."},
    {8204, "feedback_failed", "", true, "Your feedback could not be sent."},
    {9001, "server_config_parse", "", false, "The server config could not be parsed."},
    {9002, "server_config_invalid", "", false, "The server config has an invalid value."},
    {9003, "server_bind", "", false, "The server could not start. Check its address, ports and keys."},
    {9004, "server_no_key", "", false, "A secure server needs its key and public address."},
    {9005, "server_data", "", false, "The server could not load its game data."},
    {9006, "server_config_read", "", false, "The server config file could not be read."},
};

// Compares by position, so a record that is inserted or reordered in the registry fails here even
// when its contents match. The size check is an ASSERT so that the index loop never runs past the
// end of the registry.
TEST(ErrorRegistry, HoldsExactlyThePublishedRecordsInNumberOrder) {
  const auto registry = error_registry();
  ASSERT_EQ(registry.size(), kPublished.size());
  for (std::size_t i = 0; i < kPublished.size(); ++i) {
    const Row& row = kPublished[i];
    const ErrorCodeEntry& e = registry[i];
    // Labels every failure in this iteration with the record's key, since the index alone would
    // not say which record differs.
    SCOPED_TRACE(row.key);
    EXPECT_EQ(e.number, row.number);
    EXPECT_EQ(e.key, row.key);
    EXPECT_EQ(e.message, row.message);
    EXPECT_EQ(e.transient, row.transient);
    // An empty wire string in the row means the entry must hold no wire code at all. Any other
    // string must be present in the entry and equal to it.
    if (std::string_view(row.wire).empty()) {
      EXPECT_FALSE(e.wire_code.has_value());
    } else {
      ASSERT_TRUE(e.wire_code.has_value());
      EXPECT_EQ(*e.wire_code, row.wire);
    }
    // Also checks that the by-number lookup reaches the same record, matched by its key.
    const ErrorCodeEntry* found = error_code_entry_by_number(row.number);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->key, row.key);
  }
}

// Each named constant in errors:: must agree with the registry entry of the same number on key,
// message and wire code. The five chosen here come from different number ranges, including the
// first and the last record of the table.
TEST(ErrorRegistry, NamedConstantsAreTheRegistryRecords) {
  const ErrorCodeEntry* named[] = {&errors::internal, &errors::join_full, &errors::join_lost,
                                   &errors::settings_read, &errors::server_config_read};
  for (const ErrorCodeEntry* e : named) {
    const ErrorCodeEntry* in_table = error_code_entry_by_number(e->number);
    ASSERT_NE(in_table, nullptr);
    EXPECT_EQ(in_table->key, e->key);
    EXPECT_EQ(in_table->message, e->message);
    EXPECT_EQ(in_table->wire_code, e->wire_code);
  }
}

// Numbers must have four digits, from 1000 to 9999. A wire code, when present, must be HV-
// followed by one upper-case letter and two digits, as in HV-E03. The size ASSERT stops the test
// before it indexes w[3] to w[5] on a code that is too short.
TEST(ErrorRegistry, KeysAndWireCodesAreUniqueAndWellFormed) {
  std::set<std::string_view> keys, wires;
  for (const auto& e : error_registry()) {
    EXPECT_TRUE(keys.insert(e.key).second) << e.key;
    EXPECT_GE(e.number, 1000) << e.key;
    EXPECT_LE(e.number, 9999) << e.key;
    // Records without a wire code skip the wire checks, so the uniqueness set holds only the codes
    // that are present.
    if (!e.wire_code) continue;
    EXPECT_TRUE(wires.insert(*e.wire_code).second) << *e.wire_code;
    const std::string_view w = *e.wire_code;
    ASSERT_EQ(w.size(), 6u);
    EXPECT_EQ(w.substr(0, 3), "HV-");
    EXPECT_TRUE(w[3] >= 'A' && w[3] <= 'Z');
    // The char is cast to unsigned char because std::isdigit has undefined behaviour for negative
    // char values other than EOF.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(w[4])) && std::isdigit(static_cast<unsigned char>(w[5])));
  }
}

// Each of these numbers must find no record: 4008 and 4009 lie between the assigned 4007 and 4010,
// 4102 lies between 4101 and 4103, 1000 and 9999 are the bounds the shape test allows, and 0 and
// 65535 are the ends of the uint16 range.
TEST(ErrorRegistry, UnassignedNumbersHaveNoRecord) {
  for (std::uint16_t n : {0, 999, 1000, 4008, 4009, 4102, 9999, 65535}) {
    EXPECT_EQ(error_code_entry_by_number(n), nullptr) << n;
  }
}

// The numeric code is HV- followed by the four-digit number. The code line adds ": " and the
// message, and the detail form then appends the detail in parentheses. format_reject_reason joins
// an existing wire code and free text with ": ".
TEST(ErrorCodeLines, CodeLineAndDetailLine) {
  EXPECT_EQ(format_error_code(errors::server_config_read), "HV-9006");
  EXPECT_EQ(format_error_code(errors::internal), "HV-1001");
  EXPECT_EQ(error_code_line(errors::join_full), "HV-4003: The server is full.");
  EXPECT_EQ(error_code_line_with_detail(errors::settings_read, "bad json"),
            "HV-8003: Your settings could not be read, so defaults are used. (bad json)");
  EXPECT_EQ(format_reject_reason("HV-E03", "the server is full (16 of 16)"), "HV-E03: the server is full (16 of 16)");
}

// Exactly four digits must follow an upper-case HV-, and the byte after them must not be a fifth
// digit. Text after the digits is allowed when it starts with a complete character. The number is
// returned even when no record has it.
TEST(ErrorCodeLines, ParsePrefixReadsExactlyFourDigits) {
  struct Case {
    std::string text;
    std::optional<std::uint16_t> want;
  };
  const Case cases[] = {
      {"HV-4003", 4003},
      {"HV-4003: x", 4003},
      {"HV-0042 later", 42},  // read, though no record has it
      {"HV-9006\xC3\xA9", 9006},
      {"HV-403", std::nullopt},
      {"HV-40031", std::nullopt},
      {"HV-E03", std::nullopt},
      {"hv-4003", std::nullopt},
      {"HV-4003\x80", std::nullopt},  // byte 7 in the middle of a character
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error_code_prefix(c.text), c.want) << c.text;
}

// split_wire_code returns the first six bytes when the text starts with HV- and byte six is a
// colon. It checks nothing else about those six bytes. Any space before the colon, or a code
// shorter than six bytes, makes it fail.
TEST(ErrorCodeLines, SplitWireCodeNeedsTheColonAtByteSix) {
  EXPECT_EQ(split_wire_code("HV-E11: no seats"), "HV-E11");
  EXPECT_EQ(split_wire_code("HV-zz!:x"), "HV-zz!");  // the code's characters are not checked
  EXPECT_EQ(split_wire_code("HV-E11 no seats"), std::nullopt);
  EXPECT_EQ(split_wire_code("HV-E1: x"), std::nullopt);
  EXPECT_EQ(split_wire_code("HV-E11 : x"), std::nullopt);
  EXPECT_EQ(split_wire_code("XV-E11: x"), std::nullopt);
  EXPECT_EQ(split_wire_code(""), std::nullopt);
}

// code_disconnect_reason replaces a known wire code at the very start of the text with its
// registry code and keeps everything after the colon as it was. Unlike split_wire_code, it accepts
// whitespace between the code and the colon, including non-ASCII whitespace, and drops it. Unknown
// codes, lower case, a leading space, text that already holds a registry code, and an invalid byte
// before the colon all pass through unchanged.
TEST(ErrorCodeLines, DisconnectReasonMapsWireCodesToRegistryCodes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"HV-E03: The server is full.", "HV-4003: The server is full."},
      {"HV-D04 : gone", "HV-4104: gone"},
      {"HV-E12\xE3\x80\x80:nobody", "HV-4012:nobody"},  // U+3000 before the colon is whitespace too
      {"HV-E01: a: b", "HV-4001: a: b"},
      {"HV-E99: x", "HV-E99: x"},
      {"hv-e03: x", "hv-e03: x"},
      {" HV-E03: x", " HV-E03: x"},
      {"no colon here", "no colon here"},
      {"HV-4003: already coded", "HV-4003: already coded"},
      {"HV-E03\xFF: broken", "HV-E03\xFF: broken"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(code_disconnect_reason(c.in), c.out) << c.in;
}

// For each record with a wire code, a refusal built from that code must split back to the same
// code. It must also remap to the record's own number with the reason kept, and that remapped text
// must parse back to the number, so any record added later is covered too.
TEST(ErrorCodeLines, EveryWireCodeRoundTripsThroughARefusal) {
  for (const auto& e : error_registry()) {
    if (!e.wire_code) continue;
    const std::string refusal = format_reject_reason(*e.wire_code, "why");
    EXPECT_EQ(split_wire_code(refusal), std::string(*e.wire_code));
    EXPECT_EQ(code_disconnect_reason(refusal), format_error_code(e) + ": why");
    EXPECT_EQ(parse_error_code_prefix(code_disconnect_reason(refusal)), e.number);
  }
}

// Absolute Unix, drive-letter and UNC paths become <path>. Relative paths, single-segment roots
// such as /tmp, and text that only looks like a drive stay as they are. The grouped cases below
// pin how far a path reaches beyond its first word through quotes, nearby separators and user
// folders.
TEST(RedactDetailPaths, HidesAbsolutePathsAndKeepsTheRest) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"cannot read /home/pilot/x.json", "cannot read <path>"},
      {"see (C:\\data\\a.txt), then", "see (<path>), then"},
      {"C:\\Program Files\\Game\\a.bin missing", "<path> missing"},
      {"file 'C:\\Program Files\\a.bin' missing", "file '<path>' missing"},
      {"a/b", "a/b"},
      {"/tmp", "/tmp"},
      {"open C:\\Users\\game pilot: denied", "open <path> denied"},
      {"", ""},
      {"   \t ", "   \t "},
      // UNC paths and drive paths with forward slashes.
      {"share \\\\host\\dir\\f.txt gone", "share <path> gone"},
      {"at d:/games/hv.exe.", "at <path>"},
      // Leading whitespace and whitespace runs stay as they were.
      {"  x  /a/b  y", "  x  <path>  y"},
      // A quote closed in the path's own word keeps everything after it.
      {"\"/var/log/x.log\", denied", "\"<path>\", denied"},
      // A quote closed several words later swallows the words between.
      {"`C:\\My Game Files\\deep down\\f.txt` gone", "`<path>` gone"},
      // A quote never closed within eight words: only the core goes.
      {"'/a/b 1 2 3 4 5 6 7 8 9'", "'<path> 1 2 3 4 5 6 7 8 9'"},
      // Unquoted paths run on while a word within the next three holds the separator.
      {"/a/b c d e/f g", "<path> g"},
      {"/a/b c d e f/g h", "<path> c d e f/g h"},
      // ... with the path's separator only.
      {"C:\\a\\b c/d", "<path> c/d"},
      // ... stopping before a word that is a path of its own; that one is hidden on its own.
      {"/a/b /c/d x", "<path> <path> x"},
      // The brackets and quotes that close the last word stay.
      {"[/a/b c/d], next", "[<path>], next"},
      // A user folder takes the rest of the user name up to a word ending in punctuation.
      {"/home/Jo Ann Lee. Try", "<path> Try"},
      {"/Home/ann", "<path>"},
      {"C:\\USERS\\jo smith", "<path>"},
      {"C:\\Users\\jo /etc/x y", "<path> <path> y"},
      // Not a user folder when something follows the core in its word.
      {"C:\\Users\\jo, then", "<path>, then"},
      // Not absolute.
      {"C: drive", "C: drive"},
      {"1:\\x", "1:\\x"},
      {"\\single\\slash", "\\single\\slash"},
      {"()", "()"},
      // Whitespace outside ASCII separates words too.
      {"at\xE3\x80\x80/a/b\xE3\x80\x80ok", "at\xE3\x80\x80<path>\xE3\x80\x80ok"},
      // Broken UTF-8 is copied as it is.
      {"\xFF /a/b \xC3", "\xFF <path> \xC3"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_detail_paths(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace error_code_test
}  // namespace hv::net
