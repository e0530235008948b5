// Launch lanes: how a capital ship puts a ship into the match. The ship sits on a lift table inside
// the capital, facing the capital's port side; the table wakes, brings it to the lane's height,
// turns it to face forward, holds it while it arms, and the catapult throws it out of the portal
// at the lane's exit speed. While a ship rides a lane it is placed here every step: the control
// phase leaves its flight and guns alone and hits on it do no damage.
//
// The lane's geometry is a function of the elapsed time alone, so the client's capital animation
// evaluates the same pose from the same numbers.
#pragma once

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// The covered fraction 0..1 of a lift's drop of `h` metres (either sign), `t` seconds after the
// drop began: the motion of lane_lift, read as distance. A drop shorter than 1e-9 m is complete.
double launch_lane_ease(double t, double h);

// A ship's pose on its lane, in the capital's frame.
struct LanePose {
  Quat orientation{};
  Vec3 position{};
  Vec3 velocity{};

  bool operator==(const LanePose&) const = default;
};

// Where the launch's lane holds the ship `elapsed_s` into the launch. The lane index must be
// inside `def.lanes` (callers check it).
LanePose launch_lane_pose(const LaunchState& launch, const LaunchDef& def);

// How long a launch on `lane` lasts, from the start to the release at the portal.
double launch_duration_s(const LaunchDef& def, const LaunchLaneDef& lane);

// The launch's phase `elapsed_s` into it: 0 waking up, 1 integrating, 2 turning onto the rail,
// 3 rail armed, 4 the catapult run.
uint8_t launch_phase(const LaunchDef& def, double elapsed_s);

// Places ship `ship` on its lane on the moving capital. Returns false, changing nothing, when the
// ship is not launching (or not in the world). When the capital is dead or has no such lane the
// launch is cancelled instead (the ship keeps its pose and velocity, its protection starts) and
// the result is false too. A capital index outside the world stops the program.
bool apply_launch_pose(SimWorld& world, ShipIndex ship);

// Puts `ship` on lane `lane` of `capital` with the protection it gets when the launch ends, and
// places it at once; the result is apply_launch_pose's (false: cancelled at once).
bool start_ship_launch(SimWorld& world, ShipIndex ship, ShipIndex capital, uint64_t lane, double protection_s);

// The launch phase of the step: every launching ship moves on along its lane and is released at
// the portal at the capital's velocity plus exit_speed along the capital's nose, at full throttle
// and with its protection starting. A dead ship simply stops launching.
void step_launches(SimWorld& world, double dt);

}  // namespace hv::sim
