/*
 * Fills a frame's draw list from the `Game`. Billboards come first: the match's soft billboards,
 * then up to two incoming-fire lights and the screen hit flash as blast lights, then cloud and
 * habitat lights. Model draws follow with the cockpit first, then fog clouds and instances, and
 * the HUD is built last. `game_build_hud` uses the camera mode to decide whether the overlay,
 * labels and cockpit screen appear. `rig_camera_params` turns a camera rig into a view matrix and
 * a reversed-depth projection, and `game_speed_effect_params` derives the speed streaks from ship
 * 0's velocity.
 */
#include "hv_client/game/frame_build.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/cockpit_draws.hpp"
#include "hv_client/game/effect_billboards.hpp"
#include "hv_client/game/frame_billboards.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/habitat_scene.hpp"
#include "hv_sim/maps/surface.hpp"
#include "hv_client/game/shot_billboards.hpp"
#include "hv_client/game/weapon_styles.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/pylon_draws.hpp"
#include "hv_client/game/scenery_draws.hpp"
#include "hv_client/game/ship_model_instances.hpp"
#include "hv_client/game/world_instances.hpp"
#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/label_queue.hpp"
#include "hv_client/hud/missile_panel.hpp"
#include "hv_client/hud/scope_screen.hpp"
#include "hv_client/hud/spawn_card.hpp"

namespace hv::client {
namespace {

using sim::Vec3;

// Each blast light sits this many metres from the eye along its direction; the reach value goes
// into the billboard's size slot as given.
constexpr float kBoltLightDistanceM = 1.8f;
constexpr float kBoltLightReachM = -3.2f;
constexpr float kFlashDistanceM = 1.6f;
constexpr float kFlashReachM = -4.0f;

// One candidate light: `closeness` runs from 0 at `kNearMissM` to 1 at the eye, and `direction` is
// the unit vector from the eye to the bolt.
struct NearMiss {
  double closeness = 0.0;
  Vec3 direction{};
  std::array<float, 3> colour{};
};

// The light is placed relative to the eye at direction × distance; its intensity rides in the
// colour's alpha.
Billboard blast_light(const Vec3& direction, float distance, float reach, const std::array<float, 3>& colour,
                      float intensity) {
  Billboard b;
  b.pos_size = {static_cast<float>(direction[0]) * distance, static_cast<float>(direction[1]) * distance,
                static_cast<float>(direction[2]) * distance, reach};
  b.colour = {colour[0], colour[1], colour[2], intensity};
  b.shape = {0.0f, 0.0f, 0.0f, -1.0f};
  return b;
}

// The two nearest bolts of incoming fire light the cockpit.
void incoming_fire_lights(const Game& game, std::vector<Billboard>& out) {
  const sim::SimWorld& world = game.world;
  const std::uint8_t own_team = world.ships.empty() ? 0 : world.ships[0].team;
  std::array<NearMiss, 2> best{};
  std::size_t count = 0;
  for (const sim::Projectile& p : world.projectiles) {
    // Ordnance and ship 0's own shots never light the cockpit. A shot whose owner index is past
    // the ship list counts as hostile, and when the own ship is on team 0 nothing counts as
    // friendly.
    if (weapon_is_ordnance(world, p.weapon_id) || p.owner == 0) continue;
    const bool friendly = p.owner < world.ships.size() && own_team != 0 && world.ships[p.owner].team == own_team;
    if (friendly) continue;
    const Vec3 offset = sim::vsub(p.position, game.camera.position);
    const double dist = sim::vlength(offset);
    // The negated test also drops a NaN distance.
    if (!(dist < kNearMissM)) continue;
    // The divisor is at least 0.1, so a bolt at the eye gives no division by zero.
    NearMiss m{1.0 - dist / kNearMissM, sim::vdiv(offset, sim::nan_max(dist, 0.1)),
               weapon_style_by_name(p.weapon_id).colour};
    // Largest closeness first; an equal one keeps list order, so it goes behind.
    if (count < 2) {
      best[count++] = m;
      if (count == 2 && best[1].closeness > best[0].closeness) std::swap(best[0], best[1]);
    } else if (m.closeness > best[0].closeness) {
      best[1] = best[0];
      best[0] = m;
    } else if (m.closeness > best[1].closeness) {
      best[1] = m;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    // Worked numbers: a bolt 4 m away has closeness 0.75, giving min(180 × 0.5625, 70) = 70; one
    // at 12 m has closeness 0.25, giving 11.25.
    const auto c = static_cast<float>(best[i].closeness);
    out.push_back(blast_light(best[i].direction, kBoltLightDistanceM, kBoltLightReachM, best[i].colour,
                              std::min(180.0f * c * c, 70.0f)));
  }
}

// Column-major product: `r[c][row]` sums row `row` of `a` against column `c` of `b`, so
// `mat_mul(proj, view)` applies the view first.
Mat4f mat_mul(const Mat4f& a, const Mat4f& b) {
  Mat4f r{};
  for (std::size_t c = 0; c < 4; ++c) {
    for (std::size_t row = 0; row < 4; ++row) {
      float s = 0.0f;
      for (std::size_t k = 0; k < 4; ++k) s += a[k][row] * b[c][k];
      r[c][row] = s;
    }
  }
  return r;
}

}  // namespace

void game_build_frame(const Game& game, const ModelCatalog& catalog, FrameDrawList& out) {
  out.billboards.clear();
  out.vapour_clouds.clear();
  out.cloud_billboards.clear();
  out.model_draws.clear();

  game_frame_billboards(game, catalog, out.billboards);
  incoming_fire_lights(game, out.billboards);
  const float s = game.flash_level;
  // The flash's intensity is min(320 s², 200); any `s` of 0.8 or more already hits the cap (320 ×
  // 0.64 = 204.8).
  if (s > 0.0f) {
    const Vec3 dir{game.flash_direction[0], game.flash_direction[1], game.flash_direction[2]};
    out.billboards.push_back(
        blast_light(dir, kFlashDistanceM, kFlashReachM, game.flash_colour, std::min(320.0f * s * s, 200.0f)));
  }
  const auto& clouds = game.world.vapour_clouds;
  for (std::size_t i = 0; i < clouds.size(); ++i) {
    // Each cloud's index in the world's list is passed as its id.
    cloud_billboards(clouds[i], static_cast<std::uint32_t>(i), game.world.time_s, game.camera.position,
                     out.billboards, out.cloud_billboards);
  }
  // Habitat lights need both the client's habitat scene and the world's habitat geometry.
  if (game.habitat_scene && game.world.habitat_geometry) {
    habitat_light_billboards(game.world.habitat_geometry->def(), *game.habitat_scene, game.camera.position,
                             game.world.time_s, game.step_accumulator_s, out.billboards);
  }
  // The cockpit is the first of the model draws, so the renderer's cap never drops it.
  game_cockpit_model_draws(game, catalog.cockpits, out.model_draws);
  thread_local SceneryDrawScratch scenery;  // kept so a steady frame stops allocating
  build_scenery_draws(game, catalog.scenery, game.camera, game.map_objects, out.model_draws, scenery);
  pylon_model_draws(game, catalog, out.model_draws);
  vapour_fog_clouds(clouds, game.camera.position, out.vapour_clouds);
  build_capital_model_instances(game, catalog, out.model_draws);
  build_ordnance_model_instances(game, catalog, out.model_draws);
  game_world_instances(game, catalog, out.instances);
  game_build_hud(game, catalog, out);
}

void game_build_hud(const Game& game, const ModelCatalog& catalog, FrameDrawList& out) {
  out.hud_instances.clear();
  // In the detached view there are no HUD instances, the label queue is emptied before it is
  // taken, and the cockpit screen is dropped.
  const bool detached = game.camera.mode == CameraMode::Detached;
  const sim::SimWorld& world = game.world;
  const CockpitSet& cockpits = catalog.cockpits;
  if (!detached) {
    if (game.photo_mode) {
      // Photo mode shows only the missile panel, but the label queue is still taken below.
      out.hud_instances = build_missile_panel(world, game.camera, cockpits);
    } else {
      // The world's list took the cockpit half of its own build; this build's overlay and labels
      // are the frame's, so both halves agree on one pause state.
      thread_local CockpitHudOutput hud;  // kept so a steady frame stops allocating
      set_hud_pause_menu_open(game.input_blocked);
      hud_build_cockpit(hud, world, game.camera, cockpits, game.stick_display);
      out.hud_instances.assign(hud.overlay.begin(), hud.overlay.end());
    }
  }
  // Taken in every view, so no label outlives its frame in the queue; a detached view shows none.
  // Taking replaces the list's earlier labels and keeps their storage for the next frame's.
  if (detached) clear_hud_label_queue();
  take_hud_label_queue(out.labels);

  if (detached) {
    out.cockpit_screen.reset();
  } else {
    // The screen is created on first use, then redrawn in place each frame.
    if (!out.cockpit_screen) out.cockpit_screen.emplace();
    draw_scope_panel(world, game.camera, cockpits, *out.cockpit_screen);
  }
}

FrameDrawList game_build_frame(const Game& game, const ModelCatalog& catalog) {
  FrameDrawList out;
  game_build_frame(game, catalog, out);
  return out;
}

FrameCamera game_camera_params(const Game& game, float aspect) { return rig_camera_params(game.camera, aspect); }

FrameCamera rig_camera_params(const CameraRig& rig, float aspect) {
  const bool cockpit = rig.mode == CameraMode::Cockpit;
  // Index 1 of `fov_deg` is the cockpit's field of view and index 0 serves the other views; after
  // adding the offset it never drops below 20°.
  const float fov_deg = std::max(rig.fov_deg[cockpit ? 1 : 0] + rig.fov_offset_deg, 20.0f);
  const double near = cockpit ? kCockpitNearM : rig.near_m;
  const double far = rig.far_m;

  const sim::Quat q = camera_world_pose(rig);
  const Vec3 right = sim::quat_rotate(q, {1.0, 0.0, 0.0});
  const Vec3 up = sim::quat_rotate(q, {0.0, 1.0, 0.0});
  const Vec3 back = sim::quat_rotate(q, {0.0, 0.0, 1.0});
  Mat4f view{};
  // Row 0 holds the right axis, row 1 up and row 2 back, so the matrix is the transpose (the
  // inverse) of the camera rotation, with no translation part.
  for (std::size_t c = 0; c < 3; ++c) {
    view[c] = {static_cast<float>(right[c]), static_cast<float>(up[c]), static_cast<float>(back[c]), 0.0f};
  }
  view[3] = {0.0f, 0.0f, 0.0f, 1.0f};

  const double h = 0.5 * static_cast<double>(fov_deg) * sim::kDegToRad;
  const double cot = std::cos(h) / std::sin(h);
  // `b` = near / (far − near) maps the near plane to depth 1 and the far plane to 0. With clip z =
  // b·z + far·b and w = −z, z = −near gives near / near = 1 and z = −far gives 0.
  const double b = near / (far - near);
  Mat4f proj{};
  proj[0] = {static_cast<float>(cot / aspect), 0.0f, 0.0f, 0.0f};
  proj[1] = {0.0f, static_cast<float>(cot), 0.0f, 0.0f};
  proj[2] = {0.0f, 0.0f, static_cast<float>(b), -1.0f};
  proj[3] = {0.0f, 0.0f, static_cast<float>(far * b), 0.0f};

  FrameCamera cam;
  cam.view = view;
  cam.view_proj = mat_mul(proj, view);
  cam.eye = rig.position;
  cam.light_dir = match_light_direction();
  cam.sky = kMatchSky;
  return cam;
}

std::array<float, 4> game_speed_effect_params(const Game& game) {
  // With no ships the streaks point along -Z with zero strength.
  if (game.world.ships.empty()) return {0.0f, 0.0f, -1.0f, 0.0f};
  const Vec3 v = game.world.ships[0].motion.velocity;
  const double d = sim::vlength(v);
  // At very low speed the direction falls back to -Z rather than normalising a tiny velocity.
  const Vec3 dir = d > 1.0000000596046448 ? sim::vdiv(v, d) : Vec3{0.0, 0.0, -1.0};
  // Strength rises linearly to full at 80 m/s and is scaled by 0.06 and the `Game`'s
  // `speed_effect`; for example, 40 m/s with `speed_effect` 1 gives 0.5 × 0.06 = 0.03.
  const double strength = sim::clamp(d / 80.0, 0.0, 1.0) * 0.06 * static_cast<double>(game.speed_effect);
  return {static_cast<float>(dir[0]), static_cast<float>(dir[1]), static_cast<float>(dir[2]),
          static_cast<float>(strength)};
}

}  // namespace hv::client
