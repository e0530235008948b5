/*
 * Finds the dedicated server's data folder and names the maps the configuration asks for that
 * cannot be found. Every path in an operator message goes through absolute_text, so the message
 * shows where the search looked even when started from another folder.
 */
#include "hv_server/program/data_folder.hpp"

#include <system_error>

#include <fmt/format.h>

#include "hv_json/data_folder.hpp"
#include "hv_sim/maps/load.hpp"

namespace hv::server {

namespace fs = std::filesystem;

namespace {

std::string absolute_text(const fs::path& folder) {
  std::error_code ec;
  const fs::path full = fs::absolute(folder, ec);
  // If the absolute path cannot be formed, the folder is shown as given.
  return (ec ? folder : full.lexically_normal()).string();
}

}  // namespace

std::vector<fs::path> server_data_candidates() {
#ifdef HV_BUILD_DATA_DIR
  return hv::data_folder_candidates(hv::program_folder(), fs::path(HV_BUILD_DATA_DIR));
#else
  return hv::data_folder_candidates(hv::program_folder(), std::nullopt);
#endif
}

std::expected<fs::path, std::string> locate_server_data(std::string_view data_dir, std::span<const fs::path> candidates) {
  // Only the exact text "data" triggers the candidate search; any other value, even "./data", must
  // itself be a folder.
  if (data_dir != "data") {
    const fs::path folder(data_dir);
    std::error_code ec;
    // A filesystem error counts as not being a folder and falls through to the error.
    if (fs::is_directory(folder, ec)) return folder;
    return std::unexpected(fmt::format("data_dir {} is not a folder", absolute_text(folder)));
  }
  if (auto found = hv::find_data_folder_candidate(candidates)) return *found;
  std::vector<std::string> looked;
  for (const fs::path& candidate : candidates) looked.push_back(absolute_text(candidate));
  return std::unexpected(fmt::format("no data folder (one holding {}) in {}", hv::kDataFolderMarker,
                                     fmt::join(looked, ", ")));
}

std::optional<MissingMap> find_missing_map(const std::string& map, const std::vector<std::string>& map_pool,
                                           const fs::path& data_dir, std::string_view mods_dir) {
  const auto present = [&](const std::string& name) {
    // The same lookup as the map loader's: the mods folder first, then the data folder.
    if (!mods_dir.empty() && hv::sim::find_map_file(name, fs::path(mods_dir))) return true;
    return hv::sim::find_map_file(name, data_dir).has_value();
  };
  // The main map is checked before the pool, so it is reported first when both are missing.
  if (!present(map)) return MissingMap{"map", map};
  for (const std::string& name : map_pool) {
    if (!present(name)) return MissingMap{"map_pool", name};
  }
  return std::nullopt;
}

std::string missing_map_line(const MissingMap& missing, const fs::path& data_dir, std::string_view mods_dir) {
  std::string line = fmt::format("the map '{}' named by '{}' is not in {}", missing.name, missing.field,
                                 absolute_text(data_dir / "maps"));
  if (!mods_dir.empty()) line += fmt::format(" nor {}", absolute_text(fs::path(mods_dir) / "maps"));
  return line;
}

}  // namespace hv::server
