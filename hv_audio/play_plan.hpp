// How a named sound becomes timed starts of its files: one of its variants in turn, a sequence, a
// layer, a repeat, a per-shot start that ends the emitter's previous one, or its single file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "hv_audio/sound_bank.hpp"

namespace hv::audio {

// What plays a sound, for per-shot replacement; plays without one share the key of no emitter.
using Emitter = std::optional<std::uint64_t>;

struct PlayPlanEntry {
  std::optional<std::uint64_t> previous;  // the per-shot play of the same sound and emitter to end first
  std::uint32_t fade_ms = 0;              // the fade of that ending
  double start = 0.0;                     // engine seconds
  std::uint64_t file_index = 0;           // into the sound's loaded files
  std::uint64_t play_id = 0;
};

// The planner's memory, kept for the engine's whole life.
struct PlayPlanner {
  std::map<std::string, std::uint64_t, std::less<>> variant_cursors;
  std::map<std::pair<std::string, Emitter>, std::uint64_t> per_shot_owners;
  std::uint64_t play_id_counter = 0;  // the last play id handed out; ids start at 1
};

// The entries of one play of `sound` at engine time `now`, in order; `lengths` are the seconds of
// its loaded files (a missing one counts 0).
std::vector<PlayPlanEntry> plan_sound_plays(PlayPlanner& planner, const SoundDef& sound, std::span<const double> lengths,
                                            const Emitter& emitter, double now);

}  // namespace hv::audio
