// The pack job's shared progress record and the menu's handle on the job (kept light: the menu
// state holds the handle).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace hv::client {

enum class PackStatus : std::uint8_t { Running, Done, Failed };

struct PackProgress {
  std::string stage;  // the class of the entry being processed; kept after the job ends
  PackStatus status = PackStatus::Running;
  std::string failure;  // with Failed: the text the player reads (a code line or "Cancelled.")
  std::chrono::steady_clock::time_point started_at{};
  std::uint64_t bytes_total = 0;
  std::uint64_t bytes_done = 0;  // downloaded bytes, plus the whole size of each cached entry
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 0;
};

// The record behind its one lock, shared by the worker and the menu.
struct PackShared {
  std::mutex lock;
  PackProgress progress;
};

// The menu's view of the running or last job. Dropping it does not stop the worker.
struct PackJobHandle {
  std::shared_ptr<PackShared> shared;
  std::shared_ptr<std::atomic<bool>> cancel;
};

// A copy of the job's record taken under its lock.
PackProgress pack_progress_snapshot(const PackJobHandle& handle);
// Adds `n` to the downloaded bytes under the lock.
void add_pack_progress(PackShared& shared, std::uint64_t n);

}  // namespace hv::client
