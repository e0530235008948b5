// Reading a typical ship document: a carrier-class capital of about 10 KB, the largest kind the
// catalog loads at start-up and the one the editor reads back after every save.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hv_sim/ship.hpp"

namespace {

std::string typical_ship_text() {
  using namespace hv::sim;
  ShipDef s;
  s.id = "bench_carrier";
  s.name = "Bench Carrier";
  s.ship_class = ShipClass::capital;
  s.length_m = 640.0;
  s.max_speed = 38.0;
  s.boost_speed = 52.0;
  s.boost_duration_s = 4.0;
  s.boost_cooldown_s = 30.0;
  s.boost_alignment_time_s = 6.5;
  s.acceleration = 3.5;
  s.brake_decel = 4.0;
  s.pitch_rate_dps = 4.5;
  s.yaw_rate_dps = 5.0;
  s.roll_rate_dps = 3.0;
  s.angular_response_s = 2.5;
  s.alignment_time_s = 8.0;
  s.max_hull = 24000.0;
  s.hit_radius_m = 330.0;
  s.mesh = "bench_carrier_hull";
  s.slots["primary"] = {"stock_guns"};
  for (int k = 0; k < 4; ++k) {
    s.hull_capsules.push_back({{0.0, 0.0, -300.0 + 150.0 * k}, {0.0, 0.0, -160.0 + 150.0 * k}, 40.5});
  }
  CapitalDef c;
  c.facing_shield = 6000.0;
  c.facing_regen_per_s = 45.0;
  c.facing_regen_delay_s = 8.0;
  c.engine_loss = 0.2;
  c.part_hull_share = 0.35;
  const PartKind kinds[] = {PartKind::bridge, PartKind::engine, PartKind::turret, PartKind::lance,
                            PartKind::generator, PartKind::ion, PartKind::mast, PartKind::tank};
  for (int k = 0; k < 24; ++k) {
    PartDef p;
    p.id = "part_" + std::to_string(k);
    p.kind = kinds[k % 8];
    p.hp = 500.0 + 25.0 * k;
    p.offset_m = {-60.0 + 5.0 * k, 12.5, -300.0 + 25.0 * k};
    p.radius_m = 7.5;
    if (p.kind == PartKind::generator) p.feeds = {"F", "P"};
    if (k % 3 == 0) p.burst_damage = 220.5;
    c.parts.push_back(std::move(p));
  }
  for (int k = 0; k < 6; ++k) {
    c.hull_blocks.push_back({{-320.0 + 100.0 * k, -220.0 + 100.0 * k}, 40.0, {}, {-30.0, 30.0}});
  }
  c.turret = TurretDef{"flak_battery", 1400.0, 2.5, 25.0, 12.0};
  c.lance = LanceDef{12.0, 2600.0, 2.5, 18.0, 900.0, 1.2, 6.0};
  c.ion = IonDef{"ion_pulse", 35.0, 1800.0, 1.5, 12.0, 3};
  DeckDef d;
  d.lane_start_m = {0.0, -12.0, 900.0};
  d.pads = {{-60.0, -8.0, 40.0}, {60.0, -8.0, 40.0}, {-60.0, -8.0, 90.0}};
  d.hold_s = 1.5;
  d.autoland_s = 4.0;
  d.tanks_to_break = 3;
  c.deck = d;
  LaunchDef l;
  l.lanes = {{-24.0, -6.0, -150.0, -90.0, -10.0}, {24.0, -6.0, -150.0, -90.0, {}}};
  l.exit_speed = 90.0;
  c.launch = l;
  s.capital = std::move(c);
  return write_ship_def(s);
}

void BM_ReadShipDocument(benchmark::State& state) {
  const std::string text = typical_ship_text();
  if (!hv::sim::read_ship_def_document(text)) {
    std::fprintf(stderr, "the benchmark document does not read\n");
    std::abort();
  }
  for (auto _ : state) {
    auto ship = hv::sim::read_ship_def_document(text);
    benchmark::DoNotOptimize(ship);
  }
  state.counters["doc_bytes"] = static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadShipDocument);

}  // namespace

BENCHMARK_MAIN();
