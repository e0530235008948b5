/*
 * Gives the terrain records their JSON field tables and checks a terrain definition twice: against
 * its own rules and against the play box. validate_terrain_def tests the heightfield name and grid
 * numbers before any pad or lane, because pad centres and lane points are judged by over_terrain,
 * which rests on the extent from terrain_extent. Both checks stop at the first failure with one
 * message. check_terrain_in_bounds compares the same extent and the height range with a box
 * centred on the world origin.
 */
#include "hv_sim/maps/terrain.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string_view>
#include <utility>

#include "hv_json/record.hpp"
#include "hv_sim/number_rules.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;
using hv::json::written_unless_zero;

const RecordSpec& json_record(Tag<PadDef>) {
  static const RecordSpec spec("PadDef", {
      field<&PadDef::name>("name").required(),
      field<&PadDef::team>("team"),
      field<&PadDef::centre>("centre").required(),
      // A round pad writes its radius; a rectangular one leaves the unused 0 out.
      written_unless_zero<&PadDef::radius_m>("radius_m"),
      field<&PadDef::size_m>("size_m"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<TerrainLaneDef>) {
  static const RecordSpec spec("LaneDef", {
      field<&TerrainLaneDef::name>("name").required(),
      field<&TerrainLaneDef::width_m>("width_m").required(),
      field<&TerrainLaneDef::points>("points").required(),
  });
  return spec;
}

const RecordSpec& json_record(Tag<TerrainDef>) {
  static const RecordSpec spec("TerrainDef", {
      field<&TerrainDef::heightfield>("heightfield").required(),
      field<&TerrainDef::columns>("columns").required(),
      field<&TerrainDef::rows>("rows").required(),
      field<&TerrainDef::cell_m>("cell_m").required(),
      field<&TerrainDef::origin>("origin").required(),
      field<&TerrainDef::height_scale_m>("height_scale_m").required(),
      field<&TerrainDef::pads>("pads").skip_if_empty(),
      field<&TerrainDef::lanes>("lanes").skip_if_empty(),
  });
  return spec;
}

TerrainExtent terrain_extent(const TerrainDef& t) {
  // A grid of n samples spans n - 1 cells, and the guard keeps 0 from wrapping the unsigned
  // subtraction. Example: 3 columns, cell_m 10 and origin x -10 give x from -10 to 10.
  const double cols = t.columns > 0 ? static_cast<double>(t.columns - 1) : 0.0;
  const double rows = t.rows > 0 ? static_cast<double>(t.rows - 1) : 0.0;
  return {t.origin[0], t.origin[0] + cols * t.cell_m, t.origin[2], t.origin[2] + rows * t.cell_m};
}

bool over_terrain(const TerrainDef& t, double x, double z) {
  const TerrainExtent e = terrain_extent(t);
  // Comparisons with NaN are false, so a point that is not a number is never over the ground.
  return x >= e.x0 && x <= e.x1 && z >= e.z0 && z <= e.z1 && std::isfinite(x) && std::isfinite(z);
}

namespace {

// 1 to 64 characters of a-z, 0-9, "_" and "-".
bool valid_path_part(std::string_view part) {
  // Dots and slashes are outside the alphabet, so "." and ".." can never be a part.
  if (part.empty() || part.size() > 64) return false;
  for (char c : part) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// "file.hvhf" or "folder/file.hvhf": the name is joined to the map file's folder, so it must never
// climb out of it or name anything but a heightfield.
bool valid_heightfield_name(std::string_view name) {
  constexpr std::string_view kEnding = ".hvhf";
  // Traces: "hills/a.hvhf" gives stem "hills/a" and parts "hills" and "a", which pass. In
  // "a/b/c.hvhf" the second part is "b/c", whose slash fails, so at most one folder level is
  // allowed. "/a.hvhf" has an empty first part, and ".hvhf" alone fails the size test.
  if (name.size() <= kEnding.size() || !name.ends_with(kEnding)) return false;
  const std::string_view stem = name.substr(0, name.size() - kEnding.size());
  const size_t slash = stem.find('/');
  if (slash == std::string_view::npos) return valid_path_part(stem);
  return valid_path_part(stem.substr(0, slash)) && valid_path_part(stem.substr(slash + 1));
}

// 1 to 32 characters of a-z, 0-9 and "_".
bool valid_feature_name(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool valid_pad_shape(const TerrainDef& t, const PadDef& p) {
  const bool round = positive(p.radius_m);
  if (!round && p.radius_m != 0.0) return false;  // negative, infinite or not a number
  const bool rectangular = p.size_m && positive((*p.size_m)[0]) && positive((*p.size_m)[1]);
  // Exactly one shape must be set. Radius 5 with no size_m is round, and radius 0 with size [20,
  // 30] is rectangular; both or neither fail here.
  if (round == rectangular) return false;
  // Only the centre is tested against the grid, with x in centre[0] and z in centre[1].
  return over_terrain(t, p.centre[0], p.centre[1]);
}

bool valid_lane_points(const TerrainDef& t, const TerrainLaneDef& lane) {
  // Both count limits must hold, and every [x, z] point must lie over the grid, edges included.
  // The lane's width is tested by the caller.
  if (lane.points.size() < 2 || lane.points.size() > kMaxLanePoints) return false;
  for (const auto& p : lane.points) {
    if (!over_terrain(t, p[0], p[1])) return false;
  }
  return true;
}

}  // namespace

// The grid is checked before pads and lanes so that over_terrain measures them against a finite
// extent. Pad and lane messages carry the entry's index.
MapCheck validate_terrain_def(const TerrainDef& t) {
  if (!valid_heightfield_name(t.heightfield)) {
    return fail(fmt::format(
        "map: terrain.heightfield '{}' must be a relative 'folder/file.hvhf' of a-z, 0-9, _ and -", t.heightfield));
  }
  // One loop serves both sizes so each message names its key. For example, rows 1 gives "map:
  // terrain.rows must be from 2 to 2049 (it is 1)".
  for (auto [key, value] : {std::pair<std::string_view, uint32_t>{"columns", t.columns}, {"rows", t.rows}}) {
    if (value < kMinTerrainSamples || value > kMaxTerrainSamples) {
      return fail(fmt::format("map: terrain.{} must be from {} to {} (it is {})", key, kMinTerrainSamples,
                              kMaxTerrainSamples, value));
    }
  }
  if (!within(t.cell_m, 0.5, 100.0)) return fail("map: terrain.cell_m must be from 0.5 to 100");
  // All three origin values are tested, y included, since check_terrain_in_bounds uses origin y as
  // the lowest height.
  for (double v : t.origin) {
    if (!within(v, -100000.0, 100000.0)) return fail("map: terrain.origin must be three finite numbers within 100 km");
  }
  if (!within(t.height_scale_m, 1.0, 10000.0)) return fail("map: terrain.height_scale_m must be from 1 to 10000");

  // The count limits are tested before the entries, so an oversized list fails without any of its
  // items being checked.
  if (t.pads.size() > kMaxTerrainPads) return fail(fmt::format("map: terrain.pads holds at most {}", kMaxTerrainPads));
  for (size_t i = 0; i < t.pads.size(); ++i) {
    const PadDef& p = t.pads[i];
    if (!valid_feature_name(p.name)) {
      return fail(fmt::format("map: terrain.pads[{}].name must be 1 to 32 characters of a-z, 0-9 and _", i));
    }
    if (!valid_pad_shape(t, p)) {
      return fail(fmt::format(
          "map: terrain.pads[{}] needs either a positive radius_m or a positive size_m, and a centre over the terrain",
          i));
    }
  }

  if (t.lanes.size() > kMaxTerrainLanes) {
    return fail(fmt::format("map: terrain.lanes holds at most {}", kMaxTerrainLanes));
  }
  for (size_t i = 0; i < t.lanes.size(); ++i) {
    const TerrainLaneDef& lane = t.lanes[i];
    if (!valid_feature_name(lane.name)) {
      return fail(fmt::format("map: terrain.lanes[{}].name must be 1 to 32 characters of a-z, 0-9 and _", i));
    }
    if (!within(lane.width_m, 10.0, 2000.0)) {
      return fail(fmt::format("map: terrain.lanes[{}].width_m must be from 10 to 2000", i));
    }
    if (!valid_lane_points(t, lane)) {
      return fail(fmt::format("map: terrain.lanes[{}] needs 2 to {} points, all over the terrain", i, kMaxLanePoints));
    }
  }
  return {};
}

MapCheck check_terrain_in_bounds(const TerrainDef& t, const Bounds& b) {
  // The box is taken as centred on 0: width_m 2000 gives hw 1000, so the grid must reach x -1000
  // and +1000 or beyond.
  const TerrainExtent e = terrain_extent(t);
  const double hw = b.width_m / 2, hd = b.depth_m / 2, hh = b.height_m / 2;
  // Ships must never fly off the edge of the ground while still inside the play box.
  if (!(e.x0 <= -hw && e.x1 >= hw && e.z0 <= -hd && e.z1 >= hd)) {
    return fail(fmt::format(
        "map: terrain covers x {:.0f} to {:.0f}, z {:.0f} to {:.0f}; it must cover the bounds (x and z from {:.0f} to "
        "{:.0f} and {:.0f} to {:.0f})",
        e.x0, e.x1, e.z0, e.z1, -hw, hw, -hd, hd));
  }
  const double top = t.origin[1] + t.height_scale_m;
  // As with the extent, the negated test also fails on NaN. The span tested is the whole scale,
  // from origin y (sample 0) to origin y + height_scale_m (sample 65535), not the heights actually
  // in the file.
  if (!(t.origin[1] >= -hh && top <= hh)) {
    return fail(fmt::format(
        "map: terrain heights run from {:.0f} to {:.0f} m; they must stay inside the bounds' {:.0f} to {:.0f} m",
        t.origin[1], top, -hh, hh));
  }
  return {};
}

}  // namespace hv::sim
