// Validation of input profiles (rewrites, rules in their order, exact texts), loading a profile file
// into the live input state (all or nothing), saving one, and the shipped default profile.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "hv_client/input/profile.hpp"
#include "hv_client/input/profile_validate.hpp"
#include "hv_client/input/state.hpp"
#include "hv_json/text_file.hpp"

namespace hv::client {
namespace input_profile_validate_test {
namespace {

// Reads the shipped default profile from the source tree with a limit of 1 << 20 bytes. On a read
// failure it records a test failure carrying the reader's message and returns an empty string, so
// callers then fail on parsing rather than crash.
std::string shipped_profile_text() {
  const auto text = hv::read_text_file(std::filesystem::path(HV_SOURCE_DIR) / "data/input/default_profile.json", 1 << 20);
  EXPECT_TRUE(text) << text.error();
  return text ? *text : std::string();
}

// A valid profile with two devices of three axes each, to be broken one field at a time.
Profile base_profile() {
  // Starts from the shipped profile so that every field the cases leave alone already passes
  // validation; if parsing fails, an empty Profile stands in and the EXPECT reports the failure.
  const auto p = parse_input_profile(shipped_profile_text());
  EXPECT_TRUE(p);
  Profile out = p ? *p : Profile{};
  // Replaces whatever devices the shipped file lists, so the indexes the cases use, such as
  // devices[1].axes[2], always exist. Each binding gives only an axis index and a control; the
  // "ok" cases below show the fields left out pass validation.
  out.devices = {{"gamepad", {{0, AxisControl::roll}, {1, AxisControl::pitch}, {2, AxisControl::yaw}}, {}},
                 {"stick", {{0, AxisControl::roll}, {1, AxisControl::pitch}, {2, AxisControl::yaw}}, {}}};
  return out;
}

// Goes through the writer and then the validator rather than checking the Profile directly, so
// each case sees what a saved file would report. Returns "ok", the first formatted error, or
// "unwritable: " plus the writer's error when serialization itself refuses.
std::string outcome(const Profile& p) {
  const auto text = serialize_input_profile(p);
  if (!text) return "unwritable: " + text.error();
  const auto r = validate_input_profile(*text);
  return r ? std::string("ok") : fmt_input_profile_error(r.error());
}

TEST(InputProfileValidation, TheShippedDefaultProfileIsValidAndNeedsNoRewrite) {
  const std::string text = shipped_profile_text();
  const auto v = validate_input_profile(text);
  ASSERT_TRUE(v) << fmt_input_profile_error(v.error());
  // Equality with a plain parse shows that validation rewrote none of the shipped keys.
  EXPECT_EQ(*v, *parse_input_profile(text));
  EXPECT_EQ(v->devices.size(), 2u);
  // Written by the writer itself, so that saving it unchanged changes nothing.
  EXPECT_EQ(*serialize_input_profile(*v) + "\n", text);
}

TEST(InputProfileValidation, RulesGiveTheirPathAndProblemInOrder) {
  struct Case {
    const char* what;
    void (*change)(Profile&);
    std::string_view want;
  };
  // Where a case breaks several fields, the expected text shows which rule runs first: version,
  // then names in key-list order, mouse buttons, rates, then devices by index with each axis
  // checked dead zone, sensitivity, expo. A blank is any whitespace, Unicode spaces included. -0.0
  // fails as a sensitivity, which must be positive, but passes as a recenter rate, which need only
  // be zero or more.
  const Case cases[] = {
      {"version 2 wins over later faults",
       [](Profile& p) { p.version = 2; p.keys.boost = ""; p.devices[0].axes[0].deadzone = 1; },
       "input profile: 'version' is not a supported profile version (expected 1)"},
      {"version 0", [](Profile& p) { p.version = 0; },
       "input profile: 'version' is not a supported profile version (expected 1)"},
      {"blank boost", [](Profile& p) { p.keys.boost = " "; }, "input profile: 'keys.boost' must not be empty"},
      {"Unicode blanks", [](Profile& p) { p.keys.pitch_up = "\u3000\t\u00a0"; },
       "input profile: 'keys.pitch_up' must not be empty"},
      {"list order, not field order", [](Profile& p) { p.keys.scoreboard = ""; p.keys.cycle_subsystem = ""; },
       "input profile: 'keys.cycle_subsystem' must not be empty"},
      {"scoreboard after shield_aft", [](Profile& p) { p.keys.scoreboard = ""; p.keys.look_at_target = ""; },
       "input profile: 'keys.scoreboard' must not be empty"},
      {"rewrites run first: fire leaves a blank shared with drift", [](Profile& p) { p.keys.fire = p.keys.drift = " "; },
       "input profile: 'keys.drift' must not be empty"},
      {"last key", [](Profile& p) { p.keys.max_weapons = "\n"; }, "input profile: 'keys.max_weapons' must not be empty"},
      {"mouse button", [](Profile& p) { p.mouse.switch_weapon_button = ""; },
       "input profile: 'mouse.switch_weapon_button' must not be empty"},
      {"names before rates", [](Profile& p) { p.mouse.fire_button = ""; p.keys.key_ramp_per_s = 0; },
       "input profile: 'mouse.fire_button' must not be empty"},
      {"ramp 0", [](Profile& p) { p.keys.key_ramp_per_s = 0; },
       "input profile: 'keys.key_ramp_per_s' must be a positive number"},
      {"throttle rate", [](Profile& p) { p.keys.throttle_rate_per_s = -1; },
       "input profile: 'keys.throttle_rate_per_s' must be a positive number"},
      {"tiny sensitivity passes", [](Profile& p) { p.mouse.sensitivity = std::numeric_limits<double>::denorm_min(); },
       "ok"},
      {"negative sensitivity", [](Profile& p) { p.mouse.sensitivity = -0.0; },
       "input profile: 'mouse.sensitivity' must be a positive number"},
      {"recenter -0 passes", [](Profile& p) { p.mouse.recenter_per_s = -0.0; }, "ok"},
      {"recenter below 0", [](Profile& p) { p.mouse.recenter_per_s = -0.5; },
       "input profile: 'mouse.recenter_per_s' must be zero or more"},
      {"rates before devices", [](Profile& p) { p.mouse.recenter_per_s = -1; p.devices[0].device = ""; },
       "input profile: 'mouse.recenter_per_s' must be zero or more"},
      {"empty device text", [](Profile& p) { p.devices[0].device = ""; },
       "input profile: 'devices[0].device' must not be empty"},
      {"dead zone 1 on the third axis of the second device", [](Profile& p) { p.devices[1].axes[2].deadzone = 1; },
       "input profile: 'devices[1].axes[2].deadzone' must be at least 0 and below 1"},
      {"negative dead zone", [](Profile& p) { p.devices[0].axes[0].deadzone = -0.01; },
       "input profile: 'devices[0].axes[0].deadzone' must be at least 0 and below 1"},
      {"dead zone before sensitivity", [](Profile& p) { p.devices[0].axes[1].sensitivity = 9; p.devices[0].axes[1].deadzone = 2; },
       "input profile: 'devices[0].axes[1].deadzone' must be at least 0 and below 1"},
      {"sensitivity 0.09", [](Profile& p) { p.devices[0].axes[0].sensitivity = 0.09; },
       "input profile: 'devices[0].axes[0].sensitivity' must be between 0.1 and 5"},
      {"sensitivity 5.01", [](Profile& p) { p.devices[0].axes[0].sensitivity = 5.01; },
       "input profile: 'devices[0].axes[0].sensitivity' must be between 0.1 and 5"},
      {"sensitivity before expo", [](Profile& p) { p.devices[0].axes[0].expo = 2; p.devices[0].axes[0].sensitivity = 0; },
       "input profile: 'devices[0].axes[0].sensitivity' must be between 0.1 and 5"},
      {"expo 1.01", [](Profile& p) { p.devices[1].axes[0].expo = 1.01; },
       "input profile: 'devices[1].axes[0].expo' must be between 0 and 1"},
      {"axis order within a device", [](Profile& p) { p.devices[0].axes[2].expo = -1; p.devices[1].device = " "; },
       "input profile: 'devices[0].axes[2].expo' must be between 0 and 1"},
      {"the ends pass", [](Profile& p) {
         // These two bindings put values at the accepted edges of each range: a dead zone of 0 and
         // 0.999, expo of 0 and 1, sensitivity of 0.1 and 5.
         p.devices[0].axes[0] = {0, AxisControl::pitch, false, 0, 0, 0.1};
         p.devices[0].axes[1] = {1, AxisControl::yaw, true, 0.999, 1, 5};
       }, "ok"},
      {"no devices", [](Profile& p) { p.devices.clear(); }, "ok"},
      {"a device without bindings", [](Profile& p) { p.devices = {{"x", {}, {}}}; }, "ok"},
      {"buttons and key names are not checked", [](Profile& p) {
         // The largest uint64 button index and an unknown key name both pass, because validation
         // only checks names for blankness and does not look at buttons.
         p.devices[0].buttons = {{std::numeric_limits<uint64_t>::max(), ButtonAction::photo}};
         p.keys.boost = "NoSuchKey";
       }, "ok"},
  };
  // Each case changes a fresh base profile, so changes never leak from one case into the next.
  for (const Case& c : cases) {
    Profile p = base_profile();
    c.change(p);
    EXPECT_EQ(outcome(p), c.want) << c.what;
  }

  // Text the reader refuses is the parse kind, whatever validation would have said.
  const auto r = validate_input_profile("{\"version\": 1.5}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, InputProfileError::Kind::Parse);
  EXPECT_EQ(fmt_input_profile_error(r.error()),
            "could not parse input profile: invalid type: floating point `1.5`, expected u32 at line 1 column 15");
}

TEST(InputProfileValidation, EmptyNamesAreReportedInTheirFixedOrder) {
  // The key-list order the validator reports empty names in. It differs from Profile field order,
  // for example cycle_subsystem before scoreboard.
  const std::vector<std::string> order = {
      "keys.pitch_up", "keys.pitch_down", "keys.yaw_left", "keys.yaw_right", "keys.roll_left",
      "keys.roll_right", "keys.throttle_up", "keys.throttle_down", "keys.boost", "keys.fire", "keys.drift",
      "keys.cycle_target", "keys.nearest_target", "keys.crosshair_target", "keys.last_attacker_target",
      "keys.cycle_subsystem", "keys.switch_weapon", "keys.chaff", "keys.fire_mode", "keys.shield_front",
      "keys.shield_aft", "keys.scoreboard", "keys.look_at_target", "keys.toggle_view", "keys.photo",
      "keys.power_weapons", "keys.power_shields", "keys.power_engines", "keys.power_reset",
      "keys.max_engines", "keys.max_shields", "keys.max_weapons", "mouse.fire_button",
      "mouse.switch_weapon_button"};
  // Blank every name from the k-th on: the k-th is the one reported. Each blank differs from the
  // others, or the rewrites (which run first) would move fire and cycle_target off a shared blank.
  const Profile base = base_profile();
  for (size_t k = 0; k < order.size(); ++k) {
    std::string text = *serialize_input_profile(base);
    for (size_t n = k; n < order.size(); ++n) {
      // Builds the JSON member prefix; "keys.boost" becomes "boost": " so that the value starts
      // right after the match. It relies on the writer's ": " spacing and takes the first
      // occurrence of the member name in the text.
      const std::string key = "\"" + order[n].substr(order[n].find('.') + 1) + "\": \"";
      const size_t at = text.find(key);
      ASSERT_NE(at, std::string::npos) << key;
      const size_t value = at + key.size();
      // Replaces the old value, up to its closing quote, with n + 1 spaces. For k = 0, pitch_up
      // gets one space, pitch_down two, and so on, so no two blanks are equal.
      text.replace(value, text.find('"', value) - value, std::string(n + 1, ' '));
    }
    const auto r = validate_input_profile(text);
    ASSERT_FALSE(r) << k;
    EXPECT_EQ(fmt_input_profile_error(r.error()), "input profile: '" + order[k] + "' must not be empty");
  }
}

TEST(InputProfileValidation, RewritesKeysThatWouldCollide) {
  struct Case {
    std::string fire, drift, cycle, scoreboard, eng, shi, wea;
    std::string want_fire, want_cycle, want_eng, want_wea;
  };
  // Each row gives fire, drift, cycle_target, scoreboard, max_engines, max_shields and
  // max_weapons, then the expected fire, cycle_target, max_engines and max_weapons. In these rows
  // fire equal to drift becomes LeftControl, and cycle_target equal to scoreboard becomes Y.
  // Engines, shields and weapons of exactly 1, 2, 3 become 3, 2, 1, while 1, 2, 4 and 1, 3, 3 stay
  // as they are.
  const Case cases[] = {
      {"Space", "Space", "Y", "Tab", "3", "2", "1", "LeftControl", "Y", "3", "1"},
      {"LeftControl", "Space", "Tab", "Tab", "3", "2", "1", "LeftControl", "Y", "3", "1"},
      {"A", "B", "C", "D", "1", "2", "3", "A", "C", "3", "1"},
      {"A", "B", "C", "D", "1", "2", "4", "A", "C", "1", "4"},
      {"A", "B", "C", "D", "1", "3", "3", "A", "C", "1", "3"},
      {"space", "Space", "tab", "Tab", "3", "2", "1", "space", "tab", "3", "1"},  // exact equality only
  };
  for (const Case& c : cases) {
    Profile p = base_profile();
    p.keys.fire = c.fire;
    p.keys.drift = c.drift;
    p.keys.cycle_target = c.cycle;
    p.keys.scoreboard = c.scoreboard;
    p.keys.max_engines = c.eng;
    p.keys.max_shields = c.shi;
    p.keys.max_weapons = c.wea;
    // The rewrites happen inside validation, so only the validated result carries them; p keeps
    // the colliding keys.
    const auto v = validate_input_profile(*serialize_input_profile(p));
    ASSERT_TRUE(v) << fmt_input_profile_error(v.error());
    EXPECT_EQ(v->keys.fire, c.want_fire) << c.fire;
    // Drift, scoreboard and max_shields are never rewritten in any row, so they must come back as
    // given.
    EXPECT_EQ(v->keys.drift, c.drift);
    EXPECT_EQ(v->keys.cycle_target, c.want_cycle) << c.cycle;
    EXPECT_EQ(v->keys.scoreboard, c.scoreboard);
    EXPECT_EQ(v->keys.max_engines, c.want_eng) << c.eng << c.shi << c.wea;
    EXPECT_EQ(v->keys.max_shields, c.shi);
    EXPECT_EQ(v->keys.max_weapons, c.want_wea);
  }
}

// Gives each test its own temporary directory, named by process id and test name, so tests running
// in parallel processes do not share files.
class InputProfileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("hv_input_profile_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run with the same process id and test name before
    // creating the directory afresh.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(std::string_view name, std::string_view text) {
    const auto path = dir_ / name;
    // Binary mode writes the text byte for byte, which the invalid UTF-8 case below needs. The
    // temporary stream is flushed and closed at the end of the statement, before the path is
    // returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Reads the file back byte for byte, for exact comparison with the writer's output.
  static std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // A state in use: keys and a button held, a controller present, the lever moved.
  static InputState busy_state() {
    // Every field set below differs from what a fresh runtime holds, so a load that resets them is
    // visible and a failed load that touches them is caught.
    InputState s = new_input_runtime(base_profile());
    s.held_keys = {"W", "Space"};
    s.held_buttons = {"Left"};
    s.device_states["gamepad: Pad"] = DeviceState{{0.5, -1.0}, {true}};
    s.look_x = 0.25;
    s.ramp_roll = -0.5;
    s.throttle = 0.3;
    return s;
  }
  static void expect_unchanged(const InputState& s) {
    // busy_state builds the same values each time, so a fresh one serves as the reference for a
    // field-by-field comparison.
    const InputState b = busy_state();
    EXPECT_EQ(s.profile, b.profile);
    EXPECT_EQ(s.held_keys, b.held_keys);
    EXPECT_EQ(s.held_buttons, b.held_buttons);
    EXPECT_EQ(s.device_states, b.device_states);
    EXPECT_EQ(s.look_x, b.look_x);
    EXPECT_EQ(s.ramp_roll, b.ramp_roll);
    EXPECT_EQ(s.throttle, b.throttle);
  }

  std::filesystem::path dir_;
};

TEST_F(InputProfileFiles, AGoodLoadReplacesTheWholeState) {
  Profile other = base_profile();
  other.keys.boost = "Enter";
  const auto path = write("profile.json", *serialize_input_profile(other));
  InputState s = busy_state();
  ASSERT_TRUE(load_input_profile_file(s, path));
  EXPECT_EQ(s.profile, other);
  // Throttle goes from 0.3 to 0.8, and every held input, device reading and motion value is
  // cleared, so a load replaces more than the profile.
  EXPECT_EQ(s.throttle, 0.8);
  EXPECT_TRUE(s.held_keys.empty());
  EXPECT_TRUE(s.held_buttons.empty());
  EXPECT_TRUE(s.device_states.empty());
  EXPECT_EQ(s.look_x, 0.0);
  EXPECT_EQ(s.ramp_roll, 0.0);
}

TEST_F(InputProfileFiles, AFailedLoadNamesTheFileAndChangesNothing) {
  Profile v2 = base_profile();
  v2.version = 2;
  struct Case {
    std::filesystem::path path;
    std::string want;  // after "{path}: "
  };
  // Covers failures while opening, while decoding UTF-8, in validation and in parsing. The
  // expected text is what follows the path and ": " prefix that every error carries.
  const Case cases[] = {
      {dir_ / "missing.json", "No such file or directory"},
      {dir_, "Is a directory"},
      {write("bad_utf8.json", "{\"version\": \"\xff\"}"), "stream did not contain valid UTF-8"},
      {write("v2.json", *serialize_input_profile(v2)),
       "input profile: 'version' is not a supported profile version (expected 1)"},
      {write("broken.json", "{\"version\": 1,"), "could not parse input profile: EOF while parsing a value at line 1 column 14"},
  };
  for (const Case& c : cases) {
    InputState s = busy_state();
    const auto r = load_input_profile_file(s, c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.path.string() + ": " + c.want);
    // All or nothing: whatever stage fails, none of the busy state's fields change.
    expect_unchanged(s);
  }
}

TEST_F(InputProfileFiles, SavingWritesTheTextAndKeepsTheOldFileOnRefusal) {
  // The "sub" directory does not exist yet, so this save must create missing parent directories.
  const auto path = dir_ / "sub" / "profile.json";
  const Profile p = base_profile();
  ASSERT_TRUE(save_input_profile_file(p, path));
  EXPECT_EQ(slurp(path), *serialize_input_profile(p) + "\n");
  // No ".tmp" sibling is left beside the file after a successful save.
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
  // A default-built InputState as the load target shows a load works without a prior runtime.
  InputState s;
  ASSERT_TRUE(load_input_profile_file(s, path));
  EXPECT_EQ(s.profile, p);

  Profile broken = p;
  // Infinity has no JSON form, so the save is refused with the field named. The file keeps the
  // earlier save's text byte for byte.
  broken.keys.throttle_rate_per_s = std::numeric_limits<double>::infinity();
  const auto r = save_input_profile_file(broken, path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "input profile: 'keys.throttle_rate_per_s' is not a finite number and cannot be saved");
  EXPECT_EQ(slurp(path), *serialize_input_profile(p) + "\n");
}

TEST(InputState, ThrottleIsClampedAndNaNStoresZero) {
  // set_input_throttle returns the value it stores: clamped to 0..1, with NaN stored as 0 and
  // infinity as 1, so 1.5 gives 1.0 and -0.5 gives 0.0.
  InputState s = new_input_runtime(Profile{});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<double, double> cases[] = {{0.8, 0.8}, {-0.5, 0.0}, {1.5, 1.0}, {nan, 0.0},
                                             {std::numeric_limits<double>::infinity(), 1.0}};
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(set_input_throttle(s, in), want) << in;
    EXPECT_EQ(s.throttle, want);
  }
}

}  // namespace
}  // namespace input_profile_validate_test
}  // namespace hv::client
