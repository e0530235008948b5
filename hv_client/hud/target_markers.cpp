// The overlay's aiming and finding marks: the boresight cross, the missile seeker ring, the gun
// lead pip and its range arc, the target bracket with its distance and name, the subsystem
// diamond, the lock arcs, the off-screen target arrow, and the brackets of wingmen and nearby
// enemies. Placed with `marker_anchor` in front of the eye, so their size holds on screen.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/hud/scope_pages.hpp"
#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/hud_hash.hpp"
#include "hv_client/hud/missile_panel.hpp"
#include "hv_client/hud/overlay_view.hpp"
#include "hv_client/hud/strokes.hpp"
#include "hv_client/hud/world_labels.hpp"
#include "hv_client/hud/world_marks.hpp"
#include "hv_sim/world/deck.hpp"
#include "hv_sim/world/queries.hpp"
#include "hv_sim/world/ship_changes.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace {

constexpr Vec4f kWingman{0.2f, 0.55f, 1.0f, 1.0f};
// Cover at the target's own position from which it is not marked at all, and along the sight
// line from which its bracket is dim and its distance unknown.
constexpr double kUnmarkedCover = 0.7;
constexpr double kDimCover = 0.3;
// Enemies are bracketed out to this range, brightening over the last 100 m toward the own ship;
// the three nearest within the name range get their callsigns.
constexpr double kEnemyRangeM = 1000.0;
constexpr double kEnemyNameRangeM = 500.0;
constexpr std::size_t kEnemyNames = 3;
// The pip turns alarm red when the lead point lies within 1.5 degrees of the nose.
constexpr double kOnNoseCos = 0.9996573249755573;
// In chase view a pip this far below the ship's nose would sit on the ship itself.
constexpr double kChaseLowestPip = -0.08726646259971647;
constexpr double kLockArcSpan = 1.3707963267948966;
// Jitter is reseeded this often a second.
constexpr double kJitterRate = 6.0;
constexpr uint32_t kStepMul = 2654435761u;
constexpr uint32_t kCornerMul = 2246822507u;
constexpr uint32_t kShipMul = 1589421744u;
constexpr uint32_t kMaxDistanceShown = 9999;

struct Marks {
  const CockpitHudContext& c;
  std::vector<HudInstance>& out;
  OverlayView v;
  const sim::ShipState& own;
  sim::Vec3 eye;
  bool missile_mode = false;
  double lock = 0.0;       // the missile lock fraction
  bool lock_flag = false;  // missile mode with a lock started
};

double stroke_width(const sim::Vec3& p) { return sim::vlength(p) * 2.0 / 1440.0; }

std::optional<MarkerAnchor> place(const Marks& k, const sim::Vec3& world_point, double distance, double size_deg) {
  return marker_anchor(k.eye, k.v.q, world_point, distance, size_deg);
}

// An arc of radius r about the plane origin at p, from angle `start` clockwise through `sweep`,
// in strokes of at most 0.25 rad.
void arc(const Marks& k, const sim::Vec3& p, double r, double start, double sweep, const Vec4f& colour) {
  if (!(sweep > 0.0)) return;
  const int pieces = std::max(1, static_cast<int>(std::ceil(sweep / 0.25)));
  const double w = stroke_width(p);
  for (int i = 0; i < pieces; ++i) {
    const double a0 = start - sweep * i / pieces;
    const double a1 = start - sweep * (i + 1) / pieces;
    hud_stroke(k.out, k.c.meshes, k.v.q, p, {r * std::cos(a0), r * std::sin(a0)}, {r * std::cos(a1), r * std::sin(a1)},
               w, colour, true, 0.0f);
  }
}

// The corner offsets of a jittered mark: ((b1, b2) / 127.5 - 1) x amplitude from the hash of each
// corner's seed, none with reduce motion.
std::array<HudPoint, 4> corner_jitter(const Marks& k, double amplitude, uint32_t ship_part) {
  std::array<HudPoint, 4> j{};
  if (k.c.options.reduce_motion || !(amplitude > 0.0)) return j;
  const uint32_t step = hud_clock_step(k.c.world.time_s, kJitterRate) * kStepMul;
  for (uint32_t i = 0; i < 4; ++i) {
    const HudHash h = hud_hash(step ^ (ship_part + (i + 1) * kCornerMul));
    j[i] = {(h.b1 / 127.5 - 1.0) * amplitude, (h.b2 / 127.5 - 1.0) * amplitude};
  }
  return j;
}

constexpr std::array<HudPoint, 4> kCorners{{{-1.0, 1.0}, {1.0, 1.0}, {1.0, -1.0}, {-1.0, -1.0}}};

// Four corners, each two strokes from (+-half, +-half) inward to `inner` x half along x and y.
void corner_marks(const Marks& k, const sim::Vec3& p, double half, double inner, const std::array<HudPoint, 4>& jitter,
                  const Vec4f& colour) {
  const double w = stroke_width(p);
  for (std::size_t i = 0; i < 4; ++i) {
    const double sx = kCorners[i][0];
    const double sy = kCorners[i][1];
    const HudPoint at{sx * half + jitter[i][0], sy * half + jitter[i][1]};
    const double arm = (1.0 - inner) * half;
    hud_stroke(k.out, k.c.meshes, k.v.q, p, at, {at[0] - sx * arm, at[1]}, w, colour, true, 0.0f);
    hud_stroke(k.out, k.c.meshes, k.v.q, p, at, {at[0], at[1] - sy * arm}, w, colour, true, 0.0f);
  }
}

void boresight(const Marks& k) {
  if (k.lock_flag) return;
  const sim::ShipMotion& m = k.own.motion;
  const sim::Vec3 aim =
      sim::vadd(m.position, sim::vscale(sim::quat_rotate(m.orientation, {0.0, 0.0, -1.0}), k.c.own_def.convergence_m));
  if (const auto a = place(k, aim, 0.9 * k.c.marker_distance, 2.8)) {
    hud_rimmed_marker(k.out, k.c.meshes.crosshair, a->position, a->size, k.v.q, kHudWhite);
  }
}

// The guided rack's lock cone, centred on the nose where the seeker searches.
void seeker_ring(const Marks& k) {
  if (!k.missile_mode || k.own.missiles_left == 0) return;
  const sim::WeaponDef* rack = sim::missile_weapon_def(k.c.world, 0);
  if (!rack || !rack->guidance) return;
  const sim::ShipMotion& m = k.own.motion;
  const double reach = sim::nan_max(rack->guidance->lock_range_m, k.c.own_def.convergence_m);
  const sim::Vec3 aim = sim::vadd(m.position, sim::vscale(sim::quat_rotate(m.orientation, {0.0, 0.0, -1.0}), reach));
  const auto a = place(k, aim, 0.9 * k.c.marker_distance, 2.0 * rack->guidance->lock_cone_deg);
  if (!a) return;
  const double r = a->size / 2.0;
  const double w = stroke_width(a->position);
  for (int i = 0; i < 48; ++i) {
    const double a0 = i * 7.5 * sim::kDegToRad;
    const double a1 = a0 + 0.0589;
    hud_stroke(k.out, k.c.meshes, k.v.q, a->position, {r * std::cos(a0), r * std::sin(a0)},
               {r * std::cos(a1), r * std::sin(a1)}, w, kHudWhite, false, 0.35f);
  }
}

void lead_pip(const Marks& k, std::optional<std::size_t> target) {
  if (k.missile_mode) return;
  const std::optional<sim::Vec3> lead = lead_point(k.c.world);
  if (!lead) return;
  const sim::ShipMotion& m = k.own.motion;
  const sim::Vec3 rel = sim::quat_rotate(sim::quat_conjugate(m.orientation), sim::vsub(*lead, m.position));
  const double len = sim::vlength(rel);
  if (!k.c.cockpit_view && len > 0.0 && std::asin(sim::clamp(rel[1] / len, -1.0, 1.0)) < kChaseLowestPip) return;
  const auto a = place(k, *lead, k.c.marker_distance, 1.0);
  if (!a) return;
  const bool on_nose = len > 0.0 && -rel[2] / len > kOnNoseCos;
  const sim::Quat diamond = sim::quat_mul(k.v.q, sim::quat_from_axis_angle({0.0, 0.0, 1.0}, sim::kPi / 4.0));
  hud_rimmed_marker(k.out, k.c.meshes.hud_pip, a->position, a->size, diamond, on_nose ? kHudAlarm : kHudWhite);

  const sim::WeaponDef* gun = sim::ship_gun_weapon_def(k.c.world, 0);
  if (!target || !gun) return;
  const double d = sim::vlength(sim::vsub(k.c.world.ships[*target].motion.position, m.position));
  const double f = sim::clamp(1.0 - d / (gun->projectile_speed * gun->lifetime_s), 0.05, 1.0);
  arc(k, a->position, 0.9 * a->size, sim::kPi / 2.0, f * sim::kTwoPi, kHudWhite);
}

void subsystem_diamond(const Marks& k, std::size_t target) {
  const std::optional<uint64_t> part = sim::targeted_subsystem(k.c.world);
  const sim::ShipDef* def = hud_ship_def(k.c.world, target);
  if (!part || !def || !def->capital || *part >= def->capital->parts.size()) return;
  const sim::PartDef& pd = def->capital->parts[*part];
  const sim::ShipMotion& tm = k.c.world.ships[target].motion;
  const sim::Vec3 at =
      sim::vadd(tm.position, sim::quat_rotate(tm.orientation, {pd.offset_m[0], pd.offset_m[1], pd.offset_m[2]}));
  const double d = sim::vlength(sim::vsub(at, k.eye));
  const double own_deg = 2.0 * std::atan(1.25 * sim::nan_max(pd.radius_m, 0.0) / sim::nan_max(d, 0.001)) * sim::kRadToDeg;
  const auto a = place(k, at, k.c.marker_distance, own_deg > 2.0 ? own_deg : 2.0);
  if (!a) return;
  const double h = std::max(a->size / 2.0, 0.01);
  const double w = stroke_width(a->position);
  const HudPoint pts[] = {{h, 0.0}, {0.0, h}, {-h, 0.0}, {0.0, -h}};
  for (int i = 0; i < 4; ++i) {
    hud_stroke(k.out, k.c.meshes, k.v.q, a->position, pts[i], pts[(i + 1) % 4], w, kHudWhite, true, 0.0f);
  }
  const double lh = overlay_label_height(k.v, sim::vlength(a->position));
  overlay_label(k.v, pd.id, kHudWhite, sim::vadd(a->position, view_vec(k.v, 0.0, h + lh, 0.0)), lh / 2.0);
}

// The distance label, or "- - -" when cover hides how far it is, `lift` above p.
void distance_or_unknown(const Marks& k, const sim::Vec3& p, double distance, bool unknown, double lift) {
  if (unknown) {
    const double h = overlay_label_height(k.v, sim::vlength(p)) * 0.8;
    overlay_label(k.v, "- - -", kHudWhite, sim::vadd(p, view_vec(k.v, 0.0, lift, 0.0)), h / 2.0);
    return;
  }
  distance_label(k.v.q, p, k.v.t, hud_count(sim::sat_cast<uint32_t>(std::round(distance)), kMaxDistanceShown), lift);
}

// Whether a point seen at view vector d lies off the 16:9 screen (or behind the eye).
bool off_screen(const OverlayView& v, const sim::Vec3& d) {
  return !(d[2] < 0.0) || std::abs(d[0]) > v.t * kHudAspect * -d[2] || std::abs(d[1]) > v.t * -d[2];
}

void offscreen_arrow(const Marks& k, std::size_t target, bool unknown) {
  if (k.c.camera.clean_hud) return;
  const sim::Vec3 tp = k.c.world.ships[target].motion.position;
  const sim::Vec3 d = sim::quat_rotate(sim::quat_conjugate(k.v.q), sim::vsub(tp, k.eye));
  if (!off_screen(k.v, d)) return;
  const OverlayView& v = k.v;
  const double theta = std::atan2(d[1], d[0]);
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double w = v.t * kHudAspect;
  const double unit = static_cast<double>(v.scale) * 0.038401961815447;
  const HudPoint a{w * 0.85 * c, v.t * 0.85 * s};
  const sim::Vec3 p = plane_at(v, a[0], a[1], v.m);
  hud_chevron_arrow(k.out, k.c.meshes, v.q, p, theta, 1.2 * unit * v.m, 2.0 * (2.0 * sim::vlength(p) * v.t) / 1440.0,
                    kHudWhite);

  // The distance beside the arrow, toward the centre, moved off the cockpit's clear region and the
  // own ship's own image.
  const double lh = 2.0 * v.t * 0.01 * static_cast<double>(v.scale) * 0.8;
  const double lw = world_label_width("0000", lh);
  const HudPoint lc{a[0] - 2.2 * unit * c, a[1] - 1.4 * unit * s};
  const HudRect label{lc[0] - lw / 2.0, lc[1] - lh / 2.0, lc[0] + lw / 2.0, lc[1] + lh / 2.0};
  std::array<HudRect, 2> obstacles{};
  std::size_t count = 0;
  if (const auto region = hud_clear_region(k.c.cockpit)) obstacles[count++] = *region;
  const sim::Vec3 od = sim::quat_rotate(sim::quat_conjugate(v.q), sim::vsub(k.own.motion.position, k.eye));
  if (od[2] < -1e-6) {
    const double half = 1.25 * sim::nan_max(k.c.own_def.hit_radius_m, 0.0) / -od[2];
    const HudPoint o{od[0] / -od[2], od[1] / -od[2]};
    obstacles[count++] = {o[0] - half, o[1] - half, o[0] + half, o[1] + half};
  }
  const HudRect bounds{-w * 0.97, -v.t * 0.97, w * 0.97, v.t * 0.97};
  const HudOffset off = place_label_clear(label, std::span(obstacles.data(), count), bounds);
  const sim::Vec3 lp = plane_at(v, lc[0] + off[0], lc[1] + off[1], v.m);
  const double distance = sim::vlength(sim::vsub(tp, k.own.motion.position));
  distance_or_unknown(k, lp, distance, unknown, 0.0);
}

void target_marks(const Marks& k, std::size_t target) {
  const sim::SimWorld& world = k.c.world;
  const sim::ShipState& ts = world.ships[target];
  if (sim::cover_density_at_ship(world, target) >= kUnmarkedCover) return;
  const bool dim = sim::max_cover_density(world.cover_clouds, k.own.motion.position, ts.motion.position) >= kDimCover;
  const double size_deg = ship_angular_size(world, k.c.camera, target, 4.0);
  const bool locked_target = k.own.lock_target == target;
  if (const auto a = place(k, ts.motion.position, k.c.marker_distance, size_deg)) {
    const double size = a->size;
    const double half = size / 2.0;
    const double conceal = concealment_level(world, target);
    if (!(locked_target && k.lock_flag && k.lock >= 1.0)) {
      corner_marks(k, a->position, half, 0.6, corner_jitter(k, conceal * 0.04 * size, 0), kHudWhite);
    }
    const double u = size * 0.12 + (locked_target && k.lock_flag ? size * 0.8 : 0.0);
    const double lift = std::max(u, size * 0.6);
    const double distance = sim::vlength(sim::vsub(ts.motion.position, k.own.motion.position));
    distance_or_unknown(k, a->position, distance, dim, lift);
    const sim::ShipDef* td = hud_ship_def(world, target);
    if (td && !td->capital) pilot_name_label(k.v.q, a->position, lift, k.v.t, target);
    subsystem_diamond(k, target);
    if (k.lock_flag && locked_target) {
      const Vec4f tint = k.lock >= 1.0 ? kHudAlarm : kHudWhite;
      const double r = 0.8 * size;
      for (int i = 0; i < 4; ++i) {
        if (!(4.0 * k.lock > i)) break;
        arc(k, a->position, r, (1 - i) * sim::kPi / 2.0 - 0.1, std::min(1.0, 4.0 * k.lock - i) * kLockArcSpan, tint);
      }
      if (k.lock >= 1.0) {
        const double lh = overlay_label_height(k.v, sim::vlength(a->position));
        overlay_label(k.v, "LOCK", kHudWhite, sim::vadd(a->position, view_vec(k.v, 0.0, -(0.22 * size + r), 0.0)),
                      lh / 2.0);
      }
    }
  }
  const bool unknown = dim || sim::cover_density_at_ship(world, target) >= kDimCover;
  offscreen_arrow(k, target, unknown);
}

// Four corner brackets of half-size 0.3 x size with arms of 0.4 of that.
void ship_brackets(const Marks& k, const MarkerAnchor& a, const std::array<HudPoint, 4>& jitter, const Vec4f& colour) {
  corner_marks(k, a.position, 0.3 * a.size, 0.6, jitter, colour);
}

bool same_team(const sim::ShipState& a, const sim::ShipState& b) { return a.team != 0 && a.team == b.team; }

void fleet_marks(const Marks& k, std::optional<std::size_t> target) {
  const sim::SimWorld& world = k.c.world;
  struct Named {
    std::size_t ship = 0;
    double distance = 0.0;
    sim::Vec3 position{};
    double size = 0.0;
  };
  std::array<Named, kEnemyNames> nearest{};
  std::size_t named = 0;
  for (std::size_t i = 1; i < world.ships.size(); ++i) {
    const sim::ShipState& s = world.ships[i];
    const sim::ShipDef* def = hud_ship_def(world, i);
    if (!s.alive || !def) continue;
    if (same_team(s, k.own)) {
      if (const auto a = place(k, s.motion.position, k.c.marker_distance, ship_angular_size(world, k.c.camera, i, 3.0))) {
        ship_brackets(k, *a, {}, kWingman);
      }
      continue;
    }
    if (i == target || def->capital) continue;
    const double d = sim::vlength(sim::vsub(s.motion.position, k.own.motion.position));
    if (!(d <= kEnemyRangeM) || sim::cover_density_at_ship(world, i) >= kUnmarkedCover) continue;
    const auto a = place(k, s.motion.position, k.c.marker_distance, ship_angular_size(world, k.c.camera, i, 3.0));
    if (!a) continue;
    const double conceal = concealment_level(world, i);
    const auto jitter = conceal > 0.0 ? corner_jitter(k, conceal * 0.04 * a->size, static_cast<uint32_t>(i) * kShipMul)
                                      : std::array<HudPoint, 4>{};
    const float sh = static_cast<float>(sim::clamp((kEnemyRangeM - d) / 100.0, 0.3, 1.0));
    ship_brackets(k, *a, jitter, {sh, 0.35f * sh, 0.29f * sh, 1.0f});
    if (!(d <= kEnemyNameRangeM)) continue;
    // Kept nearest first; ties keep the lower ship index first.
    std::size_t at = named;
    while (at > 0 && d < nearest[at - 1].distance) --at;
    if (at >= kEnemyNames) continue;
    for (std::size_t j = std::min(named, kEnemyNames - 1); j > at; --j) nearest[j] = nearest[j - 1];
    nearest[at] = {i, d, a->position, a->size};
    named = std::min(named + 1, kEnemyNames);
  }
  for (std::size_t j = 0; j < named; ++j) {
    pilot_name_label(k.v.q, nearest[j].position, 0.3 * nearest[j].size + 0.12 * nearest[j].size, k.v.t, nearest[j].ship);
  }
}

}  // namespace

void hud_targeting_markers(const CockpitHudContext& c, std::vector<HudInstance>& out) {
  const sim::ShipState& own = c.world.ships[0];
  Marks k{c, out, overlay_view(c.camera), own, c.camera.position};
  k.v.q = c.view_orientation;
  k.v.m = c.marker_distance;
  k.v.t = c.tan_half;
  k.v.scale = c.options.hud_scale;
  k.missile_mode = own.missile_mode && c.own_def.missiles.has_value();
  k.lock = sim::missile_lock_fraction(c.world, 0);
  k.lock_flag = k.missile_mode && k.lock > 0.0;

  std::optional<std::size_t> target = sim::visible_target(c.world);
  if (target && (*target >= c.world.ships.size() || !hud_ship_def(c.world, *target))) target.reset();

  boresight(k);
  seeker_ring(k);
  lead_pip(k, target);
  if (target) target_marks(k, *target);
  fleet_marks(k, target);
}

}  // namespace hv::client
