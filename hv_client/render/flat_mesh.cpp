/*
 * Turns a triangle list of unshared FlatVertex records into GPU buffers for the renderer, and
 * describes the pipeline that draws them. build_flat_mesh_data classifies the mesh with
 * flat_mesh_kind, welds duplicate vertices and keeps the indexed form only when its bytes undercut
 * the plain list. upload_flat_mesh turns that data into buffers, and replace_flat_mesh swaps the
 * result into an existing slot of the renderer's mesh table. Buffer creation and write errors go
 * to fatal, while create_flat_pipeline returns its error in the expected.
 */
#include "hv_client/mesh/weld.hpp"
#include "hv_client/render/renderer.hpp"

#include "hv_json/fatal.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

namespace hv::client {
namespace {

// Three unshared 40-byte vertices: indexing only pays below this many bytes a triangle.
constexpr uint64_t kPlainTriangleBytes = 120;
// Up to this many welded vertices the largest index is 65535, so every index fits in 16 bits.
constexpr uint64_t kMax16BitVertices = 65536;

// Glass stores 2 plus its opacity in the colour alpha: a vertex with alpha 2.4 is glass of opacity
// 0.4, as the vertex shader decodes it.
bool is_glass(const FlatVertex& v) { return v.color[3] > 1.5f && v.color[3] < 2.99f; }

template <class T>
void append_bytes(std::vector<std::byte>& out, std::span<const T> values) {
  const auto bytes = std::as_bytes(values);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Creates a buffer sized exactly to data and writes all of it at offset 0; the label names the
// buffer and prefixes any error message passed to fatal.
gpu::Buffer create_filled(Renderer& r, const char* label, uint32_t usage, std::span<const std::byte> data) {
  auto b = r.device.create_buffer({label, data.size(), usage, false});
  if (!b) fatal(fmt::format("{}: {}", label, b.error()));
  if (auto w = r.queue.write_buffer(*b, 0, data); !w) fatal(fmt::format("{}: {}", label, w.error()));
  return *b;
}

}  // namespace

// One glass vertex makes the whole mesh transparent, and a transparent mesh never casts a shadow.
// An opaque mesh casts one only if some vertex has a non-zero normal component, because all-zero
// normals mark unlit geometry in the fragment shader. An empty span sets neither flag.
FlatMeshKind flat_mesh_kind(std::span<const FlatVertex> vertices) {
  bool any_glass = false;
  bool any_normal = false;
  for (const FlatVertex& v : vertices) {
    any_glass = any_glass || is_glass(v);
    // A NaN component counts as not zero.
    for (const float c : v.normal) any_normal = any_normal || !(c == 0.0f);
  }
  return {any_glass, !any_glass && any_normal};
}

// Example with 40-byte vertices: a cube of 12 triangles welded from 36 vertices to 24 vertices and
// 36 indices costs 24·40 + 36·2 = 1032 bytes. That is below the limit of 12·120 = 1440, so the
// indexed form is kept.
FlatMeshData build_flat_mesh_data(std::span<const FlatVertex> vertices) {
  FlatMeshData d;
  const FlatMeshKind kind = flat_mesh_kind(vertices);
  d.transparent = kind.transparent;
  d.casts_shadow = kind.casts_shadow;

  WeldedMesh welded = weld_mesh_vertices(vertices);
  const uint64_t v_count = welded.vertices.size();
  const uint64_t i_count = welded.indices.size();
  const bool small = v_count <= kMax16BitVertices;
  const uint64_t cost = v_count * sizeof(FlatVertex) + i_count * (small ? 2 : 4);
  // Floored at one so fewer than three indices still compare against one triangle's bytes and not
  // against a limit of zero.
  const uint64_t triangles = std::max<uint64_t>(i_count / 3, 1);
  if (cost < kPlainTriangleBytes * triangles) {
    append_bytes(d.vertex_bytes, std::span<const FlatVertex>(welded.vertices));
    std::vector<std::byte> idx;
    if (small) {
      d.index_format = gpu::IndexFormat::Uint16;
      // Each value fits when it addresses a welded vertex, since small caps their count at 65536.
      std::vector<uint16_t> narrow(welded.indices.begin(), welded.indices.end());
      append_bytes(idx, std::span<const uint16_t>(narrow));
      // Index buffers are written in whole 4-byte words.
      if (idx.size() % 4 != 0) idx.resize(idx.size() + (4 - idx.size() % 4), std::byte{0});
    } else {
      d.index_format = gpu::IndexFormat::Uint32;
      append_bytes(idx, std::span<const uint32_t>(welded.indices));
    }
    d.index_bytes = std::move(idx);
    // This is the real index count, so the zero padding is never drawn: 3 indices padded from 6 to
    // 8 bytes still draw 3.
    d.element_count = static_cast<uint32_t>(i_count);
  } else {
    // Plain path: the original unwelded vertices are drawn without indices, index_bytes stays
    // unset and element_count counts vertices.
    append_bytes(d.vertex_bytes, vertices);
    d.element_count = static_cast<uint32_t>(vertices.size());
  }
  return d;
}

// Only an indexed mesh gets an index buffer. draw_first is not set here.
GpuMesh upload_flat_mesh(Renderer& r, std::span<const FlatVertex> vertices) {
  FlatMeshData d = build_flat_mesh_data(vertices);
  GpuMesh m;
  m.vertices = create_filled(r, "mesh vertices", gpu::BufferUsage::kVertex, d.vertex_bytes);
  if (d.index_bytes) m.indices = create_filled(r, "mesh indices", gpu::BufferUsage::kIndex, *d.index_bytes);
  m.index_format = d.index_format;
  m.element_count = d.element_count;
  m.transparent = d.transparent;
  m.casts_shadow = d.casts_shadow;
  return m;
}

// The index must name an existing mesh, or fatal is called. The new buffers are made before the
// slot is overwritten, and the slot's draw_first carries over, so only the geometry and its flags
// change.
void replace_flat_mesh(Renderer& r, uint64_t index, std::span<const FlatVertex> vertices) {
  if (index >= r.meshes.size()) fatal(fmt::format("replace_flat_mesh: no mesh {} of {}", index, r.meshes.size()));
  GpuMesh m = upload_flat_mesh(r, vertices);
  m.draw_first = r.meshes[index].draw_first;
  r.meshes[index] = std::move(m);
}

// Rebuilds out from scratch with one entry per renderer mesh in table order, so entry i describes
// r.meshes[i].
void mesh_flags(const Renderer& r, std::vector<MeshFlags>& out) {
  out.clear();
  for (const GpuMesh& m : r.meshes) out.push_back({m.element_count, m.transparent, m.draw_first});
}

// Opaque variant writes depth and replaces the colour. Transparent variant tests depth without
// writing it, adds a depth bias and alpha-blends.
std::expected<gpu::RenderPipeline, std::string> create_flat_pipeline(gpu::Device& device,
                                                                     const gpu::ShaderModule& vertex,
                                                                     const gpu::ShaderModule& fragment,
                                                                     const gpu::PipelineLayout& layout,
                                                                     gpu::TextureFormat format, uint32_t samples,
                                                                     bool transparent) {
  using gpu::VertexFormat;
  gpu::RenderPipelineDescriptor d;
  d.label = transparent ? "hv transparent pipeline" : "hv opaque pipeline";
  d.layout = layout;
  d.vertex = vertex;
  d.fragment = fragment;
  // Slot 0 is the 40-byte FlatVertex: position, normal and colour at offsets 0, 12 and 24 for
  // locations 0-2. Slot 1 steps once per instance over 96 bytes: six vec4s at locations 3-8, which
  // the vertex shader reads as four model-matrix columns, the tint and the material.
  d.buffers = {
      {40, gpu::VertexStepMode::Vertex,
       {{VertexFormat::Float32x3, 0, 0}, {VertexFormat::Float32x3, 12, 1}, {VertexFormat::Float32x4, 24, 2}}},
      {96, gpu::VertexStepMode::Instance,
       {{VertexFormat::Float32x4, 0, 3},
        {VertexFormat::Float32x4, 16, 4},
        {VertexFormat::Float32x4, 32, 5},
        {VertexFormat::Float32x4, 48, 6},
        {VertexFormat::Float32x4, 64, 7},
        {VertexFormat::Float32x4, 80, 8}}},
  };
  d.topology = gpu::PrimitiveTopology::TriangleList;
  d.front_face = gpu::FrontFace::Ccw;
  // The shader lights back faces itself.
  d.cull_mode = gpu::CullMode::None;
  gpu::DepthStencilState ds;
  ds.format = gpu::TextureFormat::Depth32Float;
  ds.depth_compare = gpu::CompareFunction::Greater;  // reversed depth
  // Transparent meshes test against depth but leave it unchanged, so one glass surface does not
  // hide another drawn later behind it.
  ds.depth_write_enabled = !transparent;
  // Glass lies on or just off hull faces: a small push keeps it from fighting them.
  if (transparent) ds.bias = {4, 2.0f, 0.0f};
  d.depth_stencil = ds;
  d.sample_count = samples;
  gpu::ColorTargetState target;
  target.format = format;
  // One/Zero with Add writes the source colour unchanged.
  target.blend = transparent ? gpu::BlendState::alpha_blending()
                             : gpu::BlendState{{gpu::BlendOperation::Add, gpu::BlendFactor::One, gpu::BlendFactor::Zero},
                                               {gpu::BlendOperation::Add, gpu::BlendFactor::One, gpu::BlendFactor::Zero}};
  target.write_mask = gpu::ColorWrite::kAll;
  d.targets = {target};
  return device.create_render_pipeline(d);
}

}  // namespace hv::client
