// The parts of a map's scene the renderer takes apart from the map's objects: its fog and its sky.
// Like the colour grade (grade_table.hpp), neither load fails the caller: a map that cannot be read
// is logged and drawn without fog and under the default sky.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "hv_sim/maps/fog.hpp"
#include "hv_sim/maps/sky.hpp"

namespace hv::client {

// The named map's fog (mods folder first); none for a map without fog, or after logging
// "fog: {}" when the map cannot be read.
std::optional<sim::FogDef> map_fog_settings(const std::filesystem::path& data_dir,
                                            const std::optional<std::filesystem::path>& mods_dir,
                                            std::string_view map_name);

// The named map's sky; none (the default sky) for a map without one, or after logging "sky: {}"
// when the map cannot be read.
std::optional<sim::SkyDef> load_map_sky(const std::filesystem::path& data_dir,
                                        const std::optional<std::filesystem::path>& mods_dir,
                                        std::string_view map_name);

}  // namespace hv::client
