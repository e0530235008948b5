// Snapshots from a buggy or hostile server applied to a client's world. Whatever decodes must come
// out of the index checks with every index inside the world (a second check finds nothing left),
// rebuild the world's shots and clouds, pass through the snapshot setters and the predicted gun
// fire, and leave a world that the step can advance: none of it may stop the client.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "hv_net/server_messages.hpp"
#include "hv_net/snapshot_apply.hpp"
#include "hv_sim/world/client_upkeep.hpp"
#include "hv_sim/world/step.hpp"

namespace {

using namespace hv;

const std::vector<std::string> kClasses = {"fighter", "carrier", "unknown"};
const std::vector<std::string> kWeapons = {"cannon", "seeker"};

// A fighter with two cannons and a seeker rack, and a carrier with a deck of two pads, one launch
// lane and four parts; the client's world holds three ships.
sim::SimWorld client_world() {
  sim::SimWorld world;
  sim::WeaponDef cannon;
  cannon.id = "cannon";
  cannon.projectile_speed = 500.0;
  cannon.lifetime_s = 2.0;
  cannon.fire_interval_s = 0.2;
  cannon.energy_per_shot = 5.0;
  sim::WeaponDef seeker;
  seeker.id = "seeker";
  seeker.projectile_speed = 200.0;
  seeker.lifetime_s = 5.0;
  seeker.guidance.emplace();
  seeker.guidance->lock_time_s = 1.5;
  seeker.guidance->turn_rate_dps = 90.0;
  world.defs.weapons = {{"cannon", cannon}, {"seeker", seeker}};

  sim::ShipDef fighter;
  fighter.id = "fighter";
  fighter.max_speed = 100.0;
  fighter.acceleration = 50.0;
  fighter.max_hull = 100.0;
  fighter.hit_radius_m = 5.0;
  fighter.hardpoints = {{"cannon", {-1.0, 0.0, 0.0}}, {"cannon", {1.0, 0.0, 0.0}}};
  fighter.missiles = sim::MissileRack{"seeker", 4, {}};
  sim::ShipDef carrier = fighter;
  carrier.id = "carrier";
  carrier.capital.emplace();
  carrier.capital->parts.resize(4);
  carrier.capital->deck.emplace();
  carrier.capital->deck->pads.resize(2);
  carrier.capital->launch.emplace();
  carrier.capital->launch->lanes.resize(1);
  world.defs.ships = {{"fighter", fighter}, {"carrier", carrier}};

  for (const char* name : {"fighter", "fighter", "fighter"}) {
    sim::ShipState ship;
    ship.class_name = name;
    ship.alive = true;
    ship.hull = 100.0;
    ship.gun_cooldowns_s = {0.0, 0.0};
    world.ships.push_back(ship);
  }
  return world;
}

bool in_range(std::uint8_t index, std::size_t count) { return index == 255 || index < count; }

// Every index left in the snapshot names something the client has.
void require_checked(const net::Snapshot& s) {
  const std::size_t ships = s.ships.size();
  for (const net::NetShipState& ship : s.ships) {
    if (ship.class_index >= kClasses.size() || !in_range(ship.lock_target, ships)) std::abort();
    if (ship.capital) {
      for (const std::uint8_t t : ship.capital->turret_targets) {
        if (!in_range(t, ships)) std::abort();
      }
    }
    if (ship.launch && ship.launch->capital >= ships) std::abort();
  }
  for (const net::NetShot& shot : s.shots) {
    if (shot.weapon >= kWeapons.size() || shot.owner >= ships) std::abort();
  }
  for (const net::NetMissile& missile : s.missiles) {
    if (missile.weapon >= kWeapons.size() || missile.owner >= ships || !in_range(missile.target, ships)) std::abort();
  }
  for (const net::NetVapour& vapour : s.vapours) {
    if (vapour.owner >= ships) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto message = net::decode_server_message(std::span<const std::uint8_t>(data, size));
  if (!message) return 0;
  auto* snapshot = std::get_if<net::Snapshot>(&*message);
  if (!snapshot) return 0;

  static const sim::SimWorld kFresh = client_world();
  sim::SimWorld world = kFresh;
  const net::SnapshotBounds bounds{kClasses, kWeapons, world.defs};
  net::drop_out_of_range_entries(*snapshot, bounds);
  require_checked(*snapshot);
  if (net::drop_out_of_range_entries(*snapshot, bounds) != 0) std::abort();

  net::apply_snapshot_flights(world, *snapshot, kWeapons);
  for (const sim::Projectile& p : world.projectiles) {
    if (p.owner >= world.ships.size() || !world.defs.weapons.contains(p.weapon_id)) std::abort();
    if (p.homing_target && *p.homing_target >= world.ships.size()) std::abort();
  }
  for (const sim::VapourCloud& cloud : world.vapour_clouds) {
    if (cloud.owner >= world.ships.size()) std::abort();
  }
  for (sim::ShipIndex n = 0; n < snapshot->ships.size(); ++n) {
    const net::NetShipState& ship = snapshot->ships[n];
    // Indexes beyond the client's own ship list are the setters' to pass over.
    sim::set_gun_readiness(world, n, ship.guns_ready / 255.0);
    sim::set_capacitor_fraction(world, n, ship.capacitor / 255.0);
    sim::set_lock_from_sample(world, n, ship.lock_target != 255, ship.lock_target, ship.lock_progress / 255.0);
    if (n < world.ships.size() && ship.motion) world.ships[n].motion = ship.motion->motion;
  }
  const auto shots = sim::predict_gun_fire(world, 0, true, 1.0 / 60.0);
  if (shots.size() > 2) std::abort();

  const sim::ControlInput inputs[3] = {};
  sim::step_world(world, 1.0 / 60.0, inputs);
  return 0;
}
