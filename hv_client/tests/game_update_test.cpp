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
#include "hv_client/session/hud_records.hpp"
#include "hv_sim/world/step.hpp"

namespace hv::client {
namespace {

namespace fs = std::filesystem;

const fs::path kShippedData = fs::path(HV_SOURCE_DIR) / "data";

Game fresh_game() {
  auto game = game_new(kShippedData, std::nullopt);
  if (!game) {
    ADD_FAILURE() << game.error();
    return Game{};
  }
  return std::move(*game);
}

std::uint64_t steps_taken(const Game& game) { return static_cast<std::uint64_t>(std::llround(game.sim_clock_s * 60.0)); }

// FNV-1a over the bits of what the simulation carries from one step to the next.
struct Hash {
  std::uint64_t h = 1469598103934665603ull;
  void add(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xff;
      h *= 1099511628211ull;
    }
  }
  void add(double d) { add(std::bit_cast<std::uint64_t>(d)); }
  void add(const sim::Vec3& v) {
    for (double d : v) add(d);
  }
};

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

TEST(GameUpdate, AccumulatorRunsWholeStepsAndCapsTheBacklog) {
  Game game = fresh_game();
  game_update(game, 1.0);
  EXPECT_EQ(steps_taken(game), 15u);
  EXPECT_GE(game.step_accumulator_s, 0.0);
  EXPECT_LT(game.step_accumulator_s, 1e-16);

  game_update(game, 0.0);
  EXPECT_EQ(steps_taken(game), 15u);

  // Two frames of 1/120 s: no step and half a step drawn ahead, then one step and nothing ahead.
  Game half = fresh_game();
  const sim::Vec3 start = half.world.ships[0].motion.position;
  const sim::Vec3 velocity = half.world.ships[0].motion.velocity;
  game_update(half, 1.0 / 120.0);
  EXPECT_EQ(steps_taken(half), 0u);
  ASSERT_EQ(half.ship_extrapolation.size(), 2u);
  EXPECT_EQ(half.ship_extrapolation[0].position, sim::vscale(velocity, 1.0 / 120.0));
  EXPECT_EQ(half.ship_extrapolation[0].before_position, start);
  game_update(half, 1.0 / 120.0);
  EXPECT_EQ(steps_taken(half), 1u);
  EXPECT_EQ(half.ship_extrapolation[0].position, (sim::Vec3{0.0, 0.0, 0.0}));
}

TEST(GameUpdate, BadFrameTimesCountAsNothing) {
  Game game = fresh_game();
  for (double dt : {-1.0, std::nan(""), -0.0}) {
    game_update(game, dt);
    EXPECT_EQ(steps_taken(game), 0u) << dt;
    EXPECT_EQ(game.step_accumulator_s, 0.0) << dt;
  }
  EXPECT_TRUE(game.bad_dt_logged);
  game_update(game, std::numeric_limits<double>::infinity());
  EXPECT_EQ(steps_taken(game), 15u);
}

// The same fixed-step inputs give the same world after every step whatever the frame times, which
// holds only while the drawing shift is taken back exactly.
TEST(GameUpdate, FramePartitionDoesNotChangeTheWorld) {
  constexpr std::uint64_t kSteps = 150;
  const auto run = [&](const std::function<double()>& next_dt) {
    Game game = fresh_game();
    std::vector<std::uint64_t> hashes;
    while (hashes.size() < kSteps) {
      const std::uint64_t before = steps_taken(game);
      game_update(game, next_dt());
      const std::uint64_t after = steps_taken(game);
      EXPECT_LE(after - before, 1u);
      if (after != before) hashes.push_back(stepped_world_hash(game));
    }
    return hashes;
  };
  const auto fixed = [](double dt) { return [dt] { return dt; }; };
  const auto reference = run(fixed(1.0 / 60.0));
  EXPECT_EQ(run(fixed(1.0 / 120.0)), reference);
  EXPECT_EQ(run(fixed(1.0 / 144.0)), reference);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> dist(1.0 / 600.0, 1.0 / 60.0);
  EXPECT_EQ(run([&] { return dist(rng); }), reference);
}

TEST(GameUpdate, UndoRestoresExactPosesAndLeavesMovedOnesAlone) {
  Game game = fresh_game();
  game.world.ships[0].motion.angular_velocity = {0.3, -0.7, 1.1};
  game.world.ships[0].motion.velocity = {0.1, 1e-7, 333.3};
  game.world.ships[1].alive = false;
  sim::Projectile shot;
  shot.shot_id = 9;
  shot.position = {1.0, 2.0, 3.0};
  shot.velocity = {0.3, 0.0, -900.1};
  game.world.projectiles.push_back(shot);
  const sim::SimWorld before = game.world;

  apply_render_offsets(game, 0.0123);
  EXPECT_NE(game.world.ships[0].motion.position, before.ships[0].motion.position);
  EXPECT_EQ(game.world.ships[1].motion, before.ships[1].motion);  // a dead ship is drawn where it is
  undo_render_offsets(game);
  EXPECT_EQ(game.world.ships[0].motion, before.ships[0].motion);
  EXPECT_EQ(game.world.projectiles[0].position, shot.position);
  EXPECT_TRUE(game.ship_extrapolation.empty() && game.ordnance_extrapolation.empty());

  // A pose written between the two (a snapshot, a respawn) wins; a gone shot's record finds nothing.
  apply_render_offsets(game, 0.01);
  game.world.ships[0].motion.position = {5.0, 5.0, 5.0};
  game.world.projectiles.clear();
  undo_render_offsets(game);
  EXPECT_EQ(game.world.ships[0].motion.position, (sim::Vec3{5.0, 5.0, 5.0}));
  EXPECT_EQ(game.world.ships[0].motion.orientation, before.ships[0].motion.orientation);
}

TEST(DuelStep, OpponentHoldsFireForFiveSecondsAfterASpawn) {
  // Face to face at 400 m, the own ship idle: the opponent has a shot at once.
  const auto facing = [] {
    Game game = fresh_game();
    game.world.ships[1].motion.position = {100.0, 0.0, 0.0};
    set_input_throttle(game.input, 0.0);
    return game;
  };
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
  EXPECT_EQ(first_shot(held, 299), std::nullopt);
  EXPECT_NEAR(held.since_respawn_s, 299.0 / 60.0, 1e-9);
  // The same scene with the hold just running out fires within a few steps.
  Game free = facing();
  free.since_respawn_s = 5.0 - 3.0 / 60.0;
  const auto shot = first_shot(free, 30);
  ASSERT_TRUE(shot);
  EXPECT_GE(*shot, 3u);
}

TEST(DuelStep, DestroyedShipRespawnsAfterFiveSecondsAtTheFartherSpawn) {
  Game game = fresh_game();
  game.autopilot_on = true;  // the autopilot fires at once
  sim::ShipState& victim = game.world.ships[1];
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
  EXPECT_EQ(game.offline_scores[0], 1u);
  std::uint64_t steps = 0;
  while (!game.world.ships[1].alive && steps < 1000) {
    duel_step(game);
    ++steps;
  }
  EXPECT_NEAR(static_cast<double>(steps), 300.0, 1.0);
  EXPECT_EQ(game.since_respawn_s, 0.0);
  const sim::Vec3& own = game.world.ships[0].motion.position;
  const double to_a = sim::vlength(sim::vsub(kDefaultSpawnA.position, own));
  const double to_b = sim::vlength(sim::vsub(kDefaultSpawnB.position, own));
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
  game.offline_spawns = std::pair{a, b};
  game.world.ships[1].alive = false;
  game.respawn_timers[1] = 1.0 / 60.0;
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
  game_update(game, 1.0 / 60.0);
  EXPECT_DOUBLE_EQ(game.own_dead_s, 1.0 / 60.0);
  game.world.ships[0].alive = true;
  game.sound_cues.clear();
  game_update(game, 1.0 / 60.0);
  EXPECT_EQ(game.own_dead_s, 0.0);
  EXPECT_EQ(game.power, (std::array<std::uint8_t, 3>{2, 2, 2}));
  EXPECT_EQ(game.shield_focus, 0);
  EXPECT_FALSE(game.missile_mode);
  EXPECT_EQ(std::ranges::count(game.sound_cues, SoundCue{kCueOwnRespawn, false, 0}), 1);
}

TEST(PilotKeys, ShieldKeysPhotoKeyAndStickDisplay) {
  Game game = fresh_game();
  const auto tap = [&](std::string_view key) {
    set_key_held(game.input, key, true);
    pilot_controls_step(game);
    set_key_held(game.input, key, false);
    pilot_controls_step(game);
    return game.shield_focus;
  };
  EXPECT_EQ(tap("Z"), 1);
  EXPECT_EQ(tap("Z"), 0);
  EXPECT_EQ(tap("Z"), 1);
  EXPECT_EQ(tap("X"), 2);

  set_key_held(game.input, "P", true);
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
  EXPECT_EQ(game.shield_focus, 2);
}

TEST(PilotKeys, PowerKeys) {
  Game game = fresh_game();
  max_power_to(game, 7);
  EXPECT_EQ(game.power, (std::array<std::uint8_t, 3>{1, 1, 4}));
  struct Case {
    std::array<std::uint8_t, 3> from;
    std::uint8_t system;
    std::array<std::uint8_t, 3> to;
  };
  for (const Case& c : {Case{{2, 2, 2}, 1, {1, 3, 2}}, Case{{1, 3, 2}, 1, {1, 4, 1}}, Case{{1, 4, 1}, 1, {1, 4, 1}},
                        Case{{4, 1, 1}, 2, {3, 1, 2}}, Case{{0, 2, 4}, 2, {0, 2, 4}}, Case{{4, 2, 0}, 0, {4, 2, 0}}}) {
    game.power = c.from;
    adjust_power_distribution(game, 1, c.system);
    EXPECT_EQ(game.power, c.to) << int(c.from[0]) << int(c.from[1]) << int(c.from[2]) << " +" << int(c.system);
  }
  adjust_power_distribution(game, 0, 1);
  EXPECT_EQ(game.power, (std::array<std::uint8_t, 3>{2, 2, 2}));
}

TEST(PilotKeys, StickDisplayEasesTowardTheClampedBank) {
  Game game = fresh_game();
  const sim::ControlInput in{.pitch = 0.2, .yaw = 1.0, .roll = 1.0};
  update_stick_display(game, in);
  EXPECT_FLOAT_EQ(game.stick_display[1], 1.0f / 6.0f);  // bank target 1, not 1.5
  for (int i = 0; i < 200; ++i) update_stick_display(game, in);
  EXPECT_NEAR(game.stick_display[0], 0.2f, 1e-6f);
  EXPECT_NEAR(game.stick_display[1], 1.0f, 1e-6f);
  EXPECT_NEAR(game.yaw_display, 1.0f, 1e-6f);
}

TEST(WarningCues, EdgeBandsCalloutsAndChatFade) {
  EdgeCueState state;
  std::vector<SoundCue> cues;
  edge_warning_cues(state, 1, 0.1, cues);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].kind, kCueEdgeTick);
  cues.clear();
  edge_warning_cues(state, 3, 0.0, cues);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].kind, kCueEdgeWarning);
  cues.clear();
  for (int i = 0; i < 14; ++i) edge_warning_cues(state, 3, 0.1, cues);  // 1.4 s: two repeats
  EXPECT_EQ(cues, (std::vector<SoundCue>{{kCueEdgeTick, false, 0}, {kCueEdgeTick, false, 0}}));
  cues.clear();
  edge_warning_cues(state, 2, 0.1, cues);  // dropping back plays nothing at once
  EXPECT_TRUE(cues.empty());
  edge_warning_cues(state, 5, 0.0, cues);
  EXPECT_EQ(cues, (std::vector<SoundCue>{{kCueMissileWarning, false, 0}}));

  EXPECT_EQ(instructor_callout_for_key("W", 1), kNoCallout);
  EXPECT_EQ(instructor_callout_for_key("R", 1), 12);
  EXPECT_EQ(instructor_callout_for_key("1", 1), 0);
  EXPECT_EQ(instructor_callout_for_key("1", 2), kNoCallout);

  ChatLog log;
  log.entries.push_back({"", "old", false, 13.0f});
  log.entries.push_back({"", "fading", false, 11.0f});
  log.entries.push_back({"", "new", false, 1.0f});
  const auto lines = chat_lines_newest_first(log, false, 10);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].index, 2u);
  EXPECT_EQ(lines[1].alpha, 0.5f);
  EXPECT_EQ(chat_lines_newest_first(log, true, 2).size(), 2u);
}

}  // namespace
}  // namespace hv::client
