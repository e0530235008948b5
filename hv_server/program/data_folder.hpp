// The dedicated server's data folder, found as the game finds its own: the default `data_dir`
// ("data") is looked for beside the program, in the working folder, then in the build's source
// tree; any other configured folder is taken as it stands.
#pragma once

#include <expected>
#include <filesystem>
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

}  // namespace hv::server
