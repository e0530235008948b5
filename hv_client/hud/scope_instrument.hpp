// The round scope instrument's contact memory: where each ship was last shown, so a hostile that
// slips out of sight fades out and leaves a ring of dots for a few seconds. Kept per thread; a
// pause of more than a second of world clock, or a clock running backwards, empties it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace hv::client {

struct ScopeContactSlot {
  uint64_t seen = 0;  // 0 or 1
  std::array<float, 2> offset{};  // on the face, metres
  float vertical = 0.0f;          // above (+) or below the face, metres
  double seen_at_s = 0.0;         // world clock
};

struct ScopeContactMemory {
  std::vector<ScopeContactSlot> slots;  // by ship index
  double updated_at_s = 0.0;
};

// This thread's memory.
ScopeContactMemory& scope_contact_memory();

// A lost hostile shows as a fading pip this long, then as a ring of dots until kScopeLostS.
inline constexpr double kScopeFadeS = 0.4;
inline constexpr double kScopeLostS = 3.4;
// Contacts this far out or more sit on the rim.
inline constexpr double kScopeRangeM = 1000.0;

}  // namespace hv::client
