#include "hv_client/game/particles.hpp"

#include <algorithm>
#include <cmath>

#include "hv_client/game/effect_spawners.hpp"
#include "hv_client/mesh/primitives.hpp"

namespace hv::client {
namespace {

// Effect particles lose this share of their speed per second, as exp(-2.2 t).
constexpr double kParticleDrag = 2.2;
// A trail lays a new point only once the engine has moved this far from the last one.
constexpr double kTrailSpacingM = 0.05;
// Secondary bursts go off at half the scale of a primary one.
constexpr double kSecondaryScale = 0.5;

}  // namespace

void TrailQueue::push_back(const TrailPoint& p) {
  if (size() >= kMaxTrailPoints) pop_front();
  points_.push_back(p);
}

void TrailQueue::pop_front() {
  if (empty()) return;
  ++head_;
  // Left points are reclaimed in one move once they make up half the storage, so the storage never
  // holds more than twice the live points and the move costs O(1) per point.
  if (head_ == points_.size()) {
    clear();
  } else if (head_ >= 32 && 2 * head_ >= points_.size()) {
    points_.erase(points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

float RandomStep::draw(std::uint32_t salt) const { return unit_hash(state + salt); }

RandomStep next_random_step(ParticleSystem& system) {
  system.rng += 0x9e3779b9u;
  return RandomStep{system.rng};
}

void partition_due_bursts(std::vector<SecondaryBurst>& bursts, std::vector<SecondaryBurst>& due) {
  due.clear();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < bursts.size(); ++i) {
    if (!(bursts[i].delay > bursts[i].age)) {
      due.push_back(bursts[i]);
    } else {
      bursts[kept++] = bursts[i];
    }
  }
  bursts.resize(kept);
}

void update_particles(ParticleSystem& system, double dt, std::span<const EngineView> views) {
  system.clock += dt;

  for (SecondaryBurst& b : system.bursts) b.age += dt;
  partition_due_bursts(system.bursts, system.due_bursts);
  for (const SecondaryBurst& b : system.due_bursts) {
    const sim::Vec3 centre = sim::vadd(sim::vadd(b.centre, sim::vscale(b.velocity, b.age)), b.offset);
    spawn_burst(system, centre, b.velocity, b.size, kSecondaryScale);
  }

  const double drag = std::exp(-kParticleDrag * dt);
  for (Particle& p : system.effects) {
    p.age += dt;
    p.position = sim::vadd(p.position, sim::vscale(p.velocity, dt));
    p.velocity = sim::vscale(p.velocity, drag);
  }
  // A NaN age or lifetime fails the test and the particle goes.
  std::erase_if(system.effects, [](const Particle& p) { return !(p.lifetime > p.age); });

  system.trails.resize(kEnginesPerView * views.size());
  const double max_age = 0.9 * system.style.trail_life_s;
  for (std::size_t k = 0; k < system.trails.size(); ++k) {
    TrailQueue& trail = system.trails[k];
    for (TrailPoint& p : trail.points()) p.age += dt;
    // A point whose age is not a number is as good as gone.
    while (!trail.empty() && !(trail.front().age <= max_age)) trail.pop_front();

    const EngineView& view = views[k / kEnginesPerView];
    const std::size_t engine = k % kEnginesPerView;
    if (system.style.trail_gate > 0.0f && view.alive && view.engine_offsets.size() > engine) {
      const std::array<float, 3>& o = view.engine_offsets[engine];
      const sim::Vec3 p =
          sim::vadd(view.position, sim::quat_rotate(view.orientation, sim::Vec3{o[0], o[1], o[2]}));
      if (trail.empty() || sim::vlength(sim::vsub(p, trail.back().position)) > kTrailSpacingM) {
        trail.push_back({p, 0.0});
      }
    } else {
      trail.clear();
    }
  }
}

void replace_emitter_list(ParticleSystem& system, std::span<const sim::CloudDef> clouds) {
  system.clouds.assign(clouds.begin(), clouds.end());
}

}  // namespace hv::client
