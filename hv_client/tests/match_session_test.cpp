/*
 * Exercises MatchSession through the Harness fixture. Each test scripts the link, with its
 * connected flag, its reason text and the server messages it delivers, then steps the session with
 * update and checks what was sent, what the session and world now hold, and what reached the
 * client log. The LogFile fixture points the client log at a fresh temporary directory for each
 * test and counts substrings in the log's tail, so its log checks are about lines written exactly
 * once. The cases cover the join handshake and how it fails, map changes and welcomes, snapshots
 * applied by tick and match id, remote interpolation, input packets, local shot ids, the kill
 * feed, and events turned into cues and records.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hv_client/platform/log.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/tests/session_fixture.hpp"
#include "hv_net/error_code.hpp"
#include "hv_rating/tests/temp_dir.hpp"
#include "hv_sim/defs/catalog.hpp"

namespace hv::client {
namespace match_session_test {
namespace {

namespace sm = net::server_msg;
namespace cm = net::client_msg;

using namespace testing;

// Gives each log test its own client log; the log is opened in SetUp and pointed away in TearDown,
// before dir_ is destroyed with the fixture.
class LogFile : public ::testing::Test {
 protected:
  void SetUp() override { open_client_log(dir_.path()); }
  // Passing nullopt stops the log from pointing into dir_'s directory once this test's TearDown
  // has run.
  void TearDown() override { open_client_log(std::nullopt); }
  // Counts matches in the log's tail read with a 1 << 20 limit; the search resumes one character
  // past each hit, so overlapping matches each count.
  static std::size_t occurrences(const std::string& needle) {
    const std::string log = client_log_tail(1 << 20);
    std::size_t n = 0;
    for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
    return n;
  }
  rating::testing::TempDir dir_;
};

// The link stays down for two 0.25 s updates and nothing goes out; once it is up, three updates
// must send exactly a Version and then a Hello, and the log names the 0.5 s spent waiting.
TEST_F(LogFile, DirectJoinSaysHelloOnceWhenTheLinkComesUp) {
  Harness h;
  h.script->connected = false;
  h.update(0.25);
  h.update(0.25);
  EXPECT_TRUE(h.script->sent.empty());
  h.script->connected = true;
  h.update();
  h.update();
  h.update();
  // Two messages after three updates: the handshake is sent once when the link comes up, not on
  // every update.
  ASSERT_EQ(h.script->sent.size(), 2u);
  EXPECT_EQ(std::get<cm::Version>(h.script->sent[0]).build, "0.1.0-alpha.12");
  const auto& hello = std::get<cm::Hello>(h.script->sent[1]);
  EXPECT_EQ(hello.protocol, 42u);
  EXPECT_FALSE(hello.proof.has_value());  // no peer address to sign for
  EXPECT_EQ(occurrences("join: connected after 0.5 s (seat token none)"), 1u);
}

// What a server sends reaches the log as its bytes read: a reason that turns its line round or
// hides a character shows those characters as their codes.
TEST_F(LogFile, ServerTextsReachTheLogWithTheirInvisibleCharactersEscaped) {
  Harness h;
  // U+202E, U+200B, then the Arabic letter mark U+061C.
  h.deliver({sm::Rejected{"HV-E03: full\xE2\x80\xAE" "exe.txt\xE2\x80\x8B!\xD8\x9C" "cba"}});
  EXPECT_EQ(occurrences("join: server rejected us: HV-E03: full\\u202Eexe.txt\\u200B!\\u061Ccba"), 1u)
      << client_log_tail(4096);
  // None of the raw sequences may appear anywhere in the tail, so no other log line carries them
  // through unescaped.
  EXPECT_EQ(occurrences("\xE2\x80\xAE"), 0u);
  EXPECT_EQ(occurrences("\xE2\x80\x8B"), 0u);
  EXPECT_EQ(occurrences("\xD8\x9C"), 0u);
}

// A ship of a class the client lacks is named as the server sent it, and an own ship of such a class
// says why every snapshot is dropped, each once per session.
TEST_F(LogFile, UnknownClassesAndDroppedSnapshotsNameWhatTheServerSent) {
  Harness h;
  h.welcome(0);
  // Three snapshots in a row carry the same two unknown remote classes; the line about ship 1 must
  // still be written only once.
  for (std::uint64_t tick = 1; tick <= 3; ++tick) {
    auto s = snapshot(tick, 3);
    // 250 lies past the four classes the welcome names.
    s.ships[1].class_index = 250;
    s.ships[2].class_index = 3;  // named by the welcome, missing from the tables
    h.deliver({s});
  }
  // Unknown remote classes do not stop a snapshot: all three are applied.
  EXPECT_EQ(h.session->snapshots_applied, 3u);
  EXPECT_EQ(occurrences("netplay: ship 1 flies class index 250 (the welcome names 4 classes), which our tables "
                        "lack; it is not shown"),
            1u)
      << client_log_tail(4096);
  // A remote ship whose class is unknown is not shown alive.
  EXPECT_FALSE(h.world.ships[1].alive);

  // Now the own ship, local index 0, flies the unknown class, so every one of ticks 4 to 6 is
  // dropped and the applied count stays at 3.
  for (std::uint64_t tick = 4; tick <= 6; ++tick) {
    auto s = snapshot(tick, 2);
    s.ships[0].class_index = 250;
    h.deliver({s});
  }
  EXPECT_EQ(h.session->snapshots_applied, 3u);
  EXPECT_EQ(occurrences("netplay: snapshot dropped (tick 4): our ship flies class index 250 (the welcome names 4 "
                        "classes), which our tables lack"),
            1u)
      << client_log_tail(4096);
  // Ticks 4 to 6 were dropped, so the newest applied tick is still 3, and tick 2 is refused for
  // its age, with its own line.
  h.deliver({snapshot(2, 2)});
  EXPECT_EQ(occurrences("netplay: snapshot dropped (tick 2): its tick is not after 3"), 1u) << client_log_tail(4096);

  // Another session logs its own troubles again.
  Harness other;
  other.welcome(1);
  auto s = snapshot(1, 3);
  s.ships[2].class_index = 3;
  // Class index 3 is named by this welcome, so the line gives the server's class name as well as
  // the index.
  other.deliver({s});
  EXPECT_EQ(occurrences("netplay: ship 2 flies 'no_such_class' (class index 3), which our tables lack"), 1u)
      << client_log_tail(4096);
}

// Harness(false) starts a session from the arming screen that asks for match information until it
// sends its Hello.
TEST(MatchSession, ArmingScreenSessionAsksForInfoEveryTwoSecondsUntilTheHello) {
  Harness h(false);
  h.update(0.5);
  EXPECT_EQ(count_sent<cm::InfoRequest>(*h.script), 1u);
  // With the first request at 0.5 s, three more 0.5 s updates bring the clock to 2.0 s, 1.5 s
  // after that request, and no second request is due yet.
  for (int i = 0; i < 3; ++i) h.update(0.5);  // 1.5 s since the first
  EXPECT_EQ(count_sent<cm::InfoRequest>(*h.script), 1u);
  // At 2.5 s, two seconds after the first request, the second one goes out.
  h.update(0.5);
  EXPECT_EQ(count_sent<cm::InfoRequest>(*h.script), 2u);
  EXPECT_EQ(count_sent<cm::Hello>(*h.script), 0u);
  send_hello(*h.session, std::string("fighter"));
  // A second send_hello does nothing: only one Hello and one Version go out, and requested_ship
  // keeps the first call's "fighter".
  send_hello(*h.session, std::string("corvette"));
  for (int i = 0; i < 10; ++i) h.update(0.5);
  // After the Hello, information requests stop.
  EXPECT_EQ(count_sent<cm::InfoRequest>(*h.script), 2u);
  EXPECT_EQ(count_sent<cm::Hello>(*h.script), 1u);
  EXPECT_EQ(count_sent<cm::Version>(*h.script), 1u);
  EXPECT_EQ(h.session->requested_ship, std::optional<std::string>("fighter"));
}

// A Rejected and a ChatLine come in the same batch. The failure reason must read "HV-4003" where
// the server wrote "HV-E03", and the chat line after the rejection must still be handled.
TEST(MatchSession, RejectionKeepsItsRegistryCodeAndTheBatchGoesOn) {
  Harness h;
  h.deliver({sm::Rejected{"HV-E03: the server is full"}, sm::ChatLine{"ops", 0, net::ChatScope::All, "bye"}});
  const auto* failed = std::get_if<JoinFailed>(&h.session->failure);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->reason, "HV-4003: the server is full");
  ASSERT_EQ(h.session->chat.entries.size(), 1u);
  EXPECT_EQ(h.session->chat.entries[0].text, "bye");
  // A later welcome seats the pilot again.
  h.welcome();
  EXPECT_TRUE(session_welcomed(*h.session));
}

// The first update with the link down sets the failure reason: the join_no_answer code first and
// the link's own reason in parentheses at the end.
TEST(MatchSession, LinkReasonIsClassifiedOnce) {
  Harness h;
  h.script->connected = false;
  h.script->reason = "connection TIMED OUT";
  h.update();
  const auto& reason = std::get<JoinFailed>(h.session->failure).reason;
  EXPECT_TRUE(reason.starts_with(net::format_error_code(net::errors::join_no_answer))) << reason;
  EXPECT_TRUE(reason.ends_with("(connection TIMED OUT)")) << reason;
  // A later change of the link's reason text must leave the stored reason as it was.
  h.script->reason = "something else";
  h.update();
  EXPECT_EQ(std::get<JoinFailed>(h.session->failure).reason, reason);
}

// A link that never came up got no answer or was turned away; one that was up was lost, seated or
// not, and so was one whose welcome came in the update that saw it go down.
TEST_F(LogFile, LinkReasonSaysHowFarTheConnectionGot) {
  struct Case {
    const char* what;
    bool was_up;                          // the link was up at an earlier update
    std::vector<net::ServerMessage> last; // what came in the update that saw it go down
    const char* reason;
    net::ErrorCodeEntry want;
  };
  // In the last two cases was_up is false but the link is still treated as lost: either a welcome
  // arrives in the same batch, or the link came up and went down again between two updates.
  const Case cases[] = {
      {"never up, timed out", false, {}, "connection request timed out", net::errors::join_no_answer},
      {"never up, denied", false, {}, "connection denied by server", net::errors::join_refused},
      {"up, in the lobby", true, {}, "disconnected by server", net::errors::join_lost},
      {"up, went silent", true, {}, "connection timed out", net::errors::join_lost},
      {"welcomed as it went down", false, {welcome_for(0)}, "disconnected by server", net::errors::join_lost},
      {"up and down between two updates", false, {}, "disconnected by server", net::errors::join_lost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(false);
    h.script->connected = c.was_up;
    h.update();
    h.script->connected = false;
    h.script->reason = c.reason;
    // Counting the "join: HV-41" lines before each case lets every case expect exactly one more
    // line, whatever the earlier cases wrote to the same log.
    const std::size_t lines_before = occurrences("join: HV-41");
    // The last messages are delivered and then one more update runs, with the link already marked
    // down.
    h.deliver(c.last);
    h.update();
    const auto* failed = std::get_if<JoinFailed>(&h.session->failure);
    ASSERT_NE(failed, nullptr) << "a link that went down ends the join, welcome or not";
    EXPECT_TRUE(failed->reason.starts_with(net::format_error_code(c.want))) << failed->reason;
    EXPECT_EQ(occurrences("join: HV-41"), lines_before + 1) << "logged once";
  }
  // Across all six cases the refused code's text HV-4103 is expected exactly once, from the denied
  // case alone.
  EXPECT_EQ(occurrences("HV-4103"), 1u) << "only the denied link was not accepted: " << client_log_tail(1 << 16);
}

TEST(MatchSession, MapChangeTakesOnlyPlainNames) {
  struct Case {
    std::string name;
    bool taken;
  };
  // The 65-character name is refused while 62 letters plus "-_", 64 characters in all, is taken;
  // an empty name, a dot, a space and the escaped bytes are all refused.
  const std::vector<Case> cases = {{std::string(65, 'a'), false}, {"", false},       {"arena.map", false},
                                   {"two words", false},          {"caf\xC3\xA9", false},
                                   {std::string(62, 'a') + "-_", true}};
  for (const Case& c : cases) {
    Harness h;
    h.welcome();
    h.deliver({sm::MapChange{7, c.name, 0}});
    // A map change that is taken replaces the welcome's map and raises min_match_id to its match
    // id, 7; one that is refused leaves both as they were.
    EXPECT_EQ(h.session->welcome->setup.map == c.name, c.taken) << c.name;
    EXPECT_EQ(h.session->min_match_id, c.taken ? 7u : 0u) << c.name;
  }
  // Before the welcome a map change is ignored.
  Harness h;
  h.deliver({sm::MapChange{7, "arena_2", 0}});
  EXPECT_EQ(h.session->min_match_id, 0u);
}

// A map name with path parts is stored as "" and the entry that does not parse is dropped, yet the
// welcome still seats the pilot and the existing "kept" entry stays in the tables.
TEST(MatchSession, WelcomeWithAnOddMapNameCountsAsNoMapAndBadDefinitionsKeepTheTables) {
  Harness h;
  h.world.defs.ships["kept"] = sim::ShipDef{};
  sm::Welcome w = welcome_for(0);
  w.setup.map = "../../etc/passwd";
  w.definitions.ships.push_back(sim::CatalogEntry{"ships/broken", "{not json"});
  h.deliver({w});
  EXPECT_EQ(h.session->welcome->setup.map, "");
  EXPECT_TRUE(h.world.defs.ships.contains("kept"));
  EXPECT_TRUE(session_welcomed(*h.session));
}

TEST(MatchSession, CallOutsKeepTheNewestTwoForFourSeconds) {
  Harness h;
  h.deliver({sm::CallOut{"coach", net::CallOutLine::Break}, sm::CallOut{"coach", net::CallOutLine::Boost},
             sm::CallOut{"coach", net::CallOutLine::Good}});
  ASSERT_EQ(h.session->callouts.entries.size(), 2u);
  EXPECT_EQ(h.session->callouts.entries[0].line, 9);
  EXPECT_EQ(h.session->callouts.entries[1].line, 12);
  EXPECT_EQ(h.session->chat.entries.back().text, "coach: Good.");
  // After 3.9 s both entries remain; the 0.1 s update that brings the total to 4.0 s clears them.
  h.update(3.9);
  EXPECT_EQ(h.session->callouts.entries.size(), 2u);
  h.update(0.1);
  EXPECT_TRUE(h.session->callouts.entries.empty());
}

// The warning counts down by each update's dt, from 30 to 29.5 and then 29.0. A 0.01 change of
// throttle does not count as activity, while a 0.03 change of pitch clears the warning.
TEST(MatchSession, IdleWarningCountsDownAndGoesWithRealControlChanges) {
  Harness h;
  h.controls.throttle = 0.5;
  h.deliver({sm::IdleWarning{30}}, 0.5);
  ASSERT_TRUE(h.session->idle_warning.has_value());
  EXPECT_DOUBLE_EQ(*h.session->idle_warning, 29.5);
  h.controls.throttle = 0.51;
  h.update(0.5);
  ASSERT_TRUE(h.session->idle_warning.has_value());
  EXPECT_DOUBLE_EQ(*h.session->idle_warning, 29.0);
  h.controls.pitch = 0.03;
  h.update(0.5);
  EXPECT_FALSE(h.session->idle_warning.has_value());
}

TEST(MatchSession, LocalIndexesPutTheOwnShipFirst) {
  // With the own ship in slot 2, slots 0, 1, 2 and 3 map to local indexes 1, 2, 0 and 3; the loop
  // also checks that slot_of_local_index reverses each one.
  const std::uint64_t expected[] = {1, 2, 0, 3};
  for (std::uint64_t slot = 0; slot < 4; ++slot) {
    EXPECT_EQ(local_index_of_slot(slot, 2), expected[slot]);
    EXPECT_EQ(slot_of_local_index(expected[slot], 2), slot);
  }
}

TEST(MatchSession, PowerByteSplits) {
  struct Case {
    std::uint8_t byte;
    PowerSplit split;
  };
  // Each case pins the split one power byte must give. 0x12 is also the power the inputs test
  // expects in its newest sample.
  for (const Case& c : std::vector<Case>{{0x7F, {2, 2, 2, 1}},
                                         {0x12, {2, 2, 2, 0}},
                                         {0x4A, {2, 1, 3, 1}},
                                         {0x24, {2, 2, 2, 0}},  // weapons 4, shields 4: engines would be -2
                                         {0xC9, {1, 1, 4, 0}}}) {
    EXPECT_EQ(session_power_split(c.byte), c.split) << int(c.byte);
  }
}

TEST(MatchSession, SnapshotsAreAppliedByTickAndMatch) {
  Harness h;
  // welcome(2) seats the pilot in slot 2, so that slot becomes local ship 0.
  h.welcome(2);
  h.deliver({snapshot(5, 4)});
  EXPECT_EQ(h.session->snapshots_applied, 1u);
  ASSERT_EQ(h.world.ships.size(), 4u);
  // Own slot 2 is ship 0; slots 0, 1, 3 sit at 1, 2, 3.
  EXPECT_DOUBLE_EQ(h.world.ships[1].motion.position[0], 0.0);
  EXPECT_DOUBLE_EQ(h.world.ships[2].motion.position[0], 100.0);
  EXPECT_DOUBLE_EQ(h.world.ships[3].motion.position[0], 300.0);
  EXPECT_TRUE(h.session->predicted.has_value());
  EXPECT_EQ(h.own_def.id, "fighter");
  // The same tick delivered twice is applied only once.
  h.deliver({snapshot(5, 4)});
  EXPECT_EQ(h.session->snapshots_applied, 1u);
  // A map change to match 3 clears the prediction; snapshots from match 2 are then ignored, while
  // match 3 is applied.
  h.deliver({sm::MapChange{3, "arena_2", 0}});
  EXPECT_FALSE(h.session->predicted.has_value());
  auto old_match = snapshot(6, 4);
  old_match.match_state.match_id = 2;
  h.deliver({old_match});
  EXPECT_EQ(h.session->snapshots_applied, 1u);
  auto new_match = snapshot(7, 4);
  new_match.match_state.match_id = 3;
  h.deliver({new_match});
  EXPECT_EQ(h.session->snapshots_applied, 2u);
  // Before any welcome, and with a ship count no slot byte can name, nothing is applied.
  Harness early;
  early.deliver({snapshot(1, 2)});
  EXPECT_EQ(early.session->snapshots_applied, 0u);
  // 300 ships is more than the 256 values a slot byte can hold, so this snapshot is not applied.
  h.deliver({snapshot(8, 300)});
  EXPECT_EQ(h.session->snapshots_applied, 2u);
}

// Classes the tables lack are shown as "interceptor", whether the welcome names them (index 3) or
// not (index 99); the named one is also shown as not alive.
TEST(MatchSession, UnknownClassesAreShownAsInterceptors) {
  Harness h;
  h.welcome(0);
  auto s = snapshot(1, 3);
  s.ships[1].class_index = 3;   // named by the welcome, missing from the tables
  s.ships[2].class_index = 99;  // not even named
  h.deliver({s});
  ASSERT_EQ(h.world.ships.size(), 3u);
  EXPECT_EQ(h.world.ships[1].class_name, "interceptor");
  EXPECT_FALSE(h.world.ships[1].alive);
  EXPECT_EQ(h.world.ships[2].class_name, "interceptor");
}

TEST(MatchSession, WarmUpAndResultCues) {
  Harness h;
  h.welcome();
  std::uint64_t tick = 1;
  // Each call clears the cues before delivering, so it returns only that snapshot's cues; tick++
  // keeps every snapshot newer than the last.
  const auto warm = [&](double left) {
    auto s = snapshot(tick++, 2);
    s.match_state.warmup_left_s = left;
    h.session->sound_cues.clear();
    h.deliver({s});
    return h.session->sound_cues;
  };
  EXPECT_TRUE(warm(6.2).empty());
  // 4.9 s left gives a countdown cue of 5 and 3.95 s gives 4, so the count is the remaining time
  // rounded up; at 0 the match_start cue plays.
  EXPECT_EQ(warm(4.9), (std::vector<SoundCue>{{cue::countdown_tick, false, 5}}));
  EXPECT_EQ(warm(3.95), (std::vector<SoundCue>{{cue::countdown_tick, false, 4}}));
  EXPECT_EQ(warm(0.0), (std::vector<SoundCue>{{cue::match_start, false, 0}}));

  const auto result = [&](std::uint32_t match) {
    auto s = snapshot(tick++, 2);
    s.match_state.match_id = match;
    s.match_state.winner_ship = 0;
    s.match_state.handover = net::HandoverHeld{};
    h.session->sound_cues.clear();
    h.deliver({s});
    return h.session->sound_cues;
  };
  // A held match with winner ship 0 plays a won result cue once per match id: the same match again
  // plays nothing, while match 1 plays it again.
  EXPECT_EQ(result(0), (std::vector<SoundCue>{{cue::result, true, 0}}));
  EXPECT_TRUE(result(0).empty());
  EXPECT_EQ(result(1), (std::vector<SoundCue>{{cue::result, true, 0}}));
}

// The cue, the status line and the result word read one notion of a finished match: a match the
// server holds at its end has a result, with a winner or without one.
TEST(MatchSession, EveryEndedMatchSoundsItsResultOnce) {
  struct Case {
    const char* what;
    net::NetMatchState state;
    std::optional<bool> cue_won;  // none: no cue
    std::string status_head;
  };
  const auto held = [](net::NetMatchState st) {
    st.handover = net::HandoverHeld{};
    return st;
  };
  net::NetMatchState team_tie;
  team_tie.team_scores = {4, 4};
  net::NetMatchState free_tie;
  net::NetMatchState own_team_won;
  own_team_won.team_scores = {5, 3};
  own_team_won.winner_team = 1;
  // A winner named while play runs gives no cue, no result word and the plain "match 0" status.
  net::NetMatchState running_winner;  // a winner named while play runs is not an end
  running_winner.winner_ship = 0;
  net::NetMatchState fleet_draw;
  fleet_draw.fleet = net::NetFleetState{};
  fleet_draw.fleet->team_scores = {2, 2};
  fleet_draw.fleet->over = true;
  const Case cases[] = {
      {"time-limit tie of two teams", held(team_tie), false, "DRAW"},
      {"time-limit tie without teams", held(free_tie), false, "DEFEAT"},
      {"own team decided, still running", own_team_won, true, "VICTORY"},
      {"winner without an end", running_winner, std::nullopt, "match 0"},
      {"fleet battle over without a winner", fleet_draw, false, "DRAW"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.welcome(0);
    auto first = snapshot(1, 2);
    // The own ship is on team 1, so own_team_won's winner_team of 1 reads as a win even though the
    // match is not held.
    first.ships[0].team = 1;
    first.match_state = c.state;
    h.deliver({first});
    std::vector<SoundCue> expected;
    if (c.cue_won) expected.push_back({cue::result, *c.cue_won, 0});
    EXPECT_EQ(h.session->sound_cues, expected) << c.what;
    EXPECT_TRUE(session_status_line(*h.session).starts_with(c.status_head)) << c.what << ": "
                                                                            << session_status_line(*h.session);
    EXPECT_EQ(session_result_word(*h.session).has_value(), c.cue_won.has_value()) << c.what;
    h.session->sound_cues.clear();
    // The same state at tick 2 must not play the result cue a second time.
    auto again = first;
    again.tick = 2;
    h.deliver({again});
    EXPECT_TRUE(h.session->sound_cues.empty()) << c.what << ": once per match";
  }
}

// The ended list comes in the server's order, not sorted: every id on it goes, whether the shot
// was held from before or arrives in the same snapshot.
TEST(MatchSession, ShotsOnTheEndedListAreDroppedInAnyOrder) {
  Harness h;
  h.welcome();
  const auto shot = [](std::uint32_t id) {
    net::NetShot n;
    n.shot_id = id;
    n.owner = 1;
    n.velocity = {0.0f, 0.0f, -100.0f};
    return n;
  };
  auto first = snapshot(1, 2);
  // 2, 7 and 40 are held from the first snapshot before the ended list arrives.
  for (std::uint32_t id : {2u, 7u, 40u}) first.shots.push_back(shot(id));
  h.deliver({first});
  auto second = snapshot(2, 2);
  for (std::uint32_t id : {10u, 11u, 12u, 13u, 14u}) second.shots.push_back(shot(id));
  // 13 and 10 arrive in the same snapshot that ends them; 4000000000 and 4 match no shot, and the
  // remaining shots are expected in ascending id order.
  second.ended_shots = {13, 2, 4000000000u, 10, 40};
  h.deliver({second});
  std::vector<std::int64_t> kept;
  for (const auto& [id, p] : h.session->shots) kept.push_back(id);
  EXPECT_EQ(kept, (std::vector<std::int64_t>{7, 11, 12, 14}));
}

TEST(MatchSession, RemoteShipsAreShownBetweenTheirLastTwoSamples) {
  Harness h;
  h.welcome();
  std::uint64_t tick = 1;
  // Each sample puts ship 1 at x = 1000 t with zero velocity, so a position between two samples
  // follows from t alone.
  for (double t : {10.00, 10.05, 10.10}) {
    auto s = snapshot(tick++, 2, t);
    s.ships[1].motion->motion.position = {1000.0 * t, 0.0, 0.0};
    s.ships[1].motion->motion.velocity = {0.0, 0.0, 0.0};
    h.deliver({s}, 0.0);
  }
  h.session->render_clock = 10.075;
  h.session->newest_server_time = 10.125;  // the clock stays where it is for dt = 0
  h.update(0.0);
  // A render clock of 10.075 falls halfway between the samples at 10.05 and 10.10, so x is 1000 ×
  // 10.075 = 10075.
  EXPECT_NEAR(h.world.ships[1].motion.position[0], 10075.0, 1e-6);
  EXPECT_EQ(h.session->remote_samples[1].size(), 3u);
  // Forty more snapshots must leave the sample queue capped at kRemoteSampleLimit.
  for (int i = 0; i < 40; ++i) h.deliver({snapshot(tick++, 2, 11.0 + i * 0.05)}, 0.0);
  EXPECT_EQ(h.session->remote_samples[1].size(), kRemoteSampleLimit);
}

TEST(MatchSession, InputsCarryTheNewestThreeSamples) {
  Harness h;
  h.welcome();
  h.deliver({snapshot(1, 2)});
  for (int i = 0; i < 4; ++i) h.update();
  ASSERT_FALSE(h.script->sent_inputs.empty());
  const auto& last = std::get<cm::Inputs>(h.script->sent_inputs.back()).samples;
  // The newest Inputs packet carries three samples with consecutive sequence numbers.
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[0].seq + 2, last[2].seq);
  EXPECT_EQ(last[2].power, 0x12);
}

TEST(MatchSession, LocalShotIdsStayNegativeAndWrap) {
  Harness h;
  h.welcome();
  h.deliver({snapshot(1, 2)});
  // Starting at -2, ids go -2 and then -1, and after that wrap to INT32_MIN rather than reaching
  // 0, so local ids stay negative.
  h.session->next_local_shot_id = -2;
  h.controls.fire = true;
  std::vector<std::int64_t> ids;
  // The loop stops once three distinct pending ids have been seen, or after 120 updates if that
  // never happens.
  for (int i = 0; i < 120 && ids.size() < 3; ++i) {
    h.update();
    for (std::int64_t id : h.session->pending_shots) {
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
  ASSERT_GE(ids.size(), 3u);
  EXPECT_EQ(ids[0], -2);
  EXPECT_EQ(ids[1], -1);
  EXPECT_EQ(ids[2], INT32_MIN);
  EXPECT_FALSE(h.session->pending_shots.empty());
  EXPECT_FALSE(h.world.projectiles.empty());
  // Unconfirmed shots go after half a second.
  h.controls.fire = false;
  for (int i = 0; i < 40; ++i) h.update();
  EXPECT_TRUE(h.session->pending_shots.empty());
}

TEST(MatchSession, KillFeedNamesTeamKillsMissingWeaponsAndTheEnvironment) {
  Harness h;
  h.welcome();
  h.deliver({sm::PilotNames{{{1, "Ace", 0}}}, snapshot(1, 3)});
  // The kill feed is HUD state that outlives the batch, so it is cleared after the first batch and
  // only the three events below are counted.
  clear_kill_feed();
  auto s = snapshot(2, 3);
  s.ships[1].team = 1;
  s.ships[2].team = 1;
  // Ships 1 and 2 share team 1, so the autocannon kill reads as "@team"; an empty weapon gives
  // "@void"; the damage event gives an "@env" entry with no killer.
  s.events = {sim::KillEvent{2, 1, "autocannon"}, sim::KillEvent{1, 0, ""}, sim::DamageEvent{true, 0, 0.0, 5.0}};
  h.deliver({s});
  const auto feed = kill_feed_entries();
  ASSERT_EQ(feed.size(), 3u);
  EXPECT_EQ(feed[0].weapon, "@team");
  EXPECT_EQ(feed[0].killer, "Ace");
  EXPECT_EQ(feed[0].victim, "Pilot 3");  // the roster counts from 1
  EXPECT_EQ(feed[1].weapon, "@void");
  EXPECT_TRUE(feed[1].involves_us);
  EXPECT_EQ(feed[2].weapon, "@env");
  EXPECT_EQ(feed[2].killer, "");
  EXPECT_TRUE(feed[2].victim_friendly);
  EXPECT_EQ(h.session->roster[1].callsign, "Ace");
  // Pilot names are by local index: ship 0 has none, ship 1 is "Ace", ship 2 falls back to "Pilot
  // 3".
  EXPECT_EQ(hud_pilot_names(), (std::vector<std::string>{"", "Ace", "Pilot 3"}));
}


TEST(MatchSession, EventsBecomeCuesHitsAndEffects) {
  Harness h;
  // welcome(1) puts the own slot 1 at local 0, and slot 0 at local 1.
  h.welcome(1);
  h.deliver({snapshot(1, 3)});
  auto s = snapshot(2, 3);
  s.events = {sim::WeaponFiredEvent{0},
              sim::MissileLaunchedEvent{2, 1},
              sim::CountermeasureEvent{1},
              sim::DetonationEvent{2, {1.0, 2.0, 3.0}},
              sim::HitEvent{true, {0.0f, 1.0f, 0.0f}, 1, 2, 5.0, 0.0},
              sim::DamageEvent{false, 1, 0.0, 3.0}};
  h.session->sound_cues.clear();
  h.session->since_close_pass = 100.0;
  h.deliver({s});
  EXPECT_EQ(h.cue_kinds(), (std::vector<std::uint8_t>{cue::laser_fire, cue::missile_launch, cue::chaff_burst,
                                                       cue::missile_hit}));
  EXPECT_EQ(h.session->sound_cues[0].value, 1u);  // slot 0 sits at local 1 when we fly slot 1
  // The countermeasure event sets the own ship's chaff cooldown to the fighter's cooldown less one
  // 1/60 s step.
  EXPECT_DOUBLE_EQ(h.world.ships[0].chaff_cooldown_s,
                   h.world.defs.ships.at("fighter").chaff->cooldown_s - 1.0 / 60.0);
  ASSERT_EQ(h.session->effect_records.size(), 1u);
  EXPECT_EQ(h.session->effect_records[0].ship, 2u);
  ASSERT_EQ(h.session->hit_records.size(), 2u);
  const HitRecord& hit = h.session->hit_records[0];
  EXPECT_EQ(hit.attacker, 2u);
  EXPECT_EQ(hit.victim, 0u);
  ASSERT_TRUE(hit.position.has_value());
  // The hit's position is the victim's position plus the event's offset: local 0 is slot 1 at x =
  // 100, and the offset adds 1 to y.
  EXPECT_DOUBLE_EQ((*hit.position)[0], 100.0);
  EXPECT_DOUBLE_EQ((*hit.position)[1], 1.0);
  EXPECT_TRUE(hit.shield_damaged && hit.missile && !hit.shield_and_hull_damaged);
  EXPECT_TRUE(h.world.ships[0].has_last_attacker);
  EXPECT_EQ(h.world.ships[0].last_attacker, 2u);
  // The damage event makes a second hit record, which has no position.
  EXPECT_FALSE(h.session->hit_records[1].position.has_value());
  EXPECT_LT(h.session->since_close_pass, 1.0);
}

TEST(MatchSession, HandoverSendsNeutralInputsAndCoachingSendsNone) {
  Harness h;
  h.welcome();
  auto s = snapshot(1, 2);
  // While the handover is loading, the session sends neutral inputs: pitch 0 and no fire, whatever
  // the controls hold.
  s.match_state.handover = net::HandoverLoading{};
  h.deliver({s});
  h.controls.pitch = 1.0;
  h.controls.fire = true;
  h.update();
  const auto& samples = std::get<cm::Inputs>(h.script->sent_inputs.back()).samples;
  EXPECT_EQ(samples.back().pitch, 0.0);
  EXPECT_FALSE(samples.back().fire);

  Harness coach;
  // A coaching target makes the session send a CoachRequest after the Version, in place of a
  // Hello, and send no inputs even once seated with a snapshot.
  coach.session->coach_target = CoachAnyPupil{};
  coach.update();
  ASSERT_EQ(coach.script->sent.size(), 2u);
  EXPECT_EQ(std::get<cm::CoachRequest>(coach.script->sent[1]).callsign, "instructor");
  coach.welcome();
  coach.deliver({snapshot(1, 2)});
  coach.update();
  EXPECT_TRUE(coach.script->sent_inputs.empty());
}

}  // namespace
}  // namespace match_session_test
}  // namespace hv::client
