// Determinism as a tested property: the same world and the same inputs, stepped twice through the
// flight model, the black hole, the wreck and the position history, give the same bits.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "hv_sim/tests/world/flight_support.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/gravity.hpp"
#include "hv_sim/world/position_history.hpp"

namespace hv::sim {
namespace world_determinism_test {
namespace {

using testing_support::motion_bits;

// Builds 32 ships, every eighth (i = 7, 15, 23, 31) the hauler capital and the rest fighters, each
// with its own position, facing, engine power and gun spin so their paths differ.
SimWorld busy_world() {
  SimWorld world;
  ShipDef def = testing_support::load_fighter_def();
  world.defs.ships[def.id] = def;
  ShipDef capital = def;
  capital.id = "hauler";
  capital.capital.emplace();
  capital.capital->engine_loss = 0.25;
  capital.capital->parts = {testing_support::part("drive", PartKind::engine, 10.0)};
  world.defs.ships[capital.id] = capital;
  world.defs.weapons["pulse_cannon"] = testing_support::rotary_weapon("pulse_cannon", 0.8, 0.7);
  world.black_hole.emplace();
  world.black_hole->position = {300.0, 50.0, -900.0};
  world.wreck.emplace();
  world.wreck->orbit_radius_m = 900.0;
  // After pose_world_wreck the world holds 12 wreck capsules, as the test checks.
  world.wreck->solids = {WreckSolid{WreckSolid::Ring{{0.0, 0.0, 0.0}, {0.3, 1.0, 0.2}, 80.0, 6.0, 12}}};
  // A fixed seed; every input draw advances rng_state, which world_bits compares.
  world.rng_state = 0x9E3779B97F4A7C15;
  for (int i = 0; i < 32; ++i) {
    const ShipDef& d = i % 8 == 7 ? capital : def;
    const Quat facing = quat_from_axis_angle({0.0, 1.0, 0.0}, 0.2 * i);
    ShipState ship = testing_support::flying_ship(d, {40.0 * i, 10.0 * (i % 5), -30.0 * i}, facing);
    ship.power_engines = static_cast<uint8_t>(i % 5);
    ship.gun_spin = (i % 3) * 0.5;
    // Capitals get part state so that run can zero their engine part at step 300.
    if (d.capital) ship.capital = build_capital_part_state(*d.capital);
    world.ships.push_back(ship);
  }
  return world;
}

// Inputs that change every step, drawn from the world's own generator.
ControlInput next_input(SimWorld& world) {
  ControlInput in;
  // Each ship draws six values per step in ship order, so the ships' order fixes every later
  // input.
  in.pitch = 2.0 * draw_uniform(world) - 1.0;
  in.yaw = 2.0 * draw_uniform(world) - 1.0;
  in.roll = 2.0 * draw_uniform(world) - 1.0;
  in.throttle = draw_uniform(world);
  in.boost = draw_uniform(world) < 0.2;
  in.drift = draw_uniform(world) < 0.15;
  return in;
}

void run(SimWorld& world, int steps, double dt) {
  for (int s = 0; s < steps; ++s) {
    // Checked each step, since the bits depend on the floating-point environment staying as
    // required.
    require_float_environment();
    pose_world_wreck(world);
    for (ShipState& ship : world.ships) {
      // Halfway through a 600-step run part 0 of every capital is zeroed, and effective_flight_def
      // sees the loss from then on.
      if (s == 300 && ship.capital) ship.capital->part_hp[0] = 0.0;
      const ControlInput in = next_input(world);
      const ShipDef& def = ship_def_of(world, ship);
      integrate_ship_flight(ship.motion, effective_flight_def(def, ship, world.defs.weapons), in, dt);
      pull_ship_toward_black_hole(world.black_hole, def, ship.motion, dt);
    }
    // Positions are recorded after every ship has moved, and only then does the clock advance.
    record_position_sample(world, dt);
    world.time_s += dt;
  }
}

std::vector<uint64_t> world_bits(const SimWorld& world) {
  // Comparing through bit_cast is exact: 0.0 and -0.0 differ and a NaN matches itself, which == on
  // doubles would not give.
  std::vector<uint64_t> out;
  for (const ShipState& ship : world.ships) {
    const auto m = motion_bits(ship.motion);
    out.insert(out.end(), m.begin(), m.end());
  }
  for (const PositionSample& sample : world.position_history) {
    out.push_back(std::bit_cast<uint64_t>(sample.time_s));
    for (const auto& p : sample.positions) {
      // A missing position is written as (-1, -1, -1).
      for (double c : p.value_or(Vec3{-1.0, -1.0, -1.0})) out.push_back(std::bit_cast<uint64_t>(c));
    }
  }
  for (const ObstacleCapsule& c : world.wreck_capsules) {
    for (double v : {c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2], c.radius_m}) {
      out.push_back(std::bit_cast<uint64_t>(v));
    }
  }
  out.push_back(world.rng_state);
  out.push_back(std::bit_cast<uint64_t>(world.time_s));
  return out;
}

TEST(Determinism, TheSameWorldAndInputsGiveTheSameBits) {
  const SimWorld start = busy_world();
  SimWorld first = start;
  SimWorld second = start;
  // 600 steps of 1/60 s is 10 s, past the step-300 engine loss.
  run(first, 600, 1.0 / 60.0);
  run(second, 600, 1.0 / 60.0);
  EXPECT_EQ(world_bits(first), world_bits(second));

  // The run went somewhere: ships moved, some drifted or boosted, and the wreck is posed.
  EXPECT_NE(world_bits(first), world_bits(start));
  EXPECT_EQ(first.wreck_capsules.size(), 12u);
  EXPECT_FALSE(first.position_history.empty());

  // Continuing from a copy mid-way matches continuing the original.
  SimWorld third = start;
  // 250 plus 350 steps make the same 600; the copy at step 250 carries rng_state and the history,
  // so both continuations must agree.
  run(third, 250, 1.0 / 60.0);
  SimWorld fourth = third;
  run(third, 350, 1.0 / 60.0);
  run(fourth, 350, 1.0 / 60.0);
  EXPECT_EQ(world_bits(third), world_bits(fourth));
}

}  // namespace
}  // namespace world_determinism_test
}  // namespace hv::sim
