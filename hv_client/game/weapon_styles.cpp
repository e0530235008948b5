#include "hv_client/game/weapon_styles.hpp"

#include <optional>
#include <utility>

namespace hv::client {
namespace {

struct NamedWeaponStyle {
  std::string_view name;
  WeaponStyle style;
};

constexpr std::array<NamedWeaponStyle, 12> kWeaponStyles{{
    {"gatling", {0.45f, 0.55f, 1.6f, 0.35f, {1.0f, 0.62f, 0.2f}, 1.3f, 0.35f}},
    {"laser_burst", {0.4f, 0.9f, 2.4f, 0.3f, {0.91f, 0.63f, 0.25f}, 1.2f, 0.5f}},
    {"ion_cannon", {0.7f, 1.7f, 1.8f, 0.7f, {0.7f, 0.33f, 1.0f}, 1.0f, 0.43f}},
    {"turret_laser", {1.0f, 1.0f, 1.0f, 1.0f, {1.0f, 0.3f, 0.2f}, 1.0f, 1.0f}},
    {"laser_breaker", {0.7f, 1.2f, 1.2f, 0.5f, {0.3f, 0.65f, 1.0f}, 1.0f, 0.5f}},
    {"laser_piercer", {1.9f, 0.35f, 0.6f, 1.4f, {1.0f, 0.95f, 0.65f}, 1.1f, 1.0f}},
    // The laser cannon's green is the look every unnamed bolt borrows; the row names it as the
    // cannon's own.
    {"laser_cannon", {1.0f, 1.0f, 1.0f, 1.0f, {0.45f, 0.85f, 0.57f}, 1.0f, 1.0f}},
    // Kinetic tracers: pale yellow, shorter and thinner than a laser.
    {"autocannon", {0.55f, 0.6f, 1.3f, 0.5f, {1.0f, 0.86f, 0.45f}, 1.2f, 0.4f}},
    // Short red pellets that come five at a time.
    {"scatter_gun", {0.3f, 0.7f, 1.4f, 0.2f, {1.0f, 0.45f, 0.3f}, 1.2f, 0.45f}},
    // A heavy shell: long, wide and amber.
    {"corvette_cannon", {0.9f, 1.4f, 1.6f, 0.8f, {1.0f, 0.74f, 0.4f}, 1.1f, 0.6f}},
    // A capital's ion shot: a slow, swollen violet ball, wider than a fighter's ion bolt.
    {"ion_pulse", {0.6f, 2.4f, 2.2f, 0.5f, {0.55f, 0.4f, 1.0f}, 1.0f, 0.7f}},
    // A smoke canister tumbling out: dim, grey and short.
    {"vapour_cloud", {0.35f, 1.2f, 1.0f, 0.6f, {0.78f, 0.8f, 0.74f}, 0.8f, 0.3f}},
}};

struct NamedOrdnanceStyle {
  std::string_view name;
  OrdnanceStyle style;
};

constexpr std::array<NamedOrdnanceStyle, 7> kOrdnanceStyles{{
    {"bomb",
     {{0.0f, 0.0f, 0.0f}, 0.0f, {0.5f, 0.52f, 0.56f}, 9.0f, 0.9f, 2.0f, 0.0f, {1.0f, 1.0f, 1.0f}, false, true}},
    {"torpedo",
     {{1.0f, 0.16f, 0.06f}, 1.4f, {0.3f, 0.25f, 0.22f}, 28.0f, 1.0f, 0.8f, 1.0f, {1.0f, 1.0f, 1.0f}, true, false}},
    {"dart_missile",
     {{0.45f, 0.82f, 1.0f}, 0.35f, {1.0f, 1.0f, 1.0f}, 45.0f, 0.16f, 2.0f, 0.3f, {1.0f, 1.0f, 1.0f}, false, false}},
    {"concussion_missile",
     {{1.0f, 0.48f, 0.18f}, 0.8f, {1.0f, 0.45f, 0.16f}, 20.0f, 0.9f, 1.4f, 1.0f, {1.0f, 1.0f, 1.0f}, false, false}},
    // A bomb's blinking beacon over a short dust-brown wake; a squat stand-in.
    {"cluster_bomb",
     {{0.0f, 0.0f, 0.0f}, 0.0f, {0.56f, 0.5f, 0.4f}, 7.0f, 0.7f, 1.6f, 0.0f, {0.5f, 0.5f, 0.8f}, false, true}},
    // An unguided rocket: a yellow flame and a thin smoky trail.
    {"rocket",
     {{1.0f, 0.7f, 0.3f}, 0.45f, {0.62f, 0.5f, 0.4f}, 14.0f, 0.3f, 1.0f, 0.6f, {0.18f, 0.18f, 1.2f}, false, false}},
    // A flak shell: a hot tracer glow and a short orange streak, no smoke.
    {"flak_cannon",
     {{1.0f, 0.85f, 0.5f}, 0.3f, {1.0f, 0.6f, 0.25f}, 6.0f, 0.22f, 1.6f, 0.0f, {0.2f, 0.2f, 0.6f}, false, false}},
}};

}  // namespace

std::optional<WeaponStyle> find_weapon_style(std::string_view name) {
  for (const auto& row : kWeaponStyles) {
    if (row.name == name) return row.style;
  }
  return std::nullopt;
}

std::optional<OrdnanceStyle> find_ordnance_style(std::string_view name) {
  for (const auto& row : kOrdnanceStyles) {
    if (row.name == name) return row.style;
  }
  return std::nullopt;
}

WeaponStyle weapon_style_by_name(std::string_view name) { return find_weapon_style(name).value_or(WeaponStyle{}); }

OrdnanceStyle ordnance_style_by_name(std::string_view name) {
  return find_ordnance_style(name).value_or(OrdnanceStyle{});
}

}  // namespace hv::client
