// A headless match for the determinism tests and the benchmarks' larger scenes: a world built from
// a frozen copy of the game's definitions, stepped with the world step, its ships flown by seeded
// scripts or by AI pilots, dead small ships respawned at their team's gathering point, and the fleet
// battle updated after every step with kill points counted in the open phase.
//
// Everything is derived from the seed and the world: two harnesses built alike step to the same
// bits, and a committed hash of a run catches any build that computes differently.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/mode.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_sim/tests/world/world_hash.hpp"
#include "hv_sim/world/ai_pilot.hpp"
#include "hv_sim/world/bot_skill.hpp"
#include "hv_sim/world/fleet.hpp"
#include "hv_sim/world/queries.hpp"
#include "hv_sim/world/spawn.hpp"
#include "hv_sim/world/step.hpp"

namespace hv::sim::testing_support {

// The frozen definitions: a copy of the game's ships, weapons, parts, fleet mode and bot levels
// taken when the committed hashes were, so that tuning the game's own data moves no hash.
inline std::filesystem::path frozen_fleet_folder() {
  return std::filesystem::path(HV_TEST_FIXTURES) / "worlds" / "fleet";
}

inline DefinitionTables frozen_tables() {
  auto catalog = load_definition_folders(frozen_fleet_folder(), true);
  if (!catalog) {
    ADD_FAILURE() << catalog.error();
    return {};
  }
  auto tables = world_from_catalog(*catalog);
  if (!tables) {
    ADD_FAILURE() << tables.error();
    return {};
  }
  return std::move(*tables);
}

inline SkillLevels frozen_skills() {
  auto levels = load_bot_skill_folder(frozen_fleet_folder(), std::nullopt);
  if (!levels) ADD_FAILURE() << levels.error();
  return levels ? *levels : SkillLevels{};
}

class MatchHarness {
 public:
  static constexpr double kDt = 1.0 / 60.0;
  static constexpr double kRespawnS = 3.0;

  enum class Pilot : uint8_t { script, bot };

  explicit MatchHarness(uint64_t seed) : script_seed_(seed | 1) {
    world.defs = frozen_tables();
    world.rng_state = seed * 0x9E3779B97F4A7C15 | 1;
    world.next_shot_id = 0;
  }

  // A small ship of `class_name` for `team`, gathered around `rally`, flown as `pilot` says (`skill`
  // names the bot level).
  ShipIndex add_ship(std::string_view class_name, uint8_t team, const Vec3& rally, Pilot pilot,
                     std::string_view skill = "normal") {
    const size_t k = seats_.size();
    const Vec3 position = vadd(rally, Vec3{40.0 * static_cast<double>(k % 5), 25.0 * static_cast<double>(k % 3),
                                           30.0 * static_cast<double>(k % 4)});
    const ShipIndex n = spawn_ship(world, class_name, position, facing_of(team));
    world.ships[n].team = team;
    Seat seat;
    seat.ship = n;
    seat.rally = rally;
    seat.pilot = pilot;
    seat.script_rng = script_seed_ + 0x632BE59BD9B4E019 * (n + 1);
    if (pilot == Pilot::bot) {
      const auto it = skills_.find(std::string(skill));
      if (it == skills_.end()) {
        ADD_FAILURE() << "no bot level " << skill;
      } else {
        seat.bot = make_bot_pilot(it->second, n);
      }
    }
    seats_.push_back(seat);
    return n;
  }

  // The map's capital ships of both teams; their guns, lances and ion cannons fire on their own.
  void add_capitals(std::span<const CapitalSpawn> spawns) {
    auto placed = place_map_capitals(world, spawns);
    if (!placed) ADD_FAILURE() << placed.error();
  }

  void start_fleet_battle() {
    auto text = read_mode(frozen_fleet_folder() / "modes" / "fleet.json");
    auto mode = parse_mode_def(text);
    if (!mode) {
      ADD_FAILURE() << mode.error();
      return;
    }
    auto made = new_fleet_battle(*mode, 2);
    if (!made) {
      ADD_FAILURE() << made.error();
      return;
    }
    battle = std::move(*made);
  }

  // One tick: the pilots' inputs, the world step, respawns and the battle. The tick's events are
  // in `events`; `kills` counts every kill so far.
  void step() {
    inputs_.assign(world.ships.size(), ControlInput{});
    for (Seat& seat : seats_) fly(seat);
    step_world(world, kDt, inputs_, events);
    for (const StepEvent& e : events) {
      const auto* kill = std::get_if<KillEvent>(&e);
      if (!kill) continue;
      ++kills;
      if (battle && kill->killer < world.ships.size()) score_fleet_kill(*battle, world.ships[kill->killer].team);
    }
    for (Seat& seat : seats_) respawn_when_due(seat);
    if (battle) fleet_events = update_fleet_battle(*battle, kDt, world);
  }

  SimWorld world;
  std::optional<FleetBattle> battle;
  std::vector<StepEvent> events;
  std::vector<FleetEvent> fleet_events;
  uint64_t kills = 0;

 private:
  struct Seat {
    ShipIndex ship = 0;
    Vec3 rally{};
    Pilot pilot = Pilot::script;
    uint64_t script_rng = 1;
    BotPilot bot;
    double dead_s = 0.0;
    double missile_run_s = 0.0;
  };

  static Quat facing_of(uint8_t team) {
    // Team 1 looks down +Z toward team 2, team 2 down -Z.
    return team == 1 ? quat_from_axis_angle({0.0, 1.0, 0.0}, kPi) : Quat{};
  }

  static std::string read_mode(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The nearest live enemy that may be shot at, the first of equals by index.
  std::optional<ShipIndex> nearest_enemy(ShipIndex n) const {
    const ShipState& me = world.ships[n];
    std::optional<ShipIndex> best;
    double best_d2 = 0.0;
    for (ShipIndex j = 0; j < world.ships.size(); ++j) {
      const ShipState& other = world.ships[j];
      if (j == n || !other.alive || other.untargetable || (me.team != 0 && other.team == me.team)) continue;
      const double d2 = vlength_sq(vsub(other.motion.position, me.motion.position));
      if (!best || total_less(d2, best_d2)) {
        best = j;
        best_d2 = d2;
      }
    }
    return best;
  }

  void fly(Seat& seat) {
    ShipState& ship = world.ships[seat.ship];
    if (!ship.alive) return;
    const std::optional<ShipIndex> target = nearest_enemy(seat.ship);
    ship.chosen_target = target;
    const Vec3 aim = target ? world.ships[*target].motion.position : seat.rally;
    const Vec3 aim_velocity = target ? world.ships[*target].motion.velocity : Vec3{};
    ControlInput& in = inputs_[seat.ship];
    if (seat.pilot == Pilot::bot) {
      BotPilot& bot = seat.bot;
      bot.incoming_missile = nearest_homing_projectile(world, seat.ship);
      bot.target_shield_fraction = target ? ship_shield_fraction(world, *target) : 0.0;
      bot.missile_min_lock_range_m = missile_min_lock_range(world, seat.ship);
      bot.missiles_left = ship.missiles_left;
      bot.chaff_left = ship.chaff_left;
      const WeaponDef* gun = ship_gun_weapon_def(world, seat.ship);
      in = bot_control_input(bot, ship.motion, aim, aim_velocity,
                             gun ? gun->projectile_speed : kBotFallbackProjectileSpeed, kBotGunRangeM,
                             kBotLeashRadiusM);
      ship.shield_focus = bot.shield_focus;
      return;
    }
    // The script: steer for the target with a wobble, fire when it is ahead and near, and now and
    // then boost, drift, switch fire mode or reach for the rack and the chaff.
    in = steer_toward_point(ship.motion, aim, kBotLeashRadiusM);
    in.pitch += 0.3 * (draw(seat) - 0.5);
    in.yaw += 0.3 * (draw(seat) - 0.5);
    in.roll = draw(seat) - 0.5;
    in.throttle = 0.6 + 0.4 * draw(seat);
    const Vec3 to_aim = vsub(aim, ship.motion.position);
    const double distance = vlength(to_aim);
    const Vec3 nose = quat_rotate(ship.motion.orientation, Vec3{0.0, 0.0, -1.0});
    const bool ahead = distance > 0.0 && vdot(nose, to_aim) > 0.9 * distance;
    in.fire = target && ahead && distance < 900.0;
    in.boost = draw(seat) < 0.05;
    in.drift = draw(seat) < 0.03;
    in.alternate_fire = draw(seat) < 0.5;
    // A missile run holds the rack's trigger for a few seconds, long enough for a lock to build.
    if (seat.missile_run_s > 0.0) {
      seat.missile_run_s -= kDt;
    } else if (target && ahead && draw(seat) < 0.01) {
      seat.missile_run_s = 4.0;
    }
    in.missile_mode = seat.missile_run_s > 0.0;
    if (in.missile_mode) in.fire = true;
    in.chaff = draw(seat) < 0.01;
  }

  double draw(Seat& seat) { return next_uniform(seat.script_rng); }

  void respawn_when_due(Seat& seat) {
    ShipState& ship = world.ships[seat.ship];
    if (ship.alive) {
      seat.dead_s = 0.0;
      return;
    }
    seat.dead_s += kDt;
    if (seat.dead_s < kRespawnS) return;
    respawn_ship(world, seat.ship, seat.rally, facing_of(ship.team));
    seat.dead_s = 0.0;
    seat.missile_run_s = 0.0;
  }

  uint64_t script_seed_;
  SkillLevels skills_ = frozen_skills();
  std::vector<Seat> seats_;
  std::vector<ControlInput> inputs_;
};

// Everything one run produced, hashed: the world at every `every`-th tick and every tick's events.
inline uint64_t run_and_hash(MatchHarness& match, int steps, int every) {
  WorldHash hash;
  for (int s = 0; s < steps; ++s) {
    match.step();
    hash.add(uint64_t{match.events.size()});
    for (const StepEvent& e : match.events) hash.add(e);
    for (const FleetEvent& e : match.fleet_events) hash.add(uint64_t{e.index()});
    if (s % every == every - 1) hash.add(match.world);
  }
  hash.add(match.world);
  return hash.value();
}

}  // namespace hv::sim::testing_support
