#include "hv_sim/defs/tables.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "hv_json/control_chars.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/notice.hpp"

namespace hv::sim {

namespace {

// A fighter's rack of guided missiles, and a missile part on a fighter, hold at most this many:
// more would let one fighter clear the sky before anyone could answer.
constexpr uint32_t kFighterGuidedMax = 4;
// The arming screen offers at most this many parts per slot (a choice travels as four 4-bit
// numbers).
constexpr size_t kMaxSlotParts = 16;
// One ion shot puts all its bolts in flight in the same step; a bound keeps a single definition
// from flooding the projectile list (and every snapshot) with millions of them.
constexpr uint32_t kIonBurstMax = 32;

// Weapons the game shipped under other ids before their looks, labels and icons were keyed to
// them. Ships, parts and mods saved before the rename still name the old ids.
constexpr std::pair<std::string_view, std::string_view> kRenamedWeapons[] = {
    {"frigate_battery", "laser_burst"},   {"heavy_laser", "laser_piercer"},
    {"ion_blaster", "ion_cannon"},        {"plasma_bomb", "bomb"},
    {"pulse_laser", "laser_cannon"},      {"rotary_cannon", "gatling"},
    {"seeker_missile", "concussion_missile"}, {"smoke_canister", "vapour_cloud"},
    {"swarm_missile", "dart_missile"},
};

// The row of `old_id` (its old and its present id), null for an id that was never renamed.
const std::pair<std::string_view, std::string_view>* renamed_weapon(std::string_view old_id) {
  const auto row = std::ranges::find(kRenamedWeapons, old_id, &std::pair<std::string_view, std::string_view>::first);
  return row == std::end(kRenamedWeapons) ? nullptr : row;
}

bool is_slot_name(std::string_view name) {
  return std::any_of(kLoadoutSlots.begin(), kLoadoutSlots.end(),
                     [&](LoadoutSlot s) { return loadout_slot_name(s) == name; });
}

const WeaponDef* find_weapon(const DefinitionTables& t, std::string_view id) {
  const auto it = t.weapons.find(id);
  return it == t.weapons.end() ? nullptr : &it->second;
}

// "+{p}.{m}.{s}.{e}", the part of a variant's key after the class name: at most four numbers of
// three digits and their four separators.
class VariantSuffix {
 public:
  explicit VariantSuffix(LoadoutChoice choice) {
    const uint8_t numbers[] = {choice.primary, choice.missile, choice.shield, choice.engine};
    char sep = '+';
    for (uint8_t n : numbers) {
      text_[size_++] = sep;
      const fmt::format_int digits(static_cast<unsigned>(n));
      for (char c : std::string_view(digits.data(), digits.size())) text_[size_++] = c;
      sep = '.';
    }
  }
  std::string_view view() const { return {text_.data(), size_}; }

 private:
  std::array<char, 16> text_{};
  size_t size_ = 0;
};

std::string variant_key(std::string_view class_name, LoadoutChoice choice) {
  const VariantSuffix suffix(choice);
  std::string key;
  key.reserve(class_name.size() + suffix.view().size());
  key.append(class_name).append(suffix.view());
  return key;
}

// A capital's turrets and ion cannons fire on their own in the step, which has no way to refuse a
// weapon it cannot find or a hit chance it cannot bound: the catalog refuses them instead, so no
// definition, a mod's included, can stop a running match.
std::expected<void, std::string> check_capital_weapons(const std::string& entry, const ShipDef& ship,
                                                       const DefinitionTables& t) {
  const CapitalDef& capital = *ship.capital;
  if (const auto& turret = capital.turret) {
    if (!find_weapon(t, turret->weapon)) {
      return std::unexpected(
          fmt::format("{}: ship '{}' turret uses unknown weapon '{}'", entry, ship.id, turret->weapon));
    }
    // Written so that a NaN bound is refused too.
    if (!(turret->hit_min <= turret->hit_max)) {
      return std::unexpected(fmt::format("{}: ship '{}': turret hit_min must be at most hit_max", entry, ship.id));
    }
  }
  if (const auto& ion = capital.ion) {
    if (!find_weapon(t, ion->weapon)) {
      return std::unexpected(fmt::format("{}: ship '{}' ion uses unknown weapon '{}'", entry, ship.id, ion->weapon));
    }
    if (ion->burst > kIonBurstMax) {
      return std::unexpected(
          fmt::format("{}: ship '{}': ion burst is at most {} shots", entry, ship.id, kIonBurstMax));
    }
  }
  return {};
}

// A variant's key as its two pieces, so that the ship table is searched for it without joining
// them into a new string: a pilot's loadout is resolved every step, and must not allocate.
struct VariantKey {
  std::string_view class_name;
  std::string_view suffix;

  // Orders `key` against class_name + suffix, byte-wise as std::string orders itself.
  static int compare(std::string_view key, const VariantKey& v) {
    const size_t n = std::min(key.size(), v.class_name.size());
    if (const int c = key.substr(0, n).compare(v.class_name.substr(0, n)); c != 0) return c;
    if (key.size() < v.class_name.size()) return -1;
    return key.substr(v.class_name.size()).compare(v.suffix);
  }
  friend bool operator<(const std::string& key, const VariantKey& v) { return compare(key, v) < 0; }
  friend bool operator<(const VariantKey& v, const std::string& key) { return compare(key, v) > 0; }
};

std::expected<void, std::string> check_ship(const std::string& entry, const ShipDef& ship, const DefinitionTables& t,
                                            bool eject_rule) {
  const bool fighter = ship.ship_class == ShipClass::fighter;
  // A fighter pilot bails out when the ship dies; the pod is part of how a fighter plays.
  if (eject_rule && fighter && !ship.eject) {
    return std::unexpected(fmt::format(
        "{}: ship '{}': field 'eject' is required on a fighter-class ship (the pilot's pod on death; see "
        "data/ships/fighter.json)",
        entry, ship.id));
  }
  for (const HardpointDef& h : ship.hardpoints) {
    if (!find_weapon(t, h.weapon)) {
      return std::unexpected(
          fmt::format("{}: ship '{}' hardpoint uses unknown weapon '{}'", entry, ship.id, h.weapon));
    }
  }
  if (ship.capital) {
    if (auto ok = check_capital_weapons(entry, ship, t); !ok) return ok;
  }
  if (const auto& rack = ship.missiles) {
    const WeaponDef* w = find_weapon(t, rack->weapon);
    if (!w || !(is_rack_weapon(*w) || is_cloud_weapon(*w))) {
      return std::unexpected(fmt::format("{}: ship '{}' missiles use '{}', which is not a missile, bomb or cloud weapon",
                                         entry, ship.id, rack->weapon));
    }
    if (fighter && is_guided(*w) && rack->count > kFighterGuidedMax) {
      return std::unexpected(fmt::format("{}: ship '{}': missiles count is at most {} guided missiles on a fighter",
                                         entry, ship.id, kFighterGuidedMax));
    }
  }
  return {};
}

std::expected<void, std::string> check_part_weapons(const DefinitionTables& t) {
  for (const auto& [id, part] : t.parts) {
    if (!part.weapon) continue;
    const WeaponDef* w = find_weapon(t, *part.weapon);
    if (!w) return std::unexpected(fmt::format("part '{}' uses unknown weapon '{}'", part.id, *part.weapon));
    const bool missile_part = part.slot == LoadoutSlot::missile;
    // Rack weapons go in the rack; a cloud weapon goes in the rack too, never on a gun.
    const bool suits = missile_part ? (is_rack_weapon(*w) || is_cloud_weapon(*w))
                                    : (!is_rack_weapon(*w) && !is_cloud_weapon(*w));
    if (!suits) {
      return std::unexpected(fmt::format("part '{}': a {} part needs {} weapon, and '{}' is not one", part.id,
                                         loadout_slot_name(part.slot), missile_part ? "a rack" : "an unguided",
                                         *part.weapon));
    }
  }
  return {};
}

// Why a stock part that names a renamed weapon no longer matches its ship, when that is the cause:
// the ship flies a weapon that a mod still files under the old id, a weapon of its own, while the
// part names the new id. Empty otherwise.
std::string renamed_weapon_cause(const DefinitionTables& t, const LoadoutPart& part, const ShipDef& ship) {
  if (!part.weapon) return {};
  const std::string* flown = nullptr;
  if (part.slot == LoadoutSlot::primary && !ship.hardpoints.empty()) flown = &ship.hardpoints.front().weapon;
  if (part.slot == LoadoutSlot::missile && ship.missiles) flown = &ship.missiles->weapon;
  if (!flown) return {};
  const auto* row = renamed_weapon(*flown);
  if (!row || row->second != *part.weapon || !find_weapon(t, row->first)) return {};
  return fmt::format(": the ship flies weapon '{}', the old id of '{}', which the part now names; a weapon still "
                     "filed under an old id is a weapon of its own, not the game's '{}'",
                     row->first, row->second, row->second);
}

std::expected<void, std::string> check_ship_slots(const DefinitionTables& t, const ShipDef& ship) {
  for (const auto& [slot_name, list] : ship.slots) {
    if (!is_slot_name(slot_name)) return std::unexpected(fmt::format("ship '{}': unknown slot '{}'", ship.id, slot_name));
    if (list.empty() || list.size() > kMaxSlotParts) {
      return std::unexpected(fmt::format("ship '{}': slot '{}' needs 1 to 16 parts", ship.id, slot_name));
    }
    if (slot_name == "missile" && !ship.missiles) {
      return std::unexpected(fmt::format("ship '{}': has a missile slot but no missile rack", ship.id));
    }
    for (size_t k = 0; k < list.size(); ++k) {
      const std::string& part_id = list[k];
      const auto found = t.parts.find(part_id);
      if (found == t.parts.end()) {
        return std::unexpected(fmt::format("ship '{}': slot '{}' lists unknown part '{}'", ship.id, slot_name, part_id));
      }
      const LoadoutPart& part = found->second;
      if (loadout_slot_name(part.slot) != slot_name) {
        return std::unexpected(fmt::format("ship '{}': part '{}' is a {} part, not {}", ship.id, part_id,
                                           loadout_slot_name(part.slot), slot_name));
      }
      if (part.weapon && ship.ship_class == ShipClass::fighter && part.count && *part.count > kFighterGuidedMax) {
        if (const WeaponDef* w = find_weapon(t, *part.weapon); w && is_guided(*w)) {
          return std::unexpected(fmt::format("ship '{}': part '{}' carries more than {} guided missiles, the most a fighter may",
                                             ship.id, part_id, kFighterGuidedMax));
        }
      }
      if (std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(k), part_id) !=
          list.begin() + static_cast<std::ptrdiff_t>(k)) {
        return std::unexpected(fmt::format("ship '{}': slot '{}' lists '{}' twice", ship.id, slot_name, part_id));
      }
      // Every part a ship offers must fit it, so that no choice a pilot can make breaks the ship.
      ShipDef copy = ship;
      if (auto applied = apply_part_to_ship(part, copy, ship); !applied) return applied;
      // The first part of a slot is the stock part: choosing it must leave the ship as it is.
      if (k == 0 && !(copy == ship)) {
        return std::unexpected(fmt::format(
            "ship '{}': default {} part '{}' changes the ship{}; the first part of a slot must match the base ship",
            ship.id, slot_name, part_id, renamed_weapon_cause(t, part, ship)));
      }
    }
  }
  return {};
}

// The dps figures of one definition: only the first gun's weapon is looked at, and every gun
// counts as carrying it.
std::pair<double, double> gun_dps(const DefinitionTables& t, const ShipDef& ship) {
  if (ship.hardpoints.empty()) return {0.0, 0.0};
  const WeaponDef* w = find_weapon(t, ship.hardpoints.front().weapon);
  if (!w) return {0.0, 0.0};
  const double rate = w->burst_shots > 1 ? static_cast<double>(w->burst_shots) /
                                               (static_cast<double>(w->burst_shots - 1) * w->burst_gap_s +
                                                w->fire_interval_s)
                                         : 1.0 / w->fire_interval_s;
  const double guns = static_cast<double>(ship.hardpoints.size());
  return {guns * ((w->shield_multiplier * w->damage) * rate) * 0.5,
          guns * ((w->hull_multiplier * w->damage) * rate) * 0.5};
}

// A weapon id that no weapon carries but that is the old id of one that is present reads as the
// new id, so that a ship, part or mod saved before the rename still loads; the notice, headed by
// `holder()`, says so. An id that some weapon does carry (a mod may still define the old weapon) is
// left alone.
// Each old id is noticed once, with the first holder met: the rule is the same for every holder,
// and the tables are built several times in one run.
template <typename Holder>
void read_renamed_weapon(const DefinitionTables& t, std::string& id, const Holder& holder) {
  if (find_weapon(t, id)) return;
  const auto* row = renamed_weapon(id);
  if (!row || !find_weapon(t, row->second)) return;
  const auto [old_id, now] = *row;
  definition_notice_once(fmt::format("read as renamed: {}", old_id),
                         fmt::format("{} names weapon '{}', which the game now calls '{}'; read as '{}' wherever it "
                                     "is named",
                                     hv::escape_control_chars(holder()), old_id, now, now));
  id = std::string(now);
}

void read_renamed_weapons(const DefinitionTables& t, ShipDef& ship, std::string_view entry) {
  const auto holder = [&] { return fmt::format("{}: ship '{}'", entry, ship.id); };
  for (HardpointDef& h : ship.hardpoints) read_renamed_weapon(t, h.weapon, holder);
  if (ship.missiles) read_renamed_weapon(t, ship.missiles->weapon, holder);
  if (ship.capital) {
    if (ship.capital->turret) read_renamed_weapon(t, ship.capital->turret->weapon, holder);
    if (ship.capital->ion) read_renamed_weapon(t, ship.capital->ion->weapon, holder);
  }
}

// A weapon that a mod still files under an old id is kept, but it is a weapon of its own now: the
// game's ships and parts name the new id and do not fly it.
void note_weapons_under_old_ids(const DefinitionTables& t) {
  for (const auto& [from, to] : kRenamedWeapons) {
    if (!find_weapon(t, from) || !find_weapon(t, to)) continue;
    definition_notice_once(
        fmt::format("kept under old id: {}", from),
        fmt::format("weapon '{}' is the old id of the game's '{}': the game's ships and parts fly '{}', not this weapon",
                    from, to, to));
  }
}

std::expected<DefinitionTables, std::string> build_tables(const Catalog& catalog, bool eject_rule) {
  DefinitionTables t;
  for (const CatalogEntry& entry : catalog.parts) {
    auto part = parse_loadout_part(entry.text);
    if (!part) return std::unexpected(fmt::format("{}: {}", entry.name, part.error()));
    std::string id = part->id;
    t.parts.insert_or_assign(std::move(id), std::move(*part));
  }
  for (const CatalogEntry& entry : catalog.weapons) {
    auto weapon = parse_weapon_def(entry.text);
    if (!weapon) return std::unexpected(fmt::format("{}: {}", entry.name, weapon.error().text()));
    std::string id = weapon->id;
    t.weapons.insert_or_assign(std::move(id), std::move(*weapon));
  }
  note_weapons_under_old_ids(t);
  for (auto& [id, part] : t.parts) {
    if (part.weapon) read_renamed_weapon(t, *part.weapon, [&] { return fmt::format("part '{}'", part.id); });
  }
  // All weapons are filed before any ship is checked, so a ship may use a weapon whose entry
  // sorts after it.
  for (const CatalogEntry& entry : catalog.ships) {
    auto ship = parse_ship_def(entry.text);
    if (!ship) return std::unexpected(fmt::format("{}: {}", entry.name, ship.error().text()));
    read_renamed_weapons(t, *ship, entry.name);
    if (auto ok = check_ship(entry.name, *ship, t, eject_rule); !ok) return std::unexpected(std::move(ok.error()));
    std::string id = ship->id;
    t.ships.insert_or_assign(std::move(id), std::move(*ship));
  }
  if (auto links = check_catalog_links(t); !links) return std::unexpected(std::move(links.error()));
  return t;
}

}  // namespace

std::expected<DefinitionTables, std::string> build_definition_tables(const Catalog& catalog, bool eject_rule) {
  // Entry names, ids and keys in the messages come from the documents (or from a server that sent
  // the catalog): escaped, the message stays one line.
  auto tables = build_tables(catalog, eject_rule);
  if (!tables) return std::unexpected(hv::escape_control_chars(tables.error()));
  return tables;
}

std::expected<DefinitionTables, std::string> world_from_catalog(const Catalog& catalog) {
  return build_definition_tables(catalog, true);
}

std::expected<DefinitionTables, std::string> world_from_catalog_lenient(const Catalog& catalog) {
  return build_definition_tables(catalog, false);
}

std::expected<void, std::string> check_catalog_links(const DefinitionTables& tables) {
  if (!tables.parts.empty()) {
    if (auto ok = check_part_weapons(tables); !ok) return std::unexpected(hv::escape_control_chars(ok.error()));
  }
  for (const auto& [id, ship] : tables.ships) {
    if (auto ok = check_ship_slots(tables, ship); !ok) return std::unexpected(hv::escape_control_chars(ok.error()));
  }
  return {};
}

std::expected<ShipDef, std::string> build_loadout_variant(const DefinitionTables& tables, std::string_view ship_id,
                                                          LoadoutChoice choice) {
  const auto found = tables.ships.find(ship_id);
  if (found == tables.ships.end()) {
    return std::unexpected(fmt::format("no ship '{}'", hv::escape_control_chars(ship_id)));
  }
  const ShipDef& base = found->second;

  ShipDef variant = base;
  variant.id = variant_key(ship_id, choice);
  // The variant flies the base ship's model.
  variant.mesh = base.mesh ? *base.mesh : base.id;

  for (LoadoutSlot slot : kLoadoutSlots) {
    const std::string_view slot_name = loadout_slot_name(slot);
    const uint8_t n = choice[slot];
    const auto list = base.slots.find(std::string(slot_name));
    if (list == base.slots.end() && n == 0) continue;
    auto no_part = [&] {
      return std::unexpected(
          fmt::format("ship '{}' has no {} part number {}", hv::escape_control_chars(ship_id), slot_name, n));
    };
    if (list == base.slots.end() || n >= list->second.size()) return no_part();
    const auto part = tables.parts.find(list->second[n]);
    if (part == tables.parts.end()) return no_part();
    if (auto applied = apply_part_to_ship(part->second, variant, base); !applied) {
      return std::unexpected(std::move(applied.error()));
    }
  }
  return variant;
}

std::expected<std::string_view, std::string> ship_def_for_class(DefinitionTables& tables,
                                                                std::string_view class_name, LoadoutChoice choice) {
  if (choice.is_stock()) return class_name;
  const VariantSuffix suffix(choice);
  const auto found = tables.ships.find(VariantKey{class_name, suffix.view()});
  if (found != tables.ships.end()) return std::string_view(found->first);
  auto variant = build_loadout_variant(tables, class_name, choice);
  if (!variant) return std::unexpected(std::move(variant.error()));
  std::string key = variant->id;  // the class name and the suffix
  const auto filed = tables.ships.emplace(std::move(key), std::move(*variant)).first;
  return std::string_view(filed->first);
}

std::vector<ShipStatRow> ship_stat_summary(const DefinitionTables& tables, std::string_view class_name,
                                           LoadoutChoice choice) {
  const auto found = tables.ships.find(class_name);
  if (found == tables.ships.end()) return {};
  const auto variant = build_loadout_variant(tables, class_name, choice);
  if (!variant) return {};
  const ShipDef& stock = found->second;
  const ShipDef& chosen = *variant;
  const auto [value_shield_dps, value_hull_dps] = gun_dps(tables, chosen);
  const auto [stock_shield_dps, stock_hull_dps] = gun_dps(tables, stock);
  auto missiles = [](const ShipDef& s) { return s.missiles ? static_cast<double>(s.missiles->count) : 0.0; };
  return {
      {"shield_dps", value_shield_dps, stock_shield_dps},
      {"hull_dps", value_hull_dps, stock_hull_dps},
      {"shield", chosen.max_shield, stock.max_shield},
      {"regen", chosen.shield_regen_per_s, stock.shield_regen_per_s},
      {"speed", chosen.max_speed, stock.max_speed},
      {"accel", chosen.acceleration, stock.acceleration},
      {"boost", chosen.boost_speed, stock.boost_speed},
      {"turn", chosen.yaw_rate_dps, stock.yaw_rate_dps},
      {"missiles", missiles(chosen), missiles(stock)},
  };
}

std::string ship_stat_text(const DefinitionTables& tables, std::string_view class_name, LoadoutChoice choice) {
  return ship_stat_text(ship_stat_summary(tables, class_name, choice));
}

std::string ship_stat_text(std::span<const ShipStatRow> rows) {
  std::string text;
  for (const ShipStatRow& row : rows) {
    if (!text.empty()) text += '\n';
    text += fmt::format("{} {:g}", row.key, row.value);
    if (row.value == row.stock) continue;
    if (row.stock == 0.0) {
      text += " (stock 0)";
    } else {
      text += fmt::format(" ({:+.0f}%)", (row.value / row.stock - 1.0) * 100.0);
    }
  }
  return text;
}

std::array<std::string, 4> loadout_part_ids(const DefinitionTables& tables, std::string_view class_name,
                                            LoadoutChoice choice) {
  std::array<std::string, 4> ids;
  const auto found = tables.ships.find(class_name);
  if (found == tables.ships.end()) return ids;
  for (size_t k = 0; k < kLoadoutSlots.size(); ++k) {
    const LoadoutSlot slot = kLoadoutSlots[k];
    const auto list = found->second.slots.find(std::string(loadout_slot_name(slot)));
    const uint8_t n = choice[slot];
    if (list != found->second.slots.end() && n < list->second.size()) ids[k] = list->second[n];
  }
  return ids;
}

std::vector<std::string> loadout_part_tags(const DefinitionTables& tables, std::string_view class_name,
                                           LoadoutChoice choice) {
  const std::array<std::string, 4> ids = loadout_part_ids(tables, class_name, choice);
  std::vector<std::string> tags;
  for (size_t k = 0; k < kLoadoutSlots.size(); ++k) {
    if (choice[kLoadoutSlots[k]] == 0) continue;
    const auto part = tables.parts.find(ids[k]);
    if (part != tables.parts.end() && !part->second.tag.empty()) tags.push_back(part->second.tag);
  }
  return tags;
}

}  // namespace hv::sim
