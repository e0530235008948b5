/*
 * Adds the cockpit HUD's text call-outs and landing guidance. It treats world.ships[0] as the
 * pilot's own ship and places everything through an OverlayView built from the context.
 * hud_callouts puts the ordnance and chaff counts above the target's bracket when that bracket is
 * on screen, or else at a fixed point ahead; it then adds the recharge and shield warnings and
 * hands off to ordnance_panel. hud_landing_guidance chooses a status word from the own ship's deck
 * state, and outside landing and docking it draws the gates of one nearby friendly carrier's
 * corridor. landing_gate_steps sets how many gate steps a corridor has.
 */
#include "hv_client/hud/callouts.hpp"

#include <fmt/format.h>

#include <cmath>
#include <variant>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/missile_panel.hpp"
#include "hv_client/hud/overlay_view.hpp"
#include "hv_client/hud/strokes.hpp"
#include "hv_client/hud/world_marks.hpp"
#include "hv_sim/world/deck.hpp"
#include "hv_sim/world/queries.hpp"
#include "hv_sim/world/ship_changes.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace {

// Target spacing between gates; landing_gate_steps rounds the corridor length to a whole number of
// these.
constexpr double kGateSpacingM = 50.0;
// Gates nearer than this would fill the view.
constexpr double kNearestGateM = 25.0;
// A carrier's gates show from this far beyond its corridor's start.
constexpr double kGateApproachM = 400.0;
constexpr Vec4f kGateHeld{0.25f, 0.95f, 0.5f, 1.0f};
constexpr Vec4f kGateIdle{0.25f, 0.55f, 1.0f, 1.0f};
// A gate bar's thickness as a share of the gate's side.
constexpr double kGateBar = 0.03;

OverlayView view_of(const CockpitHudContext& c) {
  return {c.view_orientation, c.marker_distance, c.tan_half, c.options.hud_scale};
}

// The fixed point `up` up: 0.9 of the marker distance ahead, lifted by that share of the view.
sim::Vec3 fixed_point(const OverlayView& v, double up) {
  // For example, with a marker distance of 10 and up = 0.18, the point lies 9 ahead and 0.18 × t ×
  // 9 up.
  const double d = 0.9 * v.m;
  return view_vec(v, 0.0, up * v.t * d, -d);
}

void label_at(const OverlayView& v, std::string_view text, const Vec4f& colour, const sim::Vec3& anchor) {
  overlay_label(v, text, colour, anchor, overlay_label_height(v, sim::vlength(anchor)) / 2.0);
}

const char* ordnance_kind(const sim::WeaponDef* w) {
  if (w && w->blast_radius_m > 0.0) return "BMB";
  if (w && w->vapour) return "VAP";
  return "MSL";
}

// 1 for the front half of the shield down, 2 for the rear half, 0 while both hold.
uint8_t shield_down_facing(const sim::ShipState& s, const sim::ShipDef& def) {
  if (!(def.max_shield > 0.0)) return 0;
  // shield − shield_rear is the front half. Because the comparisons are written negated, a NaN
  // reading counts as down.
  if (!(s.shield - s.shield_rear > 0.0)) return 1;
  if (!(s.shield_rear > 0.0)) return 2;
  return 0;
}

// The largest of a carrier deck's service times: when a docked ship is fully served.
double service_time(const sim::SimWorld& world, sim::ShipIndex carrier) {
  // Falls back to 1 s when the carrier index is out of range or its class has no deck.
  if (carrier >= world.ships.size()) return 1.0;
  const auto it = world.defs.ships.find(world.ships[carrier].class_name);
  if (it == world.defs.ships.end() || !it->second.capital || !it->second.capital->deck) return 1.0;
  const sim::DeckDef& d = *it->second.capital->deck;
  return sim::nan_max(sim::nan_max(d.shield_s, d.energy_s), d.hull_s);
}

void gate(const CockpitHudContext& c, std::vector<HudInstance>& out, const OverlayView& v, const sim::Vec3& at,
          double half_width, bool held) {
  const double d = sim::vlength(sim::vsub(at, c.camera.position));
  // The angle the gate spans. For example, a half-width of 10 at 100 m gives 2·atan(0.1) ≈ 11.4°.
  const double deg = 2.0 * std::atan(half_width / d) * sim::kRadToDeg;
  const auto a = marker_anchor(c.camera.position, v.q, at, v.m, deg);
  // When marker_anchor gives no anchor, no gate is drawn.
  if (!a) return;
  const double s = a->size;
  const double bar = kGateBar * s;
  const uint64_t mesh = held ? c.meshes.hud_gate : c.meshes.hud_gate_dim;
  const HudRotation across = hud_rotation(v.q);
  // The same bar mesh, turned, serves the gate's vertical sides.
  const HudRotation upright = hud_rotation(sim::quat_mul(v.q, {0.0, 0.0, 0.7071067811865476, 0.7071067811865476}));
  const Vec4f tint = held ? kGateHeld : kGateIdle;
  // The top and bottom bars sit half a side above and below the anchor.
  for (const double sy : {0.5, -0.5}) {
    hud_push_f64(out, mesh, across, sim::vadd(a->position, view_vec(v, 0.0, sy * s, 0.0)), {s, bar, bar}, tint,
                 {0.0f, 0.0f, 0.0f, 1.0f});
  }
  for (const double sx : {-0.5, 0.5}) {
    hud_push_f64(out, mesh, upright, sim::vadd(a->position, view_vec(v, sx * s, 0.0, 0.0)), {s, bar, bar}, tint,
                 {0.0f, 0.0f, 0.0f, 1.0f});
  }
}

void corridor_gates(const CockpitHudContext& c, std::vector<HudInstance>& out, const OverlayView& v) {
  const sim::SimWorld& world = c.world;
  const sim::ShipState& own = world.ships[0];
  // Starts at 1 to skip the own ship at index 0.
  for (std::size_t j = 1; j < world.ships.size(); ++j) {
    const sim::ShipState& carrier = world.ships[j];
    if (!carrier.alive || carrier.team != own.team) continue;
    const auto it = world.defs.ships.find(carrier.class_name);
    if (it == world.defs.ships.end() || !it->second.capital || !it->second.capital->deck) continue;
    const sim::DeckDef& deck = *it->second.capital->deck;
    const std::optional<sim::CorridorAndHold> values = sim::deck_corridor_and_hold(world, j);
    if (!values) continue;
    const double length = values->corridor_length_m;
    const sim::Quat& o = carrier.motion.orientation;
    const sim::Vec3 start =
        sim::vadd(carrier.motion.position, sim::quat_rotate(o, {deck.lane_start_m[0], deck.lane_start_m[1], deck.lane_start_m[2]}));
    const double g = deck.glide_deg * sim::kDegToRad;
    const sim::Vec3 axis = sim::quat_rotate(o, {0.0, std::sin(g), std::cos(g)});
    const sim::Vec3 end = sim::vadd(start, sim::vscale(axis, length));
    // Near means within length + 400 m of the corridor's start, or within length of its end.
    const bool near = sim::vlength(sim::vsub(start, own.motion.position)) <= length + kGateApproachM ||
                      sim::vlength(sim::vsub(end, own.motion.position)) <= length;
    if (!near) continue;
    const auto* approach = std::get_if<sim::DeckApproach>(&own.deck);
    const bool held = approach && approach->carrier == j;
    const uint32_t n = landing_gate_steps(length);
    // This gives n + 1 gates from start to end inclusive. For example, 230 m rounds to 5 steps, so
    // gates are 46 m apart.
    for (uint32_t k = 0; n > 0 && k <= n; ++k) {
      const sim::Vec3 at = sim::vadd(start, sim::vscale(axis, length * k / n));
      // Gates within 25 m of the own ship are skipped.
      if (sim::vlength(sim::vsub(at, own.motion.position)) < kNearestGateM) continue;
      gate(c, out, v, at, deck.corridor_radius_m, held);
    }
    // Only the first friendly carrier found near enough has its gates drawn.
    return;
  }
}

}  // namespace

uint32_t landing_gate_steps(double length_m) {
  // Written negated so that NaN and negative lengths both give 0.
  if (!(length_m >= 0.0)) return 0;
  const uint32_t n = sim::sat_cast<uint32_t>(std::round(length_m / kGateSpacingM));
  // Clamped to 1..kMaxLandingGateSteps. For example, 10 m rounds to 0 steps and is raised to 1.
  return n < 1 ? 1 : (n > kMaxLandingGateSteps ? kMaxLandingGateSteps : n);
}

void hud_callouts(const CockpitHudContext& c, std::vector<HudInstance>& out) {
  const sim::SimWorld& world = c.world;
  const sim::ShipState& own = world.ships[0];
  const OverlayView v = view_of(c);
  // Missile mode counts only if the ship's definition actually has missiles.
  const bool missile_mode = own.missile_mode && c.own_def.missiles.has_value();

  // Where the ordnance count goes: above the target's bracket while it is on screen, else over
  // the reticle. The chaff count hangs below it either way.
  sim::Vec3 anchor = fixed_point(v, 0.18);
  if (const std::optional<sim::ShipIndex> target = sim::visible_target(world); target && *target < world.ships.size()) {
    const double deg = ship_angular_size(world, c.camera, *target, 4.0);
    if (const auto a = marker_anchor(c.camera.position, v.q, world.ships[*target].motion.position, v.m, deg)) {
      const double s = a->size;
      const bool lock_flag = missile_mode && sim::missile_lock_fraction(world, 0) > 0.0;
      // The lift is at least half the bracket, or 0.8 of it while the lock indicator shows in
      // missile mode.
      const double lift = std::max(0.5 * s, lock_flag ? 0.8 * s : 0.0);
      const double h = overlay_label_height(v, sim::vlength(a->position));
      anchor = sim::vadd(a->position, view_vec(v, 0.0, lift + 0.15 * s + h + 1.9 * h, 0.0));
    }
  }
  const double h = overlay_label_height(v, sim::vlength(anchor));
  if (missile_mode) {
    const uint32_t n = hud_count(own.missiles_left, 9);
    overlay_label(v, fmt::format("{} {}", ordnance_kind(sim::missile_weapon_def(world, 0)), n),
                  n > 0 ? kHudWhite : kHudGrey, anchor, h / 2.0);
  }
  if (c.own_def.chaff) {
    const uint32_t n = hud_count(own.chaff_left, 9);
    overlay_label(v, fmt::format("CHF {}", n), n > 0 ? kHudWhite : kHudGrey,
                  sim::vadd(anchor, view_vec(v, 0.0, -1.6 * h, 0.0)), h / 2.0);
  }

  if (own.alive) {
    // Skipped in missile mode because the ordnance count uses this same point when no bracket is
    // shown.
    if (own.capacitor_locked && !missile_mode) label_at(v, "RECHARGE", kHudAlarm, fixed_point(v, 0.18));
    if (const uint8_t facing = shield_down_facing(own, c.own_def)) {
      label_at(v, facing == 1 ? "SHD FRONT" : "SHD AFT", kHudWhite, fixed_point(v, 0.26));
    }
  }

  ordnance_panel(out, c.set, world, c.camera, c.marker_distance, c.tan_half);
}

void hud_landing_guidance(const CockpitHudContext& c, std::vector<HudInstance>& out) {
  const sim::SimWorld& world = c.world;
  const sim::ShipState& own = world.ships[0];
  // Capital ships and dead ships get no landing guidance.
  if (!own.alive || c.own_def.capital) return;
  const OverlayView v = view_of(c);
  const HudStatusContext words{v.q, v.m, v.t};
  if (std::holds_alternative<sim::DeckLanding>(own.deck)) {
    hud_status_word(words, "LANDING");
    return;
  }
  if (const auto* docked = std::get_if<sim::DeckDocked>(&own.deck)) {
    // SERVICE changes to READY once the docked clock reaches the deck's longest service time.
    hud_status_word(words, docked->clock_s >= service_time(world, docked->carrier) ? "READY" : "SERVICE");
    return;
  }
  // Gates are drawn both while approaching and in free flight.
  corridor_gates(c, out, v);
  if (const auto* approach = std::get_if<sim::DeckApproach>(&own.deck)) {
    const std::optional<sim::CorridorAndHold> values = sim::deck_corridor_and_hold(world, approach->carrier);
    // Never below 0, and rounded up, so 0.2 s left still reads HOLD 1.
    const double left = sim::nan_max(0.0, (values ? values->hold_s : 0.0) - approach->held_s);
    hud_status_word(words, fmt::format("HOLD {}", sim::sat_cast<uint32_t>(std::ceil(left))));
  }
}

}  // namespace hv::client
