/*
 * Places, respawns and recycles the match's ships. match_spawn_pose gives a barge its own pose,
 * gives a team ship a team spawn indexed by its non-barge team mates in lower slots, and gives any
 * other ship an open join pose; respawn_match_ship uses it after fitting a pending class and
 * parts. start_match_on_map builds a new world for a map, places its capitals, then seats every
 * client again in old slot order and resets the score. remove_client_seat retires a slot.
 * reusable_ship_slot offers a retired dead slot again only when nothing still refers to its
 * number.
 */
#include "hv_server/spawning.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <fmt/format.h>

#include "hv_server/joins.hpp"
#include "hv_server/requests.hpp"
#include "hv_sim/world/fleet.hpp"
#include "hv_sim/world/ship_changes.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::server {

namespace {

const PlacedCapital* find_barge(const MatchServer& server, uint64_t n) {
  for (const PlacedCapital& b : server.barges) {
    if (b.ship == n) return &b;
  }
  return nullptr;
}

hv::sim::SpawnPose barge_pose(const hv::sim::CapitalSpawn& spawn) {
  // Half the facing angle in radians. Facing 90 gives h = pi/4, so the second and fourth
  // components are both about 0.707.
  const double h = spawn.facing_deg * std::numbers::pi / 180.0 / 2.0;
  return {spawn.position, hv::sim::Quat{0.0, std::sin(h), 0.0, std::cos(h)}};
}

// A fresh ship starts with nothing in hand: no samples waiting, nothing pressed, not ready.
void reset_seat_controls(ClientEntry& entry) {
  entry.input_history.clear();
  // Acknowledging up to the last received sequence treats every earlier sample as used up before
  // the new ship acts.
  entry.acked_input_seq = entry.last_input_seq;
  entry.controls = hv::sim::ControlInput{};
  entry.controls_power = 0;
  entry.ready = false;
}

}  // namespace

hv::sim::SpawnPose match_spawn_pose(const MatchServer& server, uint64_t n) {
  if (const PlacedCapital* barge = find_barge(server, n)) return barge_pose(barge->spawn);
  const uint8_t team = n < server.world.ships.size() ? server.world.ships[n].team : 0;
  if (team != 0) {
    uint64_t k = 0;
    // k counts the same team's non-barge ships in lower slots. Example: slot 5 with team mates in
    // slots 1 and 3 takes the team's spawn 2.
    for (uint64_t i = 0; i < n; ++i) k += (!is_barge(server, i) && server.world.ships[i].team == team) ? 1 : 0;
    return hv::sim::map_spawn_pose(server.map, team, k);
  }
  return open_join_spawn(server, n);
}

void respawn_match_ship(MatchServer& server, uint64_t n) {
  // Retired and out-of-range slots are never respawned.
  if (is_retired(server, n) || n >= server.world.ships.size()) return;
  const hv::sim::SpawnPose pose = match_spawn_pose(server, n);
  // A pending class goes on first and clears the seat's part choices, so the resolve below then
  // fits stock parts for the new class.
  apply_requested_ship(server, n);
  for (const auto& [id, entry] : server.clients) {
    if (entry.ship == n) {
      // A refused choice leaves the ship on its current definition.
      (void)hv::sim::resolve_ship_definition(server.world, n, pack_part_choices(entry.part_choices));
      break;
    }
  }
  hv::sim::respawn_ship(server.world, n, pose.position, pose.rotation);
  for (auto& [id, entry] : server.clients) {
    if (entry.ship == n) reset_seat_controls(entry);
  }
  auto& ship = server.world.ships[n];
  // A barge respawns at rest and gets no spawn protection; every other ship gets the server's
  // protection time.
  if (is_barge(server, n)) {
    ship.motion.velocity = {0.0, 0.0, 0.0};
  } else {
    ship.protection_s = server.spawn_protection_s;
  }
  server.respawn_timers[n].reset();
  server.bounds_timers[n].reset();
}

std::expected<void, std::string> start_match_on_map(MatchServer& server, hv::sim::MapDef map, std::string map_file) {
  // A mode definition requires capitals on the map.
  if (server.mode_def && map.capitals.empty()) {
    return std::unexpected(fmt::format("{} has no capital ships for this mode", map.name));
  }
  // Capitals are placed whenever a mode is set, or in a two-team match whose map has them. All of
  // them are checked before the world is touched, so a refusal leaves the running match as it was.
  const bool place_capitals = server.mode_def || (server.team_count == 2 && !map.capitals.empty());
  if (place_capitals) {
    for (size_t i = 0; i < map.capitals.size(); ++i) {
      const auto& c = map.capitals[i];
      if (!server.world.defs.ships.contains(c.ship) || (c.team != 1 && c.team != 2)) {
        return std::unexpected(fmt::format("{} capitals[{}]: unknown ship or team not 1 or 2", map.name, i));
      }
    }
  }

  struct Seat {
    uint64_t client_id;
    uint64_t old_slot;
    std::string class_name;
  };
  // Each seat keeps its old slot and base class from the old world, which is replaced below. A
  // seat whose slot is out of range keeps an empty class.
  std::vector<Seat> seats;
  for (const auto& [id, entry] : server.clients) {
    std::string class_name;
    if (entry.ship < server.world.ships.size()) {
      class_name = std::string(hv::sim::ship_base_class(server.world.ships[entry.ship]));
    }
    seats.push_back({id, entry.ship, std::move(class_name)});
  }
  // By slot, equal slots in client-id order (the order they were collected in).
  std::ranges::sort(seats, [](const Seat& a, const Seat& b) {
    return a.old_slot != b.old_slot ? a.old_slot < b.old_slot : a.client_id < b.client_id;
  });

  // The new world carries over only the definitions, the random state and the friendly-fire
  // setting; everything else comes from the map.
  hv::sim::SimWorld world;
  world.defs = server.world.defs;
  world.rng_state = server.world.rng_state;
  world.friendly_fire = server.world.friendly_fire;
  install_map_geometry(world, map);
  server.world = std::move(world);
  server.map = std::move(map);
  server.map_file = std::move(map_file);
  // The per-slot lists are emptied here; append_ship_lists is called once below for each ship
  // added.
  server.respawn_timers.clear();
  server.bounds_timers.clear();
  server.retired_ships.clear();
  server.ship_kills.clear();
  server.ship_deaths.clear();
  server.barges.clear();

  if (server.mode_def) {
    auto battle = hv::sim::new_fleet_battle(*server.mode_def, server.team_count);
    server.fleet_battle = battle ? std::optional(std::move(*battle)) : std::nullopt;
  }
  if (place_capitals) {
    // Checked above against the same table, so placing cannot fail.
    auto slots = hv::sim::place_map_capitals(server.world, server.map.capitals);
    const size_t placed = slots ? slots->size() : 0;
    for (size_t i = 0; i < placed; ++i) {
      // Outside a mode, an indestructible map capital becomes untargetable.
      if (!server.mode_def) server.world.ships[(*slots)[i]].untargetable = server.map.capitals[i].indestructible;
      append_ship_lists(server);
      server.barges.push_back(PlacedCapital{(*slots)[i], server.map.capitals[i]});
    }
  }

  for (const Seat& seat : seats) {
    // A seat with no class gets no ship, and its entry keeps its old slot number.
    if (seat.class_name.empty()) continue;
    ClientEntry& entry = server.clients.at(seat.client_id);
    const uint8_t team = entry.team;
    hv::sim::SpawnPose pose;
    if (team != 0) {
      uint64_t k = 0;
      // Here k counts every non-barge ship of the team already in the new world, which holds only
      // earlier seats. Seats therefore fill the team's spawns in old slot order.
      for (uint64_t i = 0; i < server.world.ships.size(); ++i) {
        k += (!is_barge(server, i) && server.world.ships[i].team == team) ? 1 : 0;
      }
      pose = hv::sim::map_spawn_pose(server.map, team, k);
    } else {
      pose = open_join_spawn(server, server.world.ships.size());
    }
    const uint64_t s = hv::sim::spawn_ship(server.world, seat.class_name, pose.position, pose.rotation);
    server.world.ships[s].team = team;
    // Part choices the new class refuses are reset to stock.
    if (!hv::sim::resolve_ship_definition(server.world, s, pack_part_choices(entry.part_choices))) {
      entry.part_choices = {};
    }
    // Half the round trip plus a margin: how far back this pilot's shots are judged.
    server.world.ships[s].shot_rewind_s = static_cast<double>(entry.rtt_ms) / 2000.0 + 0.05;
    server.world.ships[s].protection_s = server.spawn_protection_s;
    append_ship_lists(server);
    entry.ship = s;
    reset_seat_controls(entry);
  }

  // Team score, winner, match-over state and match time start again, the projectile bookkeeping is
  // cleared, and roster_version goes up.
  std::ranges::fill(server.team_kills, 0u);
  server.winning_team = 0;
  server.winner_ship.reset();
  server.match_over = false;
  server.match_over_timer = 0.0;
  server.match_time_s = 0.0;
  server.previous_projectile_ids.clear();
  server.removed_projectile_log.clear();
  ++server.roster_version;
  return {};
}

void remove_client_seat(MatchServer& server, uint64_t client_id) {
  // Bots with this id are dropped even when the client has no seat.
  std::erase_if(server.bots, [client_id](const BotRecord& b) { return b.client_id == client_id; });
  const auto it = server.clients.find(client_id);
  if (it == server.clients.end()) return;
  const uint64_t o = it->second.ship;
  server.clients.erase(it);
  ++server.roster_version;
  // The slot is retired and its timers stop. The ship stays in the world, dead, and its slot
  // number may later be reused.
  if (o < server.retired_ships.size()) {
    server.retired_ships[o] = true;
    server.respawn_timers[o].reset();
    server.bounds_timers[o].reset();
  }
  if (o < server.world.ships.size()) server.world.ships[o].alive = false;
  if (server.seat_holder == client_id) server.seat_holder.reset();
}

namespace {

// True when any field of the ship refers to slot n: lock, chosen target, last attacker, launch
// capital, deck carrier, turret target or lance strike.
bool ship_names(const hv::sim::ShipState& ship, uint64_t n) {
  if (ship.lock_target == n || ship.chosen_target == n) return true;
  if (ship.has_last_attacker && ship.last_attacker == n) return true;
  if (ship.launch && ship.launch->capital == n) return true;
  const bool deck = std::visit(
      [n](const auto& d) {
        // Only deck states with a carrier field can name the slot; any other state gives false.
        if constexpr (requires { d.carrier; }) {
          return d.carrier == n;
        } else {
          return false;
        }
      },
      ship.deck);
  if (deck) return true;
  if (ship.capital) {
    if (std::ranges::find(ship.capital->turret_target, std::optional<uint64_t>(n)) != ship.capital->turret_target.end()) {
      return true;
    }
    if (std::ranges::find(ship.capital->lance_struck, n) != ship.capital->lance_struck.end()) return true;
  }
  return false;
}

bool slot_referenced(const MatchServer& server, uint64_t n) {
  const hv::sim::SimWorld& world = server.world;
  // The slot still counts as referenced when the winner, the pilot target, a seated client,
  // another ship, a projectile's owner or homing target, or a vapour cloud's owner names it.
  // Reusing it then would point those references at a different ship.
  if (server.winner_ship == n || world.pilot_target == n) return true;
  for (const auto& [id, entry] : server.clients) {
    if (entry.ship == n) return true;
  }
  for (const auto& ship : world.ships) {
    if (ship_names(ship, n)) return true;
  }
  for (const auto& p : world.projectiles) {
    if (p.owner == n || p.homing_target == n) return true;
  }
  for (const auto& c : world.vapour_clouds) {
    if (c.owner == n) return true;
  }
  return false;
}

}  // namespace

std::optional<uint64_t> reusable_ship_slot(const MatchServer& server) {
  for (uint64_t n = 0; n < server.world.ships.size(); ++n) {
    // Only slots that are retired, not a barge and dead qualify; the lowest unreferenced one is
    // chosen.
    if (!is_retired(server, n) || is_barge(server, n) || server.world.ships[n].alive) continue;
    if (!slot_referenced(server, n)) return n;
  }
  return std::nullopt;
}

void reuse_ship_slot(MatchServer& server, uint64_t n, const std::string& class_name, const hv::sim::SpawnPose& pose) {
  // A new ship is spawned, moved into slot n, and the added entry popped off again, so the ship
  // count is unchanged. The slot's timers, retired flag and score are reset.
  const uint64_t added = hv::sim::spawn_ship(server.world, class_name, pose.position, pose.rotation);
  server.world.ships[n] = std::move(server.world.ships[added]);
  server.world.ships.pop_back();
  server.respawn_timers[n].reset();
  server.bounds_timers[n].reset();
  server.retired_ships[n] = false;
  server.ship_kills[n] = 0;
  server.ship_deaths[n] = 0;
}

hv::rating::MatchRatingFacts match_rating_facts(const MatchServer& server,
                                                std::vector<hv::rating::SeatRatingFacts>& seats) {
  seats.clear();
  for (const auto& [id, entry] : server.clients) seats.push_back({id, entry.pilot_id, entry.team});
  hv::rating::MatchRatingFacts facts;
  // The match counts as coached while any coaching record exists, or when coaching already took
  // place during this match number.
  facts.coached = !server.coaching.empty() || server.coached_match_number == server.match_number;
  facts.fleet_battle = server.fleet_battle.has_value();
  facts.team_count = server.team_count;
  facts.seats = seats;
  facts.ready_up_countdown = server.ready_countdown.has_value();
  facts.match_over = server.match_over;
  facts.match_time_s = server.match_time_s;
  return facts;
}

void apply_leave_penalty(MatchServer& server, uint64_t client_id) {
  std::vector<hv::rating::SeatRatingFacts> seats;
  const hv::rating::MatchRatingFacts facts = match_rating_facts(server, seats);
  hv::rating::apply_leave_penalty(server.ratings, facts, client_id);
}

}  // namespace hv::server
