// What clients learn about the match beyond their snapshots: the match information a client asks for
// (set-up, roster, ready-up state, the room's average rating), the pilot names the hosts resend when
// the roster changes, and the map-change notices of a handover with the clients' acknowledgements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hv_net/server_messages.hpp"
#include "hv_server/match_server.hpp"

namespace hv::server {

// The answer to an InfoRequest. Changes nothing in the server.
hv::net::server_msg::MatchInfo build_match_info(const MatchServer& server);

// The mean rating of the seated people that have a pilot identity, rounded half away from zero and
// held to 0..65535; 0 when there are none. Bots never count.
uint16_t average_pilot_rating(const MatchServer& server);

// 0 for a client without a pilot identity, else its rank band plus 1 (1..15).
uint8_t client_rank_byte(const MatchServer& server, const ClientEntry& client);

// The roster of the PilotNames message: ship slot, callsign and rank byte per client, in client-id
// order.
std::vector<hv::net::PilotName> match_clients_iter(const MatchServer& server);

// A MapChange due to one client.
struct MapChangeNotice {
  uint64_t client_id = 0;
  std::string map;
  uint32_t match_number = 0;
  uint32_t ship = 0;

  bool operator==(const MapChangeNotice&) const = default;
};

// The notices of a handover that began in the last tick, emptying the server's list: one per client
// still seated (in the list's order), then one per coach whose pupil is among them (in coach-id
// order), naming the pupil's ship.
std::vector<MapChangeNotice> take_map_change_notices(MatchServer& server);

// A client's MapLoaded: recorded while the server waits for the new map to load, when the number is
// the current match's and the client is seated; ignored otherwise.
void handle_map_loaded(MatchServer& server, uint64_t client_id, uint32_t match_number);

}  // namespace hv::server
