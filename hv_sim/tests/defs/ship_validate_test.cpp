// The ship rules and the capital rules: one change to a valid ship document and the exact message
// it gives, including changes that break several rules where the order decides; the detail line
// a broken capital sends to the notice sink; and the lift timing of a launch lane.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "hv_sim/defs/capital.hpp"
#include "hv_sim/defs/ship.hpp"
#include "hv_sim/tests/defs/support.hpp"

namespace hv::sim {
namespace defs_ship_validate_test {
namespace {

using def_testing::NoticeCapture;

// A fighter that passes every rule and carries every optional part a rule looks at.
constexpr std::string_view kValidFighter = R"({
  "id": "dart", "name": "Dart", "class": "fighter", "length_m": 10,
  "max_speed": 120, "boost_speed": 180, "boost_duration_s": 2, "boost_cooldown_s": 5,
  "drift_turn_scale": 1.2, "drift_min_speed": 40, "drift_speed_floor": 30,
  "acceleration": 40, "brake_decel": 50, "pitch_rate_dps": 90, "yaw_rate_dps": 60, "roll_rate_dps": 150,
  "angular_response_s": 0.2, "alignment_time_s": 1,
  "max_shield": 100, "max_hull": 80, "shield_regen_per_s": 10, "shield_regen_delay_s": 2.5,
  "hit_radius_m": 6, "shield_radius_m": 9,
  "hull_capsules": [{"a": [0, 0, -4], "b": [0, 0, 4], "radius_m": 1.5}],
  "eye_m": [0, 0.8, -2],
  "hardpoints": [{"weapon": "pulse", "offset_m": [1, 0, -2]}],
  "mesh": "dart_hull", "cockpit": "cockpit_model",
  "eject": {"dir": [0, 1, 0], "speed_ms": 30, "spin": 2, "mass_t": 0.3, "pod": "eject_seat"},
  "missiles": {"weapon": "dart_missile", "count": 4, "offset_m": [0, -1, 0]},
  "chaff": {"count": 4, "cooldown_s": 3, "cloud_s": 8, "decoy_min_m": 50, "offset_m": [0, -1, 3]}
})";

// Parses the inline fighter. EXPECT_TRUE records a failure without stopping, and value_or hands
// back a default ShipDef, so a broken base document shows here first and the cases built on it
// still run and fail on their own.
ShipDef valid_fighter() {
  auto ship = read_ship_def_document(kValidFighter);
  EXPECT_TRUE(ship.has_value()) << ship.error();
  return ship.value_or(ShipDef{});
}

// Parses the carrier fixture the same way. Every capital case below dereferences ship.capital, so
// they rely on this fixture carrying a capital block.
ShipDef carrier() {
  auto ship = read_ship_def_document(def_testing::fixture("ships/carrier.json"));
  EXPECT_TRUE(ship.has_value()) << ship.error();
  return ship.value_or(ShipDef{});
}

// The ship with one change, written as a document and parsed: the error text, or "valid".
std::string parse_changed(ShipDef ship, const std::function<void(ShipDef&)>& change) {
  // The ship arrives by value, so each change lands on a fresh copy and never leaks into the next
  // case.
  change(ship);
  // Writing the edited ship back to a document and parsing it runs the whole read path (reading
  // first, then the rules), as a saved file would. A change that only the writer or reader trips
  // on shows up here as that error.
  auto parsed = parse_ship_def(write_ship_def(ship));
  // The sentinel string lets one EXPECT_EQ compare both outcomes: a passing ship against "valid",
  // a failing one against its exact message.
  if (parsed) return "valid";
  return parsed.error().text();
}

// A capsule on the z axis from +z to -z, so it reaches z + radius from the centre. For example
// capsule(4.6, 4.4) reaches 9.0: inside the fighter's 9 m shield bubble, but past a bubble of 8.9.
HitCapsule capsule(double z, double radius) { return {{0.0, 0.0, z}, {0.0, 0.0, -z}, radius}; }

// One rule case: 'what' labels a failure, 'change' edits the ship and 'message' is the exact
// expected error. In the one-change table a null message stands for the schema-newer text built
// inside the loop.
struct ShipCase {
  const char* what;
  std::function<void(ShipDef&)> change;
  const char* message;
};

// Both base ships must survive a write and parse unchanged, and the fighter fixture must parse
// straight from its file. Every other case measures a single change against these, so a failure
// here points at the base and not at a change.
TEST(ShipValidation, TheFixedFighterPasses) {
  EXPECT_EQ(parse_changed(valid_fighter(), [](ShipDef&) {}), "valid");
  EXPECT_EQ(parse_changed(carrier(), [](ShipDef&) {}), "valid");
  auto fixture = parse_ship_def(def_testing::fixture("ships/fighter.json"));
  EXPECT_TRUE(fixture.has_value()) << fixture.error().text();
}

TEST(ShipValidation, OneChangeGivesItsExactMessage) {
  // The shared tail of the schema_version message. Every "too new" case expects the same wording.
  const std::string newer =
      "is newer than this game reads (update the game, or save the file at an older version)";
  // Cases that set two faults pin the order of the rules, because only the first broken rule is
  // reported. schema_version 2 wins over a zero length, chaff wins over length, max_speed wins
  // over slow_turn_scale, and a bad hull capsule wins over nine shield capsules. Other cases sit
  // just past a bound: boost 119.5 is under max_speed 120, and floor 50 is above drift_min_speed
  // 40.
  const ShipCase cases[] = {
      {"schema 0", [](ShipDef& s) { s.schema_version = 0; }, "ship 'dart': field 'schema_version' must be 1 or more"},
      {"schema 2 before a bad length", [](ShipDef& s) { s.schema_version = 2; s.length_m = 0; }, nullptr},
      {"cloud_s 20", [](ShipDef& s) { s.chaff->cloud_s = 20; }, "ship 'dart': field 'chaff' cloud_s must be under 20 s"},
      {"chaff before a bad length", [](ShipDef& s) { s.chaff->cloud_s = 25; s.length_m = 0; },
       "ship 'dart': field 'chaff' cloud_s must be under 20 s"},
      {"length 0", [](ShipDef& s) { s.length_m = 0; }, "ship 'dart': field 'length_m' must be a positive number"},
      {"max_speed before slow_turn_scale", [](ShipDef& s) { s.max_speed = -1; s.slow_turn_scale = 0; },
       "ship 'dart': field 'max_speed' must be a positive number"},
      {"slow_turn_scale 0", [](ShipDef& s) { s.slow_turn_scale = 0; },
       "ship 'dart': field 'slow_turn_scale' must be a positive number"},
      {"capacitor_resume_frac 0", [](ShipDef& s) { s.capacitor_resume_frac = 0; },
       "ship 'dart': field 'capacitor_resume_frac' must be a positive number"},
      {"drift_drag below 0", [](ShipDef& s) { s.drift_drag = -1; }, "ship 'dart': field 'drift_drag' must be zero or more"},
      {"drift_cost_per_s 0", [](ShipDef& s) { s.drift_cost_per_s = 0; },
       "ship 'dart': field 'drift_cost_per_s' must be a positive number"},
      {"floor above the drift speed", [](ShipDef& s) { s.drift_speed_floor = 50; },
       "ship 'dart': field 'drift_speed_floor' must not be above drift_min_speed"},
      {"boost below max", [](ShipDef& s) { s.boost_speed = 119.5; }, "ship 'dart': field 'boost_speed' must be at least max_speed"},
      {"resume_frac 1.5", [](ShipDef& s) { s.capacitor_resume_frac = 1.5; },
       "ship 'dart': field 'capacitor' resume_frac must be at most 1, regen delay not negative, refill times positive"},
      {"a refill time of 0", [](ShipDef& s) { s.capacitor_refill_s[2] = 0; },
       "ship 'dart': field 'capacitor' resume_frac must be at most 1, regen delay not negative, refill times positive"},
      {"regen delay below 0", [](ShipDef& s) { s.capacitor_regen_delay_s = -0.1; },
       "ship 'dart': field 'capacitor' resume_frac must be at most 1, regen delay not negative, refill times positive"},
      {"shield_restart_frac 1.01", [](ShipDef& s) { s.shield_restart_frac = 1.01; },
       "ship 'dart': field 'shield_restart_frac' must be between 0 and 1"},
      {"eject dir zero", [](ShipDef& s) { s.eject->dir = {0, 0, 0}; }, "ship 'dart': field 'eject' dir must be a non-zero vector"},
      {"eject speed 200.5", [](ShipDef& s) { s.eject->speed_ms = 200.5; },
       "ship 'dart': field 'eject' speed_ms must be 0 to 200, spin within 20 and mass_t positive"},
      {"eject spin 20.5", [](ShipDef& s) { s.eject->spin = 20.5; },
       "ship 'dart': field 'eject' speed_ms must be 0 to 200, spin within 20 and mass_t positive"},
      {"eject mass 0", [](ShipDef& s) { s.eject->mass_t = 0; },
       "ship 'dart': field 'eject' speed_ms must be 0 to 200, spin within 20 and mass_t positive"},
      {"pod with a capital", [](ShipDef& s) { s.eject->pod = "Eject_seat"; }, "ship 'dart': field 'eject' pod must be a plain mesh name"},
      {"boost duration below 0", [](ShipDef& s) { s.boost_duration_s = -1; },
       "ship 'dart': field 'boost_duration_s' must be zero or more"},
      {"shield regen delay below 0", [](ShipDef& s) { s.shield_regen_delay_s = -1; },
       "ship 'dart': field 'shield_regen_delay_s' must be zero or more"},
      {"eye 50.5", [](ShipDef& s) { (*s.eye_m)[1] = 50.5; }, "ship 'dart': field 'eye_m' must be three finite numbers within 50 m"},
      {"shield radius equal to hit radius", [](ShipDef& s) { s.shield_radius_m = 6; },
       "ship 'dart': field 'shield_radius_m' must be larger than hit_radius_m"},
      {"shield capsules alone", [](ShipDef& s) { s.shield_capsules = s.hull_capsules; s.hull_capsules.clear(); },
       "ship 'dart': field 'shield_capsules' shield_capsules and collision_capsules need hull_capsules"},
      {"collision capsules alone", [](ShipDef& s) { s.collision_capsules = s.hull_capsules; s.hull_capsules.clear(); },
       "ship 'dart': field 'shield_capsules' shield_capsules and collision_capsules need hull_capsules"},
      {"nine hull capsules", [](ShipDef& s) { s.hull_capsules.assign(9, capsule(1, 1)); },
       "ship 'dart': field 'hull_capsules' too many capsules"},
      {"a capsule of radius 0", [](ShipDef& s) { s.hull_capsules[0].radius_m = 0; },
       "ship 'dart': field 'hull_capsules' each capsule needs finite ends, a positive radius, and must sit inside the "
       "shield bubble"},
      {"a capsule past the bubble", [](ShipDef& s) { s.shield_radius_m = 8.9; s.hull_capsules = {capsule(4.6, 4.4)}; },
       "ship 'dart': field 'hull_capsules' each capsule needs finite ends, a positive radius, and must sit inside the "
       "shield bubble"},
      {"a bad hull capsule before nine shield capsules",
       [](ShipDef& s) { s.hull_capsules[0].radius_m = 0; s.shield_capsules.assign(9, capsule(1, 1)); },
       "ship 'dart': field 'hull_capsules' each capsule needs finite ends, a positive radius, and must sit inside the "
       "shield bubble"},
      {"nine collision capsules", [](ShipDef& s) { s.collision_capsules.assign(9, capsule(1, 1)); },
       "ship 'dart': field 'collision_capsules' too many capsules"},
      {"pitch 0.2", [](ShipDef& s) { s.engine.pitch = 0.2; }, "ship 'dart': field 'engine' pitch must be between 0.25 and 4"},
      {"volume 2.5", [](ShipDef& s) { s.engine.volume = 2.5; }, "ship 'dart': field 'engine' volume must be between 0 and 2"},
      {"boost alignment 0", [](ShipDef& s) { s.boost_alignment_time_s = 0; },
       "ship 'dart': field 'boost_alignment_time_s' must be a positive number"},
      {"boost acceleration below 0", [](ShipDef& s) { s.boost_acceleration = -1; },
       "ship 'dart': field 'boost_acceleration' must be a positive number"},
      {"mesh with a capital", [](ShipDef& s) { s.mesh = "Dart"; },
       "ship 'dart': field 'mesh' must be a name of lowercase letters, digits and underscores (at most 48)"},
      {"canopy of 49 bytes", [](ShipDef& s) { s.canopy = std::string(49, 'c'); },
       "ship 'dart': field 'canopy' must be a name of lowercase letters, digits and underscores (at most 48)"},
      {"graze angle 89.5", [](ShipDef& s) { s.collision.graze_angle_deg = 89.5; },
       "ship 'dart': field 'collision' graze_angle_deg must be 0 to 89, fractions and restitutions 0 to 1, the rest "
       "finite and not negative"},
      {"immunity 11", [](ShipDef& s) { s.collision.immunity_s = 11; },
       "ship 'dart': field 'collision' graze_angle_deg must be 0 to 89, fractions and restitutions 0 to 1, the rest "
       "finite and not negative"},
      {"13 missiles on a fighter", [](ShipDef& s) { s.missiles->count = 13; },
       "ship 'dart': field 'missiles' count is at most 12 on a fighter"},
  };
  for (const ShipCase& c : cases) {
    // A null message means the schema_version 2 case, whose text is the field prefix plus the
    // shared "newer" sentence.
    const std::string expected =
        c.message ? std::string(c.message) : "ship 'dart': field 'schema_version' " + newer;
    // valid_fighter() is called again for each case, so the edits never pile up across cases.
    EXPECT_EQ(parse_changed(valid_fighter(), c.change), expected) << c.what;
  }
}

// Values sitting on a rule's edge must pass. The unchanged fighter has no schema_version key, so
// the default has to satisfy "1 or more". A drift_turn_scale of 0 turns off the
// floor-versus-drift_min_speed rule. The eye and eject limits are inclusive. Dropping
// shield_radius_m makes hit_radius_m (6) the bubble, and capsule(4, 2) reaches exactly 6. The
// missile cap of 12 holds only for fighters, so 13 pass on a corvette.
TEST(ShipValidation, ValuesOnTheBoundsPass) {
  const std::pair<const char*, std::function<void(ShipDef&)>> cases[] = {
      {"no schema_version key is 1", [](ShipDef&) {}},
      {"cloud_s 19.9", [](ShipDef& s) { s.chaff->cloud_s = 19.9; }},
      {"boost equal to max", [](ShipDef& s) { s.boost_speed = s.max_speed; }},
      {"floor above the drift speed without drift", [](ShipDef& s) { s.drift_turn_scale = 0; s.drift_speed_floor = 50; }},
      {"shield_restart_frac 0", [](ShipDef& s) { s.shield_restart_frac = 0; }},
      {"shield_restart_frac 1", [](ShipDef& s) { s.shield_restart_frac = 1; }},
      {"resume_frac 1", [](ShipDef& s) { s.capacitor_resume_frac = 1; }},
      {"eject at its limits", [](ShipDef& s) { s.eject->speed_ms = 200; s.eject->spin = -20; s.eject->pod.reset(); }},
      {"eye at 50 and -50", [](ShipDef& s) { s.eye_m = std::array<double, 3>{50, -50, 0}; }},
      {"eight capsules", [](ShipDef& s) { s.hull_capsules.assign(8, capsule(1, 1)); }},
      {"a capsule reaching the bubble exactly", [](ShipDef& s) { s.hull_capsules = {capsule(4.6, 4.4)}; }},
      {"no shield radius: the hit radius is the bubble", [](ShipDef& s) { s.shield_radius_m.reset(); s.hull_capsules = {capsule(4, 2)}; }},
      {"pitch 0.25 and volume 0", [](ShipDef& s) { s.engine = {0.25, 0.0}; }},
      {"pitch 4", [](ShipDef& s) { s.engine.pitch = 4; }},
      {"graze angle 89", [](ShipDef& s) { s.collision.graze_angle_deg = 89; }},
      {"12 missiles on a fighter", [](ShipDef& s) { s.missiles->count = 12; }},
      {"13 missiles on a corvette", [](ShipDef& s) { s.ship_class = ShipClass::corvette; s.missiles->count = 13; }},
      {"a 48-byte canopy", [](ShipDef& s) { s.canopy = std::string(48, 'c'); }},
  };
  // Structured bindings unpack each (label, change) pair. Any case that fails names itself through
  // 'what'.
  for (const auto& [what, change] : cases) EXPECT_EQ(parse_changed(valid_fighter(), change), "valid") << what;
}

// Numbers a document can hold that the step cannot fly: a turn rate of 1e200 made the ship NaN in
// one step, a length of 1e-110 or 1e103 a mass of 0 or infinity. Each is refused naming its field
// and range; a ship that also breaks an earlier rule reports that one.
TEST(ShipValidation, NumbersBeyondWhatTheStepCanFlyAreRefusedWithTheirRange) {
  // The range rules run after the earlier field rules. Length 0 gets the "positive number" message
  // while 0.09 gets the range message, and a bad mesh beats an out-of-range length. Some cases
  // move a second field out of the way: boost_speed is raised along with max_speed so the boost
  // rule does not fire first, and shield_radius_m is dropped with a huge hit radius so the
  // shield-larger rule does not fire first.
  const ShipCase cases[] = {
      {"turn rate 1e200", [](ShipDef& s) { s.pitch_rate_dps = 1e200; },
       "ship 'dart': field 'pitch_rate_dps' must be above 0 and at most 3600"},
      {"length 1e-110", [](ShipDef& s) { s.length_m = 1e-110; }, "ship 'dart': field 'length_m' must be between 0.1 and 20000"},
      {"length 1e103", [](ShipDef& s) { s.length_m = 1e103; }, "ship 'dart': field 'length_m' must be between 0.1 and 20000"},
      {"length 0.09", [](ShipDef& s) { s.length_m = 0.09; }, "ship 'dart': field 'length_m' must be between 0.1 and 20000"},
      {"yaw 3601", [](ShipDef& s) { s.yaw_rate_dps = 3601; }, "ship 'dart': field 'yaw_rate_dps' must be above 0 and at most 3600"},
      {"roll 1e300", [](ShipDef& s) { s.roll_rate_dps = 1e300; },
       "ship 'dart': field 'roll_rate_dps' must be above 0 and at most 3600"},
      {"top speed 1e308", [](ShipDef& s) { s.max_speed = 1e308; s.boost_speed = 1e308; },
       "ship 'dart': field 'max_speed' must be above 0 and at most 10000"},
      {"boost speed 10001", [](ShipDef& s) { s.boost_speed = 10001; },
       "ship 'dart': field 'boost_speed' must be above 0 and at most 10000"},
      {"boost cooldown 1e308", [](ShipDef& s) { s.boost_cooldown_s = 1e308; },
       "ship 'dart': field 'boost_cooldown_s' must be between 0 and 3600"},
      {"boost acceleration 1e308", [](ShipDef& s) { s.boost_acceleration = 1e308; },
       "ship 'dart': field 'boost_acceleration' must be above 0 and at most 10000"},
      {"boost turn scale 1e200", [](ShipDef& s) { s.boost_turn_scale = 1e200; },
       "ship 'dart': field 'boost_turn_scale' must be above 0 and at most 10"},
      {"drift turn scale 10.5", [](ShipDef& s) { s.drift_turn_scale = 10.5; },
       "ship 'dart': field 'drift_turn_scale' must be between 0 and 10"},
      {"slow turn scale 11", [](ShipDef& s) { s.slow_turn_scale = 11; },
       "ship 'dart': field 'slow_turn_scale' must be above 0 and at most 10"},
      {"acceleration 1e308", [](ShipDef& s) { s.acceleration = 1e308; },
       "ship 'dart': field 'acceleration' must be above 0 and at most 10000"},
      {"brake 20000", [](ShipDef& s) { s.brake_decel = 20000; }, "ship 'dart': field 'brake_decel' must be above 0 and at most 10000"},
      {"shield 1e200", [](ShipDef& s) { s.max_shield = 1e200; }, "ship 'dart': field 'max_shield' must be between 0 and 1000000000"},
      {"hull 2e9", [](ShipDef& s) { s.max_hull = 2e9; }, "ship 'dart': field 'max_hull' must be above 0 and at most 1000000000"},
      {"hit radius 1e200", [](ShipDef& s) { s.hit_radius_m = 1e200; s.shield_radius_m.reset(); },
       "ship 'dart': field 'hit_radius_m' must be above 0 and at most 20000"},
      {"shield radius 20001", [](ShipDef& s) { s.shield_radius_m = 20001; },
       "ship 'dart': field 'shield_radius_m' must be above 0 and at most 20000"},
      {"length first of the ranges", [](ShipDef& s) { s.length_m = 1e103; s.pitch_rate_dps = 1e200; },
       "ship 'dart': field 'length_m' must be between 0.1 and 20000"},
      {"an earlier rule first", [](ShipDef& s) { s.length_m = 1e103; s.mesh = "Dart"; },
       "ship 'dart': field 'mesh' must be a name of lowercase letters, digits and underscores (at most 48)"},
  };
  // Each message here is given, so it is compared directly with no null case.
  for (const ShipCase& c : cases) EXPECT_EQ(parse_changed(valid_fighter(), c.change), c.message) << c.what;

  // The range ends are inclusive. The hit radius stays at 19999 under a shield of 20000 because
  // the shield radius must be strictly larger.
  const std::pair<const char*, std::function<void(ShipDef&)>> on_the_bounds[] = {
      {"length 0.1 and turn rates 3600", [](ShipDef& s) { s.length_m = 0.1; s.pitch_rate_dps = s.yaw_rate_dps = s.roll_rate_dps = 3600; }},
      {"length 20000, radii 20000", [](ShipDef& s) { s.length_m = 20000; s.hit_radius_m = 19999; s.shield_radius_m = 20000; }},
      {"speeds and accelerations 10000",
       [](ShipDef& s) { s.max_speed = s.boost_speed = s.acceleration = s.brake_decel = 10000; s.boost_acceleration = 10000; }},
      {"turn scales 10", [](ShipDef& s) { s.boost_turn_scale = s.drift_turn_scale = s.slow_turn_scale = 10; }},
      {"cooldown 3600, shield and hull 1e9", [](ShipDef& s) { s.boost_cooldown_s = 3600; s.max_shield = s.max_hull = 1e9; }},
      {"cooldown and shield 0", [](ShipDef& s) { s.boost_cooldown_s = 0; s.max_shield = 0; }},
  };
  // Every bound case must read back as "valid".
  for (const auto& [what, change] : on_the_bounds) EXPECT_EQ(parse_changed(valid_fighter(), change), "valid") << what;
}

// Values a document cannot hold (the reader refuses them) but the editor can: the rules still
// refuse them.
TEST(ShipValidation, NonFiniteValuesOfAnEditedShipAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // NaN and infinity cannot be written into a document, so these call validate_ship_def on the
  // edited struct directly. Each non-finite value falls to an existing rule's message: an infinite
  // length is refused as not a positive number, a NaN cloud_s fails "under 20 s", and an infinite
  // shield radius fails "larger than hit_radius_m".
  const ShipCase cases[] = {
      {"hardpoint", [&](ShipDef& s) { s.hardpoints[0].offset_m[2] = nan; }, "ship 'dart': field 'hardpoints' has a non-finite offset_m"},
      {"rack", [&](ShipDef& s) { s.missiles->offset_m[0] = inf; }, "ship 'dart': field 'missiles' has a non-finite offset_m"},
      {"length", [&](ShipDef& s) { s.length_m = inf; }, "ship 'dart': field 'length_m' must be a positive number"},
      {"chaff", [&](ShipDef& s) { s.chaff->cloud_s = nan; }, "ship 'dart': field 'chaff' cloud_s must be under 20 s"},
      {"eject dir", [&](ShipDef& s) { s.eject->dir[0] = nan; }, "ship 'dart': field 'eject' dir must be a non-zero vector"},
      {"shield radius", [&](ShipDef& s) { s.shield_radius_m = inf; }, "ship 'dart': field 'shield_radius_m' must be larger than hit_radius_m"},
  };
  // A fresh fighter is built per case, so only one non-finite value is present at a time.
  for (const ShipCase& c : cases) {
    ShipDef ship = valid_fighter();
    c.change(ship);
    auto r = validate_ship_def(ship);
    // ASSERT stops the whole test if a case wrongly passes, since reading error() from a
    // successful result would be invalid.
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().text(), c.message) << c.what;
  }
}

TEST(ShipValidation, ReadingFailuresKeepTheReadersMessage) {
  // "Name" with a capital N is not a known key, so the reader refuses the document before any rule
  // runs.
  auto r = parse_ship_def(R"({"id": "dart", "Name": "Dart"})");
  ASSERT_FALSE(r.has_value());
  // The parse form separates reading failures from rule failures, which both reach the caller
  // through the same error type.
  EXPECT_EQ(r.error().form, ShipDefError::Form::parse);
  // The reader's wording and the list of known keys are kept as they are, prefixed by the
  // ship-JSON note. The position of the bad key is kept at the end.
  EXPECT_TRUE(r.error().text().starts_with("could not parse ship JSON: unknown field `Name`, expected one of `schema_version`, "))
      << r.error().text();
  EXPECT_TRUE(r.error().text().ends_with(" at line 1 column 21")) << r.error().text();

  // Reading comes first: a newer document with a key this game does not know is a reading error.
  std::string newer(kValidFighter);
  // The text goes in just after the opening brace. It gives the document schema_version 2 together
  // with an unknown key "cost".
  newer.insert(1, "\"schema_version\": 2, \"cost\": 5,");
  auto n = parse_ship_def(newer);
  ASSERT_FALSE(n.has_value());
  // The unknown key is reported, not the newer schema. Reading finishes before the version rule
  // ever sees the document.
  EXPECT_TRUE(n.error().text().starts_with("could not parse ship JSON: unknown field `cost`")) << n.error().text();
}

// ---- capital rules ----

struct CapitalCase {
  // Labels the case when it fails.
  const char* what;
  std::function<void(CapitalDef&)> change;
  const char* message;  // what the notice sink receives; nullptr: the capital passes
};

// Builds a part that passes the per-part rules: hp 100 and radius 5 are both above 0. A generator
// gets the feed "F" because generators, and only generators, must name the facings they feed.
PartDef part(std::string id, PartKind kind) {
  PartDef p;
  p.id = std::move(id);
  p.kind = kind;
  p.hp = 100;
  p.radius_m = 5;
  if (kind == PartKind::generator) p.feeds = {"F"};
  return p;
}

TEST(CapitalValidation, OneChangeGivesItsExactLineAndTheShipPointsToIt) {
  // The rules are checked in a fixed order and the first broken one is the only line written. A
  // repeated name beats a zero hp, a missing turret block beats a missing lance block, no lanes
  // beats a zero exit speed, wake_s beats arm_s, and a deck fault beats a missing ion block. The
  // generator rule also comes before the facing_shield range. Indexes follow the carrier fixture:
  // the messages show part 0 is 'bridge', 6 and 7 are generators and 8 is 'vent_keel'. The passing
  // cases show a negative regen rate and vent words that are not facings are allowed.
  const CapitalCase cases[] = {
      {"facing shield 0", [](CapitalDef& c) { c.facing_shield = 0; }, "ship 'bastion': capital shield numbers must be positive"},
      {"regen delay below 0", [](CapitalDef& c) { c.facing_regen_delay_s = -1; },
       "ship 'bastion': capital shield numbers must be positive"},
      {"engine_loss 1.01", [](CapitalDef& c) { c.engine_loss = 1.01; },
       "ship 'bastion': engine_loss and part_hull_share are fractions"},
      {"part_hull_share below 0", [](CapitalDef& c) { c.part_hull_share = -0.1; },
       "ship 'bastion': engine_loss and part_hull_share are fractions"},
      {"a repeated name with no hp is a repeated name",
       [](CapitalDef& c) { c.parts[3].id = c.parts[1].id; c.parts[3].hp = 0; },
       "ship 'bastion': two parts named 'engine_port'"},
      {"hp 0", [](CapitalDef& c) { c.parts[2].hp = 0; }, "ship 'bastion': part 'engine_stbd' needs hp and radius above 0"},
      {"radius 0", [](CapitalDef& c) { c.parts[0].radius_m = 0; }, "ship 'bastion': part 'bridge' needs hp and radius above 0"},
      {"turret and lance blocks both missing", [](CapitalDef& c) { c.turret.reset(); c.lance.reset(); },
       "ship 'bastion': turret parts need a 'turret' block"},
      {"lance block missing", [](CapitalDef& c) { c.lance.reset(); }, "ship 'bastion': a lance part needs a 'lance' block"},
      {"a pad more than masts", [](CapitalDef& c) { c.deck->pads.push_back({0, -8, 90}); },
       "ship 'bastion': a deck needs one mast part per pad"},
      {"no pads and no masts",
       [](CapitalDef& c) {
         // Clearing every pad and every mast still fails with the same message, so a deck needs at
         // least one pad and not just equal counts.
         c.deck->pads.clear();
         std::erase_if(c.parts, [](const PartDef& p) { return p.kind == PartKind::mast; });
       },
       "ship 'bastion': a deck needs one mast part per pad"},
      {"hold 0", [](CapitalDef& c) { c.deck->hold_s = 0; }, "ship 'bastion': deck times and speed band must be sane"},
      {"autoland 0", [](CapitalDef& c) { c.deck->autoland_s = 0; }, "ship 'bastion': deck times and speed band must be sane"},
      {"speed band upside down", [](CapitalDef& c) { c.deck->speed_min = 70; },
       "ship 'bastion': deck times and speed band must be sane"},
      {"no lanes and no exit speed", [](CapitalDef& c) { c.launch->lanes.clear(); c.launch->exit_speed = 0; },
       "ship 'bastion': launch needs at least one lane"},
      {"exit speed 0", [](CapitalDef& c) { c.launch->exit_speed = 0; }, "ship 'bastion': launch.exit_speed must be positive"},
      {"rotate below 0", [](CapitalDef& c) { c.launch->rotate_s = -1; }, "ship 'bastion': launch.rotate_s must be zero or more"},
      {"wake before arm", [](CapitalDef& c) { c.launch->wake_s = -1; c.launch->arm_s = -1; },
       "ship 'bastion': launch.wake_s must be zero or more"},
      {"portal level with the table", [](CapitalDef& c) { c.launch->lanes[1].portal_z = c.launch->lanes[1].table_z; },
       "ship 'bastion': launch.lanes[1]: table_z must be aft of portal_z"},
      {"ion block missing", [](CapitalDef& c) { c.ion.reset(); }, "ship 'bastion': ion parts need an 'ion' block"},
      {"a deck fault before an ion fault", [](CapitalDef& c) { c.ion.reset(); c.deck->hold_s = 0; },
       "ship 'bastion': deck times and speed band must be sane"},
      {"a vent feeding a facing", [](CapitalDef& c) { c.parts[8].feeds = {"F"}; },
       "ship 'bastion': part 'vent_keel': a generator (and only a generator) names the facings it feeds "
       "([\"F\", \"A\", \"P\", \"S\"])"},
      {"a generator with a lower-case letter", [](CapitalDef& c) { c.parts[6].feeds = {"F", "f"}; },
       "ship 'bastion': part 'gen_fore': a generator (and only a generator) names the facings it feeds "
       "([\"F\", \"A\", \"P\", \"S\"])"},
      {"a generator feeding nothing", [](CapitalDef& c) { c.parts[7].feeds.clear(); },
       "ship 'bastion': part 'gen_aft': a generator (and only a generator) names the facings it feeds "
       "([\"F\", \"A\", \"P\", \"S\"])"},
      {"facing shield 1e308: four of them are an infinite shield", [](CapitalDef& c) { c.facing_shield = 1e308; },
       "ship 'bastion': capital facing_shield must be above 0 and at most 1000000000"},
      {"a facing fault after the facings rule", [](CapitalDef& c) { c.facing_shield = 1e10; c.parts[7].feeds.clear(); },
       "ship 'bastion': part 'gen_aft': a generator (and only a generator) names the facings it feeds "
       "([\"F\", \"A\", \"P\", \"S\"])"},
      // Passing changes.
      {"facing shield 1e9", [](CapitalDef& c) { c.facing_shield = 1e9; }, nullptr},
      {"a negative regen rate", [](CapitalDef& c) { c.facing_regen_per_s = -5; }, nullptr},
      {"regen delay 0", [](CapitalDef& c) { c.facing_regen_delay_s = 0; }, nullptr},
      {"fractions 0 and 1", [](CapitalDef& c) { c.engine_loss = 0; c.part_hull_share = 1; }, nullptr},
      {"names differing in case", [](CapitalDef& c) { c.parts.push_back(part("Gen", PartKind::vent)); c.parts.push_back(part("gen", PartKind::vent)); }, nullptr},
      {"a vent listing words that are not facings", [](CapitalDef& c) { c.parts[8].feeds = {"fore"}; }, nullptr},
      {"nothing but shields",
       [](CapitalDef& c) {
         // Replaces the whole capital with defaults and sets only the shield and fractions. The
         // deck, launch, parts and weapon blocks are all optional.
         c = CapitalDef{};
         c.facing_shield = 1;
         c.engine_loss = c.part_hull_share = 0.5;
       },
       nullptr},
  };
  // Gathers the lines sent to the notice sink. It is cleared before each case so every case sees
  // only its own line.
  NoticeCapture notices;
  for (const CapitalCase& c : cases) {
    notices.clear();
    ShipDef ship = carrier();
    // The carrier fixture must have a capital block for this dereference to be valid.
    c.change(*ship.capital);
    auto parsed = parse_ship_def(write_ship_def(ship));
    // A passing capital must parse cleanly and also send nothing to the notice sink.
    if (!c.message) {
      EXPECT_TRUE(parsed.has_value()) << c.what << ": " << parsed.error().text();
      EXPECT_TRUE(notices.lines().empty()) << c.what;
      continue;
    }
    ASSERT_FALSE(parsed.has_value()) << c.what;
    // The parse error only points the reader at the notice line. The detailed reason goes to the
    // sink once and is not repeated in the error.
    EXPECT_EQ(parsed.error().text(), "ship 'bastion': field 'capital' is not valid (see the line above)") << c.what;
    EXPECT_EQ(notices.lines(), std::vector<std::string>{c.message}) << c.what;
    // Calling validate_capital directly returns the same text, so the sink line is that rule's own
    // result with the ship id put in front.
    EXPECT_EQ(validate_capital(*ship.capital, "bastion"), c.message) << c.what;
  }
}

// A capital fault plus a ship-level fault: the ship rule is reported and no notice line appears.
// The capital is checked only after the earlier ship rules pass.
TEST(CapitalValidation, ARuleBeforeTheCapitalWinsAndWritesNoLine) {
  NoticeCapture notices;
  ShipDef ship = carrier();
  ship.capital->facing_shield = 0;
  ship.boost_speed = 1;  // below max_speed: step 7 comes before the capital
  auto r = validate_ship_def(ship);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "ship 'bastion': field 'boost_speed' must be at least max_speed");
  EXPECT_TRUE(notices.lines().empty());
}

TEST(CapitalValidation, TheNoticeLineEscapesControlCharactersOfNames) {
  NoticeCapture notices;
  ShipDef ship = carrier();
  ship.id = "evil\nship 'x': fine";
  ship.capital->parts[1].id = "a\x1b[2Jb\xc2\x85";
  // Duplicating the name trips the repeated-name rule, whose line prints the name. The notice
  // appears, so the capital rules are reached with this id.
  ship.capital->parts[2].id = ship.capital->parts[1].id;
  auto r = validate_ship_def(ship);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(notices.lines(),
            std::vector<std::string>{"ship 'evil\\u000Aship 'x': fine': two parts named 'a\\u001B[2Jb\\u0085'"});
}

// One lane with a 10 m lift. Each call varies only integrate_s, rotate_s and arm_s, and keeps
// wake_s at 0.5 and exit_speed at 90.
LaunchDef lift_launch(double integrate_s, double rotate_s, double arm_s) {
  LaunchDef l;
  l.lanes = {LaunchLaneDef{0.0, -6.0, -150.0, -90.0, 4.0}};  // a lift of 10 m
  l.exit_speed = 90.0;
  l.wake_s = 0.5;
  l.integrate_s = integrate_s;
  l.rotate_s = rotate_s;
  l.arm_s = arm_s;
  return l;
}

TEST(CapitalValidation, ALiftThatIsDownTooLateFailsItsLane) {
  NoticeCapture notices;
  ShipDef ship = carrier();
  ship.id = "carrier";
  // The kick here is 2.50 s, the sum of wake, integrate, rotate and arm (0.5 + 1.0 + 0.5 + 0.5).
  // The lift reports down at 3.40 s, after the kick, so the lane fails.
  ship.capital->launch = lift_launch(1.0, 0.5, 0.5);
  auto late = parse_ship_def(write_ship_def(ship));
  ASSERT_FALSE(late.has_value());
  // As with every capital fault, the parse error only points to the notice line, and the line
  // itself carries the times.
  EXPECT_EQ(late.error().text(), "ship 'carrier': field 'capital' is not valid (see the line above)");
  EXPECT_EQ(notices.lines(), std::vector<std::string>{"ship 'carrier': launch.lanes[0]: the lift is down at 3.40 s, too "
                                                      "late to lock in before the kick at 2.50 s"});

  notices.clear();
  // Longer phases push the kick to 0.5 + 1.5 + 1.0 + 1.0 = 4.00 s. The same lift then locks in
  // before it and the lane passes.
  ship.capital->launch = lift_launch(1.5, 1.0, 1.0);  // the kick at 4.00 s
  auto in_time = parse_ship_def(write_ship_def(ship));
  EXPECT_TRUE(in_time.has_value()) << in_time.error().text();
  EXPECT_TRUE(notices.lines().empty());
}

TEST(CapitalValidation, ALaneWithoutTravelStillNeedsItsLockTime) {
  LaunchDef l = lift_launch(0.1, 0.1, 0.1);
  l.wake_s = 1.0;
  // Setting start_y equal to y gives the lift no travel. Its reported down time then equals wake_s
  // (1.00 s here).
  l.lanes[0].start_y = l.lanes[0].y;
  // The phases of 0.1 s each put the kick at 1.30 s, which leaves enough lock time after the 1.00
  // s lift.
  EXPECT_EQ(validate_launch(l), std::nullopt);
  // Phases of 0.05 s each bring the kick to 1.15 s. With the lift down at 1.00 s, that 0.15 s is
  // too short to lock in, even with no travel at all.
  l.integrate_s = l.rotate_s = l.arm_s = 0.05;
  EXPECT_EQ(validate_launch(l), "launch.lanes[0]: the lift is down at 1.00 s, too late to lock in before the kick at 1.15 s");
  // Without a lift the lane only needs its table aft of its portal.
  l.lanes[0].start_y.reset();
  EXPECT_EQ(validate_launch(l), std::nullopt);
}

TEST(CapitalValidation, LaunchNumbersAnEditorCanBreak) {
  // Each case rebuilds a passing launch (kick at 4.00 s) so exactly one value is broken. Infinity
  // and NaN fall to the existing messages: an infinite exit speed is not "positive", a NaN
  // integrate_s is not "zero or more", and a NaN table_z fails the aft-of-portal comparison.
  LaunchDef l = lift_launch(1.5, 1.0, 1.0);
  l.exit_speed = std::numeric_limits<double>::infinity();
  EXPECT_EQ(validate_launch(l), "launch.exit_speed must be positive");
  l = lift_launch(1.5, 1.0, 1.0);
  l.integrate_s = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(validate_launch(l), "launch.integrate_s must be zero or more");
  l = lift_launch(1.5, 1.0, 1.0);
  l.lanes[0].start_y = std::numeric_limits<double>::infinity();
  // A non-finite start_y has its own message rather than a timing error, so the lift time is never
  // worked out from it.
  EXPECT_EQ(validate_launch(l), "launch.lanes[0]: start_y must be a number");
  l = lift_launch(1.5, 1.0, 1.0);
  l.lanes[0].table_z = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(validate_launch(l), "launch.lanes[0]: table_z must be aft of portal_z");
}

}  // namespace
}  // namespace defs_ship_validate_test
}  // namespace hv::sim
