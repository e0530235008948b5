/*
 * Converts the simulation's projectiles and clouds to and from their snapshot forms, checks a
 * received snapshot's indexes against the client's tables, and loads its flights into a SimWorld.
 * The net_*_from_* functions quantise times to milliseconds and turn weapon ids and owners into
 * byte indexes, giving none when one does not fit; the *_from_net_* functions reverse this.
 * drop_out_of_range_entries repairs or removes entries whose class, weapon, ship, deck or lane
 * indexes the bounds do not cover. apply_snapshot_flights then rebuilds the world's projectiles
 * and clouds, filtering again against the world's own ship count and weapon tables.
 */
#include "hv_net/snapshot_apply.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace hv::net {

namespace {

// A cloud that lives this long is a vapour cloud rather than chaff.
constexpr double kVapourMinLifeS = 20.0;
// The wire carries only a cloud's lifetime, so decoding supplies this radius and a sensor time of
// half that lifetime.
constexpr double kVapourRadiusM = 125.0;
constexpr double kVapourSensorShare = 0.5;

// Marks no ship in lock, missile-target and turret-target bytes, so real indexes in those fields
// must stay below it.
constexpr std::uint8_t kNoIndex = 255;

double thousandths(double seconds, double max) {
  // Rounds to whole milliseconds and clamps into 0..max: 1.2345 s gives 1235, -0.5 s gives 0, and
  // 70 s against a max of 65535 gives 65535.
  const double t = std::round(seconds * 1000.0);
  if (!(t > 0.0)) return 0.0;  // also NaN
  return t < max ? t : max;
}

std::array<float, 3> to_f32(const sim::Vec3& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

sim::Vec3 to_f64(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

// The value as an index byte when it fits one.
std::optional<std::uint8_t> index_byte(std::uint64_t value) {
  // An index above 255 has no byte form, so the caller leaves that entry out.
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// The weapon's index in the list: its first byte-for-byte equal entry, when that is below 256.
std::optional<std::uint8_t> weapon_index(const std::string& id, std::span<const std::string> weapons) {
  // A linear search where the first match wins: with the list {a, b, a}, a maps to 0.
  const auto found = std::ranges::find(weapons, id);
  if (found == weapons.end()) return std::nullopt;
  return index_byte(static_cast<std::uint64_t>(found - weapons.begin()));
}

sim::Projectile projectile_from(std::uint32_t shot_id, const std::string& weapon, std::uint8_t owner,
                                const std::array<float, 3>& position, const std::array<float, 3>& velocity,
                                std::uint16_t age_ms) {
  sim::Projectile p;
  p.shot_id = shot_id;
  p.weapon_id = weapon;
  p.owner = owner;
  p.position = to_f64(position);
  p.velocity = to_f64(velocity);
  // Milliseconds back to seconds: 1500 ms gives 1.5 s; the rounding done before sending is not
  // recovered.
  p.age_s = static_cast<double>(age_ms) / 1000.0;
  return p;
}

const sim::ShipDef* class_def(std::uint8_t class_index, const SnapshotBounds& bounds) {
  // Null when the class index is past the class list, or when that class name is missing from the
  // ship definitions.
  if (class_index >= bounds.classes.size()) return nullptr;
  const auto found = bounds.defs.ships.find(bounds.classes[class_index]);
  return found == bounds.defs.ships.end() ? nullptr : &found->second;
}

// Returns how many repairs it made. A capital block on a class without one is dropped and counts
// 1. Lists longer than the part count are cut, while shorter ones stay as they are. Turret targets
// at or past ship_count become 255. Example: 4 parts, 6 turret targets with target 9 among the
// first four, and 5 ships counts 2.
std::size_t check_capital(NetShipState& ship, const sim::ShipDef& def, std::size_t ship_count) {
  if (!ship.capital) return 0;
  if (!def.capital) {
    ship.capital.reset();
    return 1;
  }
  std::size_t changed = 0;
  const std::size_t parts = def.capital->parts.size();
  NetCapitalState& capital = *ship.capital;
  if (capital.part_health.size() > parts) {
    capital.part_health.resize(parts);
    ++changed;
  }
  if (capital.turret_targets.size() > parts) {
    capital.turret_targets.resize(parts);
    ++changed;
  }
  for (std::uint8_t& target : capital.turret_targets) {
    if (target != kNoIndex && target >= ship_count) {
      target = kNoIndex;
      ++changed;
    }
  }
  return changed;
}

// The carrier's deck when the carrier is a ship of the snapshot whose class has one.
const sim::DeckDef* carrier_deck(const Snapshot& snapshot, std::uint8_t carrier, const SnapshotBounds& bounds) {
  // A carrier index past the ship list, an unknown class or a class without a deck all give null.
  if (carrier >= snapshot.ships.size()) return nullptr;
  const sim::ShipDef* def = class_def(snapshot.ships[carrier].class_index, bounds);
  if (!def || !def->capital || !def->capital->deck) return nullptr;
  return &*def->capital->deck;
}

bool deck_ok(const Snapshot& snapshot, const NetDeckState& deck, const SnapshotBounds& bounds) {
  // Free always passes; Approach needs only a carrier that has a deck; Landing and Docked also
  // need a pad below that deck's pad count, so pad 3 on a 3-pad deck fails.
  return std::visit(
      [&](const auto& state) {
        using T = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<T, NetDeckFree>) {
          return true;
        } else if constexpr (std::is_same_v<T, NetDeckApproach>) {
          return carrier_deck(snapshot, state.carrier, bounds) != nullptr;
        } else {
          const sim::DeckDef* deck_def = carrier_deck(snapshot, state.carrier, bounds);
          return deck_def && state.pad < deck_def->pads.size();
        }
      },
      deck);
}

bool launch_ok(const Snapshot& snapshot, const NetLaunching& launch, const SnapshotBounds& bounds) {
  // The capital must be a snapshot ship whose class has a launch section with more lanes than the
  // lane index.
  if (launch.capital >= snapshot.ships.size()) return false;
  const sim::ShipDef* def = class_def(snapshot.ships[launch.capital].class_index, bounds);
  return def && def->capital && def->capital->launch && launch.lane < def->capital->launch->lanes.size();
}

// Whether every ship index of the event is below the ship count.
bool event_ok(const sim::StepEvent& event, std::size_t ship_count) {
  const auto ok = [ship_count](sim::ShipIndex n) { return n < ship_count; };
  return std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, sim::MissileLaunchedEvent>) {
          return ok(e.ship) && ok(e.target);
        } else if constexpr (std::is_same_v<T, sim::DetonationEvent>) {
          return ok(e.owner);
        } else if constexpr (std::is_same_v<T, sim::HitEvent>) {
          return ok(e.victim) && ok(e.attacker);
        } else if constexpr (std::is_same_v<T, sim::KillEvent>) {
          return ok(e.victim) && ok(e.killer);
        } else if constexpr (std::is_same_v<T, sim::DamageEvent>) {
          return ok(e.victim);
        } else {
          // The kinds left for this branch (weapon fired, countermeasure, death) each carry one
          // ship field.
          return ok(e.ship);
        }
      },
      event);
}

// Whether weapon index k names a weapon of the list that the tables hold.
bool weapon_known(std::uint8_t k, std::span<const std::string> weapons, const sim::WeaponDefTable& table) {
  // Both the list and the local weapon tables must know the weapon, so a name the tables lack
  // fails even with a valid index.
  return k < weapons.size() && table.contains(weapons[k]);
}

template <typename T, typename Pred>
std::size_t drop_if(std::vector<T>& list, Pred bad) {
  // Returns the number removed, which callers add to their change count.
  return static_cast<std::size_t>(std::erase_if(list, bad));
}

}  // namespace

std::uint16_t thousandths_u16(double seconds) { return static_cast<std::uint16_t>(thousandths(seconds, 65535.0)); }
// A 0.3 s rewind is 300 ms, which clamps to 255 here.
std::uint8_t thousandths_u8(double seconds) { return static_cast<std::uint8_t>(thousandths(seconds, 255.0)); }

std::optional<NetShot> net_shot_from_projectile(const sim::Projectile& shot, std::span<const std::string> weapons) {
  const auto weapon = weapon_index(shot.weapon_id, weapons);
  const auto owner = index_byte(shot.owner);
  // A shot whose weapon is missing from the list or whose owner is above 255 is not sent.
  if (!weapon || !owner) return std::nullopt;
  return NetShot{.shot_id = shot.shot_id,
                 .weapon = *weapon,
                 .owner = *owner,
                 .position = to_f32(shot.position),
                 .velocity = to_f32(shot.velocity),
                 .age_ms = thousandths_u16(shot.age_s),
                 .rewind_ms = thousandths_u8(shot.rewind_s)};
}

std::optional<NetMissile> net_missile_from_projectile(const sim::Projectile& missile,
                                                      std::span<const std::string> weapons) {
  const auto weapon = weapon_index(missile.weapon_id, weapons);
  const auto owner = index_byte(missile.owner);
  if (!weapon || !owner) return std::nullopt;
  // 255 itself means none on the wire, so only targets below it travel.
  std::uint8_t target = kNoIndex;
  if (missile.homing_target && *missile.homing_target < kNoIndex) {
    target = static_cast<std::uint8_t>(*missile.homing_target);
  }
  return NetMissile{.shot_id = missile.shot_id,
                    .weapon = *weapon,
                    .owner = *owner,
                    .target = target,
                    .position = to_f32(missile.position),
                    .velocity = to_f32(missile.velocity),
                    .age_ms = thousandths_u16(missile.age_s)};
}

std::optional<NetVapour> net_vapour_from_cloud(const sim::VapourCloud& cloud) {
  const auto owner = index_byte(cloud.owner);
  if (!owner) return std::nullopt;
  return NetVapour{.owner = *owner,
                   .position = to_f32(cloud.position),
                   .velocity = to_f32(cloud.velocity),
                   .age_ms = thousandths_u16(cloud.age_s),
                   .sight_ms = thousandths_u16(cloud.sight_s)};
}

std::optional<sim::Projectile> projectile_from_net_shot(const NetShot& shot, std::span<const std::string> weapons) {
  // Only the weapon index is checked here; apply_snapshot_flights checks the owner and the weapon
  // tables.
  if (shot.weapon >= weapons.size()) return std::nullopt;
  sim::Projectile p = projectile_from(shot.shot_id, weapons[shot.weapon], shot.owner, shot.position, shot.velocity,
                                      shot.age_ms);
  p.rewind_s = static_cast<double>(shot.rewind_ms) / 1000.0;
  return p;
}

std::optional<sim::Projectile> projectile_from_net_missile(const NetMissile& missile,
                                                           std::span<const std::string> weapons) {
  if (missile.weapon >= weapons.size()) return std::nullopt;
  sim::Projectile p = projectile_from(missile.shot_id, weapons[missile.weapon], missile.owner, missile.position,
                                      missile.velocity, missile.age_ms);
  // 255 decodes as no homing target; any other byte becomes the target, which the caller
  // range-checks.
  if (missile.target != kNoIndex) p.homing_target = missile.target;
  return p;
}

sim::VapourCloud cloud_from_net_vapour(const NetVapour& vapour) {
  sim::VapourCloud cloud;
  cloud.owner = vapour.owner;
  cloud.position = to_f64(vapour.position);
  cloud.velocity = to_f64(vapour.velocity);
  cloud.age_s = static_cast<double>(vapour.age_ms) / 1000.0;
  cloud.sight_s = static_cast<double>(vapour.sight_ms) / 1000.0;
  // A cloud living at least 20 s gets the vapour radius and sensor time: sight_ms 30000 gives a
  // 125 m radius and a 15 s sensor time. Shorter clouds keep VapourCloud's own values.
  if (cloud.sight_s >= kVapourMinLifeS) {
    cloud.radius_m = kVapourRadiusM;
    cloud.sensor_s = cloud.sight_s * kVapourSensorShare;
  }
  return cloud;
}

// Returns the number of repairs, so 0 means the snapshot passed unchanged. With no classes known,
// every ship is removed, counted one per ship.
std::size_t drop_out_of_range_entries(Snapshot& snapshot, const SnapshotBounds& bounds) {
  std::size_t changed = 0;
  if (bounds.classes.empty() && !snapshot.ships.empty()) {
    changed += snapshot.ships.size();
    snapshot.ships.clear();
  }
  // Classes first: the deck and launch checks below read the carrier's class.
  for (NetShipState& ship : snapshot.ships) {
    // An unknown class blanks the ship instead of removing it, so the snapshot's other ship
    // indexes keep pointing at the same slots.
    if (!class_def(ship.class_index, bounds)) {
      ship = NetShipState{};
      ++changed;
    }
  }
  // Taken after the class pass, which never changes the count; it bounds every ship index checked
  // below.
  const std::size_t ship_count = snapshot.ships.size();
  for (NetShipState& ship : snapshot.ships) {
    const sim::ShipDef* def = class_def(ship.class_index, bounds);
    if (!def) continue;  // blanked, and class 0 is itself unknown
    if (ship.lock_target != kNoIndex && ship.lock_target >= ship_count) {
      ship.lock_target = kNoIndex;
      ++changed;
    }
    changed += check_capital(ship, *def, ship_count);
    if (!deck_ok(snapshot, ship.deck, bounds)) {
      ship.deck = NetDeckFree{};
      ++changed;
    }
    if (ship.launch && !launch_ok(snapshot, *ship.launch, bounds)) {
      ship.launch.reset();
      ++changed;
    }
  }

  // Shots and missiles with an unknown weapon or an owner that is not a ship are dropped; a
  // missile with an out-of-range target stays and gets target 255.
  const auto bad_weapon = [&](std::uint8_t k) { return !weapon_known(k, bounds.weapons, bounds.defs.weapons); };
  changed += drop_if(snapshot.shots, [&](const NetShot& s) { return bad_weapon(s.weapon) || s.owner >= ship_count; });
  changed +=
      drop_if(snapshot.missiles, [&](const NetMissile& m) { return bad_weapon(m.weapon) || m.owner >= ship_count; });
  for (NetMissile& missile : snapshot.missiles) {
    if (missile.target != kNoIndex && missile.target >= ship_count) {
      missile.target = kNoIndex;
      ++changed;
    }
  }
  changed += drop_if(snapshot.vapours, [&](const NetVapour& v) { return v.owner >= ship_count; });
  // An event is dropped whole when any of its ship indexes is out of range.
  changed += drop_if(snapshot.events, [&](const sim::StepEvent& e) { return !event_ok(e, ship_count); });
  return changed;
}

void apply_snapshot_flights(sim::SimWorld& world, const Snapshot& snapshot, std::span<const std::string> weapons) {
  // The bound is the world's own ship count rather than the snapshot's, so entries are filtered
  // again even after drop_out_of_range_entries.
  const std::size_t ships = world.ships.size();
  // Projectiles and clouds are replaced wholesale on each snapshot, not merged.
  world.projectiles.clear();
  world.projectiles.reserve(snapshot.shots.size() + snapshot.missiles.size());
  // The step looks every shot's weapon up: one the tables lack must not reach the world.
  for (const NetShot& shot : snapshot.shots) {
    if (!weapon_known(shot.weapon, weapons, world.defs.weapons)) continue;
    auto p = projectile_from_net_shot(shot, weapons);
    if (p && p->owner < ships) world.projectiles.push_back(std::move(*p));
  }
  for (const NetMissile& missile : snapshot.missiles) {
    if (!weapon_known(missile.weapon, weapons, world.defs.weapons)) continue;
    auto p = projectile_from_net_missile(missile, weapons);
    if (!p || p->owner >= ships) continue;
    // A target past the world's ships clears homing but keeps the missile.
    if (p->homing_target && *p->homing_target >= ships) p->homing_target.reset();
    world.projectiles.push_back(std::move(*p));
  }

  world.vapour_clouds.clear();
  for (const NetVapour& vapour : snapshot.vapours) {
    if (vapour.owner < ships) world.vapour_clouds.push_back(cloud_from_net_vapour(vapour));
  }

  if (snapshot.ended_shots.empty()) return;
  // Sorted once, so a long list of ended ids costs n log n rather than one scan per shot.
  std::vector<std::uint32_t> ended = snapshot.ended_shots;
  std::ranges::sort(ended);
  // Runs after the rebuild, so a shot listed both in flight and as ended does not stay: ended {7,
  // 3} sorts to {3, 7} and removes shots 3 and 7.
  std::erase_if(world.projectiles,
                [&](const sim::Projectile& p) { return std::ranges::binary_search(ended, p.shot_id); });
}

}  // namespace hv::net
