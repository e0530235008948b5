/*
 * Checks coach-seat grants and seats coaches beside a seated pupil. A grant "expiry-nonce-mac" is
 * split, its MAC is checked with HMAC-SHA256 over coach_grant_text under the checker's key, and
 * its expiry and nonce are checked against the checker's set of seen nonces. assign_coach_seat
 * picks the pupil: on a server without grants, from the seated humans by callsign; with grants,
 * the seat holder. It then stores a CoachingRecord and builds the welcome from the pupil's ship.
 * Callsigns match after trimming whitespace and lowering ASCII letters only.
 */
#include "hv_server/program/coach_seats.hpp"

#include <sodium.h>

#include <charconv>
#include <fmt/format.h>

#include "hv_net/error_code.hpp"
#include "hv_net/text_clean.hpp"
#include "hv_server/bots.hpp"
#include "hv_server/config.hpp"
#include "hv_server/joins.hpp"
#include "hv_server/wordfilter.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::server {

namespace {

constexpr std::string_view kCoachOff =
    "this server does not offer coach seats; ask the pilot to start a private match";
// Grants are refused this long after start: a restarted server has forgotten the nonces it saw.
constexpr uint64_t kGrantWarmupS = 70;
// Checked against expiry minus now, so the expiry must fall within 65 s of the check. Any grant
// seen before a restart has therefore expired by the end of the 70 s warm-up.
constexpr uint64_t kGrantMaxLifeS = 65;

// Only 'A' to 'Z' change; other bytes, including those of multibyte UTF-8 characters, pass
// through.
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Strips only the space character; trim_white below also strips tabs and line ends. The grant text
// uses this one, while pupil matching uses the other.
std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_white(std::string_view s) {
  while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_white(s.back())) s.remove_suffix(1);
  return s;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts one optional '+' and then only decimal digits, so "+60" gives 60. A value past uint64_t
// makes from_chars fail, and the result is none.
std::optional<uint64_t> parse_expiry(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string coach_grant_text(std::string_view callsign, uint64_t expiry, std::string_view nonce) {
  std::string name(trim_spaces(callsign));
  for (char& c : name) c = lower_ascii(c);
  // The nonce goes in exactly as written, so its hex letter case must match what the grant's
  // issuer signed.
  return fmt::format("hv-coach-grant-v1|{}|{}|{}", name, expiry, nonce);
}

std::array<uint8_t, 32> hmac_sha256(std::span<const uint8_t> key, std::span<const uint8_t> message) {
  std::array<uint8_t, 32> out{};
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, message.data(), message.size());
  crypto_auth_hmacsha256_final(&state, out.data());
  // The state holds key-derived data, so it is wiped before return.
  sodium_memzero(&state, sizeof state);
  return out;
}

void prune_used_nonces(hv::net::CoachGrantChecker& checker, uint64_t now_s) {
  // Entries whose expiry is exactly now_s are kept; those before it are dropped.
  std::erase_if(checker.seen_grants, [now_s](const auto& entry) { return entry.second < now_s; });
}

bool verify_coach_grant(hv::net::CoachGrantChecker& checker, std::string_view grant, std::string_view callsign,
                        uint64_t now_s) {
  // During the warm-up, every grant is refused regardless of content.
  if (now_s < checker.reference_s + kGrantWarmupS) return false;
  // Longest well-formed grant: 20 digits and a sign, 16 + 64 hex digits and two dashes.
  if (grant.size() > 128) return false;
  const size_t d1 = grant.find('-');
  if (d1 == std::string_view::npos) return false;
  const size_t d2 = grant.find('-', d1 + 1);
  if (d2 == std::string_view::npos || grant.find('-', d2 + 1) != std::string_view::npos) return false;
  const std::string_view expiry_text = grant.substr(0, d1);
  const std::string_view nonce_text = grant.substr(d1 + 1, d2 - d1 - 1);
  const std::string_view mac_text = grant.substr(d2 + 1);
  const auto expiry = parse_expiry(expiry_text);
  if (!expiry) return false;
  // Two hex digits per nonce byte; any non-hex character refuses the grant.
  if (nonce_text.size() != 16) return false;
  hv::net::GrantNonce nonce{};
  for (size_t i = 0; i < nonce.size(); ++i) {
    const int hi = hex_digit(nonce_text[2 * i]);
    const int lo = hex_digit(nonce_text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    nonce[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  const auto mac = parse_hex_key_32(mac_text);
  if (!mac) return false;
  const std::string text = coach_grant_text(callsign, *expiry, nonce_text);
  const auto expected = hmac_sha256(checker.grant_key, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  // Compared in constant time, so the MAC cannot be found byte by byte from response times.
  if (sodium_memcmp(expected.data(), mac->data(), expected.size()) != 0) return false;
  // The expiry window is checked only after the MAC passes. An expired grant, or one stretching
  // more than 65 s ahead, is refused.
  if (*expiry < now_s || *expiry - now_s > kGrantMaxLifeS) return false;
  prune_used_nonces(checker, now_s);
  // The nonce is recorded only once all checks pass; a second use of the same nonce fails here
  // because emplace finds it already present.
  return checker.seen_grants.emplace(nonce, *expiry).second;
}

std::optional<uint64_t> find_pupil_by_callsign(const std::map<uint64_t, ClientEntry>& clients,
                                               std::optional<std::string_view> name, std::optional<uint64_t> after) {
  const auto wanted = name ? std::optional(trim_white(*name)) : std::nullopt;
  // upper_bound skips the `after` id itself, which lets the caller look for a second match past
  // the first.
  auto it = after ? clients.upper_bound(*after) : clients.begin();
  // The walk ends at the first id that is_bot_id accepts, so no client at or past that id in map
  // order is considered.
  for (; it != clients.end() && !is_bot_id(it->first); ++it) {
    if (!wanted || equal_ignoring_ascii_case(it->second.callsign, *wanted)) return it->first;
  }
  return std::nullopt;
}

bool is_pupil_callsign(const std::map<uint64_t, ClientEntry>& clients, uint64_t client_id, std::string_view name) {
  const auto it = clients.find(client_id);
  return it != clients.end() && equal_ignoring_ascii_case(it->second.callsign, trim_white(name));
}

std::expected<CoachAdmission, std::string> assign_coach_seat(MatchServer& server, uint64_t client_id,
                                                             std::string_view callsign,
                                                             std::optional<std::string_view> pupil_callsign) {
  using hv::net::format_reject_reason;
  // A zero coach_slots value turns coaching off entirely, before any other check.
  if (server.coach_slots == 0) return std::unexpected(format_reject_reason("HV-E11", kCoachOff));
  // Refused if the id is already seated as a pilot or a coach, or if every slot is taken.
  if (server.clients.contains(client_id) || server.coaching.contains(client_id) ||
      server.coaching.size() >= server.coach_slots)
    return std::unexpected(format_reject_reason("HV-E03", "no coach seat is free"));
  const std::string nobody = format_reject_reason("HV-E12", "nobody is seated to coach; the pupil must join first");
  uint64_t pupil = 0;
  if (!server.coach_grants) {
    const auto first = find_pupil_by_callsign(server.clients, pupil_callsign);
    if (!first) return std::unexpected(nobody);
    // A callsign shared by two humans cannot pick a pupil, so the request is refused rather than
    // choosing one.
    if (pupil_callsign && find_pupil_by_callsign(server.clients, pupil_callsign, *first))
      return std::unexpected(
          format_reject_reason("HV-E12", "more than one pilot has that callsign; ask the pupil to change theirs"));
    pupil = *first;
  } else {
    // With grants, the pupil can only be the current seat holder, and only while that holder is
    // still seated.
    if (!server.seat_holder || !server.clients.contains(*server.seat_holder)) return std::unexpected(nobody);
    pupil = *server.seat_holder;
    if (pupil_callsign && !is_pupil_callsign(server.clients, pupil, *pupil_callsign))
      return std::unexpected(format_reject_reason("HV-E12", "that is not the pupil's callsign"));
  }
  // The seat number passed (current coach count plus one) lets clean_display_name build a fallback
  // name, as the word-filter path does below.
  std::string name = hv::net::clean_display_name(callsign, server.coaching.size() + 1);
  std::optional<std::string> notice;
  if (!passes_word_filter(server.word_filter, name)) {
    // With two coaches seated, a third whose name fails the filter becomes "Instructor 3".
    name = fmt::format("Instructor {}", server.coaching.size() + 1);
    notice = "Your name was changed: it contains a word this server does not allow.";
  }
  const ClientEntry& entry = server.clients.at(pupil);
  const std::string pupil_name = entry.callsign;
  const uint64_t ship = entry.ship;
  const std::string base_class =
      ship < server.world.ships.size() ? std::string(hv::sim::ship_base_class(server.world.ships[ship])) : std::string();
  CoachingRecord record;
  record.chat_refill_s = server.clock_s;
  record.callsign = name;
  record.pupil = pupil;
  server.coaching[client_id] = std::move(record);
  // Marks the current match as coached.
  server.coached_match_number = server.match_number;
  CoachAdmission admission{build_welcome(server, ship, base_class, name, std::move(notice)), pupil_name,
                           static_cast<uint32_t>(std::min<uint64_t>(ship, UINT32_MAX))};
  return admission;
}

}  // namespace hv::server
