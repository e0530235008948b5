/*
 * Turns a flat triangle list into a chunked terrain with several levels of detail. Vertices are
 * welded, triangles are bucketed into cubic chunks by centroid, and a vertex is locked when its
 * quantised position appears in more than one chunk or its normal is zero. For each chunk, level 0
 * and then one clustered level per cell size are appended to one shared index buffer, giving
 * [first, end) ranges. Uploading moves vertices and indices to GPU buffers and keeps only the
 * chunk bounds and ranges on the CPU. Each frame, cull_terrain_chunks picks a range per chunk from
 * box distance to the eye, with hysteresis kept in lod_memory, and drops chunks outside the
 * frustum planes.
 */
#include "hv_client/render/chunked_terrain.hpp"

#include "hv_client/mesh/weld.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_json/fatal.hpp"
#include "hv_json/float_order.hpp"
#include "hv_sim/sim_math.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hv::client {
namespace {

using ChunkKey = std::array<int32_t, 3>;

// Mixes each coordinate's 32-bit pattern (negative ones included) by multiply and xor. The final
// fold shifts high bits down by 29 because the table keeps only the low bits through its mask.
struct ChunkKeyHash {
  size_t operator()(const ChunkKey& k) const {
    uint64_t h = static_cast<uint32_t>(k[0]);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k[1]);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k[2]);
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// What chunking learns of one quantised position: the first chunk it was met in, and whether a
// later chunk met it too.
struct ChunkSeen {
  // Ordinal of the chunk, in by_chunk key order, that first used this position.
  uint32_t chunk;
  // Set once a triangle of a different chunk uses the same position.
  bool border;
};

// The positions met while chunking, in an open-addressing table kept at most half full: a ground of
// millions of vertices is looked up without one allocation per position.
class ChunkSeenTable {
 public:
  // Sizes the slot table to a power of two of at least 16 and at least twice `expected`. Example:
  // 1000 expected gives 2048 slots.
  explicit ChunkSeenTable(size_t expected) {
    entries_.reserve(expected);
    resize(expected);
  }

  // The entry of `key`, made from `init` when the key is new (`fresh` then true).
  ChunkSeen& find_or_add(const ChunkKey& key, ChunkSeen init, bool& fresh) {
    // Grows before inserting so the table stays at most half full. The slot is looked up only
    // afterwards because resize rebuilds every slot.
    if (2 * (entries_.size() + 1) > table_.size()) resize(entries_.size() + 1);
    const size_t at = slot_of(key);
    // slot_of stops either at the matching key or at an empty slot, so an empty slot means the key
    // is new.
    fresh = table_[at] == kEmpty;
    if (fresh) {
      table_[at] = static_cast<uint32_t>(entries_.size());
      entries_.emplace_back(key, init);
    }
    // The reference points into entries_, so it is valid only until the next insertion can
    // reallocate that vector.
    return entries_[table_[at]].second;
  }

  // Probing always terminates because a half-full table always has an empty slot.
  const ChunkSeen* find(const ChunkKey& key) const {
    const size_t at = slot_of(key);
    return table_[at] == kEmpty ? nullptr : &entries_[table_[at]].second;
  }

 private:
  // Marks an unused slot, so entry counts must stay below this value.
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

  // Linear probing, which needs a power-of-two table for the mask.
  size_t slot_of(const ChunkKey& key) const {
    const size_t mask = table_.size() - 1;
    size_t at = ChunkKeyHash{}(key) & mask;
    while (table_[at] != kEmpty && entries_[table_[at]].first != key) at = (at + 1) & mask;
    return at;
  }

  // Rehashes every entry into the new slots. Keys are already distinct, so reinsertion only looks
  // for a free slot and never compares keys.
  void resize(size_t count) {
    size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    table_.assign(slots, kEmpty);
    const size_t mask = slots - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
      size_t at = ChunkKeyHash{}(entries_[i].first) & mask;
      while (table_[at] != kEmpty) at = (at + 1) & mask;
      table_[at] = static_cast<uint32_t>(i);
    }
  }

  // Per slot: an index into entries_, or kEmpty.
  std::vector<uint32_t> table_;
  // Key and value pairs in insertion order, so indices stored in table_ survive a rehash.
  std::vector<std::pair<ChunkKey, ChunkSeen>> entries_;
};

// Floors in double and saturates, so coordinates too large for int32 clamp instead of overflowing.
int32_t chunk_floor_key(float v) { return sim::sat_cast<int32_t>(std::floor(static_cast<double>(v))); }

// Example: size 60 and p = (-1, 130, 0) give the cell (-1, 2, 0).
ChunkKey chunk_cell_of(const std::array<float, 3>& p, float size) {
  return {chunk_floor_key(p[0] / size), chunk_floor_key(p[1] / size), chunk_floor_key(p[2] / size)};
}

// Positions to 1/1024 m, so chunks that share an edge find its vertices in each other.
ChunkKey chunk_quantise(const std::array<float, 3>& p) {
  // Example: 1.25 m becomes 1280. Positions within about half a millimetre of each other share a
  // key.
  auto q = [](float v) { return sim::sat_cast<int32_t>(std::round(static_cast<double>(v) * 1024.0)); };
  return {q(p[0]), q(p[1]), q(p[2])};
}

std::array<float, 3> chunk_sub(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

std::array<float, 3> chunk_cross(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float chunk_dot(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Unnormalised, so its length scales with area and its sign follows the winding. Only the sign of
// a dot product of two such normals is used.
std::array<float, 3> chunk_face_normal(const std::array<float, 3>& a, const std::array<float, 3>& b,
                                       const std::array<float, 3>& c) {
  return chunk_cross(chunk_sub(b, a), chunk_sub(c, a));
}

// One coarser level of one chunk: clustering cells over its unlocked vertices.
class ChunkClusterer {
 public:
  // The clusterer keeps references, so the vertices, lock flags and params must outlive it.
  // vertex_cell_ starts at -1 for every vertex, as gather_cells expects.
  ChunkClusterer(const std::vector<FlatVertex>& vertices, const std::vector<uint8_t>& locked, const ChunkLodParams& p)
      : vertices_(vertices), locked_(locked), params_(p), vertex_cell_(vertices.size(), -1), mapped_(vertices.size()) {}

  // Appends the level's indices built from the chunk's level-0 triangles `tris` (three each).
  void build_level(std::span<const uint32_t> tris, float cell_size, std::vector<uint32_t>& out) {
    gather_cells(tris, cell_size);
    // Per cell, 1 keeps its members unmoved at this level.
    std::vector<uint8_t> keep(cells_.size(), 0);
    // On radial ground, a cell whose members' distance from the x axis spans more than
    // radial_flatness stays at full detail.
    if (params_.radial) {
      for (size_t c = 0; c < cells_.size(); ++c) {
        float lo = INFINITY, hi = -INFINITY;
        for (const uint32_t v : cells_[c].members) {
          const float r = std::hypot(pos(v)[1], pos(v)[2]);
          lo = std::min(lo, r);
          hi = std::max(hi, r);
        }
        if (hi - lo > params_.radial_flatness) keep[c] = 1;
      }
    }
    const size_t start = out.size();
    // Collapses cells and rebuilds the level. Any flipped triangle keeps its cells and forces
    // another try. Each retry keeps at least one more cell, so the loop ends within the cell
    // count.
    for (;;) {
      collapse(keep, cell_size);
      // Drops the previous try's indices, leaving earlier levels and chunks in `out` untouched.
      out.resize(start);
      bool retry = false;
      for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        const std::array<uint32_t, 3> before = {tris[t], tris[t + 1], tris[t + 2]};
        const std::array<uint32_t, 3> after = {mapped_[before[0]], mapped_[before[1]], mapped_[before[2]]};
        // A triangle whose corners merged has no area and is left out of the level.
        if (after[0] == after[1] || after[1] == after[2] || after[0] == after[2]) continue;
        const auto n0 = chunk_face_normal(pos(before[0]), pos(before[1]), pos(before[2]));
        const auto n1 = chunk_face_normal(pos(after[0]), pos(after[1]), pos(after[2]));
        if (chunk_dot(n0, n1) < 0.0f) {
          // A collapse that turns a triangle over keeps its cells at full detail.
          for (const uint32_t v : before) {
            if (vertex_cell_[v] >= 0 && !keep[static_cast<size_t>(vertex_cell_[v])]) {
              keep[static_cast<size_t>(vertex_cell_[v])] = 1;
              retry = true;
            }
          }
        }
        out.insert(out.end(), after.begin(), after.end());
      }
      if (!retry) break;
    }
    // Resets vertex_cell_ for this chunk's vertices so the next call can regroup them.
    release(tris);
  }

 private:
  struct Cell {
    ChunkKey key;
    std::vector<uint32_t> members;  // distinct, in the order met
  };

  const std::array<float, 3>& pos(uint32_t v) const { return vertices_[v].position; }

  // Every vertex starts mapped to itself, which is how locked ones stay put. An unlocked vertex
  // joins the cell of its position once, since vertex_cell_ skips repeats from shared triangles.
  void gather_cells(std::span<const uint32_t> tris, float cell_size) {
    cells_.clear();
    cell_index_.clear();
    for (const uint32_t v : tris) {
      mapped_[v] = v;
      if (locked_[v] || vertex_cell_[v] >= 0) continue;
      const ChunkKey key = chunk_cell_of(pos(v), cell_size);
      auto [it, fresh] = cell_index_.try_emplace(key, static_cast<int32_t>(cells_.size()));
      if (fresh) cells_.push_back({key, {}});
      cells_[static_cast<size_t>(it->second)].members.push_back(v);
      vertex_cell_[v] = it->second;
    }
  }

  // A kept cell maps its members to themselves. Every other cell maps all its members to one
  // representative: nearest the axis on radial ground, otherwise nearest the cell centre. Example:
  // key (1, 0, 2) at size 60 has centre (90, 30, 150).
  void collapse(const std::vector<uint8_t>& keep, float cell_size) {
    for (size_t c = 0; c < cells_.size(); ++c) {
      const Cell& cell = cells_[c];
      if (keep[c]) {
        for (const uint32_t v : cell.members) mapped_[v] = v;
        continue;
      }
      const std::array<float, 3> centre = {(static_cast<float>(cell.key[0]) + 0.5f) * cell_size,
                                           (static_cast<float>(cell.key[1]) + 0.5f) * cell_size,
                                           (static_cast<float>(cell.key[2]) + 0.5f) * cell_size};
      auto score = [&](uint32_t v) {
        const auto& p = pos(v);
        if (params_.radial) return p[1] * p[1] + p[2] * p[2];  // nearest the axis: the ground's lowest point
        const auto d = chunk_sub(p, centre);
        return chunk_dot(d, d);
      };
      uint32_t best = cell.members.front();
      float best_score = score(best);
      for (size_t i = 1; i < cell.members.size(); ++i) {
        const uint32_t v = cell.members[i];
        const float s = score(v);
        const auto order = total_cmp(s, best_score);
        // Equal scores go to the lower vertex index, so the choice does not depend on member
        // order.
        if (order < 0 || (order == 0 && v < best)) {
          best = v;
          best_score = s;
        }
      }
      for (const uint32_t v : cell.members) mapped_[v] = best;
    }
  }

  // Only vertices used by `tris` can have a cell set, so clearing them restores the all -1 state.
  void release(std::span<const uint32_t> tris) {
    for (const uint32_t v : tris) vertex_cell_[v] = -1;
  }

  const std::vector<FlatVertex>& vertices_;
  const std::vector<uint8_t>& locked_;
  const ChunkLodParams& params_;
  std::vector<int32_t> vertex_cell_;  // per vertex: its cell in this level, -1 when none
  std::vector<uint32_t> mapped_;      // per vertex: what it becomes in this level
  std::vector<Cell> cells_;
  std::unordered_map<ChunkKey, int32_t, ChunkKeyHash> cell_index_;
};

// Accepts an optional '+' and then digits only, saturating at kChunkLodUnlimited. "+12" gives 12,
// while "", "-1" and "3x" fail and leave `value` unchanged.
bool chunk_decimal(std::string_view s, uint32_t& value) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  uint64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(c - '0'), kChunkLodUnlimited);
  }
  value = static_cast<uint32_t>(v);
  return true;
}

// Distance to the nearest point of the box, 0 when the eye is inside. Example: x bounds [0, 10]
// and eye x 15 give 5.
float chunk_box_distance(const TerrainChunk& c, const std::array<float, 3>& eye) {
  float sum = 0.0f;
  for (int a = 0; a < 3; ++a) {
    const float d = std::max({c.bounds_min[a] - eye[a], 0.0f, eye[a] - c.bounds_max[a]});
    sum += d * d;
  }
  return std::sqrt(sum);
}

// For each plane (a·x + d), tests the box corner furthest along the normal, after shifting the box
// by `offset`. The box is outside only if even that corner is behind some plane.
bool chunk_outside(const TerrainChunk& c, const std::array<float, 3>& offset,
                   const std::array<std::array<float, 4>, 6>& planes) {
  for (const auto& pl : planes) {
    float d = pl[3];
    for (int a = 0; a < 3; ++a) d += pl[a] * (pl[a] >= 0.0f ? c.bounds_max[a] + offset[a] : c.bounds_min[a] + offset[a]);
    if (d < 0.0f) return true;
  }
  return false;
}

}  // namespace

// Two coarser levels: clusters of 60 m switching in at 3500 m, and 120 m at 7000 m.
ChunkLodParams default_chunk_lod_params() {
  ChunkLodParams p;
  p.cell_sizes = {60.0f, 120.0f};
  p.lod_distances = {3500.0f, 7000.0f};
  return p;
}

ChunkedTerrain build_chunked_terrain(std::span<const FlatVertex> triangles, const ChunkLodParams& params) {
  ChunkedTerrain t;
  t.params = params;
  WeldedMesh welded = weld_mesh_vertices(triangles);
  t.vertices = std::move(welded.vertices);
  const std::vector<uint32_t>& idx = welded.indices;
  // Welded indices come in triples; any remainder is ignored.
  const size_t tri_count = idx.size() / 3;

  // Triangles per chunk, keyed by the chunk cell of their centroid; the key order is the chunk order.
  std::map<ChunkKey, std::vector<uint32_t>> by_chunk;
  for (size_t tri = 0; tri < tri_count; ++tri) {
    const auto& a = t.vertices[idx[3 * tri]].position;
    const auto& b = t.vertices[idx[3 * tri + 1]].position;
    const auto& c = t.vertices[idx[3 * tri + 2]].position;
    const std::array<float, 3> centroid = {(a[0] + b[0] + c[0]) / 3.0f, (a[1] + b[1] + c[1]) / 3.0f,
                                           (a[2] + b[2] + c[2]) / 3.0f};
    by_chunk[chunk_cell_of(centroid, params.chunk_size)].push_back(static_cast<uint32_t>(tri));
  }

  // Border positions: met in more than one chunk. Their vertices never move, so neighbouring chunks
  // keep matching edges at every level.
  ChunkSeenTable seen(t.vertices.size());
  // Counts chunks in the same map order as the building loop below, so an ordinal equals the
  // chunk's index in t.chunks.
  uint32_t ordinal = 0;
  for (const auto& [key, tris] : by_chunk) {
    for (const uint32_t tri : tris) {
      for (int k = 0; k < 3; ++k) {
        bool fresh = false;
        ChunkSeen& entry =
            seen.find_or_add(chunk_quantise(t.vertices[idx[3 * tri + k]].position), ChunkSeen{ordinal, false}, fresh);
        // A second sighting from the same chunk is not a border.
        if (!fresh && entry.chunk != ordinal) entry.border = true;
      }
    }
    ++ordinal;
  }
  std::vector<uint8_t> locked(t.vertices.size(), 0);
  for (size_t v = 0; v < t.vertices.size(); ++v) {
    const auto& n = t.vertices[v].normal;
    const ChunkSeen* found = seen.find(chunk_quantise(t.vertices[v].position));
    const bool border = found != nullptr && found->border;
    // Vertices with a zero normal are also locked and never merged.
    locked[v] = border || (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f);
  }

  ChunkClusterer clusterer(t.vertices, locked, params);
  std::vector<uint32_t> level0;
  for (const auto& [key, tris] : by_chunk) {
    TerrainChunk chunk;
    chunk.bounds_min = {INFINITY, INFINITY, INFINITY};
    chunk.bounds_max = {-INFINITY, -INFINITY, -INFINITY};
    level0.clear();
    for (const uint32_t tri : tris) {
      for (int k = 0; k < 3; ++k) {
        const uint32_t v = idx[3 * tri + k];
        level0.push_back(v);
        for (int a = 0; a < 3; ++a) {
          chunk.bounds_min[a] = std::min(chunk.bounds_min[a], t.vertices[v].position[a]);
          chunk.bounds_max[a] = std::max(chunk.bounds_max[a], t.vertices[v].position[a]);
        }
      }
    }
    // Appends the range [first, current end) of what was just added to t.indices.
    auto record = [&](size_t first) {
      chunk.lods.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(t.indices.size())});
    };
    size_t first = t.indices.size();
    t.indices.insert(t.indices.end(), level0.begin(), level0.end());
    record(first);
    for (const float cell_size : params.cell_sizes) {
      first = t.indices.size();
      // Every coarser level clusters level 0 directly, not the previous level.
      clusterer.build_level(level0, cell_size, t.indices);
      record(first);
    }
    t.chunks.push_back(std::move(chunk));
  }
  if (t.indices.size() > std::numeric_limits<uint32_t>::max()) fatal("chunked terrain: too many indices");
  // Every chunk starts with no remembered level, so its first cull applies plain coarsen bounds.
  t.lod_memory.assign(t.chunks.size(), kChunkLodUnset);
  return t;
}

GpuMesh upload_chunked_mesh(Renderer& r, std::span<const FlatVertex> triangles, const ChunkLodParams& params) {
  auto terrain = std::make_shared<ChunkedTerrain>(build_chunked_terrain(triangles, params));
  GpuMesh m;
  auto filled = [&](const char* label, uint32_t usage, std::span<const std::byte> data) {
    // A buffer is never empty, so a ground without triangles still uploads.
    auto b = r.device.create_buffer({label, std::max<uint64_t>(data.size(), 4), usage, false});
    if (!b) fatal(fmt::format("{}: {}", label, b.error()));
    if (!data.empty()) {
      if (auto w = r.queue.write_buffer(*b, 0, data); !w) fatal(fmt::format("{}: {}", label, w.error()));
    }
    return *b;
  };
  m.vertices = filled("chunked vertices", gpu::BufferUsage::kVertex | gpu::BufferUsage::kCopyDst,
                      std::as_bytes(std::span(terrain->vertices)));
  m.indices = filled("chunked indices", gpu::BufferUsage::kIndex | gpu::BufferUsage::kCopyDst,
                     std::as_bytes(std::span(terrain->indices)));
  m.index_format = gpu::IndexFormat::Uint32;
  uint64_t elements = 0;
  // The element count is the sum of the level-0 ranges, that is, the full-detail mesh.
  for (const TerrainChunk& c : terrain->chunks) elements += c.lods.front().second - c.lods.front().first;
  m.element_count = static_cast<uint32_t>(elements);
  const FlatMeshKind kind = flat_mesh_kind(triangles);
  m.transparent = kind.transparent;
  m.casts_shadow = kind.casts_shadow;
  // The CPU copies are released once uploaded; the chunks keep only ranges into the GPU index
  // buffer.
  terrain->vertices = {};
  terrain->indices = {};
  m.chunks = std::move(terrain);
  return m;
}

void cull_terrain_chunks(ChunkedTerrain& terrain, const std::array<float, 3>& eye, const std::array<float, 3>& offset,
                         const ChunkCullMode& mode, std::vector<ChunkRange>& out, const ChunkSwitches& switches) {
  out.clear();
  const std::vector<float>& thresholds = terrain.params.lod_distances;
  // A chunk must come 8 % past a threshold to coarsen and 8 % inside it to refine. In hundredths,
  // so 3500 m needs exactly 3780 m to coarsen.
  constexpr size_t kMaxThresholds = 32;
  // Thresholds beyond 32 are ignored.
  const size_t levels = std::min(thresholds.size(), kMaxThresholds);
  std::array<double, kMaxThresholds> coarsen{}, refine{};
  for (size_t j = 0; j < levels; ++j) {
    coarsen[j] = static_cast<double>(thresholds[j]) * 108.0 / 100.0;
    refine[j] = static_cast<double>(thresholds[j]) * 92.0 / 100.0;
  }
  // A terrain whose memory does not match its chunk count has its memory reset to unset for all
  // chunks.
  if (terrain.lod_memory.size() != terrain.chunks.size()) terrain.lod_memory.assign(terrain.chunks.size(), kChunkLodUnset);
  for (size_t i = 0; i < terrain.chunks.size(); ++i) {
    const TerrainChunk& chunk = terrain.chunks[i];
    if (chunk.lods.empty()) fatal("chunked terrain: a chunk without levels");
    const float dist = chunk_box_distance(chunk, eye);
    uint32_t level = 0;
    if (!mode.shadow) {
      if (levels > 0) {
        const uint8_t prev = terrain.lod_memory[i];
        for (size_t j = 0; j < levels; ++j) {
          // Below the remembered level, a chunk must come inside the refine bound to get finer;
          // otherwise it must pass the coarsen bound. Example: thresholds {3500, 7000} and
          // remembered level 1 give bounds 3220 and 7560. At 3400 m the chunk stays at 1, and at
          // 3200 m it drops to 0.
          const double bound = (prev != kChunkLodUnset && j < prev) ? refine[j] : coarsen[j];
          if (static_cast<double>(dist) >= bound) level = static_cast<uint32_t>(j + 1);
        }
        level = std::min(level, switches.max_lod);
      }
      // Stored before frustum culling, so a hidden chunk keeps its hysteresis. The value is capped
      // at 254 to fit the byte.
      terrain.lod_memory[i] = static_cast<uint8_t>(std::min<uint32_t>(level, 254));
      if (mode.planes && !switches.no_cull && chunk_outside(chunk, offset, *mode.planes)) continue;
    } else {
      // Shadow passes use raw thresholds, no hysteresis and no memory update, plus an optional
      // radius limit and no plane test.
      if (mode.limited && dist > mode.radius) continue;
      if (levels > 0) {
        for (size_t j = 0; j < levels; ++j) {
          if (dist >= thresholds[j]) level = static_cast<uint32_t>(j + 1);
        }
        level = std::min(level, switches.max_lod);
      }
      // Shadows take one level coarser than the camera would.
      ++level;
    }
    // A level past the chunk's last falls back to its coarsest range.
    out.push_back(chunk.lods[std::min<size_t>(level, chunk.lods.size() - 1)]);
  }
}

// Uses the switches read from the environment.
void cull_terrain_chunks(ChunkedTerrain& terrain, const std::array<float, 3>& eye, const std::array<float, 3>& offset,
                         const ChunkCullMode& mode, std::vector<ChunkRange>& out) {
  cull_terrain_chunks(terrain, eye, offset, mode, out, chunk_switches());
}

// Only an instance whose 3 x 3 part is the identity within 1e-4 gets distance levels and culling;
// any other transform draws every chunk at level 0. The eye is taken at the world origin, which is
// -offset in the terrain's own space.
void select_instance_chunks(ChunkedTerrain& terrain, const RenderInstance& in, const ChunkCullMode& mode,
                            std::vector<ChunkRange>& out) {
  const std::array<float, 9> m = {in.m0[0], in.m0[1], in.m0[2], in.m1[0], in.m1[1], in.m1[2], in.m2[0], in.m2[1], in.m2[2]};
  bool translation_only = true;
  for (size_t k = 0; k < m.size(); ++k) {
    const float identity = (k % 4 == 0) ? 1.0f : 0.0f;
    translation_only = translation_only && std::fabs(m[k] - identity) <= 1e-4f;  // NaN fails too
  }
  if (!translation_only) {
    collect_lod0_ranges(terrain.chunks, out);
    return;
  }
  const std::array<float, 3> offset = {in.m3[0], in.m3[1], in.m3[2]};
  cull_terrain_chunks(terrain, {-offset[0], -offset[1], -offset[2]}, offset, mode, out);
}

void collect_lod0_ranges(std::span<const TerrainChunk> chunks, std::vector<ChunkRange>& out) {
  out.clear();
  for (const TerrainChunk& c : chunks) {
    if (c.lods.empty()) fatal("chunked terrain: a chunk without levels");
    out.push_back(c.lods.front());
  }
}

// A parseable max_lod wins. Otherwise lod0 equal to exactly "1" forces level 0. no_cull is set
// only by exactly "1".
ChunkSwitches parse_chunk_switches(const char* max_lod, const char* lod0, const char* no_cull) {
  ChunkSwitches s;
  uint32_t value = 0;
  if (max_lod != nullptr && chunk_decimal(max_lod, value)) {
    s.max_lod = value;
  } else if (lod0 != nullptr && std::string_view(lod0) == "1") {
    s.max_lod = 0;
  }
  s.no_cull = no_cull != nullptr && std::string_view(no_cull) == "1";
  return s;
}

// The environment is read on the first call only; later changes to these variables have no effect.
const ChunkSwitches& chunk_switches() {
  static const ChunkSwitches switches =
      parse_chunk_switches(std::getenv("HV_CHUNK_MAXLOD"), std::getenv("HV_CHUNK_LOD0"), std::getenv("HV_CHUNK_NOCULL"));
  return switches;
}

}  // namespace hv::client
