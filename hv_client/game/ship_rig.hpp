// The fighter's movable parts: control surfaces, folding outer wings, cannon pylons, skids behind
// their doors, canopy, missile bay, chaff launchers. A rig file says where each part turns, about
// which axis, how far and how fast, and what drives it; every frame a flying fighter's part values
// move towards targets taken from its flight, with a few fixed sequences between parts (doors open
// before the skids move, pylons come in before the wings unfold). The nearest fighters are drawn
// as a body plus one model per part, placed by the part matrices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/mesh/rig.hpp"
#include "hv_client/render/frame.hpp"

namespace hv::client {

// One fighter's animation inputs of one frame.
struct ShipAnimInput {
  float pitch = 0.0f;  // fractions of the ship's maximum rates, -1..1
  float roll = 0.0f;
  float yaw = 0.0f;
  float brake = 0.0f;  // 0..1 each
  float canopy = 0.0f;
  float wing_fold = 0.0f;
  float gear = 0.0f;
  float missile_bay = 0.0f;
  float chaff = 0.0f;
  bool drift = false;

  bool operator==(const ShipAnimInput&) const = default;
};

// The last byte of an animation pose: 0 or 1 the drift flag of a staged pose; 2 take every
// fighter's inputs from its live flight instead.
inline constexpr std::uint8_t kAnimPoseLive = 2;

// The match view's stored animation pose.
struct FighterAnimInputs {
  ShipAnimInput parts;  // its `drift` follows `source`
  std::uint8_t source = kAnimPoseLive;

  bool operator==(const FighterAnimInputs&) const = default;
};

// Moves one ship's part values (one per rig part) towards their targets, each at most its rate;
// dt counts up to 0.25 s. Never allocates.
void update_ship_anim_drivers(std::span<float> values, const ShipRig& rig, const ShipAnimInput& input, float dt);

// Per part, the matrix that moves its meshes (modelled at rest in the ship's space) to their
// animated place in that space. `out` is refilled; `values` holds one entry per part.
void rig_part_matrices(std::span<const float> values, const ShipRig& rig, std::vector<Mat4f>& out);
std::vector<Mat4f> rig_part_matrices(std::span<const float> values, const ShipRig& rig);

}  // namespace hv::client
