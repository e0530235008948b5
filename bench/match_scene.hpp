// What the benchmarks of a drawn match share: the frame's target and a driver fence on the headless
// device, the welcomed map applied as the game's map change applies it, and a wait for the driver.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "hv_client/app/map_change.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/gpu/gpu.hpp"
#include "hv_client/render/map_scene.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/session/match_session.hpp"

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
