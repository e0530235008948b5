// The match view's own soft billboards of a frame: the engines seen by the particles, the dust,
// clouds, trails, effect particles, engine glows and flames, then every shot in flight. The frame
// build puts them at the head of the frame's billboard list, before its blast lights.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hv_client/render/frame.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {

struct Game;
struct ModelCatalog;

// What the billboards of a frame are built around: the eye, the dust drawn about it, and the
// camera's right and up axes that face each billboard (the renderer takes the same axes from the
// frame camera's view rotation).
struct BillboardView {
  sim::Vec3 eye{};
  std::uint32_t mote_count = 0;
  std::array<float, 3> right{};
  std::array<float, 3> up{};
};

BillboardView game_billboard_view(const Game& game);

// Appends the frame's engine views' and particles' billboards, the debris embers and glows and the
// wreck's halo (none of them in the offscreen tools, which draw shots only), and then each
// projectile's. Records the eye for the next frame's dust streaks; otherwise only reads the `Game`.
void game_frame_billboards(const Game& game, const ModelCatalog& catalog, std::vector<Billboard>& out);

}  // namespace hv::client
