#include "hv_client/game/frame_effects.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/mesh/procedural.hpp"

namespace hv::client {

void build_engine_views(const Game& game, double reference_speed, std::vector<EngineView>& views) {
  views.clear();
  if (game.offscreen_mode) return;
  const double reference = sim::nan_max(reference_speed, 1.0);
  for (const sim::ShipState& ship : game.world.ships) {
    EngineView view;
    if (const auto it = game.world.defs.ships.find(ship.class_name); it != game.world.defs.ships.end()) {
      const sim::ShipDef& def = it->second;
      view.engine_offsets = mesh_engine_positions(def.mesh ? std::string_view(*def.mesh) : std::string_view(def.id));
    }
    view.position = ship.motion.position;
    view.velocity = ship.motion.velocity;
    view.orientation = ship.motion.orientation;
    view.thrust = static_cast<float>(sim::clamp(sim::vlength(ship.motion.velocity) / reference, 0.0, 1.0));
    view.alive = ship.alive;
    views.push_back(view);
  }
}

void update_game_particles(Game& game, double dt) {
  build_engine_views(game, game.fighter_def.boost_speed, game.engine_views);
  // An endless frame ages everything out like any long one, but must not leave the particle clock
  // (which drives the puffs' motion) at infinity for the rest of the match.
  update_particles(game.particles, std::isfinite(dt) ? dt : kMaxFrameBacklogS, game.engine_views);
}

void decay_hit_flashes(Game& game, double dt) {
  const float step = static_cast<float>(dt);
  // std::max keeps its first operand when the second is NaN, so a NaN flash becomes 0.
  for (float& f : game.hit_flash) f = std::max(0.0f, f - kShieldFlashFadePerS * step);
  game.flash_level = std::max(0.0f, game.flash_level - kScreenFlashFadePerS * step);
}

}  // namespace hv::client
