// The client's first `link_receive` after a hostile server flooded a caller stalled for seconds,
// over real loopback UDP against the connection layer's server: three reliable MatchInfo messages of
// 5,000,000 empty ship names each (5 MB apiece on the wire), and 400 unreliable snapshots of 12,000
// weapon-fired events each (24 KB apiece). The link decodes on its own thread as messages arrive,
// so the receive only hands over what was kept: it must take well under a millisecond, where
// decoding it all there once took seconds. Reported beside the time: what the receive handed over,
// and the process's resident growth during the flood and after the receive.
//
// The decoded sizes of the largest honest messages, for the wire reader's bound: the Welcome and
// MatchInfo of a server on the shipped data with its 16 seats taken, and the snapshot of a busy match
// (64 ships, 4 of them capitals, 2,000 shots, 200 missiles, 64 clouds, 1,000 events), each as
// `decoded_bytes` beside its decoding time.
#include <benchmark/benchmark.h>


#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "hv_net/net_link.hpp"
#include "hv_net/transport/server_transport.hpp"
#include "hv_net/transport/udp_socket.hpp"
#include "hv_server/config.hpp"
#include "hv_server/joins.hpp"
#include "hv_server/match_info.hpp"
#include "hv_server/match_server.hpp"
#include "hv_server/program/tick_times.hpp"

namespace {

using namespace std::chrono_literals;
using hv::net::NetLink;
using hv::net::ServerMessage;
using hv::net::transport::Address;
using hv::net::transport::Channel;
namespace server_msg = hv::net::server_msg;

constexpr std::uint64_t kClientId = 77;
constexpr auto kUpdate = 20ms;
constexpr int kUpdatesPerService = 3;

// The process's resident memory, as the dedicated server reports its own.
std::size_t resident_bytes() { return static_cast<std::size_t>(hv::server::resident_kib()) * 1024; }

std::atomic<std::chrono::steady_clock::time_point> link_clock{std::chrono::steady_clock::time_point{} + 1h};

struct Flood {
  Channel channel;
  std::vector<std::uint8_t> payload;
  int count;
};

struct Outcome {
  double receive_s = 0.0;
  std::size_t messages = 0;
  std::size_t peak_growth = 0;
  std::size_t growth_after = 0;
};

// A server and a connected, kept-serviced link; the flood is sent while the caller is stalled (the
// link's own thread takes it in), then the caller's first update and receive.
Outcome flood_and_receive(const Flood& flood) {
  auto socket = hv::net::transport::UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0));
  if (!socket) throw std::runtime_error("bind");
  const Address address = *socket->local_address();
  hv::net::transport::ServerSettings settings;
  settings.max_clients = 2;
  settings.public_address = address;
  settings.wall = *hv::net::transport::system_unix_time();
  auto server = hv::net::transport::ServerTransport::open(std::move(*socket), settings);
  if (!server) throw std::runtime_error(server.error());
  auto link = NetLink::new_unsecured_link(address, kClientId);
  if (!link) throw std::runtime_error(link.error());
  const auto server_step = [&] {
    (void)server->update(kUpdate);
    server->send_packets();
  };
  for (int i = 0; i < 300 && !(link->link_is_connected() && server->connected_client_ids().size() == 1); ++i) {
    link->link_update(0, 16'000'000);
    server_step();
  }
  if (!link->link_is_connected()) throw std::runtime_error("no connection");
  link->net_link_keep_serviced([] { return link_clock.load(); });
  link->link_update(0, 0);
  (void)link->link_receive();

  Outcome out;
  const std::size_t before = resident_bytes();
  std::size_t peak = before;
  const auto step = [&] {
    for (int u = 0; u < kUpdatesPerService; ++u) server_step();
    link_clock = link_clock.load() + kUpdatesPerService * kUpdate;
    if (!link->net_link_await_service(5000ms)) throw std::runtime_error("the link's thread stopped");
    peak = std::max(peak, resident_bytes());
  };
  const std::size_t cap = hv::net::transport::ConnectionConfig{}.channel_memory_cap;
  for (int sent = 0; sent < flood.count;) {
    if (flood.channel == Channel::unreliable) {
      for (int t = 0; t < 2 * kUpdatesPerService && sent < flood.count; ++t, ++sent) {
        (void)server->send(kClientId, flood.channel, flood.payload);
      }
    } else if (server->queued_bytes(kClientId, flood.channel) + flood.payload.size() <= cap) {
      (void)server->send(kClientId, flood.channel, flood.payload);
      ++sent;
    }
    step();
  }
  for (int i = 0; i < 400 && server->queued_bytes(kClientId, Channel::reliable_ordered) > 0; ++i) step();
  step();

  link->link_update(0, 0);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<ServerMessage> received = link->link_receive();
  out.receive_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.messages = received.size();
  const std::size_t after = resident_bytes();
  out.peak_growth = peak - before;
  out.growth_after = after > before ? after - before : 0;
  if (!link->link_is_connected()) throw std::runtime_error("the link went down");
  return out;
}

void run_flood(benchmark::State& state, const Flood& flood) {
  Outcome last;
  std::size_t peak = 0, after = 0;
  for (auto _ : state) {
    last = flood_and_receive(flood);
    state.SetIterationTime(last.receive_s);
    peak = std::max(peak, last.peak_growth);
    after = std::max(after, last.growth_after);
  }
  state.counters["messages"] = benchmark::Counter(static_cast<double>(last.messages));
  state.counters["peak_growth_MiB"] = benchmark::Counter(static_cast<double>(peak) / (1 << 20));
  state.counters["growth_after_MiB"] = benchmark::Counter(static_cast<double>(after) / (1 << 20));
}

void BM_FirstReceiveAfterMatchInfoFlood(benchmark::State& state) {
  server_msg::MatchInfo info;
  info.setup.ship_pool.assign(5'000'000, std::string());
  run_flood(state, {Channel::reliable_ordered, hv::net::encode_server_message(info), 3});
}
BENCHMARK(BM_FirstReceiveAfterMatchInfoFlood)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

void BM_FirstReceiveAfterSnapshotFlood(benchmark::State& state) {
  server_msg::Snapshot snapshot;
  snapshot.tick = 5;
  snapshot.events.assign(12'000, hv::sim::WeaponFiredEvent{0});
  run_flood(state, {Channel::unreliable, hv::net::encode_server_message(snapshot), 400});
}
BENCHMARK(BM_FirstReceiveAfterSnapshotFlood)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

// ---- the largest honest messages ----

hv::server::MatchServer full_server() {
  hv::server::ServerConfig config = hv::server::default_server_config();
  config.data_dir = HV_DATA_DIR;
  config.mods_dir = "";
  config.max_players = 16;
  auto built = hv::server::match_server_new(config);
  if (!built) throw std::runtime_error(built.error());
  hv::server::MatchServer server = std::move(*built);
  for (std::uint64_t id = 1; id <= 16; ++id) {
    // Callsigns past the strings' own buffer, as long as a callsign may be.
    if (!hv::server::handle_local_join(server, id, "Pilot-with-a-long-name-" + std::to_string(id), std::nullopt)) {
      throw std::runtime_error("join");
    }
  }
  return server;
}

hv::net::Snapshot busy_snapshot() {
  hv::net::Snapshot s;
  s.tick = 1;
  s.match_state.team_scores = {10, 12};
  for (int i = 0; i < 64; ++i) {
    hv::net::NetShipState ship;
    ship.motion.emplace();
    if (i < 4) {
      ship.capital.emplace();
      ship.capital->part_health.assign(24, 200);
      ship.capital->turret_targets.assign(24, 3);
    }
    ship.launch.emplace();
    s.ships.push_back(ship);
  }
  s.shots.assign(2000, hv::net::NetShot{});
  s.ended_shots.assign(200, 7);
  for (int i = 0; i < 1000; ++i) {
    s.events.push_back(i % 10 == 0 ? hv::sim::StepEvent(hv::sim::KillEvent{1, 2, "heavy_pulse_cannon_mk2"})
                                   : hv::sim::StepEvent(hv::sim::WeaponFiredEvent{static_cast<std::uint64_t>(i)}));
  }
  s.missiles.assign(200, hv::net::NetMissile{});
  s.vapours.assign(64, hv::net::NetVapour{});
  return s;
}

void decode_honest(benchmark::State& state, const ServerMessage& message) {
  const std::vector<std::uint8_t> bytes = hv::net::encode_server_message(message);
  std::size_t decoded = 0;
  for (auto _ : state) {
    auto back = hv::net::decode_server_message_counted(bytes, decoded);
    if (!back) throw std::runtime_error("an honest message did not decode");
    benchmark::DoNotOptimize(back);
  }
  state.counters["payload_bytes"] = benchmark::Counter(static_cast<double>(bytes.size()));
  state.counters["decoded_bytes"] = benchmark::Counter(static_cast<double>(decoded));
  state.counters["bound_over_decoded"] =
      benchmark::Counter(static_cast<double>(hv::net::kMaxDecodedMessageBytes) / static_cast<double>(decoded));
}

void BM_DecodeHonestWelcome(benchmark::State& state) {
  const hv::server::MatchServer server = full_server();
  decode_honest(state, hv::server::build_welcome(server, 0, server.default_ship, "Pilot-with-a-long-name-1",
                                                 std::string("a notice of the server's")));
}
BENCHMARK(BM_DecodeHonestWelcome)->Unit(benchmark::kMicrosecond);

void BM_DecodeHonestMatchInfo(benchmark::State& state) {
  decode_honest(state, hv::server::build_match_info(full_server()));
}
BENCHMARK(BM_DecodeHonestMatchInfo)->Unit(benchmark::kMicrosecond);

void BM_DecodeBusySnapshot(benchmark::State& state) { decode_honest(state, busy_snapshot()); }
BENCHMARK(BM_DecodeBusySnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
