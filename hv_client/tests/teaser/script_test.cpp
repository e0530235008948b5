/*
 * Tests the teaser script loader. `load_teaser_script` reads a JSON script from disk into a
 * `Script`, filling every key left out with its default and the built-in shot list, and returns
 * each refusal as the error of a `std::expected`, prefixed with the file's path. The fixture
 * writes the text into a fresh scratch data folder before each load, so every test builds its own
 * files. `teaser_script_fault` is checked directly on a built `Script`. The last test covers name
 * lookup: a path that exists is read as given, and otherwise only a plain name under the teaser
 * folder is tried.
 */
#include "hv_client/teaser/script.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "hv_server/tests/program/program_support.hpp"

namespace hv::client {
namespace teaser_script_test {
namespace {

namespace fs = std::filesystem;
using server::test::ScratchDir;
using namespace teaser;

// Each test gets its own ScratchDir; data() is the root that load_teaser_script resolves bare
// names against.
class TeaserScript : public ::testing::Test {
 protected:
  // Writes `text` as data/teaser/<name>.json under the scratch folder and loads it by its name.
  std::expected<Script, std::string> load(std::string_view text, std::string_view name = "t") {
    const fs::path path = data() / "teaser" / fmt::format("{}.json", name);
    // An ofstream cannot create missing folders, so without this the write would silently fail and
    // the load would report a missing file.
    fs::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, before the loader
    // reads the file. Binary mode keeps the bytes exactly as given, so line and column numbers in
    // parse errors match the text.
    std::ofstream(path, std::ios::binary) << text;
    // Only the name is passed, so this goes through the teaser-folder lookup rather than a direct
    // path.
    return load_teaser_script(data(), name);
  }
  // On failure it records a non-fatal check with the loader's message and returns a default
  // Script, so the test's later checks still run.
  Script loaded(std::string_view text) {
    auto script = load(text);
    EXPECT_TRUE(script) << script.error();
    return script ? *script : Script{};
  }
  fs::path data() const { return dir_.path() / "data"; }
  // The exact string every error message must start with for a file written by load.
  std::string path(std::string_view name = "t") const {
    return (data() / "teaser" / fmt::format("{}.json", name)).string();
  }

  ScratchDir dir_;
};

TEST_F(TeaserScript, MapAndStartAloneTakeEveryDefaultAndTheBuiltInShots) {
  // Only map and start are given; start is required, since leaving it out is refused, and every
  // other field takes the default checked below.
  const Script s = loaded(R"({"map": "duel", "start": [1, 2.5, -3]})");
  EXPECT_EQ(s.map, "duel");
  EXPECT_EQ(s.start, (std::array<double, 3>{1.0, 2.5, -3.0}));
  EXPECT_EQ(s.heading_deg, 0.0);
  EXPECT_EQ(s.turn_dps, 0.0);
  EXPECT_EQ(s.speed_mps, 90.0);
  EXPECT_EQ(s.bank_deg, 22.0);
  EXPECT_EQ(s.lateral_m, 24.0);
  EXPECT_EQ(s.back_m, 22.0);
  EXPECT_EQ(s.lead_up_m, 14.0);
  EXPECT_EQ(s.lead_in_s, 3.0);
  EXPECT_EQ(s.cockpit_fov_deg, 80.0f);
  EXPECT_EQ(s.rear, TeaserLook::left_out);
  EXPECT_EQ(s.shots, default_teaser_shots());
  // 140 = seven built-in shots of 20 s each; the 3 s lead-in is not part of the total.
  EXPECT_EQ(teaser_total_seconds(s), 140.0);

  // The built-in list, shot by shot.
  const std::vector<Shot> shots = default_teaser_shots();
  ASSERT_EQ(shots.size(), 7u);
  // ChaseShot fields in the order of the chase object keys: secs 20, back_m 150, back_end_m 105,
  // up_m 30, fov_deg 50.
  EXPECT_EQ(shots[0], Shot(ChaseShot{20.0, 150.0, 105.0, 30.0, 50.0f}));
  EXPECT_EQ(shots[1], Shot(FixedShot{20.0, 10.0, 0.0, 45.0, -110.0, 45.0f}));
  EXPECT_EQ(shots[2], Shot(FixedShot{20.0, 6.0, 360.0, 70.0, 100.0, 45.0f}));
  EXPECT_EQ(shots[3], Shot(CockpitShot{20.0, TeaserLook::left_in}));
  EXPECT_EQ(shots[4], Shot(CockpitShot{20.0, TeaserLook::lead}));
  EXPECT_EQ(shots[5], Shot(CockpitShot{20.0, TeaserLook::right_in}));
  EXPECT_EQ(shots[6], Shot(CockpitShot{20.0, TeaserLook::right_out}));
}

TEST_F(TeaserScript, EveryKeyAndShotKindReadsInObjectAndArrayForm) {
  // Keys come in reverse order and each shot kind appears as an object of named fields or as an
  // array in field order; look_at reads either as a bare string or as a single-key object whose
  // value is null.
  const Script s = loaded(R"({
    "shots": [
      {"chase": {"fov_deg": 55, "secs": 4, "back_m": 100, "back_end_m": 60, "up_m": 20}},
      {"fixed": [5, 2, 30, 40, -10, 45.5]},
      {"cockpit": {"secs": 6, "look_at": {"right_out": null}}},
      {"cockpit": [1.5, "lead"]}
    ],
    "rear": "lead", "cockpit_fov_deg": 95, "lead_in_s": -2, "lead_up_m": 9, "back_m": 30, "lateral_m": 18,
    "bank_deg": -15, "speed_mps": 1.0001, "turn_dps": -2.5, "heading_deg": 90, "start": [0, 0, 0], "map": "arena"
  })");
  EXPECT_EQ(s.rear, TeaserLook::lead);
  EXPECT_EQ(s.cockpit_fov_deg, 95.0f);
  EXPECT_EQ(s.lead_in_s, -2.0);  // loads as written; the playback counts it as 0
  EXPECT_EQ(s.speed_mps, 1.0001);
  EXPECT_EQ(s.turn_dps, -2.5);
  EXPECT_EQ(s.bank_deg, -15.0);
  const std::vector<Shot> want{ChaseShot{4.0, 100.0, 60.0, 20.0, 55.0f}, FixedShot{5.0, 2.0, 30.0, 40.0, -10.0, 45.5f},
                               CockpitShot{6.0, TeaserLook::right_out}, CockpitShot{1.5, TeaserLook::lead}};
  EXPECT_EQ(s.shots, want);
  // 4 + 5 + 6 + 1.5 = 16.5: only shot seconds are summed, so the negative lead-in changes nothing.
  EXPECT_EQ(teaser_total_seconds(s), 16.5);

  // The whole document as an array: the values in key order, the rest taking their defaults.
  const Script a = loaded(R"(["duel", [5, 6, 7], 45, 0, 120])");
  EXPECT_EQ(a.map, "duel");
  EXPECT_EQ(a.heading_deg, 45.0);
  EXPECT_EQ(a.speed_mps, 120.0);
  EXPECT_EQ(a.bank_deg, 22.0);
  EXPECT_EQ(a.shots, default_teaser_shots());
}

TEST_F(TeaserScript, RefusalsNameThePathAndTheReason) {
  // Parse errors carry a line and column just past the offending token, while checks made after
  // parsing (no shots, speed, float range) carry none and name indexed shots as shots[i].
  const struct {
    std::string text;
    std::string message;  // after "<path>: "
  } cases[] = {
      {R"({"map": "a", "start": [0, 0, 0], "shots": []})", "no shots"},
      {R"({"map": "a", "start": [0, 0, 0], "speed_mps": 1})", "speed_mps must be above 1"},
      {R"({"map": "a", "start": [0, 0, 0], "speed_mps": -50})", "speed_mps must be above 1"},
      {R"({"map": "a", "start": [0, 0]})", "invalid length 2, expected an array of length 3 at line 1 column 28"},
      {R"({"map": "a", "start": [0, 0, 0, 0]})",
       "invalid length 4, expected an array of length 3 at line 1 column 34"},
      {R"({"map": "a"})", "missing field `start` at line 1 column 12"},
      {R"(["a"])", "invalid length 1, expected struct Script with 13 elements at line 1 column 5"},
      {R"({"map": "a", "start": [0, 0, 0], "speed": 90})",
       "unknown field `speed`, expected one of `map`, `start`, `heading_deg`, `turn_dps`, `speed_mps`, `bank_deg`, "
       "`lateral_m`, `back_m`, `lead_up_m`, `lead_in_s`, `cockpit_fov_deg`, `rear`, `shots` at line 1 column 40"},
      {R"({"map": "a", "map": "b", "start": [0, 0, 0]})", "duplicate field `map` at line 1 column 18"},
      {R"({"map": "a", "start": [0, 0, 0], "rear": "tail"})",
       "unknown variant `tail`, expected one of `lead`, `left_in`, `right_in`, `left_out`, `right_out` at line 1 "
       "column 47"},
      {R"({"map": "a", "start": [0, 0, 0], "shots": [{"zoom": {"secs": 1}}]})",
       "unknown variant `zoom`, expected one of `chase`, `fixed`, `cockpit` at line 1 column 50"},
      {R"({"map": "a", "start": [0, 0, 0], "shots": ["chase"]})",
       "invalid type: unit variant, expected struct variant at line 1 column 50"},
      {R"({"map": "a", "start": [0, 0, 0], "shots": [{"cockpit": {"secs": 1}}]})",
       "missing field `look_at` at line 1 column 66"},
      {R"({"map": "a", "start": [0, 0, 0], "shots": [{"chase": {"secs": 1, "back_m": 1, "back_end_m": 1, "up_m": 1, "fov_deg": 1, "zoom": 2}}]})",
       "unknown field `zoom`, expected one of `secs`, `back_m`, `back_end_m`, `up_m`, `fov_deg` at line 1 column 126"},
      {fmt::format(R"({{"map": "a", "start": [0, 0, 0], "shots": [{{"cockpit": {{"secs": 1, "look_at": "lead"}}, "chase": 1}}]}})"),
       "invalid length 2, expected map with a single key at line 1 column 98"},
      {R"({"map": "a", "start": [0, 0, 0], "speed_mps": "fast"})",
       "invalid type: string \"fast\", expected f64 at line 1 column 52"},
      {R"({"map": "a", "start": [0, 0, 0], "speed_mps": null})", "invalid type: null, expected f64 at line 1 column 50"},
      {R"({"map": "a", "start": [0, 0, 0]} x)", "trailing characters at line 1 column 34"},
      // A number past the float range would read as an infinity the script cannot write back.
      {R"({"map": "a", "start": [0, 0, 0], "cockpit_fov_deg": 1e39})",
       "cockpit_fov_deg must be a number within the range of a float"},
      {R"({"map": "a", "start": [0, 0, 0], "shots": [{"cockpit": [1, "lead"]}, {"fixed": [1, 0, 0, 0, 0, 80]},
          {"chase": [1, 10, 5, 2, -6011111111111111111111111111111111111111111111111111111111]}]})",
       "shots[2].fov_deg must be a number within the range of a float"},
      {R"({"map": "a", "start": [0, 0, 0], "shots": [{"fixed": [1, 0, 0, 0, 0, 1e39]}]})",
       "shots[0].fov_deg must be a number within the range of a float"},
      {R"({"map": "a", "start": [0, 0, 0], "speed_mps": 1e400})", "number out of range at line 1 column 51"},
  };
  for (const auto& c : cases) {
    // Shows which case's text failed, since every case runs in the same test.
    SCOPED_TRACE(c.text);
    auto script = load(c.text);
    ASSERT_FALSE(script);
    // The whole message is compared, so the "<path>: <reason>" form is checked exactly.
    EXPECT_EQ(script.error(), fmt::format("{}: {}", path(), c.message));
  }
}

// The speed must be finite and strictly above 1: 1 itself, values below it, both infinities and
// NaN all give the same fault.
TEST_F(TeaserScript, OnlyAFiniteSpeedAboveOnePlays) {
  Script s;
  for (const double speed : {1.0, 0.5, -1.0, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    s.speed_mps = speed;
    EXPECT_EQ(teaser_script_fault(s), std::optional<std::string>("speed_mps must be above 1")) << speed;
  }
  // Just above 1 passes with the shots of a default Script, so a default Script has shots; once
  // they are emptied, only the shot fault remains.
  s.speed_mps = 1.0001;
  EXPECT_EQ(teaser_script_fault(s), std::nullopt);
  s.shots.clear();
  EXPECT_EQ(teaser_script_fault(s), std::optional<std::string>("no shots"));
}

TEST_F(TeaserScript, AFileIsReadAsNamedAndABareNameOnlyFromTheTeaserFolder) {
  // A path is read as it stands, wherever it is.
  const fs::path elsewhere = dir_.path() / "mine.json";
  std::ofstream(elsewhere, std::ios::binary) << R"({"map": "moon_gap", "start": [0, 0, 0]})";
  // An existing file is read as given even though it lies outside data()/teaser.
  auto direct = load_teaser_script(data(), elsewhere.string());
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(direct->map, "moon_gap");

  auto missing = load_teaser_script(data(), "nothing");
  ASSERT_FALSE(missing);
  // A missing plain name reports the system error against the path it would have had in the teaser
  // folder.
  EXPECT_EQ(missing.error(), fmt::format("{}: No such file or directory", path("nothing")));

  // A name that is no file is looked up only as a plain name: it cannot reach out of the folder.
  fs::create_directories(data() / "teaser");
  // Parent steps, subfolders, leading-dot names and the empty name are refused, and the message
  // quotes the name as given rather than a path.
  for (const std::string name : {"../mine", "sub/x", ".hidden", ""}) {
    SCOPED_TRACE(name);
    auto refused = load_teaser_script(data(), name);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), fmt::format("{}: no such file, and not a plain teaser name", name));
  }
  // A folder is no script.
  auto folder = load_teaser_script(data(), (data() / "teaser").string());
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().ends_with("not a plain teaser name")) << folder.error();
}

}  // namespace
}  // namespace teaser_script_test
}  // namespace hv::client
