// The bots a match server seats: their settings and rank skills, one record per seated bot, the
// seating and standing down that keeps the wanted number of them, and their callsigns. Bots are
// ordinary seats of the client table with ids from kFirstBotId upwards. How they fly each tick is
// in bots_piloting.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hv_server/config.hpp"
#include "hv_sim/world/ai_pilot.hpp"
#include "hv_sim/world/bot_skill.hpp"

namespace hv::server {

struct MatchServer;

// Client ids from here upwards are bots; every lower id is a person on a connection.
inline constexpr uint64_t kFirstBotId = uint64_t{1} << 62;
constexpr bool is_bot_id(uint64_t client_id) { return client_id >= kFirstBotId; }

// The ranks "mixed" hands to successive bots, repeating.
inline constexpr std::array<uint8_t, 5> kMixedRankOrder = {2, 0, 3, 1, 4};
// A rank file is a small document; anything larger is refused before it is read.
inline constexpr std::uintmax_t kMaxBotRankFileBytes = 1 << 20;

struct BotSettings {
  BotMode mode = BotMode::Fill;  // Fill or Hold; bots off means no settings at all
  uint64_t count = 0;            // bot_count, or max_players when bot_count is 0
  uint8_t rank_index = 0;        // 0 for "mixed"
  hv::sim::Skill skill;          // the configured rank's; the cadet's (unused) for "mixed"
  std::optional<std::array<hv::sim::Skill, 5>> mixed_skills;  // "mixed" only, by rank index
};

// One seated bot: its seat and its AI pilot (skill, randomness, manoeuvre memory and what it was
// told it sees). The pilot's steer_override is the detour the server plans round obstacles, its
// incoming_missile the nearest threat, its shield_focus the power preset the bot asks for.
struct BotRecord {
  uint64_t client_id = 0;
  hv::sim::BotPilot pilot;
};

// A fresh record: the skill copied, the generator seeded from the client id, everything else empty.
BotRecord make_bot_record(uint64_t client_id, const hv::sim::Skill& skill);

// The bot settings of a configuration: none when bots are off, else the mode, the count and the
// rank skills loaded from the rank files ("mixed" loads all five). The first failure is the text.
std::expected<std::optional<BotSettings>, std::string> build_bot_settings(
    const ServerConfig& config, const std::filesystem::path& data_dir,
    const std::optional<std::filesystem::path>& mods_dir);

// The skill of `rank` from "bot_ranks/<rank>.json", the mods folder's file before the data
// folder's. A file that exists but cannot be read or parsed is an error even when the other
// folder has a good one.
std::expected<hv::sim::Skill, std::string> load_bot_rank_skill(const std::filesystem::path& data_dir,
                                                               const std::optional<std::filesystem::path>& mods_dir,
                                                               std::string_view rank);

// "<title> <name>" for the first five bots, then "<title> <name> <n / 5 + 1>": names never repeat
// within a server's life because bot numbers never do.
std::string bot_callsign(uint8_t rank_index, uint64_t bot_number);

// Moves the number of bots one step toward the wanted number (seats one, or stands one down),
// then marks every bot ready. Nothing without bot settings. A refused bot join is retried on the
// next call with the same id.
void seat_bots(MatchServer& server);

// The bot that gives up its seat when one is needed: the bot on the largest team, and among equal
// teams the one seated earliest (in a free-for-all always the first bot). None without bots.
std::optional<uint64_t> pick_bot_to_stand_down(const MatchServer& server);

}  // namespace hv::server
