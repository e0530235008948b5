/*
 * Tests the quick-match ranking and the pick built on top of it. pick_list turns short PickServer
 * rows into BrowserEntry values, and ranked_addresses maps the indexes that quick_match_candidates
 * returns back to addresses, so each case in the first test reads as an ordered address list. The
 * second test drives pick_quick_match_server with the addresses already tried, the list, an
 * optional ping ceiling and whether the list is final, and checks its Wait, Join and Queue
 * outcomes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "hv_client/services/quick_pick.hpp"

namespace hv::client {
namespace services_quick_pick_test {
namespace {

using namespace std::chrono_literals;

// By default a row has one player of sixteen and is joinable. A ping left empty means the server
// never answered.
struct PickServer {
  std::string address;
  std::optional<std::chrono::nanoseconds> ping;
  std::uint16_t players = 1;
  std::uint16_t max_players = 16;
  bool joinable = true;
};

std::vector<BrowserEntry> pick_list(std::initializer_list<PickServer> servers) {
  std::vector<BrowserEntry> out;
  for (const PickServer& s : servers) {
    BrowserEntry e;
    e.listing.address = s.address;
    e.listing.players = s.players;
    e.listing.max_players = s.max_players;
    e.ping = s.ping;
    e.joinable = s.joinable;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<std::string> ranked_addresses(const std::vector<BrowserEntry>& list,
                                          std::optional<std::chrono::nanoseconds> ceiling) {
  std::vector<std::string> out;
  // The candidates are indexes into list in rank order; servers that are left out simply do not
  // appear.
  for (const std::size_t i : quick_match_candidates(list, ceiling)) out.push_back(list[i].listing.address);
  return out;
}

TEST(QuickMatchCandidates, RanksBusierServersWithinTwentyMsOfTheBestPingFirst) {
  struct Case {
    const char* what;
    std::vector<BrowserEntry> list;
    std::optional<std::chrono::nanoseconds> ceiling;
    std::vector<std::string> ranked;
  };
  // The pool reaches 20 ms past the best remaining ping, and the busiest server in it goes first.
  // In the round case, A at 10 ms gives a pool up to 30 ms that holds B, and A with 9 players
  // wins. Next, B's 25 ms gives a pool up to 45 ms that holds C, and C with 5 beats B with 1.
  const Case cases[] = {
      {"the pool reaches 50 ms and holds both", pick_list({{"A", 30ms, 2}, {"B", 45ms, 5}}), std::nullopt, {"B", "A"}},
      {"B is beyond the first pool", pick_list({{"A", 30ms, 2}, {"B", 55ms, 8}}), std::nullopt, {"A", "B"}},
      {"the pool edge is inclusive", pick_list({{"A", 30ms, 2}, {"B", 50ms, 5}}), std::nullopt, {"B", "A"}},
      {"equal pilots: the lower ping", pick_list({{"slow", 40ms, 3}, {"fast", 31ms, 3}}), std::nullopt,
       {"fast", "slow"}},
      {"equal pilots and ping: the later one", pick_list({{"first", 40ms, 3}, {"second", 40ms, 3}}), std::nullopt,
       {"second", "first"}},
      {"the pool is worked out anew each round",
       pick_list({{"A", 10ms, 9}, {"B", 25ms, 1}, {"C", 40ms, 5}}), std::nullopt, {"A", "C", "B"}},
      {"every occupied server before an empty one", pick_list({{"empty", 5ms, 0}, {"far", 150ms, 1}}),
       std::nullopt, {"far", "empty"}},
      {"empty servers by ping, then address bytes",
       pick_list({{"ab", 20ms, 0}, {"z", 10ms, 0}, {"a", 20ms, 0}, {"\xc3\xa9", 20ms, 0}}), std::nullopt,
       {"z", "a", "ab", "\xc3\xa9"}},
      {"never full, unanswered, closed or not joinable",
       pick_list({{"full", 10ms, 8, 8}, {"over", 10ms, 9, 8}, {"no room at all", 10ms, 0, 0},
                  {"silent", std::nullopt, 1}, {"other build", 10ms, 1, 8, false}, {"ok", 90ms, 7}}),
       std::nullopt, {"ok"}},
      {"a ping equal to the ceiling passes, a nanosecond more does not",
       pick_list({{"at", 100ms, 1}, {"above", 100ms + 1ns, 1}}), 100ms, {"at"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ranked_addresses(c.list, c.ceiling), c.ranked) << c.what;
}

TEST(QuickMatchPick, WaitsForAFinalListThenJoinsTheBestUntriedOrQueues) {
  const std::vector<BrowserEntry> list = pick_list({{"A:1", 30ms, 2}, {"B:1", 45ms, 5}, {"C:1", 300ms, 1}});
  // Until the list is final, the result is Wait, even when the list already holds candidates.
  EXPECT_EQ(pick_quick_match_server({}, list, std::nullopt, false), QuickPick(quick_pick::Wait{}));
  EXPECT_EQ(pick_quick_match_server({}, {}, std::nullopt, false), QuickPick(quick_pick::Wait{}));
  // Tried addresses are skipped, so each retry moves to the next candidate; once all are tried,
  // the pick is Queue.
  EXPECT_EQ(pick_quick_match_server({}, list, std::nullopt, true), QuickPick(quick_pick::Join{"B:1"}));
  EXPECT_EQ(pick_quick_match_server({"B:1"}, list, std::nullopt, true), QuickPick(quick_pick::Join{"A:1"}));
  EXPECT_EQ(pick_quick_match_server({"A:1", "B:1"}, list, std::nullopt, true), QuickPick(quick_pick::Join{"C:1"}));
  EXPECT_EQ(pick_quick_match_server({"A:1", "B:1", "C:1"}, list, std::nullopt, true),
            QuickPick(quick_pick::Queue{std::nullopt}));
  // The ceiling travels with Queue in whole milliseconds.
  EXPECT_EQ(pick_quick_match_server({}, list, 250ms, true), QuickPick(quick_pick::Join{"B:1"}));
  // A 25 ms ceiling excludes every server, since the best ping is 30 ms, so the pick queues and
  // carries the ceiling along.
  EXPECT_EQ(pick_quick_match_server({}, list, 25ms, true), QuickPick(quick_pick::Queue{25}));
  // The extra 999,999 ns are dropped, so 250 ms plus just under one more millisecond is sent as
  // 250.
  EXPECT_EQ(pick_quick_match_server({}, {}, 250ms + 999'999ns, true), QuickPick(quick_pick::Queue{250}));
}

}  // namespace
}  // namespace services_quick_pick_test
}  // namespace hv::client
