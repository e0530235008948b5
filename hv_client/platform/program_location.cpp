/*
 * Reads the /proc/self/exe link to find the running program's path and returns its parent folder.
 */
#include "hv_client/platform/program_location.hpp"

#include <system_error>

namespace hv::client {

std::optional<std::filesystem::path> program_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A failed read, or a link with no folder part, gives nothing rather than an empty path.
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace hv::client
