#include "hv_sim/defs/catalog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <system_error>

#include "hv_json/control_chars.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/utf8.hpp"
#include "hv_sim/defs/file.hpp"
#include "hv_sim/defs/notice.hpp"
#include "hv_sim/defs/tables.hpp"

namespace hv::sim {

namespace fs = std::filesystem;

namespace {

// Extensions of files that run rather than describe: a mods folder is data only, so a folder
// carrying any of these was not made for this game, or was made to harm it.
constexpr std::string_view kCodeExtensions[] = {"so",  "sh",  "py",  "js",  "rs",   "dll",  "exe",
                                                "bat", "cmd", "ps1", "lua", "wasm", "dylib"};

bool entry_less(const CatalogEntry& a, const CatalogEntry& b) {
  if (a.name != b.name) return a.name < b.name;
  return a.text < b.text;
}

bool looks_like_code(const fs::path& file) {
  const std::string ext = file.extension().native();  // ".PY", or empty
  if (ext.size() < 2) return false;
  std::string_view raw = std::string_view(ext).substr(1);
  if (!hv::is_valid_utf8(raw)) return false;
  std::string lower(raw);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::find(std::begin(kCodeExtensions), std::end(kCodeExtensions), lower) != std::end(kCodeExtensions);
}

std::expected<void, std::string> check_tree(const fs::path& folder, int depth) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", folder.string(), ec.message()));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    const fs::directory_entry& entry = *it;
    // A link is judged by its own name and never followed: a link to a folder cannot lead the
    // search round in a circle or out of the mods folder.
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) return std::unexpected(ec.message());
    if (fs::is_directory(status)) {
      if (depth >= kMaxModsDepth) {
        return std::unexpected(fmt::format("mods folder: {}, folders nest deeper than {} levels",
                                           entry.path().string(), kMaxModsDepth));
      }
      if (auto r = check_tree(entry.path(), depth + 1); !r) return r;
      continue;
    }
    if (looks_like_code(entry.path())) {
      return std::unexpected(
          fmt::format("mods folder: {}, looks like code; mods are data (.json) only", entry.path().string()));
    }
  }
  if (ec) return std::unexpected(ec.message());
  return {};
}

// Lays `mods` over `base`: an entry of the same name takes the mods text, a new name is added.
void overlay(std::vector<CatalogEntry>& base, std::vector<CatalogEntry>&& mods) {
  if (mods.empty()) return;
  // The views below point into the entries' strings, which must not move while the index lives.
  base.reserve(base.size() + mods.size());
  std::map<std::string_view, size_t> first_of;
  for (size_t k = 0; k < base.size(); ++k) first_of.emplace(base[k].name, k);
  for (CatalogEntry& entry : mods) {
    const auto found = first_of.find(entry.name);
    if (found != first_of.end()) {
      base[found->second].text = std::move(entry.text);
      continue;
    }
    base.push_back(std::move(entry));
    first_of.emplace(base.back().name, base.size() - 1);
  }
  if (base.size() > 1) std::sort(base.begin(), base.end(), entry_less);
}

}  // namespace

std::expected<std::vector<CatalogEntry>, std::string> read_definition_folder(const fs::path& folder,
                                                                             std::string_view subfolder,
                                                                             bool required) {
  const fs::path path = folder / subfolder;
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) {
    if (!required) return std::vector<CatalogEntry>{};
    return std::unexpected(fmt::format("{}: {}", path.string(), ec.message()));
  }
  std::vector<CatalogEntry> entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    const fs::path& file = it->path();
    // Exactly ".json", letter case included; a file named ".json" alone has no extension.
    if (file.extension() != ".json") continue;
    auto text = hv::read_text_file(file, kMaxDefinitionFileBytes);
    if (!text) return std::unexpected(hv::escape_control_chars(fmt::format("{}: {}", file.string(), text.error())));
    entries.push_back({fmt::format("{}/{}", subfolder, hv::utf8_lossy(file.stem().native())), std::move(*text)});
  }
  if (ec) return std::unexpected(ec.message());
  std::sort(entries.begin(), entries.end(), entry_less);
  return entries;
}

std::expected<Catalog, std::string> load_definition_folders(const fs::path& folder, bool required) {
  Catalog catalog;
  auto ships = read_definition_folder(folder, "ships", required);
  if (!ships) return std::unexpected(std::move(ships.error()));
  catalog.ships = std::move(*ships);
  auto weapons = read_definition_folder(folder, "weapons", required);
  if (!weapons) return std::unexpected(std::move(weapons.error()));
  catalog.weapons = std::move(*weapons);
  auto parts = read_definition_folder(folder, "parts", required);
  if (!parts) {
    // A game without loadout parts is a game: only a parts folder that is there and broken fails.
    std::error_code ec;
    (void)fs::status(folder / "parts", ec);
    if (!ec) return std::unexpected(std::move(parts.error()));
  } else {
    catalog.parts = std::move(*parts);
  }
  return catalog;
}

std::expected<void, std::string> check_mods_for_code(const fs::path& folder) {
  // A mod's file names are someone else's text: escaped, the message stays one line.
  auto clean = check_tree(folder, 0);
  if (!clean) return std::unexpected(hv::escape_control_chars(clean.error()));
  return clean;
}

std::expected<Catalog, std::string> load_catalog(const fs::path& data_dir, const std::optional<fs::path>& mods_dir) {
  auto catalog = load_definition_folders(data_dir, true);
  if (!catalog || !mods_dir) return catalog;

  std::error_code ec;
  (void)fs::status(*mods_dir, ec);
  if (ec) {
    // A configured mods folder that is not there is simply no mods folder. One that is there but
    // cannot be looked at is passed over too, but the player should learn why the mods are off.
    if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      definition_notice(hv::escape_control_chars(
          fmt::format("mods folder {}: {}; loading without mods", mods_dir->string(), ec.message())));
    }
    return catalog;
  }

  if (auto clean = check_mods_for_code(*mods_dir); !clean) return std::unexpected(std::move(clean.error()));
  auto mods = load_definition_folders(*mods_dir, false);
  if (!mods) return std::unexpected(std::move(mods.error()));
  overlay(catalog->ships, std::move(mods->ships));
  overlay(catalog->weapons, std::move(mods->weapons));
  overlay(catalog->parts, std::move(mods->parts));
  return catalog;
}

std::expected<DefinitionTables, std::string> cockpit_world_catalog(const fs::path& data_dir) {
  auto catalog = load_definition_folders(data_dir, true);
  if (!catalog) return std::unexpected(std::move(catalog.error()));
  return world_from_catalog(*catalog);
}

}  // namespace hv::sim
