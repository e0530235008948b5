// The real server program against real UDP clients: the session layer admits, carries inputs,
// snapshots and chat, and rate-limits match information requests.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "hv_net/client_messages.hpp"
#include "hv_net/server_messages.hpp"
#include "hv_net/transport/client_transport.hpp"
#include "hv_net/transport/udp_socket.hpp"
#include "program_support.hpp"

namespace hv::server {
namespace program_session_e2e_test {
namespace {

using namespace std::chrono_literals;
using net::transport::Address;
using net::transport::Channel;
using net::transport::ClientTransport;
using net::transport::UdpSocket;

// Binds a loopback socket on port 0 and returns the port number the system chose, or 0 when the
// bind fails; the probe socket closes on return, so the server can then bind that port.
std::uint16_t free_port() {
  auto probe = UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0));
  return probe ? probe->local_address()->port() : 0;
}

// A client that steps in real time (the server's loop runs on its own clock) and keeps everything
// the server sent.
struct TestClient {
  std::unique_ptr<ClientTransport> link;
  std::vector<net::ServerMessage> received;

  // One step of the client: advances the transport by 5 ms, flushes queued packets, then drains
  // both channels until they are empty, keeping only payloads that decode as server messages.
  void step() {
    link->update(5ms);
    link->send_packets();
    for (Channel ch : {Channel::reliable_ordered, Channel::unreliable}) {
      while (auto payload = link->receive(ch)) {
        if (auto message = net::decode_server_message(*payload)) received.push_back(std::move(*message));
      }
    }
  }
  void send(const net::ClientMessage& message, Channel ch = Channel::reliable_ordered) {
    ASSERT_TRUE(link->send(ch, net::encode_client_message(message)));
  }
  // Picks out every received message of one variant type, in arrival order.
  template <typename T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& m : received)
      if (const auto* t = std::get_if<T>(&m)) out.push_back(*t);
    return out;
  }
  // Steps for up to `limit` until `done` holds.
  template <typename F>
  bool run_until(F done, std::chrono::milliseconds limit = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      step();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
};

TEST(SessionEndToEnd, HelloInputsChatAndInfoRequests) {
  const std::uint16_t port = free_port();
  const std::uint16_t query = free_port();
  ASSERT_NE(port, 0);
  // The program binds only loopback, with the game port and the query port found above.
  auto child = test::spawn_child({HV_SERVER_PROGRAM, "--port", std::to_string(port), "--query-port",
                                  std::to_string(query), "--bind", "127.0.0.1"},
                                 HV_SOURCE_DIR);
  ASSERT_TRUE(child);
  // The server writes its listening banner to stderr, so reading that line first makes sure it is
  // bound before the client tries to connect.
  const std::string banner = test::read_line(child->stderr_fd);
  ASSERT_TRUE(banner.starts_with("HV server listening")) << banner;

  TestClient client;
  // The client id 77 given here reappears in the server's join log lines checked at the end.
  auto link = ClientTransport::unsecured(*UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0)),
                                         *Address::parse_ip("127.0.0.1", port), 77);
  ASSERT_TRUE(link) << link.error();
  client.link = std::make_unique<ClientTransport>(std::move(*link));
  ASSERT_TRUE(client.run_until([&] { return client.link->is_connected(); }));

  // Without a Version the build check refuses; after one the same Hello seats the pilot.
  net::client_msg::Hello hello;
  hello.callsign = "Tester";
  client.send(hello);
  // A Hello with no Version before it is refused with a reason starting HV-E02, and the same link
  // is then used for the retry.
  ASSERT_TRUE(client.run_until([&] { return !client.all<net::server_msg::Rejected>().empty(); }));
  EXPECT_TRUE(client.all<net::server_msg::Rejected>()[0].reason.starts_with("HV-E02")) << client.all<net::server_msg::Rejected>()[0].reason;
  client.send(net::client_msg::Version{std::string(net::kBuildText)});
  client.send(hello);
  ASSERT_TRUE(client.run_until([&] { return !client.all<net::server_msg::Welcome>().empty(); }));
  EXPECT_EQ(client.all<net::server_msg::Welcome>()[0].callsign, "Tester");

  // Inputs go in; snapshots acknowledge the newest sample.
  net::client_msg::Inputs inputs;
  // Five samples, seq 1 to 5, go in one Inputs message on the unreliable channel.
  for (std::uint32_t seq = 1; seq <= 5; ++seq) {
    net::InputSample sample;
    sample.seq = seq;
    sample.throttle = 0.5;
    inputs.samples.push_back(sample);
  }
  client.send(inputs, Channel::unreliable);
  // Done once a snapshot's ship at the pilot's Welcome slot reports last_input_seq 5, the newest
  // sample sent.
  ASSERT_TRUE(client.run_until([&] {
    const auto slot = client.all<net::server_msg::Welcome>()[0].slot;
    for (const auto& s : client.all<net::server_msg::Snapshot>())
      if (slot < s.ships.size() && s.ships[slot].last_input_seq == 5) return true;
    return false;
  }));

  client.send(net::client_msg::Chat{"hello all", net::ChatScope::All});
  ASSERT_TRUE(client.run_until([&] {
    for (const auto& line : client.all<net::server_msg::ChatLine>())
      if (line.text == "hello all" && line.from == "Tester") return true;
    return false;
  }));

  // Two requests at once get one answer; one a second later gets another.
  client.send(net::client_msg::InfoRequest{});
  client.send(net::client_msg::InfoRequest{});
  // A condition that never holds keeps the client stepping for the full 400 ms, so a second answer
  // would have had time to arrive.
  client.run_until([] { return false; }, 400ms);
  EXPECT_EQ(client.all<net::server_msg::MatchInfo>().size(), 1u);
  // Together with the 400 ms above, this puts more than a second between the first requests and
  // the third.
  std::this_thread::sleep_for(700ms);
  client.send(net::client_msg::InfoRequest{});
  ASSERT_TRUE(client.run_until([&] { return client.all<net::server_msg::MatchInfo>().size() == 2; }));

  ::kill(child->pid, SIGTERM);
  const std::string log = test::read_all(child->stderr_fd);
  EXPECT_EQ(test::wait_child(*child), 0);
  EXPECT_NE(log.find("join: client 77 connected"), std::string::npos) << log;
  EXPECT_NE(log.find("join: client 77 Hello protocol 42 build none ship None token none"), std::string::npos) << log;
  EXPECT_NE(log.find("join: client 77 seated as ship"), std::string::npos) << log;
}

}  // namespace
}  // namespace program_session_e2e_test
}  // namespace hv::server
