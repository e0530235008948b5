// One tick of the dedicated server: the single entry through which the loop drives the transport,
// the query socket and the match core, and the session layer between them (admission, message
// dispatch, coaches, departures, idle kick and delayed disconnects).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "hv_net/server_messages.hpp"

namespace hv::server {

struct DedicatedServer;
struct MatchServer;

// Advances the server by one tick interval; never fails (refusals go to the client concerned).
// `elapsed` is the loop's measured time; the tick itself always counts one interval.
void server_tick(DedicatedServer& server, std::chrono::nanoseconds elapsed);

struct RatingCardItem {
  uint64_t client_id = 0;
  hv::net::RatingCard card;
};
std::optional<RatingCardItem> rating_card_for(const MatchServer& core, uint64_t client_id);
std::vector<RatingCardItem> build_rating_cards(const MatchServer& core, std::span<const uint64_t> client_ids);

std::optional<uint64_t> pupil_of_coach(const MatchServer& core, uint64_t coach_id);
std::optional<hv::net::server_msg::PupilInputs> pupil_controls(const MatchServer& core, uint64_t coach_id);

// The core's leave operation: coaches and pilots whose connection is gone leave the match; a
// departed pilot's ship stays in the world, retired and dead.
void remove_departed_clients(MatchServer& core, std::span<const uint64_t> connected);
// Removes the coaching records whose pupil is no longer seated; their coach ids, ascending.
std::vector<uint64_t> coaches_without_pupil(MatchServer& core);

}  // namespace hv::server
