// Heightfield files from arbitrary bytes: the reader must never crash, read past its input or
// allocate beyond what the input's length allows. The map's terrain is taken from the file's own
// header (so most inputs reach the length rule and the build), or from a fixed 3 x 2 grid when the
// input is too short to have one. Every terrain that is built must hold one height and one surface
// word per sample and answer height queries with numbers inside its height range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "hv_json/fatal.hpp"
#include "hv_sim/maps/heightfield.hpp"

namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hv::sim::TerrainDef def;
  def.heightfield = "f.hvhf";
  def.columns = size >= 16 ? le32(data + 8) : 3;
  def.rows = size >= 16 ? le32(data + 12) : 2;
  def.cell_m = 12.5;
  def.origin = {-100.0, -40.0, 250.0};
  def.height_scale_m = 300.0;

  auto terrain = hv::sim::parse_heightfield(std::span<const uint8_t>(data, size), def);
  if (!terrain) {
    if (terrain.error().empty()) hv::fatal("a heightfield failure has a text");
    return 0;
  }
  const uint64_t n = uint64_t{terrain->columns} * terrain->rows;
  if (terrain->heights.size() != n || terrain->surface.size() != n) hv::fatal("one height and one word per sample");
  if (size != hv::sim::heightfield_bytes(n, terrain->splat)) hv::fatal("a built heightfield had the exact length");

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double probes[][2] = {{-100.0, 250.0}, {0.0, 300.0}, {1e9, -1e9},
                              {nan, 260.0},    {inf, -inf},  {-100.0 + 6.25, 256.0}};
  for (const auto& p : probes) {
    const double y = hv::sim::terrain_height_at(*terrain, p[0], p[1]);
    if (n > 0 && !(y >= def.origin[1] - 1e-9 && y <= def.origin[1] + def.height_scale_m + 1e-9)) {
      hv::fatal("the ground lies inside the terrain's height range");
    }
  }
  return 0;
}
