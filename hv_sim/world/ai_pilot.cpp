#include "hv_sim/world/ai_pilot.hpp"

#include <cmath>

#include "hv_sim/world/flight.hpp"

namespace hv::sim {

namespace {

// The pilot thinks in fixed 1/60 s ticks, whatever the caller's own tick length.
constexpr double kTickS = 1.0 / 60.0;
constexpr double kTicksPerS = 60.0;
constexpr double kNoLeash = std::numeric_limits<double>::infinity();
constexpr double kLargest = std::numeric_limits<double>::max();

// The longest perception delay a skill level can ask for (reaction_s at most 2 s). A record that
// was never checked cannot make the history grow past it.
constexpr double kMaxDelayTicks = 120.0;

// A target found this far from where its last sample said it would be is a new target (a switch,
// a respawn): whatever the pilot was doing about the old one no longer applies.
constexpr double kTargetJumpM = 50.0;

// Closest approach within the next second under which the pilot swerves; wider when the two ships
// close fast, since there is less time to get out of the way.
constexpr double kRamMissM = 25.0;
constexpr double kFastRamMissM = 40.0;
constexpr double kFastClosingMs = 60.0;

// Inside this range the target counts as engaged: the shield is turned toward it, and a pilot in a
// hard turn throttles back so as not to overshoot.
constexpr double kShieldFocusRangeM = 800.0;
constexpr double kShieldFocusHoldS = 3.0;
constexpr double kCloseTurnRangeM = 400.0;
constexpr double kHardTurnDeg = 25.0;

// A missile attempt: the target must sit this close to the nose, and the trigger is held long
// enough for the rack to finish its lock.
constexpr double kMissileConeDeg = 12.0;
constexpr double kMissileHoldS = 1.15;

constexpr double kBreakOffS = 4.0;
constexpr double kMissileBreakOffS = 6.0;
constexpr double kMissileBreakOffMargin = 1.2;

// Under this distance an incoming missile is met partly head-on rather than beamed: it can no
// longer be outturned.
constexpr double kCloseMissileM = 120.0;

// v / |v|, or the zero vector when the length has no usable reciprocal (zero, subnormal, infinite
// or not a number).
Vec3 unit_or_zero(const Vec3& v) {
  const double length = vlength(v);
  const double inverse = 1.0 / length;
  if (!(inverse > 0.0 && inverse < std::numeric_limits<double>::infinity())) return Vec3{};
  return vdiv(v, length);
}

// A world direction in the ship's own axes (nose along -Z).
Vec3 to_local(const ShipMotion& own, const Vec3& v) { return quat_rotate(quat_conjugate(own.orientation), v); }

Vec3 ship_up_vector(const ShipMotion& own) { return quat_rotate(own.orientation, Vec3{0.0, 1.0, 0.0}); }

// The angle between a and b in degrees; 180 when either has no direction.
double angle_between_deg(const Vec3& a, const Vec3& b) {
  return std::acos(clamp(vdot(a, b) / (vlength(a) * vlength(b)), -1.0, 1.0)) * kRadToDeg;
}

// A lateral offset made a turn command: a root curve, so that a small offset still turns the nose
// firmly instead of letting it creep, held near the nose under a line of slope 8 (never below 0.4)
// so that it settles without swinging past.
double shape_turn(double offset, double gain) {
  const double magnitude = std::fabs(offset);
  return std::copysign(nan_min(std::sqrt(gain * magnitude), 8.0 * nan_max(magnitude, 0.05)), offset);
}

// The perception delay in whole ticks: reaction_s rounded, halves away from zero.
size_t perception_delay_ticks(const Skill& skill) {
  const double ticks = std::round(skill.reaction_s * kTicksPerS);
  if (!(ticks > 0.0)) return 0;
  return sat_cast<size_t>(nan_min(ticks, kMaxDelayTicks));
}

struct Perceived {
  Vec3 position{};
  Vec3 velocity{};
  bool jumped = false;
};

// Records the true target state and returns the state the pilot sees: the oldest sample within its
// reaction time, carried forward by its velocity to now.
Perceived perceive_target(BotPilot& pilot, const Vec3& target_position, const Vec3& target_velocity) {
  Perceived seen;
  TargetRing& ring = pilot.target_history;
  if (!ring.empty()) {
    const TargetSample& newest = ring.back();
    const Vec3 predicted = vadd(newest.position, vdiv(newest.velocity, kTicksPerS));
    seen.jumped = vlength(vsub(target_position, predicted)) > kTargetJumpM;
  }
  ring.push_back({target_position, target_velocity});
  const size_t keep = perception_delay_ticks(pilot.skill) + 1;
  while (ring.size() > keep) ring.pop_front();
  const TargetSample& oldest = ring.front();
  const double age_s = static_cast<double>(ring.size() - 1) / kTicksPerS;
  seen.position = vadd(oldest.position, vscale(oldest.velocity, age_s));
  seen.velocity = oldest.velocity;
  return seen;
}

// The aim error wanders: each tick it drifts by a random step and decays a little, held within the
// skill's noise bound on both axes. The first draw goes to the yaw axis.
void wander_aim(BotPilot& pilot) {
  const double noise = pilot.skill.aim_noise_deg;
  for (double& offset : pilot.aim_offset_deg) {
    const double u = next_uniform(pilot.rng_state);
    offset = clamp(0.97 * (offset + 0.4 * noise * (u - 0.5)), -noise, noise);
  }
}

// The lead point turned by the aim error as the pilot sees it from the cockpit: a turn about the
// ship's Y axis by the first offset, then about the turned X axis by the second.
Vec3 apply_aim_error(const BotPilot& pilot, const ShipMotion& own, const Vec3& aim) {
  const auto& offset = pilot.aim_offset_deg;
  if (offset[0] == 0.0 && offset[1] == 0.0) return aim;  // a steady hand aims at the lead point itself
  const Quat error = quat_mul(quat_from_axis_angle({0.0, 1.0, 0.0}, offset[0] * kDegToRad),
                              quat_from_axis_angle({1.0, 0.0, 0.0}, offset[1] * kDegToRad));
  const Vec3 local = to_local(own, vsub(aim, own.position));
  return vadd(own.position, quat_rotate(own.orientation, quat_rotate(error, local)));
}

struct Closing {
  Vec3 rel{};           // target minus own position
  double dist = 0.0;
  double speed = 0.0;   // how fast the gap shrinks
  Vec3 miss{};          // the offset at closest approach within the next second
};

Closing closing_geometry(const ShipMotion& own, const Vec3& target_position, const Vec3& target_velocity) {
  Closing c;
  c.rel = vsub(target_position, own.position);
  c.dist = vlength(c.rel);
  const Vec3 rv = vsub(target_velocity, own.velocity);
  const double approach = -vdot(c.rel, rv);
  c.speed = approach / nan_max(c.dist, 1.0);
  const double rv_sq = vlength_sq(rv);
  const double t = rv_sq > 1e-9 ? clamp(approach / rv_sq, 0.0, 1.0) : 0.0;
  c.miss = vadd(c.rel, vscale(rv, t));
  return c;
}

// Where to steer: out of the way of a ram, or at the aimed point. A ram escape heads away from the
// closest-approach offset (up when there is none) while still moving forward.
Vec3 steering_point(const BotPilot& pilot, const ShipMotion& own, const Closing& c, const Vec3& aimed) {
  const double limit = c.speed > kFastClosingMs ? kFastRamMissM : kRamMissM;
  if (!(pilot.skill.avoid_rams && vlength(c.miss) < limit)) return aimed;
  Vec3 escape = unit_or_zero(vneg(c.miss));
  if (!(vlength_sq(escape) >= 0.5)) escape = ship_up_vector(own);
  return vadd(vadd(own.position, vscale(escape, 80.0)), vscale(ship_forward_vector(own), 60.0));
}

// Turns the stronger shield half toward whatever threatens: the rear against a homing missile, the
// half facing an engaged target; balanced again a while after the fight moves away.
void update_shield_focus(BotPilot& pilot, const Vec3& forward, const Closing& c) {
  if (pilot.incoming_missile) {
    pilot.shield_focus = 2;
    pilot.shield_focus_hold_s = kShieldFocusHoldS;
  } else if (c.dist < kShieldFocusRangeM) {
    pilot.shield_focus = vdot(forward, c.rel) >= 0.0 ? 1 : 2;
    pilot.shield_focus_hold_s = kShieldFocusHoldS;
  } else {
    pilot.shield_focus_hold_s -= kTickS;
    if (pilot.shield_focus_hold_s <= 0.0) pilot.shield_focus = 0;
  }
}

void end_break_off(BotPilot& pilot) {
  pilot.break_off_active = false;
  pilot.extend_to_m.reset();
  pilot.break_off_build_s = 0.0;
}

// Whether to start a break-off now. Too close for a missile lock, a pilot that may fire one flies
// out past the lock range; otherwise one that stays close with its nose far off its point for too
// long flies on through the merge to turn in again from farther out.
bool decide_break_off(BotPilot& pilot, double dist, double angle_deg) {
  const Skill& skill = pilot.skill;
  if (skill.missile_break_off && pilot.missiles_left > 0 && pilot.missile_pause_s <= 0.0 &&
      dist < pilot.missile_min_lock_range_m && pilot.target_shield_fraction <= skill.missile_max_shield) {
    pilot.break_off_active = true;
    pilot.break_off_left_s = kMissileBreakOffS;
    pilot.extend_to_m = pilot.missile_min_lock_range_m * kMissileBreakOffMargin;
    return true;
  }
  if (dist < skill.break_off_range_m && angle_deg > skill.break_off_angle_deg) {
    pilot.break_off_build_s += kTickS;
    if (pilot.break_off_build_s >= skill.break_off_after_s) {
      pilot.break_off_active = true;
      pilot.break_off_left_s = kBreakOffS;
      pilot.extend_to_m.reset();
      return true;
    }
    return false;
  }
  pilot.break_off_build_s = nan_max(pilot.break_off_build_s - kTickS, 0.0);
  return false;
}

// True while breaking off, false while attacking.
bool update_break_off(BotPilot& pilot, bool target_jumped, double dist, double angle_deg) {
  if (target_jumped) {
    end_break_off(pilot);
    return decide_break_off(pilot, dist, angle_deg);
  }
  if (pilot.break_off_active) {
    pilot.break_off_left_s -= kTickS;
    const double limit = pilot.extend_to_m ? *pilot.extend_to_m : pilot.skill.extend_range_m;
    if (pilot.break_off_left_s <= 0.0 || dist > limit) {
      end_break_off(pilot);
      return false;
    }
    return true;
  }
  return decide_break_off(pilot, dist, angle_deg);
}

// Holds the missile trigger while a shot is worth it, long enough for the lock to complete, then
// rests. A missile that leaves during an attempt ends it at once. Returns the trigger.
bool missile_trigger(BotPilot& pilot, double dist, double angle_deg) {
  const Skill& skill = pilot.skill;
  if (pilot.missiles_left < pilot.missiles_left_prev && pilot.missile_hold_s > 0.0) {
    pilot.missile_hold_s = 0.0;
    pilot.missile_pause_s = skill.missile_rest_s;
  }
  pilot.missiles_left_prev = pilot.missiles_left;

  const bool in_reach = pilot.missiles_left > 0 && dist < skill.missile_range_m && angle_deg < kMissileConeDeg &&
                        dist >= pilot.missile_min_lock_range_m;
  if (pilot.missile_pause_s > 0.0) {
    pilot.missile_pause_s -= kTickS;
    return false;
  }
  if (!in_reach || pilot.target_shield_fraction > skill.missile_max_shield) {
    pilot.missile_hold_s = 0.0;
    return false;
  }
  pilot.missile_hold_s += kTickS;
  if (pilot.missile_hold_s >= kMissileHoldS) {
    pilot.missile_hold_s = 0.0;
    pilot.missile_pause_s = skill.missile_rest_s;
  }
  return true;
}

ControlInput attack(BotPilot& pilot, const ShipMotion& own, const Vec3& p, const Vec3& aimed, const Closing& c,
                    double angle_deg, bool trigger, double gun_range_m, double leash_radius_m) {
  const Skill& skill = pilot.skill;
  Vec3 s = p;
  if (pilot.steer_override) {
    s = *pilot.steer_override;
    pilot.steer_override.reset();
  }
  ControlInput out = steer_toward_point(own, s, leash_radius_m);
  out.pitch = clamp(out.pitch, -skill.turn_cap, skill.turn_cap);
  out.yaw = clamp(out.yaw, -skill.turn_cap, skill.turn_cap);

  // Bank into turns toward points well to the side ahead, rolling the lift toward them.
  const Vec3 local = to_local(own, unit_or_zero(vsub(s, own.position)));
  double roll = 0.0;
  if (local[2] < 0.0 && std::fabs(local[0]) >= 0.15) {
    roll = clamp(3.0 * local[0], -1.0, 1.0);
    if (local[1] < 0.0) roll = -roll;
  }
  out.roll = skill.bank * roll;

  const bool hard_close_turn = c.dist < kCloseTurnRangeM && angle_deg > kHardTurnDeg;
  out.throttle = hard_close_turn ? nan_min(skill.throttle, skill.slow_turn_throttle) : skill.throttle;
  out.boost = false;

  // With missile mode held, fire pulls the rack's trigger rather than the guns'.
  const Vec3 to_aim = vsub(aimed, own.position);
  const bool guns = angle_between_deg(ship_forward_vector(own), to_aim) < skill.fire_cone_deg &&
                    vlength(to_aim) < gun_range_m;
  out.fire = guns || trigger;
  out.missile_mode = trigger;
  return out;
}

bool boost_ready(const ShipMotion& own) { return own.boost_cooldown_s <= 0.0 && own.boost_left_s > 0.0; }

ControlInput break_off(const BotPilot& pilot, const ShipMotion& own, const Closing& c) {
  if (!pilot.extend_to_m) {
    // Straight on through the merge, as fast as the ship will go.
    ControlInput out;
    out.throttle = 1.0;
    out.boost = boost_ready(own);
    return out;
  }
  // Out past the missile's lock range, straight away from the target.
  const Vec3 forward = ship_forward_vector(own);
  Vec3 away = unit_or_zero(vneg(c.rel));
  if (away == Vec3{}) away = forward;
  ControlInput out = steer_toward_point(own, vadd(own.position, vscale(away, 100.0)), kNoLeash);
  out.throttle = 1.0;
  out.roll = 0.0;
  out.boost = boost_ready(own) && vdot(away, forward) > 0.7;
  return out;
}

// Beams the missile: turns square to its line of flight, where its seeker has the most turning to
// do, choosing the beam heading nearest the current one.
ControlInput evade(const ShipMotion& own, const Vec3& missile) {
  const Vec3 to_missile = vsub(missile, own.position);
  const Vec3 n = unit_or_zero(to_missile);
  const double m = vlength(to_missile);
  const Vec3 forward = ship_forward_vector(own);
  Vec3 heading = unit_or_zero(vsub(forward, vscale(n, vdot(forward, n))));
  if (heading == Vec3{}) heading = ship_up_vector(own);
  if (m < kCloseMissileM) heading = unit_or_zero(vadd(heading, vscale(n, 0.6)));
  ControlInput out = steer_toward_point(own, vadd(own.position, vscale(heading, 100.0)), kNoLeash);
  out.throttle = 1.0;
  out.roll = 0.0;
  out.boost = false;
  return out;
}

}  // namespace

void TargetRing::push_back(const TargetSample& sample) {
  if (count_ == buffer_.size()) {
    std::vector<TargetSample> grown;
    grown.reserve(buffer_.empty() ? 8 : 2 * buffer_.size());
    for (size_t i = 0; i < count_; ++i) grown.push_back((*this)[i]);
    grown.resize(grown.capacity());
    buffer_ = std::move(grown);
    head_ = 0;
  }
  buffer_[slot(count_)] = sample;
  ++count_;
}

void TargetRing::pop_front() {
  head_ = slot(1);
  --count_;
}

bool TargetRing::operator==(const TargetRing& other) const {
  if (count_ != other.count_) return false;
  for (size_t i = 0; i < count_; ++i) {
    if (!((*this)[i] == other[i])) return false;
  }
  return true;
}

BotPilot make_bot_pilot(const Skill& skill, uint64_t pilot_id) {
  BotPilot pilot;
  pilot.skill = skill;
  pilot.pilot_id = pilot_id;
  pilot.rng_state = (pilot_id + kBotSeedBase) | 1u;
  return pilot;
}

void clear_manoeuvre_memory(BotPilot& pilot) {
  pilot.break_off_active = false;
  pilot.break_off_left_s = 0.0;
  pilot.extend_to_m.reset();
  pilot.break_off_build_s = 0.0;
}

Vec3 intercept_point(const ShipMotion& own, const Vec3& target_position, const Vec3& target_velocity, double speed) {
  const Vec3 g = vsub(target_position, own.position);
  const Vec3 e = vsub(target_velocity, own.velocity);
  const double a = vlength_sq(e) - speed * speed;
  const double b = 2.0 * vdot(g, e);
  const double c = vlength_sq(g);
  double t = 0.0;
  if (std::fabs(a) < 1e-9) {
    t = std::fabs(b) < 1e-9 ? 0.0 : nan_max(-c / b, 0.0);
  } else {
    const double d = b * b - 4.0 * a * c;
    if (!(d < 0.0)) {
      const double root = std::sqrt(d);
      const double r1 = (root - b) / (2.0 * a);
      const double r2 = (-b - root) / (2.0 * a);
      const double r = r2 > 0.0 && r2 < kLargest ? r2 : kLargest;
      t = r1 > 0.0 && r1 < r ? r1 : r;
    }
  }
  if (t == kLargest) return target_position;
  return vadd(target_position, vscale(e, t));
}

Vec3 lead_aim_point(const ShipMotion& own, const Vec3& target_position, const Vec3& target_velocity,
                    const Vec3& target_accel, double speed) {
  const Vec3 first = intercept_point(own, target_position, target_velocity, speed);
  const Vec3 v = vsub(target_velocity, own.velocity);
  const double t = vlength_sq(v) < 1e-9 ? vlength(vsub(first, own.position)) / nan_max(speed, 1.0)
                                        : vlength(vsub(first, target_position)) / vlength(v);
  const double tc = nan_min(t, 3.0);
  const Vec3 shifted = vadd(target_position, vscale(target_accel, 0.5 * (tc * tc)));
  return intercept_point(own, shifted, target_velocity, speed);
}

ControlInput steer_toward_point(const ShipMotion& own, const Vec3& point, double leash_radius_m) {
  // A bot that strayed too far from the fight heads back to the centre whatever it was after.
  const Vec3 goal = vlength(own.position) > leash_radius_m ? Vec3{} : point;
  const Vec3 d = vsub(goal, own.position);
  const double distance = vlength(d);
  ControlInput out;
  if (distance < 1e-6) {
    out.throttle = 1.0;
    return out;
  }
  const Vec3 local = to_local(own, vdiv(d, distance));
  if (local[2] > 0.0 && std::fabs(local[0]) < 0.2 && std::fabs(local[1]) < 0.2) {
    // Straight behind, both lateral commands would be near zero: pick a side and turn.
    out.yaw = 1.0;
  } else {
    const double cx = shape_turn(local[0], 3.0);
    const double cy = shape_turn(local[1], 4.0);
    // Damped by the turn already under way so the nose does not swing past the point.
    out.pitch = (cy + 0.3 * (cy - own.angular_velocity[0])) / 1.1;
    out.yaw = (cx + 0.3 * (cx + own.angular_velocity[1])) / 0.7;
  }
  // Ease off when the point is close and more than about 30 degrees off the nose, to turn tighter.
  out.throttle = distance < kCloseTurnRangeM && local[2] > -0.87 ? 0.75 : 1.0;
  return out;
}

ControlInput bot_control_input(BotPilot& pilot, const ShipMotion& own, const Vec3& target_position,
                               const Vec3& target_velocity, double projectile_speed, double gun_range_m,
                               double leash_radius_m) {
  const Skill& skill = pilot.skill;
  const Perceived seen = perceive_target(pilot, target_position, target_velocity);
  wander_aim(pilot);

  // The acceleration estimate follows the true target, not the delayed picture.
  if (pilot.last_target_velocity) {
    const Vec3& last = *pilot.last_target_velocity;
    for (size_t k = 0; k < 3; ++k) {
      pilot.target_accel[k] = 0.05 * (target_velocity[k] - last[k]) * kTicksPerS + 0.95 * pilot.target_accel[k];
    }
  }
  pilot.last_target_velocity = target_velocity;

  const Vec3 aim = lead_aim_point(own, seen.position, seen.velocity, vscale(pilot.target_accel, skill.accel_lead),
                                  projectile_speed);
  const Vec3 aimed = apply_aim_error(pilot, own, aim);

  const Closing c = closing_geometry(own, target_position, target_velocity);
  const Vec3 p = steering_point(pilot, own, c, aimed);
  const Vec3 forward = ship_forward_vector(own);
  const double angle_deg = angle_between_deg(forward, vsub(p, own.position));

  update_shield_focus(pilot, forward, c);
  const bool breaking_off = update_break_off(pilot, seen.jumped, c.dist, angle_deg);

  bool chaff = false;
  bool evading = false;
  if (pilot.incoming_missile) {
    const double m = vlength(vsub(*pilot.incoming_missile, own.position));
    // The last charge is kept back: with one left the bot only evades.
    chaff = pilot.chaff_left >= 2 && m < skill.chaff_range_m;
    evading = m < skill.evade_range_m;
  }

  ControlInput out;
  if (evading) {
    out = evade(own, *pilot.incoming_missile);
  } else {
    const bool trigger = missile_trigger(pilot, c.dist, angle_deg);
    out = breaking_off ? break_off(pilot, own, c)
                       : attack(pilot, own, p, aimed, c, angle_deg, trigger, gun_range_m, leash_radius_m);
  }
  out.chaff = chaff;
  out.drift = false;
  out.alternate_fire = false;
  return out;
}

}  // namespace hv::sim
