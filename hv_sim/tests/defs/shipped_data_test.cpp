// The game's own data folder: every document loads through its loader, the tables build, every
// loadout a ship offers builds a variant that still keeps the ship rules, the modes load, and the
// classes the game is played with keep their character (a fighter fast and fragile, a capital
// slow and heavy).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_json/ids.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_sim/defs/mode.hpp"
#include "hv_sim/tests/defs/support.hpp"

namespace hv::sim {
namespace defs_shipped_data_test {
namespace {

const std::filesystem::path kData = std::filesystem::path(HV_SOURCE_DIR) / "data";

DefinitionTables shipped_tables() {
  auto catalog = load_catalog(kData, std::nullopt);
  EXPECT_TRUE(catalog.has_value()) << catalog.error();
  if (!catalog) return {};
  auto tables = world_from_catalog(*catalog);
  EXPECT_TRUE(tables.has_value()) << tables.error();
  return tables.value_or(DefinitionTables{});
}

std::string shipped_text(const std::string& relative) {
  std::ifstream in(kData / relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A mod made before the laser cannon took its id: it changes the pulse laser under its old id and
// its interceptor still flies 'pulse_laser'. The mod's weapon is a weapon of its own now, so the
// game's stock part, which names 'laser_cannon', no longer fits the mod's ship, and the refusal says
// the rename is why.
TEST(ShippedData, AModCaughtByAWeaponsRenameIsToldSo) {
  def_testing::TempDir mods;
  mods.write("weapons/pulse_laser.json",
             replaced(replaced(shipped_text("weapons/laser_cannon.json"), "\"laser_cannon\"", "\"pulse_laser\""),
                      "\"damage\": 9,", "\"damage\": 11,"));
  mods.write("ships/interceptor.json",
             replaced(shipped_text("ships/interceptor.json"), "\"laser_cannon\"", "\"pulse_laser\""));
  def_testing::NoticeCapture notices;
  auto catalog = load_catalog(kData, mods.path());
  ASSERT_TRUE(catalog.has_value()) << catalog.error();
  EXPECT_EQ(world_from_catalog(*catalog).error(),
            "ship 'interceptor': default primary part 'pulse_guns' changes the ship: the ship flies weapon "
            "'pulse_laser', the old id of 'laser_cannon', which the part now names; a weapon still filed under an "
            "old id is a weapon of its own, not the game's 'laser_cannon'; the first part of a slot must match the "
            "base ship");
  // Said once however often the tables are built.
  ASSERT_FALSE(world_from_catalog(*catalog).has_value());
  EXPECT_EQ(std::ranges::count(notices.lines(), std::string("weapon 'pulse_laser' is the old id of the game's "
                                                             "'laser_cannon': the game's ships and parts fly "
                                                             "'laser_cannon', not this weapon")),
            1);
}

TEST(ShippedData, EveryDocumentPassesItsOwnLoader) {
  auto catalog = load_catalog(kData, std::nullopt);
  ASSERT_TRUE(catalog.has_value()) << catalog.error();
  EXPECT_GE(catalog->ships.size(), 6u);
  for (const CatalogEntry& e : catalog->ships) {
    auto ship = parse_ship_def(e.text);
    EXPECT_TRUE(ship.has_value()) << e.name << ": " << ship.error().text();
    if (ship) {
      EXPECT_EQ("ships/" + ship->id, e.name);
    }
  }
  for (const CatalogEntry& e : catalog->weapons) {
    auto weapon = parse_weapon_def(e.text);
    EXPECT_TRUE(weapon.has_value()) << e.name << ": " << weapon.error().text();
    if (weapon) {
      EXPECT_EQ("weapons/" + weapon->id, e.name);
    }
  }
  for (const CatalogEntry& e : catalog->parts) {
    auto part = parse_loadout_part(e.text);
    EXPECT_TRUE(part.has_value()) << e.name << ": " << part.error();
    if (part) {
      EXPECT_EQ("parts/" + part->id, e.name);
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(kData / "modes")) {
    const std::string name = entry.path().stem().string();
    auto mode = load_mode_def(kData, std::nullopt, name);
    EXPECT_TRUE(mode.has_value()) << name << ": " << mode.error();
    if (mode) {
      EXPECT_EQ(mode->id, name);
    }
  }
  EXPECT_TRUE(load_mode_def(kData, std::nullopt, "fleet").has_value());
}

// Ships and parts saved before the weapons took their present ids (the test world keeps them as
// they were) still load as a mod over today's data: every old id reads as the weapon it became.
TEST(ShippedData, ShipsAndPartsNamingTheOldWeaponIdsLoadAsAMod) {
  const std::filesystem::path old_data = std::filesystem::path(HV_TEST_FIXTURES) / "worlds" / "fleet";
  def_testing::TempDir mods;
  for (const char* folder : {"ships", "parts"}) {
    std::filesystem::copy(old_data / folder, mods.path() / folder);
  }
  def_testing::NoticeCapture notices;
  auto catalog = load_catalog(kData, mods.path());
  ASSERT_TRUE(catalog.has_value()) << catalog.error();
  auto tables = world_from_catalog(*catalog);
  ASSERT_TRUE(tables.has_value()) << tables.error();
  EXPECT_EQ(tables->ships.at("interceptor").hardpoints.front().weapon, "laser_cannon");
  EXPECT_EQ(tables->ships.at("bomber").missiles->weapon, "bomb");
  EXPECT_EQ(tables->parts.at("swarm_rack").weapon, "dart_missile");
  for (const auto& [id, ship] : tables->ships) {
    for (const HardpointDef& h : ship.hardpoints) EXPECT_TRUE(tables->weapons.contains(h.weapon)) << id;
  }
  EXPECT_FALSE(notices.lines().empty());
}

TEST(ShippedData, TheTablesBuildAndHoldEveryClassOfTheGame) {
  const DefinitionTables t = shipped_tables();
  // The server's defaults seat pilots in "fighter" and offer "bomber".
  for (const char* id : {"interceptor", "fighter", "bomber", "corvette", "frigate", "carrier"}) {
    EXPECT_TRUE(t.ships.contains(id)) << id;
  }
  bool classes[4] = {};
  for (const auto& [id, ship] : t.ships) classes[static_cast<int>(ship.ship_class)] = true;
  EXPECT_TRUE(classes[0] && classes[1] && classes[2] && classes[3]);

  const ShipDef& carrier = t.ships.at("carrier");
  ASSERT_TRUE(carrier.capital.has_value());
  EXPECT_TRUE(carrier.capital->turret && carrier.capital->lance && carrier.capital->ion && carrier.capital->deck &&
              carrier.capital->launch);
  // Turret and ion weapons are not cross-checked by the tables, but the simulation fires them.
  EXPECT_TRUE(t.weapons.contains(carrier.capital->turret->weapon));
  EXPECT_TRUE(t.weapons.contains(carrier.capital->ion->weapon));

  // Guns, a rotary gun, a burst gun, guided and unguided rack weapons, bombs and a cloud weapon.
  int rotary = 0, burst = 0, guided = 0, bombs = 0, clouds = 0, guns = 0;
  for (const auto& [id, w] : t.weapons) {
    rotary += w.spin_up_s > 0.0;
    burst += w.burst_shots >= 2;
    guided += is_guided(w);
    bombs += is_bomb(w) && !is_guided(w);
    clouds += is_cloud_weapon(w);
    guns += !is_rack_weapon(w) && !is_cloud_weapon(w);
  }
  EXPECT_GE(rotary, 1);
  EXPECT_GE(burst, 1);
  EXPECT_GE(guided, 2);
  EXPECT_GE(bombs, 2);
  EXPECT_GE(clouds, 1);
  EXPECT_GE(guns, 4);
  bool slots[4] = {};
  for (const auto& [id, p] : t.parts) slots[static_cast<int>(p.slot)] = true;
  EXPECT_TRUE(slots[0] && slots[1] && slots[2] && slots[3]);
}

TEST(ShippedData, EveryOfferedLoadoutBuildsAndKeepsTheShipRules) {
  DefinitionTables t = shipped_tables();
  const LoadoutRules open_rules;
  std::vector<std::string> bases;
  for (const auto& [id, ship] : t.ships) bases.push_back(id);
  size_t variants = 0;
  for (const std::string& id : bases) {
    const ShipDef base = t.ships.at(id);
    auto count = [&](const char* slot) -> int {
      const auto it = base.slots.find(slot);
      return it == base.slots.end() ? 1 : static_cast<int>(it->second.size());
    };
    for (int p = 0; p < count("primary"); ++p)
      for (int m = 0; m < count("missile"); ++m)
        for (int s = 0; s < count("shield"); ++s)
          for (int e = 0; e < count("engine"); ++e) {
            const LoadoutChoice choice{static_cast<uint8_t>(p), static_cast<uint8_t>(m), static_cast<uint8_t>(s),
                                       static_cast<uint8_t>(e)};
            EXPECT_EQ(check_loadout(open_rules, base, choice), std::nullopt) << id;
            auto key = ship_def_for_class(t, id, choice);
            ASSERT_TRUE(key.has_value()) << id << ": " << key.error();
            const ShipDef& variant = t.ships.at(std::string(*key));
            auto valid = validate_ship_def(variant);
            EXPECT_TRUE(valid.has_value()) << *key << ": " << valid.error().text();
            EXPECT_EQ(ship_stat_summary(t, id, choice).size(), 9u) << *key;
            variants += !choice.is_stock();
          }
  }
  EXPECT_GT(variants, 100u);
}

TEST(ShippedData, FightersAreFastAndFragileCapitalsSlowAndHeavy) {
  const DefinitionTables t = shipped_tables();
  const ShipDef& interceptor = t.ships.at("interceptor");
  const ShipDef& fighter = t.ships.at("fighter");
  const ShipDef& bomber = t.ships.at("bomber");
  const ShipDef& corvette = t.ships.at("corvette");
  const ShipDef& frigate = t.ships.at("frigate");
  const ShipDef& carrier = t.ships.at("carrier");
  EXPECT_GT(interceptor.max_speed, fighter.max_speed);
  EXPECT_GT(fighter.max_speed, bomber.max_speed);
  EXPECT_GT(bomber.max_speed, corvette.max_speed);
  EXPECT_GT(corvette.max_speed, frigate.max_speed);
  EXPECT_GT(frigate.max_speed, carrier.max_speed);
  EXPECT_LT(interceptor.max_hull, fighter.max_hull);
  EXPECT_LT(fighter.max_hull, bomber.max_hull);
  EXPECT_LT(bomber.max_hull, corvette.max_hull);
  EXPECT_LT(corvette.max_hull, frigate.max_hull);
  EXPECT_LT(frigate.max_hull, carrier.max_hull);
  // A bomber's payload hurts a capital far more than any gun does.
  const WeaponDef& bomb = t.weapons.at(bomber.missiles->weapon);
  EXPECT_GT(bomb.damage * bomb.capital_multiplier, 10.0 * t.weapons.at(fighter.hardpoints[0].weapon).damage);
}

// An axis-aligned box in a capital's frame: lower and upper ends on x, y and z.
struct Box {
  std::array<double, 3> lo{};
  std::array<double, 3> hi{};
};

// The hull a block stands for: its explicit x range when it has one.
Box hull_box(const HullBlock& b) {
  const std::array<double, 2> x = b.x.value_or(std::array<double, 2>{-b.half_width, b.half_width});
  return {{x[0], b.y[0], b.z[0]}, {x[1], b.y[1], b.z[1]}};
}

// What a shot strikes: across x always -half_width..half_width, as the shot test reads a block.
Box strike_box(const HullBlock& b) { return {{-b.half_width, b.y[0], b.z[0]}, {b.half_width, b.y[1], b.z[1]}}; }

// The first point of `hull` that no box of `strikes` holds, or none. The boxes' faces cut the hull
// into cells that each lie wholly inside or wholly outside every box, so the middle of each cell
// decides for the whole cell.
std::optional<std::array<double, 3>> uncovered_point(const Box& hull, const std::vector<Box>& strikes) {
  std::array<std::vector<double>, 3> cuts;
  for (int a = 0; a < 3; ++a) {
    cuts[a] = {hull.lo[a], hull.hi[a]};
    for (const Box& s : strikes) {
      for (double v : {s.lo[a], s.hi[a]}) {
        if (v > hull.lo[a] && v < hull.hi[a]) cuts[a].push_back(v);
      }
    }
    std::sort(cuts[a].begin(), cuts[a].end());
  }
  for (size_t i = 0; i + 1 < cuts[0].size(); ++i) {
    for (size_t j = 0; j + 1 < cuts[1].size(); ++j) {
      for (size_t k = 0; k + 1 < cuts[2].size(); ++k) {
        const std::array<double, 3> m = {(cuts[0][i] + cuts[0][i + 1]) / 2, (cuts[1][j] + cuts[1][j + 1]) / 2,
                                          (cuts[2][k] + cuts[2][k + 1]) / 2};
        const auto holds = [&](const Box& s) {
          return s.lo[0] <= m[0] && m[0] <= s.hi[0] && s.lo[1] <= m[1] && m[1] <= s.hi[1] && s.lo[2] <= m[2] &&
                 m[2] <= s.hi[2];
        };
        if (std::none_of(strikes.begin(), strikes.end(), holds)) return m;
      }
    }
  }
  return std::nullopt;
}

// Shots (and, with a solid hull, ships) meet a capital's hit blocks, or its hull blocks when it has
// none: every part of the hull must lie inside them, or shots and ships pass through it.
TEST(ShippedData, EveryCapitalsHitBlocksCoverItsHull) {
  const DefinitionTables t = shipped_tables();
  size_t capitals = 0;
  for (const auto& [id, ship] : t.ships) {
    if (!ship.capital) continue;
    ++capitals;
    const CapitalDef& c = *ship.capital;
    EXPECT_FALSE(c.hull_blocks.empty()) << id;
    std::vector<Box> strikes;
    for (const HullBlock& b : c.hit_blocks.empty() ? c.hull_blocks : c.hit_blocks) strikes.push_back(strike_box(b));
    for (size_t n = 0; n < c.hull_blocks.size(); ++n) {
      const Box hull = hull_box(c.hull_blocks[n]);
      // A block with an empty range is no hull at all.
      if (!(hull.lo[0] < hull.hi[0] && hull.lo[1] < hull.hi[1] && hull.lo[2] < hull.hi[2])) continue;
      if (const auto p = uncovered_point(hull, strikes)) {
        ADD_FAILURE() << id << ": hull_blocks[" << n << "] is not struck at x " << (*p)[0] << ", y " << (*p)[1]
                      << ", z " << (*p)[2];
      }
    }
  }
  EXPECT_GE(capitals, 1u);
}

TEST(ShippedData, TheCockpitPreviewLoadsTheDataFolderAlone) {
  auto tables = cockpit_world_catalog(kData);
  ASSERT_TRUE(tables.has_value()) << tables.error();
  EXPECT_EQ(*tables, shipped_tables());
}

}  // namespace
}  // namespace defs_shipped_data_test
}  // namespace hv::sim
