#include "hv_sim/maps/load.hpp"

#include <fmt/format.h>

#include "hv_json/control_chars.hpp"
#include "hv_json/ids.hpp"
#include "hv_json/text_file.hpp"
#include "hv_sim/maps/ascii.hpp"
#include "hv_sim/maps/heightfield.hpp"

namespace hv::sim {

namespace fs = std::filesystem;

namespace {

fs::path map_path(const fs::path& root, std::string_view name, std::string_view extension) {
  return root / "maps" / fmt::format("{}.{}", name, extension);
}

}  // namespace

std::optional<fs::path> find_map_file(std::string_view name, const fs::path& root) {
  if (!hv::json::is_plain_name(name)) return std::nullopt;
  for (std::string_view extension : {"json", "map"}) {
    fs::path candidate = map_path(root, name, extension);
    std::error_code ec;
    // An entry of any kind counts (a dangling link too): it shadows what lies behind it, and
    // reading it then reports why it cannot be read.
    if (fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> locate_map_file(std::string_view name, const fs::path& data_dir,
                                        const std::optional<fs::path>& mods_dir) {
  std::optional<fs::path> path;
  if (mods_dir) path = find_map_file(name, *mods_dir);
  if (!path) path = find_map_file(name, data_dir);
  return path;
}

namespace {

std::expected<MapDef, std::string> read_map(const fs::path& data_dir, const std::optional<fs::path>& mods_dir,
                                            std::string_view name) {
  // The name may come from a server; it must never steer the path outside the maps folders.
  if (!hv::json::is_plain_name(name)) return std::unexpected(fmt::format("map '{}': not a plain map name", name));

  std::optional<fs::path> path = locate_map_file(name, data_dir, mods_dir);
  if (!path) path = map_path(data_dir, name, "json");  // reading it reports the not-found text

  auto text = hv::read_text_file(*path, kMaxMapFileBytes);
  if (!text) return std::unexpected(fmt::format("map '{}': {}: {}", name, path->string(), text.error()));

  auto map = path->extension() == ".map" ? parse_ascii_map(*text) : parse_map_def(*text);
  if (!map) return std::unexpected(fmt::format("{}: {}", path->string(), map.error()));
  // A terrain map's spawns are checked against its heightfield, the file beside the map file that
  // was read (so a mods folder's map takes its own heightfield, never the data folder's).
  if (auto r = check_map_terrain(*map, *path); !r) return std::unexpected(std::move(r.error()));
  return map;
}

}  // namespace

std::expected<MapDef, std::string> load_map(const fs::path& data_dir, const std::optional<fs::path>& mods_dir,
                                            std::string_view name) {
  // The name, the path and what the readers quote of the file are someone else's text: escaped,
  // the message stays one line.
  auto map = read_map(data_dir, mods_dir, name);
  if (!map) return std::unexpected(hv::escape_control_chars(map.error()));
  return map;
}

}  // namespace hv::sim
