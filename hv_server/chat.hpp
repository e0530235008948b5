// Chat lines from seated clients and coaches: cleaned, paid for from a small per-seat budget,
// filtered for blocked words, and addressed to everyone, a team, or the coaching channel.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "hv_net/server_messages.hpp"
#include "hv_server/match_server.hpp"

namespace hv::server {

// The budget refills by this many lines a second, up to kChatBurstLines.
inline constexpr double kChatRefillPerS = 0.5;
// While lines are dropped, the sender is told at most once in this many seconds.
inline constexpr double kChatWarnGapS = 5.0;

// The lines to deliver, each with its recipient, in sending order. Never fails: an unseated
// sender or an empty line gives nothing.
std::vector<std::pair<uint64_t, hv::net::server_msg::ChatLine>> handle_chat_line(MatchServer& server,
                                                                                 uint64_t sender,
                                                                                 std::string_view text,
                                                                                 hv::net::ChatScope scope);

}  // namespace hv::server
