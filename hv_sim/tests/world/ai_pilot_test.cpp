// The AI pilot: shot leading, steering, the delayed picture of the target, aim wander, ram
// avoidance, the gun and missile triggers, evasion and chaff, shield focus, break-offs and the
// leash, and that a bot fed the same inputs flies the same way.
#include "hv_sim/world/ai_pilot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace hv::sim {
namespace world_ai_pilot_test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A pilot that sees at once and aims true, so each test adds only the imperfection it is about.
Skill steady_skill() {
  Skill s;
  s.reaction_s = 0.0;
  s.aim_noise_deg = 0.0;
  s.turn_cap = 0.8;
  s.fire_cone_deg = 4.0;
  s.throttle = 0.9;
  return s;
}

BotPilot steady_pilot() { return make_bot_pilot(steady_skill(), 7); }

// A ship at `position`, nose along -Z, at rest.
ShipMotion ship_at(const Vec3& position) {
  ShipMotion m;
  m.position = position;
  return m;
}

ControlInput fly(BotPilot& pilot, const ShipMotion& own, const Vec3& target_position, const Vec3& target_velocity = {},
                 double leash_radius_m = kBotLeashRadiusM) {
  return bot_control_input(pilot, own, target_position, target_velocity, kBotFallbackProjectileSpeed, kBotGunRangeM,
                           leash_radius_m);
}

bool finite(const ControlInput& in) {
  return std::isfinite(in.pitch) && std::isfinite(in.yaw) && std::isfinite(in.roll) && std::isfinite(in.throttle);
}

TEST(AiPilotLead, InterceptPointMeetsTheTargetWhereTheShotArrives) {
  ShipMotion own = ship_at({0.0, 0.0, 0.0});
  // Crossing target: the shot and the target reach the point at the same moment.
  const Vec3 target{0.0, 0.0, -1000.0};
  const Vec3 crossing{100.0, 0.0, 0.0};
  const Vec3 p = intercept_point(own, target, crossing, 500.0);
  EXPECT_GT(p[0], 0.0);
  EXPECT_NEAR(vlength(p) / 500.0, vlength(vsub(p, target)) / 100.0, 1e-9);

  // The shot carries the shooter's velocity: flying alongside the target, aim straight at it.
  own.velocity = crossing;
  EXPECT_EQ(intercept_point(own, target, crossing, 500.0), target);
  own.velocity = {};

  // Closing exactly at shot speed (the quadratic degenerates): they meet half-way.
  const Vec3 head_on = intercept_point(own, target, {0.0, 0.0, 500.0}, 500.0);
  EXPECT_NEAR(head_on[2], -500.0, 1e-9);

  // A target running away faster than the shot is never met: aim at where it is.
  EXPECT_EQ(intercept_point(own, target, {0.0, 0.0, -900.0}, 500.0), target);
}

TEST(AiPilotLead, LeadAimPointAddsTheTargetsAccelerationForAtMostThreeSeconds) {
  const ShipMotion own = ship_at({0.0, 0.0, 0.0});
  const Vec3 target{0.0, 0.0, -1000.0};
  const Vec3 accel{10.0, 0.0, 0.0};
  EXPECT_EQ(lead_aim_point(own, target, {}, {}, 1000.0), intercept_point(own, target, {}, 1000.0));
  // 1 s of shot flight: half a second squared times the acceleration.
  EXPECT_NEAR(lead_aim_point(own, target, {}, accel, 1000.0)[0], 5.0, 1e-9);
  // 10 s of flight counts as 3: 0.5 x 9 x 10 m.
  EXPECT_NEAR(lead_aim_point(own, target, {}, accel, 100.0)[0], 45.0, 1e-9);
}

TEST(AiPilotSteering, SteerTowardPointTurnsThrottlesAndHeadsHome) {
  const double lx = 0.6;  // a point 0.6 of the way to the right, ahead
  const double cx = std::sqrt(3.0 * lx);
  struct Case {
    const char* what;
    Vec3 own_position;
    Vec3 angular_velocity;
    Vec3 point;
    double leash;
    double pitch, yaw, throttle;
  };
  const Case cases[] = {
      {"dead behind turns right", {}, {}, {0.0, 0.0, 300.0}, kInf, 0.0, 1.0, 0.75},
      {"on the point itself", {}, {}, {0.0, 0.0, 5e-7}, kInf, 0.0, 0.0, 1.0},
      {"ahead right, unclamped", {}, {}, {60.0 * lx, 0.0, -60.0 * 0.8}, kInf, 0.0, 1.3 * cx / 0.7, 0.75},
      {"ahead right, already yawing right", {}, {0.0, -1.0, 0.0}, {60.0 * lx, 0.0, -60.0 * 0.8}, kInf, 0.0,
       (cx + 0.3 * (cx - 1.0)) / 0.7, 0.75},
      {"far off the nose but far away", {}, {}, {600.0 * lx, 0.0, -600.0 * 0.8}, kInf, 0.0, 1.3 * cx / 0.7, 1.0},
      {"close and nearly ahead", {}, {}, {0.0, 0.0, -100.0}, kInf, 0.0, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    ShipMotion own = ship_at(c.own_position);
    own.angular_velocity = c.angular_velocity;
    const ControlInput out = steer_toward_point(own, c.point, c.leash);
    EXPECT_NEAR(out.pitch, c.pitch, 1e-12) << c.what;
    EXPECT_NEAR(out.yaw, c.yaw, 1e-12) << c.what;
    EXPECT_EQ(out.roll, 0.0) << c.what;
    EXPECT_EQ(out.throttle, c.throttle) << c.what;
    EXPECT_FALSE(out.boost || out.fire || out.missile_mode || out.chaff || out.drift || out.alternate_fire) << c.what;
  }

  // Above the nose pitches up. Just off the nose the root curve is held to 0.4.
  EXPECT_GT(steer_toward_point(ship_at({}), {0.0, 50.0, -200.0}, kInf).pitch, 0.0);
  const double ly = 0.045;
  EXPECT_NEAR(steer_toward_point(ship_at({}), {0.0, -ly, -std::sqrt(1.0 - ly * ly)}, kInf).pitch, -1.3 * 0.4 / 1.1,
              1e-9);

  // Past the leash the ship heads for the origin (here to its left) instead of the point ahead.
  const ShipMotion stray = ship_at({1600.0, 0.0, 0.0});
  EXPECT_LT(steer_toward_point(stray, {1600.0, 0.0, -1000.0}, 1500.0).yaw, -1.0);
  EXPECT_EQ(steer_toward_point(stray, {1600.0, 0.0, -1000.0}, kInf).yaw, 0.0);
}

TEST(AiPilotPerception, TheTargetIsSeenReactionTimeLateAndCarriedForward) {
  // The target slides right and speeds up; sample 0 is where it was 0.1 s before the last one.
  auto sample = [](int i) {
    return TargetSample{{300.0 + 10.0 * i, 0.0, -1000.0}, {30.0 + 60.0 * i, 0.0, 0.0}};
  };
  Skill slow = steady_skill();
  slow.reaction_s = 0.1;
  slow.accel_lead = 0.0;  // lead from the picture alone
  slow.bank = 1.0;
  BotPilot delayed = make_bot_pilot(slow, 7);
  Skill quick = slow;
  quick.reaction_s = 0.0;
  BotPilot instant = make_bot_pilot(quick, 7);
  const ShipMotion own = ship_at({});
  ControlInput late;
  ControlInput now;
  for (int i = 0; i < 7; ++i) {
    late = fly(delayed, own, sample(i).position, sample(i).velocity);
    now = fly(instant, own, sample(i).position, sample(i).velocity);
  }
  EXPECT_EQ(delayed.target_history.size(), 7u);
  EXPECT_EQ(instant.target_history.size(), 1u);
  EXPECT_NE(late, now);

  // What the delayed pilot flies at: sample 0 moved on by its own velocity for 0.1 s.
  BotPilot reference = make_bot_pilot(quick, 7);
  const ControlInput seen = fly(reference, own, {300.0 + 30.0 * 0.1, 0.0, -1000.0}, sample(0).velocity);
  EXPECT_EQ(late, seen);
  EXPECT_NE(late.roll, 0.0);

  // More samples never pile up beyond the delay.
  for (int i = 7; i < 20; ++i) fly(delayed, own, sample(i).position, sample(i).velocity);
  EXPECT_EQ(delayed.target_history.size(), 7u);
}

TEST(AiPilotAim, TheAimErrorWandersWithinTheSkillsBoundFromTheSeatsSeed) {
  Skill s = steady_skill();
  s.aim_noise_deg = 5.0;
  BotPilot pilot = make_bot_pilot(s, 7);
  EXPECT_EQ(pilot.rng_state, 2831u);  // (7 + 2823) | 1
  EXPECT_EQ(make_bot_pilot(s, 1).rng_state, 2825u);  // never even, so never 0

  uint64_t x = pilot.rng_state;
  const double u0 = next_uniform(x);
  const double u1 = next_uniform(x);
  const ShipMotion own = ship_at({});
  fly(pilot, own, {0.0, 0.0, -1000.0});
  EXPECT_EQ(pilot.aim_offset_deg[0], clamp(0.97 * (0.4 * 5.0 * (u0 - 0.5)), -5.0, 5.0));
  EXPECT_EQ(pilot.aim_offset_deg[1], clamp(0.97 * (0.4 * 5.0 * (u1 - 0.5)), -5.0, 5.0));

  double low = 0.0;
  double high = 0.0;
  for (int i = 0; i < 3000; ++i) {
    fly(pilot, own, {0.0, 0.0, -1000.0});
    for (double a : pilot.aim_offset_deg) {
      ASSERT_LE(std::fabs(a), 5.0);
      low = std::min(low, a);
      high = std::max(high, a);
    }
  }
  EXPECT_LT(low, -0.5);
  EXPECT_GT(high, 0.5);

  // A steady hand never wanders.
  BotPilot steady = steady_pilot();
  for (int i = 0; i < 50; ++i) fly(steady, own, {0.0, 0.0, -400.0});
  EXPECT_EQ(steady.aim_offset_deg[0], 0.0);
  EXPECT_EQ(steady.aim_offset_deg[1], 0.0);
}

TEST(AiPilotAim, TargetAccelerationIsSmoothedFromTheTrueVelocity) {
  Skill s = steady_skill();
  s.reaction_s = 1.0;  // the delayed picture does not feed the estimate
  BotPilot pilot = make_bot_pilot(s, 7);
  const ShipMotion own = ship_at({});
  Vec3 position{0.0, 0.0, -1000.0};
  Vec3 velocity{};
  fly(pilot, own, position, velocity);
  EXPECT_EQ(pilot.target_accel, (Vec3{}));
  // The target gains 1 m/s every tick: 60 m/s².
  for (int i = 0; i < 400; ++i) {
    position = vadd(position, vdiv(velocity, 60.0));
    velocity[0] += 1.0;
    fly(pilot, own, position, velocity);
    if (i == 0) {
      EXPECT_NEAR(pilot.target_accel[0], 3.0, 1e-12);
    }
  }
  EXPECT_NEAR(pilot.target_accel[0], 60.0, 1e-6);
  EXPECT_EQ(pilot.target_accel[1], 0.0);
}

TEST(AiPilotRams, TheBotSwervesOffACollisionCourseOnlyWhenTheMissIsTooClose) {
  // The target 50 m off, ahead and 30 m to the right, coming straight down the bot's axis: its
  // closest approach passes 30 m to the right. Closing speed = relative speed x 40 / 50.
  struct Case {
    double closing_ms;
    bool avoid_rams;
    bool swerves;
  };
  const Case cases[] = {{70.0, true, true}, {50.0, true, false}, {70.0, false, false}};
  for (const Case& c : cases) {
    Skill s = steady_skill();
    s.avoid_rams = c.avoid_rams;
    BotPilot pilot = make_bot_pilot(s, 7);
    const ControlInput out = fly(pilot, ship_at({}), {30.0, 0.0, -40.0}, {0.0, 0.0, c.closing_ms * 50.0 / 40.0});
    // Swerving heads 80 m left (away from the miss) and 60 m on; otherwise the nose goes right.
    EXPECT_EQ(out.yaw < 0.0, c.swerves) << c.closing_ms << " m/s, avoid " << c.avoid_rams;
  }

  // The miss has no direction (dead-on collision course): the escape is straight up.
  BotPilot pilot = steady_pilot();
  const ControlInput up = fly(pilot, ship_at({}), {0.0, 0.0, -40.0}, {0.0, 0.0, 80.0});
  EXPECT_GT(up.pitch, 0.0);
  EXPECT_EQ(up.yaw, 0.0);
}

TEST(AiPilotGuns, GunsFireWithinTheConeAndRangeOrWithTheMissileTrigger) {
  const double off = 3.0 * kDegToRad;  // the target 3 degrees right of the nose
  struct Case {
    double range_m;
    double fire_cone_deg;
    uint32_t missiles;
    bool fire;
    bool missile_mode;
  };
  const Case cases[] = {
      {400.0, 4.0, 0, true, false},
      {460.0, 4.0, 0, false, false},  // beyond gun range
      {400.0, 2.0, 0, false, false},  // outside the cone
      {460.0, 4.0, 2, true, true},    // the missile trigger pulls fire too
  };
  for (const Case& c : cases) {
    Skill s = steady_skill();
    s.fire_cone_deg = c.fire_cone_deg;
    BotPilot pilot = make_bot_pilot(s, 7);
    pilot.missiles_left = c.missiles;
    pilot.target_shield_fraction = 0.2;
    const ControlInput out = fly(pilot, ship_at({}), {c.range_m * std::sin(off), 0.0, -c.range_m * std::cos(off)});
    EXPECT_EQ(out.fire, c.fire) << c.range_m << " m, cone " << c.fire_cone_deg;
    EXPECT_EQ(out.missile_mode, c.missile_mode) << c.range_m << " m, cone " << c.fire_cone_deg;
    EXPECT_FALSE(out.boost);
    EXPECT_EQ(out.throttle, s.throttle);
  }
}

TEST(AiPilotMissiles, TheTriggerIsHeld69TicksThenRests) {
  BotPilot pilot = steady_pilot();
  pilot.missiles_left = 4;
  pilot.target_shield_fraction = 0.2;
  const ShipMotion own = ship_at({});
  const Vec3 target{0.0, 0.0, -400.0};
  int held = 0;
  while (fly(pilot, own, target).missile_mode) ++held;
  EXPECT_EQ(held, 69);
  EXPECT_EQ(pilot.missile_hold_s, 0.0);
  // 4 s of rest; counting down by 1/60 leaves a tiny remainder after 240 ticks, so the rest
  // covers 241 calls counting the one that ended the hold above.
  int resting = 1;
  while (!fly(pilot, own, target).missile_mode) ++resting;
  EXPECT_EQ(resting, 241);

  // A shielded target gets no missile; the attempt starts over once its shield is down.
  BotPilot shielded = steady_pilot();
  shielded.missiles_left = 4;
  shielded.target_shield_fraction = 0.31;
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(fly(shielded, own, target).missile_mode);
  EXPECT_EQ(shielded.missile_hold_s, 0.0);
}

TEST(AiPilotMissiles, AMissileLeavingMidAttemptStartsTheRestOnTheNextCall) {
  BotPilot pilot = steady_pilot();
  pilot.missiles_left = 4;
  pilot.target_shield_fraction = 0.2;
  const ShipMotion own = ship_at({});
  const Vec3 target{0.0, 0.0, -400.0};
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(fly(pilot, own, target).missile_mode);
  pilot.missiles_left = 3;
  EXPECT_FALSE(fly(pilot, own, target).missile_mode);
  EXPECT_EQ(pilot.missile_hold_s, 0.0);
  EXPECT_EQ(pilot.missile_pause_s, pilot.skill.missile_rest_s - 1.0 / 60.0);
  EXPECT_EQ(pilot.missiles_left_prev, 3u);
}

TEST(AiPilotMissiles, MissilesWaitForReachAndLockRange) {
  struct Case {
    const char* what;
    Vec3 target;
    uint32_t missiles;
    double min_lock_m;
  };
  const Case cases[] = {
      {"rack empty", {0.0, 0.0, -400.0}, 0, 0.0},
      {"beyond missile range", {0.0, 0.0, -710.0}, 4, 0.0},
      {"off the nose", {0.0, 150.0, -400.0}, 4, 0.0},
      {"inside the lock range", {0.0, 0.0, -140.0}, 4, 150.0},
  };
  for (const Case& c : cases) {
    BotPilot pilot = steady_pilot();
    pilot.missiles_left = c.missiles;
    pilot.missile_min_lock_range_m = c.min_lock_m;
    pilot.target_shield_fraction = 0.0;
    EXPECT_FALSE(fly(pilot, ship_at({}), c.target).missile_mode) << c.what;
  }
}

TEST(AiPilotEvasion, AHomingMissileIsBeamedAndChaffNeedsTwoCharges) {
  struct Case {
    Vec3 missile;
    uint32_t chaff_left;
    bool evading;
    bool chaff;
  };
  const Case cases[] = {
      {{0.0, 0.0, -100.0}, 1, true, false},  // the last charge is kept
      {{0.0, 0.0, -100.0}, 2, true, true},
      {{0.0, 0.0, -300.0}, 2, false, true},  // beyond evade range: chaff but keep attacking
      {{0.0, 0.0, -500.0}, 2, false, false},
  };
  for (const Case& c : cases) {
    BotPilot pilot = steady_pilot();
    pilot.missiles_left = 4;
    pilot.target_shield_fraction = 0.2;
    pilot.missiles_left_prev = 4;
    pilot.missile_hold_s = 0.5;
    pilot.chaff_left = c.chaff_left;
    pilot.incoming_missile = c.missile;
    const ControlInput out = fly(pilot, ship_at({}), {0.0, 0.0, -400.0});
    EXPECT_EQ(out.chaff, c.chaff) << c.missile[2] << " with " << c.chaff_left;
    EXPECT_EQ(out.fire, !c.evading) << c.missile[2];
    EXPECT_EQ(out.missile_mode, !c.evading) << c.missile[2];
    // The missile timers stand still on an evading tick.
    EXPECT_EQ(pilot.missile_hold_s == 0.5, c.evading) << c.missile[2];
    EXPECT_EQ(pilot.shield_focus, 2);
    if (c.evading) {
      // Dead ahead, close: beam upward, turned partly into the missile; full throttle, no boost.
      EXPECT_GT(out.pitch, 0.0);
      EXPECT_EQ(out.yaw, 0.0);
      EXPECT_EQ(out.throttle, 1.0);
      EXPECT_FALSE(out.boost);
    }
  }

  // Already abeam of a missile beyond 120 m: hold the heading.
  BotPilot pilot = steady_pilot();
  pilot.incoming_missile = Vec3{150.0, 0.0, 0.0};
  const ControlInput abeam = fly(pilot, ship_at({}), {0.0, 0.0, -400.0});
  EXPECT_EQ(abeam.pitch, 0.0);
  EXPECT_EQ(abeam.yaw, 0.0);
}

TEST(AiPilotShields, FocusFacesTheTargetAndFallsBackOnThe181stCallAfterIt) {
  BotPilot pilot = steady_pilot();
  const ShipMotion own = ship_at({});
  fly(pilot, own, {0.0, 0.0, -500.0});
  EXPECT_EQ(pilot.shield_focus, 1);
  fly(pilot, own, {0.0, 0.0, 500.0});
  EXPECT_EQ(pilot.shield_focus, 2);
  fly(pilot, own, {0.0, 0.0, -500.0});
  EXPECT_EQ(pilot.shield_focus, 1);
  for (int call = 1; call <= 180; ++call) {
    fly(pilot, own, {0.0, 0.0, -900.0});
    ASSERT_EQ(pilot.shield_focus, 1) << "call " << call;
  }
  fly(pilot, own, {0.0, 0.0, -900.0});
  EXPECT_EQ(pilot.shield_focus, 0);
}

TEST(AiPilotBreakOff, StayingCloseWithTheNoseOffStartsABreakOffThroughTheMerge) {
  Skill s = steady_skill();
  s.break_off_after_s = 0.04;  // the third tick of the situation
  BotPilot pilot = make_bot_pilot(s, 7);
  ShipMotion own = ship_at({});
  own.boost_left_s = 2.0;
  const Vec3 behind{0.0, 0.0, 100.0};
  for (int i = 0; i < 2; ++i) {
    const ControlInput turning = fly(pilot, own, behind);
    EXPECT_EQ(turning.yaw, s.turn_cap);  // still turning in
    EXPECT_FALSE(pilot.break_off_active);
  }
  const ControlInput out = fly(pilot, own, behind);
  EXPECT_TRUE(pilot.break_off_active);
  EXPECT_EQ(pilot.break_off_left_s, 4.0);
  EXPECT_EQ(out, (ControlInput{.throttle = 1.0, .boost = true}));
  // The build-up is kept while the break-off runs.
  EXPECT_GT(pilot.break_off_build_s, 0.0);
  own.boost_cooldown_s = 1.0;
  EXPECT_EQ(fly(pilot, own, behind), (ControlInput{.throttle = 1.0}));

  // Turning to face the target lets the build-up run down again.
  BotPilot calm = make_bot_pilot(steady_skill(), 7);
  fly(calm, own, behind);
  fly(calm, own, behind);
  EXPECT_EQ(calm.break_off_build_s, 2.0 / 60.0);
  ShipMotion turned = own;
  turned.orientation = quat_from_axis_angle({0.0, 1.0, 0.0}, kPi);
  fly(calm, turned, behind);
  EXPECT_GT(calm.break_off_build_s, 0.0);
  fly(calm, turned, behind);
  EXPECT_EQ(calm.break_off_build_s, 0.0);
}

TEST(AiPilotBreakOff, ABreakOffEndsOnTimeRangeOrANewTarget) {
  struct Case {
    const char* what;
    double left_s;
    std::optional<double> extend_to_m;
    double dist_m;
    bool continues;
  };
  const Case cases[] = {
      {"within extend range", 1.0, std::nullopt, 349.0, true},
      {"beyond extend range", 1.0, std::nullopt, 351.0, false},
      {"time is up", 1.0 / 60.0, std::nullopt, 100.0, false},
      {"within the missile extension", 1.0, 200.0, 199.0, true},
      {"beyond the missile extension", 1.0, 200.0, 201.0, false},
  };
  for (const Case& c : cases) {
    BotPilot pilot = steady_pilot();
    pilot.break_off_active = true;
    pilot.break_off_left_s = c.left_s;
    pilot.extend_to_m = c.extend_to_m;
    pilot.break_off_build_s = 2.0;
    fly(pilot, ship_at({}), {0.0, 0.0, c.dist_m});
    EXPECT_EQ(pilot.break_off_active, c.continues) << c.what;
    if (!c.continues) {
      // Ending clears the build-up, so a bad angle up close does not restart it at once.
      EXPECT_EQ(pilot.break_off_build_s, 0.0) << c.what;
      EXPECT_FALSE(pilot.extend_to_m) << c.what;
    }
  }

  // The target turns up 60 m from where it was heading: a new target, the break-off is over; 40 m
  // is still the same one.
  for (const double jump : {60.0, 40.0}) {
    BotPilot pilot = steady_pilot();
    fly(pilot, ship_at({}), {0.0, 0.0, 200.0});
    pilot.break_off_active = true;
    pilot.break_off_left_s = 3.0;
    const ControlInput out = fly(pilot, ship_at({}), {0.0, 0.0, 200.0 + jump});
    EXPECT_EQ(pilot.break_off_active, jump < 50.0) << jump;
    EXPECT_EQ(out.yaw == 0.0, jump < 50.0) << jump;  // attacking a target behind turns
  }
}

TEST(AiPilotBreakOff, TooCloseForALockTheBotFliesOutPastTheLockRange) {
  Skill s = steady_skill();
  s.missile_break_off = true;
  struct Case {
    Vec3 target;
    bool boost;  // only when flying away means flying on
  };
  const Case cases[] = {{{0.0, 0.0, -100.0}, false}, {{0.0, 0.0, 100.0}, true}};
  for (const Case& c : cases) {
    BotPilot pilot = make_bot_pilot(s, 7);
    pilot.missiles_left = 2;
    pilot.missile_min_lock_range_m = 150.0;
    pilot.target_shield_fraction = 0.2;
    ShipMotion own = ship_at({});
    own.boost_left_s = 2.0;
    const ControlInput out = fly(pilot, own, c.target);
    EXPECT_TRUE(pilot.break_off_active);
    EXPECT_EQ(pilot.extend_to_m, 180.0);
    EXPECT_EQ(pilot.break_off_left_s, 6.0);
    EXPECT_EQ(out.boost, c.boost);
    EXPECT_EQ(out.throttle, 1.0);
    EXPECT_FALSE(out.fire || out.missile_mode);
    // Target ahead: turn away, at full yaw whatever the turn cap.
    EXPECT_EQ(out.yaw, c.boost ? 0.0 : 1.0);
  }

  // Without the habit, or with the target's shield still up, the bot stays in.
  BotPilot plain = make_bot_pilot(steady_skill(), 7);
  plain.missiles_left = 2;
  plain.missile_min_lock_range_m = 150.0;
  fly(plain, ship_at({}), {0.0, 0.0, -100.0});
  EXPECT_FALSE(plain.break_off_active);
}

TEST(AiPilotLeash, AStrayBotHeadsHomeWhenAttackingButNotWhenEvadingOrBreakingOff) {
  const ShipMotion own = ship_at({1600.0, 0.0, 0.0});
  const Vec3 target{1600.0, 0.0, -1000.0};
  auto both = [&](BotPilot pilot) {
    BotPilot other = pilot;
    return std::pair{fly(pilot, own, target, {}, 1500.0), fly(other, own, target, {}, kInf)};
  };

  const auto [leashed, unleashed] = both(steady_pilot());
  EXPECT_LT(leashed.yaw, 0.0);  // toward the origin on the left
  EXPECT_EQ(unleashed.yaw, 0.0);

  BotPilot evading = steady_pilot();
  evading.incoming_missile = Vec3{1650.0, 0.0, -80.0};
  const auto [e1, e2] = both(evading);
  EXPECT_EQ(e1, e2);
  EXPECT_NE(e1.yaw, 0.0);

  BotPilot extending = steady_pilot();
  extending.break_off_active = true;
  extending.break_off_left_s = 3.0;
  extending.extend_to_m = 1200.0;
  const auto [b1, b2] = both(extending);
  EXPECT_EQ(b1, b2);
  EXPECT_EQ(b1.yaw, 1.0);  // straight away from the target, which is dead ahead
}

// A scripted dogfight: the target weaves around the bot, missiles come and go, the rack empties.
struct Tick {
  ShipMotion own;
  Vec3 target_position;
  Vec3 target_velocity;
  std::optional<Vec3> missile;
  uint32_t missiles_left;
};

Tick scripted_tick(int i) {
  const double t = i / 60.0;
  Tick k;
  k.own.position = {20.0 * std::sin(0.3 * t), 5.0 * t, -30.0 * t};
  k.own.velocity = {6.0 * std::cos(0.3 * t), 5.0, -30.0};
  k.own.orientation = quat_from_axis_angle({0.0, 1.0, 0.0}, 0.4 * std::sin(0.7 * t));
  k.own.angular_velocity = {0.1, 0.28 * std::cos(0.7 * t), 0.0};
  k.own.boost_left_s = 1.0;
  k.target_position = {300.0 * std::cos(0.5 * t), 40.0 * std::sin(t), -300.0 * std::sin(0.5 * t) - 30.0 * t};
  k.target_velocity = {-150.0 * std::sin(0.5 * t), 40.0 * std::cos(t), -150.0 * std::cos(0.5 * t) - 30.0};
  if (i == 900) k.target_position[0] += 400.0;  // a respawn
  if (i % 400 > 300) k.missile = vadd(k.own.position, {0.0, 0.0, 2.0 * (400 - i % 400)});
  k.missiles_left = static_cast<uint32_t>(nan_max(0.0, 4.0 - i / 250));
  return k;
}

TEST(AiPilotDeterminism, EqualPilotsFedEqualTicksFlyTheSameAndTheSeedMatters) {
  Skill s = steady_skill();
  s.reaction_s = 0.3;
  s.aim_noise_deg = 4.0;
  s.missile_break_off = true;
  s.bank = 0.5;
  BotPilot a = make_bot_pilot(s, 11);
  BotPilot b = make_bot_pilot(s, 11);
  BotPilot other_seat = make_bot_pilot(s, 13);  // 12 would share 11's seed: (12 + 2823) | 1
  int differing = 0;
  int fired = 0;
  int evaded = 0;
  for (int i = 0; i < 1800; ++i) {
    const Tick k = scripted_tick(i);
    for (BotPilot* p : {&a, &b, &other_seat}) {
      p->incoming_missile = k.missile;
      p->missiles_left = k.missiles_left;
      p->chaff_left = 3;
      p->target_shield_fraction = 0.1;
      p->missile_min_lock_range_m = 120.0;
      if (i % 97 == 0) p->steer_override = Vec3{0.0, 100.0, 0.0};
    }
    const ControlInput out_a = fly(a, k.own, k.target_position, k.target_velocity);
    const ControlInput out_b = fly(b, k.own, k.target_position, k.target_velocity);
    const ControlInput out_c = fly(other_seat, k.own, k.target_position, k.target_velocity);
    ASSERT_EQ(out_a, out_b) << "tick " << i;
    ASSERT_TRUE(finite(out_a)) << "tick " << i;
    differing += out_a != out_c;
    fired += out_a.fire;
    evaded += out_a.chaff;
  }
  EXPECT_EQ(a, b);
  EXPECT_GT(differing, 0);
  EXPECT_GT(fired, 0);
  EXPECT_GT(evaded, 0);
  EXPECT_LE(a.target_history.size(), 19u);
}

TEST(AiPilotDegenerate, ATargetOnTopOfTheBotGivesFiniteInput) {
  for (const bool avoid : {true, false}) {
    Skill s = steady_skill();
    s.avoid_rams = avoid;
    s.aim_noise_deg = 3.0;
    BotPilot pilot = make_bot_pilot(s, 0);
    pilot.incoming_missile = Vec3{};
    pilot.missiles_left = 1;
    const ShipMotion own = ship_at({10.0, 20.0, 30.0});
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(finite(fly(pilot, own, own.position))) << avoid;
      pilot.incoming_missile.reset();
      EXPECT_TRUE(finite(fly(pilot, own, own.position, {}, kInf))) << avoid;
    }
  }
}

}  // namespace
}  // namespace world_ai_pilot_test
}  // namespace hv::sim
