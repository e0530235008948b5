// The pilot's keys in the match view: each fixed step turns the evaluated bindings into the own
// ship's control input and into the view's lasting states (weapon and fire mode, shield focus,
// target keys, photo mode); the power keys and the small tables behind the warning tones live here
// too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "hv_client/session/sound_cue.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {

struct Game;
struct EdgeCueState;

// Sound cue kinds these keys and tables produce.
inline constexpr std::uint8_t kCueEdgeWarning = 5;
inline constexpr std::uint8_t kCueEdgeTick = 6;
inline constexpr std::uint8_t kCueModeToggle = 8;
inline constexpr std::uint8_t kCueMissileWarning = 18;
inline constexpr std::uint8_t kCueCannotFire = 19;

// One fixed step of the pilot's keys: evaluates the bindings over 1/60 s and returns the input
// for ship 0 (not yet sanitized). Every press since the previous step acts once, in the order it
// came, also a key pressed and let go between two steps. It runs under the autopilot as well: the
// scoreboard, look-at-target, target and photo keys stay the pilot's, while the shield, weapon,
// fire and fire-mode keys and the returned input are left to the autopilot. The presses: the five
// target keys (cycle, nearest, part cycle, crosshair, last attacker), the shield keys, the weapon
// switch (missiles on and off when the fighter carries any), fire (cue 19 while the selected weapon
// cannot fire), the fire mode and photo mode.
sim::ControlInput pilot_controls_step(Game& game);

// The presses heard since the last step act now, once each and in order, without a step: for the
// moment a key takes the keyboard from the view (Escape opening the pause screen), since the steps
// under the menu see no keys. Nothing while the keyboard is taken already.
void act_on_pending_presses(Game& game);

// The cockpit's smoothed stick: a sixth of the way per step toward (pitch, yaw / 2 + roll held to
// -1..1), and the yaw likewise. It follows the sanitized input, the autopilot's too.
void update_stick_display(Game& game, const sim::ControlInput& in);

// Levels 1, 1, 1 and then 4 on `system` (0 weapons, 1 shields, 2 engines; larger acts as 2).
void max_power_to(Game& game, std::uint8_t system);

// Action 1 moves one point to `system` from the richer of the other two (the first on a tie) while
// the donor has one and the system is at most 3; any other action resets the levels to 2, 2, 2.
void adjust_power_distribution(Game& game, std::uint8_t action, std::uint8_t system);

// The arena-edge tones for this frame at `band` (0 far .. 5 inside the horizon), appended to `out`.
void edge_warning_cues(EdgeCueState& state, std::uint8_t band, double dt, std::vector<SoundCue>& out);

}  // namespace hv::client
