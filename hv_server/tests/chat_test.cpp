// Chat lines: the per-seat budget, the word filter, team and coach channels.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "hv_server/chat.hpp"
#include "hv_server/joins.hpp"
#include "hv_server/requests.hpp"
#include "hv_server/tests/core_support.hpp"

namespace hv::server {
namespace chat_test {
namespace {

using hv::net::ChatScope;
using test::build;
using test::core_config;

// Seats clients 1 to 3 as P1 to P3 plus one bot, which fills all four seats that max_players
// allows. A refused join throws, so a setup failure stops the test instead of skewing the
// recipient counts.
MatchServer chat_server(uint8_t teams) {
  ServerConfig c = core_config();
  c.teams = teams;
  c.max_players = 4;
  MatchServer s = build(c);
  for (uint64_t id : {1, 2, 3}) {
    if (!handle_local_join(s, id, fmt::format("P{}", id), std::nullopt)) throw std::runtime_error("join");
  }
  if (!handle_local_join(s, kFirstBotId, "Bot", std::nullopt)) throw std::runtime_error("join");
  return s;
}

// Keeps the recipient ids in the order handle_chat_line returned them, so the comparisons below
// also check delivery order.
std::vector<uint64_t> recipients(const std::vector<std::pair<uint64_t, hv::net::server_msg::ChatLine>>& out) {
  std::vector<uint64_t> ids;
  for (const auto& [id, line] : out) ids.push_back(id);
  return ids;
}

// The exact notice text, which the budget sends to the sender alone.
const std::string kTooFast = "You are sending messages too fast. Wait a moment.";

TEST(Chat, BudgetBurstNoticeAndRefill) {
  MatchServer s = chat_server(0);
  s.clock_s = 10.0;
  // Aligns the seat's refill time with the clock, so the refill timings below are measured from 10
  // s.
  s.clients.at(1).chat_refill_s = 10.0;
  // The full budget of four lines goes out in one burst, and each line reaches all four seated
  // clients, the bot included.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(handle_chat_line(s, 1, "hi", ChatScope::All).size(), 4u) << i;
  // The fifth line is swallowed, and only the sender gets the system notice.
  auto fifth = handle_chat_line(s, 1, "hi", ChatScope::All);
  ASSERT_EQ(fifth.size(), 1u);
  EXPECT_EQ(fifth[0].first, 1u);
  EXPECT_EQ(fifth[0].second, system_chat_line(kTooFast));
  s.clock_s = 11.0;
  EXPECT_TRUE(handle_chat_line(s, 1, "hi", ChatScope::All).empty());  // inside the 5 s: silence
  s.clock_s = 12.0;
  EXPECT_EQ(handle_chat_line(s, 1, "hi", ChatScope::All).size(), 4u);  // one line refilled in 2 s
  // At 15.5 s one line still passes. The next is refused, and because 5.5 s have gone by since the
  // notice at 10 s, the notice is sent again.
  s.clock_s = 15.5;
  EXPECT_EQ(handle_chat_line(s, 1, "hi", ChatScope::All).size(), 4u);
  EXPECT_EQ(handle_chat_line(s, 1, "hi", ChatScope::All)[0].second.text, kTooFast);  // 5.5 s after the notice
}

TEST(Chat, EmptyLinesCostNothing) {
  MatchServer s = chat_server(0);
  // A line that holds nothing once blanks and unprintable characters are dropped gives no output.
  EXPECT_TRUE(handle_chat_line(s, 1, " \t\x01\xe2\x80\x8b ", ChatScope::All).empty());
  // The seat still has its full four tokens, so such a line costs nothing.
  EXPECT_EQ(s.clients.at(1).chat_tokens, 4.0);
  EXPECT_TRUE(handle_chat_line(s, 77, "hello", ChatScope::All).empty());  // not seated
}

TEST(Chat, ScopesAndTheWordFilter) {
  MatchServer free_for_all = chat_server(0);
  // With teams set to 0, a Team line has no team to narrow to, so it reaches everyone.
  auto team_line = handle_chat_line(free_for_all, 1, "  go   left ", ChatScope::Team);
  EXPECT_EQ(recipients(team_line), (std::vector<uint64_t>{1, 2, 3, kFirstBotId}));
  // The scope is rewritten to All, runs of blanks collapse to one with the ends trimmed, and from
  // carries the seat's name.
  EXPECT_EQ(team_line[0].second.scope, ChatScope::All);
  EXPECT_EQ(team_line[0].second.text, "go left");
  EXPECT_EQ(team_line[0].second.from, "P1");
  // The filter masks the listed word with one asterisk per letter and keeps the rest of the line.
  auto masked = handle_chat_line(free_for_all, 2, "you badword", ChatScope::All);
  EXPECT_EQ(masked[0].second.text, "you *******");

  MatchServer teams = chat_server(2);
  const uint8_t team = teams.clients.at(1).team;
  auto to_team = handle_chat_line(teams, 1, "regroup", ChatScope::Team);
  std::vector<uint64_t> expected;
  // Built by walking clients, so the expected list follows the order of the clients map.
  for (const auto& [id, e] : teams.clients) {
    if (e.team == team) expected.push_back(id);
  }
  EXPECT_EQ(recipients(to_team), expected);
  EXPECT_EQ(to_team[0].second.scope, ChatScope::Team);
  EXPECT_EQ(to_team[0].second.team, team);
}

TEST(Chat, CoachChannel) {
  MatchServer s = chat_server(0);
  auto alone = handle_chat_line(s, 1, "help", ChatScope::Coach);
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].second.text, "Nobody is coaching you.");
  EXPECT_EQ(s.clients.at(1).chat_tokens, 3.0);  // it still costs a line

  const auto coach = [](std::string callsign, uint64_t pupil) {
    CoachingRecord r;
    r.callsign = std::move(callsign);
    r.pupil = pupil;
    return r;
  };
  // Two coaches of pupil 1 and one coach of pupil 2, keyed by ids below kFirstBotId.
  s.coaching[kFirstBotId - 10] = coach("Coach A", 1);
  s.coaching[kFirstBotId - 20] = coach("Coach B", 1);
  s.coaching[kFirstBotId - 30] = coach("Coach C", 2);
  auto to_coaches = handle_chat_line(s, 1, "help", ChatScope::Coach);
  // The pupil's line reaches its two coaches in ascending id order, then the pupil itself. The
  // coach of pupil 2 is left out.
  EXPECT_EQ(recipients(to_coaches), (std::vector<uint64_t>{kFirstBotId - 20, kFirstBotId - 10, 1}));
  EXPECT_EQ(to_coaches[0].second.scope, ChatScope::Coach);
  EXPECT_EQ(to_coaches[0].second.from, "P1");

  // A coach's scope is ignored; its line goes to every coach of the same pupil, then the pupil.
  auto from_coach = handle_chat_line(s, kFirstBotId - 10, "pull up", ChatScope::All);
  EXPECT_EQ(recipients(from_coach), (std::vector<uint64_t>{kFirstBotId - 20, kFirstBotId - 10, 1}));
  // The sender shows as the coach's callsign, and the team field is 0.
  EXPECT_EQ(from_coach[0].second.from, "Coach A");
  EXPECT_EQ(from_coach[0].second.team, 0);
  EXPECT_EQ(from_coach[0].second.scope, ChatScope::Coach);

  // On the coach channel a filtered word is not masked. The whole line is refused, and only the
  // sender, coach or pupil, hears why.
  for (uint64_t sender : {kFirstBotId - 10, uint64_t{1}}) {
    auto refused = handle_chat_line(s, sender, "badword", ChatScope::Coach);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].first, sender);
    EXPECT_EQ(refused[0].second, system_chat_line("That line isn't allowed."));
  }
}

}  // namespace
}  // namespace chat_test
}  // namespace hv::server
