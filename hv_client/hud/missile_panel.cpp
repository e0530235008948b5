/*
 * Draws the missile warning overlay for ship 0 as stroke meshes and queued labels: a MISSILE
 * banner with bars, a chaff count, and an arrow with a time to impact toward a homing projectile
 * outside the frame. It also provides the geometry the arrow must avoid: convergence_point
 * projects the guns' convergence point into plane coordinates, and hud_clear_points and
 * hud_clear_region project the cockpit's instrument area into a padded rectangle.
 * build_missile_panel clears the thread's label queue, ordnance_panel builds the view with the
 * caller's m and t, and run_panel reads the world and draws.
 */
#include "hv_client/hud/missile_panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/hud/label_queue.hpp"
#include "hv_client/hud/overlay_view.hpp"
#include "hv_client/hud/strokes.hpp"
#include "hv_sim/world/queries.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace {

// The arrow's size unit at HUD scale 1, in plane units.
constexpr double kArrowUnit = 0.038401961815447;
// The reticle's half size at HUD scale 1 and the margin kept around it, in plane units.
constexpr double kReticleHalf = 0.019610233604813312;
constexpr double kReticleMargin = 0.009;
// Arrows stand on an ellipse at this share of the screen edge, never lower than this share of the
// half height below the centre: straight below, the cockpit's instruments would hide them.
constexpr double kArrowEdge = 0.85;
// With the threat straight below (s = -1), max(-0.85, -0.12) keeps the arrow at -0.12 of the half
// height instead of near the bottom edge.
constexpr double kArrowLowest = -0.12;
// Labels moved clear stay within this share of the screen.
constexpr double kPlacementBounds = 0.97;
constexpr double kClearGrowth = 0.009;
constexpr float kBarGlow = 0.35f;

// Null when there is no ship or the ship's class has no definition; callers then skip the cockpit
// and chaff parts.
const sim::ShipDef* own_def(const sim::SimWorld& world) {
  if (world.ships.empty()) return nullptr;
  const auto it = world.defs.ships.find(world.ships[0].class_name);
  return it == world.defs.ships.end() ? nullptr : &it->second;
}

// `points` must be non-empty, since the box starts from the first point.
HudRect bounding_box(std::span<const HudOffset> points) {
  HudRect r{points[0][0], points[0][1], points[0][0], points[0][1]};
  for (const HudOffset& p : points) {
    r.x0 = std::min(r.x0, p[0]), r.y0 = std::min(r.y0, p[1]);
    r.x1 = std::max(r.x1, p[0]), r.y1 = std::max(r.y1, p[1]);
  }
  return r;
}

HudRect united(const HudRect& a, const HudRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

struct PanelInputs {
  const HudMeshes& meshes;
  const sim::SimWorld& world;
  const CameraRig& camera;
  const CockpitSet& set;
  OverlayView v;
};

// The off-screen missile's arrow and its time to impact, moved clear of the cockpit's region and
// the reticle in cockpit view.
void missile_arrow(std::vector<MeshInstance>& out, const PanelInputs& in, const sim::Vec3& threat, double eta_s) {
  const OverlayView& v = in.v;
  const sim::Vec3 d = sim::quat_rotate(sim::quat_conjugate(v.q), sim::vsub(threat, in.camera.position));
  const double w = v.t * kHudAspect;
  // A threat in front and within the view's bounds scaled by its depth is on screen and needs no
  // arrow.
  if (d[2] < 0.0 && std::abs(d[0]) <= w * -d[2] && std::abs(d[1]) <= v.t * -d[2]) return;
  const double theta = std::atan2(d[1], d[0]);
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double k = static_cast<double>(v.scale) * kArrowUnit;
  // The arrow stands on an ellipse at 85% of the half extents: theta 0 gives (0.85 w, 0).
  const HudOffset a{w * kArrowEdge * c, v.t * std::max(kArrowEdge * s, kArrowLowest)};

  HudOffset offset{0.0, 0.0};
  // Only the cockpit view has instruments and a reticle to keep clear of; other views leave the
  // arrow where it is.
  if (in.camera.mode == CameraMode::Cockpit) {
    const sim::ShipDef* def = own_def(in.world);
    // Falls back to kDefaultCockpit when the ship has no definition or names no cockpit.
    const CockpitLayout& layout =
        cockpit_by_name(in.set, def && def->cockpit ? std::string_view(*def->cockpit) : kDefaultCockpit);
    if (const std::optional<HudRect> region = hud_clear_region(layout)) {
      const double sz = 1.2 * k;
      const HudOffset n{-s, c};
      const auto at = [&](double along, double across) -> HudOffset {
        return {a[0] + along * sz * c + across * sz * n[0], a[1] + along * sz * s + across * sz * n[1]};
      };
      // The chevron's tip and its four tail corners in the arrow's own frame, along theta and
      // across it; their box, grown by g, is what must stay clear.
      const HudOffset corners[] = {at(0.5, 0.0), at(-0.5, 0.6), at(-0.5, -0.6), at(-1.2, 0.6), at(-1.2, -0.6)};
      HudRect box = bounding_box(corners);
      const double g = 0.08 * sz;
      box = {box.x0 - g, box.y0 - g, box.x1 + g, box.y1 + g};
      const double u = 2.0 * v.t * 0.01 * static_cast<double>(v.scale);
      // Measured on "99 S" because the count is capped at 99, so the box covers the widest label.
      const double tw = world_label_width("99 S", 0.5 * u);
      const HudOffset tc{a[0] - 2.2 * k * c, a[1] - 1.4 * k * s};
      box = united(box, {tc[0] - tw, tc[1] - 0.5 * u, tc[0] + tw, tc[1] + 0.5 * u});
      const HudOffset aim = convergence_point(in.world, in.camera);
      const double r = static_cast<double>(v.scale) * kReticleHalf + kReticleMargin;
      // Two obstacles: the cockpit's clear region and a square around the reticle at the
      // convergence point.
      const HudRect obstacles[] = {*region, {aim[0] - r, aim[1] - r, aim[0] + r, aim[1] + r}};
      const HudRect bounds{-w * kPlacementBounds, -v.t * kPlacementBounds, w * kPlacementBounds,
                           v.t * kPlacementBounds};
      offset = place_label_clear(box, obstacles, bounds);
    }
  }

  // The clearing offset moves the arrow; the label's anchor is taken relative to `p`, so it moves
  // with it.
  const sim::Vec3 p = plane_at(v, a[0] + offset[0], a[1] + offset[1], v.m);
  const double dist = sim::vlength(p);
  hud_chevron_arrow(out, in.meshes, v.q, p, theta, 1.2 * k * v.m, 2.0 * (2.0 * dist * v.t) / 1440.0, kHudAlarm);
  // Rounded up, then capped: an eta of 3.2 s shows "4 S" and 250 s shows "99 S".
  const uint32_t secs = hud_count(sim::sat_cast<uint32_t>(std::ceil(eta_s)), 99);
  const sim::Vec3 anchor = sim::vadd(p, view_vec(v, -2.2 * k * v.m * c, -1.4 * k * v.m * s, 0.0));
  overlay_label(v, fmt::format("{} S", secs), kHudAlarm, anchor,
                0.5 * 0.01 * 2.0 * dist * v.t * static_cast<double>(v.scale));
}

// The warning's centre above the reticle, and the height of its text there.
struct WarningPlace {
  sim::Vec3 o{};
  double s = 0.0;  // the screen's height at o
  double l = 0.0;  // the label height
};
WarningPlace warning_place(const OverlayView& v) {
  WarningPlace w;
  w.o = sim::vscale(view_vec(v, 0.0, 0.42 * v.t, -1.0), v.m * 0.9);
  w.s = 2.0 * sim::vlength(w.o) * v.t;
  w.l = 0.01 * w.s * static_cast<double>(v.scale);
  return w;
}

void run_panel(std::vector<MeshInstance>& out, const PanelInputs& in) {
  const sim::SimWorld& world = in.world;
  // Nothing is drawn while the own ship is missing or dead.
  if (world.ships.empty() || !world.ships[0].alive) return;
  const sim::ShipState& own = world.ships[0];
  const sim::ShipDef* def = own_def(world);
  const OverlayView& v = in.v;
  const double clock = world.time_s;
  const std::optional<sim::Vec3> threat = sim::nearest_homing_projectile(world, 0);
  const bool locked = sim::is_ship_locked(world, 0);

  // An incoming homing projectile makes the banner blink through hud_blink; a lock alone shows it
  // steadily.
  if (threat ? hud_blink(clock, 4.0) : locked) {
    const WarningPlace w = warning_place(v);
    overlay_label(v, "MISSILE", kHudWhite, w.o, 0.5 * w.l);
    const double width = 2.0 * w.s / 1440.0;
    // One bar above the text and one below, each 4.6 label heights to either side of the centre.
    for (const double y : {0.95 * w.l, -0.95 * w.l}) {
      hud_stroke(out, in.meshes, v.q, w.o, {-4.6 * w.l, y}, {4.6 * w.l, y}, width, kHudAlarm, true, kBarGlow);
    }
  }

  if (def && def->chaff) {
    const double left = own.chaff_cooldown_s;
    // With a 5 s cooldown and 4.4 s left, since is 0.6 s, so the count still counts as fresh.
    const double since = def->chaff->cooldown_s - left;
    // The first second after a launch the count blinks on its own, to confirm it.
    const bool fresh = left > 0.0 && since < 1.0;
    // A fresh launch blinks the count on its own; otherwise it shows only during a threat or lock.
    if (fresh ? hud_blink(clock, 5.0) : (threat.has_value() || locked)) {
      const WarningPlace w = warning_place(v);
      // Capped at one digit and grey once no chaff is left.
      const uint32_t n = hud_count(own.chaff_left, 9);
      const sim::Vec3 anchor = sim::vadd(w.o, view_vec(v, 0.0, -2.2 * w.l, 0.0));
      overlay_label(v, fmt::format("CHF {}", n), n > 0 ? kHudWhite : kHudGrey, anchor, 0.5 * w.l);
    }
  }

  if (threat) {
    // No arrow is drawn without an eta, even when a threat exists.
    if (const std::optional<double> eta = sim::incoming_missile_eta(world, 0)) missile_arrow(out, in, *threat, *eta);
  }
}

}  // namespace

HudOffset convergence_point(const sim::SimWorld& world, const CameraRig& camera) {
  const sim::ShipDef* def = own_def(world);
  if (!def) return {0.0, 0.0};
  const sim::ShipMotion& own = world.ships[0].motion;
  const sim::Vec3 w =
      sim::vadd(own.position, sim::vscale(sim::quat_rotate(own.orientation, {0.0, 0.0, -1.0}), def->convergence_m));
  const OverlayView view = overlay_view(camera);
  const sim::Vec3 d = sim::quat_rotate(sim::quat_conjugate(view.q), sim::vsub(w, camera.position));
  // Divides by depth to reach plane coordinates; a point at or behind the camera maps to the
  // centre.
  if (d[2] < -1e-9) return {d[0] / -d[2], d[1] / -d[2]};
  return {0.0, 0.0};
}

HudClearPoints hud_clear_points(const CockpitLayout& layout) {
  const CockpitInstruments& ins = layout.instruments;
  HudClearPoints out;
  // An explicit clear box gives its eight corners, with bits 0, 1 and 2 of i choosing min or max
  // on x, y and z.
  if (ins.hud_clear) {
    const Vec3f& lo = ins.hud_clear->min;
    const Vec3f& hi = ins.hud_clear->max;
    for (int i = 0; i < 8; ++i) {
      out.points[out.count++] = {(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]};
    }
    return out;
  }
  const Vec3f nf = ins.dials_normal.value_or(Vec3f{0.0f, 0.0f, 1.0f});
  const sim::Vec3 n{nf[0], nf[1], nf[2]};
  // Across the dials' face and up it; a normal along x has no such direction, so up is taken.
  const sim::Vec3 cross = sim::vcross(n, {1.0, 0.0, 0.0});
  const double len = sim::vlength(cross);
  sim::Vec3 e{0.0, 1.0, 0.0};
  // A zero or non-finite cross product keeps the upward default instead of a NaN direction.
  if (len > 0.0 && std::isfinite(len)) {
    const sim::Vec3 unit = sim::vdiv(cross, len);
    if (std::isfinite(unit[0]) && std::isfinite(unit[1]) && std::isfinite(unit[2])) e = unit;
  }
  const double r = ins.dial_radius;
  // The centre between the speed and throttle dials.
  const sim::Vec3 c{(static_cast<double>(ins.speed_dial[0]) + ins.throttle_dial[0]) / 2.0,
                    (static_cast<double>(ins.speed_dial[1]) + ins.throttle_dial[1]) / 2.0,
                    (static_cast<double>(ins.speed_dial[2]) + ins.throttle_dial[2]) / 2.0};
  // Half the dials' x distance less 0.9 radius, at least 0.02: dials 0.3 apart with radius 0.05
  // give 0.105.
  const double h = sim::nan_max(0.02, std::abs(static_cast<double>(ins.throttle_dial[0]) - ins.speed_dial[0]) * 0.5 -
                                          0.9 * r);
  // Four points: both sides of the centre, each from 0.6 radius below to 1.35 radius above along
  // e.
  for (const double side : {-h, h}) {
    for (const double along : {-0.6 * r, 1.35 * r}) {
      const sim::Vec3 p = sim::vadd({c[0] + side, c[1], c[2]}, sim::vscale(e, along));
      out.points[out.count++] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    }
  }
  return out;
}

std::optional<HudRect> hud_clear_region(const CockpitLayout& layout) {
  const HudClearPoints points = hud_clear_points(layout);
  std::optional<HudRect> box;
  for (std::size_t i = 0; i < points.count; ++i) {
    const Vec3f& p = points.points[i];
    // Points not clearly in front (z not below -0.001, or NaN) are skipped, so none is divided by
    // a depth near zero.
    if (!(p[2] < -0.001f)) continue;
    const double x = static_cast<double>(p[0] / -p[2]);
    const double y = static_cast<double>(p[1] / -p[2]);
    box = box ? united(*box, {x, y, x, y}) : HudRect{x, y, x, y};
  }
  // Grown by kClearGrowth on each side; nullopt when no point lay in front.
  if (box) *box = {box->x0 - kClearGrowth, box->y0 - kClearGrowth, box->x1 + kClearGrowth, box->y1 + kClearGrowth};
  return box;
}

void ordnance_panel(std::vector<MeshInstance>& out, const CockpitSet& set, const sim::SimWorld& world,
                    const CameraRig& camera, double m, double t) {
  const HudMeshes meshes = hud_meshes_of(set);
  OverlayView v = overlay_view(camera);
  v.m = m;
  v.t = t;
  run_panel(out, {meshes, world, camera, set, v});
}

std::vector<MeshInstance> build_missile_panel(const sim::SimWorld& world, const CameraRig& camera,
                                              const CockpitSet& set) {
  // The panel queues labels on this thread, so it starts from an empty queue rather than adding to
  // earlier ones.
  clear_hud_label_queue();
  std::vector<MeshInstance> out;
  const OverlayView v = overlay_view(camera);
  ordnance_panel(out, set, world, camera, v.m, v.t);
  return out;
}

}  // namespace hv::client
