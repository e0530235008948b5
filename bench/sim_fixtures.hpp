// Worlds for the simulation benchmarks, built from the game's shipped definitions (data/) and laid
// out in code with a fixed random sequence, so that every run measures the same battle:
//
//   fleet_world       4 capital ships of 30 parts, 24 small ships, 1,500 projectiles in flight
//                     (gun rounds, capital flak and ion rounds, concussion missiles, torpedoes,
//                     rockets, bombs), an orbiting wreck and 6 pylons
//   dogfight16_world  16 fighters, 600 projectiles, 150 obstacle spheres, 3 cover clouds
//
// Each world is as the projectile phase finds it: the ships where the step's flight left them,
// position_history holding the last 0.2 s plus two steps of 60 Hz samples (the newest stamped with
// the end of the current step), the wreck posed for the current time.
#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/placement.hpp"
#include "hv_sim/world/capital_state.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/gravity.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::bench {

using hv::sim::Vec3;

inline constexpr double kFixtureDt = 1.0 / 60.0;

// The definition tables of the data folder, as a server builds them.
inline std::expected<hv::sim::DefinitionTables, std::string> shipped_tables(const std::filesystem::path& data_dir) {
  auto catalog = hv::sim::load_catalog(data_dir, std::nullopt);
  if (!catalog) return std::unexpected(catalog.error());
  return hv::sim::world_from_catalog(*catalog);
}

namespace fixture_detail {

// The fixtures' own random sequence (xorshift64), apart from the world's generator.
struct Dice {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  double uniform() { return hv::sim::next_uniform(state); }
  double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  size_t below(size_t n) { return static_cast<size_t>(uniform() * static_cast<double>(n)) % n; }
  Vec3 in_box(const Vec3& half) {
    return {between(-half[0], half[0]), between(-half[1], half[1]), between(-half[2], half[2])};
  }
  Vec3 direction() {
    const double z = between(-1.0, 1.0);
    const double a = between(0.0, hv::sim::kTwoPi);
    const double r = std::sqrt(1.0 - z * z);
    return {r * std::cos(a), r * std::sin(a), z};
  }
};

// The rotation that turns the nose (-Z) toward `direction`, keeping the wings level.
inline hv::sim::Quat facing(const Vec3& direction) {
  const double yaw = std::atan2(-direction[0], -direction[2]);
  const double pitch = std::asin(hv::sim::clamp(direction[1] / hv::sim::vlength(direction), -1.0, 1.0));
  return hv::sim::quat_mul(hv::sim::quat_from_axis_angle({0.0, 1.0, 0.0}, yaw),
                           hv::sim::quat_from_axis_angle({1.0, 0.0, 0.0}, pitch));
}

// A freshly spawned ship of `class_name` flying along its nose at `speed`.
inline hv::sim::ShipIndex add_ship(hv::sim::SimWorld& world, const std::string& class_name, uint8_t team,
                                   const Vec3& position, const hv::sim::Quat& orientation, double speed) {
  const hv::sim::ShipDef& def = world.defs.ships.at(class_name);
  hv::sim::ShipState ship;
  ship.class_name = class_name;
  ship.team = team;
  ship.alive = true;
  ship.motion.position = position;
  ship.motion.orientation = orientation;
  ship.motion.velocity = hv::sim::vscale(hv::sim::ship_forward_vector(ship.motion), speed);
  ship.motion.boost_left_s = def.boost_duration_s;
  ship.shield = def.max_shield;
  ship.shield_rear = def.max_shield / 2.0;
  ship.hull = def.max_hull;
  ship.capacitor = def.capacitor;
  ship.gun_cooldowns_s.assign(def.hardpoints.size(), 0.0);
  ship.burst_counts.assign(def.hardpoints.size(), 0);
  ship.shot_rewind_s = 0.08;
  if (def.missiles) ship.missiles_left = def.missiles->count;
  if (def.chaff) ship.chaff_left = def.chaff->count;
  if (def.capital) {
    ship.capital = hv::sim::build_capital_part_state(*def.capital);
    ship.shield = 4.0 * def.capital->facing_shield;
    ship.shield_rear = 0.0;
  }
  world.ships.push_back(std::move(ship));
  return world.ships.size() - 1;
}

// A carrier of the shipped class with 15 more turrets along its flanks: 30 parts.
inline hv::sim::ShipDef thirty_part_carrier(const hv::sim::ShipDef& carrier) {
  hv::sim::ShipDef def = carrier;
  def.id = "fleet_carrier";
  hv::sim::CapitalDef& capital = *def.capital;
  for (size_t k = 0; capital.parts.size() < 30; ++k) {
    hv::sim::PartDef turret;
    turret.id = "flank_turret_" + std::to_string(k);
    turret.kind = hv::sim::PartKind::turret;
    turret.hp = 600.0;
    turret.radius_m = 7.5;
    turret.offset_m = {k % 2 == 0 ? -48.0 : 48.0, k % 3 == 0 ? 30.0 : -30.0, -260.0 + 36.0 * static_cast<double>(k)};
    capital.parts.push_back(turret);
  }
  return def;
}

// Samples of the last 0.2 s plus two steps, each ship moved back along its velocity; the newest is
// stamped with the end of the current step (time_s + dt) at the ships' present positions.
inline void fill_history(hv::sim::SimWorld& world, double dt) {
  world.position_history.clear();
  const int count = static_cast<int>(std::ceil(0.2 / dt)) + 3;
  for (int k = count - 1; k >= 0; --k) {
    hv::sim::PositionSample sample;
    sample.time_s = world.time_s + dt - k * dt;
    for (const hv::sim::ShipState& ship : world.ships) {
      sample.positions.push_back(hv::sim::vsub(ship.motion.position, hv::sim::vscale(ship.motion.velocity, k * dt)));
    }
    world.position_history.push_back(std::move(sample));
  }
}

// A projectile of `weapon_id` from `owner` flying from `from` toward `toward`, some way along
// (`progress` of the distance, at most where its life would end), with `rewind_s`.
inline hv::sim::Projectile projectile_toward(hv::sim::SimWorld& world, const std::string& weapon_id,
                                             hv::sim::ShipIndex owner, const Vec3& from, const Vec3& toward,
                                             double progress, double rewind_s, Dice& dice) {
  const hv::sim::WeaponDef& weapon = world.defs.weapons.at(weapon_id);
  // A little spread, so that not every round runs dead centre.
  const Vec3 aim = hv::sim::vadd(toward, dice.in_box({6.0, 6.0, 6.0}));
  const Vec3 line = hv::sim::vsub(aim, from);
  const double distance = hv::sim::vlength(line);
  const Vec3 direction = hv::sim::vdiv(line, distance);
  const double speed = weapon.projectile_speed;
  const double travelled = std::fmin(progress * distance, 0.9 * weapon.lifetime_s * speed);
  hv::sim::Projectile p;
  p.weapon_id = weapon_id;
  p.owner = owner;
  p.position = hv::sim::vadd(from, hv::sim::vscale(direction, travelled));
  p.velocity = hv::sim::vscale(direction, speed);
  p.age_s = travelled / speed;
  p.rewind_s = rewind_s;
  p.shot_id = ++world.next_shot_id;
  return p;
}

}  // namespace fixture_detail

// 4 capital carriers of 30 parts, two a side 3.2 km apart facing each other (one of each side with
// its shields down), 12 small ships a side between them (6 fighters, 3 interceptors, 2 bombers, 1
// corvette), and 1,500 projectiles of their weapons on their way to enemies; an orbiting wreck of a
// spine and four rings (97 capsules) through the middle of the battle, and 6 pylons around it.
inline std::expected<hv::sim::SimWorld, std::string> fleet_world(const std::filesystem::path& data_dir) {
  using namespace hv::sim;
  using fixture_detail::add_ship;
  using fixture_detail::Dice;
  using fixture_detail::facing;
  using fixture_detail::projectile_toward;

  auto tables = shipped_tables(data_dir);
  if (!tables) return std::unexpected(tables.error());
  SimWorld world;
  world.defs = std::move(*tables);
  const auto carrier = world.defs.ships.find("carrier");
  if (carrier == world.defs.ships.end() || !carrier->second.capital) {
    return std::unexpected(std::string("the shipped data has no capital class \"carrier\""));
  }
  const ShipDef fleet_carrier = fixture_detail::thirty_part_carrier(carrier->second);
  world.defs.ships[fleet_carrier.id] = fleet_carrier;
  world.time_s = 100.0;
  world.rng_state = 0x2545F4914F6CDD1Dull;
  Dice dice;

  // Capitals 0, 1 (team 1, facing +z) and 2, 3 (team 2, facing -z); 1 and 3 with shields down.
  std::vector<ShipIndex> capitals;
  for (int k = 0; k < 4; ++k) {
    const uint8_t team = k < 2 ? 1 : 2;
    const Vec3 position{k % 2 == 0 ? -600.0 : 600.0, 0.0, team == 1 ? -1600.0 : 1600.0};
    const Vec3 heading{0.0, 0.0, team == 1 ? 1.0 : -1.0};
    const ShipIndex i = add_ship(world, fleet_carrier.id, team, position, facing(heading), 15.0);
    if (k % 2 == 1) {
      world.ships[i].capital->facing_shield = {0.0, 0.0, 0.0, 0.0};
      world.ships[i].shield = 0.0;
    }
    capitals.push_back(i);
  }
  // The small ships, in a box between the fleets.
  const char* classes[] = {"fighter", "fighter", "fighter", "fighter", "fighter",  "fighter",
                           "interceptor", "interceptor", "interceptor", "bomber", "bomber", "corvette"};
  std::vector<ShipIndex> small[3];  // by team
  for (uint8_t team = 1; team <= 2; ++team) {
    for (const char* cls : classes) {
      if (!world.defs.ships.contains(cls)) {
        return std::unexpected("the shipped data has no class \"" + std::string(cls) + "\"");
      }
      const Vec3 position = vadd(dice.in_box({900.0, 300.0, 900.0}), {0.0, 0.0, team == 1 ? -150.0 : 150.0});
      const double speed = world.defs.ships.at(cls).max_speed;
      small[team].push_back(add_ship(world, cls, team, position, facing(dice.direction()), speed));
    }
  }
  fixture_detail::fill_history(world, kFixtureDt);

  // The projectiles, by kind.
  auto enemy_team = [](uint8_t team) -> uint8_t { return team == 1 ? 2 : 1; };
  auto pick = [&](const std::vector<ShipIndex>& list) { return list[dice.below(list.size())]; };
  auto capitals_of = [&](uint8_t team) {
    return std::vector<ShipIndex>{capitals[team == 1 ? 0 : 2], capitals[team == 1 ? 1 : 3]};
  };
  auto position_of = [&](ShipIndex i) { return world.ships[i].motion.position; };
  auto first_gun = [&](ShipIndex i) { return ship_def_of(world, world.ships[i]).hardpoints.at(0).weapon; };
  auto add = [&](Projectile p) { world.projectiles.push_back(std::move(p)); };

  // 900 gun rounds of the small ships, four in five at small ships, the rest at capitals; bots'
  // rounds carry no rewind, pilots' a 0.08 s one.
  for (int n = 0; n < 900; ++n) {
    const uint8_t team = n % 2 == 0 ? 1 : 2;
    const ShipIndex owner = pick(small[team]);
    const ShipIndex target = n % 5 == 4 ? pick(capitals_of(enemy_team(team))) : pick(small[enemy_team(team)]);
    add(projectile_toward(world, first_gun(owner), owner, position_of(owner), position_of(target),
                          dice.between(0.0, 1.05), n % 3 == 0 ? 0.0 : 0.08, dice));
  }
  // 350 rounds of the capitals' turrets (flak, with its blast) and ion cannons at small ships.
  for (int n = 0; n < 350; ++n) {
    const uint8_t team = n % 2 == 0 ? 1 : 2;
    const ShipIndex owner = pick(capitals_of(team));
    const ShipIndex target = pick(small[enemy_team(team)]);
    const char* weapon = n % 7 < 5 ? "flak_cannon" : "ion_pulse";
    add(projectile_toward(world, weapon, owner, position_of(owner), position_of(target), dice.between(0.0, 1.05),
                          0.0, dice));
  }
  // 100 concussion missiles homing on small ships, 40 torpedoes homing on capitals (half aimed at a
  // part), 60 rockets and 50 bombs.
  for (int n = 0; n < 250; ++n) {
    const uint8_t team = n % 2 == 0 ? 1 : 2;
    const ShipIndex owner = pick(small[team]);
    ShipIndex target = 0;
    std::string weapon;
    if (n < 100) {
      weapon = "concussion_missile";
      target = pick(small[enemy_team(team)]);
    } else if (n < 140) {
      weapon = "torpedo";
      target = pick(capitals_of(enemy_team(team)));
    } else if (n < 200) {
      weapon = "rocket";
      target = pick(small[enemy_team(team)]);
    } else {
      weapon = "bomb";
      target = pick(capitals_of(enemy_team(team)));
    }
    Projectile p = projectile_toward(world, weapon, owner, position_of(owner), position_of(target),
                                     dice.between(0.0, 1.0), 0.0, dice);
    if (world.defs.weapons.at(weapon).guidance) {
      p.homing_target = target;
      if (weapon == "torpedo" && n % 2 == 0) world.missile_part_aims[p.shot_id] = dice.below(30);
    }
    add(std::move(p));
  }

  // The wreck through the battle and six pylons around it.
  WreckDef wreck;
  wreck.orbit_radius_m = 1100.0;
  wreck.period_s = 900.0;
  wreck.solids.push_back(WreckSolid{WreckSolid::Capsule{{-250.0, 0.0, 0.0}, {250.0, 0.0, 0.0}, 30.0}});
  for (int k = 0; k < 4; ++k) {
    wreck.solids.push_back(
        WreckSolid{WreckSolid::Ring{{-180.0 + 120.0 * k, 0.0, 0.0}, {1.0, 0.0, 0.0}, 45.0, 6.0, 24}});
  }
  world.wreck = wreck;
  pose_world_wreck(world);
  MapDef map;
  for (int k = 0; k < 6; ++k) {
    PylonDef pylon;
    const double a = kTwoPi * k / 6.0;
    pylon.position = {1400.0 * std::cos(a), 0.0, 1400.0 * std::sin(a)};
    pylon.height_m = 600.0;
    pylon.thickness_m = 16.0;
    map.pylons.push_back(pylon);
  }
  world.obstacle_spheres = map_obstacle_spheres(map);
  return world;
}

// 16 fighters, 8 a side, turning in a 1 km ball, with 600 projectiles (autocannon rounds, concussion
// missiles and rockets) between them, among 150 obstacle spheres and 3 cover clouds.
inline std::expected<hv::sim::SimWorld, std::string> dogfight16_world(const std::filesystem::path& data_dir) {
  using namespace hv::sim;
  using fixture_detail::add_ship;
  using fixture_detail::Dice;
  using fixture_detail::facing;
  using fixture_detail::projectile_toward;

  auto tables = shipped_tables(data_dir);
  if (!tables) return std::unexpected(tables.error());
  SimWorld world;
  world.defs = std::move(*tables);
  if (!world.defs.ships.contains("fighter")) {
    return std::unexpected(std::string("the shipped data has no class \"fighter\""));
  }
  world.time_s = 100.0;
  world.rng_state = 0x2545F4914F6CDD1Dull;
  Dice dice;
  dice.state = 0xD1B54A32D192ED03ull;

  std::vector<ShipIndex> sides[3];
  const double speed = world.defs.ships.at("fighter").max_speed;
  for (int n = 0; n < 16; ++n) {
    const uint8_t team = n < 8 ? 1 : 2;
    sides[team].push_back(add_ship(world, "fighter", team, dice.in_box({500.0, 500.0, 500.0}),
                                   facing(dice.direction()), speed));
  }
  fixture_detail::fill_history(world, kFixtureDt);

  auto pick = [&](const std::vector<ShipIndex>& list) { return list[dice.below(list.size())]; };
  for (int n = 0; n < 600; ++n) {
    const uint8_t team = n % 2 == 0 ? 1 : 2;
    const ShipIndex owner = pick(sides[team]);
    const ShipIndex target = pick(sides[team == 1 ? 2 : 1]);
    const char* weapon = n < 520 ? "autocannon" : (n < 580 ? "concussion_missile" : "rocket");
    Projectile p = projectile_toward(world, weapon, owner, world.ships[owner].motion.position,
                                     world.ships[target].motion.position, dice.between(0.0, 1.05),
                                     n % 3 == 0 ? 0.0 : 0.08, dice);
    if (world.defs.weapons.at(weapon).guidance) p.homing_target = target;
    world.projectiles.push_back(std::move(p));
  }

  for (int n = 0; n < 150; ++n) {
    world.obstacle_spheres.push_back({dice.in_box({1500.0, 800.0, 1500.0}), dice.between(10.0, 60.0)});
  }
  for (int n = 0; n < 3; ++n) {
    CoverCloud cloud;
    cloud.position = dice.in_box({700.0, 300.0, 700.0});
    cloud.radius_m = dice.between(200.0, 400.0);
    cloud.squash = 0.6;
    cloud.seed = static_cast<uint32_t>(n);
    world.cover_clouds.push_back(cloud);
  }
  return world;
}

}  // namespace hv::bench
