// Moving a ship onto another loadout's definition, reading the loadout out of a class name, the
// gun bookkeeping after a shot, and the small world questions the cockpit and the match server ask
// about the pilot's target: which ship and which capital part it is, whether it is hidden, and the
// cycle keys for both.
//
// A ship flying a loadout has the class name "{base}+{primary}.{missile}.{shield}.{engine}"; only
// ship_def_for_class builds such names. The loadout travels as a u32 code with the primary choice
// in the lowest byte; code 0 is the stock ship.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "hv_sim/defs/parts.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::sim {

LoadoutChoice loadout_choice_from_code(uint32_t code);
uint32_t loadout_code_of(const LoadoutChoice& choice);

struct ShipVariant {
  std::string_view base;  // a view into the text given to split_ship_variant
  uint32_t code = 0;

  bool operator==(const ShipVariant&) const = default;
};

// The base class and loadout code of a class name. The suffix after the first "+" is split at
// every "."; pieces that are not a decimal byte (an optional "+", digits, at most 255) are skipped.
// Exactly four bytes left make the loadout; anything else makes the whole text the class, code 0.
ShipVariant split_ship_variant(std::string_view class_name);

// Moves live ship n onto the definition of its base class flown with loadout `code`, building and
// filing that definition the first time. The rack keeps its missiles when the missile choice stays
// (up to the new rack's count); a changed choice refills a full rack and empties a partly fired
// one. The shield is capped at the new maximum with the rear share scaled alike. Hull, energy and
// everything else stay. On failure the definition error comes back and the ship is unchanged.
std::expected<void, std::string> resolve_ship_definition(SimWorld& world, ShipIndex n, uint32_t code);

// The gun bookkeeping after hardpoint i of `hardpoints` fired `weapon`: the burst count, the
// hardpoint's cooldown (burst gap inside a burst, the effective fire interval otherwise) and, in
// alternating fire, the hand-over to the next hardpoint. i and the cooldown list must cover the
// hardpoints; anything else stops the program.
void record_gun_shot(ShipState& ship, size_t i, const WeaponDef& weapon, size_t hardpoints);

// The radius ship n is hit in: its shield bubble while it has one and shield left, else its hull.
double ship_hit_radius(const SimWorld& world, ShipIndex n);

// The cover density at ship n's position (cover_density_at). The cockpit scope shows it.
double cover_density_at_ship(const SimWorld& world, ShipIndex n);

// Whether the pilot's target is a live ship that ship 0 cannot see.
bool target_hidden(const SimWorld& world);

// The target the pilot sees: none while the chosen target is alive but hidden; else the chosen
// target when it is in sight; else the nearest visible enemy.
std::optional<ShipIndex> visible_target(const SimWorld& world);

// The capital part the pilot selected on the visible target, while it still stands.
std::optional<uint64_t> targeted_subsystem(const SimWorld& world);

// The part key: the next standing part of the visible capital target after the selected one, and
// after the last one none again. Nothing changes without a visible capital target.
void cycle_target_subsystem(SimWorld& world);

// The cycle key: the next ship in sight (any team, nearest first) after the visible target,
// wrapping to the nearest; the nearest when there is no visible target in the list.
void target_next_visible(SimWorld& world);

}  // namespace hv::sim
