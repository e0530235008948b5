// The graphics side of the application: the shell's open window, the surface's configuration, and
// the GPU objects (instance, surface, the adapter's description, the renderer that owns the device
// and queue, the model catalog). The graphics bring-up fills it on the first resumed event; until
// then the `App` holds none, and whatever needs the window does nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/app/app.hpp"
#include "hv_client/app/display_settings.hpp"
#include "hv_client/app/pacing.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/ship_model_set.hpp"
#include "hv_client/gpu/gpu.hpp"
#include "hv_client/render/renderer.hpp"

namespace hv::net {
struct ErrorCodeEntry;
}

namespace hv::client {

class WindowShell;

struct GpuObjects {
  gpu::Instance instance;
  gpu::Surface surface;
  gpu::AdapterInfo adapter;  // kept for bug reports
  Renderer renderer;
  ModelCatalog models;
  ShipModelSets ship_models;  // the fighter's and bomber's detailed models, beside the catalog
};

// What is uploaded into a new renderer once: the model catalog with the data folder's capital and
// ordnance models, then the fighter (from `pbr_fighter` when given) and bomber model sets. The
// bring-up, the headless pictures and the benchmarks all load through this, so they draw the same.
struct LoadedModels {
  ModelCatalog catalog;
  ShipModelSets ships;
};
LoadedModels load_renderer_models(Renderer& renderer, const std::optional<std::filesystem::path>& pbr_fighter);

// The bring-up's first half, kept until the renderer is built: the device, the window's surface
// and an interface pass of their own, which draw the menu's first picture (over black) while the
// renderer's pipelines and the models are still to come.
struct PendingGraphics {
  gpu::Instance instance;
  gpu::Surface surface;
  gpu::AdapterInfo adapter;
  std::string adapter_label;
  gpu::Device device;
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8UnormSrgb;
  UiRenderer interface_ui;
};

struct GraphicsState {
  WindowShell* window = nullptr;  // the event loop's shell, whose window is open
  gpu::SurfaceConfiguration config;
  std::uint32_t frame_latency = 1;  // "--latency": the surface's bound on frames in flight
  // The window's mode as last applied, by the bring-up and then by the display settings.
  std::optional<AppliedDisplayMode> display_mode;
  // Absent where tests drive the window events on a fake shell, and from the bring-up's first
  // half (`pending`) until the first picture has been presented.
  std::unique_ptr<GpuObjects> gpu;
  std::unique_ptr<PendingGraphics> pending;
  // The frame's draw lists, kept so that a steady frame stops allocating.
  FrameDrawList draw_list;
  bool draw_failure_logged = false;  // a failing draw is logged once, not every frame
};

// Configures the surface again at `config`'s size (a failure is logged; the next resize tries again).
void reconfigure_surface(GraphicsState& graphics);

// The run's graphics values into the renderer; its setters rebuild only what a changed value needs.
void apply_graphics_values(Renderer& renderer, const DisplaySetup& values);

// What the bring-up reads from the App.
struct BringUpRequest {
  ClientSettings settings;
  DisplaySetup display;
  GradeTable grade = identity_grade_lut();  // the applied map's colour grade
  const MapSky* sky = nullptr;              // the applied map's kept sky; none: the default sky
  std::optional<std::filesystem::path> pbr_fighter;  // "--pbr-fighter"
  std::optional<FogSettings> fog;                     // the applied map's fog
};

// A new renderer made ready for the App's first frame: the graphics values, the applied map's
// fog, grade and kept sky.
void prepare_new_renderer(Renderer& renderer, const BringUpRequest& request);

// What the bring-up leaves besides the graphics state.
struct BringUpResult {
  std::unique_ptr<GraphicsState> graphics;
  std::vector<SizePair> resolutions;  // for the video screen
  std::optional<PaceClock::duration> frame_interval;
  std::optional<double> monitor_refresh_hz;  // the current monitor's rate; none when unknown
};

struct GpuStartFailure {
  const net::ErrorCodeEntry* record = nullptr;
  std::string detail;
};

// The window, instance, surface, adapter, device, surface configuration, frame interval, renderer
// with the graphics values, and the model catalog with the ship model sets, in that order; logs the present-mode fallback
// and "Graphics: {adapter} ({back end})". A failure names its record (6001 to 6004); nothing of the
// half-built state is kept. The two halves below, one after the other.
std::expected<BringUpResult, GpuStartFailure> bring_up_graphics(WindowShell& shell, const BringUpRequest& request);
// Up to the frame interval, with the interface pass of the first picture: the graphics state holds
// `pending` and no renderer yet. Without that interface pass (it could not be made) the second half
// follows at once.
std::expected<BringUpResult, GpuStartFailure> start_graphics(WindowShell& shell, const BringUpRequest& request);
// The renderer made ready with the request's values, then the models; `pending` becomes `gpu`.
std::expected<void, GpuStartFailure> finish_graphics(GraphicsState& graphics, const BringUpRequest& request);

}  // namespace hv::client
