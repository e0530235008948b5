// What the benchmarks of a drawn match share: the renderer as the bring-up makes it, the match's
// game flown by the autopilot, the frame's target and a driver fence on the headless device, the
// welcomed map applied as the game's map change applies it, and a wait for the driver.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/app/app.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/gpu/gpu.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/render/map_scene.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/shot/shot.hpp"
#include "hv_client/ui/quad.hpp"

namespace hv::bench {

struct DrawTarget {
  hv::gpu::Texture texture;
  hv::gpu::TextureView view;
  hv::gpu::Buffer fence;  // 4 bytes a read mapping waits on
};

// A `width` x `height` sRGB target as the window's surface has, and the fence; none when the
// device refuses either.
inline std::optional<DrawTarget> make_draw_target(hv::gpu::Device& device, std::uint32_t width,
                                                  std::uint32_t height) {
  hv::gpu::TextureDescriptor td;
  td.size = {width, height, 1};
  td.format = hv::gpu::TextureFormat::Rgba8UnormSrgb;
  td.usage = hv::gpu::TextureUsage::kRenderAttachment;
  auto texture = device.create_texture(td);
  hv::gpu::BufferDescriptor bd;
  bd.size = 4;
  bd.usage = hv::gpu::BufferUsage::kMapRead | hv::gpu::BufferUsage::kCopyDst;
  auto fence = device.create_buffer(bd);
  if (!texture || !fence) return std::nullopt;
  auto view = texture->create_view();
  if (!view) return std::nullopt;
  return DrawTarget{std::move(*texture), std::move(*view), std::move(*fence)};
}

// What a drawn match's bench holds: the device, the renderer with the shipped models, the app as
// the shell holds it (its menu closed, the match's game), the frame's lists and its target.
struct MatchBench {
  hv::client::HeadlessDevice h;
  std::optional<hv::client::Renderer> renderer;
  hv::client::ModelCatalog models;
  hv::client::ShipModelSets ship_models;
  std::unique_ptr<hv::client::App> app;
  hv::client::FrameDrawList draw_list;
  std::optional<hv::gpu::Texture> target;
  std::optional<hv::gpu::TextureView> view;
  std::optional<hv::gpu::Buffer> fence_buffer;
  std::vector<hv::ui::UiQuad> quads;

  hv::client::Game& game() { return *app->game; }
};

// The app with its menu closed and the renderer as the bring-up makes it: `display`'s graphics
// values and the shipped models. The failure's text when the device or the renderer cannot be made.
inline std::expected<MatchBench, std::string> start_match_bench(const hv::client::DisplaySetup& display) {
  using namespace hv::client;
  auto h = create_headless_device();
  if (!h) return std::unexpected("no headless GPU device");
  MatchBench b{std::move(*h), {}, {}, {}, {}, {}, {}, {}, {}, {}};
  b.app = std::make_unique<App>();
  b.app->menu = hv::menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  b.app->menu.visible = false;
  auto renderer = renderer_new(b.h.device, b.h.queue, hv::gpu::TextureFormat::Rgba8UnormSrgb);
  if (!renderer) return std::unexpected(renderer.error());
  b.renderer.emplace(std::move(*renderer));
  apply_graphics_values(*b.renderer, display);
  LoadedModels loaded = load_renderer_models(*b.renderer, std::nullopt);
  b.models = std::move(loaded.catalog);
  b.ship_models = std::move(loaded.ships);
  return b;
}

// The match on `link` as the app's game, flown by the autopilot, and the `width` x `height` target.
inline std::expected<void, std::string> start_flown_match(MatchBench& b, std::unique_ptr<hv::net::MatchLink> link,
                                                          std::uint32_t width, std::uint32_t height) {
  using namespace hv::client;
  auto game = game_new_with_link_and_ship(HV_DATA_DIR, std::nullopt, std::move(link), std::nullopt);
  if (!game) return std::unexpected(game.error());
  b.app->game.emplace(std::move(*game));
  b.game().autopilot_on = true;
  auto target = make_draw_target(b.h.device, width, height);
  if (!target) return std::unexpected("target: set-up failed");
  b.target = std::move(target->texture);
  b.view = std::move(target->view);
  b.fence_buffer = std::move(target->fence);
  return {};
}

// The map the welcome names, applied as the game's map change applies it: the map into the
// `Game` through its installers, its meshes, grade, sky and fog into the renderer, the sky's marks.
// False until the pilot is welcomed.
inline bool apply_welcomed_map(hv::client::Game& game, hv::client::Renderer& renderer,
                               hv::client::ModelCatalog& models) {
  using namespace hv::client;
  const MatchSession& s = *game.session;
  if (!session_welcomed(s) || !s.welcome) return false;
  const std::filesystem::path data(HV_DATA_DIR);
  const std::string& name = s.welcome->setup.map;
  MapScene scene = load_map_scene(data, std::nullopt, name);
  if (!scene.map) return false;
  const std::optional<MapSky> sky = load_scene_sky(scene, data, std::nullopt, name);
  install_in_game(game, scene.map);
  apply_map_to_renderer(renderer, models, scene.map, scene.grade, sky, scene.fog);
  mark_game_sky(game, sky);
  return true;
}

// Waits until the driver has finished everything submitted so far: a read mapping's fence stands
// behind all of it.
inline void wait_for_gpu(hv::gpu::Device& device, hv::gpu::Buffer& fence) {
  fence.map_async(hv::gpu::MapMode::Read, 0, 4, [](hv::gpu::MapStatus) {});
  device.poll(true);
  fence.unmap();
}

}  // namespace hv::bench
