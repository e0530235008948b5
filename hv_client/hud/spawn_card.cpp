/*
 * Builds the spawn card's text lines from ship 0's class definition and state, and times the card
 * against ship 0's life. spawn_card_lines writes up to kSpawnCardMaxLines lines into a caller-kept
 * card through add, reusing each line's strings. spawn_card_age compares ship 0's life number and
 * alive flag with one process-wide Tracker under its mutex and restarts the age when they show a
 * new life. The pause-menu flag is a separate relaxed atomic.
 */
#include "hv_client/hud/spawn_card.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <mutex>

#include "hv_client/hud/kill_feed.hpp"
#include "hv_net/unicode_text.hpp"
#include "hv_sim/defs/parts.hpp"
#include "hv_sim/world/ship_changes.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace {

// A third value of Tracker::alive beside 0 and 1, meaning no ship has been recorded yet.
constexpr uint8_t kUnseen = 2;

struct Tracker {
  std::mutex lock;
  int32_t life = 0;
  uint8_t alive = kUnseen;
  double start_s = 0.0;
};

Tracker& tracker() {
  // One tracker per process, created on first use and shared by every caller under its lock.
  static Tracker t;
  return t;
}

std::atomic<bool> g_pause_menu_open{false};

// The next line, written over the kept one so its strings keep their storage.
template <typename... Args>
void add(SpawnCardLines& out, std::string_view key, bool selected, fmt::format_string<Args...> text, Args&&... args) {
  // Lines beyond the fixed capacity are dropped.
  if (out.count >= kSpawnCardMaxLines) return;
  SpawnCardLine& line = out.lines[out.count++];
  // assign and clear keep the strings' capacity, so a card rebuilt every frame does not
  // reallocate.
  line.key.assign(key);
  line.text.clear();
  fmt::format_to(std::back_inserter(line.text), text, std::forward<Args>(args)...);
  line.selected = selected;
}

// The part the loadout chose for `slot`, when the ship offers it and the world knows it.
const sim::LoadoutPart* chosen_part(const sim::SimWorld& world, const sim::ShipDef& def, sim::LoadoutSlot slot,
                                    uint8_t index) {
  if (world.defs.parts.empty()) return nullptr;
  // Without that slot on the ship, or with a choice index past its list, no part is named.
  const auto list = def.slots.find(std::string(sim::loadout_slot_name(slot)));
  if (list == def.slots.end() || index >= list->second.size()) return nullptr;
  const auto part = world.defs.parts.find(list->second[index]);
  return part == world.defs.parts.end() ? nullptr : &part->second;
}

// What the card calls a fitted part: its tag, or its name in capitals where it has none. Stock
// parts carry no tag (an empty tag keeps a part out of a ship's tag list), and a line reading only
// "SHD" would say nothing.
std::string part_label(const sim::LoadoutPart& part) {
  return part.tag.empty() ? net::unicode::to_upper_text(part.name) : part.tag;
}

}  // namespace

SpawnCardLines spawn_card_lines(const sim::SimWorld& world) {
  SpawnCardLines out;
  spawn_card_lines(world, out);
  return out;
}

void spawn_card_lines(const sim::SimWorld& world, SpawnCardLines& out) {
  out.count = 0;
  if (world.ships.empty()) return;
  const sim::ShipState& own = world.ships[0];
  const auto it = world.defs.ships.find(own.class_name);
  if (it == world.defs.ships.end()) return;
  const sim::ShipDef& def = it->second;
  // Alternate fire is marked only on ships with at least two hardpoints.
  const bool alternate = own.alternate_fire && def.hardpoints.size() >= 2;
  for (std::size_t i = 0; i < def.hardpoints.size(); ++i) {
    const std::string& weapon = def.hardpoints[i].weapon;
    bool seen = false;
    // A weapon already carried by an earlier hardpoint is skipped, so each distinct gun gets one
    // line, in the order it first appears. Gun lines are selected while missile mode is off.
    for (std::size_t j = 0; j < i && !seen; ++j) seen = def.hardpoints[j].weapon == weapon;
    if (seen) continue;
    add(out, weapon, !own.missile_mode, "{}{}", weapon_short_label(weapon), alternate ? " ALT" : "");
  }
  if (def.missiles) {
    add(out, def.missiles->weapon, own.missile_mode, "{} X{}", weapon_short_label(def.missiles->weapon),
        own.missiles_left);
  }
  if (def.chaff) add(out, "chaff", false, "CHAFF X{}", own.chaff_left);
  // The shield and engine choice is decoded from the variant code of the ship's class name.
  const sim::LoadoutChoice choice = sim::loadout_choice_from_code(sim::split_ship_variant(own.class_name).code);
  if (const sim::LoadoutPart* p = chosen_part(world, def, sim::LoadoutSlot::shield, choice.shield)) {
    add(out, "@shield", false, "SHD {}", part_label(*p));
  }
  if (const sim::LoadoutPart* p = chosen_part(world, def, sim::LoadoutSlot::engine, choice.engine)) {
    add(out, "@engine", false, "ENG {}", part_label(*p));
  }
}

double spawn_card_age(const sim::SimWorld& world) {
  if (world.ships.empty()) return kSpawnCardLifeS;
  const int32_t life = sim::sat_cast<int32_t>(static_cast<double>(world.ships[0].lives_used));
  const bool alive = world.ships[0].alive;
  const double clock = world.time_s;
  Tracker& t = tracker();
  std::scoped_lock guard(t.lock);
  // The same life continues only if a ship has been seen, the life number is unchanged, and the
  // ship was alive before or is still dead. A ship recorded dead that is now alive with the same
  // life number restarts the card.
  const bool same_life = t.alive != kUnseen && t.life == life && (t.alive == 1 || !alive);
  // A clock earlier than the recorded start also restarts the card at 0.
  if (same_life && t.start_s <= clock) {
    // Records the current alive flag, so a death keeps the card's age, and a later return to life
    // starts a new card.
    t.alive = alive ? 1 : 0;
    return clock - t.start_s;
  }
  t.life = life;
  t.alive = alive ? 1 : 0;
  t.start_s = clock;
  return 0.0;
}

void reset_spawn_card_tracker() {
  Tracker& t = tracker();
  std::scoped_lock guard(t.lock);
  // Only marks the tracker unseen; the next spawn_card_age call restarts at 0.
  t.alive = kUnseen;
}

void set_hud_pause_menu_open(bool open) { g_pause_menu_open.store(open, std::memory_order_relaxed); }
bool hud_pause_menu_open() { return g_pause_menu_open.load(std::memory_order_relaxed); }

}  // namespace hv::client
