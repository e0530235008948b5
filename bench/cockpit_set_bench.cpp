// The cockpit set-up on the game's own meshes, through a renderer that only counts its uploads
// (within 50 ms: it runs once at start-up, before the first frame), and the pose of a moving
// cockpit part with four turns (within 0.5 us: every part of the cockpit, every frame).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "hv_client/hud/cockpit_instances.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/hud/flat_mesh_list.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"

namespace {

using namespace hv::client;

struct CountingMeshes final : FlatMeshList {
  std::uint64_t triangles = 0;
  std::uint64_t handles = 0;
  std::uint64_t append(std::span<const FlatVertex> list) override {
    triangles += list.size() / 3;
    return handles++;
  }
  void replace(std::uint64_t, std::span<const FlatVertex>) override {}
  void set_draw_first(std::uint64_t) override {}
};

void BM_HudSetupCockpitShipped(benchmark::State& state) {
  auto meshes = load_mesh_folder(HV_DATA_DIR, std::nullopt);
  if (!meshes) {
    state.SkipWithError(meshes.error().c_str());
    return;
  }
  CountingMeshes list;
  std::size_t cockpits = 0;
  for (auto _ : state) {
    list = CountingMeshes{};
    auto set = hud_setup_cockpit(*meshes, list);
    if (!set) {
      state.SkipWithError(set.error().c_str());
      return;
    }
    cockpits = set->cockpits.size();
    benchmark::DoNotOptimize(set->cube);
  }
  state.counters["cockpits"] = static_cast<double>(cockpits);
  state.counters["meshes"] = static_cast<double>(list.handles);
  state.counters["triangles"] = static_cast<double>(list.triangles);
}
BENCHMARK(BM_HudSetupCockpitShipped)->Unit(benchmark::kMillisecond);

// A stick on gimbals: pitch and roll, with yaw and the throttle turning a trigger ring about
// slanted axes.
void BM_MovingPartPoseFourMotions(benchmark::State& state) {
  CockpitPart part;
  part.name = "stick";
  part.pivot = {0.0f, -0.9f, -0.3f};
  part.motions = {{{1.0f, 0.0f, 0.0f}, 0.35f, MotionInput::pitch},
                  {{0.0f, 0.0f, 1.0f}, -0.35f, MotionInput::roll},
                  {{0.0f, 0.70710677f, 0.70710677f}, 0.2f, MotionInput::yaw},
                  {{0.57735026f, 0.57735026f, 0.57735026f}, 0.5f, MotionInput::throttle}};
  std::array<float, 3> inputs{0.3f, -0.6f, 0.1f};
  float throttle = 0.8f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(inputs);
    benchmark::DoNotOptimize(throttle);
    const Mat4f pose = cockpit_moving_part_pose(part, inputs, throttle);
    benchmark::DoNotOptimize(pose);
  }
}
BENCHMARK(BM_MovingPartPoseFourMotions)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
