// The input profile document: every reader message with its exact text and position, the defaults
// of absent fields, the array and unit-object forms, the writer's exact layout, write-then-read of
// random profiles, and the three queries.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "hv_client/input/profile.hpp"
#include "hv_client/input/state.hpp"

namespace hv::client {
namespace input_profile_test {
namespace {

// The ten required bindings and the two rates; every other key member is left out so that it takes
// its default.
constexpr std::string_view kMinKeys =
    R"({"pitch_up": "W", "pitch_down": "S", "yaw_left": "A", "yaw_right": "D", "roll_left": "Q", )"
    R"("roll_right": "E", "throttle_up": "R", "throttle_down": "F", "boost": "LeftShift", )"
    R"("fire": "LeftControl", "key_ramp_per_s": 3, "throttle_rate_per_s": 0.5})";
// switch_weapon_button is left out, so the reader fills it with its default.
constexpr std::string_view kMouse =
    R"({"sensitivity": 0.002, "recenter_per_s": 0, "fire_button": "Left", "invert_pitch": false})";

// One member per line, so that a message's line tells which member it stopped in.
std::string doc(std::string_view keys = kMinKeys, std::string_view mouse = kMouse, std::string_view devices = "[]",
                std::string_view version = "1") {
  return "{\"version\": " + std::string(version) + ",\n\"keys\": " + std::string(keys) + ",\n\"mouse\": " +
         std::string(mouse) + ",\n\"devices\": " + std::string(devices) + "\n}";
}

// Only the first match is replaced; a missing pattern fails the test and returns the text
// unchanged.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string s(text);
  const size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// Success turns into "ok", so a case that was wrongly accepted shows that word beside the message
// it expected.
std::string read_error(const std::string& text) {
  const auto r = parse_input_profile(text);
  return r ? std::string("ok") : r.error();
}

TEST(InputProfileReader, RefusesWithTheExactMessageAndPosition) {
  const std::string one_device = R"([{"device": "pad", "axes": [{"axis": 1, "control": "yaw"}], "buttons": []}])";
  struct Case {
    std::string text;
    std::string_view message;
  };
  const Case cases[] = {
      {doc(kMinKeys, replaced(kMouse, "\"sensitivity\"", "\"Sensitivity\"")),
       "unknown field `Sensitivity`, expected one of `sensitivity`, `recenter_per_s`, `fire_button`, "
       "`switch_weapon_button`, `invert_pitch` at line 3 column 23"},
      {doc(replaced(kMinKeys, "\"boost\"", "\"Boost\"")),
       "unknown field `Boost`, expected one of `pitch_up`, `pitch_down`, `yaw_left`, `yaw_right`, `roll_left`, "
       "`roll_right`, `throttle_up`, `throttle_down`, `boost`, `fire`, `drift`, `cycle_target`, `scoreboard`, "
       "`nearest_target`, `crosshair_target`, `last_attacker_target`, `cycle_subsystem`, `switch_weapon`, "
       "`chaff`, `fire_mode`, `shield_front`, `shield_aft`, `look_at_target`, `toggle_view`, `photo`, "
       "`power_weapons`, `power_shields`, `power_engines`, `power_reset`, `max_engines`, `max_shields`, "
       "`max_weapons`, `key_ramp_per_s`, `throttle_rate_per_s` at line 2 column 166"},
      {doc(kMinKeys, kMouse, R"([{"device": "pad", "buttons": [{"button": 1, "act": "fire"}]}])"),
       "unknown field `act`, expected `button` or `action` at line 4 column 61"},
      {doc(kMinKeys, "[1.0, 2.0]"), "invalid length 2, expected struct MouseSettings with 5 elements at line 3 column 19"},
      {"[1, " + std::string(kMinKeys) + ", " + std::string(kMouse) + "]",
       "invalid length 3, expected struct Profile with 4 elements at line 1 column 340"},
      {doc(kMinKeys, kMouse, R"([{"device": "pad", "buttons": [[1, "fire", 2]]}])"),
       "trailing characters at line 4 column 55"},
      {doc(replaced(kMinKeys, "\"boost\": \"LeftShift\"", "\"boost\": \"LeftShift\", \"boost\": \"LeftShift\"")),
       "duplicate field `boost` at line 2 column 188"},
      {doc(kMinKeys, replaced(kMouse, "\"invert_pitch\": false", "\"invert_pitch\": false, \"invert_pitch\": false")),
       "duplicate field `invert_pitch` at line 3 column 113"},
      {doc(kMinKeys, kMouse, replaced(one_device, "\"axis\": 1", "\"axis\": 3.0")),
       "invalid type: floating point `3.0`, expected u64 at line 4 column 51"},
      {doc(kMinKeys, kMouse, R"([{"device": "pad", "buttons": [{"button": -1, "action": "fire"}]}])"),
       "invalid value: integer `-1`, expected u64 at line 4 column 55"},
      {doc(kMinKeys, kMouse, replaced(one_device, "\"axis\": 1", "\"axis\": 18446744073709551616")),
       "invalid value: integer `18446744073709551616`, expected u64 at line 4 column 68"},
      {doc(replaced(kMinKeys, "{", "{\"drift\": null, ")), "invalid type: null, expected a string at line 2 column 22"},
      {doc(kMinKeys, kMouse, "[]", "-1"), "invalid value: integer `-1`, expected u32 at line 1 column 14"},
      {doc(kMinKeys, kMouse, "[]", "1.5"), "invalid type: floating point `1.5`, expected u32 at line 1 column 15"},
      {doc(kMinKeys, kMouse, "[]", "4294967296"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
      {doc(kMinKeys, kMouse, "[]", "\"1\""), "invalid type: string \"1\", expected u32 at line 1 column 15"},
      {doc(replaced(kMinKeys, "\"boost\": \"LeftShift\", \"fire\": \"LeftControl\", ", "")),
       "missing field `boost` at line 2 column 207"},
      {doc(kMinKeys, replaced(kMouse, "\"invert_pitch\": false", "\"invert_pitch\": 0")),
       "invalid type: integer `0`, expected a boolean at line 3 column 93"},
      {doc(kMinKeys, kMouse, R"([{"axes": []}])"), "missing field `device` at line 4 column 24"},
      {doc(kMinKeys, kMouse, replaced(one_device, "\"yaw\"", "\"Yaw\"")),
       "unknown variant `Yaw`, expected one of `pitch`, `yaw`, `roll`, `throttle_lever`, `throttle_up`, "
       "`throttle_down`, `look_yaw`, `look_pitch` at line 4 column 67"},
      {doc(kMinKeys, kMouse, replaced(one_device, "\"yaw\"", "4")), "expected value at line 4 column 63"},
      {doc(kMinKeys, kMouse, "{}"), "invalid type: map, expected a sequence at line 4 column 11"},
      {doc("\"W\""), "invalid type: string \"W\", expected struct KeyBindings at line 2 column 11"},
      {doc(kMinKeys, kMouse, "[7]"), "invalid type: integer `7`, expected struct DeviceBindings at line 4 column 13"},
      {"{\"version\": 1}", "missing field `keys` at line 1 column 14"},
      {doc() + " x", "trailing characters at line 5 column 3"},
      {doc().substr(0, 40), "EOF while parsing a value at line 2 column 25"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

TEST(InputProfileReader, FillsOnlyAbsentFieldsWithTheirDefaults) {
  // An axis given as an array with a single-key object for its control, a button given as an array
  // with a plain string, and a device given as an array holding only its name all read as valid.
  const std::string text = doc(kMinKeys, kMouse,
                               R"([{"device": "Stick", "axes": [{"axis": 2, "control": "roll"}, [7, {"look_yaw": null}]]},)"
                               R"( {"device": "x", "buttons": [[3, "hat_left"]]}, ["bare"]])");
  const auto p = parse_input_profile(text);
  ASSERT_TRUE(p) << p.error();
  const KeyBindings& k = p->keys;
  const std::vector<std::string> defaults = {
      k.drift,         k.cycle_target,  k.scoreboard,    k.nearest_target, k.crosshair_target, k.last_attacker_target,
      k.cycle_subsystem, k.switch_weapon, k.chaff,       k.fire_mode,      k.shield_front,     k.shield_aft,
      k.look_at_target, k.toggle_view,  k.photo,         k.power_weapons,  k.power_shields,    k.power_engines,
      k.power_reset,   k.max_engines,   k.max_shields,   k.max_weapons};
  const std::vector<std::string> want = {"Space", "Y", "Tab", "T", "V", "B", "U", "G", "H", "F", "Z",
                                         "X", "LeftAlt", "C", "P", "Up", "Left", "Right", "Down", "3", "2", "1"};
  EXPECT_EQ(defaults, want);
  EXPECT_EQ(k.key_ramp_per_s, 3.0);
  EXPECT_EQ(p->mouse.switch_weapon_button, "Middle");
  EXPECT_EQ(p->mouse.recenter_per_s, 0.0);

  ASSERT_EQ(p->devices.size(), 3u);
  // An axis that gives only its index and control gets invert false, deadzone 0.05, expo 0.3 and
  // sensitivity 1.0.
  const AxisBinding want_roll{2, AxisControl::roll, false, 0.05, 0.3, 1.0};
  const AxisBinding want_look{7, AxisControl::look_yaw, false, 0.05, 0.3, 1.0};
  EXPECT_EQ(p->devices[0].axes, (std::vector<AxisBinding>{want_roll, want_look}));
  EXPECT_EQ(p->devices[1].buttons, (std::vector<ButtonBinding>{{3, ButtonAction::hat_left}}));
  EXPECT_EQ(p->devices[2], (DeviceBindings{"bare", {}, {}}));

  // Written back, every field stands in the text: all 34 key members, empty lists as [].
  const auto out = serialize_input_profile(*p);
  ASSERT_TRUE(out);
  const size_t keys_at = out->find("\"keys\": {");
  const size_t keys_end = out->find("\n  },", keys_at);
  size_t members = 0;
  // Counts the lines that open with four spaces and a quote between "keys": { and its closing
  // brace, which are exactly the key members' lines.
  for (size_t at = out->find("\n    \"", keys_at); at < keys_end; at = out->find("\n    \"", at + 1)) ++members;
  // 34 is the 32 bindings plus the two rates.
  EXPECT_EQ(members, 34u);
  EXPECT_NE(out->find("\"device\": \"bare\",\n      \"axes\": [],\n      \"buttons\": []\n    }"), std::string::npos);
  EXPECT_EQ(parse_input_profile(*out), p);
}

TEST(InputProfileReader, ArrayFormsReadLikeObjectForms) {
  const auto object = parse_input_profile(doc(kMinKeys, kMouse, R"([{"device": "pad", "buttons": [{"button": 2, "action": "chaff"}]}])"));
  // The whole profile as nested arrays: the version, the 34 key values in field order, five mouse
  // values, then each device as [name, axes, buttons].
  const auto array = parse_input_profile(
      R"([1, ["W", "S", "A", "D", "Q", "E", "R", "F", "LeftShift", "LeftControl", "Space", "Y", "Tab", "T", "V", "B", )"
      R"("U", "G", "H", "F", "Z", "X", "LeftAlt", "C", "P", "Up", "Left", "Right", "Down", "3", "2", "1", 3, 0.5],)"
      R"( [0.002, 0, "Left", "Middle", false], [["pad", [], [[2, {"chaff": null}]]]]])");
  ASSERT_TRUE(object) << object.error();
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(*array, *object);
}

TEST(InputProfileWriter, WritesEveryFieldAtItsDepth) {
  Profile p;
  p.version = 1;
  // The braces fill the first eleven string members in field order, pitch_up through drift, and
  // the rest keep their defaults, which is why cycle_target reads "Y" in the text that is
  // expected.
  p.keys = {"W", "S", "A", "D", "Q", "E", "R", "F", "LeftShift", "Space", "Space"};
  p.keys.key_ramp_per_s = 3;
  p.keys.throttle_rate_per_s = 0.25;
  p.mouse = {0.002, 0, "Left", "Middle", true};
  // The quotes in the name must come out escaped, and each float must come out with ".0".
  p.devices.push_back({"T.16000M \"stick\"", {{4, AxisControl::look_pitch, true, 0, 1, 5}}, {{2, ButtonAction::photo}}});
  const auto text = serialize_input_profile(p);
  ASSERT_TRUE(text);
  const std::string want = R"({
  "version": 1,
  "keys": {
    "pitch_up": "W",
    "pitch_down": "S",
    "yaw_left": "A",
    "yaw_right": "D",
    "roll_left": "Q",
    "roll_right": "E",
    "throttle_up": "R",
    "throttle_down": "F",
    "boost": "LeftShift",
    "fire": "Space",
    "drift": "Space",
    "cycle_target": "Y",
    "scoreboard": "Tab",
    "nearest_target": "T",
    "crosshair_target": "V",
    "last_attacker_target": "B",
    "cycle_subsystem": "U",
    "switch_weapon": "G",
    "chaff": "H",
    "fire_mode": "F",
    "shield_front": "Z",
    "shield_aft": "X",
    "look_at_target": "LeftAlt",
    "toggle_view": "C",
    "photo": "P",
    "power_weapons": "Up",
    "power_shields": "Left",
    "power_engines": "Right",
    "power_reset": "Down",
    "max_engines": "3",
    "max_shields": "2",
    "max_weapons": "1",
    "key_ramp_per_s": 3.0,
    "throttle_rate_per_s": 0.25
  },
  "mouse": {
    "sensitivity": 0.002,
    "recenter_per_s": 0.0,
    "fire_button": "Left",
    "switch_weapon_button": "Middle",
    "invert_pitch": true
  },
  "devices": [
    {
      "device": "T.16000M \"stick\"",
      "axes": [
        {
          "axis": 4,
          "control": "look_pitch",
          "invert": true,
          "deadzone": 0.0,
          "expo": 1.0,
          "sensitivity": 5.0
        }
      ],
      "buttons": [
        {
          "button": 2,
          "action": "photo"
        }
      ]
    }
  ]
})";
  EXPECT_EQ(*text, want);
}

TEST(InputProfileWriter, RefusesAFloatThatCouldNotBeReadBack) {
  Profile p;
  p.devices.push_back({"pad", {{0, AxisControl::yaw}, {1, AxisControl::pitch}}, {}});
  p.devices[0].axes[1].expo = std::numeric_limits<double>::quiet_NaN();
  auto r = serialize_input_profile(p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "input profile: 'devices[0].axes[1].expo' is not a finite number and cannot be saved");

  // The NaN expo is still there, yet the error names the mouse field, so mouse is checked before
  // devices.
  p.mouse.recenter_per_s = -std::numeric_limits<double>::infinity();
  r = serialize_input_profile(p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "input profile: 'mouse.recenter_per_s' is not a finite number and cannot be saved");
}

TEST(InputProfileWriter, RefusesTextThatIsNotUtf8) {
  Profile p;
  p.devices = {{"pad", {}, {}}, {"stick \xC3", {}, {}}};
  auto r = serialize_input_profile(p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "input profile: 'devices[1].device' is not valid UTF-8 text and cannot be saved");
  // The device name is still bad, yet the error names keys.photo, so keys are checked before
  // devices.
  p.keys.photo = "\xED\xA0\x80";  // a surrogate
  r = serialize_input_profile(p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "input profile: 'keys.photo' is not valid UTF-8 text and cannot be saved");
}

// Texts with escapes, control characters, non-ASCII and empty ones; floats from the whole finite
// range; integers up to the limits of their fields.
Profile random_profile(std::mt19937_64& rng) {
  // Draws uniformly from 0 to n − 1; n must be at least 1.
  auto pick = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };
  auto text = [&] {
    static const std::vector<std::string> pieces = {"A", "Space", "\"", "\\", "\n", "\x01", "é", "🚀", " ", "stick", ""};
    std::string s;
    // Each text joins zero to three pieces, so empty strings occur as well.
    for (uint64_t k = pick(4); k > 0; --k) s += pieces[pick(pieces.size())];
    return s;
  };
  auto real = [&] {
    switch (pick(5)) {
      case 0: return 0.0;
      case 1: return -0.0;
      case 2: return std::numeric_limits<double>::denorm_min();
      // Clearing the exponent field of a random bit pattern leaves a random sign and mantissa over
      // a zero exponent, which is zero or subnormal. Multiplying by 1e300 lifts half of these into
      // normal range.
      case 3: return std::bit_cast<double>(rng() & ~(0x7FFull << 52)) * (pick(2) ? 1e300 : 1.0);
      default: return std::uniform_real_distribution<double>(-10, 10)(rng);
    }
  };
  Profile p;
  // Truncating a random 64-bit value covers the whole u32 range.
  p.version = static_cast<uint32_t>(rng());
  for (std::string* s : {&p.keys.pitch_up, &p.keys.fire, &p.keys.max_weapons, &p.keys.drift, &p.mouse.fire_button}) {
    *s = text();
  }
  p.keys.key_ramp_per_s = real();
  p.keys.throttle_rate_per_s = real();
  p.mouse = {real(), real(), text(), text(), pick(2) == 1};
  for (uint64_t d = pick(4); d > 0; --d) {
    DeviceBindings b{text(), {}, {}};
    for (uint64_t a = pick(4); a > 0; --a) {
      // The axis index is either a full 64-bit value or a small one from 0 to 7; the control is
      // cast from 0 to 7.
      b.axes.push_back({pick(2) ? rng() : pick(8), static_cast<AxisControl>(pick(8)), pick(2) == 1, real(), real(), real()});
    }
    for (uint64_t a = pick(4); a > 0; --a) b.buttons.push_back({rng(), static_cast<ButtonAction>(pick(23))});
    p.devices.push_back(std::move(b));
  }
  return p;
}

TEST(InputProfileWriter, WrittenTextReadsBackEqual) {
  // A fixed seed makes every run test the same 300 profiles, so a failure can be repeated.
  std::mt19937_64 rng(48);
  for (int n = 0; n < 300; ++n) {
    const Profile p = random_profile(rng);
    const auto text = serialize_input_profile(p);
    ASSERT_TRUE(text) << text.error();
    const auto back = parse_input_profile(*text);
    ASSERT_TRUE(back) << back.error() << "\n" << *text;
    ASSERT_EQ(*back, p) << *text;
    // -0.0 compares equal to 0.0; the sign must survive too.
    for (size_t d = 0; d < p.devices.size(); ++d) {
      for (size_t a = 0; a < p.devices[d].axes.size(); ++a) {
        // Only the deadzone's sign is checked.
        ASSERT_EQ(std::signbit(back->devices[d].axes[a].deadzone), std::signbit(p.devices[d].axes[a].deadzone));
      }
    }
  }
}

// ---- queries ----

Profile with_devices(std::vector<DeviceBindings> devices) {
  Profile p;
  p.devices = std::move(devices);
  return p;
}

// A profile entry matches when its text appears in the controller's name, ignoring case, with
// non-ASCII folding such as É to é. The longest matching text wins and ties go to the earlier
// entry. An empty text matches any name but loses to any longer match.
TEST(InputProfileQueries, MatchDeviceBindingsPrefersTheLongestTextThenTheEarliest) {
  const DeviceState s1, s2, s3;
  struct Case {
    std::vector<std::string> texts;
    std::string_view name;
    int want;  // index into texts, or -1 for no match
  };
  const Case cases[] = {
      {{"throttle", "t.16000 throttle"}, "hotas throttle: T.16000 Throttle #2", 1},
      {{"T.16000 THROTTLE", "throttle"}, "hotas throttle: t.16000 throttle #2", 0},
      {{"stick", "STICK", "pad"}, "hotas stick: Stick", 0},
      {{"STICK", "stick"}, "hotas stick: Stick", 0},
      {{"", "gamepad"}, "gamepad: Xbox Controller", 1},
      {{"gamepad", ""}, "hotas stick: X52", 1},
      {{"gamepad", "stick"}, "hotas throttle: TWCS", -1},
      {{"ÉCLAIR"}, "gamepad: éclair pad", 0},
      {{"stick"}, "hotas stİck", -1},  // İ lower-cases to two characters, so "stick" is not in it
  };
  for (const Case& c : cases) {
    std::vector<DeviceBindings> devices;
    for (const std::string& t : c.texts) devices.push_back({t, {}, {}});
    const Profile p = with_devices(devices);
    // Each result points into `p.devices` and at the state given here, so both must outlive the
    // results.
    const ConnectedDevice connected[] = {{c.name, &s1}};
    const auto got = match_device_bindings(p, connected);
    if (c.want < 0) {
      EXPECT_TRUE(got.empty()) << c.name;
    } else {
      ASSERT_EQ(got.size(), 1u) << c.name;
      EXPECT_EQ(got[0].bindings, &p.devices[static_cast<size_t>(c.want)]) << c.name;
      EXPECT_EQ(got[0].state, &s1);
    }
  }

  // Several controllers: results in controller order, unmatched ones left out.
  const Profile p = with_devices({{"stick", {}, {}}, {"gamepad", {}, {}}});
  const ConnectedDevice connected[] = {{"gamepad: A", &s1}, {"hotas throttle: B", &s2}, {"hotas stick: C", &s3}};
  // The throttle matches neither entry and is left out; the other two keep the controllers' order,
  // not the profile's.
  EXPECT_EQ(match_device_bindings(p, connected),
            (std::vector<DeviceMatch>{{&p.devices[1], &s1}, {&p.devices[0], &s3}}));
}

// Only entries whose text holds "stick" in any case are searched, which includes "joystick". Each
// such entry gives a (look_yaw, look_pitch) pair from its first axis of each kind, so (3, 4) comes
// from "Flight STICK", and "joystick", which lacks a look_pitch axis, gives none. Hat buttons come
// out in entry order, with other actions left out.
TEST(InputProfileQueries, StickQueriesLookOnlyAtStickEntries) {
  using A = AxisControl;
  using B = ButtonAction;
  const Profile p = with_devices({
      {"gamepad", {{0, A::look_yaw}, {1, A::look_pitch}}, {{10, B::hat_up}, {11, B::hat_down}}},
      {"Flight STICK", {{4, A::look_pitch}, {3, A::look_yaw}, {5, A::look_yaw}, {6, A::look_pitch}},
       {{1, B::fire}, {9, B::hat_right}, {8, B::hat_up}, {7, B::hat_left}, {6, B::hat_down}}},
      {"joystick", {{2, A::look_yaw}, {3, A::yaw}}, {}},
      {"stick two", {{8, A::look_yaw}, {9, A::look_pitch}}, {{0, B::free_look}}},
  });
  EXPECT_EQ(stick_look_axis_pairs(p), (std::vector<std::pair<uint64_t, uint64_t>>{{3, 4}, {8, 9}}));
  EXPECT_EQ(stick_hat_bindings(p), (std::vector<ButtonBinding>{
                                       {9, B::hat_right}, {8, B::hat_up}, {7, B::hat_left}, {6, B::hat_down}}));
  EXPECT_TRUE(stick_look_axis_pairs(Profile{}).empty());
}

}  // namespace
}  // namespace input_profile_test
}  // namespace hv::client
