// The effect spawners: game events turned into effect particles. Each one first drops the oldest
// particles by its own rule, so that the list stays at or under 600, then appends; each particle
// (and each delayed burst) takes one step of the system's generator.
//
// Two names read the wrong way round and are kept so: `spawn_impact_particles` draws the muzzle
// effect of a shot (and of an ion hit's ring), `spawn_weapon_flash_particles` the flash and sparks
// where a shot strikes a ship.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "hv_sim/sim_math.hpp"

namespace hv::client {

struct ParticleSystem;

using Colour3 = std::array<float, 3>;

// Particles one weapon flash adds.
inline constexpr std::size_t kWeaponFlashParticles = 23;
// An explosion this large also throws five delayed secondary bursts.
inline constexpr double kSecondaryBurstMinSize = 40.0;
// A burst's counts grow with its scale up to this: a bigger one could not fit the list anyway.
inline constexpr double kMaxBurstScale = 11.0;

struct SparkShellSpec {
  double speed = 0.0;     // m/s
  double lifetime = 0.0;  // s
  float size = 0.0f;
};

// Three glowing cores, two side puffs and 18 sparks at a hit point, along `direction` (a zero or
// non-finite direction counts as +y).
void spawn_weapon_flash_particles(ParticleSystem& system, const sim::Vec3& position, const sim::Vec3& direction,
                                  const sim::Vec3& velocity, const Colour3& colour);

// Three cores, fire puffs and debris sparks; their counts follow `scale` (at least 4 puffs and 8
// sparks), their reach `size`.
void spawn_burst(ParticleSystem& system, const sim::Vec3& centre, const sim::Vec3& velocity, double size,
                 double scale);

// A spark and the weapon's streaks along `normal` (a zero normal gives no streak direction), plus a
// ring for the ion cannon; shapes by weapon id, any other id taking the plain spark.
void spawn_impact_particles(ParticleSystem& system, const sim::Vec3& position, const sim::Vec3& velocity,
                            const sim::Vec3& normal, const Colour3& colour, std::string_view weapon_id);

// A full-scale burst, and from size 40 on five secondary bursts around it.
void spawn_explosion_effects(ParticleSystem& system, const sim::Vec3& centre, const sim::Vec3& velocity,
                             double size);

// `count` sparks flying out in every direction; drops nothing (at most 600 are added).
void spawn_spark_shell(ParticleSystem& system, const sim::Vec3& centre, const sim::Vec3& velocity,
                       std::size_t count, const SparkShellSpec& spec, const Colour3& colour);

// The blast of one piece of ordnance by its kind ("bomb", "torpedo", "dart_missile",
// "concussion_missile", any other name the small default blast).
void spawn_ordnance_detonation(ParticleSystem& system, const sim::Vec3& position, const sim::Vec3& velocity,
                               std::string_view kind);

}  // namespace hv::client
