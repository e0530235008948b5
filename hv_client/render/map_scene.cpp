/*
 * Loads a map once and takes from it what the renderer draws apart from its objects: the colour
 * grade, the sky and the fog. If the load fails, it logs the failure and returns a scene with no
 * map, the neutral grade, no sky and no fog. `load_scene_sky` then builds a sky only for a loaded
 * map that was not read from a ".map" text file.
 */
#include "hv_client/render/map_scene.hpp"

#include <fmt/format.h>

#include "hv_client/platform/log.hpp"
#include "hv_client/render/sky.hpp"
#include "hv_client/render/sky_build.hpp"
#include "hv_sim/maps/load.hpp"

namespace hv::client {

MapScene load_map_scene(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& mods_dir,
                        std::string_view map_name) {
  MapScene scene;
  auto map = sim::load_map(data_dir, mods_dir, map_name);
  if (!map) {
    log_line(fmt::format("map: {}", map.error()));
    return scene;
  }
  const std::optional<std::filesystem::path> file = sim::locate_map_file(map_name, data_dir, mods_dir);
  // Text form means the located file ends in ".map"; a map whose file cannot be located counts as
  // not text.
  scene.text_form = file && file->extension() == ".map";
  scene.grade = map_grade_lut(*map, map_name, data_dir, mods_dir);
  scene.sky = map->sky;
  scene.fog = map->fog;
  scene.map = std::move(*map);
  return scene;
}

std::optional<MapSky> load_scene_sky(const MapScene& scene, const std::filesystem::path& data_dir,
                                     const std::optional<std::filesystem::path>& mods_dir, std::string_view map_name) {
  if (!scene.map || scene.text_form) return std::nullopt;
  return load_map_sky(data_dir, mods_dir, map_name, scene.sky ? &*scene.sky : nullptr);
}

}  // namespace hv::client
