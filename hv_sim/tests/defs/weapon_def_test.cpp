// The weapon document: what a document of required keys reads as, the reading failures of the
// weapon's own settings, and every weapon rule as one change to a valid weapon with its exact
// message, including changes that break several rules where the order decides.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hv_json/record.hpp"
#include "hv_sim/defs/weapon.hpp"

namespace hv::sim {
namespace defs_weapon_def_test {
namespace {

// Tests how parse_weapon_def reads weapon JSON and then applies its rules, giving either a
// WeaponDef or an error whose text is compared word for word. The helpers build on each other:
// pulse parses the required-only document, and parse_changed edits that weapon, writes it back
// with write_pretty and parses it again, so every rule goes through the same read-then-check path
// as a file on disk. Cases that break several rules at once fix which rule reports first. The
// document below holds ten keys and no schema_version, which then reads as 1.
constexpr std::string_view kRequiredOnly = R"({"id": "pulse", "name": "Pulse", "damage_type": "laser", "damage": 10,
  "shield_multiplier": 1.5, "hull_multiplier": 1, "projectile_speed": 900, "lifetime_s": 1.2,
  "fire_interval_s": 0.25, "spread_deg": 0.5})";

// Turns a parse result into one string, "valid" or the error text, so each case is a single
// equality and a failure prints both sides.
std::string parse_error(std::string_view text) {
  auto r = parse_weapon_def(text);
  if (r) return "valid";
  return r.error().text();
}

// A failed parse is reported through EXPECT and then falls back to a default WeaponDef, so the
// calling test goes on and fails on its own checks instead of throwing from value().
WeaponDef pulse() {
  auto r = parse_weapon_def(kRequiredOnly);
  EXPECT_TRUE(r.has_value()) << r.error().text();
  return r.value_or(WeaponDef{});
}

// The base weapon passes every rule, so whatever message comes back is caused by the change alone;
// the write-and-parse round trip means the rules see the changed value as they would see a saved
// file.
std::string parse_changed(const std::function<void(WeaponDef&)>& change) {
  WeaponDef w = pulse();
  change(w);
  return parse_error(hv::json::write_pretty(w));
}

// A guidance section that passes the guidance rule, so a case can push just one of its fields out
// of range.
Guidance seeker() { return Guidance{2.0, 2500.0, 100.0, 20.0, 45.0, 180.0}; }

// With guidance and vapour both absent the weapon is neither a rack weapon nor a cloud weapon;
// KindsForRacksAndSlots relies on this when it adds one section at a time.
TEST(WeaponDef, RequiredKeysAloneTakeEveryDefault) {
  const WeaponDef w = pulse();
  EXPECT_EQ(w.schema_version, 1u);
  EXPECT_EQ(w.damage_type, DamageType::laser);
  EXPECT_EQ(w.energy_per_shot, 1.0);
  EXPECT_EQ(w.capital_multiplier, 1.0);
  EXPECT_EQ(w.spin_turn_scale, 1.0);
  EXPECT_EQ(w.blast_radius_m, 0.0);
  EXPECT_EQ(w.burst_shots, 0u);
  EXPECT_EQ(w.tracer_every, 0u);
  EXPECT_FALSE(w.guidance || w.vapour);
  EXPECT_FALSE(is_rack_weapon(w) || is_cloud_weapon(w));
}

TEST(WeaponDef, ReadingFollowsTheWeaponSettings) {
  struct Case {
    std::string text;
    const char* message;
  };
  const std::string base(kRequiredOnly.substr(0, kRequiredOnly.size() - 1));
  // A null section reads as absent. A repeated key is a duplicate even when its second value has
  // another shape. The array form is positional: eleven leading elements (schema_version first)
  // are valid and ten are too few. Nested Guidance and Vapour arrays are checked for their own
  // lengths.
  const Case cases[] = {
      {base + R"(, "guidance": null})", "valid"},
      {base + R"(, "vapour": null})", "valid"},
      {base + R"(, "guidance": {"lock_time_s": 1, "lock_range_m": 900, "lock_cone_deg": 20, "seeker_cone_deg": 40, "turn_rate_dps": 90}})",
       "valid"},
      {base + R"(, "damage_type": {"kinetic": null}})", "could not parse weapon JSON: duplicate field `damage_type` at line 3 column 59"},
      {std::string(R"({"damage_type": "Laser"})"),
       "could not parse weapon JSON: unknown variant `Laser`, expected one of `laser`, `ion`, `kinetic` at line 1 column 23"},
      {base + R"(, "cost": 3})",
       "could not parse weapon JSON: unknown field `cost`, expected one of `schema_version`, `id`, `name`, `damage_type`, "
       "`damage`, `shield_multiplier`, `hull_multiplier`, `projectile_speed`, `lifetime_s`, `fire_interval_s`, "
       "`spread_deg`, `energy_per_shot`, `guidance`, `capital_multiplier`, `blast_radius_m`, `vapour`, `spin_up_s`, "
       "`spin_down_s`, `start_interval_s`, `heat_per_shot`, `heat_cool_per_s`, `overheat_lockout_s`, "
       "`spin_turn_scale`, `burst_shots`, `burst_gap_s`, `tracer_every` at line 3 column 52"},
      // Reading comes before the rules: a newer document with a stray key fails on the key.
      {R"({"schema_version": 2, "cost": 3})",
       "could not parse weapon JSON: unknown field `cost`, expected one of `schema_version`, `id`, `name`, `damage_type`, "
       "`damage`, `shield_multiplier`, `hull_multiplier`, `projectile_speed`, `lifetime_s`, `fire_interval_s`, "
       "`spread_deg`, `energy_per_shot`, `guidance`, `capital_multiplier`, `blast_radius_m`, `vapour`, `spin_up_s`, "
       "`spin_down_s`, `start_interval_s`, `heat_per_shot`, `heat_cool_per_s`, `overheat_lockout_s`, "
       "`spin_turn_scale`, `burst_shots`, `burst_gap_s`, `tracer_every` at line 1 column 28"},
      {R"({"id": "x", "name": "X", "damage_type": "ion"})", "could not parse weapon JSON: missing field `damage` at line 1 column 46"},
      {base + R"(, "guidance": {"lock_time_s": 1, "lock_range_m": 900}})",
       "could not parse weapon JSON: missing field `lock_cone_deg` at line 3 column 97"},
      {base + R"(, "vapour": {"radius_m": 1, "sight_s": 30}})", "could not parse weapon JSON: missing field `sensor_s` at line 3 column 86"},
      {base + R"(, "burst_shots": 2.5})",
       "could not parse weapon JSON: invalid type: floating point `2.5`, expected u32 at line 3 column 64"},
      {R"([1, "p", "P", "laser", 10, 1, 1, 900, 1, 0.25, 0.5])", "valid"},
      {R"([1, "p", "P", "laser", 10, 1, 1, 900, 1, 0.25])",
       "could not parse weapon JSON: invalid length 10, expected struct WeaponDef with 26 elements at line 1 column 46"},
      {"[]", "could not parse weapon JSON: invalid length 1, expected struct WeaponDef with 26 elements at line 1 column 2"},
      {R"([1, "p", "P", "laser", 10, 1, 1, 900, 1, 0.25, 0.5, 1, [1, 900]])",
       "could not parse weapon JSON: invalid length 3, expected struct Guidance with 6 elements at line 1 column 63"},
      {R"([1, "p", "P", "laser", 10, 1, 1, 900, 1, 0.25, 0.5, 1, null, 1, 0, [5, 10]])",
       "could not parse weapon JSON: invalid length 2, expected struct Vapour with 3 elements at line 1 column 74"},
      {"7", "could not parse weapon JSON: invalid type: integer `7`, expected struct WeaponDef at line 1 column 1"},
  };
  // These faults cannot be built from a WeaponDef value, so raw text is parsed; the text is
  // streamed on failure to name the case.
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

// Shared by the rule tests: what names the case in the failure output, and change edits a copy of
// the valid pulse weapon.
struct ChangeCase {
  const char* what;
  std::function<void(WeaponDef&)> change;
  std::string message;  // "valid" when the change passes
};

// The rule order shown here: schema_version first, and a schema above 1 is refused before damage.
// Lifetime comes before capital multiplier, positive-number rules before zero-or-more rules, and
// guidance before blast radius.
TEST(WeaponDef, OneChangeGivesItsExactMessage) {
  // Tail of the too-new schema message, appended after the "weapon 'pulse': field 'schema_version'
  // " prefix that every message shares.
  const std::string newer = "is newer than this game reads (update the game, or save the file at an older version)";
  // The rotary rule applies only once spin_up_s is set, so heat 1.5 on a plain gun passes. The
  // burst rule needs a gap only from 2 shots on, and allows up to 12. Vapour is {radius, sensor_s,
  // sight_s}, as the "sensor above sight" case {300, 40, 30} shows, and a radius of 0 fails.
  const ChangeCase cases[] = {
      {"schema 0", [](WeaponDef& w) { w.schema_version = 0; }, "weapon 'pulse': field 'schema_version' must be 1 or more"},
      {"schema 2 before damage 0", [](WeaponDef& w) { w.schema_version = 2; w.damage = 0; },
       "weapon 'pulse': field 'schema_version' " + newer},
      {"damage 0", [](WeaponDef& w) { w.damage = 0; }, "weapon 'pulse': field 'damage' must be a positive number"},
      {"lifetime before capital multiplier", [](WeaponDef& w) { w.capital_multiplier = 0; w.lifetime_s = -1; },
       "weapon 'pulse': field 'lifetime_s' must be a positive number"},
      {"energy 0", [](WeaponDef& w) { w.energy_per_shot = 0; }, "weapon 'pulse': field 'energy_per_shot' must be a positive number"},
      {"capital multiplier 0", [](WeaponDef& w) { w.capital_multiplier = 0; },
       "weapon 'pulse': field 'capital_multiplier' must be a positive number"},
      {"a positive rule before a zero-or-more rule", [](WeaponDef& w) { w.shield_multiplier = -1; w.projectile_speed = 0; },
       "weapon 'pulse': field 'projectile_speed' must be a positive number"},
      {"shield multiplier below 0", [](WeaponDef& w) { w.shield_multiplier = -1; },
       "weapon 'pulse': field 'shield_multiplier' must be zero or more"},
      {"burst gap below 0", [](WeaponDef& w) { w.burst_gap_s = -0.1; }, "weapon 'pulse': field 'burst_gap_s' must be zero or more"},
      {"spin_turn_scale 0", [](WeaponDef& w) { w.spin_turn_scale = 0; },
       "weapon 'pulse': field 'spin_turn_scale' must be above 0 and at most 1"},
      {"spin_turn_scale 1.1", [](WeaponDef& w) { w.spin_turn_scale = 1.1; },
       "weapon 'pulse': field 'spin_turn_scale' must be above 0 and at most 1"},
      {"rotary starting faster than its rate",
       [](WeaponDef& w) { w.spin_up_s = 1; w.spin_down_s = 1; w.start_interval_s = 0.2; },
       "weapon 'pulse': field 'spin_up_s' a rotary gun needs spin_down_s above 0, start_interval_s no shorter than "
       "fire_interval_s and heat_per_shot at most 1"},
      {"rotary without spin-down", [](WeaponDef& w) { w.spin_up_s = 1; w.start_interval_s = 0.5; },
       "weapon 'pulse': field 'spin_up_s' a rotary gun needs spin_down_s above 0, start_interval_s no shorter than "
       "fire_interval_s and heat_per_shot at most 1"},
      {"rotary with heat 1.5",
       [](WeaponDef& w) { w.spin_up_s = 1; w.spin_down_s = 1; w.start_interval_s = 0.25; w.heat_per_shot = 1.5; },
       "weapon 'pulse': field 'spin_up_s' a rotary gun needs spin_down_s above 0, start_interval_s no shorter than "
       "fire_interval_s and heat_per_shot at most 1"},
      {"burst of 2 without a gap", [](WeaponDef& w) { w.burst_shots = 2; },
       "weapon 'pulse': field 'burst_shots' a burst gun needs at most 12 shots and a burst_gap_s above 0"},
      {"burst of 13", [](WeaponDef& w) { w.burst_shots = 13; w.burst_gap_s = 0.05; },
       "weapon 'pulse': field 'burst_shots' a burst gun needs at most 12 shots and a burst_gap_s above 0"},
      {"lock time 61", [](WeaponDef& w) { w.guidance = seeker(); w.guidance->lock_time_s = 61; },
       "weapon 'pulse': field 'guidance' needs positive lock_time_s, lock_range_m, turn_rate_dps and cones of at most "
       "90 (lock) and 180 (seeker) degrees"},
      {"lock cone 91", [](WeaponDef& w) { w.guidance = seeker(); w.guidance->lock_cone_deg = 91; },
       "weapon 'pulse': field 'guidance' needs positive lock_time_s, lock_range_m, turn_rate_dps and cones of at most "
       "90 (lock) and 180 (seeker) degrees"},
      {"turn rate 0", [](WeaponDef& w) { w.guidance = seeker(); w.guidance->turn_rate_dps = 0; },
       "weapon 'pulse': field 'guidance' needs positive lock_time_s, lock_range_m, turn_rate_dps and cones of at most "
       "90 (lock) and 180 (seeker) degrees"},
      {"blast 500.5", [](WeaponDef& w) { w.blast_radius_m = 500.5; }, "weapon 'pulse': field 'blast_radius_m' must be 0 to 500"},
      {"blast -1", [](WeaponDef& w) { w.blast_radius_m = -1; }, "weapon 'pulse': field 'blast_radius_m' must be 0 to 500"},
      {"guidance before blast", [](WeaponDef& w) { w.blast_radius_m = -1; w.guidance = Guidance{}; },
       "weapon 'pulse': field 'guidance' needs positive lock_time_s, lock_range_m, turn_rate_dps and cones of at most "
       "90 (lock) and 180 (seeker) degrees"},
      {"sensor above sight", [](WeaponDef& w) { w.vapour = Vapour{300, 40, 30}; },
       "weapon 'pulse': field 'vapour' needs a radius up to 1000 m and sensor_s up to sight_s, which is 20 to 60 s"},
      {"sight 19", [](WeaponDef& w) { w.vapour = Vapour{300, 10, 19}; },
       "weapon 'pulse': field 'vapour' needs a radius up to 1000 m and sensor_s up to sight_s, which is 20 to 60 s"},
      {"sight 61", [](WeaponDef& w) { w.vapour = Vapour{300, 10, 61}; },
       "weapon 'pulse': field 'vapour' needs a radius up to 1000 m and sensor_s up to sight_s, which is 20 to 60 s"},
      {"radius 0", [](WeaponDef& w) { w.vapour = Vapour{0, 10, 30}; },
       "weapon 'pulse': field 'vapour' needs a radius up to 1000 m and sensor_s up to sight_s, which is 20 to 60 s"},
      // Values on the bounds pass.
      {"burst of 1 without a gap", [](WeaponDef& w) { w.burst_shots = 1; }, "valid"},
      {"burst of 12", [](WeaponDef& w) { w.burst_shots = 12; w.burst_gap_s = 0.05; }, "valid"},
      {"rotary starting at its rate with heat 1",
       [](WeaponDef& w) { w.spin_up_s = 1; w.spin_down_s = 1; w.start_interval_s = 0.25; w.heat_per_shot = 1; }, "valid"},
      {"heat 1.5 on a plain gun", [](WeaponDef& w) { w.heat_per_shot = 1.5; }, "valid"},
      {"spin_turn_scale 1", [](WeaponDef& w) { w.spin_turn_scale = 1; }, "valid"},
      {"guidance at its limits", [](WeaponDef& w) { w.guidance = Guidance{60, 100000, -5, 90, 180, 3600}; }, "valid"},
      {"blast 500", [](WeaponDef& w) { w.blast_radius_m = 500; }, "valid"},
      {"vapour at its limits", [](WeaponDef& w) { w.vapour = Vapour{1000, 20, 20}; }, "valid"},
  };
  // parse_changed starts from a fresh pulse() on every call, so no change carries over into the
  // next case.
  for (const ChangeCase& c : cases) EXPECT_EQ(parse_changed(c.change), c.message) << c.what;
}

// A hit multiplies the damage by the capital and shield factors, and a shot's hit test squares its
// step: numbers a document can hold whose products overflow (an infinite damage times a factor of
// 0 is NaN) are refused, naming the field and its range, after every other rule.
TEST(WeaponDef, NumbersWhoseProductsOverflowAreRefusedWithTheirRange) {
  // The bounds keep the products finite: damage at most 1e6, shield and hull between 0 and 100,
  // capital above 0 and at most 100, projectile speed at most 100000. These checks come after
  // every other rule, so a blast radius of 501 is reported ahead of a huge damage.
  const ChangeCase cases[] = {
      {"damage 1e200", [](WeaponDef& w) { w.damage = 1e200; }, "weapon 'pulse': field 'damage' must be above 0 and at most 1000000"},
      {"shield multiplier 1e200", [](WeaponDef& w) { w.shield_multiplier = 1e200; },
       "weapon 'pulse': field 'shield_multiplier' must be between 0 and 100"},
      {"hull multiplier 101", [](WeaponDef& w) { w.hull_multiplier = 101; },
       "weapon 'pulse': field 'hull_multiplier' must be between 0 and 100"},
      {"projectile speed 1e300", [](WeaponDef& w) { w.projectile_speed = 1e300; },
       "weapon 'pulse': field 'projectile_speed' must be above 0 and at most 100000"},
      {"capital multiplier 1e200", [](WeaponDef& w) { w.capital_multiplier = 1e200; },
       "weapon 'pulse': field 'capital_multiplier' must be above 0 and at most 100"},
      {"damage first", [](WeaponDef& w) { w.damage = 1e200; w.capital_multiplier = 1e200; },
       "weapon 'pulse': field 'damage' must be above 0 and at most 1000000"},
      {"an earlier rule first", [](WeaponDef& w) { w.damage = 1e200; w.blast_radius_m = 501; },
       "weapon 'pulse': field 'blast_radius_m' must be 0 to 500"},
      {"every one on its bound",
       [](WeaponDef& w) {
         // Worst case on the bounds: 1e6 × 100 × 100 = 1e10 damage per hit, far from overflow, and
         // the rule accepts it.
         w.damage = 1e6;
         w.shield_multiplier = 100;
         // Hull may be exactly 0 ("between 0 and 100"), unlike capital_multiplier, which must be
         // above 0.
         w.hull_multiplier = 0;
         w.projectile_speed = 100000;
         w.capital_multiplier = 100;
       },
       "valid"},
  };
  // Same round trip as OneChangeGivesItsExactMessage, with a fresh valid weapon per case.
  for (const ChangeCase& c : cases) EXPECT_EQ(parse_changed(c.change), c.message) << c.what;
}

// A blast radius above 0 makes a bomb and guidance makes a guided weapon; both count as rack
// weapons. A vapour section makes a cloud weapon that is not a rack weapon.
TEST(WeaponDef, KindsForRacksAndSlots) {
  WeaponDef w = pulse();
  w.blast_radius_m = 0.5;
  EXPECT_TRUE(is_bomb(w) && is_rack_weapon(w));
  // Reset to the plain weapon so each check sees only the one section it adds.
  w = pulse();
  w.guidance = seeker();
  EXPECT_TRUE(is_guided(w) && is_rack_weapon(w));
  w = pulse();
  w.vapour = Vapour{300, 10, 30};
  EXPECT_TRUE(is_cloud_weapon(w) && !is_rack_weapon(w));
}

}  // namespace
}  // namespace defs_weapon_def_test
}  // namespace hv::sim
