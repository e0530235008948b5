/*
 * Admits a client into the match server and builds the Welcome it gets back. handle_join runs its
 * steps in a fixed order: it checks the seat token, and if the seat holder has reconnected it
 * frees the holder's old seat before seats are counted. It then checks reserved seats, the asked
 * ship and whether the server is full, and may stand a bot down. Next it picks a team and spawn
 * pose, spawns or reuses a ship slot, arms the ship and cleans the name. Last it records the
 * ClientEntry and updates the roster, rating and reservation state. The two local entry points
 * call it with no pilot or pupil id.
 */
#include "hv_server/joins.hpp"

#include <fmt/format.h>

#include "hv_json/log.hpp"
#include "hv_net/error_code.hpp"
#include "hv_net/text_clean.hpp"
#include "hv_net/unicode_text.hpp"
#include "hv_rating/balance.hpp"
#include "hv_server/requests.hpp"
#include "hv_server/spawning.hpp"
#include "hv_sim/defs/parts.hpp"
#include "hv_sim/world/ship_changes.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::server {

namespace {

namespace errors = hv::net::errors;
using hv::net::server_msg::Welcome;

// Open spots are looked for this far from the other ships.
constexpr double kOpenSpotRadiusM = 1000.0;

// The entry's wire code is dereferenced without a check, so every entry passed here must carry
// one.
std::unexpected<std::string> refuse(const hv::net::ErrorCodeEntry& entry, std::string_view text) {
  return std::unexpected(hv::net::format_reject_reason(*entry.wire_code, text));
}

// Compares the whole length whatever the contents, so that the time taken tells nothing about how
// much of a guessed token was right.
bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Folds ASCII letters only; other bytes, including every byte of a multi-byte character, must
// match exactly.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The first `chars` characters of `text` without the white space they end with.
std::string_view first_chars_trimmed(std::string_view text, size_t chars) {
  size_t pos = 0;
  size_t kept = 0;
  for (size_t n = 0; n < chars && pos < text.size(); ++n) {
    const auto c = hv::net::unicode::decode_utf8(text, pos);
    pos += c.size;
    // kept ends after the last non-white character seen, so with text "Ace  Pilot" and chars 5 the
    // loop reads "Ace  " and returns "Ace".
    if (!hv::net::unicode::is_white_space(c.value)) kept = pos;
  }
  return text.substr(0, kept);
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  // Counts decoded characters, not bytes: " 12" gives 3.
  for (size_t pos = 0; pos < text.size(); ++n) pos += hv::net::unicode::decode_utf8(text, pos).size;
  return n;
}

bool is_holder(const MatchServer& server, bool matched, const std::optional<std::string>& pilot_id,
               const std::optional<std::array<uint8_t, 16>>& pupil_id) {
  // Any matched joiner holds the seat when coaching grants are off. With a pupil set, only that
  // pupil id does. With the holder unset, the first matched joiner does. With a recorded pilot id,
  // only that id does. Any other recorded holder is never matched again.
  if (!matched) return false;
  if (!server.coach_grants) return true;
  if (server.coach_pupil) return pupil_id && *pupil_id == *server.coach_pupil;
  if (std::holds_alternative<HolderUnset>(server.seat_holder_id)) return true;
  if (const auto* recorded = std::get_if<std::string>(&server.seat_holder_id)) {
    return pilot_id && *pilot_id == *recorded;
  }
  return false;
}

uint64_t occupied_seats(const MatchServer& server, bool bot) {
  // A bot counts every client. A person counts only non-bot clients, plus the bots when they are
  // in Hold mode. Example: 5 people and 3 bots in Hold mode occupy 8 seats; in any other mode they
  // occupy 5.
  if (bot) return server.clients.size();
  uint64_t people = 0;
  for (const auto& [id, entry] : server.clients) people += is_bot_id(id) ? 0 : 1;
  if (server.bot_settings && server.bot_settings->mode == BotMode::Hold) people += server.bots.size();
  return people;
}

}  // namespace

std::array<uint8_t, 4> unpack_arming_choice(uint16_t arming_choice) {
  // Four 4-bit fields, lowest first: 0x4321 gives {1, 2, 3, 4}, so each choice is 0 to 15.
  return {static_cast<uint8_t>(arming_choice & 0xF), static_cast<uint8_t>((arming_choice >> 4) & 0xF),
          static_cast<uint8_t>((arming_choice >> 8) & 0xF), static_cast<uint8_t>((arming_choice >> 12) & 0xF)};
}

uint32_t pack_part_choices(const std::array<uint8_t, 4>& c) {
  // One byte per choice, first choice lowest: {1, 2, 3, 4} gives 0x04030201.
  return uint32_t{c[0]} | (uint32_t{c[1]} << 8) | (uint32_t{c[2]} << 16) | (uint32_t{c[3]} << 24);
}

bool is_client_joined(const MatchServer& server, uint64_t client_id) { return server.clients.contains(client_id); }

const ClientEntry* find_client_entry(const std::map<uint64_t, ClientEntry>& clients, uint64_t client_id) {
  const auto it = clients.find(client_id);
  return it == clients.end() ? nullptr : &it->second;
}

ClientEntry* find_client_entry(std::map<uint64_t, ClientEntry>& clients, uint64_t client_id) {
  const auto it = clients.find(client_id);
  return it == clients.end() ? nullptr : &it->second;
}

bool callsign_taken(const MatchServer& server, std::string_view text) {
  for (const auto& [id, entry] : server.clients) {
    // Bots are skipped, so a person may take a bot's name. A length mismatch rules a name out
    // before any byte is compared.
    if (is_bot_id(id) || entry.callsign.size() != text.size()) continue;
    bool same = true;
    for (size_t i = 0; i < text.size() && same; ++i) same = ascii_lower(entry.callsign[i]) == ascii_lower(text[i]);
    if (same) return true;
  }
  return false;
}

hv::sim::SpawnPose open_join_spawn(const MatchServer& server, uint64_t slot) {
  std::vector<hv::sim::Vec3> others;
  for (uint64_t i = 0; i < server.world.ships.size(); ++i) {
    const auto& ship = server.world.ships[i];
    // The joining slot, dead ships, barges and retired ships are not obstacles.
    if (i == slot || !ship.alive || is_barge(server, i) || is_retired(server, i)) continue;
    others.push_back(ship.motion.position);
  }
  hv::sim::SpawnPose pose = hv::sim::open_spawn_spot(server.map, slot, others, kOpenSpotRadiusM);
  const auto& points = server.map.spawn_points;
  // A fallback is recognised only by the pose landing exactly on the slot's map spawn point while
  // other ships exist.
  if (!others.empty() && !points.empty() && pose.position == points[slot % points.size()].position) {
    hv::log_line(fmt::format("spawn: no open spot {} m from the others for ship {}; using the map's spawn point",
                             kOpenSpotRadiusM, slot));
  }
  return pose;
}

Welcome build_welcome(const MatchServer& server, uint64_t slot, const std::string& ship_class,
                      const std::string& callsign, std::optional<std::string> notice) {
  Welcome w;
  w.slot = slot;
  w.tick_hz = server.tick_hz;
  w.classes = server.ship_classes;
  w.weapons = server.weapon_ids;
  w.setup.map = server.map_file;
  w.setup.kills_to_win = server.kills_to_win;
  w.setup.max_players = server.max_players;
  w.setup.respawn_delay_s = server.respawn_delay_s;
  w.setup.ship_pool = server.ship_pool;
  w.setup.ship = ship_class;
  w.setup.teams = server.team_count;
  if (server.mode_def) {
    for (const auto& phase : server.mode_def->phases) w.setup.phases.push_back(phase.name);
  }
  w.setup.server_name = server.server_name;
  w.setup.mode = server.mode_name;
  w.setup.loadout_rules = server.loadout_rules;
  w.definitions = server.catalog;
  w.callsign = callsign;
  w.notice = std::move(notice);
  return w;
}

std::expected<Welcome, std::string> handle_join(MatchServer& server, uint64_t client_id, std::string_view callsign,
                                                std::optional<std::string_view> ship,
                                                std::optional<std::string_view> seat_token, uint16_t arming_choice,
                                                std::optional<std::string> pilot_id,
                                                std::optional<std::array<uint8_t, 16>> pupil_id) {
  const bool bot = is_bot_id(client_id);
  if (bot) pilot_id.reset();

  // The check matches only when both sides have a token. A token sent to a server without one is
  // ignored rather than refused.
  const bool matched = seat_token && server.seat_token && same_token(*seat_token, *server.seat_token);
  if (seat_token && server.seat_token && !matched) {
    return refuse(errors::join_bad_seat_token,
                  "that seat token does not belong to this server; start the join again from the menu");
  }

  const bool holder = is_holder(server, matched, pilot_id, pupil_id);
  // The old seat is freed before counting so the holder's stale connection cannot make the server
  // look full to its own holder.
  if (holder && server.seat_holder && *server.seat_holder != client_id) {
    // The holder came back on a new connection: the old seat goes, whatever happens next.
    remove_client_seat(server, *server.seat_holder);
  }

  const uint64_t count = occupied_seats(server, bot);
  // Unmatched joiners may not eat into seats still reserved while the hold lasts. Example: with
  // max 8, 2 reserved and 6 occupied, 2 + 6 >= 8 refuses.
  if (!matched && server.seat_hold_left_s > 0.0 && server.reserved_seats_left + count >= server.max_players) {
    return refuse(errors::join_seats_held,
                  "the last seats are held for the pilot who created this server; try again in a minute");
  }

  std::string ship_class = server.default_ship;
  if (ship) {
    if (std::ranges::find(server.ship_pool, *ship) == server.ship_pool.end()) {
      // The refusal quotes the asked name back; a name no ship could have (too long for a class
      // name, or with invisible characters) is quoted the way ship-change refusals quote it, so
      // that a client cannot have the server echo megabytes or control bytes into its reply.
      const bool plain = ship->size() <= kShipNameMaxBytes && hv::net::strip_invisible_chars(*ship) == *ship;
      const std::string quoted = plain ? std::string(*ship) : hv::net::clean_display_name(*ship, 0);
      return refuse(errors::join_ship_not_offered, fmt::format("ship '{}' is not offered here; choose one of: {}",
                                                               quoted, fmt::join(server.ship_pool, ", ")));
    }
    ship_class = std::string(*ship);
  }

  // A bot also needs the raw client count, bots included, to be under the maximum.
  if (count >= server.max_players || (bot && server.clients.size() >= server.max_players)) {
    return refuse(errors::join_full, "server full");
  }

  // A person can get here with every client slot taken only when bots fill seats that are not
  // counted against people, so one bot is asked to make room.
  if (!bot && server.clients.size() >= server.max_players) {
    if (const auto stand_down = pick_bot_to_stand_down(server)) {
      hv::log_line(fmt::format("bots: bot {} gives up its seat for a person", *stand_down));
      apply_leave_penalty(server, *stand_down);
      remove_client_seat(server, *stand_down);
    }
  }

  uint8_t team = 0;
  hv::sim::SpawnPose pose;
  const std::optional<uint64_t> reused = reusable_ship_slot(server);
  // Without a reusable slot, the new ship goes at the end of the ship list, which is the index
  // spawn_ship fills below.
  const uint64_t slot = reused.value_or(server.world.ships.size());
  if (server.team_count > 0) {
    std::vector<hv::rating::SeatRating> seats;
    for (const auto& [id, entry] : server.clients) {
      const double rating =
          entry.pilot_id ? hv::rating::find_rating_record(server.ratings, *entry.pilot_id).rating : 1000.0;
      seats.push_back({entry.team, rating});
    }
    team = hv::rating::choose_join_team(seats, server.team_count);
  }
  if (team > 0) {
    uint64_t seat_index = 0;
    for (uint64_t i = 0; i < server.world.ships.size(); ++i) {
      // The ship's position within its team counts same-team ships other than barges and this
      // slot, so the ship gets a distinct map spawn pose for that team.
      seat_index += (i != slot && server.world.ships[i].team == team && !is_barge(server, i)) ? 1 : 0;
    }
    pose = hv::sim::map_spawn_pose(server.map, team, seat_index);
  } else {
    pose = open_join_spawn(server, slot);
  }

  if (reused) {
    reuse_ship_slot(server, slot, ship_class, pose);
  } else {
    hv::sim::spawn_ship(server.world, ship_class, pose.position, pose.rotation);
  }
  // The team is set after spawning because the spawn and reuse calls only take a class and pose.
  server.world.ships[slot].team = team;

  std::array<uint8_t, 4> choices = unpack_arming_choice(arming_choice);
  const hv::sim::ShipDef& def = server.world.defs.ships.at(ship_class);
  const hv::sim::LoadoutChoice choice{choices[0], choices[1], choices[2], choices[3]};
  // The loadout must pass the server's rules and then resolve into a ship definition. If either
  // step fails the join still succeeds with all choices at zero.
  bool armed = !hv::sim::check_loadout(server.loadout_rules, def, choice).has_value();
  if (armed) armed = hv::sim::resolve_ship_definition(server.world, slot, pack_part_choices(choices)).has_value();
  if (!armed) choices = {};

  // The ship lists grow only for a new slot, after the ship exists.
  if (!reused) append_ship_lists(server);

  // n is the number of seated clients after this join; it is the fallback number for the cleaned
  // name and for "Pilot n".
  const uint64_t n = server.clients.size() + 1;
  std::string name = hv::net::clean_display_name(callsign, n);
  std::optional<std::string> notice;
  if (!bot && filter_text(server.word_filter, name) != name) {
    name = fmt::format("Pilot {}", n);
    notice = fmt::format("Your name was changed to {}: it contains a word this server does not allow.", name);
  }
  if (server.coach_grants && !bot && !holder && callsign_taken(server, name)) {
    // Some k up to one more than the seated people is always free.
    for (uint64_t k = 2; k <= server.clients.size() + 2; ++k) {
      const std::string suffix = fmt::format(" {}", k);
      const size_t suffix_chars = char_count(suffix);
      // The name is cut to leave room for the suffix: "Ace" taken becomes "Ace 2", and a name at
      // the length limit loses its last characters, and any trailing white space, first.
      const std::string_view kept =
          suffix_chars > hv::net::kDisplayNameMaxChars
              ? std::string_view()
              : first_chars_trimmed(name, hv::net::kDisplayNameMaxChars - suffix_chars);
      std::string candidate = std::string(kept) + suffix;
      if (!callsign_taken(server, candidate)) {
        name = std::move(candidate);
        notice = fmt::format("Your name was changed to {}: another pilot here already has yours.", name);
        break;
      }
    }
  }

  ClientEntry entry;
  entry.callsign = name;
  entry.pilot_id = std::move(pilot_id);
  entry.ship = slot;
  entry.part_choices = choices;
  entry.team = team;
  entry.chat_refill_s = server.clock_s;
  // Copied here because entry is moved into the map on the next line.
  const std::optional<std::string> holder_pilot = entry.pilot_id;
  server.clients.insert_or_assign(client_id, std::move(entry));

  server.rating_cards_due.push_back(client_id);
  ++server.roster_version;
  // In phase 2 a joining person is marked map-loaded at once; bots never are.
  if (!bot && server.phase == 2) server.map_loaded.insert(client_id);

  if (holder) {
    server.seat_holder = client_id;
    // The first holder's identity is recorded once. A holder without a pilot id leaves a marker
    // that is_holder never matches, so nobody can take the seat over later.
    if (server.coach_grants && !server.coach_pupil && std::holds_alternative<HolderUnset>(server.seat_holder_id)) {
      server.seat_holder_id = holder_pilot ? SeatHolderId(*holder_pilot) : SeatHolderId(HolderWithoutPilotId{});
    }
  }
  if (matched) {
    // A matched join uses up one reserved seat; taking the last one also ends the hold timer.
    if (server.reserved_seats_left <= 1) server.seat_hold_left_s = 0.0;
    if (server.reserved_seats_left > 0) --server.reserved_seats_left;
  }
  return build_welcome(server, slot, ship_class, name, std::move(notice));
}

std::expected<Welcome, std::string> handle_local_join(MatchServer& server, uint64_t client_id,
                                                      std::string_view callsign,
                                                      std::optional<std::string_view> ship) {
  // No seat token and no pilot or pupil id; an arming choice of 0 means every part choice is 0.
  return handle_join(server, client_id, callsign, ship, std::nullopt, 0, std::nullopt, std::nullopt);
}

std::expected<Welcome, std::string> handle_local_hello(MatchServer& server, uint64_t client_id,
                                                       std::string_view callsign,
                                                       std::optional<std::string_view> ship,
                                                       std::optional<std::string_view> seat_token,
                                                       uint16_t arming_choice) {
  // Like the local join, but with the caller's seat token and arming choice; no pilot or pupil id
  // is passed.
  return handle_join(server, client_id, callsign, ship, seat_token, arming_choice, std::nullopt, std::nullopt);
}

}  // namespace hv::server
