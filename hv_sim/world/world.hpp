// The data of one match's simulation: `SimWorld` with its ships, shots, clouds and map features,
// one ship's state and flight record, one step's control input, the events a step hands back, and
// the world's one random number generator.
//
// Everything here is plain data owned by the one thread that steps the world. A ship's identity
// is its index in `ships`: ships are appended, never removed or reordered, and a dead ship keeps
// its record until it respawns in place.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hv_sim/world/capital_state.hpp"
#include "hv_sim/world/sample_queue.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_sim/geometry.hpp"
#include "hv_sim/maps/cover.hpp"
#include "hv_sim/maps/pylons.hpp"
#include "hv_sim/maps/well.hpp"
#include "hv_sim/maps/wreck.hpp"
#include "hv_sim/defs/ship.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/defs/weapon.hpp"

namespace hv::sim {

struct CrackDef;
class HabitatShape;

// ---- one ship's input for one step ----

struct ControlInput {
  double pitch = 0.0;     // -1..1, positive raises the nose
  double yaw = 0.0;       // -1..1, positive turns the nose right
  double roll = 0.0;      // -1..1, positive rolls clockwise seen from behind
  double throttle = 0.0;  // 0..1
  bool boost = false;
  bool drift = false;
  bool fire = false;
  bool missile_mode = false;
  bool chaff = false;
  bool alternate_fire = false;

  bool operator==(const ControlInput&) const = default;
};

// ---- ships ----

// The part of a ship the flight model advances.
struct ShipMotion {
  Vec3 position{};
  Vec3 velocity{};
  Quat orientation{};          // nose along local -Z, up +Y, right +X
  Vec3 angular_velocity{};     // rad/s about the ship's own X (pitch), Y (yaw), Z (roll)
  double boost_left_s = 0.0;   // boost fuel
  double boost_cooldown_s = 0.0;  // wait before the empty tank refills
  bool drifting = false;

  bool operator==(const ShipMotion&) const = default;
};

// Set while a ship rides a capital's launch lane.
struct LaunchState {
  ShipIndex capital = 0;
  uint64_t lane = 0;          // index into the capital's launch lanes
  double elapsed_s = 0.0;
  double protection_s = 0.0;  // handed to the ship when the launch ends

  bool operator==(const LaunchState&) const = default;
};

// Where a ship stands with a carrier's deck.
struct DeckFree {
  bool operator==(const DeckFree&) const = default;
};
// Flying the carrier's landing corridor; `held_s` counts the qualifying steps' seconds.
struct DeckApproach {
  ShipIndex carrier = 0;
  double held_s = 0.0;

  bool operator==(const DeckApproach&) const = default;
};
// Gliding onto pad `pad` from the pose it had, in the carrier's frame, when the landing began.
struct DeckLanding {
  ShipIndex carrier = 0;
  uint64_t pad = 0;
  double clock_s = 0.0;
  Vec3 from_position{};
  Quat from_orientation{};

  bool operator==(const DeckLanding&) const = default;
};
struct DeckDocked {
  ShipIndex carrier = 0;
  uint64_t pad = 0;
  double clock_s = 0.0;

  bool operator==(const DeckDocked&) const = default;
};
using DeckState = std::variant<DeckFree, DeckApproach, DeckLanding, DeckDocked>;

struct ShipState {
  // Identity.
  std::string class_name;  // key of defs.ships, loadout variant suffix included
  uint8_t team = 0;        // 0: no team, every other ship is an enemy
  bool alive = false;
  uint32_t lives_used = 0;

  // Targeting.
  std::optional<ShipIndex> lock_target;
  double lock_timer_s = 0.0;
  std::optional<ShipIndex> chosen_target;

  std::optional<LaunchState> launch;

  // Attribution: the last three fields hold only while has_last_attacker is set.
  bool has_last_attacker = false;
  ShipIndex last_attacker = 0;
  double last_hit_time_s = 0.0;
  uint32_t last_attacker_life = 0;  // the attacker's lives_used at that hit

  // Deck.
  DeckState deck = DeckFree{};
  double relaunch_wait_s = 0.0;
  double launch_hold_s = 0.0;

  // Guns.
  std::vector<uint32_t> burst_counts;   // one per hardpoint
  std::vector<double> gun_cooldowns_s;  // one per hardpoint
  double gun_spin = 0.0;                // 0..1, of the rotary gun
  double gun_heat = 0.0;                // 0..1, of the rotary gun
  double overheat_lockout_s = 0.0;
  uint64_t next_gun = 0;
  double alternate_delay_s = 0.0;
  bool alternate_fire = false;
  double shot_rewind_s = 0.0;  // the pilot's lag allowance

  // Ordnance.
  uint32_t missiles_left = 0;
  uint32_t chaff_left = 0;
  double missile_cooldown_s = 0.0;
  double chaff_cooldown_s = 0.0;
  bool missile_mode = false;
  bool missile_latch = false;
  bool chaff_latch = false;

  std::optional<CapitalState> capital;

  // Flight.
  ShipMotion motion;
  double throttle = 0.0;  // the last applied throttle

  // Durability.
  double shield = 0.0;       // both halves together
  double shield_rear = 0.0;  // the rear half's share of `shield`
  double hull = 0.0;
  double since_damage_s = 0.0;
  bool shield_restarting = false;
  uint8_t shield_focus = 0;  // 0 balanced, 1 front, 2 rear
  double protection_s = 0.0;
  double collision_cooldown_s = 0.0;

  // Energy.
  double capacitor = 0.0;
  double since_energy_use_s = 0.0;
  bool capacitor_locked = false;

  // Power distribution, 0..4 each, summing to 6.
  uint8_t power_weapons = 2;
  uint8_t power_shields = 2;
  uint8_t power_engines = 2;

  // Status set by the match rules between steps.
  bool untargetable = false;
  bool in_safe_zone = false;
  bool hull_grace = false;

  bool operator==(const ShipState&) const = default;
};

// ---- things in flight ----

struct Projectile {
  std::optional<ShipIndex> homing_target;  // guided shots only
  std::string weapon_id;
  ShipIndex owner = 0;
  Vec3 position{};
  Vec3 velocity{};
  double age_s = 0.0;
  double rewind_s = 0.0;  // how far back ship positions are taken for its hit tests
  uint32_t shot_id = 0;

  bool operator==(const Projectile&) const = default;
};

// A sight-blocking cloud from a cloud weapon or chaff.
struct VapourCloud {
  ShipIndex owner = 0;
  Vec3 position{};
  Vec3 velocity{};
  double age_s = 0.0;
  double sight_s = 0.0;  // lifetime
  double radius_m = 0.0;
  double sensor_s = 0.0;

  bool operator==(const VapourCloud&) const = default;
};

// Landing-deck values the map sets for the capital ships of one class and team.
struct DeckOverride {
  std::optional<double> corridor_length_m;
  std::optional<double> hold_s;
  std::string class_name;
  uint8_t team = 0;

  bool operator==(const DeckOverride&) const = default;
};

// A pylon beam sheet: corners lower start, lower end, upper end, upper start.
using BeamSheet = BeamPanel;

// ---- step events; the variant's index is the event's kind ----

// 0: a gun shot, a bomb launch, or a capital's turret shot, lance beam or ion burst.
struct WeaponFiredEvent {
  ShipIndex ship = 0;
  bool operator==(const WeaponFiredEvent&) const = default;
};
// 1
struct MissileLaunchedEvent {
  ShipIndex ship = 0;
  ShipIndex target = 0;
  bool operator==(const MissileLaunchedEvent&) const = default;
};
// 2: a vapour cloud or a chaff launch.
struct CountermeasureEvent {
  ShipIndex ship = 0;
  bool operator==(const CountermeasureEvent&) const = default;
};
// 3
struct DetonationEvent {
  ShipIndex owner = 0;
  Vec3 position{};
  bool operator==(const DetonationEvent&) const = default;
};
// 4: damage dealt by an attacker.
struct HitEvent {
  bool guided = false;
  std::array<float, 3> offset{};  // hit point minus the victim's position, world axes; zero for direct damage
  ShipIndex victim = 0;
  ShipIndex attacker = 0;
  double shield_damage = 0.0;
  double hull_damage = 0.0;
  bool operator==(const HitEvent&) const = default;
};
// 5
struct KillEvent {
  ShipIndex victim = 0;
  ShipIndex killer = 0;
  std::string weapon;  // empty for kills by the environment
  bool operator==(const KillEvent&) const = default;
};
// 6: damage without an attacker (collision, black hole).
struct DamageEvent {
  bool fatal = false;
  ShipIndex victim = 0;
  double shield_damage = 0.0;
  double hull_damage = 0.0;
  bool operator==(const DamageEvent&) const = default;
};
enum class DeathCause : uint8_t { black_hole = 0, pylon_beam = 1, collision = 2, out_of_bounds = 3 };
// 7. The step reports out_of_bounds only for a ship whose motion is not a number; the match server
// adds those of ships that left the map.
struct DeathEvent {
  DeathCause cause = DeathCause::black_hole;
  ShipIndex ship = 0;
  bool operator==(const DeathEvent&) const = default;
};

using StepEvent = std::variant<WeaponFiredEvent, MissileLaunchedEvent, CountermeasureEvent, DetonationEvent,
                               HitEvent, KillEvent, DamageEvent, DeathEvent>;

constexpr uint8_t step_event_kind(const StepEvent& event) { return static_cast<uint8_t>(event.index()); }

// ---- the world ----

struct SimWorld {
  std::optional<ShipIndex> pilot_target;  // the local pilot's target (ship 0 is the pilot's own)
  std::optional<uint64_t> pilot_target_part;
  std::optional<BlackHoleDef> black_hole;
  std::optional<WreckDef> wreck;
  std::vector<ShipState> ships;
  std::vector<Projectile> projectiles;
  std::vector<ObstacleSphere> obstacle_spheres;  // the map's objects, liners and pylons
  std::vector<VapourCloud> vapour_clouds;
  SampleQueue position_history;                 // oldest first
  std::vector<DeckOverride> deck_overrides;
  std::vector<std::string> target_log;              // one line per change of pilot_target, at most 64
  std::vector<ObstacleCapsule> wreck_capsules;      // the wreck's solids at this step's time
  std::vector<BeamSegment> beam_segments;
  std::vector<BeamSheet> beam_sheets;
  std::vector<CoverCloud> cover_clouds;
  // Ships (class name, loadout variants included), weapons and loadout parts by id: the tables
  // world_from_catalog built, to which ship_def_for_class adds variants.
  DefinitionTables defs;
  std::map<uint32_t, uint64_t> missile_part_aims;  // shot id -> the capital part it was launched at
  double time_s = 0.0;                             // advanced at the very end of every step
  uint64_t rng_state = 0;                          // 0 makes every draw 0: the owner seeds it
  double auto_target_wait_s = 0.0;
  std::shared_ptr<const HabitatShape> habitat_geometry;
  std::shared_ptr<const CrackDef> crack_geometry;
  uint32_t next_shot_id = 0;  // incremented before each new projectile takes it
  bool ship_collisions = false;
  bool friendly_fire = false;
  bool target_auto_picked = false;
};

// The ship's definition. A class missing from defs.ships is a broken invariant: the program stops
// with "no entry found for key".
const ShipDef& ship_def_of(const SimWorld& world, const ShipState& ship);
// The weapon filed under `id`; a missing id stops the program as above.
const WeaponDef& weapon_def_of(const SimWorld& world, const std::string& id);
// Ship `n` of the world. Callers pass indices they took from the world; one beyond the ship list is
// a broken invariant and stops the program rather than reading past the list.
const ShipState& ship_at(const SimWorld& world, ShipIndex n);
ShipState& ship_at(SimWorld& world, ShipIndex n);

// ---- the world's random numbers: xorshift64 ----

// The next generator state: x ^= x << 13; x ^= x >> 7; x ^= x << 17. State 0 stays 0.
constexpr uint64_t xorshift64_next(uint64_t x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

// Advances `state` and returns a uniform number in [0, 1) from its top 53 bits.
constexpr double next_uniform(uint64_t& state) {
  state = xorshift64_next(state);
  return static_cast<double>(state >> 11) * 0x1.0p-53;
}

// One draw from the world's generator. Phases draw in the order the step runs them, so a world
// stepped twice from the same state draws the same numbers.
inline double draw_uniform(SimWorld& world) { return next_uniform(world.rng_state); }

}  // namespace hv::sim
