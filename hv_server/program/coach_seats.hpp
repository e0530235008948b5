// Coach seats: a connection that does not fly but follows one seated pilot, the pupil. On a server
// with a grant key the request must carry a single-use grant issued by the match service.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hv_net/pilot_id.hpp"
#include "hv_net/server_messages.hpp"
#include "hv_server/match_server.hpp"

namespace hv::server {

// The text a grant's MAC covers: the callsign trimmed of spaces with ASCII letters lowered, the
// expiry in plain decimal and the nonce as the token wrote it.
std::string coach_grant_text(std::string_view callsign, uint64_t expiry, std::string_view nonce);
std::array<uint8_t, 32> hmac_sha256(std::span<const uint8_t> key, std::span<const uint8_t> message);
// Forgets the nonces whose grants expired before `now_s`.
void prune_used_nonces(hv::net::CoachGrantChecker& checker, uint64_t now_s);
// True when the grant "expiry-nonce-mac" is good for `callsign` at `now_s`; it is used up then.
bool verify_coach_grant(hv::net::CoachGrantChecker& checker, std::string_view grant, std::string_view callsign,
                        uint64_t now_s);

struct CoachAdmission {
  hv::net::server_msg::Welcome welcome;
  std::string pupil_callsign;
  uint32_t pupil_ship = 0;
};

// The first human client after `after` (exclusive; none: from the start) whose callsign matches the
// trimmed name without ASCII case, or the first human client when there is no name.
std::optional<uint64_t> find_pupil_by_callsign(const std::map<uint64_t, ClientEntry>& clients,
                                               std::optional<std::string_view> name,
                                               std::optional<uint64_t> after = std::nullopt);
bool is_pupil_callsign(const std::map<uint64_t, ClientEntry>& clients, uint64_t client_id, std::string_view name);

// Seats a coach for `client_id`, or gives the refusal reason of a Rejected message.
std::expected<CoachAdmission, std::string> assign_coach_seat(MatchServer& server, uint64_t client_id,
                                                             std::string_view callsign,
                                                             std::optional<std::string_view> pupil_callsign);

}  // namespace hv::server
