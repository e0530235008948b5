// Ships entering a world and coming back after death. Both build the ship from its class's
// definition and place it where the caller says: the match server (joins, bots, match set-up, the
// respawn timer), the client's offline game and its capital placement, and the client when a
// snapshot names a ship it has not seen yet. The step itself never adds a ship.
#pragma once

#include <string>
#include <string_view>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// Appends a fresh ship of class `class_name` (copied as given, loadout suffix included) at the
// pose and returns its index, the previous ship count. It enters at full cruising speed along its
// nose with full shield, hull, energy, boost tank and ordnance, alive, team 0 (the caller sets the
// team), power 2/2/2. A class missing from the world's ship table stops the program with
// "no entry found for key"; a variant's definition must be filed before (resolve_ship_definition).
ShipIndex spawn_ship(SimWorld& world, std::string_view class_name, const Vec3& position, const Quat& orientation);

// Brings ship n back in place at the pose, as fresh as a spawn, one life further on. It keeps its
// class, team, match-rule flags (untargetable, in_safe_zone), fire mode, trigger latches and lag
// allowance. Respawning ship 0, the local pilot's own ship, drops the pilot's target (logged as
// "respawn" when there was one) and the selected capital part. An index beyond the ship list or a
// class missing from the table stops the program.
void respawn_ship(SimWorld& world, ShipIndex n, const Vec3& position, const Quat& orientation);

// The ship's class without its loadout suffix (split_ship_variant): a view into its class_name,
// valid while that string is unchanged.
std::string_view ship_base_class(const ShipState& ship);
std::string_view ship_base_class(const ShipState&& ship) = delete;

}  // namespace hv::sim
