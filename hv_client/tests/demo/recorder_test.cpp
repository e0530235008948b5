/*
 * Tests the demo recorder piece by piece. It checks how counts of frames and updates are rounded
 * and capped, and which scripted actions hold at a given time. It checks how sound cues become
 * kills, close kills and placed sounds in a DemoSummary. It also checks each way a recording
 * refuses to run: a pilot never seated, a server that cannot be read, no fighter pack, and a
 * frames folder that cannot be made. The later tests load the tiny fixture script and build a game
 * from the checked-out data folder before recording or dry-running it.
 */
#include "hv_client/demo/recorder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "hv_client/demo/demo_tool.hpp"
#include "hv_client/audio/cue_sounds.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/session/sound_cue.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace demo_recorder_test {
namespace {

namespace fs = std::filesystem;
using demo::Action;
using demo::ActionKind;
using demo::DemoActions;

// Used as an input that must never count, hold or round to anything but zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The checked-out data folder that game_new and build_demo_game read from.
const fs::path kData = fs::path(HV_SOURCE_DIR) / "data";
const fs::path kFixtures = fs::path(HV_SOURCE_DIR) / "hv_client" / "tests" / "fixtures" / "demo";

// demo_round_count rounds halves away from zero and clamps to the range of std::uint64_t: negative
// and NaN give 0, huge and infinite give the maximum.
TEST(DemoRecorder, CountsRoundHalvesAwayAndSaturate) {
  struct Case {
    double x;
    std::uint64_t want;
  };
  // Worked cases: 2.5 gives 3, not the even 2; -0.5 gives 0 rather than -1.
  for (const Case& c : {Case{0.0, 0}, Case{0.4999, 0}, Case{0.5, 1}, Case{2.5, 3}, Case{59.9999999, 60},
                        Case{-0.5, 0}, Case{-1e300, 0}, Case{kNaN, 0},
                        Case{1e300, std::numeric_limits<std::uint64_t>::max()},
                        Case{std::numeric_limits<double>::infinity(), std::numeric_limits<std::uint64_t>::max()}}) {
    // The value is printed on failure, since a NaN case would otherwise be hard to tell apart.
    EXPECT_EQ(demo::demo_round_count(c.x), c.want) << c.x;
  }
  // 17 shots totalling 98 s at 60 fps.
  EXPECT_EQ(demo::demo_frame_count(60, 98.0), 5880u);
  // No seconds means no frames, not one.
  EXPECT_EQ(demo::demo_frame_count(30, 0.0), 0u);
  // A script's spans are held to an hour of match, so none can keep a recording going for ever.
  EXPECT_EQ(demo::demo_frame_count(60, 1e300), 216000u);
  // 108000 is 3600 s at 30 fps, so an infinite span stops at the same hour as 1e300 does.
  EXPECT_EQ(demo::demo_frame_count(30, std::numeric_limits<double>::infinity()), 108000u);
  // A NaN span records nothing rather than hitting the hour cap.
  EXPECT_EQ(demo::demo_frame_count(60, kNaN), 0u);
  // Updates are capped the same way: 3600 s at 60 updates per second is 216000.
  EXPECT_EQ(demo::demo_update_count(1e300, 1.0 / 60.0), 216000u);
  // 2 s in steps of 1/30 s is 60 updates.
  EXPECT_EQ(demo::demo_update_count(2.0, 1.0 / 30.0), 60u);
  EXPECT_EQ(demo::demo_update_count(kNaN, 1.0 / 30.0), 0u);
  // A negative span runs no updates.
  EXPECT_EQ(demo::demo_update_count(-5.0, 1.0 / 30.0), 0u);
}

// An action holds from the first frame whose time reaches its start, through the last frame before
// its time plus 0.001 reaches its end.
TEST(DemoRecorder, ActionsHoldFromTheirFrameToTheFrameThatReachesTheirEnd) {
  const double dt = 1.0 / 60.0;
  // Starts at 0.1 s and lasts 0.5 s, so it ends at 0.6 s.
  const std::vector<Action> fire{{0.1, 0.5, ActionKind::fire_missile}};
  // A frame's time is its index times dt, with no offset.
  const auto held_on = [&](std::uint64_t frame) { return demo::demo_actions_at(fire, static_cast<double>(frame) * dt); };
  // Frame 6's time comes out a rounding below 0.1; the action starts on it all the same.
  ASSERT_LE(6.0 * dt, 0.1);
  // Frame 5 is at about 0.083 s, before the start.
  EXPECT_FALSE(held_on(5).fire);
  EXPECT_TRUE(held_on(6).fire);
  // Frame 35 is at about 0.5833 s; plus 0.001 that is still below 0.6, so it holds.
  EXPECT_TRUE(held_on(35).fire);
  EXPECT_FALSE(held_on(36).fire) << "t + 0.001 reaches 0.6 on frame 36";

  struct Case {
    ActionKind kind;
    DemoActions want;
  };
  // Each kind sets one flag of DemoActions, in the order fire, boost, straight.
  for (const Case& c : {Case{ActionKind::fire_missile, {true, false, false}}, Case{ActionKind::boost, {false, true, false}},
                        Case{ActionKind::straight, {false, false, true}}}) {
    // One action from 1.0 s to 2.0 s: 1.5 falls inside it and 2.5 after it.
    const std::vector<Action> one{{1.0, 1.0, c.kind}};
    EXPECT_EQ(demo::demo_actions_at(one, 1.5), c.want);
    EXPECT_EQ(demo::demo_actions_at(one, 2.5), DemoActions{});
  }
  // Overlapping actions combine; an action with no length or no number never holds.
  const std::vector<Action> mixed{{0.0, 2.0, ActionKind::boost},
                                  {0.5, 1.0, ActionKind::straight},
                                  {1.0, 0.0, ActionKind::fire_missile},
                                  {kNaN, 5.0, ActionKind::fire_missile},
                                  {0.0, kNaN, ActionKind::fire_missile}};
  // At 1.0 s, boost (0 to 2 s) and straight (0.5 to 1.5 s) hold. The zero-length fire and both NaN
  // fires add nothing.
  EXPECT_EQ(demo::demo_actions_at(mixed, 1.0), (DemoActions{false, true, true}));
}

// A world of `n` live ships at the origin facing -z.
sim::SimWorld world_of(std::size_t n) {
  sim::SimWorld world;
  world.ships.resize(n);
  // Each ship is marked alive, since a close kill is only counted while ship 0, the pilot, lives.
  for (sim::ShipState& ship : world.ships) ship.alive = true;
  return world;
}

SoundCue explosion(std::uint64_t ship) { return SoundCue{cue::explosion_craft, false, ship, {}}; }

// Every explosion is listed as a kill, even the pilot's own, an unknown ship's, and one after the
// pilot died. Close kills are only the explosions of other ships while the pilot is alive.
TEST(DemoRecorder, ExplosionsAreKillsAndCloseKillsOnlyOfOthersWhileThePilotLives) {
  sim::SimWorld world = world_of(3);
  world.ships[1].motion.position = {0.0, 0.0, -100.0};  // dead ahead
  world.ships[2].motion.position = {30.0, 0.0, 0.0};    // square to the right
  // A default ear, which the cases below show sits at the origin facing -z with +x to its right.
  const demo::DemoEar ear{};
  demo::DemoSummary s;
  demo::note_demo_cue(world, explosion(1), 1.0, ear, s);
  demo::note_demo_cue(world, explosion(2), 2.0, ear, s);
  demo::note_demo_cue(world, explosion(0), 3.0, ear, s);  // the pilot's own ship
  demo::note_demo_cue(world, explosion(9), 4.0, ear, s);  // no such ship
  world.ships[0].alive = false;
  demo::note_demo_cue(world, explosion(1), 5.0, ear, s);
  // Kills keep the order of the cues and store the cue's ship number whether or not such a ship
  // exists.
  EXPECT_EQ(s.kills, (std::vector<demo::KillEntry>{{1.0, 1}, {2.0, 2}, {3.0, 0}, {4.0, 9}, {5.0, 1}}));
  ASSERT_EQ(s.close_kills.size(), 2u);
  // Ship 1 is 100 m straight down -z, the nose direction: 100 m and 0 degrees off the nose.
  EXPECT_EQ(s.close_kills[0], (demo::CloseKill{1.0, 1, 100.0, 0.0}));
  EXPECT_EQ(s.close_kills[1].ship, 2u);
  EXPECT_DOUBLE_EQ(s.close_kills[1].dist_m, 30.0);
  // Ship 2 is 30 m along +x, square to the nose, so 90 degrees off it.
  EXPECT_NEAR(s.close_kills[1].off_nose_deg, 90.0, 1e-9);
  EXPECT_EQ(s.sounds.size(), 5u) << "every explosion is heard as well";
}

// A listed sound takes its distance and left-right pan from the ear, not from the pilot's ship.
TEST(DemoRecorder, SoundsArePlacedFromTheCamera) {
  sim::SimWorld world = world_of(2);
  world.ships[1].motion.position = {50.0, 0.0, 0.0};
  const SoundCue laser{cue::laser_fire, false, 1, {}};
  const SoundCue hit{cue::hit, true, 1, {0.0f, 0.0f, -10.0f}};
  // A half turn about y points the ear down +z, so the ship at +50 x lies on its left.
  const sim::Quat turned = sim::quat_from_axis_angle({0.0, 1.0, 0.0}, sim::kPi);  // facing +z: right is -x

  struct Case {
    SoundCue cue;
    demo::DemoEar ear;
    double dist;
    double pan;
  };
  // Ear and ship at the same point give 0 m and 0 pan. From the origin facing -z, the ship 50 m
  // along +x is full right, pan 1.
  for (const Case& c : {Case{laser, {{50.0, 0.0, 0.0}, {}, true}, 0.0, 0.0},   // at the camera
                        Case{laser, {{0.0, 0.0, 0.0}, {}, false}, 50.0, 1.0},  // to the right
                        Case{laser, {{0.0, 0.0, 0.0}, turned, false}, 50.0, -1.0},
                        Case{hit, {{50.0, 0.0, 0.0}, {}, false}, 10.0, 0.0}}) {  // ahead, by its offset
    demo::DemoSummary s;
    demo::note_demo_cue(world, c.cue, 2.5, c.ear, s);
    ASSERT_EQ(s.sounds.size(), 1u);
    const demo::SoundEntry& e = s.sounds[0];
    // The stored name is the one sound_cue_name gives for the cue.
    EXPECT_EQ(e.sound, sound_cue_name(c.cue).name);
    EXPECT_EQ(e.t, 2.5);
    EXPECT_EQ(e.ship, 1u);
    EXPECT_NEAR(e.dist_m, c.dist, 1e-9);
    EXPECT_NEAR(e.pan, c.pan, 1e-9);
    // The cockpit flag is copied from the ear.
    EXPECT_EQ(e.cockpit, c.ear.cockpit);
  }
  // Kinds that are not fire, hits, shield breaks or explosions are not listed.
  demo::DemoSummary none;
  for (const std::uint8_t kind : {cue::countdown_tick, cue::missile_launch, cue::target_lock, std::uint8_t{200}}) {
    demo::note_demo_cue(world, SoundCue{kind, false, 1, {}}, 0.0, {}, none);
  }
  // Equal to a default summary: these kinds add no sound, kill or anything else.
  EXPECT_EQ(none, demo::DemoSummary{});
}

// With no server to join, the pilot is never seated. Settling and recording both fail with
// kDemoNeverSeated, and the autopilot stays on.
TEST(DemoRecorder, AnOfflineMatchNeverSeatsThePilot) {
  auto game = game_new(kData);
  ASSERT_TRUE(game.has_value()) << game.error();
  // Default run with only fps set; it fails before the mode or path matter.
  demo::DemoRun run;
  run.fps = 60;
  const auto settled = demo::settle_demo_match(*game, run);
  ASSERT_FALSE(settled);
  EXPECT_EQ(settled.error(), demo::kDemoNeverSeated);
  EXPECT_TRUE(game->autopilot_on);
  const auto recorded = demo::record_demo(*game, run);
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error(), demo::kDemoNeverSeated);
}

// A dry run of tiny.json still steps the whole match: two shots and one pose per frame, 2 s at 30
// fps giving 60 poses.
TEST(DemoRecorder, ADryRunOfTheTinyScriptListsItsShotsAndEveryFrame) {
  auto script = demo::load_demo_script(kFixtures / "tiny.json");
  ASSERT_TRUE(script.has_value()) << script.error();
  auto game = build_demo_game(*script, kData, std::nullopt);
  ASSERT_TRUE(game.has_value()) << game.error();
  // The true argument is the dry run this test is named for, and the script's own lead-in is
  // passed through.
  const auto summary = record_from_script(*script, std::move(*game), DemoRunOptions{}, true, script->lead_in_s);
  ASSERT_TRUE(summary.has_value()) << summary.error();
  ASSERT_EQ(summary->shots.size(), 2u);
  EXPECT_EQ(summary->shots[0].name, "01_orbit_centre");
  EXPECT_EQ(summary->shots[0].start_s, 0.0);
  // The second shot starts 1 s into both the match and the video, and is marked to be rendered.
  EXPECT_NEAR(summary->shots[1].start_s, 1.0, 1e-9);
  EXPECT_NEAR(summary->shots[1].video_s, 1.0, 1e-9);
  EXPECT_TRUE(summary->shots[1].rendered);
  ASSERT_EQ(summary->poses.size(), 60u);
  // Poses are numbered from frame 0 with no gaps.
  for (std::uint64_t a = 0; a < 60; ++a) EXPECT_EQ(summary->poses[a].frame, a);
  EXPECT_EQ(summary->total_s, 2.0);
  EXPECT_EQ(summary->fps, 30u);
  EXPECT_EQ(summary->width, 320u);
  // A dry run encodes no video, so it reports no key frames.
  EXPECT_FALSE(summary->keyframed);
}

// The server name is looked up as data/captures/<name>.json. A missing file yields an error that
// starts with that path and ": ".
TEST(DemoRecorder, AScriptWhoseServerCannotBeReadOrParsedBuildsNoMatch) {
  auto script = demo::load_demo_script(kFixtures / "tiny.json");
  ASSERT_TRUE(script.has_value()) << script.error();
  script->server = hv::json::Value("no_such_server");
  const auto missing = build_demo_game(*script, kData, std::nullopt);
  ASSERT_FALSE(missing);
  // rfind at position 0 checks for a prefix only.
  EXPECT_EQ(missing.error().rfind((kData / "captures" / "no_such_server.json").string() + ": ", 0), 0u) << missing.error();

  // The script itself parses, since the server block is not checked against its types until the
  // game is built. The text "four" for max_players is then refused with a "server: " prefix.
  auto bad = demo::parse_demo_script(R"({"server": {"max_players": "four"}, "shots": [{"name": "a", "view": {"Chase": "Me"}, "secs": 1}]})");
  ASSERT_TRUE(bad.has_value()) << bad.error();
  const auto refused = build_demo_game(*bad, kData, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("server: ", 0), 0u) << refused.error();
}

// A rendered recording without a fighter pack in the data folder is refused before anything is
// written; a dry run of the same match needs no models.
TEST(DemoRecorder, ARenderedRunRefusesADataFolderWithoutTheFighterPack) {
  auto script = demo::load_demo_script(kFixtures / "tiny.json");
  ASSERT_TRUE(script.has_value()) << script.error();
  // An empty folder stands in as the data folder, so it holds no fighter pack.
  const fs::path empty = fs::path(::testing::TempDir()) / "demo_recorder_no_models";
  fs::create_directories(empty);
  // The game is built from the real data; only the run's data_folder points at the empty folder.
  auto game = build_demo_game(*script, kData, std::nullopt);
  ASSERT_TRUE(game.has_value()) << game.error();
  demo::DemoRun run = script_demo_run(*script, DemoRunOptions{}, false, 0.0);
  run.mode = demo::DemoMode::frames;
  run.path = empty / "frames";
  run.data_folder = empty;
  const auto recorded = demo::record_demo(*game, run);
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error(), demo::kDemoNoFighterPack);
  // The refusal comes before the frames folder is made.
  EXPECT_FALSE(fs::exists(run.path));
}

// A frames folder that cannot be made (a file stands where its parent should be) ends the run with
// the folder and the system's reason, before any frame is drawn.
TEST(DemoRecorder, AFramesFolderThatCannotBeMadeEndsTheRun) {
  auto script = demo::load_demo_script(kFixtures / "tiny.json");
  ASSERT_TRUE(script.has_value()) << script.error();
  const fs::path blocker = fs::path(::testing::TempDir()) / "demo_recorder_blocker";
  // Clears anything left at this path by an earlier run, so the file below can be made.
  fs::remove_all(blocker);
  // A plain file where the parent of the frames folder should be, so creating the folder must
  // fail.
  std::ofstream(blocker) << "a file";
  auto game = build_demo_game(*script, kData, std::nullopt);
  ASSERT_TRUE(game.has_value()) << game.error();
  demo::DemoRun run = script_demo_run(*script, DemoRunOptions{}, false, 0.0);
  run.mode = demo::DemoMode::frames;
  run.path = blocker / "frames";
  const auto recorded = demo::record_demo(*game, run);
  ASSERT_FALSE(recorded);
  // The error is the folder's path followed by the system's reason.
  EXPECT_EQ(recorded.error(), run.path.string() + ": Not a directory");
  // The blocking file is removed so later runs start clean.
  fs::remove(blocker);
}

}  // namespace
}  // namespace demo_recorder_test
}  // namespace hv::client
