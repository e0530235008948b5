/*
 * Brings up the GPU side of the client in two halves. start_graphics opens the window, makes the
 * instance, surface, adapter and device, and configures the surface; it keeps them as pending
 * graphics with a small interface renderer for the first picture. finish_graphics later builds the
 * full renderer, applies the request's values, loads the models and turns pending into gpu.
 * bring_up_graphics runs both halves back to back, and any failure returns a GpuStartFailure
 * naming its error record while the half-built objects go out of scope. reconfigure_surface and
 * apply_graphics_values serve later resizes and settings changes.
 */
#include "hv_client/app/graphics_state.hpp"

#include <fmt/format.h>

#include "hv_client/app/bring_up.hpp"
#include "hv_client/platform/window_shell.hpp"
#include "hv_client/mesh/folders.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/shot/shot.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_net/error_code.hpp"

namespace hv::client {

// An MSAA count the renderer refuses is only logged, and the remaining values are still applied;
// the enum settings are narrowed to byte-sized levels.
void apply_graphics_values(Renderer& r, const DisplaySetup& v) {
  if (auto set = set_msaa_samples(r, v.msaa); !set) log_line(fmt::format("msaa: {}", set.error()));
  r.bloom = v.bloom;
  set_shadow_quality(r, static_cast<std::uint8_t>(v.shadows));
  set_ao_level(static_cast<std::uint8_t>(v.ao));
  r.fog_level = static_cast<std::uint8_t>(v.fog);
  r.lens_flare = v.lens_flare;
  r.brightness = v.brightness;
  r.vignette_on = v.vignette;
  r.film_grain = v.film_grain;
  r.chromatic_aberration = v.chromatic_aberration;
}

// Graphics values come first, then the grade table (a rejected table is logged, not fatal), the
// map's fog and its sky.
void prepare_new_renderer(Renderer& r, const BringUpRequest& request) {
  apply_graphics_values(r, request.display);
  if (auto graded = set_grade_lut(r, request.grade); !graded) log_line(fmt::format("grade: {}", graded.error()));
  r.map_fog = request.fog;
  apply_map_sky(r, request.sky);
}

// The data folder is looked up on each call; the catalog is loaded before the ship sets, and both
// share that folder.
LoadedModels load_renderer_models(Renderer& r, const std::optional<std::filesystem::path>& pbr_fighter) {
  const std::filesystem::path data = find_data_folder();
  LoadedModels out;
  out.catalog = load_model_catalog(r, data);
  out.ships = load_ship_model_sets(r, pbr_fighter, data);
  return out;
}

// Uses the finished GPU objects' device when there is one, else the pending device; with neither,
// `done` keeps its default value (success), so nothing is logged.
void reconfigure_surface(GraphicsState& g) {
  std::expected<void, std::string> done;
  if (g.gpu) {
    done = g.gpu->surface.configure(g.gpu->renderer.device, g.config);
  } else if (g.pending) {
    done = g.pending->surface.configure(g.pending->device, g.config);
  }
  if (!done) log_line(fmt::format("surface: {}", done.error()));
}

namespace {

// Keeps the record's address, not a copy of the entry.
std::unexpected<GpuStartFailure> failure(const net::ErrorCodeEntry& record, std::string detail) {
  return std::unexpected(GpuStartFailure{&record, std::move(detail)});
}

}  // namespace

// When start_graphics has already finished the second half itself, `pending` is null and
// finish_graphics is skipped.
std::expected<BringUpResult, GpuStartFailure> bring_up_graphics(WindowShell& shell, const BringUpRequest& request) {
  auto up = start_graphics(shell, request);
  if (!up) return up;
  if (up->graphics->pending) {
    if (auto done = finish_graphics(*up->graphics, request); !done) return std::unexpected(std::move(done.error()));
  }
  return up;
}

std::expected<BringUpResult, GpuStartFailure> start_graphics(WindowShell& shell, const BringUpRequest& request) {
  const ClientSettings& s = request.settings;
  const std::optional<MonitorInfo> primary = shell.primary_monitor();
  const std::optional<SizePair> monitor_size =
      primary ? std::optional<SizePair>(monitor_logical_size(*primary)) : std::nullopt;

  WindowAttributes attributes;
  attributes.title = ui::window_title_text();
  // An explicit resolution is taken as physical pixels only outside borderless mode; otherwise the
  // size comes from the saved window size and the primary monitor's logical size (none without a
  // primary monitor).
  if (s.resolution && !s.borderless) {
    attributes.inner_size = *s.resolution;
    attributes.inner_size_physical = true;
  } else {
    attributes.inner_size = default_window_size(s.window_size, monitor_size);
  }
  attributes.logical_position = s.window_pos;
  attributes.fullscreen = choose_fullscreen(s, primary);
  attributes.icon = window_icon_image();
  if (auto made = shell.create_window(attributes); !made) return failure(net::errors::gpu_no_window, made.error());

  BringUpResult result;
  // Read after the window exists; the list stays empty when there is no current monitor.
  if (auto monitor = shell.current_monitor()) result.resolutions = monitor_resolutions(*monitor);

  gpu::Instance instance = create_gpu_instance();
  auto surface = instance.create_surface(shell.native_window());
  if (!surface) return failure(net::errors::gpu_no_surface, surface.error());
  auto adapter = instance.request_adapter({gpu::PowerPreference::HighPerformance, false, &*surface});
  if (!adapter) return failure(net::errors::gpu_no_adapter, "no adapter offers an allowed back end");
  gpu::DeviceDescriptor desc;
  // Asks only for the features the adapter itself reports, out of BC compression and timestamp
  // queries, so the device request never demands one it lacks.
  desc.required_features = adapter->features() & (gpu::Feature::kTextureCompressionBc | gpu::Feature::kTimestampQuery);
  auto device = adapter->request_device(desc);
  if (!device) return failure(net::errors::gpu_no_device, device.error());

  const gpu::SurfaceCapabilities caps = surface->capabilities();
  const auto format = choose_surface_format(caps.formats);
  if (!format) return failure(net::errors::gpu_no_surface, "the surface offers no texture format");
  const PresentPick present = choose_present_mode(request.display.choices.present, caps.present_modes);
  if (present.log) log_line(*present.log);
  const auto [width, height] = shell.inner_size();
  // Clamped to at least 1 so a zero inner size never goes into the configuration: 0 x 600 is
  // configured as 1 x 600.
  gpu::SurfaceConfiguration config{*format, std::max(width, 1u), std::max(height, 1u), present.mode,
                                   request.display.choices.latency};
  if (auto configured = surface->configure(*device, config); !configured) {
    return failure(net::errors::gpu_no_surface, configured.error());
  }

  std::optional<double> refresh;
  if (auto monitor = shell.current_monitor()) refresh = monitor->refresh_hz;
  // Refresh is none when there is no current monitor, and the interval is chosen from the display
  // choices and the present mode actually picked.
  result.frame_interval = choose_frame_interval(request.display.choices, present.mode, refresh);
  result.monitor_refresh_hz = refresh;

  result.graphics = std::make_unique<GraphicsState>();
  result.graphics->window = &shell;
  result.graphics->config = config;
  result.graphics->frame_latency = request.display.choices.latency;
  result.graphics->display_mode = display_mode_of(s);
  // The first picture's interface pass is small beside the renderer's pipelines; the menu shows with
  // it while those are made.
  gpu::Queue queue = device->queue();
  auto ui = new_ui_renderer(*device, queue, *format);
  if (!ui) log_line(fmt::format("first picture: {}", ui.error()));
  result.graphics->pending = std::make_unique<PendingGraphics>(
      PendingGraphics{std::move(instance), std::move(*surface), adapter->info(), adapter->label(), std::move(*device),
                      *format, ui ? std::move(*ui) : UiRenderer{}});
  // Without the first picture's interface pass there is nothing to draw early, so the renderer is
  // built now and `pending` is gone before returning.
  if (!ui) {
    if (auto done = finish_graphics(*result.graphics, request); !done) return std::unexpected(std::move(done.error()));
  }
  return result;
}

std::expected<void, GpuStartFailure> finish_graphics(GraphicsState& g, const BringUpRequest& request) {
  // A second call, or one after the second half has already run, succeeds without doing anything.
  if (!g.pending) return {};
  PendingGraphics& p = *g.pending;
  auto renderer = renderer_new(p.device, p.device.queue(), p.format);
  // On failure `pending` is left in place, still holding the first half's objects.
  if (!renderer) return failure(net::errors::gpu_no_device, renderer.error());
  prepare_new_renderer(*renderer, request);
  // The first picture's interface pass goes on, when it was made: the backdrop picture it asked for
  // is on its way.
  if (p.interface_ui.pipeline.impl()) renderer->interface_ui = std::move(p.interface_ui);
  LoadedModels models = load_renderer_models(*renderer, request.pbr_fighter);
  log_line(fmt::format("Graphics: {}", p.adapter_label));
  // Everything moves out of `pending`, whose members are then empty, so it is reset; the adapter
  // label is only logged, not kept.
  g.gpu = std::make_unique<GpuObjects>(GpuObjects{std::move(p.instance), std::move(p.surface), std::move(p.adapter),
                                                  std::move(*renderer), std::move(models.catalog),
                                                  std::move(models.ships)});
  g.pending.reset();
  return {};
}

}  // namespace hv::client
