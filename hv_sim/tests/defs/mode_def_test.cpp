// The game mode document: reading, every mode rule with its exact message and the order in
// which they are checked, and finding the mode file in the mods folder before the data folder.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "hv_sim/defs/mode.hpp"
#include "hv_sim/tests/defs/support.hpp"

namespace hv::sim {
namespace defs_mode_def_test {
namespace {

using def_testing::TempDir;

// Builds a mode document from head, the members before "phases", and a phases list body; doubled
// braces are literal in fmt. For example, empty phases give {"id": "m", "name": "M", "phases":
// []}. Returns "valid" on success or the error text.
std::string mode_error(std::string_view phases, std::string_view head = R"("id": "m", "name": "M")") {
  const std::string text = fmt::format(R"({{{}, "phases": [{}]}})", head, phases);
  auto r = parse_mode_def(text);
  if (r) return "valid";
  return r.error();
}

// An open phase that ends after 120 seconds. Every valid mode here starts with it, because the
// first phase must be open.
constexpr std::string_view kOpen = R"({"name": "Skirmish", "kind": "open", "time_s": 120})";
// A final assault on the capital with no time_s, so it reads as an endless time. It has both
// outcomes and neither continues to a next phase, which the last phase needs.
constexpr std::string_view kLastAssault =
    R"({"name": "Strike", "kind": "assault", "target": "capital", "on_clear": "attacker_wins", "on_timeout": "defender_wins"})";

// The failure text, or "valid".
std::string error_of(const std::expected<ModeDef, std::string>& r) { return r ? std::string("valid") : r.error(); }

// Joins two phase texts with a comma; nested calls build three phases.
std::string two(std::string_view first, std::string_view second) { return fmt::format("{}, {}", first, second); }

// Kill scoring defaults to 1, and an absent time_s reads as infinity while a null one is refused.
// Scoring reads from an empty array or an object but not from an unknown key, and the array forms
// give PhaseDef 7 fields and ModeDef 5. [1, "m", "M", {}] reports length 4 because phases, the
// fifth, is required; the last case mixes an array-form open phase with an object-form assault.
TEST(ModeDef, ReadingFollowsTheModeSettings) {
  auto m = parse_mode_def(fmt::format(R"({{"id": "fleet", "name": "Fleet", "phases": [{}, {}]}})", kOpen, kLastAssault));
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->schema_version, 1u);
  EXPECT_EQ(m->scoring.kill, 1u);
  ASSERT_EQ(m->phases.size(), 2u);
  EXPECT_EQ(m->phases[0].time_s, 120.0);
  EXPECT_EQ(m->phases[1].time_s, std::numeric_limits<double>::infinity());
  EXPECT_EQ(m->phases[1].target, hv::json::ShipClass::capital);
  EXPECT_EQ(m->phases[1].on_timeout, PhaseOutcome::defender_wins);

  EXPECT_EQ(mode_error(two(kOpen, kLastAssault), R"("id": "m", "name": "M", "scoring": [])"), "valid");
  EXPECT_EQ(mode_error(two(kOpen, kLastAssault), R"("id": "m", "name": "M", "scoring": {"kill": 3})"), "valid");
  EXPECT_EQ(mode_error(two(kOpen, kLastAssault), R"("id": "m", "name": "M", "scoring": {"kills": 3})"),
            "mode: unknown field `kills`, expected `kill` at line 1 column 44");
  EXPECT_EQ(mode_error(R"({"name": "A", "kind": "open", "time_s": null})"),
            "mode: invalid type: null, expected f64 at line 1 column 80");
  EXPECT_EQ(mode_error(R"(["A"])"), "mode: invalid length 1, expected struct PhaseDef with 7 elements at line 1 column 41");
  EXPECT_EQ(parse_mode_def("[]").error(), "mode: invalid length 1, expected struct ModeDef with 5 elements at line 1 column 2");
  EXPECT_EQ(parse_mode_def(R"([1, "m", "M", {}])").error(),
            "mode: invalid length 4, expected struct ModeDef with 5 elements at line 1 column 17");
  EXPECT_EQ(error_of(parse_mode_def(fmt::format(R"([1, "m", "M", {{}}, [["Open", "open", 60], {}]])", kLastAssault))),
            "valid");
}

// Each case is a phases body plus an optional head. Every message starts with "mode: ", and
// per-phase ones add phases[i] with the zero-based index. Where a phase breaks several rules, the
// cases pin the one reported: the open-first rule before time_s for phase 0, and time_s before the
// target and outcome rules in the final case.
TEST(ModeDef, EveryRuleHasItsExactMessage) {
  const std::string newer = "is newer than this game reads (update the game, or save the file at an older version)";
  struct Case {
    const char* what;
    std::string phases;
    std::string message;
    std::string head = R"("id": "m", "name": "M")";
  };
  // An open phase with neither score_to_end nor time_s, which the rules refuse since nothing would
  // end it.
  const std::string open_no_end = R"({"name": "O", "kind": "open"})";
  // An assault whose on_clear continues to a next phase: refused as the last phase, valid when
  // another phase follows.
  const std::string assault_next_swap =
      R"({"name": "S", "kind": "assault", "target": "frigate", "on_clear": "next", "on_timeout": "swap"})";
  const Case cases[] = {
      {"open then assault", two(kOpen, kLastAssault), "valid"},
      {"schema 0", two(kOpen, kLastAssault), "mode: field 'schema_version' must be 1 or more",
       R"("schema_version": 0, "id": "m", "name": "M")"},
      {"schema 2", two(kOpen, kLastAssault), "mode: field 'schema_version' " + newer,
       R"("schema_version": 2, "id": "m", "name": "M")"},
      {"no phases", "", "mode: field 'phases' needs at least one phase"},
      {"an assault first", std::string(kLastAssault), "mode: phases[0] must be an open phase (it decides who attacks)"},
      {"an assault first with no time", R"({"name": "A", "kind": "assault", "time_s": 0})",
       "mode: phases[0] must be an open phase (it decides who attacks)"},
      {"a lone annihilation", R"({"name": "A", "kind": "annihilation"})", "valid"},
      {"an annihilation then more", two(R"({"name": "A", "kind": "annihilation"})", kLastAssault),
       "mode: an annihilation phase must be the only phase"},
      {"an annihilation without time", R"({"name": "A", "kind": "annihilation", "time_s": 0})",
       "mode: phases[0] time_s must be positive"},
      {"an annihilation with a score", R"({"name": "A", "kind": "annihilation", "score_to_end": 5})",
       "mode: phases[0] annihilation takes no target, on_clear, on_timeout or score_to_end"},
      {"an open phase without time", two(R"({"name": "O", "kind": "open", "time_s": -1})", kLastAssault),
       "mode: phases[0] time_s must be positive"},
      {"an open phase that never ends", two(open_no_end, kLastAssault),
       "mode: phases[0] needs score_to_end or a time_s, or it never ends"},
      {"an open phase with score 0", two(R"({"name": "O", "kind": "open", "time_s": 60, "score_to_end": 0})", kLastAssault),
       "mode: phases[0] score_to_end must be at least 1"},
      {"an open phase ended by score", two(R"({"name": "O", "kind": "open", "score_to_end": 30})", kLastAssault), "valid"},
      {"an open phase with a null target", two(R"({"name": "O", "kind": "open", "time_s": 60, "target": null})", kLastAssault),
       "valid"},
      {"an open phase with a target", two(R"({"name": "O", "kind": "open", "time_s": 60, "target": "frigate"})", kLastAssault),
       "mode: phases[0] an open phase takes no target, on_clear or on_timeout"},
      {"an open phase alone", std::string(kOpen), "mode: needs at least one assault phase after the open"},
      {"a later phase without time", two(kOpen, R"({"name": "S", "kind": "assault", "time_s": 0})"),
       "mode: phases[1] time_s must be positive"},
      {"a second open", two(kOpen, kOpen), "mode: phases[1] an open phase is only allowed first"},
      {"a later annihilation", two(kOpen, R"({"name": "A", "kind": "annihilation"})"),
       "mode: phases[1] an annihilation phase must be the only phase"},
      {"an assault on fighters",
       two(kOpen, R"({"name": "S", "kind": "assault", "target": "fighter", "on_clear": "swap", "on_timeout": "swap"})"),
       "mode: phases[1] an assault needs target corvette, frigate or capital"},
      {"an assault without a target", two(kOpen, R"({"name": "S", "kind": "assault", "on_clear": "swap", "on_timeout": "swap"})"),
       "mode: phases[1] an assault needs target corvette, frigate or capital"},
      {"an assault without an outcome", two(kOpen, R"({"name": "S", "kind": "assault", "target": "capital", "on_clear": "swap"})"),
       "mode: phases[1] an assault needs on_clear and on_timeout"},
      {"the last phase going on", two(kOpen, assault_next_swap), "mode: phases[1] the last phase cannot continue to a next phase"},
      {"next before the last phase", two(two(kOpen, assault_next_swap), kLastAssault), "valid"},
      {"an assault with a score",
       two(kOpen, R"({"name": "S", "kind": "assault", "target": "corvette", "on_clear": "swap", "on_timeout": "defender_wins", "score_to_end": 3})"),
       "mode: phases[1] an assault takes no score_to_end"},
      {"the first broken rule of a phase wins",
       two(two(kOpen, kLastAssault), R"({"name": "S", "kind": "assault", "time_s": 0})"), "mode: phases[2] time_s must be positive"},
  };
  for (const Case& c : cases) EXPECT_EQ(mode_error(c.phases, c.head), c.message) << c.what;
  // format_mode_phase_error builds the per-phase prefix on its own from the index and the rule
  // text.
  EXPECT_EQ(format_mode_phase_error(7, "x y"), "mode: phases[7] x y");
}

// A mode that passes every rule: the open phase, then the final assault.
const std::string kValidMode = fmt::format(R"({{"id": "m", "name": "M", "phases": [{}, {}]}})", kOpen, kLastAssault);

// The mods folder's modes/<name>.json is taken whenever something of that name exists there, and
// the data folder's copy is then never tried, even when the mods copy fails to parse. Parse and
// rule failures are prefixed by the file path only. Failures to open or read the file add "mode
// 'name': " before the path and the system's message.
TEST(ModeDef, LoadTakesTheModsCopyFirstEvenWhenItIsBroken) {
  TempDir data, mods;
  data.write("modes/fleet.json", kValidMode);
  auto from_data = load_mode_def(data.path(), mods.path(), "fleet");
  EXPECT_TRUE(from_data.has_value()) << from_data.error();
  EXPECT_TRUE(load_mode_def(data.path(), std::nullopt, "fleet").has_value());

  const auto mods_file = mods.write("modes/fleet.json", "{\"id\": \"m\",");
  auto from_mods = load_mode_def(data.path(), mods.path(), "fleet");
  ASSERT_FALSE(from_mods.has_value());
  EXPECT_EQ(from_mods.error(), mods_file.string() + ": mode: EOF while parsing a value at line 1 column 11");

  // A folder of that name in the mods folder is chosen too, and then cannot be read.
  std::filesystem::remove(mods_file);
  // Makes a folder at the file's path, so something named fleet.json still exists in the mods
  // folder; the lookup picks it and reading it fails.
  std::filesystem::create_directories(mods_file);
  EXPECT_EQ(error_of(load_mode_def(data.path(), mods.path(), "fleet")),
            "mode 'fleet': " + mods_file.string() + ": Is a directory");

  // Neither folder has it: the data folder's path is named.
  EXPECT_EQ(error_of(load_mode_def(data.path(), mods.path(), "siege")),
            "mode 'siege': " + (data.path() / "modes/siege.json").string() + ": No such file or directory");

  // Only an open phase: it parses, then fails the rule that an assault must follow.
  const auto bad = data.write("modes/bad.json", fmt::format(R"({{"id": "m", "name": "M", "phases": [{}]}})", kOpen));
  EXPECT_EQ(error_of(load_mode_def(data.path(), std::nullopt, "bad")),
            bad.string() + ": mode: needs at least one assault phase after the open");
  // A lone byte 0xE9 is not valid UTF-8, so reading fails before parsing and the error takes the
  // read-failure form with the mode name.
  data.write("modes/latin1.json", "{\"id\": \"m\xe9\"}");
  EXPECT_EQ(error_of(load_mode_def(data.path(), std::nullopt, "latin1")),
            "mode 'latin1': " + (data.path() / "modes/latin1.json").string() + ": stream did not contain valid UTF-8");
}

// The name is refused before any file is looked for. An upper-case letter, path separators, a
// hyphen, a dot, the empty name and 49 bytes all give "not a plain data name", even though
// modes/Fleet.json exists.
TEST(ModeDef, OnlyAPlainDataNameIsLookedFor) {
  TempDir data;
  data.write("modes/Fleet.json", kValidMode);
  for (std::string name : {std::string("Fleet"), std::string("../modes/fleet"), std::string("a-b"), std::string("a.b"),
                           std::string(""), std::string(49, 'a')}) {
    EXPECT_EQ(error_of(load_mode_def(data.path(), std::nullopt, name)), "mode '" + name + "': not a plain data name");
  }
  // 48 bytes is a name; it is looked for.
  const std::string longest(48, 'a');
  // The 48-byte name passes the check, so the failure comes from the missing file and names the
  // data folder path.
  EXPECT_EQ(error_of(load_mode_def(data.path(), std::nullopt, longest)),
            "mode '" + longest + "': " + (data.path() / "modes" / (longest + ".json")).string() +
                ": No such file or directory");
}

}  // namespace
}  // namespace defs_mode_def_test
}  // namespace hv::sim
