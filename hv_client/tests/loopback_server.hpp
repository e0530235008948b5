// The real dedicated server program on 127.0.0.1 for the client's join tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "hv_net/transport/server_transport.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::client::testing {

inline constexpr double kTickHz = 30.0;

// `count` loopback UDP ports where nothing listens: the system's picks for sockets held together
// (so the ports differ) and closed at once, so a datagram sent there is answered only by the
// system's "port unreachable". Empty when the system gave none.
inline std::vector<std::uint16_t> unused_loopback_ports(std::size_t count) {
  std::vector<int> fds;
  std::vector<std::uint16_t> ports;
  for (std::size_t i = 0; i < count; ++i) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) break;
    fds.push_back(fd);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
      break;
    }
    ports.push_back(ntohs(at.sin_port));
  }
  for (const int fd : fds) ::close(fd);
  if (ports.size() != count) ports.clear();
  return ports;
}

// The real server with bots on a port the system picks; its standard error is drained on a thread
// so that its logging never blocks it.
class LoopbackServer {
 public:
  // `extra_keys`: more keys of the configuration, each followed by a comma. `port`: the game port,
  // 0 for one the system picks; the query port is always the system's pick (the one after a given
  // port may be taken).
  explicit LoopbackServer(std::string_view extra_keys = "", std::uint16_t port = 0) {
    const std::string config = dir_.file("server.json");
    std::ofstream(config) << fmt::format(
        R"({{{}"bind": "127.0.0.1", "port": {}, "query_port": 0, "max_players": 4, "tick_hz": {},
            "bot_mode": "fill", "data_dir": "{}/data", "mods_dir": ""}})",
        extra_keys, port, kTickHz, HV_SOURCE_DIR);
    child_ = server::test::spawn_child({HV_SERVER_PROGRAM, "--config", config}, dir_.path().string());
    if (!child_) return;
    // Start-up notices (the bots taking their seats) may come before the banner.
    for (int i = 0; i < 64 && !banner_.starts_with("HV server listening"); ++i) {
      banner_ = server::test::read_line(child_->stderr_fd);
      if (banner_.empty()) break;
    }
    reader_ = std::thread([this] { log_ = server::test::read_all(child_->stderr_fd); });
  }
  ~LoopbackServer() { stop(); }

  // "127.0.0.1:port" from the banner, or empty when the server did not start.
  std::string address() const {
    constexpr std::string_view kHead = "HV server listening on ";
    if (!banner_.starts_with(kHead)) return {};
    const std::string rest = banner_.substr(kHead.size());
    return rest.substr(0, rest.find(' '));
  }
  const std::string& banner() const { return banner_; }

  int stop() {
    if (!child_) return status_;
    ::kill(child_->pid, SIGTERM);
    if (reader_.joinable()) reader_.join();
    status_ = server::test::wait_child(*child_);
    child_.reset();
    return status_;
  }
  const std::string& log() const { return log_; }

 private:
  server::test::ScratchDir dir_;
  std::optional<server::test::Child> child_;
  std::string banner_;
  std::string log_;
  std::thread reader_;
  int status_ = -1;
};

// A server that keeps its links and says nothing, as a hung or overloaded one does: on a thread of
// its own it answers the connection handshake and keeps every link alive on the real clock, reads
// and drops what its clients send, and never sends a game message (no match information, no
// welcome, no refusal).
class SilentLoopbackServer {
 public:
  SilentLoopbackServer() {
    namespace tr = net::transport;
    auto socket = tr::UdpSocket::bind(*tr::Address::parse_ip("127.0.0.1", 0));
    if (!socket) return;
    const auto local = socket->local_address();
    const auto wall = tr::system_unix_time();
    if (!local || !wall) return;
    tr::ServerSettings settings;
    settings.max_clients = 16;
    settings.public_address = *local;
    settings.wall = *wall;
    auto server = tr::ServerTransport::open(std::move(*socket), settings);
    if (!server) return;
    address_ = local->to_string();
    thread_ = std::thread([this, server = std::move(*server)]() mutable {
      auto last = std::chrono::steady_clock::now();
      while (!stop_.load()) {
        const auto now = std::chrono::steady_clock::now();
        (void)server.update(now - last);
        last = now;
        const std::vector<std::uint64_t> clients = server.connected_client_ids();
        if (!clients.empty()) linked_.store(true);
        for (const std::uint64_t id : clients) {
          for (const tr::Channel channel :
               {tr::Channel::unreliable, tr::Channel::reliable_unordered, tr::Channel::reliable_ordered}) {
            while (server.receive(id, channel)) {
            }
          }
        }
        server.send_packets();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~SilentLoopbackServer() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  SilentLoopbackServer(const SilentLoopbackServer&) = delete;
  SilentLoopbackServer& operator=(const SilentLoopbackServer&) = delete;

  // "127.0.0.1:port", or empty when the socket could not be had.
  const std::string& address() const { return address_; }
  // A client's link has been up.
  bool linked() const { return linked_.load(); }

 private:
  std::string address_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> linked_{false};
  std::thread thread_;
};

}  // namespace hv::client::testing
