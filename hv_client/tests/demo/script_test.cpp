/*
 * Tests loading a demo capture script from JSON. Each test writes text into a scratch folder
 * through the CaptureScript fixture, loads it with load_demo_script, and checks either the filled
 * Script or the exact error text. The cases cover defaults when only `server` and `shots` are
 * given, a full script that reads and writes back, spellings that must load alike, refusals whose
 * messages begin with the file's path, paths that cannot be read, and a shipped fixture file. The
 * helpers doc and one_view build the smallest valid document, so each case differs from it in one
 * place.
 */
#include "hv_client/demo/script.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hv_json/record.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::client {
namespace demo_script_test {
namespace {

namespace fs = std::filesystem;
using demo::ActionKind;
using demo::Script;
using demo::Subject;
using server::test::ScratchDir;

// Rooted at HV_SOURCE_DIR so that the fixture test reads a shipped file from the source tree
// rather than one written into the scratch folder.
const fs::path kFixtures = fs::path(HV_SOURCE_DIR) / "hv_client" / "tests" / "fixtures" / "demo";

// The document's smallest form around the given shots, with `extra` keys after `server`.
std::string doc(std::string_view extra, std::string_view shots = R"([{"name": "a", "view": {"Chase": "Me"}, "secs": 1}])") {
  // Doubled braces print as literal braces, and `extra` must begin with its own comma: doc(R"(,
  // "fps": 0)") gives {"server": "practice", "fps": 0, "shots": [...]}.
  return fmt::format(R"({{"server": "practice"{}, "shots": {}}})", extra, shots);
}

// A shot list of one shot whose view is `view`.
std::string one_view(std::string_view view) {
  // Name "a" and secs 1 match doc's default shot, so a case built with one_view differs only in
  // the view.
  return fmt::format(R"([{{"name": "a", "view": {}, "secs": 1}}])", view);
}

// Each test gets its own ScratchDir, so files written by one test never reach another.
class CaptureScript : public ::testing::Test {
 protected:
  // Writes `text` as the script and loads it.
  std::expected<Script, std::string> load(std::string_view text, const fs::path& name = "script.json") {
    const fs::path path = dir_.path() / name;
    // Creating the parent folders lets `name` hold a subfolder path.
    fs::create_directories(path.parent_path());
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before load_demo_script opens it.
    std::ofstream(path, std::ios::binary) << text;
    return demo::load_demo_script(path);
  }
  // On failure the test records the error and goes on with a default Script, so the remaining
  // checks still run.
  Script loaded(std::string_view text) {
    auto script = load(text);
    EXPECT_TRUE(script) << script.error();
    return script ? *script : Script{};
  }
  // This matches load's default file name, and the refusal test builds its expected "<path>: "
  // prefix from it.
  std::string path() const { return (dir_.path() / "script.json").string(); }

  ScratchDir dir_;
};

// Only the required keys are given, so every other field must take its default: burst 1, size
// 2560x1440, fps 60, settle_s 1 and a shot fov of 60. `folder` is set to the folder holding the
// file.
TEST_F(CaptureScript, ServerAndShotsAloneTakeEveryAbsentValue) {
  const Script s = loaded(doc(""));
  EXPECT_EQ(s.server, json::Value("practice"));
  EXPECT_EQ(s.bots, std::nullopt);
  EXPECT_EQ(s.ship, std::nullopt);
  EXPECT_EQ(s.missile, std::nullopt);
  EXPECT_EQ(s.out, "");
  EXPECT_EQ(s.frames_dir, std::nullopt);
  EXPECT_EQ(s.capture_every_s, std::nullopt);
  EXPECT_EQ(s.burst, 1u);
  EXPECT_EQ(s.size, (std::array<std::uint32_t, 2>{2560, 1440}));
  EXPECT_EQ(s.fps, 60u);
  EXPECT_EQ(s.cockpit_fov_deg, std::nullopt);
  EXPECT_EQ(s.lead_in_s, 0.0);
  EXPECT_EQ(s.action_shift_s, 0.0);
  EXPECT_EQ(s.settle_s, 1.0);
  EXPECT_TRUE(s.inserts.empty());
  EXPECT_EQ(s.scan, std::nullopt);
  EXPECT_TRUE(s.actions.empty());
  EXPECT_EQ(s.music, std::nullopt);
  ASSERT_EQ(s.shots.size(), 1u);
  EXPECT_EQ(s.shots[0].fov_deg, 60.0f);
  EXPECT_FALSE(s.shots[0].clean_hud);
  EXPECT_EQ(s.folder, dir_.path());
}

// Every key given, in both record forms, reads into its field and writes back to the same script.
TEST_F(CaptureScript, EveryKeyReadsAndWritesBack) {
  // Keys appear as objects and as positional arrays. For example, ["o", {...}, 1.5] gives name,
  // view and secs in that order, and [3, 0.25, "straight"] gives at_s, secs and do. "b" appears
  // twice in `inserts`.
  const Script s = loaded(R"({
    "server": {"map": "arena", "max_players": 4},
    "bots": 2, "ship": "interceptor", "missile": "hornet", "out": "video/run.mp4", "frames_dir": "frames",
    "capture_every_s": 0.5, "burst": 3, "size": [640, 360], "fps": 30, "cockpit_fov_deg": 85.5,
    "lead_in_s": 2.25, "action_shift_s": -0.5, "settle_s": 0,
    "inserts": {"b": "b.json", "a": "first/a.json", "b": "b2.json"},
    "scan": [7.5, 1, 3],
    "shots": [
      {"name": "c", "view": {"Cockpit": "Six"}, "secs": 2, "fov_deg": 70, "clean_hud": true},
      ["o", {"Orbit": ["Pod", 40, 8, 25]}, 1.5],
      {"name": "s", "view": {"Side": {"about": "Duel", "distance_m": 60}}, "secs": 1},
      {"name": "f", "view": {"Flyby": {"of": {"Cloud": null}, "ahead_m": 90, "side_m": -16}}, "secs": 1}
    ],
    "actions": [{"at_s": 1.5, "do": "fire_missile"}, [3, 0.25, "straight"]],
    "music": {"file": "theme.ogg", "stop_at_s": 9.5, "stop_on_kill": true}
  })");
  EXPECT_EQ(s.bots, 2u);
  EXPECT_EQ(s.missile, "hornet");
  EXPECT_EQ(s.capture_every_s, 0.5);
  EXPECT_EQ(s.cockpit_fov_deg, 85.5f);
  EXPECT_EQ(s.size, (std::array<std::uint32_t, 2>{640, 360}));
  // The scan array supplies three values, and the last three Scan fields come back as 0.25, 250
  // and 20.
  EXPECT_EQ(s.scan, (demo::Scan{7.5, 1.0, 3.0, 0.25, 250.0, 20.0}));
  EXPECT_EQ(s.music, (demo::Music{"theme.ogg", 0.0, 9.5, true, 0.8}));
  ASSERT_EQ(s.shots.size(), 4u);
  EXPECT_EQ(s.shots[0].view, demo::View(demo::CockpitView{demo::CockpitLook::Six}));
  EXPECT_TRUE(s.shots[0].clean_hud);
  EXPECT_EQ(s.shots[1].view, demo::View(demo::OrbitView{Subject::Pod, 40.0, 8.0, 25.0}));
  EXPECT_EQ(s.shots[1].secs, 1.5);
  EXPECT_EQ(s.shots[2].view, demo::View(demo::SideView{Subject::Duel, 60.0}));
  EXPECT_EQ(s.shots[3].view, demo::View(demo::FlybyView{Subject::Cloud, 90.0, -16.0}));
  // The object-form action gives no `secs` and takes 0.5.
  EXPECT_EQ(s.actions, (std::vector<demo::Action>{{1.5, 0.5, ActionKind::fire_missile}, {3.0, 0.25, ActionKind::straight}}));
  // A name given twice keeps its last path; the inserts record in name order from the script's folder.
  EXPECT_EQ(demo::script_insert_paths(s), (std::vector<fs::path>{dir_.path() / "first/a.json", dir_.path() / "b2.json"}));
  // action_shift_s of -0.5 moves each at_s back and leaves secs alone: 1.5 becomes 1.0 and 3
  // becomes 2.5.
  EXPECT_EQ(demo::script_actions_shifted(s),
            (std::vector<demo::Action>{{1.0, 0.5, ActionKind::fire_missile}, {2.5, 0.25, ActionKind::straight}}));
  EXPECT_EQ(demo::script_out_path(s), fs::path("video/run.mp4"));
  const std::vector<demo::DemoShot> shots = demo::script_demo_shots(s);
  ASSERT_EQ(shots.size(), 4u);
  EXPECT_EQ(shots[0], (demo::DemoShot{demo::CockpitView{demo::CockpitLook::Six}, "c", 2.0, 70.0f, true}));

  // Writing and reading back must give an equal Script.
  auto back = json::read_document<Script>(json::write_pretty(s));
  ASSERT_TRUE(back) << back.error();
  // `folder` is copied over because read_document gets no file path to take it from.
  back->folder = s.folder;
  EXPECT_EQ(*back, s);
}

TEST_F(CaptureScript, AlternativeSpellingsReadAlike) {
  // Each pair must load to equal Scripts. A null `bots` equals an absent one, and the view Me may
  // be written as a string or as {"Me": null}.
  const struct {
    std::string a;
    std::string b;
  } cases[] = {
      {doc(R"(, "bots": null)"), doc("")},
      {doc("", one_view(R"({"Chase": "Me"})")), doc("", one_view(R"({"Chase": {"Me": null}})"))},
      // The view objects skip what they do not know.
      {doc("", one_view(R"({"Orbit": {"around": "Me", "radius_m": 1, "zoom": [1, {"x": 2}], "height_m": 2, "deg_per_s": 3}})")),
       doc("", one_view(R"({"Orbit": {"around": "Me", "radius_m": 1, "height_m": 2, "deg_per_s": 3}})"))},
      {doc(R"(, "actions": [[1.5, 0.25, "boost"]])"), doc(R"(, "actions": [{"at_s": 1.5, "secs": 0.25, "do": "boost"}])")},
      {doc(R"(, "music": {"file": "m.ogg", "stop_at_s": null})"), doc(R"(, "music": ["m.ogg"])")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    const Script a = loaded(c.a);
    EXPECT_EQ(a, loaded(c.b));
  }
}

// Parse errors carry a 1-based line and column where reading stopped. For example, {"server":
// "practice"} is 22 characters long, so the missing `shots` is reported at column 22. Checks made
// after parsing, such as "no shots", "fps must be 1 or more" and "size must be at least 1x1",
// carry no position. The top level and shots refuse unknown keys, while the view objects above
// skip them.
TEST_F(CaptureScript, RefusalsNameThePathAndTheFault) {
  const struct {
    std::string text;
    std::string message;  // after "<path>: "
  } cases[] = {
      {R"({"server": "practice"})", "missing field `shots` at line 1 column 22"},
      {R"({"shots": []})", "missing field `server` at line 1 column 13"},
      {doc("", "[]"), "no shots"},
      {doc(R"(, "fps": 60.5)"), "invalid type: floating point `60.5`, expected u32 at line 1 column 34"},
      {doc(R"(, "fps": -1)"), "invalid value: integer `-1`, expected u32 at line 1 column 32"},
      {doc(R"(, "fps": 0)"), "fps must be 1 or more"},
      {doc(R"(, "size": [640])"), "invalid length 1, expected an array of length 2 at line 1 column 36"},
      {doc(R"(, "size": [640, 360, 1])"), "invalid length 3, expected an array of length 2 at line 1 column 44"},
      {doc(R"(, "size": [640, 0])"), "size must be at least 1x1"},
      {doc(R"(, "bots": 1.5)"), "invalid type: floating point `1.5`, expected u64 at line 1 column 34"},
      {doc(R"(, "fps": 30, "fps": 30)"), "duplicate field `fps` at line 1 column 39"},
      {doc(R"(, "zoom": 2)"), "unknown field `zoom`, expected one of `server`, `bots`, `ship`, `missile`, `out`, "
                              "`frames_dir`, `capture_every_s`, `burst`, `size`, `fps`, `cockpit_fov_deg`, `lead_in_s`, "
                              "`action_shift_s`, `settle_s`, `inserts`, `scan`, `shots`, `actions`, `music` at line 1 "
                              "column 29"},
      {doc("", one_view(R"("Chase")")), "invalid type: unit variant, expected newtype variant at line 1 column 62"},
      {doc("", one_view(R"({"Chase": "Me", "Side": {"about": "Me", "distance_m": 1}})")),
       "invalid length 2, expected map with a single key at line 1 column 112"},
      {doc("", one_view(R"({"Zoom": "Me"})")),
       "unknown variant `Zoom`, expected one of `Cockpit`, `Chase`, `Orbit`, `Side`, `Flyby` at line 1 column 62"},
      {doc("", one_view(R"({"Chase": "me"})")),
       "unknown variant `me`, expected one of `Me`, `Foe`, `Wing`, `Centre`, `Duel`, `Barge`, `Pod`, `Cloud` at line 1 "
       "column 69"},
      {doc("", one_view(R"({"Orbit": {"around": "Me", "height_m": 2, "deg_per_s": 3}})")),
       "missing field `radius_m` at line 1 column 112"},
      {doc("", one_view(R"({"Orbit": ["Me", 1]})")),
       "invalid length 2, expected struct variant View::Orbit with 4 elements at line 1 column 74"},
      {doc("", R"([{"name": "a", "view": {"Chase": "Me"}, "secs": 1, "zoom": 2}])"),
       "unknown field `zoom`, expected one of `name`, `view`, `secs`, `fov_deg`, `clean_hud` at line 1 column 89"},
      {doc(R"(, "actions": [{"at_s": 1, "do": "Boost"}])"),
       "unknown variant `Boost`, expected one of `fire_missile`, `boost`, `straight` at line 1 column 60"},
      {doc(R"(, "actions": [[1.5, "boost"]])"), "invalid type: string \"boost\", expected f64 at line 1 column 48"},
      {doc(R"(, "scan": {"kill_at_s": 1, "lead_in_from_s": 0})"), "missing field `lead_in_to_s` at line 1 column 68"},
      {doc(R"(, "inserts": null)"), "invalid type: null, expected a map at line 1 column 38"},
      {doc("") + " {}", "trailing characters at line 1 column 86"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto script = load(c.text);
    // ASSERT stops the test at the first text that loads when it should not, before error() is
    // read.
    ASSERT_FALSE(script);
    EXPECT_EQ(script.error(), fmt::format("{}: {}", path(), c.message));
  }
}

// A missing file gives the path followed by the system's message.
TEST_F(CaptureScript, AFileThatCannotBeReadIsNamed) {
  const fs::path missing = dir_.path() / "none.json";
  const auto script = demo::load_demo_script(missing);
  ASSERT_FALSE(script);
  EXPECT_EQ(script.error(), fmt::format("{}: No such file or directory", missing.string()));
  // Reading a folder also fails, and only its path prefix is checked here.
  const auto folder = demo::load_demo_script(dir_.path());
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().starts_with(dir_.path().string() + ": ")) << folder.error();
}

// The recorder's own test script: a shipped server configuration, two short shots.
TEST(CaptureScriptFixture, TinyScriptLoads) {
  const fs::path path = kFixtures / "tiny.json";
  auto script = demo::load_demo_script(path);
  ASSERT_TRUE(script) << script.error();
  EXPECT_EQ(script->server, json::Value("practice"));
  // The script's server value "practice" names a configuration that must exist under
  // data/captures.
  EXPECT_TRUE(fs::exists(fs::path(HV_SOURCE_DIR) / "data" / "captures" / "practice.json"));
  EXPECT_EQ(script->size, (std::array<std::uint32_t, 2>{320, 180}));
  EXPECT_EQ(script->fps, 30u);
  // `folder` is the fixture folder itself, so relative paths in the script resolve beside it.
  EXPECT_EQ(script->folder, kFixtures);
  ASSERT_EQ(script->shots.size(), 2u);
  EXPECT_EQ(script->shots[0].view, demo::View(demo::OrbitView{Subject::Centre, 300.0, 70.0, 9.0}));
  EXPECT_EQ(script->shots[1].view, demo::View(demo::ChaseView{Subject::Me}));
  // The two shots together last 2 seconds.
  EXPECT_EQ(script->shots[0].secs + script->shots[1].secs, 2.0);
}

}  // namespace
}  // namespace demo_script_test
}  // namespace hv::client
