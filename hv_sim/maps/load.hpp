// Finding and loading a map by name: the mods folder shadows the data folder, and within one
// folder "maps/<name>.json" shadows "maps/<name>.map".
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hv_sim/maps/map.hpp"

namespace hv::sim {

// A map file larger than this is refused before it is read: the largest real maps (16000 liners,
// thousands of objects) are a few MiB.
inline constexpr std::uintmax_t kMaxMapFileBytes = 64u << 20;

// The map file for `name` under `root`: "maps/<name>.json", else "maps/<name>.map", the first
// that the file system reports an entry for. Nothing when neither exists or the name is not a
// plain name.
std::optional<std::filesystem::path> find_map_file(std::string_view name, const std::filesystem::path& root);
// The file `load_map` reads for `name`: the mods folder's (when given) before the data folder's.
std::optional<std::filesystem::path> locate_map_file(std::string_view name, const std::filesystem::path& data_dir,
                                                     const std::optional<std::filesystem::path>& mods_dir);

// Loads, reads and checks the map `name`, looking in the mods folder (when given) before the data
// folder. `name` may come from a peer: a name that is not plain (empty, holding "/", "\" or a
// control character, or starting with ".") is refused before the file system is touched. Every
// failure has its control characters escaped, so that it stays one line:
//   "map '<name>': not a plain map name"
//   "map '<name>': <path>: <system text>"   (missing, unreadable, too large, not UTF-8)
//   "<path>: <reader message>"              (a reading error or a broken map rule)
// A missing map names the data folder's "maps/<name>.json".
std::expected<MapDef, std::string> load_map(const std::filesystem::path& data_dir,
                                            const std::optional<std::filesystem::path>& mods_dir,
                                            std::string_view name);

}  // namespace hv::sim
