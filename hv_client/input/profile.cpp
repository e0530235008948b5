/*
 * Connects the input profile's types to the JSON record layer and answers the queries made of a
 * profile. The two name tables give each enum value its JSON text by position. The record specs
 * list each record's fields and mark which must be present; parse_input_profile passes them to the
 * generic document reader. Before writing, saving walks the profile for non-finite floats and
 * invalid UTF-8, so the writer only produces text the reader takes back. The queries lower-case
 * names with lowercase_text and match profile entries against controller display names as
 * substrings.
 */
#include "hv_client/input/profile.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "hv_json/record.hpp"
#include "hv_json/utf8.hpp"
#include "hv_net/unicode_text.hpp"

namespace hv::client {

using hv::json::RecordSpec;
using hv::json::Tag;
using hv::json::field;

namespace {

// Entry k names AxisControl value k, so this list must keep the enum's declaration order.
// Reordering it would silently rename the controls in every saved file.
constexpr std::array<std::string_view, 8> kAxisControlNames = {
    "pitch", "yaw", "roll", "throttle_lever", "throttle_up", "throttle_down", "look_yaw", "look_pitch",
};

// The 23 names follow ButtonAction one for one and in order, with the four hat names at positions
// 6 to 9 as in the enum.
constexpr std::array<std::string_view, 23> kButtonActionNames = {
    "boost", "fire", "drift", "free_look", "throttle_up", "throttle_down", "hat_up", "hat_down",
    "hat_left", "hat_right", "cycle_target", "nearest_target", "crosshair_target", "last_attacker_target",
    "switch_weapon", "chaff", "fire_mode", "shield_front", "shield_aft", "shield_cycle", "scoreboard",
    "look_at_target", "photo",
};

}  // namespace

// The reader and writer map enum value k to entry k of these tables and back.
std::span<const std::string_view> json_names(Tag<AxisControl>) { return kAxisControlNames; }
std::span<const std::string_view> json_names(Tag<ButtonAction>) { return kButtonActionNames; }

// Both first_invalid_text below and the blank check in validation walk this list. A key member
// left out of it escapes both checks, and the first bad key is reported in this list's order.
std::span<const KeyField> key_fields() {
  // Built once on first call; the returned span stays valid for the rest of the program.
  static const KeyField fields[] = {
      {"keys.pitch_up", &KeyBindings::pitch_up},
      {"keys.pitch_down", &KeyBindings::pitch_down},
      {"keys.yaw_left", &KeyBindings::yaw_left},
      {"keys.yaw_right", &KeyBindings::yaw_right},
      {"keys.roll_left", &KeyBindings::roll_left},
      {"keys.roll_right", &KeyBindings::roll_right},
      {"keys.throttle_up", &KeyBindings::throttle_up},
      {"keys.throttle_down", &KeyBindings::throttle_down},
      {"keys.boost", &KeyBindings::boost},
      {"keys.fire", &KeyBindings::fire},
      {"keys.drift", &KeyBindings::drift},
      {"keys.cycle_target", &KeyBindings::cycle_target},
      {"keys.nearest_target", &KeyBindings::nearest_target},
      {"keys.crosshair_target", &KeyBindings::crosshair_target},
      {"keys.last_attacker_target", &KeyBindings::last_attacker_target},
      {"keys.cycle_subsystem", &KeyBindings::cycle_subsystem},
      {"keys.switch_weapon", &KeyBindings::switch_weapon},
      {"keys.chaff", &KeyBindings::chaff},
      {"keys.fire_mode", &KeyBindings::fire_mode},
      {"keys.shield_front", &KeyBindings::shield_front},
      {"keys.shield_aft", &KeyBindings::shield_aft},
      {"keys.scoreboard", &KeyBindings::scoreboard},
      {"keys.look_at_target", &KeyBindings::look_at_target},
      {"keys.toggle_view", &KeyBindings::toggle_view},
      {"keys.photo", &KeyBindings::photo},
      {"keys.power_weapons", &KeyBindings::power_weapons},
      {"keys.power_shields", &KeyBindings::power_shields},
      {"keys.power_engines", &KeyBindings::power_engines},
      {"keys.power_reset", &KeyBindings::power_reset},
      {"keys.max_engines", &KeyBindings::max_engines},
      {"keys.max_shields", &KeyBindings::max_shields},
      {"keys.max_weapons", &KeyBindings::max_weapons},
  };
  return fields;
}

// A value outside the table, such as AxisControl cast from 8, yields "?" instead of reading past
// the end.
std::string_view axis_control_name(AxisControl c) {
  const auto k = static_cast<size_t>(c);
  return k < kAxisControlNames.size() ? kAxisControlNames[k] : std::string_view("?");
}

std::string_view button_action_name(ButtonAction a) {
  const auto k = static_cast<size_t>(a);
  return k < kButtonActionNames.size() ? kButtonActionNames[k] : std::string_view("?");
}

// Only the first ten actions and the two rates are required. A document without "drift" keeps the
// struct default "Space", and likewise for the other optional keys.
const RecordSpec& json_record(Tag<KeyBindings>) {
  using K = KeyBindings;
  static const RecordSpec spec("KeyBindings", {
      field<&K::pitch_up>("pitch_up").required(),
      field<&K::pitch_down>("pitch_down").required(),
      field<&K::yaw_left>("yaw_left").required(),
      field<&K::yaw_right>("yaw_right").required(),
      field<&K::roll_left>("roll_left").required(),
      field<&K::roll_right>("roll_right").required(),
      field<&K::throttle_up>("throttle_up").required(),
      field<&K::throttle_down>("throttle_down").required(),
      field<&K::boost>("boost").required(),
      field<&K::fire>("fire").required(),
      field<&K::drift>("drift"),
      field<&K::cycle_target>("cycle_target"),
      field<&K::scoreboard>("scoreboard"),
      field<&K::nearest_target>("nearest_target"),
      field<&K::crosshair_target>("crosshair_target"),
      field<&K::last_attacker_target>("last_attacker_target"),
      field<&K::cycle_subsystem>("cycle_subsystem"),
      field<&K::switch_weapon>("switch_weapon"),
      field<&K::chaff>("chaff"),
      field<&K::fire_mode>("fire_mode"),
      field<&K::shield_front>("shield_front"),
      field<&K::shield_aft>("shield_aft"),
      field<&K::look_at_target>("look_at_target"),
      field<&K::toggle_view>("toggle_view"),
      field<&K::photo>("photo"),
      field<&K::power_weapons>("power_weapons"),
      field<&K::power_shields>("power_shields"),
      field<&K::power_engines>("power_engines"),
      field<&K::power_reset>("power_reset"),
      field<&K::max_engines>("max_engines"),
      field<&K::max_shields>("max_shields"),
      field<&K::max_weapons>("max_weapons"),
      field<&K::key_ramp_per_s>("key_ramp_per_s").required(),
      field<&K::throttle_rate_per_s>("throttle_rate_per_s").required(),
  });
  return spec;
}

// switch_weapon_button is the only mouse field that may be left out, and then it stays "Middle".
const RecordSpec& json_record(Tag<MouseSettings>) {
  using M = MouseSettings;
  static const RecordSpec spec("MouseSettings", {
      field<&M::sensitivity>("sensitivity").required(),
      field<&M::recenter_per_s>("recenter_per_s").required(),
      field<&M::fire_button>("fire_button").required(),
      field<&M::switch_weapon_button>("switch_weapon_button"),
      field<&M::invert_pitch>("invert_pitch").required(),
  });
  return spec;
}

// Only axis and control are required, so {"axis":2,"control":"yaw"} reads with invert false,
// deadzone 0.05, expo 0.3 and sensitivity 1.0.
const RecordSpec& json_record(Tag<AxisBinding>) {
  using A = AxisBinding;
  static const RecordSpec spec("AxisBinding", {
      field<&A::axis>("axis").required(),
      field<&A::control>("control").required(),
      field<&A::invert>("invert"),
      field<&A::deadzone>("deadzone"),
      field<&A::expo>("expo"),
      field<&A::sensitivity>("sensitivity"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<ButtonBinding>) {
  using B = ButtonBinding;
  static const RecordSpec spec("ButtonBinding", {
      field<&B::button>("button").required(),
      field<&B::action>("action").required(),
  });
  return spec;
}

// axes and buttons may be left out and then stay empty.
const RecordSpec& json_record(Tag<DeviceBindings>) {
  using D = DeviceBindings;
  static const RecordSpec spec("DeviceBindings", {
      field<&D::device>("device").required(),
      field<&D::axes>("axes"),
      field<&D::buttons>("buttons"),
  });
  return spec;
}

// All four members are required, so a profile with no controllers must still write an empty
// devices list.
const RecordSpec& json_record(Tag<Profile>) {
  static const RecordSpec spec("Profile", {
      field<&Profile::version>("version").required(),
      field<&Profile::keys>("keys").required(),
      field<&Profile::mouse>("mouse").required(),
      field<&Profile::devices>("devices").required(),
  });
  return spec;
}

// Only reads; the key rewrites and range checks belong to validate_input_profile.
std::expected<Profile, std::string> parse_input_profile(std::string_view text) {
  return hv::json::read_document<Profile>(text);
}

namespace {

// The path of the first float that is not finite, or empty.
std::string first_non_finite(const Profile& p) {
  // The four top-level floats are tested in this order, and the first non-finite one is the one
  // reported.
  const std::pair<std::string_view, double> top[] = {
      {"keys.key_ramp_per_s", p.keys.key_ramp_per_s},
      {"keys.throttle_rate_per_s", p.keys.throttle_rate_per_s},
      {"mouse.sensitivity", p.mouse.sensitivity},
      {"mouse.recenter_per_s", p.mouse.recenter_per_s},
  };
  for (const auto& [path, v] : top) {
    if (!std::isfinite(v)) return std::string(path);
  }
  // Each axis is tested in turn for deadzone, expo and sensitivity. A NaN expo on the second axis
  // of the first device gives "devices[0].axes[1].expo".
  for (size_t i = 0; i < p.devices.size(); ++i) {
    const auto& axes = p.devices[i].axes;
    for (size_t j = 0; j < axes.size(); ++j) {
      const std::pair<std::string_view, double> fields[] = {
          {"deadzone", axes[j].deadzone}, {"expo", axes[j].expo}, {"sensitivity", axes[j].sensitivity}};
      for (const auto& [name, v] : fields) {
        if (!std::isfinite(v)) return fmt::format("devices[{}].axes[{}].{}", i, j, name);
      }
    }
  }
  return {};
}

// The path of the first text that is not valid UTF-8, or empty. Such a text can only come from
// memory (a controller's name taken over by the menu, say); the reader never produces one.
std::string first_invalid_text(const Profile& p) {
  // Checks the key texts in key_fields order, then the two mouse buttons, then each device name.
  // The bindings hold only numbers and enums, so they need no check.
  for (const KeyField& f : key_fields()) {
    if (!hv::is_valid_utf8(p.keys.*f.member)) return std::string(f.path);
  }
  if (!hv::is_valid_utf8(p.mouse.fire_button)) return "mouse.fire_button";
  if (!hv::is_valid_utf8(p.mouse.switch_weapon_button)) return "mouse.switch_weapon_button";
  for (size_t i = 0; i < p.devices.size(); ++i) {
    if (!hv::is_valid_utf8(p.devices[i].device)) return fmt::format("devices[{}].device", i);
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> serialize_input_profile(const Profile& profile) {
  // The float check runs first, so a profile with both faults names the float.
  if (std::string bad = first_non_finite(profile); !bad.empty()) {
    return std::unexpected(fmt::format("input profile: '{}' is not a finite number and cannot be saved", bad));
  }
  if (std::string bad = first_invalid_text(profile); !bad.empty()) {
    return std::unexpected(fmt::format("input profile: '{}' is not valid UTF-8 text and cannot be saved", bad));
  }
  hv::json::Writer w(true);
  hv::json::Codec<Profile>::write(w, profile);
  // The text ends at the closing brace; save_input_profile_file adds the final line feed.
  return w.take();
}

// ---- queries ----

void lowercase_text(std::string_view text, std::string& out) {
  namespace u = hv::net::unicode;
  // Cleared first, so a reused buffer never keeps text from an earlier call.
  out.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    // ASCII takes the short path and only A to Z change: 'Q' (0x51) becomes 'q' (0x71), and every
    // other byte below 0x80 is copied.
    if (b < 0x80) {
      out += (b >= 'A' && b <= 'Z') ? static_cast<char>(b + ('a' - 'A')) : static_cast<char>(b);
      ++pos;
      continue;
    }
    const u::Utf8Char ch = u::decode_utf8(text, pos);
    // An invalid sequence is copied byte for byte, ch.size bytes of it, and the scan resumes after
    // it.
    if (!ch.valid) {
      out.append(text.substr(pos, ch.size));
    } else if (ch.value == 0x130) {
      // Capital I with dot above is the one character whose full lower-case mapping is two
      // characters long: i and a combining dot above.
      out += "i\xCC\x87";
    } else {
      // Any other character takes to_lower's single code point.
      u::append_utf8(out, u::to_lower(ch.value));
    }
    pos += ch.size;
  }
}

namespace {

// The caller passes `scratch` so that one buffer serves every entry it tests.
bool holds_stick(std::string_view device, std::string& scratch) {
  lowercase_text(device, scratch);
  // Lower-casing first means "Stick", "JOYSTICK" and "hotas stick: T.16000M" all count.
  return scratch.find("stick") != std::string::npos;
}

bool is_hat(ButtonAction a) {
  return a == ButtonAction::hat_up || a == ButtonAction::hat_down || a == ButtonAction::hat_left ||
         a == ButtonAction::hat_right;
}

}  // namespace

// Each controller's name is lower-cased once, and every profile entry is lower-cased again for
// each controller, so the work grows as controllers times entries.
void match_device_bindings(const Profile& profile, std::span<const ConnectedDevice> devices,
                           std::vector<DeviceMatch>& out) {
  // Kept between calls: the names are lower-cased afresh each time, but into the same buffers.
  thread_local std::string name;
  thread_local std::string text;
  // Clearing drops the last step's matches but keeps the capacity, which is what lets a warm
  // caller avoid allocating.
  out.clear();
  for (const ConnectedDevice& d : devices) {
    lowercase_text(d.name, name);
    const DeviceBindings* chosen = nullptr;
    size_t chosen_len = 0;
    for (const DeviceBindings& b : profile.devices) {
      lowercase_text(b.device, text);
      if (name.find(text) == std::string::npos) continue;
      // The strict > keeps the earlier of two equally long entries. Against "hotas stick:
      // t.16000m", the entries "stick" (5) and "t.16000m" (8) both match, and the second wins.
      if (chosen == nullptr || text.size() > chosen_len) {
        chosen = &b;
        chosen_len = text.size();
      }
    }
    // The pointer points into profile.devices, so the profile must not change or be destroyed
    // while `out` is in use.
    if (chosen != nullptr) out.push_back({chosen, d.state});
  }
}

// Allocates a new list on each call; a caller that runs every step uses the overload that takes a
// list.
std::vector<DeviceMatch> match_device_bindings(const Profile& profile, std::span<const ConnectedDevice> devices) {
  std::vector<DeviceMatch> out;
  match_device_bindings(profile, devices, out);
  return out;
}

// Takes hat bindings only from entries whose text holds "stick", in file order, and keeps
// duplicates.
std::vector<ButtonBinding> stick_hat_bindings(const Profile& profile) {
  std::vector<ButtonBinding> out;
  std::string scratch;
  for (const DeviceBindings& d : profile.devices) {
    if (!holds_stick(d.device, scratch)) continue;
    for (const ButtonBinding& b : d.buttons) {
      if (is_hat(b.action)) out.push_back(b);
    }
  }
  return out;
}

std::vector<std::pair<uint64_t, uint64_t>> stick_look_axis_pairs(const Profile& profile) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  std::string scratch;
  for (const DeviceBindings& d : profile.devices) {
    if (!holds_stick(d.device, scratch)) continue;
    // Only the first binding of each look control in an entry counts; later ones are ignored.
    const AxisBinding* yaw = nullptr;
    const AxisBinding* pitch = nullptr;
    for (const AxisBinding& a : d.axes) {
      if (yaw == nullptr && a.control == AxisControl::look_yaw) yaw = &a;
      if (pitch == nullptr && a.control == AxisControl::look_pitch) pitch = &a;
    }
    // An entry that binds just one of the two look controls adds nothing.
    if (yaw != nullptr && pitch != nullptr) out.emplace_back(yaw->axis, pitch->axis);
  }
  return out;
}

}  // namespace hv::client
