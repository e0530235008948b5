// Where a program finds the game's data, the same way for the game and the dedicated server: the
// data folder shipped beside the program, the one in the working folder, then the source tree's
// own, fixed when the program was built, so that a program run from the build folder finds it.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace hv {

// The file whose presence marks a folder as the game's data folder.
inline constexpr std::string_view kDataFolderMarker = "ships/interceptor.json";

// The folder that holds the running program's file, or nothing when the system cannot say.
std::optional<std::filesystem::path> program_folder();

// The places a data folder is looked for, in order: `data` beside the program (left out when
// `program_dir` is nothing), `data` in the working folder, and `build_data_dir` (left out when none).
std::vector<std::filesystem::path> data_folder_candidates(const std::optional<std::filesystem::path>& program_dir,
                                                          const std::optional<std::filesystem::path>& build_data_dir);

// The first candidate holding the marker (of any kind); later candidates are not examined.
std::optional<std::filesystem::path> find_data_folder_candidate(std::span<const std::filesystem::path> candidates);

}  // namespace hv
