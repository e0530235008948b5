// What a hit does to a ship: shields (a front and a rear half for ordinary ships, four facings for
// capital ships), hull, capital parts and life, with the step's hit and kill events. Shots, blasts
// and the lance hand their hits to apply_hit_damage; a lost deck mast and a bursting part deal bare
// damage through apply_direct_damage. The hazards ask here who deserves the credit for a death.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// The damage of one hit, taken from the weapon by whoever built the hit.
struct HitDamage {
  double damage = 0.0;              // base damage
  double shield_multiplier = 1.0;   // applied to the damage before it meets a shield
  double hull_multiplier = 1.0;     // applied to what gets past the shield
  double capital_multiplier = 1.0;  // applied to the damage when the victim is a capital ship
  bool guided = false;              // guided weapons and blasts; copied into the hit event

  bool operator==(const HitDamage&) const = default;
};

// The line a shot travelled this step. `from` and `to` decide which capital part it strikes and
// whether it reaches a ship on a capital's deck; `centre` is the victim position the caller used.
struct HitLine {
  Vec3 from{};
  Vec3 to{};
  Vec3 centre{};

  bool operator==(const HitLine&) const = default;
};

// A hit on ship `victim` at `hit_offset` (the hit point minus the victim's position, world axes).
// The victim must be a live ship of the world; `attacker` may be any index, one outside the ship
// list meaning no attacker. Appends the hit event and, when the victim dies, its kill event (weapon
// text empty: the projectile code fills it in). A hit on a capital whose facing shield is down may
// strike a ship landing or docked on its deck instead (once per hit, however decks are stacked),
// and a hit on such a ship may be taken by its carrier's facing shield.
void apply_hit_damage(SimWorld& world, const HitDamage& hit, ShipIndex attacker, ShipIndex victim,
                      const std::array<float, 3>& hit_offset, const HitLine& line, std::vector<StepEvent>& events);

// Bare damage with no direction: the total shield takes what it can, the hull the rest. Facings,
// the rear half, protection and the attacker record are left alone. Nothing happens to a dead
// target or for an amount that is not above 0.
void apply_direct_damage(std::span<ShipState> ships, ShipIndex target, double amount, ShipIndex attacker,
                         std::vector<StepEvent>& events);

// The facing 0..3 (front, aft, port, starboard) of a capital with `orientation` that an offset from
// its centre (world axes) lies in. The longer of the fore-aft and the side component decides; a
// tie goes to the side.
size_t facing_index(const Quat& orientation, const Vec3& offset);

// The radius of the sphere a ship is hit in: its shield bubble while it has one and shield left,
// else its hull radius.
double hit_sphere_radius(const ShipDef& def, const ShipState& ship);

// How long after its last hit an attacker still earns the kill when the environment finishes the
// ship off.
inline constexpr double kKillCreditWindowS = 15.0;

// Who is credited with the death of ship `victim` at the world's current time when no weapon
// killed it: its last attacker, when that is another ship of the world that hit it within
// kKillCreditWindowS and has not respawned since. None otherwise.
std::optional<ShipIndex> credited_killer(const SimWorld& world, ShipIndex victim);

}  // namespace hv::sim
