/*
 * Maps each sound cue to the sound it plays through a fixed table indexed by cue kind, and caps
 * how many cues play in one frame. `sound_cue_name` reads the kind's row and picks the flag's
 * variant (laser fire instead picks by shooter), then carries the ship and, for hits, the offset
 * only for positional rows. `order_frame_cues` keeps every cue when they fit under
 * `kMaxCuesPerFrame`; past it, `partition_sound_events` splits off laser fire so the other cues
 * take the slots first.
 */
#include "hv_client/audio/cue_sounds.hpp"

#include <algorithm>

namespace hv::client {
namespace {

// By kind: the sound with the flag clear, the sound with it set (the same when the flag picks
// nothing), and whether it plays at a ship.
struct CueKindRow {
  std::string_view clear;
  std::string_view set;
  bool positional;
};

// Rows are indexed by cue kind, so their order must match the kind numbers; an extra row fails to
// compile, while a missing row is left with empty names and not positional.
constexpr std::array<CueKindRow, kSoundCueKindCount> kCueKinds{{
    {"laser_fire_own", "laser_fire_own", true},  // 0: the enemy's sound is chosen by the shooter
    {"hull_hit", "shield_hit", true},
    {"countdown_tick", "countdown_tick", false},
    {"match_start", "match_start", false},
    {"ui_click", "ui_click", false},
    {"edge_warning", "edge_warning", false},
    {"edge_tick", "edge_tick", false},
    {"radar_contact", "radar_contact", false},
    {"target_lock", "target_lock", false},
    {"result_lose", "result_win", false},
    {"shield_break", "shield_break", true},  // 10
    {"explosion_craft", "explosion_craft", true},
    {"fleet_phase_defend", "fleet_phase_attack", false},
    {"capital_lost_enemy", "capital_lost_ours", false},
    {"missile_launch", "missile_launch", true},
    {"missile_hit", "missile_hit", true},
    {"missile_lock_tone", "missile_lock_tone", false},
    {"missile_locked", "missile_locked", false},
    {"missile_warning", "missile_warning", false},
    {"weapon_dry", "weapon_dry", false},
    {"chaff_burst", "chaff_burst", true},  // 20
    {"turret_fire", "turret_fire", true},
    {"lance_charge", "lance_charge", true},
    {"lance_warning", "lance_warning", false},
    {"lance_fire", "lance_fire", true},
    {"subsystem_hit", "subsystem_hit", true},
    {"subsystem_destroyed", "subsystem_destroyed", true},
    {"shield_facing_hit", "shield_facing_hit", true},
    {"capital_vent", "capital_vent", true},
    {"eject_canopy", "eject_canopy", true},
    {"eject_seat", "eject_seat", true},  // 30
    {"eject_tumble", "eject_tumble", false},
    {"eject_pickup", "eject_pickup", false},
    {"ion_charge", "ion_charge", true},
    {"ion_fire", "ion_fire", true},
    {"lcd_lock", "lcd_lock", false},
    {"lcd_nosignal", "lcd_nosignal", false},
    {"gatling_overheat", "gatling_overheat", false},
    {"gatling_ready", "gatling_ready", false},
}};

}  // namespace

// The bound check comes first, so a kind past the table reads false instead of indexing out of
// range.
bool cue_is_positional(std::uint8_t kind) { return kind < kSoundCueKindCount && kCueKinds[kind].positional; }

CueSound sound_cue_name(const SoundCue& cue) {
  // An unknown kind gives an empty name, ship 0 and a zero offset.
  if (cue.kind >= kSoundCueKindCount) return {};
  const CueKindRow& row = kCueKinds[cue.kind];
  CueSound out;
  // Laser fire ignores its row's flag: value 0 gives "laser_fire_own", any other value, such as 3,
  // gives "laser_fire_enemy".
  if (cue.kind == cue::laser_fire) {
    // Laser fire's ship is the shooter; anyone but the own ship sounds as the enemy.
    out.name = cue.value == 0 ? "laser_fire_own" : "laser_fire_enemy";
  } else {
    out.name = cue.flag ? row.set : row.clear;
  }
  // Flat kinds return with ship 0 and a zero offset even when the cue carries a value.
  if (!row.positional) return out;
  out.ship = cue.value;
  // Only hits carry an offset; every other positional kind plays at the ship with a zero offset.
  if (cue.kind == cue::hit) out.offset = cue.offset;
  return out;
}

void partition_sound_events(std::span<const SoundCue> cues, std::vector<SoundCue>& lasers,
                            std::vector<SoundCue>& others) {
  lasers.clear();
  others.clear();
  // Each cue goes to exactly one list, and each list keeps the cues' relative order.
  for (const SoundCue& c : cues) (c.kind == cue::laser_fire ? lasers : others).push_back(c);
}

void order_frame_cues(std::span<const SoundCue> cues, std::vector<SoundCue>& lasers, std::vector<SoundCue>& out) {
  if (cues.size() <= kMaxCuesPerFrame) {
    out.assign(cues.begin(), cues.end());
    return;
  }
  partition_sound_events(cues, lasers, out);
  // If the other cues alone pass the cap, the later ones drop and no laser plays: 70 others and 10
  // lasers leave the first 64 others and room 0.
  if (out.size() > kMaxCuesPerFrame) out.resize(kMaxCuesPerFrame);
  const std::size_t room = kMaxCuesPerFrame - out.size();
  // With 50 others and 30 lasers (80 over the cap of 64), room is 14 and the first 14 lasers are
  // appended.
  out.insert(out.end(), lasers.begin(), lasers.begin() + static_cast<std::ptrdiff_t>(std::min(room, lasers.size())));
}

}  // namespace hv::client
