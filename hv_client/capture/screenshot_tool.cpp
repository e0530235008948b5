#include "hv_client/capture/screenshot_tool.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "hv_client/capture/shot_ui.hpp"
#include "hv_client/capture/tool_options.hpp"
#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/menu_backdrop.hpp"
#include "hv_client/game/ship_anim.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/capture/offscreen_scene.hpp"
#include "hv_sim/world/capital_state.hpp"
#include "hv_sim/world/sight.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::client {
namespace {

// A wrecked capital: its hull down to a last few points and its shield faltering.
constexpr double kWreckHull = 20.0;
constexpr double kWreckShieldShare = 0.72;

// Step 7.4: the wreck parts at zero, or a line when the ship cannot take them.
void stage_wreck(sim::SimWorld& world, sim::ShipIndex n, std::vector<std::string>& log_lines) {
  sim::ShipState& ship = world.ships[n];
  const sim::ShipDef& def = sim::ship_def_of(world, ship);
  if (!def.capital || !ship.capital) {
    log_lines.push_back(fmt::format("--wreck: `{}` is not a capital ship", ship.class_name));
    return;
  }
  std::vector<std::size_t> parts;
  for (const std::string_view name : kWreckParts) {
    const std::optional<std::size_t> i = sim::capital_part_by_name(*def.capital, name);
    if (!i || *i >= ship.capital->part_hp.size()) {
      log_lines.push_back(fmt::format("--wreck: `{}` has no part `{}`", ship.class_name, name));
      return;
    }
    parts.push_back(*i);
  }
  for (const std::size_t i : parts) ship.capital->part_hp[i] = 0.0;
  ship.hull = kWreckHull;
  ship.shield *= kWreckShieldShare;
}

// Step 7.5: the detached camera `orbit` (yaw and pitch in degrees, distance in metres) about ship n,
// looking at it. A camera on the ship, or straight above or below it, has no look direction to
// take: the camera is then left as it was.
void stage_orbit(Game& game, sim::ShipIndex n, const sim::Vec3& orbit, std::vector<std::string>& log_lines) {
  const sim::ShipMotion& ship = game.world.ships[n].motion;
  const double yaw = orbit[0] * sim::kDegToRad;
  const double pitch = orbit[1] * sim::kDegToRad;
  const sim::Vec3 local{std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
  const sim::Vec3 eye = sim::vadd(ship.position, sim::vscale(sim::quat_rotate(ship.orientation, local), orbit[2]));
  const sim::Vec3 to_ship = sim::vsub(ship.position, eye);
  const double length = sim::vlength(to_ship);
  const sim::Vec3 f = sim::vdiv(to_ship, length);
  const sim::Vec3 side = sim::vcross(f, {0.0, 1.0, 0.0});
  const double side_length = sim::vlength(side);
  if (!(length > 1e-6) || !(side_length > 1e-6) || !std::isfinite(length)) {
    log_lines.emplace_back("--orbit: the camera would stand on the ship or straight above it; the view is kept");
    return;
  }
  const sim::Vec3 right = sim::vdiv(side, side_length);
  const sim::Vec3 back = sim::vneg(f);
  const sim::Vec3 up = sim::vcross(back, right);
  game.camera.mode = CameraMode::Detached;
  game.camera.position = eye;
  game.camera.orientation = quat_from_basis(right, up, back);
}

// Step 7: a ship of `class_name` beside the pilot, made the pilot's target.
void stage_spawned_ship(Game& game, const ShotStaging& s, std::vector<std::string>& log_lines) {
  sim::SimWorld& world = game.world;
  if (world.defs.ships.find(*s.spawn_ship) == world.defs.ships.end()) {
    log_lines.push_back(fmt::format("--spawn-ship: no ship class `{}`", *s.spawn_ship));
    return;
  }
  if (game.ship_houses.size() < 2) game.ship_houses.resize(2);
  for (std::uint64_t& house : game.ship_houses) house = s.house;
  const sim::ShipMotion player = world.ships[0].motion;
  const sim::Vec3 at =
      s.ship_world ? *s.ship_world : sim::vadd(player.position, sim::quat_rotate(player.orientation, s.ship_at));
  const sim::Quat facing =
      sim::quat_mul(player.orientation, sim::quat_from_axis_angle({0.0, 1.0, 0.0}, s.ship_yaw_rad));
  const sim::ShipIndex n = sim::spawn_ship(world, *s.spawn_ship, at, facing);
  world.ships[n].motion.velocity = {0.0, 0.0, 0.0};
  sim::set_pilot_target_choice(world, n, "staged");
  if (s.wreck) stage_wreck(world, n, log_lines);
  if (s.orbit) stage_orbit(game, n, *s.orbit, log_lines);
  if (s.aim_part) {
    const sim::ShipDef& def = sim::ship_def_of(world, world.ships[n]);
    const std::optional<std::size_t> part =
        def.capital ? sim::capital_part_by_name(*def.capital, *s.aim_part) : std::nullopt;
    if (!def.capital) {
      log_lines.push_back(fmt::format("--aim-part: `{}` is not a capital ship", *s.spawn_ship));
    } else if (!part) {
      log_lines.push_back(fmt::format("--aim-part: `{}` has no part `{}`", *s.spawn_ship, *s.aim_part));
    } else {
      world.pilot_target_part = *part;
    }
  }
}

FighterAnimInputs staged_pose(const PartStatePose& p) {
  FighterAnimInputs pose;
  pose.parts = ShipAnimInput{p.pitch, p.roll, p.yaw, p.brake, p.canopy, p.wing_fold, p.gear, p.missile_bay, p.chaff,
                             p.drift};
  pose.source = p.drift ? 1 : 0;
  return pose;
}

}  // namespace

void stage_screenshot(Game& game, const ShotStaging& s, std::vector<std::string>& log_lines) {
  sim::SimWorld& world = game.world;
  const bool has_pilot = !world.ships.empty();
  const bool pose_asked = s.player_at || s.turn_deg != 0.0 || s.spawn_ship || s.lock_target;
  if (!has_pilot && pose_asked) log_lines.emplace_back("--screenshot: no pilot's ship to stage yet");

  // 2-3: the pilot's turn about its own vertical axis.
  if (has_pilot && s.turn_deg != 0.0) {
    sim::ShipMotion& own = world.ships[0].motion;
    own.orientation = sim::quat_mul(own.orientation, quat_from_yaw_deg(s.turn_deg));
  }
  // 4-5: the menu's backdrop scene behind the main menu, and the sky alone.
  game_set_menu_backdrop(game, s.menu_screen && s.menu_screen->preview == "main");
  if (s.sky_only) game.world_hidden = true;
  // 6: the pilot respawned where it is put, facing the yaw given (the move of step 2 is the same
  // place, so it is not done twice).
  if (has_pilot && s.player_at) sim::respawn_ship(world, 0, *s.player_at, quat_from_yaw_deg(s.player_yaw_deg));
  // 7-8.
  if (has_pilot && s.spawn_ship) stage_spawned_ship(game, s, log_lines);
  if (has_pilot && s.lock_target) sim::target_nearest_enemy(world);
  // 9: free look held at the angles given: the look stick that the cockpit turns into them.
  if (s.free_look) {
    const double yaw = s.look_yaw_deg * sim::kDegToRad;
    const double pitch = s.look_pitch_deg * sim::kDegToRad;
    camera_set_look_angles(game.camera, yaw, pitch);
    game.look_stick = std::pair{game.camera.look_yaw / -1.75, game.camera.look_pitch / 0.95};
  }
  // 10-11.
  if (s.eye_offset) game.camera.view_offset = *s.eye_offset;
  if (s.part_states != PartStatePose{}) game_warm_up(game, staged_pose(s.part_states));
}

std::optional<int> run_screenshot_tool(ArgList args, Game& game, const ScreenshotRun& run) {
  ShotStagingRead read = read_shot_staging(args);
  const ShotStaging& staging = read.staging;
  if (!staging.screenshot_path) return std::nullopt;
  stage_screenshot(game, staging, read.log_lines);
  for (const std::string& line : read.log_lines) log_line(line);

  OffscreenRequest request;
  request.seconds = staging.after_s;
  request.width = staging.width;
  request.height = staging.height;
  if (run.settings) {
    request.msaa_samples = run.settings->msaa;
    request.bloom = run.settings->bloom;
    request.shadow_quality = static_cast<std::uint8_t>(run.settings->shadows);
    // "--ao", "--fog" and "--flare" have replaced these in the run's settings, as in the window.
    request.ao_quality = static_cast<std::uint8_t>(run.settings->ao);
    request.fog_quality = static_cast<std::uint8_t>(run.settings->fog);
    request.lens_flare = run.settings->lens_flare;
  }
  request.map_name = run.look_map;
  request.data_folder = run.data_folder;
  request.mods_folder = run.mods_folder;
  if (staging.pbr_fighter) request.fighter_model = std::filesystem::path(*staging.pbr_fighter);
  const ShotUiCallback interface = [&](Game& g, std::uint32_t w, std::uint32_t h,
                                       const std::optional<sim::Bounds>& bounds) {
    return build_shot_ui(ShotUiInputs{run.settings, run.input_profile, &staging, bounds, nullptr}, g, w, h);
  };
  auto shot = build_offscreen_scene(game, request, interface);
  if (!shot) {
    log_line(shot.error().message);
    return shot.error().kind == ShotFailureKind::bad_size ? 1 : 2;
  }
  if (auto saved = save_png(*staging.screenshot_path, shot->image); !saved) {
    log_line(fmt::format("write png: {}", saved.error()));
    return 1;
  }
  log_line(fmt::format("Wrote {} ({}x{}) using {}", *staging.screenshot_path, shot->image.width, shot->image.height,
                       shot->adapter_label));
  return 0;
}

}  // namespace hv::client
