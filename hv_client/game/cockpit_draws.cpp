/*
 * Adds the own ship's cockpit, its moving parts and its canopy to the frame's model draws. Every
 * draw is based on the view rotation and uses the cabin livery.
 */
#include "hv_client/game/cockpit_draws.hpp"

#include <optional>
#include <string_view>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/hud/cockpit_instances.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/hud/placement.hpp"
#include "hv_client/hud/ship_status.hpp"

namespace hv::client {

void game_cockpit_model_draws(const Game& game, const CockpitSet& cockpits, std::vector<ModelDraw>& out) {
  const sim::SimWorld& world = game.world;
  if (game.camera.mode != CameraMode::Cockpit || world.ships.empty()) return;
  // A class missing from the defs leaves no def, so the default cockpit is used and no canopy is
  // drawn.
  const auto own = world.defs.ships.find(world.ships[0].class_name);
  const sim::ShipDef* def = own != world.defs.ships.end() ? &own->second : nullptr;
  const std::string_view name = def != nullptr && def->cockpit ? std::string_view(*def->cockpit) : kDefaultCockpit;
  const CockpitLayout& cockpit = cockpit_by_name(cockpits, name);
  if (!cockpit.has_model) return;

  // Fixed to the view's rotation, so the cockpit sits at the eye and turns with the ship.
  const Mat4f view = camera_view_rotation(game.camera);
  out.push_back({view, kCabinLivery, cockpit.model});
  const HudShipStatus status = ship_hud_status(world, 0);
  // The displayed stick axes and yaw, with the own ship's throttle, pose each moving part.
  const std::array<float, 3> controls{game.stick_display[0], game.stick_display[1], game.yaw_display};
  for (const CockpitPart& part : cockpit.parts) {
    const Mat4f pose = cockpit_moving_part_pose(part, controls, static_cast<float>(status.throttle));
    // Each part's pose is taken relative to the cockpit and then carried by the view rotation.
    out.push_back({hud_mul(view, pose), kCabinLivery, part.model});
  }
  const std::optional<std::string_view> canopy =
      def != nullptr && def->canopy ? std::optional<std::string_view>(*def->canopy) : std::nullopt;
  // Appended only when the canopy name gives an instance. A ship without a canopy passes none.
  if (auto draw = named_model_instance(cockpits.canopies, canopy, view, kCabinLivery)) out.push_back(*draw);
}

}  // namespace hv::client
