#include "hv_client/app/event_loop.hpp"

namespace hv::client {

// Until the window shell lands the loop has nothing to drive: the run ends at once.
std::expected<void, std::string> run_event_loop(App app) {
  (void)app;
  return {};
}

}  // namespace hv::client
