// How shots look: the weapon style of a gun bolt and the ordnance style of a missile, torpedo or
// bomb, both fixed tables keyed by the weapon's exact name. The frame's blast lights, the hit flash
// and the flat-shaded bolts and ordnance all read them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace hv::client {

struct WeaponStyle {
  float length = 1.0f;          // glow and core half lengths, tip lead
  float glow_width = 1.0f;      // glow half width factor
  float core_width = 1.0f;      // core and tip half width factor
  float streak = 1.0f;          // streak offset and half length
  std::array<float, 3> colour{0.45f, 0.85f, 0.57f};
  float gain = 1.0f;
  float glow_intensity = 1.0f;

  bool operator==(const WeaponStyle&) const = default;
};

struct OrdnanceStyle {
  std::array<float, 3> exhaust_colour{1.0f, 0.55f, 0.22f};
  float exhaust_size = 0.55f;  // no exhaust when not above 0
  std::array<float, 3> trail_colour{0.5f, 0.275f, 0.11f};
  float trail_length = 5.0f;
  float trail_width = 0.35f;
  float trail_intensity = 0.9f;
  float smoke = 0.0f;          // no smoke when not above 0
  std::array<float, 3> flat_scale{0.22f, 0.22f, 1.6f};  // the flat-shaded stand-in's size
  bool twin_exhaust = false;
  bool beacon = false;

  bool operator==(const OrdnanceStyle&) const = default;
};

// Exact, case-sensitive names; any other name has the default style.
WeaponStyle weapon_style_by_name(std::string_view name);
OrdnanceStyle ordnance_style_by_name(std::string_view name);
// The table's own row for `name`, none when the name would fall back to the default style.
std::optional<WeaponStyle> find_weapon_style(std::string_view name);
std::optional<OrdnanceStyle> find_ordnance_style(std::string_view name);

}  // namespace hv::client
