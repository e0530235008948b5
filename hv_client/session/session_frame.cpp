// The session's per-frame work after the messages: the own ship's prediction and the input
// message, local shots, the close-pass check, everything in flight, and the remote ships shown
// a little behind the newest sample.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "hv_client/platform/log.hpp"
#include "hv_client/session/session_steps.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/client_upkeep.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/ship_changes.hpp"

namespace hv::client::detail {

namespace {

// Each Inputs message carries the newest samples up to this count; while the history holds fewer,
// the message carries only what there is.
constexpr std::size_t kInputsPerMessage = 3;
// A locally predicted shot is dropped from the pending queue and the shot map once it reaches this
// age, even if its weapon would fly longer.
constexpr double kLocalShotLifeS = 0.5;
// Remote ships are shown at the newest server time minus this delay, so a later sample is usually
// at hand to blend towards.
constexpr double kInterpolationDelayS = 0.05;
// The render clock jumps straight to its target when it is further off than this; otherwise it is
// only nudged.
constexpr double kClockSnapS = 0.1;
// Share of the remaining gap closed per frame: target 10.00, clock 9.98, dt 0.016 gives 9.996 +
// 0.05 × 0.004 = 9.9962.
constexpr double kClockNudge = 0.05;

// Makes the out-of-order warning appear once per process, not on every frame while the ring stays
// out of order.
std::atomic<bool> g_logged_out_of_order{false};

// Null for a class key the tables lack; every caller falls back to its own default sizes or skips
// the step.
const sim::ShipDef* find_ship_def(const sim::SimWorld& world, std::string_view key) {
  const auto it = world.defs.ships.find(key);
  return it == world.defs.ships.end() ? nullptr : &it->second;
}

// A valid split has every part at most 4 and a total of 6: {2, 2, 2} and {4, 2, 0} pass, {5, 1, 0}
// fails. On a failed split the predictor keeps its previous power values.
bool power_ok(const std::array<std::uint8_t, 3>& p) {
  return p[0] <= 4 && p[1] <= 4 && p[2] <= 4 && p[0] + p[1] + p[2] == 6;
}

// Needs `s.predicted` set. It copies this frame's switches, target and power into the predictor,
// then records and sends input unless coaching. It then writes the predicted pose into
// `world.ships[0]`, the own ship.
void predict_and_send(MatchSession& s, sim::SimWorld& world, const sim::ControlInput& controls, double dt) {
  net::OwnShipPredictor& p = *s.predicted;
  p.missile_mode = controls.missile_mode ? 1 : 0;
  p.chaff = controls.chaff ? 1 : 0;
  p.alternate_fire = controls.alternate_fire ? 1 : 0;
  const std::optional<sim::ShipIndex> target = sim::visible_target(world);
  // 255 means no target; a slot of 255 or more also becomes 255, so the narrowing to one byte
  // cannot wrap.
  const std::uint64_t slot = target ? slot_of_local_index(*target, own_slot(s)) : 255;
  p.target = slot < 255 ? static_cast<std::uint8_t>(slot) : 255;
  if (power_ok(s.power)) {
    p.power_weapons = s.power[0];
    p.power_shields = s.power[1];
    p.power_engines = s.power[2];
  }
  // Only the low two bits of the mode byte are used, giving a focus of 0 to 3.
  p.shield_focus = s.mode_byte & 3;
  if (std::holds_alternative<NotCoaching>(s.coach_target)) {
    net::record_input_sample(p, controls, controls.fire, dt);
    // Every sample travels in three consecutive messages, so one lost datagram loses nothing.
    auto& samples = std::get<net::client_msg::Inputs>(s.inputs_message).samples;
    const std::size_t n = std::min(kInputsPerMessage, p.history.size());
    samples.assign(p.history.end() - static_cast<std::ptrdiff_t>(n), p.history.end());
    s.link->link_send_inputs(s.inputs_message);
  }
  // The error still decays while coaching, even though no input was recorded.
  net::decay_prediction_error(p, dt);
  if (world.ships.empty()) return;
  sim::ShipState& ship = world.ships[0];
  ship.motion = p.motion;
  // The shown position is the predicted one offset by `position_error`, after this frame's decay
  // has been applied.
  ship.motion.position = sim::vadd(p.motion.position, p.position_error);
  ship.motion.orientation = net::display_orientation(p);
  ship.throttle = sim::sanitize_control_input(controls).throttle;
}

// Predicts the own guns on the client and keeps each new shot under a local id in `s.shots`. The
// id is also queued in `pending_shots`, so short-lived local shots can be expired oldest first.
void local_shots(MatchSession& s, sim::SimWorld& world, const sim::ControlInput& controls, double dt) {
  if (!s.predicted || world.ships.empty()) return;
  sim::ShipState& me = world.ships[0];
  me.alternate_fire = controls.alternate_fire;
  s.since_local_shot += dt;
  const sim::ShipDef* def = find_ship_def(world, me.class_name);
  if (!def) return;  // a class the tables lack fires nothing of its own
  const bool warming_up = s.match_state && s.match_state->warmup_left_s > 0.0;
  // The trigger fires nothing during warm-up, nor on a ship with missiles while missile mode is
  // on.
  const bool fire = controls.fire && !warming_up && (!def->missiles || !controls.missile_mode);
  std::vector<sim::Projectile> fired = sim::predict_gun_fire(world, 0, fire, dt);
  for (sim::Projectile& shot : fired) {
    s.since_local_shot = 0.0;
    const std::int32_t id = s.next_local_shot_id;
    // Ids climb towards -1 and then wrap to the int32 minimum, so they stay negative as long as
    // the first one was: -2 is followed by -1, and -1 by INT32_MIN.
    s.next_local_shot_id = id < -1 ? id + 1 : std::numeric_limits<std::int32_t>::min();
    shot.owner = 0;
    // The queue is in firing order with the oldest at the front, which `expire_pending_shots`
    // relies on.
    s.pending_shots.push_back(id);
    s.shots[id] = std::move(shot);
  }
}

// Stops at the first queued shot still younger than the limit, because every shot behind it was
// fired later. Ids whose shot is already gone from the map are simply popped.
void expire_pending_shots(MatchSession& s) {
  while (!s.pending_shots.empty()) {
    const auto it = s.shots.find(s.pending_shots.front());
    if (it != s.shots.end() && it->second.age_s < kLocalShotLifeS) return;
    if (it != s.shots.end()) s.shots.erase(it);
    s.pending_shots.pop_front();
  }
}

// Resets `since_close_pass` when the own living ship is near another living ship or an obstacle
// sphere. Its own size is its hit radius plus 4 m, or 9 m for an unknown class.
void close_pass(MatchSession& s, const sim::SimWorld& world) {
  if (world.ships.empty() || !world.ships[0].alive) return;
  const sim::ShipState& me = world.ships[0];
  const sim::ShipDef* my_def = find_ship_def(world, me.class_name);
  const double own_size = my_def ? my_def->hit_radius_m + 4.0 : 9.0;
  bool close = false;
  for (std::size_t i = 1; i < world.ships.size() && !close; ++i) {
    const sim::ShipState& other = world.ships[i];
    if (!other.alive) continue;
    const sim::ShipDef* def = find_ship_def(world, other.class_name);
    const double size = def ? def->hit_radius_m : 5.0;
    const double closing = sim::vlength(sim::vsub(me.motion.velocity, other.motion.velocity));
    const double distance = sim::vlength(sim::vsub(me.motion.position, other.motion.position));
    // Closing speed widens the margin by a quarter second of travel. With own 9 m, other 5 m and
    // 40 m/s closing, the margin is 24 m, so a ship 20 m away counts.
    close = own_size + size + 0.25 * closing > distance;
  }
  for (const sim::ObstacleSphere& o : world.obstacle_spheres) {
    if (close) break;
    close = o.radius_m + own_size > sim::vlength(sim::vsub(me.motion.position, o.centre));
  }
  if (close) s.since_close_pass = 0.0;
}

// Moves shots and missiles in straight lines. A shot is erased once its age reaches its weapon's
// lifetime or its weapon id is unknown; a NaN age also fails the `<` test and is erased. Missiles
// are moved but never removed here.
void advance_in_flight(MatchSession& s, sim::SimWorld& world, double dt) {
  for (auto it = s.shots.begin(); it != s.shots.end();) {
    sim::Projectile& p = it->second;
    p.position = sim::vadd(p.position, sim::vscale(p.velocity, dt));
    p.age_s += dt;
    const auto weapon = world.defs.weapons.find(p.weapon_id);
    if (weapon == world.defs.weapons.end() || !(p.age_s < weapon->second.lifetime_s)) {
      it = s.shots.erase(it);
    } else {
      ++it;
    }
  }
  for (sim::Projectile& m : s.missiles) {
    m.position = sim::vadd(m.position, sim::vscale(m.velocity, dt));
    m.age_s += dt;
  }
  // The world's list is what the match view draws.
  world.projectiles.resize(s.shots.size() + s.missiles.size());
  std::size_t n = 0;
  // The world list is rebuilt every frame: shots in map order, then missiles.
  for (const auto& [id, shot] : s.shots) world.projectiles[n++] = shot;
  for (const sim::Projectile& m : s.missiles) world.projectiles[n++] = m;
}

sim::Vec3 lerp(const sim::Vec3& a, const sim::Vec3& b, double f) {
  return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f};
}

void interpolate_remote_ships(MatchSession& s, sim::SimWorld& world, double dt) {
  const double target = s.newest_server_time - kInterpolationDelayS;
  // A render clock of exactly 0 counts as not yet started and snaps to the target.
  if (s.render_clock != 0.0 && std::fabs(s.render_clock - target) <= kClockSnapS) {
    s.render_clock = s.render_clock + dt + kClockNudge * (target - s.render_clock - dt);
  } else {
    s.render_clock = target;
  }
  const std::size_t rings = std::min(s.remote_samples.size(), world.ships.size());
  // Index 0 is the own predicted ship and is skipped; only indices present in both the sample
  // rings and the world are touched.
  for (std::size_t L = 1; L < rings; ++L) {
    const auto& ring = s.remote_samples[L];
    if (ring.empty()) continue;
    const double t0 = ring.front().time_s;
    const double t1 = ring.back().time_s;
    // A ring whose front is newer than its back is left alone, so that ship keeps whatever pose it
    // last showed.
    if (t0 > t1) {
      if (!g_logged_out_of_order.exchange(true)) {
        log_line(fmt::format("netplay: pilot samples out of order ({} > {}); holding the last pose", t0, t1));
      }
      continue;
    }
    const double t = sim::nan_min(t1, sim::nan_max(t0, s.render_clock));
    // First sample strictly after `t`. When none is found, `t` sits on the newest sample and that
    // pose is shown as it is.
    const auto later = std::find_if(ring.begin(), ring.end(), [&](const RemotePilotSample& x) { return x.time_s > t; });
    sim::ShipMotion& shown = world.ships[L].motion;
    if (later == ring.end()) {
      shown = ring.back().motion;
    } else if (later == ring.begin()) {
      shown = later->motion;
    } else {
      const RemotePilotSample& a = *(later - 1);
      const RemotePilotSample& b = *later;
      // A pose is never blended across a sample where either end is dead; the later sample's pose
      // is taken whole.
      if (a.alive && b.alive) {
        // Samples at 1.00 and 1.10 with t = 1.03 give f = 0.3; the clamp keeps f within 0 to 1.
        const double f = sim::clamp((t - a.time_s) / (b.time_s - a.time_s), 0.0, 1.0);
        // Fields other than position, velocity and orientation come from the later sample.
        shown = b.motion;
        shown.position = lerp(a.motion.position, b.motion.position, f);
        shown.velocity = lerp(a.motion.velocity, b.motion.velocity, f);
        shown.orientation = sim::slerp_short(a.motion.orientation, b.motion.orientation, f);
      } else {
        shown = b.motion;
      }
    }
  }
}

}  // namespace

// The order matters. Prediction writes the own pose before local shots are predicted from it.
// Expiry runs before `advance_in_flight`, so shots fired this frame are moved and aged once in
// this call before the world's projectile list is rebuilt. The chaff cooldown is floored at 0.
void frame_after_messages(MatchSession& s, sim::SimWorld& world, const sim::ControlInput& controls, double dt) {
  if (s.predicted) predict_and_send(s, world, controls, dt);
  if (!world.ships.empty()) {
    sim::ShipState& me = world.ships[0];
    me.chaff_cooldown_s = sim::nan_max(me.chaff_cooldown_s - dt, 0.0);
  }
  for (sim::VapourCloud& cloud : world.vapour_clouds) {
    cloud.position = sim::vadd(cloud.position, sim::vscale(cloud.velocity, dt));
    cloud.age_s += dt;
  }
  local_shots(s, world, controls, dt);
  expire_pending_shots(s);
  close_pass(s, world);
  advance_in_flight(s, world, dt);
  interpolate_remote_ships(s, world, dt);
}

}  // namespace hv::client::detail
