/*
 * Turns the creator form's settings into what the create request carries. The offered maps are put
 * in the pilot's order and filtered to those in rotation, form numbers become whole numbers, and
 * the settings are written as one compact JSON object. creator_map_pool feeds the list that
 * creator_settings_object writes as "map" and "map_pool", and the bot bound caps the bot count it
 * writes. No function keeps state between calls.
 */
#include "hv_client/menu/creator_settings.hpp"

#include <algorithm>
#include <cmath>

#include "hv_client/menu/practice.hpp"
#include "hv_json/writer.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::menu {

namespace {

// Indexed by bot_mode; the settings object clamps any larger mode to the last entry, "hold".
constexpr std::string_view kCreatorBotModes[] = {"off", "fill", "hold"};

void write_creator_u32(json::Writer& w, std::string_view key, uint64_t value) {
  w.key(key);
  w.u64(value);
}

}  // namespace

std::vector<uint32_t> valid_map_pool_indices(std::span<const uint32_t> order, size_t count) {
  std::vector<uint32_t> out;
  // Each index is taken once and only when below count. Example: order {2, 9, 2} with count 4
  // keeps 2, skips 9 and the second 2, then appends 0, 1 and 3, giving {2, 0, 1, 3}.
  std::vector<bool> seen(count, false);
  for (const uint32_t i : order) {
    if (i >= count || seen[i]) continue;
    seen[i] = true;
    out.push_back(i);
  }
  for (size_t i = 0; i < count; ++i) {
    if (!seen[i]) out.push_back(static_cast<uint32_t>(i));
  }
  return out;
}

std::vector<std::string> map_pool_names(std::span<const uint32_t> ordered, const std::vector<bool>& in_rotation,
                                        std::span<const std::string> names) {
  std::vector<std::string> out;
  for (const uint32_t i : ordered) {
    if (i >= names.size()) continue;
    // A map index past the end of in_rotation has no flag and is kept.
    if (i < in_rotation.size() && !in_rotation[i]) continue;
    out.push_back(names[i]);
  }
  return out;
}

std::vector<std::string> creator_map_pool(const CreatorSettings& settings,
                                          const std::optional<client::Options>& options) {
  // With fewer than two offered maps the pool is empty, so the settings object falls back to
  // "arena" and writes no "map_pool".
  if (!options || options->maps.size() < 2) return {};
  const std::vector<uint32_t> ordered = valid_map_pool_indices(settings.map_order, options->maps.size());
  return map_pool_names(ordered, settings.map_in_rotation, options->maps);
}

uint32_t creator_whole_number(float value) { return sim::sat_cast<uint32_t>(static_cast<double>(value)); }

std::optional<std::string> creator_region_code(uint32_t region) {
  if (region == 1) return "uk";
  if (region == 2) return "us";
  return std::nullopt;
}

uint32_t creator_player_bound(const std::optional<client::Options>& options) {
  if (!options || !options->max_players) return kCreatorPlayersUnbounded;
  // An offer of 0 or 1 still allows two pilots.
  return std::max<uint32_t>(*options->max_players, 2);
}

uint32_t creator_bots_held_bound(float max_players) {
  const uint32_t players = creator_whole_number(max_players);
  // Example: max_players 8.0 gives 7 bots; 1.0 and 0.0 both give 1.
  return std::max<uint32_t>(players > 0 ? players - 1 : 0, 1);
}

std::string creator_settings_object(const CreatorSettings& s, std::string_view name,
                                    std::span<const std::string> pool) {
  const uint32_t players = creator_whole_number(s.max_players);
  const size_t bot_mode = std::min<size_t>(s.bot_mode, std::size(kCreatorBotModes) - 1);
  json::Writer w(false);
  w.begin_object();
  w.key("name");
  w.string(name);
  write_creator_u32(w, "kills_to_win", creator_whole_number(s.kills_to_win));
  write_creator_u32(w, "max_players", players);
  write_creator_u32(w, "respawn_delay_s", creator_whole_number(s.respawn_delay_s));
  write_creator_u32(w, "teams", s.teams);
  w.key("friendly_fire");
  // Friendly fire is only written true with two or more teams, and the safe zone only with exactly
  // two; otherwise false and 0.
  w.boolean(s.teams >= 2 && s.friendly_fire);
  write_creator_u32(w, "barge_safe_zone_m", s.teams == 2 ? s.barge_safe_zone_m : 0);
  w.key("bot_mode");
  w.string(kCreatorBotModes[bot_mode]);
  w.key("bot_rank");
  // The rank wraps modulo the table size, so any bot_rank names a row of the table.
  w.string(bot_rank_table[s.bot_rank % bot_rank_table.size()].id);
  w.key("visibility");
  w.string(s.visibility_public ? "public" : "private");
  w.key("map");
  w.string(pool.empty() ? std::string_view("arena") : std::string_view(pool.front()));
  if (pool.size() >= 2) {
    w.key("map_pool");
    w.begin_array();
    for (const std::string& map : pool) w.string(map);
    w.end_array();
  }
  // The bot count is only sent in hold mode, capped by the held bound: max_players 8 and bot_count
  // 10 send 7.
  if (bot_mode == 2) write_creator_u32(w, "bot_count", std::min(s.bot_count, creator_bots_held_bound(s.max_players)));
  // Widened before multiplying; 30 minutes become 1800 s.
  if (s.time_limit_min != 0) write_creator_u32(w, "time_limit_s", uint64_t{s.time_limit_min} * 60);
  w.end_object();
  return w.take();
}

uint32_t creator_quip_number(double ui_time_s) {
  const uint64_t k = sim::sat_cast<uint64_t>(std::floor(ui_time_s / 8.0));
  if (k < 2) return static_cast<uint32_t>(k + 1);
  // Unsigned arithmetic wraps modulo 2^64, as the line's order is defined.
  return static_cast<uint32_t>((k * uint64_t{2654435761}) % 22 + 3);
}

}  // namespace hv::menu
