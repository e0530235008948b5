#include "hv_server/program/server_tick.hpp"

#include <vector>

#include "hv_server/program/dedicated_server.hpp"
#include "hv_server/query_responder.hpp"

namespace hv::server {

void server_tick(DedicatedServer& server, std::chrono::nanoseconds elapsed) {
  server.transport.update_transport(elapsed);

  std::vector<std::uint64_t> seated;
  seated.reserve(server.core.clients.size());
  for (const auto& [id, entry] : server.core.clients) seated.push_back(id);
  answer_queries(server.query_socket, query_reply_tail(count_people(seated), server.config.max_players));

  server.transport.send_pending_packets();
}

}  // namespace hv::server
