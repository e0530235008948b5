// The CPU side of a frame's lists: flat instance batching, the billboard split and world-label
// quads, at a busy frame's size, reusing the lists as the renderer does frame after frame.
//
// The HDR composite's CPU side: building a grade table from lift, gamma and gain (done on every map
// load), and the per-frame uniform writes with the pyramid reused, on the headless device.

#include <benchmark/benchmark.h>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include <unistd.h>

#include "alloc_counter.hpp"
#include "hv_client/render/bloom.hpp"
#include "hv_client/render/chunked_terrain.hpp"
#include "hv_client/render/surface_layers.hpp"
#include "hv_client/render/frame.hpp"
#include "hv_client/render/frame_workload.hpp"
#include "hv_client/render/gpu_timer.hpp"
#include "hv_client/render/grade_table.hpp"
#include "hv_client/render/pbr.hpp"
#include "hv_client/mesh/ship_pack.hpp"
#include "hv_client/mesh/sky_writer.hpp"
#include "hv_client/mesh/skybox.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_sim/maps/fog.hpp"
#include "hv_sim/maps/well.hpp"
#include "hv_client/render/shadow.hpp"
#include "hv_client/render/default_sky.hpp"
#include "hv_client/render/sky.hpp"
#include "hv_client/render/sky_build.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/shot/shot.hpp"

namespace hv::client {
namespace {

struct Frame {
  std::vector<MeshFlags> flags;
  std::vector<MeshInstance> instances;
  std::vector<Billboard> billboards;
  std::vector<WorldLabel> labels;
  FrameCamera camera;
};

Frame busy_frame() {
  Frame f;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-800.0f, 800.0f);
  f.flags.resize(64);
  for (uint32_t i = 0; i < 64; ++i) {
    f.flags[i].element_count = 36 + i * 3;
    f.flags[i].transparent = (i % 10) < 3;  // 30 % of the meshes
    f.flags[i].draw_first = i == 63;
  }
  for (uint32_t i = 0; i < 4096; ++i) {
    MeshInstance m;
    m.mesh = rng() % 64;
    m.instance.m0 = {1, 0, 0, 0};
    m.instance.m1 = {0, 1, 0, 0};
    m.instance.m2 = {0, 0, 1, 0};
    m.instance.m3 = {pos(rng), pos(rng), pos(rng), 1};
    f.instances.push_back(m);
  }
  for (uint32_t i = 0; i < 2048; ++i) {
    Billboard b;
    b.pos_size = {pos(rng), pos(rng), pos(rng), 2};
    b.colour = {1, 0.8f, 0.5f, 1};
    b.shape = {0.5f, 0.2f, 1, i % 97 == 0 ? -1.0f : 0.0f};
    f.billboards.push_back(b);
  }
  const float c = 1.0f / std::tan(0.5236f);
  const float n = 0.1f, fa = 20000.0f;
  f.camera.view_proj = {{{c / (16.0f / 9.0f), 0, 0, 0}, {0, c, 0, 0}, {0, 0, n / (fa - n), -1}, {0, 0, fa * n / (fa - n), 0}}};
  for (uint32_t i = 0; i < 32; ++i) {
    const float x = static_cast<float>(i % 8) * 40.0f - 140.0f;
    const float y = static_cast<float>(i / 8) * 30.0f - 45.0f;
    f.labels.push_back({"Pilot " + std::to_string(i), 0.9f, 0.9f, 1.0f, 1.0f, {x, y, -400}, {x, y + 1.5f, -400}});
  }
  return f;
}

void BM_FrameLists(benchmark::State& state) {
  const Frame f = busy_frame();
  FlatInstanceBatch batch;
  BillboardSplit split;
  std::vector<ui::UiQuad> quads;
  auto frame = [&] {
    build_flat_instance_batch(f.flags, f.instances, batch);
    split_billboards(f.billboards, split);
    quads.clear();
    build_world_label_quads(f.labels, f.camera, 1920, 1080, quads);
  };
  frame();  // the first frame sizes every list
  const uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(batch.ranges.data());
    benchmark::DoNotOptimize(split.drawn.data());
    benchmark::DoNotOptimize(quads.data());
  }
  state.counters["allocs_per_iter"] =
      static_cast<double>(hv::bench::allocation_count() - before) / static_cast<double>(state.iterations());
  state.counters["ranges"] = static_cast<double>(batch.ranges.size());
  state.counters["label_quads"] = static_cast<double>(quads.size());
}
BENCHMARK(BM_FrameLists)->Unit(benchmark::kMicrosecond);

// The three parts on their own, to see where a frame's time goes.
void BM_FlatBatch(benchmark::State& state) {
  const Frame f = busy_frame();
  FlatInstanceBatch batch;
  for (auto _ : state) {
    build_flat_instance_batch(f.flags, f.instances, batch);
    benchmark::DoNotOptimize(batch.ranges.data());
  }
}
BENCHMARK(BM_FlatBatch)->Unit(benchmark::kMicrosecond);

void BM_BillboardSplit(benchmark::State& state) {
  const Frame f = busy_frame();
  BillboardSplit split;
  for (auto _ : state) {
    split_billboards(f.billboards, split);
    benchmark::DoNotOptimize(split.drawn.data());
  }
}
BENCHMARK(BM_BillboardSplit)->Unit(benchmark::kMicrosecond);

void BM_WorldLabels(benchmark::State& state) {
  const Frame f = busy_frame();
  std::vector<ui::UiQuad> quads;
  for (auto _ : state) {
    quads.clear();
    build_world_label_quads(f.labels, f.camera, 1920, 1080, quads);
    benchmark::DoNotOptimize(quads.data());
  }
}
BENCHMARK(BM_WorldLabels)->Unit(benchmark::kMicrosecond);

// The shadow side of a frame's CPU work: the casters of every opaque range for the far, mid and near
// maps, and the three light matrices, over the busy frame's 4,096 instances.
void BM_ShadowCastersAndMatrices(benchmark::State& state) {
  const Frame f = busy_frame();
  FlatInstanceBatch batch;
  build_flat_instance_batch(f.flags, f.instances, batch);
  ShadowState shadow;
  shadow.quality = 2;
  shadow.sizes = shadow_map_sizes(2);
  const std::array<float, 3> radius = {0.0f, kShadowMidCasterRadius, kShadowNearCasterRadius};
  size_t drawn = 0;
  auto frame = [&] {
    const ShadowUniform u = shadow_uniform(shadow, {-0.5f, -0.7f, -0.6f}, {12345.6, -78.9, 4321.0});
    benchmark::DoNotOptimize(u);
    for (size_t c = 0; c < 3; ++c) {
      for (const FlatDrawRange& range : batch.ranges) {
        if (range.transparent) continue;
        select_shadow_casters(batch.instances, range.first, range.end, c != 0, radius[c], shadow.caster_ranges);
        drawn += shadow.caster_ranges.size();
      }
    }
  };
  frame();  // sizes the caster list
  const uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) frame();
  benchmark::DoNotOptimize(drawn);
  state.counters["allocs_per_iter"] =
      static_cast<double>(hv::bench::allocation_count() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ShadowCastersAndMatrices)->Unit(benchmark::kMicrosecond);

// The CPU side of the black hole and fog passes in a frame: both uniforms (each with its matrix
// inverse) and the choice of the first four vapour clouds, over a frame with six clouds.
void BM_HoleAndFogUniforms(benchmark::State& state) {
  const Frame f = busy_frame();
  std::vector<VapourCloud> clouds;
  for (int i = 0; i < 6; ++i) clouds.push_back({10.0f * i, 2.0f, -80.0f, 40.0f, 0.01f, 1.5f * i, 0.1f * i});
  sim::BlackHoleDef well;
  well.position = {4000.0, 200.0, -9000.0};
  HoleFrame hole;
  hole.width = 1920;
  hole.height = 1080;
  hole.view_proj = f.camera.view_proj;
  hole.eye = f.camera.eye;
  FogFrame fog;
  fog.width = 1920;
  fog.height = 1080;
  fog.level = 2;
  fog.settings = *map_fog_settings(sim::FogDef{});
  fog.view_proj = f.camera.view_proj;
  fog.eye = f.camera.eye;
  double clock = 0.0;
  const uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    clock += 1.0 / 60.0;
    const BlackHoleParams p = black_hole_params(well, clock);
    benchmark::DoNotOptimize(hole_uniform(hole, p));
    fog.clouds = std::span(clouds).first(std::min<size_t>(clouds.size(), kMaxVapourClouds));
    benchmark::DoNotOptimize(fog_uniform(fog));
  }
  state.counters["allocs_per_iter"] =
      static_cast<double>(hv::bench::allocation_count() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HoleAndFogUniforms)->Unit(benchmark::kMicrosecond);

// The fog's noise volume, built once when the pass is first used.
void BM_FogNoise(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(generate_fog_noise());
}
BENCHMARK(BM_FogNoise)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hv::client

namespace {

using namespace hv::gpu;

struct DeviceAndRenderer {
  hv::client::HeadlessDevice h;
  hv::client::Renderer r;
};

// A renderer on the headless device; none, the bench skipped with the reason, when either fails.
std::optional<DeviceAndRenderer> device_and_renderer(benchmark::State& state) {
  auto h = hv::client::create_headless_device();
  if (!h) {
    state.SkipWithError("no headless GPU device");
    return std::nullopt;
  }
  auto r = hv::client::renderer_new(h->device, h->queue, TextureFormat::Rgba8UnormSrgb);
  if (!r) {
    state.SkipWithError("renderer: set-up failed");
    return std::nullopt;
  }
  return DeviceAndRenderer{std::move(*h), std::move(*r)};
}

void BM_GradeTableFromLiftGammaGain(benchmark::State& state) {
  hv::sim::GradeDef g;
  g.lift = {0.03f, 0.01f, 0.0f};
  g.gamma = {1.1f, 1.0f, 0.9f};
  g.gain = {1.0f, 0.92f, 0.75f};
  for (auto _ : state) {
    auto t = hv::client::build_grade_table(g, {});
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_GradeTableFromLiftGammaGain)->Unit(benchmark::kMicrosecond);

void BM_CompositeFrameUniforms(benchmark::State& state) {
  auto h = hv::client::create_headless_device();
  if (!h) {
    state.SkipWithError("no headless GPU device");
    return;
  }
  auto pass = hv::client::create_bloom_pass(h->device, h->queue, TextureFormat::Rgba8UnormSrgb);
  TextureDescriptor td;
  td.size = {1920, 1080, 1};
  td.format = TextureFormat::Rgba16Float;
  td.usage = TextureUsage::kTextureBinding | TextureUsage::kRenderAttachment;
  auto scene = h->device.create_texture(td);
  if (!pass || !scene) {
    state.SkipWithError("set-up failed");
    return;
  }
  auto view = *scene->create_view();
  hv::client::CompositeInputs in;
  in.enabled = true;
  in.dt = 1.0f / 60.0f;
  (void)hv::client::prepare_bloom_frame(*pass, h->device, h->queue, view, 1920, 1080, true, true, in);
  const uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    auto r = hv::client::prepare_bloom_frame(*pass, h->device, h->queue, view, 1920, 1080, true, false, in);
    benchmark::DoNotOptimize(r);
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(hv::bench::allocation_count() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CompositeFrameUniforms)->Unit(benchmark::kMicrosecond);


// A map's sky over six 1024-texel PNG faces, as a map change builds it: the faces read and made
// linear, the six pre-filtered levels on the face workers and the irradiance. Run it pinned to two
// cores and to eight to see how the face workers scale.
void BM_LoadMapSky1024(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("hv_sky_bench_" + std::to_string(::getpid()));
  const fs::path folder = root / "skybox" / "big";
  fs::create_directories(folder);
  for (uint32_t f = 0; f < 6; ++f) {
    hv::client::ShotImage face{std::vector<uint8_t>(size_t{1024} * 1024 * 4), 1024, 1024};
    for (uint32_t y = 0; y < 1024; ++y) {
      for (uint32_t x = 0; x < 1024; ++x) {
        uint8_t* p = &face.rgba[(size_t{y} * 1024 + x) * 4];
        p[0] = static_cast<uint8_t>(x / 4);
        p[1] = static_cast<uint8_t>(y / 4);
        p[2] = static_cast<uint8_t>(40 * f + ((x ^ y) & 31));
        p[3] = 255;
      }
    }
    if (!hv::client::save_png((folder / (std::string(hv::client::kSkyFaceNames[f]) + ".png")).string(), face)) {
      state.SkipWithError("the faces could not be written");
      fs::remove_all(root);
      return;
    }
  }
  hv::sim::SkyDef def;
  def.skybox = "big";
  def.sun_dir = std::array<float, 3>{0.3f, 0.5f, -0.8f};
  for (auto _ : state) {
    auto sky = hv::client::load_map_sky(root, std::nullopt, "bench", &def);
    benchmark::DoNotOptimize(sky);
  }
  fs::remove_all(root);
}
BENCHMARK(BM_LoadMapSky1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1280 x 720 frame of sky alone (no draws) at a vertical field of view of 75 degrees, under a
// sky pack of 128 or 1024 texels a face (BC7 with its mips, as the pack tool writes them: a soft
// gradient with a bright texel here and there), drawn and waited for. The difference between the
// two is what a finer sky costs a frame on this device.
void BM_SkyPackFrame(benchmark::State& state) {
  auto dr = device_and_renderer(state);
  if (!dr) return;
  hv::client::HeadlessDevice* h = &dr->h;
  hv::client::Renderer* r = &dr->r;
  const auto size = static_cast<uint32_t>(state.range(0));
  std::array<hv::client::RgbaImage, 6> faces;
  for (uint32_t f = 0; f < 6; ++f) {
    faces[f] = {size, size, std::vector<uint8_t>(size_t{size} * size * 4)};
    for (uint32_t y = 0; y < size; ++y) {
      for (uint32_t x = 0; x < size; ++x) {
        uint8_t* p = &faces[f].pixels[(size_t{y} * size + x) * 4];
        const bool star = ((x * 7919u + y * 104729u + f) % 509u) == 0;
        p[0] = star ? 230 : static_cast<uint8_t>(10 + 60 * x / size);
        p[1] = star ? 230 : static_cast<uint8_t>(8 + 20 * y / size);
        p[2] = star ? 240 : static_cast<uint8_t>(30 + 10 * f);
        p[3] = 255;
      }
    }
  }
  auto images = hv::client::parse_skybox_pack(hv::client::write_skybox_pack(faces));
  if (!images) {
    state.SkipWithError("the sky pack could not be made");
    return;
  }
  hv::sim::SkyDef def;
  def.skybox = "bench";
  def.sun_dir = std::array<float, 3>{0.3f, 0.5f, -0.8f};
  const hv::client::MapSky sky = hv::client::build_map_sky(def, std::move(*images));
  hv::client::apply_map_sky(*r, &sky);
  TextureDescriptor td;
  td.size = {1280, 720, 1};
  td.format = TextureFormat::Rgba8UnormSrgb;
  td.usage = TextureUsage::kRenderAttachment;
  auto target = h->device.create_texture(td);
  if (!target) {
    state.SkipWithError("target: set-up failed");
    return;
  }
  const TextureView view = *target->create_view();
  hv::client::FrameCamera cam;
  const float k = 1.0f / std::tan(37.5f * 0.017453292f);
  cam.view_proj = {{{k * 720.0f / 1280.0f, 0, 0, 0}, {0, k, 0, 0}, {0, 0, 0.1f / 19999.9f, -1},
                    {0, 0, 2000.0f / 19999.9f, 0}}};
  cam.view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  const hv::client::FrameDrawList list;
  for (int i = 0; i < 2; ++i) (void)hv::client::render_frame(*r, view, 1280, 720, cam, list);
  h->device.poll(true);
  for (auto _ : state) {
    auto done = hv::client::render_frame(*r, view, 1280, 720, cam, list);
    benchmark::DoNotOptimize(done);
    h->device.poll(true);
  }
}
BENCHMARK(BM_SkyPackFrame)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// The shipped nebula pack (1024 texels a face, BC7 with its mips) made into the skybox's cube, as
// applying a map's sky does: on a software rasteriser this is where the blocks are decoded.
void BM_SkyPackUpload(benchmark::State& state) {
  auto dr = device_and_renderer(state);
  if (!dr) return;
  auto images = hv::client::load_skybox_images(std::filesystem::path(HV_DATA_DIR) / "skybox" / "nebula");
  if (!images) {
    state.SkipWithError(images.error().c_str());
    return;
  }
  for (auto _ : state) {
    hv::client::set_skybox_cube(dr->r, &*images);
    dr->h.device.poll(true);
  }
  state.counters["decoded"] = dr->r.skybox.resources && dr->r.skybox.resources->decoded ? 1.0 : 0.0;
}
BENCHMARK(BM_SkyPackUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

// The default sky's cube worked out (512 texels a face, on six threads), and applied as a map
// without a sky applies it (the cube made and uploaded, the sky block, the shader's variant).
void BM_DefaultSkyCube(benchmark::State& state) {
  for (auto _ : state) {
    auto cube = hv::client::default_sky_cube();
    benchmark::DoNotOptimize(cube);
  }
}
BENCHMARK(BM_DefaultSkyCube)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DefaultSkyApply(benchmark::State& state) {
  auto dr = device_and_renderer(state);
  if (!dr) return;
  for (auto _ : state) {
    hv::client::apply_map_sky(dr->r, nullptr);
    dr->h.device.poll(true);
  }
}
BENCHMARK(BM_DefaultSkyApply)->Unit(benchmark::kMillisecond)->UseRealTime();

// The skybox uniform of one frame, composed and written: no allocation per frame.
void BM_SkyboxUniformWrite(benchmark::State& state) {
  auto dr = device_and_renderer(state);
  if (!dr) return;
  hv::client::Renderer* r = &dr->r;
  hv::sim::SkyDef def;
  def.skybox = "black";
  def.sun_dir = std::array<float, 3>{0.0f, 1.0f, 0.0f};
  const hv::client::MapSky sky = hv::client::build_map_sky(def, hv::client::black_sky_cube());
  hv::client::apply_map_sky(*r, &sky);
  r->sky_hole = hv::client::SkyHole{{10.0, 20.0, -3000.0}, 90.0f};
  hv::client::FrameCamera cam;
  cam.view_proj = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.001f, -1}, {0, 0, 1, 0}}};
  const uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    const hv::client::SkyboxUniform u = hv::client::skybox_uniform(*r, cam);
    auto w = r->queue.write_buffer(r->skybox.resources->uniform, 0, std::as_bytes(std::span(&u, 1)));
    benchmark::DoNotOptimize(w);
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(hv::bench::allocation_count() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SkyboxUniformWrite)->Unit(benchmark::kMicrosecond);

// 4,096 model draws over 50 small models (each an opaque and a glass primitive), scattered as the
// instances are.
std::vector<hv::client::ModelDraw> busy_model_draws(hv::client::Renderer& r) {
  hv::client::ShipPack pack;
  pack.materials.resize(2);
  pack.materials[1].glass = true;
  for (uint64_t m = 0; m < 2; ++m) {
    hv::client::ModelPrimitive p;
    for (int k = 0; k < 12; ++k) p.vertices.push_back({{float(k % 3), float(k % 2), float(k % 5)}, {0, 0, 1}, {1, 0, 0, 1}, {0, 0}});
    for (uint32_t k = 0; k < 36; ++k) p.indices.push_back(k % 12);
    p.material = m;
    pack.primitives.push_back(p);
  }
  for (int i = 0; i < 50; ++i) hv::client::pbr_add_pack_model(r.pbr, r.device, r.queue, pack, false);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(-800.0f, 800.0f);
  std::vector<hv::client::ModelDraw> draws(hv::client::kMaxModelDraws);
  for (auto& d : draws) {
    d.model = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {pos(rng), pos(rng), pos(rng), 1}}};
    d.livery = {0.2f, 0.4f, 0.8f, 1.0f};
    d.model_index = rng() % 50;
  }
  return draws;
}

// The busy frame of the frame benchmarks on the headless device at 320 x 180: 4,096 instances over
// 64 meshes (30 % glass), 2,048 billboards and 4,096 model draws, the renderer warmed by three frames so that its
// lists are reused from then on.
struct BusyFrameSetup {
  hv::client::HeadlessDevice h;
  hv::client::Renderer r;
  hv::client::Frame f;
  hv::client::FrameDrawList list;
  std::optional<Texture> target;
  std::optional<TextureView> view;
};

std::optional<BusyFrameSetup> busy_frame_setup(benchmark::State& state, uint32_t usage) {
  auto dr = device_and_renderer(state);
  if (!dr) return std::nullopt;
  BusyFrameSetup s{std::move(dr->h), std::move(dr->r), hv::client::busy_frame(), {}, {}, {}};
  for (uint32_t m = 0; m < 64; ++m) {
    std::vector<hv::client::FlatVertex> tri;
    const float glass = (m % 10) < 3 ? 2.5f : 0.0f;
    for (int k = 0; k < 36; ++k) tri.push_back({{float(k % 3), float(k % 2), 0}, {0, 0, 1}, {0.5f, 0.5f, 0.5f, glass}});
    s.r.meshes.push_back(hv::client::upload_flat_mesh(s.r, tri));
  }
  s.list.instances = s.f.instances;
  s.list.billboards = s.f.billboards;
  s.list.model_draws = busy_model_draws(s.r);
  TextureDescriptor td;
  td.size = {320, 180, 1};
  td.format = TextureFormat::Rgba8UnormSrgb;
  td.usage = usage;
  auto target = s.h.device.create_texture(td);
  if (!target) {
    state.SkipWithError("target: set-up failed");
    return std::nullopt;
  }
  s.target = std::move(*target);
  s.view = *s.target->create_view();
  s.f.camera.view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  for (int i = 0; i < 3; ++i) (void)hv::client::render_frame(s.r, *s.view, 320, 180, s.f.camera, s.list);
  s.h.device.poll(true);
  return s;
}

// A whole 3-D frame as the game calls it: batched, uploaded, encoded and submitted (llvmpipe
// rasterises on its own threads).
void BM_RenderFrame(benchmark::State& state) {
  auto s = busy_frame_setup(state, TextureUsage::kRenderAttachment | TextureUsage::kCopySrc);
  if (!s) return;
  const uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    // Each frame starts with the rasteriser idle, as a paced frame does, so the figure is the
    // frame's own CPU work and not a wait for the previous frame's pixels.
    state.PauseTiming();
    s->h.device.poll(true);
    state.ResumeTiming();
    auto done = hv::client::render_frame(s->r, *s->view, 320, 180, s->f.camera, s->list);
    benchmark::DoNotOptimize(done);
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(hv::bench::allocation_count() - before) / static_cast<double>(state.iterations());
  s->h.device.poll(true);
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond);

// The frame statistics' workload count over the busy frame (4,096 flat instances over 64 meshes,
// 4,096 model draws over 50 models, 2,048 billboards) plus one terrain instance of 2,000 chunks,
// shadows high (budget 0.3 ms).
void BM_CountFrameWorkload(benchmark::State& state) {
  auto s = busy_frame_setup(state, TextureUsage::kRenderAttachment);
  if (!s) return;
  auto terrain = std::make_shared<hv::client::ChunkedTerrain>();
  terrain->params = hv::client::default_chunk_lod_params();
  for (uint32_t k = 0; k < 2000; ++k) {
    hv::client::TerrainChunk c;
    const uint32_t base = k * 1200;
    c.lods = {{base, base + 900}, {base + 900, base + 1100}, {base + 1100, base + 1200}};
    const float x = static_cast<float>(k % 50) * 500.0f - 12500.0f, z = static_cast<float>(k / 50) * 500.0f - 10000.0f;
    c.bounds_min = {x, -40.0f, z};
    c.bounds_max = {x + 500.0f, 0.0f, z + 500.0f};
    terrain->chunks.push_back(c);
  }
  terrain->lod_memory.assign(terrain->chunks.size(), hv::client::kChunkLodUnset);
  hv::client::GpuMesh ground;
  ground.element_count = 2000 * 900;
  ground.casts_shadow = true;
  ground.chunks = terrain;
  s->r.meshes.push_back(std::move(ground));
  hv::client::MeshInstance at;
  at.mesh = s->r.meshes.size() - 1;
  at.instance.m0 = {1, 0, 0, 0};
  at.instance.m1 = {0, 1, 0, 0};
  at.instance.m2 = {0, 0, 1, 0};
  at.instance.m3 = {0, -30, 0, 1};
  s->list.instances.push_back(at);
  s->r.last_view_proj = s->f.camera.view_proj;
  for (auto _ : state) {
    auto w = hv::client::count_frame_workload(s->r, s->list);
    benchmark::DoNotOptimize(w);
    state.counters["tiles_drawn"] = static_cast<double>(w.tiles_drawn);
  }
  s->h.device.poll(true);
}
BENCHMARK(BM_CountFrameWorkload)->Unit(benchmark::kMicrosecond);

// The GPU timer's own CPU work in a frame: 11 empty passes into a 4 x 4 target, submitted; with
// argument 1 each is timed (the poll and ring at the start, the scopes, the resolve and copy, the
// read-back request), with 0 the same frame untimed. The difference is the timer's cost, driver work
// included. Argument 2 is the timer's calls alone: the frame is recorded, timed, and dropped
// instead of submitted, as BM_EncodeFrame does.
void BM_GpuTimerFrame(benchmark::State& state) {
  auto h = hv::client::create_headless_device();
  if (!h) {
    state.SkipWithError("no headless GPU device");
    return;
  }
  auto made = hv::client::create_gpu_timer(h->device, h->queue);
  TextureDescriptor td;
  td.size = {4, 4, 1};
  td.format = TextureFormat::Rgba8Unorm;
  td.usage = TextureUsage::kRenderAttachment;
  auto target = h->device.create_texture(td);
  if (!made || !*made || !target) {
    state.SkipWithError("no timestamp queries");
    return;
  }
  hv::client::GpuTimer& timer = **made;
  const TextureView view = *target->create_view();
  const bool timed = state.range(0) != 0;
  const bool submit = state.range(0) != 2;
  static constexpr std::array<const char*, 11> kLabels = {"shadow", "shadow", "shadow", "scene", "glow", "ao",
                                                          "ao apply", "fog", "fog", "bloom", "composite"};
  auto frame = [&] {
    if (timed) hv::client::begin_gpu_timer_frame(timer, h->device);
    auto enc = h->device.create_command_encoder();
    for (const char* label : kLabels) {
      RenderPassDescriptor rp;
      rp.color_attachments.push_back({view, {}, LoadOp::Clear, StoreOp::Store, Color{}});
      if (timed) rp.timestamp_writes = timer.scope(label);
      enc.begin_render_pass(rp).end();
    }
    if (timed) hv::client::resolve_gpu_timer(timer, enc);
    auto recorded = enc.finish();
    if (!submit) return;
    h->queue.submit(recorded);
    if (timed) hv::client::request_gpu_timer_readback(timer);
  };
  for (int i = 0; i < 6; ++i) frame();
  h->device.poll(true);
  const uint64_t before = hv::bench::allocation_count();
  uint64_t timed_frames = 0;
  for (auto _ : state) {
    frame();
    timed_frames += timer.active ? 1 : 0;
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(hv::bench::allocation_count() - before) / static_cast<double>(state.iterations());
  state.counters["timed_share"] = static_cast<double>(timed_frames) / static_cast<double>(state.iterations());
  h->device.poll(true);
}
BENCHMARK(BM_GpuTimerFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// One frame's model draws: 4,096 over 50 models, near distances, sorted, grouped and uploaded.
void BM_PreparePbrDraws(benchmark::State& state) {
  auto s = busy_frame_setup(state, TextureUsage::kRenderAttachment);
  if (!s) return;
  const uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    hv::client::prepare_pbr_draws(s->r.pbr, s->r.queue, s->list.model_draws);
    benchmark::DoNotOptimize(s->r.pbr.groups.data());
  }
  state.counters["allocs_per_iter"] =
      static_cast<double>(hv::bench::allocation_count() - before) / static_cast<double>(state.iterations());
  s->h.device.poll(true);
}
BENCHMARK(BM_PreparePbrDraws)->Unit(benchmark::kMicrosecond);

// The same frame's CPU side alone: batching, uploads and recording, without handing the recorded
// passes to the driver (the frame is dropped instead of submitted). With argument 0 the frame has no
// billboards: the difference between the two is the CPU side of the 2,048 billboards (split, upload
// and the soft billboards' draw recording).
void BM_EncodeFrame(benchmark::State& state) {
  auto s = busy_frame_setup(state, TextureUsage::kRenderAttachment);
  if (!s) return;
  if (state.range(0) == 0) {
    s->list.billboards.clear();
    for (int i = 0; i < 3; ++i) (void)hv::client::encode_frame(s->r, *s->view, 320, 180, s->f.camera, s->list);
  }
  const uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    auto frame = hv::client::encode_frame(s->r, *s->view, 320, 180, s->f.camera, s->list);
    benchmark::DoNotOptimize(frame);
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(hv::bench::allocation_count() - before) / static_cast<double>(state.iterations());
  s->h.device.poll(true);
}
BENCHMARK(BM_EncodeFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The interface pass with 3,000 glyph quads over a 1920 x 1080 target: upload, encode, submit.
void BM_UiPass3000Glyphs(benchmark::State& state) {
  auto h = hv::client::create_headless_device();
  if (!h) {
    state.SkipWithError("no headless GPU device");
    return;
  }
  auto ui = hv::client::new_ui_renderer(h->device, h->queue, TextureFormat::Rgba8UnormSrgb);
  TextureDescriptor td;
  td.size = {1920, 1080, 1};
  td.format = TextureFormat::Rgba8UnormSrgb;
  td.usage = TextureUsage::kRenderAttachment;
  auto target = h->device.create_texture(td);
  if (!ui || !target) {
    state.SkipWithError("set-up failed");
    return;
  }
  auto view = *target->create_view();
  std::vector<hv::ui::UiQuad> quads;
  const auto& font = hv::ui::shared_font_atlas();
  for (int line = 0; quads.size() < 3000; ++line) {
    hv::ui::push_text_quads(font, "Quick fight Server browser Settings 0123456789 Frigate Corvette", 40,
                            20.0f + 16.0f * static_cast<float>(line % 60), 14, {1, 1, 1, 1}, quads);
  }
  quads.resize(3000);
  auto frame = [&] {
    auto enc = h->device.create_command_encoder();
    auto d = hv::client::draw_ui_pass(*ui, h->device, h->queue, enc, view, 1920, 1080, quads, std::nullopt);
    benchmark::DoNotOptimize(d);
    h->queue.submit(enc.finish());
  };
  for (int i = 0; i < 3; ++i) frame();
  h->device.poll(true);
  uint64_t before = hv::bench::allocation_count();
  const bool submit = state.range(0) != 0;
  for (auto _ : state) {
    if (submit) {
      state.PauseTiming();
      h->device.poll(true);
      state.ResumeTiming();
      frame();
    } else {
      // Upload and recording only: the recorded pass is dropped rather than handed to the driver.
      auto enc = h->device.create_command_encoder();
      auto d = hv::client::draw_ui_pass(*ui, h->device, h->queue, enc, view, 1920, 1080, quads, std::nullopt);
      benchmark::DoNotOptimize(d);
      auto dropped = enc.finish();
      benchmark::DoNotOptimize(dropped);
    }
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(hv::bench::allocation_count() - before) / static_cast<double>(state.iterations());
  h->device.poll(true);
}
// 0: upload and record; 1: also submitted to the driver.
BENCHMARK(BM_UiPass3000Glyphs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);


// The generated surface texture layers, made once at renderer start (budget 60 ms).
void BM_BuildSurfaceLayers(benchmark::State& state) {
  for (auto _ : state) {
    auto layers = hv::client::build_surface_layers();
    benchmark::DoNotOptimize(layers);
  }
}
BENCHMARK(BM_BuildSurfaceLayers)->Unit(benchmark::kMillisecond);

// A frame's chunk selection over 2,000 terrain chunks: the camera cull and the three shadow maps
// (budget 30 us).
void BM_CullTerrainChunks(benchmark::State& state) {
  hv::client::ChunkedTerrain t;
  t.params = hv::client::default_chunk_lod_params();
  for (int i = 0; i < 50; ++i) {
    for (int j = 0; j < 40; ++j) {
      hv::client::TerrainChunk c;
      const uint32_t base = static_cast<uint32_t>(i * 40 + j) * 900;
      c.lods = {{base, base + 600}, {base + 600, base + 800}, {base + 800, base + 900}};
      c.bounds_min = {500.0f * static_cast<float>(i) - 12500.0f, -3000.0f, 500.0f * static_cast<float>(j) - 10000.0f};
      c.bounds_max = {c.bounds_min[0] + 500.0f, -2950.0f, c.bounds_min[2] + 500.0f};
      t.chunks.push_back(c);
    }
  }
  t.lod_memory.assign(t.chunks.size(), hv::client::kChunkLodUnset);
  const float f = 1.0f / std::tan(0.6f), n = 0.5f, far = 30000.0f;
  const hv::client::Mat4f view_proj = {
      {{f * 9.0f / 16.0f, 0, 0, 0}, {0, f, 0, 0}, {0, 0, n / (far - n), -1}, {0, 0, far * n / (far - n), 0}}};
  hv::client::ChunkCullMode camera;
  camera.planes = hv::client::frustum_planes(view_proj);
  std::array<hv::client::ChunkCullMode, 3> shadows{};
  for (size_t c = 0; c < 3; ++c) {
    shadows[c].shadow = true;
    shadows[c].limited = c != 0;
    shadows[c].radius = c == 1 ? 250.0f : 40.0f;
  }
  const std::array<float, 3> offset = {0.0f, 2990.0f, 0.0f};
  const std::array<float, 3> eye = {-offset[0], -offset[1], -offset[2]};
  std::vector<hv::client::ChunkRange> ranges;
  ranges.reserve(t.chunks.size());
  size_t drawn = 0;
  for (auto _ : state) {
    hv::client::cull_terrain_chunks(t, eye, offset, camera, ranges);
    drawn = ranges.size();
    for (const auto& mode : shadows) hv::client::cull_terrain_chunks(t, eye, offset, mode, ranges);
    benchmark::DoNotOptimize(ranges.data());
  }
  state.counters["camera_chunks"] = static_cast<double>(drawn);
}
BENCHMARK(BM_CullTerrainChunks)->Unit(benchmark::kMicrosecond);

// Cutting a 500,000-triangle drum floor (radius 3000 m, low hills) into chunks and levels; it runs
// behind the loading card (budget 1.5 s).
void BM_BuildChunkedDrum(benchmark::State& state) {
  constexpr int kAlong = 500, kRound = 500;
  constexpr float kRadius = 3000.0f, kStep = 20.0f;
  auto at = [&](int i, int j) {
    const float x = kStep * static_cast<float>(i), arc = kStep * static_cast<float>(j);
    const float hills = 12.0f * std::max(0.0f, std::sin(x / 700.0f) * std::sin(arc / 900.0f));
    const float a = arc / kRadius, r = kRadius - hills;
    hv::client::FlatVertex v;
    v.position = {x, -r * std::cos(a), r * std::sin(a)};
    v.normal = {0.8f, hills > 4.0f ? 1.0f : 0.0f, 0.0f};
    v.color = {0.3f, 0.3f, 0.3f, 0.0f};
    return v;
  };
  std::vector<hv::client::FlatVertex> tris;
  tris.reserve(size_t{kAlong} * kRound * 6);
  for (int i = 0; i < kAlong; ++i) {
    for (int j = 0; j < kRound; ++j) {
      const auto a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      for (const auto& v : {a, b, c, a, c, d}) tris.push_back(v);
    }
  }
  for (auto _ : state) {
    auto t = hv::client::build_chunked_terrain(tris, hv::client::default_chunk_lod_params());
    benchmark::DoNotOptimize(t);
    state.counters["chunks"] = static_cast<double>(t.chunks.size());
  }
}
BENCHMARK(BM_BuildChunkedDrum)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
