/*
 * Reads the server configuration from JSON and checks it before use. The two record specs tie each
 * JSON key to a member, and most keys use the stock readers; the counts and the secrets get
 * readers of their own, defined first. `parse_server_config` runs the reader through
 * `read_server_config_text`, and only a configuration that reads without error reaches
 * `validate_server_config`, which walks its rules top to bottom and stops at the first one broken.
 * The text and IP address helpers, and the public predicates at the end, are what those rules
 * call.
 */
#include "hv_server/config.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "hv_json/ids.hpp"
#include "hv_json/record.hpp"
#include "hv_net/unicode_text.hpp"
#include "hv_json/hex.hpp"

namespace hv::server {

using hv::json::FieldSpec;
using hv::json::Parser;
using hv::json::RecordSpec;
using hv::json::Tag;
using hv::json::field;

namespace {

// ---- reading ----

// Seat and player counts are machine-word integers; their type errors name them "usize".
template <auto Member>
FieldSpec usize_field(std::string_view key) {
  // Starts from the stock spec for the same member and key, and replaces only its reader.
  FieldSpec f = field<Member>(key);
  f.read = [](Parser& p, void* r) {
    uint64_t v = 0;
    // Any non-negative integer that fits in 64 bits is accepted here; ranges such as 1 to 16
    // players are left to validation.
    if (!hv::json::detail::read_unsigned(p, v, std::numeric_limits<uint64_t>::max(), "usize")) {
      return false;
    }
    // `r` is the ServerConfig being filled, so this reader only fits members of ServerConfig.
    static_cast<ServerConfig*>(r)->*Member = v;
    return true;
  };
  return f;
}

// An operator secret (a key or a seat token) written as the wrong JSON type must not be repeated in
// the reader's message, which ends up in logs: a seat token of digits written without quotes would
// otherwise be quoted back. The message names only the kind of value met.
bool read_secret(Parser& p, std::optional<std::string>& out) {
  const int c = p.peek_ws();
  // A string, or anything starting with 'n', goes to the stock optional-string reader, which turns
  // null into "not set" and reports any other word starting with 'n' itself.
  if (c == '"' || c == 'n') {
    return hv::json::Codec<std::optional<std::string>>::read(p, out);
  }
  // A negative peek is the end of the input.
  if (c < 0) return p.fail_peek(hv::json::SyntaxError::EofWhileParsingValue);
  std::string_view kind;
  if (c == '[') {
    kind = "sequence";
  } else if (c == '{') {
    kind = "map";
  } else if (c == 't' || c == 'f') {
    // Booleans and numbers are read past before failing; a sequence or a map is named from its
    // opening character alone and is not entered.
    if (!p.skip_value()) return false;
    kind = "boolean";
  } else if (c == '-' || (c >= '0' && c <= '9')) {
    // Spelled without a fraction or an exponent it is an integer, "-0" and integers past 64 bits included.
    const size_t start = p.index();
    hv::json::Number n;
    // The number is parsed rather than skipped so that its spelling can be cut from the text:
    // "1e3" and "2.5" give "floating point", while "12345678" and "-0" give "integer".
    if (!p.parse_number(n)) return false;
    const std::string_view spelled = p.text().substr(start, p.index() - start);
    kind = spelled.find_first_of(".eE") == std::string_view::npos ? "integer" : "floating point";
  } else {
    return p.fail_peek(hv::json::SyntaxError::ExpectedSomeValue);
  }
  // The message carries only the kind, never the value as written.
  p.fail(fmt::format("invalid type: {}, expected a string", kind));
  p.fix_position();
  return false;
}

template <auto Member>
FieldSpec secret_field(std::string_view key) {
  FieldSpec f = field<Member>(key);
  f.read = [](Parser& p, void* r) { return read_secret(p, static_cast<ServerConfig*>(r)->*Member); };
  return f;
}

// ---- text helpers ----

// A listing name must show something: not empty once trimmed, at most 40 characters as written.
bool is_bad_listing_name(std::string_view name) {
  // Counts decoded characters, not bytes: "é" is two bytes but counts once. An empty name never
  // sets `visible`, so it is refused like one made only of blanks.
  size_t count = 0;
  bool visible = false;
  for (size_t i = 0; i < name.size();) {
    const auto ch = hv::net::unicode::decode_utf8(name, i);
    if (!hv::net::unicode::is_white_space(ch.value)) visible = true;
    ++count;
    i += ch.size;
  }
  return !visible || count > 40;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True for a wrong length, any non-hex character, or text made only of '0'.
bool is_bad_hex(std::string_view text, size_t length) {
  if (text.size() != length) return true;
  bool all_zero = true;
  for (char c : text) {
    if (hv::hex_digit(c) < 0) return true;
    if (c != '0') all_zero = false;
  }
  return all_zero;
}

// ---- IP addresses ----

// Dotted decimal: four numbers 0 to 255, no leading zeros (so "010" can never mean eight).
std::optional<std::array<uint8_t, 4>> parse_ipv4(std::string_view s) {
  std::array<uint8_t, 4> out{};
  size_t i = 0;
  for (size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
    const size_t start = i;
    unsigned value = 0;
    // At most three digits are read per part, so "1234.0.0.0" stops after "123" and then fails,
    // because the next character is '4' and not '.'.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(s[i] - '0');
      ++i;
    }
    const size_t digits = i - start;
    // "256" is refused by value, and "01" by its leading zero; "0" alone passes.
    if (digits == 0 || value > 255 || (digits > 1 && s[start] == '0')) return std::nullopt;
    out[part] = static_cast<uint8_t>(value);
  }
  // Text left over after the fourth part is refused, as in "1.2.3.4.5".
  if (i != s.size()) return std::nullopt;
  return out;
}

// Colon-separated groups of 1 to 4 hex digits; `ipv4_tail` lets the last entry be dotted decimal
// (two groups). Gives false for an empty entry or a bad group.
bool parse_ipv6_groups(std::string_view s, bool ipv4_tail, std::vector<uint16_t>& out) {
  // An empty side of "::" (as in "::1" or "1::") is valid and adds no groups.
  if (s.empty()) return true;
  size_t i = 0;
  for (;;) {
    const size_t end = std::min(s.find(':', i), s.size());
    const std::string_view g = s.substr(i, end - i);
    if (end == s.size() && ipv4_tail && g.find('.') != std::string_view::npos) {
      const auto v4 = parse_ipv4(g);
      if (!v4) return false;
      out.push_back(static_cast<uint16_t>(((*v4)[0] << 8) | (*v4)[1]));
      out.push_back(static_cast<uint16_t>(((*v4)[2] << 8) | (*v4)[3]));
      return true;
    }
    // A trailing colon leaves an empty last group, so "1:2:" is refused.
    if (g.empty() || g.size() > 4) return false;
    unsigned value = 0;
    for (char c : g) {
      const int h = hv::hex_digit(c);
      if (h < 0) return false;
      value = value * 16 + static_cast<unsigned>(h);
    }
    out.push_back(static_cast<uint16_t>(value));
    if (end == s.size()) return true;
    i = end + 1;
  }
}

// The standard text form: eight groups, or fewer around one "::" that stands for at least one
// zero group; dotted decimal allowed for the last 32 bits. No zone, no brackets, no port.
std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view s) {
  std::vector<uint16_t> head;
  std::vector<uint16_t> tail;
  const size_t gap = s.find("::");
  if (gap == std::string_view::npos) {
    // Without "::" exactly eight groups are needed, where a dotted tail counts as two, so six
    // groups plus a dotted tail also pass.
    if (!parse_ipv6_groups(s, true, head) || head.size() != 8) return std::nullopt;
  } else {
    const std::string_view before = s.substr(0, gap);
    const std::string_view after = s.substr(gap + 2);
    // A second "::" is refused; ":::" does not reach this test, because its after-part ":" holds
    // an empty group.
    if (after.find("::") != std::string_view::npos) return std::nullopt;
    if (!parse_ipv6_groups(before, false, head) || !parse_ipv6_groups(after, true, tail)) {
      return std::nullopt;
    }
    // The gap must stand for at least one zero group, so seven groups around "::" is the most;
    // "1:2:3:4:5:6:7::8" is refused.
    if (head.size() + tail.size() > 7) return std::nullopt;
  }
  std::array<uint16_t, 8> out{};
  // Head groups fill from the left and tail groups from the right, with zeros between: "::1" puts
  // 1 in the eighth group.
  for (size_t k = 0; k < head.size(); ++k) out[k] = head[k];
  for (size_t k = 0; k < tail.size(); ++k) out[8 - tail.size() + k] = tail[k];
  return out;
}

bool is_ip_address(std::string_view s) { return parse_ipv4(s).has_value() || parse_ipv6(s).has_value(); }

// ---- validation ----

bool finite_in(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

bool optional_out_of(const std::optional<double>& v, double lo, double hi) {
  // An unset value passes, and NaN or an infinity fails the range through `finite_in`.
  return v.has_value() && !finite_in(*v, lo, hi);
}

// Zero passes.
bool negative_or_not_finite(double v) { return !std::isfinite(v) || v < 0.0; }

constexpr std::string_view kRuleHex64 = "must be 64 hex characters (32 random bytes)";
constexpr std::string_view kRuleZeroOrMore = "must be zero or more";
constexpr std::string_view kRuleNotAboveMaxPlayers = "must not exceed max_players";

}  // namespace

// ---- records ----

const RecordSpec& json_record(Tag<ListingConfig>) {
  // Built once, on the first call, and shared by every later call.
  static const RecordSpec spec("ListingConfig", {
      field<&ListingConfig::registry_url>("registry_url").required(),
      field<&ListingConfig::name>("name").required(),
  });
  return spec;
}

const RecordSpec& json_record(Tag<ServerConfig>) {
  using C = ServerConfig;
  // Entries follow the member order of ServerConfig; the counts and secrets use the custom readers
  // above, so their type errors read "usize" or hide the value.
  static const RecordSpec spec("ServerConfig", {
      field<&C::bind>("bind"),
      field<&C::port>("port"),
      field<&C::query_port>("query_port"),
      usize_field<&C::max_players>("max_players"),
      usize_field<&C::coach_slots>("coach_slots"),
      field<&C::listing>("listing"),
      field<&C::tick_hz>("tick_hz"),
      field<&C::interest_radius_m>("interest_radius_m"),
      field<&C::teams>("teams"),
      field<&C::ready_up_timeout_s>("ready_up_timeout_s"),
      field<&C::idle_kick_s>("idle_kick_s"),
      field<&C::mode>("mode"),
      secret_field<&C::seat_token>("seat_token"),
      secret_field<&C::coach_grant_key>("coach_grant_key"),
      field<&C::coach_pupil>("coach_pupil"),
      usize_field<&C::reserved_seats>("reserved_seats"),
      field<&C::seat_hold_s>("seat_hold_s"),
      field<&C::idle_exit_minutes>("idle_exit_minutes"),
      field<&C::ratings_file>("ratings_file"),
      field<&C::public_addr>("public_addr"),
      secret_field<&C::netcode_key>("netcode_key"),
      field<&C::allow_unsecure>("allow_unsecure"),
      field<&C::ship>("ship"),
      field<&C::ship_pool>("ship_pool"),
      field<&C::map>("map"),
      field<&C::map_pool>("map_pool"),
      field<&C::respawn_delay_s>("respawn_delay_s"),
      field<&C::spawn_protection_s>("spawn_protection_s"),
      field<&C::launch_sequence>("launch_sequence"),
      field<&C::kills_to_win>("kills_to_win"),
      field<&C::match_over_s>("match_over_s"),
      field<&C::time_limit_s>("time_limit_s"),
      field<&C::friendly_fire>("friendly_fire"),
      field<&C::barge_safe_zone_m>("barge_safe_zone_m"),
      field<&C::loadout>("loadout"),
      field<&C::bot_mode>("bot_mode"),
      usize_field<&C::bot_count>("bot_count"),
      field<&C::bot_rank>("bot_rank"),
      field<&C::mods_dir>("mods_dir"),
      field<&C::data_dir>("data_dir"),
  });
  return spec;
}

ServerConfig default_server_config() { return ServerConfig{}; }

// ---- errors ----

ServerConfigError ServerConfigError::parse(std::string message) {
  ServerConfigError e;
  e.kind = Kind::Parse;
  e.message = std::move(message);
  return e;
}

ServerConfigError ServerConfigError::field(std::string_view key, std::string_view rule) {
  ServerConfigError e;
  e.kind = Kind::Field;
  e.key = key;
  e.rule = rule;
  return e;
}

std::string fmt_server_config_error(const ServerConfigError& e) {
  if (e.kind == ServerConfigError::Kind::Parse) return "could not parse server config: " + e.message;
  return fmt::format("server config: field '{}' {}", e.key, e.rule);
}

// ---- reading and validation ----

std::expected<ServerConfig, std::string> read_server_config_text(std::string_view text) {
  return hv::json::read_document<ServerConfig>(text);
}

std::expected<ServerConfig, ServerConfigError> parse_server_config(std::string_view text) {
  auto config = read_server_config_text(text);
  // The reader's text becomes a Parse error, and validation never sees a document that failed to
  // read.
  if (!config) return std::unexpected(ServerConfigError::parse(std::move(config.error())));
  if (auto valid = validate_server_config(*config); !valid) return std::unexpected(valid.error());
  return std::move(*config);
}

std::expected<void, ServerConfigError> validate_server_config(const ServerConfig& c) {
  auto broken = [](std::string_view key, std::string_view rule) {
    return std::unexpected(ServerConfigError::field(key, rule));
  };

  if (!is_ip_address(c.bind)) return broken("bind", "must be an IP address such as 0.0.0.0");
  // When port is 0 this check is skipped, so query_port 0 next to port 0 passes.
  if (c.query_port && c.port != 0 && *c.query_port == c.port) {
    return broken("query_port", "must differ from 'port'");
  }
  if (c.listing) {
    const std::string_view url = c.listing->registry_url;
    if (!url.starts_with("https://") && !url.starts_with("http://")) {
      return broken("listing.registry_url", "must start with https://");
    }
    if (is_bad_listing_name(c.listing->name)) return broken("listing.name", "must be 1 to 40 characters");
  }
  // Checked early because later rules compare reserved_seats, teams and bot_count against it.
  if (c.max_players == 0 || c.max_players > 16) return broken("max_players", "must be between 1 and 16");
  if (c.coach_slots > 4) return broken("coach_slots", "must be between 0 and 4");
  if (optional_out_of(c.interest_radius_m, 100.0, 1'000'000.0)) {
    return broken("interest_radius_m", "must be between 100 and 1000000 metres");
  }
  if (optional_out_of(c.ready_up_timeout_s, 1.0, 600.0)) {
    return broken("ready_up_timeout_s", "must be between 1 and 600 seconds");
  }
  // Exactly 0 means never; 1 is refused, and so is NaN.
  if (c.idle_kick_s != 0.0 && !finite_in(c.idle_kick_s, 2.0, 86400.0)) {
    return broken("idle_kick_s", "must be 0 (never) or between 2 and 86400 seconds");
  }
  if (c.seat_token && is_bad_seat_token(*c.seat_token)) {
    return broken("seat_token", "must be 8 to 64 letters and digits");
  }
  if (c.coach_grant_key) {
    // The form of the key is checked before the coach_slots it depends on.
    if (is_bad_hex_64(*c.coach_grant_key)) return broken("coach_grant_key", kRuleHex64);
    if (c.coach_slots == 0) return broken("coach_grant_key", "needs coach_slots above 0");
  }
  if (c.coach_pupil) {
    if (is_bad_hex_32(*c.coach_pupil)) {
      return broken("coach_pupil", "must be a pilot id of 32 hex characters");
    }
    if (!c.coach_grant_key) return broken("coach_pupil", "needs coach_grant_key");
  }
  if (c.netcode_key && is_bad_hex_64(*c.netcode_key)) return broken("netcode_key", kRuleHex64);
  if (!c.netcode_key && !c.allow_unsecure && (bind_is_public(c) || c.public_addr)) {
    return broken("netcode_key",
                  "a server on a public address (or with a public_addr) must set netcode_key "
                  "(unsecure is for LAN and local play)");
  }
  if (c.reserved_seats > c.max_players) return broken("reserved_seats", kRuleNotAboveMaxPlayers);
  if (!finite_in(c.seat_hold_s, 0.0, 3600.0)) {
    return broken("seat_hold_s", "must be between 0 and 3600 seconds");
  }
  if (optional_out_of(c.idle_exit_minutes, 1.0, 1440.0)) {
    return broken("idle_exit_minutes", "must be between 1 and 1440 minutes");
  }
  // Only 0, 2, 3 and 4 pass.
  if (c.teams == 1 || c.teams >= 5) return broken("teams", "must be 0 (free-for-all) or between 2 and 4");
  // With 4 teams, max_players must be at least 4.
  if (c.max_players < c.teams) return broken("teams", "needs max_players of at least one pilot per team");
  if (!finite_in(c.tick_hz, 10.0, 240.0)) return broken("tick_hz", "must be between 10 and 240");
  if (c.ship.empty()) return broken("ship", "must not be empty");
  for (const std::string& s : c.ship_pool) {
    if (s.empty()) return broken("ship_pool", "must not contain an empty ship id");
  }
  // An empty pool skips the membership check.
  if (!c.ship_pool.empty()) {
    bool has_ship = false;
    for (const std::string& s : c.ship_pool) has_ship = has_ship || s == c.ship;
    if (!has_ship) return broken("ship_pool", "must include the default 'ship'");
  }
  if (c.map.empty() || has_non_map_name_char(c.map)) {
    return broken("map", "must be a map name (letters, digits, _ or -)");
  }
  if (c.map_pool.size() > 16 || has_bad_map_name(c.map_pool)) {
    return broken("map_pool", "must be up to 16 map names (letters, digits, _ or -)");
  }
  if (c.mode) {
    if (!hv::json::is_valid_def_id(*c.mode)) {
      return broken("mode", "must be a mode name (lowercase letters, digits, _)");
    }
    // Setting any mode ties the server to exactly two teams.
    if (c.teams != 2) return broken("mode", "fleet battle needs 'teams' set to 2");
  }
  if (c.kills_to_win == 0) return broken("kills_to_win", "must be at least 1");
  if (optional_out_of(c.time_limit_s, 30.0, 7200.0)) {
    return broken("time_limit_s", "must be between 30 and 7200 seconds");
  }
  if (c.friendly_fire && c.teams == 0) return broken("friendly_fire", "needs 'teams' of 2 or more");
  if (!finite_in(c.barge_safe_zone_m, 0.0, 2000.0)) {
    return broken("barge_safe_zone_m", "must be between 0 and 2000 metres");
  }
  // Parsed once here and reused below for the hold rule.
  const std::optional<BotMode> bot_mode = parse_bot_mode(c.bot_mode);
  if (!bot_mode) return broken("bot_mode", "must be off, fill or hold");
  if (c.bot_rank != "mixed" && !parse_bot_rank(c.bot_rank)) {
    return broken("bot_rank", "must be cadet, ensign, lieutenant, commander, wing_commander or mixed");
  }
  if (c.bot_count > c.max_players) return broken("bot_count", kRuleNotAboveMaxPlayers);
  // With max_players 2, hold only allows bot_count 1.
  if (*bot_mode == BotMode::Hold && (c.bot_count == 0 || c.bot_count >= c.max_players)) {
    return broken("bot_count", "hold needs at least 1 bot and at least one seat left for a player");
  }
  if (negative_or_not_finite(c.match_over_s)) return broken("match_over_s", kRuleZeroOrMore);
  if (negative_or_not_finite(c.respawn_delay_s)) return broken("respawn_delay_s", kRuleZeroOrMore);
  if (negative_or_not_finite(c.spawn_protection_s)) return broken("spawn_protection_s", kRuleZeroOrMore);
  return {};
}

std::optional<std::array<uint8_t, 32>> parse_hex_key_32(std::string_view text) {
  return hv::parse_hex<32>(text);
}

// ---- predicates ----

std::optional<BotMode> parse_bot_mode(std::string_view text) {
  // Matching is exact and case-sensitive: "Off" is refused.
  if (text == "off") return BotMode::Off;
  if (text == "fill") return BotMode::Fill;
  if (text == "hold") return BotMode::Hold;
  return std::nullopt;
}

std::optional<uint8_t> parse_bot_rank(std::string_view text) {
  // The position in kBotRanks is the rank returned.
  for (size_t k = 0; k < kBotRanks.size(); ++k) {
    if (kBotRanks[k].name == text) return static_cast<uint8_t>(k);
  }
  return std::nullopt;
}

bool has_non_map_name_char(std::string_view text) {
  // Bytewise is the same as by character: every byte of a non-ASCII character is outside the set.
  for (char c : text) {
    if (!is_ascii_alnum(c) && c != '-' && c != '_') return true;
  }
  return false;
}

bool has_bad_map_name(std::span<const std::string> names) {
  for (const std::string& n : names) {
    if (n.empty() || has_non_map_name_char(n)) return true;
  }
  return false;
}

bool is_bad_seat_token(std::string_view text) {
  // Length is in bytes; a non-ASCII byte fails the character test in any case.
  if (text.size() < 8 || text.size() > 64) return true;
  for (char c : text) {
    if (!is_ascii_alnum(c)) return true;
  }
  return false;
}

bool is_bad_hex_64(std::string_view text) { return is_bad_hex(text, 64); }
bool is_bad_hex_32(std::string_view text) { return is_bad_hex(text, 32); }

bool bind_is_public(const ServerConfig& config) {
  if (const auto v4 = parse_ipv4(config.bind)) {
    const auto& a = *v4;
    const bool private_net = a[0] == 10 || a[0] == 127 || (a[0] == 169 && a[1] == 254) ||
                             (a[0] == 192 && a[1] == 168) || (a[0] == 172 && a[1] >= 16 && a[1] <= 31);
    return !private_net;
  }
  if (const auto v6 = parse_ipv6(config.bind)) {
    constexpr std::array<uint16_t, 8> kLoopback = {0, 0, 0, 0, 0, 0, 0, 1};
    // Only ::1 is private; "::" and every other IPv6 address count as public.
    return *v6 != kLoopback;
  }
  return false;
}

}  // namespace hv::server
