#include "hv_sim/world/damage.hpp"

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "hv_json/fatal.hpp"
#include "hv_sim/world/capital_state.hpp"
#include "hv_sim/world/collision_geometry.hpp"
#include "hv_sim/world/flight.hpp"

namespace hv::sim {

namespace {

constexpr std::array<float, 3> kNoOffset{0.0f, 0.0f, 0.0f};

ShipState& ship_at(std::span<ShipState> ships, ShipIndex index, std::string_view role) {
  if (index >= ships.size()) hv::fatal(fmt::format("{} {} is not a ship of the world", role, index));
  return ships[index];
}

Vec3 to_vec3(const std::array<float, 3>& v) {
  return {static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])};
}

// The carrier of a ship that is landing or docked; a ship approaching a deck is still in free flight.
std::optional<ShipIndex> landed_carrier(const DeckState& deck) {
  if (const auto* landing = std::get_if<DeckLanding>(&deck)) return landing->carrier;
  if (const auto* docked = std::get_if<DeckDocked>(&deck)) return docked->carrier;
  return std::nullopt;
}

// The unit direction of the shot, or zero when the line has no usable length: a zero direction
// strikes no part and reaches only deck ships whose sphere holds `from`.
Vec3 shot_direction(const HitLine& line) {
  return vnormalize_or(vsub(line.to, line.from), Vec3{0.0, 0.0, 0.0});
}

double facing_sum(const CapitalState& state) {
  return state.facing_shield[0] + state.facing_shield[1] + state.facing_shield[2] + state.facing_shield[3];
}

Vec3 part_centre(const ShipState& capital, const PartDef& part) {
  return vadd(capital.motion.position, quat_rotate(capital.motion.orientation, part.offset_m));
}

// The ship landing or docked on capital `victim` that the shot line reaches first, when the facing
// the hit came in on has no shield left to stop it.
std::optional<ShipIndex> deck_ship_under_line(const SimWorld& world, ShipIndex victim, const ShipDef& def,
                                              const Vec3& offset, const HitLine& line) {
  const ShipState& capital = world.ships[victim];
  const size_t count = world.ships.size();
  bool any_landed = false;
  for (size_t i = 0; i < count && !any_landed; ++i) {
    any_landed = world.ships[i].alive && landed_carrier(world.ships[i].deck) == victim;
  }
  if (!any_landed) return std::nullopt;
  if (capital.capital->facing_shield[facing_index(capital.motion.orientation, offset)] > 0.0) return std::nullopt;

  // Long enough to pass through the whole capital from where the shot was.
  const Vec3 u = shot_direction(line);
  const double length = vlength(vsub(capital.motion.position, line.from)) + hit_sphere_radius(def, capital);
  const Vec3 end = vadd(line.from, vscale(u, length));

  std::optional<ShipIndex> best;
  double best_t = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const ShipState& ship = world.ships[i];
    if (!ship.alive || landed_carrier(ship.deck) != victim) continue;
    const double r = hit_sphere_radius(ship_def_of(world, ship), ship);
    const SegmentHit entry = sphere_sweep_test(line.from, end, ship.motion.position, r);
    if (entry.hit && (!best || total_less(entry.t, best_t))) {
      best = i;
      best_t = entry.t;
    }
  }
  return best;
}

// A landed ship sheltered by its carrier: the carrier's facing toward the shooter takes the shield
// share of the hit and the landed ship nothing. False when that facing is down (or the carrier has
// no facings), and the hit goes on to the landed ship.
bool carrier_shelter(SimWorld& world, ShipIndex carrier_index, double m, ShipIndex attacker, const HitLine& line,
                     std::vector<StepEvent>& events) {
  if (carrier_index >= world.ships.size()) return false;
  ShipState& carrier = world.ships[carrier_index];
  if (!ship_def_of(world, carrier).capital || !carrier.capital) return false;
  CapitalState& state = *carrier.capital;
  const size_t f = facing_index(carrier.motion.orientation, vsub(line.from, carrier.motion.position));
  if (!(state.facing_shield[f] > 0.0)) return false;

  // Whatever the facing cannot hold is spent against the deck structure.
  const double absorbed = nan_min(state.facing_shield[f], m);
  state.facing_shield[f] -= absorbed;
  state.facing_wait_s[f] = 0.0;
  carrier.shield = facing_sum(state);
  carrier.since_damage_s = 0.0;
  events.push_back(HitEvent{false, kNoOffset, carrier_index, attacker, absorbed, 0.0});
  return true;
}

// The first live part the shot's ray passes through, nearest to `from` first; the ray runs on
// without end, so a shot that reached the hull finds the part it was aimed at.
std::optional<size_t> struck_part(const ShipState& capital, const CapitalDef& def, const HitLine& line) {
  const CapitalState& state = *capital.capital;
  const Vec3 u = shot_direction(line);
  std::optional<size_t> best;
  double best_w = 0.0;
  for (size_t i = 0; i < def.parts.size(); ++i) {
    if (!(i < state.part_hp.size() && state.part_hp[i] > 0.0)) continue;
    const PartDef& part = def.parts[i];
    const Vec3 centre = part_centre(capital, part);
    const double w = vdot(vsub(centre, line.from), u);
    if (!(w > 0.0)) continue;
    const Vec3 closest = vadd(line.from, vscale(u, w));
    if (!(vlength(vsub(centre, closest)) <= part.radius_m)) continue;
    if (!best || total_less(w, best_w)) {
      best = i;
      best_w = w;
    }
  }
  return best;
}

// A part broke: its burst hits every other ship near it, friend, foe and attacker alike, and the
// last fuel tank a deck can lose breaks the capital's back (its kill follows from the hit).
void on_part_destroyed(SimWorld& world, ShipIndex capital_index, size_t part_index, ShipIndex attacker,
                       std::vector<StepEvent>& events) {
  const CapitalDef& def = *ship_def_of(world, world.ships[capital_index]).capital;
  if (part_index >= def.parts.size()) {
    hv::fatal(fmt::format("capital part {} is not a part of ship {}", part_index, capital_index));
  }
  const PartDef& part = def.parts[part_index];

  if (part.burst_damage > 0.0) {
    const Vec3 centre = part_centre(world.ships[capital_index], part);
    const size_t count = world.ships.size();
    for (size_t i = 0; i < count; ++i) {
      if (i == capital_index || !world.ships[i].alive) continue;
      if (vlength(vsub(world.ships[i].motion.position, centre)) - part.radius_m <= part.burst_radius_m) {
        apply_direct_damage(world.ships, i, part.burst_damage, attacker, events);
      }
    }
  }

  ShipState& capital = world.ships[capital_index];
  if (capital.capital && part.kind == PartKind::tank && def.deck) {
    uint32_t lost = 0;
    for (size_t i = 0; i < def.parts.size(); ++i) {
      if (def.parts[i].kind != PartKind::tank) continue;
      if (!(i < capital.capital->part_hp.size() && capital.capital->part_hp[i] > 0.0)) ++lost;
    }
    if (lost >= def.deck->tanks_to_break) capital.hull = 0.0;
  }
}

// Shields and hull of an ordinary ship: the half of the shield on the side the hit came from takes
// the shield share; what it cannot hold reaches the hull in proportion.
void damage_ordinary_ship(ShipState& ship, double d, double m, double hull_multiplier, const Vec3& offset,
                          double& absorbed, double& hull_damage) {
  const bool front = vdot(offset, ship_forward_vector(ship.motion)) >= 0.0;
  ship.since_damage_s = 0.0;
  const double available = front ? nan_max(ship.shield - ship.shield_rear, 0.0) : ship.shield_rear;
  if (available < m) {
    absorbed = available;
    hull_damage = (m > 0.0 ? 1.0 - available / m : 1.0) * d * hull_multiplier;
  } else {
    absorbed = m;
    hull_damage = 0.0;
  }
  ship.shield -= absorbed;
  if (!front) ship.shield_rear -= absorbed;
  ship.hull = nan_max(ship.hull - hull_damage, 0.0);
}

// Shields, parts and hull of a capital: the facing the hit came in on takes the shield share; what
// gets past it lands on the part the shot line meets, of which a share reaches the hull, or on the
// hull outright. Returns the part the hit destroyed, if any.
std::optional<size_t> damage_capital(ShipState& ship, const CapitalDef& def, double d, double m,
                                     double hull_multiplier, const Vec3& offset, const HitLine& line,
                                     double& absorbed, double& hull_damage) {
  CapitalState& state = *ship.capital;
  const size_t f = facing_index(ship.motion.orientation, offset);
  const std::optional<size_t> part = struck_part(ship, def, line);
  std::optional<size_t> destroyed;

  double available = 0.0;
  if (!capital_facing_powered(state, def, f)) {
    state.facing_shield[f] = 0.0;
  } else {
    available = state.facing_shield[f];
  }

  hull_damage = 0.0;
  if (m <= available) {
    state.facing_shield[f] -= m;
    state.facing_wait_s[f] = 0.0;
    absorbed = m;
  } else {
    absorbed = available;
    state.facing_shield[f] = 0.0;
    state.facing_wait_s[f] = 0.0;
    const double base = d * (m > 0.0 ? 1.0 - available / m : 1.0);
    if (base > 0.0) {
      hull_damage = base * hull_multiplier;
      if (part) {
        double& hp = state.part_hp[*part];
        hp = nan_max(hp - hull_damage, 0.0);
        hull_damage *= def.part_hull_share;
        // The struck part stood before this hit (struck_part only picks standing parts).
        if (hp <= 0.0) {
          hull_damage += def.parts[*part].loss_hull_damage;
          destroyed = part;
        }
      }
    }
  }
  ship.shield = facing_sum(state);
  ship.since_damage_s = 0.0;
  ship.hull = nan_max(ship.hull - hull_damage, 0.0);
  return destroyed;
}

// The hit itself. `may_redirect` is cleared for the hit a capital passes on to a ship on its deck:
// two carriers landed on each other would otherwise hand one hit back and forth for ever.
void hit_ship(SimWorld& world, const HitDamage& hit, ShipIndex attacker, ShipIndex victim,
              const std::array<float, 3>& hit_offset, const HitLine& line, std::vector<StepEvent>& events,
              bool may_redirect) {
  ShipState& target = ship_at(world.ships, victim, "hit victim");

  // The attacker is remembered even when the hit is refused, so that a protected ship still knows
  // who shot at it.
  if (attacker < world.ships.size() && attacker != victim) {
    target.has_last_attacker = true;
    target.last_attacker = attacker;
    target.last_hit_time_s = world.time_s;
    target.last_attacker_life = world.ships[attacker].lives_used;
  }

  if (target.untargetable || target.in_safe_zone || target.protection_s > 0.0 || target.launch) {
    events.push_back(HitEvent{hit.guided, hit_offset, victim, attacker, 0.0, 0.0});
    return;
  }

  const ShipDef& def = ship_def_of(world, target);
  const double d = def.capital ? hit.damage * hit.capital_multiplier : hit.damage;
  const double m = d * hit.shield_multiplier;
  const Vec3 offset = to_vec3(hit_offset);

  if (may_redirect && target.capital && def.capital && def.capital->deck) {
    if (const std::optional<ShipIndex> landed = deck_ship_under_line(world, victim, def, offset, line)) {
      hit_ship(world, hit, attacker, *landed, hit_offset, line, events, false);
      return;
    }
  }

  if (const std::optional<ShipIndex> carrier = landed_carrier(target.deck)) {
    if (carrier_shelter(world, *carrier, m, attacker, line, events)) return;
  }

  // carrier_shelter may have pushed events but never grows the ship list: `target` still holds.
  double absorbed = 0.0;
  double hull_damage = 0.0;
  std::optional<size_t> destroyed;
  if (def.capital && target.capital) {
    destroyed = damage_capital(target, *def.capital, d, m, hit.hull_multiplier, offset, line, absorbed, hull_damage);
  } else {
    damage_ordinary_ship(target, d, m, hit.hull_multiplier, offset, absorbed, hull_damage);
  }
  events.push_back(HitEvent{hit.guided, hit_offset, victim, attacker, absorbed, hull_damage});

  if (destroyed) on_part_destroyed(world, victim, *destroyed, attacker, events);

  ShipState& after = world.ships[victim];
  if (after.hull <= 0.0) {
    after.alive = false;
    events.push_back(KillEvent{victim, attacker, {}});
  }
}

}  // namespace

void apply_hit_damage(SimWorld& world, const HitDamage& hit, ShipIndex attacker, ShipIndex victim,
                      const std::array<float, 3>& hit_offset, const HitLine& line, std::vector<StepEvent>& events) {
  hit_ship(world, hit, attacker, victim, hit_offset, line, events, true);
}

void apply_direct_damage(std::span<ShipState> ships, ShipIndex target, double amount, ShipIndex attacker,
                         std::vector<StepEvent>& events) {
  ShipState& ship = ship_at(ships, target, "damage target");
  // NaN damage is no damage: it would otherwise wipe the hull through the NaN-ignoring maximum.
  if (!(amount > 0.0) || !ship.alive) return;
  const double absorbed = nan_min(ship.shield, amount);
  ship.shield -= absorbed;
  const double hull_damage = amount - absorbed;
  ship.hull = nan_max(ship.hull - hull_damage, 0.0);
  ship.since_damage_s = 0.0;
  events.push_back(HitEvent{false, kNoOffset, target, attacker, absorbed, hull_damage});
  if (ship.hull <= 0.0) {
    ship.alive = false;
    events.push_back(KillEvent{target, attacker, {}});
  }
}

size_t facing_index(const Quat& orientation, const Vec3& offset) {
  const Vec3 local = quat_rotate(quat_conjugate(orientation), offset);
  const double x = local[0];
  const double z = local[2];
  if (std::fabs(z) > std::fabs(x)) return z > 0.0 ? 1 : 0;  // aft : front
  return x > 0.0 ? 3 : 2;                                    // starboard : port
}

double hit_sphere_radius(const ShipDef& def, const ShipState& ship) {
  if (def.shield_radius_m && ship.shield > 0.0) return *def.shield_radius_m;
  return def.hit_radius_m;
}

std::optional<ShipIndex> credited_killer(const SimWorld& world, ShipIndex victim) {
  if (victim >= world.ships.size()) return std::nullopt;
  const ShipState& ship = world.ships[victim];
  if (!ship.has_last_attacker) return std::nullopt;
  const ShipIndex killer = ship.last_attacker;
  if (killer == victim || killer >= world.ships.size()) return std::nullopt;
  if (!(world.time_s - ship.last_hit_time_s <= kKillCreditWindowS)) return std::nullopt;
  if (world.ships[killer].lives_used != ship.last_attacker_life) return std::nullopt;
  return killer;
}

}  // namespace hv::sim
