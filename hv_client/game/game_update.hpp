// The match view's per-frame update. The simulation moves only in fixed steps of 1/60 s taken from
// an accumulator of frame time (capped at 0.25 s, so at most 15 steps a frame); each step is moved
// by exactly one source: a running teaser (which places the ships itself and then the camera), the
// offline duel against the AI opponent, or the session with a match server. The frame's leftover time only moves the drawn poses ahead, and that is taken back at the
// start of the next frame, so the world never sees a fractional step.
#pragma once

#include <cstdint>

#include "hv_sim/world/world.hpp"

namespace hv::client {

struct Game;

inline constexpr double kFixedStepS = 1.0 / 60.0;
inline constexpr double kMaxFrameBacklogS = 0.25;
// The duel opponent holds its fire this long after either ship (re)spawns.
inline constexpr double kOpponentHoldFireS = 5.0;
inline constexpr double kDuelRespawnDelayS = 5.0;
// How far from the map's centre the duel's two pilots roam before they turn back.
inline constexpr double kDuelLeashM = 1500.0;

inline constexpr std::uint8_t kCueShipDestroyed = 11;
inline constexpr std::uint8_t kCueOwnRespawn = 32;

// One rendered frame of `dt` seconds. A negative or NaN dt counts as 0 (logged once per view).
void game_update(Game& game, double dt);

// The two fixed-step sources; each moves the world by 1/60 s and appends its cues.
void duel_step(Game& game);
void session_step(Game& game);

// Remembers, for every ship with guided or blast ordnance in flight, which weapon that is, so that
// a detonation reported after its shot has gone still shows the right effect. Entries stay.
void refresh_ordnance_weapons(Game& game);

// The shot speed the AI pilots lead with: that of the weapon on `fighter_def`'s first hardpoint,
// or 800 m/s when it names no known weapon.
double duel_projectile_speed(const Game& game);

// The gravity-well band of the own ship: 5 inside the horizon .. 1 inside the reach, else 0; 0
// without a well or while the own ship is dead.
std::uint8_t gravity_band(const sim::SimWorld& world);

// While the own ship is dead the camera follows its pilot's ejection body from a close chase view,
// and puts the pilot's view back once the ship lives again.
inline constexpr double kDeathChaseDistanceM = 14.0;
inline constexpr double kDeathChaseHeightM = 3.0;
// The follow target of the camera for this frame, and the death camera's view switch.
sim::ShipMotion update_camera_target(Game& game, double leftover);

// How long the screen takes to darken after the own ship's death: the match's respawn delay (at
// least 0.1 s), 5 s offline or before the session knows its match.
inline constexpr double kMinDeathFadeDelayS = 0.1;
double death_fade_delay(const Game& game);
// The match's respawn delay as the server gives it (unchecked), 5 s offline or before the session
// knows its match.
double match_respawn_delay(const Game& game);

}  // namespace hv::client
