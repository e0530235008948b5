// A .glb model from the models folders or a mod: arbitrary bytes. A read must never crash, hang or
// allocate past its limits, and a kept model holds only what the renderer is promised.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "hv_client/mesh/glb_model.hpp"
#include "hv_json/fatal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hv::client;
  // The general limits, with textures kept small so that a run stays quick.
  GlbLimits limits = kGlbModelLimits;
  limits.max_texture_bytes = 1u << 20;
  limits.max_texture_side = 256;
  const auto model = read_glb_model(std::as_bytes(std::span(data, size)), limits);
  if (!model) {
    if (model.error().empty()) hv::fatal("a refused model says why");
    return 0;
  }
  if (model->materials.empty() || model->materials.size() > limits.max_materials + 1) hv::fatal("materials in limits");
  uint64_t vertices = 0, triangles = 0, texture_bytes = 0;
  for (const GlbMaterial& m : model->materials) {
    for (const auto* t : {&m.base_colour_texture, &m.normal_texture, &m.metallic_roughness_texture, &m.emissive_texture}) {
      if (!*t) continue;
      if ((*t)->pixels.size() != size_t{(*t)->width} * (*t)->height * 4) hv::fatal("a texture is whole");
      if ((*t)->width > limits.max_texture_side || (*t)->height > limits.max_texture_side) hv::fatal("a texture fits");
      texture_bytes += (*t)->pixels.size();
    }
  }
  if (texture_bytes > limits.max_texture_bytes) hv::fatal("textures keep their budget");
  for (const ModelPrimitive& p : model->primitives) {
    if (p.material >= model->materials.size()) hv::fatal("a primitive names its material");
    if (p.name && (p.name->empty() || p.name->size() > kMaxGlbPrimitiveName)) hv::fatal("a name is short");
    if (p.indices.size() % 3 != 0) hv::fatal("a primitive holds triangles");
    for (const uint32_t i : p.indices) {
      if (i >= p.vertices.size()) hv::fatal("an index points at a vertex");
    }
    for (const PbrVertex& v : p.vertices) {
      for (const float f : v.position) if (!std::isfinite(f)) hv::fatal("positions are finite");
      if (v.tangent[3] != 1.0f && v.tangent[3] != -1.0f && !std::isfinite(v.tangent[3])) hv::fatal("tangents are finite");
    }
    vertices += p.vertices.size();
    triangles += p.indices.size() / 3;
  }
  if (vertices > limits.max_vertices || triangles > limits.max_triangles) hv::fatal("geometry keeps its limits");
  return 0;
}
