// Reading a typical ship document: a carrier-class capital of about 10 KB, the largest kind the
// catalog loads at start-up and the one the editor reads back after every save. Building the
// definition tables of a full catalog (every document parsed, every offered part applied to its
// ship), and finding a loadout variant that was built before, as the step does for every ship it
// resolves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/alloc_counter.hpp"
#include "hv_json/record.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_sim/defs/ship.hpp"

namespace {

using hv::bench::allocation_count;

// Builds a carrier-class ShipDef field by field and returns the text that write_ship_def makes of
// it, so the reading benchmark parses exactly what the writer produces: four hull capsules, 24
// parts, six hull blocks, a turret, lance, ion, deck and launch.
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
    // Capsules step 150 m along z, each 140 m long: k=0 runs from -300 to -160 and k=3 from 150 to
    // 290.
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
  // The 24 parts cycle through the eight kinds, so each kind appears three times; masts fall at
  // k=6, 14 and 22, which is why the deck below gets three pads.
  for (int k = 0; k < 24; ++k) {
    PartDef p;
    p.id = "part_" + std::to_string(k);
    p.kind = kinds[k % 8];
    p.hp = 500.0 + 25.0 * k;
    p.offset_m = {-60.0 + 5.0 * k, 12.5, -300.0 + 25.0 * k};
    p.radius_m = 7.5;
    // Generators fall at k=4, 12 and 20.
    if (p.kind == PartKind::generator) p.feeds = {"F", "P"};
    // Every third part, eight in all, carries burst damage.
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
  // The capital rides in the ship's optional field; leaving it out would make this a plain ship
  // document.
  return write_ship_def(s);
}

void BM_ReadShipDocument(benchmark::State& state) {
  const std::string text = typical_ship_text();
  // One read before timing; a document that fails aborts the whole run instead of timing the
  // failing path.
  if (!hv::sim::read_ship_def_document(text)) {
    std::fprintf(stderr, "the benchmark document does not read\n");
    std::abort();
  }
  for (auto _ : state) {
    auto ship = hv::sim::read_ship_def_document(text);
    benchmark::DoNotOptimize(ship);
  }
  state.counters["doc_bytes"] = static_cast<double>(text.size());
  // The byte count lets the report show the read as a throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadShipDocument);

using namespace hv::sim;

// Every weapon shares these numbers; only the id and the name differ.
WeaponDef bench_weapon(std::string id) {
  WeaponDef w;
  w.id = std::move(id);
  w.name = "Bench " + w.id;
  w.damage = 12.0;
  w.shield_multiplier = 1.2;
  w.hull_multiplier = 0.9;
  w.projectile_speed = 900.0;
  w.lifetime_s = 1.2;
  w.fire_interval_s = 0.2;
  w.spread_deg = 0.5;
  return w;
}

ShipDef bench_small_ship(int k) {
  ShipDef s;
  s.id = "ship_" + std::to_string(k);
  s.name = "Bench ship " + std::to_string(k);
  // Odd k gives a corvette, even k a fighter.
  s.ship_class = k % 2 ? ShipClass::corvette : ShipClass::fighter;
  s.length_m = 12.0;
  s.max_speed = 140.0;
  s.boost_speed = 220.0;
  s.boost_duration_s = 2.5;
  s.boost_cooldown_s = 6.0;
  s.acceleration = 45.0;
  s.brake_decel = 55.0;
  s.pitch_rate_dps = 95.0;
  s.yaw_rate_dps = 72.0;
  s.roll_rate_dps = 165.0;
  s.angular_response_s = 0.18;
  s.alignment_time_s = 0.9;
  s.max_shield = 140.0;
  s.max_hull = 120.0;
  s.shield_regen_per_s = 12.0;
  s.shield_regen_delay_s = 3.0;
  s.hit_radius_m = 6.5;
  s.shield_radius_m = 8.0;
  s.hull_capsules = {{{0.0, 0.0, -5.0}, {0.0, 0.0, 5.0}, 1.4}, {{-4.5, 0.0, 1.0}, {4.5, 0.0, 1.0}, 0.6}};
  s.shield_capsules = {{{0.0, 0.0, -5.0}, {0.0, 0.0, 4.8}, 2.8}};
  s.hardpoints = {{"gun_0", {-2.0, 0.0, -3.0}}, {"gun_0", {2.0, 0.0, -3.0}}};
  s.eject = EjectDef{{0.0, 1.0, 0.2}, 35.0, 2.0, 0.3, std::nullopt};
  s.missiles = MissileRack{"missile_0", 2, {0.0, -1.0, 0.0}};
  s.chaff = ChaffDef{8, 3.0, 7.0, 60.0, {0.0, -0.5, 4.0}};
  // Six parts per slot, the stock part first.
  const char* slots[] = {"primary", "missile", "shield", "engine"};
  for (const char* slot : slots) {
    auto& list = s.slots[slot];
    list.push_back(std::string(slot) + "_0");
    // Part numbers 1 + (k + j) % 15 stay within 1..15, and the catalog builds 16 parts per slot
    // (0..15), so every name listed here exists. Example: k=14, j=1 gives 1 + 15 % 15 = part 1.
    for (int j = 1; j < 6; ++j) list.push_back(std::string(slot) + "_" + std::to_string(1 + (k + j) % 15));
  }
  return s;
}

ShipDef bench_capital(int k) {
  // The capital is read back from text instead of built again, so it takes the same path through
  // the parser as a shipped document; a failed read aborts.
  auto read = read_ship_def_document(typical_ship_text());
  if (!read) std::abort();
  ShipDef s = std::move(*read);
  s.id = "capital_" + std::to_string(k);
  // The capital is left without a mesh.
  s.mesh.reset();
  s.shield_radius_m = 400.0;
  s.max_shield = 2000.0;
  s.shield_regen_per_s = 20.0;
  // The primary slot from the typical text is dropped; the capital offers only shield and engine
  // choices, three of each.
  s.slots.clear();
  s.slots["shield"] = {"shield_0", "shield_1", "shield_2"};
  s.slots["engine"] = {"engine_0", "engine_1", "engine_2"};
  CapitalDef& c = *s.capital;
  const PartKind extra[] = {PartKind::vent, PartKind::tower, PartKind::turret, PartKind::engine};
  // Adds parts from the current count, 24, up to 60: 36 extras, kinds taken in turn by j % 4.
  for (int j = static_cast<int>(c.parts.size()); j < 60; ++j) {
    PartDef p;
    p.id = "extra_" + std::to_string(j);
    p.kind = extra[j % 4];
    p.hp = 400.0;
    p.offset_m = {-40.0 + j, 10.0, -250.0 + 8.0 * j};
    p.radius_m = 6.0;
    c.parts.push_back(std::move(p));
  }
  // Masts must match the pads.
  size_t masts = 0;
  for (const PartDef& p : c.parts) masts += p.kind == PartKind::mast;
  // No extra kind is a mast, so the count stays at the three from the typical text and the three
  // pads are kept; with more masts, new pads would be added at the given position.
  c.deck->pads.resize(masts, {0.0, -8.0, 60.0});
  // The launch timings are set here.
  c.launch->wake_s = 0.6;
  c.launch->integrate_s = 1.5;
  c.launch->rotate_s = 0.8;
  c.launch->arm_s = 0.6;
  return s;
}

// 12 ships (2 capitals of 60 parts), 40 weapons, 64 parts.
Catalog bench_catalog() {
  Catalog c;
  std::vector<WeaponDef> weapons;
  // 28 guns, 5 missiles, 3 bombs, 2 clouds, and the two weapons the capital names for its turret
  // and ion: 40 in all.
  for (int k = 0; k < 28; ++k) weapons.push_back(bench_weapon("gun_" + std::to_string(k)));
  for (int k = 0; k < 5; ++k) {
    WeaponDef w = bench_weapon("missile_" + std::to_string(k));
    w.guidance = Guidance{1.5, 2000.0, 80.0, 18.0, 45.0, 150.0};
    weapons.push_back(w);
  }
  for (int k = 0; k < 3; ++k) {
    WeaponDef w = bench_weapon("bomb_" + std::to_string(k));
    w.blast_radius_m = 40.0;
    weapons.push_back(w);
  }
  for (int k = 0; k < 2; ++k) {
    WeaponDef w = bench_weapon("cloud_" + std::to_string(k));
    w.vapour = Vapour{250.0, 12.0, 30.0};
    weapons.push_back(w);
  }
  weapons.push_back(bench_weapon("flak_battery"));
  weapons.push_back(bench_weapon("ion_pulse"));
  // Each weapon is stored as pretty JSON under a "weapons/" name.
  for (const WeaponDef& w : weapons) c.weapons.push_back({"weapons/" + w.id, hv::json::write_pretty(w)});

  // Sixteen entries, one per k; some names repeat.
  const char* rack[] = {"missile_0", "missile_1", "missile_2", "missile_3", "missile_4", "bomb_0", "bomb_1", "bomb_2",
                        "cloud_0",   "cloud_1",   "missile_1", "bomb_0",    "cloud_1",   "missile_2", "bomb_1", "missile_3"};
  // Four parts per k, one for each slot: 64 parts; part 0 of each slot carries no mods.
  for (int k = 0; k < 16; ++k) {
    LoadoutPart primary;
    primary.id = "primary_" + std::to_string(k);
    primary.name = "Guns " + std::to_string(k);
    primary.slot = LoadoutSlot::primary;
    primary.weapon = "gun_" + std::to_string(k);
    // Pitch values rise by 0.01 per k, e.g. 0.95 at k=5.
    if (k > 0) primary.mods["pitch_rate_dps"] = Mod{std::nullopt, 0.9 + 0.01 * k};
    LoadoutPart missile;
    missile.id = "missile_" + std::to_string(k);
    missile.name = "Rack " + std::to_string(k);
    missile.slot = LoadoutSlot::missile;
    missile.weapon = rack[k];
    // Part 0 of the missile slot holds 2 missiles; the others hold 4.
    missile.count = k == 0 ? 2 : 4;
    LoadoutPart shield;
    shield.id = "shield_" + std::to_string(k);
    shield.name = "Cell " + std::to_string(k);
    shield.slot = LoadoutSlot::shield;
    if (k > 0) {
      shield.mods["max_shield"] = Mod{std::nullopt, 0.8 + 0.04 * k};
      shield.mods["shield_regen_per_s"] = Mod{std::nullopt, 1.4 - 0.03 * k};
    }
    LoadoutPart engine;
    engine.id = "engine_" + std::to_string(k);
    engine.name = "Drive " + std::to_string(k);
    engine.slot = LoadoutSlot::engine;
    if (k > 0) {
      engine.mods["max_speed"] = Mod{std::nullopt, 0.9 + 0.015 * k};
      engine.mods["acceleration"] = Mod{std::nullopt, 1.1};
      engine.mods["boost_speed"] = Mod{std::nullopt, 1.05};
    }
    // Each part is stored as pretty JSON under a "parts/" name.
    for (const LoadoutPart* p : {&primary, &missile, &shield, &engine}) {
      c.parts.push_back({"parts/" + p->id, hv::json::write_pretty(*p)});
    }
  }
  for (int k = 0; k < 10; ++k) {
    const ShipDef s = bench_small_ship(k);
    c.ships.push_back({"ships/" + s.id, write_ship_def(s)});
  }
  // 10 small ships and 2 capitals: 12 ships.
  for (int k = 0; k < 2; ++k) {
    const ShipDef s = bench_capital(k);
    c.ships.push_back({"ships/" + s.id, write_ship_def(s)});
  }
  auto by_name = [](const CatalogEntry& a, const CatalogEntry& b) { return a.name < b.name; };
  // Every list ends up in name order, e.g. "ships/capital_0" before "ships/ship_0".
  std::sort(c.ships.begin(), c.ships.end(), by_name);
  std::sort(c.weapons.begin(), c.weapons.end(), by_name);
  std::sort(c.parts.begin(), c.parts.end(), by_name);
  return c;
}

void BM_WorldFromCatalog(benchmark::State& state) {
  const Catalog catalog = bench_catalog();
  // The catalog is built once before timing so that a catalog that fails is reported and stops the
  // run instead of being timed.
  if (auto t = world_from_catalog(catalog); !t) {
    std::fprintf(stderr, "the benchmark catalog does not build: %s\n", t.error().c_str());
    std::abort();
  }
  for (auto _ : state) {
    auto tables = world_from_catalog(catalog);
    benchmark::DoNotOptimize(tables);
  }
  // The counters give the size of the catalog behind the timing.
  state.counters["ships"] = static_cast<double>(catalog.ships.size());
  state.counters["weapons"] = static_cast<double>(catalog.weapons.size());
  state.counters["parts"] = static_cast<double>(catalog.parts.size());
}
BENCHMARK(BM_WorldFromCatalog)->Unit(benchmark::kMillisecond);

// A pilot's loadout is resolved every time the step looks a ship up: once built, a variant must
// be found without building or allocating anything. The game's own catalog and class names, each
// shipped class that offers parts flown with a loadout of its own: "interceptor+1.1.1.1" is too
// long for a short string, so a key copied out would show up here.
void BM_ShipDefForClassHit(benchmark::State& state) {
  // The shipped catalog with no mods folder.
  auto catalog = load_catalog(HV_DATA_DIR, std::nullopt);
  if (!catalog) {
    std::fprintf(stderr, "the game's catalog does not load: %s\n", catalog.error().c_str());
    std::abort();
  }
  auto built = world_from_catalog(*catalog);
  if (!built) std::abort();
  DefinitionTables tables = std::move(*built);
  struct Ask {
    std::string class_name;
    LoadoutChoice choice;
  };
  std::vector<Ask> asks;
  // Each ask picks the last part of every slot; a slot the ship lacks gives 0, and a choice that
  // is stock is left out, so each ask needs a variant of its own.
  for (const auto& [id, ship] : tables.ships) {
    // The last part of every slot the ship offers.
    const auto last = [&](const char* slot) -> uint8_t {
      const auto list = ship.slots.find(slot);
      return list == ship.slots.end() ? 0 : static_cast<uint8_t>(list->second.size() - 1);
    };
    const LoadoutChoice choice{last("primary"), last("missile"), last("shield"), last("engine")};
    if (!choice.is_stock()) asks.push_back({id, choice});
  }
  // Every variant is built once here, outside the timing, so the loop measures only the lookup of
  // a variant already built; a failure aborts.
  for (const Ask& ask : asks) {
    if (auto key = ship_def_for_class(tables, ask.class_name, ask.choice); !key) {
      std::fprintf(stderr, "%s\n", key.error().c_str());
      std::abort();
    }
  }
  size_t next = 0;
  // Allocations are counted over the whole timed loop, then divided by the iteration count.
  const uint64_t before = allocation_count();
  for (auto _ : state) {
    const Ask& ask = asks[next];
    // Walks the asks in a ring, wrapping to 0 after the last, so every class is looked up in turn.
    next = next + 1 == asks.size() ? 0 : next + 1;
    auto key = ship_def_for_class(tables, ask.class_name, ask.choice);
    benchmark::DoNotOptimize(key);
  }
  const uint64_t allocations = allocation_count() - before;
  state.counters["allocs_per_iter"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() > 0 ? state.iterations() : 1);
  state.counters["classes"] = static_cast<double>(asks.size());
  // Ships in the tables, against the number of classes asked.
  state.counters["table_ships"] = static_cast<double>(tables.ships.size());
}
BENCHMARK(BM_ShipDefForClassHit);

}  // namespace

// Supplies main for the benchmarks registered in this file.
BENCHMARK_MAIN();
