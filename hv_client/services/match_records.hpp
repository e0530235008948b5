// The match service's reply records for offers, servers and the queue, and their readers, as the
// client names them: they live with the development service's in hv_services/match_records.hpp,
// where the reading rules are told.
#pragma once

#include "hv_client/services/match_service.hpp"
#include "hv_services/match_records.hpp"

namespace hv::client {

using services::read_allocation_reply;
using services::read_grant_reply;
using services::read_join_lookup_reply;
using services::read_options_reply;
using services::read_ticket_reply;

}  // namespace hv::client
