// The catalog: the raw texts of every ship, weapon and loadout-part document, gathered from the
// data folder and overlaid by the mods folder before anything is parsed. The tables built from it
// are in tables.hpp.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::sim {

struct DefinitionTables;

// One document: "ships/fighter" for ships/fighter.json, and the file's whole text.
struct CatalogEntry {
  std::string name;
  std::string text;

  bool operator==(const CatalogEntry&) const = default;
};

// Each list ascending by name, then by text, compared byte by byte.
struct Catalog {
  std::vector<CatalogEntry> ships;
  std::vector<CatalogEntry> weapons;
  std::vector<CatalogEntry> parts;

  bool operator==(const Catalog&) const = default;
};

// The ".json" files of `folder`/`subfolder`, sorted. A subfolder that cannot be opened gives an
// empty list unless `required` ("{path}: {system text}" then). A file that cannot be read as UTF-8
// text fails with "{path}: {system text}"; subfolders are not entered.
std::expected<std::vector<CatalogEntry>, std::string> read_definition_folder(const std::filesystem::path& folder,
                                                                             std::string_view subfolder,
                                                                             bool required);

// The "ships", "weapons" and "parts" subfolders of one folder, without any overlay. A folder
// without a "parts" subfolder loads with no parts.
std::expected<Catalog, std::string> load_definition_folders(const std::filesystem::path& folder, bool required);

// Refuses a folder tree that holds a file looking like program code (by extension, any letter
// case): "mods folder: {path}, looks like code; mods are data (.json) only". Links to folders are
// not followed, and a tree nested deeper than kMaxModsDepth folders is refused too, so that no
// arrangement of links or folders keeps the search going.
std::expected<void, std::string> check_mods_for_code(const std::filesystem::path& folder);
inline constexpr int kMaxModsDepth = 32;

// The data folder's catalog with the mods folder laid over it: a mods file replaces the data
// file of the same name, and a new one is added. A configured mods folder that does not exist is
// no mods folder; one that exists but cannot be looked at is passed over with one notice line
// (notice.hpp).
std::expected<Catalog, std::string> load_catalog(const std::filesystem::path& data_dir,
                                                 const std::optional<std::filesystem::path>& mods_dir);

// The tables of the data folder alone, without the mods overlay (the cockpit preview).
std::expected<DefinitionTables, std::string> cockpit_world_catalog(const std::filesystem::path& data_dir);

}  // namespace hv::sim
