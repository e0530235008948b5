#include "hv_client/session/network_match.hpp"

#include "hv_client/mesh/folders.hpp"
#include "hv_client/services/match_service.hpp"

namespace hv::client {

std::unique_ptr<MatchService> join_match_service() { return nullptr; }

std::expected<NetworkMatchStart, std::string> start_network_match(std::string_view address,
                                                                  std::optional<std::string> ship, bool plain,
                                                                  const Resolver& resolver) {
  // The service only matters for secured joins, which come from its grants; a direct address
  // needs none.
  const std::unique_ptr<MatchService> service = join_match_service();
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
