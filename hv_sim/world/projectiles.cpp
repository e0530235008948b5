#include "hv_sim/world/projectiles.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "hv_json/fatal.hpp"
#include "hv_sim/world/gravity.hpp"
#include "hv_sim/world/projectile_hits.hpp"
#include "hv_sim/world/sight.hpp"

namespace hv::sim {

namespace {

// A direction shorter than this (target distance or speed) cannot be steered along.
constexpr double kSteerMinLength = 1e-6;

// Per-thread buffers of the projectile phases, kept from step to step so that a steady step does
// not touch the heap.
struct Scratch {
  ProjectileHitContext hits;
  std::string weapon_id;  // the id last looked up, and its definition
  const WeaponDef* weapon = nullptr;
  std::vector<uint32_t> shot_ids;
};

Scratch& scratch() {
  thread_local Scratch buffers;
  return buffers;
}

bool on_deck(const DeckState& deck) {
  return std::holds_alternative<DeckLanding>(deck) || std::holds_alternative<DeckDocked>(deck);
}

// Where a missile aims at its target: the capital part it was launched at while that part
// stands, else the ship's centre.
Vec3 aim_point(const SimWorld& world, const Projectile& projectile, const ShipState& target) {
  const auto aim = world.missile_part_aims.find(projectile.shot_id);
  if (aim == world.missile_part_aims.end() || !target.capital) return target.motion.position;
  const ShipDef& def = ship_def_of(world, target);
  const uint64_t part = aim->second;
  if (!def.capital || !(part < target.capital->part_hp.size() && target.capital->part_hp[part] > 0.0)) {
    return target.motion.position;
  }
  if (part >= def.capital->parts.size()) {
    hv::fatal(fmt::format("missile aim at part {} of a capital with {} parts", part, def.capital->parts.size()));
  }
  return vadd(target.motion.position, quat_rotate(target.motion.orientation, def.capital->parts[part].offset_m));
}

// Weapons are looked up by text; projectiles of one kind usually follow each other in the list.
const WeaponDef& weapon_of(const SimWorld& world, const Projectile& projectile, Scratch& buffers) {
  if (buffers.weapon == nullptr || buffers.weapon_id != projectile.weapon_id) {
    buffers.weapon = &weapon_def_of(world, projectile.weapon_id);
    buffers.weapon_id = projectile.weapon_id;
  }
  return *buffers.weapon;
}

}  // namespace

void steer_projectile(const SimWorld& world, Projectile& projectile, const Guidance& guidance, double dt) {
  if (!projectile.homing_target) return;
  const ShipIndex t = *projectile.homing_target;
  if (t >= world.ships.size()) {
    projectile.homing_target.reset();
    return;
  }
  const ShipState& target = world.ships[t];
  if (!target.alive || on_deck(target.deck) || target.launch ||
      line_of_sight_blocked(world, projectile.position, target.motion.position)) {
    projectile.homing_target.reset();
    return;
  }

  const Vec3 d = vsub(aim_point(world, projectile, target), projectile.position);
  const double distance = vlength(d);
  const double speed = vlength(projectile.velocity);
  // On top of the target, or not moving: nothing to steer by, and the lock holds.
  if (distance < kSteerMinLength || speed < kSteerMinLength) return;

  const double angle = vangle(d, projectile.velocity);
  if (angle * kRadToDeg > guidance.seeker_cone_deg) {
    projectile.homing_target.reset();
    return;
  }
  const double max_turn = guidance.turn_rate_dps * kDegToRad * dt;
  if (angle <= max_turn) {
    projectile.velocity = vscale(vdiv(d, distance), speed);
    return;
  }
  const Vec3 cross = vcross(projectile.velocity, d);
  const double inverse_length = 1.0 / vlength(cross);
  // Straight away from the target (or a degenerate product): no plane to turn in, so it flies on.
  if (!(std::isnormal(inverse_length) && inverse_length > 0.0)) return;
  const Quat turn = quat_from_axis_angle(vscale(cross, inverse_length), max_turn);
  projectile.velocity = vscale(quat_rotate(turn, vdiv(projectile.velocity, speed)), speed);
}

void step_projectiles(SimWorld& world, double dt, std::vector<StepEvent>& events) {
  Scratch& buffers = scratch();
  prepare_projectile_hits(world, buffers.hits);
  buffers.weapon = nullptr;  // the tables may have changed since the last step

  std::vector<Projectile>& list = world.projectiles;
  const size_t count = list.size();
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    Projectile& projectile = list[i];
    const WeaponDef& weapon = weapon_of(world, projectile, buffers);

    if (weapon.guidance && projectile.homing_target) steer_projectile(world, projectile, *weapon.guidance, dt);

    const Vec3 p0 = projectile.position;
    if (world.black_hole) {
      projectile.velocity = vadd(projectile.velocity, vscale(black_hole_pull_at(*world.black_hole, p0), dt));
    }
    projectile.position = vadd(p0, vscale(projectile.velocity, dt));
    projectile.age_s += dt;

    if (resolve_projectile(world, buffers.hits, projectile, weapon, p0, projectile.position, dt, events)) continue;
    if (!(weapon.lifetime_s > projectile.age_s)) continue;
    if (kept != i) list[kept] = std::move(projectile);
    ++kept;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
}

std::vector<StepEvent> finish_step(SimWorld& world, double dt, std::vector<StepEvent>& events) {
  if (!world.missile_part_aims.empty()) {
    // Aims of missiles that struck, detonated, expired or were otherwise removed go; a live
    // missile keeps its aim even after it lost its lock.
    std::vector<uint32_t>& ids = scratch().shot_ids;
    ids.clear();
    for (const Projectile& projectile : world.projectiles) ids.push_back(projectile.shot_id);
    std::ranges::sort(ids);
    std::erase_if(world.missile_part_aims,
                  [&](const auto& aim) { return !std::ranges::binary_search(ids, aim.first); });
  }
  world.time_s += dt;
  return std::move(events);
}

}  // namespace hv::sim
