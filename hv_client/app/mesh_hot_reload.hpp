// The frame's live reload of mesh definitions ("--hot-reload"): every half second of summed frame
// time the App's mesh-folder watch is polled, and each re-read definition replaces the mesh the
// renderer draws under its name.
#pragma once

namespace hv::client {

struct App;

// How much frame time passes between two polls of the mesh folders.
inline constexpr double kHotReloadIntervalS = 0.5;

// Adds `dt_s` to the App's `hot_reload_timer` and, once it reaches the interval, resets it and
// polls. Each error item is logged as its text. Each definition, when the renderer exists, goes to
// `game_hot_reload_mesh` and is logged as "reloaded mesh {id} ({n} triangles)" or "mesh {id} is
// new: restart to use it"; without a renderer it is dropped unlogged. Without a watch nothing runs
// and the timer stays as it is.
void run_mesh_hot_reload(App& app, double dt_s);

}  // namespace hv::client
