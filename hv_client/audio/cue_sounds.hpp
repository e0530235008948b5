// What each sound cue plays: its sound name, whether it is placed at a ship, and which ship. The
// demo recorder names the sounds of a recording with the same mapping.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "hv_client/session/sound_cue.hpp"

namespace hv::client {

// Cue kinds run 0..38; anything above names no sound.
inline constexpr std::uint8_t kSoundCueKindCount = 39;
// No more cues than this play in one frame.
inline constexpr std::size_t kMaxCuesPerFrame = 64;

struct CueSound {
  std::string_view name;  // empty for an unknown kind
  std::uint64_t ship = 0;
  std::array<float, 3> offset{};
};

// True for the kinds heard at a ship rather than flat.
bool cue_is_positional(std::uint8_t kind);

// The cue's sound, by its kind and flag; the flat kinds give ship 0 and no offset, a hit its own
// offset from the ship's centre.
CueSound sound_cue_name(const SoundCue& cue);

// Splits `cues` into laser fire (kind 0) and the rest, each in its own order. `lasers` and `others`
// are emptied first.
void partition_sound_events(std::span<const SoundCue> cues, std::vector<SoundCue>& lasers,
                            std::vector<SoundCue>& others);

// The frame's cues as they play: all of them in order while they fit the limit; past it the others
// first, then laser fire, the lasers filling only what the others leave. `out` is emptied first; `lasers` is scratch.
void order_frame_cues(std::span<const SoundCue> cues, std::vector<SoundCue>& lasers, std::vector<SoundCue>& out);

}  // namespace hv::client
