#include "hv_client/services/job_handle.hpp"

#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "hv_json/fatal.hpp"

namespace hv::client {

namespace {

// The flags handed out so far, held weakly: a flag goes when its handle and its worker have both
// gone. The list is never destroyed, so a worker still running while the program exits never
// meets a destroyed mutex.
struct CancelFlags {
  std::mutex lock;
  std::vector<std::weak_ptr<std::atomic<bool>>> flags;
};

CancelFlags& cancel_flags() {
  static CancelFlags* const all = new CancelFlags;
  return *all;
}

}  // namespace

CancelFlag new_cancel_flag() {
  CancelFlag flag = std::make_shared<std::atomic<bool>>(false);
  CancelFlags& all = cancel_flags();
  const std::lock_guard<std::mutex> held(all.lock);
  // Forget the flags nobody holds any more before the list would grow, so a long session that
  // starts many jobs keeps only the live ones.
  if (all.flags.size() == all.flags.capacity()) {
    std::erase_if(all.flags, [](const std::weak_ptr<std::atomic<bool>>& f) { return f.expired(); });
  }
  all.flags.push_back(flag);
  return flag;
}

void raise_every_cancel_flag() {
  CancelFlags& all = cancel_flags();
  const std::lock_guard<std::mutex> held(all.lock);
  for (const auto& weak : all.flags) {
    if (const CancelFlag flag = weak.lock()) flag->store(true);
  }
}

void start_detached_worker(std::function<void()> body) {
  if (!try_start_detached_worker(std::move(body))) fatal("failed to spawn thread");
}

bool try_start_detached_worker(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace hv::client
