// Respawns, a new match on another map, and seat removal with retired ships.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "hv_server/joins.hpp"
#include "hv_server/requests.hpp"
#include "hv_server/spawning.hpp"
#include "hv_server/tests/core_support.hpp"
#include "hv_sim/maps/load.hpp"

namespace hv::server {
namespace spawning_test {
namespace {

using test::build;
using test::core_config;
using test::fixture_dir;

// Loads a map from the core fixtures and throws the loader's error message, since gtest's ASSERT
// macros cannot be used in a function that returns a value.
hv::sim::MapDef load(const std::string& name) {
  auto m = hv::sim::load_map(fixture_dir("core"), std::nullopt, name);
  if (!m) throw std::runtime_error(m.error());
  return *m;
}

// Builds a two-team capitals server with room for eight and joins clients 1 through people.
MatchServer team_server(uint64_t people) {
  ServerConfig c = core_config();
  c.teams = 2;
  c.map = "capitals";
  c.max_players = 8;
  MatchServer s = build(c);
  for (uint64_t id = 1; id <= people; ++id) {
    if (!handle_local_join(s, id, "P", std::nullopt)) throw std::runtime_error("join");
  }
  return s;
}

TEST(Spawning, RemovedSeatRetiresItsShipForGood) {
  MatchServer s = team_server(2);
  const uint64_t slot = s.clients.at(1).ship;
  s.respawn_timers[slot] = 2.0;
  // A bot record whose id has no seat, used by the second removal below.
  s.bots.push_back(BotRecord{kFirstBotId + 5, {}});
  const uint64_t roster = s.roster_version;
  // Removal drops the client, bumps roster_version exactly once, marks the slot retired, kills its
  // ship and clears its respawn timer.
  remove_client_seat(s, 1);
  EXPECT_FALSE(s.clients.contains(1));
  EXPECT_EQ(s.roster_version, roster + 1);
  EXPECT_TRUE(s.retired_ships[slot]);
  EXPECT_FALSE(s.world.ships[slot].alive);
  EXPECT_FALSE(s.respawn_timers[slot].has_value());
  // The ship vector keeps its length because other slots are addressed by index.
  EXPECT_EQ(s.world.ships.size(), 5u);  // slots never move
  // A retired slot ignores respawn_match_ship and stays dead.
  respawn_match_ship(s, slot);
  EXPECT_FALSE(s.world.ships[slot].alive);

  // An id that is not seated only loses its bot records.
  remove_client_seat(s, kFirstBotId + 5);
  EXPECT_TRUE(s.bots.empty());
  // An id without a seat leaves roster_version where the first removal put it.
  EXPECT_EQ(s.roster_version, roster + 1);
}

TEST(Spawning, TeamShipsRespawnAtTheirTeamsSeatAndBargesAtTheirPlacement) {
  MatchServer s = team_server(6);  // three per team, after three barges
  uint64_t third_of_team_2 = 0;
  uint64_t seen = 0;
  // Starting at index 3 skips the three barges. The third team-2 pilot found is expected at team
  // 2's spawn pose with zero-based seat index 2.
  for (uint64_t i = 3; i < s.world.ships.size(); ++i) {
    if (s.world.ships[i].team == 2 && ++seen == 3) third_of_team_2 = i;
  }
  ASSERT_NE(third_of_team_2, 0u);
  s.world.ships[third_of_team_2].alive = false;
  s.respawn_timers[third_of_team_2] = 0.0;
  s.clients.begin()->second.ready = true;
  respawn_match_ship(s, third_of_team_2);
  const auto& ship = s.world.ships[third_of_team_2];
  EXPECT_TRUE(ship.alive);
  // The respawn puts the ship at that spawn pose, gives it the server's spawn protection and
  // clears its timer.
  EXPECT_EQ(ship.motion.position, hv::sim::map_spawn_pose(s.map, 2, 2).position);
  EXPECT_EQ(ship.protection_s, s.spawn_protection_s);
  EXPECT_FALSE(s.respawn_timers[third_of_team_2].has_value());

  // Barge 0 faces 90 degrees.
  s.world.ships[0].alive = false;
  respawn_match_ship(s, 0);
  EXPECT_EQ(s.world.ships[0].motion.velocity, (hv::sim::Vec3{0.0, 0.0, 0.0}));
  EXPECT_EQ(s.world.ships[0].protection_s, 0.0);
  EXPECT_NEAR(s.world.ships[0].motion.orientation.y, std::sin(std::numbers::pi / 4), 1e-15);
  EXPECT_NEAR(s.world.ships[0].motion.orientation.w, std::cos(std::numbers::pi / 4), 1e-15);
  EXPECT_EQ(s.world.ships[0].motion.position, s.map.capitals[0].position);
}

TEST(Spawning, RespawnTakesTheRequestedShipAndTheSeatsParts) {
  MatchServer s = team_server(1);
  const uint64_t slot = s.clients.at(1).ship;
  ClientEntry& e = s.clients.at(1);
  e.part_choices = {1, 0, 0, 0};
  e.input_history.push_back({});
  e.last_input_seq = 41;
  s.world.ships[slot].alive = false;
  respawn_match_ship(s, slot);
  EXPECT_EQ(s.world.ships[slot].class_name, "fighter+1.0.0.0");
  // A respawn empties the input history, sets acked_input_seq to last_input_seq (41) and zeroes
  // the throttle.
  EXPECT_TRUE(e.input_history.empty());
  EXPECT_EQ(e.acked_input_seq, 41u);
  EXPECT_EQ(e.controls.throttle, 0.0);

  // After a ship is requested, the respawn uses that class and resets the part choices to all
  // zeros. lives_used reads 2 after these two respawns.
  e.requested_ship = "corvette";
  s.world.ships[slot].alive = false;
  respawn_match_ship(s, slot);
  EXPECT_EQ(s.world.ships[slot].class_name, "corvette");
  EXPECT_EQ(e.part_choices, (std::array<uint8_t, 4>{}));
  EXPECT_EQ(s.world.ships[slot].lives_used, 2u);
}

// Starts a new match on the bounded fixture after scrambling slots and leaving end-of-match state
// behind, then checks that everything is reseated and reset.
TEST(Spawning, MatchStartReseatsInSlotOrderAfterTheBarges) {
  ServerConfig c = core_config();
  c.max_players = 8;
  MatchServer s = build(c);
  for (uint64_t id : {1, 2, 3}) ASSERT_TRUE(handle_local_join(s, id, "P", std::nullopt));
  // Client 1 flies slot 2, client 2 slot 0, client 3 slot 1: reseated by slot, not by id.
  s.clients.at(1).ship = 2;
  s.clients.at(2).ship = 0;
  s.clients.at(3).ship = 1;
  s.clients.at(1).rtt_ms = 100;
  s.clients.at(3).part_choices = {1, 1, 0, 0};
  s.team_kills = {};
  s.match_over = true;
  s.winner_ship = 2;
  s.match_time_s = 99.0;
  s.previous_projectile_ids = {4};
  const uint64_t roster = s.roster_version;
  ASSERT_TRUE(start_match_on_map(s, load("bounded"), "bounded").has_value());
  // The map's display name comes from the file ("Bounded"), while map_file keeps the key it was
  // loaded by.
  EXPECT_EQ(s.map.name, "Bounded");
  EXPECT_EQ(s.map_file, "bounded");
  // Each client keeps its previous slot, so reseating follows the old slot order, not the client
  // ids.
  EXPECT_EQ(s.clients.at(2).ship, 0u);
  EXPECT_EQ(s.clients.at(3).ship, 1u);
  EXPECT_EQ(s.clients.at(1).ship, 2u);
  // Slot 1 belongs to client 3, whose parts {1,1,0,0} carry over into the class name.
  EXPECT_EQ(s.world.ships[1].class_name, "fighter+1.1.0.0");
  // shot_rewind_s follows the seat's rtt_ms: client 1 with 100 ms gets 0.1 s, and client 2, left
  // at its joined value, gets 0.05 s.
  EXPECT_DOUBLE_EQ(s.world.ships[2].shot_rewind_s, 0.1);
  EXPECT_DOUBLE_EQ(s.world.ships[0].shot_rewind_s, 0.05);
  EXPECT_EQ(s.world.ships[0].protection_s, s.spawn_protection_s);
  // retired_ships has one flag per new slot, three here.
  EXPECT_EQ(s.retired_ships.size(), 3u);
  EXPECT_FALSE(s.match_over);
  EXPECT_FALSE(s.winner_ship.has_value());
  EXPECT_EQ(s.match_time_s, 0.0);
  EXPECT_TRUE(s.previous_projectile_ids.empty());
  EXPECT_EQ(s.roster_version, roster + 1);
}

TEST(Spawning, MatchStartPlacesCapitalsOnATeamMap) {
  MatchServer s = team_server(2);
  // the_seam places three barges ahead of the pilots, so the two clients move to slots 3 and 4,
  // and ship 1 is untargetable.
  ASSERT_TRUE(start_match_on_map(s, load("the_seam"), "the_seam").has_value());
  EXPECT_EQ(s.barges.size(), 3u);
  EXPECT_TRUE(s.world.ships[1].untargetable);
  EXPECT_EQ(s.clients.at(1).ship, 3u);
  EXPECT_EQ(s.clients.at(2).ship, 4u);
  // A team map without capitals has no barges.
  ASSERT_TRUE(start_match_on_map(s, load("plain"), "plain").has_value());
  EXPECT_TRUE(s.barges.empty());
  EXPECT_EQ(s.world.ships.size(), 2u);
}

TEST(Spawning, MatchStartRefusalsLeaveTheMatchAsItWas) {
  ServerConfig c = core_config();
  c.teams = 2;
  c.map = "capitals";
  c.mode = "fleet";
  c.max_players = 4;
  MatchServer s = build(c);
  ASSERT_TRUE(handle_local_join(s, 1, "P", std::nullopt));
  // In fleet mode a map needs valid capitals. Each refusal names the map by its display name and,
  // where one is at fault, the capital's index.
  EXPECT_EQ(start_match_on_map(s, load("plain"), "plain").error(), "Plain has no capital ships for this mode");
  EXPECT_EQ(start_match_on_map(s, load("team_three"), "team_three").error(), "Team Three capitals[1]: unknown ship or team not 1 or 2");
  EXPECT_EQ(start_match_on_map(s, load("unknown_capital"), "unknown_capital").error(),
            "Unknown Capital capitals[1]: unknown ship or team not 1 or 2");
  // After all three refusals, the map, map_file and ship count are still the ones from build.
  EXPECT_EQ(s.map.name, "Capitals");
  EXPECT_EQ(s.map_file, "capitals");
  EXPECT_EQ(s.world.ships.size(), 4u);
}

TEST(Spawning, LeavePenaltyIsChargedOnlyInARatedMatchUnderWay) {
  ServerConfig c = core_config();
  c.max_players = 4;
  MatchServer s = build(c);
  // The 64-character strings are the players' rating keys. A rating record is stored only for a.
  const std::string a(64, 'a');
  const std::string b(64, 'b');
  ASSERT_TRUE(handle_join(s, 1, "A", std::nullopt, std::nullopt, 0, a, std::nullopt));
  ASSERT_TRUE(handle_join(s, 2, "B", std::nullopt, std::nullopt, 0, b, std::nullopt));
  ASSERT_TRUE(hv::rating::upsert_rating_record(s.ratings, a, hv::rating::Record{}).has_value());
  s.match_time_s = 30.0;
  // Thirty seconds into the match, leaving lowers a's stored rating to 976.
  apply_leave_penalty(s, 1);
  EXPECT_EQ(hv::rating::find_rating_record(s.ratings, a).rating, 976.0);
  // Any coaching record makes the match unrated, so a second penalty leaves 976 unchanged.
  s.coaching[9] = CoachingRecord{};
  apply_leave_penalty(s, 1);  // a coached match is not rated
  EXPECT_EQ(hv::rating::find_rating_record(s.ratings, a).rating, 976.0);
}

}  // namespace
}  // namespace spawning_test
}  // namespace hv::server
