// The connection layer's hot paths: sealing and opening 1,200-byte payload packets (at least
// 500 MB/s on one core), and one server update with 20 connections each sent a 5 KB unreliable
// message and a few small reliable ones (0.3 ms or less: packing and crypto, no sockets), quiet and
// under a flood of replayed unsecured handshake responses from one host on 1,000 ports (within twice
// the quiet time).
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <chrono>
#include <optional>
#include <vector>

#include "hv_net/transport/client_core.hpp"
#include "hv_net/transport/packet_codec.hpp"
#include "hv_net/transport/server_core.hpp"

namespace {

using namespace hv::net::transport;
using namespace std::chrono_literals;

Key32 fixed_key(std::uint8_t seed) {
  std::array<std::uint8_t, 32> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(seed + i);
  return Key32(b);
}

void BM_EncryptPayload1200(benchmark::State& state) {
  const Key32 key = fixed_key(1);
  std::vector<std::uint8_t> plain(kMaxPayloadBytes, 0x42);
  std::array<std::uint8_t, kMaxDatagramBytes> out{};
  std::uint64_t seq = 1'000'000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(write_encrypted_packet(PacketType::payload, seq++, plain, key, kProtocolId, out));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(plain.size()));
}
BENCHMARK(BM_EncryptPayload1200);

void BM_DecryptPayload1200(benchmark::State& state) {
  const Key32 key = fixed_key(1);
  std::vector<std::uint8_t> plain(kMaxPayloadBytes, 0x42);
  std::vector<std::vector<std::uint8_t>> packets(256);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    packets[i].resize(kMaxDatagramBytes);
    packets[i].resize(write_encrypted_packet(PacketType::payload, 1'000'000 + i, plain, key, kProtocolId, packets[i]));
  }
  std::array<std::uint8_t, kMaxPayloadBytes> out{};
  std::size_t i = 0;
  for (auto _ : state) {
    auto r = read_encrypted_packet(packets[i++ % packets.size()], key, kProtocolId, kServerReceives, nullptr, out);
    if (!r) state.SkipWithError("did not decrypt");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(plain.size()));
}
BENCHMARK(BM_DecryptPayload1200);

// A full server with 20 connected clients on a loss-free in-memory network.
struct Match {
  static constexpr int kClients = 20;
  static constexpr UnixTime kWall{1'800'000'000, 0};
  const Address server_address = Address::ipv4({10, 0, 0, 1}, 40000);
  ServerCore server;
  std::vector<ClientCore> clients;
  std::vector<Address> addresses;
  std::vector<std::pair<Address, std::vector<std::uint8_t>>> to_server;
  Time now{};

  explicit Match(bool secured) : server(make_server(secured)) {
    for (int i = 0; i < kClients; ++i) {
      const std::uint64_t id = 100 + static_cast<std::uint64_t>(i);
      if (secured) {
        TokenRequest r;
        r.client_id = id;
        r.create_time = kWall.seconds;
        r.expire_time = kWall.seconds + 3600;
        r.server_addresses = {server_address};
        clients.push_back(*ClientCore::secured(*issue_connect_token(r, fixed_key(9))));
      } else {
        clients.push_back(*ClientCore::unsecured(server_address, id));
      }
      addresses.push_back(Address::ipv4({10, 0, 1, static_cast<std::uint8_t>(i)}, 5000));
    }
    while (server.connected_client_ids().size() < kClients || !all_connected()) client_round();
  }

  ServerCore make_server(bool secured) {
    ServerSettings s;
    s.max_clients = kClients;
    s.public_address = server_address;
    s.wall = kWall;
    if (secured) s.private_key = fixed_key(9);
    // No work is measured, so every datagram of a flood takes its full path (the update's time
    // bound is the other benchmark's, handshake_flood_bench).
    s.work_clock = [] { return Time{}; };
    return *ServerCore::create(s);
  }
  bool all_connected() const {
    for (const auto& c : clients)
      if (!c.is_connected()) return false;
    return true;
  }

  // The server's packets reach the clients; the clients update, answer, and their packets wait for
  // the server's next update.
  void client_round() {
    now += 16'666'667ns;
    for (const auto& d : server.outbox())
      for (std::size_t i = 0; i < clients.size(); ++i)
        if (addresses[i] == d.to) clients[i].receive(now, d.view(), server_address);
    server.clear_outbox();
    for (std::size_t i = 0; i < clients.size(); ++i) {
      clients[i].update(now);
      while (clients[i].receive_message(Channel::unreliable)) {
      }
      while (clients[i].receive_message(Channel::reliable_ordered)) {
      }
      clients[i].flush(now);
      for (const auto& d : clients[i].outbox()) to_server.emplace_back(addresses[i], std::vector<std::uint8_t>(d.view().begin(), d.view().end()));
      clients[i].clear_outbox();
    }
    for (const auto& [from, bytes] : to_server) server.receive(now, bytes, from);
    to_server.clear();
    server.update(now);
    server.flush(now);
  }
};

// One host on 1,000 ports, each holding a valid unsecured response for its own address, which the
// full server refused once (after its one key exchange) or turned away for want of allowance.
std::vector<std::pair<Address, std::vector<std::uint8_t>>> replayable_responses(Match& m) {
  std::vector<std::pair<Address, std::vector<std::uint8_t>>> responses;
  for (std::uint16_t port = 1; port <= 1000; ++port) {
    const Address from = Address::ipv4({10, 0, 2, 1}, static_cast<std::uint16_t>(20000 + port));
    KxPublicKey pk{};
    Key32 sk;
    crypto_kx_keypair(pk.data(), sk.mutable_bytes().data());
    const std::uint64_t id = 5000 + port;
    const std::size_t before = m.server.outbox().size();
    m.server.receive(m.now, write_unsecured_request(kProtocolId, id, pk), from);
    std::optional<UnsecuredChallenge> challenge;
    for (std::size_t i = before; i < m.server.outbox().size(); ++i)
      if (m.server.outbox()[i].to == from) challenge = read_unsecured_challenge(m.server.outbox()[i].view());
    if (!challenge) continue;
    Key32 rx, tx;
    if (crypto_kx_client_session_keys(rx.mutable_bytes().data(), tx.mutable_bytes().data(), pk.data(), sk.data(),
                                      challenge->server_public.data()) != 0)
      continue;
    std::vector<std::uint8_t> response(kMaxDatagramBytes);
    response.resize(write_unsecured_response(UnsecuredResponse{1, pk, id, challenge->cookie}, tx, kProtocolId, response));
    m.server.receive(m.now, response, from);
    responses.emplace_back(from, std::move(response));
  }
  return responses;
}

// Server updates: the clients' acknowledgements of the last update and any `flood` datagrams are
// received, the update runs, every client is sent a 5 KB snapshot and three small reliable messages,
// and the packets are written. Only the server's part is timed.
void run_updates(benchmark::State& state, Match& m,
                 const std::vector<std::pair<Address, std::vector<std::uint8_t>>>& flood) {
  const std::vector<std::uint8_t> snapshot(5000, 0x33), small(60, 0x44);
  const auto ids = m.server.connected_client_ids();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The clients' acknowledgements of the last update wait, unread, like a socket's queue.
    m.now += 16'666'667ns;
    std::vector<std::pair<Address, std::vector<std::uint8_t>>> pending;
    pending.swap(m.to_server);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [from, b] : flood) m.server.receive(m.now, b, from);
    for (const auto& [from, b] : pending) m.server.receive(m.now, b, from);
    m.server.update(m.now);
    for (auto id : ids) {
      m.server.send(id, Channel::unreliable, snapshot);
      for (int k = 0; k < 3; ++k) m.server.send(id, Channel::reliable_ordered, small);
    }
    m.server.flush(m.now);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    for (const auto& d : m.server.outbox()) bytes += d.size;
    // Untimed: the clients read and acknowledge.
    for (const auto& d : m.server.outbox())
      for (std::size_t i = 0; i < m.clients.size(); ++i)
        if (m.addresses[i] == d.to) m.clients[i].receive(m.now, d.view(), m.server_address);
    m.server.clear_outbox();
    for (std::size_t i = 0; i < m.clients.size(); ++i) {
      m.clients[i].update(m.now);
      while (m.clients[i].receive_message(Channel::unreliable)) {
      }
      while (m.clients[i].receive_message(Channel::reliable_ordered)) {
      }
      m.clients[i].flush(m.now);
      for (const auto& d : m.clients[i].outbox())
        m.to_server.emplace_back(m.addresses[i], std::vector<std::uint8_t>(d.view().begin(), d.view().end()));
      m.clients[i].clear_outbox();
    }
  }
  state.counters["bytes_per_update"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
  state.counters["key_exchanges"] = benchmark::Counter(static_cast<double>(m.server.counters().key_exchanges));
  if (m.server.connected_client_ids().size() != Match::kClients) state.SkipWithError("a client dropped out");
}

void BM_ServerUpdate20Connections(benchmark::State& state) {
  Match m(true);
  run_updates(state, m, {});
}
BENCHMARK(BM_ServerUpdate20Connections)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ServerUpdate20ConnectionsUnsecured(benchmark::State& state) {
  Match m(false);
  run_updates(state, m, {});
}
BENCHMARK(BM_ServerUpdate20ConnectionsUnsecured)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Every port replays its response once an update: 60,000 datagrams a second.
void BM_ServerUpdate20ConnectionsUnderReplayFlood(benchmark::State& state) {
  Match m(false);
  const auto flood = replayable_responses(m);
  if (flood.size() != 1000) state.SkipWithError("the attacker got no cookies");
  run_updates(state, m, flood);
}
BENCHMARK(BM_ServerUpdate20ConnectionsUnderReplayFlood)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
