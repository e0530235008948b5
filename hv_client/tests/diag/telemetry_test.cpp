// Flight telemetry: the header, a row's exact text (clamped commands, off-nose angles, NaN and
// negative zero), the file's replacement and buffering, a writer killed mid-run, and the rows the
// offline duel and a session step feed it.
#include "hv_client/diag/telemetry.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/tests/session_fixture.hpp"
#include "hv_rating/tests/temp_dir.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace diag_telemetry_test {
namespace {

using rating::testing::read_file;
using rating::testing::TempDir;
using rating::testing::write_file;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const std::filesystem::path kShippedData = std::filesystem::path(HV_SOURCE_DIR) / "data";

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, by);) parts.push_back(part);
  return parts;
}

// p at the origin with its nose on b, 100 m ahead; b facing the same way, so away from p.
sim::SimWorld duel_world() {
  sim::SimWorld w;
  w.ships.resize(2);
  w.time_s = 12.3456789;
  sim::ShipState& p = w.ships[0];
  p.alive = true;
  p.motion.velocity = {3.0, 4.0, 0.0};
  p.motion.angular_velocity = {0.5, -0.25, 0.0};
  p.shield = 50.04;
  p.hull = 99.96;
  sim::ShipState& b = w.ships[1];
  b.motion.position = {0.0, 0.0, -100.0};
  b.hull = -0.04;
  return w;
}

sim::ControlInput input(double pitch, double yaw, double roll, double throttle, bool fire) {
  sim::ControlInput in;
  in.pitch = pitch;
  in.yaw = yaw;
  in.roll = roll;
  in.throttle = throttle;
  in.fire = fire;
  return in;
}

TelemetryRecorder open_recorder(const std::string& path) {
  auto recorder = write_telemetry_csv(path);
  EXPECT_TRUE(recorder) << recorder.error();
  return std::move(recorder.value());
}

TEST(TelemetryCsv, HeaderNamesTheFortyOneColumns) {
  const std::string header(telemetry_header());
  ASSERT_TRUE(header.ends_with(",p_damage_dealt,b_damage_dealt,p_raw_pitch,p_raw_yaw,p_raw_roll\n"));
  EXPECT_TRUE(header.starts_with("t_s,range_m,p_x,p_y,p_z,p_speed,")) << header;
  const std::vector<std::string> names = split(header.substr(0, header.size() - 1), ',');
  ASSERT_EQ(names.size(), kTelemetryColumns);
  EXPECT_EQ(names[18], "p_off_nose_deg");
  EXPECT_EQ(names[19], "b_x");
  EXPECT_EQ(names[35], "b_off_nose_deg");
  EXPECT_EQ(header.find('\r'), std::string::npos);
}

TEST(TelemetryCsv, FixedDecimalsKeepTheSignAndNeverAnExponent) {
  struct Case {
    double value;
    int decimals;
    std::string_view text;
  };
  const Case cases[] = {
      {1.7, 3, "1.700"},     {-0.001, 2, "-0.00"}, {-0.0, 2, "-0.00"},   {0.004, 2, "0.00"},
      {12.3456789, 4, "12.3457"}, {99.96, 1, "100.0"}, {kNaN, 2, "NaN"}, {-kNaN, 3, "NaN"},
      {kInf, 2, "inf"},      {-kInf, 1, "-inf"},   {250.0, 1, "250.0"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    append_fixed(out, c.value, c.decimals);
    EXPECT_EQ(out, fmt::format("x{}", c.text)) << c.value;
  }
  std::string huge;
  append_fixed(huge, 1e300, 2);
  EXPECT_EQ(huge.size(), 304u);
  EXPECT_EQ(huge.find('e'), std::string::npos);
  EXPECT_TRUE(huge.starts_with("100000000000000005250476025520442024870446858110815915491585411551180245798890819578637137"));
  EXPECT_TRUE(huge.ends_with(".00"));
}

TEST(TelemetryCsv, ARowWritesBothShipsClampedCommandsAndTheOffNoseAngles) {
  TempDir dir;
  const std::string path = dir.file("flight.csv");
  {
    TelemetryRecorder recorder = open_recorder(path);
    // p: pitch 1.7 and a NaN yaw are written clamped; b's commands likewise, its fire off.
    sample_telemetry_row(recorder, duel_world(), input(1.7, kNaN, -0.25, 0.5, true), input(-3.0, 0.0, 0.0, 1.7, false),
                         {12.5, -0.001}, {1.7, kNaN, -0.0004});
    EXPECT_EQ(recorder.rows, 1u);
  }
  const std::string want =
      "12.3457,100.00,"
      "0.00,0.00,0.00,5.00,28.65,-14.32,0.00,32.03,1.000,0.000,-0.250,0.500,1,50.0,100.0,1,0.00,"
      "0.00,0.00,-100.00,0.00,0.00,0.00,0.00,0.00,-1.000,0.000,0.000,1.000,0,0.0,-0.0,0,180.00,"
      "12.50,-0.00,1.700,NaN,-0.000\n";
  EXPECT_EQ(read_file(path), std::string(telemetry_header()) + want);
  EXPECT_EQ(split(want.substr(0, want.size() - 1), ',').size(), kTelemetryColumns);
}

TEST(TelemetryCsv, ShipsWithoutABearingWriteNaNAndAWorldOfOneShipNoRow) {
  TempDir dir;
  const std::string path = dir.file("flight.csv");
  {
    TelemetryRecorder recorder = open_recorder(path);
    sim::SimWorld same_spot = duel_world();
    same_spot.ships[1].motion.position = same_spot.ships[0].motion.position;
    sample_telemetry_row(recorder, same_spot, {}, {}, {0.0, 0.0}, {0.0, 0.0, 0.0});
    sim::SimWorld alone = duel_world();
    alone.ships.resize(1);
    sample_telemetry_row(recorder, alone, {}, {}, {0.0, 0.0}, {0.0, 0.0, 0.0});
    sample_telemetry_row(recorder, sim::SimWorld{}, {}, {}, {0.0, 0.0}, {0.0, 0.0, 0.0});
    EXPECT_EQ(recorder.rows, 1u);
  }
  const std::vector<std::string> lines = split(read_file(path), '\n');
  ASSERT_EQ(lines.size(), 2u);
  const std::vector<std::string> fields = split(lines[1], ',');
  ASSERT_EQ(fields.size(), kTelemetryColumns);
  EXPECT_EQ(fields[1], "0.00");  // range
  EXPECT_EQ(fields[18], "NaN");  // p_off_nose_deg
  EXPECT_EQ(fields[35], "NaN");  // b_off_nose_deg
}

TEST(TelemetryCsv, CreationReplacesAnOldFileAndReportsAPathItCannotCreate) {
  TempDir dir;
  const std::string path = dir.file("flight.csv");
  write_file(path, std::string(20000, 'o'));
  { TelemetryRecorder recorder = open_recorder(path); }
  EXPECT_EQ(read_file(path), telemetry_header());

  auto missing = write_telemetry_csv(dir.path() / "no_such_folder" / "flight.csv");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(TelemetryCsv, TextsTooLongForTheBufferFollowWhatIsBuffered) {
  TempDir dir;
  const std::string path = dir.file("flight.csv");
  const std::string big(kTelemetryBufferBytes + 100, 'x');
  {
    TelemetryRecorder recorder = open_recorder(path);
    recorder.write("a\n");
    recorder.write(big);
    recorder.write("b\n");
    // Moving the recorder keeps its buffer: the moved-from one writes nothing when dropped.
    TelemetryRecorder moved = std::move(recorder);
    moved.write("c\n");
  }
  EXPECT_EQ(read_file(path), std::string(telemetry_header()) + "a\n" + big + "b\nc\n");
}

TEST(TelemetryCsv, AWriterKilledAfterItsRowsLeavesTheFileCompleteToTheLastFlush) {
  TempDir dir;
  const std::string path = dir.file("flight.csv");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child only writes and is killed: no test macros on this side.
    auto recorder = write_telemetry_csv(path);
    if (!recorder) ::_exit(3);
    sim::SimWorld world = duel_world();
    for (int step = 1; step <= 250; ++step) {
      world.time_s = step / 60.0;
      sample_telemetry_row(*recorder, world, {}, {}, {0.0, 0.0}, {0.0, 0.0, 0.0});
    }
    ::raise(SIGKILL);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  // Rows 241 to 250 were still in the buffer; everything through row 240 reached the file whole.
  const std::string text = read_file(path);
  ASSERT_TRUE(text.ends_with('\n'));
  const std::vector<std::string> lines = split(text, '\n');
  ASSERT_EQ(lines.size(), 241u);
  for (std::size_t row = 1; row < lines.size(); ++row) {
    const std::vector<std::string> fields = split(lines[row], ',');
    ASSERT_EQ(fields.size(), kTelemetryColumns) << row;
    ASSERT_EQ(fields[0], fmt::format("{:.4f}", static_cast<double>(row) / 60.0)) << row;
  }
}

// ---- what the Game feeds it ----

std::vector<std::vector<std::string>> rows_of(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  const std::vector<std::string> lines = split(read_file(path), '\n');
  for (std::size_t i = 1; i < lines.size(); ++i) rows.push_back(split(lines[i], ','));
  return rows;
}

TEST(TelemetryFeed, TheDuelWritesEveryStepWithTheDamageEachShipDealt) {
  TempDir dir;
  const std::string path = dir.file("duel.csv");
  auto game = game_new(kShippedData);
  ASSERT_TRUE(game) << game.error();
  game->telemetry = open_recorder(path);
  // Face to face at close range, both flown by the bots, so that shots land on both sides.
  game->autopilot_on = true;
  sim::ShipMotion& own = game->world.ships[0].motion;
  sim::ShipMotion& other = game->world.ships[1].motion;
  own.orientation = sim::Quat{};
  other.position = sim::vadd(own.position, {0.0, 0.0, -250.0});
  other.orientation = {0.0, 1.0, 0.0, 0.0};  // turned about, nose on the own ship
  own.velocity = other.velocity = {0.0, 0.0, 0.0};

  std::vector<std::array<std::string, 2>> want_damage;
  std::array<double, 2> total{};
  constexpr int kSteps = 1200;
  for (int step = 0; step < kSteps; ++step) {
    duel_step(*game);
    std::array<double, 2> dealt{};
    for (const sim::StepEvent& event : game->step_events) {
      if (const auto* hit = std::get_if<sim::HitEvent>(&event); hit && hit->attacker < 2) {
        dealt[hit->attacker] += hit->shield_damage + hit->hull_damage;
      }
    }
    total[0] += dealt[0];
    total[1] += dealt[1];
    want_damage.push_back({fmt::format("{:.2f}", dealt[0]), fmt::format("{:.2f}", dealt[1])});
  }
  EXPECT_EQ(game->telemetry->rows, static_cast<std::uint64_t>(kSteps));
  game->telemetry.reset();
  // Without hits on both sides the comparison below would prove little.
  ASSERT_GT(total[0], 0.0);
  ASSERT_GT(total[1], 0.0);

  const auto rows = rows_of(path);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSteps));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), kTelemetryColumns) << i;
    EXPECT_EQ((std::array<std::string, 2>{rows[i][36], rows[i][37]}), want_damage[i]) << "step " << i + 1;
  }
  EXPECT_EQ(rows.front()[0], "0.0167");
}

TEST(TelemetryFeed, ASessionWritesRowsOnceASnapshotCameWithTheChangeInShieldAndHull) {
  TempDir dir;
  const std::string path = dir.file("session.csv");
  auto script = std::make_shared<testing::Script>();
  auto game = game_new_with_link_and_ship(kShippedData, std::nullopt, std::make_unique<testing::FakeLink>(script),
                                          std::nullopt);
  ASSERT_TRUE(game) << game.error();
  game->telemetry = open_recorder(path);

  // Welcomed, but no snapshot yet: the world is the client's own, and no row is written.
  script->replies.push_back({testing::welcome_for(0)});
  session_step(*game);
  ASSERT_EQ(game->session->snapshots_applied, 0u);
  EXPECT_EQ(game->telemetry->rows, 0u);

  script->replies.push_back({testing::snapshot(1, 2)});
  session_step(*game);
  ASSERT_GT(game->session->snapshots_applied, 0u);
  ASSERT_GE(game->world.ships.size(), 2u);
  EXPECT_EQ(game->telemetry->rows, 1u);

  // Ship 1 loses 30 and ship 0 gains 10 before the next step: ship 0 dealt 30, ship 1 nothing.
  game->world.ships[1].hull -= 30.0;
  game->world.ships[0].hull += 10.0;
  game->world.ships[1].throttle = 0.75;
  session_step(*game);
  EXPECT_EQ(game->telemetry->rows, 2u);

  // A world down to the own ship writes nothing, and nothing goes wrong.
  game->world.ships.resize(1);
  session_step(*game);
  EXPECT_EQ(game->telemetry->rows, 2u);
  game->telemetry.reset();

  const auto rows = rows_of(path);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][36], "0.00");
  EXPECT_EQ(rows[0][37], "0.00");
  EXPECT_EQ(rows[1][36], "30.00");
  EXPECT_EQ(rows[1][37], "0.00");
  // The other ship's record carries only its throttle.
  EXPECT_EQ(rows[1][27], "0.000");
  EXPECT_EQ(rows[1][30], "0.750");
  EXPECT_EQ(rows[1][31], "0");
}

}  // namespace
}  // namespace diag_telemetry_test
}  // namespace hv::client
