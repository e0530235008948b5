// A frame that takes seconds (a map build, a first shader compile) against the real match server:
// the client's session over its real network link, and the dedicated server's own state and tick
// running in this process on 127.0.0.1, on one clock that the test moves. While the session is not
// updated the link's own thread keeps talking to the server, so the server, which drops a client
// silent for 6 s, keeps the pilot; the next update takes in what the server said meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "hv_client/session/match_session.hpp"
#include "hv_client/session/network_match.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_net/net_link.hpp"
#include "hv_server/program/dedicated_server.hpp"
#include "hv_server/program/server_loop.hpp"
#include "hv_server/program/server_tick.hpp"

namespace hv::client {
namespace session_stall_test {
namespace {

using namespace std::chrono_literals;

// The clock of the session, its link's thread and the server's ticks.
std::atomic<SessionInstant> g_now{SessionInstant{} + 1000s};

constexpr double kTickHz = 30.0;

struct Stage {
  server::DedicatedServer& srv;
  std::unique_ptr<MatchSession> session;
  sim::SimWorld world;
  sim::ShipDef own_def;
  std::array<std::int32_t, 2> scores{};
  std::chrono::nanoseconds tick = server::tick_interval(kTickHz);

  void server_tick() {
    g_now = g_now.load() + tick;
    server::server_tick(srv, tick);
  }
  // One frame of one server tick: the server ticks, then the session updates.
  void frame() {
    server_tick();
    netplay_update(*session, world, own_def, scores, sim::ControlInput{}, std::chrono::duration<double>(tick).count());
    session->sound_cues.clear();
    session->hit_records.clear();
    session->effect_records.clear();
  }
  template <typename F>
  bool frames_until(F done, int limit = 300) {
    for (int i = 0; i < limit; ++i) {
      frame();
      if (done()) return true;
    }
    return false;
  }
  // A frame that takes `seconds` of the clock: the session is not updated; the server ticks on, and
  // after every three ticks (a tenth of a second) the test waits, boundedly, for the link's thread
  // to have serviced the link once at the clock's new reading.
  void stalled_frame(double seconds) {
    auto* link = dynamic_cast<net::NetLink*>(session->link.get());
    const int ticks = static_cast<int>(seconds * kTickHz);
    for (int i = 1; i <= ticks; ++i) {
      server_tick();
      if (i % 3 == 0 && link) (void)link->net_link_await_service(5000ms);
    }
  }
  bool failed() const { return std::holds_alternative<JoinFailed>(session->failure); }
  std::string reason() const { return failed() ? std::get<JoinFailed>(session->failure).reason : std::string(); }
  bool server_holds(std::uint64_t id) const {
    const std::vector<std::uint64_t> ids = srv.transport.connected_client_ids();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
};

// Joined from the menu: a frame of 9 s right after the link comes up, then the arming screen's
// Take a seat followed by another frame of 9 s (the match's map being built). The server keeps the
// client through both, seats the pilot, and the first update after the second stall finds the
// welcome and the snapshots that came meanwhile.
TEST(SessionStall, AFrameOfNineSecondsAfterTheLinkIsUpAndAfterTakeASeatKeepsThePilotSeated) {
  server::ServerConfig config = server::default_server_config();
  config.bind = "127.0.0.1";
  config.port = 0;
  config.data_dir = (std::filesystem::path(HV_SOURCE_DIR) / "data").string();
  config.mods_dir = "";
  config.max_players = 4;
  config.tick_hz = kTickHz;
  config.bot_mode = "fill";
  auto started = server::start_server(config);
  ASSERT_TRUE(started) << started.error().text();
  Stage stage{*started, nullptr, {}, {}};

  auto start = start_network_match(started->transport.transport_public_address().to_string(), std::nullopt, true);
  ASSERT_TRUE(start) << start.error();
  stage.session = std::move(start->session);
  set_session_clock(*stage.session, [] { return g_now.load(); });

  ASSERT_TRUE(stage.frames_until([&] { return stage.session->link->link_is_connected() || stage.failed(); }))
      << "the link never came up";
  ASSERT_FALSE(stage.failed()) << stage.reason();
  ASSERT_EQ(started->transport.connected_client_ids().size(), 1u);
  const std::uint64_t id = started->transport.connected_client_ids()[0];

  stage.stalled_frame(9.0);
  EXPECT_TRUE(stage.server_holds(id)) << "the server dropped the client during the frame after the link came up";
  stage.frame();
  EXPECT_TRUE(stage.session->link->link_is_connected()) << stage.session->link->link_disconnect_reason().value_or("");
  ASSERT_TRUE(stage.frames_until([&] { return stage.session->match_info.has_value() || stage.failed(); }));
  ASSERT_FALSE(stage.failed()) << stage.reason();

  // Take a seat, as the arming screen does it; the frame that follows builds the map.
  send_arming_choice(*stage.session, 0);
  send_hello(*stage.session, std::string("fighter"));
  stage.stalled_frame(9.0);
  EXPECT_TRUE(stage.server_holds(id)) << "the server dropped the client during the frame after Take a seat";
  EXPECT_TRUE(started->core.clients.contains(id)) << "the server seated the pilot meanwhile";

  const std::uint64_t applied_before = stage.session->snapshots_applied;
  stage.frame();
  EXPECT_TRUE(session_welcomed(*stage.session)) << "the welcome that came during the stall is taken in at once: "
                                                << stage.reason();
  EXPECT_GT(stage.session->snapshots_applied, applied_before) << "and the snapshots with it";

  ASSERT_TRUE(stage.frames_until([&] { return stage.failed(); }, 60) == false) << stage.reason();
  EXPECT_TRUE(session_welcomed(*stage.session));
  EXPECT_TRUE(started->core.clients.contains(id)) << "still seated";
}

}  // namespace
}  // namespace session_stall_test
}  // namespace hv::client
