// The command-line join against the real dedicated server program on 127.0.0.1: the session is
// welcomed, snapshots arrive at the server's tick rate, a stopped server is a lost connection, and
// a client of another build is turned away for good.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "hv_client/session/join.hpp"
#include "hv_client/session/network_match.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/tests/loopback_server.hpp"
#include "hv_client/ui/embedded.hpp"

namespace hv::client {
namespace join_loopback_test {
namespace {

using namespace std::chrono_literals;
namespace sm = net::server_msg;
namespace cm = net::client_msg;
using testing::kTickHz;
using testing::LoopbackServer;

// A session stepped in real time, as the game's frame loop steps it.
struct Player {
  std::unique_ptr<MatchSession> session;
  sim::SimWorld world;
  sim::ShipDef own_def;
  std::array<std::int32_t, 2> scores{};
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();

  void step() {
    const auto now = std::chrono::steady_clock::now();
    const double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    netplay_update(*session, world, own_def, scores, sim::ControlInput{}, dt);
    session->sound_cues.clear();
    session->hit_records.clear();
    session->effect_records.clear();
  }
  template <typename F>
  bool run_until(F done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      step();
      if (done()) return true;
      std::this_thread::sleep_for(4ms);
    }
    return false;
  }
  bool failed() const { return std::holds_alternative<JoinFailed>(session->failure); }
  std::string reason() const { return failed() ? std::get<JoinFailed>(session->failure).reason : std::string(); }
};

const ui::UiStrings& texts() {
  static const ui::UiStrings table = ui::parse_ui_strings(ui::embedded::strings_json()).value();
  return table;
}

TEST(JoinLoopback, JoinsReceivesSnapshotsAndLosesTheConnectionWhenTheServerStops) {
  LoopbackServer server;
  ASSERT_FALSE(server.address().empty()) << server.banner();

  auto start = start_network_match(server.address(), std::nullopt, false);
  ASSERT_TRUE(start) << start.error();
  Player p;
  p.session = std::move(start->session);
  ASSERT_TRUE(p.run_until([&] { return p.session->welcome.has_value() || p.failed(); })) << server.log();
  ASSERT_TRUE(session_welcomed(*p.session)) << p.reason();
  EXPECT_DOUBLE_EQ(p.session->welcome->tick_hz, kTickHz);
  EXPECT_EQ(p.session->welcome->setup.map, "arena") << "the name the client loads the map by";
  EXPECT_TRUE(session_window_title(*p.session).starts_with("Dogfight on arena")) << session_window_title(*p.session);

  // One snapshot per server tick: over a stretch of real time the server's tick count and the
  // snapshots taken in keep pace with the tick rate (loosely, since the machine may be busy).
  ASSERT_TRUE(p.run_until([&] { return p.session->snapshots_applied > 0; }));
  const std::uint64_t first_tick = p.session->last_tick;
  const std::uint64_t first_applied = p.session->snapshots_applied;
  const auto t0 = std::chrono::steady_clock::now();
  p.run_until([] { return false; }, 1000ms);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double ticks = static_cast<double>(p.session->last_tick - first_tick);
  const double applied = static_cast<double>(p.session->snapshots_applied - first_applied);
  EXPECT_NEAR(ticks / elapsed, kTickHz, kTickHz * 0.5);
  EXPECT_GE(applied, ticks * 0.5) << "most ticks' snapshots reach the session";
  EXPECT_GE(p.world.ships.size(), 2u) << "the bots fly too";

  EXPECT_EQ(server.stop(), 0);
  ASSERT_TRUE(p.run_until([&] { return p.failed(); })) << "the server's goodbye ends the link";
  EXPECT_TRUE(p.reason().starts_with("HV-4104: The connection to the server was lost.")) << p.reason();
  const JoinFailureText shown = join_failure_title(texts(), p.reason());
  EXPECT_EQ(shown.title, "Connection lost");
  EXPECT_TRUE(shown.retry);
}

TEST(JoinLoopback, AnotherBuildIsRefusedWithoutARetry) {
  LoopbackServer server;
  ASSERT_FALSE(server.address().empty()) << server.banner();
  auto start = start_network_match(server.address(), std::nullopt, false);
  ASSERT_TRUE(start) << start.error();
  Player p;
  p.session = std::move(start->session);
  // A game of another build says hello with its own build text.
  p.session->hello_sent = true;
  ASSERT_TRUE(p.run_until([&] { return p.session->link->link_is_connected(); }));
  p.session->link->link_send(cm::Version{"0.1.0-alpha.11"});
  cm::Hello hello;
  hello.callsign = "Old";
  p.session->link->link_send(hello);
  ASSERT_TRUE(p.run_until([&] { return p.failed(); }));
  EXPECT_TRUE(p.reason().starts_with("HV-4002: ")) << p.reason();
  EXPECT_FALSE(p.session->welcome.has_value());
  const JoinFailureText shown = join_failure_title(texts(), p.reason());
  EXPECT_EQ(shown.title, "Version mismatch");
  EXPECT_FALSE(shown.retry);
}

// The connection's time-out is seconds of the clock, not a count of updates: a session updated
// once a second, each update a single game step of 1/60 s, gets no answer from an address where
// nothing listens after the connection layer's 10 s, in the first update past them. The link's time
// starts at its first update, however long after its making that comes.
TEST(JoinLoopback, ATimeOutIsSecondsOfTheClockHoweverFewTheUpdates) {
  const std::vector<std::uint16_t> port = testing::unused_loopback_ports(1);
  ASSERT_EQ(port.size(), 1u);
  const std::string address = fmt::format("127.0.0.1:{}", port[0]);

  auto start = start_network_match(address, std::nullopt, false);
  ASSERT_TRUE(start) << start.error();
  Player p;
  p.session = std::move(start->session);
  // The link's servicing thread reads the clock too.
  static std::atomic<SessionInstant> now{SessionInstant{} + std::chrono::hours(1)};
  set_session_clock(*p.session, [] { return now.load(); });
  now = now.load() + 30s;  // a window that took long to come up
  int seconds = -1;
  while (!p.failed() && seconds < 30) {
    ++seconds;
    netplay_update(*p.session, p.world, p.own_def, p.scores, sim::ControlInput{}, 1.0 / 60.0);
    now = now.load() + 1s;
  }
  std::printf("[ JoinLoopback ] updated once a second, the join failed %d s after its first update: %s\n", seconds,
              p.reason().c_str());
  EXPECT_EQ(seconds, 11) << "the first update past the 10 s time-out";
  EXPECT_TRUE(p.reason().starts_with("HV-4101: The server did not answer.")) << p.reason();
  EXPECT_EQ(join_failure_title(texts(), p.reason()).title, "No answer");
}

}  // namespace
}  // namespace join_loopback_test
}  // namespace hv::client
