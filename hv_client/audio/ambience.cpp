/*
 * Advances the flight sounds that need no engine: bed crossfades, cockpit and space levels, hull
 * creaks and thuds, the battle's booms and chatter, and radar contacts. `atmosphere_update` runs
 * once a frame. It moves the levels linearly by `dt / kBedFadeS`, reads and clears `own_hit`,
 * picks at most one hull sound, then passes the nearby count to `battle_atmosphere_step` (0
 * outside flight). Every one-shot alternates between its a and b variant by the parity of its own
 * counter. `update_radar_contacts` keeps one slot per ship index; the slot list grows but never
 * shrinks.
 */
#include "hv_client/audio/ambience.hpp"

#include <algorithm>
#include <cmath>

namespace hv::client {
namespace {

// Steps by at most `step` and never overshoots: level 0.9, target 1, step 0.2 gives 1.
float move_toward(float level, float target, float step) {
  if (level < target) return std::min(target, level + step);
  return std::max(target, level - step);
}

// A value in [0, 1) from the top 24 bits of the next xorshift64 state.
float battle_random(std::uint64_t& x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  // The top 24 bits fit a float's mantissa exactly, so the largest result is 1 - 2^-24 and
  // rounding never reaches 1.
  return static_cast<float>(x >> 40) * 0x1p-24f;
}

// b runs 0..5. At b 0 the gap is 12.75..15 s; at b 5 it is 3.75..6 s before the floor, so the
// busiest battle booms every 6 s.
float boom_interval(BattleScheduler& battle, float b) {
  return std::max(6.0f, 15.0f - 9.0f * b / 5.0f - 2.25f * battle_random(battle.random));
}

// At b 0 the gap is 21.25..25 s; at b 5 the floor of 10 s always wins.
float chatter_interval(BattleScheduler& battle, float b) {
  return std::max(10.0f, 25.0f - 15.0f * b / 5.0f - 3.75f * battle_random(battle.random));
}

// Resetting `thud_s` makes the next thud wait `kThudEveryS` however often hits arrive.
void hull_thud(AmbienceState& state, OneShots& out) {
  out.add(state.thuds++ % 2 == 0 ? "hull_thud_a" : "hull_thud_b");
  state.thud_s = 0.0f;
}

}  // namespace

void battle_atmosphere_step(BattleScheduler& battle, std::size_t nearby, float dt, OneShots& out) {
  // Disarming makes the next approach draw fresh intervals instead of resuming an old countdown.
  if (nearby == 0) {
    battle.boom_armed = false;
    battle.chatter_armed = false;
    return;
  }
  // Six ships or more make the busiest battle.
  const float b = static_cast<float>(std::min<std::size_t>(nearby, 6) - 1);
  if (!battle.boom_armed) {
    battle.boom_s = boom_interval(battle, b);
    battle.boom_armed = true;
  }
  if (!battle.chatter_armed) {
    battle.chatter_s = chatter_interval(battle, b);
    battle.chatter_armed = true;
  }
  // At most one boom per frame; the timer restarts from a new interval and drops any overshoot.
  battle.boom_s -= dt;
  if (battle.boom_s <= 0.0f) {
    battle.boom_s = boom_interval(battle, b);
    out.add(battle.booms++ % 2 == 0 ? "battle_boom_a" : "battle_boom_b");
  }
  battle.chatter_s -= dt;
  if (battle.chatter_s <= 0.0f) {
    battle.chatter_s = chatter_interval(battle, b);
    out.add(battle.chatters++ % 2 == 0 ? "battle_chatter_a" : "battle_chatter_b");
  }
}

AtmosphereResult atmosphere_update(AmbienceState& state, const AmbienceInput& input, std::string_view bed, float dt) {
  AtmosphereResult result;
  // The old bed fades from its current level only if it was audible; only one fading bed is held,
  // so a second change during a fade replaces it.
  if (bed != state.bed) {
    if (!state.bed.empty() && state.space_level > 0.0f) {
      state.fading = FadingBed{state.bed, state.space_level};
    }
    state.bed.assign(bed);
    state.space_level = 0.0f;
    result.bed_changed = true;
  }
  // A full rise takes 1.5 s: at dt 0.016 each frame moves about 0.0107.
  const float step = dt / kBedFadeS;
  const bool cockpit = input.in_flight && input.view == AudioViewKind::cockpit && input.own_alive;
  state.cockpit_level = move_toward(state.cockpit_level, cockpit ? 1.0f : 0.0f, step);
  state.space_level = move_toward(state.space_level, input.in_flight ? 1.0f : 0.0f, step);
  if (state.fading) {
    state.fading->level -= step;
    // The negated test also ends the fade on a NaN level.
    if (!(state.fading->level > 0.0f)) state.fading.reset();
  }

  state.creak_s += dt;
  state.thud_s += dt;
  // Read and clear together so that one hit yields at most one thud.
  const bool hit = state.own_hit;
  state.own_hit = false;
  const bool felt = input.in_flight && input.own_alive && input.view != AudioViewKind::detached;
  // While high, a thud wins over a creak. A creak needs the frame of the rise through the
  // threshold plus 8 s since the last creak.
  if (input.intensity >= kHighIntensity) {
    const bool was_high = state.high;
    state.high = true;
    if (felt) {
      if (hit && state.thud_s >= kThudEveryS) {
        hull_thud(state, result.sounds);
      } else if (!was_high && state.creak_s >= kCreakEveryS) {
        result.sounds.add(state.creaks++ % 2 == 0 ? "hull_creak_a" : "hull_creak_b");
        state.creak_s = 0.0f;
      }
    }
  } else {
    state.high = false;
    // Below the threshold hits still thud, but nothing creaks.
    if (felt && hit && state.thud_s >= kThudEveryS) hull_thud(state, result.sounds);
  }
  battle_atmosphere_step(state.battle, input.in_flight ? input.nearby : 0, dt, result.sounds);
  return result;
}

// Slot i follows ships[i]. A slot that is not an enemy resets to `away_s = kRadarAwayS`, so its
// next entry counts as fresh. The default slot is set up the same way, so a first sighting is
// fresh too.
bool update_radar_contacts(RadarContactState& state, std::span<const EnemyDistance> ships, double range, float dt) {
  if (state.slots.size() < ships.size()) state.slots.resize(ships.size());
  bool fresh = false;
  for (std::size_t i = 0; i < ships.size(); ++i) {
    RadarSlot& slot = state.slots[i];
    if (!ships[i].enemy) {
      slot = RadarSlot{};
    } else if (ships[i].distance <= range) {
      // A ship that stays inside fires once; leaving and returning within 3 s fires nothing.
      if (!slot.inside && slot.away_s >= kRadarAwayS) fresh = true;
      slot.inside = true;
      slot.away_s = 0.0f;
    } else {
      slot.inside = false;
      slot.away_s += dt;
    }
  }
  return fresh;
}

}  // namespace hv::client
