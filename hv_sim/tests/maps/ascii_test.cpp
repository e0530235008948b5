// The line-based ".map" form: the grid becomes the same document as a JSON map (and loads through
// load_map like one), grammar failures name their line and column, and the map rules apply as to
// any map.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/ascii.hpp"
#include "hv_sim/maps/load.hpp"

namespace hv::sim {
namespace maps_ascii_test {
namespace {

namespace fs = std::filesystem;

// Two pilots one cell apart; the grid row is line 8.
constexpr std::string_view kDuel =
    "name: duel\n"
    "grid: 2x1\n"
    "cell_size_m: 100\n"
    "edge_warning_m: 40\n"
    "legend:\n"
    "S spawn\n"
    "objects:\n"
    "SS\n";

// `text` with every occurrence of `from` replaced by `to`.
std::string edited(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
    out.replace(at, from.size(), to);
  }
  return out;
}

std::string error_of(std::string_view text) {
  auto m = parse_ascii_map(text);
  return m ? std::string("(accepted)") : m.error();
}

// A fresh "data/maps" folder, removed at the end.
class AsciiMapFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "hv_ascii_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "maps");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path put(std::string_view name, std::string_view text) {
    const fs::path p = root_ / "maps" / fmt::format("{}.map", name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  fs::path root_;
};

TEST_F(AsciiMapFiles, TheDuelLoadsLikeAJsonMap) {
  put("duel", kDuel);
  auto m = load_map(root_, std::nullopt, "duel");
  ASSERT_TRUE(m) << m.error();

  MapDef want;
  want.name = "duel";
  want.spawn_points = {{{-50, -500, 0}, -90, 0}, {{50, -500, 0}, 90, 0}};
  want.bounds = Bounds{200, 100, 1000, 40, 10};
  EXPECT_EQ(*m, want);
  EXPECT_EQ(m->schema_version, 1u);
}

TEST_F(AsciiMapFiles, FailuresCarryTheFilesPathAndTheLineOrTheRule) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {edited(kDuel, "edge_warning_m: 40\n", ""),
       "map: bounds.warning_m must be zero or more and less than half the smallest side"},
      {edited(edited(kDuel, "grid: 2x1", "grid: 3x1"), "SS\n", "S S\n"),
       "map line 8, column 2: ' ' is not in the legend"},
      {edited(kDuel, "SS\n", "S S\n"), "map line 8: row has 3 cells, grid says 2"},
  };
  for (const Case& c : cases) {
    const fs::path path = put("case", c.text);
    auto m = load_map(root_, std::nullopt, "case");
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error(), fmt::format("{}: {}", path.string(), c.error));
  }
}

// ---- the grammar, line by line ----

TEST(AsciiMap, HeaderFailuresNameTheirLine) {
  struct Case {
    std::string_view setting;
    std::string error;  // "(accepted)" when the file reads
  };
  const Case cases[] = {
      {"grid: 10x", "map line 2: grid needs COLUMNSxROWS, not '10x'"},
      {"grid: 10 by 8", "map line 2: grid needs COLUMNSxROWS, not '10 by 8'"},
      {"grid: 12X8", "map line 2: grid needs COLUMNSxROWS, not '12X8'"},
      {"grid: -2x1", "map line 2: grid needs COLUMNSxROWS, not '-2x1'"},
      {"grid: 2x99999999999999999999", "map line 2: grid needs COLUMNSxROWS, not '2x99999999999999999999'"},
      {"grid: 0x5", "map line 2: grid sides must be from 1 to 200 cells"},
      {"grid: 201x10", "map line 2: grid sides must be from 1 to 200 cells"},
      {"grid: 2 x 1", "(accepted)"},
      {"grid: +2x+1", "(accepted)"},
      {"cell_size_m: inf", "map line 2: cell_size_m needs a number, not 'inf'"},
      {"cell_size_m: NaN", "map line 2: cell_size_m needs a number, not 'NaN'"},
      {"cell_size_m: 1e400", "map line 2: cell_size_m needs a number, not '1e400'"},
      {"cell_size_m: 1,5", "map line 2: cell_size_m needs a number, not '1,5'"},
      {"cell_size_m:", "map line 2: cell_size_m needs a number, not ''"},
      {"height_step_m: x", "map line 2: height_step_m needs a number, not 'x'"},
      {"edge_countdown_s: 1e", "map line 2: edge_countdown_s needs a number, not '1e'"},
      {"cell_size_m: -5", "map: cell_size_m and height_limit_m must be positive"},
      {"height_limit_m: 0", "map: cell_size_m and height_limit_m must be positive"},
      {"cell_size_m: 1e-400", "map: cell_size_m and height_limit_m must be positive"},  // too small: zero
      {"Name: x", "map line 2: unknown setting 'Name'"},
      {": x", "map line 2: unknown setting ''"},
      {"just words", "map line 2: expected 'key: value', found 'just words'"},
      // The file's own text is quoted with its control characters escaped: one line stays one line.
      {"Na\x1b[2Jme: x", "map line 2: unknown setting 'Na\\u001B[2Jme'"},
      {"name\x0bx", "map line 2: expected 'key: value', found 'name\\u000Bx'"},
      {"cell_size_m: +1.e2", "(accepted)"},
      {"height_step_m: -.5E1", "(accepted)"},  // no rule limits the step
  };
  for (const Case& c : cases) {
    // The setting under test stands on line 2.
    const std::string doc = fmt::format("name: t\n{}\n{}edge_warning_m: 0\nlegend:\nS spawn\nobjects:\nSS\n",
                                        c.setting, c.setting.starts_with("grid:") ? "" : "grid: 2x1\n");
    EXPECT_EQ(error_of(doc), c.error) << c.setting;
  }
}

// A number that fits the double range can still make a size or a position that does not. That is
// reported where the number stands in the .map file: the document built from the file exists only
// in memory, and a position in it would point nowhere the author can look.
TEST(AsciiMap, SizesPastTheNumberRangeNameTheirPlaceInTheFile) {
  const auto rows_of_one_spawn = [](int n) {
    std::string rows;
    for (int k = 0; k < n; ++k) rows += "S\n";
    return rows;
  };
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string legend = "edge_warning_m: 0\nlegend:\nS spawn\nobjects:\nSS\n";
  const Case cases[] = {
      {"name: t\ngrid: 2x1\ncell_size_m: 1e308\n" + legend,
       "map line 3, column 14: cell_size_m times 2 cells is beyond the range of numbers"},
      // Columns count characters: two spaces and an ideographic space before the key, three after
      // the colon.
      {"name: t\ngrid: 2x1\n  \u3000cell_size_m:   9e307\n" + legend,
       "map line 3, column 19: cell_size_m times 2 cells is beyond the range of numbers"},
      {"name: t\ngrid: 1x200\ncell_size_m: 1e307\nlegend:\nS spawn\nobjects:\n" + rows_of_one_spawn(200),
       "map line 3, column 14: cell_size_m times 200 cells is beyond the range of numbers"},
      {"name: t\ngrid: 2x1\ncell_size_m: 8e307\n" + legend, "(rules)"},  // 1.6e308 still fits
      {"name: t\ngrid: 2x1\nheight_step_m: 1e308\n" + legend + "heights:\n19\n",
       "map line 10, column 2: height '9' times height_step_m is beyond the range of numbers"},
      {"name: t\ngrid: 2x1\nheight_limit_m: 1.7e308\nheight_step_m: -1.7e308\n" + legend + "heights:\n01\n",
       "map line 11, column 2: height '1' times height_step_m is beyond the range of numbers"},
  };
  for (const Case& c : cases) {
    std::string error = error_of(c.text);
    // A file that reads, or fails a map rule (which carries no place), is not what this is about.
    if (c.error == "(rules)" && (error == "(accepted)" || error.starts_with("map: "))) error = "(rules)";
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(error.find(" at line "), std::string::npos) << error;
  }
}

TEST(AsciiMap, LegendFailuresNameTheirLine) {
  struct Case {
    std::string_view legend;  // the legend lines, starting on line 5
    std::string error;
  };
  const Case cases[] = {
      {"S", "map line 5: a legend line is 'CODE kind [key=value ...]'"},
      {"SS spawn", "map line 5: legend code 'SS' must be one character"},
      {"S spawn team", "map line 5: expected key=value, found 'team'"},
      {"S spawn team=0", "map line 5: team must be from 1 to 4"},
      {"S spawn team=5", "map line 5: team must be from 1 to 4"},
      {"S spawn team=two", "map line 5: team must be from 1 to 4"},
      {"S spawn team=-1", "map line 5: team must be from 1 to 4"},
      {"S rock team=9", "map line 5: team must be from 1 to 4"},  // options come before the kind
      {"S rock", "map line 5: unknown kind 'rock' (use empty, asteroid, debris, station or spawn)"},
      {"S Spawn", "map line 5: unknown kind 'Spawn' (use empty, asteroid, debris, station or spawn)"},
      {"S spawn size=3", "map line 5: unknown legend option 'size'"},
      {"S spawn facing_deg=west", "map line 5: facing_deg needs a number, not 'west'"},
      {"S spawn radius_m=inf", "map line 5: radius_m needs a number, not 'inf'"},
      {"S spawn\nS asteroid", "map line 6: legend code 'S' is defined twice"},
      {"S spawn\n# S asteroid\n#S asteroid", "(accepted)"},
      {"S spawn team=+2 team=1 radius_m=4 facing_deg=0", "(accepted)"},
      {"S spawn\nA asteroid team=2", "(accepted)"},  // a team on an object is read and ignored
  };
  for (const Case& c : cases) {
    const std::string doc =
        fmt::format("name: t\ngrid: 2x1\nedge_warning_m: 0\nlegend:\n{}\nobjects:\nSS\n", c.legend);
    EXPECT_EQ(error_of(doc), c.error) << c.legend;
  }
}

TEST(AsciiMap, MissingPartsAndGridShapes) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"# only a comment\n\n   \n", "map: the file needs a 'name:' line"},
      {"name: t\nlegend:\n", "map: the file needs a 'legend:' section"},
      {"name: t\nlegend:\nS spawn\n", "map line 1: the objects grid has 0 rows, grid says 100"},
      {"name: t\ngrid: 2x2\nlegend:\nS spawn\nobjects:\nSS\n", "map line 6: the objects grid has 1 rows, grid says 2"},
      {"name: t\ngrid: 2x1\nlegend:\nS spawn\nobjects:\nSSS\n", "map line 6: row has 3 cells, grid says 2"},
      {"name: t\ngrid: 2x1\nlegend:\nS spawn\nobjects:\nSS\nheights:\n555\n",
       "map line 8: row has 3 cells, grid says 2"},
      {"name: t\ngrid: 2x1\nlegend:\nS spawn\nobjects:\nSS\nheights:\n55\n55\n",
       "map line 9: the heights grid has 2 rows, grid says 1"},
      {"name: t\ngrid: 2x1\nlegend:\nS spawn\nobjects:\nSx\n", "map line 6, column 2: 'x' is not in the legend"},
      // A control character is quoted escaped, so that the message stays one line.
      {"name: t\ngrid: 3x1\nlegend:\nS spawn\nobjects:\nS\tS\n", "map line 6, column 2: '\\u0009' is not in the legend"},
      {"name: t\ngrid: 2x1\nlegend:\nS spawn\nobjects:\nSé\n", "map line 6, column 2: 'é' is not in the legend"},
      // A well-formed file with one spawn cell is held to the map rules, with no line.
      {"name: t\ngrid: 2x1\nedge_warning_m: 0\nlegend:\nS spawn\n. empty\nobjects:\nS.\n",
       "map: field 'spawn_points' needs at least 2 points"},
      // The default warning distance of 300 m needs every side above 600 m.
      {"name: t\ngrid: 12x13\nlegend:\nS spawn\n. empty\nobjects:\n" + std::string("S..........S\n") +
           [] {
             std::string rows;
             for (int k = 0; k < 12; ++k) rows += "............\n";
             return rows;
           }(),
       "map: bounds.warning_m must be zero or more and less than half the smallest side"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(AsciiMap, LongGridsFailOnTheRowCountAfterTheFirstMisshapenRow) {
  const std::string head = "name: t\ngrid: 2x1\nedge_warning_m: 0\nlegend:\nS spawn\nobjects:\n";  // rows from line 7
  const auto rows = [](size_t n, size_t odd_at, std::string_view odd) {
    std::string out;
    for (size_t k = 0; k < n; ++k) out += fmt::format("{}\n", k == odd_at ? odd : "55");
    return out;
  };
  EXPECT_EQ(error_of(head + edited(rows(300, 0, "55"), "55", "SS")), "map line 306: the objects grid has 300 rows, grid says 1");
  // Heights rows start on line 9.
  const std::string with_heights = head + "SS\nheights:\n";
  EXPECT_EQ(error_of(with_heights + rows(250, 229, "555")), "map line 238: row has 3 cells, grid says 2");
  EXPECT_EQ(error_of(with_heights + rows(250, 199, "555")), "map line 208: row has 3 cells, grid says 2");
  EXPECT_EQ(error_of(with_heights + rows(250, 249, "5")), "map line 258: row has 1 cells, grid says 2");
  EXPECT_EQ(error_of(with_heights + rows(250, 999, "")), "map line 258: the heights grid has 250 rows, grid says 1");
  // When the extra rows share one wrong width, the first of them is the one reported.
  std::string wide = rows(200, 999, "");
  for (int k = 0; k < 50; ++k) wide += "5555\n";
  EXPECT_EQ(error_of(with_heights + wide), "map line 209: row has 4 cells, grid says 2");
}

TEST(AsciiMap, HeightsAreCheckedUnderPlacedCellsFirstThenEverywhere) {
  const std::string base = "name: t\ngrid: 3x2\nedge_warning_m: 0\nlegend:\nS spawn\n. empty\nobjects:\nS..\n..S\n";
  // Line 11 is the first heights row, line 12 the second.
  EXPECT_EQ(error_of(base + "heights:\nx00\n000\n"), "map line 11, column 1: height 'x' must be a digit from 0 to 9");
  // A letter under an empty cell waits until every cell is placed: the later spawn cell's bad
  // height is reported first.
  EXPECT_EQ(error_of(base + "heights:\n0x0\n00y\n"), "map line 12, column 3: height 'y' must be a digit from 0 to 9");
  EXPECT_EQ(error_of(base + "heights:\n0x0\n000\n"), "map line 11, column 2: height 'x' must be a digit from 0 to 9");
  // ... and after the legend check of every cell.
  EXPECT_EQ(error_of("name: t\ngrid: 3x2\nlegend:\nS spawn\n. empty\nobjects:\nS..\n..?\nheights:\n0x0\n000\n"),
            "map line 8, column 3: '?' is not in the legend");
  EXPECT_EQ(error_of(base + "heights:\n000\n000\n"), "(accepted)");
}

// ---- what the grid becomes ----

TEST(AsciiMap, CellsBecomeSpawnPointsAndObjectsInCellOrder) {
  const std::string text =
      "# a small field\r\n"
      "name:  Stone \"Garden\" \\ 2: the return  \r\n"
      "grid: 4 x 3\r\n"
      "cell_size_m: 100\r\n"
      "height_limit_m: 2000\r\n"
      "edge_warning_m: 10\r\n"
      "edge_countdown_s: 4.5\r\n"
      "legend:\r\n"
      ". empty radius_m=5 facing_deg=1\r\n"
      "A asteroid\r\n"
      "d debris  radius_m=3 # a comment, not an option\r\n"
      "O station radius_m=200 radius_m=220\r\n"
      "1 spawn team=1\r\n"
      "2 spawn team=2 facing_deg=45\r\n"
      "* spawn\r\n"
      "objects:\r\n"
      "1.Ad\r\n"
      "heights:\r\n"
      "0595\r\n"
      "objects:\r\n"
      "..*.\r\n"
      "O..2\r\n"
      "heights:\r\n"
      "0000\r\n"
      "9000";  // the last line needs no line ending
  auto m = parse_ascii_map(text);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->name, "Stone \"Garden\" \\ 2: the return");
  EXPECT_EQ(m->bounds, (Bounds{400, 300, 2000, 10, 4.5}));

  // x = (c + 0.5)·100 − 200, z = (r + 0.5)·100 − 150, y = digit·200 − 1000.
  ASSERT_EQ(m->spawn_points.size(), 3u);
  EXPECT_EQ(m->spawn_points[0].position, (std::array<double, 3>{-150, -1000, -100}));
  EXPECT_DOUBLE_EQ(m->spawn_points[0].facing_deg, std::atan2(-150.0, -100.0) * 57.29577951308232);
  EXPECT_EQ(m->spawn_points[0].team, 1);
  EXPECT_EQ(m->spawn_points[1].position, (std::array<double, 3>{50, -1000, 0}));
  EXPECT_EQ(m->spawn_points[1].facing_deg, 90);  // on the middle row, east of the centre
  EXPECT_EQ(m->spawn_points[1].team, 0);
  EXPECT_EQ(m->spawn_points[2].position, (std::array<double, 3>{150, -1000, 100}));
  EXPECT_EQ(m->spawn_points[2].facing_deg, 45);
  EXPECT_EQ(m->spawn_points[2].team, 2);

  ASSERT_EQ(m->objects.size(), 3u);
  EXPECT_EQ(m->objects[0].kind, MapObjectKind::asteroid);
  EXPECT_EQ(m->objects[0].position, (std::array<double, 3>{50, 800, -100}));  // digit 9
  EXPECT_EQ(m->objects[0].radius_m, 40);
  EXPECT_EQ(m->objects[1].kind, MapObjectKind::debris);
  EXPECT_EQ(m->objects[1].position, (std::array<double, 3>{150, 0, -100}));  // digit 5: the middle
  EXPECT_EQ(m->objects[1].radius_m, 3);
  EXPECT_EQ(m->objects[2].kind, MapObjectKind::station);
  EXPECT_EQ(m->objects[2].position, (std::array<double, 3>{-150, 800, 100}));
  EXPECT_EQ(m->objects[2].radius_m, 220);  // the last of a repeated option
  EXPECT_EQ(m->objects[2].variant, std::nullopt);
  EXPECT_EQ(m->objects[2].hollow, std::nullopt);
}

TEST(AsciiMap, HeightStepAndDefaults) {
  // A spawn at the exact centre of an odd grid faces 0; the step is the given one.
  const std::string text =
      "name: c\ngrid: 3x3\nheight_step_m: 7.5\nedge_warning_m: 0\nlegend:\n. empty\nS spawn\nd debris\nobjects:\nd..\n.S.\n..S\n"
      "heights:\n100\n020\n003\n";
  auto m = parse_ascii_map(text);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->bounds, (Bounds{150, 150, 1000, 0, 10}));
  ASSERT_EQ(m->spawn_points.size(), 2u);
  EXPECT_EQ(m->spawn_points[0].position, (std::array<double, 3>{0, 15 - 500, 0}));
  EXPECT_EQ(m->spawn_points[0].facing_deg, 0);
  EXPECT_EQ(m->spawn_points[1].position, (std::array<double, 3>{50, 22.5 - 500, 50}));
  EXPECT_DOUBLE_EQ(m->spawn_points[1].facing_deg, 45);
  ASSERT_EQ(m->objects.size(), 1u);
  EXPECT_EQ(m->objects[0].position, (std::array<double, 3>{-50, 7.5 - 500, -50}));
  EXPECT_EQ(m->objects[0].radius_m, 8);
}

TEST(AsciiMap, RepeatedSettingsKeepTheLastAndRepeatedSectionsAdd) {
  const std::string text =
      "name: first\nname: second\ngrid: 9x9\ngrid: 2x2\nlegend:\nS spawn\nobjects:\nS.\nlegend:\n. empty\n"
      "objects:\n.S\n";
  auto m = parse_ascii_map(edited(text, "grid: 2x2\n", "grid: 2x2\nedge_warning_m: 1\n"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->name, "second");
  EXPECT_EQ(m->spawn_points.size(), 2u);
  EXPECT_EQ(m->bounds->width_m, 100);
  EXPECT_EQ(m->bounds->warning_m, 1);
}

TEST(AsciiMap, MultiByteCodesAndTextThatIsNotUtf8) {
  const std::string text = "name: ö\ngrid: 2x1\nedge_warning_m: 0\nlegend:\n★ spawn\n· empty\nobjects:\n★★\n";
  auto m = parse_ascii_map(text);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->name, "ö");
  EXPECT_EQ(m->spawn_points.size(), 2u);
  // Unicode white space trims lines and separates legend words.
  auto spaced = parse_ascii_map(edited(text, "★ spawn", "\u3000★\u00a0spawn\u2003"));
  ASSERT_TRUE(spaced) << spaced.error();
  EXPECT_EQ(error_of(edited(text, "★★", "★·★")), "map line 8: row has 3 cells, grid says 2");
  EXPECT_EQ(error_of("name: caf\xe9\n"), "map: stream did not contain valid UTF-8");
}

// ---- the game's own ".map" map ----

TEST(AsciiMap, TheShippedShoalLoads) {
  const fs::path data = fs::path(HV_SOURCE_DIR) / "data";
  ASSERT_EQ(find_map_file("shoal", data), data / "maps" / "shoal.map");
  auto m = load_map(data, std::nullopt, "shoal");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->name, "Shoal");
  size_t per_team[3] = {};
  for (const SpawnPoint& p : m->spawn_points) {
    ASSERT_LE(p.team, 2);
    ++per_team[p.team];
  }
  EXPECT_EQ(per_team[1], per_team[2]);
  EXPECT_GE(per_team[1], 4u);
  EXPECT_FALSE(m->objects.empty());
  // What the asset editor would save reads back equal.
  auto again = parse_map_def(write_map_def(*m));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *m);
}

}  // namespace
}  // namespace maps_ascii_test
}  // namespace hv::sim
