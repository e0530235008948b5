// Beside the kill feed: the sample entries a "--kill-feed-demo" start puts into it, so that the
// panel can be looked at without a match, and the short labels the cockpit shows for weapon ids.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hv_client/session/hud_records.hpp"

namespace hv::client {

// An entry made `age_s` before `now_s`, so that it enters the feed part-way through its life.
KillFeedEntry kill_feed_demo_entry(std::string_view killer, bool killer_friendly, std::string_view weapon,
                                   std::string_view victim, bool victim_friendly, bool involves_local, double age_s,
                                   double now_s = hud_clock_s());

// Pushes five sample entries, one for each way a kill is worded (a weapon, a missile, the
// environment, a team-mate, no weapon named), the oldest first.
void push_demo_kill_feed(double now_s = hud_clock_s());

// The cockpit's label of a weapon id ("laser_cannon" is "CANNON"); an id without a label of its
// own is shown with spaces for its underscores, as written.
std::string weapon_short_label(std::string_view weapon_id);
// The table's own label for `weapon_id`, none when the id would be shown as written.
std::optional<std::string_view> find_weapon_label(std::string_view weapon_id);

}  // namespace hv::client
