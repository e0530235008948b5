// The model table's uploads: packs (whole, by detail level, by rig part, by scenery slot, split by
// cockpit boxes), glTF models and added glass meshes, with their materials and textures. All of it
// runs once per asset at load time.
#include "hv_client/render/pbr.hpp"

#include "hv_client/gpu/software_rasteriser.hpp"
#include "hv_client/mesh/rig.hpp"
#include "hv_client/mesh/glb_model.hpp"
#include "hv_client/mesh/pack_texture.hpp"
#include "hv_client/mesh/ship_lods.hpp"
#include "hv_client/mesh/ship_pack.hpp"
#include "hv_client/platform/log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>
#include <map>
#include <string_view>

namespace hv::client {
namespace {

// A broken index invariant: loaders validate assets and callers only hold indices this file gave,
// so this is a bug. A debug build stops on it; a release build logs it and skips what it names.
void pbr_upload_invariant(const std::string& what) {
  // The log comes first so the message is written even in a debug build, where the assert then
  // stops the program.
  log_line("pbr: " + what + "; skipped");
  assert(false && "pbr index invariant");
}

// Rounds a texel count up to whole 4-texel blocks: 5 gives 2, 4 gives 1, 0 gives 0.
uint32_t ceil_div4(uint32_t v) { return (v + 3) / 4; }

std::optional<gpu::Buffer> pbr_buffer(gpu::Device& device, gpu::Queue& queue, const char* label, uint32_t usage,
                                      std::span<const std::byte> bytes) {
  // A zero-sized buffer is not a buffer GL can make: an empty list still gets four bytes.
  auto b = device.create_buffer({label, std::max<uint64_t>(bytes.size(), 4), usage | gpu::BufferUsage::kCopyDst, false});
  if (!b) {
    log_line(fmt::format("pbr: {}: {}", label, b.error()));
    return std::nullopt;
  }
  // An empty list gets its four-byte buffer but no write.
  if (!bytes.empty()) {
    if (auto w = queue.write_buffer(*b, 0, bytes); !w) {
      log_line(fmt::format("pbr: {}: {}", label, w.error()));
      return std::nullopt;
    }
  }
  return *b;
}

// One primitive's two buffers; nothing when an index passes the vertex count (checked by its
// largest index) or a buffer cannot be made.
std::optional<PbrPrimitive> upload_pbr_primitive(gpu::Device& device, gpu::Queue& queue, const ModelPrimitive& p,
                                                 uint64_t material, bool blended) {
  // With no indices, nothing can overrun the vertices, so the range check below is skipped.
  const uint32_t largest = p.indices.empty() ? 0 : *std::ranges::max_element(p.indices);
  if (!p.indices.empty() && largest >= p.vertices.size()) {
    pbr_upload_invariant(fmt::format("primitive index {} of {} vertices", largest, p.vertices.size()));
    return std::nullopt;
  }
  // PbrPrimitive stores the index count as 32 bits, so a larger count could not be drawn whole.
  if (p.indices.size() > UINT32_MAX) {
    pbr_upload_invariant("primitive with more than 2^32 indices");
    return std::nullopt;
  }
  auto v = pbr_buffer(device, queue, "pbr vertices", gpu::BufferUsage::kVertex, std::as_bytes(std::span(p.vertices)));
  auto i = pbr_buffer(device, queue, "pbr indices", gpu::BufferUsage::kIndex, std::as_bytes(std::span(p.indices)));
  if (!v || !i) return std::nullopt;
  // The blended flag is stored as 0 or 1 in a byte.
  return PbrPrimitive{*v, *i, material, static_cast<uint32_t>(p.indices.size()), static_cast<uint8_t>(blended)};
}

// Folds a running maximum of vertex distance from the model origin: callers pass the previous
// radius to cover several primitives. A vertex at (3, 4, 0) raises a radius below 5 to 5.
float vertex_radius(const ModelPrimitive& p, float radius) {
  for (const PbrVertex& v : p.vertices) {
    const float len = std::sqrt((v.position[0] * v.position[0] + v.position[1] * v.position[1]) +
                                v.position[2] * v.position[2]);
    // max keeps the radius when the length is NaN.
    radius = std::max(radius, len);
  }
  return radius;
}

// Trailing indices that do not make a whole triangle are not counted: 7 indices give 2.
uint64_t primitive_triangles(const ModelPrimitive& p) { return p.indices.size() / 3; }

// The pack primitives named by `picks` (checked); nothing for an index outside the pack.
std::optional<std::vector<const ModelPrimitive*>> pick_pack_primitives(const ShipPack& pack,
                                                                      std::span<const size_t> picks) {
  std::vector<const ModelPrimitive*> out;
  out.reserve(picks.size());
  // All or nothing: one bad index discards the whole pick, not just that primitive.
  for (const size_t i : picks) {
    if (i >= pack.primitives.size()) {
      pbr_upload_invariant(fmt::format("pack primitive {} of {}", i, pack.primitives.size()));
      return std::nullopt;
    }
    out.push_back(&pack.primitives[i]);
  }
  return out;
}

bool pack_material_glass(const ShipPack& pack, uint64_t material) {
  // A material index outside the pack counts as not glass rather than failing.
  return material < pack.materials.size() && pack.materials[material].glass;
}

// Appends a model of the given primitives and materials (their material indices checked against
// `materials`); `blended` decides each primitive's pass. Returns the new index.
template <class Blended>
uint64_t append_model(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue,
                      std::span<const ModelPrimitive* const> primitives, std::vector<gpu::BindGroup> materials,
                      uint64_t texture_bytes, std::optional<float> radius, Blended blended) {
  PbrModel m;
  m.materials = std::move(materials);
  m.texture_bytes = texture_bytes;
  float r = 0.0f;
  for (const ModelPrimitive* p : primitives) {
    // Triangles and radius are counted before the material check and upload, so they describe
    // every given primitive, including ones that end up skipped.
    m.triangles += primitive_triangles(*p);
    r = vertex_radius(*p, r);
    if (p->material >= m.materials.size()) {
      pbr_upload_invariant(fmt::format("material {} of {}", p->material, m.materials.size()));
      continue;
    }
    if (auto up = upload_pbr_primitive(device, queue, *p, p->material, blended(*p))) m.primitives.push_back(*up);
  }
  // A caller-given radius replaces the measured one; the rig models use this to pass a padded
  // bound.
  m.radius = radius.value_or(r);
  pbr.models.push_back(std::move(m));
  // The returned index is the model's position in pbr.models, which is what every caller stores.
  return pbr.models.size() - 1;
}

// The pointers point into the caller's storage and are valid only while that span's elements live.
std::vector<const ModelPrimitive*> all_of(std::span<const ModelPrimitive> primitives) {
  std::vector<const ModelPrimitive*> out;
  out.reserve(primitives.size());
  for (const ModelPrimitive& p : primitives) out.push_back(&p);
  return out;
}

// One bind group per pack material, in header order, so a primitive's material index selects its
// group; texture_bytes covers every texture in the pack.
struct PackMaterials {
  std::vector<gpu::BindGroup> groups;
  uint64_t texture_bytes = 0;
};

PackMaterials pack_materials(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue, const ShipPack& pack,
                             bool compressed, uint32_t extra_flags) {
  PackMaterials out;
  for (const pack::HeaderMaterial& m : pack.materials) {
    // A group is pushed even when make_material failed, so positions stay aligned with the
    // header's material indices.
    out.groups.push_back(create_pack_material(pbr, device, queue, pack, m, compressed, extra_flags).group);
  }
  out.texture_bytes = pack_texture_bytes(pack, compressed);
  return out;
}

gpu::TextureFormat pack_gpu_format(PackTextureFormat f, bool compressed) {
  // With compressed set, the block format is kept on the GPU; otherwise the texture is decoded to
  // RGBA8, keeping sRGB only for the Bc7Srgb case.
  switch (f) {
    case PackTextureFormat::Bc7Srgb:
      return compressed ? gpu::TextureFormat::Bc7RgbaUnormSrgb : gpu::TextureFormat::Rgba8UnormSrgb;
    case PackTextureFormat::Bc7Unorm:
      return compressed ? gpu::TextureFormat::Bc7RgbaUnorm : gpu::TextureFormat::Rgba8Unorm;
    case PackTextureFormat::Bc5Unorm: break;
  }
  // Bc5 and any value not handled above end here. Uncompressed two-channel data lands in plain
  // Rgba8Unorm.
  return compressed ? gpu::TextureFormat::Bc5RgUnorm : gpu::TextureFormat::Rgba8Unorm;
}

std::optional<gpu::TextureView> material_texture(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue,
                                                 const ShipPack& pack, std::optional<uint64_t> slot, bool compressed) {
  // No slot means no view, and make_material then uses the renderer's default texture for that
  // binding.
  if (!slot) return std::nullopt;
  if (*slot >= pack.textures.size()) {
    pbr_upload_invariant(fmt::format("pack texture {} of {}", *slot, pack.textures.size()));
    return std::nullopt;
  }
  const PackTexture& texture = pack.textures[*slot];
  // Textures are shared by content key and compressed mode, so the same image in several packs or
  // materials is uploaded once per mode.
  const uint64_t key = pack_texture_key(texture);
  for (const PbrRenderer::SharedPackTexture& shared : pbr.pack_textures) {
    if (shared.key == key && shared.compressed == compressed) return shared.view;
  }
  auto view = upload_pack_texture_view(device, queue, texture, compressed);
  // Only successful uploads are cached; a failed texture is tried again the next time it is asked
  // for.
  if (view) pbr.pack_textures.push_back({key, compressed, *view});
  return view;
}

std::optional<gpu::TextureView> image_texture(gpu::Device& device, gpu::Queue& queue,
                                              const std::optional<GlbTexture>& image, bool srgb) {
  if (!image) return std::nullopt;
  return upload_rgba_texture(device, queue, RgbaImage{image->width, image->height, image->pixels}, srgb);
}

PbrMaterial make_material(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue, const PbrMaterialUniform& u,
                          std::array<std::optional<gpu::TextureView>, 4> views) {
  PbrMaterial m;
  m.uniform = u;
  // The four bindings are base, normal, ORM and emissive. Emissive falls back to default_base,
  // which the pack materials rely on for a neutral emission map.
  const std::array<const gpu::TextureView*, 4> defaults = {&pbr.default_base, &pbr.default_normal, &pbr.default_orm,
                                                           &pbr.default_base};
  // Every view is filled before any GPU object is made, so even a material returned early below
  // carries usable views.
  for (size_t i = 0; i < 4; ++i) m.views[i] = views[i] ? *views[i] : *defaults[i];
  auto buffer = device.create_buffer({"pbr material", sizeof(u), gpu::BufferUsage::kUniform | gpu::BufferUsage::kCopyDst,
                                      false});
  if (!buffer) {
    log_line("pbr: pbr material: " + buffer.error());
    // On failure, the material keeps its views but has a default-constructed group.
    return m;
  }
  (void)queue.write_buffer(*buffer, 0, std::as_bytes(std::span(&u, 1)));
  // The group layout is the uniform at binding 0, the four views at bindings 1 to 4 in views
  // order, and the sampler at binding 5.
  std::array<gpu::BindGroupEntry, 6> e{};
  e[0].binding = 0;
  e[0].buffer = *buffer;
  for (uint32_t i = 0; i < 4; ++i) {
    e[i + 1].binding = i + 1;
    e[i + 1].texture_view = m.views[i];
  }
  e[5].binding = 5;
  e[5].sampler = pbr.sampler;
  auto group = device.create_bind_group(pbr.material_layout, e);
  if (!group) {
    log_line("pbr: pbr material group: " + group.error());
    return m;
  }
  m.group = *group;
  // Variant flags are keyed by the group's implementation pointer, so whoever draws with a group
  // can look up which shader variant it needs.
  pbr.material_flags[m.group.impl().get()] = pbr_variant_flags(u);
  return m;
}

// The sRGB transfer pair; 0.41666666 is 1/2.4.
float srgb_to_linear(float x) { return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f); }

float linear_to_srgb(float v) { return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 0.41666666f) - 0.055f; }

// Rounds to the nearest byte and saturates: 0.5 gives 128, 1.2 gives 255.
uint8_t mip_byte(float v) {
  const float s = v * 255.0f + 0.5f;
  if (!(s > 0.0f)) return 0;  // NaN too
  return s >= 255.0f ? 255 : static_cast<uint8_t>(s);
}

}  // namespace

PbrLevelWrite pack_level_write(uint32_t width, uint32_t height, uint32_t level, bool compressed) {
  // The level guard keeps the shift below 32, because shifting a 32-bit value by 32 or more is
  // undefined; every side is then at least one texel.
  const uint32_t w = std::max(level < 32 ? width >> level : 0u, 1u);
  const uint32_t h = std::max(level < 32 ? height >> level : 0u, 1u);
  // Compressed rows are rows of 4×4 blocks of 16 bytes each. A 10×6 level gives 3 blocks per row
  // (48 bytes), 2 block rows, and an extent padded to 12×8.
  if (compressed) return {ceil_div4(w) * 16, ceil_div4(h), {ceil_div4(w) * 4, ceil_div4(h) * 4, 1}};
  return {w * 4, h, {w, h, 1}};
}

std::vector<RgbaImage> build_rgba_mip_chain(const RgbaImage& image, bool srgb) {
  // All 256 byte values are decoded once, so the loop below makes no pow call per sample.
  std::array<float, 256> table{};
  for (int v = 0; v < 256; ++v) {
    const float x = static_cast<float>(v) / 255.0f;
    table[v] = srgb ? srgb_to_linear(x) : x;
  }
  std::vector<RgbaImage> chain;
  chain.push_back(image);
  // An empty or wrongly sized image comes back as a chain of one level, the image itself.
  if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t{image.width} * image.height * 4) {
    return chain;
  }
  // Each level halves both sides down to 1×1: 5×3 gives 2×1, then 1×1, for three levels in all.
  while (chain.back().width != 1 || chain.back().height != 1) {
    const RgbaImage& src = chain.back();
    RgbaImage next;
    next.width = std::max(src.width / 2, 1u);
    next.height = std::max(src.height / 2, 1u);
    next.pixels.resize(size_t{next.width} * next.height * 4);
    for (uint32_t y = 0; y < next.height; ++y) {
      // The clamps keep a source side of 1 valid: for a one-row source, both rows are row 0.
      const std::array<uint32_t, 2> rows = {std::min(2 * y, src.height - 1), std::min(2 * y + 1, src.height - 1)};
      for (uint32_t x = 0; x < next.width; ++x) {
        const std::array<uint32_t, 2> cols = {std::min(2 * x, src.width - 1), std::min(2 * x + 1, src.width - 1)};
        for (int c = 0; c < 4; ++c) {
          float sum = 0.0f;
          for (const uint32_t row : rows) {
            for (const uint32_t col : cols) {
              const uint8_t byte = src.pixels[(size_t{row} * src.width + col) * 4 + c];
              // Alpha is always averaged linearly; colour is averaged in linear light when srgb is
              // set.
              sum += c == 3 ? static_cast<float>(byte) / 255.0f : table[byte];
            }
          }
          float v = sum / 4.0f;
          // The average is clamped before re-encoding, and alpha skips the sRGB step.
          if (c != 3 && srgb) v = linear_to_srgb(std::clamp(v, 0.0f, 1.0f));
          next.pixels[(size_t{y} * next.width + x) * 4 + c] = mip_byte(v);
        }
      }
    }
    chain.push_back(std::move(next));
  }
  return chain;
}

bool pbr_keeps_block_textures(const gpu::Device& device) { return gpu::keeps_block_textures(device); }

uint64_t pack_texture_key(const PackTexture& texture) {
  const std::hash<std::string_view> hash;
  // The width's bytes seed the key; height, format, level count and each level's size and content
  // hash are then mixed in turn.
  uint64_t key = hash(std::string_view(reinterpret_cast<const char*>(&texture.width), sizeof texture.width));
  // The mix uses shifts of the running key, so the order of mixing matters: the same values in
  // another order give another key.
  const auto mix = [&key](uint64_t v) { key ^= v + 0x9E3779B97F4A7C15ull + (key << 6) + (key >> 2); };
  mix(texture.height);
  mix(static_cast<uint64_t>(texture.format));
  mix(texture.levels.size());
  for (const std::vector<uint8_t>& level : texture.levels) {
    mix(level.size());
    mix(hash(std::string_view(reinterpret_cast<const char*>(level.data()), level.size())));
  }
  return key;
}

uint64_t pack_texture_bytes(const ShipPack& pack, bool compressed) {
  uint64_t total = 0;
  for (const PackTexture& t : pack.textures) {
    for (uint32_t i = 0; i < t.levels.size(); ++i) {
      // Compressed textures count their stored block bytes; decoded ones count 4 bytes per texel
      // of each level's size. An 8×8 texture with four levels gives 256 + 64 + 16 + 4 = 340.
      if (compressed) {
        total += t.levels[i].size();
      } else {
        const PbrLevelWrite lw = pack_level_write(t.width, t.height, i, false);
        total += uint64_t{lw.extent.width} * lw.extent.height * 4;
      }
    }
  }
  return total;
}

// Each glTF image is counted with a full chain down to 1×1, matching build_rgba_mip_chain. A 4×2
// image gives 32 + 8 + 4 = 44 bytes.
uint64_t gltf_texture_bytes(const GlbModel& model) {
  uint64_t total = 0;
  for (const GlbMaterial& m : model.materials) {
    for (const auto* image : {&m.base_colour_texture, &m.normal_texture, &m.metallic_roughness_texture,
                              &m.emissive_texture}) {
      if (!*image) continue;
      uint64_t w = (*image)->width, h = (*image)->height;
      total += w * h * 4;
      while (w > 1 || h > 1) {
        w = std::max<uint64_t>(w / 2, 1);
        h = std::max<uint64_t>(h / 2, 1);
        total += w * h * 4;
      }
    }
  }
  return total;
}

uint64_t model_triangle_count(std::span<const ModelPrimitive> primitives) {
  uint64_t n = 0;
  for (const ModelPrimitive& p : primitives) n += primitive_triangles(p);
  return n;
}

PbrMaterialUniform pack_material_uniform(const pack::HeaderMaterial& m, uint32_t extra_flags) {
  // Each header boolean sets one shader flag. The combined word rides in the float fourth
  // component, where whole numbers up to 2^24 are exact.
  const uint32_t flags = (m.emissive_in_alpha ? PbrFlag::kEmissiveInAlpha : 0) |
                         (m.normal ? PbrFlag::kTwoChannelNormal : 0) | (m.livery ? PbrFlag::kLivery : 0) |
                         (m.emissive_hue ? PbrFlag::kEmissiveHue : 0) | (m.glass ? PbrFlag::kGlassPane : 0) |
                         (m.rock ? PbrFlag::kCavernWall : 0) | (m.plating ? PbrFlag::kHullPlating : 0);
  return {m.base_colour,
          {m.emissive[0], m.emissive[1], m.emissive[2], 0.0f},
          {m.metallic, m.roughness, m.occlusion_strength, static_cast<float>(flags + extra_flags)}};
}

PbrMaterialUniform gltf_material_uniform(const GlbMaterial& m, uint32_t flags) {
  return {m.base_colour,
          {m.emissive[0], m.emissive[1], m.emissive[2], 0.0f},
          {m.metallic, m.roughness, m.occlusion_strength, static_cast<float>(flags)}};
}

// Each missing level borrows the nearest finer level, else the nearest coarser one, else 0. {none,
// 500, none, 80} gives {500, 500, 500, 80}.
std::array<uint64_t, 4> lod_level_triangles(const std::array<std::optional<uint64_t>, 4>& levels) {
  std::array<uint64_t, 4> out{};
  for (int l = 0; l < 4; ++l) {
    std::optional<uint64_t> pick = levels[l];
    for (int f = l - 1; !pick && f >= 0; --f) pick = levels[f];
    for (int c = l + 1; !pick && c < 4; ++c) pick = levels[c];
    out[l] = pick.value_or(0);
  }
  return out;
}

std::vector<std::vector<ModelPrimitive>> split_mesh_by_part_boxes(std::span<const ModelPrimitive> primitives,
                                                                  std::span<const PartBox> boxes) {
  // Part 0 holds triangles outside every box; part k + 1 holds triangles in box k.
  const size_t parts = boxes.size() + 1;
  std::vector<std::vector<ModelPrimitive>> out(parts);
  for (const ModelPrimitive& src : primitives) {
    std::vector<ModelPrimitive> made(parts);
    // Each part has its own source-to-new index map, so a vertex shared by triangles of one part
    // is copied once into that part.
    std::vector<std::map<uint32_t, uint32_t>> remap(parts);
    for (ModelPrimitive& m : made) {
      m.name = src.name;
      m.material = src.material;
    }
    // Trailing indices that do not make a whole triangle are dropped.
    const size_t whole = src.indices.size() / 3 * 3;
    for (size_t t = 0; t < whole; t += 3) {
      const std::array<uint32_t, 3> tri = {src.indices[t], src.indices[t + 1], src.indices[t + 2]};
      if (std::ranges::any_of(tri, [&](uint32_t i) { return i >= src.vertices.size(); })) {
        pbr_upload_invariant("box split: an index past the vertex list");
        continue;
      }
      std::array<float, 3> c{};
      for (int a = 0; a < 3; ++a) {
        c[a] = (src.vertices[tri[0]].position[a] + src.vertices[tri[1]].position[a] + src.vertices[tri[2]].position[a]) /
               3.0f;
      }
      // A triangle goes by its centroid. Box edges count as inside, and when boxes overlap the
      // first box wins.
      size_t part = 0;
      for (size_t k = 0; k < boxes.size(); ++k) {
        const PartBox& b = boxes[k];
        if (b.min[0] <= c[0] && b.min[1] <= c[1] && b.min[2] <= c[2] && b.max[0] >= c[0] && b.max[1] >= c[1] &&
            b.max[2] >= c[2]) {
          part = k + 1;
          break;
        }
      }
      ModelPrimitive& dst = made[part];
      for (const uint32_t i : tri) {
        // A source index seen before in this part reuses its new index. Otherwise it gets the next
        // vertex slot: the first triangle (7, 9, 7) in a part becomes (0, 1, 0).
        auto [it, inserted] = remap[part].try_emplace(i, static_cast<uint32_t>(dst.vertices.size()));
        if (inserted) dst.vertices.push_back(src.vertices[i]);
        dst.indices.push_back(it->second);
      }
    }
    for (size_t k = 0; k < parts; ++k) {
      // Parts that got no triangles from this primitive add nothing, so out[k] can hold fewer
      // primitives than the source.
      if (!made[k].indices.empty()) out[k].push_back(std::move(made[k]));
    }
  }
  return out;
}

std::optional<gpu::TextureView> upload_rgba_texture(gpu::Device& device, gpu::Queue& queue, const RgbaImage& image,
                                                    bool srgb) {
  if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t{image.width} * image.height * 4) {
    log_line(fmt::format("pbr: an image of {} bytes for {} x {} texels", image.pixels.size(), image.width,
                         image.height));
    return std::nullopt;
  }
  const std::vector<RgbaImage> chain = build_rgba_mip_chain(image, srgb);
  gpu::TextureDescriptor td;
  td.label = "pbr texture";
  td.size = {image.width, image.height, 1};
  // The texture gets one mip level per chain entry, so a malformed image never reaches this point.
  td.mip_level_count = static_cast<uint32_t>(chain.size());
  td.format = srgb ? gpu::TextureFormat::Rgba8UnormSrgb : gpu::TextureFormat::Rgba8Unorm;
  td.usage = gpu::TextureUsage::kCopyDst | gpu::TextureUsage::kTextureBinding;
  auto tex = device.create_texture(td);
  if (!tex) {
    log_line("pbr: pbr texture: " + tex.error());
    return std::nullopt;
  }
  for (uint32_t i = 0; i < chain.size(); ++i) {
    const RgbaImage& level = chain[i];
    auto w = queue.write_texture({*tex, i, {}}, std::as_bytes(std::span(level.pixels)),
                                 {0, level.width * 4, level.height}, {level.width, level.height, 1});
    // A failed level write is logged, and the texture is still returned.
    if (!w) log_line("pbr: pbr texture: " + w.error());
  }
  auto view = tex->create_view();
  if (!view) {
    log_line("pbr: pbr texture: " + view.error());
    return std::nullopt;
  }
  return *view;
}

std::optional<gpu::TextureView> upload_pack_texture_view(gpu::Device& device, gpu::Queue& queue,
                                                         const PackTexture& texture, bool compressed) {
  gpu::TextureDescriptor td;
  td.label = "pbr pack texture";
  td.size = {texture.width, texture.height, 1};
  // The pack's stored levels set the mip count; pack_level_write gives each level's row pitch and
  // extent.
  td.mip_level_count = static_cast<uint32_t>(texture.levels.size());
  td.format = pack_gpu_format(texture.format, compressed);
  td.usage = gpu::TextureUsage::kCopyDst | gpu::TextureUsage::kTextureBinding;
  auto tex = device.create_texture(td);
  if (!tex) {
    log_line("pbr: pbr pack texture: " + tex.error());
    return std::nullopt;
  }
  for (uint32_t i = 0; i < texture.levels.size(); ++i) {
    const PbrLevelWrite lw = pack_level_write(texture.width, texture.height, i, compressed);
    std::expected<void, std::string> w;
    if (compressed) {
      // Block data goes up as stored, with pitch and rows counted in 4×4 blocks.
      w = queue.write_texture({*tex, i, {}}, std::as_bytes(std::span(texture.levels[i])), {0, lw.bytes_per_row, lw.rows},
                              lw.extent);
    } else {
      // One level decoded at a time, dropped right after its write.
      const DecodedLevel decoded = decode_pack_texture_level(texture, i);
      w = queue.write_texture({*tex, i, {}}, std::as_bytes(std::span(decoded.pixels)), {0, lw.bytes_per_row, lw.rows},
                              lw.extent);
    }
    if (!w) log_line("pbr: pbr pack texture: " + w.error());
  }
  auto view = tex->create_view();
  if (!view) {
    log_line("pbr: pbr pack texture: " + view.error());
    return std::nullopt;
  }
  return *view;
}

PbrMaterial create_pack_material(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue, const ShipPack& pack,
                                 const pack::HeaderMaterial& material, bool compressed, uint32_t extra_flags) {
  // Pack emission comes from the base alpha or hue flags and the emissive colour: the emissive
  // binding stays white.
  return make_material(pbr, device, queue, pack_material_uniform(material, extra_flags),
                       {material_texture(pbr, device, queue, pack, material.base, compressed),
                        material_texture(pbr, device, queue, pack, material.normal, compressed),
                        material_texture(pbr, device, queue, pack, material.orm, compressed), std::nullopt});
}

PbrMaterial create_gltf_material(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue,
                                 const GlbMaterial& material, uint32_t flags) {
  // Base colour and emissive upload as sRGB; normal and metallic-roughness as linear data.
  return make_material(pbr, device, queue, gltf_material_uniform(material, flags),
                       {image_texture(device, queue, material.base_colour_texture, true),
                        image_texture(device, queue, material.normal_texture, false),
                        image_texture(device, queue, material.metallic_roughness_texture, false),
                        image_texture(device, queue, material.emissive_texture, true)});
}

uint64_t pbr_add_pack_model(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue, const ShipPack& pack,
                            bool compressed) {
  PackMaterials mats = pack_materials(pbr, device, queue, pack, compressed, 0);
  const auto prims = all_of(pack.primitives);
  // The whole pack becomes one model, with a glass material marking its primitive for the blended
  // pass.
  return append_model(pbr, device, queue, prims, std::move(mats.groups), mats.texture_bytes, std::nullopt,
                      [&](const ModelPrimitive& p) { return pack_material_glass(pack, p.material); });
}

uint64_t pbr_add_gltf_model(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue, const GlbModel& model) {
  std::vector<gpu::BindGroup> groups;
  for (const GlbMaterial& m : model.materials) {
    // glTF materials carry only the livery and glass flags.
    const uint32_t flags = (m.livery ? PbrFlag::kLivery : 0) | (m.glass ? PbrFlag::kGlassPane : 0);
    groups.push_back(create_gltf_material(pbr, device, queue, m, flags).group);
  }
  const auto prims = all_of(model.primitives);
  return append_model(pbr, device, queue, prims, std::move(groups), gltf_texture_bytes(model), std::nullopt,
                      [&](const ModelPrimitive& p) {
                        return p.material < model.materials.size() && model.materials[p.material].glass;
                      });
}

void pbr_add_mesh_model(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue, uint64_t model,
                        const ModelPrimitive& mesh, uint32_t flags) {
  if (model >= pbr.models.size()) {
    pbr_upload_invariant(fmt::format("model {} of {}", model, pbr.models.size()));
    return;
  }
  // A white, non-metallic, smooth material with no emission and no occlusion.
  GlbMaterial plain;
  plain.base_colour = {1, 1, 1, 1};
  plain.metallic = 0.0f;
  plain.roughness = 0.1f;
  plain.emissive = {0, 0, 0};
  plain.occlusion_strength = 0.0f;
  // The material is made before the primitive; if the primitive then fails, the material is not
  // added to the model.
  const PbrMaterial m = create_gltf_material(pbr, device, queue, plain, flags);
  PbrModel& target = pbr.models[model];
  // The new primitive's material index is the position its group takes just below, and it always
  // goes to the blended pass.
  auto prim = upload_pbr_primitive(device, queue, mesh, target.materials.size(), true);
  if (!prim) return;
  target.materials.push_back(m.group);
  target.primitives.push_back(*prim);
}

std::vector<std::optional<uint64_t>> pbr_add_part_models(PbrRenderer& pbr, gpu::Device& device, uint64_t source_model,
                                                         const ShipPack& pack,
                                                         std::span<const std::vector<size_t>> parts) {
  std::vector<std::optional<uint64_t>> out(parts.size());
  if (source_model >= pbr.models.size()) {
    pbr_upload_invariant(fmt::format("model {} of {}", source_model, pbr.models.size()));
    return out;
  }
  // Buffers are written through the device's own queue.
  gpu::Queue queue = device.queue();
  // A copy, because append_model pushes onto pbr.models, which can move the source model's
  // storage.
  const std::vector<gpu::BindGroup> materials = pbr.models[source_model].materials;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (parts[k].empty()) continue;
    auto prims = pick_pack_primitives(pack, parts[k]);
    if (!prims) continue;
    // The part models add no texture bytes, since the source model already counts them.
    out[k] = append_model(pbr, device, queue, *prims, materials, 0, std::nullopt,
                          [&](const ModelPrimitive& p) { return pack_material_glass(pack, p.material); });
  }
  return out;
}

PbrLodModels pbr_add_pack_lod_models(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue, const ShipPack& pack,
                                     const ShipLods& lods, const ShipRig* rig_in, bool compressed) {
  PbrLodModels out;
  PackMaterials mats = pack_materials(pbr, device, queue, pack, compressed, 0);
  auto glass = [&](const ModelPrimitive& p) { return pack_material_glass(pack, p.material); };
  std::array<std::vector<const ModelPrimitive*>, 2> level_sets;
  std::array<std::optional<uint64_t>, 4> level_tris;
  // Only the first model made is charged the pack's texture bytes, so a sum over all models counts
  // them once.
  bool first_model = true;
  for (size_t level = 0; level < kShipLodLevels; ++level) {
    auto set = pick_pack_primitives(pack, collect_level_primitives(lods, level));
    if (!set || set->empty()) continue;
    const uint64_t bytes = first_model ? mats.texture_bytes : 0;
    first_model = false;
    const uint64_t index = append_model(pbr, device, queue, *set, mats.groups, bytes, std::nullopt, glass);
    out.levels[level] = index;
    level_tris[level] = pbr.models[index].triangles;
    // Only the two finest levels are kept, because the rig below is built for those two only.
    if (level < 2) level_sets[level] = std::move(*set);
  }
  out.level_triangles = lod_level_triangles(level_tris);

  if (rig_in == nullptr) return out;
  // Which named part of the levels goes to which rig part (the first of that name).
  const std::vector<RigPart>& rig_parts = rig_in->parts;
  // Each named part of the levels maps to the first rig part of that name, or to none.
  std::vector<std::optional<size_t>> rig_slot(lods.parts.size());
  bool any = false;
  for (size_t p = 0; p < lods.parts.size(); ++p) {
    const auto it = std::ranges::find(rig_parts, lods.parts[p].name, &RigPart::name);
    if (it != rig_parts.end()) {
      rig_slot[p] = static_cast<size_t>(it - rig_parts.begin());
      any = true;
    }
  }
  // With no matching part, no rig is made and the level models stand alone.
  if (!any) return out;
  PbrRigModels rig;
  rig.part_models.resize(rig_parts.size());
  for (size_t level = 0; level < 2; ++level) {
    float radius = 0.0f;
    uint64_t triangles = 0;
    // The bound and triangle count cover the whole level, so the body and every part at that level
    // share one radius.
    for (const ModelPrimitive* p : level_sets[level]) {
      radius = vertex_radius(*p, radius);
      triangles += primitive_triangles(*p);
    }
    // A part swings out of its rest pose: a metre of room keeps it inside the bound.
    radius += 1.0f;
    // The body is the hull plus every part that has no rig slot.
    std::vector<size_t> body(lods.hull[level]);
    for (size_t p = 0; p < lods.parts.size(); ++p) {
      if (!rig_slot[p]) body.insert(body.end(), lods.parts[p].levels[level].begin(), lods.parts[p].levels[level].end());
    }
    // An empty or invalid pick makes no model.
    auto add = [&](std::span<const size_t> picks) -> std::optional<uint64_t> {
      auto prims = pick_pack_primitives(pack, picks);
      if (!prims || prims->empty()) return std::nullopt;
      return append_model(pbr, device, queue, *prims, mats.groups, 0, radius, glass);
    };
    rig.body_models[level] = add(body);
    for (size_t p = 0; p < lods.parts.size(); ++p) {
      // Each matched part becomes its own model, placed at its rig slot for this level.
      if (rig_slot[p]) rig.part_models[*rig_slot[p]][level] = add(lods.parts[p].levels[level]);
    }
    rig.level_triangles[level] = triangles;
  }
  out.rig = std::move(rig);
  return out;
}

std::vector<std::array<std::optional<uint64_t>, 4>> pbr_add_scenery_pack_models(
    PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue, const ShipPack& pack,
    std::span<const SceneryDetailSlots> scenery, bool compressed) {
  // Every scenery material takes the per-instance tint.
  PackMaterials mats = pack_materials(pbr, device, queue, pack, compressed, PbrFlag::kInstanceTint);
  std::vector<std::array<std::optional<uint64_t>, 4>> out(scenery.size());
  bool first_model = true;
  for (size_t s = 0; s < scenery.size(); ++s) {
    for (size_t slot = 0; slot < 4; ++slot) {
      // Empty slots stay empty, and so does a slot whose pick was invalid.
      if (scenery[s][slot].empty()) continue;
      auto prims = pick_pack_primitives(pack, scenery[s][slot]);
      if (!prims) continue;
      const uint64_t bytes = first_model ? mats.texture_bytes : 0;
      first_model = false;
      out[s][slot] = append_model(pbr, device, queue, *prims, mats.groups, bytes, std::nullopt,
                                  [](const ModelPrimitive&) { return false; });
    }
  }
  return out;
}

CockpitPbrModels pbr_add_cockpit_pack_model(PbrRenderer& pbr, gpu::Device& device, gpu::Queue& queue,
                                            const ShipPack& pack, bool compressed, std::span<const PartBox> boxes) {
  PackMaterials mats = pack_materials(pbr, device, queue, pack, compressed, 0);
  // Entry 0 holds triangles outside every box; entry k + 1 holds the moving part for box k.
  const auto parts = split_mesh_by_part_boxes(pack.primitives, boxes);
  auto glass = [&](const ModelPrimitive& p) { return pack_material_glass(pack, p.material); };
  CockpitPbrModels out;
  out.moving_parts.resize(boxes.size());
  for (size_t k = 0; k < parts.size(); ++k) {
    // The static part is a model even when every triangle went into a box.
    if (k > 0 && parts[k].empty()) continue;
    const auto prims = all_of(parts[k]);
    // Only the static model is charged the texture bytes.
    const uint64_t index =
        append_model(pbr, device, queue, prims, mats.groups, k == 0 ? mats.texture_bytes : 0, std::nullopt, glass);
    if (k == 0) {
      out.static_model = index;
    } else {
      // An empty box leaves its moving part unset.
      out.moving_parts[k - 1] = index;
    }
  }
  return out;
}

}  // namespace hv::client
