/*
 * Tests the client's per-frame update: the accumulator that runs fixed 60 Hz simulation steps and
 * shifts drawn poses ahead of the last step, the offline duel step with its respawns and power
 * rules, pilot keys, warning cues, the death camera, session-driven view effects and launch-clock
 * merging. Most tests build a Game from the shipped data with fresh_game, set a few fields, call
 * game_update or one step function, and check the fields it leaves. Determinism is checked by
 * hashing the world after each step. Before hashing, the poses stored in the extrapolation records
 * are put back, because between frames the world holds the shifted, drawn poses.
 */
#include "hv_client/game/game_update.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <cmath>
#include <random>

#include "hv_client/game/game.hpp"
#include "hv_client/game/game_extrapolation.hpp"
#include "hv_client/game/game_keys.hpp"
#include "hv_client/hud/chat.hpp"
#include "hv_client/hud/instructor_panel.hpp"
#include "hv_client/game/launch_clocks.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_client/tests/session_fixture.hpp"
#include "hv_sim/world/step.hpp"

namespace hv::client {
namespace game_update_test {
namespace {

namespace fs = std::filesystem;

// Built from the HV_SOURCE_DIR build macro, so the tests read the data in the source tree, not an
// installed copy.
const fs::path kShippedData = fs::path(HV_SOURCE_DIR) / "data";

// On a load failure this records a non-fatal failure and returns a default Game instead of
// stopping the test at once.
Game fresh_game() {
  auto game = game_new(kShippedData, std::nullopt);
  if (!game) {
    ADD_FAILURE() << game.error();
    return Game{};
  }
  return std::move(*game);
}

// Counts steps from the sim clock at 60 steps per second, rounding to absorb floating error: 15
// steps leave 0.25 s, and 0.25 × 60 gives 15.
std::uint64_t steps_taken(const Game& game) { return static_cast<std::uint64_t>(std::llround(game.sim_clock_s * 60.0)); }

// FNV-1a over the bits of what the simulation carries from one step to the next.
struct Hash {
  std::uint64_t h = 1469598103934665603ull;
  // Feeds the value one byte at a time, low byte first: each byte is XORed in and then the hash is
  // multiplied by the prime.
  void add(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xff;
      h *= 1099511628211ull;
    }
  }
  // Hashes the exact bit pattern, so a change in the last bit, or 0.0 against -0.0, gives a
  // different hash.
  void add(double d) { add(std::bit_cast<std::uint64_t>(d)); }
  void add(const sim::Vec3& v) {
    for (double d : v) add(d);
  }
};

// Covers the clock, the random state and every field a step carries forward, in vector order, so
// reordered ships or shots also change the hash.
std::uint64_t world_hash(const sim::SimWorld& w) {
  Hash h;
  h.add(w.time_s);
  h.add(w.rng_state);
  for (const sim::ShipState& s : w.ships) {
    h.add(s.motion.position);
    h.add(s.motion.velocity);
    h.add(s.motion.angular_velocity);
    h.add(s.motion.orientation.x);
    h.add(s.motion.orientation.y);
    h.add(s.motion.orientation.z);
    h.add(s.motion.orientation.w);
    h.add(s.motion.boost_left_s);
    h.add(s.shield);
    h.add(s.hull);
    h.add(s.capacitor);
    h.add(s.throttle);
    h.add(s.lock_timer_s);
    h.add(static_cast<std::uint64_t>(s.alive));
  }
  for (const sim::Projectile& p : w.projectiles) {
    h.add(p.position);
    h.add(p.velocity);
    h.add(static_cast<std::uint64_t>(p.shot_id));
  }
  return h.h;
}

// The world as the next step will find it: the drawn poses put back.
std::uint64_t stepped_world_hash(Game& game) {
  // Works on a copy so the game under test keeps its drawn poses; records are matched to ships and
  // shots by index, bounded by both sizes.
  sim::SimWorld copy = game.world;
  for (std::size_t i = 0; i < game.ship_extrapolation.size() && i < copy.ships.size(); ++i) {
    copy.ships[i].motion.position = game.ship_extrapolation[i].before_position;
    copy.ships[i].motion.orientation = game.ship_extrapolation[i].before_orientation;
  }
  for (std::size_t i = 0; i < game.ordnance_extrapolation.size() && i < copy.projectiles.size(); ++i) {
    copy.projectiles[i].position = game.ordnance_extrapolation[i].before_position;
  }
  return world_hash(copy);
}

// 1.0 s would be 60 steps, yet only 15 run, so the backlog is capped at 0.25 s and the rest is
// dropped, leaving the accumulator near zero.
TEST(GameUpdate, AccumulatorRunsWholeStepsAndCapsTheBacklog) {
  Game game = fresh_game();
  game_update(game, 1.0);
  EXPECT_EQ(steps_taken(game), 15u);
  EXPECT_GE(game.step_accumulator_s, 0.0);
  EXPECT_LT(game.step_accumulator_s, 1e-16);

  // A zero frame adds nothing and runs no step.
  game_update(game, 0.0);
  EXPECT_EQ(steps_taken(game), 15u);

  // Two frames of 1/120 s: no step and half a step drawn ahead, then one step and nothing ahead.
  Game half = fresh_game();
  const sim::Vec3 start = half.world.ships[0].motion.position;
  const sim::Vec3 velocity = half.world.ships[0].motion.velocity;
  game_update(half, 1.0 / 120.0);
  EXPECT_EQ(steps_taken(half), 0u);
  // The fresh duel world has two ships, so there are two ship records.
  ASSERT_EQ(half.ship_extrapolation.size(), 2u);
  // The record holds the offset drawn ahead, velocity × 1/120 s, not an absolute position;
  // before_position keeps the stepped pose.
  EXPECT_EQ(half.ship_extrapolation[0].position, sim::vscale(velocity, 1.0 / 120.0));
  EXPECT_EQ(half.ship_extrapolation[0].before_position, start);
  game_update(half, 1.0 / 120.0);
  EXPECT_EQ(steps_taken(half), 1u);
  // The second half frame completes a step, so nothing is left to draw ahead and the offset is
  // zero.
  EXPECT_EQ(half.ship_extrapolation[0].position, (sim::Vec3{0.0, 0.0, 0.0}));
}

TEST(GameUpdate, ADeadOwnShipHearsNoLockOrWarningTones) {
  Game game = fresh_game();
  // Only the first and third values and the flag are expected to reset; the second, 0.5, is
  // expected to survive the step.
  game.warning_tone_state = WarningToneState{0.1, 0.5, 0.3, true};
  game.world.ships[0].alive = false;
  game.sound_cues.clear();
  game_update(game, 1.0 / 60.0);
  // Stepped with no lock and no threat: everything reset, nothing sounded.
  EXPECT_EQ(game.warning_tone_state, (WarningToneState{0.0, 0.5, 0.0, false}));
  for (const SoundCue& c : game.sound_cues) {
    // Relies on the lock and warning cue kinds lying in one contiguous range from
    // missile_lock_tone to missile_warning.
    EXPECT_TRUE(c.kind < cue::missile_lock_tone || c.kind > cue::missile_warning) << int(c.kind);
  }
}

TEST(GameUpdate, BadFrameTimesCountAsNothing) {
  Game game = fresh_game();
  // Negative, NaN and negative-zero frame times are each expected to leave the clock and
  // accumulator at zero and to set the logged flag.
  for (double dt : {-1.0, std::nan(""), -0.0}) {
    game_update(game, dt);
    EXPECT_EQ(steps_taken(game), 0u) << dt;
    EXPECT_EQ(game.step_accumulator_s, 0.0) << dt;
  }
  EXPECT_TRUE(game.bad_dt_logged);
  // Infinity is not rejected but treated as a huge frame, so the backlog cap holds it to 15 steps.
  game_update(game, std::numeric_limits<double>::infinity());
  EXPECT_EQ(steps_taken(game), 15u);
}

// The same fixed-step inputs give the same world after every step whatever the frame times, which
// holds only while the drawing shift is taken back exactly.
TEST(GameUpdate, FramePartitionDoesNotChangeTheWorld) {
  constexpr std::uint64_t kSteps = 150;
  // Runs frames until kSteps steps have happened and returns one hash per step, so runs with
  // different frame times compare step by step.
  const auto run = [&](const std::function<double()>& next_dt) {
    Game game = fresh_game();
    std::vector<std::uint64_t> hashes;
    while (hashes.size() < kSteps) {
      const std::uint64_t before = steps_taken(game);
      game_update(game, next_dt());
      const std::uint64_t after = steps_taken(game);
      // Every frame here is at most 1/60 s. The leftover is under one step, so leftover plus frame
      // is under two steps, and at most one step can run.
      EXPECT_LE(after - before, 1u);
      // Hashed only on frames that stepped, with the drawn poses put back, so each hash matches
      // the world the reference run saw after the same step.
      if (after != before) hashes.push_back(stepped_world_hash(game));
    }
    return hashes;
  };
  const auto fixed = [](double dt) { return [dt] { return dt; }; };
  const auto reference = run(fixed(1.0 / 60.0));
  EXPECT_EQ(run(fixed(1.0 / 120.0)), reference);
  EXPECT_EQ(run(fixed(1.0 / 144.0)), reference);
  // Fixed seed 7 makes the random frame times repeat from run to run, so a failure can be
  // reproduced.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> dist(1.0 / 600.0, 1.0 / 60.0);
  EXPECT_EQ(run([&] { return dist(rng); }), reference);
}

TEST(GameUpdate, UndoRestoresExactPosesAndLeavesMovedOnesAlone) {
  Game game = fresh_game();
  game.world.ships[0].motion.angular_velocity = {0.3, -0.7, 1.1};
  game.world.ships[0].motion.velocity = {0.1, 1e-7, 333.3};
  // A dead ship is expected to get no offset; see the check on ship 1 below.
  game.world.ships[1].alive = false;
  sim::Projectile shot;
  shot.shot_id = 9;
  shot.position = {1.0, 2.0, 3.0};
  shot.velocity = {0.3, 0.0, -900.1};
  game.world.projectiles.push_back(shot);
  const sim::SimWorld before = game.world;

  // 0.0123 s is not a whole step, so the spin and the uneven velocity give a shifted pose that
  // rounding could not bring back by subtraction.
  apply_render_offsets(game, 0.0123);
  EXPECT_NE(game.world.ships[0].motion.position, before.ships[0].motion.position);
  EXPECT_EQ(game.world.ships[1].motion, before.ships[1].motion);  // a dead ship is drawn where it is
  // Equality below is exact, and afterwards both record lists are expected to be empty, so every
  // undo consumes its records.
  undo_render_offsets(game);
  EXPECT_EQ(game.world.ships[0].motion, before.ships[0].motion);
  EXPECT_EQ(game.world.projectiles[0].position, shot.position);
  EXPECT_TRUE(game.ship_extrapolation.empty() && game.ordnance_extrapolation.empty());

  // A pose written between the two (a snapshot, a respawn) wins; a gone shot's record finds nothing.
  apply_render_offsets(game, 0.01);
  // The position is written between apply and undo, and the shot list is emptied, so undo must
  // leave the new position and skip the record whose shot is gone.
  game.world.ships[0].motion.position = {5.0, 5.0, 5.0};
  game.world.projectiles.clear();
  undo_render_offsets(game);
  EXPECT_EQ(game.world.ships[0].motion.position, (sim::Vec3{5.0, 5.0, 5.0}));
  // Orientation was not rewritten, so it is still expected back at the saved pose.
  EXPECT_EQ(game.world.ships[0].motion.orientation, before.ships[0].motion.orientation);
}

TEST(GameUpdate, UndoFindsShotsThatMovedOrWentAmongMany) {
  Game game = fresh_game();
  // 3000 shots at x equal to their id make a wrong match show up as a wrong position.
  for (std::uint32_t id = 0; id < 3000; ++id) {
    sim::Projectile p;
    p.shot_id = id;
    p.position = {static_cast<double>(id), 0.0, 0.0};
    p.velocity = {0.0, 0.0, -700.0};
    game.world.projectiles.push_back(p);
  }
  apply_render_offsets(game, 0.004);
  // Every third shot gone and the rest in reverse order: every record misses its place.
  std::vector<sim::Projectile> kept;
  for (const sim::Projectile& p : game.world.projectiles) {
    if (p.shot_id % 3 != 0) kept.push_back(p);
  }
  std::reverse(kept.begin(), kept.end());
  // Ids 0 to 2999 with every multiple of 3 removed leave 2000 shots, and reversing them puts each
  // record at the wrong index, so undo must match by shot_id.
  game.world.projectiles = kept;
  undo_render_offsets(game);
  ASSERT_EQ(game.world.projectiles.size(), 2000u);
  for (const sim::Projectile& p : game.world.projectiles) {
    ASSERT_EQ(p.position, (sim::Vec3{static_cast<double>(p.shot_id), 0.0, 0.0})) << p.shot_id;
  }
}

TEST(GameUpdate, MenuBackdropTurnsOnceIn210Seconds) {
  // Rotates the view's forward axis, -z, by the backdrop orientation at time t.
  const auto forward = [](double t) { return sim::quat_rotate(menu_backdrop_orientation(t), sim::Vec3{0.0, 0.0, -1.0}); };
  const sim::Vec3 start = forward(0.0);
  EXPECT_NEAR(start[1], std::sin(0.12), 1e-12);  // tilted, not turned
  EXPECT_NEAR(start[0], 0.0, 1e-12);
  const sim::Vec3 half = forward(105.0);
  // At 105 s, half of 210, the view has turned half way round: z flips and the tilt stays.
  EXPECT_NEAR(half[2], -start[2], 1e-12);  // facing the other way
  EXPECT_NEAR(half[1], start[1], 1e-12);
  const sim::Vec3 full = forward(210.0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(full[i], start[i], 1e-12);
  // A quarter turn later the view looks along +x: the turn is negative about +y.
  EXPECT_GT(forward(52.5)[0], 0.9);
}

TEST(DuelStep, OpponentHoldsFireForFiveSecondsAfterASpawn) {
  // Face to face at 400 m, the own ship idle: the opponent has a shot at once.
  const auto facing = [] {
    Game game = fresh_game();
    game.world.ships[1].motion.position = {100.0, 0.0, 0.0};
    set_input_throttle(game.input, 0.0);
    return game;
  };
  // Returns the 1-based step on which ship 1 first fires, or nothing within the given steps.
  const auto first_shot = [](Game& game, std::uint64_t steps) -> std::optional<std::uint64_t> {
    for (std::uint64_t step = 1; step <= steps; ++step) {
      duel_step(game);
      for (const auto& e : game.step_events) {
        const auto* fired = std::get_if<sim::WeaponFiredEvent>(&e);
        if (fired && fired->ship == 1) return step;
      }
    }
    return std::nullopt;
  };
  Game held = facing();
  // 299 steps is one short of 5 s at 60 steps per second; since_respawn_s is expected to have
  // grown by 1/60 per step.
  EXPECT_EQ(first_shot(held, 299), std::nullopt);
  EXPECT_NEAR(held.since_respawn_s, 299.0 / 60.0, 1e-9);
  // The same scene with the hold just running out fires within a few steps.
  Game free = facing();
  // Three steps short of the 5 s hold, so the first shot must come no earlier than step 3.
  free.since_respawn_s = 5.0 - 3.0 / 60.0;
  const auto shot = first_shot(free, 30);
  ASSERT_TRUE(shot);
  EXPECT_GE(*shot, 3u);
}

TEST(DuelStep, DestroyedShipRespawnsAfterFiveSecondsAtTheFartherSpawn) {
  Game game = fresh_game();
  game.autopilot_on = true;  // the autopilot fires at once
  sim::ShipState& victim = game.world.ships[1];
  // Puts the opponent 150 m off along x with nearly no hull and no protection, so one hit from the
  // autopilot destroys it.
  victim.motion.position = sim::vadd(game.world.ships[0].motion.position, {150.0, 0.0, 0.0});
  victim.shield = 0.0;
  victim.hull = 1e-6;
  victim.protection_s = 0.0;
  std::optional<std::uint64_t> kill_step;
  for (std::uint64_t step = 1; step <= 600 && !kill_step; ++step) {
    duel_step(game);
    if (!game.world.ships[1].alive) kill_step = step;
  }
  ASSERT_TRUE(kill_step) << "the autopilot never destroyed the opponent";
  // Score slot 0 belongs to the own ship, the killer here.
  EXPECT_EQ(game.offline_scores[0], 1u);
  std::uint64_t steps = 0;
  while (!game.world.ships[1].alive && steps < 1000) {
    duel_step(game);
    ++steps;
  }
  // 300 steps is 5 s; the tolerance of one step allows for where the timer starts counting.
  EXPECT_NEAR(static_cast<double>(steps), 300.0, 1.0);
  EXPECT_EQ(game.since_respawn_s, 0.0);
  const sim::Vec3& own = game.world.ships[0].motion.position;
  const double to_a = sim::vlength(sim::vsub(kDefaultSpawnA.position, own));
  const double to_b = sim::vlength(sim::vsub(kDefaultSpawnB.position, own));
  // Uses >=, so when both spawns are equally far the test expects spawn A.
  const sim::Vec3 expected = to_a >= to_b ? kDefaultSpawnA.position : kDefaultSpawnB.position;
  EXPECT_NEAR(sim::vlength(sim::vsub(game.world.ships[1].motion.position, expected)), 0.0, 1e-9);
}

TEST(DuelStep, EqualSpawnsPickAAndInvalidPowerIsNotCopied) {
  Game game = fresh_game();
  sim::ShipState& own = game.world.ships[0];
  own.motion.position = {0.0, 0.0, 0.0};
  own.motion.velocity = {0.0, 0.0, 0.0};
  own.motion.orientation = {0.0, 0.0, 0.0, 1.0};
  const sim::SpawnPose a{{-100.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 1.0}};
  const sim::SpawnPose b{{100.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 1.0}};
  // The own ship sits at the origin, halfway between the two spawns, to exercise the tie.
  game.offline_spawns = std::pair{a, b};
  game.world.ships[1].alive = false;
  // One step's worth left, so the single duel_step below finishes the respawn.
  game.respawn_timers[1] = 1.0 / 60.0;
  // {4,2,1} totals 7, while the accepted {1,1,4} and the default {2,2,2} total 6; the ship is
  // expected to keep its 2 and 2.
  game.power = {4, 2, 1};
  duel_step(game);
  EXPECT_TRUE(game.world.ships[1].alive);
  EXPECT_EQ(game.world.ships[1].motion.position, a.position);
  EXPECT_EQ(game.world.ships[0].power_weapons, 2);
  EXPECT_EQ(game.world.ships[0].power_engines, 2);
  game.power = {1, 1, 4};
  duel_step(game);
  EXPECT_EQ(game.world.ships[0].power_engines, 4);
}

TEST(DuelStep, OwnRespawnResetsPowerFocusAndWeapon) {
  Game game = fresh_game();
  game.power = {1, 1, 4};
  game.shield_focus = 2;
  game.missile_mode = true;
  game.world.ships[0].alive = false;
  // While dead, own_dead_s is expected to grow by the frame time: one 1/60 s frame gives 1/60.
  game_update(game, 1.0 / 60.0);
  EXPECT_DOUBLE_EQ(game.own_dead_s, 1.0 / 60.0);
  game.world.ships[0].alive = true;
  game.sound_cues.clear();
  // The first frame alive again is expected to reset the dead time, the power split, the shield
  // focus and the weapon mode, and to queue exactly one respawn cue.
  game_update(game, 1.0 / 60.0);
  EXPECT_EQ(game.own_dead_s, 0.0);
  EXPECT_EQ(game.power, (std::array<std::uint8_t, 3>{2, 2, 2}));
  EXPECT_EQ(game.shield_focus, 0);
  EXPECT_FALSE(game.missile_mode);
  EXPECT_EQ(std::ranges::count(game.sound_cues, SoundCue{kCueOwnRespawn, false, 0}), 1);
}

TEST(PilotKeys, ShieldKeysPhotoKeyAndStickDisplay) {
  Game game = fresh_game();
  // Each tap is one step pressed and one released, so keys act on the press edge and a tap counts
  // once.
  const auto tap = [&](std::string_view key) {
    set_key_held(game.input, key, true);
    pilot_controls_step(game);
    set_key_held(game.input, key, false);
    pilot_controls_step(game);
    return game.shield_focus;
  };
  // Z toggles focus between 1 and 0, while X sets 2.
  EXPECT_EQ(tap("Z"), 1);
  EXPECT_EQ(tap("Z"), 0);
  EXPECT_EQ(tap("Z"), 1);
  EXPECT_EQ(tap("X"), 2);

  set_key_held(game.input, "P", true);
  // P held for five steps still toggles photo mode only once.
  for (int i = 0; i < 5; ++i) pilot_controls_step(game);
  EXPECT_TRUE(game.photo_mode);
  EXPECT_TRUE(game.photo_notice && game.photo_changed);
  set_key_held(game.input, "P", false);

  // The photo notice goes after 2 s of frames.
  game_update(game, 1.0);
  EXPECT_TRUE(game.photo_notice);
  game_update(game, 1.0);
  EXPECT_FALSE(game.photo_notice);

  // While an overlay holds the keyboard nothing acts.
  game.input_blocked = true;
  set_key_held(game.input, "Z", true);
  pilot_controls_step(game);
  // Focus stays at 2 from the X tap because Z is ignored while input_blocked is set.
  EXPECT_EQ(game.shield_focus, 2);
}

TEST(PilotKeys, PowerKeys) {
  Game game = fresh_game();
  // The test expects {1,1,4} from this call.
  max_power_to(game, 7);
  EXPECT_EQ(game.power, (std::array<std::uint8_t, 3>{1, 1, 4}));
  struct Case {
    std::array<std::uint8_t, 3> from;
    std::uint8_t system;
    std::array<std::uint8_t, 3> to;
  };
  // Traced: {2,2,2} raising system 1 takes the point from system 0, giving {1,3,2}. A system
  // already at 4, or one whose donors are spent as in {1,4,1}, stays unchanged.
  for (const Case& c : {Case{{2, 2, 2}, 1, {1, 3, 2}}, Case{{1, 3, 2}, 1, {1, 4, 1}}, Case{{1, 4, 1}, 1, {1, 4, 1}},
                        Case{{4, 1, 1}, 2, {3, 1, 2}}, Case{{0, 2, 4}, 2, {0, 2, 4}}, Case{{4, 2, 0}, 0, {4, 2, 0}}}) {
    game.power = c.from;
    adjust_power_distribution(game, 1, c.system);
    EXPECT_EQ(game.power, c.to) << int(c.from[0]) << int(c.from[1]) << int(c.from[2]) << " +" << int(c.system);
  }
  // With 0 in place of 1, the test expects the even split back from {4,2,0}, whatever the system.
  adjust_power_distribution(game, 0, 1);
  EXPECT_EQ(game.power, (std::array<std::uint8_t, 3>{2, 2, 2}));
}

TEST(PilotKeys, StickDisplayEasesTowardTheClampedBank) {
  Game game = fresh_game();
  const sim::ControlInput in{.pitch = 0.2, .yaw = 1.0, .roll = 1.0};
  update_stick_display(game, in);
  // One call covers a sixth of the gap from 0 to the target, so the target here is 1.
  EXPECT_FLOAT_EQ(game.stick_display[1], 1.0f / 6.0f);  // bank target 1, not 1.5
  // After 200 calls the remaining gap, (5/6)^200 of the start, is far below 1e-6.
  for (int i = 0; i < 200; ++i) update_stick_display(game, in);
  EXPECT_NEAR(game.stick_display[0], 0.2f, 1e-6f);
  EXPECT_NEAR(game.stick_display[1], 1.0f, 1e-6f);
  EXPECT_NEAR(game.yaw_display, 1.0f, 1e-6f);
}

TEST(WarningCues, EdgeBandsCalloutsAndChatFade) {
  EdgeCueState state;
  std::vector<SoundCue> cues;
  // Band 1 with time passing gives a tick.
  edge_warning_cues(state, 1, 0.1, cues);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].kind, kCueEdgeTick);
  cues.clear();
  // Entering band 3 gives the warning at once, even with no time passing.
  edge_warning_cues(state, 3, 0.0, cues);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].kind, kCueEdgeWarning);
  cues.clear();
  for (int i = 0; i < 14; ++i) edge_warning_cues(state, 3, 0.1, cues);  // 1.4 s: two repeats
  EXPECT_EQ(cues, (std::vector<SoundCue>{{kCueEdgeTick, false, 0}, {kCueEdgeTick, false, 0}}));
  cues.clear();
  // Falling from band 3 to band 2 gives no cue.
  edge_warning_cues(state, 2, 0.1, cues);  // dropping back plays nothing at once
  EXPECT_TRUE(cues.empty());
  // Band 5 is expected to raise the missile warning cue, not an edge cue.
  edge_warning_cues(state, 5, 0.0, cues);
  EXPECT_EQ(cues, (std::vector<SoundCue>{{kCueMissileWarning, false, 0}}));

  // Only single-character keys map to callouts, and "1" maps in one setting (the second argument
  // 1) but not in 2.
  EXPECT_EQ(instructor_callout_for_key("W", 1), kNoCallout);
  EXPECT_EQ(instructor_callout_for_key("R", 1), 12);
  EXPECT_EQ(instructor_callout_for_key("1", 1), 0);
  EXPECT_EQ(instructor_callout_for_key("1", 2), kNoCallout);
  for (const char* longer : {"Enter", "Right", "RightShift", "Escape", "Backspace", "Q1"}) {
    EXPECT_EQ(instructor_callout_for_key(longer, 1), kNoCallout) << longer;
  }

  ChatLog log;
  // The float is each entry's age: 13, 11 and 1.
  log.entries.push_back({"", "old", false, 13.0f});
  log.entries.push_back({"", "fading", false, 11.0f});
  log.entries.push_back({"", "new", false, 1.0f});
  // With false and a limit of 10, the age-13 line is dropped and the age-11 line is at half alpha;
  // newest comes first, so index 2 leads.
  const auto lines = chat_lines_newest_first(log, false, 10);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].index, 2u);
  EXPECT_EQ(lines[1].alpha, 0.5f);
  EXPECT_EQ(chat_lines_newest_first(log, true, 2).size(), 2u);
}

// ---- the death camera, the fades and kicks, photo mode's end ----

TEST(DeathCamera, FollowsTheOwnEjectionBodyFromAChaseViewAndGivesTheViewBack) {
  // Runs twice: in one pass the player detaches the camera while dead, which must survive the
  // respawn.
  for (const bool detach_while_dead : {false, true}) {
    Game game = fresh_game();
    game.camera.mode = CameraMode::Cockpit;
    const double distance = game.camera.chase_distance;
    game.world.ships[0].alive = false;
    EffectBody body;
    body.owner = 0;
    body.position = sim::vadd(game.world.ships[0].motion.position, {0.0, 20.0, 0.0});
    body.lifetime = 100.0;
    game.effect_bodies.push_back(body);
    EffectBody other = body;  // someone else's seat, older, elsewhere
    other.owner = 1;
    other.position = {9000.0, 0.0, 0.0};
    // Another owner's body is put first, so the camera must pick the own body by owner, not the
    // first entry.
    game.effect_bodies.insert(game.effect_bodies.begin(), other);

    game_update(game, 1.0 / 60.0);
    EXPECT_EQ(game.camera.mode, CameraMode::Chase);
    // While dead the chase view uses a fixed 14 m by 3 m, and the previous view is saved.
    EXPECT_EQ(game.camera.chase_distance, 14.0);
    EXPECT_EQ(game.camera.chase_height, 3.0);
    ASSERT_TRUE(game.saved_view);
    EXPECT_EQ(game.saved_view->mode, CameraMode::Cockpit);
    // Snapped behind the body: about the 14 m by 3 m offset away from it.
    const double d = sim::vlength(sim::vsub(game.camera.position, game.effect_bodies.back().position));
    EXPECT_NEAR(d, std::hypot(14.0, 3.0), 1.5);

    if (detach_while_dead) game.camera.mode = CameraMode::Detached;
    game.world.ships[0].alive = true;
    game_update(game, 1.0 / 60.0);
    EXPECT_FALSE(game.saved_view);
    EXPECT_EQ(game.camera.mode, detach_while_dead ? CameraMode::Detached : CameraMode::Cockpit);
    // After the respawn the saved view is dropped and the old chase distance returns.
    EXPECT_EQ(game.camera.chase_distance, distance);
  }
}

TEST(DeathCamera, EffectBodiesFlyAndGoAtTheirLifetime) {
  std::vector<EffectBody> bodies(2);
  bodies[0].velocity = {60.0, 0.0, 0.0};
  // 2.5 steps of life: the body survives two advances and goes on the third.
  bodies[0].lifetime = 2.5 / 60.0;
  // A NaN lifetime is expected to be removed on the first advance.
  bodies[1].lifetime = std::nan("");
  advance_effect_bodies(bodies, 1.0 / 60.0);
  ASSERT_EQ(bodies.size(), 1u);
  // 60 m/s over 1/60 s moves the body 1 m.
  EXPECT_DOUBLE_EQ(bodies[0].position[0], 1.0);
  advance_effect_bodies(bodies, 1.0 / 60.0);
  advance_effect_bodies(bodies, 1.0 / 60.0);
  EXPECT_TRUE(bodies.empty());
}

Game session_game(const std::shared_ptr<testing::Script>& script) {
  // Builds the game on a fake link whose replies come from the shared script, so tests can queue
  // server messages.
  auto game = game_new_with_link_and_ship(kShippedData, std::nullopt, std::make_unique<testing::FakeLink>(script), std::nullopt);
  if (!game) {
    ADD_FAILURE() << game.error();
    return Game{};
  }
  return std::move(*game);
}

TEST(SessionView, LaunchKickDeathFadeDelayAndPhotoModesEnd) {
  auto script = std::make_shared<testing::Script>();
  Game game = session_game(script);
  ASSERT_TRUE(game.session);

  // The launch kick: 75 ms into a catapult launch the view is narrowed by half of 22 degrees.
  game.session->own_launch_block = net::NetLaunching{.elapsed_ms = 75};
  // The block at 75 ms is expected to narrow the view by 11 degrees.
  game_update(game, 0.0);
  EXPECT_FLOAT_EQ(game.camera.fov_offset_deg, -11.0f);
  // By 2350 ms the kick has eased to zero.
  game.session->own_launch_block->elapsed_ms = 2350;
  game_update(game, 0.0);
  EXPECT_NEAR(game.camera.fov_offset_deg, 0.0f, 1e-6f);
  // The shake is down to 0.12 × 0.06 by then.
  EXPECT_NEAR(game.camera.shake[0], 0.0072 * std::sin(97.0 * 2.35), 1e-12);
  EXPECT_NEAR(game.camera.shake[2], 0.5 * 0.0072 * std::cos(83.0 * 2.35), 1e-12);
  // With no launch block the offset is exactly zero.
  game.session->own_launch_block.reset();
  game_update(game, 0.0);
  EXPECT_EQ(game.camera.fov_offset_deg, 0.0f);

  // The fade waits for the match's respawn delay; nothing known yet is 5 s, and a server's
  // nonsense is held to 0.1 s.
  EXPECT_EQ(death_fade_delay(game), 5.0);
  // With a welcome, the match's delay is used.
  game.session->welcome = testing::welcome_for(0);
  game.session->welcome->setup.respawn_delay_s = 2.0;
  EXPECT_EQ(death_fade_delay(game), 2.0);
  // Zero, negative and NaN delays each fall back to 0.1 s.
  for (double bad : {0.0, -3.0, std::nan("")}) {
    game.session->welcome->setup.respawn_delay_s = bad;
    EXPECT_EQ(death_fade_delay(game), 0.1) << bad;
  }

  // Photo mode goes once the match is being replaced.
  game.photo_mode = game.photo_notice = true;
  game_update(game, 0.0);
  EXPECT_TRUE(game.photo_mode);
  // A pending map match is expected to clear both photo flags on the next frame.
  game.session->pending_map_match = 4;
  game_update(game, 0.0);
  EXPECT_FALSE(game.photo_mode || game.photo_notice);
}

TEST(SessionStep, SendsValidPowerOnlyTakesTheSessionsCuesAndFliesNeutralWithoutATarget) {
  auto script = std::make_shared<testing::Script>();
  Game game = session_game(script);
  ASSERT_TRUE(game.session);
  // Queues a welcome so the next step completes the handshake.
  script->replies.push_back({testing::welcome_for(0)});
  session_step(game);
  ASSERT_TRUE(session_welcomed(*game.session));

  game.power = {4, 2, 1};
  game.shield_focus = 2;
  session_step(game);
  // {4,2,1} totals 7, so the session keeps the {2,2,2} it had, while the own ship shows the raw
  // values.
  EXPECT_EQ(game.session->power, (std::array<std::uint8_t, 3>{2, 2, 2}));
  EXPECT_EQ(game.world.ships[0].power_weapons, 4);  // the own ship shows them as they are
  // The low two bits of mode_byte are expected to carry shield focus 2.
  EXPECT_EQ(game.session->mode_byte & 3u, 2u);
  game.power = {1, 1, 4};
  session_step(game);
  // {1,1,4} totals 6 and is taken.
  EXPECT_EQ(game.session->power, (std::array<std::uint8_t, 3>{1, 1, 4}));

  // Cues the session produced move to the view's list.
  game.sound_cues.clear();
  game.session->sound_cues.push_back({cue::lock_acquired, false, 0});
  session_step(game);
  EXPECT_EQ(std::ranges::count(game.sound_cues, SoundCue{cue::lock_acquired, false, 0}), 1);
  // Cues are moved, not copied: the session's list is expected to be empty.
  EXPECT_TRUE(game.session->sound_cues.empty());

  // Alone in the world the autopilot holds its course at full throttle.
  game.world.ships.resize(1);
  game.autopilot_on = true;
  game.stick_display = {0.5f, 0.5f};
  session_step(game);
  // With no stick input, the display is expected to ease down from 0.5.
  EXPECT_LT(game.stick_display[0], 0.5f);
  ASSERT_TRUE(game.session->last_controls);
  EXPECT_EQ(game.session->last_controls->throttle, 1.0);
  EXPECT_EQ(game.session->last_controls->pitch, 0.0);
  EXPECT_FALSE(game.session->last_controls->fire || game.session->last_controls->boost);
}

TEST(LaunchClocks, ObservationsMergeAndGoneLanesAreDropped) {
  Game game = fresh_game();
  sim::ShipState carrier = game.world.ships[1];
  carrier.class_name = "carrier";
  game.world.ships.push_back(carrier);  // ship 2, with two lanes
  const auto& defs = game.world.defs.ships;
  std::vector<LaunchClock> clocks;
  const auto update = [&](std::vector<LaunchSample> samples, double dt) {
    // Each sample is ship index, lane and observed time; clocks are kept only for lanes that the
    // ship class has.
    update_capital_part_timers(clocks, samples, dt, defs, game.world.ships);
  };
  // Ship 2 is the carrier; lane 2 is past its two lanes, ship 1 is a fighter and ship 9 does not
  // exist.
  update({{2, 0, 1.0}, {2, 1, 0.2}, {2, 2, 0.5}, {1, 0, 0.5}, {9, 0, 0.5}}, 0.1);
  ASSERT_EQ(clocks.size(), 2u);  // lane 2, a fighter's lane and a missing ship are none
  // A first observation sets both the clock and the last observed time.
  EXPECT_EQ(clocks[0], (LaunchClock{2, 0, 1.0, 1.0}));

  struct Case {
    double last_observed;
    double observed;
    double clock_after;
  };
  // The clock stands at 1.1 after the frame: a little behind stays, ahead snaps, more than 0.5 s
  // behind snaps, and going back from the last observation (a new launch) snaps.
  for (const Case c : {Case{1.0, 1.05, 1.1}, Case{1.0, 1.2, 1.2}, Case{0.2, 0.7, 1.1}, Case{0.2, 0.5, 0.5},
                       Case{1.0, 0.9, 0.9}}) {
    // The clock starts at 1.0 and the frame adds 0.1. Traced: observed 0.7 after 0.2 is 0.4 behind
    // 1.1 and is kept, but 0.5 is 0.6 behind and snaps.
    clocks = {{2, 0, 1.0, c.last_observed}};
    update({{2, 0, c.observed}}, 0.1);
    ASSERT_EQ(clocks.size(), 1u);
    EXPECT_NEAR(clocks[0].clock_s, c.clock_after, 1e-12) << c.observed;
    // The last observed time always takes the new sample, snapped or not.
    EXPECT_EQ(clocks[0].last_observed_s, c.observed);
  }
  // Removing the carrier and sending no samples drops its clocks.
  game.world.ships.pop_back();
  update({}, 0.1);
  EXPECT_TRUE(clocks.empty());
}

TEST(OrdnanceWeapons, GuidedAndBlastShotsAreRememberedByOwner) {
  Game game = fresh_game();
  sim::Projectile shot;
  shot.owner = 1;
  shot.weapon_id = "autocannon";
  game.world.projectiles = {shot};
  // Owner 1 has an autocannon and a concussion missile; only the missile is expected to be kept.
  shot.weapon_id = "concussion_missile";
  game.world.projectiles.push_back(shot);
  shot.owner = 3;
  shot.weapon_id = "bomb";
  game.world.projectiles.push_back(shot);
  // An unknown weapon id is expected to be skipped.
  shot.weapon_id = "no_such_weapon";
  shot.owner = 4;
  game.world.projectiles.push_back(shot);
  refresh_ordnance_weapons(game);
  EXPECT_EQ(game.ordnance_weapons, (std::map<std::uint64_t, std::string>{{1, "concussion_missile"}, {3, "bomb"}}));
  game.world.projectiles.clear();
  refresh_ordnance_weapons(game);
  // The map is not cleared when shots go, so a later detonation can still find the weapon by
  // owner.
  EXPECT_EQ(game.ordnance_weapons.size(), 2u);  // a detonation after the shot went still finds it
}

TEST(GameUpdate, WreckPiecesRideTheOrbitingWreck) {
  Game game = fresh_game();
  game.world.wreck = sim::WreckDef{};
  game.world.time_s = 123.0;
  // Part i is placed at map_objects[wreck_object + i]. With the index at size - 2, part 1 lands on
  // the last object and part 2 would be past the end.
  game.wreck_object = game.map_objects.size() - 2;
  game.wreck_parts = {{10.0, 0.0, 0.0}, {0.0, 5.0, 0.0}, {1.0, 1.0, 1.0}};  // the third has no object
  game_update(game, 0.0);
  const sim::WreckPose pose = sim::wreck_pose_at(*game.world.wreck, 123.0);
  const sim::Quat q{pose.rotation[0], pose.rotation[1], pose.rotation[2], pose.rotation[3]};
  // This object carries part 1, the {0,5,0} offset, rotated by the wreck pose at t = 123 s and
  // added to its position.
  const SceneObject& piece = game.map_objects[*game.wreck_object + 1];
  EXPECT_EQ(piece.rotation, q);
  const sim::Vec3 expected = sim::vadd({pose.position[0], pose.position[1], pose.position[2]},
                                       sim::quat_rotate(q, sim::Vec3{0.0, 5.0, 0.0}));
  EXPECT_EQ(piece.position, expected);
  // An index past the end must not be written through; the test passes if the update returns.
  game.wreck_object = game.map_objects.size() + 5;  // stale: nothing is touched
  game_update(game, 0.0);
}

TEST(PilotKeys, ShieldCycleFromAftGoesToEven) {
  Game game = fresh_game();
  Profile profile = game.input.profile;
  // Maps button 0 of a test device to the shield cycle action.
  profile.devices.push_back({"shield test stick", {}, {{0, ButtonAction::shield_cycle}}});
  replace_input_profile(game.input, profile);
  const auto press = [&](bool down) {
    set_device_state(game.input, "shield test stick", DeviceState{{}, {down}});
    pilot_controls_step(game);
  };
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    press(true);
    // A button held across two steps must advance the cycle only once.
    press(true);  // held: no second step
    seen.push_back(game.shield_focus);
    press(false);
  }
  // The cycle runs 1, 2, 0, so from 2 it returns to 0.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0}));
}

}  // namespace
}  // namespace game_update_test
}  // namespace hv::client
