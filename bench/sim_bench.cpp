// The flight part of the ship control phase for a full match of 32 ships: each ship's flight
// definition adjusted for its engines, capital engines and rotary gun, one flight step, and the
// black hole's pull. The step runs at 60 Hz on the server beside everything else, so this must
// stay well under 10 µs and must not touch the heap. Also the wreck posed at the start of a step,
// and the obstacle collision phase for a ship wedged between five of the wreck's capsules. And the
// AI pilots: the server asks every bot for its input each tick before stepping, 16 bots in a full
// bot match, which must stay under 20 µs together.
//
// The projectile phase (steering, motion, the rewound hit scan and its damage) of the "fleet"
// world of sim_fixtures.hpp: 1,500 projectiles against 4 capitals of 30 parts and 24 small ships,
// a wreck and 6 pylons, within 0.4 ms of the step and without touching the heap; and the same
// for the "dogfight16" world.
//
// The whole world step on both worlds, their small ships firing and weaving: the p99 of single
// steps must stay under 0.25 ms for "dogfight16" and 1 ms for "fleet" on one core, and a steady
// step must not touch the heap.
//
// The client's own-ship prediction when a snapshot arrives: 120 unacknowledged samples (two
// seconds of frames, the most the history keeps) replayed on the server's state of a fighter
// inside a black hole's pull, within 30 µs, once per snapshot on the client's frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/alloc_counter.hpp"
#include "hv_net/prediction.hpp"
#include "hv_sim/world/ai_pilot.hpp"
#include "bench/sim_fixtures.hpp"
#include "hv_sim/world/step.hpp"
#include "hv_sim/world/collisions.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/gravity.hpp"
#include "hv_sim/world/projectiles.hpp"
#include "hv_sim/world/world.hpp"

namespace {

using hv::bench::allocation_count;
using namespace hv::sim;

WeaponDef plain_weapon(const char* id) {
  WeaponDef w;
  w.id = id;
  return w;
}

WeaponDef rotary_weapon(const char* id, double spin_up_s, double spin_turn_scale) {
  WeaponDef w = plain_weapon(id);
  w.spin_up_s = spin_up_s;
  w.spin_turn_scale = spin_turn_scale;
  return w;
}

ShipDef bench_fighter() {
  ShipDef s;
  s.id = "kestrel";
  s.ship_class = ShipClass::fighter;
  s.max_speed = 120.0;
  s.boost_speed = 210.0;
  s.boost_duration_s = 2.5;
  s.boost_cooldown_s = 6.0;
  s.boost_acceleration = 85.0;
  s.boost_turn_scale = 0.6;
  s.drift_turn_scale = 1.35;
  s.drift_min_speed = 40.0;
  s.drift_alignment_s = 2.2;
  s.drift_drag = 18.5;
  s.drift_speed_floor = 30.0;
  s.slow_turn_scale = 1.1;
  s.acceleration = 42.0;
  s.brake_decel = 55.0;
  s.pitch_rate_dps = 95.0;
  s.yaw_rate_dps = 70.0;
  s.roll_rate_dps = 160.0;
  s.angular_response_s = 0.18;
  s.angular_accel_dps2 = 420.0;
  s.alignment_time_s = 0.9;
  s.hardpoints = {{"pulse_cannon", {-2.4, -0.3, -3.2}}, {"pulse_cannon", {2.4, -0.3, -3.2}}};
  return s;
}

// 30 fighters (some with a rotary gun) and 2 capital ships, spread around a black hole, with a
// ring-and-capsule wreck in orbit.
SimWorld bench_world() {
  SimWorld world;
  const ShipDef fighter = bench_fighter();
  ShipDef gunship = fighter;
  gunship.id = "gunship";
  gunship.hardpoints = {{"pulse_cannon", {}}, {"rotary_cannon", {}}};
  ShipDef capital = fighter;
  capital.id = "carrier";
  capital.ship_class = ShipClass::capital;
  capital.capital.emplace();
  capital.capital->engine_loss = 0.2;
  for (int k = 0; k < 12; ++k) {
    PartDef part;
    part.id = "part_" + std::to_string(k);
    part.kind = k % 3 == 0 ? PartKind::engine : PartKind::turret;
    part.hp = 400.0;
    capital.capital->parts.push_back(part);
  }
  world.defs.ships = {{fighter.id, fighter}, {gunship.id, gunship}, {capital.id, capital}};
  world.defs.weapons["pulse_cannon"] = plain_weapon("pulse_cannon");
  world.defs.weapons["rotary_cannon"] = rotary_weapon("rotary_cannon", 0.8, 0.6);
  world.black_hole.emplace();
  world.black_hole->position = {0.0, 0.0, -600.0};
  world.wreck.emplace();
  world.wreck->solids.push_back(WreckSolid{WreckSolid::Capsule{{-200.0, 0.0, 0.0}, {200.0, 0.0, 0.0}, 30.0}});
  for (int k = 0; k < 4; ++k) {
    world.wreck->solids.push_back(
        WreckSolid{WreckSolid::Ring{{-150.0 + 100.0 * k, 0.0, 0.0}, {1.0, 0.0, 0.0}, 45.0, 6.0, 24}});
  }

  for (int i = 0; i < 32; ++i) {
    const ShipDef& def = i >= 30 ? capital : (i % 4 == 0 ? gunship : fighter);
    ShipState ship;
    ship.class_name = def.id;
    ship.alive = true;
    ship.motion.position = {30.0 * i, 5.0 * (i % 7), 25.0 * (i % 5)};
    ship.motion.orientation = quat_from_axis_angle({0.0, 1.0, 0.0}, 0.19 * i);
    ship.motion.velocity = vscale(ship_forward_vector(ship.motion), def.max_speed);
    ship.motion.boost_left_s = def.boost_duration_s;
    ship.power_engines = static_cast<uint8_t>(i % 5);
    ship.gun_spin = 0.5;
    if (def.capital) {
      ship.capital = build_capital_part_state(*def.capital);
      ship.capital->part_hp[3] = 0.0;
    }
    world.ships.push_back(std::move(ship));
  }
  return world;
}

void BM_FlightStep32Ships(benchmark::State& state) {
  SimWorld world = bench_world();
  ControlInput inputs[32];
  for (int i = 0; i < 32; ++i) {
    inputs[i] = ControlInput{.pitch = 0.1 * (i % 7) - 0.3,
                             .yaw = 0.05 * (i % 11) - 0.25,
                             .roll = (i % 3) - 1.0,
                             .throttle = 0.5 + 0.05 * (i % 10),
                             .boost = i % 6 == 0,
                             .drift = i % 9 == 0};
  }
  constexpr double dt = 1.0 / 60.0;
  const size_t allocations_before = allocation_count();
  for (auto _ : state) {
    for (size_t i = 0; i < world.ships.size(); ++i) {
      ShipState& ship = world.ships[i];
      const ShipDef& def = ship_def_of(world, ship);
      integrate_ship_flight(ship.motion, effective_flight_def(def, ship, world.defs.weapons), inputs[i], dt);
      pull_ship_toward_black_hole(world.black_hole, def, ship.motion, dt);
    }
    benchmark::DoNotOptimize(world.ships.data());
    benchmark::ClobberMemory();
  }
  const size_t allocations = allocation_count() - allocations_before;
  state.counters["allocs_per_step"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
  if (allocations != 0) state.SkipWithError("the flight step allocated");
}
BENCHMARK(BM_FlightStep32Ships);

void BM_PoseWreck(benchmark::State& state) {
  SimWorld world = bench_world();
  pose_world_wreck(world);  // the list's storage is kept from step to step
  const size_t allocations_before = allocation_count();
  for (auto _ : state) {
    world.time_s += 1.0 / 60.0;
    pose_world_wreck(world);
    benchmark::DoNotOptimize(world.wreck_capsules.data());
  }
  const size_t allocations = allocation_count() - allocations_before;
  state.counters["capsules"] = benchmark::Counter(static_cast<double>(world.wreck_capsules.size()));
  if (allocations != 0) state.SkipWithError("posing the wreck allocated");
}
BENCHMARK(BM_PoseWreck);

// A fighter with a two-capsule collision shape (fuselage and wings), slightly rolled and pitched,
// whose flight took it into the middle of five wreck beams running along its nose: each beam's
// nearest point lies in the plane of the ship's centre, 4.5 m out, inside the wings' reach. No push
// in that plane frees it, so the phase runs its whole search: the four passes, then every single,
// pair and triple of the five contacts solved and refined on the capsule shape.
void BM_ObstacleCollisionsWedgedShip(benchmark::State& state) {
  SimWorld world;
  ShipDef def = bench_fighter();
  def.hit_radius_m = 6.5;
  def.length_m = 12.5;
  def.max_shield = 180.0;
  def.max_hull = 140.0;
  def.collision_capsules = {{{0.0, 0.0, -5.5}, {0.0, 0.0, 5.0}, 1.4}, {{-4.75, -0.2, 1.0}, {4.75, -0.2, 1.0}, 0.6}};
  world.defs.ships = {{def.id, def}};
  for (int k = 0; k < 5; ++k) {
    const double angle = 0.4 * k * 3.141592653589793;
    const double x = 7.0 * std::cos(angle);
    const double y = 7.0 * std::sin(angle);
    world.wreck_capsules.push_back({{x, y, -40.0}, {x, y, 40.0}, 2.5});
  }
  ShipState ship;
  ship.class_name = def.id;
  ship.alive = true;
  ship.shield = def.max_shield;
  ship.shield_rear = def.max_shield / 2.0;
  ship.hull = def.max_hull;
  ship.collision_cooldown_s = 1.0;  // struck moments ago: the impacts bounce without damage
  ship.motion.orientation = quat_normalize(quat_mul(quat_from_axis_angle({0.0, 0.0, 1.0}, 0.05),
                                                    quat_from_axis_angle({1.0, 0.0, 0.0}, 0.03)));
  ship.motion.velocity = {0.0, 0.0, -120.0};
  world.ships.push_back(ship);
  const ShipMotion wedged = ship.motion;
  const Vec3 step_start[] = {{0.0, 0.0, 2.0}};  // where the ship began the step: 2 m behind
  std::vector<StepEvent> events;
  events.reserve(16);

  // The first call sizes the phase's reusable buffers.
  step_obstacle_collisions(world, 1.0 / 60.0, step_start, events);
  const bool moved = world.ships[0].motion.position != wedged.position;
  const size_t allocations_before = allocation_count();
  for (auto _ : state) {
    world.ships[0].motion = wedged;
    events.clear();
    step_obstacle_collisions(world, 1.0 / 60.0, step_start, events);
    benchmark::DoNotOptimize(world.ships[0].motion);
  }
  const size_t allocations = allocation_count() - allocations_before;
  state.counters["allocs_per_step"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
  if (!moved) state.SkipWithError("the ship was not wedged");
  if (allocations != 0) state.SkipWithError("the obstacle phase allocated");
}
BENCHMARK(BM_ObstacleCollisionsWedgedShip)->Unit(benchmark::kMicrosecond);

// 16 bots in eight pairs, each pair circling and weaving around its own point and each bot chasing
// its partner, at the five skill levels from trainee to ace; every fourth bot has a missile on its
// tail for part of the loop. The flights are laid down beforehand for a 10 s loop, so the timed part
// is the pilots alone; every pilot has flown the loop once, so its target history is at full length.
void BM_BotControlInputs16(benchmark::State& state) {
  constexpr int kBots = 16;
  constexpr int kTicks = 600;
  struct Level {
    double reaction_s, aim_noise_deg, turn_cap, fire_cone_deg, throttle, accel_lead, bank;
    bool missile_break_off;
  };
  const Level levels[] = {{0.9, 9.0, 0.35, 6.0, 0.6, 0.0, 0.0, false},
                          {0.55, 5.0, 0.5, 4.0, 0.8, 0.3, 0.2, false},
                          {0.3, 2.5, 0.7, 3.0, 0.9, 0.6, 0.5, false},
                          {0.18, 1.2, 0.85, 2.5, 1.0, 0.85, 0.8, true},
                          {0.1, 0.5, 1.0, 2.0, 1.0, 1.0, 1.0, true}};
  std::vector<BotPilot> pilots;
  for (int b = 0; b < kBots; ++b) {
    const Level& l = levels[b % 5];
    Skill skill;
    skill.reaction_s = l.reaction_s;
    skill.aim_noise_deg = l.aim_noise_deg;
    skill.turn_cap = l.turn_cap;
    skill.fire_cone_deg = l.fire_cone_deg;
    skill.throttle = l.throttle;
    skill.accel_lead = l.accel_lead;
    skill.bank = l.bank;
    skill.missile_break_off = l.missile_break_off;
    pilots.push_back(make_bot_pilot(skill, 100 + b));
  }

  std::vector<ShipMotion> flights(kBots * kTicks);
  for (int b = 0; b < kBots; ++b) {
    const double centre_x = 400.0 * (b / 2 % 4) - 600.0;
    const double phase = 1.3 * b;
    const double radius = 180.0 + 40.0 * (b % 3);
    for (int i = 0; i < kTicks; ++i) {
      const double w = 6.283185307179586 / 10.0;  // once round per loop
      const double t = i / 60.0;
      ShipMotion& m = flights[b * kTicks + i];
      m.position = {centre_x + radius * std::cos(w * t + phase), 60.0 * std::sin(2.0 * w * t + phase),
                    radius * std::sin(w * t + phase)};
      m.velocity = {-radius * w * std::sin(w * t + phase), 120.0 * w * std::cos(2.0 * w * t + phase),
                    radius * w * std::cos(w * t + phase)};
      m.orientation = quat_from_axis_angle({0.0, 1.0, 0.0}, std::atan2(-m.velocity[0], -m.velocity[2]));
      m.angular_velocity = {0.0, -w, 0.0};
      m.boost_left_s = 2.0;
    }
  }

  std::vector<ControlInput> inputs(kBots);
  int tick = 0;
  auto one_tick = [&] {
    for (int b = 0; b < kBots; ++b) {
      BotPilot& pilot = pilots[b];
      const ShipMotion& own = flights[b * kTicks + tick];
      const ShipMotion& target = flights[(b ^ 1) * kTicks + tick];
      pilot.incoming_missile.reset();
      if (b % 4 == 0 && tick % 200 > 120) {
        pilot.incoming_missile = vadd(own.position, {0.0, 30.0, 2.5 * (200 - tick % 200)});
      }
      pilot.target_shield_fraction = 0.1 * (tick % 10);
      pilot.missile_min_lock_range_m = 150.0;
      pilot.missiles_left = 4;
      pilot.chaff_left = 3;
      inputs[b] = bot_control_input(pilot, own, target.position, target.velocity, 900.0, kBotGunRangeM,
                                    kBotLeashRadiusM);
    }
    tick = tick + 1 == kTicks ? 0 : tick + 1;
  };
  for (int i = 0; i < kTicks; ++i) one_tick();

  int firing = 0;
  const size_t allocations_before = allocation_count();
  for (auto _ : state) {
    one_tick();
    benchmark::DoNotOptimize(inputs.data());
    benchmark::ClobberMemory();
    firing += inputs[0].fire;
  }
  const size_t allocations = allocation_count() - allocations_before;
  state.counters["allocs_per_tick"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
  benchmark::DoNotOptimize(firing);
  if (allocations != 0) state.SkipWithError("the bots allocated");
}
BENCHMARK(BM_BotControlInputs16)->Unit(benchmark::kMicrosecond);

// One projectile phase over the world `build` makes. Every iteration starts from the same ships and
// projectiles (restored outside the timing), so each measures the same shots meeting the same
// ships; the phase's buffers were sized by one call before the loop.
void BM_ProjectilePhase(benchmark::State& state,
                        std::expected<SimWorld, std::string> (*build)(const std::filesystem::path&)) {
  auto built = build(HV_DATA_DIR);
  if (!built) {
    state.SkipWithError(built.error().c_str());
    return;
  }
  SimWorld world = std::move(*built);
  const std::vector<ShipState> ships = world.ships;
  const std::vector<Projectile> projectiles = world.projectiles;
  std::vector<StepEvent> events;
  events.reserve(4096);
  step_projectiles(world, hv::bench::kFixtureDt, events);

  size_t allocations = 0;
  size_t consumed = 0;
  size_t hits = 0;
  size_t detonations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    world.ships = ships;
    world.projectiles = projectiles;
    events.clear();
    state.ResumeTiming();
    const size_t before = allocation_count();
    step_projectiles(world, hv::bench::kFixtureDt, events);
    allocations += allocation_count() - before;
    benchmark::DoNotOptimize(world.projectiles.data());
    consumed = projectiles.size() - world.projectiles.size();
  }
  for (const StepEvent& e : events) {
    hits += std::holds_alternative<HitEvent>(e) ? 1 : 0;
    detonations += std::holds_alternative<DetonationEvent>(e) ? 1 : 0;
  }
  state.counters["projectiles"] = benchmark::Counter(static_cast<double>(projectiles.size()));
  state.counters["consumed"] = benchmark::Counter(static_cast<double>(consumed));
  state.counters["hit_events"] = benchmark::Counter(static_cast<double>(hits));
  state.counters["detonations"] = benchmark::Counter(static_cast<double>(detonations));
  state.counters["allocs_per_step"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
  if (allocations != 0) state.SkipWithError("the projectile phase allocated");
}
BENCHMARK_CAPTURE(BM_ProjectilePhase, fleet, &hv::bench::fleet_world)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ProjectilePhase, dogfight16, &hv::bench::dogfight16_world)->Unit(benchmark::kMicrosecond);

// Steps in runs of 60 (1 s of play, while most of the fixture's shots are still in flight) from the fixture's state, the world put back between runs
// outside the timing. Each step is timed alone so that the percentiles are those of single steps;
// allocations are counted after the first 10 steps of a run, once the lists have grown.
void BM_StepWorld(benchmark::State& state,
                  std::expected<SimWorld, std::string> (*build)(const std::filesystem::path&)) {
  auto built = build(HV_DATA_DIR);
  if (!built) {
    state.SkipWithError(built.error().c_str());
    return;
  }
  const SimWorld start = std::move(*built);
  SimWorld world = start;
  std::vector<ControlInput> inputs(world.ships.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (ship_def_of(world, world.ships[i]).capital) continue;
    inputs[i].throttle = 1.0;
    inputs[i].fire = true;
    inputs[i].alternate_fire = i % 2 == 1;
  }
  std::vector<StepEvent> events;
  constexpr int kRun = 60;
  constexpr int kWarm = 10;
  std::vector<double> times;
  times.reserve(1 << 16);
  size_t allocations = 0;
  size_t counted_steps = 0;
  size_t event_count = 0;
  int k = 0;
  for (auto _ : state) {
    if (k == kRun) {
      world = start;
      k = 0;
    }
    // A slow weave, so that the guns sweep across their targets.
    for (size_t i = 0; i < inputs.size(); ++i) {
      inputs[i].yaw = 0.4 * std::sin(0.05 * k + static_cast<double>(i));
      inputs[i].pitch = 0.3 * std::cos(0.04 * k + static_cast<double>(i));
    }
    const size_t before = allocation_count();
    const auto t0 = std::chrono::steady_clock::now();
    step_world(world, hv::bench::kFixtureDt, inputs, events);
    const auto t1 = std::chrono::steady_clock::now();
    if (k >= kWarm) {
      allocations += allocation_count() - before;
      ++counted_steps;
    }
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(seconds);
    if (times.size() < times.capacity()) times.push_back(seconds);
    event_count += events.size();
    benchmark::DoNotOptimize(world.ships.data());
    ++k;
  }
  std::sort(times.begin(), times.end());
  const auto percentile = [&](double q) {
    return times.empty() ? 0.0 : times[std::min(times.size() - 1, static_cast<size_t>(q * times.size()))];
  };
  state.counters["p50_us"] = benchmark::Counter(1e6 * percentile(0.50));
  state.counters["p99_us"] = benchmark::Counter(1e6 * percentile(0.99));
  state.counters["events_per_step"] =
      benchmark::Counter(static_cast<double>(event_count) / static_cast<double>(state.iterations()));
  state.counters["projectiles"] = benchmark::Counter(static_cast<double>(world.projectiles.size()));
  state.counters["allocs_per_step"] = benchmark::Counter(
      counted_steps == 0 ? 0.0 : static_cast<double>(allocations) / static_cast<double>(counted_steps));
}
BENCHMARK_CAPTURE(BM_StepWorld, dogfight16, &hv::bench::dogfight16_world)
    ->UseManualTime()
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StepWorld, fleet, &hv::bench::fleet_world)
    ->UseManualTime()
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);

void BM_PredictionReplay120(benchmark::State& state) {
  hv::net::OwnShipPredictor predictor;
  predictor.ship_def = bench_fighter();
  predictor.black_hole.emplace();
  predictor.black_hole->position = {0.0, 0.0, -600.0};
  predictor.motion.position = {20.0, 0.0, -150.0};
  predictor.motion.velocity = {0.0, 0.0, -100.0};
  predictor.motion.boost_left_s = predictor.ship_def.boost_duration_s;
  const ShipMotion server = predictor.motion;
  constexpr double dt = 1.0 / 60.0;
  for (int k = 0; k < 120; ++k) {
    const ControlInput input{.pitch = 0.4 * std::sin(0.05 * k),
                             .yaw = -0.3,
                             .roll = 0.6 * std::cos(0.07 * k),
                             .throttle = 0.9,
                             .boost = k % 30 < 8,
                             .drift = k % 45 > 40};
    hv::net::record_input_sample(predictor, input, false, dt);
  }
  // Sample 0 was never sent, so each reconciliation keeps and replays all 120.
  for (auto _ : state) {
    hv::net::reconcile_prediction(predictor, server, 0, true, dt);
    benchmark::DoNotOptimize(predictor.motion);
  }
  if (predictor.history.size() != 120) state.SkipWithError("the replay did not keep 120 samples");
}
BENCHMARK(BM_PredictionReplay120)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
