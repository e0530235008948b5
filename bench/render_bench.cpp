// The HDR composite's CPU side: building a grade table from lift, gamma and gain (done on every map
// load), and the per-frame uniform writes with the pyramid reused, on the headless device.
#include "alloc_counter.hpp"
#include "hv_client/render/bloom.hpp"
#include "hv_client/render/grade_table.hpp"
#include "hv_client/shot/shot.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace hv::gpu;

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

}  // namespace

BENCHMARK_MAIN();
