#include "hv_client/game/effect_spawners.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "hv_client/game/particles.hpp"

namespace hv::client {
namespace {

// Salts of the generator draws: each spawner reads its draws at multiples of one of these primes.
constexpr std::uint32_t kSaltA = 7919;
constexpr std::uint32_t kSaltPuff = 6007;

constexpr sim::Vec3 kUp{0.0, 1.0, 0.0};
constexpr sim::Vec3 kZero{0.0, 0.0, 0.0};

void drop_oldest(std::vector<Particle>& effects, std::size_t count) {
  effects.erase(effects.begin(), effects.begin() + static_cast<std::ptrdiff_t>(std::min(count, effects.size())));
}

// v scaled to length 1, or zero when it has no length or a component is not finite. The largest component is
// divided out first, so that huge vectors do not overflow on the way.
sim::Vec3 unit_or_zero(const sim::Vec3& v) {
  if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return kZero;
  const double m = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
  if (!(m > 0.0)) return kZero;
  const sim::Vec3 s = sim::vscale(v, 1.0 / m);
  return sim::vscale(s, 1.0 / sim::vlength(s));
}

// The two axes across a unit direction d (zero when d is zero).
std::pair<sim::Vec3, sim::Vec3> side_axes(const sim::Vec3& d) {
  const sim::Vec3 t = unit_or_zero(sim::vcross(d, std::fabs(d[1]) < 0.9 ? kUp : sim::Vec3{1.0, 0.0, 0.0}));
  return {t, sim::vcross(d, t)};
}

// A direction from two draws, uniform on the sphere: c the z component, phi the azimuth.
sim::Vec3 sphere_direction(double c, double phi) {
  const double r = std::sqrt(std::max(0.0, 1.0 - c * c));
  return {r * std::cos(phi), r * std::sin(phi), c};
}

sim::Vec3 sphere_from_draws(const RandomStep& step, std::uint32_t salt_c, std::uint32_t salt_phi) {
  return sphere_direction(2.0 * step.draw(salt_c) - 1.0, sim::kTwoPi * step.draw(salt_phi));
}

Colour3 mix(const Colour3& c, float scale, float add) {
  return {c[0] * scale + add, c[1] * scale + add, c[2] * scale + add};
}

enum class Look : std::uint8_t { plain, glow, puff, ring };

Particle particle(std::optional<Colour3> tint, const sim::Vec3& position, const sim::Vec3& velocity, double lifetime,
                  float size, float extra, Look look) {
  Particle p;
  p.tint = tint;
  p.position = position;
  p.velocity = velocity;
  p.lifetime = lifetime;
  p.size = size;
  p.extra = extra;
  p.glow = look == Look::glow;
  p.puff = look == Look::puff;
  p.ring = look == Look::ring;
  return p;
}

// spawn_burst's body; returns how many particles it added.
std::size_t add_burst(ParticleSystem& system, const sim::Vec3& centre, const sim::Vec3& velocity, double size,
                      double scale) {
  // A negative or NaN scale counts as 0 and takes the smallest counts.
  const double s = std::min(scale > 0.0 ? scale : 0.0, kMaxBurstScale);
  std::size_t puffs = static_cast<std::size_t>(std::round(14.0 * s));
  if (puffs < 5) puffs = 4;
  std::size_t sparks = static_cast<std::size_t>(std::round(40.0 * s));
  if (sparks < 9) sparks = 8;
  const std::size_t added = 3 + puffs + sparks;

  std::vector<Particle>& fx = system.effects;
  if (fx.size() + added > kMaxEffects) drop_oldest(fx, fx.size() + added - kMaxEffects);

  const bool large = size > 30.0;
  fx.push_back(particle(Colour3{1.0f, 1.0f, 1.0f}, centre, velocity, 0.34,
                        static_cast<float>(std::min(large ? 1.1 * size : 3.8 * size, 240.0)), 0.0f, Look::glow));
  fx.push_back(particle(Colour3{1.0f, 0.9f, 0.7f}, centre, velocity, 0.45,
                        static_cast<float>(std::min(large ? 4.0 * size : 7.0 * size, 450.0)),
                        static_cast<float>(7.0 * size), Look::glow));
  fx.push_back(particle(Colour3{1.0f, 0.72f, 0.42f}, centre, velocity, 0.8, static_cast<float>(size), 0.0f, Look::ring));

  for (std::size_t i = 0; i < puffs; ++i) {
    const RandomStep r = next_random_step(system);
    const sim::Vec3 at =
        sim::vadd(centre, sim::vscale(sphere_from_draws(r, 1, 38), 0.3 * size * r.draw(2 * kSaltA)));
    const double k = 5.0 + 14.0 * r.draw(4 * kSaltA);
    const sim::Vec3 v =
        sim::vadd(sim::vscale(velocity, 0.9), sim::vscale(sphere_from_draws(r, 3, 100), 0.25 * k * size));
    fx.push_back(particle(std::nullopt, at, v, 0.9 + 0.9 * r.draw(5 * kSaltA),
                          static_cast<float>((0.4 + 0.5 * r.draw(6 * kSaltA)) * size), 0.0f, Look::puff));
  }

  const double b = sim::clamp(size / 6.0, 0.8, 2.5);
  for (std::size_t i = 0; i < sparks; ++i) {
    const RandomStep r = next_random_step(system);
    const double speed = 40.0 + 120.0 * r.draw(2 * kSaltA);
    const sim::Vec3 v = sim::vadd(velocity, sim::vscale(sphere_from_draws(r, 1, 38), speed * b));
    fx.push_back(particle(Colour3{1.0f, 0.75f, 0.4f}, centre, v, 0.7 + 0.9 * r.draw(3 * kSaltA),
                          static_cast<float>((0.4 + 0.6 * r.draw(4 * kSaltA)) * b), 0.0f, Look::plain));
  }
  return added;
}

// The muzzle look of each gun a ship can carry on its hardpoints. Ordnance has no row: it never
// fires from a hardpoint (an unguided drop from the rack is reported as the ship's gun shot and
// takes its first gun's look).
constexpr std::pair<std::string_view, ImpactLook> kImpactLooks[] = {
    {"laser_piercer", {0.07, 2.2f, 3.2f, 240.0, {0.0f}, 1}},
    {"laser_breaker", {0.07, 4.0f, 2.4f, 70.0, {0.18f, -0.18f}, 2}},
    {"gatling", {0.042, 3.2f, 1.6f, 90.0, {0.35f, -0.35f}, 2}},
    {"ion_cannon", {0.112, 9.0f, 0.0f, 0.0, {}, 0, 3.0f, 0.3}},
    {"laser_burst", {0.077, 6.0f, 5.0f, 120.0, {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}, 5}},
    // The plain spark that every id without a row of its own borrows.
    {"laser_cannon", {}},
    // A kinetic round: a small hot spark and three short sparks thrown forward.
    {"autocannon", {0.05, 4.0f, 1.4f, 110.0, {-0.3f, 0.0f, 0.3f}, 3}},
    // Five pellets fanning out wide and fast from a small flash.
    {"scatter_gun", {0.056, 3.0f, 1.0f, 150.0, {-0.9f, -0.45f, 0.0f, 0.45f, 0.9f}, 5}},
    // A heavy shell: a big, slow flash with two thick sparks.
    {"corvette_cannon", {0.1, 10.0f, 3.0f, 60.0, {0.25f, -0.25f}, 2}},
    // A capital's ion shot: a swollen flash and a wider, longer ring than the fighter's ion bolt.
    {"ion_pulse", {0.14, 12.0f, 0.0f, 0.0, {}, 0, 6.0f, 0.4}},
    // A canister tossed out: a dull, small pop.
    {"vapour_cloud", {0.1, 3.0f, 0.0f, 0.0, {}, 0}},
};

// The blast of each kind of ordnance (a weapon that is guided or has a blast radius), with the
// radius its sizes are drawn for: the shipped weapon's own blast radius where it has one, so the
// shipped weapons burst as drawn. The guided missiles carry no blast radius; their radius is the
// reach the flash is drawn with, for a mod that gives them one. Guns have no row: they never
// detonate.
constexpr std::pair<std::string_view, BlastLook> kBlastLooks[] = {
    {"bomb", {BlastShape::bomb, 55.0}},
    {"torpedo", {BlastShape::torpedo, 30.0}},
    {"dart_missile", {BlastShape::dart, 4.0}},
    {"concussion_missile", {BlastShape::concussion, 8.0}},
    {"cluster_bomb", {BlastShape::cluster, 80.0}},
    {"rocket", {BlastShape::rocket, 9.0}},
    {"flak_cannon", {BlastShape::flak, 14.0}},
};

}  // namespace

std::optional<ImpactLook> find_impact_look(std::string_view weapon_id) {
  for (const auto& [id, look] : kImpactLooks) {
    if (id == weapon_id) return look;
  }
  return std::nullopt;
}

void spawn_weapon_flash_particles(ParticleSystem& system, const sim::Vec3& position, const sim::Vec3& direction,
                                  const sim::Vec3& velocity, const Colour3& colour) {
  std::vector<Particle>& fx = system.effects;
  constexpr std::size_t kKeep = kMaxEffects - kWeaponFlashParticles;
  if (fx.size() > kKeep) drop_oldest(fx, fx.size() - kKeep);

  sim::Vec3 d = unit_or_zero(direction);
  if (d == kZero) d = kUp;
  const auto [t, u] = side_axes(d);

  fx.push_back(particle(colour, position, velocity, 0.14, 4.5f, 9.0f, Look::glow));
  fx.push_back(particle(mix(colour, 0.2f, 0.8f), position, velocity, 0.084, 1.8f, 0.0f, Look::glow));
  fx.push_back(particle(colour, position, velocity, 0.16, 1.3f, 0.0f, Look::ring));

  for (std::uint32_t i = 1; i <= 2; ++i) {
    const RandomStep r = next_random_step(system);
    const double a = r.draw(i * kSaltPuff);
    const double b = r.draw((i + 1) * kSaltPuff);
    const double c = r.draw((i + 2) * kSaltPuff);
    const sim::Vec3 spread = sim::vadd(sim::vscale(t, a - 0.5), sim::vscale(u, b - 0.5));
    const sim::Vec3 dir = unit_or_zero(sim::vadd(d, sim::vscale(spread, 1.4)));
    fx.push_back(particle(mix(colour, 0.4f, 0.33f), position, sim::vadd(velocity, sim::vscale(dir, 14.0 + 14.0 * c)),
                          0.7, 0.3f, -1.0f, Look::plain));
  }

  for (int i = 0; i < 18; ++i) {
    const RandomStep r = next_random_step(system);
    const double alpha = 0.96 * r.draw(kSaltA);
    const double phi = sim::kTwoPi * r.draw(2 * kSaltA);
    const double speed = 30.0 + 65.0 * r.draw(3 * kSaltA);
    const sim::Vec3 across = sim::vadd(sim::vscale(t, std::cos(phi)), sim::vscale(u, std::sin(phi)));
    const sim::Vec3 dir = sim::vadd(sim::vscale(d, std::cos(alpha)), sim::vscale(across, std::sin(alpha)));
    fx.push_back(particle(colour, position, sim::vadd(velocity, sim::vscale(dir, speed)),
                          0.4 + 0.5 * r.draw(4 * kSaltA), 0.18f + 0.22f * r.draw(5 * kSaltA), 0.0f, Look::plain));
  }
}

void spawn_burst(ParticleSystem& system, const sim::Vec3& centre, const sim::Vec3& velocity, double size,
                 double scale) {
  add_burst(system, centre, velocity, size, scale);
}

void spawn_impact_particles(ParticleSystem& system, const sim::Vec3& position, const sim::Vec3& velocity,
                            const sim::Vec3& normal, const Colour3& colour, std::string_view weapon_id) {
  std::vector<Particle>& fx = system.effects;
  if (fx.size() > 588) drop_oldest(fx, 12);

  const sim::Vec3 n = unit_or_zero(normal);
  const sim::Vec3 t = side_axes(n).first;
  const ImpactLook look = find_impact_look(weapon_id).value_or(ImpactLook{});
  const Colour3 tint = weapon_id == "laser_breaker" ? Colour3{0.15f, 0.45f, 1.0f} : mix(colour, 0.75f, 0.25f);
  fx.push_back(particle(tint, position, velocity, look.lifetime, look.size, -2.0f, Look::glow));

  const std::size_t streaks = std::min<std::size_t>(look.streak_count, look.streaks.size());
  for (std::size_t i = 0; i < streaks; ++i) {
    const sim::Vec3 direction = sim::vadd(n, sim::vscale(t, look.streaks[i]));
    const sim::Vec3 v = sim::vadd(velocity, sim::vscale(unit_or_zero(direction), look.streak_speed));
    fx.push_back(particle(tint, position, v, 0.07, look.streak_size, -1.0f, Look::plain));
  }

  if (look.ring_size > 0.0f) {
    fx.push_back(particle(colour, position, velocity, look.ring_lifetime, look.ring_size, 1.0f, Look::ring));
  }
}

void spawn_explosion_effects(ParticleSystem& system, const sim::Vec3& centre, const sim::Vec3& velocity,
                             double size) {
  add_burst(system, centre, velocity, size, 1.0);
  if (!(size >= kSecondaryBurstMinSize)) return;
  for (int i = 0; i < 5; ++i) {
    const RandomStep r = next_random_step(system);
    SecondaryBurst b;
    b.delay = 0.2 + 1.4 * r.draw(3 * kSaltA);
    b.offset = sim::vscale(sphere_from_draws(r, kSaltA, 2 * kSaltA), 0.45 * size * r.draw(4 * kSaltA));
    b.size = (0.22 + 0.2 * r.draw(5 * kSaltA)) * size;
    b.centre = centre;
    b.velocity = velocity;
    system.bursts.push_back(b);
  }
}

void spawn_spark_shell(ParticleSystem& system, const sim::Vec3& centre, const sim::Vec3& velocity,
                       std::size_t count, const SparkShellSpec& spec, const Colour3& colour) {
  count = std::min(count, kMaxEffects);
  for (std::size_t i = 0; i < count; ++i) {
    const RandomStep r = next_random_step(system);
    const sim::Vec3 dir = sphere_from_draws(r, kSaltA, 2 * kSaltA);
    const double speed = (0.6 + 0.6 * r.draw(3 * kSaltA)) * spec.speed;
    system.effects.push_back(particle(colour, centre, sim::vadd(velocity, sim::vscale(dir, speed)),
                                      (0.6 + 0.6 * r.draw(4 * kSaltA)) * spec.lifetime, spec.size, -1.0f,
                                      Look::plain));
  }
}

std::optional<BlastLook> find_blast_look(std::string_view kind) {
  for (const auto& [id, look] : kBlastLooks) {
    if (id == kind) return look;
  }
  return std::nullopt;
}

void spawn_ordnance_detonation(ParticleSystem& system, const sim::Vec3& position, const sim::Vec3& velocity,
                               std::string_view kind, double blast_radius_m) {
  const BlastLook look = find_blast_look(kind).value_or(BlastLook{});
  // The row's sizes are for its reference radius; a blast of another radius grows or shrinks with it.
  const double k = blast_radius_m > 0.0 ? blast_radius_m / look.reference_radius_m : 1.0;
  const auto scaled = [k](double v) { return static_cast<float>(v * k); };
  std::vector<Particle>& fx = system.effects;
  // A glow's positive extra is the reach of its light and grows with the blast; any other extra
  // only chooses a form (a glow without rays, a ring's second ring, a thin spark).
  const auto add_at = [&](const sim::Vec3& at, const Colour3& tint, double lifetime, double size, float extra,
                          Look form, const sim::Vec3& v) {
    const float reach = form == Look::glow && extra > 0.0f ? scaled(extra) : extra;
    fx.push_back(particle(tint, at, v, lifetime, scaled(size), reach, form));
  };
  const auto add = [&](const Colour3& tint, double lifetime, double size, float extra, Look form, const sim::Vec3& v) {
    add_at(position, tint, lifetime, size, extra, form, v);
  };
  const auto shell = [&](std::size_t count, const SparkShellSpec& spec, const Colour3& colour) {
    spawn_spark_shell(system, position, velocity, count, {spec.speed * k, spec.lifetime, scaled(spec.size)}, colour);
  };

  if (look.shape == BlastShape::torpedo) {
    // The torpedo's own blast is a small burst without its ring and with its glows at half size.
    const std::size_t added = add_burst(system, position, velocity, 13.0 * k, 1.0);
    const auto first = fx.end() - static_cast<std::ptrdiff_t>(added);
    fx.erase(std::remove_if(first, fx.end(), [](const Particle& p) { return p.ring; }), fx.end());
    for (auto it = fx.end() - static_cast<std::ptrdiff_t>(added - 1); it != fx.end(); ++it) {
      if (it->glow) it->size *= 0.5f;
    }
    add({1.0f, 0.78f, 0.25f}, 0.8, 9.0, -2.0f, Look::glow, velocity);
  }
  if (fx.size() > 560) drop_oldest(fx, 40);

  switch (look.shape) {
    case BlastShape::bomb:
      add({0.95f, 0.6f, 0.22f}, 0.35, 90.0, 120.0f, Look::glow, velocity);
      add({0.6f, 0.6f, 0.6f}, 1.0, 250.0, 1.0f, Look::ring, velocity);
      add({0.45f, 0.45f, 0.45f}, 1.4, 170.0, 1.0f, Look::ring, velocity);
      shell(14, {160.0, 1.4, 4.0f}, {1.0f, 0.72f, 0.4f});
      break;
    case BlastShape::torpedo:
      add({0.5f, 0.5f, 0.5f}, 0.9, 20.0, 1.0f, Look::ring, velocity);
      add({1.0f, 0.5f, 0.15f}, 0.9, 16.0, 1.0f, Look::ring, velocity);
      shell(8, {110.0, 1.3, 1.6f}, {1.0f, 0.72f, 0.4f});
      break;
    case BlastShape::dart:
      add({0.65f, 0.85f, 1.0f}, 0.196, 3.0, 6.0f, Look::glow, velocity);
      shell(8, {95.0, 0.5, 0.25f}, {0.85f, 0.93f, 1.0f});
      break;
    case BlastShape::concussion: {
      const Colour3 tint{1.0f, 0.5f, 0.18f};
      const sim::Vec3 side = sim::vscale(sim::Vec3{60.0, 9.0, 0.0}, k);
      add(tint, 0.196, 7.0, 14.0f, Look::glow, velocity);
      add(tint, 0.35, 16.0, -1.0f, Look::plain, sim::vsub(velocity, side));
      add(tint, 0.35, 16.0, -1.0f, Look::plain, sim::vadd(velocity, side));
      break;
    }
    case BlastShape::cluster: {
      // One flash and a wide smoke ring, then the bomblets popping all over the blast.
      add({1.0f, 0.7f, 0.3f}, 0.3, 70.0, 120.0f, Look::glow, velocity);
      add({0.55f, 0.53f, 0.5f}, 1.2, 300.0, 1.0f, Look::ring, velocity);
      for (int i = 0; i < 6; ++i) {
        const RandomStep r = next_random_step(system);
        const sim::Vec3 at = sim::vadd(
            position, sim::vscale(sphere_from_draws(r, kSaltA, 2 * kSaltA), (0.3 + 0.4 * r.draw(3 * kSaltA)) * 80.0 * k));
        add_at(at, {1.0f, 0.62f, 0.25f}, 0.2 + 0.2 * r.draw(4 * kSaltA), 20.0, 30.0f, Look::glow, velocity);
      }
      shell(18, {180.0, 1.2, 3.0f}, {1.0f, 0.7f, 0.35f});
      break;
    }
    case BlastShape::rocket:
      add({1.0f, 0.75f, 0.35f}, 0.2, 6.0, 12.0f, Look::glow, velocity);
      add({0.55f, 0.55f, 0.55f}, 0.7, 10.0, 1.0f, Look::ring, velocity);
      shell(6, {120.0, 0.45, 0.4f}, {1.0f, 0.8f, 0.45f});
      break;
    case BlastShape::flak:
      // A flak shell: a short white flash in a dark smoke ring, shrapnel flying out fast.
      add({1.0f, 0.85f, 0.55f}, 0.12, 7.0, 10.0f, Look::glow, velocity);
      add({0.3f, 0.29f, 0.28f}, 1.2, 16.0, 1.0f, Look::ring, velocity);
      shell(10, {150.0, 0.35, 0.3f}, {1.0f, 0.85f, 0.5f});
      break;
    case BlastShape::plain:
      add({0.91f, 0.63f, 0.25f}, 0.196, 5.0, 10.0f, Look::glow, velocity);
      add({0.6f, 0.6f, 0.6f}, 0.8, 9.0, 1.0f, Look::ring, velocity);
      add({0.45f, 0.45f, 0.45f}, 1.1, 15.0, 1.0f, Look::ring, velocity);
      break;
  }
}

}  // namespace hv::client
