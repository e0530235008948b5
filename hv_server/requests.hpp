// What a seated pilot's client asks of its own seat between joining and leaving: ready, arming
// confirmed, control inputs, parts and another ship. The loadout and ship requests answer with a
// refusal text the host wraps in a server chat line; the handlers send nothing themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hv_net/input_sample.hpp"
#include "hv_net/server_messages.hpp"
#include "hv_server/match_server.hpp"

namespace hv::server {

// Samples of one Inputs message looked at; the rest are ignored.
inline constexpr size_t kInputSamplesPerMessage = 8;
// A sample is newer when its number is 1 to this far ahead of the last one, modulo 2^32.
inline constexpr uint32_t kNewerSeqWindow = 2147483646;
// An axis that moves by more than this is a change of input.
inline constexpr double kAxisChange = 0.02;
inline constexpr double kLoadoutChangeGapS = 0.25;
inline constexpr double kShipChangeGapS = 2.0;
inline constexpr size_t kShipNameMaxBytes = 32;

void set_client_ready(MatchServer& server, uint64_t client_id);
void confirm_client_arming(MatchServer& server, uint64_t client_id);
// True when an accepted sample changed the pilot's controls.
bool apply_client_inputs(MatchServer& server, uint64_t client_id, std::span<const hv::net::InputSample> samples);
std::optional<std::string> request_loadout_change(MatchServer& server, uint64_t client_id, uint16_t arming_choice);
std::optional<std::string> request_ship_change(MatchServer& server, uint64_t client_id, std::string_view name);
// Rebuilds a docked ship in place as its requested class, keeping its deck state and protection.
void swap_ship_at_barge(MatchServer& server, uint64_t n);
// Makes a pending ship request of the seat in slot n its class, with stock parts.
void apply_requested_ship(MatchServer& server, uint64_t n);
// A server notice: no sender, team 0, to everyone.
hv::net::server_msg::ChatLine system_chat_line(std::string_view text);

// Before the match: the ready-up countdown runs or the match is not in play.
bool before_match(const MatchServer& server);

}  // namespace hv::server
