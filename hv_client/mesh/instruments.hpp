// Where a cockpit's instruments sit: two dials, the scope, a panel of bars with seven named slots,
// the throttle lever, the weapon lamp, the score lamps and a box the HUD symbols keep clear of. All
// in metres of the cockpit frame, the pilot's eye at the origin. The same block is read from a
// cockpit mesh definition and from the header of a cockpit's ship pack.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hv_client/mesh/readers.hpp"
#include "hv_json/value.hpp"

namespace hv::client {

// A panel's frame as 16 floats, column-major; column 3 holds the translation. Named apart from
// the renderer's Mat4f (four column vectors), so both headers can be used together.
using PanelMatrix = std::array<float, 16>;
using XzPair = std::array<float, 2>;

struct HudClearBox {
  Vec3f min{};
  Vec3f max{};
  bool operator==(const HudClearBox&) const = default;
};

struct CockpitInstruments {
  // Dials.
  float dial_radius = 0.0f;
  Vec3f speed_dial{};
  Vec3f throttle_dial{};
  std::optional<Vec3f> dials_normal;
  bool baked_face = false;
  // Scope.
  Vec3f scope_centre{};
  float scope_radius = 0.0f;
  std::optional<PanelMatrix> scope_frame;
  // Bars.
  float bar_length = 0.0f;
  float track_y = 0.0f;
  float fill_y = 0.0f;
  float thickness = 0.045f;
  float shield_well = 0.045f;
  XzPair shield{};
  XzPair hull{};
  std::optional<XzPair> guns;
  XzPair boost{};
  std::optional<XzPair> energy;
  std::optional<XzPair> power;
  std::optional<XzPair> target;
  std::optional<PanelMatrix> bars_plane;
  std::map<std::string, PanelMatrix, std::less<>> bar_planes;
  std::map<std::string, float, std::less<>> bar_lengths;
  float target_scale = 1.0f;
  float power_scale = 1.0f;
  uint8_t target_rows = 4;
  std::optional<XzPair> target_pips;
  std::optional<XzPair> target_chips;
  // Lamps.
  Vec3f throttle_lever{};
  Vec3f weapon_lamp{};
  Vec3f score_lamps{};
  std::optional<HudClearBox> hud_clear;

  bool operator==(const CockpitInstruments&) const = default;
};

// Reads the `instruments` value of a cockpit; places in messages start at "instruments".
MeshResult<CockpitInstruments> parse_instruments(const MeshReadContext& ctx, const json::Value& value);
// The same under `name` with an empty palette: the block of a cockpit pack's header.
MeshResult<CockpitInstruments> read_cockpit_instruments(std::string_view name, const json::Value& value);

}  // namespace hv::client
