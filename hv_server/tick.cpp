/*
 * Advances the match by one fixed interval of 1 / tick_hz seconds and returns that tick's
 * snapshot, with every step working on the one shared MatchServer. Bots are seated and piloted,
 * and the ready-up and handover flows run, before inputs are built. Each seat then consumes at
 * most one queued sample, and its controls become that ship's input; a frozen match keeps steering
 * but drops weapons. The world steps only in phase 0 of a match that is not over. After that
 * either the match end runs, or scoring, fleet battle, map bounds, the time limit and respawns run
 * in that order. Last, the snapshot is built from the resulting state and this tick's events.
 */
#include "hv_server/tick.hpp"

#include "hv_net/snapshot_apply.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <fmt/format.h>

#include "hv_json/log.hpp"
#include "hv_server/bots.hpp"
#include "hv_server/bots_piloting.hpp"
#include "hv_server/match_flow.hpp"
#include "hv_server/requests.hpp"
#include "hv_server/ship_entries.hpp"
#include "hv_server/spawning.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/launch.hpp"
#include "hv_sim/world/step.hpp"

namespace hv::server {

namespace {

// b is newer than a when it lies 1 to kNewerSeqWindow ahead, modulo 2^32.
bool seq_newer(uint32_t b, uint32_t a) {
  // Unsigned subtraction wraps, so ordering survives the counter rolling over: a = 0xFFFFFFFF, b =
  // 1 gives d = 2, which is newer. Equal numbers give d = 0 and are never newer.
  const uint32_t d = b - a;
  return d >= 1 && d <= kNewerSeqWindow;
}

std::string target_text(std::optional<uint64_t> target) {
  return target ? fmt::format("Some({})", *target) : std::string("None");
}

void apply_sample_to_ship(MatchServer& server, uint64_t client_id, const ClientEntry& entry,
                          const hv::net::InputSample& sample) {
  if (entry.ship >= server.world.ships.size()) return;
  hv::sim::ShipState& ship = server.world.ships[entry.ship];
  // A target byte of 255 means no pick; any other value is kept as the pick.
  const std::optional<uint64_t> target = sample.target == 255 ? std::nullopt : std::optional<uint64_t>(sample.target);
  // Only changes made by non-bot seats are logged.
  if (target != ship.chosen_target && !is_bot_id(client_id)) {
    hv::log_line(fmt::format("target: ship {} pick {} -> {} (client input, t={:.1f})", entry.ship,
                             target_text(ship.chosen_target), target_text(target), server.world.time_s));
  }
  ship.chosen_target = target;
  const hv::sim::DecodedPower power = hv::sim::decode_power_byte(sample.power);
  if (power.levels) {
    const auto& l = *power.levels;
    // A triple is taken only when each level is below 5 and the three sum to 6. For example, 2/2/2
    // and 4/1/1 pass, while 5/1/0 and 3/3/3 are rejected and leave the ship's previous levels in
    // place.
    if (l.weapons < 5 && l.shields < 5 && l.engines < 5 && l.weapons + l.shields + l.engines == 6) {
      ship.power_weapons = l.weapons;
      ship.power_shields = l.shields;
      ship.power_engines = l.engines;
    }
  }
  // A focus above 2 is ignored, and the old focus stays.
  if (power.focus && *power.focus <= 2) ship.shield_focus = *power.focus;
}

hv::sim::ControlInput controls_of(const hv::net::InputSample& s) {
  return {.pitch = s.pitch,
          .yaw = s.yaw,
          .roll = s.roll,
          .throttle = s.throttle,
          .boost = s.boost,
          .drift = s.drift,
          .fire = s.fire,
          .missile_mode = s.missile_mode,
          .chaff = s.chaff,
          .alternate_fire = s.alternate_fire};
}

// Takes at most one sample from the seat's queue. Samples are held back a little so that a late
// packet does not leave the ship without input: a seat starts once two samples wait, and a
// missing sample is waited for one tick per number missing, up to a gap of eight.
void consume_seat_input(MatchServer& server, uint64_t client_id, ClientEntry& entry) {
  if (!entry.has_input_seq) return;
  auto& queue = entry.input_history;
  bool consumed = false;
  // Priming makes the oldest waiting sample the next expected one. With a front seq of 10, acked
  // becomes 9.
  if (!entry.input_primed && queue.size() >= 2) {
    entry.input_primed = true;
    entry.acked_input_seq = queue.front().seq - 1;
  }
  if (entry.input_primed) {
    while (!queue.empty() && !seq_newer(queue.front().seq, entry.acked_input_seq)) queue.pop_front();
    if (!queue.empty()) {
      const uint32_t n = queue.front().seq;
      if (n == entry.acked_input_seq + 1 || queue.size() >= kInputBacklog ||
          seq_newer(n, entry.acked_input_seq + kInputGapMax)) {
        const hv::net::InputSample sample = queue.front();
        queue.pop_front();
        entry.acked_input_seq = n;
        entry.controls = controls_of(sample);
        entry.controls_power = sample.power;
        apply_sample_to_ship(server, client_id, entry, sample);
        consumed = true;
      }
    }
  } else {
    // Until primed, the seat keeps whatever controls it already had.
    return;
  }
  // A missing number is written off one per tick, but only while a newer sample is known to have
  // arrived.
  if (!consumed && seq_newer(entry.last_input_seq, entry.acked_input_seq)) ++entry.acked_input_seq;
}

void update_safe_zones(MatchServer& server) {
  auto& ships = server.world.ships;
  for (uint64_t n = 0; n < ships.size(); ++n) {
    bool safe = false;
    // Barges never get the flag, and neither do dead ships; a zero radius turns the zone off.
    // Squared lengths are compared, so no square root is taken.
    if (server.barge_safe_zone_m > 0.0 && ships[n].alive && !is_barge(server, n)) {
      const double limit_sq = server.barge_safe_zone_m * server.barge_safe_zone_m;
      for (const PlacedCapital& barge : server.barges) {
        // Only indestructible barges of the ship's own team give shelter.
        if (!barge.spawn.indestructible || barge.ship >= ships.size() || ships[barge.ship].team != ships[n].team) {
          continue;
        }
        const auto d = hv::sim::vsub(ships[barge.ship].motion.position, ships[n].motion.position);
        if (hv::sim::vlength_sq(d) <= limit_sq) safe = true;
      }
    }
    ships[n].in_safe_zone = safe;
  }
}

bool outside_box(const hv::sim::Bounds& b, const hv::sim::Vec3& p) {
  // The box is centred on the origin, so each axis is compared against half its extent.
  return std::fabs(p[0]) > b.width_m / 2.0 || std::fabs(p[1]) > b.height_m / 2.0 || std::fabs(p[2]) > b.depth_m / 2.0;
}

// The first live barge of `team` whose class launches ships from lanes; none qualifies without
// lanes to put the ship on.
const PlacedCapital* launching_barge(const MatchServer& server, uint8_t team) {
  for (const PlacedCapital& barge : server.barges) {
    if (barge.ship >= server.world.ships.size()) continue;
    const hv::sim::ShipState& ship = server.world.ships[barge.ship];
    if (!ship.alive || ship.team != team) continue;
    const auto def = server.world.defs.ships.find(ship.class_name);
    if (def == server.world.defs.ships.end() || !def->second.capital || !def->second.capital->launch ||
        def->second.capital->launch->lanes.empty()) {
      continue;
    }
    return &barge;
  }
  return nullptr;
}

void assemble_snapshot(MatchServer& server, double dt, std::vector<hv::sim::StepEvent> events,
                       hv::net::Snapshot& snap) {
  // The counter moves first, so the snapshot and the removal log both carry the new tick.
  ++server.tick_count;
  std::vector<uint32_t> live;
  live.reserve(server.world.projectiles.size());
  for (const auto& p : server.world.projectiles) live.push_back(p.shot_id);
  // Looked up in a sorted copy: a heavy fire fight must not make this quadratic in the shots.
  std::vector<uint32_t> sorted = live;
  std::ranges::sort(sorted);
  // An id present last tick but absent now is logged with the tick it vanished on.
  for (const uint32_t id : server.previous_projectile_ids) {
    if (!std::ranges::binary_search(sorted, id)) server.removed_projectile_log.emplace_back(server.tick_count, id);
  }
  server.previous_projectile_ids = std::move(live);
  // An id logged at tick 10 is dropped once tick_count reaches 16, so it is listed in the six
  // snapshots of ticks 10 to 15.
  while (!server.removed_projectile_log.empty() &&
         server.tick_count - server.removed_projectile_log.front().first >= kRecentShotTicks) {
    server.removed_projectile_log.pop_front();
  }

  snap.tick = server.tick_count;
  hv::net::NetMatchState& m = snap.match_state;
  m.match_id = server.match_number;
  m.kills_to_win = server.kills_to_win;
  m.winner_ship = server.winner_ship;
  m.next_match_in_s = hv::sim::nan_max(server.match_over_timer, 0.0);
  m.winner_team = server.winning_team;
  m.warmup_left_s = server.ready_countdown.value_or(0.0);
  // Handover phases are checked before match_over, so phase 3 or 2 wins over the held state.
  if (server.phase == 3) {
    m.handover = hv::net::HandoverEngage{
        static_cast<uint8_t>(hv::sim::clamp(std::ceil(server.phase_timer_s * 10.0), 0.0, 255.0))};
  } else if (server.phase == 2) {
    m.handover = hv::net::HandoverLoading{};
  } else if (server.match_over) {
    m.handover = hv::net::HandoverHeld{};
  } else {
    m.handover = hv::net::HandoverFlying{};
  }
  m.team_scores = server.team_kills;
  if (server.fleet_battle) {
    const hv::sim::FleetBattle& battle = *server.fleet_battle;
    hv::net::NetFleetState fleet;
    // The phase is clamped to 255 to fit the byte.
    fleet.phase = static_cast<uint8_t>(std::min<uint64_t>(battle.phase, 255));
    fleet.attacker = battle.attacker;
    fleet.team_scores.assign(battle.team_scores.begin(), battle.team_scores.end());
    // Time left is sent only while the phase index lies within the mode's phase list, and only
    // when the value is finite.
    if (battle.phase < battle.mode.phases.size()) {
      const double left = hv::sim::nan_max(battle.mode.phases[battle.phase].time_s - battle.phase_elapsed_s, 0.0);
      if (std::isfinite(left)) fleet.time_left_s = static_cast<float>(left);
    }
    fleet.overtime = battle.overtime;
    fleet.over = server.match_over;
    m.fleet = std::move(fleet);
  }
  snap.time_s = server.world.time_s;
  snap.ships = build_snapshot_ship_entries(server);

  // At 60 Hz this is 6 / 60 = 0.1 s. The tiny margin keeps a shot exactly six ticks old inside the
  // limit despite floating-point rounding.
  const double young_s = static_cast<double>(kRecentShotTicks) * dt + 1e-9;
  for (const auto& p : server.world.projectiles) {
    const auto weapon = server.world.defs.weapons.find(p.weapon_id);
    const bool guided = weapon != server.world.defs.weapons.end() && weapon->second.guidance.has_value();
    // Guided projectiles are sent as missiles at every age; unguided ones are sent only while
    // young.
    if (guided) {
      if (auto missile = hv::net::net_missile_from_projectile(p, server.weapon_ids)) snap.missiles.push_back(*missile);
    } else if (p.age_s <= young_s) {
      if (auto shot = hv::net::net_shot_from_projectile(p, server.weapon_ids)) snap.shots.push_back(*shot);
    }
  }
  for (const auto& [tick, id] : server.removed_projectile_log) snap.ended_shots.push_back(id);
  snap.events = std::move(events);
  for (const auto& cloud : server.world.vapour_clouds) {
    if (auto vapour = hv::net::net_vapour_from_cloud(cloud)) snap.vapours.push_back(*vapour);
  }
}

}  // namespace

std::vector<hv::sim::ControlInput> build_step_inputs(MatchServer& server, bool frozen) {
  // Ships with no seat keep a default-constructed input.
  std::vector<hv::sim::ControlInput> inputs(server.world.ships.size());
  for (auto& [id, entry] : server.clients) {
    // Consumption runs even when the seat's ship index is out of range, so its queue keeps
    // draining.
    consume_seat_input(server, id, entry);
    if (entry.ship >= inputs.size()) continue;
    hv::sim::ControlInput& input = inputs[entry.ship];
    input = entry.controls;
    // A frozen match keeps flight controls but clears fire, missile mode and chaff.
    if (frozen) {
      input.fire = false;
      input.missile_mode = false;
      input.chaff = false;
    }
  }
  return inputs;
}

void apply_map_bounds(MatchServer& server, double dt, std::vector<hv::sim::StepEvent>& events) {
  if (!server.map.bounds) return;
  const hv::sim::Bounds& box = *server.map.bounds;
  for (uint64_t n = 0; n < server.world.ships.size(); ++n) {
    hv::sim::ShipState& ship = server.world.ships[n];
    // Dead ships, barges and ships inside the box all lose their timer, so re-entering the box
    // restarts the full countdown.
    if (!ship.alive || is_barge(server, n) || !outside_box(box, ship.motion.position)) {
      server.bounds_timers[n].reset();
      continue;
    }
    // The first tick outside starts from countdown_s minus dt. A 5 s countdown at 20 Hz leaves
    // 4.95 s, and the death comes after about 100 ticks outside.
    const double left = server.bounds_timers[n].value_or(box.countdown_s) - dt;
    if (left > 0.0) {
      server.bounds_timers[n] = left;
      continue;
    }
    ship.alive = false;
    ++server.ship_deaths[n];
    server.bounds_timers[n].reset();
    // The out-of-bounds death arms the normal respawn delay.
    server.respawn_timers[n] = server.respawn_delay_s;
    events.push_back(hv::sim::DeathEvent{hv::sim::DeathCause::out_of_bounds, n});
  }
}

void run_respawns(MatchServer& server, double dt) {
  std::vector<uint64_t> due;
  // All due ships are collected before any is respawned.
  for (uint64_t n = 0; n < server.respawn_timers.size(); ++n) {
    auto& timer = server.respawn_timers[n];
    if (!timer) continue;
    *timer -= dt;
    if (*timer <= 0.0) due.push_back(n);
  }
  for (const uint64_t n : due) {
    respawn_match_ship(server, n);
    // Without a launch sequence, retired ships, barges, ships when there are no barges, and
    // out-of-range indices keep the plain respawn.
    if (!server.launch_sequence || is_retired(server, n) || is_barge(server, n) || server.barges.empty() ||
        n >= server.world.ships.size()) {
      continue;
    }
    const uint8_t team = server.world.ships[n].team;
    const PlacedCapital* barge = launching_barge(server, team);
    if (!barge) continue;
    uint64_t before = 0;
    // The lane spreads ships over lanes by how many same-team non-barge ships sit at lower
    // indices. Three such ships with two lanes gives lane 1.
    for (uint64_t i = 0; i < n; ++i) before += (!is_barge(server, i) && server.world.ships[i].team == team) ? 1 : 0;
    // launching_barge only returns a barge whose class has a non-empty lane list, so this lookup
    // finds the class and the modulo has a non-zero divisor.
    const auto& def = server.world.defs.ships.at(server.world.ships[barge->ship].class_name);
    const uint64_t lane = before % def.capital->launch->lanes.size();
    (void)hv::sim::start_ship_launch(server.world, n, barge->ship, lane, server.spawn_protection_s);
  }
}

hv::net::Snapshot match_server_tick(MatchServer& server) {
  if (!server.coaching.empty()) server.coached_match_number = server.match_number;
  const double dt = 1.0 / server.tick_hz;
  server.clock_s += dt;
  // The seat hold counts down and is floored at zero.
  server.seat_hold_left_s = hv::sim::nan_max(server.seat_hold_left_s - dt, 0.0);

  seat_bots(server);
  pilot_bots(server);
  run_ready_up(server, dt);
  run_handover(server, dt);
  // Ready-up and handover have already run, so their state for this tick decides the freeze.
  const bool frozen = server.match_over || server.ready_countdown.has_value() || server.phase != 0;
  const std::vector<hv::sim::ControlInput> inputs = build_step_inputs(server, frozen);
  update_safe_zones(server);

  std::vector<hv::sim::StepEvent> events;
  // Outside phase 0, or once the match is over, no step happens and the event list stays empty.
  if (!server.match_over && server.phase == 0) hv::sim::step_world(server.world, dt, inputs, events);
  if (server.match_over) {
    run_match_end(server, dt);
  } else {
    // Scoring sees only the world step's events. Out-of-bounds deaths are appended afterwards, so
    // they reach the snapshot unscored.
    score_events(server, events);
    run_fleet_battle(server, dt);
    apply_map_bounds(server, dt, events);
    run_time_limit(server, dt);
    run_respawns(server, dt);
  }
  hv::net::Snapshot snap;
  assemble_snapshot(server, dt, std::move(events), snap);
  return snap;
}

}  // namespace hv::server
