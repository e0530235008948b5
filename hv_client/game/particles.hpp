// The short-lived visuals of the match view that are not models: effect particles (muzzle flashes,
// hit sparks, explosions, detonations, debris smoke), engine trails, delayed secondary explosions
// and a copy of the map's clouds from which the puffs are drawn. They live on the main thread in
// the `Game` and never feed back into the simulation.
//
// All randomness comes from the system's own 32-bit state, so the same calls give the same
// particles on every machine and every run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hv_sim/maps/objects.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {

// The spawners keep the effect list at or under this many particles.
inline constexpr std::size_t kMaxEffects = 600;
// A trail never holds more points than this: its points go by age, but a run of very short frames
// would otherwise lay one point per frame without end.
inline constexpr std::size_t kMaxTrailPoints = 1024;
// Trail slots per engine view.
inline constexpr std::size_t kEnginesPerView = 4;
// Dust motes drawn when the map names no count.
inline constexpr std::uint32_t kDefaultMoteCount = 900;

// The engine look; fixed for the run.
struct ExhaustStyle {
  float flame_length_base = 2.6f;
  float flame_length_per_thrust = 7.0f;
  float glow_size_base = 0.5f;
  float glow_size_per_thrust = 0.25f;
  double trail_life_s = 1.0;  // trail points live 0.9 of this
  std::array<float, 3> core_colour{0.85f, 0.93f, 1.0f};
  std::array<float, 3> tip_colour{0.35f, 0.55f, 1.0f};
  std::array<float, 3> young_colour{0.8f, 0.9f, 1.0f};
  std::array<float, 3> mid_colour{0.25f, 0.45f, 1.0f};
  float trail_gate = 1.8f;  // trails are laid only while this is above 0

  bool operator==(const ExhaustStyle&) const = default;
};

// One effect particle. At most one look applies, tested ring, puff, glow; none of them is a plain
// spark or smoke particle.
struct Particle {
  std::optional<std::array<float, 3>> tint;  // linear rgb; none is white
  sim::Vec3 position{};
  sim::Vec3 velocity{};
  double age = 0.0;
  double lifetime = 0.0;  // gone once this is no longer above `age`
  float size = 0.0f;
  // Halo and light reach of a glow (0 or less: none; -2: no rays), a thin spark below 0, a second
  // ring of a ring when 0 or less.
  float extra = 0.0f;
  bool glow = false;
  bool puff = false;
  bool ring = false;

  bool operator==(const Particle&) const = default;
};

// A delayed explosion: it goes off as a half-scale burst once its age reaches its delay, where its
// centre has drifted with its velocity.
struct SecondaryBurst {
  double delay = 0.0;
  sim::Vec3 centre{};
  sim::Vec3 velocity{};
  sim::Vec3 offset{};
  double size = 0.0;
  double age = 0.0;

  bool operator==(const SecondaryBurst&) const = default;
};

struct TrailPoint {
  sim::Vec3 position{};
  double age = 0.0;

  bool operator==(const TrailPoint&) const = default;
};

// The points of one engine's trail, oldest first. Points leave at the front and arrive at the back;
// the storage is reused, so a trail that has grown lays its points without touching the heap.
class TrailQueue {
 public:
  std::size_t size() const { return points_.size() - head_; }
  bool empty() const { return size() == 0; }
  const TrailPoint& front() const { return points_[head_]; }
  const TrailPoint& back() const { return points_.back(); }
  const TrailPoint& operator[](std::size_t i) const { return points_[head_ + i]; }
  std::span<TrailPoint> points() { return std::span<TrailPoint>(points_).subspan(head_); }
  std::span<const TrailPoint> points() const { return std::span<const TrailPoint>(points_).subspan(head_); }

  void push_back(const TrailPoint& p);
  void pop_front();
  void clear() {
    points_.clear();
    head_ = 0;
  }

 private:
  std::vector<TrailPoint> points_;
  std::size_t head_ = 0;  // points before it have left
};

// One ship as the particles see it: where its engines are and whether they burn.
struct EngineView {
  std::span<const std::array<float, 3>> engine_offsets;  // ship frame; valid for the frame
  sim::Vec3 position{};
  sim::Vec3 velocity{};
  sim::Quat orientation{};
  float thrust = 0.0f;  // 0..1
  bool alive = false;
};

struct ParticleSystem {
  std::optional<std::uint32_t> mote_count;  // none: kDefaultMoteCount
  std::vector<TrailQueue> trails;           // slot k: engine k % 4 of view k / 4
  std::vector<Particle> effects;            // oldest first
  std::vector<SecondaryBurst> bursts;
  std::vector<sim::CloudDef> clouds;
  ExhaustStyle style;
  double clock = 0.0;
  // The eye of the last drawn frame, from which the dust streaks. The one thing drawing writes,
  // so drawing takes the system (and the `Game` around it) as read-only all the same.
  mutable std::optional<sim::Vec3> prev_eye;
  std::uint32_t rng = 0;
  std::vector<SecondaryBurst> due_bursts;  // the update's scratch, kept to spare the heap
};

// One generator step: the state moves on by the golden-ratio constant, and every draw of the step is
// a hash of the new state plus the draw's salt.
struct RandomStep {
  std::uint32_t state = 0;
  float draw(std::uint32_t salt) const;
};
// The draws hash with `unit_hash` (mesh/primitives.hpp), the mix that seeded decoration uses too.
RandomStep next_random_step(ParticleSystem& system);

// Moves the bursts whose delay is not above their age (a NaN age or delay counts as due) into `due`
// (emptied first), keeping the rest in `bursts`; both keep the order of the input.
void partition_due_bursts(std::vector<SecondaryBurst>& bursts, std::vector<SecondaryBurst>& due);

// The per-frame update: clock, due secondary bursts, particle motion with drag and expiry, then one
// trail per engine of each view. An empty view list empties the trails.
void update_particles(ParticleSystem& system, double dt, std::span<const EngineView> views);

// The cloud definitions the puffs are drawn from, copied.
void replace_emitter_list(ParticleSystem& system, std::span<const sim::CloudDef> clouds);

}  // namespace hv::client
