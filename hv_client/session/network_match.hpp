// Starting a match on a server over the network: the command-line join runs it on the main thread
// before the event loop; it blocks until the link is made (the link then connects on its own).
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hv_client/session/join.hpp"
#include "hv_client/session/match_session.hpp"

namespace hv::client {

class MatchService;

// The match-service client a join may use, built from the settings file as it stands on disk now
// (the run's working copy is not read): its `match_service_url` once `check_match_service_url`
// accepts it, and its `client_id` ("dial" when empty). None without an address or with a refused
// one; joins then go ahead without a service.
std::shared_ptr<MatchService> join_match_service();
// The same service under a fixed client id, whatever the settings hold (an invite's look-up).
std::shared_ptr<MatchService> join_match_service(std::string_view client_id);
// What the two build from: `settings` (null: no settings file could be read) and the client id to
// send, `forced_client_id` when given, else the settings' `client_id`, else "dial".
struct ClientSettings;
std::shared_ptr<MatchService> match_service_from_settings(const ClientSettings* settings,
                                                          std::optional<std::string_view> forced_client_id);

// What the game is built from for a network match: the data folder and a fresh session over the
// server link.
struct NetworkMatchStart {
  std::filesystem::path data_folder;
  std::unique_ptr<MatchSession> session;
};

// Joins the server at `address`. With `plain` set no ship is preset and the hello waits for the
// arming screen; otherwise the session says hello with `ship` as soon as the link is up.
std::expected<NetworkMatchStart, std::string> start_network_match(std::string_view address,
                                                                  std::optional<std::string> ship, bool plain,
                                                                  const Resolver& resolver = system_resolver());

}  // namespace hv::client
