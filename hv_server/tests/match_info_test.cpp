// Match information, the pilot-names roster with rank bytes, map-change notices and MapLoaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv_server/joins.hpp"
#include "hv_server/match_info.hpp"
#include "hv_server/tests/core_support.hpp"

namespace hv::server {
namespace match_info_test {
namespace {

using hv::net::LobbyPhase;

// Builds the test server with eight seats, then joins clients 1 to `people` through the local join
// path as "P1", "P2" and so on. A refused join throws, so a test never goes on to check a
// half-seated server.
MatchServer seated_server(uint64_t people) {
  ServerConfig c = test::core_config();
  c.max_players = 8;
  MatchServer s = test::build(c);
  for (uint64_t id = 1; id <= people; ++id) {
    if (!handle_local_join(s, id, "P" + std::to_string(id), std::nullopt)) throw std::runtime_error("join");
  }
  return s;
}

// Gives client `id` a pilot identity rated `rating`.
void rate(MatchServer& s, uint64_t id, double rating) {
  // The identity is 64 copies of one letter picked by id modulo 6. For example, id 2 gives 64 'c'
  // characters, and ids 1 and 7 would share one identity. The record is stored under that identity
  // before the client points at it.
  const std::string pilot_id(64, static_cast<char>('a' + id % 6));
  hv::rating::Record record;
  record.rating = rating;
  ASSERT_TRUE(hv::rating::upsert_rating_record(s.ratings, pilot_id, record));
  s.clients.at(id).pilot_id = pilot_id;
}

// Puts the bot straight into the client map under kFirstBotId, bypassing the join path. It
// therefore has ship 0 and no pilot identity, which is why it never counts as a person or towards
// the average rating.
void seat_bot(MatchServer& s, bool ready) {
  ClientEntry bot;
  bot.callsign = "Bot";
  bot.ship = 0;
  bot.ready = ready;
  s.clients.emplace(kFirstBotId, bot);
}

TEST(MatchInfo, RunningMatchCopiesTheSetUpAndRoster) {
  MatchServer s = seated_server(2);
  seat_bot(s, true);
  rate(s, 2, 1200);
  // With no ready-up countdown the status reports the Running phase. Its last field is the 1200
  // average, which comes only from client 2, the one rated pilot.
  s.ready_countdown.reset();
  s.match_number = 4;

  const auto info = build_match_info(s);
  EXPECT_EQ(info.protocol, 42u);
  EXPECT_EQ(info.setup.map, "plain");
  EXPECT_EQ(info.setup.ship, s.default_ship);
  EXPECT_EQ(info.setup.ship_pool, s.ship_pool);
  EXPECT_EQ(info.setup.kills_to_win, s.kills_to_win);
  EXPECT_EQ(info.definitions, s.catalog);
  EXPECT_EQ(info.pilots, 2u) << "bots are not people";
  EXPECT_EQ(info.match_id, 4u);
  ASSERT_EQ(info.roster.size(), 3u);
  EXPECT_EQ(info.roster[0], (hv::net::RosterEntry{"P1", "fighter", 0}));
  EXPECT_EQ(info.roster[1], (hv::net::RosterEntry{"P2", "fighter", 3}));  // 1200: band 2
  EXPECT_EQ(info.roster[2].callsign, "Bot");
  EXPECT_EQ(info.status, (hv::net::MatchStatus{LobbyPhase::Running, 0, 2, 0.0, 1200}));
}

TEST(MatchInfo, ReadyUpStateCountsPeopleAndBotsTogether) {
  MatchServer s = seated_server(1);
  s.ready_countdown = 7.5;
  s.clients.at(1).ready = false;
  // One unready person and no bot gives the Waiting phase, and the countdown reads 0.0 even though
  // 7.5 is set.
  EXPECT_EQ(build_match_info(s).status, (hv::net::MatchStatus{LobbyPhase::Waiting, 0, 2, 0.0, 0}));

  seat_bot(s, true);
  // A ready bot moves the phase to WarmUp with one ready seat, and only now is the 7.5 countdown
  // reported.
  EXPECT_EQ(build_match_info(s).status, (hv::net::MatchStatus{LobbyPhase::WarmUp, 1, 2, 7.5, 0}));
  s.clients.at(1).ready = true;
  EXPECT_EQ(build_match_info(s).status.ready, 2u);
}

TEST(MatchInfo, AverageRatingAndRankBytes) {
  MatchServer s = seated_server(3);
  EXPECT_EQ(average_pilot_rating(s), 0) << "nobody with an identity";
  rate(s, 1, 1000);
  rate(s, 2, 1001);
  seat_bot(s, false);
  EXPECT_EQ(average_pilot_rating(s), 1001) << "1000.5 rounds away from zero; client 3 and the bot do not count";

  struct Case {
    double rating;
    uint8_t byte;
  };
  // The cases fit byte = floor((rating − 1000) / 80) + 1, clamped to 1..15. So 1079.9 still gives
  // 1, 1080 gives 2, 2119.9 gives 14 and 2120 gives 15, while 0 and 99999 clamp to 1 and 15.
  for (const Case c : {Case{1000, 1}, Case{1079.9, 1}, Case{1080, 2}, Case{2119.9, 14}, Case{2120, 15},
                       Case{99999, 15}, Case{0, 1}}) {
    rate(s, 1, c.rating);
    EXPECT_EQ(client_rank_byte(s, s.clients.at(1)), c.byte) << c.rating;
  }
  // Client 3 has no pilot identity, so its byte is 0, below the lowest rated band of 1.
  EXPECT_EQ(client_rank_byte(s, s.clients.at(3)), 0);

  rate(s, 1, 70000);
  rate(s, 2, 70000);
  // An average of 70000 saturates at 65535, the largest unsigned 16-bit value, instead of
  // wrapping.
  EXPECT_EQ(average_pilot_rating(s), 65535);
}

TEST(MatchInfo, PilotNamesListEveryClientInIdOrder) {
  MatchServer s = seated_server(2);
  seat_bot(s, false);
  rate(s, 2, 2200);
  const std::vector<hv::net::PilotName> expected = {
      {static_cast<uint32_t>(s.clients.at(1).ship), "P1", 0},
      {static_cast<uint32_t>(s.clients.at(2).ship), "P2", 15},
      {0, "Bot", 0},
  };
  // Each entry is ship, callsign and rank byte, in client id order. The 2200 rating clamps to byte
  // 15, and the bot shows ship 0 and byte 0.
  EXPECT_EQ(match_clients_iter(s), expected);
}

TEST(MapChange, NoticesGoToSeatedClientsThenToTheirCoaches) {
  MatchServer s = seated_server(3);
  s.match_number = 6;
  // Notices are issued in list order, not id order, and an id that is no longer seated yields
  // nothing.
  s.map_change_notices = {3, 1, 9};  // 9 left before the notices were taken
  s.coaching[50].pupil = 1;
  s.coaching[40].pupil = 9;
  s.coaching[60].pupil = 2;  // its pupil is not moving
  const auto ship = [&](uint64_t id) { return static_cast<uint32_t>(s.clients.at(id).ship); };

  // Coach 50 follows pupil 1 and gets the pupil's ship. Coach 40's pupil 9 is gone, and coach 60's
  // pupil 2 was not in the list, so neither gets a notice. Coach notices come after every seated
  // client's notice.
  const std::vector<MapChangeNotice> expected = {
      {3, "plain", 6, ship(3)},
      {1, "plain", 6, ship(1)},
      {50, "plain", 6, ship(1)},
  };
  EXPECT_EQ(take_map_change_notices(s), expected);
  EXPECT_TRUE(s.map_change_notices.empty());
  // Taking the notices empties the list, so a second call has nothing to send.
  EXPECT_TRUE(take_map_change_notices(s).empty());
}

TEST(MapChange, MapLoadedCountsOnlyForTheCurrentHandover) {
  MatchServer s = seated_server(2);
  s.match_number = 3;
  s.phase = 0;
  // In phase 0 a MapLoaded report is ignored, even for a seated client with the current match
  // number.
  handle_map_loaded(s, 1, 3);
  EXPECT_TRUE(s.map_loaded.empty()) << "outside a handover";

  s.phase = 2;
  // During the handover, a report is counted only if it carries the current match number and comes
  // from a seated client.
  handle_map_loaded(s, 1, 2);  // the previous match
  handle_map_loaded(s, 7, 3);  // not seated
  EXPECT_TRUE(s.map_loaded.empty());
  handle_map_loaded(s, 2, 3);
  EXPECT_EQ(s.map_loaded, (std::set<uint64_t>{2}));
}

}  // namespace
}  // namespace match_info_test
}  // namespace hv::server
