#include "hv_client/game/game_keys.hpp"

#include <algorithm>
#include <cmath>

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

// True on the step the key goes down; the latch keeps the state for the next step.
bool pressed(Game& game, LatchedKey key, bool held) {
  std::uint8_t& was = latch(game, key);
  const bool press = held && was == 0;
  was = held ? 1 : 0;
  return press;
}

}  // namespace

sim::ControlInput pilot_controls_step(Game& game) {
  ControlFrame e = eval_controls(game.input, kStepS);
  if (game.input_blocked) {
    const double throttle = e.control.throttle;
    e = ControlFrame{};
    e.control.throttle = throttle;
  }
  game.look_stick = e.look;
  game.raw_axes = {e.raw_pitch, e.raw_yaw, e.raw_roll};

  game_target_keys(game, {e.cycle_target, e.nearest_target, e.cycle_subsystem, e.crosshair_target,
                          e.last_attacker_target});

  // Shield keys, in this order, each against its own previous state.
  if (pressed(game, LatchedKey::shield_front, e.shield_front)) game.shield_focus = game.shield_focus == 1 ? 0 : 1;
  if (pressed(game, LatchedKey::shield_aft, e.shield_aft)) game.shield_focus = game.shield_focus == 2 ? 0 : 2;
  if (pressed(game, LatchedKey::shield_cycle, e.shield_cycle))
    game.shield_focus = static_cast<std::uint8_t>((game.shield_focus + 1) % 3);

  const bool missiles = update_weapon_mode(game, e.switch_weapon, e.fire);

  if (pressed(game, LatchedKey::fire_mode, e.fire_mode)) {
    game.fire_mode = !game.fire_mode;
    game.sound_cues.push_back({kCueModeToggle, false, 0});
  }
  game.scoreboard_held = e.scoreboard;
  game.look_at_target_held = e.look_at_target;

  if (pressed(game, LatchedKey::photo, e.photo)) {
    game.photo_mode = !game.photo_mode;
    game.photo_notice = game.photo_mode;
    game.photo_notice_age_s = 0.0;
    log_line(game.photo_mode ? "photo mode on" : "photo mode off");
    game.photo_changed = true;
  }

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

bool update_weapon_mode(Game& game, bool switch_pressed, bool fire_held) {
  const bool has_missiles = game.fighter_def.missiles.has_value();
  const bool switch_press = pressed(game, LatchedKey::switch_weapon, switch_pressed);
  if (has_missiles && switch_press) {
    game.missile_mode = !game.missile_mode;
    game.sound_cues.push_back({kCueModeToggle, false, 0});
  }
  const bool selected = has_missiles && game.missile_mode;
  if (game.world.ships.empty()) {
    game.fire_latch = fire_held;
    return selected;
  }
  sim::ShipState& own = game.world.ships[0];
  own.missile_mode = selected;
  if (own.alive) {
    const bool cannot_fire = selected ? own.missiles_left == 0 : own.overheat_lockout_s > 0.0;
    if (fire_held && !game.fire_latch && cannot_fire) game.sound_cues.push_back({kCueCannotFire, false, 0});
  }
  game.fire_latch = fire_held;
  return selected;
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

void game_target_keys(Game& game, const std::array<std::uint8_t, 5>& keys) {
  const auto down = [&](LatchedKey key, std::uint8_t state) { return pressed(game, key, (state & 1) != 0); };
  sim::SimWorld& world = game.world;
  if (down(LatchedKey::cycle_target, keys[0])) {
    log_line("cycle-target key pressed");
    sim::target_next_visible(world);
    world.pilot_target_part.reset();
  }
  if (down(LatchedKey::nearest_target, keys[1])) {
    log_line("nearest-target key pressed");
    sim::target_nearest_enemy(world);
    world.pilot_target_part.reset();
  }
  if (down(LatchedKey::cycle_subsystem, keys[2])) sim::cycle_target_subsystem(world);
  if (down(LatchedKey::crosshair_target, keys[3])) sim::target_in_crosshair(world, kCrosshairConeDeg);
  if (down(LatchedKey::last_attacker_target, keys[4]) && sim::target_last_attacker(world)) {
    log_line("last-attacker key pressed");
    world.pilot_target_part.reset();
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
