// The loadout part document: reading, and every part rule as one change to a valid part with its
// exact message, including changes that break several rules where the order decides.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hv_json/record.hpp"
#include "hv_sim/defs/parts.hpp"

namespace hv::sim {
namespace defs_loadout_part_test {
namespace {

// Folds the result of parse_loadout_part into one string: "valid" on success, otherwise the
// reader's or a rule's text. Each case then compares a single expected string, and an unexpected
// success shows up as a mismatch.
std::string parse_error(std::string_view text) {
  auto r = parse_loadout_part(text);
  if (r) return "valid";
  return r.error();
}

// The nine stats a part's mods may name, in the order the refusal for any other stat lists them
// after "allowed:". The hull case builds its expected text from this, so a change to the allowed
// set must change it too.
constexpr std::string_view kStatList =
    "max_shield, shield_regen_per_s, shield_regen_delay_s, max_speed, acceleration, brake_decel, boost_speed, "
    "pitch_rate_dps, yaw_rate_dps";

// Only id, name and slot are required. schema_version falls back to 1, blurb, tag and mods to
// empty, and weapon and count to absent.
TEST(LoadoutPart, IdNameAndSlotAloneTakeEveryDefault) {
  auto p = parse_loadout_part(R"({"id": "x", "name": "X", "slot": "shield"})");
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(p->schema_version, 1u);
  EXPECT_EQ(p->slot, LoadoutSlot::shield);
  EXPECT_TRUE(p->blurb.empty() && p->tag.empty() && p->mods.empty());
  EXPECT_FALSE(p->weapon || p->count);
}

TEST(LoadoutPart, ReadingFollowsThePartSettings) {
  struct Case {
    std::string_view text;
    std::string message;
  };
  // In array form the reported length counts the leading fields that are given or have a default,
  // up to the first required one without a value. [] stops at id, the second field, so it reports
  // 1; three values stop at slot, so 3. A slot given as {"engine": null} reads, a null count reads
  // as absent, and of two equal mods keys the later one (mul 0) is the one checked.
  const Case cases[] = {
      {R"([1, "x", "X", "shield"])", "valid"},
      {R"([1, "x", "X"])", "invalid length 3, expected struct LoadoutPart with 9 elements at line 1 column 13"},
      {"[]", "invalid length 1, expected struct LoadoutPart with 9 elements at line 1 column 2"},
      {R"({"id": "x", "name": "X", "slot": "shield", "cost": 1})",
       "unknown field `cost`, expected one of `schema_version`, `id`, `name`, `slot`, `blurb`, `tag`, `weapon`, `count`, "
       "`mods` at line 1 column 49"},
      {R"({"id": "x", "name": "X", "slot": "shield", "mods": {"max_speed": {"add": 1}}})",
       "unknown field `add`, expected `set` or `mul` at line 1 column 71"},
      {R"({"id": "x", "name": "X", "slot": "wing"})",
       "unknown variant `wing`, expected one of `primary`, `missile`, `shield`, `engine` at line 1 column 39"},
      {R"({"id": "x", "slot": "shield"})", "missing field `name` at line 1 column 29"},
      {R"({"id": "x", "name": "X", "slot": {"engine": null}, "mods": {"max_speed": []}})",
       "part 'x': 'max_speed' needs exactly one of set or mul"},
      {R"({"id": "x", "name": "X", "slot": "primary", "weapon": "pulse", "count": null})", "valid"},
      {R"({"id": "x", "name": "X", "slot": "primary", "weapon": "pulse", "mods": {"yaw_rate_dps": {"mul": 0.5}, "yaw_rate_dps": {"mul": 0}}})",
       "part 'x': 'yaw_rate_dps' must be positive"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

// Build a Mod with only mul or only set; the aggregate order used here puts set first and mul
// second.
Mod mul(double v) { return Mod{std::nullopt, v}; }
Mod set(double v) { return Mod{v, std::nullopt}; }

// A part that passes every rule: a primary with a weapon, no count and one positive mul on
// max_speed. Each case changes a fresh copy, so a message can be pinned to one change.
LoadoutPart guns() {
  LoadoutPart p;
  p.id = "x";
  p.name = "X";
  p.slot = LoadoutSlot::primary;
  p.weapon = "pulse";
  p.mods["max_speed"] = mul(1.1);
  return p;
}

// The cases also fix the order of checks. schema_version comes before the id (the schema 2 case
// quotes the bad id 'X'), and the id and slot rules come before any mods rule. Mods entries are
// checked in key order (acceleration before yaw_rate_dps), with all rules of one entry before the
// next. The id limit of 48 bytes and the missile count range of 1 to 12 are each tested at both
// edges.
TEST(LoadoutPart, OneChangeGivesItsExactMessage) {
  const std::string newer = "is newer than this game reads (update the game, or save the file at an older version)";
  struct Case {
    const char* what;
    std::function<void(LoadoutPart&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"schema 0", [](LoadoutPart& p) { p.schema_version = 0; }, "part 'x': schema_version must be 1 or more"},
      {"schema 2 before a bad id", [](LoadoutPart& p) { p.schema_version = 2; p.id = "X"; }, "part 'X': schema_version " + newer},
      {"empty id", [](LoadoutPart& p) { p.id = ""; }, "part id '' must be a-z, 0-9 and _"},
      {"id of 49 bytes", [](LoadoutPart& p) { p.id = std::string(49, 'a'); },
       "part id '" + std::string(49, 'a') + "' must be a-z, 0-9 and _"},
      {"id with a hyphen", [](LoadoutPart& p) { p.id = "twin-guns"; }, "part id 'twin-guns' must be a-z, 0-9 and _"},
      {"id with a space", [](LoadoutPart& p) { p.id = "twin guns"; }, "part id 'twin guns' must be a-z, 0-9 and _"},
      {"primary without a weapon", [](LoadoutPart& p) { p.weapon.reset(); }, "part 'x': a primary part needs a 'weapon'"},
      {"primary with a count", [](LoadoutPart& p) { p.count = 2; }, "part 'x': only missile parts have a count"},
      {"missile without a weapon or count", [](LoadoutPart& p) { p.slot = LoadoutSlot::missile; p.weapon.reset(); },
       "part 'x': a missile part needs a 'weapon'"},
      {"missile without a count", [](LoadoutPart& p) { p.slot = LoadoutSlot::missile; },
       "part 'x': missile count must be 1 to 12"},
      {"missile count 0", [](LoadoutPart& p) { p.slot = LoadoutSlot::missile; p.count = 0; },
       "part 'x': missile count must be 1 to 12"},
      {"missile count 13", [](LoadoutPart& p) { p.slot = LoadoutSlot::missile; p.count = 13; },
       "part 'x': missile count must be 1 to 12"},
      {"shield naming a weapon", [](LoadoutPart& p) { p.slot = LoadoutSlot::shield; },
       "part 'x': only primary and missile parts name a weapon"},
      {"engine with a count", [](LoadoutPart& p) { p.slot = LoadoutSlot::engine; p.weapon.reset(); p.count = 1; },
       "part 'x': only primary and missile parts name a weapon"},
      {"a slot rule before a mods rule", [](LoadoutPart& p) { p.weapon.reset(); p.mods["hull"] = mul(2); },
       "part 'x': a primary part needs a 'weapon'"},
      {"hull is not a stat", [](LoadoutPart& p) { p.mods["hull"] = mul(2); },
       "part 'x': 'hull' cannot be changed by a part (allowed: " + std::string(kStatList) + ")"},
      {"set and mul", [](LoadoutPart& p) { p.mods["max_speed"] = Mod{60, 1.1}; },
       "part 'x': 'max_speed' needs exactly one of set or mul"},
      {"neither set nor mul", [](LoadoutPart& p) { p.mods["max_speed"] = Mod{}; },
       "part 'x': 'max_speed' needs exactly one of set or mul"},
      {"mul 0", [](LoadoutPart& p) { p.mods["max_speed"] = mul(0); }, "part 'x': 'max_speed' must be positive"},
      {"set -5", [](LoadoutPart& p) { p.mods["max_speed"] = set(-5); }, "part 'x': 'max_speed' must be positive"},
      {"set 0", [](LoadoutPart& p) { p.mods["max_speed"] = set(0); }, "part 'x': 'max_speed' must be positive"},
      {"the entry sorting first is reported",
       [](LoadoutPart& p) { p.mods["yaw_rate_dps"] = mul(0); p.mods["acceleration"] = Mod{}; },
       "part 'x': 'acceleration' needs exactly one of set or mul"},
      {"all three mods rules run per entry",
       [](LoadoutPart& p) { p.mods["acceleration"] = mul(0); p.mods["zoom"] = mul(1); },
       "part 'x': 'acceleration' must be positive"},
      // Passing changes.
      {"a 48-byte id", [](LoadoutPart& p) { p.id = std::string(48, 'z'); }, "valid"},
      {"missile count 1", [](LoadoutPart& p) { p.slot = LoadoutSlot::missile; p.count = 1; }, "valid"},
      {"missile count 12", [](LoadoutPart& p) { p.slot = LoadoutSlot::missile; p.count = 12; }, "valid"},
      {"an engine with mods only", [](LoadoutPart& p) { p.slot = LoadoutSlot::engine; p.weapon.reset(); }, "valid"},
  };
  for (const Case& c : cases) {
    LoadoutPart p = guns();
    c.change(p);
    // The changed part is written with write_pretty and read back, so every rule is reached
    // through parse_loadout_part as a document would reach it.
    EXPECT_EQ(parse_error(hv::json::write_pretty(p)), c.message) << c.what;
  }
}

}  // namespace
}  // namespace defs_loadout_part_test
}  // namespace hv::sim
