/*
 * Builds sample kill-feed entries and maps weapon ids to the cockpit's short labels.
 * kill_feed_demo_entry back-dates an entry's time by its age, so each pushed entry enters the feed
 * part-way through its life; push_demo_kill_feed pushes five of them through killfeed_push.
 * weapon_short_label looks the id up in find_weapon_label's fixed table and otherwise falls back
 * to the id with its underscores turned into spaces.
 */
#include "hv_client/hud/kill_feed.hpp"

#include <algorithm>
#include <utility>

namespace hv::client {

KillFeedEntry kill_feed_demo_entry(std::string_view killer, bool killer_friendly, std::string_view weapon,
                                   std::string_view victim, bool victim_friendly, bool involves_local, double age_s,
                                   double now_s) {
  KillFeedEntry e;
  e.killer = std::string(killer);
  e.weapon = std::string(weapon);
  e.victim = std::string(victim);
  e.killer_friendly = killer_friendly;
  e.victim_friendly = victim_friendly;
  e.involves_us = involves_local;
  // With now_s 100 and age_s 1.5, the entry is stamped 98.5 and appears already 1.5 s old.
  e.time_s = now_s - age_s;
  return e;
}

// Ages fall from 2.0 to 0.2 s in push order, so the entries go in oldest first and keep their
// relative order.
void push_demo_kill_feed(double now_s) {
  // Made-up callsigns; the second victim comes back as the last killer.
  killfeed_push(kill_feed_demo_entry("VESKA", true, "laser_cannon", "ORLOV", false, false, 2.0, now_s), now_s);
  killfeed_push(kill_feed_demo_entry("TARN", false, "concussion_missile", "MIRELL", true, false, 1.5, now_s), now_s);
  // An empty killer marks an environment kill; the row drawer then skips the killer's name and
  // leaves only the icon beside the victim.
  killfeed_push(kill_feed_demo_entry("", false, "@env", "KOBB", false, false, 1.0, now_s), now_s);
  killfeed_push(kill_feed_demo_entry("SALIX", true, "@team", "DUNMOR", true, false, 0.5, now_s), now_s);
  killfeed_push(kill_feed_demo_entry("MIRELL", false, "@void", "PELL", true, true, 0.2, now_s), now_s);
}

std::optional<std::string_view> find_weapon_label(std::string_view weapon_id) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"laser_cannon", "CANNON"},   {"laser_burst", "BURST"},
      {"laser_piercer", "PIERCER"}, {"laser_breaker", "BREAKER"},
      {"ion_cannon", "ION"},        {"gatling", "GATLING"},
      {"turret_laser", "TURRET"},   {"concussion_missile", "CONCUSSION"},
      {"dart_missile", "DART"},     {"torpedo", "TORPEDO"},
      {"bomb", "BOMB"},             {"vapour_cloud", "VAPOUR"},
      {"autocannon", "AUTOCANNON"}, {"scatter_gun", "SCATTER"},
      {"corvette_cannon", "BROADSIDE"}, {"flak_cannon", "FLAK"},
      {"ion_pulse", "ION PULSE"},   {"cluster_bomb", "CLUSTER"},
      {"rocket", "ROCKET"},
  };
  // A linear scan with exact, case-sensitive comparison; an id not in the table yields nullopt.
  for (const auto& [id, label] : kLabels) {
    if (id == weapon_id) return label;
  }
  return std::nullopt;
}

std::string weapon_short_label(std::string_view weapon_id) {
  if (const auto label = find_weapon_label(weapon_id)) return std::string(*label);
  std::string spaced(weapon_id);
  // Only underscores change and case is kept: an id such as "ion_mine" would show as "ion mine".
  std::ranges::replace(spaced, '_', ' ');
  return spaced;
}

}  // namespace hv::client
