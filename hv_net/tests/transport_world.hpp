// A server and its clients on one seeded simulated network, for the tests of the connection layer's
// cores: fixed keys and wall time, connect tokens, and a World that steps everyone frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "hv_net/tests/transport_sim.hpp"
#include "hv_net/transport/client_core.hpp"
#include "hv_net/transport/server_core.hpp"

namespace hv::net::transport::test {

using namespace std::chrono_literals;

inline constexpr Time kFrame = std::chrono::duration_cast<Time>(std::chrono::duration<double>(1.0 / 60.0));
inline constexpr UnixTime kWall{1'800'000'000, 0};

inline Key32 server_key() {
  std::array<std::uint8_t, 32> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0x40 + i);
  return Key32(b);
}

inline const Address kServer = sim_address(100, 40000);

struct TokenOptions {
  std::uint64_t client_id = 77;
  std::vector<Address> addresses = {kServer};
  std::uint64_t protocol_id = kProtocolId;
  std::int64_t created_offset = 0;  // seconds from kWall
  std::uint64_t lifetime = 30;
  std::int32_t timeout = 5;
};

inline ConnectToken token(const TokenOptions& o = {}) {
  TokenRequest r;
  r.protocol_id = o.protocol_id;
  r.client_id = o.client_id;
  r.create_time = static_cast<std::uint64_t>(static_cast<std::int64_t>(kWall.seconds) + o.created_offset);
  r.expire_time = r.create_time + o.lifetime;
  r.timeout_seconds = o.timeout;
  r.server_addresses = o.addresses;
  r.user_data = pilot_user_data(PilotId{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  auto t = issue_connect_token(r, server_key());
  EXPECT_TRUE(t.has_value());
  return *t;
}

inline ServerSettings secured_settings(int max_clients = 4) {
  ServerSettings s;
  s.max_clients = max_clients;
  s.public_address = kServer;
  s.wall = kWall;
  s.private_key = server_key();
  // The simulated world measures no work: what a seeded run does must not depend on how fast the
  // machine (or a sanitizer build) runs it.
  s.work_clock = [] { return Time{}; };
  return s;
}

inline ServerSettings unsecured_settings(int max_clients = 4) {
  ServerSettings s = secured_settings(max_clients);
  s.private_key.reset();
  return s;
}

// A server and its clients on one simulated network. Every datagram is checked against the size cap
// and every update of every sender against the byte budget.
class World {
 public:
  World(std::uint64_t seed, LinkParams link, const ServerSettings& settings)
      : net_(seed, link), server_(*ServerCore::create(settings)) {}

  int add_secured(const ConnectToken& t, Address address, const ConnectionConfig& config = {}) {
    clients_.push_back(Client{*ClientCore::secured(t, config), address});
    return static_cast<int>(clients_.size()) - 1;
  }
  int add_unsecured(std::uint64_t id, Address address, const ConnectionConfig& config = {}) {
    clients_.push_back(Client{*ClientCore::unsecured(kServer, id, kProtocolId, config), address});
    return static_cast<int>(clients_.size()) - 1;
  }

  ServerCore& server() { return server_; }
  ClientCore& client(int i) { return clients_[static_cast<std::size_t>(i)].core; }
  const Address& address(int i) const { return clients_[static_cast<std::size_t>(i)].address; }
  Time now() const { return now_; }
  SimNetwork& net() { return net_; }

  // Sees every datagram before the network: return false to drop it.
  std::function<bool(const Address& from, const Address& to, std::span<const std::uint8_t>)> tap;
  // Sees every datagram the server receives, with the replies it made to it at once.
  std::function<void(std::span<const std::uint8_t> in, std::span<const Datagram> replies, bool from_connected)> on_server;

  void inject(const Address& from, const Address& to, std::span<const std::uint8_t> bytes) { deliver(now_, from, to, bytes); }

  template <typename F>
  void frame(F&& between) {
    const Time end = now_ + kFrame;
    net_.deliver_until(end, [&](Time at, const Address& from, const Address& to, std::span<const std::uint8_t> b) {
      deliver(at, from, to, b);
    });
    now_ = end;
    window_.clear();
    server_.update(now_);
    for (auto& c : clients_) c.core.update(now_);
    drain();
    between();
    server_.flush(now_);
    for (auto& c : clients_) c.core.flush(now_);
    drain();
  }
  void frame() {
    frame([] {});
  }
  bool run_until(const std::function<bool()>& done, Time limit) {
    const Time end = now_ + limit;
    while (!done()) {
      if (now_ >= end) return false;
      frame();
    }
    return true;
  }

 private:
  struct Client {
    ClientCore core;
    Address address;
  };

  void deliver(Time at, const Address& from, const Address& to, std::span<const std::uint8_t> bytes) {
    now_ = std::max(now_, at);
    if (to == kServer) {
      const bool connected = [&] {
        for (auto id : server_.connected_client_ids())
          if (server_.client_address(id) == from) return true;
        return false;
      }();
      server_.receive(at, bytes, from);
      if (on_server) on_server(bytes, server_.outbox(), connected);
    } else {
      for (auto& c : clients_)
        if (c.address == to) c.core.receive(at, bytes, from);
    }
    drain();
  }

  void send(const Address& from, const Datagram& d) {
    EXPECT_LE(d.size, kMaxDatagramBytes);
    std::size_t& bytes = window_[{from, d.to}];
    bytes += d.size;
    EXPECT_LE(bytes, 60'000u) << "one update of " << from.to_string() << " went over its byte budget";
    if (tap && !tap(from, d.to, d.view())) return;
    net_.send(now_, from, d.to, d.view());
  }

  void drain() {
    for (const auto& d : server_.outbox()) send(kServer, d);
    server_.clear_outbox();
    for (auto& c : clients_) {
      for (const auto& d : c.core.outbox()) send(c.address, d);
      c.core.clear_outbox();
    }
  }

  SimNetwork net_;
  ServerCore server_;
  std::vector<Client> clients_;
  Time now_{};
  std::map<std::pair<Address, Address>, std::size_t> window_;
};

inline const LinkParams kLossy{0.10, 0.05, 30ms, 40ms, 0.05, 100ms, 0, 0};

inline std::vector<std::uint8_t> numbered(std::uint32_t k, std::size_t size) {
  std::vector<std::uint8_t> m(size, static_cast<std::uint8_t>(k));
  std::memcpy(m.data(), &k, 4);
  return m;
}

}  // namespace hv::net::transport::test
