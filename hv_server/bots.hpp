// The bots a match server seats: their settings and one record per seated bot. Bots are ordinary
// seats of the client table with ids from kFirstBotId upwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "hv_server/config.hpp"
#include "hv_sim/world/ai_pilot.hpp"
#include "hv_sim/world/bot_skill.hpp"

namespace hv::server {

struct MatchServer;

// Client ids from here upwards are bots; every lower id is a person on a connection.
inline constexpr uint64_t kFirstBotId = uint64_t{1} << 62;
constexpr bool is_bot_id(uint64_t client_id) { return client_id >= kFirstBotId; }

struct BotSettings {
  BotMode mode = BotMode::Fill;  // Fill or Hold; bots off means no settings at all
  uint64_t count = 0;            // bot_count, or max_players when bot_count is 0
  uint8_t rank_index = 0;        // 0 for "mixed"
  hv::sim::Skill skill;          // the configured rank's; the cadet's (unused) for "mixed"
  std::optional<std::array<hv::sim::Skill, 5>> mixed_skills;  // "mixed" only, by rank index
};

// One seated bot: its seat and its AI pilot (skill, randomness and manoeuvre memory).
struct BotRecord {
  uint64_t client_id = 0;
  hv::sim::BotPilot pilot;
};

// The bot that gives up its seat when one is needed: the bot on the largest team, and among equal
// teams the one seated earliest (in a free-for-all always the first bot). None without bots.
std::optional<uint64_t> pick_bot_to_stand_down(const MatchServer& server);

}  // namespace hv::server
