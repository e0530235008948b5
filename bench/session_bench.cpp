// The client match session's frame: `netplay_update` taking one snapshot of a busy match (24 ships
// with a carrier among them, 200 shots and 32 missiles in flight) and replaying the full history of
// 120 unacknowledged inputs on top of it, then moving everything in flight and the remote ships.
//
// Goal: 0.2 ms at the 99th percentile, and no heap allocation by the session once it is warm
// (the counter `allocs_per_frame`). The snapshot batch is built outside the measured time, as the
// link decodes it before the session sees it; the session's own work is what is measured.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/alloc_counter.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_sim/defs/catalog.hpp"

namespace {

namespace sm = hv::net::server_msg;

struct BenchLink final : hv::net::MatchLink {
  std::vector<hv::net::ServerMessage> next;
  bool link_is_connected() const override { return true; }
  void link_update(std::uint64_t, std::uint32_t) override {}
  void link_send(const hv::net::ClientMessage&) override {}
  void link_send_inputs(const hv::net::ClientMessage&) override {}
  std::vector<hv::net::ServerMessage> link_receive() override { return std::move(next); }
  double link_rtt_seconds() const override { return 0.0; }
  std::optional<std::string> link_disconnect_reason() const override { return std::nullopt; }
  std::optional<std::string> link_peer_address() const override { return std::nullopt; }
};

sm::Snapshot busy_snapshot() {
  sm::Snapshot s;
  for (int i = 0; i < 24; ++i) {
    hv::net::NetShipState e;
    e.class_index = i == 5 ? 2 : static_cast<std::uint8_t>(i % 2);
    e.alive = true;
    e.power = 0x12;
    e.team = static_cast<std::uint8_t>(1 + i % 2);
    e.capacitor = 200;
    e.guns_ready = 255;
    hv::net::NetMotion m;
    m.motion.position = {300.0 * i, 50.0 * (i % 3), -40.0 * i};
    m.motion.velocity = {0.0, 0.0, -80.0};
    e.motion = m;
    if (i == 5) {
      hv::net::NetCapitalState cap;
      cap.part_health.assign(64, 255);
      cap.turret_targets.assign(64, 255);
      cap.facing_front = cap.facing_aft = cap.facing_port = cap.facing_starboard = 255;
      e.capital = cap;
    }
    s.ships.push_back(e);
  }
  for (std::uint32_t k = 0; k < 200; ++k) {
    hv::net::NetShot shot;
    shot.shot_id = 1000 + k;
    shot.weapon = static_cast<std::uint8_t>(k % 2);
    shot.owner = static_cast<std::uint8_t>(1 + k % 23);
    shot.position = {static_cast<float>(k), 0.0f, 0.0f};
    shot.velocity = {0.0f, 0.0f, -600.0f};
    shot.age_ms = 100;
    s.shots.push_back(shot);
  }
  for (std::uint32_t k = 0; k < 32; ++k) {
    hv::net::NetMissile missile;
    missile.shot_id = 5000 + k;
    missile.weapon = 2;
    missile.owner = static_cast<std::uint8_t>(1 + k % 23);
    missile.target = 0;
    missile.velocity = {0.0f, 0.0f, -300.0f};
    s.missiles.push_back(missile);
  }
  return s;
}

void BM_NetplayUpdateBusySnapshot(benchmark::State& state) {
  auto catalog = hv::sim::load_catalog(std::string(HV_DATA_DIR), std::nullopt);
  if (!catalog) {
    state.SkipWithError(catalog.error().c_str());
    return;
  }
  auto link_owner = std::make_unique<BenchLink>();
  BenchLink* link = link_owner.get();
  auto session = hv::client::new_direct_session(std::move(link_owner), std::nullopt, {2, 2, 2});
  hv::sim::SimWorld world;
  hv::sim::ShipDef own_def;
  std::array<std::int32_t, 2> scores{};
  hv::sim::ControlInput controls;
  controls.throttle = 0.8;
  constexpr double dt = 1.0 / 60.0;

  sm::Welcome welcome;
  welcome.slot = 0;
  welcome.classes = {"fighter", "interceptor", "carrier"};
  welcome.weapons = {"autocannon", "laser_cannon", "concussion_missile"};
  welcome.setup.map = "bench";
  welcome.definitions = *catalog;
  link->next.push_back(welcome);
  hv::client::netplay_update(*session, world, own_def, scores, controls, dt);

  const sm::Snapshot base = busy_snapshot();
  std::uint64_t tick = 0;
  const auto next_batch = [&] {
    sm::Snapshot s = base;
    s.tick = ++tick;
    s.time_s = static_cast<double>(tick) * dt;
    link->next.clear();
    link->next.push_back(std::move(s));
  };
  // Warm-up: fill the input history (nothing is acknowledged) and every reused buffer.
  for (int i = 0; i < 200; ++i) {
    next_batch();
    controls.pitch = (i % 7) * 0.1 - 0.3;
    hv::client::netplay_update(*session, world, own_def, scores, controls, dt);
    session->sound_cues.clear();
    session->hit_records.clear();
    session->effect_records.clear();
  }

  std::vector<double> times;
  times.reserve(1 << 20);
  std::uint64_t allocs = 0;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    next_batch();
    controls.pitch = (frames % 7) * 0.1 - 0.3;
    const std::uint64_t a0 = hv::bench::allocation_count();
    const auto t0 = std::chrono::steady_clock::now();
    hv::client::netplay_update(*session, world, own_def, scores, controls, dt);
    const auto t1 = std::chrono::steady_clock::now();
    allocs += hv::bench::allocation_count() - a0;
    session->sound_cues.clear();
    session->hit_records.clear();
    session->effect_records.clear();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(seconds);
    if (times.size() < times.capacity()) times.push_back(seconds);
    ++frames;
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)] * 1e6;
    state.counters["history"] = static_cast<double>(session->predicted ? session->predicted->history.size() : 0);
  }
  state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_NetplayUpdateBusySnapshot)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One snapshot of N shots in flight and N ids of shots that have ended, as a server with a very
// busy (or hostile) match sends it: the shots keep their ids from frame to frame, the ended ids are
// of shots long gone. What grows with N is the session's own shot work: the ended list against the
// shots in flight, and the shots kept under their ids.
//
// Goal: 6 ms at 10,000 and 40 ms at 60,000 (the mean of the manual times), and no heap allocation
// by the session once it is warm.
void BM_NetplayUpdateEndedShots(benchmark::State& state) {
  auto catalog = hv::sim::load_catalog(std::string(HV_DATA_DIR), std::nullopt);
  if (!catalog) {
    state.SkipWithError(catalog.error().c_str());
    return;
  }
  const auto count = static_cast<std::uint32_t>(state.range(0));
  auto link_owner = std::make_unique<BenchLink>();
  BenchLink* link = link_owner.get();
  auto session = hv::client::new_direct_session(std::move(link_owner), std::nullopt, {2, 2, 2});
  hv::sim::SimWorld world;
  hv::sim::ShipDef own_def;
  std::array<std::int32_t, 2> scores{};
  const hv::sim::ControlInput controls;
  constexpr double dt = 1.0 / 60.0;

  sm::Welcome welcome;
  welcome.slot = 0;
  welcome.classes = {"fighter", "interceptor"};
  welcome.weapons = {"autocannon", "laser_cannon"};
  welcome.setup.map = "bench";
  welcome.definitions = *catalog;
  link->next.push_back(welcome);
  hv::client::netplay_update(*session, world, own_def, scores, controls, dt);

  sm::Snapshot base;
  for (int i = 0; i < 8; ++i) {
    hv::net::NetShipState e;
    e.class_index = static_cast<std::uint8_t>(i % 2);
    e.alive = true;
    e.power = 0x12;
    hv::net::NetMotion m;
    m.motion.position = {400.0 * i, 0.0, 0.0};
    e.motion = m;
    base.ships.push_back(e);
  }
  base.shots.reserve(count);
  base.ended_shots.reserve(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    hv::net::NetShot shot;
    shot.shot_id = 1 + k;
    shot.weapon = static_cast<std::uint8_t>(k % 2);
    shot.owner = static_cast<std::uint8_t>(1 + k % 7);
    shot.position = {static_cast<float>(k % 1000), static_cast<float>(k / 1000), 0.0f};
    shot.velocity = {0.0f, 0.0f, -600.0f};
    shot.age_ms = 100;
    base.shots.push_back(shot);
    // Ids of shots that ended before this snapshot, in the server's own order.
    base.ended_shots.push_back(count + 1 + (k * 7919u) % count);
  }
  // The batch is made outside the measured time, as the link decodes it before the session sees it.
  std::uint64_t tick = 0;
  const auto next_batch = [&] {
    sm::Snapshot s = base;
    s.tick = ++tick;
    s.time_s = static_cast<double>(tick) * dt;
    link->next.clear();
    link->next.push_back(std::move(s));
  };
  // Warm-up: the input history (120 samples) and the remote ships' sample rings fill, and every
  // reused buffer grows.
  for (int i = 0; i < 200; ++i) {
    next_batch();
    hv::client::netplay_update(*session, world, own_def, scores, controls, dt);
    session->sound_cues.clear();
  }

  std::uint64_t allocs = 0;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    next_batch();
    state.ResumeTiming();
    const std::uint64_t a0 = hv::bench::allocation_count();
    const auto t0 = std::chrono::steady_clock::now();
    hv::client::netplay_update(*session, world, own_def, scores, controls, dt);
    const auto t1 = std::chrono::steady_clock::now();
    allocs += hv::bench::allocation_count() - a0;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    // The game drains these every frame.
    session->sound_cues.clear();
    session->hit_records.clear();
    session->effect_records.clear();
    ++frames;
  }
  state.counters["shots_kept"] = static_cast<double>(session->shots.size());
  state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_NetplayUpdateEndedShots)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(60000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The status line and the window title, read every frame by the HUD and every half second by the
// shell: a fleet battle in its second phase with a full roster. Goal: 2 us each.
std::unique_ptr<hv::client::MatchSession> fleet_status_session() {
  auto session = hv::client::new_direct_session(std::make_unique<BenchLink>(), std::nullopt, {2, 2, 2});
  sm::Welcome welcome;
  welcome.setup.map = "the_seam";
  welcome.setup.phases = {"Screen", "Breach", "Assault"};
  session->welcome = welcome;
  session->failure = hv::client::JoinWelcomed{};
  session->own_team = 2;
  for (std::uint64_t i = 0; i < 16; ++i) {
    hv::client::RosterEntry e;
    e.callsign = "Pilot " + std::to_string(i);
    e.ship_index = i;
    e.team = static_cast<std::uint8_t>(1 + i % 2);
    session->roster.push_back(e);
  }
  hv::net::NetMatchState st;
  st.match_id = 4;
  hv::net::NetFleetState fleet;
  fleet.phase = 1;
  fleet.team_scores = {3, 5};
  fleet.overtime = true;
  fleet.time_left_s = 65.7f;
  st.fleet = fleet;
  session->match_state = st;
  return session;
}

void BM_SessionStatusLine(benchmark::State& state) {
  const auto session = fleet_status_session();
  for (auto _ : state) benchmark::DoNotOptimize(hv::client::session_status_line(*session));
}
BENCHMARK(BM_SessionStatusLine);

void BM_SessionWindowTitle(benchmark::State& state) {
  const auto session = fleet_status_session();
  for (auto _ : state) benchmark::DoNotOptimize(hv::client::session_window_title(*session));
}
BENCHMARK(BM_SessionWindowTitle);

}  // namespace

BENCHMARK_MAIN();
