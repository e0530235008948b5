// The match server's per-tick snapshot work for its clients: the tick's full snapshot of a 32-ship
// match (4 capitals with turrets, 64 shots, 8 missiles, 6 clouds, 20 events) cut and encoded for 20
// seated clients, with a 3 km interest radius and three cover clouds on the shipped arena map.
// Target: 0.5 ms per tick on one core. The open case (no cut, one encoding for all) is measured
// beside it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hv_server/client_snapshot.hpp"
#include "hv_server/config.hpp"
#include "hv_server/joins.hpp"
#include "hv_server/match_server.hpp"
#include "hv_sim/world/spawn.hpp"

namespace {

using namespace hv::server;
using hv::net::Snapshot;

// Builds one fixed arena match server with sixteen joined pilots, four extra clients seated in
// spare ships and 32 ships placed by a seeded generator. It then makes one synthetic full
// snapshot, and `run` encodes it for all 20 viewers in every iteration through
// `encode_client_snapshots`. The two benchmarks share the server setup, snapshot and viewer list,
// and differ only in cover clouds and interest. The `bytes_per_tick` counter sums the payload
// sizes from the last iteration.
constexpr uint64_t kShips = 32;
constexpr uint64_t kClients = 20;

// A fixed sequence, so every run lays the battle out the same way.
struct Lcg {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  double next(double lo, double hi) {
    // Unsigned arithmetic wraps modulo 2^64, so the step never overflows into undefined behaviour.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The top 53 bits over 2^53 give a fraction in [0, 1), so the result lies in [lo, hi); with lo
    // = -3000 and hi = 3000 a fraction of 0.5 yields 0.
    return lo + (hi - lo) * static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

MatchServer battle_server() {
  ServerConfig config = default_server_config();
  config.data_dir = HV_DATA_DIR;
  config.mods_dir = "";
  config.map = "arena";
  config.teams = 2;
  config.max_players = 16;
  auto built = match_server_new(config);
  if (!built) throw std::runtime_error(built.error());
  MatchServer server = std::move(*built);
  for (uint64_t id = 1; id <= 16; ++id) {
    if (!handle_local_join(server, id, "Pilot" + std::to_string(id), std::nullopt)) {
      throw std::runtime_error("join");
    }
  }
  // Tops up whatever ships the joins created: fighters are spawned while fewer than 28 exist, then
  // the last four (indices 28 to 31) are carriers, matching the capital states that
  // `battle_snapshot` gives indices at or above kShips - 4.
  while (server.world.ships.size() < kShips) {
    const bool capital = server.world.ships.size() >= kShips - 4;
    hv::sim::spawn_ship(server.world, capital ? "carrier" : "fighter", {0, 0, 0}, {});
    append_ship_lists(server);
  }
  // Four more people in the ships beyond the sixteen seats.
  for (uint64_t id = 17; id <= kClients; ++id) {
    ClientEntry entry;
    entry.callsign = "Pilot" + std::to_string(id);
    // Clients 17 to 20 take ships 16 to 19, which no joined pilot holds only if the joins used
    // ships 0 to 15.
    entry.ship = id - 1;
    server.clients.emplace(id, entry);
  }
  Lcg lcg;
  for (uint64_t i = 0; i < server.world.ships.size(); ++i) {
    auto& ship = server.world.ships[i];
    // Even indices go to team 1 and odd to team 2, so each team has sixteen ships.
    ship.team = static_cast<uint8_t>(1 + i % 2);
    ship.motion.position = {lcg.next(-3000, 3000), lcg.next(-800, 800), lcg.next(-3000, 3000)};
  }
  server.world.cover_clouds = {
      {.position = {800, 0, 0}, .radius_m = 400, .squash = 0.6, .seed = 1},
      {.position = {-1200, 100, 900}, .radius_m = 600, .squash = 1.0, .seed = 2},
      {.position = {0, -200, -1500}, .radius_m = 300, .squash = 0.8, .seed = 3},
  };
  server.interest = std::make_unique<RadiusInterest>(3000.0);
  return server;
}

// The tick's events: gun shots, hits, detonations, launches and kills in turn.
hv::sim::StepEvent event_of_tick(uint64_t i) {
  switch (i % 5) {
    case 0: return hv::sim::WeaponFiredEvent{i};
    case 1: return hv::sim::HitEvent{false, {0.5f, -1.0f, 2.0f}, i, i + 3, 35.0, 0.0};
    case 2: return hv::sim::DetonationEvent{i, {1200.0, -310.5, 2200.25}};
    case 3: return hv::sim::MissileLaunchedEvent{i, i + 1};
    default: return hv::sim::KillEvent{i, i + 2, "pulse_laser"};
  }
}

Snapshot battle_snapshot(const MatchServer& server) {
  // A fresh generator with the same seed and the same three ranges as `battle_server`, so the
  // first 32 shot points repeat the ships' positions, cast to float.
  Lcg lcg;
  const auto point = [&] {
    return std::array<float, 3>{static_cast<float>(lcg.next(-3000, 3000)), static_cast<float>(lcg.next(-800, 800)),
                                static_cast<float>(lcg.next(-3000, 3000))};
  };
  Snapshot s;
  s.tick = 90'000;
  s.match_state.team_scores = {12, 9};
  s.time_s = 1500.0;
  for (uint64_t i = 0; i < server.world.ships.size(); ++i) {
    const auto& ship = server.world.ships[i];
    hv::net::NetShipState e;
    e.alive = true;
    e.team = ship.team;
    e.power = 0x52;
    e.motion = hv::net::NetMotion{.motion = ship.motion, .vitals = {400.0f, 150.0f, 900.0f, 12.5f}};
    // Only indices 28 to 31 carry capital state: 14 part healths at 255 and 14 turret targets,
    // where every third turret (t = 0, 3, 6, 9, 12) holds 255 and the rest point at ship (i + t) %
    // 32.
    if (i >= kShips - 4) {
      hv::net::NetCapitalState c;
      c.part_health.assign(14, 255);
      for (uint64_t t = 0; t < 14; ++t) c.turret_targets.push_back(static_cast<uint8_t>(t % 3 == 0 ? 255 : (i + t) % kShips));
      e.capital = c;
    }
    // Ships 0, 5, 10, 15, 20, 25 and 30 get a launch state, seven in all.
    if (i % 5 == 0) e.launch = hv::net::NetLaunching{.capital = 28, .lane = 1, .elapsed_ms = 800};
    s.ships.push_back(e);
  }
  for (uint32_t i = 0; i < 64; ++i) {
    s.shots.push_back({.shot_id = 90'000 + i, .weapon = 1, .owner = static_cast<uint8_t>(i % kShips),
                       .position = point(), .velocity = {800, 0, 0}, .age_ms = 300, .rewind_ms = 60});
  }
  for (uint32_t i = 0; i < 8; ++i) {
    s.missiles.push_back({.shot_id = 91'000 + i, .weapon = 7, .owner = static_cast<uint8_t>(3 * i),
                          .target = static_cast<uint8_t>(3 * i + 1), .position = point()});
  }
  for (uint32_t i = 0; i < 6; ++i) {
    s.vapours.push_back({.owner = static_cast<uint8_t>(5 * i), .position = point(), .age_ms = 2000,
                         .sight_ms = static_cast<uint16_t>(i % 2 == 0 ? 25'000 : 8'000)});
  }
  for (uint64_t i = 0; i < 20; ++i) s.events.push_back(event_of_tick(i));
  return s;
}

std::vector<uint64_t> viewer_ids() {
  std::vector<uint64_t> ids;
  for (uint64_t id = 1; id <= kClients; ++id) ids.push_back(id);
  return ids;
}

void run(benchmark::State& state, const MatchServer& server) {
  const Snapshot full = battle_snapshot(server);
  const std::vector<uint64_t> viewers = viewer_ids();
  // Reset in every iteration, so after the loop it holds one tick's total rather than a sum across
  // iterations.
  size_t bytes = 0;
  for (auto _ : state) {
    SnapshotPayloads payloads = encode_client_snapshots(server, full, viewers);
    bytes = 0;
    for (const uint64_t id : viewers) {
      // A viewer without a payload adds nothing to the count.
      if (const auto* p = payloads.payload_for(id)) bytes += p->size();
    }
    benchmark::DoNotOptimize(payloads);
  }
  state.counters["bytes_per_tick"] = static_cast<double>(bytes);
}

void BM_CutAndEncode20Clients32Ships(benchmark::State& state) {
  // The server is built before timing starts, so only the cut and encode are measured.
  const MatchServer server = battle_server();
  run(state, server);
}
BENCHMARK(BM_CutAndEncode20Clients32Ships)->Unit(benchmark::kMicrosecond);

void BM_SharedEncode20Clients32Ships(benchmark::State& state) {
  MatchServer server = battle_server();
  // With the clouds cleared and every entity of interest, the same snapshot and viewers are
  // encoded without any culling.
  server.world.cover_clouds.clear();
  server.interest = std::make_unique<AllInterest>();
  run(state, server);
}
BENCHMARK(BM_SharedEncode20Clients32Ships)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
