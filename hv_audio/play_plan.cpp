/*
 * Turns one play of a named sound into a list of timed file starts. The planner keeps three things
 * between calls: a round-robin cursor for each variants sound, the last per-shot play id for each
 * sound and emitter pair, and a play id counter that every entry raises by one. The switch on the
 * sound's kind picks the file indices and start times, and a file with no given length counts as
 * zero seconds.
 */
#include "hv_audio/play_plan.hpp"

#include <algorithm>

namespace hv::audio {
namespace {

double play_plan_length(std::span<const double> lengths, std::size_t index) {
  return index < lengths.size() ? lengths[index] : 0.0;
}

}  // namespace

std::vector<PlayPlanEntry> plan_sound_plays(PlayPlanner& planner, const SoundDef& sound, std::span<const double> lengths,
                                            const Emitter& emitter, double now) {
  // Held at 1 or more so that the modulo in the variants case never divides by zero when `lengths`
  // is empty.
  const std::uint64_t files = std::max<std::uint64_t>(lengths.size(), 1);
  std::vector<PlayPlanEntry> plan;
  const auto add = [&planner, &plan](double start, std::uint64_t file_index) -> PlayPlanEntry& {
    return plan.emplace_back(PlayPlanEntry{std::nullopt, 0, start, file_index, ++planner.play_id_counter});
  };
  switch (sound_kind(sound)) {
    case SoundKind::variants: {
      // Round robin in list order for the engine's whole life.
      auto cursor = planner.variant_cursors.find(sound.name);
      if (cursor == planner.variant_cursors.end()) cursor = planner.variant_cursors.emplace(sound.name, 0).first;
      add(now, cursor->second % files);
      cursor->second = (cursor->second + 1) % files;
      break;
    }
    case SoundKind::sequence: {
      double start = now;
      for (std::uint64_t i = 0; i < files; ++i) {
        add(start, i);
        // Each file starts after the previous one's length plus the gap. For example, lengths 0.5
        // and 0.3 s with gap_ms 200 give starts at now and now + 0.7.
        start += play_plan_length(lengths, i) + sound.sequence->gap_ms / 1000.0;
      }
      break;
    }
    case SoundKind::layer:
      for (std::uint64_t i = 0; i < files; ++i) add(now, i);
      break;
    case SoundKind::repeat: {
      const double period = play_plan_length(lengths, 0) + sound.repeat->gap_ms / 1000.0;
      for (std::uint32_t k = 0; k < sound.repeat->count; ++k) add(now + k * period, 0);
      break;
    }
    case SoundKind::per_shot: {
      PlayPlanEntry& entry = add(now, 0);
      // operator[] makes a zero entry on first use. Play ids start at 1, so zero means there is no
      // earlier play to end.
      std::uint64_t& owner = planner.per_shot_owners[{sound.name, emitter}];
      if (owner != 0) entry.previous = owner;
      entry.fade_ms = sound.per_shot->fade_ms;
      owner = entry.play_id;
      break;
    }
    case SoundKind::single:
      add(now, 0);
      break;
  }
  return plan;
}

}  // namespace hv::audio
