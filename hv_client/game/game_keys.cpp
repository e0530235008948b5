#include "hv_client/game/game_keys.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "hv_client/platform/log.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/ship_changes.hpp"
#include "hv_sim/world/sight.hpp"

namespace hv::client {
namespace {

constexpr double kStepS = 1.0 / 60.0;
constexpr double kCrosshairConeDeg = 12.0;

std::uint8_t& latch(Game& game, LatchedKey key) { return game.key_latches[static_cast<std::size_t>(key)]; }

// The flags whose presses act, in the order a step looks at them: the five target keys, the shield
// keys, the weapon switch, fire (for the cannot-fire tone), the fire mode and photo mode.
constexpr std::array<ControlFlag, 12> kActingFlags{
    ControlFlag::cycle_target,   ControlFlag::nearest_target, ControlFlag::cycle_subsystem,
    ControlFlag::crosshair_target, ControlFlag::last_attacker_target, ControlFlag::shield_front,
    ControlFlag::shield_aft,     ControlFlag::shield_cycle,   ControlFlag::switch_weapon,
    ControlFlag::fire,           ControlFlag::fire_mode,      ControlFlag::photo};

// The latch that remembers whether a flag's key was down at the previous step.
std::optional<LatchedKey> latched_key(ControlFlag flag) {
  switch (flag) {
    case ControlFlag::cycle_target: return LatchedKey::cycle_target;
    case ControlFlag::nearest_target: return LatchedKey::nearest_target;
    case ControlFlag::cycle_subsystem: return LatchedKey::cycle_subsystem;
    case ControlFlag::crosshair_target: return LatchedKey::crosshair_target;
    case ControlFlag::last_attacker_target: return LatchedKey::last_attacker_target;
    case ControlFlag::photo: return LatchedKey::photo;
    case ControlFlag::shield_front: return LatchedKey::shield_front;
    case ControlFlag::shield_aft: return LatchedKey::shield_aft;
    case ControlFlag::shield_cycle: return LatchedKey::shield_cycle;
    case ControlFlag::switch_weapon: return LatchedKey::switch_weapon;
    case ControlFlag::fire_mode: return LatchedKey::fire_mode;
    default: return std::nullopt;
  }
}

bool acts_on_press(ControlFlag flag) { return std::ranges::find(kActingFlags, flag) != kActingFlags.end(); }

// The keys that fly the ship's weapons and shields: while the autopilot flies, they are its.
bool flight_flag(ControlFlag flag) {
  return flag == ControlFlag::shield_front || flag == ControlFlag::shield_aft || flag == ControlFlag::shield_cycle ||
         flag == ControlFlag::switch_weapon || flag == ControlFlag::fire || flag == ControlFlag::fire_mode;
}

void toggle_missiles(Game& game) {
  if (!game.fighter_def.missiles.has_value()) return;
  game.missile_mode = !game.missile_mode;
  game.sound_cues.push_back({kCueModeToggle, false, 0});
}

// Ship 0's selected weapon, written into the ship; whether missiles are selected.
bool write_weapon_selection(Game& game) {
  const bool selected = game.fighter_def.missiles.has_value() && game.missile_mode;
  if (!game.world.ships.empty()) game.world.ships[0].missile_mode = selected;
  return selected;
}

// Fire pressed while the selected weapon cannot fire: the tone says so (a dead ship stays quiet).
void fire_pressed(Game& game) {
  if (game.world.ships.empty()) return;
  const sim::ShipState& own = game.world.ships[0];
  if (!own.alive) return;
  const bool cannot_fire = write_weapon_selection(game) ? own.missiles_left == 0 : own.overheat_lockout_s > 0.0;
  if (cannot_fire) game.sound_cues.push_back({kCueCannotFire, false, 0});
}

void target_key(Game& game, ControlFlag flag) {
  sim::SimWorld& world = game.world;
  switch (flag) {
    case ControlFlag::cycle_target:
      log_line("cycle-target key pressed");
      sim::target_next_visible(world);
      world.pilot_target_part.reset();
      break;
    case ControlFlag::nearest_target:
      log_line("nearest-target key pressed");
      sim::target_nearest_enemy(world);
      world.pilot_target_part.reset();
      break;
    case ControlFlag::cycle_subsystem: sim::cycle_target_subsystem(world); break;
    case ControlFlag::crosshair_target: sim::target_in_crosshair(world, kCrosshairConeDeg); break;
    case ControlFlag::last_attacker_target:
      if (sim::target_last_attacker(world)) {
        log_line("last-attacker key pressed");
        world.pilot_target_part.reset();
      }
      break;
    default: break;
  }
}

// What one press of a key does in the match view.
void act_on_press(Game& game, ControlFlag flag) {
  switch (flag) {
    case ControlFlag::shield_front: game.shield_focus = game.shield_focus == 1 ? 0 : 1; break;
    case ControlFlag::shield_aft: game.shield_focus = game.shield_focus == 2 ? 0 : 2; break;
    case ControlFlag::shield_cycle: game.shield_focus = static_cast<std::uint8_t>((game.shield_focus + 1) % 3); break;
    case ControlFlag::switch_weapon: toggle_missiles(game); break;
    case ControlFlag::fire: fire_pressed(game); break;
    case ControlFlag::fire_mode:
      game.fire_mode = !game.fire_mode;
      game.sound_cues.push_back({kCueModeToggle, false, 0});
      break;
    case ControlFlag::photo:
      game.photo_mode = !game.photo_mode;
      game.photo_notice = game.photo_mode;
      game.photo_notice_age_s = 0.0;
      log_line(game.photo_mode ? "photo mode on" : "photo mode off");
      game.photo_changed = true;
      break;
    default: target_key(game, flag); break;
  }
}

// Every press of the step, once and in order. A key found down at this step though no press of it
// was heard (down already when the view began, or when an overlay gave the keyboard back) counts
// as pressed too, first. Then every latch takes the key's state for the next step. Under the
// autopilot the weapon and shield keys keep their latches but do nothing.
void act_on_presses(Game& game, const ControlFrame& e) {
  const auto allowed = [&](ControlFlag flag) { return !(game.autopilot_on && flight_flag(flag)); };
  const auto heard = [&](ControlFlag flag) {
    return std::find(e.presses.begin(), e.presses.begin() + e.press_count, flag) != e.presses.begin() + e.press_count;
  };
  const auto was_down = [&](ControlFlag flag) -> bool {
    if (flag == ControlFlag::fire) return game.fire_latch;
    return latch(game, *latched_key(flag)) != 0;
  };
  for (const ControlFlag flag : kActingFlags) {
    if (control_flag(e, flag) && !was_down(flag) && !heard(flag) && allowed(flag)) act_on_press(game, flag);
  }
  for (std::size_t i = 0; i < e.press_count; ++i) {
    if (acts_on_press(e.presses[i]) && allowed(e.presses[i])) act_on_press(game, e.presses[i]);
  }
  for (const ControlFlag flag : kActingFlags) {
    if (flag == ControlFlag::fire) {
      game.fire_latch = e.fire;
    } else {
      latch(game, *latched_key(flag)) = control_flag(e, flag) ? 1 : 0;
    }
  }
}

}  // namespace

void act_on_pending_presses(Game& game) {
  if (game.input_blocked) return;
  const ControlFrame e = take_presses(game.input);
  for (std::size_t i = 0; i < e.press_count; ++i) {
    const ControlFlag flag = e.presses[i];
    if (acts_on_press(flag) && !(game.autopilot_on && flight_flag(flag))) act_on_press(game, flag);
  }
}

sim::ControlInput pilot_controls_step(Game& game) {
  ControlFrame e = eval_controls(game.input, kStepS);
  if (game.input_blocked) {
    const double throttle = e.control.throttle;
    e = ControlFrame{};
    e.control.throttle = throttle;
  }
  if (!game.autopilot_on) {
    game.look_stick = e.look;
    game.raw_axes = {e.raw_pitch, e.raw_yaw, e.raw_roll};
  }

  act_on_presses(game, e);
  // Under the autopilot the ship's weapon is the autopilot's to choose.
  const bool missiles = !game.autopilot_on && write_weapon_selection(game);
  game.scoreboard_held = e.scoreboard;
  game.look_at_target_held = e.look_at_target;

  sim::ControlInput out = e.control;
  out.fire = e.fire;
  out.missile_mode = missiles;
  out.chaff = e.chaff;
  out.alternate_fire = game.fire_mode;
  return out;
}

void update_stick_display(Game& game, const sim::ControlInput& in) {
  const float pitch = static_cast<float>(in.pitch);
  const float yaw = static_cast<float>(in.yaw);
  const float bank = std::clamp(yaw * 0.5f + static_cast<float>(in.roll), -1.0f, 1.0f);
  game.stick_display[0] += (pitch - game.stick_display[0]) / 6.0f;
  game.stick_display[1] += (bank - game.stick_display[1]) / 6.0f;
  game.yaw_display += (yaw - game.yaw_display) / 6.0f;
}

void max_power_to(Game& game, std::uint8_t system) {
  game.power = {1, 1, 1};
  game.power[std::min<std::uint8_t>(system, 2)] = 4;
}

void adjust_power_distribution(Game& game, std::uint8_t action, std::uint8_t system) {
  if (action != 1) {
    game.power = {2, 2, 2};
    return;
  }
  const std::size_t target = std::min<std::uint8_t>(system, 2);
  const std::size_t a = target == 0 ? 1 : 0;
  const std::size_t b = target == 2 ? 1 : 2;
  const std::size_t donor = game.power[b] > game.power[a] ? b : a;
  if (game.power[donor] > 0 && game.power[target] <= 3) {
    --game.power[donor];
    ++game.power[target];
  }
}

void edge_warning_cues(EdgeCueState& state, std::uint8_t band, double dt, std::vector<SoundCue>& out) {
  band = std::min<std::uint8_t>(band, 5);
  if (band > state.band) {
    const std::uint8_t kind = band <= 2 ? kCueEdgeTick : band == 3 ? kCueEdgeWarning : kCueMissileWarning;
    out.push_back({kind, false, 0});
    state.timer_s = 0.0f;
  }
  state.band = band;
  float interval = 0.0f;
  if (band == 2) interval = 1.6f;
  else if (band == 3) interval = 0.7f;
  else if (band >= 4) interval = 0.35f;
  if (interval == 0.0f) {
    state.timer_s = 0.0f;
    return;
  }
  state.timer_s += static_cast<float>(dt);
  if (state.timer_s >= interval) {
    state.timer_s -= interval;
    out.push_back({band <= 3 ? kCueEdgeTick : kCueEdgeWarning, false, 0});
  }
}

}  // namespace hv::client
