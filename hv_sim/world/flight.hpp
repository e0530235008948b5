// The ship flight model: one ship's control input turned into motion for one step. It turns the
// ship with rate-limited angular velocity, spends and refills boost fuel, drifts, and pulls the
// velocity toward a target speed along the nose.
//
// It is pure arithmetic on a ShipMotion and a FlightDef, with no access to the world, so that the
// client predicts its own ship with the very same code the server steps. Around it: the pilot's
// power byte, input sanitising, and the flight definition a ship actually flies with (engine
// power, lost capital engines, a spinning rotary gun).
#pragma once

#include <cstdint>
#include <optional>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// The flight fields of a ShipDef, as the flight model reads them. Copied out of the definition so
// that adjusting them for a ship each step costs no allocation.
struct FlightDef {
  double max_speed = 0.0;
  double boost_speed = 0.0;
  double boost_duration_s = 0.0;
  double boost_cooldown_s = 0.0;
  std::optional<double> boost_acceleration;
  std::optional<double> boost_alignment_time_s;
  double boost_turn_scale = 1.0;
  double drift_turn_scale = 0.0;
  double drift_min_speed = 0.0;
  double drift_alignment_s = 0.0;
  double drift_drag = 0.0;
  double drift_speed_floor = 0.0;
  double drift_cost_per_s = 0.0;
  double slow_turn_scale = 1.0;
  double acceleration = 0.0;
  double brake_decel = 0.0;
  double pitch_rate_dps = 0.0;
  double yaw_rate_dps = 0.0;
  double roll_rate_dps = 0.0;
  double angular_response_s = 0.0;
  double angular_accel_dps2 = 0.0;
  double alignment_time_s = 0.0;

  bool operator==(const FlightDef&) const = default;
};

FlightDef flight_def_of(const ShipDef& def);

// ---- the pilot's power byte ----

struct PowerLevels {
  uint8_t weapons = 2;
  uint8_t shields = 2;
  uint8_t engines = 2;

  bool operator==(const PowerLevels&) const = default;
};

struct DecodedPower {
  std::optional<PowerLevels> levels;  // none: an impossible split, the ship keeps its levels
  std::optional<uint8_t> focus;       // 0 balanced, 1 front, 2 rear; none: no change

  bool operator==(const DecodedPower&) const = default;
};

// Bits 0-2 weapons, 3-5 shields, 6-7 shield focus (3 = no change); engines get 6 - weapons -
// shields. The levels hold only when each is 0..4.
DecodedPower decode_power_byte(uint8_t byte);

// ---- the input ----

// Axes held to -1..1 and the throttle to 0..1, a NaN becoming 0; the buttons as they are.
ControlInput sanitize_control_input(const ControlInput& input);

// The nose: the orientation applied to (0, 0, -1).
Vec3 ship_forward_vector(const ShipMotion& motion);

// ---- the flight definition a ship flies with ----

// Engines level e: speeds and accelerations x (1 + (e - 2) x 0.05); boost cooldown divided by
// 0.5, 0.75, 1, 1.5, 2 for levels 0 to 4. Level 4 flies 10% faster and refills twice as soon.
FlightDef apply_engine_power(const FlightDef& def, uint8_t power_engines);

// The share of speed and turn rate a capital keeps with some engine parts destroyed: each lost
// engine costs `engine_loss`, down to no less than 5%. A part without a hit-point entry is lost.
double capital_engine_factor(const CapitalDef& capital, const CapitalState& state);

// The weapon of the ship's first hardpoint that carries a rotary gun (spin_up_s above 0), or
// none. Hardpoints whose weapon is not in the table are passed over.
const WeaponDef* find_rotary_weapon(const ShipDef& def, const WeaponDefTable& weapons);

// The definition, adjusted for the ship's engine power, then for its lost capital engines, then
// for the spin of its rotary gun (which slows turning toward spin_turn_scale at full spin).
FlightDef effective_flight_def(const ShipDef& def, const ShipState& ship, const WeaponDefTable& weapons);

// ---- one step ----

// Advances `motion` by dt seconds under `input`: turn, boost fuel, then drift or thrust, and the
// position moved by the new velocity.
void integrate_ship_flight(ShipMotion& motion, const FlightDef& def, const ControlInput& input, double dt);

}  // namespace hv::sim
