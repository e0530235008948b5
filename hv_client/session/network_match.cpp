#include "hv_client/session/network_match.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "hv_client/mesh/folders.hpp"
#include "hv_client/platform/config_dir.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/profile/settings.hpp"
#include "hv_client/services/http_match_service.hpp"
#include "hv_client/services/match_service.hpp"

namespace hv::client {

namespace {

// The settings file read afresh; none without a config folder or when it cannot be read (the
// start-up already told the player about a broken file).
std::optional<ClientSettings> settings_on_disk() {
  const std::optional<std::filesystem::path> folder = config_dir();
  if (!folder) return std::nullopt;
  std::expected<ClientSettings, std::string> loaded = settings_load(*folder / "settings.json");
  if (!loaded) {
    log_line(fmt::format("join: the settings could not be read for the match service: {}", loaded.error()));
    return std::nullopt;
  }
  return std::move(*loaded);
}

}  // namespace

std::shared_ptr<MatchService> match_service_from_settings(const ClientSettings* settings,
                                                          std::optional<std::string_view> forced_client_id) {
  // Every address comes from the settings: with none set there is no service to ask.
  if (!settings) return nullptr;
  const std::optional<std::string> base = check_match_service_url(settings->match_service_url);
  if (!base) return nullptr;
  std::string_view client_id = settings->client_id.empty() ? std::string_view("dial") : settings->client_id;
  if (forced_client_id) client_id = *forced_client_id;
  return new_http_match_service(*base, client_id);
}

std::shared_ptr<MatchService> join_match_service() {
  const std::optional<ClientSettings> settings = settings_on_disk();
  return match_service_from_settings(settings ? &*settings : nullptr, std::nullopt);
}

std::shared_ptr<MatchService> join_match_service(std::string_view client_id) {
  const std::optional<ClientSettings> settings = settings_on_disk();
  return match_service_from_settings(settings ? &*settings : nullptr, client_id);
}

std::expected<NetworkMatchStart, std::string> start_network_match(std::string_view address,
                                                                  std::optional<std::string> ship, bool plain,
                                                                  const Resolver& resolver) {
  // The service only matters for secured joins, which come from its grants; a direct address
  // needs none.
  const std::shared_ptr<MatchService> service = join_match_service();
  auto link = connect_to_server(address, resolver);
  if (!link) return std::unexpected(std::move(link.error()));
  NetworkMatchStart start;
  start.data_folder = find_data_folder();
  // A new game's power split is even: 2, 2, 2.
  start.session = plain ? new_menu_session(std::move(*link))
                        : new_direct_session(std::move(*link), std::move(ship), {2, 2, 2});
  return start;
}

}  // namespace hv::client
