// The ground under a terrain map: the "HVHF" heightfield file, the terrain built from it, the
// height under a point, and the load step that keeps every spawn clear of the ground.
//
// The heightfield file, integers little-endian, n = columns x rows:
//   0  "HVHF"
//   4  version, u16 (1)
//   6  flags, u16 (bit 0: splat bytes follow the samples; no other bit)
//   8  columns, u32    12  rows, u32 (both equal to the map's terrain)
//   16 16 reserved bytes, all 0
//   32 n samples, u16, row 0 first, column 0 first within a row
//   then, with splat, 4 bytes per sample in the same order
// and nothing after that: exactly 32 + 2n bytes, or 32 + 6n with splat.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/check.hpp"
#include "hv_sim/maps/terrain.hpp"

namespace hv::sim {

inline constexpr size_t kHeightfieldHeaderBytes = 32;
inline constexpr uint16_t kHeightfieldVersion = 1;
inline constexpr uint16_t kHeightfieldSplatFlag = 1;
// How high above the ground every spawn must stand, so that no ship starts inside a hill.
inline constexpr double kTerrainClearanceM = 20.0;

// The exact length of a heightfield file for `samples` samples, with or without splat bytes;
// saturates rather than wrapping for sample counts no file could hold.
uint64_t heightfield_bytes(uint64_t samples, bool splat);

// A heightfield built for use: the samples as read and one surface word per sample.
struct Terrain {
  std::vector<uint16_t> heights;  // n samples, row-major
  // n words, bytes packed little-endian (byte 0 is the lowest 8 bits): the file's 4 splat bytes as
  // they stand, or, without splat, the slope byte (0 flat .. 255 vertical, the sine of the slope),
  // the curvature byte (128 flat or even, above in hollows, below on crests), 128 and 0.
  std::vector<uint32_t> surface;
  double cell_m = 0.0;
  std::array<double, 3> origin{};
  double height_scale_m = 0.0;
  uint32_t columns = 0;
  uint32_t rows = 0;
  bool splat = false;  // the surface words came from the file

  bool operator==(const Terrain&) const = default;
};

// Byte k (0 to 3) of a surface word.
constexpr uint8_t surface_byte(uint32_t word, unsigned k) { return static_cast<uint8_t>(word >> (8 * k)); }

// The ground height in metres of sample `sample` (0 .. 65535) under `terrain`'s scale.
double sample_height(const Terrain& terrain, uint16_t sample);

// Checks and builds a heightfield from the file's bytes against the map's terrain. The failure is
// the first broken rule, without the file's path.
std::expected<Terrain, std::string> parse_heightfield(std::span<const uint8_t> bytes, const TerrainDef& def);

// Reads and builds the heightfield at `path`. A file longer than any valid one for `def` is refused
// from its size without being read, and the read itself stops one byte past that size, so a file
// that grows meanwhile cannot make it read more. Every failure text begins with the path.
std::expected<Terrain, std::string> load_terrain(const std::filesystem::path& path, const TerrainDef& def);

// The ground height (y) under (x, z), bilinear between the four samples around it. A point off the
// grid takes the height at the nearest edge; a coordinate that is not a number counts as the grid's
// first column or row. Always a number for a terrain built by `parse_heightfield` from a checked
// definition.
double terrain_height_at(const Terrain& terrain, double x, double z);

// Every spawn point, then every capital spawn, stands at least kTerrainClearanceM above the ground
// under it ("map: spawn_points[i] must be at least 20 m above the terrain").
MapCheck check_terrain_clearance(const MapDef& map, const Terrain& terrain);

// The heightfield of a map read from `map_file`: its folder ("." when it has none) joined with
// the terrain's `heightfield` name.
std::filesystem::path heightfield_path(const std::filesystem::path& map_file, const TerrainDef& def);

// The terrain step of loading a map with a terrain: reads its heightfield beside `map_file` and
// checks the spawns' clearance, then drops the built terrain. Failures: the text of
// `load_terrain` as it stands, or "<map_file>: <clearance message>".
MapCheck check_map_terrain(const MapDef& map, const std::filesystem::path& map_file);

}  // namespace hv::sim
