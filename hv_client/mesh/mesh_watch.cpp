#include "hv_client/mesh/mesh_watch.hpp"

#include <system_error>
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

// Records one folder's entries into `watch`; the changed ones are appended to `changes`.
void mesh_watch_scan_folder(MeshFolderWatch& watch, const fs::path& folder, std::vector<fs::path>& changes) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;  // not there (yet), or not readable: the next scan tries again
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code time_ec;
    const fs::file_time_type time = entry.last_write_time(time_ec);
    if (time_ec) continue;  // removed since the listing, or unreadable: seen at a later scan
    const auto [at, added] = watch.stamps.try_emplace(entry.path(), time);
    if (!added) {
      if (at->second == time) continue;
      at->second = time;
    }
    changes.push_back(entry.path());
  }
  // A listing that fails part-way keeps what it recorded; the rest is seen at the next scan.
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
