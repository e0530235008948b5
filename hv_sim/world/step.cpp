#include "hv_sim/world/step.hpp"

#include <cmath>

#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/capital_weapons.hpp"
#include "hv_sim/world/clouds.hpp"
#include "hv_sim/world/collisions.hpp"
#include "hv_sim/world/deck.hpp"
#include "hv_sim/world/gravity.hpp"
#include "hv_sim/world/hazards.hpp"
#include "hv_sim/world/launch.hpp"
#include "hv_sim/world/missile_rack.hpp"
#include "hv_sim/world/position_history.hpp"
#include "hv_sim/world/projectiles.hpp"
#include "hv_sim/world/ship_control.hpp"

namespace hv::sim {

namespace {

// What the step keeps between its own phases and nowhere else. One set per thread, reused from
// tick to tick so that a steady match steps without allocating; a world is only ever stepped by
// the thread that owns it, and the step is not re-entered.
struct StepScratch {
  std::vector<ControlInput> inputs;
  std::vector<Vec3> start_positions;
};

StepScratch& scratch() {
  thread_local StepScratch s;
  return s;
}

bool on_deck(const DeckState& deck) {
  return std::holds_alternative<DeckLanding>(deck) || std::holds_alternative<DeckDocked>(deck);
}

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

bool motion_is_finite(const ShipMotion& m) {
  const Quat& q = m.orientation;
  return finite(m.position) && finite(m.velocity) && finite(m.angular_velocity) && std::isfinite(q.x) &&
         std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) && std::isfinite(m.boost_left_s) &&
         std::isfinite(m.boost_cooldown_s);
}

// A ship whose motion is not a number is nowhere on the map: it is destroyed as a ship that left
// the map is, before any phase can carry its NaN into the ships, shots and blasts around it. Its
// pilot respawns as after any death; no one is credited.
void destroy_lost_ships(SimWorld& world, size_t ship_count, std::vector<StepEvent>& events) {
  for (size_t i = 0; i < ship_count; ++i) {
    ShipState& ship = world.ships[i];
    if (!ship.alive || motion_is_finite(ship.motion)) continue;
    ship.alive = false;
    const double hull = std::isfinite(ship.hull) ? nan_max(ship.hull, 0.0) : 0.0;
    ship.hull = 0.0;
    events.push_back(DamageEvent{true, i, 0.0, hull});
    events.push_back(DeathEvent{DeathCause::out_of_bounds, i});
  }
}

}  // namespace

void step_world(SimWorld& world, double dt, std::span<const ControlInput> given, std::vector<StepEvent>& events) {
  // A changed rounding mode or flush-to-zero would make this machine's results differ from every
  // other machine's.
  require_float_environment();

  // A step of no length, of negative length or of no number at all has nothing to advance; run,
  // it would make every moving thing in the world NaN.
  events.clear();
  if (!(dt > 0.0 && std::isfinite(dt))) return;

  // 1. Set-up. Every per-ship loop of the step uses the ship count at its start.
  pose_world_wreck(world);
  const size_t ship_count = world.ships.size();
  destroy_lost_ships(world, ship_count, events);
  StepScratch& s = scratch();
  s.inputs.assign(ship_count, ControlInput{});
  for (size_t i = 0; i < ship_count && i < given.size(); ++i) s.inputs[i] = given[i];
  s.start_positions.resize(ship_count);
  for (size_t i = 0; i < ship_count; ++i) {
    const ShipState& ship = world.ships[i];
    // A ship on a deck cannot fire, launch ordnance or release chaff, whatever its pilot presses.
    if (on_deck(ship.deck)) {
      s.inputs[i].fire = false;
      s.inputs[i].missile_mode = false;
      s.inputs[i].chaff = false;
    }
    s.start_positions[i] = ship.motion.position;
  }
  const std::span<const ControlInput> inputs(s.inputs);

  ship_control_phase(world, dt, inputs, events);       // 2. flight, energy, guns
  step_decks(world, inputs, dt, events);               // 3. decks and landing
  step_launches(world, dt);                            // 4. launch lanes
  step_capital_weapons(world, dt, events);             // 5. turrets, lance, ion cannons
  missile_rack_phase(world, dt, inputs, events);       // 6. lock-on and launches
  vapour_cloud_phase(world, dt);                       // 7. clouds drift and age
  chaff_phase(world, dt, inputs, events);              // 8. chaff

  // 9. Collision damage cooldowns, counted down just before the collisions that read them.
  for (size_t i = 0; i < ship_count; ++i) {
    ShipState& ship = world.ships[i];
    ship.collision_cooldown_s = nan_max(0.0, ship.collision_cooldown_s - dt);
  }

  // 10. Collisions.
  step_obstacle_collisions(world, dt, s.start_positions, events);
  step_surface_collisions(world, events);
  step_hull_collisions(world, events);
  step_ship_collisions(world, events);

  apply_black_hole_crush(world, dt, events);  // 11.
  apply_pylon_beams(world, events);           // 12.
  record_position_sample(world, dt);          // 13. stamped with the end of the step
  step_projectiles(world, dt, events);        // 14. flight and hits at rewound positions
  events = finish_step(world, dt, events);    // 15. stale aims, the clock
}

std::vector<StepEvent> step_world(SimWorld& world, double dt, std::span<const ControlInput> inputs) {
  std::vector<StepEvent> events;
  step_world(world, dt, inputs, events);
  return events;
}

}  // namespace hv::sim
