// Bot piloting: the target a bot picks, its goal near the map's walls, the way round obstacles,
// the sample it sends (sensors, concealment, awareness, power and target bytes), and eight bots
// fighting a long match on one of the game's maps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hv_server/bots.hpp"
#include "hv_server/bots_piloting.hpp"
#include "hv_server/joins.hpp"
#include "hv_server/spawning.hpp"
#include "hv_server/tests/core_support.hpp"
#include "hv_sim/world/ai_pilot.hpp"
#include "hv_sim/world/blast.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/queries.hpp"
#include "hv_sim/world/step.hpp"

namespace hv::server {
namespace bots_piloting_test {
namespace {

using hv::sim::Quat;
using hv::sim::Vec3;
using test::build;
using test::core_config;

constexpr double kInf = std::numeric_limits<double>::infinity();

void place(MatchServer& s, uint64_t slot, const Vec3& position, const Vec3& velocity = {}, const Quat& q = {}) {
  hv::sim::ShipState& ship = s.world.ships.at(slot);
  ship.motion.position = position;
  ship.motion.velocity = velocity;
  ship.motion.orientation = q;
  ship.motion.angular_velocity = {};
  ship.alive = true;
}

std::expected<hv::net::server_msg::Welcome, std::string> join(MatchServer& s, uint64_t id) {
  return handle_join(s, id, "Person", std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt);
}

// A free-for-all server on the plain fixture map with `bots` bots in the first slots and room for
// `people` more.
MatchServer bot_server(uint64_t bots, uint64_t people = 0, const std::string& map = "plain") {
  ServerConfig c = core_config();
  c.map = map;
  c.bot_mode = "hold";
  c.bot_count = bots;
  c.max_players = bots + people + 1;
  return build(c);
}

TEST(BotPiloting, TargetIsTheNearestShipThatMayBeAttacked) {
  MatchServer s = bot_server(1, 5);
  for (uint64_t id = 1; id <= 5; ++id) ASSERT_TRUE(join(s, id).has_value());
  ASSERT_EQ(s.world.ships.size(), 6u);
  place(s, 0, {0, 0, 0});
  for (uint64_t j = 1; j < 6; ++j) place(s, j, {100.0 * static_cast<double>(j), 0, 0});
  EXPECT_EQ(bot_target(s, 0), 1u);
  // Each of these rules out the nearest ship in turn.
  s.world.ships[1].alive = false;
  EXPECT_EQ(bot_target(s, 0), 2u);
  s.retired_ships[2] = true;
  EXPECT_EQ(bot_target(s, 0), 3u);
  s.world.ships[3].untargetable = true;  // indestructible
  EXPECT_EQ(bot_target(s, 0), 4u);
  s.barges.push_back(PlacedCapital{4, {}});
  EXPECT_EQ(bot_target(s, 0), 5u);
  s.barges.clear();
  // Equal distances: the lower slot.
  place(s, 5, {0, 0, -400});
  place(s, 4, {0, 400, 0});
  EXPECT_EQ(bot_target(s, 0), 4u);
  // A team bot passes over its own team; a team-0 ship is anyone's.
  s.world.ships[0].team = 1;
  s.world.ships[4].team = 1;
  EXPECT_EQ(bot_target(s, 0), 5u);
  s.world.ships[5].team = 1;
  EXPECT_EQ(bot_target(s, 0), std::nullopt);
}

TEST(BotPiloting, GoalTurnsBackFromTheWalls) {
  const hv::sim::Bounds box{.width_m = 2100, .depth_m = 2100, .height_m = 2100, .warning_m = 100};
  const BotGoal target{{5, 6, 7}, {1, 2, 3}};
  struct Case {
    Vec3 own;
    BotGoal want;
  };
  const std::vector<Case> cases = {
      {{1000, 30, -40}, {{0, 30, -40}, {}}},   // 50 m from +x, far from the rest
      {{-1000, 30, 990}, {{0, 30, 0}, {}}},    // two near faces
      {{0, -1200, 0}, {{0, 0, 0}, {}}},        // outside the box counts as near
      {{900, 900, -900}, target},              // 150 m from three faces: not near
  };
  for (const Case& c : cases) EXPECT_EQ(bot_goal(box, c.own, target), c.want) << c.own[0] << " " << c.own[1];
  EXPECT_EQ(bot_goal(std::nullopt, {5000, 0, 0}, target), target);
}

TEST(BotPiloting, SteersRoundTheNearestObstacleOnThePath) {
  hv::sim::SimWorld world;
  hv::sim::ShipMotion own;
  own.velocity = {0, 0, -100};  // slower than 150 m/s: base look-ahead 150
  const BotGoal goal{{0, 0, -5000}, {0, 0, 50}};
  const Vec3 side{1, 0, 0};
  EXPECT_EQ(steer_around_obstacles(world, 0, std::nullopt, own, goal, side), goal);

  // 10 m to the side of the path: seen up to 3 x 150 + 80 + r ahead.
  const double r = 20.0;
  world.obstacle_spheres = {{{10, 0, -(450 + 80 + r)}, r}};
  const BotGoal near = steer_around_obstacles(world, 0, std::nullopt, own, goal, side);
  EXPECT_NE(near, goal);
  EXPECT_EQ(near.velocity, Vec3{});
  EXPECT_GT(near.position[0], 0.0);  // so nearly head on that the side axis decides
  EXPECT_NEAR(hv::sim::vlength(near.position), 600.0, 1e-9);
  world.obstacle_spheres = {{{10, 0, -(450 + 80 + r + 0.5)}, r}};
  EXPECT_EQ(steer_around_obstacles(world, 0, std::nullopt, own, goal, side), goal);
  // Farther off the path, the way off is away from the centre, whatever the side axis.
  world.obstacle_spheres = {{{40, 0, -300}, r}};
  EXPECT_LT(steer_around_obstacles(world, 0, std::nullopt, own, goal, side).position[0], 0.0);
  // Behind the ship: ignored.
  world.obstacle_spheres = {{{0, 0, 200}, 50}};
  EXPECT_EQ(steer_around_obstacles(world, 0, std::nullopt, own, goal, side), goal);

  // Head on, the side axis decides; the nearer of two obstacles wins and sets the bend.
  world.obstacle_spheres = {{{0, 0, -400}, 50}, {{0, 0, -100}, 50}};
  const BotGoal right = steer_around_obstacles(world, 0, std::nullopt, own, goal, side);
  const BotGoal left = steer_around_obstacles(world, 0, std::nullopt, own, goal, hv::sim::vneg(side));
  const double k = (100.0 / 450.0) * 1.5 + 0.5;
  const double len = std::sqrt(k * k + 1.0);
  EXPECT_NEAR(right.position[0], 600.0 / len, 1e-9);
  EXPECT_NEAR(right.position[2], -600.0 * k / len, 1e-9);
  EXPECT_NEAR(left.position[0], -600.0 / len, 1e-9);
  // A side axis along the heading falls back to the ship's up axis.
  const BotGoal up = steer_around_obstacles(world, 0, std::nullopt, own, goal, Vec3{0, 0, -1});
  EXPECT_NEAR(up.position[1], 600.0 / len, 1e-9);

  // The gravity well reaches farther; other ships count, the own ship and the target do not.
  world.obstacle_spheres.clear();
  world.black_hole = hv::sim::BlackHoleDef{};
  world.black_hole->position = {0, 0, -(6 * 150 + 160 + 400 - 1)};
  EXPECT_NE(steer_around_obstacles(world, 0, std::nullopt, own, goal, side), goal);
  world.black_hole.reset();
}

TEST(BotPiloting, OtherShipsAreObstaclesButNotTheTarget) {
  MatchServer s = bot_server(1, 2);
  ASSERT_TRUE(join(s, 1).has_value());
  ASSERT_TRUE(join(s, 2).has_value());
  place(s, 0, {0, 0, 0}, {0, 0, -100});
  place(s, 1, {0, 0, -200});
  place(s, 2, {0, 0, -3000});
  const BotGoal goal{{0, 0, -3000}, {}};
  const hv::sim::ShipMotion own = s.world.ships[0].motion;
  EXPECT_NE(steer_around_obstacles(s.world, 0, 2, own, goal, {1, 0, 0}), goal);
  EXPECT_EQ(steer_around_obstacles(s.world, 0, 1, own, goal, {1, 0, 0}), goal);
  s.world.ships[1].alive = false;
  EXPECT_EQ(steer_around_obstacles(s.world, 0, 2, own, goal, {1, 0, 0}), goal);
}

// What the bot's sample must be: its pilot as it was before the tick, given the sensors the tick
// set, asked with the goal and awareness the test expects.
hv::sim::ControlInput expected_input(const MatchServer& s, const BotRecord& before, const BotRecord& after,
                                     uint64_t slot, const BotGoal& goal, double awareness,
                                     std::optional<Vec3> detour = std::nullopt) {
  const hv::sim::WeaponDef* gun = hv::sim::ship_gun_weapon_def(s.world, slot);
  const double gun_speed = gun ? gun->projectile_speed : 800.0;
  const hv::sim::ShipMotion& own = s.world.ships[slot].motion;
  hv::sim::BotPilot pilot = before.pilot;
  pilot.incoming_missile = after.pilot.incoming_missile;
  pilot.steer_override = detour;
  pilot.target_shield_fraction = after.pilot.target_shield_fraction;
  pilot.missiles_left = after.pilot.missiles_left;
  pilot.chaff_left = after.pilot.chaff_left;
  pilot.missile_min_lock_range_m = after.pilot.missile_min_lock_range_m;
  const hv::sim::ControlInput in =
      hv::sim::bot_control_input(pilot, own, goal.position, goal.velocity, gun_speed, 450.0, awareness);
  pilot.input_sequence += 1;
  EXPECT_EQ(pilot, after.pilot);
  return in;
}

void expect_sample(const hv::net::InputSample& got, const hv::sim::ControlInput& want, uint32_t seq,
                   uint8_t focus) {
  EXPECT_EQ(got.seq, seq);
  EXPECT_EQ(got.pitch, hv::sim::clamp(want.pitch, -1.0, 1.0));
  EXPECT_EQ(got.yaw, hv::sim::clamp(want.yaw, -1.0, 1.0));
  EXPECT_EQ(got.throttle, want.throttle);
  EXPECT_EQ(got.fire, want.fire);
  EXPECT_EQ(got.missile_mode, want.missile_mode);
  EXPECT_EQ(got.chaff, want.chaff);
  EXPECT_FALSE(got.alternate_fire);
  EXPECT_EQ(got.power, focus * 64 + 18);
  EXPECT_EQ(got.target, 255);
}

TEST(BotPiloting, SampleCarriesTheAiInputAndAwarenessFollowsPeople) {
  MatchServer s = bot_server(2, 1);
  for (const double awareness : {1500.0, kInf}) {
    if (awareness == kInf) {
      ASSERT_TRUE(join(s, 1).has_value());
    }
    for (int tick = 0; tick < 5; ++tick) {
      place(s, 0, {2000, 0, 0}, {0, 0, -20});
      place(s, 1, {2600, 0, 0}, {5, 0, 0});
      const BotRecord before = s.bots[0];
      pilot_bots(s);
      ASSERT_EQ(s.bots.size(), 2u);
      const BotRecord& after = s.bots[0];
      const auto want = expected_input(s, before, after, 0,
                                       BotGoal{{2600, 0, 0}, {5, 0, 0}}, awareness);
      const ClientEntry& seat = s.clients.at(kFirstBotId);
      expect_sample(seat.input_history.back(), want, after.pilot.input_sequence, after.pilot.shield_focus);
    }
  }
  // A dead bot, or one without a target, sends nothing.
  const size_t queued = s.clients.at(kFirstBotId).input_history.size();
  const uint32_t seq = s.bots[0].pilot.input_sequence;
  s.world.ships[0].alive = false;
  pilot_bots(s);
  EXPECT_EQ(s.bots[0].pilot.input_sequence, seq);
  s.world.ships[0].alive = true;
  s.world.ships[1].alive = false;
  s.world.ships[2].alive = false;
  pilot_bots(s);
  EXPECT_EQ(s.bots[0].pilot.input_sequence, seq);
  EXPECT_EQ(s.clients.at(kFirstBotId).input_history.size(), queued);
}

TEST(BotPiloting, OddAndEvenSlotsSidestepOppositeWays) {
  MatchServer s = bot_server(2);
  // Slot 0 flies -z, slot 1 flies +z (turned half round), a sphere between them on both paths.
  const Quat turned = hv::sim::quat_from_axis_angle({0, 1, 0}, hv::sim::kPi);
  s.world.obstacle_spheres = {{{0, 0, -300}, 40}};
  place(s, 0, {0, 0, 0}, {0, 0, -100});
  place(s, 1, {0, 0, -600}, {0, 0, 100}, turned);
  const std::vector<BotRecord> before = s.bots;
  pilot_bots(s);
  for (uint64_t slot : {0u, 1u}) {
    const hv::sim::ShipMotion& m = s.world.ships[slot].motion;
    const Vec3 local_x = hv::sim::quat_rotate(m.orientation, {1, 0, 0});
    const Vec3 side = slot % 2 == 0 ? local_x : hv::sim::vneg(local_x);
    const hv::sim::ShipMotion& other = s.world.ships[1 - slot].motion;
    const BotGoal goal{other.position, other.velocity};
    const BotGoal detour = steer_around_obstacles(s.world, slot, 1 - slot, m, goal, side);
    ASSERT_NE(detour, goal);
    // The detour lies on the side's side of the path, and the bot was steered at it.
    EXPECT_GT(hv::sim::vdot(hv::sim::vsub(detour.position, m.position), side), 0.0) << slot;
    expected_input(s, before[slot], s.bots[slot], slot, goal, 1500.0, detour.position);
    const double yaw = s.clients.at(kFirstBotId + slot).input_history.back().yaw;
    EXPECT_EQ(yaw > 0.0, slot == 0) << slot << " yaw " << yaw;
  }
}

TEST(BotPiloting, ADetourClearsTheBreakOff) {
  MatchServer s = bot_server(2);
  s.world.obstacle_spheres = {{{0, 0, -300}, 40}};
  place(s, 0, {0, 0, 0}, {0, 0, -100});
  place(s, 1, {0, 0, -2000});
  BotRecord& bot = s.bots[0];
  bot.pilot.break_off_active = true;
  bot.pilot.break_off_left_s = 2.0;
  bot.pilot.extend_to_m = 500.0;
  bot.pilot.break_off_build_s = 1.0;
  const BotRecord before = bot;
  const BotGoal goal{{0, 0, -2000}, {}};
  const BotGoal detour = steer_around_obstacles(s.world, 0, 1, s.world.ships[0].motion, goal, {1, 0, 0});
  pilot_bots(s);
  BotRecord cleared = before;
  cleared.pilot.break_off_active = false;
  cleared.pilot.break_off_left_s = 0.0;
  cleared.pilot.extend_to_m.reset();
  cleared.pilot.break_off_build_s = 0.0;
  expected_input(s, cleared, s.bots[0], 0, goal, 1500.0, detour.position);
}

TEST(BotPiloting, AConcealedBotHoldsFireBeyondItsGoal) {
  for (const double range : {100.0, 200.0}) {
    MatchServer s = bot_server(2);
    s.world.cover_clouds = {{{0, 0, 0}, 60.0, 1.0, 0}};
    bool would_fire = false;
    bool fired = false;
    for (int tick = 0; tick < 120; ++tick) {
      place(s, 0, {0, 0, 0}, {0, 0, -10});
      place(s, 1, {0, 0, -range}, {0, 0, -30});
      ASSERT_TRUE(hv::sim::ship_concealed(s.world, 0));
      const BotRecord before = s.bots[0];
      pilot_bots(s);
      // Concealed: steered at the goal as if it stood still.
      hv::sim::ControlInput want = expected_input(s, before, s.bots[0], 0,
                                                  BotGoal{{0, 0, -range}, {}}, 1500.0);
      would_fire = would_fire || want.fire;
      if (range > 150.0) {
        want.fire = false;
        want.missile_mode = false;
      }
      const hv::net::InputSample& got = s.clients.at(kFirstBotId).input_history.back();
      fired = fired || got.fire;
      expect_sample(got, want, s.bots[0].pilot.input_sequence, s.bots[0].pilot.shield_focus);
    }
    EXPECT_TRUE(would_fire) << range;  // the pilot did want to shoot
    EXPECT_EQ(fired, range < 150.0);
  }
}

// ---- a long fight on the game's own data ----

// What the tick does with a seat's newest sample, enough for the bots to fly: its controls, power
// levels and shield focus.
void apply_newest_sample(MatchServer& s, ClientEntry& seat, std::vector<hv::sim::ControlInput>& inputs) {
  if (!seat.input_history.empty()) {
    const hv::net::InputSample& in = seat.input_history.back();
    seat.controls = hv::sim::ControlInput{in.pitch, in.yaw,   in.roll,         in.throttle, in.boost,
                                          in.drift, in.fire,  in.missile_mode, in.chaff,    in.alternate_fire};
    const hv::sim::DecodedPower power = hv::sim::decode_power_byte(in.power);
    hv::sim::ShipState& ship = s.world.ships[seat.ship];
    if (power.levels) {
      ship.power_weapons = power.levels->weapons;
      ship.power_shields = power.levels->shields;
      ship.power_engines = power.levels->engines;
    }
    if (power.focus) ship.shield_focus = *power.focus;
    seat.input_history.clear();
  }
  inputs[seat.ship] = seat.controls;
}

TEST(BotPiloting, EightBotsFightTenMinutesOnAGameMap) {
  ServerConfig c = core_config();
  c.data_dir = std::string(HV_SOURCE_DIR) + "/data";
  c.map = "arena";
  c.ship = "fighter";
  c.ship_pool = {};
  c.teams = 2;
  c.max_players = 8;
  c.bot_mode = "fill";
  c.bot_rank = "mixed";
  MatchServer s = build(c);
  ASSERT_EQ(s.bots.size(), 8u);
  const double dt = 1.0 / 60.0;
  const int ticks = 10 * 60 * 60;
  std::array<uint32_t, 3> team_kills{};
  std::vector<std::optional<double>> respawn(s.world.ships.size());
  std::vector<hv::sim::StepEvent> events;
  std::vector<hv::sim::ControlInput> inputs;
  double last_kill_s = 0.0;
  double longest_quiet_s = 0.0;
  uint64_t samples = 0;
  for (int t = 0; t < ticks; ++t) {
    pilot_bots(s);
    inputs.assign(s.world.ships.size(), {});
    for (auto& [id, seat] : s.clients) {
      samples += seat.input_history.empty() ? 0 : 1;
      apply_newest_sample(s, seat, inputs);
    }
    hv::sim::step_world(s.world, dt, inputs, events);
    const double now = dt * (t + 1);
    for (const hv::sim::StepEvent& e : events) {
      if (const auto* kill = std::get_if<hv::sim::KillEvent>(&e)) {
        const uint8_t team = s.world.ships[kill->killer].team;
        if (kill->killer != kill->victim && team != s.world.ships[kill->victim].team) {
          team_kills.at(team) += 1;
          longest_quiet_s = std::max(longest_quiet_s, now - last_kill_s);
          last_kill_s = now;
        }
      }
    }
    for (uint64_t n = 0; n < s.world.ships.size(); ++n) {
      if (s.world.ships[n].alive) continue;
      if (!respawn[n]) respawn[n] = s.respawn_delay_s;
      *respawn[n] -= dt;
      if (*respawn[n] <= 0.0) {
        respawn[n].reset();
        respawn_match_ship(s, n);
      }
    }
  }
  longest_quiet_s = std::max(longest_quiet_s, dt * ticks - last_kill_s);
  EXPECT_GT(team_kills[1], 0u);
  EXPECT_GT(team_kills[2], 0u);
  // No stall: kills keep coming all through the match, and the bots keep sending.
  EXPECT_LT(longest_quiet_s, 120.0);
  EXPECT_GT(samples, uint64_t{ticks} * 4);
}

}  // namespace
}  // namespace bots_piloting_test
}  // namespace hv::server
