/*
 * Draws one still picture of a game on a headless GPU. build_offscreen_scene first runs
 * setup_offscreen_scene. That checks the size, opens the device, makes a renderer with the
 * requested quality settings, loads models, advances the game by the staged seconds and applies
 * the map's scene and sky. draw_offscreen_frame then installs the map without moving ships, stages
 * effects from the environment, and builds the draw list and optional UI quads. render_shot_image
 * draws the scene, then the stored backdrop and overlay sprites in a UI-only pass on the same
 * texture, and reads the pixels back. Failures carry a ShotFailureKind: bad size, no adapter, or
 * render.
 */
#include "hv_client/capture/offscreen_scene.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "hv_client/app/app.hpp"
#include "hv_client/app/frame_render.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/capture/shot_ui.hpp"
#include "hv_client/game/effect_staging.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/scenery_draws.hpp"
#include "hv_client/game/ship_model_set.hpp"
#include "hv_client/mesh/folders.hpp"
#include "hv_client/render/map_scene.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/session/match_session.hpp"

namespace hv::client {
namespace {

// The drawn frame's shader clocks stand at one fixed frame time, so two shots of one scene agree.
constexpr float kShotFrameDtS = 1.0f / 60.0f;
// The backdrop dim used when the stored values give none.
constexpr float kDefaultShotDim = 0.3f;

// What `setup_offscreen_scene` leaves for the drawn frame.
struct OffscreenScene {
  // The device travels with the renderer built on it, so both leave setup in one value.
  HeadlessDevice device;
  Renderer renderer;
  LoadedModels models;
  std::string map_name;
  std::optional<sim::MapDef> map;
  std::string adapter_label;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<MapSky> sky;
};

// Wraps a kind and message into the unexpected result every setup failure returns.
std::unexpected<ShotFailure> shot_failed(ShotFailureKind kind, std::string message) {
  return std::unexpected(ShotFailure{kind, std::move(message)});
}

std::expected<OffscreenScene, ShotFailure> setup_offscreen_scene(Game& game, const OffscreenRequest& request) {
  // Checked before any device is opened, so a zero size costs nothing.
  if (request.width == 0 || request.height == 0) {
    return shot_failed(ShotFailureKind::bad_size,
                       fmt::format("--size {}x{}: a picture needs at least one pixel each way", request.width,
                                   request.height));
  }
  std::optional<HeadlessDevice> device = create_headless_device();
  if (!device) return shot_failed(ShotFailureKind::no_adapter, std::string(kNoHeadlessAdapter));
  // The adapter's own limit: if it is 8192, a request of 8193x100 is refused before a renderer is
  // made.
  const std::uint32_t largest = device->device.limits().max_texture_dimension_2d;
  if (request.width > largest || request.height > largest) {
    return shot_failed(ShotFailureKind::bad_size, fmt::format("--size {}x{}: this graphics adapter draws at most {}x{}",
                                                              request.width, request.height, largest, largest));
  }
  auto renderer = renderer_new(device->device, device->queue, gpu::TextureFormat::Rgba8UnormSrgb);
  if (!renderer) return shot_failed(ShotFailureKind::render, renderer.error());
  Renderer& r = *renderer;
  // A step renderer_new already set is kept; 1/60 s is used only when this check finds none.
  if (!r.fixed_frame_dt) r.fixed_frame_dt = kShotFrameDtS;
  DisplaySetup display;
  display.msaa = request.msaa_samples;
  display.bloom = request.bloom;
  display.shadows = static_cast<QualityLevel>(request.shadow_quality);
  display.ao = static_cast<QualityLevel>(request.ao_quality);
  display.fog = static_cast<QualityLevel>(request.fog_quality);
  display.lens_flare = request.lens_flare;
  apply_graphics_values(r, display);
  // The shot's own loader: the models as the bring-up loads them, but a fighter file named ".hvpack"
  // is a ship pack here as well.
  const std::filesystem::path models_data = find_data_folder();
  LoadedModels models;
  models.catalog = load_model_catalog(r, models_data);
  // Models always come from find_data_folder, even when the request names its own data folder for
  // the map.
  models.ships = load_ship_model_sets(r, request.fighter_model, models_data, true);

  // The picture shows the game as it stands after the staged time, with no player at the controls.
  game.input_blocked = true;
  // The tick count comes from shot_tick_count, so zero, negative or NaN seconds run no ticks.
  for (std::uint64_t i = 0, n = shot_tick_count(request.seconds); i < n; ++i) game_update(game, kFixedStepS);

  // The map is looked up in the request's data folder when one is given, otherwise in the found
  // one.
  const std::filesystem::path data = request.data_folder.value_or(find_data_folder());
  const std::optional<std::filesystem::path>& mods = request.mods_folder;
  // The session's map wins over the requested name when the welcome names one.
  const std::string map_name = shot_map_name(game, request.map_name);
  MapScene scene = load_map_scene(data, mods, map_name);
  std::optional<MapSky> sky = show_map_scene(r, models.catalog, scene, data, mods, map_name);
  std::string label = device->adapter_label;
  // The sky is kept so draw_offscreen_frame can mark it in the game before drawing.
  return OffscreenScene{std::move(*device), std::move(*renderer), std::move(models), map_name, std::move(scene.map),
                        std::move(label),   request.width,       request.height,    std::move(sky)};
}

std::expected<ShotImage, std::string> draw_offscreen_frame(OffscreenScene& scene, Game& game,
                                                           const ShotUiCallback& interface) {
  // Marked even when the map failed to load; the map steps below run only with a map.
  mark_game_sky(game, scene.sky);
  if (scene.map) {
    // The ships stay where the staging put them.
    install_in_game(game, scene.map, nullptr, false);
    // A map on black is a studio: nothing of the field stands behind what it shows.
    if (scene.map->sky && scene.map->sky->skybox == "black") game.map_objects.clear();
  }
  // Only a report: drawing goes on with the family pool, and the names are printed as ["a", "b"].
  if (const std::vector<std::string> missing = map_variants_missing_from_packs(game, scene.models.catalog.scenery);
      !missing.empty()) {
    std::fprintf(stderr, "map variants no scenery pack holds (drawn from the family pool): [\"%s\"]\n",
                 fmt::format("{}", fmt::join(missing, "\", \"")).c_str());
  }
  game_stage_effects_from_env(game);

  Renderer& r = scene.renderer;
  FrameDrawList list;
  const FrameCamera camera =
      prepare_game_scene(r, scene.models.catalog, scene.models.ships, game, list, scene.width, scene.height);
  // Bounds reach the UI callback only when a map loaded.
  const std::optional<sim::Bounds> bounds = scene.map ? scene.map->bounds : std::nullopt;
  const std::vector<ui::UiQuad> quads =
      interface ? interface(game, scene.width, scene.height, bounds) : std::vector<ui::UiQuad>{};
  return render_shot_image(r, scene.width, scene.height, camera, list, quads);
}

}  // namespace

// An empty map name in the welcome counts as none, so the fallback is used.
std::string shot_map_name(const Game& game, std::string_view fallback) {
  if (game.session && game.session->welcome && !game.session->welcome->setup.map.empty()) {
    return game.session->welcome->setup.map;
  }
  return std::string(fallback);
}

std::optional<MapSky> show_map_scene(Renderer& r, ModelCatalog& models, const MapScene& scene,
                                     const std::filesystem::path& data,
                                     const std::optional<std::filesystem::path>& mods, std::string_view map_name) {
  // The sky is loaded before it is applied, and the same sky is returned so the caller can mark it
  // in the game.
  std::optional<MapSky> sky = load_scene_sky(scene, data, mods, map_name);
  apply_map_to_renderer(r, models, scene.map, scene.grade, sky, scene.fog);
  return sky;
}

std::uint64_t shot_tick_count(double seconds) {
  // The negated test also turns NaN into 0 ticks.
  if (!(seconds > 0.0)) return 0;
  // Capped at kMaxShotSeconds, then rounded to the nearest whole count of fixed steps.
  return static_cast<std::uint64_t>(std::llround(std::min(seconds, kMaxShotSeconds) / kFixedStepS));
}

std::expected<ShotImage, std::string> render_shot_image(Renderer& r, std::uint32_t width, std::uint32_t height,
                                                        const FrameCamera& camera, const FrameDrawList& list,
                                                        std::span<const ui::UiQuad> quads) {
  gpu::TextureDescriptor td;
  td.label = "shot target";
  td.size = {width, height, 1};
  td.format = gpu::TextureFormat::Rgba8UnormSrgb;
  td.usage = gpu::TextureUsage::kRenderAttachment | gpu::TextureUsage::kCopySrc;
  auto target = r.device.create_texture(td);
  if (!target) return std::unexpected(target.error());
  auto view = target->create_view();
  if (!view) return std::unexpected(view.error());
  if (auto drawn = render_frame(r, *view, width, height, camera, list); !drawn) return std::unexpected(drawn.error());
  // Read at draw time, so each shot uses the stored backdrop and overlay as they stand then.
  const ShotStoredValues stored = shot_stored_values();
  // Waits for the picture's decode, so the shot has it in place.
  set_menu_backdrop_now(r, stored.backdrop_picture, stored.backdrop_dim.value_or(kDefaultShotDim));
  // Any inset from earlier use is cleared, so the backdrop fills the frame.
  set_backdrop_inset(r, std::nullopt);
  set_ui_sprite_draws(r, stored.overlay_items);
  // A second pass into the same view after the scene pass, drawing the backdrop, sprites and
  // quads.
  if (auto drawn = render_ui_only_frame(r, *view, width, height, quads); !drawn) return std::unexpected(drawn.error());
  // The try form returns a read-back failure as an error rather than an image.
  return try_read_back_texture(r.device, r.queue, *target, width, height);
}

std::expected<OffscreenShot, ShotFailure> build_offscreen_scene(Game& game, const OffscreenRequest& request,
                                                                const ShotUiCallback& interface) {
  auto scene = setup_offscreen_scene(game, request);
  // A setup error keeps its own kind; any error from drawing becomes a render failure.
  if (!scene) return std::unexpected(std::move(scene.error()));
  auto image = draw_offscreen_frame(*scene, game, interface);
  if (!image) return shot_failed(ShotFailureKind::render, std::move(image.error()));
  // The adapter label goes back with the image so the caller can say which adapter drew it.
  return OffscreenShot{std::move(*image), scene->adapter_label};
}

}  // namespace hv::client
