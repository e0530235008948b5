// The client's prediction of its own ship. Every frame the pilot's input becomes a numbered
// InputSample that moves a predicted copy of the ship at once, with the simulation's own flight
// model, and waits in a history until the server acknowledges it. When a snapshot reports where
// the server has the ship and which sample it applied last, the acknowledged samples go, the rest
// are replayed on top of the server's state, and the jump between the old and the new prediction
// is hidden behind a position offset and a rotation that fade out over about a tenth of a second.
// Large disagreements snap.
//
// Lives on the client's main thread, owned by the match session, one per match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "hv_net/input_sample.hpp"
#include "hv_sim/defs/ship.hpp"
#include "hv_sim/maps/well.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::net {

// Samples kept for replay: two seconds of frames at 60 Hz.
inline constexpr std::size_t kMaxInputHistory = 120;

struct OwnShipPredictor {
  sim::ShipDef ship_def;
  std::optional<sim::BlackHoleDef> black_hole;
  // Not yet acknowledged, oldest first. A vector rather than a deque: at most 121 samples are
  // ever held, so dropping from the front is a short move, and once it has grown the per-frame
  // work allocates nothing.
  std::vector<InputSample> history;
  sim::ShipMotion motion;           // the predicted flight state
  sim::Vec3 position_error{};       // the display adds it to motion.position
  sim::Quat rotation_error{};       // the display applies it in front of motion.orientation
  double last_correction_m = 0.0;   // old against new prediction at the last reconciliation
  std::uint32_t next_seq = 1;
  bool alive = true;
  bool held = false;  // landing, docked, launching: not in free flight
  std::uint8_t missile_mode = 0;
  std::uint8_t chaff = 0;
  std::uint8_t alternate_fire = 0;
  std::uint8_t shield_focus = 0;  // 0..3
  std::uint8_t power_weapons = 2;
  std::uint8_t power_shields = 2;
  std::uint8_t power_engines = 2;
  std::uint8_t target = 255;  // 255 when none
};

// Whether sequence number s is newer than a, with wrapping: (s - a) mod 2^32 in 1 .. 2^31 - 1.
bool seq_newer(std::uint32_t s, std::uint32_t a);

// Numbers the frame's input, moves the predicted ship by dt (coasting while held, still while
// dead) and files the sample, keeping the newest kMaxInputHistory.
InputSample record_input_sample(OwnShipPredictor& predictor, const sim::ControlInput& input, bool fire, double dt);

// A control input as a numbered sample: its axes and every button; power and target keep their
// defaults for the caller to fill.
InputSample sample_of_control(const sim::ControlInput& input, std::uint32_t seq);

// The newest n samples of the history (all when fewer), oldest first.
std::vector<InputSample> newest_input_samples(const OwnShipPredictor& predictor, std::size_t n);

// Takes the server's state of the ship, drops the samples it acknowledged and replays the others
// on top of it. A correction of up to 25 m (and not the first after a death) is blended into the
// display errors; larger ones, and any that is not a number, snap.
void reconcile_prediction(OwnShipPredictor& predictor, const sim::ShipMotion& server_motion,
                          std::uint32_t acknowledged_seq, bool alive, double dt);

// Fades the display errors toward none with the time constant 0.1 s.
void decay_prediction_error(OwnShipPredictor& predictor, double dt);

// The orientation to draw the ship with: the rotation error in front of the predicted one.
sim::Quat display_orientation(const OwnShipPredictor& predictor);

// Takes a copy of `def` when it differs from the one held, so a ship change reaches the next replay.
void set_predictor_ship_def(OwnShipPredictor& predictor, const sim::ShipDef& def);

}  // namespace hv::net
