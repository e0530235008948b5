#include "hv_client/game/game_update.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "hv_client/platform/log.hpp"
#include "hv_client/game/autopilot.hpp"
#include "hv_client/game/debris.hpp"
#include "hv_client/game/frame_effects.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_extrapolation.hpp"
#include "hv_client/game/game_keys.hpp"
#include "hv_client/game/glass_input.hpp"
#include "hv_client/game/launch_clocks.hpp"
#include "hv_client/game/ship_anim.hpp"
#include "hv_client/game/step_effects.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/teaser/playback.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/ai_pilot.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/queries.hpp"
#include "hv_sim/world/ship_changes.hpp"
#include "hv_sim/world/sight.hpp"
#include "hv_sim/world/spawn.hpp"
#include "hv_sim/world/step.hpp"

namespace hv::client {
namespace {

constexpr sim::Vec3 kDefaultEye{0.0, 0.4, 0.8};
// Far below a step and far above the rounding of the step clock over any match.
constexpr double kClockSlackS = 1e-6;

bool power_valid(const std::array<std::uint8_t, 3>& p) {
  return p[0] < 5 && p[1] < 5 && p[2] < 5 && p[0] + p[1] + p[2] == 6;
}

sim::ControlInput bot_input(sim::BotPilot& brain, const sim::SimWorld& world, sim::ShipIndex n,
                            sim::ShipIndex target, double speed, double leash) {
  observe_for_bot(brain, world, n, target);
  const sim::ShipMotion& t = world.ships[target].motion;
  return sim::bot_control_input(brain, world.ships[n].motion, t.position, t.velocity, speed, sim::kBotGunRangeM,
                                leash);
}

// Ship 0's input of the step, from the autopilot or the keys, sanitized; the cockpit stick follows
// it either way.
sim::ControlInput finish_own_input(Game& game, sim::ControlInput in) {
  in = sim::sanitize_control_input(in);
  update_stick_display(game, in);
  game.own_boost_asked = in.boost;
  return in;
}

// The own ship's boost state: its last step asked for boost and its tank could give it (the flight
// model's rule). Offline and in a session the own ship is flown from its own inputs, so both agree.
bool own_ship_boosting(const Game& game) {
  if (!game.own_boost_asked || game.world.ships.empty()) return false;
  const sim::ShipMotion& m = game.world.ships[0].motion;
  return m.boost_left_s > 0.0 && m.boost_cooldown_s <= 0.0;
}

// The duel's bookkeeping of one event: kills score, and a destroyed duel ship waits for its
// respawn. Only ships 0 and 1 take part; another index is skipped with a log line. A death the
// environment caused may come as a kill and as a death: the ship is destroyed once.
void apply_duel_event(Game& game, const sim::StepEvent& event, std::size_t cue_mark) {
  const auto destroyed = [&](sim::ShipIndex victim) {
    const SoundCue cue{kCueShipDestroyed, false, victim};
    if (std::find(game.sound_cues.begin() + static_cast<std::ptrdiff_t>(cue_mark), game.sound_cues.end(), cue) !=
        game.sound_cues.end())
      return;
    game.sound_cues.push_back({kCueShipDestroyed, false, victim});
    if (victim < 2) {
      game.respawn_timers[victim] = kDuelRespawnDelayS;
    } else {
      log_line(fmt::format("duel: ship {} destroyed outside the duel", victim));
    }
  };
  if (const auto* kill = std::get_if<sim::KillEvent>(&event)) {
    if (kill->killer < 2) {
      ++game.offline_scores[kill->killer];
    } else {
      log_line(fmt::format("duel: kill credited to ship {} outside the duel", kill->killer));
    }
    destroyed(kill->victim);
  } else if (const auto* death = std::get_if<sim::DeathEvent>(&event)) {
    destroyed(death->ship);
  }
}

void duel_respawns(Game& game) {
  const sim::SpawnPose a = game.offline_spawns ? game.offline_spawns->first : kDefaultSpawnA;
  const sim::SpawnPose b = game.offline_spawns ? game.offline_spawns->second : kDefaultSpawnB;
  for (std::size_t n = 0; n < 2; ++n) {
    std::optional<double>& timer = game.respawn_timers[n];
    if (!timer) continue;
    if (*timer <= kFixedStepS) {
      const sim::Vec3& other = game.world.ships[1 - n].motion.position;
      const bool use_a = sim::vlength(sim::vsub(a.position, other)) >= sim::vlength(sim::vsub(b.position, other));
      const sim::SpawnPose& pose = use_a ? a : b;
      sim::respawn_ship(game.world, n, pose.position, pose.rotation);
      timer.reset();
      game.since_respawn_s = 0.0;
    } else {
      *timer -= kFixedStepS;
    }
  }
}

// The own ship's return after a death: fresh power, shields and weapon choice, full throttle, no
// target. While it is dead the dead time counts up.
void own_respawn_check(Game& game) {
  if (game.world.ships.empty()) return;
  if (game.world.ships[0].alive) {
    if (game.own_dead_s > 0.0) {
      game.sound_cues.push_back({kCueOwnRespawn, false, 0});
      game.power = {2, 2, 2};
      game.shield_focus = 0;
      game.missile_mode = false;
      set_input_throttle(game.input, 1.0);
      sim::set_pilot_target_choice(game.world, std::nullopt, "respawn");
      game.world.pilot_target_part.reset();
      game.own_dead_s = 0.0;
    }
  } else {
    game.own_dead_s += kFixedStepS;
  }
}

// The lock and warning tones of the own ship; a dead ship hears none.
void warning_tone_step(Game& game) {
  double fraction = 0.0;
  bool locked = false;
  bool incoming = false;
  if (!game.world.ships.empty() && game.world.ships[0].alive) {
    fraction = sim::missile_lock_fraction(game.world, 0);
    locked = sim::is_ship_locked(game.world, 0);
    incoming = sim::nearest_homing_projectile(game.world, 0).has_value();
  }
  schedule_warning_tones(game.warning_tone_state, kFixedStepS, fraction, locked, incoming, game.sound_cues);
}

void fixed_step(Game& game) {
  const std::size_t cue_mark = game.sound_cues.size();
  // One source moves the world each step. A teaser places the ships itself, and the world is not
  // stepped under it.
  if (game.teaser) {
    teaser::teaser_fly_step(*game.teaser, game.world, kFixedStepS);
  } else if (game.session) {
    session_step(game);
  } else {
    duel_step(game);
  }
  break_up_destroyed_ships(game, cue_mark);
  warning_tone_step(game);
  // The scripted ejection of "--eject-at". The clock is a running sum of 1/60 s steps, which falls
  // short of whole seconds (180 steps make 2.9999999999999942 s): the slack lets "--eject-at 3" go
  // at the step that starts at 3 s, not one step later.
  if (game.eject_at && game.sim_clock_s + kClockSlackS >= *game.eject_at && !game.world.ships.empty()) {
    game.eject_at.reset();
    const std::uint64_t ship = std::min<std::uint64_t>(game.eject_ship, game.world.ships.size() - 1);
    game.world.ships[ship].alive = false;
    spawn_ejection(game, ship);
  }
  update_gun_lockout_latch(game);
  advance_effect_bodies(game.effect_bodies, kFixedStepS);
  update_debris_pieces(game.debris, kFixedStepS);
  emit_debris_smoke(game.debris, game.particles, kFixedStepS);
  release_delayed_cues(game.delayed_seat_cues, game.sim_clock_s, game.sound_cues);
  own_respawn_check(game);
  game.step_accumulator_s -= kFixedStepS;
  game.sim_clock_s += kFixedStepS;
}

void update_death_fade(Game& game, double dt) {
  const double delay = death_fade_delay(game);
  const double f = sim::clamp(game.own_dead_s / delay, 0.0, 1.0);
  const float target = static_cast<float>(f * f);
  if (target >= game.death_fade) {
    game.death_fade = target;
  } else {
    game.death_fade = std::max(target, game.death_fade - static_cast<float>(2.5 * dt));
  }
}

// The launch kick narrows the view for the first 0.15 s of a catapult launch and eases back over
// 2.2 s; the shake dies out over 2.5 s.
void update_launch_kick(Game& game) {
  game.camera.fov_offset_deg = 0.0f;
  game.camera.shake = {0.0, 0.0, 0.0};
  if (!game.session || !game.session->own_launch_block || game.session->own_launch_block->elapsed_ms == 0) return;
  const double s = game.session->own_launch_block->elapsed_ms / 1000.0;
  const double k = s < 0.15 ? s / 0.15 : 1.0 - std::min((s - 0.15) / 2.2, 1.0);
  game.camera.fov_offset_deg = static_cast<float>(-22.0 * k);
  const double a = (1.0 - std::min(s / 2.5, 1.0)) * 0.12;
  game.camera.shake = {a * std::sin(97.0 * s), a * std::sin(61.0 * s + 1.0), 0.5 * a * std::cos(83.0 * s)};
}

void update_head_look(Game& game, double dt) {
  CameraRig& cam = game.camera;
  const bool cockpit = cam.mode == CameraMode::Cockpit;
  if (game.look_stick) {
    if (cockpit) {
      cam.look_yaw = sim::clamp(game.look_stick->first * -1.75, -3.05, 3.05);
      cam.look_pitch = sim::clamp(game.look_stick->second * 0.95, -1.45, 1.2);
    }
    return;
  }
  std::optional<sim::Vec3> v;
  if (game.look_at_target_held && !game.world.ships.empty()) {
    if (const auto t = sim::visible_target(game.world); t && game.world.ships[*t].alive) {
      const sim::ShipMotion& own = game.world.ships[0].motion;
      v = sim::quat_rotate(sim::quat_conjugate(own.orientation),
                           sim::vsub(game.world.ships[*t].motion.position, own.position));
    }
  }
  if (v) {
    const double len_sq = sim::vlength_sq(*v);
    if (!cockpit || !(len_sq >= 1e-12)) return;
    const double len = std::sqrt(len_sq);
    const double goal_yaw = sim::clamp(std::atan2(-(*v)[0] / len, -(*v)[2] / len), -1.92, 1.92);
    const double goal_pitch = sim::clamp(std::asin(sim::clamp((*v)[1] / len, -1.0, 1.0)), -0.87, 1.05);
    const double k = 1.0 - std::exp(-dt / 0.12);
    cam.look_yaw = sim::clamp(cam.look_yaw + k * (goal_yaw - cam.look_yaw), -3.05, 3.05);
    cam.look_pitch = sim::clamp(cam.look_pitch + k * (goal_pitch - cam.look_pitch), -1.45, 1.2);
    return;
  }
  if (!game.teaser_owns_camera) {
    const double k = std::exp(-dt / 0.12);
    cam.look_yaw *= k;
    cam.look_pitch *= k;
  }
}

}  // namespace

void refresh_ordnance_weapons(Game& game) {
  const sim::WeaponDefTable& weapons = game.world.defs.weapons;
  for (const sim::Projectile& p : game.world.projectiles) {
    const auto it = weapons.find(p.weapon_id);
    if (it == weapons.end() || !(sim::is_guided(it->second) || sim::is_bomb(it->second))) continue;
    const auto [entry, added] = game.ordnance_weapons.try_emplace(p.owner, p.weapon_id);
    if (!added && entry->second != p.weapon_id) entry->second = p.weapon_id;
  }
}

double duel_projectile_speed(const Game& game) {
  if (!game.fighter_def.hardpoints.empty()) {
    const auto it = game.world.defs.weapons.find(game.fighter_def.hardpoints.front().weapon);
    if (it != game.world.defs.weapons.end()) return it->second.projectile_speed;
  }
  return sim::kBotFallbackProjectileSpeed;
}

std::uint8_t gravity_band(const sim::SimWorld& world) {
  if (!world.black_hole || world.ships.empty() || !world.ships[0].alive) return 0;
  const sim::BlackHoleDef& well = *world.black_hole;
  const double d = sim::vlength(sim::vsub(world.ships[0].motion.position, well.position));
  if (d <= well.horizon_m) return 5;
  if (d <= well.crush_m) return 4;
  if (d <= well.no_return_m) return 3;
  if (d <= well.pull_m) return 2;
  if (d <= well.reach_m) return 1;
  return 0;
}

void duel_step(Game& game) {
  sim::SimWorld& world = game.world;
  if (world.ships.size() < 2) return;  // the view's constructor makes both duel ships
  const double speed = duel_projectile_speed(game);

  // The pilot's keys run under the autopilot too: only the flying is the autopilot's.
  const sim::ControlInput keys = pilot_controls_step(game);
  const sim::ControlInput own = finish_own_input(game, game.autopilot_on ? autopilot_duel(game) : keys);

  sim::update_auto_target(world, kFixedStepS);
  world.ships[0].lock_target = sim::visible_target(world);

  sim::ControlInput enemy = bot_input(game.enemy_bot, world, 1, 0, speed, kDuelLeashM);
  game.since_respawn_s += kFixedStepS;
  if (game.since_respawn_s < kOpponentHoldFireS) {
    enemy.fire = false;
    enemy.missile_mode = false;
  }

  if (power_valid(game.power)) {
    world.ships[0].power_weapons = game.power[0];
    world.ships[0].power_shields = game.power[1];
    world.ships[0].power_engines = game.power[2];
  }
  world.ships[0].shield_focus = game.shield_focus;
  world.ships[1].shield_focus = game.enemy_bot.shield_focus;

  refresh_ordnance_weapons(game);
  game.step_inputs.assign({own, enemy});
  sim::step_world(world, kFixedStepS, game.step_inputs, game.step_events);
  const std::size_t cue_mark = game.sound_cues.size();
  std::array<double, 2> damage_dealt{};
  for (const sim::StepEvent& event : game.step_events) {
    if (const auto* hit = std::get_if<sim::HitEvent>(&event); hit && hit->attacker < 2) {
      damage_dealt[hit->attacker] += hit->shield_damage + hit->hull_damage;
    }
    apply_duel_event(game, event, cue_mark);
    apply_step_event_effects(game, event);
  }
  if (game.telemetry) {
    sample_telemetry_row(*game.telemetry, world, game.step_inputs[0], game.step_inputs[1], damage_dealt,
                         game.raw_axes);
  }

  duel_respawns(game);
}

void session_step(Game& game) {
  sim::SimWorld& world = game.world;
  if (world.ships.empty()) return;
  // The pilot's keys first, under the autopilot too: a target key picks what the autopilot chases.
  const sim::ControlInput keys = pilot_controls_step(game);
  std::optional<sim::ShipIndex> target = sim::visible_target(world);
  if (!target && world.ships.size() > 1) target = 1;
  const sim::ControlInput in = finish_own_input(game, game.autopilot_on ? autopilot_session(game, target) : keys);
  world.ships[0].power_weapons = game.power[0];
  world.ships[0].power_shields = game.power[1];
  world.ships[0].power_engines = game.power[2];

  refresh_ordnance_weapons(game);

  // While the session runs, the Game holds none: whatever it reaches sees no session.
  std::unique_ptr<MatchSession> session = std::move(game.session);
  if (power_valid(game.power)) session->power = game.power;
  session->mode_byte = static_cast<std::uint8_t>((session->mode_byte & ~3u) | (game.shield_focus & 3u));
  std::array<std::int32_t, 2> scores{sim::sat_cast<std::int32_t>(game.offline_scores[0]),
                                     sim::sat_cast<std::int32_t>(game.offline_scores[1])};
  netplay_update(*session, world, game.fighter_def, scores, in, kFixedStepS);
  game.offline_scores = {static_cast<std::uint32_t>(std::max(scores[0], 0)),
                         static_cast<std::uint32_t>(std::max(scores[1], 0))};
  apply_session_effects(game, *session);
  game.sound_cues.insert(game.sound_cues.end(), session->sound_cues.begin(), session->sound_cues.end());
  session->sound_cues.clear();
  game.session = std::move(session);

  // Until the first snapshot the ships are the client's own stand-ins: counting from them would
  // show the jump to the server's values as damage.
  if (world.ships.size() < 2 || game.session->snapshots_applied == 0) return;
  const std::pair now{world.ships[0].shield + world.ships[0].hull, world.ships[1].shield + world.ships[1].hull};
  std::array<double, 2> damage_taken{};
  if (game.telemetry_prev) {
    damage_taken = {sim::nan_max(game.telemetry_prev->first - now.first, 0.0),
                    sim::nan_max(game.telemetry_prev->second - now.second, 0.0)};
  }
  game.telemetry_prev = now;
  if (game.telemetry) {
    sim::ControlInput other;
    other.throttle = world.ships[1].throttle;
    // What ship 0 dealt is what ship 1 lost, and the other way round.
    sample_telemetry_row(*game.telemetry, world, in, other, {damage_taken[1], damage_taken[0]}, game.raw_axes);
  }
}

sim::ShipMotion update_camera_target(Game& game, double leftover) {
  if (game.world.ships.empty()) return sim::ShipMotion{};
  const sim::ShipState& own = game.world.ships[0];
  sim::ShipMotion follow = own.motion;
  const EffectBody* body = nullptr;
  if (!own.alive) {
    for (auto it = game.effect_bodies.rbegin(); it != game.effect_bodies.rend() && !body; ++it) {
      if (it->owner == 0) body = &*it;
    }
  }
  if (body) {
    // The body is drawn where it will be at the frame's moment, like the ships.
    const double ahead = sim::nan_min(sim::nan_max(leftover, 0.0), kFixedStepS);
    follow.position = sim::vadd(body->position, sim::vscale(body->velocity, ahead));
    follow.velocity = body->velocity;
    if (!game.saved_view) {
      game.saved_view = SavedView{game.camera.mode, game.camera.chase_distance, game.camera.chase_height};
      game.camera.mode = CameraMode::Chase;
      game.camera.chase_distance = kDeathChaseDistanceM;
      game.camera.chase_height = kDeathChaseHeightM;
      camera_rig_update(game.camera, follow, 1.0);
    }
    return follow;
  }
  if (game.saved_view) {
    game.camera.chase_distance = game.saved_view->chase_distance;
    game.camera.chase_height = game.saved_view->chase_height;
    // A view the pilot picked while dead stays.
    if (game.camera.mode == CameraMode::Chase) game.camera.mode = game.saved_view->mode;
    game.saved_view.reset();
  }
  return follow;
}

double match_respawn_delay(const Game& game) {
  if (!game.session) return kDuelRespawnDelayS;
  const net::MatchSetup* setup = nullptr;
  if (game.session->welcome) {
    setup = &game.session->welcome->setup;
  } else if (game.session->match_info) {
    setup = &game.session->match_info->setup;
  }
  return setup ? setup->respawn_delay_s : kDuelRespawnDelayS;
}

double death_fade_delay(const Game& game) {
  // The server's value: a NaN or a tiny delay would make the fade a division by nothing.
  return sim::nan_max(match_respawn_delay(game), kMinDeathFadeDelayS);
}

void game_update(Game& game, double dt) {
  if (!(dt >= 0.0)) {
    if (!game.bad_dt_logged) {
      log_line(fmt::format("frame time {} counted as 0", dt));
      game.bad_dt_logged = true;
    }
    dt = 0.0;
  }
  // An infinite frame time is only a very long frame: the backlog cap below holds it.
  undo_render_offsets(game);
  for (const std::string& line : game.world.target_log) log_line(line);
  game.world.target_log.clear();

  // The menu's backdrop only turns its camera: the match behind it stands still and is silent.
  if (game.menu_backdrop) {
    // An endless frame would leave the turn at no number for good; it is only skipped.
    if (std::isfinite(dt)) game.menu_backdrop_clock_s += dt;
    game.menu_backdrop->camera.orientation = menu_backdrop_orientation(game.menu_backdrop_clock_s);
    game.step_accumulator_s = 0.0;
    game.sound_cues.clear();
    return;
  }

  // Photo mode ends with the match it was taken in.
  if (game.photo_mode && game.session && session_handover_state(*game.session)) {
    game.photo_mode = false;
    game.photo_notice = false;
    log_line("photo mode off: next match");
  }

  if (game.photo_notice) {
    game.photo_notice_age_s += dt;
    if (game.photo_notice_age_s >= 2.0) game.photo_notice = false;
  }

  game_pose_wreck_parts(game);
  update_ship_animation(game, static_cast<float>(dt));

  edge_warning_cues(game.edge_cues, gravity_band(game.world), dt, game.sound_cues);

  // The speed streaks ease toward the boost state.
  const float boost = own_ship_boosting(game) ? 1.0f : 0.0f;
  game.speed_effect += (1.0f - std::exp(-12.0f * static_cast<float>(dt))) * (boost - game.speed_effect);

  game.step_accumulator_s = std::min(game.step_accumulator_s + dt, kMaxFrameBacklogS);
  while (game.step_accumulator_s >= kFixedStepS) fixed_step(game);

  const double leftover = std::max(game.step_accumulator_s, 0.0);
  apply_render_offsets(game, leftover);

  const sim::ShipMotion follow = update_camera_target(game, leftover);
  update_death_fade(game, dt);
  update_launch_kick(game);

  collect_launch_samples(game, game.launch_samples);
  update_capital_part_timers(game.launch_clocks, game.launch_samples, dt, game.world.defs.ships, game.world.ships);

  if (!game.world.ships.empty()) {
    const sim::ShipDef* def = nullptr;
    if (const auto it = game.world.defs.ships.find(game.world.ships[0].class_name); it != game.world.defs.ships.end())
      def = &it->second;
    game.camera.eye = def && def->eye_m ? *def->eye_m
                                        : kDefaultEye;
  }
  camera_rig_update(game.camera, follow, dt);
  update_game_particles(game, dt);
  decay_hit_flashes(game, dt);
  update_game_cockpit_glass(game, dt);
  update_head_look(game, dt);

  // The teaser places the camera last, over everything the frame did to it. The run is out of the
  // Game while it works.
  if (game.teaser) {
    std::unique_ptr<teaser::TeaserRun> run = std::move(game.teaser);
    teaser::teaser_camera_step(*run, game.camera, game.teaser_owns_camera, game.world,
                               std::min(kFixedStepS, leftover), dt);
    game.teaser = std::move(run);
  }
}

}  // namespace hv::client
