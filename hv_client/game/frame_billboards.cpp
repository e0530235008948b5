/*
 * Derives the billboard view from the camera rig's world pose and appends a frame's soft
 * billboards in a fixed order: particles driven by freshly built engine views, then debris glows
 * and engine glows, then the wreck's halo, and last every projectile. In offscreen mode only the
 * projectiles are appended.
 */
#include "hv_client/game/frame_billboards.hpp"

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/debris_draws.hpp"
#include "hv_client/game/effect_billboards.hpp"
#include "hv_client/game/frame_effects.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/particle_billboards.hpp"
#include "hv_client/game/shot_billboards.hpp"

namespace hv::client {

BillboardView game_billboard_view(const Game& game) {
  const sim::Quat q = camera_world_pose(game.camera);
  const sim::Vec3 right = sim::quat_rotate(q, {1.0, 0.0, 0.0});
  const sim::Vec3 up = sim::quat_rotate(q, {0.0, 1.0, 0.0});
  BillboardView view;
  view.eye = game.camera.position;
  // A particle system with no mote count of its own draws the default number.
  view.mote_count = game.particles.mote_count.value_or(kDefaultMoteCount);
  // The axes are narrowed to float for the renderer; the eye stays in double.
  view.right = {static_cast<float>(right[0]), static_cast<float>(right[1]), static_cast<float>(right[2])};
  view.up = {static_cast<float>(up[0]), static_cast<float>(up[1]), static_cast<float>(up[2])};
  return view;
}

void game_frame_billboards(const Game& game, const ModelCatalog& catalog, std::vector<Billboard>& out) {
  const BillboardView view = game_billboard_view(game);
  if (!game.offscreen_mode) {
    // The views of this frame, kept between frames (main thread only) so a steady frame stops
    // allocating.
    thread_local std::vector<EngineView> engines;
    // The engine list is rebuilt here against the reference fighter's boost speed, because the
    // `Game` is const and its own `engine_views` cannot be refreshed.
    build_engine_views(game, game.fighter_def.boost_speed, engines);
    build_soft_billboards(game.particles, view.eye, engines, out);
  }
  if (!game.offscreen_mode) {
    debris_glow_billboards(game.debris.glows, view.eye, out);
    debris_engine_glow_billboards(game.debris.pieces, catalog.capital_pieces, view.eye, out);
    // The halo is drawn only when the world holds a wreck, and it is animated by the world time.
    if (game.world.wreck) wreck_halo_billboards(*game.world.wreck, game.world.time_s, view.eye, out);
  }
  projectile_billboards(game.world, view.eye, out);
}

}  // namespace hv::client
