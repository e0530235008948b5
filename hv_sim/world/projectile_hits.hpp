// What a projectile's path met in one step: a ship where it was at the shot's rewound time (its
// shield, its hull capsules, or a capital's shield ellipsoid and hull blocks), a map obstacle or
// terrain, or, for a blast weapon, the neighbourhood of a ship or the end of its life. The
// consequences go to hit damage and blast damage, and a detonation is reported as an event.
//
// Rewinding is the lag compensation of gun fire: a pilot aimed at where the others appeared on
// their screen, which was rewind_s ago, so a shot is tested against the ships' positions at the end
// of the step minus its rewind_s, taken from the position history.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "hv_sim/maps/obstacle_index.hpp"
#include "hv_sim/world/hull_hits.hpp"
#include "hv_sim/world/position_history.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::sim {

// A blast weapon goes off when it passes this close to the edge of an enemy's hull sphere.
inline constexpr double kProximityFuseM = 40.0;
// Each weapons power level above or below the middle level 2 scales unguided damage by this much.
inline constexpr double kPowerScaleStep = 0.15;

// What one projectile phase keeps of the world for all its projectiles, so that a projectile does
// not look up every ship's definition or rebuild the obstacle index. Prepared once at the start
// of the phase; its buffers are reused from phase to phase.
struct ProjectileHitContext {
  // Per ship index, for the ships alive when the phase began (no hit brings one back): its
  // definition, and a sphere about its position that holds every shape a shot can strike.
  struct Ship {
    const ShipDef* def = nullptr;  // null: dead at the start of the phase
    double bound_radius_m = 0.0;
  };
  std::vector<Ship> ships;

  // Every ship's position at a rewound time between two samples, worked out once for all the
  // projectiles that ask for that time (most carry one of a few rewinds). Forgotten each phase.
  struct Rewound {
    bool valid = false;
    const PositionSample* before = nullptr;
    const PositionSample* after = nullptr;
    double s = 0.0;
    std::vector<std::optional<Vec3>> positions;
  };
  std::array<Rewound, 4> rewound;
  size_t next_rewound = 0;

  // Long obstacle lists are searched through an index of the spheres, rebuilt when the world's
  // list differs from the one it was built from (checked once per phase, when first needed).
  ObstacleIndex index;
  std::vector<ObstacleSphere> indexed_spheres;
  bool index_checked = false;

  // The wreck's capsules are few but costly to test, and most paths pass nowhere near the wreck:
  // a sphere about each capsule and one about them all let a path skip those it cannot reach.
  std::vector<ObstacleSphere> capsule_bounds;  // one per wreck capsule
  ObstacleSphere wreck_bound;
  std::vector<ObstacleCapsule> near_capsules;  // the capsules one path may reach
};

// Fills `context` for the world as it stands at the start of the projectile phase.
void prepare_projectile_hits(const SimWorld& world, ProjectileHitContext& context);

// The projectile's path p0..p1 of this step (after its motion and ageing) against the world, and
// what follows from it; true when the projectile is consumed (a ship hit, a detonation, an
// obstacle or terrain stop). A projectile left unconsumed is left to its lifetime. `context` must
// have been prepared for this phase.
bool resolve_projectile(SimWorld& world, ProjectileHitContext& context, const Projectile& projectile,
                        const WeaponDef& weapon, const Vec3& p0, const Vec3& p1, double dt,
                        std::vector<StepEvent>& events);

// The segment p0..p1 against a list of capsules given in the frame of a body at `centre` with
// `orientation`: nothing unless the segment enters the sphere of `bounding_radius` about the centre
// first; then the earliest entry into any capsule (IEEE total order).
SegmentHit capsule_list_hit(std::span<const HitCapsule> capsules, const Quat& orientation, const Vec3& centre,
                            const Vec3& p0, const Vec3& p1, double bounding_radius);

// Where the segment p0..p1 meets ship `ship` (definition `def`) placed at `centre` with its current
// orientation, shields and hull: the entry parameter of the shape that stops it, if any.
SegmentHit ship_segment_hit(const ShipDef& def, const ShipState& ship, const Vec3& centre, const Vec3& p0,
                            const Vec3& p1);

// Gives every kill event of `events` that has no weapon text yet the text `weapon_id`.
void stamp_kill_weapon(std::span<StepEvent> events, std::string_view weapon_id);

// Whether `v` points ahead of a body turned by `orientation` (v · forward >= 0, forward its nose).
bool is_in_front(const Quat& orientation, const Vec3& v);

}  // namespace hv::sim
