// The match view's flying wreckage: when a ship is destroyed its hull comes apart into the pieces
// of its registered wreck shape (or, without one, into generic chunks) that fly on with part of
// the ship's velocity, spin, and for a while trail smoke and drop glowing embers. Purely visual:
// nothing here feeds back into the simulation. Main thread only; the one shared thing it reads is
// the wreck-shape registry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_sim/sim_math.hpp"

namespace hv::client {

struct ParticleSystem;

// A ship with no wreck shape breaks into this many chunks.
inline constexpr std::size_t kGenericDebrisChunks = 16;
// The smoke of debris never takes the effect list past this many particles, nor the glows past
// this many.
inline constexpr std::size_t kDebrisSmokeParticleCap = 599;
inline constexpr std::size_t kMaxDebrisGlows = 300;
inline constexpr double kDebrisGlowLifeS = 3.0;
// Explosions larger than this throw their pieces at a share of their own size.
inline constexpr double kLargeExplosionSize = 40.0;

// Which piece of which model's wreck shape a piece is.
struct DebrisShape {
  std::string model;
  std::uint64_t index = 0;

  bool operator==(const DebrisShape&) const = default;
};

struct DebrisPiece {
  std::optional<DebrisShape> shape;  // none: a generic chunk
  sim::Quat orientation{0.0, 0.0, 0.0, 1.0};
  std::array<float, 4> tint{};
  sim::Vec3 position{};
  sim::Vec3 velocity{};
  sim::Vec3 spin_axis{1.0, 0.0, 0.0};  // world frame, unit length
  double spin_rate = 0.0;              // rad/s
  double age = 0.0;
  double hold = 0.0;  // seconds it still clings to the wreck; 0 when free
  double smoke_timer = 0.0;
  double lifetime = 0.0;
  std::array<float, 3> scale{1.0f, 1.0f, 1.0f};  // a chunk's size per axis
  float visual_scale = 1.0f;
  float size_class = 1.0f;  // 1 to 5
  std::array<float, 3> centre{};  // the shape piece's centre in model space

  bool operator==(const DebrisPiece&) const = default;
};

// An ember a burning piece drops.
struct DebrisGlow {
  sim::Vec3 position{};
  double age = 0.0;
  float intensity = 0.0f;  // 0 to 1
  float size = 0.0f;

  bool operator==(const DebrisGlow&) const = default;
};

struct DebrisField {
  std::vector<DebrisPiece> pieces;  // oldest first
  std::vector<DebrisGlow> glows;    // oldest first
  std::uint32_t rng = 0;
};

// Up to twelve fractions in [0, 1) of one generator step: the state moves on by the golden-ratio
// constant and fraction k is a hash of the new state plus 7919 k.
struct DebrisDraw {
  std::uint32_t state = 0;
  double p(std::uint32_t k) const;
};
DebrisDraw next_debris_draw(DebrisField& field);

// Appends the pieces of a ship destroyed at `position` with `velocity` and `orientation`: its
// registered wreck shape under `model`, else generic chunks. `size` is the explosion's size in
// metres; `speed_scale` speeds the pieces of explosions of size 40 or less.
void spawn_wreck_debris(DebrisField& field, const sim::Vec3& position, const sim::Vec3& velocity,
                        const sim::Quat& orientation, double size, const std::array<float, 4>& tint,
                        std::string_view model, float visual_scale, float speed_scale);

// Advances every piece and glow by dt and drops, in order, those whose life is over (a NaN age or
// lifetime counts as over).
void update_debris_pieces(DebrisField& field, double dt);

// The smoke particles and glows of the burning pieces. An emission skipped for a full list still
// restarts the piece's smoke timer.
void emit_debris_smoke(DebrisField& field, ParticleSystem& particles, double dt);

}  // namespace hv::client
