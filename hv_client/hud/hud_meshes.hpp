// The flat meshes the cockpit's instruments are assembled from every frame, as handles into the
// renderer's flat mesh list, in the order the cockpit set uploads them. The instrument builders
// name their meshes through this record; tests fill it with plain indices.
#pragma once

#include <cstdint>

namespace hv::client {

struct HudMeshes {
  uint64_t cube = 0;
  uint64_t hud_quad = 0;
  uint64_t hud_quad_soft = 0;
  uint64_t hud_band = 0;
  uint64_t hud_ring = 0;
  uint64_t hud_plate = 0;
  uint64_t bracket = 0;
  uint64_t crosshair = 0;
  uint64_t hud_pip = 0;
  uint64_t hud_arrow = 0;
  uint64_t hud_arc = 0;
  uint64_t hud_arc_edge = 0;
  uint64_t hud_glow = 0;
  uint64_t hud_glow_disc = 0;
  uint64_t hud_gate = 0;
  uint64_t hud_gate_dim = 0;
  uint64_t decal_quad = 0;

  bool operator==(const HudMeshes&) const = default;
};

}  // namespace hv::client
