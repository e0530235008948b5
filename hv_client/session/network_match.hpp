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

// The match-service client a join may use, or none when no service can be reached. Until the
// HTTPS client exists there is none, and joins go ahead without one.
std::unique_ptr<MatchService> join_match_service();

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
