// A lesson join from the menu action to the coach seat: JoinLesson carries the take's callsign and
// grant to a server with coach seats running in this process on 127.0.0.1, the server checks the
// grant and seats the Instructor beside the pupil, and play resumes once seated.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>

#include "hv_client/app/app.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/join_job.hpp"
#include "hv_client/app/menu_actions.hpp"
#include "hv_client/hud/instructor_panel.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_net/client_messages.hpp"
#include "hv_net/transport/client_transport.hpp"
#include "hv_net/transport/udp_socket.hpp"
#include "hv_server/program/coach_seats.hpp"
#include "hv_server/program/dedicated_server.hpp"
#include "hv_server/program/server_tick.hpp"

namespace hv::client {
namespace app_lesson_join_test {
namespace {

using namespace std::chrono_literals;
namespace act = menu::action;
using net::transport::Address;
using net::transport::Channel;
using net::transport::ClientTransport;
using net::transport::UdpSocket;

const std::filesystem::path kLessonData = std::filesystem::path(HV_SOURCE_DIR) / "data";

std::uint64_t lesson_unix_now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The grant the match service would issue for `callsign`, good for the next 30 s.
std::string lesson_grant(const std::array<std::uint8_t, 32>& key, std::string_view callsign) {
  const std::uint64_t expiry = lesson_unix_now() + 30;
  const std::string nonce = "0011223344556677";
  const std::string text = server::coach_grant_text(callsign, expiry, nonce);
  const auto mac = server::hmac_sha256(key, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  std::string mac_hex;
  for (const std::uint8_t b : mac) mac_hex += fmt::format("{:02x}", b);
  return fmt::format("{}-{}-{}", expiry, nonce, mac_hex);
}

TEST(LessonJoin, AGrantTheServerAcceptsSeatsTheInstructorAsCoachAndPlayResumes) {
  server::ServerConfig config = server::default_server_config();
  config.bind = "127.0.0.1";
  config.port = 0;
  config.data_dir = kLessonData.string();
  config.mods_dir = "";
  config.max_players = 4;
  config.coach_slots = 1;
  config.idle_kick_s = 0.0;
  // The seat the match service handed the pupil: on a coaching server its holder is the pupil.
  config.seat_token = "pupilseat0123";
  auto started = server::start_server(config);
  ASSERT_TRUE(started) << started.error().text();
  server::DedicatedServer& srv = *started;
  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(7 * i + 1);
  // A server that has been up for a while: a fresh one refuses grants until a grant issued before
  // a restart can no longer be replayed.
  server::install_coach_grant_key(srv.core, key, lesson_unix_now() - 100);

  // The pupil, seated with the allocation's seat over a plain link.
  auto link = ClientTransport::unsecured(*UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0)),
                                         srv.transport.transport_public_address(), 11);
  ASSERT_TRUE(link) << link.error();
  ClientTransport pupil = std::move(*link);
  ASSERT_TRUE(pupil.send(Channel::reliable_ordered,
                         net::encode_client_message(net::client_msg::Version{std::string(net::kBuildText)})));
  net::client_msg::Hello hello;
  hello.callsign = "Kit";
  hello.ship = "fighter";
  hello.seat_token = "pupilseat0123";
  ASSERT_TRUE(pupil.send(Channel::reliable_ordered, net::encode_client_message(hello)));
  const auto pump_pupil = [&] {
    pupil.update(16ms);
    pupil.send_packets();
    for (const Channel ch : {Channel::reliable_ordered, Channel::unreliable})
      while (pupil.receive(ch)) {
      }
  };
  for (int i = 0; i < 100 && srv.core.clients.empty(); ++i) {
    pump_pupil();
    server::server_tick(srv, 16ms);
  }
  ASSERT_EQ(srv.core.clients.size(), 1u);
  for (int i = 0; i < 30; ++i) {
    pump_pupil();
    server::server_tick(srv, 16ms);
  }

  App app;
  app.data_folder = kLessonData;
  app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  app.menu.visible = true;
  app.menu.state.screen = {menu::kScreenInstruct, 0};
  app.menu.state.back_stack = {{menu::kScreenMain, 0}};
  const std::string address = srv.transport.transport_public_address().to_string();
  run_menu_action(app, act::JoinLesson{address, "Mentor", "Kit", lesson_grant(key, "Mentor")});
  ASSERT_TRUE(app.join_job);
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenLobby);

  FakeWindowShell shell;
  const auto end = std::chrono::steady_clock::now() + 20s;
  bool was_waiting_to_resume = false;
  while (std::chrono::steady_clock::now() < end && (app.join_job || app.menu.visible)) {
    on_redraw(app, shell);
    was_waiting_to_resume |= app.resume_when_seated;
    server::server_tick(srv, 16ms);
    pump_pupil();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(app.game && app.game->session);
  const MatchSession& session = *app.game->session;
  EXPECT_TRUE(std::holds_alternative<JoinWelcomed>(session.failure));
  ASSERT_TRUE(std::holds_alternative<CoachNamedPupil>(session.coach_target));
  EXPECT_EQ(std::get<CoachNamedPupil>(session.coach_target).callsign, "Kit");
  EXPECT_TRUE(was_waiting_to_resume);
  EXPECT_FALSE(app.menu.visible) << "play resumed once seated";
  EXPECT_EQ(srv.core.coaching.size(), 1u) << "the server seated a coach";

  // What the instructor panel is drawn from: the pupil the server named.
  for (int i = 0; i < 100 && !session.coached_pupil; ++i) {
    on_redraw(app, shell);
    server::server_tick(srv, 16ms);
    pump_pupil();
  }
  ASSERT_TRUE(session.coached_pupil);
  EXPECT_EQ(session.coached_pupil->callsign, "Kit");
  const ui::FontAtlas& font = app.menu.ui.font;
  ui::TextTap tap;
  const std::vector<ui::UiQuad> panel = draw_instructor_panel(font, 1280, 720, session.coached_pupil,
                                                              session.pupil_inputs, session.pupil_inputs_age, 0.05);
  EXPECT_FALSE(panel.empty());
  bool named = false;
  for (const ui::TappedText& t : tap.texts()) named |= t.text.find("Kit") != std::string::npos;
  EXPECT_TRUE(named);
}

TEST(LessonJoin, JoinLessonOptionsKeepTheGrantOnlyForATake) {
  EXPECT_EQ(lesson_join_options(act::JoinLesson{"h:1", "Mentor", "Kit", "g-1"}), (LessonJoin{"Kit", "Mentor", "g-1"}));
  // A friend's join names only the pupil, in the callsign, and carries no grant.
  EXPECT_EQ(lesson_join_options(act::JoinLesson{"h:1", "Kit", "", ""}), (LessonJoin{"Kit", std::nullopt, std::nullopt}));
  EXPECT_EQ(lesson_join_options(act::JoinLesson{"h:1", "Mentor", "Kit", ""}), (LessonJoin{"Kit", "Mentor", std::nullopt}));
}

}  // namespace
}  // namespace app_lesson_join_test
}  // namespace hv::client
