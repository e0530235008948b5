// Building a match server from a configuration: the finished state, and every refusal.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "hv_server/match_server.hpp"
#include "hv_server/tests/core_support.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/maps/placement.hpp"
#include <unistd.h>

namespace hv::server {
namespace match_server_test {
namespace {

using test::build;
using test::core_config;
using test::fixture_dir;

// Builds from the repository's own data folder with no mods folder, so every value checked below
// is the data's default.
TEST(MatchServerNew, BuildsFromTheGamesOwnData) {
  ServerConfig c = default_server_config();
  c.data_dir = std::string(HV_SOURCE_DIR) + "/data";
  c.mods_dir = "";
  MatchServer s = build(c);
  EXPECT_EQ(s.map.name, "arena");
  EXPECT_EQ(s.default_ship, "fighter");
  EXPECT_EQ(s.ship_pool, (std::vector<std::string>{"fighter", "bomber"}));
  // Ship classes and weapon ids are kept sorted, and there is one class per loaded ship
  // definition.
  EXPECT_TRUE(std::ranges::is_sorted(s.ship_classes));
  EXPECT_TRUE(std::ranges::is_sorted(s.weapon_ids));
  EXPECT_EQ(s.ship_classes.size(), s.world.defs.ships.size());
  EXPECT_EQ(s.catalog.ships.size(), s.ship_classes.size());
  EXPECT_EQ(s.match_number, 1u);
  EXPECT_EQ(s.phase, 0);
  // The world's random state starts at the same fixed value on every build.
  EXPECT_EQ(s.world.rng_state, 243u);
  EXPECT_TRUE(s.world.ships.empty());
  EXPECT_TRUE(s.clients.empty());
  EXPECT_TRUE(s.map_rotation.empty());
  EXPECT_EQ(s.team_count, 0);
  EXPECT_FALSE(s.launch_sequence);
  // No interest radius is configured, so interest stays open to every ship.
  EXPECT_TRUE(s.interest->interest_is_open());
  EXPECT_EQ(s.mode_name, "dogfight");
  EXPECT_EQ(s.server_name, "");
  // The chat word filter is loaded with the data, and the data's blocklist is not empty.
  EXPECT_FALSE(s.word_filter.blocked().empty());
  EXPECT_FALSE(s.coach_grants.has_value());
  EXPECT_FALSE(s.bot_settings.has_value());
  // No seat token is set, so no seat hold runs, as the SeatHoldNeedsASeatToken test checks.
  EXPECT_EQ(s.seat_hold_left_s, 0.0);
  // The world's obstacle spheres are exactly those derived from the loaded map.
  EXPECT_EQ(s.world.obstacle_spheres.size(), hv::sim::map_obstacle_spheres(s.map).size());
}

TEST(MatchServerNew, CopiesTheSettingsAndBuildsTheShipPool) {
  ServerConfig c = core_config();
  // The pool repeats both the default ship and another ship, to show which repeats are dropped.
  c.ship_pool = {"fighter", "corvette", "fighter", "corvette"};
  c.tick_hz = 30.0;
  c.kills_to_win = 7;
  c.respawn_delay_s = 3.0;
  c.spawn_protection_s = 2.5;
  c.match_over_s = 12.0;
  c.time_limit_s = 600.0;
  c.max_players = 6;
  c.seat_token = "abcdefgh12";
  // The seat token is set here so that seat_hold_s takes effect. Without a token the hold stays at
  // 0.
  c.reserved_seats = 6;
  c.seat_hold_s = 45.0;
  c.ready_up_timeout_s = 30.0;
  c.interest_radius_m = 2500.0;
  c.listing = ListingConfig{"https://list.example", "Night Shift"};
  c.coach_slots = 2;
  // The grant key is read as hex, so 64 'a' characters make a key whose first byte is 0xaa.
  c.coach_grant_key = std::string(64, 'a');
  // The pupil is read as hex into bytes, so the final "FF" pair becomes byte 15, 0xff.
  c.coach_pupil = "00112233445566778899AABBCCDDEEFF";
  c.loadout.deck_swap = false;
  MatchServer s = build(c);
  // The default ship first, then the others in order; repeats of the default are dropped only.
  EXPECT_EQ(s.ship_pool, (std::vector<std::string>{"fighter", "corvette", "corvette"}));
  EXPECT_EQ(s.tick_hz, 30.0);
  EXPECT_EQ(s.kills_to_win, 7u);
  EXPECT_EQ(s.respawn_delay_s, 3.0);
  EXPECT_EQ(s.spawn_protection_s, 2.5);
  EXPECT_EQ(s.match_over_s, 12.0);
  EXPECT_EQ(s.time_limit_s, 600.0);
  EXPECT_EQ(s.reserved_seats_left, 6u);
  EXPECT_EQ(s.seat_hold_left_s, 45.0);
  // The ready countdown starts at the configured ready-up timeout.
  EXPECT_EQ(s.ready_countdown, 30.0);
  EXPECT_EQ(s.ready_up_timeout_s, 30.0);
  ASSERT_FALSE(s.interest->interest_is_open());
  // The cast to a reference throws std::bad_cast if the interest is not a RadiusInterest, which
  // fails the test at this point.
  EXPECT_EQ(dynamic_cast<const RadiusInterest&>(*s.interest).radius_m(), 2500.0);
  EXPECT_EQ(s.server_name, "Night Shift");
  EXPECT_EQ(s.coach_slots, 2u);
  ASSERT_TRUE(s.coach_grants.has_value());
  EXPECT_EQ(s.coach_grants->grant_key[0], 0xaa);
  ASSERT_TRUE(s.coach_pupil.has_value());
  EXPECT_EQ((*s.coach_pupil)[15], 0xff);
  EXPECT_FALSE(s.loadout_rules.deck_swap);
}

TEST(MatchServerNew, SeatHoldNeedsASeatToken) {
  ServerConfig c = core_config();
  c.seat_hold_s = 60.0;
  // Without a seat_token the configured seat hold is ignored and the hold time left stays 0.
  EXPECT_EQ(build(c).seat_hold_left_s, 0.0);
}

TEST(MatchServerNew, TeamMapWithCapitalsPlacesThemAsBarges) {
  ServerConfig c = core_config();
  c.teams = 2;
  c.map = "capitals";
  MatchServer s = build(c);
  // Each of the map's three capitals becomes a barge. Barge i owns world ship i and keeps its
  // spawn and team.
  ASSERT_EQ(s.barges.size(), 3u);
  ASSERT_EQ(s.world.ships.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s.barges[i].ship, i);
    EXPECT_EQ(s.barges[i].spawn, s.map.capitals[i]);
    EXPECT_EQ(s.world.ships[i].team, s.map.capitals[i].team);
  }
  // Only the spawn marked indestructible is.
  EXPECT_FALSE(s.world.ships[0].untargetable);
  EXPECT_TRUE(s.world.ships[1].untargetable);
  // Every per-ship table is sized to the three capital ships, and team_kills is sized to the two
  // teams.
  EXPECT_EQ(s.respawn_timers.size(), 3u);
  EXPECT_EQ(s.bounds_timers.size(), 3u);
  EXPECT_EQ(s.retired_ships, std::vector<bool>(3, false));
  EXPECT_EQ(s.ship_kills, std::vector<uint32_t>(3, 0));
  EXPECT_EQ(s.ship_deaths, std::vector<uint32_t>(3, 0));
  EXPECT_EQ(s.team_kills, std::vector<uint32_t>(2, 0));
  EXPECT_FALSE(s.fleet_battle.has_value());
  EXPECT_TRUE(s.launch_sequence);  // two teams, no coach seats, at most 10 players
  EXPECT_EQ(s.world.deck_overrides.size(), 1u);
}

TEST(MatchServerNew, TheSeamMapsPlayAsTwoTeams) {
  struct Case {
    uint64_t max_players;
    uint64_t coach_slots;
    std::optional<bool> launch;
    bool expect_launch;
  };
  // With the launch option unset, the launch sequence runs only at 10 players or fewer and with no
  // coach seats. An explicit true or false overrides that: true at 11 players, false at 4.
  for (const Case& k : {Case{10, 0, std::nullopt, true}, Case{11, 0, std::nullopt, false},
                        Case{4, 1, std::nullopt, false}, Case{11, 0, true, true}, Case{4, 0, false, false}}) {
    ServerConfig c = core_config();
    c.map = "the_seam";
    c.max_players = k.max_players;
    c.coach_slots = k.coach_slots;
    c.launch_sequence = k.launch;
    MatchServer s = build(c);
    // No teams are configured, yet this map name alone gives two teams and places its three
    // capitals as barges.
    EXPECT_EQ(s.team_count, 2);
    EXPECT_EQ(s.barges.size(), 3u);
    EXPECT_EQ(s.launch_sequence, k.expect_launch) << k.max_players << " " << k.coach_slots;
  }
  // The rule goes by the configured name; another map with capitals stays free-for-all.
  ServerConfig c = core_config();
  c.map = "capitals";
  MatchServer s = build(c);
  // Without teams configured, the capitals map places no barges at all.
  EXPECT_EQ(s.team_count, 0);
  EXPECT_TRUE(s.barges.empty());
}

TEST(MatchServerNew, FleetModeSetsTheBattleAndPlacesTheCapitals) {
  ServerConfig c = core_config();
  c.teams = 2;
  c.map = "capitals";
  c.mode = "fleet";
  MatchServer s = build(c);
  // The "fleet" mode file loads into mode_def and sets up a fleet battle before any client joins.
  ASSERT_TRUE(s.fleet_battle.has_value());
  ASSERT_TRUE(s.mode_def.has_value());
  EXPECT_EQ(s.mode_def->id, "fleet");
  EXPECT_EQ(s.mode_name, "fleet");
  EXPECT_EQ(s.barges.size(), 3u);
  // A fleet battle leaves the indestructible flag to the battle's own rules.
  EXPECT_EQ(s.world.ships[1].untargetable, false);

  c.mode = "annihilation";
  c.map = "corvettes";
  EXPECT_EQ(build(c).barges.size(), 2u);  // any class will do for an annihilation
}

TEST(MatchServerNew, MapRotation) {
  ServerConfig c = core_config();
  // A pool holding only the configured map, or no maps at all, leaves the rotation empty.
  c.map_pool = {"plain"};
  EXPECT_TRUE(build(c).map_rotation.empty());
  c.map_pool = {};
  EXPECT_TRUE(build(c).map_rotation.empty());

  c.map = "bounded";
  // The configured map comes first, then the pool in order. The pool's own entry for the
  // configured map is dropped, but the repeated "cover" is kept, giving bounded, cover, plain,
  // cover.
  c.map_pool = {"cover", "bounded", "plain", "cover"};
  MatchServer s = build(c);
  ASSERT_EQ(s.map_rotation.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"bounded", "Bounded"}, {"cover", "Cover"}, {"plain", "Plain"}, {"cover", "Cover"}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(s.map_rotation[i].file_name, want[i].first);
    EXPECT_EQ(s.map_rotation[i].def.name, want[i].second);
  }
  // The rotation index starts at 0, the configured map's entry.
  EXPECT_EQ(s.rotation_index, 0u);
}

TEST(MatchServerNew, InstallsTheMapGeometry) {
  ServerConfig c = core_config();
  c.map = "cover";
  MatchServer s = build(c);
  // The map's cover clouds are copied into the world, and the bounded map loads with bounds
  // present.
  EXPECT_EQ(s.world.cover_clouds, s.map.cover);
  EXPECT_EQ(s.world.cover_clouds.size(), 1u);
  c.map = "bounded";
  EXPECT_TRUE(build(c).map.bounds.has_value());
}

TEST(MatchServerNew, LoadsTheRatingsFile) {
  // The folder name carries the process id, so test processes running at the same time do not
  // share files.
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("hv_core_ratings_{}", ::getpid());
  std::filesystem::create_directories(dir);
  const std::string good = (dir / "good.json").string();
  // A record is a JSON array under the pilot id, and its first element is the rating read back
  // below.
  std::ofstream(good) << R"({"aa": [1234.5, 3, 1, 4, 2, 0.0, 1]})";
  ServerConfig c = core_config();
  c.ratings_file = good;
  {
    MatchServer s = build(c);
    EXPECT_EQ(hv::rating::find_rating_record(s.ratings, "aa").rating, 1234.5);
    EXPECT_EQ(s.ratings.path, good);
  }
  const std::string bad = (dir / "bad.json").string();
  std::ofstream(bad) << "[1,";
  c.ratings_file = bad;
  // match_server_new reports a refusal as an error text rather than throwing. A ratings file that
  // does not parse refuses the whole build, and the text is led by the file's path.
  auto refused = match_server_new(c);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with(bad + ": not a ratings file")) << refused.error();
  std::filesystem::remove_all(dir);
}

// Every refusal of construction, with the configuration that provokes it.
TEST(MatchServerNew, RefusalTexts) {
  struct Case {
    const char* name;
    std::function<void(ServerConfig&)> change;
    std::string text;
    // When prefix is set, only the start is compared, because a lower layer adds the rest of the
    // text.
    bool prefix = false;  // the text of a lower layer, checked by its beginning
  };
  // The core fixture folder appears inside the expected texts for unknown ships.
  const std::string core = fixture_dir("core");
  const std::vector<Case> cases = {
      {"config", [](ServerConfig& c) { c.max_players = 0; }, "server config: field 'max_players' ", true},
      {"catalog", [](ServerConfig& c) { c.data_dir = fixture_dir("missing"); }, fixture_dir("missing") + "/ships",
       true},
      {"map", [](ServerConfig& c) { c.map = "nowhere"; }, "map 'nowhere': ", true},
      {"terrain",
       [](ServerConfig& c) { c.map = "terrain"; },
       "map 'Hills' has terrain, which the server does not collide with yet (#1240); it cannot be served"},
      {"ship",
       [](ServerConfig& c) {
         // The expected text says 'bomber' is not in the core fixture's ships, and the 'ship'
         // field is the one named.
         c.ship = "bomber";
         c.ship_pool = {"bomber"};
       },
       "server config: field 'ship' names 'bomber', which is not in " + core + "/ships"},
      {"ship pool",
       [](ServerConfig& c) { c.ship_pool = {"fighter", "ghost", "ghost"}; },
       "server config: field 'ship_pool' names 'ghost', which is not in " + core + "/ships"},
      {"rotation map", [](ServerConfig& c) { c.map_pool = {"bounded", "nowhere"}; }, "map 'nowhere': ", true},
      {"rotation terrain",
       [](ServerConfig& c) { c.map_pool = {"bounded", "terrain"}; },
       "map 'Hills' has terrain, which the server does not collide with yet (#1240); it cannot be served"},
      {"mode file",
       [](ServerConfig& c) {
         c.teams = 2;
         c.map = "capitals";
         c.mode = "nope";
       },
       "mode 'nope': ", true},
      {"fighter capital",
       [](ServerConfig& c) {
         // These cases pair teams with a battle mode, so the capitals are checked against the
         // mode's own rules and get specific texts.
         c.teams = 2;
         c.mode = "fleet";
         c.map = "fighter_capital";
       },
       "map capitals[1]: 'fighter' is not a corvette, frigate or capital class ship"},
      {"unknown capital in a mode",
       [](ServerConfig& c) {
         c.teams = 2;
         c.mode = "fleet";
         c.map = "unknown_capital";
       },
       "map capitals[1] names 'dreadnought', not in the data"},
      {"capital team in a mode",
       [](ServerConfig& c) {
         c.teams = 2;
         c.mode = "fleet";
         c.map = "team_three";
       },
       "map capitals[1]: team must be 1 or 2"},
      {"no flagship",
       [](ServerConfig& c) {
         c.teams = 2;
         c.mode = "fleet";
         c.map = "corvettes";
       },
       "fleet battle needs at least one flagship (capital class) per team"},
      {"annihilation one side",
       [](ServerConfig& c) {
         c.teams = 2;
         c.mode = "annihilation";
         c.map = "one_side";
       },
       "annihilation needs at least one capital ship per team"},
      {"unknown capital",
       [](ServerConfig& c) {
         // Without a mode, an unknown ship and a bad team get one shared text.
         c.teams = 2;
         c.map = "unknown_capital";
       },
       "map capitals[1]: unknown ship or team not 1 or 2"},
      {"capital team",
       [](ServerConfig& c) {
         c.teams = 2;
         c.map = "team_three";
       },
       "map capitals[1]: unknown ship or team not 1 or 2"},
      {"blocklist", [](ServerConfig& c) { c.mods_dir = fixture_dir("broken_mods"); },
       fixture_dir("broken_mods") + "/chat/blocklist.txt: line 2: ", true},
  };
  // Each case starts from a fresh core_config, so no change carries over into the next case.
  for (const Case& k : cases) {
    ServerConfig c = core_config();
    k.change(c);
    auto s = match_server_new(c);
    ASSERT_FALSE(s.has_value()) << k.name;
    if (k.prefix) {
      EXPECT_TRUE(s.error().starts_with(k.text)) << k.name << ": " << s.error();
    } else {
      EXPECT_EQ(s.error(), k.text) << k.name;
    }
  }
}

// The refusals that the configuration's validation or an earlier step always catches first when
// building from a configuration; the steps still refuse on their own.
TEST(MatchServerNew, StepsRefuseOnTheirOwn) {
  // Loads the catalog and map directly, so each step can be called without the configuration
  // validation that would otherwise refuse first.
  auto catalog = hv::sim::load_catalog(fixture_dir("core"), std::nullopt);
  ASSERT_TRUE(catalog.has_value());
  auto map = hv::sim::load_map(fixture_dir("core"), std::nullopt, "capitals");
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(build_match_server(*catalog, "bomber", 60.0, {}, *map, "capitals", 2).error(),
            "ship 'bomber' is not in the published data");

  auto s = build_match_server(*catalog, "fighter", 60.0, {}, *map, "capitals", 4);
  ASSERT_TRUE(s.has_value());
  // A pool must be non-empty and start with the default ship. Every name in it must be in the
  // data.
  EXPECT_EQ(set_ship_pool(*s, {}).error(), "ship pool must start with the default ship");
  EXPECT_EQ(set_ship_pool(*s, {"corvette", "fighter"}).error(), "ship pool must start with the default ship");
  EXPECT_EQ(set_ship_pool(*s, {"fighter", "corvette", "ghost"}).error(),
            "ship pool names 'ghost', which is not in the published data");
  // None of the refused pools replaced the existing one.
  EXPECT_EQ(s->ship_pool, std::vector<std::string>{"fighter"});

  auto mode = hv::sim::load_mode_def(fixture_dir("core"), std::nullopt, "fleet");
  ASSERT_TRUE(mode.has_value());
  set_team_count(*s, 3);
  EXPECT_EQ(apply_mode(*s, *mode).error(), "fleet battle needs 'teams': 2");
  set_team_count(*s, 2);
  // A single seated client, even an empty entry, makes both the mode and the capital placement
  // refuse.
  s->clients[5] = ClientEntry{};
  EXPECT_EQ(apply_mode(*s, *mode).error(), "fleet battle must be set before anyone joins");
  EXPECT_EQ(place_server_capitals(*s).error(), "map capitals must be set up once, before anyone joins");
  s->clients.clear();
  // With the clients cleared, capitals can be placed, but only once.
  ASSERT_TRUE(place_server_capitals(*s).has_value());
  EXPECT_EQ(place_server_capitals(*s).error(), "map capitals must be set up once, before anyone joins");
  // Once capitals are placed, applying the mode refuses with the same "before anyone joins" text,
  // although nobody is seated.
  EXPECT_EQ(apply_mode(*s, *mode).error(), "fleet battle must be set before anyone joins");
}

TEST(MatchServerNew, DropReleasesEverything) {
  ServerConfig c = core_config();
  c.teams = 2;
  c.map = "capitals";
  MatchServer s = build(c);
  // Dropping the state empties the world, catalog, barges and the world's definitions.
  drop_match_server_state(s);
  EXPECT_TRUE(s.world.ships.empty());
  EXPECT_TRUE(s.catalog.ships.empty());
  EXPECT_TRUE(s.barges.empty());
  EXPECT_TRUE(s.world.defs.ships.empty());
}

}  // namespace
}  // namespace match_server_test
}  // namespace hv::server
