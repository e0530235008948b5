#include "hv_client/game/glass_input.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "hv_client/game/cockpit_glass.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/habitat_scene.hpp"
#include "hv_client/hud/ship_status.hpp"
#include "hv_client/render/pbr.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/launch.hpp"

namespace hv::client {
namespace {

// Within 0.6 r of a cloud's centre its level is 1, falling to 0 at r; a tiny cloud counts as 1 m.
float glass_cloud_level(const sim::Vec3& p, const sim::CloudDef& cloud) {
  const double d = sim::vlength(sim::vsub(p, cloud.position));
  const double r = sim::nan_max(cloud.radius_m, 1.0);
  return static_cast<float>(sim::clamp(1.0 - (d / r - 0.6) / 0.4, 0.0, 1.0));
}

// How far along the landing corridor behind a friendly carrier the own ship flies: 1 at the deck
// on the axis, 0 from 300 m aft or 60 m off the axis.
float glass_deck_level(const sim::Vec3& p, const sim::ShipMotion& carrier) {
  const sim::Vec3 local = sim::quat_rotate(sim::quat_conjugate(carrier.orientation), sim::vsub(p, carrier.position));
  const double aft = local[2];
  const double off_axis = std::sqrt(local[0] * local[0] + local[1] * local[1]);
  if (!(aft > 0.0 && aft < 300.0 && off_axis < 60.0)) return 0.0f;
  return static_cast<float>((1.0 - off_axis / 60.0) * (1.0 - aft / 300.0));
}

std::optional<std::uint8_t> glass_launch_phase(const sim::SimWorld& world, const sim::ShipState& ship) {
  if (!ship.launch || ship.launch->capital >= world.ships.size()) return std::nullopt;
  const auto it = world.defs.ships.find(world.ships[ship.launch->capital].class_name);
  if (it == world.defs.ships.end() || !it->second.capital || !it->second.capital->launch) return std::nullopt;
  return sim::launch_phase(*it->second.capital->launch, ship.launch->elapsed_s);
}

// Below 2 the ship still sits in the open hangar; from 2 on it rides the closed rail.
constexpr std::uint8_t kGlassPhaseRail = 2;
constexpr std::uint8_t kGlassPhaseArmed = 3;

}  // namespace

CockpitGlassInput gather_glass_input(Game& game) {
  CockpitGlassInput in;
  // The hit markers have no other reader: they are taken every frame, ship or none.
  if (game.shield_hit_marker) in.ripple_point = std::exchange(game.shield_hit_marker, std::nullopt);
  if (game.hull_hit_marker) in.crack_event = std::exchange(game.hull_hit_marker, std::nullopt);
  const sim::SimWorld& world = game.world;
  if (world.ships.empty()) return in;
  const sim::ShipState& own = world.ships[0];
  const sim::Vec3& p = own.motion.position;

  float dust = 0.0f;
  for (const sim::CloudDef& cloud : game.clouds) {
    const float level = glass_cloud_level(p, cloud);
    if (cloud.kind == sim::CloudKind::dust) {
      dust = std::max(dust, level);
    } else {
      in.droplet_source = std::max(in.droplet_source, level);
      if (cloud.kind == sim::CloudKind::plume) in.plume_source = std::max(in.plume_source, level);
    }
  }
  if (game.habitat_scene) {
    // A habitat's cover clouds and the rain under its drifting clouds wet the glass like vapour.
    const double t = world.time_s + game.step_accumulator_s;
    const double wet = std::max(habitat_cloud_level(*game.habitat_scene, p, t), habitat_rain_at(*game.habitat_scene, p, t));
    in.droplet_source = std::max(in.droplet_source, static_cast<float>(wet));
  }
  for (const SceneObject& object : game.map_objects) {
    if (object.kind != "debris") continue;
    const float largest = std::max({object.size[0], object.size[1], object.size[2]});
    const double reach = 60.0 + 0.5 * static_cast<double>(largest);
    if (sim::vlength(sim::vsub(p, object.position)) < reach) dust = std::max(dust, 0.6f);
  }
  in.dust_rate = dust;

  // Chaff clouds are the vapour clouds without a sight radius: they fool missiles, not eyes.
  for (const sim::VapourCloud& cloud : world.vapour_clouds) {
    if (cloud.radius_m > 0.0) continue;
    const double d = sim::vlength(sim::vsub(p, cloud.position));
    in.fleck_source = std::max(in.fleck_source, static_cast<float>(sim::clamp(1.0 - d / 60.0, 0.0, 1.0)));
  }

  for (std::size_t i = 1; i < world.ships.size(); ++i) {
    const sim::ShipState& carrier = world.ships[i];
    if (!carrier.alive || carrier.team != own.team || own.team == 0) continue;
    const auto def = world.defs.ships.find(carrier.class_name);
    if (def == world.defs.ships.end() || !def->second.capital || !def->second.capital->deck) continue;
    in.shimmer_source = std::max(in.shimmer_source, glass_deck_level(p, carrier.motion));
  }

  const HudShipStatus status = ship_hud_status(world, 0);
  in.hull_fraction = static_cast<float>(status.hull);
  in.speed_fraction = static_cast<float>(status.speed);

  const std::optional<std::uint8_t> phase = glass_launch_phase(world, own);
  const bool phase_3 = phase == kGlassPhaseArmed;
  in.wet = own.alive && (!phase || *phase < kGlassPhaseRail);
  in.clear_dust = phase_3;
  in.respawned = (own.alive && !game.was_alive) || (game.was_launch_phase_3 && !phase_3);
  game.was_alive = own.alive;
  game.was_launch_phase_3 = phase_3;
  return in;
}

void update_game_cockpit_glass(Game& game, double dt) {
  const CockpitGlassInput in = gather_glass_input(game);
  update_cockpit_effect_state(game.glass, static_cast<float>(std::isfinite(dt) ? dt : kMaxFrameBacklogS), in);
}

CanopyGlassState game_glass_view(const Game& game) {
  CanopyGlassState view;
  const std::array<float, 16> values = cockpit_effect_params(game.glass);
  for (std::size_t g = 0; g < 4; ++g) {
    for (std::size_t c = 0; c < 4; ++c) view.glass[g][c] = values[g * 4 + c];
  }
  const CameraAxes axes = camera_view_axes(game.camera);
  // Forward is up x right: the view looks along -z of a right-handed frame.
  const std::array<float, 3>& r = axes.right;
  const std::array<float, 3>& u = axes.up;
  view.glass_axes[0] = {u[1] * r[2] - u[2] * r[1], u[2] * r[0] - u[0] * r[2], u[0] * r[1] - u[1] * r[0], 0.0f};
  view.glass_axes[1] = {u[0], u[1], u[2], 0.0f};
  return view;
}

}  // namespace hv::client
