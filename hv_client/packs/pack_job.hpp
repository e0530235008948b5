// The pack job: makes every file of the manifest present in the data folder, downloading what is
// missing through the pack service, keeping verified copies in the per-user cache, and publishing
// its progress for the download panel. One detached worker per job; the first failure ends it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/packs/pack_files.hpp"
#include "hv_client/packs/pack_progress.hpp"

namespace hv::client {

using PackLog = std::function<void(std::string_view line)>;

// The service address as the job uses it: it must begin with "https://"; trailing '/' go.
std::optional<std::string> pack_service_base(std::string_view setting);
// The entries whose installed file is missing, unexaminable or of another length (or that have no
// place at all), in manifest order. Contents are not hashed here.
std::vector<PackEntry> select_pack_entries(const PackManifest& manifest, const std::filesystem::path& data);

struct PackJobInputs {
  std::vector<PackEntry> entries;  // the selected ones
  PackManifest manifest;           // all of them, for the seeding at the end
  std::filesystem::path data;
  std::optional<std::filesystem::path> cache;
  std::shared_ptr<PackSource> source;
  PackLog log;  // none: the client log
};
// Sets the job up and starts its worker; the handle.
PackJobHandle launch_pack_job(PackJobInputs inputs);
// The worker's body, run on the calling thread (the launched worker runs exactly this).
void run_pack_job(const PackJobInputs& inputs, PackShared& shared, const std::atomic<bool>& cancel);
// One pass of cache seeding over every entry; how many entries are cached.
std::size_t seed_pack_cache(const PackManifest& manifest, const std::filesystem::path& data,
                            const std::filesystem::path& cache);

}  // namespace hv::client
