// One fixed run of the simulation kernel against a hash committed with the code: ten thousand steps
// of ships of every class flying under changing input through the black hole's pull, beside the
// orbiting wreck, with the position history kept.
//
// Two runs inside one program agree however the program was compiled, so only a value written down
// catches a build that computes differently: a*b+c contracted into a fused multiply-add, fast-math,
// another rounding of a library function. Server and clients must reach the same bits from the same
// inputs, so every build of the game must reach this value.
//
// When a change to the kernel moves the result on purpose, the new value is the one this test
// prints, taken from the release build and then confirmed by the debug and sanitizer builds.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "hv_sim/tests/world/flight_support.hpp"
#include "hv_sim/tests/world/world_hash.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/gravity.hpp"
#include "hv_sim/world/position_history.hpp"

namespace hv::sim {
namespace world_golden_run_test {
namespace {

constexpr uint64_t kGoldenHash = 0x72A41AF7595E9B8C;
constexpr int kSteps = 10000;
constexpr double kDt = 1.0 / 60.0;

ShipDef fixture_ship(const char* file) {
  std::ifstream in(std::string(HV_TEST_FIXTURES) + "/ships/" + file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto def = read_ship_def_document(text.str());
  if (!def) {
    ADD_FAILURE() << file << ": " << def.error();
    return {};
  }
  return *def;
}

// Three ships of each class, most of them within the black hole's reach, capitals with their parts.
SimWorld golden_world() {
  SimWorld world;
  const char* files[] = {"fighter.json", "corvette.json", "frigate.json", "carrier.json"};
  std::vector<std::string> classes;
  for (const char* file : files) {
    ShipDef def = fixture_ship(file);
    classes.push_back(def.id);
    world.defs.ships[def.id] = def;
  }
  // The fighter's guns spin up, which slows its turning.
  world.defs.weapons["pulse_cannon"] = testing_support::rotary_weapon("pulse_cannon", 0.8, 0.7);
  world.black_hole.emplace();
  world.black_hole->position = {150.0, -40.0, -300.0};
  world.wreck.emplace();
  world.wreck->orbit_centre = {0.0, 100.0, 0.0};
  world.wreck->orbit_radius_m = 1200.0;
  world.wreck->period_s = 120.0;
  world.wreck->phase_deg = 33.0;
  world.wreck->solids = {WreckSolid{WreckSolid::Ring{{10.0, 0.0, -5.0}, {0.3, 1.0, 0.2}, 80.0, 6.0, 12}},
                         WreckSolid{WreckSolid::Capsule{{-250.0, 0.0, 0.0}, {250.0, 10.0, 0.0}, 35.0}}};
  world.rng_state = 0x2545F4914F6CDD1D;
  for (int i = 0; i < 12; ++i) {
    const ShipDef& def = world.defs.ships.at(classes[static_cast<size_t>(i % 4)]);
    const double angle = 0.52 * i;
    const Vec3 position = {150.0 + 700.0 * std::cos(angle), -40.0 + 30.0 * (i % 5), -300.0 + 700.0 * std::sin(angle)};
    const Quat facing = quat_from_axis_angle({0.0, 1.0, 0.0}, 0.9 * i);
    ShipState ship = testing_support::flying_ship(def, position, facing);
    ship.power_engines = static_cast<uint8_t>(i % 5);
    ship.gun_spin = (i % 3) * 0.4;
    if (def.capital) ship.capital = build_capital_part_state(*def.capital);
    world.ships.push_back(ship);
  }
  return world;
}

ControlInput next_input(SimWorld& world) {
  ControlInput in;
  in.pitch = 2.0 * draw_uniform(world) - 1.0;
  in.yaw = 2.0 * draw_uniform(world) - 1.0;
  in.roll = 2.0 * draw_uniform(world) - 1.0;
  in.throttle = draw_uniform(world);
  in.boost = draw_uniform(world) < 0.2;
  in.drift = draw_uniform(world) < 0.15;
  return in;
}

// Every double of the state as its bits, field by field.
void add_state(testing_support::WorldHash& h, const SimWorld& world) {
  for (const ShipState& ship : world.ships) {
    for (uint64_t word : testing_support::motion_bits(ship.motion)) h.add(word);
    if (ship.capital) {
      for (double hp : ship.capital->part_hp) h.add(hp);
    }
  }
  h.add(uint64_t{world.position_history.size()});
  for (const PositionSample& sample : world.position_history) {
    h.add(sample.time_s);
    for (const auto& p : sample.positions) {
      h.add(uint64_t{p.has_value()});
      if (p) {
        for (double c : *p) h.add(c);
      }
    }
  }
  for (const ObstacleCapsule& c : world.wreck_capsules) {
    for (double v : {c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2], c.radius_m}) h.add(v);
  }
  h.add(world.rng_state);
  h.add(world.time_s);
}

TEST(GoldenRun, TenThousandStepsGiveTheCommittedHash) {
  SimWorld world = golden_world();
  testing_support::WorldHash hash;
  int pulled = 0;  // ship steps that the black hole's pull changed
  for (int s = 0; s < kSteps; ++s) {
    require_float_environment();
    pose_world_wreck(world);
    for (ShipState& ship : world.ships) {
      // Capitals lose an engine a third of the way in.
      if (s == kSteps / 3 && ship.capital) ship.capital->part_hp[1] = 0.0;
      const ControlInput in = next_input(world);
      const ShipDef& def = ship_def_of(world, ship);
      integrate_ship_flight(ship.motion, effective_flight_def(def, ship, world.defs.weapons), in, kDt);
      const Vec3 before = ship.motion.velocity;
      pull_ship_toward_black_hole(world.black_hole, def, ship.motion, kDt);
      if (ship.motion.velocity != before) ++pulled;
    }
    record_position_sample(world, kDt);
    world.time_s += kDt;
    if (s % 100 == 99) add_state(hash, world);
  }

  // The run stayed in numbers and the scenario did what it is for.
  for (const ShipState& ship : world.ships) {
    for (double c : ship.motion.position) ASSERT_TRUE(std::isfinite(c));
  }
  EXPECT_GT(pulled, kSteps / 10);
  EXPECT_EQ(world.wreck_capsules.size(), 13u);
  EXPECT_FALSE(world.position_history.empty());

  EXPECT_EQ(hash.value(), kGoldenHash) << fmt::format("this build gives 0x{:016X}", hash.value());
}

}  // namespace
}  // namespace world_golden_run_test
}  // namespace hv::sim
