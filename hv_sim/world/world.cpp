#include "hv_sim/world/world.hpp"

#include <fmt/format.h>

#include "hv_json/fatal.hpp"

namespace hv::sim {

namespace {

// The owner of a world keeps its tables complete; a missing key means the world was built wrong.
constexpr const char* kMissingKey = "no entry found for key";

}  // namespace

const ShipDef& ship_def_of(const SimWorld& world, const ShipState& ship) {
  const auto it = world.defs.ships.find(ship.class_name);
  if (it == world.defs.ships.end()) hv::fatal(kMissingKey);
  return it->second;
}

const WeaponDef& weapon_def_of(const SimWorld& world, const std::string& id) {
  const auto it = world.defs.weapons.find(id);
  if (it == world.defs.weapons.end()) hv::fatal(kMissingKey);
  return it->second;
}

const ShipState& ship_at(const SimWorld& world, ShipIndex n) {
  if (n >= world.ships.size()) {
    hv::fatal(fmt::format("ship index {} is not below the ship count {}", n, world.ships.size()));
  }
  return world.ships[n];
}

ShipState& ship_at(SimWorld& world, ShipIndex n) {
  return const_cast<ShipState&>(ship_at(static_cast<const SimWorld&>(world), n));
}

}  // namespace hv::sim
