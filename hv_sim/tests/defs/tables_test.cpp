// The definition tables: building them from a catalog, every cross-check message on a purpose-built
// catalog, the order that decides which failure wins, and the loadout variants of ships.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "hv_json/number.hpp"
#include "hv_json/record.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_sim/tests/defs/support.hpp"

namespace hv::sim {
namespace defs_tables_test {
namespace {

// Builds the baseline unguided weapon that every other helper starts from. Damage 10 every 0.25 s
// gives 4 shots a second. The shield multiplier of 1.5 and hull multiplier of 1 are the figures
// the stat-summary tests multiply out.
WeaponDef gun(std::string id) {
  WeaponDef w;
  w.id = std::move(id);
  w.name = "Gun";
  w.damage = 10;
  w.shield_multiplier = 1.5;
  w.hull_multiplier = 1;
  w.projectile_speed = 900;
  w.lifetime_s = 1;
  w.fire_interval_s = 0.25;
  return w;
}

// Adds guidance, which makes it the guided rack weapon. The cross-checks count guided missiles
// against the fighter limit of 4, and they refuse this weapon in a primary part.
WeaponDef missile(std::string id) {
  WeaponDef w = gun(std::move(id));
  w.guidance = Guidance{1.5, 2000, 50, 20, 45, 120};
  return w;
}

// A blast radius turns the gun into a bomb. A rack accepts it with any count, as in the six-bomb
// case. A primary part refuses it as not unguided.
WeaponDef bomb(std::string id) {
  WeaponDef w = gun(std::move(id));
  w.blast_radius_m = 0.5;
  return w;
}

// A vapour block makes this the "cloud" weapon of the messages. A rack accepts it, and a primary
// part refuses it.
WeaponDef smoke(std::string id) {
  WeaponDef w = gun(std::move(id));
  w.vapour = Vapour{200, 10, 30};
  return w;
}

// Weapon and count default to empty, so shield and engine parts carry neither. Only primary and
// missile parts in loadout_defs() name a weapon, and only missile parts carry a count.
LoadoutPart part(std::string id, LoadoutSlot slot, std::optional<std::string> weapon = std::nullopt,
                 std::optional<uint32_t> count = std::nullopt) {
  LoadoutPart p;
  p.id = std::move(id);
  p.name = "Part";
  p.slot = slot;
  p.weapon = std::move(weapon);
  p.count = count;
  return p;
}

// Assigning by key means a second mod on the same stat replaces the first. In the application
// tests, `set` stores its value directly (60 stays 60), while `mul` scales the base (150 × 2 =
// 300).
LoadoutPart with_mod(LoadoutPart p, std::string key, std::optional<double> set, std::optional<double> mul) {
  p.mods[std::move(key)] = Mod{set, mul};
  return p;
}

// A fighter of max_speed 150 with three guns and a rack of two guided missiles.
ShipDef ship(std::string id, ShipClass cls = ShipClass::fighter) {
  // All three hardpoints fire "gun" and the rack holds two "missile". These match the stock parts
  // "guns" and "pair" of loadout_defs(), so those parts leave the ship unchanged.
  ShipDef s;
  s.id = std::move(id);
  s.name = "Ship " + s.id;
  s.ship_class = cls;
  s.length_m = 10;
  s.max_speed = 150;
  s.boost_speed = 220;
  s.acceleration = 40;
  s.brake_decel = 50;
  s.pitch_rate_dps = 90;
  s.yaw_rate_dps = 60;
  s.roll_rate_dps = 150;
  s.angular_response_s = 0.2;
  s.alignment_time_s = 1;
  s.max_shield = 100;
  s.max_hull = 80;
  s.shield_regen_per_s = 10;
  s.shield_regen_delay_s = 2;
  s.hit_radius_m = 6;
  s.hardpoints = {{"gun", {-1, 0, -2}}, {"gun", {1, 0, -2}}, {"gun", {0, 1, -2}}};
  s.missiles = MissileRack{"missile", 2, {0, -1, 0}};
  // Only a fighter gets an ejection pod: the strict build refuses a fighter without one. A
  // corvette built here carries none and still passes, as the gunless corvette test shows.
  if (cls == ShipClass::fighter) s.eject = EjectDef{{0, 1, 0}, 30, 0, 0.3, std::nullopt};
  return s;
}

// Typed definitions that catalog() serialises into the document form world_from_catalog reads. The
// tests edit these structs rather than the text, and the four default weapons cover the gun,
// guided, bomb and cloud kinds.
struct Defs {
  std::vector<ShipDef> ships;
  std::vector<WeaponDef> weapons = {gun("gun"), missile("missile"), bomb("bomb"), smoke("smoke")};
  std::vector<LoadoutPart> parts;

  // Files each definition under "<folder>/<id>" and sorts each list by that entry name. The result
  // does not depend on push order, so a ship pushed last with id "alpha" still comes before
  // "fighter".
  Catalog catalog() const {
    Catalog c;
    for (const ShipDef& s : ships) c.ships.push_back({"ships/" + s.id, write_ship_def(s)});
    for (const WeaponDef& w : weapons) c.weapons.push_back({"weapons/" + w.id, hv::json::write_pretty(w)});
    for (const LoadoutPart& p : parts) c.parts.push_back({"parts/" + p.id, hv::json::write_pretty(p)});
    // Entry names, not ids, decide the order. The tests that depend on which entry comes first
    // rely on this.
    auto by_name = [](const CatalogEntry& a, const CatalogEntry& b) { return a.name < b.name; };
    std::sort(c.ships.begin(), c.ships.end(), by_name);
    std::sort(c.weapons.begin(), c.weapons.end(), by_name);
    std::sort(c.parts.begin(), c.parts.end(), by_name);
    return c;
  }
};

// Collapses a build into one string, "valid" or the first error, so each case table can state
// success and failure in the same column.
std::string build_error(const Defs& d) {
  auto t = world_from_catalog(d.catalog());
  return t ? "valid" : t.error();
}

// A fighter offering two parts in each slot; the stock parts change nothing.
Defs loadout_defs() {
  // The first part of each slot is the stock part and matches the base ship exactly: "guns" fires
  // "gun", "pair" carries two "missile", "cell" and "drive" have no mods. The cases below index
  // d.parts as 0 guns, 1 heavy_guns, 2 pair, 3 quad, 4 cell, 5 hard_cell, 6 boost_cell, 7 drive, 8
  // slow_drive.
  Defs d;
  ShipDef s = ship("fighter");
  s.slots = {{"primary", {"guns", "heavy_guns"}},
             {"missile", {"pair", "quad"}},
             {"shield", {"cell", "hard_cell", "boost_cell"}},
             {"engine", {"drive", "slow_drive"}}};
  d.ships = {s};
  // The "heavy" weapon exists only so that the "heavy_guns" part names a known weapon.
  d.weapons.push_back(gun("heavy"));
  d.parts = {part("guns", LoadoutSlot::primary, "gun"),
             part("heavy_guns", LoadoutSlot::primary, "heavy"),
             part("pair", LoadoutSlot::missile, "missile", 2),
             part("quad", LoadoutSlot::missile, "missile", 4),
             part("cell", LoadoutSlot::shield),
             with_mod(part("hard_cell", LoadoutSlot::shield), "max_shield", std::nullopt, 1.5),
             with_mod(part("boost_cell", LoadoutSlot::shield), "boost_speed", std::nullopt, 1.2),
             part("drive", LoadoutSlot::engine),
             with_mod(part("slow_drive", LoadoutSlot::engine), "boost_speed", std::nullopt, 0.9)};
  return d;
}

TEST(DefinitionTables, AnEmptyCatalogGivesEmptyTables) {
  // With no entries at all, the build succeeds and every table equals a default-constructed one,
  // rather than failing for lack of ships.
  auto t = world_from_catalog(Catalog{});
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_EQ(*t, DefinitionTables{});
}

TEST(DefinitionTables, EveryDocumentIsFiledUnderItsIdAndTheLaterEntryWins) {
  Defs d = loadout_defs();
  Catalog c = d.catalog();
  WeaponDef second = gun("gun");
  second.damage = 99;
  // Appended after catalog() has sorted, and "weapons/zz_gun" would also sort after "weapons/gun"
  // anyway. Both documents have id "gun", and the later one replaces the earlier in the id-keyed
  // table.
  c.weapons.push_back({"weapons/zz_gun", hv::json::write_pretty(second)});
  auto t = world_from_catalog(c);
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_EQ(t->ships.size(), 1u);
  // Five, not six: gun, missile, bomb, smoke and heavy. The duplicate id adds no row.
  EXPECT_EQ(t->weapons.size(), 5u);
  EXPECT_EQ(t->weapons.at("gun").damage, 99.0);
  EXPECT_EQ(t->parts.size(), 9u);
  // The ship read back from its written document compares equal to the struct it was written from.
  EXPECT_EQ(t->ships.at("fighter"), d.ships[0]);
}

TEST(DefinitionTables, EveryCrossCheckHasItsExactMessage) {
  // Each case names the mutation, applies it to a fresh loadout_defs(), and states the exact first
  // error, or "valid".
  struct Case {
    const char* what;
    std::function<void(Defs&)> change;
    std::string message;
  };
  const Case cases[] = {
      // Documents, with their entry names.
      {"a broken part", [](Defs& d) { d.parts.push_back(part("Bad", LoadoutSlot::shield)); },
       "parts/Bad: part id 'Bad' must be a-z, 0-9 and _"},
      {"a broken weapon", [](Defs& d) { d.weapons[0].damage = 0; }, "weapons/gun: weapon 'gun': field 'damage' must be a positive number"},
      {"a broken ship", [](Defs& d) { d.ships[0].length_m = 0; }, "ships/fighter: ship 'fighter': field 'length_m' must be a positive number"},
      // Ships against weapons.
      {"a fighter without a pod", [](Defs& d) { d.ships[0].eject.reset(); },
       "ships/fighter: ship 'fighter': field 'eject' is required on a fighter-class ship (the pilot's pod on death; see "
       "data/ships/fighter.json)"},
      {"an unknown gun", [](Defs& d) { d.ships[0].hardpoints[2].weapon = "nope"; },
       "ships/fighter: ship 'fighter' hardpoint uses unknown weapon 'nope'"},
      {"an unknown rack weapon", [](Defs& d) { d.ships[0].missiles->weapon = "nope"; },
       "ships/fighter: ship 'fighter' missiles use 'nope', which is not a missile, bomb or cloud weapon"},
      {"a gun in the rack", [](Defs& d) { d.ships[0].missiles->weapon = "gun"; },
       "ships/fighter: ship 'fighter' missiles use 'gun', which is not a missile, bomb or cloud weapon"},
      {"five guided missiles on a fighter", [](Defs& d) { d.ships[0].missiles->count = 5; },
       "ships/fighter: ship 'fighter': missiles count is at most 4 guided missiles on a fighter"},
      {"the pod before the guns", [](Defs& d) { d.ships[0].eject.reset(); d.ships[0].hardpoints[0].weapon = "nope"; },
       "ships/fighter: ship 'fighter': field 'eject' is required on a fighter-class ship (the pilot's pod on death; see "
       "data/ships/fighter.json)"},
      // Parts against weapons.
      {"a part with an unknown weapon", [](Defs& d) { d.parts[0].weapon = "nope"; }, "part 'guns' uses unknown weapon 'nope'"},
      {"a cloud on the guns", [](Defs& d) { d.parts[0].weapon = "smoke"; },
       "part 'guns': a primary part needs an unguided weapon, and 'smoke' is not one"},
      {"a bomb on the guns", [](Defs& d) { d.parts[1].weapon = "bomb"; },
       "part 'heavy_guns': a primary part needs an unguided weapon, and 'bomb' is not one"},
      {"a gun in a missile part", [](Defs& d) { d.parts[3].weapon = "gun"; },
       "part 'quad': a missile part needs a rack weapon, and 'gun' is not one"},
      // Ships against parts.
      {"a slot name with a capital", [](Defs& d) { d.ships[0].slots["Engine"] = {"drive"}; }, "ship 'fighter': unknown slot 'Engine'"},
      {"an empty slot", [](Defs& d) { d.ships[0].slots["engine"].clear(); }, "ship 'fighter': slot 'engine' needs 1 to 16 parts"},
      {"seventeen parts", [](Defs& d) { d.ships[0].slots["engine"].resize(17, "drive"); },
       "ship 'fighter': slot 'engine' needs 1 to 16 parts"},
      {"a missile slot without a rack", [](Defs& d) { d.ships[0].missiles.reset(); },
       "ship 'fighter': has a missile slot but no missile rack"},
      {"an unknown part", [](Defs& d) { d.ships[0].slots["primary"].push_back("nope"); },
       "ship 'fighter': slot 'primary' lists unknown part 'nope'"},
      {"a shield part in the engine slot", [](Defs& d) { d.ships[0].slots["engine"].push_back("hard_cell"); },
       "ship 'fighter': part 'hard_cell' is a shield part, not engine"},
      {"five guided missiles offered to a fighter",
       [](Defs& d) {
         // Count 5 exceeds the guided-missile limit of a fighter. The part is both defined and
         // listed, so the refusal is about the count and not an unknown part.
         d.parts.push_back(part("five", LoadoutSlot::missile, "missile", 5));
         d.ships[0].slots["missile"].push_back("five");
       },
       "ship 'fighter': part 'five' carries more than 4 guided missiles, the most a fighter may"},
      {"a part listed twice", [](Defs& d) { d.ships[0].slots["primary"].push_back("guns"); },
       "ship 'fighter': slot 'primary' lists 'guns' twice"},
      {"a part that would break the ship", [](Defs& d) { d.parts[5].mods["max_speed"] = Mod{std::nullopt, 2.5}; },
       "part 'hard_cell' on ship 'fighter': 'max_speed' goes from 150 to 375, outside 0.4 to 2 times the base"},
      {"a stock part that changes the ship", [](Defs& d) { d.parts[7].mods["max_speed"] = Mod{std::nullopt, 1.1}; },
       "ship 'fighter': default engine part 'drive' changes the ship; the first part of a slot must match the base ship"},
      {"a stock gun part of another weapon", [](Defs& d) { std::swap(d.ships[0].slots["primary"][0], d.ships[0].slots["primary"][1]); },
       "ship 'fighter': default primary part 'heavy_guns' changes the ship; the first part of a slot must match the base ship"},
      // Order: slots are walked in key order (engine, missile, primary, shield), ships in key order.
      {"engine before primary",
       [](Defs& d) { d.ships[0].slots["primary"].push_back("nope"); d.ships[0].slots["engine"].push_back("nope"); },
       "ship 'fighter': slot 'engine' lists unknown part 'nope'"},
      {"ships in key order",
       [](Defs& d) {
         // The copy keeps the fighter's slots and parts. Its id "alpha" sorts before "fighter", so
         // its shield error wins even though it is pushed last.
         ShipDef other = d.ships[0];
         other.id = "alpha";
         other.slots["shield"].push_back("nope_a");
         d.ships[0].slots["shield"].push_back("nope_f");
         d.ships.push_back(other);
       },
       "ship 'alpha': slot 'shield' lists unknown part 'nope_a'"},
      {"parts are checked before ships",
       [](Defs& d) { d.parts[3].weapon = "gun"; d.ships[0].slots["Engine"] = {"drive"}; },
       "part 'quad': a missile part needs a rack weapon, and 'gun' is not one"},
      // Passing changes.
      {"a changing part in second place", [](Defs& d) { d.parts[8].mods["max_speed"] = Mod{std::nullopt, 1.1}; }, "valid"},
      {"sixteen parts", [](Defs& d) {
         // The engine slot starts with "drive" and "slow_drive", so the loop defines and lists
         // drive0 to drive13 until it holds exactly 16. That is the upper bound that still passes.
         auto& list = d.ships[0].slots["engine"];
         for (int k = 0; list.size() < 16; ++k) {
           d.parts.push_back(part("drive" + std::to_string(k), LoadoutSlot::engine));
           list.push_back("drive" + std::to_string(k));
         }
       }, "valid"},
      {"a bomb rack", [](Defs& d) { d.ships[0].missiles = MissileRack{"bomb", 6, {0, -1, 0}}; d.ships[0].slots.erase("missile"); }, "valid"},
      {"a cloud rack", [](Defs& d) { d.ships[0].missiles->weapon = "smoke"; d.ships[0].slots.erase("missile"); }, "valid"},
      {"four guided missiles on a fighter", [](Defs& d) { d.ships[0].missiles->count = 4; d.ships[0].slots.erase("missile"); }, "valid"},
      {"five guided missiles in a corvette's rack",
       [](Defs& d) {
         d.ships[0].ship_class = ShipClass::corvette;
         d.ships[0].missiles->count = 5;
         d.ships[0].slots.erase("missile");
       },
       "valid"},
      {"five guided missiles offered to a corvette",
       [](Defs& d) {
         d.ships[0].ship_class = ShipClass::corvette;
         d.parts.push_back(part("five", LoadoutSlot::missile, "missile", 5));
         d.ships[0].slots["missile"].push_back("five");
       },
       "valid"},
      {"no parts at all", [](Defs& d) { d.parts.clear(); d.ships[0].slots.clear(); d.weapons.push_back(gun("spare")); }, "valid"},
  };
  // Every case starts from a fresh copy, so no mutation leaks into the next case.
  for (const Case& c : cases) {
    Defs d = loadout_defs();
    c.change(d);
    EXPECT_EQ(build_error(d), c.message) << c.what;
  }
}

// The lenient build accepts a fighter without its pod. A hardpoint naming an unknown weapon still
// fails it with the same message as the strict build.
TEST(DefinitionTables, TheLenientBuildSkipsOnlyThePodRule) {
  Defs d = loadout_defs();
  d.ships[0].eject.reset();
  EXPECT_FALSE(world_from_catalog(d.catalog()).has_value());
  EXPECT_TRUE(world_from_catalog_lenient(d.catalog()).has_value());
  d.ships[0].hardpoints[0].weapon = "nope";
  EXPECT_EQ(world_from_catalog_lenient(d.catalog()).error(), "ships/fighter: ship 'fighter' hardpoint uses unknown weapon 'nope'");
}

TEST(DefinitionTables, AShipMayUseAWeaponWhoseEntrySortsAfterIt) {
  Defs d = loadout_defs();
  // "weapons/zzz_last" sorts after the ship's entry. A pass proves ships are checked against the
  // complete weapon table, not only the entries read before them.
  d.weapons.push_back(gun("zzz_last"));
  d.ships[0].hardpoints[1].weapon = "zzz_last";
  // With one hardpoint changed, the stock "guns" part, which sets every hardpoint to "gun", would
  // no longer match the base ship. The primary slot is therefore removed.
  d.ships[0].slots.erase("primary");
  Catalog c = d.catalog();
  ASSERT_EQ(c.weapons.back().name, "weapons/zzz_last");
  EXPECT_EQ(build_error(d), "valid");
}

// The fixture carrier, whose turrets fire "flak_battery" and whose ion cannons fire "ion_pulse",
// beside the fighter of loadout_defs().
Defs carrier_defs() {
  // Adds the parsed fixture next to the fighter. Its turret and ion weapons are defined here as
  // plain guns, so the fixture builds as it is.
  Defs d = loadout_defs();
  auto carrier = parse_ship_def(def_testing::ship_fixture("carrier.json"));
  // A parse failure is reported but does not stop the helper. The ship is then simply missing, and
  // the id assertion in the caller fails.
  EXPECT_TRUE(carrier.has_value());
  if (carrier) d.ships.push_back(*carrier);
  d.weapons.push_back(gun("flak_battery"));
  d.weapons.push_back(gun("ion_pulse"));
  return d;
}

TEST(DefinitionTables, CapitalTurretsAndIonCannonsAreCheckedAgainstTheWeapons) {
  struct Case {
    const char* what;
    std::function<void(CapitalDef&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"the fixture as it is", [](CapitalDef&) {}, "valid"},
      {"an unknown turret weapon", [](CapitalDef& c) { c.turret->weapon = "nope"; },
       "ships/bastion: ship 'bastion' turret uses unknown weapon 'nope'"},
      {"a turret hit chance whose floor is above its ceiling",
       [](CapitalDef& c) {
         // A floor above the ceiling is refused. The next case shows equal values are accepted, so
         // the rule is hit_min at most hit_max.
         c.turret->hit_min = 0.9;
         c.turret->hit_max = 0.5;
       },
       "ships/bastion: ship 'bastion': turret hit_min must be at most hit_max"},
      {"a fixed turret hit chance", [](CapitalDef& c) { c.turret->hit_min = c.turret->hit_max; }, "valid"},
      {"an unknown ion weapon", [](CapitalDef& c) { c.ion->weapon = "nope"; },
       "ships/bastion: ship 'bastion' ion uses unknown weapon 'nope'"},
      {"an ion burst of 33", [](CapitalDef& c) { c.ion->burst = 33; },
       "ships/bastion: ship 'bastion': ion burst is at most 32 shots"},
      {"an ion burst of 32", [](CapitalDef& c) { c.ion->burst = 32; }, "valid"},
      {"the turret before the ion cannons",
       [](CapitalDef& c) {
         // Both weapons are broken, but the turret's message is the one reported, so the turret is
         // checked before the ion cannons.
         c.ion->weapon = "nope";
         c.turret->weapon = "nope";
       },
       "ships/bastion: ship 'bastion' turret uses unknown weapon 'nope'"},
      {"no turret block and no turret parts",
       [](CapitalDef& c) {
         // The turret block is removed together with every turret-kind part. With both gone, the
         // ship passes.
         c.turret.reset();
         std::erase_if(c.parts, [](const PartDef& p) { return p.kind == PartKind::turret; });
       },
       "valid"},
  };
  for (const Case& c : cases) {
    Defs d = carrier_defs();
    // The cases edit the last ship's capital block, so this pins that the last ship is the carrier
    // with id "bastion".
    ASSERT_EQ(d.ships.back().id, "bastion");
    c.change(*d.ships.back().capital);
    EXPECT_EQ(build_error(d), c.message) << c.what;
  }
  // The client builds its tables from what a server sent with the same checks.
  Defs d = carrier_defs();
  // The lenient build reports the same capital message as the strict one: leniency covers only the
  // pod rule.
  d.ships.back().capital->ion->weapon = "nope";
  EXPECT_EQ(world_from_catalog_lenient(d.catalog()).error(), "ships/bastion: ship 'bastion' ion uses unknown weapon 'nope'");
}

// Ships, parts and mods saved before the game's weapons took their present ids name the old ones;
// they load with the new ids, and a notice says which.
TEST(DefinitionTables, OldWeaponIdsReadAsTheWeaponsTheyNowName) {
  Defs d = carrier_defs();
  // Only the present ids are defined. Every old id used below must be mapped onto one of these for
  // the build to pass.
  d.weapons = {gun("laser_cannon"), gun("gatling"), missile("concussion_missile"), gun("ion_cannon"),
               gun("flak_battery")};
  ShipDef& fighter = d.ships[0];
  for (HardpointDef& h : fighter.hardpoints) h.weapon = "pulse_laser";
  fighter.missiles->weapon = "seeker_missile";
  fighter.slots = {{"primary", {"guns", "rotary"}}, {"missile", {"pair"}}};
  d.parts = {part("guns", LoadoutSlot::primary, "pulse_laser"), part("rotary", LoadoutSlot::primary, "rotary_cannon"),
             part("pair", LoadoutSlot::missile, "seeker_missile", 2)};
  // The carrier's ion cannon names an old id too, giving one rename that is first met on a ship
  // rather than a part.
  d.ships[1].capital->ion->weapon = "ion_blaster";
  // Collects notices raised while it lives. clear() empties what it holds, and lines() returns
  // them in order.
  def_testing::NoticeCapture notices;
  auto t = world_from_catalog(d.catalog());
  ASSERT_TRUE(t.has_value()) << t.error();
  // Hardpoints, rack, ion block and parts all come out under the present ids. Nothing under an old
  // id is left in the tables.
  for (const HardpointDef& h : t->ships.at("fighter").hardpoints) EXPECT_EQ(h.weapon, "laser_cannon");
  EXPECT_EQ(t->ships.at("fighter").missiles->weapon, "concussion_missile");
  EXPECT_EQ(t->ships.at("bastion").capital->ion->weapon, "ion_cannon");
  EXPECT_EQ(t->parts.at("guns").weapon, "laser_cannon");
  EXPECT_EQ(t->parts.at("rotary").weapon, "gatling");
  EXPECT_EQ(t->parts.at("pair").weapon, "concussion_missile");
  // Each old id is noticed once, with the first holder that names it (the parts are read first).
  EXPECT_EQ(notices.lines(),
            (std::vector<std::string>{
                "part 'guns' names weapon 'pulse_laser', which the game now calls 'laser_cannon'; read as "
                "'laser_cannon' wherever it is named",
                "part 'pair' names weapon 'seeker_missile', which the game now calls 'concussion_missile'; read as "
                "'concussion_missile' wherever it is named",
                "part 'rotary' names weapon 'rotary_cannon', which the game now calls 'gatling'; read as 'gatling' "
                "wherever it is named",
                "ships/bastion: ship 'bastion' names weapon 'ion_blaster', which the game now calls 'ion_cannon'; "
                "read as 'ion_cannon' wherever it is named"}));
  // The tables are built again and again in one run (the server for each match, a practice start
  // for the menu, the lobby and the match): what was said is not said again.
  notices.clear();
  // Three more builds in the same run produce no notice: each rename is announced only once per
  // run.
  for (int build = 0; build < 3; ++build) ASSERT_TRUE(world_from_catalog(d.catalog()).has_value());
  EXPECT_EQ(notices.lines(), std::vector<std::string>{});
  // The variant with the second gun flies the renamed rotary cannon.
  auto key = ship_def_for_class(*t, "fighter", {1, 0, 0, 0});
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(t->ships.at(std::string(*key)).hardpoints[0].weapon, "gatling");

  // A mod that still defines the old weapon keeps it, as a weapon of its own: what names the old id
  // flies it, and a notice says the game's own ships do not.
  notices.clear();
  // Once "pulse_laser" is defined as a weapon of its own, names using it are no longer rewritten:
  // the fighter keeps firing it.
  d.weapons.push_back(gun("pulse_laser"));
  auto kept = world_from_catalog(d.catalog());
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ(kept->ships.at("fighter").hardpoints[0].weapon, "pulse_laser");
  EXPECT_EQ(notices.lines(), std::vector<std::string>{"weapon 'pulse_laser' is the old id of the game's "
                                                       "'laser_cannon': the game's ships and parts fly "
                                                       "'laser_cannon', not this weapon"});
  // A second build with the same catalog adds no line, so this notice is also said once per run.
  ASSERT_TRUE(world_from_catalog(d.catalog()).has_value());
  EXPECT_EQ(notices.lines().size(), 1u) << "said once a run";

  // The same mod flying the game's stock part, which now names the new id: the part no longer
  // matches the ship, and the refusal says the rename is why.
  d.parts[0].weapon = "laser_cannon";
  EXPECT_EQ(build_error(d),
            "ship 'fighter': default primary part 'guns' changes the ship: the ship flies weapon 'pulse_laser', the "
            "old id of 'laser_cannon', which the part now names; a weapon still filed under an old id is a weapon "
            "of its own, not the game's 'laser_cannon'; the first part of a slot must match the base ship");
  // The missile rack's stock part is read the same way.
  d.parts[0].weapon = "pulse_laser";
  // Defining "seeker_missile" keeps the rack on the old id. The stock "pair" part, now naming
  // "concussion_missile", no longer matches it.
  d.weapons.push_back(missile("seeker_missile"));
  d.parts[2].weapon = "concussion_missile";
  EXPECT_EQ(build_error(d),
            "ship 'fighter': default missile part 'pair' changes the ship: the ship flies weapon 'seeker_missile', "
            "the old id of 'concussion_missile', which the part now names; a weapon still filed under an old id is "
            "a weapon of its own, not the game's 'concussion_missile'; the first part of a slot must match the base "
            "ship");

  // Without the weapon it was renamed to, an old id is as unknown as any other.
  d.weapons = {gun("gatling"), missile("concussion_missile"), gun("ion_cannon"), gun("flak_battery")};
  EXPECT_EQ(build_error(d), "ships/fighter: ship 'fighter' hardpoint uses unknown weapon 'pulse_laser'");
}

// On a failed build this records the failure and returns empty tables, so the calling test keeps
// running instead of stopping at an unset value.
DefinitionTables built(const Defs& d) {
  auto t = world_from_catalog(d.catalog());
  EXPECT_TRUE(t.has_value()) << t.error();
  return t.value_or(DefinitionTables{});
}

TEST(LoadoutVariants, AChoiceIsBuiltOnceUnderItsKey) {
  DefinitionTables t = built(loadout_defs());
  const size_t before = t.ships.size();
  // The key is the class name, a plus sign and the four indices in primary, missile, shield,
  // engine order. Here that means heavy_guns, pair, boost_cell and drive.
  auto key = ship_def_for_class(t, "fighter", {1, 0, 2, 0});
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(*key, "fighter+1.0.2.0");
  EXPECT_EQ(t.ships.size(), before + 1);
  const ShipDef& v = t.ships.at(std::string(*key));
  EXPECT_EQ(v.id, "fighter+1.0.2.0");
  // A base with no mesh of its own gives the variant the base's id as its mesh.
  EXPECT_EQ(v.mesh, "fighter");  // the base names no mesh: the variant flies the base's model
  EXPECT_EQ(v.hardpoints[2].weapon, "heavy");
  // boost_cell's 1.2 applied to the base 220 gives 264.
  EXPECT_EQ(v.boost_speed, 220 * 1.2);

  // Asking again returns the same key and adds no second entry: a variant is built once and then
  // reused.
  auto again = ship_def_for_class(t, "fighter", {1, 0, 2, 0});
  EXPECT_EQ(again, key);
  EXPECT_EQ(t.ships.size(), before + 1);
}

TEST(LoadoutVariants, TheStockChoiceIsTheClassNameUnlookedAt) {
  DefinitionTables t = built(loadout_defs());
  const DefinitionTables before = t;
  // An all-zero or empty choice returns the class name without looking it up, so even an unknown
  // class comes back unchanged. The tables are not modified.
  EXPECT_EQ(ship_def_for_class(t, "no_such_ship", {}), "no_such_ship");
  EXPECT_EQ(ship_def_for_class(t, "fighter", {0, 0, 0, 0}), "fighter");
  EXPECT_EQ(t, before);
}

TEST(LoadoutVariants, AFailedChoiceLeavesTheTablesAlone) {
  Defs d = loadout_defs();
  d.ships.push_back(ship("bare"));
  d.ships.back().mesh = "bare_hull";
  DefinitionTables t = built(d);
  const DefinitionTables before = t;
  // Each failure names the ship and the out-of-range slot index, and the comparison below shows
  // none of the failed calls added an entry.
  EXPECT_EQ(ship_def_for_class(t, "ghost", {1, 0, 0, 0}).error(), "no ship 'ghost'");
  EXPECT_EQ(ship_def_for_class(t, "fighter", {2, 0, 0, 0}).error(), "ship 'fighter' has no primary part number 2");
  // The bare ship has no slots, so shield index 1 is out of range. Index 0 for a missing slot is
  // accepted.
  EXPECT_EQ(ship_def_for_class(t, "bare", {0, 0, 1, 0}).error(), "ship 'bare' has no shield part number 1");
  EXPECT_EQ(t, before);

  // A slot the ship lacks is skipped at 0; the mesh of a base that names one is kept.
  auto bare = build_loadout_variant(t, "bare", {});
  ASSERT_TRUE(bare.has_value()) << bare.error();
  EXPECT_EQ(bare->id, "bare+0.0.0.0");
  EXPECT_EQ(bare->mesh, "bare_hull");
}

TEST(LoadoutVariants, PartsOfOneLoadoutDoNotCompound) {
  DefinitionTables t = built(loadout_defs());
  // The shield part multiplies boost_speed by 1.2, the engine part by 0.9: the engine, applied
  // last, decides, and both start from the stock value.
  auto v = build_loadout_variant(t, "fighter", {0, 0, 2, 1});
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->boost_speed, 0.9 * 220);
}

TEST(LoadoutApplication, RatiosFromPointFourToTwoTimesTheBase) {
  const ShipDef base = ship("dart");
  struct Case {
    // Exactly one of set or mul is given in each case. The result is compared as displayed text,
    // or as the refusal message.
    std::optional<double> set, mul;
    std::string result;  // the stored value, or the message
  };
  // With max_speed 150, the accepted range is 60 to 300 inclusive. 2.5 × 150 = 375 and a set of 59
  // fall outside it; 0.4 × 150 = 60 and a set of 300 sit exactly on the bounds.
  const Case cases[] = {
      {std::nullopt, 2.0, "300"},
      {std::nullopt, 2.5, "part 'p' on ship 'dart': 'max_speed' goes from 150 to 375, outside 0.4 to 2 times the base"},
      {60.0, std::nullopt, "60"},
      {59.0, std::nullopt, "part 'p' on ship 'dart': 'max_speed' goes from 150 to 59, outside 0.4 to 2 times the base"},
      {std::nullopt, 0.4, "60"},
      {300.0, std::nullopt, "300"},
      {300.5, std::nullopt, "part 'p' on ship 'dart': 'max_speed' goes from 150 to 300.5, outside 0.4 to 2 times the base"},
  };
  for (const Case& c : cases) {
    ShipDef working = base;
    auto r = apply_part_to_ship(with_mod(part("p", LoadoutSlot::engine), "max_speed", c.set, c.mul), working, base);
    // display_num prints whole values without decimals, so 300.0 reads "300" and 300.5 keeps its
    // fraction.
    EXPECT_EQ(r ? hv::json::display_num(working.max_speed) : r.error(), c.result);
  }
  // A stat that is 0 on the ship cannot be changed at all.
  ShipDef zero = base;
  // With a base of 0, no ratio can lie within 0.4 to 2 times it. Both setting 1 and multiplying by
  // 1.0, which leaves 0, are refused.
  zero.shield_regen_delay_s = 0;
  ShipDef working = zero;
  EXPECT_EQ(apply_part_to_ship(with_mod(part("p", LoadoutSlot::shield), "shield_regen_delay_s", 1.0, std::nullopt), working, zero)
                .error(),
            "part 'p' on ship 'dart': 'shield_regen_delay_s' goes from 0 to 1, outside 0.4 to 2 times the base");
  EXPECT_EQ(apply_part_to_ship(with_mod(part("p", LoadoutSlot::shield), "shield_regen_delay_s", std::nullopt, 1.0), working, zero)
                .error(),
            "part 'p' on ship 'dart': 'shield_regen_delay_s' goes from 0 to 0, outside 0.4 to 2 times the base");
}

TEST(LoadoutApplication, WeaponsAndRacks) {
  const ShipDef base = ship("dart");
  ShipDef working = base;
  // A primary part replaces the weapon of every hardpoint, not only the first.
  ASSERT_TRUE(apply_part_to_ship(part("p", LoadoutSlot::primary, "heavy"), working, base).has_value());
  for (const HardpointDef& h : working.hardpoints) EXPECT_EQ(h.weapon, "heavy");

  working = base;
  ASSERT_TRUE(apply_part_to_ship(part("m", LoadoutSlot::missile, "bomb", 3), working, base).has_value());
  // A missile part replaces the rack's weapon and count but keeps its mount position.
  EXPECT_EQ(working.missiles, (MissileRack{"bomb", 3, {0, -1, 0}}));

  ShipDef no_rack = base;
  no_rack.missiles.reset();
  working = no_rack;
  auto with_stats = with_mod(part("m", LoadoutSlot::missile, "bomb", 3), "max_speed", std::nullopt, 1.1);
  // On a ship with no rack, the missile part's weapon and count are ignored but its stat mods
  // still apply: 150 × 1.1 = 165.
  ASSERT_TRUE(apply_part_to_ship(with_stats, working, no_rack).has_value());
  EXPECT_FALSE(working.missiles.has_value());
  EXPECT_EQ(working.max_speed, 1.1 * 150);

  // The weapon changes only after every stat change passed.
  working = base;
  // yaw ×3 is outside the allowed range while acceleration ×1.5 is inside it, so the call as a
  // whole fails.
  auto broken = with_mod(part("p", LoadoutSlot::primary, "heavy"), "yaw_rate_dps", std::nullopt, 3.0);
  broken.mods["acceleration"] = Mod{std::nullopt, 1.5};
  EXPECT_FALSE(apply_part_to_ship(broken, working, base).has_value());
  // acceleration reads 60 (40 × 1.5) after the failed call, so a stat mod that passed can stay in
  // working. The hardpoint weapon, assigned only after all stat mods pass, is still "gun".
  EXPECT_EQ(working.acceleration, 60.0);
  EXPECT_EQ(working.hardpoints[0].weapon, "gun");
}

TEST(LoadoutRulesCheck, TheFirstRefusalInSlotOrder) {
  ShipDef s = ship("dart");
  s.name = "Dart";
  s.slots = {{"primary", {"guns", "heavy_guns"}}, {"shield", {"cell", "hard_cell"}}, {"engine", {"drive", "banned"}}};
  LoadoutRules open;
  LoadoutRules off;
  off.enabled = false;
  LoadoutRules strict;
  // Disallowed names and locks for a part or slot the ship does not have ("cell_x", "wings")
  // refuse nothing. Only "banned" and the shield lock come into play here.
  strict.disallow = {"banned", "cell_x"};
  strict.locked = {{"shield", "hard_cell"}, {"wings", "nothing"}};
  struct Case {
    const LoadoutRules* rules;
    LoadoutChoice choice;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {&off, {0, 0, 0, 0}, std::nullopt},
      {&off, {0, 1, 0, 0}, "this server does not allow loadouts"},
      {&open, {1, 9, 1, 1}, std::nullopt},  // no missile slot: its number is not looked at
      {&open, {2, 0, 0, 0}, "Dart has no primary part number 2"},
      {&strict, {0, 0, 1, 1}, "banned is not allowed on this server"},
      {&strict, {0, 0, 0, 0}, "this server locks the shield slot"},
      {&strict, {0, 0, 1, 0}, std::nullopt},
      {&strict, {2, 0, 1, 1}, "Dart has no primary part number 2"},
  };
  // A passing choice gives no refusal; otherwise the refusal text names the ship by its display
  // name.
  for (const Case& c : cases) EXPECT_EQ(check_loadout(*c.rules, s, c.choice), c.refusal);

  // A part banned as the stock part is refused too; a ship without slots takes any choice while
  // loadouts are on, and only the stock choice while they are off.
  LoadoutRules ban_stock;
  // Banning the stock part refuses even the empty choice, which selects it.
  ban_stock.disallow = {"guns"};
  EXPECT_EQ(check_loadout(ban_stock, s, {}), "guns is not allowed on this server");
  const ShipDef bare = ship("bare");
  // A ship without slots accepts any indices while loadouts are on, but only the all-zero choice
  // while they are off.
  EXPECT_EQ(check_loadout(open, bare, {7, 7, 7, 7}), std::nullopt);
  EXPECT_EQ(check_loadout(off, bare, {7, 0, 0, 0}), "this server does not allow loadouts");
}

TEST(ShipStatSummary, NineRowsAgainstTheStockShip) {
  Defs d = loadout_defs();
  d.weapons[0].shield_multiplier = 1.5;  // "gun": damage 10 every 0.25 s
  // A fourth hardpoint, so the stock figures are 4 × 10 × 1.5 × 4 / 2 = 120 shield and 4 × 10 × 1
  // × 4 / 2 = 80 hull.
  d.ships[0].hardpoints.push_back({"gun", {0, -1, -2}});
  WeaponDef burst = gun("heavy");
  burst.burst_shots = 3;
  burst.burst_gap_s = 0.1;
  burst.fire_interval_s = 0.5;
  // Replaces "heavy", the last weapon pushed by loadout_defs(), with a three-shot burst weapon.
  d.weapons.back() = burst;
  const DefinitionTables t = built(d);

  const auto stock = ship_stat_summary(t, "fighter", {});
  ASSERT_EQ(stock.size(), 9u);
  const char* keys[] = {"shield_dps", "hull_dps", "shield", "regen", "speed", "accel", "boost", "turn", "missiles"};
  for (size_t k = 0; k < 9; ++k) {
    EXPECT_EQ(stock[k].key, keys[k]);
    // For the stock choice, each row's value equals its stock figure.
    EXPECT_EQ(stock[k].value, stock[k].stock) << keys[k];
  }
  EXPECT_EQ(stock[0].value, 120.0);  // 4 guns x 10 x 1.5 x 4 shots/s / 2
  EXPECT_EQ(stock[1].value, 80.0);
  EXPECT_EQ(stock[8].value, 2.0);
  EXPECT_TRUE(loadout_part_tags(t, "fighter", {}).empty());

  const auto chosen = ship_stat_summary(t, "fighter", {1, 1, 1, 0});
  ASSERT_EQ(chosen.size(), 9u);
  // The burst fires 3 shots every 2 × 0.1 + 0.5 = 0.7 s, about 4.29 shots a second. 4 × 15 × 4.29
  // × 0.5 ≈ 128.6 against the stock 120.
  EXPECT_EQ(chosen[0].value, 4 * ((1.5 * 10) * (3 / (2 * 0.1 + 0.5))) * 0.5);
  EXPECT_EQ(chosen[0].stock, 120.0);
  // hard_cell raises the shield from 100 to 150, and quad raises missiles from 2 to 4.
  EXPECT_EQ(chosen[2].value, 150.0);
  EXPECT_EQ(chosen[8].value, 4.0);
  EXPECT_EQ(chosen[8].stock, 2.0);

  // An unknown ship or an out-of-range index gives no rows at all, not zeros.
  EXPECT_TRUE(ship_stat_summary(t, "ghost", {}).empty());
  EXPECT_TRUE(ship_stat_summary(t, "fighter", {0, 3, 0, 0}).empty());
}

TEST(ShipStatSummary, TextShowsEachFigureWithItsChangeAgainstStock) {
  Defs d = loadout_defs();
  d.ships[0].hardpoints.push_back({"gun", {0, -1, -2}});
  DefinitionTables t = built(d);
  // A row equal to stock shows only its value. A changed row adds the whole-percent change, so 100
  // to 150 shows +50%.
  EXPECT_EQ(ship_stat_text(t, "fighter", {0, 1, 1, 0}),
            "shield_dps 120\nhull_dps 80\nshield 150 (+50%)\nregen 10\nspeed 150\naccel 40\nboost 220\n"
            "turn 60\nmissiles 4 (+100%)");
  // A slower drive rounds to whole percent; a figure the stock ship lacks has no percentage.
  EXPECT_NE(ship_stat_text(t, "fighter", {0, 0, 0, 1}).find("\nboost 198 (-10%)\n"), std::string::npos);
  const std::vector<ShipStatRow> from_nothing = {{"missiles", 4.0, 0.0}, {"turn", 37.5, 37.5}};
  // When the stock figure is 0, "(stock 0)" is shown in place of a percentage.
  EXPECT_EQ(ship_stat_text(from_nothing), "missiles 4 (stock 0)\nturn 37.5");
  EXPECT_EQ(ship_stat_text(t, "ghost", {}), "");
  // An unknown ship or an out-of-range index gives empty text, matching the empty summary.
  EXPECT_EQ(ship_stat_text(t, "fighter", {0, 3, 0, 0}), "");
}

TEST(ShipStatSummary, GunlessShipsAndUnknownWeaponsGiveNoDamage) {
  Defs d = loadout_defs();
  // A corvette needs no pod, so with no hardpoints it still builds and both damage rows come out
  // 0.
  ShipDef gunless = ship("gunless", ShipClass::corvette);
  gunless.hardpoints.clear();
  d.ships.push_back(gunless);
  DefinitionTables t = built(d);
  auto rows = ship_stat_summary(t, "gunless", {});
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0].value, 0.0);
  EXPECT_EQ(rows[1].value, 0.0);
  // Removing the weapon from the built tables makes the fighter's guns count for nothing rather
  // than making the summary fail.
  t.weapons.erase("gun");
  rows = ship_stat_summary(t, "fighter", {});
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0].value, 0.0);
  // With the rack gone and its slot removed, the missiles row is 0.
  t.ships.at("fighter").missiles.reset();
  t.ships.at("fighter").slots.erase("missile");
  EXPECT_EQ(ship_stat_summary(t, "fighter", {}).at(8).value, 0.0);
}

TEST(ShipStatSummary, TagsAndIdsOfTheChosenParts) {
  Defs d = loadout_defs();
  d.parts[1].tag = "HEAVY";  // heavy_guns
  d.parts[3].tag = "QUAD";   // quad
  // An empty tag is left out of the tag list rather than given as an empty entry.
  d.parts[8].tag = "";       // slow_drive
  const DefinitionTables t = built(d);
  // An out-of-range engine index 9 gives an empty id for that slot only; the other three ids are
  // still returned.
  EXPECT_EQ(loadout_part_ids(t, "fighter", {1, 0, 2, 9}),
            (std::array<std::string, 4>{"heavy_guns", "pair", "boost_cell", ""}));
  // Tags come in slot order, and only for parts that have a non-empty tag: "pulse" and
  // "slow_drive" have none.
  EXPECT_EQ(loadout_part_tags(t, "fighter", {1, 1, 0, 1}), (std::vector<std::string>{"HEAVY", "QUAD"}));
  EXPECT_TRUE(loadout_part_tags(t, "fighter", {0, 3, 0, 0}).empty());
  // An unknown ship gives four empty ids.
  EXPECT_EQ(loadout_part_ids(t, "ghost", {1, 1, 1, 1}), (std::array<std::string, 4>{}));
}

}  // namespace
}  // namespace defs_tables_test
}  // namespace hv::sim
