// One update of the server's connection layer on a real loopback socket, with 20 connected clients,
// while 4,000 hosts (each its own IPv4 address) send it an unsecured connection request every
// update: a flood from many addresses, which no per-address allowance stops by itself. Measured is
// the CPU time of the server's thread for the update and its send (reading the socket, answering
// handshakes, the clients' packets, the replies), as `cpu_us` per update.
//
// Goal: 4 ms or less per update (a quarter of the 60 Hz interval), every client still connected.
// The clients' packets arrive at random places among the flood's, as they would on the wire: a
// socket whose buffer the flood keeps full drops any of them alike.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "hv_net/transport/client_transport.hpp"
#include "hv_net/transport/packet_codec.hpp"
#include "hv_net/transport/server_transport.hpp"

namespace {

using namespace hv::net::transport;
using namespace std::chrono_literals;

constexpr int kClients = 20;
constexpr int kFloodHosts = 4000;
constexpr auto kTick = 16'666'667ns;

std::chrono::nanoseconds thread_cpu_time() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Sends from any address of 127.0.0.0/8 through one socket: the source of each datagram is chosen
// with IP_PKTINFO, so 4,000 hosts need no 4,000 sockets.
class Flooder {
 public:
  Flooder() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    // The server's answers are not read: a small buffer drops them at once.
    const int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const int large = 8 * 1024 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &large, sizeof large);
  }
  ~Flooder() { ::close(fd_); }
  Flooder(const Flooder&) = delete;
  Flooder& operator=(const Flooder&) = delete;

  // One datagram from 127.1.(host / 250).(host % 250 + 1).
  bool send(int host, const Address& to, std::span<const std::uint8_t> bytes) {
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(to.port());
    std::memcpy(&dst.sin_addr, to.ip().data(), 4);
    iovec iov{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
    msghdr m{};
    m.msg_name = &dst;
    m.msg_namelen = sizeof dst;
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control.data();
    m.msg_controllen = control.size();
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    const std::array<std::uint8_t, 4> source{127, 1, static_cast<std::uint8_t>(host / 250),
                                             static_cast<std::uint8_t>(host % 250 + 1)};
    std::memcpy(&info.ipi_spec_dst, source.data(), 4);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    return ::sendmsg(fd_, &m, 0) >= 0;
  }

 private:
  int fd_ = -1;
};

void BM_ServerUpdate20ClientsUnderRequestFloodFrom4000Hosts(benchmark::State& state) {
  auto socket = UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0));
  if (!socket) return state.SkipWithError("no loopback socket");
  ServerSettings settings;
  settings.max_clients = kClients;
  settings.public_address = *socket->local_address();
  settings.wall = *system_unix_time();
  const Address server_address = settings.public_address;
  auto server = ServerTransport::open(std::move(*socket), settings);
  if (!server) return state.SkipWithError(server.error().c_str());

  std::vector<ClientTransport> clients;
  for (int i = 0; i < kClients; ++i) {
    auto s = UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0));
    auto c = ClientTransport::unsecured(std::move(*s), server_address, 100 + static_cast<std::uint64_t>(i));
    if (!c) return state.SkipWithError(c.error().c_str());
    clients.push_back(std::move(*c));
  }
  const auto frame = [&](ClientTransport& c) {
    c.update(kTick);
    while (c.receive(Channel::unreliable)) {
    }
    while (c.receive(Channel::reliable_ordered)) {
    }
    c.send_packets();
  };
  const auto client_frame = [&] {
    for (auto& c : clients) frame(c);
  };
  for (int round = 0; round < 200 && server->connected_client_ids().size() < kClients; ++round) {
    client_frame();
    server->update(kTick);
    server->send_packets();
  }
  if (server->connected_client_ids().size() != kClients) return state.SkipWithError("the clients did not connect");

  KxPublicKey client_public{};
  Key32 client_secret;
  crypto_kx_keypair(client_public.data(), client_secret.mutable_bytes().data());
  std::vector<std::array<std::uint8_t, kConnectionRequestBytes>> requests;
  for (int host = 0; host < kFloodHosts; ++host)
    requests.push_back(write_unsecured_request(kProtocolId, 1'000'000 + static_cast<std::uint64_t>(host), client_public));
  Flooder flooder;

  const std::vector<std::uint8_t> input(40, 0x11), snapshot(1000, 0x22);
  const auto ids = server->connected_client_ids();
  std::chrono::nanoseconds cpu{0};
  std::uint64_t updates = 0, flood_sent = 0;
  std::mt19937 rng(7);
  std::vector<int> place(kClients);
  for (auto _ : state) {
    // Untimed: the flood, with each client's frame and its input somewhere within it.
    for (int& p : place) p = static_cast<int>(rng() % kFloodHosts);
    for (int host = 0; host < kFloodHosts; ++host) {
      for (int i = 0; i < kClients; ++i) {
        if (place[static_cast<std::size_t>(i)] != host) continue;
        (void)clients[static_cast<std::size_t>(i)].send(Channel::unreliable, input);
        frame(clients[static_cast<std::size_t>(i)]);
      }
      flood_sent += flooder.send(host, server_address, requests[static_cast<std::size_t>(host)]);
    }

    const auto start = std::chrono::steady_clock::now();
    const auto cpu_start = thread_cpu_time();
    server->update(kTick);
    for (const auto id : ids) {
      while (server->receive(id, Channel::unreliable)) {
      }
      while (server->receive(id, Channel::reliable_ordered)) {
      }
      (void)server->send(id, Channel::unreliable, snapshot);
    }
    server->send_packets();
    cpu += thread_cpu_time() - cpu_start;
    ++updates;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const auto& counters = server->core().counters();
  state.counters["cpu_us"] =
      benchmark::Counter(std::chrono::duration<double, std::micro>(cpu).count() / static_cast<double>(updates));
  state.counters["flood_per_update"] =
      benchmark::Counter(static_cast<double>(flood_sent) / static_cast<double>(updates));
  state.counters["read_per_update"] =
      benchmark::Counter(static_cast<double>(counters.datagrams_received) / static_cast<double>(updates));
  state.counters["answered_per_update"] =
      benchmark::Counter(static_cast<double>(counters.datagrams_sent) / static_cast<double>(updates));
  state.counters["clients_connected"] = benchmark::Counter(static_cast<double>(server->connected_client_ids().size()));
}
BENCHMARK(BM_ServerUpdate20ClientsUnderRequestFloodFrom4000Hosts)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
