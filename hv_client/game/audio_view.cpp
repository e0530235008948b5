/*
 * Builds the audio director's view of the match from the Game each frame. The view holds one entry
 * per ship in world order, the own ship's flight limits, the camera pose and mode, menu and
 * ambience state, the visible target, and an announcer snapshot from the match session. Ship 0 is
 * taken as the own ship throughout. audio_director_frame fills the view first and then hands it to
 * the director's update together with the Game's sound cues.
 */
#include "hv_client/game/audio_view.hpp"

#include <algorithm>
#include <cmath>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_sim/world/queries.hpp"
#include "hv_sim/world/ship_changes.hpp"
#include "hv_sim/world/sight.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::client {
namespace {

// A ship of unknown class is heard as a fighter of 180 m.
constexpr double kUnknownShipLengthM = 180.0;

// Returns -1 when max is not positive (NaN included), so each caller picks its own default.
// Otherwise the share is clamped to [0, 1], and a non-finite share gives 0. For example, 30 of 120
// gives 0.25, 150 of 120 gives 1, and a NaN value gives 0.
float unit_share(double value, double max) {
  if (!(max > 0.0)) return -1.0f;
  const double share = value / max;
  return std::isfinite(share) ? static_cast<float>(std::clamp(share, 0.0, 1.0)) : 0.0f;
}

// Chase, and any value outside the listed cases, leaves the switch and maps to chase.
AudioViewKind view_kind(CameraMode mode) {
  switch (mode) {
    case CameraMode::Cockpit: return AudioViewKind::cockpit;
    case CameraMode::Detached: return AudioViewKind::detached;
    case CameraMode::Chase: break;
  }
  return AudioViewKind::chase;
}

// Kind and length come from the ship's own class. A class missing from the defs gets the unknown
// kind and the fallback length. Engine pitch and volume come from the base class through a
// separate lookup and default to 1 when it is missing. A ship with no fire sound gets an empty
// view.
void fill_ship(AudioShipView& out, const sim::SimWorld& world, sim::ShipIndex n) {
  const sim::ShipState& ship = world.ships[n];
  out.position = ship.motion.position;
  out.velocity = ship.motion.velocity;
  out.alive = ship.alive;
  out.team = ship.team;
  const auto full = world.defs.ships.find(ship.class_name);
  if (full == world.defs.ships.end()) {
    out.kind = ShipSoundKind::unknown;
    out.length_m = kUnknownShipLengthM;
  } else {
    out.kind = full->second.ship_class == sim::ShipClass::fighter ? ShipSoundKind::fighter : ShipSoundKind::heavy;
    out.length_m = full->second.length_m;
  }
  const auto base = world.defs.ships.find(sim::ship_base_class(ship));
  out.engine_pitch = base == world.defs.ships.end() ? 1.0f : static_cast<float>(base->second.engine.pitch);
  out.engine_volume = base == world.defs.ships.end() ? 1.0f : static_cast<float>(base->second.engine.volume);
  out.fire_sound = weapon_fire_sound_name(world, n).value_or(std::string_view());
}

// Without a session or match state, has_snapshot stays false and the rest of the snapshot keeps
// its previous contents. Pilots follow roster order and are rebuilt each call. Hull falls back to
// 1 and shield to 0 when there is no own ship or its maximum is not positive. Lock and missile
// warnings are checked only while the own ship is alive.
void fill_snapshot(AudioView& view, const Game& game) {
  view.has_snapshot = false;
  const MatchSession* session = game.session.get();
  if (!session || !session->match_state) return;
  const net::NetMatchState& state = *session->match_state;
  audio::AnnouncerSnapshot& s = view.snapshot;
  view.has_snapshot = true;
  s.team_scores.assign(state.team_scores.begin(), state.team_scores.end());
  s.pilots.clear();
  for (const RosterEntry& entry : session->roster) {
    s.pilots.push_back({entry.ship_index, entry.kills, entry.team, entry.alive != 0, true, entry.own});
  }
  s.warmup_s = state.warmup_left_s;
  s.match_id = state.match_id;
  s.score_limit = state.kills_to_win;
  s.ended = match_over(state);
  // Without a welcome message, slot 0 is passed to the result lookup.
  const std::uint64_t own_slot = session->welcome ? session->welcome->slot : 0;
  const std::optional<MatchResult> result = match_result_for(state, session->own_team, own_slot);
  s.result_known = result.has_value();
  // Comparing the optional against draw is false while the result is unknown.
  s.draw = result == MatchResult::draw;
  s.hull = 1.0f;
  s.shield = 0.0f;
  s.locked_on = false;
  s.missile_incoming = false;
  if (!game.world.ships.empty()) {
    const sim::ShipState& own = game.world.ships[0];
    const float hull = unit_share(own.hull, game.fighter_def.max_hull);
    const float shield = unit_share(own.shield, game.fighter_def.max_shield);
    s.hull = hull < 0.0f ? 1.0f : hull;
    s.shield = shield < 0.0f ? 0.0f : shield;
    if (own.alive) {
      s.locked_on = sim::is_ship_locked(game.world, 0);
      s.missile_incoming = sim::nearest_homing_projectile(game.world, 0).has_value();
    }
  }
  // The count is used only when it was recorded for the current match id; otherwise it is 0, so an
  // earlier match's count is not announced.
  s.black_hole_count = session->event7_match == state.match_id ? session->event7_count : 0;
  s.near_edge = session->edge_out_tenths > 0;
}

}  // namespace

// Resizing keeps the ship vector's storage. The turn rate is the largest of the three axis rates.
// Angular speed, team and both target fields stay at their reset values when the world has no
// ships. The ambience view points into the Game's string, so it is valid only while that string is
// unchanged.
void fill_audio_view(AudioView& view, const Game& game, bool menu_open, std::chrono::steady_clock::time_point now) {
  const sim::SimWorld& world = game.world;
  view.now = now;
  view.ships.resize(world.ships.size());
  for (sim::ShipIndex n = 0; n < world.ships.size(); ++n) fill_ship(view.ships[n], world, n);
  const sim::ShipDef& own_def = game.fighter_def;
  view.own_max_speed = own_def.max_speed;
  view.own_boost_speed = own_def.boost_speed;
  view.own_turn_rate_dps = std::max({own_def.pitch_rate_dps, own_def.yaw_rate_dps, own_def.roll_rate_dps});
  view.own_angular_speed = 0.0;
  view.own_team = 0;
  if (!world.ships.empty()) {
    view.own_angular_speed = sim::vlength(world.ships[0].motion.angular_velocity);
    view.own_team = world.ships[0].team;
  }
  view.camera_position = game.camera.position;
  view.camera_orientation = camera_world_pose(game.camera);
  view.view = view_kind(game.camera.mode);
  view.menu_open = menu_open;
  view.menu_backdrop = game.menu_backdrop.has_value();
  view.ambience_bed = game.ambience_bed ? std::string_view(*game.ambience_bed) : std::string_view();
  view.match_clock = game.sim_clock_s;
  view.target_if_visible.reset();
  view.visible_target.reset();
  if (!world.ships.empty()) {
    view.target_if_visible = sim::target_if_visible(world);
    view.visible_target = sim::visible_target(world);
  }
  fill_snapshot(view, game);
}

void audio_director_frame(AudioDirector& director, Game& game, bool menu_open,
                          std::chrono::steady_clock::time_point now) {
  fill_audio_view(director.view, game, menu_open, now);
  audio_director_update(director, director.view, game.sound_cues);
}

}  // namespace hv::client
