#include "hv_client/mesh/ship_pack.hpp"
#include "hv_client/render/chunked_terrain.hpp"
#include "hv_client/render/frame_workload.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/tests/flat_cube.hpp"
#include "hv_client/tests/gpu_fixture.hpp"
#include "hv_client/tests/test_camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace hv::client::test {
namespace render_frame_workload_test {
namespace {

using namespace hv::gpu;

constexpr uint32_t kW = 320;
constexpr uint32_t kH = 180;

Renderer workload_renderer() {
  auto& h = headless();
  auto made = renderer_new(h.device, h.queue, TextureFormat::Rgba8UnormSrgb);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
  return std::move(*made);
}

// A mesh the counter reads without drawing it: element count and flags only.
GpuMesh counted_mesh(uint32_t elements, bool casts = true) {
  GpuMesh m;
  m.element_count = elements;
  m.casts_shadow = casts;
  return m;
}

MeshInstance instance_at(uint64_t mesh, Vec4f position, const Mat4f& turn = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
                                                                               {0, 0, 0, 1}}}) {
  MeshInstance i;
  i.mesh = mesh;
  i.instance.m0 = turn[0];
  i.instance.m1 = turn[1];
  i.instance.m2 = turn[2];
  i.instance.m3 = position;
  i.instance.material = {0, 1, 0, 0};
  return i;
}

// `count` models of one opaque triangle each, radius about 1.
void add_opaque_models(Renderer& r, size_t count) {
  auto& h = headless();
  ShipPack pack;
  pack.materials.resize(1);
  ModelPrimitive p;
  for (const auto& pos : {std::array<float, 3>{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) {
    p.vertices.push_back({pos, {0, 0, 1}, {1, 0, 0, 1}, {0, 0}});
  }
  p.indices = {0, 1, 2};
  pack.primitives.push_back(p);
  for (size_t i = 0; i < count; ++i) pbr_add_pack_model(r.pbr, h.device, h.queue, pack, false);
}

ModelDraw model_at(uint64_t model, float z) {
  ModelDraw d;
  d.model = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, z, 1}}};
  d.model_index = model;
  return d;
}

Billboard billboard(float kind) {
  Billboard b;
  b.pos_size = {0, 0, -20, 1};
  b.colour = {1, 1, 1, 1};
  b.shape = {0.5f, 0.2f, 1, kind};
  return b;
}

FrameCamera workload_camera() { return camera_down_z(kW, kH, 5000.0f); }

constexpr Mat4f kQuarterTurn = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}};

TEST(FrameWorkload, AnEmptyFrameCountsOnlyTheTexturesHeld) {
  Renderer r = workload_renderer();
  add_opaque_models(r, 2);
  r.pbr.models[0].texture_bytes = 5000;
  r.pbr.models[1].texture_bytes = 0;  // shares the first one's textures
  r.pbr.sky_texture_bytes = kPbrSkyCubeBytes;
  r.meshes.push_back(counted_mesh(36));
  EXPECT_EQ(count_frame_workload(r, FrameDrawList{}), (FrameWorkload{0, 5000 + kPbrSkyCubeBytes, 0, 0, 0, 0, 0}));
}

// Blast lights light the models instead of being drawn, and a billboard with a value that is not a
// number is dropped by the frame before upload: neither is counted. The drawn ones are one draw.
TEST(FrameWorkload, DrawnBillboardsAreOneDrawOfTwoTrianglesEach) {
  Renderer r = workload_renderer();
  FrameDrawList list;
  list.billboards = {billboard(0.0f), billboard(-1.0f), billboard(10.0f),
                     billboard(std::numeric_limits<float>::quiet_NaN())};
  const FrameWorkload w = count_frame_workload(r, list);
  EXPECT_EQ(w.triangles, 4u);
  EXPECT_EQ(w.instances, 2u);
  EXPECT_EQ(w.draw_calls, 1u);
  EXPECT_EQ(w.shadow_triangles, 0u);
}

TEST(FrameWorkload, PlainMeshesCountWholeTrianglesAndShadowsOnlyWhileOn) {
  Renderer r = workload_renderer();
  add_opaque_models(r, 1);
  r.meshes.push_back(counted_mesh(100));  // drawn without indices: 33 whole triangles
  FrameDrawList list;
  list.instances = {instance_at(0, {0, 0, -10, 1}), instance_at(0, {0, 0, -100, 1})};
  list.model_draws = {model_at(0, -10.0f)};
  set_shadow_quality(r, 2);
  const FrameWorkload on = count_frame_workload(r, list);
  EXPECT_EQ(on.triangles, 2u * 33 + 1);
  EXPECT_EQ(on.draw_calls, 2u);
  EXPECT_EQ(on.instances, 3u);
  // Far map: both cubes and the model; mid: the cubes (within 250 m) and the model; near: the
  // nearer cube and the model (within 40 m).
  EXPECT_EQ(on.shadow_triangles, (2u + 2 + 1) * 33 + 3);
  set_shadow_quality(r, 0);
  const FrameWorkload off = count_frame_workload(r, list);
  EXPECT_EQ(off.shadow_triangles, 0u);
  EXPECT_EQ(off.triangles, on.triangles);
}

// Four chunks of 10, 4 and 2 triangles at levels 0, 1 and 2.
std::shared_ptr<ChunkedTerrain> four_chunks() {
  auto t = std::make_shared<ChunkedTerrain>();
  t->params = default_chunk_lod_params();
  for (uint32_t k = 0; k < 4; ++k) {
    TerrainChunk c;
    const uint32_t base = k * 48;
    c.lods = {{base, base + 30}, {base + 30, base + 42}, {base + 42, base + 48}};
    c.bounds_min = {static_cast<float>(k) * 500.0f, -1, -500};
    c.bounds_max = {static_cast<float>(k + 1) * 500.0f, 1, 0};
    t->chunks.push_back(c);
  }
  t->lod_memory.assign(4, kChunkLodUnset);
  return t;
}

// A turned or scaled terrain instance cannot be culled per chunk: every chunk counts, at full
// detail, for the camera and for each of the three shadow maps alike.
TEST(FrameWorkload, ATurnedTerrainInstanceCountsEveryChunkAtFullDetail) {
  Renderer r = workload_renderer();
  GpuMesh ground = counted_mesh(4 * 30);
  ground.chunks = four_chunks();
  r.meshes.push_back(std::move(ground));
  FrameDrawList turned;
  turned.instances = {instance_at(0, {0, -5, -10, 1}, kQuarterTurn)};
  r.last_view_proj = workload_camera().view_proj;
  const FrameWorkload w = count_frame_workload(r, turned);
  EXPECT_EQ(w.tiles_drawn, 4u);
  EXPECT_EQ(w.tiles_total, 4u);
  EXPECT_EQ(w.triangles, 40u);
  EXPECT_EQ(w.draw_calls, 4u);
  EXPECT_EQ(w.shadow_triangles, 3u * 40);
  // Moved only, the same instance is culled and the shadow maps take coarser levels.
  FrameDrawList moved;
  moved.instances = {instance_at(0, {0, -5, -10, 1})};
  const FrameWorkload m = count_frame_workload(r, moved);
  EXPECT_EQ(m.tiles_total, 4u);
  EXPECT_LT(m.shadow_triangles, w.shadow_triangles);
  // The camera's choice is remembered per chunk, as the frame's own cull remembers it.
  EXPECT_NE(r.meshes[0].chunks->lod_memory[0], kChunkLodUnset);
}

FlatVertex ground_vertex(float x, float z) { return {{x, 0, z}, {0, 1, 0}, {0.4f, 0.4f, 0.4f, 0.0f}}; }

// 3 km of flat ground in 100 m squares: 36 chunks of 500 m.
std::vector<FlatVertex> ground_triangles() {
  std::vector<FlatVertex> out;
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 30; ++j) {
      const float x = i * 100.0f - 1500.0f, z = j * 100.0f - 1500.0f;
      const FlatVertex a = ground_vertex(x, z), b = ground_vertex(x + 100, z), c = ground_vertex(x + 100, z + 100),
                       d = ground_vertex(x, z + 100);
      for (const FlatVertex& v : {a, b, c, a, c, d}) out.push_back(v);
    }
  }
  return out;
}

std::vector<FlatVertex> glass_panel() {
  std::vector<FlatVertex> out;
  const std::array<std::array<float, 3>, 4> c = {{{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}}};
  for (const int k : {0, 1, 2, 0, 2, 3}) out.push_back({c[k], {0, 0, 1}, {0.5f, 0.8f, 1.0f, 2.4f}});
  return out;
}

// The replay against what the frame really recorded: every draw of the camera passes and of the
// three shadow maps, counted by the GPU layer as it was recorded.
TEST(FrameWorkload, TheCountsMatchWhatTheFrameRecorded) {
  auto& h = headless();
  Renderer r = workload_renderer();
  set_shadow_quality(r, 2);
  enum : uint64_t { kCube, kGlass, kGround };
  r.meshes.push_back(upload_flat_mesh(r, flat_cube({0.8f, 0.35f, 0.2f, 0.0f})));
  r.meshes.push_back(upload_flat_mesh(r, glass_panel()));
  r.meshes.push_back(upload_chunked_mesh(r, ground_triangles(), default_chunk_lod_params()));
  ASSERT_TRUE(r.meshes[kGround].casts_shadow);
  add_opaque_models(r, 2);
  set_ship_model_draws(r, {model_at(1, -30.0f)});

  FrameDrawList list;
  for (const float z : {-5.0f, -20.0f, -120.0f, -600.0f}) list.instances.push_back(instance_at(kCube, {1, 0, z, 1}));
  list.instances.push_back(instance_at(kCube, {-2, 1, -8, 1}, kQuarterTurn));
  list.instances.push_back(instance_at(kGlass, {0, 0, -3, 1}));
  list.instances.push_back(instance_at(kGlass, {0.5f, 0, -4, 1}));
  // Moved only: chunks behind the eye are culled. Turned: every chunk at full detail.
  list.instances.push_back(instance_at(kGround, {0, -30, 0, 1}));
  list.instances.push_back(instance_at(kGround, {0, -60, -3000, 1}, kQuarterTurn));
  list.model_draws = {model_at(0, -10.0f), model_at(0, -300.0f), model_at(1, -800.0f)};
  list.billboards = {billboard(0.0f), billboard(-1.0f), billboard(12.0f)};

  const Texture target = make_texture(TextureFormat::Rgba8UnormSrgb, kW, kH, TextureUsage::kRenderAttachment);
  DrawCounter counter;
  set_draw_counter(&counter);
  auto drawn = render_frame(r, *target.create_view(), kW, kH, workload_camera(), list);
  set_draw_counter(nullptr);
  ASSERT_TRUE(drawn.has_value()) << drawn.error();
  const FrameWorkload w = count_frame_workload(r, list);

  const PassDrawCount main = counter.of("main pass");
  const PassDrawCount glow = counter.of("glow+glass pass");
  const PassDrawCount shadow = counter.of("shadow pass");
  EXPECT_EQ(w.triangles, (main.elements + glow.elements) / 3);
  EXPECT_EQ(w.draw_calls, main.draws + glow.draws);
  EXPECT_EQ(w.shadow_triangles, shadow.elements / 3);
  EXPECT_EQ(w.instances, list.instances.size() + 2 + 4);
  // The fixture has a bit of everything: culled chunks, shadows from flat meshes and terrain.
  EXPECT_EQ(w.tiles_total, 2u * 36);
  EXPECT_GT(w.tiles_drawn, 36u);
  EXPECT_LT(w.tiles_drawn, w.tiles_total);
  EXPECT_GT(w.shadow_triangles, 100u);
  h.device.poll(true);
}

}  // namespace
}  // namespace render_frame_workload_test
}  // namespace hv::client::test
