#include "hv_client/services/job_handle.hpp"

#include <system_error>
#include <thread>

#include "hv_json/fatal.hpp"

namespace hv::client {

void start_detached_worker(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
}

}  // namespace hv::client
