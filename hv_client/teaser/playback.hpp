// Teaser playback. While a teaser runs, the `Game` hands the player's ship and four other fighters
// to it: every fixed step the fly step places the five along the scripted path in formation (the
// world itself is not stepped), and every frame the camera step picks the current shot and places
// the camera for it. The `Game` holds the run; the shell ends the program once it has finished.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "hv_client/teaser/script.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
struct CameraRig;
}

namespace hv::client::teaser {

struct TeaserRun {
  Script script;
  // The ship flying each formation slot, in `TeaserLook` order; empty until the first fly step.
  std::vector<sim::ShipIndex> ships;
  double elapsed_s = 0.0;                // playback time; below 0 during the lead-in
  std::optional<std::size_t> shot_index;  // none before the first camera step
  sim::Vec3 target_smooth{};              // the fixed camera's eased look-at point
  std::array<double, 2> look_smooth{};    // the cockpit's eased head yaw and pitch
  bool finished = false;                  // the playback time has reached the end of the last shot
};

// A run ready to play: the lead-in (below 0 counts as 0) before the first shot, no ships yet.
TeaserRun teaser_run_new(Script script);

struct SlotPose {
  sim::Vec3 position{};
  sim::Quat orientation{};
};

// Where a formation slot flies at path time `t`, and how it is turned (banked while turning).
SlotPose teaser_formation_pose(const TeaserRun& run, TeaserLook slot, double t);
// The point the chase and fixed cameras frame at path time `t`: behind the lead and a little up.
sim::Vec3 teaser_camera_anchor(const TeaserRun& run, double t);
// The path's heading at time `t` in radians (the start heading on a straight path).
double teaser_heading(const Script& script, double t);

// The slots' ships: the player's ship 0 in the script's `rear` slot, and `others` (exactly four)
// in the remaining slots in order.
std::vector<sim::ShipIndex> assign_formation_ships(TeaserLook rear, const std::array<sim::ShipIndex, 4>& others);

// One fixed step of `dt` seconds. The first one brings three more fighters into the world (and a
// second ship when the world lacks one) and fixes the slots; each one moves the playback and the
// world's clock on and places the five ships with their velocity and turn rate, alive, untargetable
// and on team 1.
void teaser_fly_step(TeaserRun& run, sim::SimWorld& world, double dt);

// Once a frame, after the fixed steps: `extra_s` is the time not yet stepped (0 or more), `frame_dt`
// the frame's length. Chooses the shot at the playback time and places the rig: detached for the
// chase and fixed shots, in ship 0's cockpit with the head turned toward a slot for a cockpit shot,
// which also sets `hold_free_look` so that the match update leaves the head where it is put.
void teaser_camera_step(TeaserRun& run, CameraRig& rig, bool& hold_free_look, const sim::SimWorld& world,
                        double extra_s, double frame_dt);

}  // namespace hv::client::teaser
