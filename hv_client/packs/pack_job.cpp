/*
 * Runs the pack download as a background job. launch_pack_job totals the files and bytes into a
 * shared progress record and starts a detached worker. The worker runs run_pack_job, which fetches
 * each selected entry in order through fetch_pack_entry. PackShared's lock guards every read and
 * write of that progress: the worker updates it per entry, per file and per chunk, and
 * pack_progress_snapshot copies it for readers. The first failed entry sets Failed with a message
 * and ends the job; once all succeed, the cache is seeded from the whole manifest and the status
 * becomes Done.
 */
#include "hv_client/packs/pack_job.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <utility>

#include "hv_client/mesh/folders.hpp"
#include "hv_client/packs/pack_service.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/services/job_handle.hpp"

namespace hv::client {

namespace fs = std::filesystem;

PackProgress pack_progress_snapshot(const PackJobHandle& handle) {
  // A handle without shared state reads as default progress.
  if (!handle.shared) return {};
  std::lock_guard lock(handle.shared->lock);
  // Copied under the lock, so a reader never sees half an update.
  return handle.shared->progress;
}

void add_pack_progress(PackShared& shared, std::uint64_t n) {
  std::lock_guard lock(shared.lock);
  shared.progress.bytes_done += n;
}

std::optional<std::string> pack_service_base(std::string_view setting) {
  if (!setting.starts_with("https://")) return std::nullopt;
  while (setting.ends_with('/')) setting.remove_suffix(1);
  if (setting.size() <= std::string_view("https://").size()) return std::nullopt;
  return std::string(setting);
}

std::vector<PackEntry> select_pack_entries(const PackManifest& manifest, const fs::path& data) {
  std::vector<PackEntry> out;
  for (const PackEntry& e : manifest.files) {
    const auto at = pack_entry_path(data, e);
    struct stat st {};
    // stat follows links, so here a symlink to a regular file of the right length counts as
    // present.
    const bool present = at && ::stat(at->c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                         static_cast<std::uint64_t>(st.st_size) == e.bytes;
    if (!present) out.push_back(e);
  }
  return out;
}

std::size_t seed_pack_cache(const PackManifest& manifest, const fs::path& data, const fs::path& cache) {
  std::size_t cached = 0;
  for (const PackEntry& e : manifest.files) cached += pack_entry_is_cached(data, cache, e) ? 1 : 0;
  return cached;
}

void run_pack_job(const PackJobInputs& in, PackShared& shared, const std::atomic<bool>& cancel) {
  // Captures `shared` by reference; the worker's lambda holds a shared_ptr to it for the whole
  // run.
  const PackProgressFn progress = [&shared](std::uint64_t n) { add_pack_progress(shared, n); };
  for (const PackEntry& e : in.entries) {
    {
      std::lock_guard lock(shared.lock);
      // Set before the fetch, so the panel shows the class of the file in progress.
      shared.progress.stage = e.cls;
    }
    auto got = fetch_pack_entry(in.data, in.cache, e, *in.source, progress, &cancel);
    if (got) {
      std::lock_guard lock(shared.lock);
      ++shared.progress.files_done;
      continue;
    }
    std::string text;
    // Cancel is checked first, so a cancelled job reads "Cancelled." and is not logged, whatever
    // error the step returned.
    if (cancel.load()) {
      text = "Cancelled.";
    } else {
      text = pack_error_line(got.error());
      const std::string line =
          fmt::format("Pack download stopped: {} [{}] ({})", text, got.error().row.key, e.name);
      if (in.log) {
        in.log(line);
      } else {
        log_line(line);
      }
    }
    std::lock_guard lock(shared.lock);
    shared.progress.status = PackStatus::Failed;
    shared.progress.failure = std::move(text);
    return;
  }
  // Seeding runs before Done is published, so a job seen as Done has already filled its cache.
  if (in.cache) seed_pack_cache(in.manifest, in.data, *in.cache);
  std::lock_guard lock(shared.lock);
  shared.progress.status = PackStatus::Done;
}

PackJobHandle launch_pack_job(PackJobInputs inputs) {
  auto shared = std::make_shared<PackShared>();
  shared->progress.files_total = inputs.entries.size();
  for (const PackEntry& e : inputs.entries) shared->progress.bytes_total += e.bytes;
  shared->progress.started_at = std::chrono::steady_clock::now();
  PackJobHandle handle{shared, new_cancel_flag()};
  // The inputs move into shared ownership, so the detached worker keeps them alive however long
  // the caller lives.
  auto owned = std::make_shared<PackJobInputs>(std::move(inputs));
  start_detached_worker([owned, shared, cancel = handle.cancel] { run_pack_job(*owned, *shared, *cancel); });
  return handle;
}

}  // namespace hv::client
