// The snapshot a match server sends every client every tick, at the size of a full match: 32 ships
// (4 of them capitals; half of the fighters are out of this client's sight), 64 shots, 8 missiles,
// 6 clouds and 20 events, about 5.4 KB on the wire. Encoding must take 15 us or less and decoding
// 25 us or less on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "hv_net/server_messages.hpp"

namespace {

using namespace hv::net;

// The tick's events: gun shots, hits, detonations, launches and kills in turn.
hv::sim::StepEvent event_of_tick(std::uint64_t i) {
  // i % 5 picks the kind, so the 20 events give four of each kind in turn; the values that grow
  // with i make each one differ (i = 6 gives a HitEvent with 12 and 10).
  switch (i % 5) {
    case 0: return hv::sim::WeaponFiredEvent{4 + i};
    case 1: return hv::sim::HitEvent{false, {0.5f, -1.0f, 2.0f}, 6 + i, 4 + i, 35.0, 0.0};
    case 2: return hv::sim::DetonationEvent{8, {1200.0, -310.5, 2200.25}};
    case 3: return hv::sim::MissileLaunchedEvent{10, 2};
    default: return hv::sim::KillEvent{12, 4 + i, "pulse_laser"};
  }
}

// Every value is fixed, so each call builds the same snapshot and every run times the same bytes.
Snapshot full_match_snapshot() {
  Snapshot s;
  s.tick = 123'456;
  s.match_state.match_id = 17;
  s.match_state.kills_to_win = 30;
  s.match_state.team_scores = {12, 9};
  s.time_s = 4115.2;
  for (std::uint32_t i = 0; i < 32; ++i) {
    NetShipState ship;
    // Ships 0 to 3 are capitals with class 5; the rest cycle through classes 0 to 3.
    const bool capital = i < 4;
    const double f = static_cast<double>(i);
    ship.class_index = static_cast<std::uint8_t>(capital ? 5 : i % 4);
    // Ships 3, 10, 17, 24 and 31 are dead.
    ship.alive = i % 7 != 3;
    ship.throttle = 0.75f;
    ship.guns_ready = 255;
    ship.capacitor = static_cast<std::uint8_t>(180 + i);
    ship.power = 0x52;
    ship.team = static_cast<std::uint8_t>(1 + i % 2);
    ship.kills = i % 5;
    ship.deaths = i % 3;
    // Capitals report 0 ms; ship 4 reports 52 and ship 31 reports 133.
    ship.ping_ms = static_cast<std::uint16_t>(capital ? 0 : 40 + 3 * i);
    ship.arming = static_cast<std::uint16_t>(i % 3 == 0 ? 0x0121 : 0);
    ship.last_input_seq = 40'000 + 60 * i;
    ship.missiles_left = 4;
    ship.lock_target = 255;
    ship.chaff_left = 3;
    // The interest filter hides half of the fighters from this client.
    if (capital || i % 2 == 0) {
      NetMotion m;
      m.motion.position = {1200.5 + 37.25 * f, -340.0 + 11.5 * f, 2250.75 - 19.0 * f};
      m.motion.velocity = {120.0 - f, 3.5, -88.25 + f};
      // 0.6² + 0.8² = 1, so this is a unit quaternion.
      m.motion.orientation = hv::sim::Quat{0.0, 0.6, 0.0, 0.8};
      m.motion.angular_velocity = {0.1, -0.2, 0.05};
      m.motion.boost_left_s = 2.5;
      m.vitals = NetVitals{400.0f, 150.0f, 900.0f, 12.5f};
      ship.motion = m;
    }
    if (capital) {
      NetCapitalState c;
      c.facing_front = c.facing_aft = c.facing_port = c.facing_starboard = 230;
      // There are 14 part and turret slots, all 255 except turret 2, which aims at 9.
      c.part_health.assign(14, 255);
      c.turret_targets.assign(14, 255);
      c.turret_targets[2] = 9;
      c.lance_charge = 128;
      ship.capital = c;
    }
    s.ships.push_back(ship);
  }
  for (std::uint32_t i = 0; i < 64; ++i) {
    const float f = static_cast<float>(i);
    // Shot ids run from 90,000 to 90,063. The other fields wrap with i, so shot 45 gets 21, 150
    // and 65.
    s.shots.push_back(NetShot{90'000 + i, static_cast<std::uint8_t>(i % 6), static_cast<std::uint8_t>(4 + i % 28),
                              {1000.0f + 10.0f * f, -300.0f + f, 2000.0f - 5.0f * f},
                              {800.0f, -12.0f, 240.0f},
                              static_cast<std::uint16_t>(30 * (i % 40)),
                              static_cast<std::uint8_t>(60 + i % 40)});
  }
  // Six ended shots; 90,000 is also the id of the first live shot.
  s.ended_shots = {89'990, 89'991, 89'995, 89'996, 89'999, 90'000};
  for (std::uint32_t i = 0; i < 8; ++i) {
    s.missiles.push_back(NetMissile{91'000 + i, 7, static_cast<std::uint8_t>(4 + i), static_cast<std::uint8_t>(i),
                                    {1500.0f, -200.0f, 1800.0f}, {300.0f, 10.0f, -50.0f}, 2400});
  }
  for (std::uint32_t i = 0; i < 6; ++i) {
    s.vapours.push_back(NetVapour{static_cast<std::uint8_t>(5 + i), {900.0f, -250.0f, 2100.0f}, {1.0f, 0.0f, -1.0f},
                                  static_cast<std::uint16_t>(1000 * i), 25'000});
  }
  for (std::uint64_t i = 0; i < 20; ++i) s.events.push_back(event_of_tick(i));
  return s;
}

void BM_EncodeSnapshot(benchmark::State& state) {
  // The message is built once outside the loop, so only the encoding is timed.
  const ServerMessage message = full_match_snapshot();
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = encode_server_message(message);
    size = bytes.size();
    // DoNotOptimize keeps the encoded buffer from being optimised away.
    benchmark::DoNotOptimize(bytes);
  }
  // The message never changes, so the last iteration's size stands for every iteration.
  state.counters["bytes"] = static_cast<double>(size);
  // Iterations times bytes per encode lets the library report throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_EncodeSnapshot);

void BM_DecodeSnapshot(benchmark::State& state) {
  // The input is encoded once, so the loop times only the decoding.
  const std::vector<std::uint8_t> bytes = encode_server_message(full_match_snapshot());
  for (auto _ : state) {
    auto message = decode_server_message(bytes);
    // If a decode fails, the run is reported as an error rather than as a time.
    if (!message) state.SkipWithError("the snapshot did not decode");
    benchmark::DoNotOptimize(message);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeSnapshot);

}  // namespace

// This supplies main, which runs each benchmark registered above.
BENCHMARK_MAIN();
