// Large terrain (a habitat's ground) cut into 500 m chunks, each with a full-detail level and
// coarser levels made by vertex clustering, all in one vertex and one index buffer. Every frame
// picks a level per chunk by distance (with hysteresis remembered per chunk) and drops chunks
// outside the view; shadow maps take one level coarser and a distance limit instead.
#pragma once

#include "hv_client/mesh/flat_vertex.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace hv::client {

struct Renderer;
struct GpuMesh;
struct RenderInstance;

// (first, end) into the index buffer, end exclusive.
using ChunkRange = std::pair<uint32_t, uint32_t>;

struct ChunkLodParams {
  std::vector<float> cell_sizes;     // metres; one coarser level per entry
  std::vector<float> lod_distances;  // metres between successive levels; the first 32 are read
  float chunk_size = 500.0f;
  float radial_flatness = 0.3f;  // metres; a cell more uneven than this round the x axis keeps full detail
  bool radial = true;            // the ground is a surface round the x axis
};

struct TerrainChunk {
  std::vector<ChunkRange> lods;  // level 0 first
  std::array<float, 3> bounds_min{};
  std::array<float, 3> bounds_max{};
};

struct ChunkedTerrain {
  std::vector<FlatVertex> vertices;  // welded; emptied once uploaded
  std::vector<uint32_t> indices;     // every chunk and level; emptied once uploaded
  std::vector<TerrainChunk> chunks;  // in chunk order
  ChunkLodParams params;
  // The level last chosen for the camera per chunk; 255 until chosen.
  std::vector<uint8_t> lod_memory;
};

inline constexpr uint32_t kChunkLodUnlimited = std::numeric_limits<uint32_t>::max();
inline constexpr uint8_t kChunkLodUnset = 255;

// Process-wide overrides, read from the environment on the first cull and kept.
struct ChunkSwitches {
  uint32_t max_lod = kChunkLodUnlimited;  // HV_CHUNK_MAXLOD, else 0 with HV_CHUNK_LOD0 "1"
  bool no_cull = false;                   // HV_CHUNK_NOCULL "1"
};

struct ChunkCullMode {
  bool shadow = false;
  // Camera: the six frustum planes, when known (a point p is inside when dot(xyz, p) + w >= 0).
  std::optional<std::array<std::array<float, 4>, 6>> planes;
  // Shadow: only chunks within `radius` of the eye when `limited`.
  bool limited = false;
  float radius = 0.0f;
};

ChunkLodParams default_chunk_lod_params();

// `triangles`: three FlatVertex records per triangle (a remainder is ignored).
ChunkedTerrain build_chunked_terrain(std::span<const FlatVertex> triangles, const ChunkLodParams& params);

// Builds and uploads into "chunked vertices" and "chunked indices"; the CPU copies are dropped.
GpuMesh upload_chunked_mesh(Renderer& r, std::span<const FlatVertex> triangles, const ChunkLodParams& params);

// The ranges to draw, one per chunk kept, in chunk order, into `out` (cleared first). `eye` is the
// camera in the mesh's own frame, `offset` the instance's translation. Camera mode updates the
// chunks' remembered levels (also of chunks it culls); shadow mode changes nothing.
void cull_terrain_chunks(ChunkedTerrain& terrain, const std::array<float, 3>& eye, const std::array<float, 3>& offset,
                         const ChunkCullMode& mode, std::vector<ChunkRange>& out,
                         const ChunkSwitches& switches);
void cull_terrain_chunks(ChunkedTerrain& terrain, const std::array<float, 3>& eye, const std::array<float, 3>& offset,
                         const ChunkCullMode& mode, std::vector<ChunkRange>& out);

// The ranges one instance draws: culled as `mode` says when its matrix only moves the mesh (the
// chunk boxes are in the mesh's frame; every position is camera-relative, so the eye is minus the
// translation), every chunk at level 0 when it also turns or scales it.
void select_instance_chunks(ChunkedTerrain& terrain, const RenderInstance& instance, const ChunkCullMode& mode,
                            std::vector<ChunkRange>& out);

// Level 0 of every chunk, into `out` (cleared first).
void collect_lod0_ranges(std::span<const TerrainChunk> chunks, std::vector<ChunkRange>& out);

// The switches from the three variables' values (null when unset).
ChunkSwitches parse_chunk_switches(const char* max_lod, const char* lod0, const char* no_cull);
// Read once per process.
const ChunkSwitches& chunk_switches();

}  // namespace hv::client
