// Seating a client: the seat rules (seat token and the seats held for its bearer, capacity, the
// offered ships), a bot giving its seat to a person, team and spawn pose, the ship with its
// arming, the callsign (clean-up, word filter, duplicates on coaching servers), and the Welcome.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "hv_net/server_messages.hpp"
#include "hv_server/match_server.hpp"
#include "hv_sim/maps/placement.hpp"

namespace hv::server {

// Seats a client, or gives the refusal text of a Rejected message ("HV-E07: ...", "HV-E04: ...",
// "HV-E05: ...", "HV-E03: server full"). Only a seat-token holder's takeover of an older seat
// survives a refusal. `pilot_id` is ignored for a bot id.
std::expected<hv::net::server_msg::Welcome, std::string> handle_join(
    MatchServer& server, uint64_t client_id, std::string_view callsign, std::optional<std::string_view> ship,
    std::optional<std::string_view> seat_token, uint16_t arming_choice, std::optional<std::string> pilot_id,
    std::optional<std::array<uint8_t, 16>> pupil_id);

// The local host's own pilot: no seat token, stock arming, no identities.
std::expected<hv::net::server_msg::Welcome, std::string> handle_local_join(MatchServer& server, uint64_t client_id,
                                                                           std::string_view callsign,
                                                                           std::optional<std::string_view> ship);

// A hello the local host accepted: no identities.
std::expected<hv::net::server_msg::Welcome, std::string> handle_local_hello(
    MatchServer& server, uint64_t client_id, std::string_view callsign, std::optional<std::string_view> ship,
    std::optional<std::string_view> seat_token, uint16_t arming_choice);

bool is_client_joined(const MatchServer& server, uint64_t client_id);
const ClientEntry* find_client_entry(const std::map<uint64_t, ClientEntry>& clients, uint64_t client_id);
ClientEntry* find_client_entry(std::map<uint64_t, ClientEntry>& clients, uint64_t client_id);

// Whether a seated person already has this callsign, ASCII letters compared without case.
bool callsign_taken(const MatchServer& server, std::string_view text);

// The spawn pose of a ship without a team: 1000 m clear of the other live ships where the map
// allows, else the map's spawn point of that slot.
hv::sim::SpawnPose open_join_spawn(const MatchServer& server, uint64_t slot);

hv::net::server_msg::Welcome build_welcome(const MatchServer& server, uint64_t slot, const std::string& ship_class,
                                           const std::string& callsign, std::optional<std::string> notice);

// The four 4-bit choices of an arming value, one byte each (primary, missile, shield, engine),
// and the one 32-bit form of them the definitions take (primary in the lowest byte).
std::array<uint8_t, 4> unpack_arming_choice(uint16_t arming_choice);
uint32_t pack_part_choices(const std::array<uint8_t, 4>& choices);

}  // namespace hv::server
