/*
 * Renders the menu's built-in backdrop pictures. make_backdrop_pictures creates one renderer with
 * fixed frame and exposure steps, then walks kShots in order. A fresh Game, map scene and sky are
 * built only when a shot's map differs from the previous shot's. For each shot, pose_camera puts a
 * detached camera around ship 0, one frame is drawn into a new texture of the size spec_of finds,
 * and the pixels are read back. They are handed to the optional callback, encoded as JPEG and
 * written under out_dir by the shot's name. The first failure ends the run, and files already
 * written stay.
 */
#include "hv_client/capture/backdrop_shots.hpp"

#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "hv_client/app/app.hpp"
#include "hv_client/app/frame_render.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/render/backdrop.hpp"
#include "hv_client/render/map_scene.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/ui/jpeg.hpp"

namespace hv::client {

namespace {

// Grouped by map, so that each map is built once.
constexpr std::array<BackdropShot, 13> kShots = {{
    {"map_arena.jpg", "arena", 0.0, 12.0, 40.0, 70.0f},
    {"arena_one.jpg", "arena", 150.0, 6.0, 28.0, 70.0f},
    {"quick_fight.jpg", "arena", 35.0, -8.0, 18.0, 75.0f},
    {"map_spindle.jpg", "spindle", 20.0, 10.0, 45.0, 70.0f},
    {"map_event_horizon.jpg", "event_horizon", 0.0, 8.0, 40.0, 70.0f},
    {"map_the_seam_rift.jpg", "the_seam_rift", 10.0, 8.0, 40.0, 70.0f},
    {"lobby.jpg", "palisade", 200.0, 10.0, 35.0, 70.0f},
    {"settings_tessel_yards.jpg", "palisade", 90.0, 4.0, 22.0, 70.0f},
    {"create.jpg", "moon_gap", 30.0, 15.0, 45.0, 70.0f},
    {"settings_anvil.jpg", "moon_gap", 240.0, 5.0, 25.0, 70.0f},
    {"find_stralis.jpg", "nebula_veil", 120.0, 10.0, 40.0, 70.0f},
    {"schematic_fighter.jpg", "duel", 70.0, 20.0, 11.0, 60.0f},
    {"schematic_frigate.jpg", "nebula_veil", 300.0, -5.0, 14.0, 60.0f},
}};

// The drawn frames of a shot: one only; each shader clock then stands at one fixed frame time.
constexpr float kFrameDtS = 1.0f / 60.0f;

// An exact name match by linear search. Null means the table has no entry, which
// make_backdrop_pictures reports as an error.
const BackdropPictureSpec* spec_of(std::string_view name) {
  for (const BackdropPictureSpec& s : backdrop_picture_table()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// The camera of a shot, around the pilot's ship, looking at it.
void pose_camera(Game& game, const BackdropShot& shot) {
  // at(0) throws on an empty list, so the caller checks for a ship before calling.
  const sim::ShipMotion& ship = game.world.ships.at(0).motion;
  const double deg = std::numbers::pi / 180.0;
  const sim::Quat yaw = sim::quat_from_axis_angle({0.0, 1.0, 0.0}, shot.yaw_deg * deg);
  const sim::Quat pitch = sim::quat_from_axis_angle({1.0, 0.0, 0.0}, -shot.pitch_deg * deg);
  // Yaw about the ship's up, then pitch about the turned x. With both at 0 the view equals the
  // ship's orientation, and the camera sits distance_m along the ship's +z, straight behind. Pitch
  // is negated so a positive pitch_deg raises the camera.
  const sim::Quat view = sim::quat_mul(sim::quat_mul(ship.orientation, yaw), pitch);
  game.camera.mode = CameraMode::Detached;
  game.camera.orientation = view;
  // map_arena.jpg, for example, places the camera 40 m out along the view's +z from the ship.
  game.camera.position = sim::vadd(ship.position, sim::quat_rotate(view, {0.0, 0.0, shot.distance_m}));
  // Only slot 0 is set, because detached mode reads its field of view from that slot.
  game.camera.fov_deg[0] = shot.fov_deg;
  // Hides the off-screen target arrow so it does not appear in the picture.
  game.camera.clean_hud = true;
}

std::expected<void, std::string> write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  // trunc replaces a file from an earlier run. The stream is checked only after close, so a failed
  // open, write or flush all end in the same error.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return std::unexpected(fmt::format("{}: cannot write", path.string()));
  return {};
}

}  // namespace

// The same fixed table the renderer loop walks, in the same order.
std::span<const BackdropShot> backdrop_shots() { return kShots; }

std::expected<void, std::string> make_backdrop_pictures(HeadlessDevice& device, const std::filesystem::path& data_dir,
                                                        const std::filesystem::path& out_dir, std::string_view only,
                                                        void (*log)(std::string_view), const BackdropDrawn& drawn) {
  auto made = renderer_new(device.device, device.queue, gpu::TextureFormat::Rgba8UnormSrgb);
  if (!made) return std::unexpected(made.error());
  Renderer& r = *made;
  // Shader clocks advance by a fixed 1/60 s, not by measured time, so reruns draw the same frame.
  r.fixed_frame_dt = kFrameDtS;
  // Each shot's exposure goes on from the shot before, so it must not follow how long the machine
  // took to draw that one: the built-in pictures were drawn by frames slower than the longest step.
  r.fixed_exposure_dt = kLongestExposureStepS;
  apply_graphics_values(r, DisplaySetup{});
  // Loaded once and shared by every shot, including shots on different maps.
  LoadedModels models = load_renderer_models(r, std::nullopt);

  std::string built_map;
  std::optional<Game> game;
  FrameDrawList list;
  // Shots on one map must stay next to each other: the three arena shots share one build, but an
  // arena shot placed after another map's shots would rebuild arena.
  for (const BackdropShot& shot : kShots) {
    // A whole-name match, so "lobby.jpg" picks exactly one shot.
    if (!only.empty() && shot.name != only) continue;
    const BackdropPictureSpec* spec = spec_of(shot.name);
    if (!spec) return std::unexpected(fmt::format("{}: not a built-in picture", shot.name));
    // built_map starts empty, so the first selected shot always builds its map.
    if (built_map != shot.map) {
      // A fresh game per map, so nothing from the previous map's world carries over.
      auto fresh = game_new(data_dir);
      if (!fresh) return std::unexpected(fresh.error());
      game.emplace(std::move(*fresh));
      MapScene scene = load_map_scene(data_dir, std::nullopt, shot.map);
      if (!scene.map) return std::unexpected(fmt::format("{}: map {} does not load", shot.name, shot.map));
      const std::optional<MapSky> sky = load_scene_sky(scene, data_dir, std::nullopt, shot.map);
      install_in_game(*game, scene.map);
      apply_map_to_renderer(r, models.catalog, scene.map, scene.grade, sky, scene.fog);
      mark_game_sky(*game, sky);
      built_map = shot.map;
    }
    // Checked here so pose_camera's at(0) cannot throw.
    if (game->world.ships.empty()) return std::unexpected(fmt::format("{}: no ship to frame", shot.name));
    pose_camera(*game, shot);

    // A new target per shot, since each picture has its own built-in width and height.
    gpu::TextureDescriptor td;
    td.label = "backdrop shot";
    td.size = {spec->width, spec->height, 1};
    td.format = gpu::TextureFormat::Rgba8UnormSrgb;
    td.usage = gpu::TextureUsage::kRenderAttachment | gpu::TextureUsage::kCopySrc;
    auto target = device.device.create_texture(td);
    if (!target) return std::unexpected(target.error());
    auto view = target->create_view();
    if (!view) return std::unexpected(view.error());
    const FrameCamera camera = prepare_game_scene(r, models.catalog, models.ships, *game, list, spec->width, spec->height);
    // A still picture: no speed streaks across it, whatever the ship's speed.
    r.streak_amount = 0.0f;
    if (auto drawn = render_frame(r, *view, spec->width, spec->height, camera, list); !drawn) {
      return std::unexpected(fmt::format("{}: {}", shot.name, drawn.error()));
    }
    const ShotImage image = read_back_texture(device.device, device.queue, *target, spec->width, spec->height);
    // The callback sees the raw RGBA before any JPEG loss.
    if (drawn) drawn(shot, image);
    const std::vector<uint8_t> jpeg =
        ui::encode_jpeg_rgb({image.rgba, image.width, image.height}, kBackdropJpegQuality);
    if (jpeg.empty()) return std::unexpected(fmt::format("{}: JPEG encoding failed", shot.name));
    // A write failure is returned as it stands, with the path in the message.
    if (auto w = write_file(out_dir / shot.name, jpeg); !w) return w;
    // A line such as "map_arena.jpg: W x H from arena", with the picture's built-in size.
    if (log) log(fmt::format("{}: {} x {} from {}", shot.name, spec->width, spec->height, shot.map));
  }
  return {};
}

}  // namespace hv::client
