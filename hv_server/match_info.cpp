/*
 * Builds what clients learn outside snapshots, reading the shared MatchServer. The MatchInfo reply
 * reuses build_welcome's set-up and definitions and adds the roster and ready-up status. Rank
 * bytes and the average rating come from the rating records. take_map_change_notices drains the
 * list that start_next_map fills, and handle_map_loaded fills the load set that run_handover
 * checks.
 */
#include "hv_server/match_info.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "hv_rating/rank.hpp"
#include "hv_server/joins.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::server {
namespace {

using hv::net::LobbyPhase;

// The client count at which ready-up leaves Waiting, also sent as ready_needed.
constexpr uint64_t kMinimumPilots = 2;

// Slots above the 32-bit range are sent as the largest 32-bit value.
uint32_t slot_u32(uint64_t slot) {
  return static_cast<uint32_t>(std::min<uint64_t>(slot, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

uint16_t average_pilot_rating(const MatchServer& server) {
  double sum = 0.0;
  uint64_t count = 0;
  for (const auto& [id, client] : server.clients) {
    if (is_bot_id(id) || !client.pilot_id) continue;
    sum += hv::rating::find_rating_record(server.ratings, *client.pilot_id).rating;
    ++count;
  }
  if (count == 0) return 0;
  // std::round takes halves away from zero: 1000.5 gives 1001.
  return hv::sim::sat_cast<uint16_t>(std::round(sum / static_cast<double>(count)));
}

uint8_t client_rank_byte(const MatchServer& server, const ClientEntry& client) {
  if (!client.pilot_id) return 0;
  const hv::rating::Rank rank =
      hv::rating::rating_to_rank(hv::rating::find_rating_record(server.ratings, *client.pilot_id).rating);
  // rating_to_rank supplies tier and division; tier 1 with division 3, for example, gives 1*3 - 3
  // + 4 = 4.
  return static_cast<uint8_t>(rank.tier * 3 - rank.division + 4);
}

std::vector<hv::net::PilotName> match_clients_iter(const MatchServer& server) {
  std::vector<hv::net::PilotName> names;
  names.reserve(server.clients.size());
  for (const auto& [id, client] : server.clients) {
    names.push_back({slot_u32(client.ship), client.callsign, client_rank_byte(server, client)});
  }
  return names;
}

hv::net::server_msg::MatchInfo build_match_info(const MatchServer& server) {
  hv::net::server_msg::MatchInfo info;
  info.protocol = hv::net::kProtocolVersion;
  // The Welcome's set-up with the server's own ship setting in place of a seat's ship.
  hv::net::server_msg::Welcome welcome = build_welcome(server, 0, server.default_ship, {}, std::nullopt);
  info.setup = std::move(welcome.setup);
  info.definitions = std::move(welcome.definitions);
  info.roster.reserve(server.clients.size());
  for (const auto& [id, client] : server.clients) {
    // pilots counts persons only, while the roster lists bots too.
    if (!is_bot_id(id)) ++info.pilots;
    std::string ship;
    // A client whose ship slot is out of range is listed with an empty ship class.
    if (client.ship < server.world.ships.size()) ship = hv::sim::ship_base_class(server.world.ships[client.ship]);
    info.roster.push_back({client.callsign, std::move(ship), client_rank_byte(server, client)});
  }
  info.match_id = server.match_number;

  hv::net::MatchStatus& status = info.status;
  status.ready_needed = kMinimumPilots;
  status.average_rating = average_pilot_rating(server);
  // Without a countdown ready-up is over; with one, fewer than two clients (bots counted) is
  // Waiting, otherwise WarmUp with the ready count and the seconds left.
  if (!server.ready_countdown) {
    status.phase = LobbyPhase::Running;
  } else if (server.clients.size() < kMinimumPilots) {
    status.phase = LobbyPhase::Waiting;
  } else {
    status.phase = LobbyPhase::WarmUp;
    status.ready = static_cast<uint64_t>(
        std::ranges::count_if(server.clients, [](const auto& entry) { return entry.second.ready; }));
    status.warmup_timer_s = *server.ready_countdown;
  }
  return info;
}

std::vector<MapChangeNotice> take_map_change_notices(MatchServer& server) {
  // The list is emptied before the notices are built, so each goes out once; a client removed
  // since the handover began is skipped.
  const std::vector<uint64_t> taken = std::exchange(server.map_change_notices, {});
  std::vector<MapChangeNotice> notices;
  for (const uint64_t id : taken) {
    if (const ClientEntry* client = find_client_entry(server.clients, id)) {
      notices.push_back({id, server.map_file, server.match_number, slot_u32(client->ship)});
    }
  }
  // A coach is told to load the same map with its pupil's ship slot.
  for (const auto& [coach, record] : server.coaching) {
    if (std::ranges::find(taken, record.pupil) == taken.end()) continue;
    if (const ClientEntry* pupil = find_client_entry(server.clients, record.pupil)) {
      notices.push_back({coach, server.map_file, server.match_number, slot_u32(pupil->ship)});
    }
  }
  return notices;
}

void handle_map_loaded(MatchServer& server, uint64_t client_id, uint32_t match_number) {
  constexpr uint8_t kLoadingPhase = 2;
  // Only in the load phase and for the current match number; a late acknowledgement of an earlier
  // map is dropped.
  if (server.phase != kLoadingPhase || match_number != server.match_number) return;
  if (find_client_entry(server.clients, client_id) == nullptr) return;
  server.map_loaded.insert(client_id);
}

}  // namespace hv::server
