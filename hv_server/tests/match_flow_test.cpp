// The match flow driven through the tick: ready-up, scoring, time limit, match end with ratings,
// the handover to the next map and its countdown, and a fleet battle's score and result.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "hv_server/joins.hpp"
#include "hv_server/match_flow.hpp"
#include "hv_server/match_info.hpp"
#include "hv_server/program/server_tick.hpp"
#include "hv_server/requests.hpp"
#include "hv_server/spawning.hpp"
#include "hv_server/tests/core_support.hpp"
#include "hv_server/tick.hpp"

namespace hv::server {
namespace match_flow_test {
namespace {

using hv::sim::KillEvent;
using hv::sim::StepEvent;
using test::build;
using test::core_config;

const std::string kPilotA(64, 'a');
const std::string kPilotB(64, 'b');

void seat(MatchServer& s, uint64_t id, std::optional<std::string> pilot = std::nullopt) {
  if (!handle_join(s, id, "Pilot", std::nullopt, std::nullopt, 0, std::move(pilot), std::nullopt)) {
    throw std::runtime_error("join");
  }
}

void kill(MatchServer& s, uint64_t victim, uint64_t killer) {
  const std::vector<StepEvent> events{KillEvent{victim, killer, "pulse_laser"}};
  score_events(s, events);
}

// How many ticks a counter needs, counted with the tick's own arithmetic (dt = 1 / tick_hz).
int ticks_down(double from, double dt) {
  int n = 0;
  for (double t = from; t > 0.0; t -= dt) ++n;
  return n;
}
int ticks_up(double to, double dt) {
  int n = 0;
  for (double t = 0.0; t < to; t += dt) ++n;
  return n;
}

TEST(MatchFlow, ReadyUpWaitsForTwoSeatsWithAPersonThenRunsOrEndsOnReady) {
  ServerConfig c = core_config();
  c.ready_up_timeout_s = 30.0;
  c.tick_hz = 10.0;
  c.max_players = 4;
  MatchServer s = build(c);
  seat(s, 1);
  for (int i = 0; i < 50; ++i) match_server_tick(s);
  EXPECT_EQ(s.ready_countdown, std::optional<double>(30.0));  // alone: held at the full time

  seat(s, kFirstBotId);
  s.clients.at(kFirstBotId).ready = true;
  const hv::net::Snapshot snap = match_server_tick(s);
  EXPECT_DOUBLE_EQ(snap.match_state.warmup_left_s, 30.0 - 0.1);
  set_client_ready(s, 1);
  match_server_tick(s);
  EXPECT_FALSE(s.ready_countdown.has_value());
  EXPECT_EQ(s.match_time_s, 0.1);  // the start tick already plays

  // Without anyone ready the countdown runs out on its own.
  MatchServer t = build(c);
  seat(t, 1);
  seat(t, kFirstBotId);
  const int expected = ticks_down(30.0, 0.1);
  int ticks = 0;
  while (t.ready_countdown && ticks < 1000) {
    match_server_tick(t);
    ++ticks;
  }
  EXPECT_EQ(ticks, expected);
}

TEST(MatchFlow, KillsAreScoredByTheRulesOfTeamsAndBarges) {
  ServerConfig c = core_config();
  c.teams = 2;
  c.map = "capitals";
  c.max_players = 8;
  c.kills_to_win = 50;
  MatchServer s = build(c);
  for (uint64_t id = 1; id <= 4; ++id) seat(s, id);
  auto ship = [&](uint64_t id) { return s.clients.at(id).ship; };
  const uint8_t team1 = s.clients.at(1).team;
  uint64_t mate = 0, foe = 0;
  for (uint64_t id = 2; id <= 4; ++id) (s.clients.at(id).team == team1 ? mate : foe) = id;
  ASSERT_NE(mate, 0u);
  ASSERT_NE(foe, 0u);
  const uint64_t barge = s.barges.at(0).ship;

  kill(s, ship(mate), ship(1));  // teammate: the victim dies, the killer scores nothing
  EXPECT_EQ(s.ship_deaths[ship(mate)], 1u);
  EXPECT_EQ(s.respawn_timers[ship(mate)], std::optional<double>(s.respawn_delay_s));
  EXPECT_EQ(s.ship_kills[ship(1)], 0u);
  kill(s, ship(1), ship(1));  // a kill of oneself counts
  EXPECT_EQ(s.ship_kills[ship(1)], 1u);
  EXPECT_EQ(s.ship_deaths[ship(1)], 1u);
  kill(s, ship(foe), barge);  // by a barge: a death, no credit
  EXPECT_EQ(s.ship_deaths[ship(foe)], 1u);
  EXPECT_EQ(s.ship_kills[barge], 0u);
  kill(s, barge, ship(1));  // of a barge: nothing
  EXPECT_EQ(s.ship_deaths[barge], 0u);
  EXPECT_EQ(s.ship_kills[ship(1)], 1u);
  kill(s, ship(foe), ship(1));
  EXPECT_EQ(s.team_kills[team1 - 1], 2u);  // the self kill and this one
  EXPECT_FALSE(s.match_over);
}

TEST(MatchFlow, FreeForAllIsWonOnTheKillThatReachesTheTarget) {
  ServerConfig c = core_config();
  c.kills_to_win = 3;
  c.max_players = 4;
  MatchServer s = build(c);
  for (uint64_t id = 1; id <= 3; ++id) seat(s, id);
  const uint64_t a = s.clients.at(1).ship, b = s.clients.at(2).ship, d = s.clients.at(3).ship;
  kill(s, b, a);
  kill(s, d, a);
  EXPECT_FALSE(s.match_over);
  // The third kill lands in the step where the killer dies too: still scored, still the winner.
  const std::vector<StepEvent> events{KillEvent{a, d, "x"}, KillEvent{b, a, "x"}};
  score_events(s, events);
  EXPECT_TRUE(s.match_over);
  EXPECT_EQ(s.winner_ship, std::optional<uint64_t>(a));
  EXPECT_EQ(s.match_over_timer, s.match_over_s);
}

TEST(MatchFlow, TimeLimitWinnerOnlyWithoutATie) {
  struct Case {
    uint8_t teams;
    std::vector<uint32_t> kills;  // per team, or per seat in a free-for-all
    std::optional<size_t> winner;
  };
  const std::vector<Case> cases{
      {2, {5, 5}, std::nullopt}, {2, {5, 3}, 0}, {0, {4, 2, 4}, std::nullopt}, {0, {1, 4, 2}, 1}};
  for (const Case& k : cases) {
    ServerConfig c = core_config();
    c.teams = k.teams;
    c.time_limit_s = 30.0;
    c.tick_hz = 10.0;
    c.max_players = 4;
    MatchServer s = build(c);
    for (uint64_t id = 1; id <= 3; ++id) seat(s, id);
    if (k.teams > 0) {
      s.team_kills = k.kills;
    } else {
      for (uint64_t id = 1; id <= 3; ++id) s.ship_kills[s.clients.at(id).ship] = k.kills[id - 1];
    }
    s.match_time_s = 29.95;
    match_server_tick(s);
    ASSERT_TRUE(s.match_over);
    if (!k.winner) {
      EXPECT_EQ(s.winning_team, 0);
      EXPECT_FALSE(s.winner_ship.has_value());
    } else if (k.teams > 0) {
      EXPECT_EQ(s.winning_team, *k.winner + 1);
    } else {
      EXPECT_EQ(s.winner_ship, std::optional<uint64_t>(s.clients.at(*k.winner + 1).ship));
    }
  }
}

// A whole free-for-all on two maps: ready-up, play past the rated length, the winning kill, the
// match over with ratings saved, the handover (one pilot never loads the map and is dropped at
// 20 s), the countdown, and play on the next map.
TEST(MatchFlow, WholeMatchFromReadyUpToTheNextMap) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("hv_flow_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ServerConfig c = core_config();
  c.tick_hz = 10.0;
  c.ready_up_timeout_s = 30.0;
  c.kills_to_win = 3;
  c.match_over_s = 10.0;
  c.max_players = 4;
  c.map_pool = {"bounded"};
  c.ratings_file = (dir / "ratings.json").string();
  MatchServer s = build(c);
  const double dt = 0.1;
  seat(s, 1, kPilotA);
  seat(s, 2, kPilotB);
  s.rating_cards_due.clear();
  set_client_ready(s, 1);
  set_client_ready(s, 2);
  match_server_tick(s);
  ASSERT_FALSE(s.ready_countdown.has_value());

  while (s.match_time_s < kRatedMatchMinS) match_server_tick(s);
  const uint64_t a = s.clients.at(1).ship, b = s.clients.at(2).ship;
  for (int i = 0; i < 3; ++i) kill(s, b, a);
  ASSERT_TRUE(s.match_over);

  hv::net::Snapshot snap = match_server_tick(s);
  EXPECT_TRUE(std::holds_alternative<hv::net::HandoverHeld>(snap.match_state.handover));
  EXPECT_EQ(snap.match_state.winner_ship, std::optional<uint64_t>(a));
  EXPECT_EQ(s.rating_cards_due, (std::vector<uint64_t>{1, 2}));
  EXPECT_TRUE(std::filesystem::exists(c.ratings_file.value()));
  EXPECT_GT(hv::rating::find_rating_record(s.ratings, kPilotA).rating,
            hv::rating::find_rating_record(s.ratings, kPilotB).rating);

  int over_ticks = 1;
  while (s.phase != 2 && over_ticks < 1000) {
    match_server_tick(s);
    ++over_ticks;
  }
  EXPECT_EQ(over_ticks, ticks_down(10.0, dt));
  EXPECT_EQ(s.match_number, 2u);
  EXPECT_EQ(s.map.name, "Bounded");
  EXPECT_EQ(s.map_file, "bounded");
  EXPECT_EQ(s.rotation_index, 1u);
  EXPECT_EQ(s.map_change_notices, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(s.rating_cards_due.size(), 2u);  // rated once only
  // The clients are told the name they load the map by, not the map's title.
  for (const MapChangeNotice& notice : take_map_change_notices(s)) EXPECT_EQ(notice.map, "bounded");

  s.map_loaded.insert(1);  // pilot 2 never acknowledges the new map
  int handover_ticks = 0;
  while (s.phase == 2 && handover_ticks < 1000) {
    snap = match_server_tick(s);
    ++handover_ticks;
  }
  EXPECT_EQ(handover_ticks, ticks_up(kHandoverMaxS, dt));
  EXPECT_EQ(s.removed_clients, std::vector<uint64_t>{2});
  EXPECT_FALSE(s.clients.contains(2));
  EXPECT_EQ(snap.match_state.handover, (hv::net::NetHandover{hv::net::HandoverEngage{100}}));

  int countdown_ticks = 0;
  while (s.phase == 3 && countdown_ticks < 1000) {
    snap = match_server_tick(s);
    ++countdown_ticks;
  }
  EXPECT_EQ(countdown_ticks, ticks_down(kStartCountdownS, dt));
  EXPECT_TRUE(std::holds_alternative<hv::net::HandoverFlying>(snap.match_state.handover));
  EXPECT_FALSE(s.match_over);
  EXPECT_EQ(snap.match_state.match_id, 2u);
  std::filesystem::remove_all(dir);
}

// The cards the session layer sends after a rated match, played in process: both pilots' cards
// carry the match, the winner's rating rose and the loser's fell.
TEST(MatchFlow, ARatedMatchGivesEachPilotItsNewCard) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("hv_cards_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ServerConfig c = core_config();
  c.tick_hz = 10.0;
  c.kills_to_win = 3;
  c.max_players = 4;
  c.map_pool = {"bounded"};
  c.ratings_file = (dir / "ratings.json").string();
  MatchServer s = build(c);
  seat(s, 1, kPilotA);
  seat(s, 2, kPilotB);
  const std::vector<RatingCardItem> before = build_rating_cards(s, std::vector<uint64_t>{1, 2});
  ASSERT_EQ(before.size(), 2u);
  s.rating_cards_due.clear();
  set_client_ready(s, 1);
  set_client_ready(s, 2);
  match_server_tick(s);
  while (s.match_time_s < kRatedMatchMinS) match_server_tick(s);
  const uint64_t a = s.clients.at(1).ship, b = s.clients.at(2).ship;
  for (int i = 0; i < 3; ++i) kill(s, b, a);
  match_server_tick(s);
  ASSERT_EQ(s.rating_cards_due, (std::vector<uint64_t>{1, 2}));

  const std::vector<RatingCardItem> cards = build_rating_cards(s, s.rating_cards_due);
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].client_id, 1u);
  EXPECT_EQ(cards[1].client_id, 2u);
  EXPECT_EQ(cards[0].card.matches, before[0].card.matches + 1);
  EXPECT_EQ(cards[1].card.matches, before[1].card.matches + 1);
  EXPECT_EQ(cards[0].card.wins, before[0].card.wins + 1);
  EXPECT_EQ(cards[1].card.wins, before[1].card.wins);
  EXPECT_GT(cards[0].card.delta, 0);
  EXPECT_LT(cards[1].card.delta, 0);
  EXPECT_GT(cards[0].card.rating, cards[1].card.rating);
  std::filesystem::remove_all(dir);
}

TEST(MatchFlow, HandoverWaitsOneSecondEvenWhenEveryoneLoadedAtOnce) {
  ServerConfig c = core_config();
  c.tick_hz = 10.0;
  c.max_players = 4;
  MatchServer s = build(c);
  seat(s, 1);
  seat(s, 2);
  s.match_over = true;
  s.match_over_timer = 0.05;
  s.clients.at(1).input_history.push_back(hv::net::InputSample{.seq = 5});
  match_server_tick(s);
  ASSERT_EQ(s.phase, 2);
  EXPECT_EQ(s.match_number, 2u);
  EXPECT_EQ(s.map.name, "Plain");  // no rotation: the map is replayed
  EXPECT_EQ(s.map_file, "plain");
  s.map_loaded = {1, 2};
  int ticks = 0;
  while (s.phase == 2 && ticks < 1000) {
    match_server_tick(s);
    ++ticks;
  }
  EXPECT_EQ(ticks, ticks_up(kHandoverMinS, 0.1));
  EXPECT_TRUE(s.removed_clients.empty());
  EXPECT_TRUE(s.clients.at(1).input_history.empty());
}

TEST(MatchFlow, UnsavableRatingsAreReportedAndTheHandoverGoesOn) {
  ServerConfig c = core_config();
  c.tick_hz = 10.0;
  c.max_players = 4;
  MatchServer s = build(c);
  seat(s, 1, kPilotA);
  seat(s, 2, kPilotB);
  s.ratings.path = "/nonexistent-folder/deeper/ratings.json";
  s.match_time_s = 200.0;
  s.match_over = true;
  s.match_over_timer = 0.25;
  s.winner_ship = s.clients.at(1).ship;
  s.rating_cards_due.clear();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) match_server_tick(s);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("ratings: could not save: "), err.rfind("ratings: could not save: "));
  EXPECT_NE(err.find("ratings: could not save: "), std::string::npos);
  EXPECT_EQ(s.phase, 2);
  EXPECT_TRUE(s.ratings.dirty);
  EXPECT_EQ(s.rating_cards_due.size(), 2u);

  // Shorter than the rated length, or coached: no ratings.
  for (const bool coached : {false, true}) {
    MatchServer t = build(c);
    seat(t, 1, kPilotA);
    seat(t, 2, kPilotB);
    t.rating_cards_due.clear();
    t.match_time_s = coached ? 200.0 : 119.0;
    if (coached) t.coached_match_number = t.match_number;
    t.match_over = true;
    t.match_over_timer = 5.0;
    match_server_tick(t);
    EXPECT_TRUE(t.rating_cards_due.empty());
    EXPECT_FALSE(hv::rating::has_rating_record(t.ratings, kPilotA));
  }
}

TEST(MatchFlow, FleetKillsScoreInTheOpenPhaseAndTheBattleResultEndsTheMatch) {
  ServerConfig c = core_config();
  c.teams = 2;
  c.map = "capitals";
  c.mode = "fleet";
  c.max_players = 4;
  MatchServer s = build(c);
  seat(s, 1);
  seat(s, 2);
  ASSERT_TRUE(s.fleet_battle.has_value());
  const uint64_t a = s.clients.at(1).ship, b = s.clients.at(2).ship;
  const uint8_t ta = s.clients.at(1).team;
  ASSERT_NE(ta, s.clients.at(2).team);
  kill(s, b, a);
  EXPECT_EQ(s.fleet_battle->team_scores[ta - 1], 1u);
  EXPECT_EQ(s.team_kills[ta - 1], 1u);
  EXPECT_FALSE(s.match_over);  // kills never end a fleet battle

  hv::net::Snapshot snap = match_server_tick(s);
  ASSERT_TRUE(snap.match_state.fleet.has_value());
  const hv::net::NetFleetState& f = *snap.match_state.fleet;
  EXPECT_EQ(f.phase, 0);
  EXPECT_EQ(f.team_scores[ta - 1], 1u);
  ASSERT_TRUE(f.time_left_s.has_value());
  EXPECT_NEAR(*f.time_left_s, 240.0 - 1.0 / s.tick_hz, 1e-3);
  EXPECT_FALSE(f.over);

  // A mode that gives three points a kill scores three in the match, not one.
  s.fleet_battle->mode.scoring.kill = 3;
  kill(s, b, a);
  EXPECT_EQ(s.fleet_battle->team_scores[ta - 1], 4u);

  // Once decided, kills add nothing to the battle's score.
  s.fleet_battle->result = hv::sim::BattleResult{hv::sim::BattleEndReason::by_hull, 0};
  kill(s, b, a);
  EXPECT_EQ(s.fleet_battle->team_scores[ta - 1], 4u);

  // Annihilation: the side that loses its last capital-class ship loses the match.
  ServerConfig d = c;
  d.mode = "annihilation";
  MatchServer t = build(d);
  seat(t, 1);
  seat(t, 2);
  match_server_tick(t);
  for (const PlacedCapital& barge : t.barges) {
    if (t.world.ships[barge.ship].team == 1) t.world.ships[barge.ship].alive = false;
  }
  t.ship_kills[t.clients.at(1).ship] = 0;
  for (int i = 0; i < 3 && !t.match_over; ++i) snap = match_server_tick(t);
  ASSERT_TRUE(t.match_over);
  EXPECT_EQ(t.winning_team, 2);
  ASSERT_TRUE(t.winner_ship.has_value());
  EXPECT_EQ(t.world.ships[*t.winner_ship].team, 2);
  EXPECT_FALSE(is_barge(t, *t.winner_ship));
  EXPECT_TRUE(snap.match_state.fleet->over);
}

}  // namespace
}  // namespace match_flow_test
}  // namespace hv::server
