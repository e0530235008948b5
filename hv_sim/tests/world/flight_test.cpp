// The flight model: the power byte, engine power and the other adjustments of the flight
// definition, turning, boost fuel, drift, thrust, and a fighter flown through a whole manoeuvre.
#include "hv_sim/world/flight.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hv_sim/tests/world/flight_support.hpp"

namespace hv::sim {
namespace world_flight_test {
namespace {

using testing_support::flying_ship;
using testing_support::load_fighter_def;
using testing_support::motion_bits;

constexpr double kDt = 1.0 / 60.0;
const double kNaN = std::nan("");

TEST(PowerByte, DecodesLevelsAndFocusIndependently) {
  struct Case {
    uint8_t byte;
    std::optional<PowerLevels> levels;
    std::optional<uint8_t> focus;
  };
  const Case cases[] = {
      {0x12, PowerLevels{2, 2, 2}, 0},  // the balanced default
      {0x52, PowerLevels{2, 2, 2}, 1},  // front focus
      {0x92, PowerLevels{2, 2, 2}, 2},  // rear focus
      {0xD2, PowerLevels{2, 2, 2}, std::nullopt},  // top bits 3: focus unchanged
      {0x14, PowerLevels{4, 2, 0}, 0},
      {0x20, PowerLevels{0, 4, 2}, 0},
      {0x11, PowerLevels{1, 2, 3}, 0},
      {0x0A, PowerLevels{2, 1, 3}, 0},
      {0x02, PowerLevels{2, 0, 4}, 0},  // weapons + shields = 2: engines at 4
      {0x10, PowerLevels{0, 2, 4}, 0},
      {0x22, PowerLevels{2, 4, 0}, 0},
      {0x15, std::nullopt, 0},             // weapons 5
      {0x28, std::nullopt, 0},             // shields 5
      {0x01, std::nullopt, 0},             // weapons + shields 1: engines would be 5
      {0x00, std::nullopt, 0},             // engines would be 6
      {0x63, std::nullopt, 1},             // weapons 3 + shields 4 = 7: engines negative
      {0xE4, std::nullopt, std::nullopt},  // 4 + 4: no levels, no focus
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "byte " << int{c.byte});
    const DecodedPower d = decode_power_byte(c.byte);
    EXPECT_EQ(d.levels, c.levels);
    EXPECT_EQ(d.focus, c.focus);
  }
}

TEST(EnginePower, ScalesSpeedBoostAndAccelerationAndTheBoostCooldown) {
  const FlightDef base = flight_def_of(load_fighter_def());
  ASSERT_TRUE(base.boost_acceleration.has_value());
  struct Case {
    uint8_t engines;
    double speed_factor;
    double cooldown_factor;
  };
  const Case cases[] = {{0, 0.9, 2.0}, {1, 0.95, 4.0 / 3.0}, {2, 1.0, 1.0}, {3, 1.05, 2.0 / 3.0}, {4, 1.1, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "engines " << int{c.engines});
    const FlightDef d = apply_engine_power(base, c.engines);
    EXPECT_DOUBLE_EQ(d.max_speed, base.max_speed * c.speed_factor);
    EXPECT_DOUBLE_EQ(d.boost_speed, base.boost_speed * c.speed_factor);
    EXPECT_DOUBLE_EQ(d.acceleration, base.acceleration * c.speed_factor);
    EXPECT_DOUBLE_EQ(*d.boost_acceleration, *base.boost_acceleration * c.speed_factor);
    EXPECT_DOUBLE_EQ(d.boost_cooldown_s, base.boost_cooldown_s * c.cooldown_factor);
    // Turning, braking and the fuel itself are not the engines' business.
    FlightDef rest = d;
    rest.max_speed = base.max_speed;
    rest.boost_speed = base.boost_speed;
    rest.acceleration = base.acceleration;
    rest.boost_acceleration = base.boost_acceleration;
    rest.boost_cooldown_s = base.boost_cooldown_s;
    EXPECT_EQ(rest, base);
  }
  // The exact figures for the balanced and the two extreme levels.
  EXPECT_EQ(apply_engine_power(base, 2), base);
  EXPECT_EQ(apply_engine_power(base, 4).max_speed, 120.0 * 1.1);
  EXPECT_EQ(apply_engine_power(base, 4).boost_cooldown_s, 3.0);
  EXPECT_EQ(apply_engine_power(base, 0).boost_cooldown_s, 12.0);

  FlightDef without = base;
  without.boost_acceleration.reset();
  EXPECT_FALSE(apply_engine_power(without, 4).boost_acceleration.has_value());
}

TEST(ControlInput, SanitizeClampsAxesAndTurnsNaNIntoZero) {
  const double inf = std::numeric_limits<double>::infinity();
  ControlInput in{.pitch = 3.0, .yaw = -inf, .roll = kNaN, .throttle = 1.5, .boost = true, .drift = true,
                  .fire = true, .missile_mode = true, .chaff = true, .alternate_fire = true};
  const ControlInput out = sanitize_control_input(in);
  EXPECT_EQ(out.pitch, 1.0);
  EXPECT_EQ(out.yaw, -1.0);
  EXPECT_EQ(out.roll, 0.0);
  EXPECT_EQ(out.throttle, 1.0);
  EXPECT_TRUE(out.boost && out.drift && out.fire && out.missile_mode && out.chaff && out.alternate_fire);

  in.throttle = kNaN;
  in.pitch = -0.25;
  EXPECT_EQ(sanitize_control_input(in).throttle, 0.0);
  EXPECT_EQ(sanitize_control_input(in).pitch, -0.25);
  in.throttle = -2.0;
  EXPECT_EQ(sanitize_control_input(in).throttle, 0.0);
}

TEST(Flight, NaNAxesFlyAsACentredStick) {
  const ShipDef def = load_fighter_def();
  const FlightDef flight = flight_def_of(def);
  ShipMotion with_nan = flying_ship(def).motion;
  with_nan.angular_velocity = {0.3, -0.2, 0.1};
  ShipMotion with_zero = with_nan;
  for (int k = 0; k < 30; ++k) {
    integrate_ship_flight(with_nan, flight, {.pitch = kNaN, .yaw = kNaN, .roll = kNaN, .throttle = kNaN}, kDt);
    integrate_ship_flight(with_zero, flight, {}, kDt);
  }
  EXPECT_EQ(motion_bits(with_nan), motion_bits(with_zero));
}

TEST(Flight, FighterFliesAWholeManoeuvreFromItsDefinition) {
  const ShipDef def = load_fighter_def();
  const FlightDef flight = flight_def_of(def);
  ShipMotion m = flying_ship(def).motion;

  for (int step = 0; step < 600; ++step) {
    ControlInput in{.throttle = 1.0};
    if (step >= 120 && step < 240) in.pitch = 1.0;  // a half loop
    if (step >= 300 && step < 420) in.boost = true;  // two seconds of boost out of it
    if (step >= 420 && step < 480) {                 // a rolling turn at half throttle
      in.yaw = 0.6;
      in.roll = -1.0;
      in.throttle = 0.5;
    }
    if (step >= 480) in.drift = true;  // drift until the fuel runs out
    integrate_ship_flight(m, flight, in, kDt);

    ASSERT_LE(vlength(m.velocity), def.boost_speed * (1.0 + 1e-15)) << step;
    const Quat& q = m.orientation;
    ASSERT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-12) << step;
    const Vec3 nose = ship_forward_vector(m);
    const double speed = vlength(m.velocity);

    if (step == 119) {
      // Already at cruising speed along the nose: two seconds straight ahead.
      EXPECT_EQ(m.velocity, (Vec3{0.0, 0.0, -120.0}));
      EXPECT_NEAR(m.position[2], -240.0, 1e-9);
      EXPECT_EQ(m.angular_velocity, (Vec3{0.0, 0.0, 0.0}));
    }
    if (step == 239) {
      // Two seconds of full pitch (95°/s once spun up) turn the nose round to face backwards and
      // up over the top; the velocity, eased toward the nose, lags behind and has lost speed.
      EXPECT_GT(nose[2], 0.95);
      EXPECT_NEAR(nose[0], 0.0, 1e-12);
      EXPECT_GT(m.position[1], 40.0);
      EXPECT_LT(speed, 100.0);
      EXPECT_LT(vdot(m.velocity, nose), 0.0);
      EXPECT_EQ(m.boost_left_s, def.boost_duration_s);
    }
    if (step == 299) {
      EXPECT_LT(vlength(m.angular_velocity), 0.01);  // the stick centred: the turn has died away
    }
    if (step == 419) {
      EXPECT_NEAR(m.boost_left_s, 0.5, 1e-9);
      EXPECT_EQ(m.boost_cooldown_s, 0.0);
      EXPECT_GT(speed, 120.0);  // past cruising speed
      EXPECT_GT(vdot(m.velocity, nose) / speed, 0.99);
    }
    if (step == 479) {
      // Braking toward half throttle; the leftover fuel waits in the tank.
      EXPECT_LT(speed, 100.0);
      EXPECT_NEAR(m.boost_left_s, 0.5, 1e-9);
    }
    if (step == 480) {
      EXPECT_TRUE(m.drifting);
    }
    if (step == 599) {
      // 0.5 s of fuel at 0.75 s per second lasts about 40 steps; then the cooldown starts, drift
      // ends, and the cooldown has run for the remaining 80 steps or so.
      EXPECT_FALSE(m.drifting);
      EXPECT_EQ(m.boost_left_s, 0.0);
      EXPECT_NEAR(m.boost_cooldown_s, def.boost_cooldown_s - 80.0 * kDt, 1.5 * kDt);
    }
  }
  for (double c : m.position) EXPECT_TRUE(std::isfinite(c));
}

TEST(Flight, BoostFuelIsKeptWhenReleasedAndRefilledOnlyAfterTheCooldown) {
  FlightDef d = flight_def_of(load_fighter_def());
  d.boost_duration_s = 1.0;
  d.boost_cooldown_s = 2.0;
  constexpr double dt = 0.125;  // exact in binary, so the fuel arithmetic is exact
  ShipMotion m;
  m.velocity = {0.0, 0.0, -100.0};
  m.boost_left_s = 1.0;
  const auto run = [&](int steps, bool boost) {
    for (int k = 0; k < steps; ++k) integrate_ship_flight(m, d, {.throttle = 1.0, .boost = boost}, dt);
  };

  run(4, true);
  EXPECT_EQ(m.boost_left_s, 0.5);
  run(10, false);  // released: nothing refills, nothing is lost
  EXPECT_EQ(m.boost_left_s, 0.5);
  EXPECT_EQ(m.boost_cooldown_s, 0.0);
  run(4, true);  // pressed again: continues from what was left, and the empty tank starts the wait
  EXPECT_EQ(m.boost_left_s, 0.0);
  EXPECT_EQ(m.boost_cooldown_s, 2.0);
  run(15, true);  // boost held through the wait flies normally and counts it down
  EXPECT_EQ(m.boost_left_s, 0.0);
  EXPECT_EQ(m.boost_cooldown_s, 0.125);
  run(1, false);
  EXPECT_EQ(m.boost_cooldown_s, 0.0);
  EXPECT_EQ(m.boost_left_s, 1.0);
}

TEST(Flight, DriftStartsOnlyAtSpeedWithBoostReadyAndHoldsWhileTheButtonDoes) {
  const FlightDef d = flight_def_of(load_fighter_def());  // drift from 40 m/s, 0.75 s of fuel per s
  constexpr double dt = 0.125;
  struct Case {
    const char* what;
    double speed;
    bool drifting;
    bool drift;
    bool boost;
    double cooldown;
    bool want_drifting;
    double want_fuel;  // from a tank of 2
  };
  const Case cases[] = {
      {"fast enough", 40.0, false, true, false, 0.0, true, 2.0 - 0.75 * dt},
      {"too slow, boost pressed: boosts", 39.0, false, true, true, 0.0, false, 2.0 - dt},
      {"too slow, no boost: flies normally", 39.0, false, true, false, 0.0, false, 2.0},
      {"already drifting holds below the minimum", 5.0, true, true, false, 0.0, true, 2.0 - 0.75 * dt},
      {"released ends it", 100.0, true, false, false, 0.0, false, 2.0},
      {"tank waiting for its refill", 100.0, true, true, false, 1.0, false, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShipMotion m;
    m.velocity = {0.0, 0.0, -c.speed};
    m.drifting = c.drifting;
    m.boost_left_s = 2.0;
    m.boost_cooldown_s = c.cooldown;
    integrate_ship_flight(m, d, {.throttle = 1.0, .boost = c.boost, .drift = c.drift}, dt);
    EXPECT_EQ(m.drifting, c.want_drifting);
    EXPECT_EQ(m.boost_left_s, c.want_fuel);
  }

  FlightDef no_drift = d;
  no_drift.drift_turn_scale = 0.0;
  ShipMotion m;
  m.velocity = {0.0, 0.0, -100.0};
  m.boost_left_s = 2.0;
  integrate_ship_flight(m, no_drift, {.throttle = 1.0, .drift = true}, dt);
  EXPECT_FALSE(m.drifting);
}

TEST(Flight, DriftBleedsSpeedToItsFloorAndOnlyThrustIsHeldToBoostSpeed) {
  const FlightDef d = flight_def_of(load_fighter_def());  // drag 18.5 m/s², floor 30, boost speed 210
  struct Case {
    double speed;
    double dt;
    double want_speed;
  };
  const Case cases[] = {
      {300.0, 0.125, 300.0 - 18.5 * 0.125},  // faster than boost speed: drift does not clamp
      {31.0, 1.0, 30.0},                     // the drag stops at the floor
      {20.0, 1.0, 20.0},                     // already below the floor: kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    ShipMotion m;
    m.velocity = {0.0, 0.0, -c.speed};
    m.drifting = true;
    m.boost_left_s = 2.0;
    integrate_ship_flight(m, d, {.drift = true}, c.dt);
    EXPECT_TRUE(m.drifting);
    EXPECT_NEAR(vlength(m.velocity), c.want_speed, 1e-12);
    EXPECT_NEAR(m.position[2], -c.want_speed * c.dt, 1e-12);
  }

  // Out of drift, the first normal step clamps a kicked ship to boost speed.
  ShipMotion m;
  m.velocity = {0.0, 0.0, -300.0};
  integrate_ship_flight(m, d, {.throttle = 1.0}, 0.125);
  EXPECT_NEAR(vlength(m.velocity), 210.0, 1e-12);
}

TEST(Flight, DriftSwingsTheVelocityTowardTheNose) {
  const FlightDef d = flight_def_of(load_fighter_def());
  ShipMotion m;
  m.velocity = {100.0, 0.0, 0.0};  // sliding sideways, nose along -Z
  m.drifting = true;
  m.boost_left_s = 2.0;
  integrate_ship_flight(m, d, {.drift = true}, 0.5);
  const double b = 1.0 - std::exp(-0.5 / d.drift_alignment_s);
  const Vec3 want_dir = vnormalize_or(Vec3{1.0 - b, 0.0, -b}, Vec3{});
  const Vec3 got_dir = vnormalize_or(m.velocity, Vec3{});
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got_dir[k], want_dir[k], 1e-15);
  EXPECT_NEAR(vlength(m.velocity), 100.0 - d.drift_drag * 0.5, 1e-12);
}

TEST(Flight, TurnRateEasesFromSlowTurnScaleStandingToFullAtHalfSpeed) {
  FlightDef d = flight_def_of(load_fighter_def());
  d.slow_turn_scale = 0.5;
  d.angular_accel_dps2 = 0.0;  // no cap, so one step shows the wanted rate's share
  const double share = 1.0 - std::exp(-kDt / d.angular_response_s);
  struct Case {
    double speed_fraction;
    double want_scale;
  };
  const Case cases[] = {{0.0, 0.5}, {0.25, 0.75}, {0.5, 1.0}, {0.75, 1.0}, {1.0, 1.0}, {1.5, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed_fraction);
    ShipMotion m;
    m.velocity = {0.0, 0.0, -d.max_speed * c.speed_fraction};
    integrate_ship_flight(m, d, {.pitch = 1.0, .yaw = 1.0, .roll = 1.0, .throttle = c.speed_fraction}, kDt);
    const double s = share * c.want_scale * kDegToRad;
    EXPECT_NEAR(m.angular_velocity[0], s * d.pitch_rate_dps, 1e-12);
    // Positive yaw turns the nose right and positive roll is clockwise: both negative about the axes.
    EXPECT_NEAR(m.angular_velocity[1], -s * d.yaw_rate_dps, 1e-12);
    EXPECT_NEAR(m.angular_velocity[2], -s * d.roll_rate_dps, 1e-12);
  }
}

TEST(Flight, AngularAccelerationCapsTheChangeOfTurnRate) {
  const FlightDef d = flight_def_of(load_fighter_def());  // 420°/s²
  ShipMotion m;
  m.velocity = {0.0, 0.0, -120.0};
  integrate_ship_flight(m, d, {.pitch = 1.0, .roll = 1.0, .throttle = 1.0}, kDt);
  EXPECT_NEAR(vlength(m.angular_velocity), 420.0 * kDegToRad * kDt, 1e-15);
  // The cap shortens the change without turning it: pitch and roll keep their proportion.
  EXPECT_NEAR(m.angular_velocity[0] / -m.angular_velocity[2], 95.0 / 160.0, 1e-12);
  // Pitching up raises the nose.
  EXPECT_GT(ship_forward_vector(m)[1], 0.0);
}

TEST(Flight, ThrustBrakesHarderThanItAccelerates) {
  FlightDef d = flight_def_of(load_fighter_def());  // acceleration 42, brake 55
  d.alignment_time_s = 1e-3;  // the limits, not the easing, decide
  ShipMotion up;
  integrate_ship_flight(up, d, {.throttle = 1.0}, 0.125);
  EXPECT_NEAR(vlength(up.velocity), 42.0 * 0.125, 1e-12);
  ShipMotion down;
  down.velocity = {0.0, 0.0, -100.0};
  integrate_ship_flight(down, d, {.throttle = 0.0}, 0.125);
  EXPECT_NEAR(vlength(down.velocity), 100.0 - 55.0 * 0.125, 1e-12);
  ShipMotion boost;
  boost.velocity = {0.0, 0.0, -100.0};
  boost.boost_left_s = 1.0;
  integrate_ship_flight(boost, d, {.boost = true}, 0.125);
  EXPECT_NEAR(vlength(boost.velocity), 100.0 + 85.0 * 0.125, 1e-12);
}

ShipDef capital_with_engines(double engine_loss) {
  ShipDef def = load_fighter_def();
  def.hardpoints.clear();
  CapitalDef capital;
  capital.engine_loss = engine_loss;
  capital.parts = {testing_support::part("bridge", PartKind::bridge, 100.0),
                   testing_support::part("engine_a", PartKind::engine, 50.0),
                   testing_support::part("mast", PartKind::mast, 10.0),
                   testing_support::part("engine_b", PartKind::engine, 50.0)};
  def.capital = capital;
  return def;
}

TEST(EffectiveFlight, LostCapitalEnginesCostSpeedAndTurnDownToFivePercent) {
  struct Case {
    double engine_loss;
    std::vector<double> part_hp;
    double want;
  };
  const Case cases[] = {
      {0.3, {100.0, 50.0, 10.0, 50.0}, 1.0},
      {0.3, {100.0, 0.0, 10.0, 50.0}, 0.7},
      {0.3, {100.0, -5.0, 10.0, 0.0}, 0.4},
      {0.3, {0.0, 50.0, 0.0, 50.0}, 1.0},   // other parts do not count
      {0.3, {100.0, 50.0, 10.0}, 0.7},      // no hit-point entry: lost
      {0.6, {100.0, 0.0, 10.0, 0.0}, 0.05}, // never below 5%
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.engine_loss << " / " << c.part_hp.size());
    const ShipDef def = capital_with_engines(c.engine_loss);
    ShipState ship = flying_ship(def);
    ship.capital = build_capital_part_state(*def.capital);
    ship.capital->part_hp = c.part_hp;
    EXPECT_DOUBLE_EQ(capital_engine_factor(*def.capital, *ship.capital), c.want);
    const FlightDef f = effective_flight_def(def, ship, {});
    EXPECT_DOUBLE_EQ(f.max_speed, def.max_speed * c.want);
    EXPECT_DOUBLE_EQ(f.boost_speed, def.boost_speed * c.want);
    EXPECT_DOUBLE_EQ(f.pitch_rate_dps, def.pitch_rate_dps * c.want);
    EXPECT_DOUBLE_EQ(f.yaw_rate_dps, def.yaw_rate_dps * c.want);
    EXPECT_DOUBLE_EQ(f.roll_rate_dps, def.roll_rate_dps * c.want);
    EXPECT_EQ(f.acceleration, def.acceleration);
  }
}

TEST(EffectiveFlight, RotaryGunSpinSlowsTurningAndTheFirstRotaryHardpointDecides) {
  ShipDef def = load_fighter_def();
  def.hardpoints = {{"not_in_table", {}}, {"pulse", {}}, {"minigun", {}}, {"gatling", {}}};
  const WeaponDefTable weapons = {
      {"pulse", testing_support::plain_weapon("pulse")},
      {"minigun", testing_support::rotary_weapon("minigun", 1.2, 0.4)},
      {"gatling", testing_support::rotary_weapon("gatling", 0.5, 0.9)},
  };
  const WeaponDef* rotary = find_rotary_weapon(def, weapons);
  ASSERT_NE(rotary, nullptr);
  EXPECT_EQ(rotary->id, "minigun");

  ShipState ship = flying_ship(def);
  ship.power_engines = 4;
  for (const double spin : {0.0, 0.5, 1.0}) {
    SCOPED_TRACE(spin);
    ship.gun_spin = spin;
    const FlightDef f = effective_flight_def(def, ship, weapons);
    const double h = 1.0 - 0.6 * spin;
    EXPECT_DOUBLE_EQ(f.pitch_rate_dps, def.pitch_rate_dps * h);
    EXPECT_DOUBLE_EQ(f.yaw_rate_dps, def.yaw_rate_dps * h);
    EXPECT_DOUBLE_EQ(f.roll_rate_dps, def.roll_rate_dps * h);
    EXPECT_DOUBLE_EQ(f.max_speed, def.max_speed * 1.1);  // engine power applies beside it
  }
  def.hardpoints = {{"pulse", {}}, {"not_in_table", {}}};
  EXPECT_EQ(find_rotary_weapon(def, weapons), nullptr);
  ship.gun_spin = 1.0;
  EXPECT_EQ(effective_flight_def(def, ship, weapons).pitch_rate_dps, def.pitch_rate_dps);
}

}  // namespace
}  // namespace world_flight_test
}  // namespace hv::sim
