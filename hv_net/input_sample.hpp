// One numbered sample of the pilot's input, as the client records it every frame, replays it in its
// own-ship prediction and sends it to the match server in `Inputs`.
#pragma once

#include <cstdint>

namespace hv::net {

struct InputSample {
  std::uint32_t seq = 0;  // one more than the previous sample's, wrapping at 2^32
  double pitch = 0.0;     // the control axes, -1..1
  double yaw = 0.0;
  double roll = 0.0;
  double throttle = 0.0;  // 0..1
  bool boost = false;
  bool drift = false;
  bool fire = false;
  // Weapons level in bits 0-2, shields level in bits 3-5, shield focus in bits 6-7. Any byte may
  // arrive; the receiver judges the levels.
  std::uint8_t power = 0;
  bool missile_mode = false;
  bool chaff = false;
  bool alternate_fire = false;
  std::uint8_t target = 255;  // the pilot's chosen target, 255 when none

  bool operator==(const InputSample&) const = default;
};

}  // namespace hv::net
