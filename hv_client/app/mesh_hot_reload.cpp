/*
 * Polls the mesh-folder watch on a fixed interval of summed frame time, logs each poll error, and
 * hands each re-read definition to the renderer's model store.
 */
#include "hv_client/app/mesh_hot_reload.hpp"

#include <fmt/format.h>

#include "hv_client/app/app.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/game/mesh_reload.hpp"
#include "hv_client/mesh/mesh_def.hpp"
#include "hv_client/mesh/mesh_watch.hpp"
#include "hv_client/platform/log.hpp"

namespace hv::client {

void run_mesh_hot_reload(App& app, double dt_s) {
  if (!app.mesh_watch) return;
  app.hot_reload_timer += dt_s;
  // Written so that a timer that went NaN fires and starts again instead of never firing.
  if (app.hot_reload_timer < kHotReloadIntervalS) return;
  // Setting the timer to zero drops any overshoot, so one long frame still gives a single poll.
  app.hot_reload_timer = 0.0;

  for (const MeshPollItem& item : poll_mesh_folders(*app.mesh_watch)) {
    if (!item) {
      log_line(item.error());
      continue;
    }
    // The renderer check comes after the error branch, so poll errors are still logged before a
    // renderer exists.
    if (!app.graphics || !app.graphics->gpu) continue;
    GpuObjects& gpu = *app.graphics->gpu;
    if (game_hot_reload_mesh(gpu.models, gpu.renderer, *item)) {
      // The triangle list holds three entries per triangle: 36 entries are logged as 12 triangles.
      log_line(fmt::format("reloaded mesh {} ({} triangles)", item->id, item->triangles.size() / 3));
    } else {
      log_line(fmt::format("mesh {} is new: restart to use it", item->id));
    }
  }
}

}  // namespace hv::client
