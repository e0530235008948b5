// The HUD's process-wide state back as a fresh client starts with it: the options, the kill feed,
// the pilot names, the pause state and the spawn card's tracker. Tests that draw the HUD into a
// golden picture start from it, so what earlier tests left behind does not show.
#pragma once

#include "hv_client/hud/spawn_card.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/session/hud_records.hpp"

namespace hv::client::test {

inline void reset_hud_process_state() {
  set_hud_scale(1.0f);
  set_name_labels(true);
  set_reduce_motion(false);
  set_announcer_text(true);
  set_subtitle_size(1.0f);
  clear_announcer_subtitle();
  clear_kill_feed();
  set_hud_pilot_names({});
  set_hud_pause_menu_open(false);
  reset_spawn_card_tracker();
}

}  // namespace hv::client::test
