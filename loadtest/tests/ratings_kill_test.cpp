// The ratings file checker, and the file itself under kill -9: the real server saves a leave
// penalty each time a rated pilot walks out, and is killed at random moments; every time, the file
// it leaves is a whole table whose counters match a replay of the penalties so far.
#include "loadtest/ratings_check.hpp"

#include <gtest/gtest.h>

#include <random>

#include "hv_rating/identity.hpp"
#include "server_harness.hpp"

namespace hv::load {
namespace ratings_kill_test {
namespace {

using namespace std::chrono_literals;
using hv::rating::Record;
using net::transport::Address;
using net::transport::UdpSocket;

// An all-'a' id of length 64 passes the hex check, so each case below fails only on the field it
// spoils.
const std::string kId(64, 'a');

TEST(RatingsCheck, FindsWhatTheServerCouldNotHaveWritten) {
  // A table written by the server's own writer from a default Record must raise no problems.
  EXPECT_TRUE(check_ratings_text(hv::rating::write_ratings_text({{kId, Record{}}})).problems.empty());
  struct Case {
    std::string text;
    std::string problem;
  };
  // Each case must give exactly one problem, matched by substring; the two parse failures check
  // only the prefix, since the parser's message follows it.
  const Case cases[] = {
      {"", "not a ratings file: "},
      {R"({"x":)", "not a ratings file: "},
      {hv::rating::write_ratings_text({{"Pilot", Record{}}}), "pilot id `Pilot` is not 64 lower-case hex digits"},
      {hv::rating::write_ratings_text({{kId, Record{.rating = 700.0}}}), "is below the floor of 800"},
      {hv::rating::write_ratings_text({{kId, Record{.matches = 2, .wins = 3}}}), "3 wins in 2 matches"},
  };
  for (const auto& c : cases) {
    const auto report = check_ratings_text(c.text);
    ASSERT_EQ(report.problems.size(), 1u) << c.text;
    EXPECT_NE(report.problems[0].find(c.problem), std::string::npos) << report.problems[0];
  }
  // A missing file is reported as a problem, not as an empty table.
  EXPECT_FALSE(check_ratings_file("/nonexistent/ratings.json").problems.empty());
}

TEST(RatingsCheck, ReplayOfLeavePenalties) {
  // From 9 matches, the first penalty costs 24 and brings matches to 10, and the next two cost 16
  // each: 1000 - 24 - 16 - 16 = 944 over 12 matches.
  const Record start{.rating = 1000.0, .matches = 9};
  const Record after = replay_leave_penalties(start, 3);
  // -24 while under 10 matches, then -16.
  EXPECT_EQ(after.matches, 12u);
  EXPECT_DOUBLE_EQ(after.rating, 1000.0 - 24.0 - 16.0 - 16.0);
  EXPECT_EQ(replay_leave_penalties(start, 0), start);
}

struct Pilot {
  std::string key;
  std::string id;
};
Pilot new_identity() {
  Pilot p{hv::rating::generate_pilot_key(), {}};
  // The id comes from the public key carried by a signed hello; the address and 0 serve only to
  // obtain that proof.
  const auto proof = hv::rating::sign_hello(p.key, "127.0.0.1:1", 0);
  p.id = *hv::rating::pilot_id_of_key(proof->public_key);
  return p;
}

// Only these six counters are compared; exact double equality is expected because the replay
// repeats the same arithmetic on the same start.
bool same_counters(const Record& a, const Record& b) {
  return a.rating == b.rating && a.matches == b.matches && a.wins == b.wins && a.kills == b.kills &&
         a.deaths == b.deaths && a.last_delta == b.last_delta;
}

TEST(RatingsUnderKill, FileIsAlwaysWholeAndMatchesAReplay) {
  test::ScratchDir dir("kill");
  const auto path = (dir.path / "ratings.json").string();
  const Pilot stay_a = new_identity(), stay_b = new_identity(), leaver = new_identity();
  // All three start alike with 40 matches, so every penalty is the 16-point kind, and 1200 stays
  // above the 800 floor for fewer than 25 penalties.
  const Record start{.rating = 1200.0, .matches = 40, .wins = 20};
  ASSERT_TRUE(hv::rating::write_file_durably(
      path, path + ".tmp", hv::rating::write_ratings_text({{stay_a.id, start}, {stay_b.id, start}, {leaver.id, start}}),
      hv::rating::FileAccess::Shared));

  // A fixed seed makes the kill moments repeat between runs: 700 to 1,299 ms into each round.
  std::mt19937 rng(17);
  std::uint32_t penalties_seen = 0;
  std::uint64_t next_id = 500;
  // Each round starts a new server on the same file, so each round begins from whatever the
  // previous kill left on disk.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto server = test::start_server(
        dir.path, fmt::format(R"("max_players": 4, "ratings_file": "{}", "public_addr": "127.0.0.1:$PORT", "allow_unsecure": true,)", path));
    ASSERT_TRUE(server);
    const std::string address = server->address().to_string();
    const auto pilot = [&](const Pilot& who, const char* callsign) {
      auto socket = UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0));
      PilotPlan plan;
      plan.client_id = next_id++;
      plan.callsign = callsign;
      plan.chat_every = Time(0);
      plan.pilot_key = who.key;
      plan.proof_address = address;
      return std::move(*LoadPilot::start(std::move(*socket), server->address(), std::move(plan)));
    };
    std::vector<LoadPilot> stayers;
    stayers.push_back(pilot(stay_a, "StayA"));
    stayers.push_back(pilot(stay_b, "StayB"));
    std::optional<LoadPilot> walker = pilot(leaver, "Walker");
    const auto kill_at = Time(std::chrono::milliseconds(700 + rng() % 600));
    const auto origin = std::chrono::steady_clock::now();
    for (Time now{0}; now < kill_at; now = std::chrono::steady_clock::now() - origin) {
      for (auto& p : stayers) p.step(now);
      walker->step(now);
      // Seated in a match under way: walk out, and come straight back to do it again.
      if (walker->state() == PilotState::seated && walker->figures().seated_at &&
          now - *walker->figures().seated_at > 50ms) {
        walker->leave(now);
        // The replacement has a new client_id but the same key, so every walk-out is charged to
        // the same rated id.
        walker = pilot(leaver, "Walker");
      }
      std::this_thread::sleep_for(2ms);
    }
    // SIGKILL gives the server no chance to finish a save, so the file checked next is whatever
    // was on disk at that instant; stop reports -1 for the killed process.
    EXPECT_EQ(server->stop(SIGKILL), -1);

    const auto report = check_ratings_file(path);
    ASSERT_TRUE(report.problems.empty()) << report.problems[0];
    ASSERT_EQ(report.records.size(), 3u);
    // The stayers never left, so their records must still equal the start.
    EXPECT_TRUE(same_counters(report.records.at(stay_a.id), start));
    EXPECT_TRUE(same_counters(report.records.at(stay_b.id), start));
    const Record& left = report.records.at(leaver.id);
    // The walker's match count can only grow across rounds. penalties_seen becomes the total since
    // the start, and the rating must equal that many penalties replayed from start, so a save that
    // wrote the count without the rating would not match.
    ASSERT_GE(left.matches, start.matches + penalties_seen);
    penalties_seen = left.matches - start.matches;
    EXPECT_TRUE(same_counters(left, replay_leave_penalties(start, penalties_seen))) << left.rating;
  }
  // The rounds did walk out and save, or the test proved nothing.
  EXPECT_GT(penalties_seen, 2u);
}

}  // namespace
}  // namespace ratings_kill_test
}  // namespace hv::load
