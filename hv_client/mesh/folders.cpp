/*
 * Works out the client's folders: the candidate data folders and the chosen one (with a relative
 * fallback), the run's single mods folder record and the save folder built from it, a named
 * skybox's folder, and the lists of definition files. The mods record is one function-local
 * WriteOnceFolder. Its record takes a mutex and publishes with a release store, and its get reads
 * with an acquire load and takes no lock. Every other function asks the file system again on each
 * call and keeps nothing.
 */
#include "hv_client/mesh/folders.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "hv_json/ids.hpp"
#include "hv_json/utf8.hpp"

namespace hv::client {

namespace fs = std::filesystem;

std::vector<fs::path> data_folder_candidates(const std::optional<fs::path>& program_dir) {
#ifdef HV_BUILD_DATA_DIR
  return hv::data_folder_candidates(program_dir, fs::path(HV_BUILD_DATA_DIR));
#else
  return hv::data_folder_candidates(program_dir, std::nullopt);
#endif
}

fs::path find_data_folder() {
  const std::vector<fs::path> candidates = data_folder_candidates(hv::program_folder());
  if (auto found = find_data_folder_candidate(candidates)) return *found;
  return fs::path("data");
}

std::optional<fs::path> WriteOnceFolder::record(fs::path folder) {
  // The lock makes the check and the set one step, so of two callers racing here exactly one keeps
  // its folder. set_ is only written under this lock, so the relaxed load still sees every earlier
  // store.
  const std::lock_guard lock(write_);
  if (set_.load(std::memory_order_relaxed)) return folder;
  folder_ = std::move(folder);
  // The release store publishes folder_ to get's acquire load. Storing set_ before folder_ would
  // let a reader copy a half-written path.
  set_.store(true, std::memory_order_release);
  return std::nullopt;
}

std::optional<fs::path> WriteOnceFolder::get() const {
  // Once set, the folder is never written again, so reading it needs no lock.
  if (!set_.load(std::memory_order_acquire)) return std::nullopt;
  return folder_;
}

WriteOnceFolder& mods_folder_record() {
  // A function-local static: it is built on first use, and the language makes that first
  // initialisation thread-safe.
  static WriteOnceFolder record;
  return record;
}

std::optional<fs::path> record_mods_folder(fs::path folder) { return mods_folder_record().record(std::move(folder)); }

std::optional<fs::path> mods_folder_override() { return mods_folder_record().get(); }

fs::path client_mods_folder(const std::optional<fs::path>& recorded, const std::optional<fs::path>& config_folder) {
  if (recorded) return *recorded;
  if (config_folder) return *config_folder / "mods";
  return fs::path("mods");
}

fs::path client_mods_folder(const std::optional<fs::path>& config_folder) {
  return client_mods_folder(mods_folder_override(), config_folder);
}

std::optional<fs::path> skybox_folder(const fs::path& data, const std::optional<fs::path>& mods,
                                      std::string_view name) {
  if (!json::is_plain_name(name)) return std::nullopt;
  const fs::path leaf(name);
  std::error_code ec;
  if (mods) {
    fs::path in_mods = *mods / "skybox" / leaf;
    // An error from is_directory counts as "not a directory", so the search falls through to the
    // data folder.
    if (fs::is_directory(in_mods, ec)) return in_mods;
  }
  fs::path in_data = data / "skybox" / leaf;
  if (fs::is_directory(in_data, ec)) return in_data;
  return std::nullopt;
}

std::vector<std::string> list_json_stems(const fs::path& base, std::string_view sub) {
  std::vector<std::string> stems;
  std::error_code ec;
  fs::directory_iterator it(base / fs::path(sub), ec);
  if (ec) return stems;
  // An error partway through the walk ends the listing; the stems gathered so far are still sorted
  // and returned.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.extension().native() != ".json") continue;
    std::string stem = path.stem().native();
    if (!hv::is_valid_utf8(stem)) continue;
    stems.push_back(std::move(stem));
  }
  std::sort(stems.begin(), stems.end());
  return stems;
}

std::vector<std::string> list_data_and_mod_files(const fs::path& data, const fs::path& mods, std::string_view sub) {
  std::vector<std::string> all = list_json_stems(data, sub);
  std::vector<std::string> more = list_json_stems(mods, sub);
  all.insert(all.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  std::sort(all.begin(), all.end());
  // Sorting first puts equal stems side by side for unique: data {a, b} and mods {b, c} give {a,
  // b, c}.
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

}  // namespace hv::client
