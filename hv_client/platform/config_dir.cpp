/*
 * Chooses per-user folders from environment variables in a fixed order of precedence, each joined
 * with "Halvane". It also creates a folder path one component at a time, with owner-only
 * permissions for the folders it makes.
 */
#include "hv_client/platform/config_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace hv::client {
namespace {

constexpr std::string_view kFolderName = "Halvane";

std::optional<std::string_view> env_value(const char* name) {
  const char* v = std::getenv(name);
  // An empty value is treated exactly like an unset one.
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string_view(v);
}

}  // namespace

std::optional<std::filesystem::path> config_dir() {
  if (const auto appdata = env_value("APPDATA")) return std::filesystem::path(*appdata) / kFolderName;
  // Requiring a leading '/' is how a relative XDG_CONFIG_HOME is skipped.
  if (const auto xdg = env_value("XDG_CONFIG_HOME"); xdg && xdg->front() == '/')
    return std::filesystem::path(*xdg) / kFolderName;
  if (const auto home = env_value("HOME")) return std::filesystem::path(*home) / ".config" / kFolderName;
  return std::nullopt;
}

std::optional<std::filesystem::path> local_data_dir() {
  if (const auto local = env_value("LOCALAPPDATA")) return std::filesystem::path(*local) / kFolderName;
  if (const auto xdg = env_value("XDG_DATA_HOME"); xdg && xdg->front() == '/')
    return std::filesystem::path(*xdg) / kFolderName;
  if (const auto home = env_value("HOME")) return std::filesystem::path(*home) / ".local" / "share" / kFolderName;
  return std::nullopt;
}

int make_private_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return 0;
  std::filesystem::path sofar;
  for (const auto& part : folder) {
    sofar /= part;
    // Each prefix is made in turn: "/home/p/.config/Halvane" tries "/", "/home" and so on. EEXIST
    // lets an existing prefix through unchanged, and any other error stops at once.
    if (::mkdir(sofar.c_str(), 0700) == 0) continue;
    const int err = errno;
    if (err != EEXIST) return err;
  }
  struct stat st {};
  // If the last component exists as a plain file, mkdir gave EEXIST. This check turns that case
  // into ENOTDIR.
  if (::stat(folder.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace hv::client
