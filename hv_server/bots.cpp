#include "hv_server/bots.hpp"

#include "hv_server/match_server.hpp"

namespace hv::server {

std::optional<uint64_t> pick_bot_to_stand_down(const MatchServer& server) {
  if (server.bots.empty()) return std::nullopt;
  const auto team_size = [&](uint64_t bot_id) {
    const auto seat = server.clients.find(bot_id);
    const uint8_t team = seat == server.clients.end() ? 0 : seat->second.team;
    uint64_t n = 0;
    for (const auto& [id, entry] : server.clients) n += entry.team == team ? 1 : 0;
    return n;
  };
  // From the last bot back to the first, a bot on a team at least as large takes over: the
  // largest team wins, and among equals the bot seated earliest.
  uint64_t choice = server.bots.back().client_id;
  uint64_t best = team_size(choice);
  for (size_t i = server.bots.size() - 1; i-- > 0;) {
    const uint64_t size = team_size(server.bots[i].client_id);
    if (size >= best) {
      choice = server.bots[i].client_id;
      best = size;
    }
  }
  return choice;
}

}  // namespace hv::server
