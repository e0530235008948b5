// The CPU cost of a frame's pass: 1,000 instanced draws, the pipeline or the bind group changing
// every ten, as the renderer records them. Run on the headless device (llvmpipe), so the recording
// figure is the one that matters; the submit figure includes the software rasteriser's own work.
#include "hv_client/shot/shot.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace hv::gpu;

// Holds everything the two benchmarks draw with: the headless device, two pipelines, two bind
// groups, the triangle and instance-offset buffers and the colour target.
struct Scene {
  hv::client::HeadlessDevice h;
  std::array<RenderPipeline, 2> pipelines;
  std::array<BindGroup, 2> groups;
  Buffer vertices;
  Buffer instances;
  TextureView target;
};

// Unwraps a setup result; on an error it prints the message and ends the process, so no benchmark
// ever runs with a missing GPU object.
template <class T>
T must(std::expected<T, std::string> v) {
  if (!v) {
    std::fprintf(stderr, "gpu_bench: %s\n", v.error().c_str());
    std::exit(1);
  }
  return std::move(*v);
}

Scene& scene() {
  // A function-local static, built on the first call only, so both benchmarks share one scene and
  // no creation cost falls inside a timed loop.
  static Scene s = [] {
    auto h = hv::client::create_headless_device();
    if (!h) {
      std::fprintf(stderr, "gpu_bench: no headless GPU device\n");
      std::exit(1);
    }
    Scene sc{*h, {}, {}, {}, {}, {}};
    auto& dev = sc.h.device;
    const char* vs = R"(#version 450
layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 offset;
void main() { gl_Position = vec4(pos * 0.05 + offset, 0.0, 1.0); })";
    const char* fs = R"(#version 450
layout(binding = 0, std140) uniform Tint { vec4 tint; };
layout(location = 0) out vec4 frag;
void main() { frag = tint; })";
    const char* fs2 = R"(#version 450
layout(binding = 0, std140) uniform Tint { vec4 tint; };
layout(location = 0) out vec4 frag;
void main() { frag = tint.bgra; })";
    // One uniform buffer at binding 0 for the fragment stage, matching the Tint block that both
    // fragment shaders read.
    const std::array<BindGroupLayoutEntry, 1> entries = {
        {{0, ShaderStage::kFragment, BindingType::UniformBuffer, false, std::nullopt}}};
    auto layout = must(dev.create_bind_group_layout(entries));
    const std::array<BindGroupLayout, 1> layouts = {layout};
    auto vsm = must(dev.create_shader_module({"bench", ShaderStage::kVertex, vs}));
    const char* sources[2] = {fs, fs2};
    // The two pipelines differ only in the fragment shader (tint or tint.bgra); each also gets its
    // own 256-byte uniform buffer and bind group, green 0 for i = 0 and 0.2 for i = 1.
    for (int i = 0; i < 2; ++i) {
      RenderPipelineDescriptor pd;
      pd.layout = dev.create_pipeline_layout(layouts);
      pd.vertex = vsm;
      pd.fragment = must(dev.create_shader_module({"bench", ShaderStage::kFragment, sources[i]}));
      // Slot 0 advances per vertex into location 0, slot 1 per instance into location 1, both with
      // an 8-byte stride of two floats.
      pd.buffers = {{8, VertexStepMode::Vertex, {{VertexFormat::Float32x2, 0, 0}}},
                    {8, VertexStepMode::Instance, {{VertexFormat::Float32x2, 0, 1}}}};
      pd.targets = {{TextureFormat::Rgba8UnormSrgb, BlendState::alpha_blending(), ColorWrite::kAll}};
      sc.pipelines[static_cast<size_t>(i)] = must(dev.create_render_pipeline(pd));
      auto ub = must(dev.create_buffer({"tint", 256, BufferUsage::kUniform | BufferUsage::kCopyDst, false}));
      const std::array<float, 4> tint = {0.5f, 0.2f * static_cast<float>(i), 0.1f, 0.5f};
      (void)sc.h.queue.write_buffer(ub, 0, std::as_bytes(std::span(tint)));
      std::array<BindGroupEntry, 1> ge;
      ge[0].buffer = ub;
      // 16 bytes is the four floats of the tint vec4.
      ge[0].size = 16;
      sc.groups[static_cast<size_t>(i)] = must(dev.create_bind_group(layout, ge));
    }
    const std::array<float, 6> tri = {-1, -1, 1, -1, 0, 1};
    sc.vertices = must(dev.create_buffer({"tri", sizeof tri, BufferUsage::kVertex | BufferUsage::kCopyDst, false}));
    (void)sc.h.queue.write_buffer(sc.vertices, 0, std::as_bytes(std::span(tri)));
    std::vector<float> offsets;
    // 4,000 offsets in rows of 40: x runs from -1.0 in steps of 0.05, and y rises 0.02 per row, so
    // row 99 sits at 0.98; 8,000 floats, 32,000 bytes.
    for (int i = 0; i < 4000; ++i) offsets.insert(offsets.end(), {(i % 40) * 0.05f - 1.0f, (i / 40) * 0.02f - 1.0f});
    sc.instances = must(dev.create_buffer(
        {"offsets", offsets.size() * sizeof(float), BufferUsage::kVertex | BufferUsage::kCopyDst, false}));
    (void)sc.h.queue.write_buffer(sc.instances, 0, std::as_bytes(std::span(offsets)));
    TextureDescriptor td;
    td.size = {256, 256, 1};
    td.format = TextureFormat::Rgba8UnormSrgb;
    td.usage = TextureUsage::kRenderAttachment;
    // The inner must unwraps the texture, the outer one its view.
    sc.target = must(must(dev.create_texture(td)).create_view());
    return sc;
  }();
  return s;
}

CommandBuffer record_pass(Scene& s) {
  auto enc = s.h.device.create_command_encoder();
  RenderPassDescriptor rp;
  rp.color_attachments.push_back({s.target, {}, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 1}});
  auto pass = enc.begin_render_pass(rp);
  pass.set_vertex_buffer(0, s.vertices);
  pass.set_vertex_buffer(1, s.instances);
  pass.set_pipeline(s.pipelines[0]);
  pass.set_bind_group(0, s.groups[0]);
  // Each draw takes four instances starting at i * 4, so draw 999 reads instances 3,996 to 3,999,
  // the last of the 4,000 offsets.
  for (uint32_t i = 0; i < 1000; ++i) {
    if (i % 10 == 0) {
      // Alternate which of the two changes, so both paths are in the figure.
      const size_t which = (i / 10) % 2;
      // Every tenth draw changes state: i = 0 and 10 set pipelines 0 and 1, i = 20 and 30 set bind
      // groups 0 and 1, and i = 40 starts over with pipeline 0.
      if ((i / 20) % 2 == 0) {
        pass.set_pipeline(s.pipelines[which]);
      } else {
        pass.set_bind_group(0, s.groups[which]);
      }
    }
    pass.draw(3, 4, 0, i * 4);
  }
  pass.end();
  return enc.finish();
}

void BM_RecordPass1000Draws(benchmark::State& state) {
  auto& s = scene();
  for (auto _ : state) {
    // The command buffer is dropped unsubmitted, so only recording is measured.
    auto cb = record_pass(s);
    benchmark::DoNotOptimize(cb);
  }
}
BENCHMARK(BM_RecordPass1000Draws)->Unit(benchmark::kMicrosecond);

void BM_RecordAndSubmitPass1000Draws(benchmark::State& state) {
  auto& s = scene();
  // Mapping a small buffer after the pass waits until the driver has drawn it.
  auto fence = must(s.h.device.create_buffer({"fence", 4, BufferUsage::kMapRead | BufferUsage::kCopyDst, false}));
  for (auto _ : state) {
    s.h.queue.submit(record_pass(s));
    // poll(true) waits until the mapping completes, which comes after the submitted pass; the
    // unmap lets the next iteration map again.
    fence.map_async(MapMode::Read, 0, 4, [](MapStatus) {});
    s.h.device.poll(true);
    fence.unmap();
  }
}
BENCHMARK(BM_RecordAndSubmitPass1000Draws)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
