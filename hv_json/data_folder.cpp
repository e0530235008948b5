/*
 * Lists the places a data folder may be and picks the first one that holds the marker file;
 * program_folder supplies the first candidate.
 */
#include "hv_json/data_folder.hpp"

#include <system_error>

namespace hv {

namespace fs = std::filesystem;

std::optional<fs::path> program_folder() {
  std::error_code ec;
  // /proc/self/exe is the Linux link to the running program; if it cannot be read, the result is
  // nothing.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::vector<fs::path> data_folder_candidates(const std::optional<fs::path>& program_dir,
                                             const std::optional<fs::path>& build_data_dir) {
  std::vector<fs::path> out;
  if (program_dir) out.push_back(*program_dir / "data");
  out.emplace_back("data");
  if (build_data_dir) out.push_back(*build_data_dir);
  return out;
}

std::optional<fs::path> find_data_folder_candidate(std::span<const fs::path> candidates) {
  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    const fs::file_status st = fs::status(candidate / kDataFolderMarker, ec);
    // A status error counts as absent, so the search moves on to the next candidate.
    if (!ec && fs::exists(st)) return candidate;
  }
  return std::nullopt;
}

}  // namespace hv
