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
#include <cstdint>
#include <optional>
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

// The muzzle look of one gun: its spark, the sparks thrown along the normal (each tilted by its
// entry of `streaks` along the side axis), and a ring.
struct ImpactLook {
  double lifetime = 0.07;  // s, of the spark
  float size = 7.0f;
  float streak_size = 0.0f;
  double streak_speed = 0.0;  // m/s
  std::array<float, 5> streaks{};
  std::uint8_t streak_count = 0;
  float ring_size = 0.0f;  // no ring when not above 0
  double ring_lifetime = 0.0;

  bool operator==(const ImpactLook&) const = default;
};

// The table's own row for a gun, none when `weapon_id` would take the plain spark.
std::optional<ImpactLook> find_impact_look(std::string_view weapon_id);

// A spark and the weapon's streaks along `normal` (a zero normal gives no streak direction), plus a
// ring for the ion guns; shapes by weapon id, any other id taking the plain spark.
void spawn_impact_particles(ParticleSystem& system, const sim::Vec3& position, const sim::Vec3& velocity,
                            const sim::Vec3& normal, const Colour3& colour, std::string_view weapon_id);

// A full-scale burst, and from size 40 on five secondary bursts around it.
void spawn_explosion_effects(ParticleSystem& system, const sim::Vec3& centre, const sim::Vec3& velocity,
                             double size);

// `count` sparks flying out in every direction; drops nothing (at most 600 are added).
void spawn_spark_shell(ParticleSystem& system, const sim::Vec3& centre, const sim::Vec3& velocity,
                       std::size_t count, const SparkShellSpec& spec, const Colour3& colour);

// The shapes of the ordnance blasts.
enum class BlastShape : std::uint8_t { plain, bomb, torpedo, dart, concussion, cluster, rocket, flak };

// One kind's blast: its shape, drawn at its sizes for a blast of `reference_radius_m`.
struct BlastLook {
  BlastShape shape = BlastShape::plain;
  double reference_radius_m = 10.0;

  bool operator==(const BlastLook&) const = default;
};

// The table's own row for an ordnance kind, none when `kind` would take the small plain blast.
std::optional<BlastLook> find_blast_look(std::string_view kind);

// The blast of one piece of ordnance by its kind (a weapon id; any name without a row of its own
// takes the small plain blast). Its sizes, reach and spread follow `blast_radius_m`, scaled from the
// row's reference radius; a radius not above 0 (a warhead without a blast radius) draws the row as
// it stands.
void spawn_ordnance_detonation(ParticleSystem& system, const sim::Vec3& position, const sim::Vec3& velocity,
                               std::string_view kind, double blast_radius_m = 0.0);

}  // namespace hv::client
