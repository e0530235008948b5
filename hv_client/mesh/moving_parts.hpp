// The pieces of a cockpit that turn with the pilot's controls (a stick, a throttle lever): each a
// named box around a pivot with up to four turns, each turn bound to one control input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hv_client/mesh/readers.hpp"
#include "hv_json/value.hpp"

namespace hv::client {

// Which control turns a piece; stored as one byte.
enum class MotionInput : uint8_t { pitch = 0, roll = 1, yaw = 2, throttle = 3 };

struct MovingPartMotion {
  Vec3f axis{};          // unit
  float angle = 0.0f;    // radians, at full deflection of the input; within 90 degrees either way
  MotionInput input = MotionInput::pitch;

  bool operator==(const MovingPartMotion&) const = default;
};

struct MovingPart {
  std::string name;
  Vec3f pivot{};
  Vec3f box_min{};
  Vec3f box_max{};
  std::vector<MovingPartMotion> motions;  // 0 to 4, in document order

  bool operator==(const MovingPart&) const = default;
};

inline constexpr size_t kMaxMovingParts = 8;
inline constexpr size_t kMaxPartMotions = 4;

// Reads the `moving_parts` value of a cockpit: 0 to 8 parts in document order. Keys other than
// those read are passed over, in a part and in a motion.
MeshResult<std::vector<MovingPart>> parse_moving_parts(const MeshReadContext& ctx, const json::Value& value);

}  // namespace hv::client
