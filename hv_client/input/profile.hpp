// input/: how the player's hands reach the ship — the input profile and its validation, the input
// state that turns keys, mouse and controllers into a control sample, and the game controllers.
//
// The input profile: the pilot's key, mouse and controller bindings as one JSON document, its
// strict reader, its pretty writer and the three queries the input runtime and the menu make of it.
//
// Reading is strict in every record: member names match exactly, unknown and repeated members are
// refused, a left-out member takes the default below only when it has one, null is never "absent",
// and each record may also be written as an array of its values in field order. The first failure
// ends the read with the reader's text and " at line L column C". Reading never repairs a value;
// the rewrites of key bindings belong to validation (profile_validate.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hv_json/tag.hpp"

namespace hv::client {

// What a controller axis drives, numbered in this order.
enum class AxisControl : uint8_t {
  pitch,
  yaw,
  roll,
  throttle_lever,
  throttle_up,
  throttle_down,
  look_yaw,
  look_pitch,
};

// What a controller button does, numbered in this order. The four hat actions stay consecutive
// (up, down, left, right): the menu turns them into hat directions 0 to 3 by their order.
enum class ButtonAction : uint8_t {
  boost,
  fire,
  drift,
  free_look,
  throttle_up,
  throttle_down,
  hat_up,
  hat_down,
  hat_left,
  hat_right,
  cycle_target,
  nearest_target,
  crosshair_target,
  last_attacker_target,
  switch_weapon,
  chaff,
  fire_mode,
  shield_front,
  shield_aft,
  shield_cycle,
  scoreboard,
  look_at_target,
  photo,
};

// One key name per action, as the window layer names keys ("A", "Space", "LeftControl", "Up"...).
// The first ten actions and the two rates must be given; the rest have the keys below.
struct KeyBindings {
  std::string pitch_up;
  std::string pitch_down;
  std::string yaw_left;
  std::string yaw_right;
  std::string roll_left;
  std::string roll_right;
  std::string throttle_up;
  std::string throttle_down;
  std::string boost;
  std::string fire;
  std::string drift = "Space";
  std::string cycle_target = "Y";
  std::string scoreboard = "Tab";
  std::string nearest_target = "T";
  std::string crosshair_target = "V";
  std::string last_attacker_target = "B";
  std::string cycle_subsystem = "U";
  std::string switch_weapon = "G";
  std::string chaff = "H";
  std::string fire_mode = "F";
  std::string shield_front = "Z";
  std::string shield_aft = "X";
  std::string look_at_target = "LeftAlt";
  std::string toggle_view = "C";
  std::string photo = "P";
  std::string power_weapons = "Up";
  std::string power_shields = "Left";
  std::string power_engines = "Right";
  std::string power_reset = "Down";
  std::string max_engines = "3";
  std::string max_shields = "2";
  std::string max_weapons = "1";
  double key_ramp_per_s = 0.0;       // how fast a held key swings its axis to full, per second
  double throttle_rate_per_s = 0.0;  // how fast the throttle keys move the lever, per second

  bool operator==(const KeyBindings&) const = default;
};

struct MouseSettings {
  double sensitivity = 0.0;     // look change per raw motion count
  double recenter_per_s = 0.0;  // exponential return of the look toward centre; 0 keeps it
  std::string fire_button;      // "Left" or "Middle"
  std::string switch_weapon_button = "Middle";
  bool invert_pitch = false;

  bool operator==(const MouseSettings&) const = default;
};

struct AxisBinding {
  uint64_t axis = 0;
  AxisControl control = AxisControl::pitch;
  bool invert = false;
  double deadzone = 0.05;
  double expo = 0.3;
  double sensitivity = 1.0;

  bool operator==(const AxisBinding&) const = default;
};

struct ButtonBinding {
  uint64_t button = 0;
  ButtonAction action = ButtonAction::boost;

  bool operator==(const ButtonBinding&) const = default;
};

// The bindings of one kind of controller. `device` is matched, without regard to case, as a piece
// of a connected controller's display name ("stick" matches "hotas stick: T.16000M").
struct DeviceBindings {
  std::string device;
  std::vector<AxisBinding> axes;
  std::vector<ButtonBinding> buttons;

  bool operator==(const DeviceBindings&) const = default;
};

struct Profile {
  uint32_t version = 0;  // the format number; 1 is the only one validation takes
  KeyBindings keys;
  MouseSettings mouse;
  std::vector<DeviceBindings> devices;

  bool operator==(const Profile&) const = default;
};

std::span<const std::string_view> json_names(hv::json::Tag<AxisControl>);
std::span<const std::string_view> json_names(hv::json::Tag<ButtonAction>);
const hv::json::RecordSpec& json_record(hv::json::Tag<KeyBindings>);
const hv::json::RecordSpec& json_record(hv::json::Tag<MouseSettings>);
const hv::json::RecordSpec& json_record(hv::json::Tag<AxisBinding>);
const hv::json::RecordSpec& json_record(hv::json::Tag<ButtonBinding>);
const hv::json::RecordSpec& json_record(hv::json::Tag<DeviceBindings>);
const hv::json::RecordSpec& json_record(hv::json::Tag<Profile>);

// The 32 key actions with their paths ("keys.pitch_up"), in the order validation checks them.
struct KeyField {
  std::string_view path;
  std::string KeyBindings::*member;
};
std::span<const KeyField> key_fields();

std::string_view axis_control_name(AxisControl c);
std::string_view button_action_name(ButtonAction a);

// One whole document: the profile, or the reader's message ending " at line L column C". Only white
// space may follow the root value.
std::expected<Profile, std::string> parse_input_profile(std::string_view text);

// The pretty text of a profile (two-space indent, every field written, ending with "}" and no line
// feed). What the reader would refuse is refused here instead, naming the first such field, so that
// a saved profile always loads again and the caller keeps its old file: a float that is not finite
// ("mouse.sensitivity", "devices[0].axes[1].expo"; it would be written as null) and a text that
// is not valid UTF-8 ("keys.fire", "devices[2].device").
std::expected<std::string, std::string> serialize_input_profile(const Profile& profile);

// ---- queries ----

struct DeviceState;

// A connected controller as the runtime holds it: its display name and its latest state.
struct ConnectedDevice {
  std::string_view name;
  const DeviceState* state = nullptr;
};

struct DeviceMatch {
  const DeviceBindings* bindings = nullptr;
  const DeviceState* state = nullptr;

  bool operator==(const DeviceMatch&) const = default;
};

// For each controller, in the order given, the profile's entry whose lower-cased text occurs in the
// controller's lower-cased name, the longest text winning and the earlier of equally long ones;
// controllers that no entry matches are left out. The pointers point into `profile`.
std::vector<DeviceMatch> match_device_bindings(const Profile& profile, std::span<const ConnectedDevice> devices);
// The same into a list the caller keeps, so that a per-step caller allocates nothing once warm.
void match_device_bindings(const Profile& profile, std::span<const ConnectedDevice> devices,
                           std::vector<DeviceMatch>& out);

// The hat bindings of the entries whose text holds "stick" in any case, in file order.
std::vector<ButtonBinding> stick_hat_bindings(const Profile& profile);

// (look_yaw axis, look_pitch axis) of each entry whose text holds "stick" in any case and that binds
// both; the first binding of each control counts.
std::vector<std::pair<uint64_t, uint64_t>> stick_look_axis_pairs(const Profile& profile);

// The full lower-case mapping of a UTF-8 text, into `out` (cleared first). Bytes that are not valid
// UTF-8 are kept as they are.
void lowercase_text(std::string_view text, std::string& out);

}  // namespace hv::client
