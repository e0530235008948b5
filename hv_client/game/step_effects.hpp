// What the pilot sees and hears of the simulation's events: sound cues, particle effects, the
// per-ship shield flashes, the screen hit flash with its direction and colour, the cockpit hit
// markers and the ejection of a destroyed ship's pilot. The offline duel feeds its step events
// through these rules, a session its hit and detonation lists, so both look and sound the same.
//
// An event that names a ship outside the world is skipped with one log line: nothing here writes
// out of range or grows a list by an index it was handed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hv_client/session/sound_cue.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {

struct Game;
struct MatchSession;
struct DelayedSeatCue;

// The seat follows its canopy out this long after an ejection.
inline constexpr double kEjectSeatDelayS = 0.5;
// A shot's muzzle effect sits this far ahead of the ship's centre.
inline constexpr double kMuzzleLeadM = 5.0;
// An ejection body lives as long as the match's respawn delay, but never longer than this: a
// server's absurd delay must not keep every body ever thrown out of the match.
inline constexpr double kMaxEjectionLifetimeS = 300.0;

// The offline rules for shots, launches, chaff, detonations, hits and environment damage without
// a kill; kills and deaths are the duel's bookkeeping.
void apply_step_event_effects(Game& game, const sim::StepEvent& event);

// The common rule of every hit on `victim` by `attacker`: the hit cue (not for capital ships), the
// shield-break cue, the shield flash, the screen flash and markers when the own ship is hit, and
// the flash particles. `offset` is the hit point from the victim's centre on the world axes.
void apply_hit_effects(Game& game, std::uint64_t attacker, std::uint64_t victim, const std::array<float, 3>& offset,
                       bool shield, bool shield_break);

// The blast of the attacker's guided or blast ordnance at the hit point (a concussion missile's
// when the attacker never had such ordnance in flight).
void spawn_ordnance_hit(Game& game, std::uint64_t attacker, std::uint64_t victim, const std::array<float, 3>& offset);

// A detonation of `owner`'s ordnance, or of a bomb when the owner never had guided or blast
// ordnance in flight.
void spawn_detonation(Game& game, std::uint64_t owner, const sim::Vec3& position);

// Takes the session's hit and detonation lists of this step through the same rules, emptying them.
void apply_session_effects(Game& game, MatchSession& session);

// The pilot of a destroyed ship ejects, when its definition has an `eject` section: the canopy cue
// (and the own pilot's tumble), the seat cue half a second later, and the body that flies off.
void spawn_ejection(Game& game, std::uint64_t ship);

// A destroyed ship explodes (near the own ship at up to twice its size, a hull above 40 m at its
// own size anywhere), flashes the own cockpit when it was closer than 600 m, and breaks apart.
// A class missing from the tables breaks into generic chunks.
void spawn_ship_explosion(Game& game, std::uint64_t ship);

// Explodes and then ejects the pilot of every ship whose destruction cue was queued at or after
// `cue_mark`, in cue order.
void break_up_destroyed_ships(Game& game, std::size_t cue_mark);

// The delayed seat cues whose time has come, in order; the rest keep theirs.
void release_delayed_cues(std::vector<DelayedSeatCue>& delayed, double sim_clock_s, std::vector<SoundCue>& cues);

// The own guns' lockout: one cue when it starts while alive, one when it ends while alive.
void update_gun_lockout_latch(Game& game);

}  // namespace hv::client
