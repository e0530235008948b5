/*
 * Manages the server's bot seats. build_bot_settings turns the configuration into BotSettings by
 * loading rank skill files from the mods and data folders. seat_bots is meant to be called
 * repeatedly: each call seats or stands down at most one bot to move toward the wanted count, and
 * then marks every bot ready. A bot is seated through handle_join like a person, with its id taken
 * from kFirstBotId plus the bots_seated counter. Its BotRecord is added only after that join
 * succeeds. Callsigns combine a rank title with a name from a rotating list.
 */
#include "hv_server/bots.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <system_error>

#include "hv_json/log.hpp"
#include "hv_json/text_file.hpp"
#include "hv_server/joins.hpp"
#include "hv_server/match_server.hpp"
#include "hv_server/spawning.hpp"

namespace hv::server {

namespace {

// Cycled by bot number; from the sixth bot on, names come round again with a number suffix (see
// bot_callsign).
constexpr std::array<std::string_view, 5> kBotNames = {"Ventry", "Strand", "Tessel", "Lumen", "Nul"};

uint64_t seated_people(const MatchServer& server) {
  uint64_t n = 0;
  // Only ids below kFirstBotId count, so this is the number of people seated.
  for (const auto& [id, entry] : server.clients) n += is_bot_id(id) ? 0 : 1;
  return n;
}

// Hold always wants `count` bots, whatever the people. Fill tops up to min(max_players, count).
// For example, with max_players 8, count 6 and 2 people, room is 6 and 4 bots are wanted; with 7
// people the result is 0, never a wrapped-round negative.
uint64_t wanted_bots(const MatchServer& server, const BotSettings& settings) {
  if (settings.mode == BotMode::Hold) return settings.count;
  const uint64_t room = std::min(server.max_players, settings.count);
  const uint64_t people = seated_people(server);
  return room > people ? room - people : 0;
}

void seat_one_bot(MatchServer& server, const BotSettings& settings) {
  // bots_seated grows only after a successful join, so a refused join is retried on the next call
  // with the same id and number.
  const uint64_t n = server.bots_seated;
  const uint64_t id = kFirstBotId + n;
  uint8_t rank = settings.rank_index;
  const hv::sim::Skill* skill = &settings.skill;
  if (settings.mixed_skills) {
    // In mixed mode bot n takes rank kMixedRankOrder[n % 5]; for example bot 6 gets
    // kMixedRankOrder[1] = 0. Its skill comes from mixed_skills at that rank, not from
    // settings.skill.
    rank = kMixedRankOrder[n % kMixedRankOrder.size()];
    skill = &(*settings.mixed_skills)[rank];
  }
  const std::string callsign = bot_callsign(rank, n);
  // On refusal nothing is logged, counted or recorded.
  if (!handle_join(server, id, callsign, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt)) return;
  hv::log_line(fmt::format("bots: seated bot {} as {}", id, callsign));
  server.bots_seated += 1;
  server.bots.push_back(make_bot_record(id, *skill));
}

}  // namespace

BotRecord make_bot_record(uint64_t client_id, const hv::sim::Skill& skill) {
  return BotRecord{client_id, hv::sim::make_bot_pilot(skill, client_id)};
}

std::expected<hv::sim::Skill, std::string> load_bot_rank_skill(const std::filesystem::path& data_dir,
                                                               const std::optional<std::filesystem::path>& mods_dir,
                                                               std::string_view rank) {
  const std::string file_name = fmt::format("{}.json", rank);
  // The mods folder comes first, so its rank file overrides the data folder's.
  std::array<std::optional<std::filesystem::path>, 2> folders = {mods_dir, data_dir};
  for (const auto& folder : folders) {
    if (!folder) continue;
    const std::filesystem::path path = *folder / "bot_ranks" / file_name;
    std::error_code ec;
    // Only a missing file passes the search on; a file that is there but unusable is an error.
    if (!std::filesystem::exists(path, ec) && !ec) continue;
    const auto text = hv::read_text_file(path, kMaxBotRankFileBytes);
    if (!text) return std::unexpected(fmt::format("{}: {}", path.string(), text.error()));
    auto skill = hv::sim::parse_bot_skill(*text);
    if (!skill) return std::unexpected(fmt::format("{}: {}", path.string(), skill.error()));
    return *skill;
  }
  // The message names only the data folder, even when the mods folder was searched too.
  return std::unexpected(fmt::format("no bot rank file bot_ranks/{}.json in {}", rank, data_dir.string()));
}

std::expected<std::optional<BotSettings>, std::string> build_bot_settings(
    const ServerConfig& config, const std::filesystem::path& data_dir,
    const std::optional<std::filesystem::path>& mods_dir) {
  const std::optional<BotMode> mode = parse_bot_mode(config.bot_mode);
  if (!mode) return std::unexpected(std::string("server config: field 'bot_mode' must be off, fill or hold"));
  if (*mode == BotMode::Off) return std::optional<BotSettings>();

  const bool mixed = config.bot_rank == "mixed";
  // "mixed" takes rank 0 so that rank_index and settings.skill still hold a loaded rank; the loop
  // below then loads every rank, rank 0 included.
  const std::optional<uint8_t> rank = mixed ? std::optional<uint8_t>(0) : parse_bot_rank(config.bot_rank);
  // The range check also catches a parsed rank that kBotRanks has no entry for.
  if (!rank || *rank >= kBotRanks.size()) {
    return std::unexpected(std::string("server config: field 'bot_rank' is not a rank (or mixed)"));
  }

  BotSettings settings;
  settings.mode = *mode;
  settings.rank_index = *rank;
  auto skill = load_bot_rank_skill(data_dir, mods_dir, kBotRanks[*rank].name);
  if (!skill) return std::unexpected(skill.error());
  settings.skill = *skill;
  if (mixed) {
    std::array<hv::sim::Skill, 5> skills;
    for (size_t r = 0; r < kBotRanks.size(); ++r) {
      auto level = load_bot_rank_skill(data_dir, mods_dir, kBotRanks[r].name);
      if (!level) return std::unexpected(level.error());
      skills[r] = *level;
    }
    settings.mixed_skills = skills;
  }
  // A bot_count of 0 means one bot per player slot.
  settings.count = config.bot_count == 0 ? config.max_players : config.bot_count;
  return std::optional<BotSettings>(std::move(settings));
}

std::string bot_callsign(uint8_t rank_index, uint64_t bot_number) {
  // An out-of-range rank falls back to the last rank's title. Example: bot 7 uses name index 7 % 5
  // = 2 ("Tessel") and, since 7 ≥ 5, the suffix 7 / 5 + 1 = 2, giving "<title> Tessel 2".
  const std::string_view title = kBotRanks[std::min<size_t>(rank_index, kBotRanks.size() - 1)].title;
  const std::string_view name = kBotNames[bot_number % kBotNames.size()];
  if (bot_number < kBotNames.size()) return fmt::format("{} {}", title, name);
  return fmt::format("{} {} {}", title, name, bot_number / kBotNames.size() + 1);
}

void seat_bots(MatchServer& server) {
  if (!server.bot_settings) return;
  const BotSettings& settings = *server.bot_settings;
  const uint64_t wanted = wanted_bots(server, settings);
  // The current number of bots is server.bots.size(), not bots_seated, which only ever grows.
  if (wanted < server.bots.size()) {
    if (const auto bot = pick_bot_to_stand_down(server)) {
      hv::log_line(fmt::format("bots: standing down bot {} (want {})", *bot, wanted));
      apply_leave_penalty(server, *bot);
      remove_client_seat(server, *bot);
    }
  } else if (wanted > server.bots.size()) {
    seat_one_bot(server, settings);
  }
  // All bots are marked ready on every call, so bots never hold up a ready-up.
  for (const BotRecord& bot : server.bots) {
    if (ClientEntry* entry = find_client_entry(server.clients, bot.client_id)) entry->ready = true;
  }
}

std::optional<uint64_t> pick_bot_to_stand_down(const MatchServer& server) {
  if (server.bots.empty()) return std::nullopt;
  // Counts every seat on the bot's team, people and bots alike; a bot with no seat is treated as
  // team 0.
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
  // Walks from the second-to-last bot down to index 0. Because the test is `>=`, an earlier bot
  // replaces a later one on a tie. Example: three bots all on teams of 3 end with the first bot
  // chosen.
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
