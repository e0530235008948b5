// The match server's tick: one fixed interval of 1 / tick_hz seconds. It turns each seat's queued
// input samples into one control input per ship, steps the world, keeps scores, timers and
// respawns, runs the match flow and returns the tick's full snapshot, from which every client's
// own snapshot is cut. Both hosts call it once per interval on their game thread.
#pragma once

#include <cstdint>

#include "hv_net/snapshot.hpp"
#include "hv_server/match_server.hpp"

namespace hv::server {

// Projectiles this young (in ticks) go into the snapshot's shot list, and an ended projectile's
// id stays listed this many snapshots.
inline constexpr uint64_t kRecentShotTicks = 6;
// A seat holding this many samples or more consumes the oldest even across a gap.
inline constexpr size_t kInputBacklog = 3;
// A sample more than this far ahead of the last consumed one is taken at once.
inline constexpr uint32_t kInputGapMax = 7;

hv::net::Snapshot match_server_tick(MatchServer& server);

// Step 8 of the tick: one control input per ship slot from the seats' queued samples.
std::vector<hv::sim::ControlInput> build_step_inputs(MatchServer& server, bool frozen);

// The map's box rule: ships outside it count down and are destroyed when their time runs out;
// the death events are appended to `events`.
void apply_map_bounds(MatchServer& server, double dt, std::vector<hv::sim::StepEvent>& events);

// Respawn timers count down; ships whose time is up come back (on a barge's launch lane when the
// match uses them).
void run_respawns(MatchServer& server, double dt);

}  // namespace hv::server
