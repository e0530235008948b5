#include "hv_client/audio/warning_tones.hpp"

#include <cmath>

namespace hv::client {

void schedule_warning_tones(WarningToneState& state, double dt, double lock_fraction, bool own_locked,
                            bool capital_part_targets, std::vector<SoundCue>& out) {
  if (!(std::isfinite(dt) && dt > 0.0)) dt = 0.0;
  if (lock_fraction >= 1.0) {
    state.locked_tone_s -= dt;
    // A lock that jumps straight to full is announced at once, whatever the timer says.
    if (state.locked_tone_s <= 0.0 || !state.locked) {
      out.push_back({cue::missile_locked, false, 0, {}});
      state.locked_tone_s = kLockedToneEveryS;
    }
    state.locked = true;
  } else if (lock_fraction > 0.0) {
    state.locked = false;
    state.lock_tone_s -= dt;
    if (state.lock_tone_s <= 0.0) {
      out.push_back({cue::missile_lock_tone, false, 0, {}});
      state.lock_tone_s = kLockToneEveryS;
    }
  } else {
    // No lock, or a fraction that is not a number: the next lock's first tone comes at once.
    state.locked = false;
    state.lock_tone_s = 0.0;
  }
  if (own_locked || capital_part_targets) {
    state.warning_s -= dt;
    if (state.warning_s <= 0.0) {
      out.push_back({cue::missile_warning, false, 0, {}});
      state.warning_s = capital_part_targets ? kCapitalWarningEveryS : kWarningEveryS;
    }
  } else {
    state.warning_s = 0.0;
  }
}

}  // namespace hv::client
