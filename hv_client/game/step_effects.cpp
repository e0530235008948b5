/*
 * Turns the simulation's step events and the session's hit records into client effects: sound
 * cues, particles, wreck debris, ejection bodies, the screen flash and the cockpit hit markers.
 * Most entry points check every ship index against the world before reading it, logging and
 * skipping the event when one is out of range. Colours come from a ship's first hardpoint weapon,
 * and detonation sizes from the ordnance recorded per owner in ordnance_weapons, with fixed weapon
 * names when nothing is known. After a step, break_up_destroyed_ships scans the cues that step
 * queued for craft explosions; seat cues wait in delayed_seat_cues until release_delayed_cues
 * reaches their time, and update_gun_lockout_latch turns the own gun's overheat state into one cue
 * at each change.
 */
#include "hv_client/game/step_effects.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "hv_client/game/debris.hpp"
#include "hv_client/game/effect_spawners.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/weapon_styles.hpp"
#include "hv_client/game/world_instances.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/session/match_session.hpp"

namespace hv::client {
namespace {

// Weapon names used when a ship has no gun, or an owner has no recorded ordnance, for hits and for
// free detonations.
constexpr std::string_view kDefaultGun = "laser_cannon";
constexpr std::string_view kDefaultHitOrdnance = "concussion_missile";
constexpr std::string_view kDefaultDetonation = "bomb";
// A hit cue placed at the victim's centre.
constexpr std::array<float, 3> kNoOffset{};
// Explosions above this size throw their debris at the plain scales wherever the pilot is.
constexpr double kMediumExplosionSize = 20.0;
// An explosion closer to the own ship than this flashes its cockpit.
constexpr double kCloseExplosionM = 600.0;
constexpr std::array<float, 3> kCloseExplosionColour{1.0f, 0.62f, 0.3f};

// The caller must pass an index within the world's ships; null when the ship's class is not in the
// tables.
const sim::ShipDef* ship_def(const sim::SimWorld& world, std::uint64_t ship) {
  const auto it = world.defs.ships.find(world.ships[ship].class_name);
  return it == world.defs.ships.end() ? nullptr : &it->second;
}

// The weapon on the ship's first hardpoint, which gives its shots and hits their colour.
std::string_view first_gun(const sim::SimWorld& world, std::uint64_t ship) {
  const sim::ShipDef* def = ship_def(world, ship);
  // No definition or no hardpoints falls back to the default gun.
  return def && !def->hardpoints.empty() ? std::string_view(def->hardpoints.front().weapon) : kDefaultGun;
}

// The weapon's blast radius, which sizes its detonation; 0 for a weapon the tables do not hold.
double blast_radius_of(const sim::SimWorld& world, std::string_view weapon) {
  const auto it = world.defs.weapons.find(weapon);
  return it == world.defs.weapons.end() ? 0.0 : it->second.blast_radius_m;
}

Colour3 gun_colour(const sim::SimWorld& world, std::uint64_t ship) {
  return weapon_style_by_name(first_gun(world, ship)).colour;
}

// Whether every named ship is in the world; logs the event once when one is not.
bool ships_known(const Game& game, std::string_view what, std::initializer_list<std::uint64_t> ships) {
  // The first unknown index logs a line such as "hit: ship 7 is not in the world (5 ships),
  // skipped" and stops the check.
  for (const std::uint64_t s : ships) {
    if (s >= game.world.ships.size()) {
      log_line(fmt::format("{}: ship {} is not in the world ({} ships), skipped", what, s, game.world.ships.size()));
      return false;
    }
  }
  return true;
}

void shield_flash(Game& game, std::uint64_t ship) {
  // hit_flash grows on demand with new entries at zero, so it can be shorter than the ship list.
  if (game.hit_flash.size() <= ship) game.hit_flash.resize(ship + 1, 0.0f);
  game.hit_flash[ship] = 1.0f;
}

sim::Vec3 hit_point(const Game& game, std::uint64_t victim, const std::array<float, 3>& offset) {
  return sim::vadd(game.world.ships[victim].motion.position, sim::Vec3{offset[0], offset[1], offset[2]});
}

// The screen flash and the cockpit markers of a hit on the own ship, toward its attacker.
void own_ship_hit(Game& game, std::uint64_t attacker, bool shield) {
  const sim::ShipMotion& own = game.world.ships[0].motion;
  const sim::Vec3 to = sim::vsub(game.world.ships[attacker].motion.position, own.position);
  std::array<float, 3> d{static_cast<float>(to[0]), static_cast<float>(to[1]), static_cast<float>(to[2])};
  // Two ships at the same spot give an infinite inverse; that and NaN leave the direction at zero
  // instead of spreading NaN.
  const float inv = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (float& c : d) c = std::isfinite(inv) && inv != 0.0f ? c * inv : 0.0f;
  game.flash_level = 1.0f;
  game.flash_direction = d;
  game.flash_colour = gun_colour(game.world, attacker);
  // The direction in the own ship's frame: shield hits mark its x and y, hull hits its x alone.
  const sim::Vec3 local = sim::quat_rotate(sim::quat_conjugate(own.orientation), sim::Vec3{d[0], d[1], d[2]});
  if (shield) {
    game.shield_hit_marker = std::array<float, 2>{static_cast<float>(local[0]), static_cast<float>(local[1])};
  } else {
    game.hull_hit_marker = static_cast<float>(local[0]);
  }
}

void shot_effects(Game& game, std::uint64_t ship) {
  if (!ships_known(game, "shot", {ship})) return;
  // The own guns' muzzle is drawn by the cockpit, not by particles.
  if (ship != 0) {
    const sim::ShipMotion& m = game.world.ships[ship].motion;
    const sim::Vec3 forward = sim::quat_rotate(m.orientation, {0.0, 0.0, -1.0});
    const std::string_view gun = first_gun(game.world, ship);
    // Muzzle particles are set kMuzzleLeadM ahead along the ship's -Z and carried with its
    // velocity.
    spawn_impact_particles(game.particles, sim::vadd(m.position, sim::vscale(forward, kMuzzleLeadM)), m.velocity,
                           forward, weapon_style_by_name(gun).colour, gun);
  }
  // Every shot cues the fire sound, the own ship's included.
  game.sound_cues.push_back({cue::laser_fire, false, ship});
}

double ejection_lifetime(const Game& game) {
  // An ejected seat lasts as long as the respawn delay, capped at kMaxEjectionLifetimeS.
  return sim::clamp(match_respawn_delay(game), 0.0, kMaxEjectionLifetimeS);
}

}  // namespace

void apply_step_event_effects(Game& game, const sim::StepEvent& event) {
  // Event kinds not named here pass with no effect.
  if (const auto* e = std::get_if<sim::WeaponFiredEvent>(&event)) {
    shot_effects(game, e->ship);
  } else if (const auto* e = std::get_if<sim::MissileLaunchedEvent>(&event)) {
    if (ships_known(game, "launch", {e->ship})) game.sound_cues.push_back({cue::missile_launch, false, e->ship});
  } else if (const auto* e = std::get_if<sim::CountermeasureEvent>(&event)) {
    if (ships_known(game, "chaff", {e->ship})) game.sound_cues.push_back({cue::chaff_burst, false, e->ship});
  } else if (const auto* e = std::get_if<sim::DetonationEvent>(&event)) {
    // The owner is only a key for its ordnance, so no ship check is needed here.
    spawn_detonation(game, e->owner, e->position);
  } else if (const auto* e = std::get_if<sim::HitEvent>(&event)) {
    if (!ships_known(game, "hit", {e->victim, e->attacker})) return;
    if (e->guided) game.sound_cues.push_back({cue::missile_hit, false, e->victim});
    // Shields count as broken when one hit damaged both shield and hull.
    apply_hit_effects(game, e->attacker, e->victim, e->offset, e->shield_damage > 0.0,
                      e->shield_damage > 0.0 && e->hull_damage > 0.0);
    if (e->guided) spawn_ordnance_hit(game, e->attacker, e->victim, e->offset);
  } else if (const auto* e = std::get_if<sim::DamageEvent>(&event); e && !e->fatal) {
    if (!ships_known(game, "damage", {e->victim})) return;
    const bool shield = e->shield_damage > 0.0;
    game.sound_cues.push_back({cue::hit, shield, e->victim, kNoOffset});
    if (shield) shield_flash(game, e->victim);
  }
}

void apply_hit_effects(Game& game, std::uint64_t attacker, std::uint64_t victim, const std::array<float, 3>& offset,
                       bool shield, bool shield_break) {
  if (!ships_known(game, "hit", {victim, attacker})) return;
  // Hits on capital ships add no hit cue here.
  if (!game.world.ships[victim].capital) game.sound_cues.push_back({cue::hit, shield, victim, offset});
  if (shield_break) game.sound_cues.push_back({cue::shield_break, false, victim});
  if (shield) shield_flash(game, victim);
  const sim::Vec3 at = hit_point(game, victim, offset);
  if (victim == 0) own_ship_hit(game, attacker, shield);
  // Flash particles point from the hit toward the attacker and move with the victim.
  spawn_weapon_flash_particles(game.particles, at, sim::vsub(game.world.ships[attacker].motion.position, at),
                               game.world.ships[victim].motion.velocity, gun_colour(game.world, attacker));
}

void spawn_ordnance_hit(Game& game, std::uint64_t attacker, std::uint64_t victim, const std::array<float, 3>& offset) {
  if (!ships_known(game, "ordnance hit", {victim})) return;
  const auto it = game.ordnance_weapons.find(attacker);
  const std::string_view weapon = it == game.ordnance_weapons.end() ? kDefaultHitOrdnance : it->second;
  spawn_ordnance_detonation(game.particles, hit_point(game, victim, offset), game.world.ships[victim].motion.velocity,
                            weapon, blast_radius_of(game.world, weapon));
}

void spawn_detonation(Game& game, std::uint64_t owner, const sim::Vec3& position) {
  const auto it = game.ordnance_weapons.find(owner);
  const std::string_view weapon = it == game.ordnance_weapons.end() ? kDefaultDetonation : it->second;
  // A free detonation is spawned at rest.
  spawn_ordnance_detonation(game.particles, position, {0.0, 0.0, 0.0}, weapon, blast_radius_of(game.world, weapon));
}

void apply_session_effects(Game& game, MatchSession& session) {
  for (const HitRecord& hit : session.hit_records) {
    if (!ships_known(game, "session hit", {hit.victim, hit.attacker})) continue;
    // The session reports where the shot struck; the rules want it from the victim's centre.
    std::array<float, 3> offset{};
    if (hit.position) {
      const sim::Vec3 d = sim::vsub(*hit.position, game.world.ships[hit.victim].motion.position);
      offset = {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2])};
    }
    apply_hit_effects(game, hit.attacker, hit.victim, offset, hit.shield_damaged, hit.shield_and_hull_damaged);
    if (hit.missile) spawn_ordnance_hit(game, hit.attacker, hit.victim, offset);
  }
  // Detonation records are spawned after all the hits.
  for (const EffectRecord& blast : session.effect_records) spawn_detonation(game, blast.ship, blast.position);
  // Both lists are emptied so that each record has its effects applied once.
  session.hit_records.clear();
  session.effect_records.clear();
}

void spawn_ejection(Game& game, std::uint64_t ship) {
  // Unlike the other entry points, an unknown ship returns here with no log line.
  if (ship >= game.world.ships.size()) return;
  const sim::ShipDef* def = ship_def(game.world, ship);
  // Only ship classes with ejection data throw a seat.
  if (!def || !def->eject) return;
  game.sound_cues.push_back({cue::eject_canopy, false, ship});
  // The seat cue is queued for kEjectSeatDelayS later and released by release_delayed_cues.
  game.delayed_seat_cues.push_back({game.sim_clock_s + kEjectSeatDelayS, ship});
  if (ship == 0) game.sound_cues.push_back({cue::eject_tumble, false, 0});
  const sim::ShipMotion& m = game.world.ships[ship].motion;
  EffectBody body = build_ejection_body(ship, m.position, m.velocity, m.orientation, *def->eject);
  body.lifetime = ejection_lifetime(game);
  game.effect_bodies.push_back(std::move(body));
}

void spawn_ship_explosion(Game& game, std::uint64_t ship) {
  if (!ships_known(game, "ship explosion", {ship})) return;
  const sim::SimWorld& world = game.world;
  const sim::ShipState& s = world.ships[ship];
  const sim::ShipDef* def = ship_def(world, ship);
  const sim::ShipDef fallback;
  const sim::ShipDef& d = def ? *def : fallback;
  // A ship with hit radius 10 and no shield radius sizes its explosion at 1.2 × 15 = 18.
  const double size = 1.2 * (d.shield_radius_m ? *d.shield_radius_m : 1.5 * d.hit_radius_m);
  const sim::ShipState& own = world.ships[0];
  const double distance = sim::vlength(sim::vsub(s.motion.position, own.motion.position));

  double blast = size;
  float visual_scale = 1.0f;
  float speed_scale = 2.5f;
  // Written as !(>) so that a NaN size takes the small-ship path.
  if (!(size > kLargeExplosionSize)) {
    // Small ships explode larger the farther they are, so a distant kill still reads.
    blast = sim::nan_min(distance / 150.0 + 0.7, 2.0) * size;
    speed_scale = 1.0f;
    // The debris grows up to twice as large by 200 m and throws up to 3.5 times faster by 150 m.
    if (!(size > kMediumExplosionSize)) {
      visual_scale = static_cast<float>(sim::nan_min(1.0 + distance / 200.0, 2.0));
      speed_scale = static_cast<float>(sim::nan_min(1.0 + distance / 60.0, 3.5));
    }
  }
  spawn_explosion_effects(game.particles, s.motion.position, s.motion.velocity, blast);

  // The own ship's own explosion does not flash its screen, and a dead pilot gets no flash.
  if (ship != 0 && own.alive && distance < kCloseExplosionM) {
    game.flash_level = 1.0f;
    const sim::Vec3 dir = sim::vnormalize_or(sim::vsub(s.motion.position, own.motion.position), {0.0, 0.0, 0.0});
    game.flash_direction = {static_cast<float>(dir[0]), static_cast<float>(dir[1]), static_cast<float>(dir[2])};
    game.flash_colour = kCloseExplosionColour;
  }

  // With the own team at 0, only the own ship counts as friendly.
  const bool friendly = ship == 0 || (own.team != 0 && s.team == own.team);
  const Vec4f tint = friendly ? kFriendlyHull : kHostileHull;
  // Without a definition no wreck shape can be named: the ship breaks into generic chunks.
  const std::string_view model = def ? std::string_view(def->mesh ? *def->mesh : def->id) : std::string_view();
  spawn_wreck_debris(game.debris, s.motion.position, s.motion.velocity, s.motion.orientation, size, tint, model,
                     visual_scale, speed_scale);
}

void break_up_destroyed_ships(Game& game, std::size_t cue_mark) {
  // Only the cues the step queued: the ejections add cues of their own behind them.
  const std::size_t end = game.sound_cues.size();
  for (std::size_t i = cue_mark; i < end; ++i) {
    // A cue's value holds the index of the ship it concerns.
    if (game.sound_cues[i].kind != cue::explosion_craft) continue;
    spawn_ship_explosion(game, game.sound_cues[i].value);
    spawn_ejection(game, game.sound_cues[i].value);
  }
}

void release_delayed_cues(std::vector<DelayedSeatCue>& delayed, double sim_clock_s, std::vector<SoundCue>& cues) {
  // Compacts in place, keeping the pending cues in their order.
  std::size_t kept = 0;
  for (const DelayedSeatCue& d : delayed) {
    // A cue falls due at or after its time, so a large clock step releases every cue it passes at
    // once.
    if (d.at_s <= sim_clock_s) {
      cues.push_back({cue::eject_seat, false, d.ship});
    } else {
      delayed[kept++] = d;
    }
  }
  delayed.resize(kept);
}

void update_gun_lockout_latch(Game& game) {
  if (game.world.ships.empty()) return;
  const sim::ShipState& own = game.world.ships[0];
  const bool locked = own.overheat_lockout_s > 0.0;
  // The overheat cue sounds once when a lockout starts while alive; the ready cue sounds when it
  // ends, if alive.
  if (!game.gun_lockout_latch) {
    if (locked && own.alive) {
      game.sound_cues.push_back({cue::gatling_overheat, false, 0});
      game.gun_lockout_latch = true;
    }
  } else if (!locked) {
    if (own.alive) game.sound_cues.push_back({cue::gatling_ready, false, 0});
    game.gun_lockout_latch = false;
  } else {
    // Dying during a lockout drops the latch without a ready cue, so a lockout still running after
    // a respawn cues the overheat again.
    game.gun_lockout_latch = own.alive;
  }
}

}  // namespace hv::client
