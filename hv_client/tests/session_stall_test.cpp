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

#include "hv_client/app/app.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/network_match.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/tests/frame_fakes.hpp"
#include "hv_net/net_link.hpp"
#include "hv_server/program/dedicated_server.hpp"
#include "hv_server/program/server_loop.hpp"
#include "hv_server/program/server_tick.hpp"

namespace hv::client {
namespace session_stall_test {
namespace {

using namespace std::chrono_literals;

constexpr double kTickHz = 30.0;
const std::filesystem::path kData = std::filesystem::path(HV_SOURCE_DIR) / "data";

// The clock of the session, its link's thread, the frames and the server's ticks.
std::atomic<SessionInstant> g_now{SessionInstant{} + 1000s};

// The dedicated server with bots, ticked by the test: every tick moves the clock one tick on.
struct InProcessServer {
  server::DedicatedServer srv;
  std::chrono::nanoseconds tick = server::tick_interval(kTickHz);

  static std::expected<InProcessServer, std::string> start() {
    server::ServerConfig config = server::default_server_config();
    config.bind = "127.0.0.1";
    config.port = 0;
    config.data_dir = kData.string();
    config.mods_dir = "";
    config.max_players = 4;
    config.tick_hz = kTickHz;
    config.bot_mode = "fill";
    auto started = server::start_server(config);
    if (!started) return std::unexpected(started.error().text());
    return InProcessServer{std::move(*started)};
  }
  std::string address() const { return srv.transport.transport_public_address().to_string(); }
  void step() {
    g_now = g_now.load() + tick;
    server::server_tick(srv, tick);
  }
  // A frame of `seconds` in which the client does nothing: the server ticks on, and after every
  // three ticks (a tenth of a second) the test waits, boundedly, for the link's thread to have
  // serviced the link once at the clock's new reading.
  void stalled_frame(const MatchSession& session, double seconds) {
    auto* link = dynamic_cast<net::NetLink*>(session.link.get());
    const int ticks = static_cast<int>(seconds * kTickHz);
    for (int i = 1; i <= ticks; ++i) {
      step();
      if (i % 3 == 0 && link) (void)link->net_link_await_service(5000ms);
    }
  }
  bool holds(std::uint64_t id) const {
    const std::vector<std::uint64_t> ids = srv.transport.connected_client_ids();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
  bool seated(std::uint64_t id) const { return srv.core.clients.contains(id); }
  // The one client connected.
  std::optional<std::uint64_t> only_client() const {
    const std::vector<std::uint64_t> ids = srv.transport.connected_client_ids();
    if (ids.size() != 1) return std::nullopt;
    return ids[0];
  }
};

bool failed(const MatchSession& s) { return std::holds_alternative<JoinFailed>(s.failure); }
std::string reason(const MatchSession& s) { return failed(s) ? std::get<JoinFailed>(s.failure).reason : std::string(); }

// The session updated as the Game updates it, one server tick a frame.
struct Player {
  InProcessServer& server;
  std::unique_ptr<MatchSession> session;
  sim::SimWorld world;
  sim::ShipDef own_def;
  std::array<std::int32_t, 2> scores{};

  void frame() {
    server.step();
    netplay_update(*session, world, own_def, scores, sim::ControlInput{},
                   std::chrono::duration<double>(server.tick).count());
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
};

// Joined from the menu: a frame of 9 s right after the link comes up, then the arming screen's
// Take a seat followed by another frame of 9 s (the match's map being built). The server keeps the
// client through both and seats the pilot, and the first update after the second stall finds the
// welcome and the snapshots that came meanwhile.
TEST(SessionStall, AFrameOfNineSecondsAfterTheLinkIsUpAndAfterTakeASeatKeepsThePilotSeated) {
  auto server = InProcessServer::start();
  ASSERT_TRUE(server) << server.error();
  auto start = start_network_match(server->address(), std::nullopt, true);
  ASSERT_TRUE(start) << start.error();
  Player p{*server, std::move(start->session), {}, {}, {}};
  MatchSession& s = *p.session;
  set_session_clock(s, [] { return g_now.load(); });

  ASSERT_TRUE(p.frames_until([&] { return s.link->link_is_connected() || failed(s); })) << "the link never came up";
  ASSERT_FALSE(failed(s)) << reason(s);
  const std::optional<std::uint64_t> id = server->only_client();
  ASSERT_TRUE(id);

  server->stalled_frame(s, 9.0);
  EXPECT_TRUE(server->holds(*id)) << "the server dropped the client in the frame after the link came up";
  ASSERT_TRUE(p.frames_until([&] { return s.match_info.has_value() || failed(s); }));
  ASSERT_FALSE(failed(s)) << reason(s);

  // Take a seat, as the arming screen does it; the frame that follows builds the map.
  send_arming_choice(s, 0);
  send_hello(s, std::string("fighter"));
  server->stalled_frame(s, 9.0);
  EXPECT_TRUE(server->holds(*id)) << "the server dropped the client in the frame after Take a seat";
  EXPECT_TRUE(server->seated(*id)) << "the hello reached the server during the stall";

  const std::uint64_t applied_before = s.snapshots_applied;
  p.frame();
  EXPECT_TRUE(session_welcomed(s)) << "the welcome that came during the stall is taken in at once: " << reason(s);
  EXPECT_GT(s.snapshots_applied, applied_before) << "and the snapshots with it";

  EXPECT_FALSE(p.frames_until([&] { return failed(s); }, 60)) << reason(s);
  EXPECT_TRUE(session_welcomed(s));
  EXPECT_TRUE(server->seated(*id)) << "still seated";
}

// The same through the App's own frames: a join from the command line (its hello goes out as soon
// as the link is up), the frame driver with the real menu and Game update, on the test's clock. The
// frame after the link comes up takes 9 s; the server keeps the client and seats the pilot, and
// the frames after find the welcome.
TEST(SessionStall, TheAppsFramesKeepACommandLineJoinSeatedThroughANineSecondFrame) {
  auto server = InProcessServer::start();
  ASSERT_TRUE(server) << server.error();
  App app;
  app.data_folder = kData;
  app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  app.menu.visible = false;
  app.session_clock = [] { return g_now.load(); };
  auto start = start_network_match(server->address(), std::string("fighter"), false);
  ASSERT_TRUE(start) << start.error();
  auto game = game_new(app.data_folder);
  ASSERT_TRUE(game) << game.error();
  set_session_clock(*start->session, app.session_clock);
  game->session = std::move(start->session);
  app.game = std::move(*game);
  app.last_redraw_at = g_now.load();
  MatchSession& s = *app.game->session;

  FakeWindowShell shell;
  test::RealMenuParts parts;
  parts.update = true;
  const auto frames_until = [&](auto done, int limit) {
    for (int i = 0; i < limit; ++i) {
      server->step();
      parts.rest.clock = {g_now.load()};
      on_redraw(app, shell, parts);
      if (done()) return true;
    }
    return false;
  };

  ASSERT_TRUE(frames_until([&] { return s.link->link_is_connected() || failed(s); }, 300));
  ASSERT_FALSE(failed(s)) << reason(s);
  const std::optional<std::uint64_t> id = server->only_client();
  ASSERT_TRUE(id);

  server->stalled_frame(s, 9.0);
  EXPECT_TRUE(server->holds(*id)) << "the server dropped the client during the long frame";
  ASSERT_TRUE(frames_until([&] { return session_welcomed(s) || failed(s); }, 10)) << reason(s);
  EXPECT_TRUE(session_welcomed(s)) << reason(s);
  EXPECT_FALSE(frames_until([&] { return failed(s); }, 60)) << reason(s);
  EXPECT_TRUE(server->seated(*id));
}

}  // namespace
}  // namespace session_stall_test
}  // namespace hv::client
