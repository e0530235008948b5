// The tick's own bookkeeping: the input jitter buffer, samples applied to the ship, ended
// projectiles, the map's box, barge launches on respawn, and the ship slots joins take.
#include <gtest/gtest.h>

#include "hv_server/bots.hpp"
#include "hv_server/joins.hpp"
#include "hv_server/requests.hpp"
#include "hv_server/spawning.hpp"
#include "hv_server/tests/core_support.hpp"
#include "hv_server/tick.hpp"

namespace hv::server {
namespace tick_test {
namespace {

using test::build;
using test::core_config;

// Takes the config by value so callers can change it first, then allows four seats and joins
// clients 1 and 2. A failed join throws, since ASSERT cannot be used in a function that returns a
// value.
MatchServer two_pilots(ServerConfig c = core_config()) {
  c.max_players = 4;
  MatchServer s = build(c);
  for (uint64_t id = 1; id <= 2; ++id) {
    if (!handle_local_join(s, id, "P", std::nullopt)) throw std::runtime_error("join");
  }
  return s;
}

hv::net::InputSample sample(uint32_t seq, double pitch = 0.0) {
  hv::net::InputSample x;
  x.seq = seq;
  x.pitch = pitch;
  x.throttle = 0.5;
  x.power = 18;  // 2/2/2, balanced
  return x;
}

// Walks the jitter buffer: the joined throttle of 1.0 holds until the buffer starts, and after
// that one sample is consumed per tick in sequence order.
TEST(TickInputs, JitterBufferConsumesOneSamplePerTickInTheFixedOrder) {
  MatchServer s = two_pilots();
  ClientEntry& e = s.clients.at(1);
  const uint64_t ship = e.ship;

  // No sample yet: the seat keeps the throttle it joined with and its ship flies on.
  match_server_tick(s);
  EXPECT_EQ(e.controls.throttle, 1.0);

  // One sample is not enough to start; two start with the first at once.
  apply_client_inputs(s, 1, std::vector{sample(8, 0.1)});
  match_server_tick(s);
  EXPECT_FALSE(e.input_primed);
  EXPECT_EQ(e.controls.throttle, 1.0);
  apply_client_inputs(s, 1, std::vector{sample(9, 0.2)});
  match_server_tick(s);
  EXPECT_TRUE(e.input_primed);
  EXPECT_EQ(e.acked_input_seq, 8u);
  EXPECT_EQ(e.controls.pitch, 0.1);
  match_server_tick(s);
  EXPECT_EQ(e.acked_input_seq, 9u);
  EXPECT_EQ(e.controls.pitch, 0.2);

  // 10 and 13 after 9: 10 at once, then one tick per missing number until 13 is next.
  apply_client_inputs(s, 1, std::vector{sample(10, 0.3), sample(13, 0.6)});
  // The missing 11 and 12 are acknowledged one per tick while 10's pitch repeats, so
  // acked_input_seq rises by exactly one each tick. The snapshot's last_input_seq matches it.
  const std::vector<std::pair<uint32_t, double>> expected{{10, 0.3}, {11, 0.3}, {12, 0.3}, {13, 0.6}};
  for (const auto& [acked, pitch] : expected) {
    const hv::net::Snapshot snap = match_server_tick(s);
    EXPECT_EQ(e.acked_input_seq, acked);
    EXPECT_EQ(e.controls.pitch, pitch);
    EXPECT_EQ(snap.ships[ship].last_input_seq, acked);
  }

  // A sample 20 ahead goes through at once; one with the consumed number changes nothing.
  apply_client_inputs(s, 1, std::vector{sample(33, 0.9)});
  match_server_tick(s);
  EXPECT_EQ(e.acked_input_seq, 33u);
  // A sample pushed directly with the already-consumed seq 33 is dropped on the next tick: pitch
  // stays 0.9 and the history empties.
  e.input_history.push_back(sample(33, -1.0));
  match_server_tick(s);
  EXPECT_EQ(e.controls.pitch, 0.9);
  EXPECT_TRUE(e.input_history.empty());

  // A backlog of three is worked off even across a gap.
  apply_client_inputs(s, 1, std::vector{sample(36, 0.1), sample(37, 0.2), sample(38, 0.3)});
  match_server_tick(s);
  // seq 36 is consumed at once with 37 and 38 still queued, so the missing 34 and 35 are not
  // stepped through here.
  EXPECT_EQ(e.acked_input_seq, 36u);
}

// Both samples arrive together, which starts the buffer, so the first is applied on the first tick
// and the second on the next.
TEST(TickInputs, ConsumedSampleSetsTargetAndPowerOfTheShip) {
  MatchServer s = two_pilots();
  ClientEntry& e = s.clients.at(1);
  auto& ship = s.world.ships[e.ship];
  hv::net::InputSample a = sample(1);
  a.target = 1;
  a.power = static_cast<uint8_t>(4 | (1 << 3) | (1 << 6));  // weapons 4, shields 1, engines 1, front
  hv::net::InputSample b = sample(2);
  b.target = 255;
  b.power = static_cast<uint8_t>(4 | (4 << 3) | (3 << 6));  // 4 + 4 leaves -2: refused; focus unchanged
  apply_client_inputs(s, 1, std::vector{a, b});
  match_server_tick(s);
  // Target 1 and the packed power apply as sent. Target 255 in the next sample clears
  // chosen_target.
  EXPECT_EQ(ship.chosen_target, std::optional<uint64_t>(1));
  EXPECT_EQ(ship.power_weapons, 4);
  EXPECT_EQ(ship.power_shields, 1);
  EXPECT_EQ(ship.power_engines, 1);
  EXPECT_EQ(ship.shield_focus, 1);
  match_server_tick(s);
  EXPECT_FALSE(ship.chosen_target.has_value());
  EXPECT_EQ(ship.power_weapons, 4);
  EXPECT_EQ(ship.shield_focus, 1);
}

// With a 30 s ready-up timeout, build_step_inputs given true clears fire, missile mode and chaff
// but passes the throttle through, and the ship still moves during the tick.
TEST(TickInputs, ReadyUpHoldsTheTriggersButFlies) {
  ServerConfig c = core_config();
  c.ready_up_timeout_s = 30.0;
  MatchServer s = two_pilots(c);
  hv::net::InputSample a = sample(1);
  a.fire = a.missile_mode = a.chaff = true;
  hv::net::InputSample b = a;
  b.seq = 2;
  apply_client_inputs(s, 1, std::vector{a, b});
  const hv::sim::Vec3 before = s.world.ships[s.clients.at(1).ship].motion.position;
  const std::vector<hv::sim::ControlInput> inputs = build_step_inputs(s, true);
  const hv::sim::ControlInput& in = inputs[s.clients.at(1).ship];
  EXPECT_FALSE(in.fire || in.missile_mode || in.chaff);
  EXPECT_EQ(in.throttle, 0.5);
  match_server_tick(s);
  EXPECT_NE(s.world.ships[s.clients.at(1).ship].motion.position, before);
}

TEST(TickSnapshot, EndedProjectileIsListedInSixSnapshots) {
  MatchServer s = two_pilots();
  hv::sim::Projectile p;
  p.shot_id = 4242;
  p.weapon_id = "pulse_laser";
  p.position = {0.0, 5000.0, 0.0};
  s.world.projectiles.push_back(p);
  // The projectile is listed as present on the previous tick but absent from the world, so the
  // tick treats shot 4242 as ended. Its id appears in the first six snapshots and not in the
  // seventh or eighth.
  s.previous_projectile_ids = {4242};
  s.world.projectiles.clear();
  for (int tick = 0; tick < 8; ++tick) {
    const hv::net::Snapshot snap = match_server_tick(s);
    const bool listed = snap.ended_shots == std::vector<uint32_t>{4242};
    EXPECT_EQ(listed, tick < 6) << "snapshot " << tick;
  }
}

TEST(TickSnapshot, OnlyYoungUnguidedShotsAreSentAndMissilesAlways) {
  MatchServer s = two_pilots();
  const double dt = 1.0 / s.tick_hz;
  auto add = [&](uint32_t id, const char* weapon, double age) {
    hv::sim::Projectile p;
    p.shot_id = id;
    p.weapon_id = weapon;
    p.owner = 0;
    p.position = {0.0, 9000.0, 0.0};
    p.age_s = age;
    s.world.projectiles.push_back(p);
  };
  // The step ages every projectile by dt before the snapshot reads them.
  add(1, "pulse_laser", 4 * dt);
  add(2, "pulse_laser", 9 * dt);
  add(3, "seeker_missile", 30 * dt);
  const hv::net::Snapshot snap = match_server_tick(s);
  std::vector<uint32_t> shots, missiles;
  for (const auto& x : snap.shots) shots.push_back(x.shot_id);
  for (const auto& x : snap.missiles) missiles.push_back(x.shot_id);
  EXPECT_EQ(shots, std::vector<uint32_t>{1});
  EXPECT_EQ(missiles, std::vector<uint32_t>{3});
}

// At 10 Hz on the bounded map, a ship held outside the box must die exactly when its 10 s
// countdown runs out.
TEST(TickBounds, ShipOutsideTheBoxDiesWhenItsCountdownRunsOut) {
  ServerConfig c = core_config();
  c.map = "bounded";
  c.tick_hz = 10.0;
  MatchServer s = two_pilots(c);
  const uint64_t n = s.clients.at(1).ship;
  const double dt = 1.0 / s.tick_hz;
  // Each tick resets the position, velocity and controls, so the ship cannot drift back inside
  // during the countdown.
  auto place_outside = [&] {
    auto& m = s.world.ships[n].motion;
    m.position = {0.0, 1500.0, 0.0};
    m.velocity = {0.0, 0.0, 0.0};
    s.clients.at(1).controls = {};
  };
  place_outside();
  match_server_tick(s);
  // The first tick outside starts the timer at 10 s and has already taken one dt off it.
  EXPECT_DOUBLE_EQ(*s.bounds_timers[n], 10.0 - dt);
  // Back inside clears the timer; leaving again starts from the full countdown.
  s.world.ships[n].motion.position = {0.0, 0.0, 0.0};
  match_server_tick(s);
  EXPECT_FALSE(s.bounds_timers[n].has_value());

  // The expected tick count repeats the same floating-point subtraction of dt from 10. Rounding
  // can then make the count differ from a plain 10 / dt, and the test still matches the server's
  // own countdown.
  int expected = 0;
  for (double t = 10.0; t > 0.0;) {
    t -= dt;
    ++expected;
  }
  int ticks = 0;
  hv::net::Snapshot snap;
  // The cap of 1000 ticks ends the loop if the ship never dies.
  while (s.world.ships[n].alive && ticks < 1000) {
    place_outside();
    snap = match_server_tick(s);
    ++ticks;
  }
  EXPECT_EQ(ticks, expected);
  EXPECT_EQ(s.ship_deaths[n], 1u);
  // The respawns run after the box rule in the same tick.
  EXPECT_EQ(s.respawn_timers[n], std::optional<double>(s.respawn_delay_s - dt));
  ASSERT_FALSE(snap.events.empty());
  EXPECT_EQ(snap.events.back(), (hv::sim::StepEvent{hv::sim::DeathEvent{hv::sim::DeathCause::out_of_bounds, n}}));
}

// With the launch sequence on, two team-1 pilots whose timers are already at zero respawn in the
// same run_respawns call.
TEST(TickRespawn, TeammatesRespawningTogetherTakeSuccessiveLanesOfTheirBarge) {
  ServerConfig c = core_config();
  c.teams = 2;
  c.map = "capitals";
  c.max_players = 8;
  c.launch_sequence = true;
  MatchServer s = build(c);
  for (uint64_t id = 1; id <= 6; ++id) ASSERT_TRUE(handle_local_join(s, id, "P", std::nullopt));
  ASSERT_TRUE(s.launch_sequence);
  std::vector<uint64_t> team1;
  for (uint64_t n = 0; n < s.world.ships.size(); ++n) {
    // Barges are skipped, so team1 holds only pilot ships in slot order.
    if (!is_barge(s, n) && s.world.ships[n].team == 1) team1.push_back(n);
  }
  ASSERT_GE(team1.size(), 3u);
  const auto& launch = s.world.defs.ships.at("carrier").capital->launch;
  ASSERT_TRUE(launch.has_value());
  const uint64_t lanes = launch->lanes.size();
  for (const uint64_t n : {team1[1], team1[2]}) {
    s.world.ships[n].alive = false;
    s.respawn_timers[n] = 0.0;
  }
  run_respawns(s, 1.0 / s.tick_hz);
  for (const uint64_t k : {1u, 2u}) {
    const auto& ship = s.world.ships[team1[k]];
    EXPECT_TRUE(ship.alive);
    ASSERT_TRUE(ship.launch.has_value()) << k;
    // The k-th of them takes lane k % lanes of a team-1 capital, so pilots respawning together get
    // different lanes.
    EXPECT_EQ(ship.launch->lane, k % lanes);
    EXPECT_EQ(s.world.ships[ship.launch->capital].team, 1);
  }
}

// A thousand join-and-leave cycles, with a tick every 50, must not make the world grow by more
// than one slot. The respawn timers and the snapshot's ship list must stay the same length as the
// world.
TEST(TickSlots, RejoiningPilotsReuseDepartedSlotsSoTheWorldStaysBounded) {
  MatchServer s = two_pilots();
  const size_t ships = s.world.ships.size();
  for (uint64_t cycle = 0; cycle < 1000; ++cycle) {
    const uint64_t id = 100 + cycle;
    ASSERT_TRUE(handle_local_join(s, id, "Again", std::nullopt));
    EXPECT_TRUE(s.world.ships[s.clients.at(id).ship].alive);
    if (cycle % 50 == 0) match_server_tick(s);
    remove_client_seat(s, id);
  }
  EXPECT_LE(s.world.ships.size(), ships + 1);
  EXPECT_EQ(s.respawn_timers.size(), s.world.ships.size());
  EXPECT_EQ(match_server_tick(s).ships.size(), s.world.ships.size());
}

TEST(TickSlots, SlotStillNamedByTheWorldIsNotTakenOver) {
  MatchServer s = two_pilots();
  const uint64_t gone = s.clients.at(2).ship;
  s.ship_kills[gone] = 3;
  remove_client_seat(s, 2);
  // A live ship still targets the departed slot, so the next join must take another slot.
  s.world.ships[s.clients.at(1).ship].chosen_target = gone;
  ASSERT_TRUE(handle_local_join(s, 3, "New", std::nullopt));
  EXPECT_NE(s.clients.at(3).ship, gone);
  remove_client_seat(s, 3);

  // Once the target is cleared, the next join reuses the slot, clears its retired flag and resets
  // its kill count.
  s.world.ships[s.clients.at(1).ship].chosen_target.reset();
  ASSERT_TRUE(handle_local_join(s, 4, "Newer", std::nullopt));
  EXPECT_EQ(s.clients.at(4).ship, gone);
  EXPECT_FALSE(s.retired_ships[gone]);
  EXPECT_EQ(s.ship_kills[gone], 0u);  // the new pilot does not inherit the old score
}

// The tick seats the bots and flies them: on a server of bots alone their samples are consumed and
// acknowledged, and they fight.
TEST(Tick, SeatsAndFliesTheBots) {
  ServerConfig c = core_config();
  // Uses the real data directory and the arena map. With bot_mode "fill" and four seats, build
  // adds four bots before any tick.
  c.data_dir = std::string(HV_SOURCE_DIR) + "/data";
  c.map = "arena";
  c.ship = "fighter";
  c.ship_pool = {};
  c.teams = 2;
  c.max_players = 4;
  c.bot_mode = "fill";
  c.bot_rank = "mixed";
  MatchServer s = build(c);
  ASSERT_EQ(s.bots.size(), 4u);
  // Runs 5400 ticks. Afterwards every seat must be a bot id with more than 1000 inputs
  // acknowledged.
  for (int t = 0; t < 90 * 60; ++t) (void)match_server_tick(s);
  for (const auto& [id, seat] : s.clients) {
    EXPECT_TRUE(is_bot_id(id));
    EXPECT_GT(seat.acked_input_seq, 1000u) << id;
  }
  uint32_t kills = 0;
  // Kills are summed over both the team and the per-ship counters, so a kill recorded in either
  // one shows that the bots fought.
  for (uint32_t k : s.team_kills) kills += k;
  for (uint32_t k : s.ship_kills) kills += k;
  EXPECT_GT(kills, 0u);
}

}  // namespace
}  // namespace tick_test
}  // namespace hv::server
