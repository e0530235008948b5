// The dedicated server's data folder, found as the game finds its own: the default `data_dir`
// ("data") is looked for beside the program, in the working folder, then in the build's source
// tree; any other configured folder is taken as it stands.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::server {

// This program's candidates, in order (hv::data_folder_candidates).
std::vector<std::filesystem::path> server_data_candidates();

// The data folder for the configured `data_dir`: for "data", the first of `candidates` that holds
// the marker; otherwise the configured folder, which must exist. The error names every folder looked
// in, as an absolute path.
std::expected<std::filesystem::path, std::string> locate_server_data(std::string_view data_dir,
                                                                     std::span<const std::filesystem::path> candidates);

// A map the configuration names that neither the mods folder nor the data folder holds: the key that
// names it ("map" or "map_pool") and the name.
struct MissingMap {
  std::string field;
  std::string name;
};
// The first such map of `map`, then `map_pool` in order; none when every one is there. An operator
// told only that the data folder did not load would look for a broken install, not a typo.
std::optional<MissingMap> find_missing_map(const std::string& map, const std::vector<std::string>& map_pool,
                                           const std::filesystem::path& data_dir, std::string_view mods_dir);
// The operator's line for it, with the folders looked in as absolute paths: "the map 'x' named by
// 'map' is not in /srv/hv/data/maps" (and "nor {mods}/maps" with a mods folder configured).
std::string missing_map_line(const MissingMap& missing, const std::filesystem::path& data_dir,
                             std::string_view mods_dir);

}  // namespace hv::server
