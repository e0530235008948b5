/*
 * Builds and configures the MatchServer that the rest of the server changes tick by tick.
 * build_match_server_from_config is the main path: it validates the configuration, then loads the
 * catalog, maps, ratings, word filter and bot settings. It calls build_match_server and the set_
 * functions in order and returns each failure as a data or other error. Capitals, whether a fleet
 * battle's or plainly placed, can only be placed before any client joins. Each ship they add gets
 * an entry in every per-ship list through append_ship_lists.
 */
#include "hv_server/match_server.hpp"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>

#include "hv_sim/defs/tables.hpp"
#include "hv_sim/maps/crack.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/maps/placement.hpp"
#include "hv_sim/maps/pylons.hpp"
#include "hv_sim/maps/surface.hpp"

namespace hv::server {

namespace {

using hv::sim::MapDef;

// The server's world generator starts here, so that two servers built alike draw alike.
constexpr uint64_t kWorldSeed = 243;

// Refusal text for a map with terrain, used for the starting map and each rotation map.
std::string terrain_refusal(const MapDef& map) {
  return fmt::format("map '{}' has terrain, which the server does not collide with yet (#1240); it cannot be served",
                     map.name);
}

// Whole seconds since the Unix epoch by the system clock; a clock set before the epoch gives 0.
uint64_t now_unix_s() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return s > 0 ? static_cast<uint64_t>(s) : 0;
}

}  // namespace

// Default ship first, then the pool without repeats of it: ship "a" with pool {"b", "a", "c"}
// gives {"a", "b", "c"}; other repeats within the pool stay.
std::vector<std::string> build_ship_list(const std::string& ship, const std::vector<std::string>& ship_pool) {
  std::vector<std::string> list{ship};
  for (const std::string& entry : ship_pool) {
    if (entry != ship) list.push_back(entry);
  }
  return list;
}

// Overwrites every geometry field of the world from the map; a map without a habitat or crack
// leaves that pointer null, otherwise the world holds its own shared copy.
void install_map_geometry(hv::sim::SimWorld& world, const MapDef& map) {
  world.obstacle_spheres = hv::sim::map_obstacle_spheres(map);
  world.black_hole = map.well;
  world.wreck = map.wreck;
  world.habitat_geometry = map.habitat ? std::make_shared<const hv::sim::HabitatShape>(*map.habitat) : nullptr;
  world.beam_segments = hv::sim::pylon_beam_links(map.pylons);
  world.beam_sheets = hv::sim::pylon_beam_segments(map.pylons);
  world.crack_geometry = map.crack ? std::make_shared<const hv::sim::CrackDef>(*map.crack) : nullptr;
  world.cover_clouds = map.cover;
}

std::expected<MatchServer, std::string> build_match_server(const hv::sim::Catalog& catalog, const std::string& ship,
                                                           double tick_hz, const MatchTiming& timing, MapDef map,
                                                           std::string map_file, uint64_t max_players) {
  auto tables = hv::sim::world_from_catalog(catalog);
  if (!tables) return std::unexpected(tables.error());
  // The default ship must be in the tables built from the catalog before anything else is set.
  if (!tables->ships.contains(ship)) return std::unexpected(fmt::format("ship '{}' is not in the published data", ship));

  MatchServer server;
  // Table keys are already in byte order, which is the sort the clients index by.
  for (const auto& entry : tables->ships) server.ship_classes.push_back(entry.first);
  // Weapon ids follow table key order as well.
  for (const auto& entry : tables->weapons) server.weapon_ids.push_back(entry.first);
  server.world.defs = std::move(*tables);
  server.world.rng_state = kWorldSeed;
  install_map_geometry(server.world, map);
  server.catalog = catalog;
  server.default_ship = ship;
  // The pool is the default ship alone until set_ship_pool widens it.
  server.ship_pool = {ship};
  server.map = std::move(map);
  server.map_file = std::move(map_file);
  server.tick_hz = tick_hz;
  server.match_over_s = timing.match_over_s;
  server.respawn_delay_s = timing.respawn_delay_s;
  server.spawn_protection_s = timing.spawn_protection_s;
  server.kills_to_win = timing.kills_to_win;
  server.max_players = max_players;
  // Matches are numbered from 1.
  server.match_number = 1;
  return server;
}

std::expected<void, std::string> set_ship_pool(MatchServer& server, std::vector<std::string> pool) {
  auto tables = hv::sim::world_from_catalog(server.catalog);
  if (!tables) return std::unexpected(tables.error());
  // The pool must be non-empty, begin with the default ship and name only known ships, checked
  // against tables rebuilt from the stored catalog; on any failure the old pool stays.
  if (pool.empty() || pool.front() != server.default_ship) {
    return std::unexpected(std::string("ship pool must start with the default ship"));
  }
  for (const std::string& entry : pool) {
    if (!tables->ships.contains(entry)) {
      return std::unexpected(fmt::format("ship pool names '{}', which is not in the published data", entry));
    }
  }
  server.ship_pool = std::move(pool);
  return {};
}

// Loads the named maps in order, stopping at the first failure, and keeps each file name with its
// map.
std::expected<std::vector<RotationMap>, std::string> load_rotation_maps(
    const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& mods_dir,
    const std::vector<std::string>& names) {
  std::vector<RotationMap> maps;
  for (const std::string& name : names) {
    auto map = hv::sim::load_map(data_dir, mods_dir, name);
    if (!map) return std::unexpected(map.error());
    maps.push_back(RotationMap{name, std::move(*map)});
  }
  return maps;
}

void set_map_rotation(MatchServer& server, std::vector<RotationMap> maps) {
  // The rotation starts at the current map's position so the next handover moves past it, or at 0
  // when the current file is not in the list.
  server.rotation_index = 0;
  for (size_t i = 0; i < maps.size(); ++i) {
    if (maps[i].file_name == server.map_file) {
      server.rotation_index = i;
      break;
    }
  }
  server.map_rotation = std::move(maps);
}

void set_ratings(MatchServer& server, hv::rating::Ratings ratings) { server.ratings = std::move(ratings); }

void set_interest_filter(MatchServer& server, std::unique_ptr<InterestFilter> filter) {
  server.interest = std::move(filter);
}

void set_team_count(MatchServer& server, uint8_t team_count) {
  server.team_count = team_count;
  // team_kills keeps one entry per team, which score_events indexes with team minus one; a new
  // count also zeroes the tallies.
  server.team_kills.assign(team_count, 0);
}

void set_loadout_rules(MatchServer& server, const hv::sim::LoadoutRules& rules) { server.loadout_rules = rules; }

void install_coach_grant_key(MatchServer& server, const std::array<uint8_t, 32>& key, uint64_t now_s) {
  server.coach_grants = hv::net::new_coach_grant_checker(key, now_s);
}

// The per-ship lists stay parallel to world.ships only if this runs once for each ship added.
void append_ship_lists(MatchServer& server) {
  server.respawn_timers.push_back(std::nullopt);
  server.bounds_timers.push_back(std::nullopt);
  server.retired_ships.push_back(false);
  server.ship_kills.push_back(0);
  server.ship_deaths.push_back(0);
}

// A linear scan over the placed capitals.
bool is_barge(const MatchServer& server, uint64_t n) {
  return std::ranges::any_of(server.barges, [n](const PlacedCapital& b) { return b.ship == n; });
}

// A slot beyond the list reads as not retired.
bool is_retired(const MatchServer& server, uint64_t n) {
  return n < server.retired_ships.size() && server.retired_ships[n];
}

std::expected<void, std::string> apply_mode(MatchServer& server, const hv::sim::ModeDef& mode_def) {
  if (server.team_count != 2) return std::unexpected(std::string("fleet battle needs 'teams': 2"));
  if (!server.clients.empty() || !server.barges.empty()) {
    return std::unexpected(std::string("fleet battle must be set before anyone joins"));
  }
  std::array<uint32_t, 2> flagships{};
  std::array<uint32_t, 2> capitals_any{};
  const auto& spawns = server.map.capitals;
  // Every map capital must be a known non-fighter ship on team 1 or 2; per team, capitals of any
  // class and capital-class flagships are counted.
  for (size_t i = 0; i < spawns.size(); ++i) {
    const auto def = server.world.defs.ships.find(spawns[i].ship);
    if (def == server.world.defs.ships.end()) {
      return std::unexpected(fmt::format("map capitals[{}] names '{}', not in the data", i, spawns[i].ship));
    }
    if (def->second.ship_class == hv::json::ShipClass::fighter) {
      return std::unexpected(
          fmt::format("map capitals[{}]: '{}' is not a corvette, frigate or capital class ship", i, spawns[i].ship));
    }
    if (spawns[i].team != 1 && spawns[i].team != 2) {
      return std::unexpected(fmt::format("map capitals[{}]: team must be 1 or 2", i));
    }
    ++capitals_any[spawns[i].team - 1];
    if (def->second.ship_class == hv::json::ShipClass::capital) ++flagships[spawns[i].team - 1];
  }
  // A mode whose first phase is annihilation needs any capital ship per team; any other mode needs
  // a capital-class flagship per team.
  const bool annihilation =
      !mode_def.phases.empty() && mode_def.phases.front().kind == hv::sim::PhaseKind::annihilation;
  if (annihilation) {
    if (capitals_any[0] == 0 || capitals_any[1] == 0) {
      return std::unexpected(std::string("annihilation needs at least one capital ship per team"));
    }
  } else if (flagships[0] == 0 || flagships[1] == 0) {
    return std::unexpected(std::string("fleet battle needs at least one flagship (capital class) per team"));
  }
  // The battle is created before anything is placed, so a battle error leaves the world unchanged.
  auto battle = hv::sim::new_fleet_battle(mode_def, server.team_count);
  if (!battle) return std::unexpected(battle.error());
  auto slots = hv::sim::place_map_capitals(server.world, spawns);
  if (!slots) return std::unexpected(slots.error());
  // Each placed slot gets its per-ship list entries and a barge record pairing it with its spawn,
  // in spawn order.
  for (size_t i = 0; i < slots->size(); ++i) {
    append_ship_lists(server);
    server.barges.push_back(PlacedCapital{(*slots)[i], spawns[i]});
  }
  server.fleet_battle = std::move(*battle);
  server.mode_def = mode_def;
  return {};
}

std::expected<void, std::string> place_server_capitals(MatchServer& server) {
  if (server.fleet_battle || !server.clients.empty() || !server.barges.empty()) {
    return std::unexpected(std::string("map capitals must be set up once, before anyone joins"));
  }
  const auto& spawns = server.map.capitals;
  for (size_t i = 0; i < spawns.size(); ++i) {
    if (!server.world.defs.ships.contains(spawns[i].ship) || (spawns[i].team != 1 && spawns[i].team != 2)) {
      return std::unexpected(fmt::format("map capitals[{}]: unknown ship or team not 1 or 2", i));
    }
  }
  auto slots = hv::sim::place_map_capitals(server.world, spawns);
  if (!slots) return std::unexpected(slots.error());
  for (size_t i = 0; i < slots->size(); ++i) {
    // The world's ships take no damage while untargetable: that is how a barge is indestructible.
    hv::sim::ship_at(server.world, (*slots)[i]).untargetable = spawns[i].indestructible;
    append_ship_lists(server);
    server.barges.push_back(PlacedCapital{(*slots)[i], spawns[i]});
  }
  return {};
}

void set_server_names(MatchServer& server, std::string server_name, std::string mode_name) {
  server.server_name = std::move(server_name);
  server.mode_name = std::move(mode_name);
}

void set_word_filter(MatchServer& server, WordFilter filter) { server.word_filter = std::move(filter); }

void set_bot_settings(MatchServer& server, std::optional<BotSettings> settings) {
  server.bot_settings = std::move(settings);
}

// The same build with only the error text kept.
std::expected<MatchServer, std::string> match_server_new(const ServerConfig& config) {
  auto built = build_match_server_from_config(config);
  if (!built) return std::unexpected(std::move(built.error().text));
  return std::move(*built);
}

std::expected<MatchServer, MatchServerError> build_match_server_from_config(const ServerConfig& config) {
  // data marks failures reported while loading and building from files; other marks configuration
  // errors.
  const auto data = [](std::string text) {
    return std::unexpected(MatchServerError{MatchServerError::Kind::data, std::move(text)});
  };
  const auto other = [](std::string text) {
    return std::unexpected(MatchServerError{MatchServerError::Kind::other, std::move(text)});
  };
  if (auto valid = validate_server_config(config); !valid) return other(fmt_server_config_error(valid.error()));
  const std::filesystem::path data_dir = config.data_dir;
  const std::optional<std::filesystem::path> mods_dir =
      config.mods_dir.empty() ? std::nullopt : std::optional<std::filesystem::path>(config.mods_dir);

  auto catalog = hv::sim::load_catalog(data_dir, mods_dir);
  if (!catalog) return data(catalog.error());
  auto map = hv::sim::load_map(data_dir, mods_dir, config.map);
  if (!map) return data(map.error());
  // A map with terrain is refused before the tables are built.
  if (map->terrain) return other(terrain_refusal(*map));
  auto published = hv::sim::world_from_catalog(*catalog);
  if (!published) return data(published.error());

  std::vector<std::string> ship_list = build_ship_list(config.ship, config.ship_pool);
  // These checks repeat build_match_server's with messages naming the config field and data
  // directory, reported as configuration errors.
  if (!published->ships.contains(config.ship)) {
    return other(fmt::format("server config: field 'ship' names '{}', which is not in {}/ships", config.ship,
                             config.data_dir));
  }
  for (const std::string& entry : config.ship_pool) {
    if (!published->ships.contains(entry)) {
      return other(
          fmt::format("server config: field 'ship_pool' names '{}', which is not in {}/ships", entry, config.data_dir));
    }
  }

  const bool map_has_capitals = !map->capitals.empty();
  auto built = build_match_server(*catalog, config.ship, config.tick_hz,
                                  MatchTiming{config.match_over_s, config.respawn_delay_s, config.spawn_protection_s,
                                              config.kills_to_win},
                                  std::move(*map), config.map, config.max_players);
  if (!built) return data(built.error());
  MatchServer& server = *built;
  if (auto pool = set_ship_pool(server, std::move(ship_list)); !pool) return other(pool.error());

  // The configured map comes first, then map_pool without it; with a single name no rotation is
  // installed and start_next_map replays the current map.
  std::vector<std::string> rotation{config.map};
  for (const std::string& name : config.map_pool) {
    if (name != config.map) rotation.push_back(name);
  }
  if (rotation.size() > 1) {
    auto maps = load_rotation_maps(data_dir, mods_dir, rotation);
    if (!maps) return data(maps.error());
    for (const RotationMap& m : *maps) {
      if (m.def.terrain) return other(terrain_refusal(m.def));
    }
    set_map_rotation(server, std::move(*maps));
  }

  if (config.ratings_file) {
    auto ratings = hv::rating::load_ratings(*config.ratings_file);
    if (!ratings) return other(ratings.error());
    set_ratings(server, std::move(*ratings));
  }
  if (config.interest_radius_m) set_interest_filter(server, std::make_unique<RadiusInterest>(*config.interest_radius_m));

  uint8_t teams = config.teams;
  // With teams left at 0, the two named maps are played as two teams when they have capitals.
  if (teams == 0 && (config.map == "the_seam" || config.map == "the_seam_titans") && map_has_capitals) teams = 2;
  set_team_count(server, teams);
  // When unset, launch_sequence is on only for two teams, no coach slots and at most 10 players.
  server.launch_sequence =
      config.launch_sequence.value_or(config.coach_slots == 0 && teams == 2 && config.max_players <= 10);
  set_loadout_rules(server, config.loadout);
  server.coach_slots = config.coach_slots;

  if (config.coach_grant_key) {
    // A malformed coach key or pupil id fails the whole build.
    const auto key = parse_hex_key_32(*config.coach_grant_key);
    if (!key) return other("server config: coach_grant_key");
    install_coach_grant_key(server, *key, now_unix_s());
  }
  if (config.coach_pupil) {
    const auto pupil = hv::net::parse_pilot_id_hex(*config.coach_pupil);
    if (!pupil) return other("server config: coach_pupil");
    server.coach_pupil = *pupil;
  }

  server.time_limit_s = config.time_limit_s;
  server.barge_safe_zone_m = config.barge_safe_zone_m;
  server.world.friendly_fire = config.friendly_fire;

  // Both a mode and plain capitals must come before the bots are seated below, since each refuses
  // once clients exist.
  if (config.mode) {
    auto mode_def = hv::sim::load_mode_def(data_dir, mods_dir, *config.mode);
    if (!mode_def) return data(mode_def.error());
    if (auto applied = apply_mode(server, *mode_def); !applied) return data(applied.error());
  } else if (teams == 2 && map_has_capitals) {
    if (auto placed = place_server_capitals(server); !placed) return data(placed.error());
  }

  // The first match begins in ready-up with the full countdown.
  server.ready_up_timeout_s = config.ready_up_timeout_s;
  server.ready_countdown = config.ready_up_timeout_s;
  set_server_names(server, config.listing ? config.listing->name : std::string(),
                   config.mode.value_or(std::string("dogfight")));

  server.seat_token = config.seat_token;
  // Reserved seats are capped at max_players; the seat hold time applies only when a seat token is
  // set.
  server.reserved_seats_left = std::min(config.max_players, config.reserved_seats);
  server.seat_hold_left_s = config.seat_token ? config.seat_hold_s : 0.0;

  auto filter = load_blocklist(data_dir, mods_dir);
  if (!filter) return data(filter.error());
  set_word_filter(server, std::move(*filter));

  auto bots = build_bot_settings(config, data_dir, mods_dir);
  // The rank files are data; the bot settings' own rules are the configuration's.
  if (!bots) return bots.error().starts_with("server config:") ? other(bots.error()) : data(bots.error());
  if (*bots) {
    set_bot_settings(server, std::move(*bots));
    // One seating step per seat, so a server with bots starts with them already seated.
    for (uint64_t i = 0; i < config.max_players; ++i) seat_bots(server);
  }
  return std::move(*built);
}

// Replaces every field with a default MatchServer, dropping clients, world and settings alike.
void drop_match_server_state(MatchServer& server) { server = MatchServer{}; }

}  // namespace hv::server
