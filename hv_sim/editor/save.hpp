// Saving what the editors made into the mods folder, and only what reads back as exactly the
// edited value: the definition is written to text, that very text is read back through the game's
// own reader (which also checks it), and the file is written only when the result equals the
// edited definition field for field (numbers exactly; a NaN never equals anything).
//
// Every file goes through `write_mods_file`: to `<mods>/<folder>/<stem>.json` by way of the hidden
// `.<stem>.json.tmp` beside it, synced and renamed over the target, so a crash or a full disk leaves
// the old file or the new one, never a torn one. Stems and folder names are plain lower-case names,
// so nothing an editor names can reach outside the mods folder.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace hv::sim {

struct MapEditor;
struct ShipEditor;

inline constexpr size_t kMaxEditorStemBytes = 48;

// The file stem of a display name: ASCII letters in lower case and digits kept, every run of other
// characters (non-ASCII letters too) one "_", none at either end, cut to 48 characters. May be
// empty, which `write_mods_file` refuses.
std::string editor_file_stem(std::string_view name);

// Writes `text` to `<mods>/<folder>/<stem>.json`, creating the folders it needs. `stem` and
// `folder` must be 1 to 48 of "a"-"z", "0"-"9" and "_". Failures:
//   "'{stem}' is not a file name: use lowercase letters, digits and underscores"
//   "'{folder}' is not a folder name: use lowercase letters, digits and underscores"
//   "{path}: {system error}" naming the folder, the temporary file or the target that failed.
// After a failure the target holds what it held before.
std::expected<std::filesystem::path, std::string> write_mods_file(const std::filesystem::path& mods,
                                                                  std::string_view folder, std::string_view stem,
                                                                  std::string_view text);

// Saves the edited map as `maps/<stem of its name>.json`; on success the saved copy becomes the
// edited map (the undo list stays). Failures: the reader's message, "the map does not read back the
// same; not saved", or those of `write_mods_file`.
std::expected<std::filesystem::path, std::string> save_map_def(MapEditor& editor, const std::filesystem::path& mods);

// Saves the edited ship as `ships/<id>.json` (the screen makes the id a stem first); on success the
// saved copy becomes the edited ship. Failures: "could not parse ship JSON: ...", "ship '...':
// field '...' ...", "the ship does not read back the same; not saved", or those of
// `write_mods_file`.
std::expected<std::filesystem::path, std::string> save_ship_def(ShipEditor& editor, const std::filesystem::path& mods);

}  // namespace hv::sim
