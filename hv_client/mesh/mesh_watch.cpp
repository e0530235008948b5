#include "hv_client/mesh/mesh_watch.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "hv_client/mesh/mesh_def.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/utf8.hpp"

namespace hv::client {

namespace {

namespace fs = std::filesystem;

bool mesh_watch_is_json_extension(const fs::path& path) {
  const std::string ext = path.extension().string();  // ".json" in any case, or not ours
  if (ext.size() != 5 || ext[0] != '.') return false;
  constexpr std::string_view kJson = "json";
  for (std::size_t i = 0; i < kJson.size(); ++i) {
    char c = ext[i + 1];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kJson[i]) return false;
  }
  return true;
}

// The stat's modification time on the clock `std::filesystem::last_write_time` reads.
fs::file_time_type mesh_watch_file_time(const struct stat& st) {
  const std::chrono::sys_time<std::chrono::nanoseconds> sys{std::chrono::seconds(st.st_mtim.tv_sec) +
                                                            std::chrono::nanoseconds(st.st_mtim.tv_nsec)};
  return std::chrono::file_clock::from_sys(sys);
}

// Records one folder's entries into `watch`; the changed ones are appended to `changes`. Each
// entry's time is asked relative to the open folder, so an unchanged folder costs one listing, one
// stat and one stamp lookup per entry.
void mesh_watch_scan_folder(MeshFolderWatch& watch, const fs::path& folder, std::vector<fs::path>& changes) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;  // not there (yet), or not readable: the next scan tries again
  struct Closer {
    DIR* dir;
    ~Closer() { ::closedir(dir); }
  } closer{dir};
  const int dir_fd = ::dirfd(dir);
  std::string full = folder.native();
  if (!full.empty() && full.back() != '/') full += '/';
  const std::size_t prefix = full.size();
  // A listing that fails part-way ends like a finished one; the rest is seen at the next scan.
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Removed since the listing, or unreadable (a dangling link): seen at a later scan.
    if (::fstatat(dir_fd, entry->d_name, &st, 0) != 0) continue;
    const fs::file_time_type time = mesh_watch_file_time(st);
    full.resize(prefix);
    full += name;
    fs::path path(full);
    if (const auto at = watch.stamps.find(path); at != watch.stamps.end()) {
      if (at->second == time) continue;
      at->second = time;
    } else {
      watch.stamps.emplace(path, time);
    }
    changes.push_back(std::move(path));
  }
}

MeshPollItem mesh_watch_read(const fs::path& path) {
  const std::string name = utf8_lossy(path.filename().native());
  auto text = read_text_file(path, kMaxMeshFileBytes);
  if (!text) return std::unexpected(fmt::format("could not read {}: {}", name, text.error()));
  return parse_mesh_definition(name, *text);
}

}  // namespace

MeshFolderWatch watch_mesh_folders(const fs::path& data, const std::optional<fs::path>& mods) {
  MeshFolderWatch watch;
  watch.folders.push_back(data / "meshes");
  if (mods) watch.folders.push_back(*mods / "meshes");
  (void)scan_mesh_stamps(watch);
  return watch;
}

std::vector<fs::path> scan_mesh_stamps(MeshFolderWatch& watch) {
  std::vector<fs::path> changes;
  for (const fs::path& folder : watch.folders) mesh_watch_scan_folder(watch, folder, changes);
  return changes;
}

std::vector<MeshPollItem> poll_mesh_folders(MeshFolderWatch& watch) {
  const std::vector<fs::path> changes = scan_mesh_stamps(watch);
  std::vector<MeshPollItem> items;
  std::size_t cursor = 0;
  while (const auto path = next_json_path(changes, cursor)) items.push_back(mesh_watch_read(*path));
  return items;
}

std::optional<fs::path> next_json_path(std::span<const fs::path> paths, std::size_t& cursor) {
  while (cursor < paths.size()) {
    const fs::path& p = paths[cursor++];
    if (mesh_watch_is_json_extension(p)) return p;
  }
  return std::nullopt;
}

}  // namespace hv::client
