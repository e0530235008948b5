#include "hv_sim/world/flight.hpp"

#include <cmath>

namespace hv::sim {

namespace {

// An axis from the pilot: NaN flies as a centred stick.
double sanitize_axis(double value, double lo, double hi) { return value != value ? 0.0 : clamp(value, lo, hi); }

enum class FlightMode : uint8_t { normal, boost, drift };

constexpr Vec3 kNoseAxis{0.0, 0.0, -1.0};

}  // namespace

FlightDef flight_def_of(const ShipDef& def) {
  return FlightDef{
      .max_speed = def.max_speed,
      .boost_speed = def.boost_speed,
      .boost_duration_s = def.boost_duration_s,
      .boost_cooldown_s = def.boost_cooldown_s,
      .boost_acceleration = def.boost_acceleration,
      .boost_alignment_time_s = def.boost_alignment_time_s,
      .boost_turn_scale = def.boost_turn_scale,
      .drift_turn_scale = def.drift_turn_scale,
      .drift_min_speed = def.drift_min_speed,
      .drift_alignment_s = def.drift_alignment_s,
      .drift_drag = def.drift_drag,
      .drift_speed_floor = def.drift_speed_floor,
      .drift_cost_per_s = def.drift_cost_per_s,
      .slow_turn_scale = def.slow_turn_scale,
      .acceleration = def.acceleration,
      .brake_decel = def.brake_decel,
      .pitch_rate_dps = def.pitch_rate_dps,
      .yaw_rate_dps = def.yaw_rate_dps,
      .roll_rate_dps = def.roll_rate_dps,
      .angular_response_s = def.angular_response_s,
      .angular_accel_dps2 = def.angular_accel_dps2,
      .alignment_time_s = def.alignment_time_s,
  };
}

DecodedPower decode_power_byte(uint8_t byte) {
  DecodedPower out;
  const uint8_t weapons = byte & 0x07;
  const uint8_t shields = (byte >> 3) & 0x07;
  const uint8_t focus = (byte >> 6) & 0x03;
  const int both = weapons + shields;
  if (weapons <= 4 && shields <= 4 && both >= 2 && both <= 6) {
    out.levels = PowerLevels{weapons, shields, static_cast<uint8_t>(6 - both)};
  }
  if (focus != 3) out.focus = focus;
  return out;
}

ControlInput sanitize_control_input(const ControlInput& input) {
  ControlInput out = input;
  out.pitch = sanitize_axis(input.pitch, -1.0, 1.0);
  out.yaw = sanitize_axis(input.yaw, -1.0, 1.0);
  out.roll = sanitize_axis(input.roll, -1.0, 1.0);
  out.throttle = sanitize_axis(input.throttle, 0.0, 1.0);
  return out;
}

Vec3 ship_forward_vector(const ShipMotion& motion) { return quat_rotate(motion.orientation, kNoseAxis); }

namespace {

void scale_for_engines(FlightDef& def, uint8_t power_engines) {
  static constexpr double kCooldownDivisor[5] = {0.5, 0.75, 1.0, 1.5, 2.0};
  const double f = 1.0 + (static_cast<double>(power_engines) - 2.0) * 0.05;
  def.max_speed *= f;
  def.boost_speed *= f;
  def.acceleration *= f;
  if (def.boost_acceleration) *def.boost_acceleration *= f;
  def.boost_cooldown_s /= kCooldownDivisor[power_engines < 4 ? power_engines : 4];
}

}  // namespace

FlightDef apply_engine_power(const FlightDef& def, uint8_t power_engines) {
  FlightDef out = def;
  scale_for_engines(out, power_engines);
  return out;
}

double capital_engine_factor(const CapitalDef& capital, const CapitalState& state) {
  uint64_t engines = 0;
  uint64_t working = 0;
  for (size_t i = 0; i < capital.parts.size(); ++i) {
    if (capital.parts[i].kind != PartKind::engine) continue;
    ++engines;
    if (i < state.part_hp.size() && state.part_hp[i] > 0.0) ++working;
  }
  const double lost = static_cast<double>(engines - working);
  return nan_max(0.05, 1.0 - lost * capital.engine_loss);
}

const WeaponDef* find_rotary_weapon(const ShipDef& def, const WeaponDefTable& weapons) {
  const std::string* previous = nullptr;
  for (const HardpointDef& hardpoint : def.hardpoints) {
    // Guns come in matched sets; a weapon already found not to be rotary needs no second look.
    if (previous && *previous == hardpoint.weapon) continue;
    previous = &hardpoint.weapon;
    const auto it = weapons.find(hardpoint.weapon);
    if (it != weapons.end() && it->second.spin_up_s > 0.0) return &it->second;
  }
  return nullptr;
}

FlightDef effective_flight_def(const ShipDef& def, const ShipState& ship, const WeaponDefTable& weapons) {
  FlightDef out = flight_def_of(def);
  scale_for_engines(out, ship.power_engines);
  if (def.capital && ship.capital) {
    const double g = capital_engine_factor(*def.capital, *ship.capital);
    out.max_speed *= g;
    out.boost_speed *= g;
    out.pitch_rate_dps *= g;
    out.yaw_rate_dps *= g;
    out.roll_rate_dps *= g;
  }
  if (const WeaponDef* rotary = find_rotary_weapon(def, weapons)) {
    const double h = 1.0 - (1.0 - rotary->spin_turn_scale) * ship.gun_spin;
    out.pitch_rate_dps *= h;
    out.yaw_rate_dps *= h;
    out.roll_rate_dps *= h;
  }
  return out;
}

void integrate_ship_flight(ShipMotion& motion, const FlightDef& def, const ControlInput& raw_input, double dt) {
  const ControlInput input = sanitize_control_input(raw_input);

  // The speed as the step found it; turning changes the nose, not the velocity.
  const double speed_in = vlength(motion.velocity);

  // Mode and turn scale. Drift needs boost fuel ready to start and holds while the button does and
  // fuel lasts; below drift_min_speed the drift button falls back to boost or normal flight.
  const bool ready = motion.boost_left_s > 0.0 && motion.boost_cooldown_s <= 0.0;
  FlightMode mode = FlightMode::normal;
  if (input.drift && ready && def.drift_turn_scale > 0.0) {
    if (!motion.drifting) motion.drifting = speed_in >= def.drift_min_speed;
    if (motion.drifting) {
      mode = FlightMode::drift;
    } else if (input.boost) {
      mode = FlightMode::boost;
    }
  } else {
    motion.drifting = false;
    if (ready && input.boost) mode = FlightMode::boost;
  }
  double turn_scale = 1.0;
  switch (mode) {
    case FlightMode::drift:
      turn_scale = def.drift_turn_scale;
      break;
    case FlightMode::boost:
      turn_scale = def.boost_turn_scale;
      break;
    case FlightMode::normal: {
      // A standing ship turns at slow_turn_scale times its rates, easing to the full rates at half
      // its top speed and above.
      const double slowness = nan_min(1.0, nan_max(0.0, 1.0 - 2.0 * speed_in / def.max_speed));
      turn_scale = 1.0 + (def.slow_turn_scale - 1.0) * slowness;
      break;
    }
  }

  // Angular velocity eases toward the stick's wish, its change capped by the angular acceleration.
  const double response = 1.0 - std::exp(-dt / def.angular_response_s);
  const double rate_scale = turn_scale * kDegToRad;
  const Vec3 wanted{
      rate_scale * (def.pitch_rate_dps * input.pitch),
      rate_scale * (-def.yaw_rate_dps * input.yaw),
      rate_scale * (-def.roll_rate_dps * input.roll),
  };
  Vec3 change = vscale(vsub(wanted, motion.angular_velocity), response);
  if (def.angular_accel_dps2 > 0.0) change = vlimit_length(change, def.angular_accel_dps2 * kDegToRad * dt);
  motion.angular_velocity = vadd(motion.angular_velocity, change);

  // Orientation: the turn of this step applied in the ship's own axes.
  const Vec3 turn = vscale(motion.angular_velocity, dt);
  const double theta = vlength(motion.angular_velocity) * dt;
  if (theta > 1e-12) {
    const Vec3 axis = vdiv(turn, theta);
    motion.orientation = quat_normalize(quat_mul(motion.orientation, quat_from_axis_angle(axis, theta)));
  }
  const Vec3 nose = ship_forward_vector(motion);

  // Fuel. An interrupted boost keeps what is left; only an empty tank starts the cooldown, and
  // only a finished cooldown in normal flight refills the tank whole.
  switch (mode) {
    case FlightMode::drift:
      motion.boost_left_s = nan_max(0.0, motion.boost_left_s - def.drift_cost_per_s * dt);
      if (motion.boost_left_s == 0.0) motion.boost_cooldown_s = def.boost_cooldown_s;
      break;
    case FlightMode::boost:
      motion.boost_left_s = nan_max(0.0, motion.boost_left_s - dt);
      if (motion.boost_left_s == 0.0) motion.boost_cooldown_s = def.boost_cooldown_s;
      break;
    case FlightMode::normal:
      if (motion.boost_cooldown_s > 0.0) {
        motion.boost_cooldown_s = nan_max(0.0, motion.boost_cooldown_s - dt);
        if (motion.boost_cooldown_s == 0.0) motion.boost_left_s = def.boost_duration_s;
      }
      break;
  }

  if (mode == FlightMode::drift) {
    // The velocity swings slowly toward the nose and bleeds speed, never below the floor (or the
    // speed it already had, when that is lower).
    const Vec3 heading = speed_in > 1e-9 ? vdiv(motion.velocity, speed_in) : nose;
    const double blend = 1.0 - std::exp(-dt / def.drift_alignment_s);
    const Vec3 swung = vadd(heading, vscale(vsub(nose, heading), blend));
    const Vec3 direction = vlength_sq(swung) > 1e-12 ? vdiv(swung, vlength(swung)) : heading;
    const double new_speed = nan_max(speed_in - def.drift_drag * dt, nan_min(def.drift_speed_floor, speed_in));
    motion.velocity = vscale(direction, new_speed);
    motion.position = vadd(motion.position, vscale(motion.velocity, dt));
    return;
  }

  // Thrust toward the target velocity along the nose, the change capped by the acceleration (or
  // the brake when slowing down).
  const bool boosting = mode == FlightMode::boost;
  const double target_speed = boosting ? def.boost_speed : input.throttle * def.max_speed;
  const double align_s =
      boosting && def.boost_alignment_time_s ? *def.boost_alignment_time_s : def.alignment_time_s;
  double accel = def.acceleration;
  if (target_speed < speed_in) {
    accel = def.brake_decel;
  } else if (boosting && def.boost_acceleration) {
    accel = *def.boost_acceleration;
  }
  const Vec3 target = vscale(nose, target_speed);
  const Vec3 delta = vscale(vsub(target, motion.velocity), 1.0 - std::exp(-dt / align_s));
  motion.velocity = vadd(motion.velocity, vlimit_length(delta, accel * dt));
  const double speed = vlength(motion.velocity);
  if (speed > def.boost_speed) motion.velocity = vscale(motion.velocity, def.boost_speed / speed);
  motion.position = vadd(motion.position, vscale(motion.velocity, dt));
}

}  // namespace hv::sim
