/*
 * Tests for building a client Game from a data folder and for the setters that change it
 * afterwards. The GameTest fixture copies the shipped data folder into a temporary directory for
 * each test, so a test can break files without touching other tests. Failure cases work out their
 * expected text by calling the same loader step directly, so most messages are not written out by
 * hand. RecordingLink stands in for the network link: it writes what it sends and its own
 * destruction into a LinkLog shared with the test. That log outlives the link, so a test can still
 * read it after the game has kept or dropped the link.
 */
#include "hv_client/game/game.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "hv_client/input/profile_validate.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/ui/embedded.hpp"
#include "hv_client/ui/theme.hpp"
#include "hv_json/text_file.hpp"
#include "hv_net/match_link.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/world/bot_skill.hpp"

namespace hv::client {
namespace game_test {
namespace {

namespace fs = std::filesystem;

// Tests that change files work on a copy made in SetUp. The plain TEST cases and the bot test read
// files from this folder directly.
const fs::path kShippedData = fs::path(HV_SOURCE_DIR) / "data";

// A link that records what the session sends and whether it has been let go.
struct LinkLog {
  // Set by the test before it hands over the link. link_is_connected reports this value back to
  // the game.
  bool connected = false;
  // Set by the RecordingLink destructor. Because the log is shared, a test can read this flag
  // after the game has freed the link.
  bool destroyed = false;
  // Messages passed to link_send, in the order they were sent. Messages sent through
  // link_send_inputs are not recorded.
  std::vector<net::ClientMessage> sent;
};

// Delivers no server messages, reports zero round-trip time and gives no disconnect reason or peer
// address. Only what it sends and its lifetime are visible to the test.
class RecordingLink final : public net::MatchLink {
 public:
  explicit RecordingLink(std::shared_ptr<LinkLog> log) : log_(std::move(log)) {}
  ~RecordingLink() override { log_->destroyed = true; }
  bool link_is_connected() const override { return log_->connected; }
  void link_update(std::uint64_t, std::uint32_t) override {}
  void link_send(const net::ClientMessage& m) override { log_->sent.push_back(m); }
  void link_send_inputs(const net::ClientMessage&) override {}
  std::vector<net::ServerMessage> link_receive() override { return {}; }
  double link_rtt_seconds() const override { return 0.0; }
  std::optional<std::string> link_disconnect_reason() const override { return std::nullopt; }
  std::optional<std::string> link_peer_address() const override { return std::nullopt; }

 private:
  std::shared_ptr<LinkLog> log_;
};

// Returns the first Hello among the sent messages, or nullptr if there is none. The pointer points
// into log.sent, so it becomes invalid once more messages are added to that vector.
const net::client_msg::Hello* sent_hello(const LinkLog& log) {
  for (const auto& m : log.sent) {
    if (const auto* hello = std::get_if<net::client_msg::Hello>(&m)) return hello;
  }
  return nullptr;
}

// Each test gets its own copy of the shipped data folder to spoil as it needs.
class GameTest : public ::testing::Test {
 public:
  // The directory name includes the process id and the test name, so concurrent processes and
  // separate tests do not share files. The directory is removed first so that files left by an
  // earlier aborted run cannot leak in.
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("hv_game_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    fs::copy(kShippedData, data(), fs::copy_options::recursive);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path data() const { return root_ / "data"; }
  // Creates any missing parent folders, then replaces the file's contents byte for byte. Returns
  // the path so a call can be used inline.
  fs::path write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Reads the whole file as raw bytes. If the file cannot be opened, the stream fails and the
  // result is an empty string.
  std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Builds from the fixture's copy with no mods folder. On failure it records a non-fatal failure
  // carrying the error text and returns a default Game, so the test's later checks still run.
  Game fresh() {
    auto game = game_new(data(), std::nullopt);
    if (!game) {
      ADD_FAILURE() << game.error();
      return Game{};
    }
    return std::move(*game);
  }

  fs::path root_;
};

TEST_F(GameTest, FreshGameIsTwoFightersFacingEachOtherInAnAsteroidField) {
  const Game game = fresh();
  ASSERT_EQ(game.world.ships.size(), 2u);
  // h is sqrt(0.5), about 0.7071. The two expected orientations differ only in the sign of their
  // second component.
  const double h = std::sqrt(0.5);
  EXPECT_EQ(game.world.ships[0].class_name, "fighter");
  EXPECT_EQ(game.world.ships[1].class_name, "fighter");
  EXPECT_EQ(game.world.ships[0].motion.position, (sim::Vec3{-300.0, 0.0, 0.0}));
  EXPECT_EQ(game.world.ships[0].motion.orientation, (sim::Quat{0.0, -h, 0.0, h}));
  EXPECT_EQ(game.world.ships[1].motion.position, (sim::Vec3{300.0, 40.0, 0.0}));
  EXPECT_EQ(game.world.ships[1].motion.orientation, (sim::Quat{0.0, h, 0.0, h}));
  EXPECT_EQ(game.world.time_s, 0.0);
  EXPECT_EQ(game.world.rng_state, 243u);
  EXPECT_EQ(game.fighter_def.id, "fighter");

  EXPECT_EQ(game.camera.mode, CameraMode::Cockpit);
  EXPECT_EQ(game.camera.orientation, game.world.ships[0].motion.orientation);
  EXPECT_EQ(game.input.throttle, 0.8);
  EXPECT_EQ(game.power, (std::array<std::uint8_t, 3>{2, 2, 2}));

  // The scene: the default field, every rock an obstacle of half its smallest extent.
  ASSERT_EQ(game.map_objects, default_asteroids());
  // One obstacle sphere for each of the default asteroids.
  ASSERT_EQ(game.world.obstacle_spheres.size(), 700u);
  EXPECT_TRUE(std::all_of(game.map_objects.begin(), game.map_objects.end(),
                          [](const SceneObject& o) { return o.kind == "asteroid"; }));
  const SceneObject& rock = game.map_objects[0];
  EXPECT_EQ(game.world.obstacle_spheres[0].centre, rock.position);
  // The radius is half of size[0]. For the first rock that gives about 18.12, so size[0] is about
  // 36.24.
  EXPECT_EQ(game.world.obstacle_spheres[0].radius_m, 0.5 * static_cast<double>(rock.size[0]));
  EXPECT_NEAR(game.world.obstacle_spheres[0].radius_m, 18.12, 0.005);

  // Houses: the theme's five, then the neutral grey.
  const auto theme = ui::parse_theme(ui::embedded::theme_json());
  ASSERT_TRUE(theme);
  ASSERT_EQ(game.house_colours.size(), 6u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(game.house_colours[i], (std::array<float, 3>{theme->houses[i][0], theme->houses[i][1],
                                                           theme->houses[i][2]}));
  }
  // The sixth house colour is a fixed grey and is not taken from the theme.
  EXPECT_EQ(game.house_colours[5], (std::array<float, 3>{0.486f, 0.533f, 0.588f}));
  EXPECT_EQ(game.ship_houses, (std::vector<std::uint64_t>{3, 1}));
  EXPECT_EQ(game.ship_markings, (std::vector<std::array<std::uint8_t, 2>>{{0, 7}, {1, 3}}));
  EXPECT_EQ(game.hit_flash, (std::vector<float>{0.0f, 0.0f}));

  // The visual state at rest.
  EXPECT_TRUE(game.was_alive);
  EXPECT_EQ(game.flash_direction, (std::array<float, 3>{0.0f, 0.0f, -1.0f}));
  EXPECT_EQ(game.flash_colour, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(game.shield_focus, 0);
  EXPECT_FALSE(game.autopilot_on || game.photo_mode || game.photo_changed || game.photo_notice ||
               game.input_blocked || game.fire_mode || game.missile_mode || game.teaser_owns_camera ||
               game.offscreen_mode || game.was_launch_phase_3 || game.gun_lockout_latch || game.scoreboard_held ||
               game.look_at_target_held || game.action_boost || game.action_fire_missile || game.action_straight);
  // Each of these optional or pointer-like members must be empty, so each one tests false.
  EXPECT_FALSE(game.session || game.offline_spawns || game.respawn_timers[0] || game.respawn_timers[1] ||
               game.eject_at || game.wreck_object || game.ambience_bed || game.saved_view || game.look_stick ||
               game.pitch_override || game.hull_hit_marker || game.shield_hit_marker || game.telemetry_prev);
  EXPECT_EQ(game.eject_ship, 1u);
  EXPECT_EQ(game.autopilot_range_m, 1500.0);

  // The two offline pilots: fresh, each on its own seed and skill.
  EXPECT_EQ(game.enemy_bot, offline_bot(default_opponent_skill(), 2823));
  EXPECT_EQ(game.enemy_bot.rng_state, 2823u);
  // The autopilot's seed differs from the enemy's, so the two pilots draw from different random
  // sequences.
  EXPECT_EQ(game.autopilot_bot.rng_state, 2567u);
  EXPECT_EQ(game.enemy_bot.skill.break_off_after_s, 1.0);
  EXPECT_EQ(game.enemy_bot.skill.reaction_s, 0.35);
  EXPECT_EQ(game.autopilot_bot.skill.reaction_s, 0.0);
  EXPECT_EQ(game.autopilot_bot.skill.break_off_after_s, 1.5);
  EXPECT_EQ(game.autopilot_bot.skill.bank, 1.0);
  EXPECT_TRUE(game.autopilot_bot.skill.missile_break_off);
  EXPECT_FALSE(game.enemy_bot.skill.missile_break_off);
  EXPECT_FALSE(game.autopilot_bot.target_history.size() || game.enemy_bot.target_history.size());
}

// Guards the shipped data itself: the unmodified folder must load into two ships and 700
// obstacles.
TEST(Game, StartsOnTheShippedData) {
  auto game = game_new(kShippedData, std::nullopt);
  ASSERT_TRUE(game) << game.error();
  EXPECT_EQ(game->world.ships.size(), 2u);
  EXPECT_EQ(game->world.obstacle_spheres.size(), 700u);
}

TEST_F(GameTest, EachFailingStepEndsConstructionWithItsOwnText) {
  struct Case {
    const char* what;
    std::function<void(GameTest&)> spoil;
    std::function<std::string(GameTest&)> expected;
  };
  // Each case breaks one input and gives the exact error that game_new must stop with. Later steps
  // never overwrite an earlier step's error.
  const Case cases[] = {
      {"no profile", [](GameTest& t) { fs::remove(t.data() / "input" / "default_profile.json"); },
       [](GameTest& t) { return (t.data() / "input" / "default_profile.json").string() + ": No such file or directory"; }},
      {"profile is a folder",
       [](GameTest& t) {
         fs::remove(t.data() / "input" / "default_profile.json");
         // A folder now sits where the profile file should be, so the read fails with the
         // operating system's directory error rather than not-found.
         fs::create_directories(t.data() / "input" / "default_profile.json");
       },
       [](GameTest& t) { return (t.data() / "input" / "default_profile.json").string() + ": Is a directory"; }},
      {"profile does not parse", [](GameTest& t) { t.write(t.data() / "input" / "default_profile.json", "{"); },
       [](GameTest& t) {
         // Reads the broken text (a lone "{") with a 1 MiB limit, 1 << 20 = 1048576 bytes. The
         // validator then gives the error text the game is expected to repeat.
         auto text = hv::read_text_file(t.data() / "input" / "default_profile.json", 1 << 20);
         return fmt_input_profile_error(validate_input_profile(*text).error());
       }},
      {"no fighter", [](GameTest& t) { fs::remove(t.data() / "ships" / "fighter.json"); },
       [](GameTest&) { return std::string("ship `fighter` is missing from the catalog"); }},
      {"broken ship", [](GameTest& t) { t.write(t.data() / "ships" / "zzz.json", "[1,"); },
       [](GameTest& t) {
         // An extra unparsable ship file. Whichever step fails first gives the text: loading the
         // catalog or building the world from it.
         auto catalog = sim::load_catalog(t.data(), std::nullopt);
         return catalog ? sim::world_from_catalog(*catalog).error() : catalog.error();
       }},
      {"broken mesh", [](GameTest& t) { t.write(t.data() / "meshes" / "zzz.json", "[1,"); },
       [](GameTest& t) { return load_mesh_folder(t.data(), std::nullopt).error(); }},
      {"ship names a missing mesh",
       [](GameTest& t) {
         // Replaces the opening character of fighter.json with an opening brace plus a new first
         // field. This assumes the file begins with "{".
         t.write(t.data() / "ships" / "fighter.json",
                 t.read(t.data() / "ships" / "fighter.json").replace(0, 1, "{\"mesh\": \"no_such_mesh\",\n"));
       },
       [](GameTest& t) {
         auto catalog = sim::load_catalog(t.data(), std::nullopt);
         auto tables = sim::world_from_catalog(*catalog);
         const std::string text = check_ship_mesh_references(*load_mesh_folder(t.data(), std::nullopt), tables->ships).error();
         // Also checks the start of the message, so this case is not a comparison of the helper's
         // output with itself.
         EXPECT_TRUE(text.starts_with("ship 'fighter': field 'mesh' names no mesh `no_such_mesh`")) << text;
         return text;
       }},
      {"no ships folder", [](GameTest& t) { fs::remove_all(t.data() / "ships"); },
       [](GameTest& t) { return sim::load_catalog(t.data(), std::nullopt).error(); }},
  };
  // Each case begins from a fresh copy, so the damage from the previous case does not carry over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data());
    fs::copy(kShippedData, data(), fs::copy_options::recursive);
    c.spoil(*this);
    const std::string want = c.expected(*this);
    // An empty expected string would mean the helper did not fail, which would make the final
    // comparison meaningless.
    ASSERT_FALSE(want.empty());
    const auto game = game_new(data(), std::nullopt);
    ASSERT_FALSE(game);
    EXPECT_EQ(game.error(), want);
  }
}

TEST_F(GameTest, ModsFolderIsLaidOverTheData) {
  const fs::path mods = root_ / "mods";
  std::string text = read(data() / "ships" / "fighter.json");
  const std::string eye = "\"eye_m\": [0.0, 1.0, -2.1]";
  ASSERT_NE(text.find(eye), std::string::npos);
  // Only the mod copy gets the new eye position. The base data keeps 1.0, -2.1, so the check below
  // shows the mods folder wins.
  text.replace(text.find(eye), eye.size(), "\"eye_m\": [0.0, 0.75, -2.5]");
  write(mods / "ships" / "fighter.json", text);
  auto game = game_new(data(), mods);
  ASSERT_TRUE(game) << game.error();
  EXPECT_EQ(game->fighter_def.eye_m, (std::array<double, 3>{0.0, 0.75, -2.5}));

  // A broken file under mods fails construction just as one in the base data does. Ships and
  // meshes are checked in turn.
  write(mods / "ships" / "zzz.json", "[1,");
  EXPECT_FALSE(game_new(data(), mods));
  fs::remove(mods / "ships" / "zzz.json");
  write(mods / "meshes" / "zzz.json", "[1,");
  EXPECT_FALSE(game_new(data(), mods));
}

TEST_F(GameTest, LinkedGameLetsGoOfItsLinkOnFailureAndKeepsItOtherwise) {
  auto log = std::make_shared<LinkLog>();
  fs::remove(data() / "input" / "default_profile.json");
  // Uses the one-argument form, so the mods argument must have a default.
  const auto plain = game_new(data());
  ASSERT_FALSE(plain);
  // When construction fails, the linked constructors report the same text as the plain one. They
  // also destroy the link they were given instead of holding on to it.
  const auto linked = game_new_with_link(data(), std::nullopt, std::make_unique<RecordingLink>(log));
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), plain.error());
  EXPECT_TRUE(log->destroyed);

  auto ship_log = std::make_shared<LinkLog>();
  const auto with_ship = game_new_with_link_and_ship(data(), std::nullopt, std::make_unique<RecordingLink>(ship_log), "bomber");
  ASSERT_FALSE(with_ship);
  EXPECT_EQ(with_ship.error(), plain.error());
  EXPECT_TRUE(ship_log->destroyed);
}

TEST_F(GameTest, MenuJoinWaitsForArmingWhileDirectJoinSaysHelloAtOnce) {
  std::array<std::int32_t, 2> scores{};
  const sim::ControlInput idle{};

  auto menu_log = std::make_shared<LinkLog>();
  // The link reports itself connected, so a missing Hello can only come from the arming wait.
  menu_log->connected = true;
  auto menu = game_new_with_link(data(), std::nullopt, std::make_unique<RecordingLink>(menu_log));
  ASSERT_TRUE(menu) << menu.error();
  ASSERT_TRUE(menu->session);
  EXPECT_TRUE(menu->session->hello_waits_for_arming);
  // One tick of 1/60 s with idle controls. A menu join must not say hello yet.
  netplay_update(*menu->session, menu->world, menu->fighter_def, scores, idle, 1.0 / 60.0);
  EXPECT_EQ(sent_hello(*menu_log), nullptr);

  auto direct_log = std::make_shared<LinkLog>();
  direct_log->connected = true;
  auto direct = game_new_with_link_and_ship(data(), std::nullopt, std::make_unique<RecordingLink>(direct_log), "bomber");
  ASSERT_TRUE(direct) << direct.error();
  ASSERT_TRUE(direct->session);
  EXPECT_FALSE(direct->session->hello_waits_for_arming);
  EXPECT_EQ(direct->session->requested_ship, "bomber");
  // A direct join sends Hello on its first update, naming the requested ship.
  netplay_update(*direct->session, direct->world, direct->fighter_def, scores, idle, 1.0 / 60.0);
  const auto* hello = sent_hello(*direct_log);
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(hello->ship, "bomber");
  EXPECT_FALSE(direct_log->destroyed);
  // Replacing the expected value destroys the Game, and with it the link it owned.
  direct = std::unexpected(std::string("dropped"));
  EXPECT_TRUE(direct_log->destroyed);
}

TEST_F(GameTest, BotLevelIsPickedByExactNameAndStartsAfresh) {
  fs::remove_all(data() / "bots");
  fs::create_directories(data() / "bots");
  // Only two levels exist, and rookie is a copy of easy under a different name. This shows that
  // levels are picked by file name.
  fs::copy_file(kShippedData / "bots" / "ace.json", data() / "bots" / "ace.json");
  fs::copy_file(kShippedData / "bots" / "easy.json", data() / "bots" / "rookie.json");
  Game game = fresh();
  const sim::BotPilot before = game.enemy_bot;

  // Names must match exactly, including case. A failed lookup lists the level names found and
  // leaves the enemy unchanged.
  const auto unknown = game_set_bot_skill(game, data(), "Ace");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown bot level 'Ace' (have: ace, rookie)");
  EXPECT_EQ(game.enemy_bot, before);

  const auto levels = sim::load_bot_skill_folder(data(), std::nullopt);
  ASSERT_TRUE(levels);
  ASSERT_TRUE(game_set_bot_skill(game, data(), "rookie"));
  EXPECT_EQ(game.enemy_bot, offline_bot(levels->at("rookie"), 2823));
  // A pilot that has flown a while is reset by choosing a level again, even the same one.
  game.enemy_bot.rng_state = 99;
  game.enemy_bot.break_off_active = true;
  game.enemy_bot.target_history.push_back({});
  const sim::BotPilot autopilot = game.autopilot_bot;
  ASSERT_TRUE(game_set_bot_skill(game, data(), "ace"));
  ASSERT_TRUE(game_set_bot_skill(game, data(), "ace"));
  EXPECT_EQ(game.enemy_bot, offline_bot(levels->at("ace"), 2823));
  // Choosing a level never touches the autopilot bot.
  EXPECT_EQ(game.autopilot_bot, autopilot);

  // A folder that cannot be read leaves the opponent as it was.
  fs::remove_all(data() / "bots");
  // The loader's own error is passed through unchanged.
  const auto missing = game_set_bot_skill(game, data(), "ace");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), sim::load_bot_skill_folder(data(), std::nullopt).error());
  EXPECT_EQ(game.enemy_bot, offline_bot(levels->at("ace"), 2823));
}

TEST(Game, PilotHouseIsCappedOrNone) {
  struct Case {
    bool has;
    std::uint64_t house;
    std::uint64_t stored;
  };
  // Without a house the stored value is always 5, whatever house is given. With one, 9 is capped
  // to 4 and values 0 to 4 are kept.
  const Case cases[] = {{false, 2, 5}, {false, 9, 5}, {true, 9, 4}, {true, 2, 2}, {true, 0, 0}, {true, 4, 4}};
  Game game;
  for (const Case& c : cases) {
    game_set_pilot_house(game, c.has, c.house);
    // Only the first ship's house changes. The second entry stays 1.
    EXPECT_EQ(game.ship_houses, (std::vector<std::uint64_t>{c.stored, 1})) << c.has << " " << c.house;
  }
}

TEST(Game, MapObjectsReplaceTheSceneAndDropLinersAndWreck) {
  Game game;
  game.liners = {{{1.0, 2.0, 3.0}, 40.0}};
  game.wreck_object = 3;
  game.wreck_parts = {{1.0, 0.0, 0.0}};
  sim::MapObject solid;
  solid.position = {10.0, 0.0, 0.0};
  solid.radius_m = 25.0;
  sim::MapObject hollow = solid;
  hollow.kind = sim::MapObjectKind::station;
  hollow.hollow = true;
  const sim::MapObject objects[] = {hollow, solid};
  // The hollow station becomes a map object but not an obstacle. Only the solid object adds a
  // sphere, using its own centre and radius.
  game_set_map_objects(game, objects);
  ASSERT_EQ(game.map_objects.size(), 2u);
  EXPECT_EQ(game.map_objects[0].kind, "station");
  EXPECT_TRUE(game.liners.empty());
  EXPECT_FALSE(game.wreck_object);
  EXPECT_TRUE(game.wreck_parts.empty());
  ASSERT_EQ(game.world.obstacle_spheres.size(), 1u);
  EXPECT_EQ(game.world.obstacle_spheres[0].centre, (sim::Vec3{10.0, 0.0, 0.0}));
  EXPECT_EQ(game.world.obstacle_spheres[0].radius_m, 25.0);

  // An empty list restores the default asteroid field and its 700 obstacle spheres.
  game_set_map_objects(game, {});
  EXPECT_EQ(game.map_objects, default_asteroids());
  EXPECT_EQ(game.world.obstacle_spheres.size(), 700u);
}

TEST_F(GameTest, ToggleViewUsesTheOwnShipsEye) {
  Game game = fresh();
  ASSERT_EQ(game.camera.mode, CameraMode::Cockpit);
  toggle_camera_view(game);
  EXPECT_EQ(game.camera.mode, CameraMode::Chase);
  // Seated behind the ship at once, not swinging in from the cockpit.
  const auto& ship = game.world.ships[0].motion;
  // The chase camera is placed more than 20 m from the ship straight away, rather than easing out
  // from the cockpit.
  EXPECT_GT(sim::vlength(sim::vsub(game.camera.position, ship.position)), 20.0);

  // Changes the fighter's definition inside the world. Toggling back shows the cockpit eye is read
  // from world.defs at toggle time, not from fighter_def.
  game.world.defs.ships.at("fighter").eye_m = sim::Vec3{0.0, 1.0, -3.0};
  toggle_camera_view(game);
  EXPECT_EQ(game.camera.mode, CameraMode::Cockpit);
  EXPECT_EQ(game.camera.eye, (sim::Vec3{0.0, 1.0, -3.0}));

  // From any mode other than Cockpit, such as Detached, toggling goes to Chase.
  game.camera.mode = CameraMode::Detached;
  toggle_camera_view(game);
  EXPECT_EQ(game.camera.mode, CameraMode::Chase);
}

}  // namespace
}  // namespace game_test
}  // namespace hv::client
