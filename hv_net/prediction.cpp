#include "hv_net/prediction.hpp"

#include <cmath>

#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/gravity.hpp"

namespace hv::net {

namespace {

// Corrections up to this are faded out; beyond it the ship is simply where the server says.
constexpr double kBlendLimitM = 25.0;
// The display errors fade with this time constant.
constexpr double kErrorFadeS = 0.1;
// Above this w the rotation error is too small for acos to give a usable angle.
constexpr double kSlerpLimitW = 1.0 - 0x1.0p-52;

// One flight step of the predicted ship with the given engines level: the flight model on the
// ship's flight fields `base`, then the black hole's pull exactly as the server's step applies it.
void fly(const OwnShipPredictor& predictor, const sim::FlightDef& base, sim::ShipMotion& motion,
         const sim::ControlInput& input, std::uint8_t engines, double dt) {
  sim::integrate_ship_flight(motion, sim::apply_engine_power(base, engines), input, dt);
  sim::pull_ship_toward_black_hole(predictor.black_hole, predictor.ship_def, motion, dt);
}

sim::ControlInput flight_input(const InputSample& sample) {
  return sim::ControlInput{.pitch = sample.pitch,
                           .yaw = sample.yaw,
                           .roll = sample.roll,
                           .throttle = sample.throttle,
                           .boost = sample.boost,
                           .drift = sample.drift};
}

double distance(const sim::Vec3& a, const sim::Vec3& b) { return sim::vlength(sim::vsub(a, b)); }

sim::Quat scale(const sim::Quat& q, double f) { return {q.x * f, q.y * f, q.z * f, q.w * f}; }
sim::Quat add(const sim::Quat& a, const sim::Quat& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }

}  // namespace

bool seq_newer(std::uint32_t s, std::uint32_t a) {
  const std::uint32_t ahead = s - a;
  return ahead >= 1 && ahead <= 0x7FFFFFFFu;
}

InputSample sample_of_control(const sim::ControlInput& input, std::uint32_t seq) {
  InputSample sample;
  sample.seq = seq;
  sample.pitch = input.pitch;
  sample.yaw = input.yaw;
  sample.roll = input.roll;
  sample.throttle = input.throttle;
  sample.boost = input.boost;
  sample.drift = input.drift;
  sample.fire = input.fire;
  sample.missile_mode = input.missile_mode;
  sample.chaff = input.chaff;
  sample.alternate_fire = input.alternate_fire;
  return sample;
}

InputSample record_input_sample(OwnShipPredictor& predictor, const sim::ControlInput& input, bool fire, double dt) {
  InputSample sample = sample_of_control(input, predictor.next_seq++);
  sample.fire = fire;
  sample.power = static_cast<std::uint8_t>((predictor.power_weapons & 7) | ((predictor.power_shields & 7) << 3) |
                                           (predictor.shield_focus << 6));
  sample.missile_mode = predictor.missile_mode != 0;
  sample.chaff = predictor.chaff != 0;
  sample.alternate_fire = predictor.alternate_fire != 0;
  sample.target = predictor.target;

  if (predictor.held) {
    predictor.motion.position = sim::vadd(predictor.motion.position, sim::vscale(predictor.motion.velocity, dt));
  } else if (predictor.alive) {
    fly(predictor, sim::flight_def_of(predictor.ship_def), predictor.motion, input, predictor.power_engines, dt);
  }

  predictor.history.push_back(sample);
  if (predictor.history.size() > kMaxInputHistory) predictor.history.erase(predictor.history.begin());
  return sample;
}

std::vector<InputSample> newest_input_samples(const OwnShipPredictor& predictor, std::size_t n) {
  const std::size_t count = n < predictor.history.size() ? n : predictor.history.size();
  return {predictor.history.end() - static_cast<std::ptrdiff_t>(count), predictor.history.end()};
}

void reconcile_prediction(OwnShipPredictor& predictor, const sim::ShipMotion& server_motion,
                          std::uint32_t acknowledged_seq, bool alive, double dt) {
  auto& history = predictor.history;
  auto first_kept = history.begin();
  while (first_kept != history.end() && !seq_newer(first_kept->seq, acknowledged_seq)) ++first_kept;
  history.erase(history.begin(), first_kept);

  const sim::Vec3 old_position = predictor.motion.position;
  const sim::Quat old_orientation = predictor.motion.orientation;
  const bool was_alive = predictor.alive;
  predictor.alive = alive;

  sim::ShipMotion m = server_motion;
  if (alive && !predictor.held) {
    const sim::FlightDef base = sim::flight_def_of(predictor.ship_def);
    for (const InputSample& sample : history) {
      // A power byte with an impossible split is replayed on the even split.
      const sim::PowerLevels levels = sim::decode_power_byte(sample.power).levels.value_or(sim::PowerLevels{});
      fly(predictor, base, m, flight_input(sample), levels.engines, dt);
    }
  }
  predictor.last_correction_m = distance(old_position, m.position);
  // The first reconciliation after a death has nothing worth fading from.
  const bool blend = alive && was_alive;

  // A correction that is not a number (a broken state on either side) must not stay in the
  // display errors, which only ever fade by a factor: it snaps.
  if (blend && predictor.last_correction_m <= kBlendLimitM) {
    predictor.position_error = sim::vadd(predictor.position_error, sim::vsub(old_position, m.position));
    predictor.rotation_error = sim::quat_normalize(sim::quat_mul(
        sim::quat_mul(predictor.rotation_error, old_orientation), sim::quat_conjugate(m.orientation)));
  } else {
    predictor.position_error = {};
    predictor.rotation_error = sim::Quat{};
  }
  predictor.motion = m;
}

void decay_prediction_error(OwnShipPredictor& predictor, double dt) {
  const double a = std::exp(-dt / kErrorFadeS);
  predictor.position_error = sim::vscale(predictor.position_error, a);

  sim::Quat r = predictor.rotation_error;
  if (r.w < 0.0) r = scale(r, -1.0);
  const sim::Quat identity{};
  if (r.w > kSlerpLimitW) {
    r = sim::quat_normalize(add(scale(r, a), scale(identity, 1.0 - a)));
  } else {
    const double theta = std::acos(r.w);
    const sim::Quat sum = add(scale(r, std::sin(a * theta)), scale(identity, std::sin((1.0 - a) * theta)));
    const double s = std::sin(theta);
    r = {sum.x / s, sum.y / s, sum.z / s, sum.w / s};
  }
  predictor.rotation_error = r;
}

sim::Quat display_orientation(const OwnShipPredictor& predictor) {
  return sim::quat_normalize(sim::quat_mul(predictor.rotation_error, predictor.motion.orientation));
}

void set_predictor_ship_def(OwnShipPredictor& predictor, const sim::ShipDef& def) {
  if (!(predictor.ship_def == def)) predictor.ship_def = def;
}

}  // namespace hv::net
