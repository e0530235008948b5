// The repeating cockpit tones of a lock: the rising lock tone while an own missile locks on, the
// locked tone once it holds, and the warning while someone holds a lock on the own ship or a
// capital ship's ordnance homes on it. The match update steps it; the audio director plays the cues
// in its next frame. Kept apart from the director so that the match view needs only this record.
#pragma once

#include <vector>

#include "hv_client/session/sound_cue.hpp"

namespace hv::client {

// The lock tone repeats this often while the lock builds; the locked tone while it holds.
inline constexpr double kLockToneEveryS = 0.22;
inline constexpr double kLockedToneEveryS = 1.2;
// The warning hurries when a capital ship's ordnance is coming, rather than a fighter's lock.
inline constexpr double kWarningEveryS = 0.9;
inline constexpr double kCapitalWarningEveryS = 0.35;

// One match's tone timers: seconds until each tone may sound again.
struct WarningToneState {
  double lock_tone_s = 0.0;
  double locked_tone_s = 0.0;
  double warning_s = 0.0;
  bool locked = false;

  bool operator==(const WarningToneState&) const = default;
};

// Appends this step's tone cues (kinds 16, 17, 18) to `out`. `lock_fraction` is the own missile's
// lock progress 0..1; the caller passes 0, false and false while the own ship is dead. A step
// length that is not a finite number above 0 counts as 0.
void schedule_warning_tones(WarningToneState& state, double dt, double lock_fraction, bool own_locked,
                            bool capital_part_targets, std::vector<SoundCue>& out);

}  // namespace hv::client
