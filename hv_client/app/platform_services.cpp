/*
 * Creates the run's platform services: always the offline implementation, with no start message.
 */
#include "hv_client/app/platform_services.hpp"

namespace hv::client {

PlatformServicesStart create_platform_services() {
  return PlatformServicesStart{std::make_unique<OfflinePlatformServices>(), std::nullopt};
}

}  // namespace hv::client
