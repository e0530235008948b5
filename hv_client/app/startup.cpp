#include "hv_client/app/startup.hpp"

#include "hv_client/mesh/folders.hpp"
#include "hv_client/platform/config_dir.hpp"

namespace hv::client {

StartupPlaces find_startup_places() { return StartupPlaces{config_dir(), find_data_folder()}; }

std::expected<App, StartupExit> start_client(std::vector<std::string> args, const StartupPlaces& places) {
  App app;
  app.args = std::move(args);
  app.config_folder = places.config_folder;
  app.data_folder = places.data_folder;
  return app;
}

}  // namespace hv::client
