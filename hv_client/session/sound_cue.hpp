// The sound events the match view queues for the audio director, on their own so that holders of a
// cue list need not see the whole match session.
#pragma once

#include <cstdint>

namespace hv::client {

// One sound event: the kind, a flag, and a local ship index or a number of seconds.
struct SoundCue {
  std::uint8_t kind = 0;
  bool flag = false;
  std::uint64_t value = 0;

  bool operator==(const SoundCue&) const = default;
};

}  // namespace hv::client
