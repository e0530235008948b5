/*
 * Checks the requests a match session sends and the texts and data it reads out, over the scripted
 * link of the session fixture. Request tests drive the session through its send_ functions and
 * read back what reached Script::sent, usually after clearing the welcome's own traffic. The
 * status tests build a welcomed session through StatusCase and then set its match state, roster
 * and team by hand, so each case feeds the status line, title, result word and scoreboard exactly
 * the fields it is about. The handover and scoreboard-row tests instead take their data from
 * delivered snapshots, map changes and pilot names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv_client/platform/log.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/profile/session_identity.hpp"
#include "hv_client/tests/session_fixture.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace session_requests_test {
namespace {

namespace cm = net::client_msg;
using namespace testing;

// Counts every interface click still in sound_cues, which the Harness never clears, so the count
// adds up over the whole test.
std::size_t clicks(const MatchSession& s) {
  std::size_t n = 0;
  for (const SoundCue& c : s.sound_cues) n += c.kind == cue::interface_click ? 1 : 0;
  return n;
}

// Three Ready requests in the warm-up of match 3 all go out but click once. Match 4 clicks again,
// for a total of 2. At match 5, outside the warm-up, nothing is added. A session never welcomed
// still sends its Ready.
TEST(SessionRequests, ReadyClicksOncePerMatchAndIsAlwaysSent) {
  Harness h;
  h.welcome();
  // Drops what the welcome itself caused to be sent, so the counts below cover only the Ready
  // requests.
  h.script->sent.clear();
  h.session->match_state = net::NetMatchState{};
  h.session->match_state->match_id = 3;
  h.session->match_state->warmup_left_s = 20.0;
  for (int i = 0; i < 3; ++i) send_ready(*h.session);
  EXPECT_EQ(count_sent<cm::Ready>(*h.script), 3u);
  EXPECT_EQ(clicks(*h.session), 1u);
  h.session->match_state->match_id = 4;
  send_ready(*h.session);
  EXPECT_EQ(clicks(*h.session), 2u);
  // Out of the warm-up there is no click, and Ready still goes out, also before any welcome.
  h.session->match_state->warmup_left_s = 0.0;
  h.session->match_state->match_id = 5;
  send_ready(*h.session);
  EXPECT_EQ(clicks(*h.session), 2u);
  Harness fresh;
  send_ready(*fresh.session);
  EXPECT_EQ(count_sent<cm::Ready>(*fresh.script), 1u);
}

TEST(SessionRequests, SeatedRequestsWaitForTheWelcome) {
  Harness h;
  h.script->connected = false;  // no hello either, so only the requests are counted
  send_arming_choice(*h.session, 0x1234);
  send_arming_confirm(*h.session);
  send_ship_change(*h.session, "bomber");
  h.session->chat.input = ChatInputLine{"early", false};
  send_chat_line(*h.session);
  EXPECT_TRUE(h.script->sent.empty());
  EXPECT_FALSE(h.session->chat.input.has_value()) << "the typed line is gone either way";
  // The choices are kept on the session even though nothing was sent.
  EXPECT_EQ(h.session->arming_choice, 0x1234);
  EXPECT_EQ(h.session->requested_ship, std::optional<std::string>("bomber"));

  h.script->connected = true;
  h.welcome();
  h.script->sent.clear();
  send_arming_choice(*h.session, 7);
  send_arming_confirm(*h.session);
  send_ship_change(*h.session, "fighter");
  h.session->chat.input = ChatInputLine{"o7", true};
  send_chat_line(*h.session);
  // The messages arrive in call order; the chat line flagged true goes out with team scope.
  const std::vector<net::ClientMessage> want = {cm::ArmingChoice{7}, cm::ArmingConfirm{}, cm::ChangeShip{"fighter"},
                                                cm::Chat{"o7", net::ChatScope::Team}};
  EXPECT_EQ(h.script->sent, want);
}

TEST(SessionRequests, CallOutsAreSpacedAndOnlyForWelcomedInstructors) {
  Harness pupil;
  pupil.welcome();
  EXPECT_FALSE(send_instructor_callout(*pupil.session, 1)) << "not coaching";

  Harness h;
  h.session->coach_target = CoachAnyPupil{};
  EXPECT_FALSE(send_instructor_callout(*h.session, 1)) << "not welcomed";
  h.welcome();
  h.script->sent.clear();
  EXPECT_TRUE(send_instructor_callout(*h.session, 2)) << "the first one goes at once";
  // The spacing is timed by callout_clock, which the test advances by hand.
  h.session->callout_clock += 0.2f;
  EXPECT_FALSE(send_instructor_callout(*h.session, 3));
  h.session->callout_clock += 0.1f;
  EXPECT_TRUE(send_instructor_callout(*h.session, 4));
  h.session->callout_clock = 1.0f;
  EXPECT_FALSE(send_instructor_callout(*h.session, 13)) << "no such line";
  const std::vector<net::ClientMessage> want = {cm::CallOut{net::CallOutLine::ShieldsForward},
                                                cm::CallOut{net::CallOutLine::PowerToWeapons}};
  EXPECT_EQ(h.script->sent, want);
}

// Sends the client log to a temporary folder for each test and closes it again in TearDown, so
// later tests do not write into a removed folder.
class SessionRequestsLog : public ::testing::Test {
 protected:
  void SetUp() override { open_client_log(dir_.path()); }
  void TearDown() override { open_client_log(std::nullopt); }
  rating::testing::TempDir dir_;
};

// The map change of match 7 leaves "the_seam" pending. "The_Seam" differs in case and sends
// nothing. The exact name sends MapLoaded{7} once, and the repeat finds nothing pending.
TEST_F(SessionRequestsLog, MapLoadedOnlyForThePendingMapByteForByte) {
  Harness h;
  h.welcome();
  h.deliver({sm::MapChange{7, "the_seam", 0}});
  h.script->sent.clear();
  send_map_loaded(*h.session, "The_Seam");
  EXPECT_TRUE(h.script->sent.empty());
  send_map_loaded(*h.session, "the_seam");
  send_map_loaded(*h.session, "the_seam");  // nothing pending any more
  EXPECT_EQ(h.script->sent, std::vector<net::ClientMessage>{cm::MapLoaded{7}});
  EXPECT_NE(client_log_tail(1 << 16).find("map change: match 7 loaded, telling the server"), std::string::npos);
}

// Loading is shown from the map change until the map is loaded and two snapshots of the new match
// have arrived, in either order. Match 2 gets its snapshots first and waits for the load; match 3
// is loaded first and waits for its second snapshot. From there, the server's engage countdown of
// 25 is reported.
TEST(SessionRequests, HandoverShowsLoadingUntilMapLoadedAndTwoSnapshots) {
  Harness h;
  h.welcome();
  h.deliver({snapshot(1, 2)});
  EXPECT_EQ(session_handover_state(*h.session), std::nullopt);
  h.deliver({sm::MapChange{2, "arena_2", 0}});
  const HandoverState loading{2, 0};
  EXPECT_EQ(session_handover_state(*h.session), loading);
  auto next = [&](std::uint64_t tick) {
    auto snap = snapshot(tick, 2);
    // Only snapshots carrying the new match's id count towards the two.
    snap.match_state.match_id = 2;
    h.deliver({snap});
  };
  next(10);
  next(11);
  EXPECT_EQ(session_handover_state(*h.session), loading) << "the map is not loaded yet";
  send_map_loaded(*h.session, "arena_2");
  EXPECT_EQ(session_handover_state(*h.session), std::nullopt);

  h.deliver({sm::MapChange{3, "arena_3", 0}});
  send_map_loaded(*h.session, "arena_3");
  EXPECT_EQ(session_handover_state(*h.session), loading) << "no snapshot of match 3 yet";
  auto snap = snapshot(20, 2);
  snap.match_state.match_id = 3;
  h.deliver({snap});
  EXPECT_EQ(session_handover_state(*h.session), loading) << "one snapshot of two";
  snap.tick = 21;
  snap.match_state.handover = net::HandoverEngage{25};
  h.deliver({snap});
  EXPECT_EQ(session_handover_state(*h.session), (HandoverState{3, 25})) << "the server's countdown";
}

// A welcomed session with a match state set by hand, as the status texts read it.
struct StatusCase : Harness {
  StatusCase() {
    welcome();
    session->match_state = net::NetMatchState{};
    session->match_state->match_id = 3;
    session->match_state->kills_to_win = 25;
  }
  net::NetMatchState& st() { return *session->match_state; }
};

TEST(SessionStatus, StatusLinesAndTitles) {
  Harness joining;
  // Before any welcome, the status line is empty and the title is a fixed text.
  EXPECT_EQ(session_status_line(*joining.session), "");
  EXPECT_EQ(session_window_title(*joining.session), "Joining a server");

  StatusCase ffa;
  EXPECT_EQ(session_status_line(*ffa.session), "match 3: first to 25 | ");
  EXPECT_EQ(session_window_title(*ffa.session), "Dogfight on arena_1: match 3: first to 25");

  StatusCase warm;
  // 12.4 s reads as "12 s". With the own pilot ready, the line waits for the others; once the own
  // pilot is not ready, it asks for Enter.
  warm.st().warmup_left_s = 12.4;
  warm.session->roster.resize(2);
  warm.session->roster[0].ready = true;
  warm.session->roster[0].own = true;
  EXPECT_EQ(session_status_line(*warm.session), "WARM-UP: 1 of 2 ready, starts in 12 s, waiting for the others | ");
  warm.session->roster[0].ready = false;
  EXPECT_EQ(session_status_line(*warm.session), "WARM-UP: 0 of 2 ready, starts in 12 s, press Enter when ready | ");

  StatusCase fleet;
  // Phase 1 names "Strike", shown in capitals. With own team 2 and scores {3, 5}, the own score
  // comes first as 5-3. 65.7 s reads as 1:05, and overtime adds SUDDEN DEATH.
  fleet.session->welcome->setup.phases = {"Opening", "Strike"};
  fleet.session->own_team = 2;
  net::NetFleetState f;
  f.phase = 1;
  f.team_scores = {3, 5};
  f.overtime = true;
  f.time_left_s = 65.7f;
  fleet.st().fleet = f;
  EXPECT_EQ(session_status_line(*fleet.session), "STRIKE 5-3 SUDDEN DEATH 1:05 | ");
  EXPECT_EQ(session_window_title(*fleet.session), "Fleet Battle on arena_1: STRIKE 5-3 SUDDEN DEATH 1:05");
  // With attacker team 1 and own team 2, the line shows DEFEND instead of the score, and a
  // negative time reads 0:00.
  fleet.st().fleet->attacker = 1;
  fleet.st().fleet->time_left_s = -4.0f;
  EXPECT_EQ(session_status_line(*fleet.session), "STRIKE: DEFEND 0:00 | ");
  fleet.st().fleet->attacker = 2;
  fleet.st().fleet->phase = 9;  // out of range: no name
  fleet.st().fleet->time_left_s.reset();
  // No phase name and no time leave only the side.
  EXPECT_EQ(session_status_line(*fleet.session), ": ATTACK | ");

  // A fleet battle whose status line is empty has a title without a colon.
  fleet.session->match_state.reset();
  EXPECT_EQ(session_window_title(*fleet.session), "Fleet Battle on arena_1");
}

// Each case starts a fresh welcomed session at slot 0 and sets only the result fields. The
// free-for-all rows give a word only once the handover is held, and winner ship 0, the own slot,
// is a win. The team rows give a word whenever a winning team is set, even while flying; equal
// scores with a held handover are a draw. A next match in 7.6 s reads as 8 s.
TEST(SessionStatus, ResultsOfFreeForAllAndTeamMatches) {
  struct Case {
    const char* name;
    std::uint8_t own_team;
    std::vector<std::uint32_t> team_scores;
    net::NetHandover handover;
    std::optional<std::uint64_t> winner_ship;
    std::uint8_t winner_team;
    std::optional<std::string> word;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"ffa over, we won", 0, {}, net::HandoverHeld{}, 0, 0, "win", "VICTORY (next match in 8 s) | "},
      {"ffa over, another won", 0, {}, net::HandoverHeld{}, 4, 0, "loss", "DEFEAT (next match in 8 s) | "},
      {"team over, drawn", 1, {2, 2}, net::HandoverHeld{}, {}, 0, "draw", "DRAW (next match in 8 s) | "},
      {"team over, ours", 2, {1, 4}, net::HandoverHeld{}, {}, 2, "win", "VICTORY (next match in 8 s) | "},
      {"team decided in play", 1, {1, 4}, net::HandoverFlying{}, {}, 2, "loss", "DEFEAT (next match in 8 s) | "},
      {"team running", 1, {1, 4}, net::HandoverFlying{}, {}, 0, {}, " 1-4 | "},
      {"ffa running with a leader", 0, {}, net::HandoverFlying{}, 0, 0, {}, "match 3: first to 25 | "},
  };
  for (const Case& c : cases) {
    StatusCase s;
    s.session->own_team = c.own_team;
    s.st().team_scores = c.team_scores;
    s.st().handover = c.handover;
    s.st().winner_ship = c.winner_ship;
    s.st().winner_team = c.winner_team;
    s.st().next_match_in_s = 7.6;
    const auto word = session_result_word(*s.session);
    EXPECT_EQ(word ? std::optional<std::string>(word->second) : std::nullopt, c.word) << c.name;
    if (word) {
      // The first half of the result word is the match id, 3 here.
      EXPECT_EQ(word->first, 3u) << c.name;
    }
    EXPECT_EQ(session_status_line(*s.session), c.line) << c.name;
  }
}

// A session that was never welcomed gives a default ScoreboardData. While the match runs, there is
// no leader and next_match_s is 0 even though next_match_in_s is 5. Setting fleet state marks a
// fleet battle, and two teams in the welcome raise team_count. With the handover held, the leader
// is the roster entry whose ship_index equals winner_ship 4, Birch, and the countdown shows.
TEST(SessionStatus, ScoreboardCarriesTheMatchFacts) {
  Harness joining;
  EXPECT_EQ(session_scoreboard_data(*joining.session), ScoreboardData{});

  StatusCase s;
  s.session->own_team = 1;
  s.session->roster.resize(2);
  s.session->roster[0].callsign = "Ash";
  s.session->roster[0].team = 1;
  s.session->roster[1].callsign = "Birch";
  s.session->roster[1].ship_index = 4;
  s.session->roster[1].team = 2;
  s.st().team_scores = {9, 11};
  s.st().next_match_in_s = 5.0;
  ScoreboardData running = session_scoreboard_data(*s.session);
  EXPECT_EQ(running.map_name, "arena_1");
  EXPECT_EQ(running.team_totals, (std::vector<std::uint32_t>{9, 11}));
  EXPECT_EQ(running.roster.size(), 2u);
  EXPECT_EQ(running.leader_callsign, std::nullopt);
  EXPECT_EQ(running.next_match_s, 0.0);
  EXPECT_EQ(running.match_id, 3u);
  EXPECT_EQ(running.kills_to_win, 25u);
  EXPECT_TRUE(running.team_match);
  EXPECT_EQ(running.own_team, 1);
  EXPECT_EQ(running.team_count, 0) << "the welcome set no teams";
  EXPECT_FALSE(running.fleet_battle);

  s.session->welcome->setup.teams = 2;
  s.st().fleet = net::NetFleetState{};
  const ScoreboardData fleet = session_scoreboard_data(*s.session);
  EXPECT_EQ(fleet.team_count, 2);
  EXPECT_TRUE(fleet.fleet_battle);
  s.st().fleet.reset();

  s.st().handover = net::HandoverHeld{};
  s.st().winner_ship = 4;
  s.st().winner_team = 2;
  const ScoreboardData over = session_scoreboard_data(*s.session);
  EXPECT_EQ(over.leader_callsign, std::optional<std::string>("Birch"));
  EXPECT_EQ(over.next_match_s, 5.0);
  EXPECT_EQ(over.winning_team, 2);
}

// The scoreboard's rows come from the roster of the last snapshot and the names and ranks of the
// last PilotNames: a pilot the names leave out stays in the roster but gets no row.
TEST(SessionStatus, ScoreboardRowsCarryNamesAndRanks) {
  Harness h;
  // The own slot is 1, so the kills of slot 0 are a rival's.
  h.welcome(1);
  // Names slots 0 and 1 only, so the third ship of the three-ship snapshot keeps the default
  // "Pilot 3".
  h.deliver({sm::PilotNames{{{0, "Ash", 0}, {1, "Birch", 3}}}});
  sm::Snapshot snap = snapshot(1, 3);
  snap.ships[0].kills = 4;
  h.deliver({snap});
  ASSERT_EQ(h.session->roster.size(), 3u);
  EXPECT_EQ(h.session->roster[2].callsign, "Pilot 3");
  EXPECT_FALSE(h.session->roster[2].named);
  const ScoreboardData d = session_scoreboard_data(*h.session);
  ASSERT_EQ(d.rows.size(), 2u);
  EXPECT_EQ(d.rows[0], (RosterRow{"Ash", "fighter", 4, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(d.rows[1], (RosterRow{"Birch", "fighter", 0, 0, 0, 1, 1, 0, 3}));
  // The own pilot has 0 kills and the best rival, slot 0, has 4.
  EXPECT_EQ(h.scores, (std::array<std::int32_t, 2>{0, 4})) << "the best rival's kills";
}

TEST(SessionSetUp, CoachTargetLessonTakeAndSeatTokenReachTheHello) {
  // Clears any published callsign, so the hello falls back to "pilot", as checked at the end.
  publish_session_callsign("");
  Harness h;
  // The coach target and the lesson take are both carried in the CoachRequest that follows the
  // first update. The take is then cleared from the session, so it is sent only once.
  h.session = with_lesson_take(with_coach_target(std::move(h.session), CoachNamedPupil{"Kit"}), "Mentor", "grant-1");
  h.update();
  ASSERT_EQ(h.script->sent.size(), 2u);
  EXPECT_EQ(std::get<cm::CoachRequest>(h.script->sent[1]),
            (cm::CoachRequest{"Mentor", std::optional<std::string>("Kit"), std::optional<std::string>("grant-1")}));
  EXPECT_FALSE(h.session->lesson_take.has_value());

  Harness seat;
  set_session_seat_token(*seat.session, "tok");
  seat.update();
  // The second update adds nothing, so the count stays at two.
  seat.update();  // a second chance to say hello sends nothing
  ASSERT_EQ(seat.script->sent.size(), 2u);
  const auto& hello = std::get<cm::Hello>(seat.script->sent[1]);
  EXPECT_EQ(hello.seat_token, std::optional<std::string>("tok"));
  EXPECT_EQ(hello.callsign, "pilot");
}

}  // namespace
}  // namespace session_requests_test
}  // namespace hv::client
