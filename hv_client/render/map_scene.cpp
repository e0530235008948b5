#include "hv_client/render/map_scene.hpp"

#include <fmt/format.h>

#include "hv_client/client_log.hpp"
#include "hv_sim/maps/load.hpp"

namespace hv::client {

std::optional<sim::FogDef> map_fog_settings(const std::filesystem::path& data_dir,
                                            const std::optional<std::filesystem::path>& mods_dir,
                                            std::string_view map_name) {
  auto map = sim::load_map(data_dir, mods_dir, map_name);
  if (!map) {
    log_line(fmt::format("fog: {}", map.error()));
    return std::nullopt;
  }
  return map->fog;
}

std::optional<sim::SkyDef> load_map_sky(const std::filesystem::path& data_dir,
                                        const std::optional<std::filesystem::path>& mods_dir,
                                        std::string_view map_name) {
  auto map = sim::load_map(data_dir, mods_dir, map_name);
  if (!map) {
    log_line(fmt::format("sky: {}", map.error()));
    return std::nullopt;
  }
  return std::move(map->sky);
}

}  // namespace hv::client
