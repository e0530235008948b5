#include "hv_server/program/data_folder.hpp"

#include <system_error>

#include <fmt/format.h>

#include "hv_json/data_folder.hpp"

namespace hv::server {

namespace fs = std::filesystem;

namespace {

std::string absolute_text(const fs::path& folder) {
  std::error_code ec;
  const fs::path full = fs::absolute(folder, ec);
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
  if (data_dir != "data") {
    const fs::path folder(data_dir);
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return folder;
    return std::unexpected(fmt::format("data_dir {} is not a folder", absolute_text(folder)));
  }
  if (auto found = hv::find_data_folder_candidate(candidates)) return *found;
  std::vector<std::string> looked;
  for (const fs::path& candidate : candidates) looked.push_back(absolute_text(candidate));
  return std::unexpected(fmt::format("no data folder (one holding {}) in {}", hv::kDataFolderMarker,
                                     fmt::join(looked, ", ")));
}

}  // namespace hv::server
