// Where the client's game data lives: the data folder shipped beside the program, the mods folder
// in force for this run (whose files are read after, or instead of, the shipped ones), the folder
// of a named skybox, and the definition files of both trees. Everything but the mods folder record
// is asked of the file system afresh on every call.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_json/data_folder.hpp"

namespace hv::client {

using hv::find_data_folder_candidate;
using hv::kDataFolderMarker;

// The places a data folder is looked for (hv::data_folder_candidates), the last the source tree's own
// data folder fixed when the client was built (left out when the build fixed none).
std::vector<std::filesystem::path> data_folder_candidates(const std::optional<std::filesystem::path>& program_dir);

// The data folder: the first candidate of the program's own location that holds the marker, else
// the relative path `data` (which may not exist; the loaders then report their missing files).
std::filesystem::path find_data_folder();

// A folder that is set at most once and never cleared; readers never wait once it is set.
class WriteOnceFolder {
 public:
  // Keeps `folder`, or hands it back when a folder is already kept.
  std::optional<std::filesystem::path> record(std::filesystem::path folder);
  std::optional<std::filesystem::path> get() const;

 private:
  mutable std::mutex write_;
  std::atomic<bool> set_{false};
  std::filesystem::path folder_;
};

// The run's mods folder record itself, for the mesh catalog's check of the mods folder.
WriteOnceFolder& mods_folder_record();
// The run's mods folder record. Fails (handing the folder back) when one is already recorded.
std::optional<std::filesystem::path> record_mods_folder(std::filesystem::path folder);
std::optional<std::filesystem::path> mods_folder_override();

// Where the asset editor saves: the recorded mods folder, else `mods` in the client's
// configuration folder when that is known, else the relative `mods`. Need not exist yet.
std::filesystem::path client_mods_folder(const std::optional<std::filesystem::path>& recorded,
                                         const std::optional<std::filesystem::path>& config_folder);
std::filesystem::path client_mods_folder(const std::optional<std::filesystem::path>& config_folder);

// The folder of skybox `name`: the mods folder's copy when it is a directory, else the data
// folder's, else nothing. Only a plain name (no separator, not starting with ".") finds a folder,
// so a name from a map file cannot reach outside the skybox folders.
std::optional<std::filesystem::path> skybox_folder(const std::filesystem::path& data,
                                                   const std::optional<std::filesystem::path>& mods,
                                                   std::string_view name);

// The stems of the ".json" files (extension exactly "json") in `base`/`sub`, sorted by bytes; an
// unreadable folder gives none.
std::vector<std::string> list_json_stems(const std::filesystem::path& base, std::string_view sub);
// The stems of both trees, sorted, each once.
std::vector<std::string> list_data_and_mod_files(const std::filesystem::path& data, const std::filesystem::path& mods,
                                                 std::string_view sub);

}  // namespace hv::client
