// Bot skill levels: the document in both forms with its defaults, the reader's exact messages, every
// range with its exact message and the order of the checks, the folder loader over two roots, and
// the game's own levels.
#include "hv_sim/world/bot_skill.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hv_sim/tests/defs/support.hpp"

namespace hv::sim {
namespace world_bot_skill_test {
namespace {

using def_testing::TempDir;

// The five required keys without the enclosing braces, 93 characters long. Callers wrap it with
// fmt's doubled braces, where "{{" prints a single "{", and append further keys each starting with
// ", ".
constexpr std::string_view kRequired =
    R"("reaction_s": 0.3, "aim_noise_deg": 2, "turn_cap": 0.7, "fire_cone_deg": 3.5, "throttle": 0.9)";

// The failure text, or "valid".
std::string error_of(const std::expected<Skill, std::string>& r) { return r ? std::string("valid") : r.error(); }
// Gives the reader's verdict on the required keys plus `extra`. `extra` is pasted in just before
// the closing brace, so a non-empty one must start with a comma.
std::string object_error(std::string_view extra) {
  return error_of(parse_bot_skill(fmt::format("{{{}{}}}", kRequired, extra)));
}

// Sets only the five required fields and leaves every other field at the member default, which the
// first test spells out one by one.
Skill required_only() {
  Skill s;
  s.reaction_s = 0.3;
  s.aim_noise_deg = 2.0;
  s.turn_cap = 0.7;
  s.fire_cone_deg = 3.5;
  s.throttle = 0.9;
  return s;
}

// A document with just the required keys must equal a Skill holding those five values plus the
// defaults, so any default also has to match between the reader and the struct.
TEST(BotSkill, ReadsBothFormsAndFillsTheDefaults) {
  auto minimal = parse_bot_skill(fmt::format("{{{}}}", kRequired));
  ASSERT_TRUE(minimal.has_value()) << minimal.error();
  const Skill& m = *minimal;
  EXPECT_EQ(m, required_only());
  // The defaults, spelled out: a change to one of them changes how every shipped level plays.
  EXPECT_EQ(m.break_off_range_m, 120.0);
  EXPECT_EQ(m.break_off_angle_deg, 60.0);
  EXPECT_EQ(m.break_off_after_s, 1.5);
  EXPECT_EQ(m.extend_range_m, 350.0);
  EXPECT_EQ(m.slow_turn_throttle, 0.5);
  EXPECT_EQ(m.missile_range_m, 700.0);
  EXPECT_EQ(m.missile_rest_s, 4.0);
  EXPECT_EQ(m.missile_max_shield, 0.3);
  EXPECT_FALSE(m.missile_break_off);
  EXPECT_EQ(m.evade_range_m, 200.0);
  EXPECT_EQ(m.chaff_range_m, 400.0);
  EXPECT_TRUE(m.avoid_rams);
  EXPECT_EQ(m.accel_lead, 1.0);
  EXPECT_EQ(m.bank, 0.0);

  // Every key given, in another order, integers where the field is a real.
  const std::string full = R"({"bank": 0.25, "accel_lead": 0.5, "avoid_rams": false, "chaff_range_m": 450,
      "evade_range_m": 210, "missile_break_off": true, "missile_max_shield": 0.4, "missile_rest_s": 6,
      "missile_range_m": 800, "slow_turn_throttle": 0.6, "extend_range_m": 360, "break_off_after_s": 2,
      "break_off_angle_deg": 70, "break_off_range_m": 130, "throttle": 1, "fire_cone_deg": 4,
      "turn_cap": 0.8, "aim_noise_deg": 1.5, "reaction_s": 0.2})";
  // Aggregate initialisation in field order: 19 values, in the same order as the array form and as
  // the key list in the unknown-field message.
  const Skill want{0.2, 1.5, 0.8, 4.0, 1.0, 130.0, 70.0, 2.0, 360.0, 0.6, 800.0, 6.0, 0.4, true, 210.0, 450.0, false, 0.5, 0.25};
  auto all = parse_bot_skill(full);
  ASSERT_TRUE(all.has_value()) << all.error();
  EXPECT_EQ(*all, want);

  // The array form: the same values in field order, the tail optional.
  auto array = parse_bot_skill(
      "[0.2, 1.5, 0.8, 4, 1, 130, 70, 2, 360, 0.6, 800, 6, 0.4, true, 210, 450, false, 0.5, 0.25]\n\t ");
  ASSERT_TRUE(array.has_value()) << array.error();
  EXPECT_EQ(*array, want);
  // Five elements are enough; each field after throttle takes its default.
  auto short_array = parse_bot_skill("[0.3, 2, 0.7, 3.5, 0.9]");
  ASSERT_TRUE(short_array.has_value()) << short_array.error();
  EXPECT_EQ(*short_array, required_only());
  // Fourteen elements stop at missile_break_off, so evade_range_m and everything after it keep
  // their defaults.
  auto half_array = parse_bot_skill("[0.3, 2, 0.7, 3.5, 0.9, 100, 45, 1, 300, 0.5, 600, 3, 0.2, true]");
  ASSERT_TRUE(half_array.has_value()) << half_array.error();
  EXPECT_TRUE(half_array->missile_break_off);
  EXPECT_EQ(half_array->evade_range_m, 200.0);
  EXPECT_TRUE(half_array->avoid_rams);
}

// Each message ends with the line and column where the reader stopped, so the document texts below
// must not change by a single character.
TEST(BotSkill, TheReaderRefusesWithItsExactMessages) {
  const std::string keys =
      "one of `reaction_s`, `aim_noise_deg`, `turn_cap`, `fire_cone_deg`, `throttle`, `break_off_range_m`, "
      "`break_off_angle_deg`, `break_off_after_s`, `extend_range_m`, `slow_turn_throttle`, `missile_range_m`, "
      "`missile_rest_s`, `missile_max_shield`, `missile_break_off`, `evade_range_m`, `chaff_range_m`, "
      "`avoid_rams`, `accel_lead`, `bank`";
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  // The columns follow from kRequired's 93 characters. With throttle missing, the document is 78
  // characters long and 78 is its closing brace. For an unknown key, the column is the key's
  // closing quote: 1 + 93 + 2 + 7 = 103 for "speed". After the record, 97 is the stray 1.
  const Case cases[] = {
      {"no throttle", R"({"reaction_s": 0.3, "aim_noise_deg": 2, "turn_cap": 0.7, "fire_cone_deg": 3.5})",
       "bot level: missing field `throttle` at line 1 column 78"},
      {"a key twice", fmt::format(R"({{{}, "bank": 0.1, "bank": 0.2}})", kRequired),
       "bot level: duplicate field `bank` at line 1 column 115"},
      {"an unknown key", fmt::format(R"({{{}, "speed": 1}})", kRequired),
       "bot level: unknown field `speed`, expected " + keys + " at line 1 column 103"},
      {"keys are case-sensitive", fmt::format(R"({{{}, "Bank": 1}})", kRequired),
       "bot level: unknown field `Bank`, expected " + keys + " at line 1 column 102"},
      {"an array of four", "[0.3, 2, 0.7, 3.5]",
       "bot level: invalid length 4, expected struct Skill with 19 elements at line 1 column 18"},
      {"an empty array", "[]", "bot level: invalid length 0, expected struct Skill with 19 elements at line 1 column 2"},
      {"an array of twenty", "[0.3, 2, 0.7, 3.5, 0.9, 100, 45, 1, 300, 0.5, 600, 3, 0.2, true, 1, 1, true, 1, 0, 0]",
       "bot level: trailing characters at line 1 column 84"},
      {"a text for a number", fmt::format(R"({{{}, "bank": "0.5"}})", kRequired),
       "bot level: invalid type: string \"0.5\", expected f64 at line 1 column 109"},
      {"a number for a flag", fmt::format(R"({{{}, "avoid_rams": 1}})", kRequired),
       "bot level: invalid type: integer `1`, expected a boolean at line 1 column 111"},
      {"something after the value", fmt::format("{{{}}} 1", kRequired),
       "bot level: trailing characters at line 1 column 97"},
      {"not a record", "0.5", "bot level: invalid type: floating point `0.5`, expected struct Skill at line 1 column 3"},
  };
  // Every case must fail with exactly its message; a document that is accepted prints as "valid"
  // and so fails the comparison.
  for (const Case& c : cases) EXPECT_EQ(error_of(parse_bot_skill(c.text)), c.message) << c.what;

  // A number too large for a double fails at the reader or at its range, never passes.
  EXPECT_TRUE(object_error(R"(, "bank": 1e400)").starts_with("bot level: ")) << object_error(R"(, "bank": 1e400)");
  EXPECT_NE(object_error(R"(, "bank": 1e400)"), "valid");
}

TEST(BotSkill, EveryNumberKeepsItsRangeBothEndsIncluded) {
  struct Range {
    const char* key;
    double low;
    double high;
    const char* text;  // the range as the message prints it
  };
  // One row for each of the 17 numeric fields; the two flags, missile_break_off and avoid_rams,
  // have no range.
  const Range ranges[] = {
      {"reaction_s", 0, 2, "0 and 2"},
      {"aim_noise_deg", 0, 30, "0 and 30"},
      {"turn_cap", 0.1, 1, "0.1 and 1"},
      {"fire_cone_deg", 0.1, 180, "0.1 and 180"},
      {"throttle", 0.1, 1, "0.1 and 1"},
      {"break_off_range_m", 0, 1000, "0 and 1000"},
      {"break_off_angle_deg", 0, 180, "0 and 180"},
      {"break_off_after_s", 0, 30, "0 and 30"},
      {"extend_range_m", 50, 3000, "50 and 3000"},
      {"slow_turn_throttle", 0.1, 1, "0.1 and 1"},
      {"missile_range_m", 0, 5000, "0 and 5000"},
      {"missile_rest_s", 0, 120, "0 and 120"},
      {"missile_max_shield", 0, 1, "0 and 1"},
      {"evade_range_m", 0, 2000, "0 and 2000"},
      {"chaff_range_m", 0, 2000, "0 and 2000"},
      {"accel_lead", 0, 1, "0 and 1"},
      {"bank", 0, 1, "0 and 1"},
  };
  // A document of the five required keys with `key` set to `value` (each key once).
  auto document = [](const char* key, double value) {
    // Builds, for example, for turn_cap: the four other required keys followed by "turn_cap" last.
    // The required entry for the same key is skipped, so no document trips the duplicate-field
    // check.
    std::string text = "{";
    const std::pair<const char*, double> required[] = {
        {"reaction_s", 0.3}, {"aim_noise_deg", 2}, {"turn_cap", 0.7}, {"fire_cone_deg", 3.5}, {"throttle", 0.9}};
    for (const auto& [k, v] : required) {
      if (std::string_view(k) != key) text += fmt::format(R"("{}": {}, )", k, v);
    }
    // fmt's default double formatting writes the shortest text that reads back as the same double,
    // so the reader sees exactly `value`.
    return text + fmt::format(R"("{}": {}}})", key, value);
  };
  for (const Range& r : ranges) {
    // Range messages quote the field in single quotes, unlike the reader's backticks. The message
    // gives no value and no line or column, so one text serves both ends.
    const std::string broken = fmt::format("bot level: field '{}' must be between {}", r.key, r.text);
    EXPECT_EQ(error_of(parse_bot_skill(document(r.key, r.low))), "valid") << r.key;
    EXPECT_EQ(error_of(parse_bot_skill(document(r.key, r.high))), "valid") << r.key;
    // A value 0.001 past either end must fail; a value exactly on an end is accepted, as the two
    // lines above check.
    EXPECT_EQ(error_of(parse_bot_skill(document(r.key, r.low - 0.001))), broken) << r.key;
    EXPECT_EQ(error_of(parse_bot_skill(document(r.key, r.high + 0.001))), broken) << r.key;
  }

  // Outside the loop, a check on a key that is not required: 40 is below extend_range_m's lower
  // end of 50.
  EXPECT_EQ(object_error(R"(, "extend_range_m": 40)"), "bot level: field 'extend_range_m' must be between 50 and 3000");
  // A required key out of range, written into the document in its usual place.
  EXPECT_EQ(error_of(parse_bot_skill(R"({"reaction_s": 0.3, "aim_noise_deg": 2, "turn_cap": 0.05, "fire_cone_deg": 3.5, "throttle": 0.9})")),
            "bot level: field 'turn_cap' must be between 0.1 and 1");
  // Two numbers out of range: the first in field order is reported, whatever the document's order.
  EXPECT_EQ(error_of(parse_bot_skill("[0.3, 2, 0.7, 3.5, 0.9, 100, 45, 1, 300, 0.5, 600, 3, 0.2, true, 1, 1, true, 2, 2]")),
            "bot level: field 'accel_lead' must be between 0 and 1");
  // The document lists bank first, yet missile_rest_s is reported, because the ranges are checked
  // in field order and not in document order.
  EXPECT_EQ(object_error(R"(, "bank": 5, "missile_rest_s": 500)"),
            "bot level: field 'missile_rest_s' must be between 0 and 120");
  // -0 is zero.
  EXPECT_EQ(object_error(R"(, "bank": -0.0, "missile_range_m": -0)"), "valid");
}

// A `bots` folder under a temporary root.
struct BotRoot {
  // Owns the temporary root. write() puts each file under its "bots" subfolder, creating it on the
  // first write.
  TempDir dir;
  std::filesystem::path write(std::string_view name, std::string_view text) const {
    return dir.write(std::string("bots/").append(name), text);
  }
  std::filesystem::path bots() const { return dir.path() / "bots"; }
};

// A complete level in which only reaction_s varies; level(3) breaks reaction_s's upper end of 2.
std::string level(double reaction_s) {
  return fmt::format(R"({{"reaction_s": {}, "aim_noise_deg": 2, "turn_cap": 0.7, "fire_cone_deg": 3.5, "throttle": 0.9}})",
                     reaction_s);
}

// Returns "loaded" on success; otherwise the loader's message, which for a bad file starts with
// the file's full path.
std::string load_error(const std::filesystem::path& first, const std::optional<std::filesystem::path>& second) {
  auto r = load_bot_skill_folder(first, second);
  return r ? std::string("loaded") : r.error();
}

// Only files ending in lowercase ".json" with a non-empty stem are read; the level takes the stem
// as its name, and a name found in both roots takes the second root's file.
TEST(BotSkillFolder, TheSecondRootOverridesTheFirstByLevelName) {
  BotRoot data, mods;
  data.write("rookie.json", level(0.5));
  data.write("ace.json", level(0.1));
  data.write("notes.txt", "not a level");
  data.write("Upper.JSON", "not read");
  data.write("mixed.Json", "not read");
  data.write(".json", "no extension: not read");
  mods.write("rookie.json", level(0.9));
  // The array form, with five ones, all in range; extra's turn_cap of 1 is checked below.
  mods.write("extra.json", "[1, 1, 1, 1, 1]");

  auto levels = load_bot_skill_folder(data.dir.path(), mods.dir.path());
  ASSERT_TRUE(levels.has_value()) << levels.error();
  std::vector<std::string> names;
  for (const auto& [name, skill] : *levels) names.push_back(name);
  // The names come out sorted, whatever the order on disk.
  EXPECT_EQ(names, (std::vector<std::string>{"ace", "extra", "rookie"}));
  EXPECT_EQ(levels->at("rookie").reaction_s, 0.9);
  EXPECT_EQ(levels->at("ace").reaction_s, 0.1);
  EXPECT_EQ(levels->at("extra").turn_cap, 1.0);

  // Alone, the first root keeps its own rookie; a second root without a bots folder changes nothing.
  TempDir empty;
  // `empty` has no bots folder, so this loads the first root alone.
  auto first_only = load_bot_skill_folder(data.dir.path(), empty.path());
  ASSERT_TRUE(first_only.has_value()) << first_only.error();
  EXPECT_EQ(first_only->size(), 2u);
  EXPECT_EQ(first_only->at("rookie").reaction_s, 0.5);
  // Passing no second root gives the same result as a second root without a bots folder.
  EXPECT_EQ(load_bot_skill_folder(data.dir.path(), std::nullopt), first_only);
  // A first root without a bots folder is passed over too.
  auto second_only = load_bot_skill_folder(empty.path() / "missing", mods.dir.path());
  ASSERT_TRUE(second_only.has_value()) << second_only.error();
  EXPECT_EQ(second_only->size(), 2u);

  // A file name that is not UTF-8 still names a level, with the bad byte replaced.
  data.write("caf\xe9.json", level(0.4));
  auto latin = load_bot_skill_folder(data.dir.path(), std::nullopt);
  ASSERT_TRUE(latin.has_value()) << latin.error();
  EXPECT_EQ(latin->count("caf\xef\xbf\xbd"), 1u);
}

// A root whose bots folder holds no .json file, and a root with no bots folder, both fail with "no
// bot levels found in" followed by the root and "/bots".
TEST(BotSkillFolder, NoLevelsOrOneBadFileFailsTheWholeLoad) {
  BotRoot data, mods;
  data.write("readme.txt", "levels go here");
  EXPECT_EQ(load_error(data.dir.path(), mods.dir.path()), "no bot levels found in " + data.dir.path().string() + "/bots");
  TempDir nothing;
  EXPECT_EQ(load_error(nothing.path(), std::nullopt), "no bot levels found in " + nothing.path().string() + "/bots");

  data.write("good.json", level(0.2));
  // The column is 19, the closing brace of this 19-character document.
  const auto bad = mods.write("bad.json", R"({"reaction_s": 0.3})");
  EXPECT_EQ(load_error(data.dir.path(), mods.dir.path()),
            bad.string() + ": bot level: missing field `aim_noise_deg` at line 1 column 19");
  std::filesystem::remove(bad);
  // The range check also runs during the folder load, with the file's path prefixed to its
  // message.
  const auto slow = mods.write("slow.json", level(3));
  EXPECT_EQ(load_error(data.dir.path(), mods.dir.path()),
            slow.string() + ": bot level: field 'reaction_s' must be between 0 and 2");
  std::filesystem::remove(slow);
  // With both bad files removed, the load succeeds, so no stale error survives between calls.
  EXPECT_EQ(load_error(data.dir.path(), mods.dir.path()), "loaded");
}

TEST(BotSkillFolder, OnlyRegularFilesOfBoundedSizeAreRead) {
  BotRoot data;
  data.write("good.json", level(0.2));

  // A folder, a pipe without a writer and a huge file: each refused unread, none blocks.
  const auto folder = data.bots() / "folder.json";
  std::filesystem::create_directories(folder);
  EXPECT_EQ(load_error(data.dir.path(), std::nullopt), folder.string() + ": Is a directory");
  std::filesystem::remove(folder);

  const auto pipe = data.bots() / "pipe.json";
  // Opening a FIFO that has no writer blocks, so this check returns only if the loader looks at
  // the file's type before opening it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(load_error(data.dir.path(), std::nullopt), pipe.string() + ": not a regular file");
  std::filesystem::remove(pipe);

  // (4u << 20) is 4,194,304 bytes, 4 MiB; one byte more is refused by size.
  const auto huge = data.write("huge.json", std::string((4u << 20) + 1, ' '));
  EXPECT_EQ(load_error(data.dir.path(), std::nullopt), huge.string() + ": the file is larger than 4 MiB");
  std::filesystem::remove(huge);

  // A lone 0xE9 inside the content, not the file name, fails the whole load as invalid UTF-8.
  const auto latin1 = data.write("latin1.json", "{\"reaction_s\xe9\": 1}");
  EXPECT_EQ(load_error(data.dir.path(), std::nullopt), latin1.string() + ": stream did not contain valid UTF-8");
}

TEST(BotSkillFolder, TheGameShipsLevelsFromEasyToHard) {
  // Reads the game's own data folder in the source tree, so editing a shipped level can break this
  // test.
  const std::filesystem::path data = std::filesystem::path(HV_SOURCE_DIR) / "data";
  auto levels = load_bot_skill_folder(data, std::nullopt);
  ASSERT_TRUE(levels.has_value()) << levels.error();

  // From the easiest to the hardest, each level sees sooner, aims truer, turns harder and flies
  // faster than the one before.
  const char* order[] = {"trainee", "easy", "normal", "hard", "ace"};
  // Exactly five levels ship; any extra file in the data folder fails here.
  ASSERT_EQ(levels->size(), std::size(order));
  const Skill* previous = nullptr;
  for (const char* name : order) {
    ASSERT_EQ(levels->count(name), 1u) << name;
    const Skill& s = levels->at(name);
    if (previous != nullptr) {
      EXPECT_LT(s.reaction_s, previous->reaction_s) << name;
      EXPECT_LT(s.aim_noise_deg, previous->aim_noise_deg) << name;
      EXPECT_GT(s.turn_cap, previous->turn_cap) << name;
      EXPECT_GT(s.throttle, previous->throttle) << name;
      // accel_lead only has to stay equal or rise from one level to the next, unlike the four
      // strict orderings above.
      EXPECT_GE(s.accel_lead, previous->accel_lead) << name;
    }
    previous = &s;
  }
}

}  // namespace
}  // namespace world_bot_skill_test
}  // namespace hv::sim
