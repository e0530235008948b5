// A fighter's rig file: where each movable part turns, about which axis, how far and how fast, and
// what drives it. The model table reads it to split a ship's levels into rig parts; the match view
// animates the parts from it (game/ship_rig.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::json {
class Value;
}

namespace hv::client {

enum class RigDriver : std::uint8_t {
  pitch_roll,   // elevon: roll and pitch together
  roll_flap,    // aileron
  yaw,          // rudder
  drift,        // yaw, fully in drift, else 0.4 of it
  brake,
  wing_fold,
  canopy,
  missile_bay,
  chaff,
  gear,
};

struct RigPart {
  std::string name;
  std::optional<std::size_t> parent;  // always below the part's own index
  std::array<float, 3> pivot{};
  std::array<float, 3> axis{};  // unit length, or all zero
  float deg = 0.0f;             // the turn at value 1
  float rate_deg_s = 60.0f;     // finite and above 0
  RigDriver driver = RigDriver::pitch_roll;
  bool surface = false;  // a control surface deflects both ways
  bool eased = true;
  bool left = false;  // its roll-driven targets turn the other way

  bool operator==(const RigPart&) const = default;
};

// Parents always before their children; may be empty.
struct ShipRig {
  std::vector<RigPart> parts;

  bool operator==(const ShipRig&) const = default;
};

// A rig file's text as a rig, or the message of its first problem.
std::expected<ShipRig, std::string> read_rig(std::string_view text);
// An array of exactly three numbers (`value` null when the key is missing), as f32.
std::expected<std::array<float, 3>, std::string> read_rig_vec3(const json::Value* value, std::string_view label);

}  // namespace hv::client
