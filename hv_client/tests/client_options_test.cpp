/*
 * Tests for the client's command-line readers and the small parsers they share. first_error chains
 * the readers in start-up order and returns the first OptionError, so one table checks each
 * message together with exit status 1. Other tests call one reader at a time: settings overrides
 * applied into a ClientSettings, display choices, match-start options, shot staging, and
 * demo-recording options. Shot staging logs its bad values and keeps defaults instead of failing.
 * Below these, the count, number, list, size and part-state parsers, shot screen names and the
 * quaternion helpers are tested for the spellings they accept and for edge values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "hv_client/app/options.hpp"
#include "hv_client/capture/tool_options.hpp"
#include "hv_client/profile/settings.hpp"

namespace hv::client {
namespace client_options_test {
namespace {

// Expected result for spelled-out infinities and for values that overflow a double.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Puts a program name first, so index 1 is the first option and messages can print args[1] and
// args[2].
std::vector<std::string> cmd(std::initializer_list<const char*> rest) {
  std::vector<std::string> v{"hv_client"};
  for (const char* a : rest) v.emplace_back(a);
  return v;
}

// Runs every reader that can end the start-up and gives the first error, as the start-up would.
std::optional<OptionError> first_error(const std::vector<std::string>& args) {
  ClientSettings s;
  if (auto r = apply_settings_options(args, s); !r) return r.error();
  if (auto r = read_display_choices(args); !r) return r.error();
  if (auto r = read_match_start_options(args, 80.0); !r) return r.error();
  if (auto r = read_bots_option(args); !r) return r.error();
  if (auto r = check_screen_option(args); !r) return r.error();
  return std::nullopt;
}

TEST(ClientOptions, BadValuesEndWithTheirMessageAndStatusOne) {
  // Matching is exact. --msaa refuses "-4" and "4.0" though both are numbers. Names are
  // case-sensitive ("Cockpit", "Off", "High"). An empty value fails. --power needs exactly three
  // counts, each within 0..255. The --bots message carries a "Could not load game data" prefix.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {cmd({"--msaa", "2"}), "--msaa takes 1 (off) or 4"},
      {cmd({"--msaa", "-4"}), "--msaa takes 1 (off) or 4"},
      {cmd({"--msaa", "4.0"}), "--msaa takes 1 (off) or 4"},
      {cmd({"--fov", "abc"}), "--fov needs a number of degrees (vertical), such as 80"},
      {cmd({"--fov", "nan"}), "--fov needs a number of degrees (vertical), such as 80"},
      {cmd({"--fov", "-NaN"}), "--fov needs a number of degrees (vertical), such as 80"},
      {cmd({"--camera", "Cockpit"}), "--camera takes chase or cockpit, not 'Cockpit'"},
      // The value is whatever follows, even another option's name.
      {cmd({"--camera", "--fov", "90"}), "--camera takes chase or cockpit, not '--fov'"},
      {cmd({"--latency", "4"}), "--latency takes 1, 2 or 3"},
      {cmd({"--latency", "0"}), "--latency takes 1, 2 or 3"},
      {cmd({"--fps-cap", "19.99"}), "--fps-cap takes a number of at least 20, or off"},
      {cmd({"--fps-cap", "nan"}), "--fps-cap takes a number of at least 20, or off"},
      {cmd({"--fps-cap", "Off"}), "--fps-cap takes a number of at least 20, or off"},
      {cmd({"--eject-at", "-1"}), "--eject-at takes a number of seconds"},
      {cmd({"--eject-at", "nan"}), "--eject-at takes a number of seconds"},
      {cmd({"--eject-at", "soon"}), "--eject-at takes a number of seconds"},
      {cmd({"--power", "2,2"}), "--power takes three pip counts, weapons,shields,engines"},
      {cmd({"--power", "1,1,1,1"}), "--power takes three pip counts, weapons,shields,engines"},
      {cmd({"--power", "2,2,256"}), "--power takes three pip counts, weapons,shields,engines"},
      {cmd({"--fog", "medium"}), "--fog takes off, low or high"},
      {cmd({"--ao", "High"}), "--ao takes off, low or high"},
      {cmd({"--shadows", ""}), "--shadows takes off, low or high"},
      {cmd({"--present", "vsync"}), "--present takes fifo, mailbox, immediate or auto"},
      {cmd({"--local-server", "practice", "--bots", "x"}), "Could not load game data: --bots needs a number"},
      {cmd({"--bots", "-1"}), "Could not load game data: --bots needs a number"},
      {cmd({"--screen", "Main"}),
       "--screen takes main, find, instruct, instruct-asking, instruct-declined, quick, quick-search, create, "
       "create-failed, create-progress, lobby, lobby-failed, lobby-connecting, lobby-instructor-off, "
       "lobby-instructor-asked, lobby-instructor-listed, arming, settings, video or hangar, not 'Main'"},
  };
  for (const auto& c : cases) {
    const auto e = first_error(c.args);
    // ASSERT stops this case before *e is read when no error came back.
    ASSERT_TRUE(e) << c.args[1] << " " << c.args[2];
    EXPECT_EQ(*e, (OptionError{c.message, 1})) << c.args[1] << " " << c.args[2];
  }
}

TEST(ClientOptions, GoodValuesAndMissingValuesPass) {
  // "+4" counts as 4. "--eject-ship -1" is not an error, only absent. Bad pieces of a --power list
  // are skipped. An infinite --fov passes here and is clamped later.
  for (const auto& args : {cmd({"--msaa", "+4"}), cmd({"--msaa", "1"}), cmd({"--fps-cap", "20"}),
                           cmd({"--fps-cap", "off"}), cmd({"--latency", "3"}), cmd({"--eject-ship", "-1"}),
                           cmd({"--power", "1, x,2,,3"}), cmd({"--bots", "+0"}), cmd({"--fov", "1e400"}),
                           // A valued option given last is absent, whatever its name.
                           cmd({"--fov"}), cmd({"--msaa"}), cmd({"--camera"}), cmd({"--bots"}), cmd({"--screen"}),
                           // Every screen a shot knows, and the live lobby.
                           cmd({"--screen", "lobby"}), cmd({"--screen", "lobby-instructor-asked"}),
                           cmd({"--screen", "hangar"}),
                           // Only exact names match.
                           cmd({"--msaa=2", "--MSAA", "2", "-msaa", "2"})})
    EXPECT_FALSE(first_error(args)) << args[1];
}

TEST(ClientOptions, FieldOfViewClampsAndDefaultsToTheSetting) {
  const struct {
    std::vector<std::string> args;
    double want;
  } cases[] = {
      {cmd({"--fov", "200"}), 120.0}, {cmd({"--fov", "10"}), 50.0},   {cmd({"--fov", "inf"}), 120.0},
      {cmd({"--fov", "-Infinity"}), 50.0}, {cmd({"--fov", "95.5"}), 95.5}, {cmd({"--fov"}), 72.0},
      {cmd({}), 72.0},
      // The first occurrence wins.
      {cmd({"--fov", "60", "--fov", "abc"}), 60.0},
  };
  for (const auto& c : cases) {
    // The second argument is the fallback field of view.
    const auto o = read_match_start_options(c.args, 72.0);
    ASSERT_TRUE(o) << o.error().message;
    EXPECT_EQ(o->fov_deg, c.want) << c.args.size();
  }
}

TEST(ClientOptions, MatchStartValues) {
  const auto o = read_match_start_options(
      cmd({"--power", "4, 0,x,2", "--eject-at", "2.5", "--eject-ship", "+7", "--camera", "cockpit", "--kill-feed-demo"}),
      80.0);
  ASSERT_TRUE(o) << o.error().message;
  EXPECT_TRUE(o->kill_feed_demo);
  EXPECT_EQ(o->power, (std::array<std::uint8_t, 3>{4, 0, 2}));
  EXPECT_EQ(o->eject_at_s, 2.5);
  EXPECT_EQ(o->eject_ship, 7u);
  EXPECT_EQ(o->camera, CameraMode::Cockpit);

  // "-1" is no ship. A trailing --camera has no value, so no camera is chosen.
  const auto none = read_match_start_options(cmd({"--eject-ship", "-1", "--camera"}), 80.0);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->power);
  EXPECT_FALSE(none->eject_at_s);
  EXPECT_FALSE(none->eject_ship);
  EXPECT_FALSE(none->camera);
  EXPECT_FALSE(none->kill_feed_demo);

  // The bots reader succeeds with an empty optional when the option is absent.
  EXPECT_EQ(read_bots_option(cmd({"--bots", "+3"})).value(), std::optional<std::uint64_t>{3});
  EXPECT_EQ(read_bots_option(cmd({})).value(), std::optional<std::uint64_t>{});
}

TEST(ClientOptions, SettingsOverridesReplaceOnlyWhatIsGiven) {
  ClientSettings s;
  s.bloom = false;
  s.fog = QualityLevel::Low;
  ASSERT_TRUE(apply_settings_options(
      cmd({"--msaa", "1", "--bloom", "yes", "--flare", "off", "--ao", "off", "--registry", "http://r.example"}), s));
  EXPECT_EQ(s.msaa, 1u);
  EXPECT_TRUE(s.bloom);  // any word but "off"
  EXPECT_FALSE(s.lens_flare);
  EXPECT_EQ(s.ao, QualityLevel::Off);
  EXPECT_EQ(s.fog, QualityLevel::Low);
  EXPECT_EQ(s.shadows, QualityLevel::High);
  EXPECT_EQ(s.registry_url, "http://r.example");

  // A bad value leaves the run's settings as they were, earlier good options included.
  ClientSettings before;
  ClientSettings after = before;
  // The update is all or nothing: the bad shadows value also drops the earlier good --msaa 1.
  EXPECT_FALSE(apply_settings_options(cmd({"--msaa", "1", "--shadows", "ultra"}), after));
  EXPECT_EQ(after.msaa, before.msaa);
}

TEST(ClientOptions, DisplayChoices) {
  const auto none = read_display_choices(cmd({}));
  ASSERT_TRUE(none);
  // Giving no --present reads the same as "mailbox". Latency defaults to 1 and the frame cap is
  // NotGiven.
  EXPECT_EQ(*none, read_display_choices(cmd({"--present", "mailbox"})).value());
  EXPECT_EQ(none->latency, 1u);
  EXPECT_EQ(none->fps_cap, FpsCapKind::NotGiven);

  // A numeric cap is kind Rate with its rate in fps_cap_hz, while "off" is its own kind.
  const auto d = read_display_choices(cmd({"--present", "auto", "--latency", "+2", "--fps-cap", "144"}));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->present, PresentChoice::Auto);
  EXPECT_EQ(d->latency, 2u);
  EXPECT_EQ(d->fps_cap, FpsCapKind::Rate);
  EXPECT_EQ(d->fps_cap_hz, 144.0);
  EXPECT_EQ(read_display_choices(cmd({"--fps-cap", "off"}))->fps_cap, FpsCapKind::Off);
}

TEST(ClientOptions, LookupAndDirectStart) {
  const auto args = cmd({"stray", "--ship", "corvette", "--ship", "frigate", "--autopilot"});
  // arg_after takes the value after the first occurrence. An option in the last place has no
  // value, and a flag there still counts for has_flag.
  EXPECT_EQ(arg_after(args, "--ship"), "corvette");
  EXPECT_FALSE(arg_after(args, "--autopilot"));
  EXPECT_TRUE(has_flag(args, "--autopilot"));  // a flag counts as the last argument too
  EXPECT_FALSE(has_flag(args, "--auto"));
  // A value that is not a number gives no number, with no error.
  EXPECT_FALSE(option_number(args, "--ship"));
  EXPECT_EQ(option_number(cmd({"--turn", "-15"}), "--turn"), -15.0);
  EXPECT_FALSE(is_direct_start(args));

  // "--connect" without a value joins nothing, falls back to "--join", and still hides the menu.
  const auto last = cmd({"--join", "10.0.0.1:7777", "--connect"});
  EXPECT_TRUE(is_direct_start(last));
  EXPECT_EQ(connect_target(last), "10.0.0.1:7777");
  EXPECT_TRUE(is_direct_start(cmd({"--connect"})));
  EXPECT_FALSE(connect_target(cmd({"--connect"})));
  // When both are given, --connect wins over --join.
  EXPECT_EQ(connect_target(cmd({"--connect", "a:1", "--join", "b:2"})), "a:1");
  for (const char* name : {"--join", "--local-server", "--telemetry", "--teaser", "--no-menu", "--ui-demo"})
    EXPECT_TRUE(is_direct_start(cmd({name}))) << name;

  // Only the exact value "lobby" right after --screen counts.
  EXPECT_TRUE(lobby_flag(cmd({"--screen", "lobby"})));
  EXPECT_FALSE(lobby_flag(cmd({"--screen", "lobby-failed"})));
  EXPECT_FALSE(lobby_flag(cmd({"lobby", "--screen"})));
}

TEST(ClientOptions, CountsAndNumbers) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> want64;
    std::optional<std::uint32_t> want32;
  } counts[] = {
      {"0", 0, 0},
      {"+7", 7, 7},
      {"007", 7, 7},
      {"4294967296", 4294967296u, std::nullopt},
      {"18446744073709551615", 18446744073709551615u, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
  };
  for (const auto& c : counts) {
    EXPECT_EQ(parse_count64(c.text), c.want64) << c.text;
    EXPECT_EQ(parse_count(c.text), c.want32) << c.text;
  }

  const struct {
    const char* text;
    std::optional<double> want;
  } numbers[] = {
      {"80", 80.0},         {"-2.5", -2.5},      {"+2.5", 2.5},     {"1e3", 1000.0},      {".5", 0.5},
      {"INF", kInf},        {"-infinity", -kInf}, {"1e400", kInf},  {"-1e400", -kInf},    {"1e-400", 0.0},
      {"123456789012345678901234567890123456789012345678901234567890e300", kInf},
      {"0.000000000000000000000000000001e-300", 0.0},
      {"1e99999999999999999999999", kInf},
      {"abc", std::nullopt}, {"", std::nullopt},  {"+-1", std::nullopt}, {"1.5x", std::nullopt},
      {" 1", std::nullopt}, {"0x10", std::nullopt}, {"nan(1)", std::nullopt}, {"+", std::nullopt},
  };
  for (const auto& c : numbers) EXPECT_EQ(parse_number(c.text), c.want) << c.text;
  // A bare NaN parses here; the option readers refuse it themselves, as the bad-value table shows.
  const auto nan = parse_number("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
  // A 5000-digit string is refused, while the 60-digit mantissa above reads as infinity.
  EXPECT_FALSE(parse_number(std::string(5000, '1')));
}

TEST(ClientOptions, ListsAndSizes) {
  // Number lists drop empty and non-number pieces. Pip lists take padded and '+' pieces but drop
  // negatives, values over 255 and words.
  EXPECT_EQ(parse_number_list("1, ,2,x,3"), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(parse_number_list(""), std::vector<double>{});
  EXPECT_EQ(parse_pip_list(" 3 ,-1,256,x, +2,0"), (std::vector<std::uint8_t>{3, 2, 0}));
  // Only the first three numbers are used and the fourth is ignored, but any of the three failing
  // fails the whole.
  EXPECT_EQ(parse_three_numbers("-120, 10,-300,9"), (sim::Vec3{-120, 10, -300}));
  EXPECT_FALSE(parse_three_numbers("1,2,x"));

  const auto size = parse_size("1920x1080");
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 1920u);
  EXPECT_EQ(size->height, 1080u);
  // Both halves of a size are optional and are split at the first 'x'. "wide" and "720x" are no
  // counts, so both are empty; a size without any 'x' fails.
  const auto half = parse_size("widex720x");
  ASSERT_TRUE(half);
  EXPECT_FALSE(half->width);
  EXPECT_FALSE(half->height);  // split at the first "x": "720x" is no count
  EXPECT_FALSE(parse_size("1920*1080"));
}

TEST(ClientOptions, PartStates) {
  // Blank pieces are skipped and any nonzero drift is true.
  const auto pose = parse_part_states("pitch=1, ,drift=0.5");
  ASSERT_TRUE(pose) << pose.error();
  EXPECT_EQ(*pose, (PartStatePose{.pitch = 1.0f, .drift = true}));

  const auto all = parse_part_states(
      " roll = -2 ,yaw=3,brake=0.25,canopy=1,wing_fold=0.5,gear=1,missile_bay=0.75,chaff=2,pitch=4,pitch=5,drift=0");
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(*all, (PartStatePose{5.0f, -2.0f, 3.0f, 0.25f, 1.0f, 0.5f, 1.0f, 0.75f, 2.0f, false}));
  EXPECT_EQ(parse_part_states(""), PartStatePose{});
  // Finite values past the float range are held to it, never an infinite pose.
  EXPECT_EQ(parse_part_states("gear=1e300")->gear, std::numeric_limits<float>::max());

  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"foo=1", "unknown part state `foo`"},
      {" Pitch =1", "unknown part state `Pitch`"},
      {"pitch", "`pitch` is not NAME=VALUE"},
      {"gear=1, canopy ", "` canopy ` is not NAME=VALUE"},
      {"gear=x", "`gear=x`: not a number"},
      {"gear=inf", "`gear=inf`: not a number"},
      {"gear= nan", "`gear= nan`: not a number"},
      {"foo=x", "`foo=x`: not a number"},
      // The first error ends the reading.
      {"bar=1,pitch", "unknown part state `bar`"},
  };
  for (const auto& c : bad) EXPECT_EQ(parse_part_states(c.text), std::unexpected(std::string{c.message})) << c.text;
}

// This overload has a fixed 1e-12 tolerance.
void expect_near(const sim::Vec3& got, const sim::Vec3& want, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << what << " [" << i << "]";
}

TEST(ClientOptions, QuaternionFromBasisRoundTripsEveryBranch) {
  // Rotations whose largest component is w, x, y and z in turn, each taking one branch.
  const sim::Quat rotations[] = {
      sim::quat_from_axis_angle({0.6, 0.0, 0.8}, 0.7),           // w largest
      sim::quat_from_axis_angle({1.0, 0.0, 0.0}, 3.0),           // x
      sim::quat_from_axis_angle({0.0, 0.8, 0.6}, 2.9),           // y
      sim::quat_from_axis_angle({0.48, 0.0, std::sqrt(1.0 - 0.48 * 0.48)}, 3.1),  // z
      sim::Quat{},
      quat_from_yaw_deg(180.0),
  };
  for (const auto& q : rotations) {
    // The three turned unit axes form the basis that quat_from_basis rebuilds from.
    const sim::Vec3 x = quat_rotate_vec3(q, {1, 0, 0});
    const sim::Vec3 y = quat_rotate_vec3(q, {0, 1, 0});
    const sim::Vec3 z = quat_rotate_vec3(q, {0, 0, 1});
    const sim::Quat back = quat_from_basis(x, y, z);
    // q and -q are one rotation: compare what they do.
    expect_near(quat_rotate_vec3(back, {0.3, -0.5, 0.9}), quat_rotate_vec3(q, {0.3, -0.5, 0.9}), "rotation");
    // The rebuilt quaternion must also be of unit length.
    EXPECT_NEAR(back.x * back.x + back.y * back.y + back.z * back.z + back.w * back.w, 1.0, 1e-12);
  }
}

TEST(ClientOptions, YawTurnsAboutTheVerticalAxis) {
  // Positive yaw turns forward (-z) to -x, to the left. 30 + 60 degrees then takes +x to -z, and
  // the vertical axis never moves.
  expect_near(quat_rotate_vec3(quat_from_yaw_deg(90.0), {0, 0, -1}), {-1, 0, 0}, "quarter turn left");
  expect_near(quat_rotate_vec3(quat_mul(quat_from_yaw_deg(30.0), quat_from_yaw_deg(60.0)), {1, 0, 0}),
              {0, 0, -1}, "two turns add up");
  expect_near(quat_rotate_vec3(quat_from_yaw_deg(-45.0), {0, 2, 0}), {0, 2, 0}, "the axis stays");
}

TEST(ClientOptions, ShotScreenNames) {
  const struct {
    const char* name;
    std::optional<ShotMenuScreen> want;
  } cases[] = {
      {"main", ShotMenuScreen{0, false, "main"}},
      {"instruct-declined", ShotMenuScreen{2, false, "instruct-declined"}},
      {"quick", ShotMenuScreen{3, false, "quick"}},
      {"quick-search", ShotMenuScreen{3, true, "quick-search"}},
      {"create-progress", ShotMenuScreen{4, false, "create-progress"}},
      {"create-failed", ShotMenuScreen{4, false, "create-failed"}},
      {"lobby-instructor-listed", ShotMenuScreen{10, false, "lobby-instructor-listed"}},
      {"arming", ShotMenuScreen{12, false, "arming"}},
      {"video", ShotMenuScreen{19, false, "video"}},
      {"hangar", ShotMenuScreen{22, false, "hangar"}},
      {"lobby", std::nullopt},
      {"Main", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shot_menu_screen(c.name), c.want) << c.name;
}

TEST(ClientOptions, ArmChoicesAreFourPartsTheLoadoutCanCarry) {
  using Choice = std::array<std::uint8_t, 4>;
  const struct {
    const char* text;
    std::optional<Choice> want;
    bool logged;
  } cases[] = {
      {"1,2,0,3", Choice{1, 2, 0, 3}, false},
      {"+1,2,0,3", Choice{1, 2, 0, 3}, false},
      {"1,2,x,3,4", Choice{1, 2, 3, 4}, false},  // pieces that are no part are skipped
      {"1,2,x,3", std::nullopt, false},
      {"1,2,0,3,4", std::nullopt, false},
      {"1, 2,0,3", std::nullopt, false},
      {"1,2,0,256", std::nullopt, false},
      {"1,-2,0,3", std::nullopt, false},
      {"1,2,0,16", std::nullopt, true},  // a part the loadout word cannot carry
      {"15,15,15,15", Choice{15, 15, 15, 15}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    EXPECT_EQ(read_arm_choice(c.text, log), c.want) << c.text;
    EXPECT_EQ(log.size(), c.logged ? 1u : 0u) << c.text;
  }
  // rfind with position 0 checks that the log line starts with the prefix.
  const auto read = read_shot_staging(cmd({"--screen", "arming", "--arm", "1,2,0,3", "--lessons-demo"}));
  EXPECT_EQ(read.staging.arm, (Choice{1, 2, 0, 3}));
  EXPECT_TRUE(read.staging.lessons_demo);
  EXPECT_FALSE(read.staging.lobby);
  // A refused --arm leaves the arm empty and logs, while --screen lobby still sets lobby.
  const auto refused = read_shot_staging(cmd({"--arm", "1,2,0,16", "--screen", "lobby"}));
  EXPECT_FALSE(refused.staging.arm);
  EXPECT_TRUE(refused.staging.lobby);
  ASSERT_EQ(refused.log_lines.size(), 1u);
  EXPECT_EQ(refused.log_lines[0].rfind("--arm: arming: option 16", 0), 0u) << refused.log_lines[0];
}

TEST(ClientOptions, ShotStagingDefaultsAndFallbacks) {
  // The defaults are a shot after 6 s at 1280×720, house 2, the ship at (-120, 10, -300) with yaw
  // -0.5 rad, and free look off.
  const auto plain = read_shot_staging(cmd({"--screenshot", "out.png"}));
  EXPECT_TRUE(plain.log_lines.empty());
  EXPECT_EQ(plain.staging.screenshot_path, "out.png");
  EXPECT_EQ(plain.staging.after_s, 6.0);
  EXPECT_EQ(plain.staging.width, 1280u);
  EXPECT_EQ(plain.staging.height, 720u);
  EXPECT_EQ(plain.staging.house, 2u);
  EXPECT_EQ(plain.staging.ship_at, (sim::Vec3{-120, 10, -300}));
  EXPECT_EQ(plain.staging.ship_yaw_rad, -0.5);
  EXPECT_FALSE(plain.staging.free_look);

  // Only --player-at, --eye-offset and --part-state log. Other bad values quietly keep their
  // defaults: NaN turn gives 0, house -3 gives 2, and a two-number --ship-at keeps the default
  // place.
  const auto bad = read_shot_staging(cmd({"--after", "x", "--seconds", "3", "--size", "widex900", "--player-at",
                                          "1,2", "--eye-offset", "1,2,3,4", "--part-state", "pitch=1,foo=2",
                                          "--turn", "nan", "--house", "-3", "--ship-at", "1,2", "--screen", "lobby"}));
  EXPECT_EQ(bad.log_lines, (std::vector<std::string>{"--player-at takes X,Y,Z metres and an optional yaw",
                                                     "--eye-offset takes X,Y,Z metres",
                                                     "--part-state: unknown part state `foo`"}));
  const ShotStaging& b = bad.staging;
  EXPECT_EQ(b.after_s, 6.0);  // "--seconds" counts only without "--after"
  EXPECT_EQ(b.width, 1280u);  // each bad half keeps its own default
  EXPECT_EQ(b.height, 900u);
  EXPECT_FALSE(b.player_at);
  EXPECT_FALSE(b.eye_offset);
  EXPECT_EQ(b.part_states, PartStatePose{});  // a bad list stages nothing
  EXPECT_EQ(b.turn_deg, 0.0);
  EXPECT_EQ(b.house, 2u);
  EXPECT_EQ(b.ship_at, (sim::Vec3{-120, 10, -300}));
  // lobby is not a shot screen, so no menu screen is staged.
  EXPECT_FALSE(b.menu_screen);

  // --seconds applies here because --after is absent. "640x" sets only the width. Spaces after
  // commas are accepted for --player-at.
  const auto good = read_shot_staging(cmd({"--seconds", "2.5", "--size", "640x", "--player-at", "1, 2,3", "--look-pitch",
                                           "-10", "--ship-world", "4,5,6", "--ship-yaw", "90", "--screen",
                                           "quick-search", "--part-state", "gear=1", "--eye-offset", "0,1,-2"}));
  EXPECT_TRUE(good.log_lines.empty());
  const ShotStaging& g = good.staging;
  EXPECT_EQ(g.after_s, 2.5);
  EXPECT_EQ(g.width, 640u);
  EXPECT_EQ(g.height, 720u);
  EXPECT_EQ(g.player_at, (sim::Vec3{1, 2, 3}));
  EXPECT_EQ(g.player_yaw_deg, 0.0);
  // Giving --look-pitch turns free look on.
  EXPECT_TRUE(g.free_look);
  EXPECT_EQ(g.look_pitch_deg, -10.0);
  EXPECT_EQ(g.ship_world, (sim::Vec3{4, 5, 6}));
  // --ship-yaw is read in degrees and stored in radians: 90 becomes π/2.
  EXPECT_NEAR(g.ship_yaw_rad, sim::kPi / 2, 1e-15);
  EXPECT_EQ(g.menu_screen, (ShotMenuScreen{3, true, "quick-search"}));
  EXPECT_EQ(g.part_states.gear, 1.0f);
  EXPECT_EQ(g.eye_offset, (sim::Vec3{0, 1, -2}));
}

TEST(ClientOptions, DemoShotOptions) {
  // Demo defaults are 2560×1440 at 60 fps, with no field of view and no scene list.
  const auto plain = read_demo_shot_options(cmd({"--demo-dry"}));
  EXPECT_TRUE(plain.dry);
  EXPECT_EQ(plain.width, 2560u);
  EXPECT_EQ(plain.height, 1440u);
  EXPECT_EQ(plain.fps, 60u);
  EXPECT_FALSE(plain.fov_deg);
  EXPECT_FALSE(plain.only);

  // One bad half of the recording size (a frame without pixels too) keeps both defaults; a rate of 0
  // is no rate.
  for (const auto& args : {cmd({"--size", "1920xabc", "--fps", "0"}), cmd({"--size", "1920", "--fps", "x"}),
                           cmd({"--size", "640x0"}), cmd({"--size", "0x360"})}) {
    const auto d = read_demo_shot_options(args);
    EXPECT_EQ(d.width, 2560u);
    EXPECT_EQ(d.height, 1440u);
    EXPECT_EQ(d.fps, 60u);
  }
  const auto d = read_demo_shot_options(
      cmd({"--size", "1920x1080", "--fps", "30", "--demo-fov", "inf", "--demo-only", "dogfight, flyby,", "--record-demo",
           "out.mp4"}));
  EXPECT_EQ(d.width, 1920u);
  EXPECT_EQ(d.height, 1080u);
  EXPECT_EQ(d.fps, 30u);
  EXPECT_EQ(d.fov_deg, 120.0);
  EXPECT_EQ(d.only, (std::vector<std::string>{"dogfight", " flyby", ""}));
  EXPECT_EQ(d.record_path, "out.mp4");
  // A NaN field of view gives none.
  EXPECT_FALSE(read_demo_shot_options(cmd({"--demo-fov", "nan"})).fov_deg);
}

}  // namespace
}  // namespace client_options_test
}  // namespace hv::client
