// The dedicated server's whole tick with a full match: 16 pilots and 4 coaches connected over real
// loopback UDP (headless load pilots in this process), every pilot sending inputs each frame and
// firing, the server answering with its transport, session layer, simulation, snapshots and
// coach views. Only `server_tick` is timed; the pilots' frames run between the measured ticks.
//
// Goal: 2 ms at the 99th percentile (the counter `p99_us`), an eighth of the 60 Hz interval.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hv_server/program/dedicated_server.hpp"
#include "hv_server/program/server_tick.hpp"
#include "loadtest/load_pilot.hpp"

namespace {

using namespace std::chrono_literals;
using hv::load::LoadPilot;
using hv::load::PilotPlan;
using hv::load::PilotState;
using hv::net::transport::Address;
using hv::net::transport::UdpSocket;

void BM_ServerTick16Pilots4Coaches(benchmark::State& state) {
  hv::server::ServerConfig config = hv::server::default_server_config();
  config.data_dir = HV_DATA_DIR;
  config.mods_dir = "";
  config.port = 0;
  config.max_players = 16;
  config.coach_slots = 4;
  config.idle_kick_s = 0.0;
  auto server = hv::server::start_server(config);
  if (!server) {
    state.SkipWithError(server.error().text().c_str());
    return;
  }
  const Address to = server->transport.transport_public_address();
  std::vector<LoadPilot> pilots;
  for (int i = 0; i < 20; ++i) {
    PilotPlan plan;
    plan.client_id = 100 + static_cast<std::uint64_t>(i);
    plan.coach = i >= 16;
    plan.callsign = plan.coach ? fmt::format("Coach{}", i - 16) : fmt::format("Load{}", i);
    if (plan.coach) plan.pupil = fmt::format("Load{}", i - 16);
    plan.seed = plan.client_id;
    plan.chat_every = 0s;
    auto socket = UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0));
    auto pilot = LoadPilot::start(std::move(*socket), to, std::move(plan));
    if (!pilot) {
      state.SkipWithError(pilot.error().c_str());
      return;
    }
    pilots.push_back(std::move(*pilot));
  }
  const auto interval = std::chrono::nanoseconds(16'666'667);
  hv::load::Time now{0};
  const auto frame = [&](int joined) {
    now += interval;
    for (int i = 0; i < joined; ++i) pilots[static_cast<size_t>(i)].step(now);
    hv::server::server_tick(*server, interval);
  };
  // Pilots first, then their coaches; then a few seconds of play so that ships are out and firing.
  for (int i = 0; i < 600; ++i) frame(i < 120 ? 16 : 20);
  for (const auto& p : pilots) {
    if (p.state() != PilotState::seated) {
      state.SkipWithError(fmt::format("{} was not seated", p.plan().callsign).c_str());
      return;
    }
  }

  std::vector<double> times;
  times.reserve(1 << 20);
  for (auto _ : state) {
    now += interval;
    for (auto& p : pilots) p.step(now);
    const auto t0 = std::chrono::steady_clock::now();
    hv::server::server_tick(*server, interval);
    const auto t1 = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(seconds);
    if (times.size() < times.capacity()) times.push_back(seconds);
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["p50_us"] = times[times.size() / 2] * 1e6;
    state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)] * 1e6;
  }
  state.counters["snapshot_bytes_mean"] = pilots.front().figures().snapshot_sizes.mean();
}
BENCHMARK(BM_ServerTick16Pilots4Coaches)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(5.0);

}  // namespace

BENCHMARK_MAIN();
