// One frame of the game drawn without a window: the screenshot tools build a headless device and a
// renderer with the game's models, advance the staged `Game` in fixed steps, install the map's
// visuals, draw the scene with the interface layer over it and read the picture back. Main thread
// only; everything waits for the GPU.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/shot/shot.hpp"
#include "hv_client/ui/quad.hpp"
#include "hv_sim/maps/spawn.hpp"

namespace hv::client {

struct FrameCamera;
struct FrameDrawList;
struct Game;
struct MapScene;
struct MapSky;
struct ModelCatalog;
struct Renderer;

// Simulated time before a shot: whole 1/60 s steps, rounded. Negative, NaN and zero run none; a
// time past an hour is held to an hour, so no value on the command line can keep the tool busy
// for ever.
inline constexpr double kMaxShotSeconds = 3600.0;
std::uint64_t shot_tick_count(double seconds);

// The picture of one frame: the 3-D scene under `camera`, the backdrop picture and the sprites the
// interface layer left in the shot's stored values (dim 0.3 when none was stored), then `quads`.
// Fails with the GPU's text when a target cannot be made, a pass fails or the read-back fails.
std::expected<ShotImage, std::string> render_shot_image(Renderer& r, std::uint32_t width, std::uint32_t height,
                                                        const FrameCamera& camera, const FrameDrawList& list,
                                                        std::span<const ui::UiQuad> quads);

// The map a headless picture shows: the one the `Game`'s session names, else `fallback`.
std::string shot_map_name(const Game& game, std::string_view fallback);

// The renderer's side of a map for headless pictures: the crack's and the habitat drum's meshes,
// the colour grade, the sky (loaded here; none when it does not load, and the default sky is shown)
// and the fog. The sky is returned for the `Game`'s sky marks.
std::optional<MapSky> show_map_scene(Renderer& r, ModelCatalog& models, const MapScene& scene,
                                     const std::filesystem::path& data,
                                     const std::optional<std::filesystem::path>& mods, std::string_view map_name);

// The interface over the shot: called once with the staged `Game`, the picture's size and the map's
// bounds (none without a map); it may leave a backdrop picture, its dim and sprites in the shot's
// stored values.
using ShotUiCallback = std::function<std::vector<ui::UiQuad>(Game& game, std::uint32_t width, std::uint32_t height,
                                                             const std::optional<sim::Bounds>& map_bounds)>;

struct OffscreenRequest {
  double seconds = 6.0;
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  std::uint32_t msaa_samples = 4;
  bool bloom = true;
  std::uint8_t shadow_quality = 2;  // as `QualityLevel` numbers it
  std::uint8_t ao_quality = 2;      // contact shading, the same numbers
  std::uint8_t fog_quality = 2;     // a map's nebula fog and light shafts, the same numbers
  bool lens_flare = true;
  std::string map_name;  // used when the `Game` holds no map of its own
  std::optional<std::filesystem::path> data_folder;  // none: the program's own
  std::optional<std::filesystem::path> mods_folder;
  std::optional<std::filesystem::path> fighter_model;  // "--pbr-fighter"
};

enum class ShotFailureKind : std::uint8_t {
  no_adapter,  // no graphics adapter, or it refused the device
  bad_size,    // a side of 0 or past the device's largest texture
  render,      // a target, a pass or the read-back failed
};
struct ShotFailure {
  ShotFailureKind kind = ShotFailureKind::render;
  std::string message;
};

struct OffscreenShot {
  ShotImage image;
  std::string adapter_label;
};

// The line for a missing adapter.
inline constexpr std::string_view kNoHeadlessAdapter = "No graphics adapter available for headless rendering.";

// A size of 0 is refused before any device is made; a side past the device's largest texture right
// after the device, before anything is drawn.
std::expected<OffscreenShot, ShotFailure> build_offscreen_scene(Game& game, const OffscreenRequest& request,
                                                                const ShotUiCallback& interface);

}  // namespace hv::client
