/*
 * Spawns and animates purely visual wreckage. spawn_wreck_debris breaks a ship into the pieces
 * from the wreck-shape registry, or into generic chunks when there are none. update_debris_pieces
 * then moves, spins, damps and retires the pieces and glows each frame. emit_debris_smoke adds
 * smoke particles and ember glows to the burning pieces. All randomness comes from the field's rng
 * through next_debris_draw, one step per spawned piece, so the same field state and call order
 * reproduce the same debris.
 */
#include "hv_client/game/debris.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "hv_client/game/particles.hpp"
#include "hv_client/mesh/wreck_shape.hpp"

namespace hv::client {
namespace {

using sim::Vec3;

constexpr double kChunkLifetimeS = 4.5;
constexpr double kHeldDrift = 0.15;   // share of its velocity a held piece drifts with
constexpr double kDampAfterS = 1.5;   // heavy pieces start slowing after this
constexpr double kDampPerS = 0.6;
constexpr double kSmokeEveryS = 0.035;
constexpr double kBurnBaseS = 2.6;
constexpr double kEmberFadeS = 1.4;

// Mixes the bits with alternating shifts and multiplies so that nearby inputs give unrelated
// outputs, which DebrisDraw::p needs because its inputs differ only by multiples of 7919.
std::uint32_t debris_lowbias32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// `v` scaled to unit length, or `fallback` when its reciprocal length is not a finite positive number.
Vec3 debris_unit_or(const Vec3& v, const Vec3& fallback) {
  // A zero vector makes inv infinite and a NaN component makes it NaN; both fail the test below
  // and return fallback.
  const double inv = 1.0 / std::sqrt(sim::vdot(v, v));
  if (!(std::isfinite(inv) && inv > 0.0)) return fallback;
  return sim::vscale(v, inv);
}

// Three fractions recentred to [-0.5, 0.5), one random offset per axis.
Vec3 centred(const DebrisDraw& d, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return {d.p(a) - 0.5, d.p(b) - 0.5, d.p(c) - 0.5};
}

void spawn_shape_pieces(DebrisField& field, const std::vector<ShapePiece>& pieces, const Vec3& position,
                        const Vec3& velocity, const sim::Quat& orientation, double size,
                        const std::array<float, 4>& tint, std::string_view model, float visual_scale,
                        float speed_scale) {
  // Starting at 1 keeps w nonzero for an empty list or for pieces with zero triangles. share is
  // then measured against the largest piece, which gets share 1.
  std::uint64_t heaviest = 1;
  for (const ShapePiece& p : pieces) heaviest = std::max(heaviest, p.triangles);
  const double w = static_cast<double>(heaviest);
  // Example: size 24 gives class 2 and a lifetime of 4.5 + 0.6 = 5.1 s; size 300 clamps the class
  // to 5 and the lifetime to 9.5 s.
  const double size_class = sim::clamp(size / 12.0, 1.0, 5.0);
  const double lifetime = 4.5 + sim::nan_min(size / 40.0, 5.0);
  const Vec3 inherited = sim::vscale(velocity, 0.9);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const ShapePiece& piece = pieces[i];
    const DebrisDraw d = next_debris_draw(field);
    const double share = static_cast<double>(piece.triangles) / w;
    const Vec3 c{piece.centre[0], piece.centre[1], piece.centre[2]};
    const Vec3 base = debris_unit_or(c, {0.0, 1.0, 0.0});
    // Pieces fly outward from the model origin through their own centre, jittered by up to 0.4 per
    // axis. A piece centred on the origin flies along model +Y.
    const Vec3 dir = debris_unit_or(sim::vadd(base, sim::vscale(centred(d, 1, 2, 3), 0.8)), base);
    const double heft = 1.3 - 0.5 * share;  // large pieces fly slower
    // Example, small explosion of size 24, speed_scale 1, share 1, p(7) = 0.5: (3 + 6.5) * 0.8 * 1
    // * 2 = 15.2 m/s. Large explosion of size 100, share 0, p(7) = 0.5: (0.08 + 0.125) * 100 * 1.3
    // ≈ 26.7 m/s.
    const double speed = size > kLargeExplosionSize
                             ? (0.08 + 0.25 * d.p(7)) * size * heft
                             : (3.0 + 13.0 * d.p(7)) * heft * static_cast<double>(speed_scale) * size_class;

    DebrisPiece out;
    out.shape = DebrisShape{std::string(model), i};
    out.orientation = orientation;
    out.tint = tint;
    out.position = sim::vadd(position, sim::quat_rotate(orientation, c));
    out.velocity = sim::vadd(inherited, sim::vscale(sim::quat_rotate(orientation, dir), speed));
    out.spin_axis = debris_unit_or(centred(d, 4, 5, 6), {1.0, 0.0, 0.0});
    out.spin_rate = (1.2 - 0.6 * share) * 2.2 * d.p(8) + 0.4;
    // Small pieces cling to the wreck for a staggered moment while the large ones fly at once.
    out.hold = 2 * piece.triangles < heaviest ? 0.2 + 0.35 * d.p(9) + 0.03 * static_cast<double>(i) : 0.0;
    out.lifetime = lifetime;
    out.visual_scale = visual_scale;
    out.size_class = static_cast<float>(size_class);
    out.centre = piece.centre;
    field.pieces.push_back(std::move(out));
  }
}

void spawn_chunks(DebrisField& field, const Vec3& position, const Vec3& velocity, const sim::Quat& orientation,
                  double size, const std::array<float, 4>& tint) {
  constexpr double kPi = std::numbers::pi;
  // A uniform z in [-1, 1] and a uniform azimuth give a direction uniform on the sphere, and the
  // ring radius sqrt(1 - z²) keeps it unit length.
  for (std::size_t n = 0; n < kGenericDebrisChunks; ++n) {
    const DebrisDraw d = next_debris_draw(field);
    const double z = 2.0 * d.p(1) - 1.0;
    const double azimuth = 2.0 * kPi * d.p(2);
    const double ring = std::sqrt(1.0 - z * z);
    const Vec3 dir{ring * std::cos(azimuth), ring * std::sin(azimuth), z};
    DebrisPiece out;
    out.spin_axis = debris_unit_or(centred(d, 3, 4, 5), {1.0, 0.0, 0.0});
    out.position = sim::vadd(position, sim::vscale(dir, d.p(6) * 0.2 * size));
    out.velocity = sim::vadd(sim::vscale(velocity, 0.8), sim::vscale(dir, 8.0 + 24.0 * d.p(7)));
    // half lies in [0, π), so the chunk starts turned by up to a full turn about its spin axis,
    // applied after the ship's orientation.
    const double half = kPi * d.p(8);
    const double s = std::sin(half);
    out.orientation = sim::quat_mul(
        orientation, {out.spin_axis[0] * s, out.spin_axis[1] * s, out.spin_axis[2] * s, std::cos(half)});
    out.spin_rate = 0.8 + 3.2 * d.p(9);
    for (std::size_t a = 0; a < 3; ++a) {
      out.scale[a] = static_cast<float>((0.25 + 0.55 * d.p(static_cast<std::uint32_t>(10 + a))) * size * 0.25);
    }
    out.tint = tint;
    out.lifetime = kChunkLifetimeS;
    field.pieces.push_back(std::move(out));
  }
}

}  // namespace

double DebrisDraw::p(std::uint32_t k) const {
  // Keeps the low 24 bits and divides by 2^24, so every fraction lies in [0, 1) and a double holds
  // it exactly.
  return static_cast<double>(debris_lowbias32(state + 7919u * k) & 0xffffffu) / 16777216.0;
}

DebrisDraw next_debris_draw(DebrisField& field) {
  field.rng += 0x9e3779b9u;
  return {field.rng};
}

void spawn_wreck_debris(DebrisField& field, const Vec3& position, const Vec3& velocity, const sim::Quat& orientation,
                        double size, const std::array<float, 4>& tint, std::string_view model, float visual_scale,
                        float speed_scale) {
  const std::vector<ShapePiece> pieces = lookup_wreck_shape(model);
  if (pieces.empty()) {
    spawn_chunks(field, position, velocity, orientation, size, tint);
  } else {
    spawn_shape_pieces(field, pieces, position, velocity, orientation, size, tint, model, visual_scale, speed_scale);
  }
}

void update_debris_pieces(DebrisField& field, double dt) {
  // The exponential form makes the slowdown independent of how time is split into frames: after 1
  // s the velocity is about 0.55 of its starting value.
  const double damping = std::exp(-kDampPerS * dt);
  for (DebrisPiece& p : field.pieces) {
    if (p.hold > 0.0) {
      p.hold -= dt;
      // A held piece drifts at 15 % of its velocity without spinning or damping. Its age still
      // advances, so the hold uses up part of its lifetime.
      p.position = sim::vadd(p.position, sim::vscale(p.velocity, kHeldDrift * dt));
      p.age += dt;
      continue;
    }
    // Only pieces of size_class above 1.5 (explosions larger than 18) are damped, and only after
    // 1.5 s.
    if (p.size_class > 1.5f && p.age > kDampAfterS) p.velocity = sim::vscale(p.velocity, damping);
    p.position = sim::vadd(p.position, sim::vscale(p.velocity, dt));
    // A rotation by angle θ uses sin(θ/2) and cos(θ/2), hence the half angle. Normalising stops
    // rounding from drifting the quaternion off unit length over many frames.
    const double h = p.spin_rate * dt * 0.5;
    const double s = std::sin(h);
    // The spin is about a world axis, so it multiplies from the left.
    const sim::Quat turn{p.spin_axis[0] * s, p.spin_axis[1] * s, p.spin_axis[2] * s, std::cos(h)};
    p.orientation = sim::quat_normalize(sim::quat_mul(turn, p.orientation));
    p.age += dt;
  }
  // erase_if keeps the survivors in their order, so the lists stay oldest first.
  std::erase_if(field.pieces, [](const DebrisPiece& p) { return !(p.age < p.lifetime); });
  for (DebrisGlow& g : field.glows) g.age += dt;
  std::erase_if(field.glows, [](const DebrisGlow& g) { return !(g.age < kDebrisGlowLifeS); });
}

void emit_debris_smoke(DebrisField& field, ParticleSystem& particles, double dt) {
  for (DebrisPiece& p : field.pieces) {
    // Burn time: class 1 burns for 2.6 s and class 5 for 2.4 * 2.6 = 6.24 s. Generic chunks and
    // held pieces never smoke.
    const double burn_s = ((static_cast<double>(p.size_class) - 1.0) * 0.35 + 1.0) * kBurnBaseS;
    if (p.hold > 0.0 || !p.shape || p.age > burn_s) continue;
    p.smoke_timer += dt;
    // The timer resets to 0 rather than subtracting the interval, so one call emits at most one
    // puff per piece, even for a large dt.
    if (p.smoke_timer < kSmokeEveryS) continue;
    p.smoke_timer = 0.0;
    if (particles.effects.size() < kDebrisSmokeParticleCap) {
      Particle smoke;
      smoke.tint = std::array<float, 3>{1.0f, 0.55f, 0.2f};
      smoke.position = p.position;
      smoke.velocity = sim::vscale(p.velocity, 0.1);
      smoke.lifetime = 0.6;
      smoke.size = 0.4f;
      particles.effects.push_back(smoke);
    }
    // Embers fall in short bursts: on every other 1/28 s of the piece's life.
    const double tick = std::floor(p.age * 28.0);
    // Every emission that falls in an even tick adds a glow. Its intensity falls linearly from 1
    // at age 0 to 0 from 1.4 s on; age 0.7 s gives 0.5.
    if (std::fmod(tick, 2.0) == 0.0 && field.glows.size() < kMaxDebrisGlows) {
      DebrisGlow g;
      g.position = p.position;
      g.intensity = static_cast<float>(sim::nan_max(1.0 - p.age / kEmberFadeS, 0.0));
      g.size = p.visual_scale * p.size_class;
      field.glows.push_back(g);
    }
  }
}

}  // namespace hv::client
