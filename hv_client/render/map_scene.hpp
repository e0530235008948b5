// The parts of a map's scene the renderer takes apart from the map's objects: its colour grade, its
// sky and its fog, read from one load of the map. Like the colour grade (grade_table.hpp), the load
// never fails the caller: a map that cannot be read is logged once and drawn with the neutral grade,
// under the default sky and without fog.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "hv_client/render/grade_table.hpp"
#include "hv_sim/maps/fog.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/sky.hpp"

namespace hv::client {

struct MapSky;

struct MapScene {
  std::optional<sim::MapDef> map;  // none when the map could not be read
  GradeTable grade = identity_grade_lut();
  std::optional<sim::SkyDef> sky;  // none: the default sky
  std::optional<sim::FogDef> fog;  // none: no fog
  // Read from the text form, which has no words for a sky: the map flies under the default sky by
  // design, and its sky load has nothing to warn about.
  bool text_form = false;
};

// The named map (mods folder first) and its grade, sky and fog; after logging "map: {}" when the
// map cannot be read, only the fallbacks.
MapScene load_map_scene(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& mods_dir,
                        std::string_view map_name);

// The scene's sky built by `load_map_sky`; none, and no line of its own, when the map could not be
// read (the scene's "map: " line has said why) or was written in the text form.
std::optional<MapSky> load_scene_sky(const MapScene& scene, const std::filesystem::path& data_dir,
                                     const std::optional<std::filesystem::path>& mods_dir, std::string_view map_name);

}  // namespace hv::client
