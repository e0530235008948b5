// The cockpit set-up's model uploads into the renderer's physically based model table.
#include "hv_client/hud/cockpit_model.hpp"
#include "hv_client/render/pbr.hpp"
#include "hv_client/render/renderer.hpp"

namespace hv::client {
namespace {

// Block-compressed pack textures go up as they are where the device takes them, else decoded.
bool renderer_takes_block_compression(const Renderer& r) {
  return (r.device.features() & gpu::Feature::kTextureCompressionBc) != 0;
}

}  // namespace

std::uint64_t RendererPbrModels::add_pack(const ShipPack& pack) {
  return pbr_add_pack_model(r_.pbr, r_.device, r_.queue, pack, renderer_takes_block_compression(r_));
}

CockpitPackModels RendererPbrModels::add_cockpit_pack(const ShipPack& pack, std::span<const PartBox> boxes) {
  CockpitPbrModels made =
      pbr_add_cockpit_pack_model(r_.pbr, r_.device, r_.queue, pack, renderer_takes_block_compression(r_), boxes);
  return {made.static_model, std::move(made.moving_parts)};
}

std::uint64_t RendererPbrModels::add_gltf(const GlbModel& model) { return renderer_add_gltf_model(r_, model); }

void RendererPbrModels::add_mesh(std::uint64_t model, const ModelPrimitive& mesh, std::uint32_t kind) {
  pbr_add_mesh_model(r_.pbr, r_.device, r_.queue, model, mesh, kind);
}

}  // namespace hv::client
