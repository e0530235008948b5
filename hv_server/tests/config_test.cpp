// The server configuration: its defaults, the strict reading of its JSON text (exact reader texts
// with positions), every validation rule with its text and its place in the order, the
// public-address rules and the hex keys.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "hv_json/record.hpp"
#include "hv_server/config.hpp"

namespace hv::server {
namespace config_test {
namespace {

// "ok", or the display text of the refusal.
std::string outcome(std::string_view json) {
  // parse_server_config reads and then validates. A refusal from either step is turned into its
  // display text.
  const auto r = parse_server_config(json);
  return r ? std::string("ok") : fmt_server_config_error(r.error());
}

// Wraps the given number of copies of piece in double quotes, ready to splice into JSON text.
std::string quoted_repeat(std::string_view piece, int times) {
  std::string s = "\"";
  for (int k = 0; k < times; ++k) s += piece;
  return s + "\"";
}

// Sixty-four hex digits, a well-formed value for coach_grant_key or netcode_key.
const std::string kKeyA = quoted_repeat("a", 64);
// Sixty-four zero digits. This is valid hex text, yet the validation rules refuse it as a key,
// while parse_hex_key_32 accepts it.
const std::string kZeroKey = quoted_repeat("0", 64);
// Thirty-two hex digits in mixed case, the form that coach_pupil needs.
const std::string kPilot = "\"0123456789abcdef0123456789ABCDEF\"";

// The 40 keys in declaration order, written out here so that a reordered field table shows up.
constexpr std::string_view kAllKeys =
    "`bind`, `port`, `query_port`, `max_players`, `coach_slots`, `listing`, `tick_hz`, "
    "`interest_radius_m`, `teams`, `ready_up_timeout_s`, `idle_kick_s`, `mode`, `seat_token`, "
    "`coach_grant_key`, `coach_pupil`, `reserved_seats`, `seat_hold_s`, `idle_exit_minutes`, "
    "`ratings_file`, `public_addr`, `netcode_key`, `allow_unsecure`, `ship`, `ship_pool`, `map`, "
    "`map_pool`, `respawn_delay_s`, `spawn_protection_s`, `launch_sequence`, `kills_to_win`, "
    "`match_over_s`, `time_limit_s`, `friendly_fire`, `barge_safe_zone_m`, `loadout`, `bot_mode`, "
    "`bot_count`, `bot_rank`, `mods_dir`, `data_dir`";

TEST(ServerConfig, DefaultsAreTheDocumentedValuesAndPassValidation) {
  const ServerConfig d = default_server_config();
  // The compact writer leaves out every unset optional, so the text lists only the fields that
  // carry a value.
  EXPECT_EQ(hv::json::write_compact(d),
            R"({"bind":"127.0.0.1","port":27015,"max_players":2,"coach_slots":0,"tick_hz":60.0,)"
            R"("teams":0,"idle_kick_s":120.0,"reserved_seats":1,"seat_hold_s":60.0,)"
            R"("allow_unsecure":false,"ship":"fighter","ship_pool":["fighter","bomber"],"map":"arena",)"
            R"("map_pool":[],"respawn_delay_s":5.0,"spawn_protection_s":5.0,"kills_to_win":25,)"
            R"("match_over_s":10.0,"friendly_fire":false,"barge_safe_zone_m":0.0,)"
            R"("loadout":{"enabled":true,"locked":{},"disallow":[],"deck_swap":true,"respawn_swap":true},)"
            R"("bot_mode":"off","bot_count":0,"bot_rank":"lieutenant","mods_dir":"mods","data_dir":"data"})");
  EXPECT_FALSE(d.query_port || d.listing || d.interest_radius_m || d.ready_up_timeout_s || d.mode ||
               d.seat_token || d.coach_grant_key || d.coach_pupil || d.idle_exit_minutes ||
               d.ratings_file || d.public_addr || d.netcode_key || d.launch_sequence || d.time_limit_s);
  // The defaults pass every validation rule.
  EXPECT_TRUE(validate_server_config(d).has_value());

  // An empty object, an empty array, an object padded with whitespace and an explicit null for an
  // optional all read back as exactly the defaults.
  for (std::string_view text : {"{}", "[]", " \t\r\n{ }\n\n", "{\"launch_sequence\":null}"}) {
    const auto r = parse_server_config(text);
    ASSERT_TRUE(r.has_value()) << text << ": " << fmt_server_config_error(r.error());
    EXPECT_EQ(*r, d) << text;
  }
}

TEST(ServerConfig, WrittenConfigReadsBackEqual) {
  ServerConfig c;
  // Every field is moved off its default while staying within the rules, so a field that the
  // writer or the reader drops shows up as a mismatch.
  c.bind = "0.0.0.0";
  c.port = 0;
  c.query_port = 4000;
  c.max_players = 10;
  c.coach_slots = 2;
  // The name holds quotes and a non-ASCII character, which exercises string escaping in both
  // directions.
  c.listing = ListingConfig{"https://list.example", "Friday \"night\" ☄"};
  c.tick_hz = 30.5;
  c.interest_radius_m = 5000.0;
  c.teams = 2;
  c.ready_up_timeout_s = 90.0;
  c.idle_kick_s = 0.0;
  c.mode = "fleet_battle";
  c.seat_token = "Token1234";
  c.coach_grant_key = std::string(64, 'b');
  c.coach_pupil = std::string(32, 'c');
  c.reserved_seats = 3;
  c.seat_hold_s = 0.25;
  c.idle_exit_minutes = 15.0;
  c.ratings_file = "ratings.json";
  // A public_addr needs netcode_key, and that key is set below, as is allow_unsecure.
  c.public_addr = "203.0.113.5:27015";
  c.netcode_key = std::string(64, 'D');
  c.allow_unsecure = true;
  c.ship = "bomber";
  c.ship_pool = {"bomber", "lancer"};
  c.map = "belt-2";
  c.map_pool = {"ring_a", "ring-b"};
  c.launch_sequence = false;
  c.kills_to_win = 7;
  c.time_limit_s = 600.0;
  c.friendly_fire = true;
  c.barge_safe_zone_m = 350.0;
  c.loadout.enabled = false;
  c.loadout.locked = {{"engine", "ion"}, {"shield", "aegis"}};
  c.loadout.disallow = {"rail"};
  c.loadout.respawn_swap = false;
  c.bot_mode = "hold";
  c.bot_count = 4;
  c.bot_rank = "mixed";
  // An empty mods_dir passes validation.
  c.mods_dir = "";
  c.data_dir = "/srv/data";
  // parse_server_config also validates, so the config must pass validation before its round trip
  // can succeed.
  ASSERT_TRUE(validate_server_config(c).has_value()) << fmt_server_config_error(validate_server_config(c).error());
  // Both the pretty and the compact text must read back equal.
  for (const std::string& text : {hv::json::write_pretty(c), hv::json::write_compact(c)}) {
    const auto back = parse_server_config(text);
    ASSERT_TRUE(back.has_value()) << fmt_server_config_error(back.error());
    EXPECT_EQ(*back, c);
  }
}

// ---- reading ----

struct ReadCase {
  std::string json;
  std::string error;  // the reader's whole text
};

TEST(ServerConfigReading, RefusesWithTheReadersTextAndPosition) {
  // Positions are the 1-based column of the last character read: in the port case 70000, the five
  // digits end at column 13, and empty input reports column 0. The reader echoes parsed numbers
  // rather than their text, so 1e3 comes back as 1000.0. An unknown key lists all 40 keys in
  // order, so kAllKeys must track the field table. A repeated field is refused even when its first
  // value was null. For nested records, a short array is refused by its length and a long one by
  // trailing characters.
  const std::vector<ReadCase> cases = {
      {R"({"Bind":"0.0.0.0"})", "unknown field `Bind`, expected one of " + std::string(kAllKeys) + " at line 1 column 7"},
      {R"({"comment":"x"})", "unknown field `comment`, expected one of " + std::string(kAllKeys) + " at line 1 column 10"},
      {R"({"port":27015.0})", "invalid type: floating point `27015.0`, expected u16 at line 1 column 15"},
      {R"({"port":70000})", "invalid value: integer `70000`, expected u16 at line 1 column 13"},
      {R"({"port":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 10"},
      {R"({"port":null})", "invalid type: null, expected u16 at line 1 column 12"},
      {R"({"query_port":1e3})", "invalid type: floating point `1000.0`, expected u16 at line 1 column 17"},
      {R"({"max_players":2.5})", "invalid type: floating point `2.5`, expected usize at line 1 column 18"},
      {R"({"coach_slots":-3})", "invalid value: integer `-3`, expected usize at line 1 column 17"},
      {R"({"reserved_seats":"1"})", "invalid type: string \"1\", expected usize at line 1 column 21"},
      {R"({"bot_count":true})", "invalid type: boolean `true`, expected usize at line 1 column 17"},
      {R"({"teams":256})", "invalid value: integer `256`, expected u8 at line 1 column 12"},
      {R"({"kills_to_win":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected u32 at line 1 column 36"},
      {R"({"max_players":-0.0})", "invalid type: floating point `-0.0`, expected usize at line 1 column 19"},
      {R"({"kills_to_win":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 26"},
      {R"({"tick_hz":"60"})", "invalid type: string \"60\", expected f64 at line 1 column 15"},
      {R"({"time_limit_s":[]})", "invalid type: sequence, expected f64 at line 1 column 16"},
      {R"({"bind":1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"({"allow_unsecure":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 23"},
      {R"({"ship_pool":"fighter"})", "invalid type: string \"fighter\", expected a sequence at line 1 column 22"},
      {R"({"map_pool":[1]})", "invalid type: integer `1`, expected a string at line 1 column 14"},
      {R"({"port":1,"port":2})", "duplicate field `port` at line 1 column 16"},
      {R"({"mode":null,"mode":"x"})", "duplicate field `mode` at line 1 column 19"},
      {R"({} {})", "trailing characters at line 1 column 4"},
      {R"({}x)", "trailing characters at line 1 column 3"},
      {R"(5)", "invalid type: integer `5`, expected struct ServerConfig at line 1 column 1"},
      {R"("x")", "invalid type: string \"x\", expected struct ServerConfig at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"bind":"x")", "EOF while parsing an object at line 1 column 11"},
      {R"({"bind":"x)", "EOF while parsing a string at line 1 column 10"},
      {R"({"ship_pool":["a")", "EOF while parsing a list at line 1 column 17"},
      {R"({"bind":"x",})", "trailing comma at line 1 column 13"},
      {R"({"bind" "x"})", "expected `:` at line 1 column 9"},
      {R"({/* note */})", "key must be a string at line 1 column 2"},
      {"{\n  \"port\": 1.5\n}", "invalid type: floating point `1.5`, expected u16 at line 2 column 13"},
      // listing
      {R"({"listing":{"name":"x"}})", "missing field `registry_url` at line 1 column 23"},
      {R"({"listing":{"registry_url":"https://a"}})", "missing field `name` at line 1 column 39"},
      {R"({"listing":{"registry_url":"https://a","name":"b","url":1}})",
       "unknown field `url`, expected `registry_url` or `name` at line 1 column 55"},
      {R"({"listing":{"name":"a","name":"b"}})", "duplicate field `name` at line 1 column 29"},
      {R"({"listing":["https://a"]})", "invalid length 1, expected struct ListingConfig with 2 elements at line 1 column 24"},
      {R"({"listing":["https://a","b","c"]})", "trailing characters at line 1 column 29"},
      {R"({"listing":"https://a"})", "invalid type: string \"https://a\", expected struct ListingConfig at line 1 column 22"},
      // loadout
      {R"({"loadout":{"enable":false}})",
       "unknown field `enable`, expected one of `enabled`, `locked`, `disallow`, `deck_swap`, `respawn_swap` "
       "at line 1 column 20"},
      {R"({"loadout":{"deck_swap":true,"deck_swap":true}})", "duplicate field `deck_swap` at line 1 column 40"},
      {R"({"loadout":true})", "invalid type: boolean `true`, expected struct LoadoutRules at line 1 column 15"},
      {R"({"loadout":{"locked":["shield"]}})", "invalid type: sequence, expected a map at line 1 column 21"},
      {R"({"loadout":{"locked":{"shield":1}}})", "invalid type: integer `1`, expected a string at line 1 column 32"},
      {R"({"loadout":[true,{},[],true,true,true]})", "trailing characters at line 1 column 34"},
  };
  // Each case is checked twice: once against the reader's raw text, and once against the same text
  // behind the prefix that fmt_server_config_error adds to a read failure.
  for (const ReadCase& c : cases) {
    const auto r = read_server_config_text(c.json);
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
    EXPECT_EQ(outcome(c.json), "could not parse server config: " + c.error) << c.json;
  }
}

TEST(ServerConfigReading, SecretOfTheWrongTypeIsNotQuotedBack) {
  // For seat_token, netcode_key and coach_grant_key, a value of the wrong type is named only by
  // its kind, never quoted back as other fields are. Syntax errors inside such a value carry no
  // excerpt either.
  const std::vector<ReadCase> cases = {
      {R"({"seat_token":12345678})", "invalid type: integer, expected a string at line 1 column 22"},
      {R"({"seat_token":-0})", "invalid type: integer, expected a string at line 1 column 16"},
      {R"({"netcode_key":-98765.25})", "invalid type: floating point, expected a string at line 1 column 24"},
      {R"({"coach_grant_key":true})", "invalid type: boolean, expected a string at line 1 column 23"},
      {R"({"netcode_key":["s3cr3t"]})", "invalid type: sequence, expected a string at line 1 column 15"},
      {R"({"seat_token":{"s3cr3t":1}})", "invalid type: map, expected a string at line 1 column 14"},
      {R"({"seat_token":tru})", "expected ident at line 1 column 18"},
      {R"({"seat_token":})", "expected value at line 1 column 15"},
      {R"({"seat_token":)", "EOF while parsing a value at line 1 column 14"},
  };
  for (const ReadCase& c : cases) {
    const auto r = read_server_config_text(c.json);
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
    // None of the digits or words placed in the values may appear anywhere in the error text.
    for (std::string_view secret : {"12345678", "98765", "s3cr3t"}) {
      EXPECT_EQ(r.error().find(secret), std::string::npos) << c.json;
    }
  }
  // A string or null is read as usual.
  const auto r = read_server_config_text(R"({"seat_token":"abc\u0064efgh","netcode_key":null})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->seat_token, "abcdefgh");
  EXPECT_FALSE(r->netcode_key.has_value());
}

TEST(ServerConfigReading, ValuesOfEveryKindAreTaken) {
  // Integers fill f64 fields and the largest u16 and u32 values are accepted. An exponent form
  // fills a real, listing takes its array form, and strings may carry unicode escapes.
  const auto r = read_server_config_text(R"({
    "tick_hz": 60, "port": 0, "query_port": 65535, "max_players": 16, "teams": 4,
    "kills_to_win": 4294967295, "interest_radius_m": 2.5e3, "launch_sequence": true,
    "listing": ["https://dir.example", "Home"],
    "ship_pool": ["a", "b\u00e9"], "map_pool": [],
    "loadout": {"enabled": false, "locked": {"shield": "a", "engine": "x", "shield": "b"},
                "disallow": ["rail", "flak"]}
  })");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->tick_hz, 60.0);
  EXPECT_EQ(r->port, 0);
  EXPECT_EQ(r->query_port, 65535);
  EXPECT_EQ(r->max_players, 16u);
  EXPECT_EQ(r->teams, 4);
  EXPECT_EQ(r->kills_to_win, 4294967295u);
  EXPECT_EQ(r->interest_radius_m, 2500.0);
  EXPECT_EQ(r->launch_sequence, true);
  EXPECT_EQ(r->listing, (ListingConfig{"https://dir.example", "Home"}));
  EXPECT_EQ(r->ship_pool, (std::vector<std::string>{"a", "b\xC3\xA9"}));
  // Inside the locked map a repeated slot is not refused, unlike a repeated struct field.
  hv::sim::LoadoutRules rules;
  rules.enabled = false;
  rules.locked = {{"engine", "x"}, {"shield", "b"}};  // a slot named twice keeps the last part
  rules.disallow = {"rail", "flak"};
  EXPECT_EQ(r->loadout, rules);
  EXPECT_EQ(r->bind, "127.0.0.1");  // untouched keys keep their defaults

  // Loadout array form: the values in field order, the rest default.
  const auto a = read_server_config_text(R"({"loadout":[false, {"primary":"gun"}]})");
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_FALSE(a->loadout.enabled);
  EXPECT_EQ(a->loadout.locked.at("primary"), "gun");
  EXPECT_TRUE(a->loadout.deck_swap && a->loadout.respawn_swap && a->loadout.disallow.empty());
  // An empty array form gives the default rules.
  const auto e = read_server_config_text(R"({"loadout":[]})");
  ASSERT_TRUE(e.has_value()) << e.error();
  EXPECT_EQ(e->loadout, hv::sim::LoadoutRules{});
}

TEST(ServerConfigReading, MinusZeroIsTheIntegerZero) {
  // Every unsigned field reads -0 as the integer 0, while -0.0 is refused as a floating point
  // value.
  const auto r = read_server_config_text(R"({"port": -0, "query_port": -0, "max_players": -0, "teams": -0,
                                              "kills_to_win": -0, "bot_count": -0})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->port, 0);
  EXPECT_EQ(r->query_port, 0);
  EXPECT_EQ(r->max_players, 0u);
  EXPECT_EQ(r->teams, 0);
  EXPECT_EQ(r->kills_to_win, 0u);
  EXPECT_EQ(r->bot_count, 0u);
}

TEST(ServerConfigReading, ArrayFormTakesValuesByPosition) {
  // All 40 values in field order; optional ones may be null.
  const std::string forty =
      R"(["0.0.0.0", 1000, null, 4, 1, ["https://d", "n"], 30, null, 2, null, 0, "fleet", null, null, null,)"
      R"( 2, 10, null, null, null, null, true, "bomber", [], "m", [], 1, 2, null, 9, 3, null, true, 0,)"
      R"( {}, "fill", 1, "ensign", "", "d")";
  // The array maps by position onto the 40 keys. The 9th value is teams 2, which the 12th, mode
  // fleet, needs. The 22nd, allow_unsecure, lets the public bind pass without a key. In the
  // 41st-value check below, forty.size() + 1 is the comma, + 2 the space and + 3 the digit 1.
  const auto r = parse_server_config(forty + "]");
  ASSERT_TRUE(r.has_value()) << fmt_server_config_error(r.error());
  EXPECT_EQ(r->bind, "0.0.0.0");
  EXPECT_EQ(r->port, 1000);
  EXPECT_EQ(r->max_players, 4u);
  EXPECT_EQ(r->listing->name, "n");
  EXPECT_EQ(r->mode, "fleet");
  EXPECT_TRUE(r->allow_unsecure);
  EXPECT_TRUE(r->ship_pool.empty());
  EXPECT_EQ(r->kills_to_win, 9u);
  EXPECT_EQ(r->bot_rank, "ensign");
  EXPECT_EQ(r->data_dir, "d");
  // A 41st value: the failure stands just after the first byte of the extra value.
  EXPECT_EQ(outcome(forty + ", 1]"),
            "could not parse server config: trailing characters at line 1 column " + std::to_string(forty.size() + 3));

  // A short array leaves the later keys at their defaults.
  const auto s = parse_server_config(R"(["::1", 5000])");
  ASSERT_TRUE(s.has_value()) << fmt_server_config_error(s.error());
  // A default-constructed ServerConfig, with only the two given positions changed.
  ServerConfig expected;
  expected.bind = "::1";
  expected.port = 5000;
  EXPECT_EQ(*s, expected);
  // bind is not optional, so null is refused in its slot, and column 5 is the last letter of null.
  EXPECT_EQ(outcome(R"([null])"), "could not parse server config: invalid type: null, expected a string at line 1 column 5");
}

// ---- validation ----

struct RuleCase {
  std::string json;
  std::string_view key;
  std::string_view rule;
};

// Each case breaks exactly one rule of an otherwise default configuration.
TEST(ServerConfigValidation, EveryRuleWithItsExactText) {
  // Against the defaults of max_players 2, teams 0 and ship fighter, several cases break a rule:
  // reserved_seats 3 and bot_count 3 exceed the seats, teams 3 cannot seat a pilot per team, a
  // pool without fighter misses the default ship, fleet mode and friendly fire lack teams, hold
  // lacks bots, and a 172.32 bind is public without netcode_key. A valid grant key needs
  // coach_slots, and a valid pupil needs a grant key.
  const std::vector<RuleCase> cases = {
      {R"({"bind":"localhost"})", "bind", "must be an IP address such as 0.0.0.0"},
      {R"({"query_port":27015})", "query_port", "must differ from 'port'"},
      {R"({"listing":{"registry_url":"ftp://dir","name":"n"}})", "listing.registry_url", "must start with https://"},
      {R"({"listing":{"registry_url":"https://dir","name":" \t "}})", "listing.name", "must be 1 to 40 characters"},
      {R"({"max_players":17})", "max_players", "must be between 1 and 16"},
      {R"({"coach_slots":5})", "coach_slots", "must be between 0 and 4"},
      {R"({"interest_radius_m":99.5})", "interest_radius_m", "must be between 100 and 1000000 metres"},
      {R"({"ready_up_timeout_s":601})", "ready_up_timeout_s", "must be between 1 and 600 seconds"},
      {R"({"idle_kick_s":1})", "idle_kick_s", "must be 0 (never) or between 2 and 86400 seconds"},
      {R"({"seat_token":"short1"})", "seat_token", "must be 8 to 64 letters and digits"},
      {R"({"coach_grant_key":"abc"})", "coach_grant_key", "must be 64 hex characters (32 random bytes)"},
      {R"({"coach_grant_key":)" + kKeyA + "}", "coach_grant_key", "needs coach_slots above 0"},
      {R"({"coach_pupil":"0123"})", "coach_pupil", "must be a pilot id of 32 hex characters"},
      {R"({"coach_pupil":)" + kPilot + "}", "coach_pupil", "needs coach_grant_key"},
      {R"({"netcode_key":"xyz"})", "netcode_key", "must be 64 hex characters (32 random bytes)"},
      {R"({"bind":"172.32.0.1"})", "netcode_key",
       "a server on a public address (or with a public_addr) must set netcode_key (unsecure is for LAN "
       "and local play)"},
      {R"({"reserved_seats":3})", "reserved_seats", "must not exceed max_players"},
      {R"({"seat_hold_s":3601})", "seat_hold_s", "must be between 0 and 3600 seconds"},
      {R"({"idle_exit_minutes":0.5})", "idle_exit_minutes", "must be between 1 and 1440 minutes"},
      {R"({"teams":1})", "teams", "must be 0 (free-for-all) or between 2 and 4"},
      {R"({"teams":3})", "teams", "needs max_players of at least one pilot per team"},
      {R"({"tick_hz":9.5})", "tick_hz", "must be between 10 and 240"},
      {R"({"ship":""})", "ship", "must not be empty"},
      {R"({"ship_pool":["fighter",""]})", "ship_pool", "must not contain an empty ship id"},
      {R"({"ship_pool":["bomber"]})", "ship_pool", "must include the default 'ship'"},
      {R"({"map":"arena 2"})", "map", "must be a map name (letters, digits, _ or -)"},
      {R"({"map_pool":["a","b/c"]})", "map_pool", "must be up to 16 map names (letters, digits, _ or -)"},
      {R"({"mode":"Fleet"})", "mode", "must be a mode name (lowercase letters, digits, _)"},
      {R"({"mode":"fleet"})", "mode", "fleet battle needs 'teams' set to 2"},
      {R"({"kills_to_win":0})", "kills_to_win", "must be at least 1"},
      {R"({"time_limit_s":29.9})", "time_limit_s", "must be between 30 and 7200 seconds"},
      {R"({"friendly_fire":true})", "friendly_fire", "needs 'teams' of 2 or more"},
      {R"({"barge_safe_zone_m":2000.5})", "barge_safe_zone_m", "must be between 0 and 2000 metres"},
      {R"({"bot_mode":"Fill"})", "bot_mode", "must be off, fill or hold"},
      {R"({"bot_rank":"admiral"})", "bot_rank",
       "must be cadet, ensign, lieutenant, commander, wing_commander or mixed"},
      {R"({"bot_count":3})", "bot_count", "must not exceed max_players"},
      {R"({"bot_mode":"hold"})", "bot_count", "hold needs at least 1 bot and at least one seat left for a player"},
      {R"({"match_over_s":-1})", "match_over_s", "must be zero or more"},
      {R"({"respawn_delay_s":-0.5})", "respawn_delay_s", "must be zero or more"},
      {R"({"spawn_protection_s":-1e-9})", "spawn_protection_s", "must be zero or more"},
  };
  // One case per rule, forty in all.
  ASSERT_EQ(cases.size(), 40u);
  for (const RuleCase& c : cases) {
    const auto r = parse_server_config(c.json);
    ASSERT_FALSE(r.has_value()) << c.json;
    // The error value compares equal to ServerConfigError::field built from the key and the rule
    // text.
    EXPECT_EQ(r.error(), ServerConfigError::field(c.key, c.rule)) << c.json;
    // The display form wraps these as field 'key' followed by the rule.
    EXPECT_EQ(fmt_server_config_error(r.error()),
              "server config: field '" + std::string(c.key) + "' " + std::string(c.rule))
        << c.json;
  }
}

// Starting from a configuration that breaks every rule, each repair uncovers the next rule in the
// fixed order; some repairs are chosen so that they break the rule right after them.
TEST(ServerConfigValidation, RulesAreCheckedInTheirFixedOrder) {
  ServerConfig c;
  c.bind = "nope";
  // Set equal to port, so the rule that they must differ fails.
  c.query_port = c.port;
  c.listing = ListingConfig{"dir.example", ""};
  c.max_players = 0;
  c.coach_slots = 9;
  c.interest_radius_m = 1.0;
  c.ready_up_timeout_s = 0.0;
  c.idle_kick_s = 1.0;
  c.seat_token = "x";
  c.coach_grant_key = "zz";
  c.coach_pupil = "q";
  c.netcode_key = "short";
  // The public_addr makes the netcode_key rule apply whatever the bind is.
  c.public_addr = "198.51.100.1:27015";
  c.reserved_seats = 99;
  c.seat_hold_s = -1.0;
  c.idle_exit_minutes = 0.0;
  c.teams = 7;
  c.tick_hz = 0.0;
  c.ship = "";
  c.ship_pool = {"", "bomber"};
  c.map = "";
  c.map_pool.assign(17, "arena");
  c.mode = "X";
  c.kills_to_win = 0;
  c.time_limit_s = 1.0;
  c.friendly_fire = true;
  c.barge_safe_zone_m = -1.0;
  c.bot_mode = "x";
  c.bot_rank = "x";
  c.bot_count = 99;
  c.match_over_s = -1.0;
  c.respawn_delay_s = -1.0;
  c.spawn_protection_s = -1.0;

  struct Step {
    std::string_view key;
    std::function<void(ServerConfig&)> repair;
  };
  // Some repairs deliberately break the next rule. A valid grant key then needs coach slots, which
  // are now 0. Removing netcode_key still trips the public rule until allow_unsecure is set. Teams
  // 4 exceeds max_players 3, so teams drops to 0. The pool {bomber} lacks fighter, and sixteen
  // empty map names are still bad names. fleet_2 is a valid mode name but still fails the mode
  // rule with teams 0. Hold with three bots leaves none of the three seats free, so two bots it
  // is, and respawn_delay_s -0.0 counts as zero or more.
  const std::vector<Step> steps = {
      {"bind", [](ServerConfig& c) { c.bind = "127.0.0.1"; }},
      {"query_port", [](ServerConfig& c) { c.query_port = 27016; }},
      {"listing.registry_url", [](ServerConfig& c) { c.listing->registry_url = "https://dir.example"; }},
      {"listing.name", [](ServerConfig& c) { c.listing->name = "Home"; }},
      {"max_players", [](ServerConfig& c) { c.max_players = 3; }},
      {"coach_slots", [](ServerConfig& c) { c.coach_slots = 0; }},
      {"interest_radius_m", [](ServerConfig& c) { c.interest_radius_m.reset(); }},
      {"ready_up_timeout_s", [](ServerConfig& c) { c.ready_up_timeout_s = 600.0; }},
      {"idle_kick_s", [](ServerConfig& c) { c.idle_kick_s = 0.0; }},
      {"seat_token", [](ServerConfig& c) { c.seat_token = "Seat2024"; }},
      {"coach_grant_key", [](ServerConfig& c) { c.coach_grant_key = std::string(64, 'e'); }},
      {"coach_grant_key", [](ServerConfig& c) { c.coach_grant_key.reset(); }},
      {"coach_pupil", [](ServerConfig& c) { c.coach_pupil = std::string(32, 'F'); }},
      {"coach_pupil", [](ServerConfig& c) { c.coach_pupil.reset(); }},
      {"netcode_key", [](ServerConfig& c) { c.netcode_key.reset(); }},
      {"netcode_key", [](ServerConfig& c) { c.allow_unsecure = true; }},
      {"reserved_seats", [](ServerConfig& c) { c.reserved_seats = 3; }},
      {"seat_hold_s", [](ServerConfig& c) { c.seat_hold_s = 3600.0; }},
      {"idle_exit_minutes", [](ServerConfig& c) { c.idle_exit_minutes = 1440.0; }},
      {"teams", [](ServerConfig& c) { c.teams = 4; }},
      {"teams", [](ServerConfig& c) { c.teams = 0; }},
      {"tick_hz", [](ServerConfig& c) { c.tick_hz = 240.0; }},
      {"ship", [](ServerConfig& c) { c.ship = "fighter"; }},
      {"ship_pool", [](ServerConfig& c) { c.ship_pool = {"bomber"}; }},
      {"ship_pool", [](ServerConfig& c) { c.ship_pool.clear(); }},
      {"map", [](ServerConfig& c) { c.map = "Ring-2_b"; }},
      {"map_pool", [](ServerConfig& c) { c.map_pool.assign(16, ""); }},
      {"map_pool", [](ServerConfig& c) { c.map_pool.assign(16, "arena"); }},
      {"mode", [](ServerConfig& c) { c.mode = "fleet_2"; }},
      {"mode", [](ServerConfig& c) { c.mode.reset(); }},
      {"kills_to_win", [](ServerConfig& c) { c.kills_to_win = 1; }},
      {"time_limit_s", [](ServerConfig& c) { c.time_limit_s = 30.0; }},
      {"friendly_fire", [](ServerConfig& c) { c.friendly_fire = false; }},
      {"barge_safe_zone_m", [](ServerConfig& c) { c.barge_safe_zone_m = 2000.0; }},
      {"bot_mode", [](ServerConfig& c) { c.bot_mode = "hold"; }},
      {"bot_rank", [](ServerConfig& c) { c.bot_rank = "wing_commander"; }},
      {"bot_count", [](ServerConfig& c) { c.bot_count = 3; }},
      {"bot_count", [](ServerConfig& c) { c.bot_count = 2; }},
      {"match_over_s", [](ServerConfig& c) { c.match_over_s = 0.0; }},
      {"respawn_delay_s", [](ServerConfig& c) { c.respawn_delay_s = -0.0; }},
      {"spawn_protection_s", [](ServerConfig& c) { c.spawn_protection_s = 0.0; }},
  };
  // Each pass asserts the first failing key and then applies its repair, so a rule reported out of
  // order stops the loop at the wrong key.
  for (const Step& s : steps) {
    const auto r = validate_server_config(c);
    ASSERT_FALSE(r.has_value()) << "expected " << s.key;
    ASSERT_EQ(r.error().key, s.key) << fmt_server_config_error(r.error());
    s.repair(c);
  }
  // With every repair applied, the config passes.
  const auto last = validate_server_config(c);
  EXPECT_TRUE(last.has_value()) << fmt_server_config_error(last.error());
}

TEST(ServerConfigValidation, EdgesThatPass) {
  // Boundaries are inclusive: 2 and 86400 for idle_kick_s, 10 for tick_hz, and 16 for seats,
  // reserved seats and bots. -0.0 counts as 0, two zero ports skip the rule that they must differ,
  // and an empty ship_pool lets any ship name through. A key of 63 zeros and a one passes, as do a
  // listing name with blank padding and one of 40 two-byte characters.
  const std::vector<std::string> accepted = {
      R"({"idle_kick_s":0})",
      R"({"idle_kick_s":-0.0})",
      R"({"idle_kick_s":2})",
      R"({"idle_kick_s":86400})",
      R"({"seat_hold_s":0})",
      R"({"barge_safe_zone_m":-0.0, "match_over_s":-0.0, "respawn_delay_s":0, "spawn_protection_s":0})",
      R"({"port":0,"query_port":0})",
      R"({"query_port":27016})",
      R"({"tick_hz":10})",
      R"({"interest_radius_m":1000000,"ready_up_timeout_s":1,"idle_exit_minutes":1,"time_limit_s":7200})",
      R"({"max_players":16,"teams":4,"reserved_seats":16,"bot_count":16})",
      R"({"max_players":2,"teams":2,"friendly_fire":true,"mode":"fleet_battle_2"})",
      R"({"mode":")" + std::string(48, 'm') + R"(","teams":2})",
      R"({"bot_mode":"hold","bot_count":1})",
      R"({"bot_mode":"fill","bot_rank":"mixed"})",
      R"({"bot_rank":"cadet"})",
      R"({"ship_pool":[],"ship":"anything goes"})",
      R"({"ship":"bomber"})",
      R"({"map_pool":["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o","Z-9_"]})",
      R"({"seat_token":")" + std::string(8, '7') + R"("})",
      R"({"seat_token":")" + std::string(64, 'Q') + R"("})",
      R"({"coach_slots":1,"coach_grant_key":")" + std::string(63, '0') + R"(1","coach_pupil":)" + kPilot + "}",
      R"({"bind":"0.0.0.0","netcode_key":")" + std::string(64, 'F') + R"("})",
      R"({"bind":"0.0.0.0","allow_unsecure":true})",
      R"({"public_addr":"203.0.113.7:27015","allow_unsecure":true})",
      R"({"listing":{"registry_url":"http://dir.local","name":" x "}})",
      R"({"listing":{"registry_url":"https://","name":")" + [] {
        std::string s;
        for (int k = 0; k < 40; ++k) s += "\xC3\xA9";  // 40 characters, 80 bytes
        return s;
      }() + R"("}})",
  };
  // outcome runs both reading and validation, so each text must pass both.
  for (const std::string& json : accepted) EXPECT_EQ(outcome(json), "ok") << json;
}

TEST(ServerConfigValidation, EarlierRuleWins) {
  // max_players is checked before teams, so its failure is the one reported.
  EXPECT_EQ(outcome(R"({"teams":1,"max_players":0})"), "server config: field 'max_players' must be between 1 and 16");
  // A malformed grant key is reported as malformed even without coach seats.
  EXPECT_EQ(outcome(R"({"coach_grant_key":)" + kZeroKey + "}"),
            "server config: field 'coach_grant_key' must be 64 hex characters (32 random bytes)");
  // For netcode_key, too, the malformed-key text wins over the public-bind rule.
  EXPECT_EQ(outcome(R"({"netcode_key":)" + kZeroKey + R"(,"bind":"0.0.0.0"})"),
            "server config: field 'netcode_key' must be 64 hex characters (32 random bytes)");
}

TEST(ServerConfigValidation, ListingNameCountsCharactersNotBytes) {
  // Splices the name into a listing whose registry_url already passes, so only the name rule can
  // fail.
  auto name_outcome = [](const std::string& name) {
    return outcome(R"({"listing":{"registry_url":"https://d","name":")" + name + R"("}})");
  };
  std::string forty_one;
  // 41 characters in 123 bytes, refused for their character count.
  for (int k = 0; k < 41; ++k) forty_one += "\xE2\x98\x84";  // U+2604, three bytes each
  const std::string refused = "server config: field 'listing.name' must be 1 to 40 characters";
  EXPECT_EQ(name_outcome(forty_one), refused);
  // Exactly 40 single-byte characters pass. 41 do not, and neither does an empty name.
  EXPECT_EQ(name_outcome(std::string(40, 'n')), "ok");
  EXPECT_EQ(name_outcome(std::string(41, 'n')), refused);
  EXPECT_EQ(name_outcome(""), refused);
  // Blanks of every kind: tab, NBSP, ideographic space, line separator, next line.
  EXPECT_EQ(name_outcome("\\t\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\xC2\x85"), refused);
  // Characters that look blank but are not White_Space: a zero-width space counts as content.
  EXPECT_EQ(name_outcome("\xE2\x80\x8B"), "ok");
}

TEST(ServerConfigValidation, RealsThatAreNotFiniteAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string_view key;
    std::function<void(ServerConfig&, double)> set;
  };
  const std::vector<Case> cases = {
      {"interest_radius_m", [](ServerConfig& c, double v) { c.interest_radius_m = v; }},
      {"ready_up_timeout_s", [](ServerConfig& c, double v) { c.ready_up_timeout_s = v; }},
      {"idle_kick_s", [](ServerConfig& c, double v) { c.idle_kick_s = v; }},
      {"seat_hold_s", [](ServerConfig& c, double v) { c.seat_hold_s = v; }},
      {"idle_exit_minutes", [](ServerConfig& c, double v) { c.idle_exit_minutes = v; }},
      {"tick_hz", [](ServerConfig& c, double v) { c.tick_hz = v; }},
      {"time_limit_s", [](ServerConfig& c, double v) { c.time_limit_s = v; }},
      {"barge_safe_zone_m", [](ServerConfig& c, double v) { c.barge_safe_zone_m = v; }},
      {"match_over_s", [](ServerConfig& c, double v) { c.match_over_s = v; }},
      {"respawn_delay_s", [](ServerConfig& c, double v) { c.respawn_delay_s = v; }},
      {"spawn_protection_s", [](ServerConfig& c, double v) { c.spawn_protection_s = v; }},
  };
  for (const Case& k : cases) {
    for (double v : {nan, inf, -inf}) {
      ServerConfig c;
      // Only this one field leaves its default, so the reported key shows that the field's own
      // check refused the value.
      k.set(c, v);
      const auto r = validate_server_config(c);
      ASSERT_FALSE(r.has_value()) << k.key << " " << v;
      EXPECT_EQ(r.error().key, k.key) << v;
    }
  }
}

// ---- the public-address rules ----

TEST(ServerConfigValidation, BindAddressesAndThePublicRule) {
  const std::string needs_key =
      "server config: field 'netcode_key' a server on a public address (or with a public_addr) must set "
      "netcode_key (unsecure is for LAN and local play)";
  const std::string not_ip = "server config: field 'bind' must be an IP address such as 0.0.0.0";
  struct Case {
    std::string_view bind;
    std::string expected;
  };
  // Per these cases, loopback, the 10, 172.16 to 172.31, 192.168 and 169.254 ranges and ::1 in any
  // spelling are private. The wildcards, IPv4-mapped loopback, link-local IPv6 and the broadcast
  // address count as public. Text with ports, brackets, zone suffixes, padding, leading zeros, a
  // second :: or the wrong number of groups is not an address.
  const std::vector<Case> cases = {
      // Private and loopback: no key needed.
      {"10.1.2.3", "ok"}, {"127.0.0.1", "ok"}, {"127.255.0.9", "ok"}, {"172.16.0.1", "ok"},
      {"172.31.0.1", "ok"}, {"192.168.0.9", "ok"}, {"169.254.1.1", "ok"}, {"::1", "ok"},
      {"0:0:0:0:0:0:0:1", "ok"}, {"0000::0001", "ok"},
      // Public, the wildcards included.
      {"172.32.0.1", needs_key}, {"172.15.255.255", needs_key}, {"169.253.0.1", needs_key},
      {"192.169.0.1", needs_key}, {"11.0.0.1", needs_key}, {"0.0.0.0", needs_key}, {"::", needs_key},
      {"8.8.8.8", needs_key}, {"2001:db8::8a2e:370:7334", needs_key}, {"fe80::1", needs_key},
      {"::ffff:127.0.0.1", needs_key}, {"1:2:3:4:5:6:7:8", needs_key}, {"1:2:3:4:5:6:7::", needs_key},
      {"::2:3:4:5:6:7:8", needs_key}, {"1:2:3:4:5:6:1.2.3.4", needs_key}, {"255.255.255.255", needs_key},
      // Not an address in standard text form.
      {"", not_ip}, {"localhost", not_ip}, {"1.2.3", not_ip}, {"1.2.3.4.5", not_ip}, {"256.1.1.1", not_ip},
      {"01.2.3.4", not_ip}, {"1.2.3.4:80", not_ip}, {" 127.0.0.1", not_ip}, {"127.0.0.1 ", not_ip},
      {"1..2.3", not_ip}, {"1.2.3.", not_ip}, {"1234.1.1.1", not_ip}, {"[::1]", not_ip},
      {"::1%lo", not_ip}, {"1::2::3", not_ip}, {":::", not_ip}, {":1::", not_ip}, {"1:::2", not_ip},
      {"1:2:3:4:5:6:7:8:9", not_ip}, {"1:2:3:4:5:6:7", not_ip}, {"1::2:3:4:5:6:7:8", not_ip},
      {"12345::", not_ip}, {"g::1", not_ip}, {"1.2.3.4::", not_ip}, {"::1.2.3.4:5", not_ip},
      {"::ffff:1.2.3", not_ip}, {"1:2:3:4:5:6:7:1.2.3.4", not_ip}, {"-1.2.3.4", not_ip},
  };
  for (const Case& k : cases) {
    // Each bind is tried alone on the defaults, where allow_unsecure is false and no key is set.
    EXPECT_EQ(outcome(R"({"bind":")" + std::string(k.bind) + R"("})"), k.expected) << k.bind;
  }

  // A public_addr needs the key on any bind; allow_unsecure or a key lifts the rule.
  EXPECT_EQ(outcome(R"({"public_addr":"127.0.0.1:27015"})"), needs_key);
  // allow_unsecure lifts the rule for a public bind, and so does a well-formed key.
  EXPECT_EQ(outcome(R"({"bind":"0.0.0.0","allow_unsecure":true})"), "ok");
  EXPECT_EQ(outcome(R"({"bind":"::","netcode_key":)" + kKeyA + "}"), "ok");

  ServerConfig c;
  c.bind = "not an address";
  // bind_is_public answers false for text that is not an address.
  EXPECT_FALSE(bind_is_public(c));
}

// ---- keys and predicates ----

TEST(ServerConfigKeys, ParseHexKey32) {
  std::string zero_a;
  // Thirty-two pairs of 0A, each giving the byte 10.
  for (int k = 0; k < 32; ++k) zero_a += "0A";
  const auto tens = parse_hex_key_32(zero_a);
  ASSERT_TRUE(tens.has_value());
  for (uint8_t b : *tens) EXPECT_EQ(b, 10);

  const auto ffs = parse_hex_key_32(std::string(64, 'f'));
  ASSERT_TRUE(ffs.has_value());
  for (uint8_t b : *ffs) EXPECT_EQ(b, 255);

  // First pair, first byte; high digit first; all zeros is a key here.
  const auto mixed = parse_hex_key_32("1f" + std::string(60, '0') + "Ab");
  ASSERT_TRUE(mixed.has_value());
  // 1f lands in byte 0 and Ab in byte 31, read high digit first, in either letter case.
  EXPECT_EQ((*mixed)[0], 0x1F);
  EXPECT_EQ((*mixed)[31], 0xAB);
  EXPECT_TRUE(parse_hex_key_32(std::string(64, '0')).has_value());

  std::string with_g(64, 'a');
  // A single non-hex character at index 40 spoils an otherwise valid key.
  with_g[40] = 'g';
  // Wrong lengths, empty text, a trailing space and a trailing 0x pair are all refused.
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), with_g, std::string(),
                                 std::string(63, 'a') + " ", std::string(62, 'a') + "0x"}) {
    EXPECT_FALSE(parse_hex_key_32(bad).has_value()) << bad;
  }
}

TEST(ServerConfigKeys, Predicates) {
  // Mode names are matched exactly, letter case included.
  EXPECT_EQ(parse_bot_mode("off"), BotMode::Off);
  EXPECT_EQ(parse_bot_mode("fill"), BotMode::Fill);
  EXPECT_EQ(parse_bot_mode("hold"), BotMode::Hold);
  EXPECT_FALSE(parse_bot_mode("Hold").has_value());
  EXPECT_FALSE(parse_bot_mode("").has_value());

  const std::vector<std::string_view> ranks = {"cadet", "ensign", "lieutenant", "commander", "wing_commander"};
  // Each named rank parses to its index, from 0 for cadet up to 4 for wing_commander. mixed passes
  // the config rule but is not a single rank here.
  for (size_t k = 0; k < ranks.size(); ++k) EXPECT_EQ(parse_bot_rank(ranks[k]), k);
  for (std::string_view other : {"mixed", "Cadet", "wing commander", ""}) {
    EXPECT_FALSE(parse_bot_rank(other).has_value()) << other;
  }

  // An empty name has no bad character, yet has_bad_map_name flags an empty entry in a list, and
  // an empty list passes.
  EXPECT_FALSE(has_non_map_name_char(""));
  EXPECT_FALSE(has_non_map_name_char("Arena_2-b"));
  // Non-ASCII letters and path characters fall outside the map-name set.
  EXPECT_TRUE(has_non_map_name_char("ar\xC3\xA9na"));
  EXPECT_TRUE(has_non_map_name_char("../x"));
  EXPECT_FALSE(has_bad_map_name(std::vector<std::string>{}));
  EXPECT_TRUE(has_bad_map_name(std::vector<std::string>{"a", ""}));

  // Seat tokens are 8 to 64 ASCII letters and digits. Seven is too short and 65 too long, and a
  // hyphen or a non-ASCII letter is refused.
  EXPECT_TRUE(is_bad_seat_token("Abc1234"));
  EXPECT_FALSE(is_bad_seat_token("Abc12345"));
  EXPECT_TRUE(is_bad_seat_token(std::string(65, 'a')));
  EXPECT_TRUE(is_bad_seat_token("Abc-12345"));
  EXPECT_TRUE(is_bad_seat_token("Abc12345\xC3\xA9"));

  // is_bad_hex_32 wants exactly 32 hex digits that are not all zero, and is_bad_hex_64 the same
  // for 64, in either letter case.
  EXPECT_FALSE(is_bad_hex_32(std::string(31, '0') + "1"));
  EXPECT_TRUE(is_bad_hex_32(std::string(32, '0')));
  EXPECT_TRUE(is_bad_hex_32(std::string(64, 'a')));
  EXPECT_FALSE(is_bad_hex_64(std::string(32, 'A') + std::string(32, 'f')));
  EXPECT_TRUE(is_bad_hex_64(std::string(64, '0')));
  EXPECT_TRUE(is_bad_hex_64(std::string(63, 'a') + "G"));
}

}  // namespace
}  // namespace config_test
}  // namespace hv::server
