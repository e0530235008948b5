#include "hv_client/game/weapon_styles.hpp"

#include <utility>

namespace hv::client {
namespace {

struct NamedWeaponStyle {
  std::string_view name;
  WeaponStyle style;
};

constexpr std::array<NamedWeaponStyle, 6> kWeaponStyles{{
    {"gatling", {0.45f, 0.55f, 1.6f, 0.35f, {1.0f, 0.62f, 0.2f}, 1.3f, 0.35f}},
    {"laser_burst", {0.4f, 0.9f, 2.4f, 0.3f, {0.91f, 0.63f, 0.25f}, 1.2f, 0.5f}},
    {"ion_cannon", {0.7f, 1.7f, 1.8f, 0.7f, {0.7f, 0.33f, 1.0f}, 1.0f, 0.43f}},
    {"turret_laser", {1.0f, 1.0f, 1.0f, 1.0f, {1.0f, 0.3f, 0.2f}, 1.0f, 1.0f}},
    {"laser_breaker", {0.7f, 1.2f, 1.2f, 0.5f, {0.3f, 0.65f, 1.0f}, 1.0f, 0.5f}},
    {"laser_piercer", {1.9f, 0.35f, 0.6f, 1.4f, {1.0f, 0.95f, 0.65f}, 1.1f, 1.0f}},
}};

struct NamedOrdnanceStyle {
  std::string_view name;
  OrdnanceStyle style;
};

constexpr std::array<NamedOrdnanceStyle, 4> kOrdnanceStyles{{
    {"bomb",
     {{0.0f, 0.0f, 0.0f}, 0.0f, {0.5f, 0.52f, 0.56f}, 9.0f, 0.9f, 2.0f, 0.0f, {1.0f, 1.0f, 1.0f}, false, true}},
    {"torpedo",
     {{1.0f, 0.16f, 0.06f}, 1.4f, {0.3f, 0.25f, 0.22f}, 28.0f, 1.0f, 0.8f, 1.0f, {1.0f, 1.0f, 1.0f}, true, false}},
    {"dart_missile",
     {{0.45f, 0.82f, 1.0f}, 0.35f, {1.0f, 1.0f, 1.0f}, 45.0f, 0.16f, 2.0f, 0.3f, {1.0f, 1.0f, 1.0f}, false, false}},
    {"concussion_missile",
     {{1.0f, 0.48f, 0.18f}, 0.8f, {1.0f, 0.45f, 0.16f}, 20.0f, 0.9f, 1.4f, 1.0f, {1.0f, 1.0f, 1.0f}, false, false}},
}};

}  // namespace

WeaponStyle weapon_style_by_name(std::string_view name) {
  for (const auto& row : kWeaponStyles) {
    if (row.name == name) return row.style;
  }
  return WeaponStyle{};
}

OrdnanceStyle ordnance_style_by_name(std::string_view name) {
  for (const auto& row : kOrdnanceStyles) {
    if (row.name == name) return row.style;
  }
  return OrdnanceStyle{};
}

}  // namespace hv::client
