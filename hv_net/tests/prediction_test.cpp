// The client's own-ship prediction: the sample history, acknowledgement across the sequence wrap,
// replay against the flight model, and how corrections are blended, snapped and faded.
#include "hv_net/prediction.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/gravity.hpp"

namespace hv::net {
namespace prediction_test {
namespace {

sim::ShipDef test_ship() {
  sim::ShipDef def;
  def.id = "dart";
  def.max_speed = 120.0;
  def.boost_speed = 200.0;
  def.boost_duration_s = 2.0;
  def.boost_cooldown_s = 4.0;
  def.acceleration = 60.0;
  def.brake_decel = 40.0;
  def.pitch_rate_dps = 90.0;
  def.yaw_rate_dps = 70.0;
  def.roll_rate_dps = 180.0;
  def.angular_response_s = 0.2;
  def.angular_accel_dps2 = 400.0;
  def.alignment_time_s = 0.5;
  return def;
}

// Within the black hole's pull, flying at cruise speed toward it.
sim::ShipMotion start_motion() {
  sim::ShipMotion m;
  m.position = {0.0, 0.0, -100.0};
  m.velocity = {0.0, 0.0, -80.0};
  m.boost_left_s = 2.0;
  return m;
}

// The black hole sits 500 m ahead of the start position along -z, so each flown frame also applies
// its pull.
OwnShipPredictor predictor_near_black_hole() {
  OwnShipPredictor p;
  p.ship_def = test_ship();
  p.black_hole.emplace();
  p.black_hole->position = {0.0, 0.0, -600.0};
  p.motion = start_motion();
  return p;
}

// Pitch changes each frame, boost is held for k % 40 in 0..9 and drift for k % 50 in 46..49, so
// the replayed frames differ from one another.
sim::ControlInput frame_input(int k) {
  return {.pitch = 0.3 * std::sin(k * 0.1),
          .yaw = -0.5,
          .roll = 0.2,
          .throttle = 0.8,
          .boost = k % 40 < 10,
          .drift = k % 50 > 45};
}

// One 60 Hz frame.
constexpr double kDt = 1.0 / 60.0;

TEST(Prediction, HistoryKeepsTheNewest120SamplesAndNumbersThemWithWrap) {
  OwnShipPredictor p = predictor_near_black_hole();
  // Sequence numbers start at 1, so 121 samples are numbered 1 to 121; the cap of 120 drops sample
  // 1 and leaves 2 at the front.
  for (int k = 0; k < 121; ++k) record_input_sample(p, {}, false, kDt);
  ASSERT_EQ(p.history.size(), 120u);
  EXPECT_EQ(p.history.front().seq, 2u);
  EXPECT_EQ(p.history.back().seq, 121u);
  EXPECT_EQ(p.next_seq, 122u);

  OwnShipPredictor two;
  two.next_seq = 0xFFFFFFFFu;
  // The second sample wraps from 0xFFFFFFFF to 0; asking for 3 returns only the two that exist,
  // oldest first.
  record_input_sample(two, {}, false, kDt);
  record_input_sample(two, {}, false, kDt);
  const std::vector<InputSample> newest = newest_input_samples(two, 3);
  ASSERT_EQ(newest.size(), 2u);
  EXPECT_EQ(newest[0].seq, 0xFFFFFFFFu);
  EXPECT_EQ(newest[1].seq, 0u);
  EXPECT_TRUE(newest_input_samples(two, 0).empty());
}

TEST(Prediction, SampleCarriesThePilotsButtonsPowerAndTarget) {
  OwnShipPredictor p = predictor_near_black_hole();
  p.power_weapons = 4;
  p.power_shields = 1;
  p.shield_focus = 2;
  p.missile_mode = 1;
  p.alternate_fire = 1;
  p.target = 7;
  const sim::ControlInput input{.pitch = 0.5, .yaw = -1.0, .roll = 0.25, .throttle = 1.0, .boost = true};
  const InputSample s = record_input_sample(p, input, true, kDt);
  // A power of 0x8C matches weapons 4 in the low three bits, shields 1 in the next three and focus
  // 2 in the top two: 4 + 8 + 128 = 140.
  EXPECT_EQ(s, (InputSample{.seq = 1,
                            .pitch = 0.5,
                            .yaw = -1.0,
                            .roll = 0.25,
                            .throttle = 1.0,
                            .boost = true,
                            .fire = true,
                            .power = 0x8C,
                            .missile_mode = true,
                            .alternate_fire = true,
                            .target = 7}));
}

TEST(Prediction, NewerThanComparesAcrossTheWrap) {
  struct Case {
    std::uint32_t s, a;
    bool newer;
  };
  // 0 counts as newer than 0xFFFFFFFF because the gap wraps to 1; 0x7FFFFFFF is newer than 0 but
  // 0x80000000 is not, and an equal number is never newer.
  for (const Case c : {Case{1, 0, true}, Case{0, 0xFFFFFFFFu, true}, Case{0xFFFFFFFFu, 0xFFFFFFFFu, false},
                       Case{0x80000000u, 0, false}, Case{0x7FFFFFFFu, 0, true}, Case{5, 6, false}}) {
    EXPECT_EQ(seq_newer(c.s, c.a), c.newer) << c.s << " after " << c.a;
  }
}

TEST(Prediction, AcknowledgementDropsOldSamplesAcrossTheWrap) {
  OwnShipPredictor p = predictor_near_black_hole();
  p.next_seq = 0xFFFFFFFFu;
  record_input_sample(p, {}, false, kDt);
  record_input_sample(p, {}, false, kDt);
  // Acknowledging 0xFFFFFFFF drops only that sample, so the wrapped sample 0 is kept even though
  // it is numerically smaller.
  reconcile_prediction(p, start_motion(), 0xFFFFFFFFu, true, kDt);
  ASSERT_EQ(p.history.size(), 1u);
  EXPECT_EQ(p.history.front().seq, 0u);
}

TEST(Prediction, RecordingFliesHeldShipsCoastAndDeadShipsStay) {
  OwnShipPredictor flying = predictor_near_black_hole();
  flying.power_engines = 4;
  record_input_sample(flying, frame_input(3), false, kDt);
  sim::ShipMotion direct = start_motion();
  // A live, free ship is flown by the flight model with engine power applied, then pulled by the
  // black hole, in that order, and must match bit for bit.
  sim::integrate_ship_flight(direct, sim::apply_engine_power(sim::flight_def_of(test_ship()), 4), frame_input(3), kDt);
  sim::apply_black_hole_pull(*flying.black_hole, direct, kDt);
  EXPECT_EQ(flying.motion, direct);

  OwnShipPredictor held = predictor_near_black_hole();
  held.held = true;
  // A held ship only coasts: half a second at -80 m/s moves it from z -100 to -140 with its
  // velocity unchanged.
  record_input_sample(held, frame_input(3), false, 0.5);
  sim::ShipMotion coasted = start_motion();
  coasted.position = {0.0, 0.0, -140.0};
  EXPECT_EQ(held.motion, coasted);

  OwnShipPredictor dead = predictor_near_black_hole();
  dead.alive = false;
  // A dead ship does not move, yet its sample is still kept in the history.
  record_input_sample(dead, frame_input(3), false, kDt);
  EXPECT_EQ(dead.motion, start_motion());
  EXPECT_EQ(dead.history.size(), 1u);
}

TEST(Prediction, ReplayWithABlackHoleMatchesADirectIntegration) {
  // The server is one sample behind; the prediction replays the other 59 on its state.
  OwnShipPredictor p = predictor_near_black_hole();
  p.power_weapons = 7;  // a byte the replay must read as 2, 2, 2
  p.power_shields = 7;
  sim::ShipMotion server = start_motion();
  const sim::FlightDef base = sim::apply_engine_power(sim::flight_def_of(test_ship()), 2);
  for (int k = 0; k < 60; ++k) {
    record_input_sample(p, frame_input(k), false, kDt);
    // The server state advances only by the first frame, so it stands one sample behind the
    // prediction.
    if (k == 0) {
      sim::integrate_ship_flight(server, base, frame_input(k), kDt);
      sim::apply_black_hole_pull(*p.black_hole, server, kDt);
    }
  }
  // 0x3F is 7 + (7 << 3) with focus 0; the replay must still fly with engine power 2, as base
  // does.
  ASSERT_EQ(p.history.front().power, 0x3F);
  const sim::ShipMotion predicted = p.motion;

  sim::ShipMotion direct = server;
  for (int k = 1; k < 60; ++k) {
    sim::integrate_ship_flight(direct, base, frame_input(k), kDt);
    sim::apply_black_hole_pull(*p.black_hole, direct, kDt);
  }
  // Acknowledging 1 drops the first sample and replays the other 59 on the server state; since
  // both used the same inputs, the result matches and no correction is recorded.
  reconcile_prediction(p, server, 1, true, kDt);
  EXPECT_EQ(p.history.size(), 59u);
  EXPECT_EQ(p.motion, direct);
  EXPECT_EQ(p.motion, predicted);
  EXPECT_EQ(p.last_correction_m, 0.0);
  EXPECT_EQ(p.position_error, (sim::Vec3{}));
}

TEST(Prediction, CorrectionsUpTo25MetresBlendAndLargerOnesSnap) {
  struct Case {
    double server_x;
    bool blends;
  };
  // 25.001 is just past the blend limit, and a NaN distance is treated as a snap as well.
  for (const Case c : {Case{25.0, true}, Case{25.001, false}, Case{std::numeric_limits<double>::quiet_NaN(), false}}) {
    OwnShipPredictor p = predictor_near_black_hole();
    p.motion.position = {0.0, 0.0, 0.0};
    p.motion.orientation = sim::quat_from_axis_angle({0.0, 1.0, 0.0}, 0.4);
    p.position_error = {1.0, 2.0, 3.0};
    const sim::Quat shown = display_orientation(p);
    sim::ShipMotion server = start_motion();
    server.position = {c.server_x, 0.0, 0.0};
    // With an empty history nothing is replayed; the 25 m jump from the origin is added to the old
    // error {1, 2, 3}, giving {-24, 2, 3}, so the drawn position does not move.
    reconcile_prediction(p, server, 0, true, kDt);
    // Comparing bits lets the NaN case pass too, since NaN never equals itself as a double.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(p.motion.position[0]), std::bit_cast<std::uint64_t>(server.position[0]));
    if (c.blends) {
      EXPECT_EQ(p.last_correction_m, 25.0);
      EXPECT_EQ(p.position_error, (sim::Vec3{-24.0, 2.0, 3.0}));
      // The ship is drawn where it was drawn before the correction.
      const sim::Quat now = display_orientation(p);
      // A quaternion dot product near 1 means the drawn orientation is the same as before the
      // correction.
      EXPECT_NEAR(now.x * shown.x + now.y * shown.y + now.z * shown.z + now.w * shown.w, 1.0, 1e-12);
    } else {
      EXPECT_EQ(p.position_error, (sim::Vec3{})) << c.server_x;
      EXPECT_EQ(p.rotation_error, sim::Quat{}) << c.server_x;
    }
  }
}

TEST(Prediction, DeathSnapsToTheServerAndTheFirstLifeAfterItSnapsAgain) {
  OwnShipPredictor p = predictor_near_black_hole();
  record_input_sample(p, frame_input(0), false, kDt);
  p.position_error = {1.0, 0.0, 0.0};
  sim::ShipMotion server = start_motion();
  server.position = {3.0, 0.0, -90.0};
  server.orientation = sim::quat_from_axis_angle({1.0, 0.0, 0.0}, 0.2);
  // Reconciling with the ship dead copies the server state and clears both errors, whatever their
  // size.
  reconcile_prediction(p, server, 0, false, kDt);
  EXPECT_FALSE(p.alive);
  EXPECT_EQ(p.motion, server);
  EXPECT_EQ(p.position_error, (sim::Vec3{}));
  EXPECT_EQ(p.rotation_error, sim::Quat{});

  // Respawned 1 m away: still a snap, since the last reconciliation saw the ship dead.
  p.position_error = {0.5, 0.0, 0.0};
  sim::ShipMotion respawn = server;
  respawn.position[0] += 1.0;
  // Only 1 m apart, which would normally blend, yet the error is cleared because the previous
  // reconciliation saw the ship dead.
  reconcile_prediction(p, respawn, 1, true, kDt);
  EXPECT_TRUE(p.alive);
  EXPECT_EQ(p.last_correction_m, 1.0);
  EXPECT_EQ(p.position_error, (sim::Vec3{}));
}

TEST(Prediction, HeldShipTakesTheServerStateWithoutReplay) {
  OwnShipPredictor p = predictor_near_black_hole();
  for (int k = 0; k < 5; ++k) record_input_sample(p, frame_input(k), false, kDt);
  p.held = true;
  sim::ShipMotion server = start_motion();
  server.position = {0.0, 0.0, -102.0};
  const sim::Vec3 before = p.motion.position;
  // Acknowledging 2 drops samples 1 and 2 and leaves 3; a held ship copies the server state
  // without replay, and the jump goes into the error so the drawn position stays put.
  reconcile_prediction(p, server, 2, true, kDt);
  EXPECT_EQ(p.history.size(), 3u);
  EXPECT_EQ(p.motion, server);
  EXPECT_EQ(p.position_error, sim::vsub(before, server.position));
}

TEST(Prediction, ErrorsFadeWithATenthOfASecond) {
  OwnShipPredictor p;
  p.position_error = {1.0, -2.0, 0.0};
  p.rotation_error = sim::quat_from_axis_angle({0.0, 1.0, 0.0}, 0.5);
  // A step of zero leaves both errors unchanged; 0.5 rad about y gives y = sin(0.25).
  decay_prediction_error(p, 0.0);
  EXPECT_EQ(p.position_error, (sim::Vec3{1.0, -2.0, 0.0}));
  EXPECT_NEAR(p.rotation_error.y, std::sin(0.25), 1e-15);

  decay_prediction_error(p, 0.1);
  // 0.1 s at a time constant of 0.1 s scales the error by exp(-1) = 0.36787944117144233.
  EXPECT_EQ(p.position_error, (sim::Vec3{0.36787944117144233, -0.73575888234288467, 0.0}));
  // The rotation's angle shrinks by the same factor, about the same axis.
  EXPECT_NEAR(2.0 * std::acos(p.rotation_error.w), 0.5 * 0.36787944117144233, 1e-12);
  EXPECT_NEAR(p.rotation_error.x, 0.0, 1e-15);

  // The same rotation written with negative w fades the same way.
  OwnShipPredictor negated;
  const sim::Quat q = sim::quat_from_axis_angle({0.0, 1.0, 0.0}, 0.5);
  // The negated quaternion is the same rotation and must fade to the same result.
  negated.rotation_error = {-q.x, -q.y, -q.z, -q.w};
  decay_prediction_error(negated, 0.1);
  EXPECT_NEAR(negated.rotation_error.y, p.rotation_error.y, 1e-15);
  EXPECT_NEAR(negated.rotation_error.w, p.rotation_error.w, 1e-15);

  // The identity takes the linear branch and stays the identity.
  OwnShipPredictor still;
  // A zero rotation angle cannot give an axis, so the identity must come out unchanged.
  decay_prediction_error(still, 0.1);
  EXPECT_EQ(still.rotation_error, sim::Quat{});
}

TEST(Prediction, ShipDefinitionIsTakenOnlyWhenItChanges) {
  OwnShipPredictor p = predictor_near_black_hole();
  sim::ShipDef changed = test_ship();
  changed.max_speed = 150.0;
  set_predictor_ship_def(p, changed);
  EXPECT_EQ(p.ship_def.max_speed, 150.0);
  // Setting the same definition again must leave the stored one equal to it.
  set_predictor_ship_def(p, changed);
  EXPECT_EQ(p.ship_def, changed);
}

}  // namespace
}  // namespace prediction_test
}  // namespace hv::net
