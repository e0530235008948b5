// Between the snapshot's compact records and the simulation's own: shots, missiles and clouds both
// ways (weapons named by their index in the match's weapon-id list, durations in thousandths of a
// second, vectors as f32), and the client's checks that keep a snapshot from a buggy or hostile
// server from reaching into its world with an index that is not there.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "hv_net/snapshot.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::net {

// A duration in whole thousandths, halves away from zero, held to the field's range; NaN gives 0.
std::uint16_t thousandths_u16(double seconds);
std::uint8_t thousandths_u8(double seconds);

// ---- the server's side: none for a record that cannot travel ----

// None when the weapon is not in the list (or only past its 256th entry) or the owner is above 255.
std::optional<NetShot> net_shot_from_projectile(const sim::Projectile& shot, std::span<const std::string> weapons);
// As net_shot_from_projectile; a homing target above 255 travels as none (255).
std::optional<NetMissile> net_missile_from_projectile(const sim::Projectile& missile,
                                                      std::span<const std::string> weapons);
// None when the owner is above 255.
std::optional<NetVapour> net_vapour_from_cloud(const sim::VapourCloud& cloud);

// ---- the client's side ----

// None when the weapon index is not in the list.
std::optional<sim::Projectile> projectile_from_net_shot(const NetShot& shot, std::span<const std::string> weapons);
std::optional<sim::Projectile> projectile_from_net_missile(const NetMissile& missile,
                                                           std::span<const std::string> weapons);
// A cloud living 20 s or more is a vapour cloud of radius 125 m, hiding from sensors for half its
// life; a shorter one is chaff.
sim::VapourCloud cloud_from_net_vapour(const NetVapour& vapour);

// What the client knows to check a snapshot against: the Welcome's class and weapon lists and the
// definition tables the client built from it.
struct SnapshotBounds {
  std::span<const std::string> classes;
  std::span<const std::string> weapons;
  const sim::DefinitionTables& defs;
};

// Makes every index in the snapshot one that the client's world can take, counting what it
// changed. Ship indexes must be below the snapshot's ship count. A ship record whose class is not
// in the lists and tables is blanked (dead, nothing seen); with no class at all there is no ship to
// place and the ship list is emptied. Lock and turret targets beyond the ships become none, a deck
// state naming a missing carrier or pad becomes free flight, a launch from a missing capital or
// lane ends, capital part lists are cut to the class's parts (and dropped for a class without
// them). Shots, missiles and clouds with a bad owner, or a weapon not in the list or the tables,
// are left out, a missile's bad target becomes none, and events naming a ship that is not there
// are left out.
std::size_t drop_out_of_range_entries(Snapshot& snapshot, const SnapshotBounds& bounds);

// Rebuilds the world's shots, missiles and clouds from the snapshot's lists, then removes the shots
// the snapshot reports ended (ids it never sent are ignored). Records whose weapon is not in the
// list or the world's tables, or whose owner is not a ship of the world, are left out; a homing
// target that is not a ship of the world becomes none.
void apply_snapshot_flights(sim::SimWorld& world, const Snapshot& snapshot, std::span<const std::string> weapons);

}  // namespace hv::net
