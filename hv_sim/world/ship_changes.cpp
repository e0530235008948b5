#include "hv_sim/world/ship_changes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "hv_json/fatal.hpp"
#include "hv_sim/world/damage.hpp"
#include "hv_sim/world/queries.hpp"
#include "hv_sim/world/sight.hpp"

namespace hv::sim {

namespace {

// One loadout choice of a class suffix: an optional "+", then only digits, worth at most 255.
std::optional<uint8_t> parse_choice(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Stop before a long run of digits can overflow.
    if (value > 255) return std::nullopt;
  }
  return static_cast<uint8_t>(value);
}

uint8_t missile_choice(uint32_t code) { return static_cast<uint8_t>(code >> 8); }

}  // namespace

LoadoutChoice loadout_choice_from_code(uint32_t code) {
  return {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code >> 16),
          static_cast<uint8_t>(code >> 24)};
}

uint32_t loadout_code_of(const LoadoutChoice& choice) {
  return uint32_t{choice.primary} | uint32_t{choice.missile} << 8 | uint32_t{choice.shield} << 16 |
         uint32_t{choice.engine} << 24;
}

ShipVariant split_ship_variant(std::string_view class_name) {
  const size_t plus = class_name.find('+');
  if (plus == std::string_view::npos) return {class_name, 0};
  std::string_view rest = class_name.substr(plus + 1);
  uint32_t code = 0;
  size_t found = 0;
  while (true) {
    const size_t dot = rest.find('.');
    if (const auto choice = parse_choice(rest.substr(0, dot))) {
      // A fifth number spoils the suffix; keep counting but not packing.
      if (found < 4) code |= uint32_t{*choice} << (8 * found);
      ++found;
    }
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (found != 4) return {class_name, 0};
  return {class_name.substr(0, plus), code};
}

std::expected<void, std::string> resolve_ship_definition(SimWorld& world, ShipIndex n, uint32_t code) {
  ShipState& ship = ship_at(world, n);
  const ShipVariant old = split_ship_variant(ship.class_name);
  auto key = ship_def_for_class(world.defs, old.base, loadout_choice_from_code(code));
  if (!key) return std::unexpected(std::move(key.error()));
  // The table is a map: filing a new variant leaves references to the others valid. The stock
  // key is the base of a class the table holds, so it is there too.
  const auto found = world.defs.ships.find(*key);
  if (found == world.defs.ships.end()) hv::fatal("no entry found for key");
  const ShipDef& new_def = found->second;
  const ShipDef& old_def = ship_def_of(world, ship);

  if (missile_choice(old.code) != missile_choice(code)) {
    // A full rack stays full with the new missiles; a partly fired one is emptied.
    const uint32_t old_count = old_def.missiles ? old_def.missiles->count : 0;
    ship.missiles_left = ship.missiles_left >= old_count ? std::numeric_limits<uint32_t>::max() : 0;
  }
  ship.missiles_left = new_def.missiles ? std::min(new_def.missiles->count, ship.missiles_left) : 0;

  // A NaN on either side keeps the shield as it was.
  const double shield = new_def.max_shield < ship.shield ? new_def.max_shield : ship.shield;
  if (ship.shield > 0.0) ship.shield_rear = ship.shield_rear * shield / ship.shield;
  ship.shield = shield;
  ship.shield_rear = nan_min(ship.shield_rear, shield);

  ship.class_name = std::move(*key);
  return {};
}

void record_gun_shot(ShipState& ship, size_t i, const WeaponDef& weapon, size_t hardpoints) {
  if (i >= hardpoints || ship.gun_cooldowns_s.size() < hardpoints) {
    hv::fatal(fmt::format("gun shot from hardpoint {} of {} with {} cooldowns", i, hardpoints,
                          ship.gun_cooldowns_s.size()));
  }
  ship.burst_counts.resize(hardpoints, 0);
  const uint32_t shots = ++ship.burst_counts[i];

  double interval = 0.0;
  if (weapon.burst_shots >= 2) {
    interval = weapon.burst_gap_s;
    if (shots >= weapon.burst_shots) {
      // The burst is over: the long pause, and the next burst counts from the start.
      interval = weapon.fire_interval_s;
      ship.burst_counts[i] = 0;
    }
  } else {
    interval = effective_fire_interval(weapon, ship.gun_spin);
  }
  ship.gun_cooldowns_s[i] = interval;

  if (hardpoints >= 2 && ship.alternate_fire) {
    const double hand_over = weapon.burst_shots >= 2 ? weapon.burst_gap_s : interval;
    const size_t next = (i + 1) % hardpoints;
    ship.next_gun = next;
    // Just above 0: no other gun fires in this same step.
    ship.alternate_delay_s = std::numeric_limits<double>::min();
    // An idle next gun waits its share of the cycle, so alternating guns spread their shots evenly.
    if (ship.gun_cooldowns_s[next] <= 0.0) ship.gun_cooldowns_s[next] = hand_over / static_cast<double>(hardpoints);
  }
}

double ship_hit_radius(const SimWorld& world, ShipIndex n) {
  const ShipState& ship = ship_at(world, n);
  return hit_sphere_radius(ship_def_of(world, ship), ship);
}

double cover_density_at_ship(const SimWorld& world, ShipIndex n) {
  return cover_density_at(world, ship_at(world, n).motion.position);
}

bool target_hidden(const SimWorld& world) {
  if (!world.pilot_target || *world.pilot_target >= world.ships.size()) return false;
  const ShipState& target = world.ships[*world.pilot_target];
  return target.alive && line_of_sight_blocked(world, world.ships[0].motion.position, target.motion.position);
}

std::optional<ShipIndex> visible_target(const SimWorld& world) {
  // A chosen target that hides is not swapped for another: the pilot sees none.
  if (target_hidden(world)) return std::nullopt;
  if (const auto target = target_if_visible(world)) return target;
  return nearest_visible_enemy(world);
}

std::optional<uint64_t> targeted_subsystem(const SimWorld& world) {
  const auto target = visible_target(world);
  if (!target || !world.pilot_target_part) return std::nullopt;
  const std::optional<CapitalState>& capital = world.ships[*target].capital;
  const uint64_t part = *world.pilot_target_part;
  if (!capital || part >= capital->part_hp.size() || !(capital->part_hp[part] > 0.0)) return std::nullopt;
  return part;
}

void cycle_target_subsystem(SimWorld& world) {
  const auto target = visible_target(world);
  if (!target) return;
  const std::optional<CapitalState>& capital = world.ships[*target].capital;
  if (!capital) return;
  const std::vector<double>& hp = capital->part_hp;
  // A selected part at the top of the range has nothing after it.
  uint64_t start = 0;
  if (world.pilot_target_part) {
    start = *world.pilot_target_part < hp.size() ? *world.pilot_target_part + 1 : hp.size();
  }
  world.pilot_target_part.reset();
  for (uint64_t k = start; k < hp.size(); ++k) {
    if (hp[k] > 0.0) {
      world.pilot_target_part = k;
      return;
    }
  }
}

void target_next_visible(SimWorld& world) {
  const std::vector<ShipIndex> list = visible_ships_by_distance(world);
  const auto current = visible_target(world);
  world.target_auto_picked = false;
  std::optional<ShipIndex> next;
  if (!list.empty()) {
    next = list.front();
    if (current) {
      const auto at = std::ranges::find(list, *current);
      if (at != list.end() && at + 1 != list.end()) next = *(at + 1);
    }
  }
  set_pilot_target_choice(world, next, "cycle key");
}

}  // namespace hv::sim
