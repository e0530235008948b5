// The ground of a terrain map: where its grid of heights lies in the world, which heightfield file
// holds those heights (heightfield.hpp reads it), and the named pads and lanes laid over the ground.
//
// Horizontal positions are [x, z] pairs in metres. The grid's first sample (column 0, row 0) sits at
// origin x, z; columns run along +x, rows along +z, `cell_m` apart. Sample value 0 is at origin y and
// 65535 at origin y + `height_scale_m`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hv_json/tag.hpp"
#include "hv_sim/maps/check.hpp"
#include "hv_sim/maps/spawn.hpp"

namespace hv::sim {

// The grid's size limits: 2049 x 2049 samples bound a heightfield file to about 25 MB.
inline constexpr uint32_t kMinTerrainSamples = 2;
inline constexpr uint32_t kMaxTerrainSamples = 2049;
inline constexpr size_t kMaxTerrainPads = 16;
inline constexpr size_t kMaxTerrainLanes = 64;
inline constexpr size_t kMaxLanePoints = 256;

// A named area of the ground: round (`radius_m` above 0) or rectangular (`size_m`), never both.
struct PadDef {
  std::string name;
  uint8_t team = 0;  // 0: no team
  std::array<double, 2> centre{};
  double radius_m = 0.0;                       // 0: not a round pad
  std::optional<std::array<double, 2>> size_m;  // along x and along z

  bool operator==(const PadDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<PadDef>);

// A named path over the ground. Its messages call it "LaneDef"; the ship documents' launch lane
// (capital.hpp) has that name too, hence the longer type name here.
struct TerrainLaneDef {
  std::string name;
  double width_m = 0.0;
  std::vector<std::array<double, 2>> points;  // in order along the lane

  bool operator==(const TerrainLaneDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<TerrainLaneDef>);

struct TerrainDef {
  std::string heightfield;  // "file.hvhf" or "folder/file.hvhf", beside the map file
  uint32_t columns = 0;     // samples per row, along x
  uint32_t rows = 0;        // along z
  double cell_m = 0.0;      // sample spacing, the same along x and z
  std::array<double, 3> origin{};
  double height_scale_m = 0.0;  // height of sample value 65535 above origin y
  std::vector<PadDef> pads;
  std::vector<TerrainLaneDef> lanes;

  bool operator==(const TerrainDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<TerrainDef>);

// The grid's horizontal extent, edges included: x from origin x to origin x + (columns - 1) * cell_m,
// z likewise with rows.
struct TerrainExtent {
  double x0 = 0.0, x1 = 0.0, z0 = 0.0, z1 = 0.0;
};
TerrainExtent terrain_extent(const TerrainDef& terrain);
// (x, z) is finite and lies over the grid, edges included.
bool over_terrain(const TerrainDef& terrain, double x, double z);

// The terrain's own rules, first failure only ("map: terrain..."): the heightfield name, the grid,
// then each pad and each lane. Changes nothing.
MapCheck validate_terrain_def(const TerrainDef& terrain);
// The terrain must cover the play box in x and z and keep its heights inside the box's height.
MapCheck check_terrain_in_bounds(const TerrainDef& terrain, const Bounds& bounds);

}  // namespace hv::sim
