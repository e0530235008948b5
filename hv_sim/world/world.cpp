#include "hv_sim/world/world.hpp"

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

}  // namespace hv::sim
