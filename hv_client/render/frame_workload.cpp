#include "hv_client/render/frame_workload.hpp"

#include "hv_client/render/chunked_terrain.hpp"
#include "hv_client/render/renderer.hpp"

#include <algorithm>

namespace hv::client {
namespace {

uint64_t triangles_of(std::span<const ChunkRange> ranges) {
  uint64_t n = 0;
  for (const auto& [first, end] : ranges) n += end > first ? (end - first) / 3 : 0;
  return n;
}

// Billboards the frame draws: finite ones that are not blast lights (which light models instead).
// Vapour puffs are left out of the count.
uint64_t drawn_billboards(std::span<const Billboard> billboards) {
  return static_cast<uint64_t>(std::count_if(billboards.begin(), billboards.end(), [](const Billboard& b) {
    return billboard_is_finite(b) && !(b.shape[3] < 0.0f);
  }));
}

}  // namespace

FrameWorkload count_frame_workload(Renderer& r, const FrameDrawList& list) {
  // Lists of its own: the renderer's scratch describes the frame just drawn and stays as it is.
  std::vector<MeshFlags> flags;
  mesh_flags(r, flags);
  FlatInstanceBatch batch;
  build_flat_instance_batch(flags, list.instances, batch);
  std::vector<ChunkRange> chunk_ranges;

  const uint64_t billboards = drawn_billboards(list.billboards);
  const PbrDrawSummary pbr = summarize_pbr_draws(r.pbr, r.ship_model_draws, list.model_draws);

  FrameWorkload w;
  uint64_t triangles = 0;
  uint64_t draws = 0;
  uint64_t tiles_drawn = 0;
  uint64_t tiles_total = 0;
  ChunkCullMode camera;
  if (r.last_view_proj) camera.planes = frustum_planes(*r.last_view_proj);
  // The camera passes, opaque and transparent ranges alike, without the frame's 4096-instance cut.
  for (const FlatDrawRange& range : batch.ranges) {
    const GpuMesh& mesh = r.meshes[range.mesh];
    if (!mesh.chunks) {
      triangles += uint64_t{range.end - range.first} * (mesh.element_count / 3);
      ++draws;
      continue;
    }
    for (uint32_t i = range.first; i < range.end; ++i) {
      select_instance_chunks(*mesh.chunks, batch.instances[i], camera, chunk_ranges);
      triangles += triangles_of(chunk_ranges);
      // The frame skips a level left without triangles: it is a kept chunk but no draw.
      draws += static_cast<uint64_t>(
          std::count_if(chunk_ranges.begin(), chunk_ranges.end(), [](const ChunkRange& c) { return c.second > c.first; }));
      tiles_drawn += chunk_ranges.size();
      tiles_total += mesh.chunks->chunks.size();
    }
  }

  if (r.shadow.quality != 0) {
    w.shadow_triangles = pbr.shadow_triangles;
    std::vector<std::pair<uint32_t, uint32_t>> casters;
    const std::array<float, 3> radius = {0.0f, kShadowMidCasterRadius, kShadowNearCasterRadius};
    for (const FlatDrawRange& range : batch.ranges) {
      const GpuMesh& mesh = r.meshes[range.mesh];
      if (range.transparent || !mesh.casts_shadow) continue;
      for (size_t c = 0; c < 3; ++c) {
        const bool limited = c != kShadowFar;
        select_shadow_casters(batch.instances, range.first, range.end, limited, radius[c], casters);
        for (const auto& [first, end] : casters) {
          if (!mesh.chunks) {
            w.shadow_triangles += uint64_t{end - first} * (mesh.element_count / 3);
            continue;
          }
          ChunkCullMode mode;
          mode.shadow = true;
          mode.limited = limited;
          mode.radius = radius[c];
          for (uint32_t i = first; i < end; ++i) {
            select_instance_chunks(*mesh.chunks, batch.instances[i], mode, chunk_ranges);
            w.shadow_triangles += triangles_of(chunk_ranges);
          }
        }
      }
    }
  }

  w.triangles = triangles + 2 * billboards + pbr.triangles;
  w.draw_calls = static_cast<uint32_t>(pbr.draw_calls + (billboards > 0 ? 1 : 0) + draws);
  w.instances = static_cast<uint32_t>(list.instances.size() + billboards + pbr.instances);
  w.tiles_drawn = static_cast<uint32_t>(tiles_drawn);
  w.tiles_total = static_cast<uint32_t>(tiles_total);
  w.ship_texture_bytes = r.pbr.sky_texture_bytes;
  for (const PbrModel& m : r.pbr.models) w.ship_texture_bytes += m.texture_bytes;
  return w;
}

}  // namespace hv::client
