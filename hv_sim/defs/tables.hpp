// The definition tables of a world: every ship, weapon and loadout part of a catalog, parsed,
// checked against each other and filed by id, plus the loadout variants of ships built on demand.
// Also what the arming screen shows of a ship with a loadout.
#pragma once

#include <array>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_sim/defs/parts.hpp"
#include "hv_sim/defs/ship.hpp"
#include "hv_sim/defs/weapon.hpp"

namespace hv::sim {

struct Catalog;

// Definitions by text key, ordered byte-wise, so that walking a table visits the same order
// everywhere. Lookups take any string type without building a key.
using ShipDefTable = std::map<std::string, ShipDef, std::less<>>;         // ship id; variants "id+p.m.s.e"
using WeaponDefTable = std::map<std::string, WeaponDef, std::less<>>;     // weapon id
using LoadoutPartTable = std::map<std::string, LoadoutPart, std::less<>>; // part id

struct DefinitionTables {
  ShipDefTable ships;
  WeaponDefTable weapons;
  LoadoutPartTable parts;

  bool operator==(const DefinitionTables&) const = default;
};

// Parses every document of the catalog and checks ships, weapons and parts against each other.
// The first failure is the result; a document's own failure carries its entry name in front
// ("ships/fighter: ship 'fighter': field ...").
std::expected<DefinitionTables, std::string> world_from_catalog(const Catalog& catalog);
// The same without the rule that a fighter needs an ejection pod: for a catalog a server sent.
std::expected<DefinitionTables, std::string> world_from_catalog_lenient(const Catalog& catalog);
// The common body of the two.
std::expected<DefinitionTables, std::string> build_definition_tables(const Catalog& catalog, bool eject_rule);

// The cross-check of parts against weapons and of ships' slot lists against parts.
std::expected<void, std::string> check_catalog_links(const DefinitionTables& tables);

// The key under which `ships` holds `class_name` flown with `choice`: the class name itself for
// the stock choice (not looked up), else "class+p.m.s.e", building and filing that variant the
// first time it is asked for. A failure leaves the tables unchanged. Each variant is built once
// and kept as long as the tables: they grow by at most one entry per distinct (class, choice)
// pair ever asked for and successfully built.
//
// The step resolves every ship through this, so a variant that was built before is found without
// allocating, whatever the length of the name. The view is of `class_name` itself for the stock
// choice, else of the key held in the tables, which lives as long as they do (nothing is removed).
std::expected<std::string_view, std::string> ship_def_for_class(DefinitionTables& tables,
                                                                std::string_view class_name, LoadoutChoice choice);

// A new definition of ship `ship_id` with the chosen parts applied, its id "ship_id+p.m.s.e" and
// its mesh the base ship's (or the base's id when it names none). Not filed anywhere.
std::expected<ShipDef, std::string> build_loadout_variant(const DefinitionTables& tables, std::string_view ship_id,
                                                          LoadoutChoice choice);

// One row of the arming screen's comparison with the stock ship.
struct ShipStatRow {
  std::string_view key;  // "shield_dps", "hull_dps", "shield", "regen", "speed", "accel", "boost", "turn", "missiles"
  double value = 0.0;    // with the chosen parts
  double stock = 0.0;    // the stock definition

  bool operator==(const ShipStatRow&) const = default;
};

// The nine rows in their fixed order, or none when the class is not in the tables or the choice
// cannot be built. Changes nothing.
std::vector<ShipStatRow> ship_stat_summary(const DefinitionTables& tables, std::string_view class_name,
                                           LoadoutChoice choice);
// The summary as lines of text for the lobby and arming screens, one per row in the summary's order:
// "speed 264 (+10%)", the change against the stock ship in whole percent when there is one
// ("(stock 0)" when the stock figure is 0). Empty when the summary is.
std::string ship_stat_text(const DefinitionTables& tables, std::string_view class_name, LoadoutChoice choice);
// The same lines of a summary already computed.
std::string ship_stat_text(std::span<const ShipStatRow> rows);
// The part ids the choice selects for primary, missile, shield and engine; empty where none.
std::array<std::string, 4> loadout_part_ids(const DefinitionTables& tables, std::string_view class_name,
                                            LoadoutChoice choice);
// The non-empty tags of the chosen parts, in slot order, skipping slots left at their stock part.
std::vector<std::string> loadout_part_tags(const DefinitionTables& tables, std::string_view class_name,
                                           LoadoutChoice choice);

}  // namespace hv::sim
