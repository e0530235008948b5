// One tick of the dedicated server: the single entry through which the loop drives the transport,
// the query socket and the match core.
#pragma once

#include <chrono>

namespace hv::server {

struct DedicatedServer;

// Updates the game transport by `elapsed`, answers waiting queries and sends the queued packets.
void server_tick(DedicatedServer& server, std::chrono::nanoseconds elapsed);

}  // namespace hv::server
