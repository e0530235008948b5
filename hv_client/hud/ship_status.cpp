/*
 * Turns raw match state into the HUD's normalised readings. The local fraction helper maps every
 * raw value to a bounded share. ship_hud_status fills one ship's gauges and, for the world's
 * visible target, embeds a target_readout taken from that ship's view. concealment_level rates
 * cover between ship 0 and another ship as visible, hidden or no-memory and hands that state to
 * concealment_fade, which keeps per-ship timing in a thread-local vector so a ship fades back in
 * over kConcealFadeS. marker_anchor and lead_point do geometry for on-screen markers and aiming.
 */
#include "hv_client/hud/ship_status.hpp"

#include <cmath>

#include "hv_client/hud/scope_pages.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_sim/world/ai_pilot.hpp"
#include "hv_sim/world/deck.hpp"
#include "hv_sim/world/queries.hpp"
#include "hv_sim/world/ship_changes.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace {

// Readings beyond this range sit on the range bar's end.
constexpr double kReadoutRangeM = 1000.0;
// Concealment thresholds: deep in a cloud the own ship sees nothing to fade; a line through this
// much cover hides the other ship.
constexpr double kOwnDeepCover = 0.7;
constexpr double kHidingCover = 0.3;
// Markers more than about 78 degrees off the view axis are not placed.
constexpr double kMarkerConeCos = 0.2;

// num / den held to lo..hi; a denominator not above 0, or a result that is not finite, reads 0.
double fraction(double num, double den, double lo = 0.0, double hi = 1.0) {
  // The negated test also catches a NaN denominator. For example, fraction(150, 200) = 0.75, and
  // fraction(-30, 60, -1, 1) = -0.5.
  if (!(den > 0.0)) return 0.0;
  const double r = num / den;
  return std::isfinite(r) ? sim::clamp(r, lo, hi) : 0.0;
}

std::array<uint8_t, 3> power_of(const sim::ShipState& s) {
  return {s.power_weapons, s.power_shields, s.power_engines};
}

}  // namespace

TargetReadout target_readout(const sim::SimWorld& world, std::size_t observer, std::size_t target) {
  const sim::ShipDef* od = hud_ship_def(world, observer);
  const sim::ShipDef* td = hud_ship_def(world, target);
  // If either class definition is missing, the result is the default all-zero readout.
  if (!od || !td) return {};
  const sim::ShipState& o = world.ships[observer];
  const sim::ShipState& t = world.ships[target];
  TargetReadout r;
  r.shield = fraction(t.shield, td->max_shield);
  r.shield_aft = fraction(t.shield_rear, td->max_shield);
  r.hull = fraction(t.hull, td->max_hull);
  const sim::Vec3 to = sim::vsub(t.motion.position, o.motion.position);
  r.distance_m = sim::vlength(to);
  // 1500 m gives 1.5, which clamps to a full bar of 1.
  const double range = r.distance_m / kReadoutRangeM;
  r.range = std::isfinite(range) ? sim::clamp(range, 0.0, 1.0) : 0.0;
  // At zero distance there is no direction to project on, so closing stays 0. Otherwise it is the
  // relative velocity projected on the observer-to-target direction, negated: a target coming
  // straight in at 50 m/s reads +50.
  if (r.distance_m > 1e-6) {
    const sim::Vec3 rel_v = sim::vsub(t.motion.velocity, o.motion.velocity);
    r.closing_mps = -sim::vdot(rel_v, sim::vdiv(to, r.distance_m));
  }
  // Scaled by the observer's boost speed, not the target's: 50 m/s against a boost speed of 200
  // gives 0.25.
  r.closing = fraction(r.closing_mps, od->boost_speed, -1.0, 1.0);
  r.power = power_of(t);
  return r;
}

HudShipStatus ship_hud_status(const sim::SimWorld& world, std::size_t n) {
  HudShipStatus st;
  const sim::ShipDef* d = hud_ship_def(world, n);
  // deck_mode stays kDeckModeNone here, as it does below for anything other than a living fighter
  // with a positive boost speed.
  if (!d) return st;
  const sim::ShipState& s = world.ships[n];
  st.shield = fraction(s.shield, d->max_shield);
  st.shield_aft = fraction(s.shield_rear, d->max_shield);
  st.hull = fraction(s.hull, d->max_hull);
  st.guns_ready = sim::guns_ready_fraction(world, n);
  st.speed = fraction(sim::vlength(s.motion.velocity), d->boost_speed);
  st.throttle = s.throttle;
  st.boost = fraction(s.motion.boost_left_s, d->boost_duration_s);
  st.energy = sim::ship_capacitor_fraction(world, n).gauge;
  st.boost_cooling = s.motion.boost_cooldown_s > 0.0;
  st.drifting = s.motion.drifting;
  st.guns_locked = s.capacitor_locked;
  st.power = power_of(s);

  if (s.alive && d->ship_class == json::ShipClass::fighter && d->boost_speed > 0.0) {
    std::array<double, 2> window = kDefaultDeckWindow;
    // The first living carrier of the same team that has a deck, in ship order from index 1, sets
    // the window. A window of 60..90 m/s with a boost speed of 200 gives a band of 0.3..0.45.
    for (std::size_t i = 1; i < world.ships.size(); ++i) {
      const sim::ShipState& c = world.ships[i];
      const sim::ShipDef* cd = hud_ship_def(world, i);
      if (!c.alive || c.team != s.team || !cd || !cd->capital || !cd->capital->deck) continue;
      window = {cd->capital->deck->speed_min, cd->capital->deck->speed_max};
      break;
    }
    st.deck_band = {fraction(window[0], d->boost_speed), fraction(window[1], d->boost_speed)};
    st.deck_mode = s.deck.index() == 1 ? kDeckModeHolding : kDeckModeOff;
  }

  // The target is the world's visible target, read from ship n's position and velocity.
  if (const auto t = sim::visible_target(world); t && hud_ship_def(world, *t)) {
    st.has_target = true;
    st.target = target_readout(world, n, *t);
  }
  return st;
}

std::optional<MarkerAnchor> marker_anchor(const sim::Vec3& from, const sim::Quat& q, const sim::Vec3& to,
                                          double max_distance, double fov_deg) {
  const sim::Vec3 delta = sim::vsub(to, from);
  const double d = sim::vlength(delta);
  // Written so a NaN distance places nothing.
  if (!(d >= 1e-6)) return std::nullopt;
  const sim::Vec3 u = sim::vdiv(delta, d);
  const sim::Vec3 forward = sim::quat_rotate(q, {0.0, 0.0, -1.0});
  // The view axis is -Z rotated by q. A cosine below 0.2, or NaN, places no marker.
  if (!(sim::vdot(forward, u) >= kMarkerConeCos)) return std::nullopt;
  // The marker sits at 80% of the distance, capped at max_distance. Its size spans the field of
  // view at that range: d = 500 and max 300 give r = 300, and with fov 2° and scale 1 the size is
  // 600 × tan(1°) ≈ 10.5 m.
  const double r = sim::nan_min(0.8 * d, max_distance);
  const double size =
      static_cast<double>(current_hud_scale()) * 2.0 * r * std::tan(fov_deg * sim::kDegToRad * 0.5);
  return MarkerAnchor{sim::vscale(u, r), size};
}

std::vector<ConcealmentSlot>& concealment_memory() {
  // Each thread has its own slots, so a reading on one thread never sees another thread's fades.
  thread_local std::vector<ConcealmentSlot> memory;
  return memory;
}

double concealment_fade(std::vector<ConcealmentSlot>& memory, std::size_t n, uint8_t state, double clock_s,
                        bool reduce_motion) {
  if (memory.size() <= n) memory.resize(n + 1);
  ConcealmentSlot& slot = memory[n];
  // Every hidden frame restamps the time, so the fade is measured from the last frame the ship was
  // hidden.
  if (state == kConcealHidden) {
    slot = {true, clock_s};
    return 1.0;
  }
  // A visible ship 0.1 s after its last hidden frame reads 1 - 0.1 / 0.3 ≈ 0.67. A negative gap (a
  // clock that went back) or one past the fade falls through to 0.
  if (state == kConcealVisible && slot.hidden && !reduce_motion) {
    const double since = clock_s - slot.since;
    if (since >= 0.0 && since < kConcealFadeS) return 1.0 - since / kConcealFadeS;
  }
  // The no-memory state also lands here, so deep own cover drops any pending fade.
  slot.hidden = false;
  return 0.0;
}

double concealment_level(const sim::SimWorld& world, std::size_t n) {
  // An index from beyond the world has no slot to grow the memory to.
  if (n >= world.ships.size()) return 0.0;
  uint8_t state = kConcealVisible;
  if (!world.cover_clouds.empty()) {
    const double c = sim::cover_density_at_ship(world, 0);
    // Deep in a cloud the own ship gets no fade at all, rather than showing other ships as hidden.
    if (c >= kOwnDeepCover) {
      state = kConcealNoMemory;
    } else {
      const double d =
          sim::max_cover_density(world.cover_clouds, world.ships[0].motion.position, world.ships[n].motion.position);
      // Either thick cover on the sight line or thick cover around the own ship hides ship n.
      if (d >= kHidingCover || c >= kHidingCover) state = kConcealHidden;
    }
  }
  return concealment_fade(concealment_memory(), n, state, world.time_s, hud_options().reduce_motion);
}

std::optional<sim::Vec3> lead_point(const sim::SimWorld& world) {
  if (world.ships.empty() || !hud_ship_def(world, 0)) return std::nullopt;
  const auto t = sim::visible_target(world);
  if (!t || !hud_ship_def(world, *t)) return std::nullopt;
  const sim::WeaponDef* gun = sim::ship_gun_weapon_def(world, 0);
  if (!gun) return std::nullopt;
  const sim::ShipMotion& own = world.ships[0].motion;
  const sim::ShipMotion& target = world.ships[*t].motion;
  // Written so a NaN reach or distance gives no point.
  if (!(sim::vlength(sim::vsub(target.position, own.position)) <= gun->projectile_speed * gun->lifetime_s)) {
    return std::nullopt;
  }
  return sim::intercept_point(own, target.position, target.velocity, gun->projectile_speed);
}

}  // namespace hv::client
