// The match service's seventeen routes, answered by the development service from a stand-in state
// (hv_services/standin.hpp), the very code the client's preview answers from in process: a request
// is read (its "/v1/..." path with percent-encoded ids, its JSON body read strictly, its token
// headers), the state's operation answers it, and the answer goes back as the real service would
// send it: 200 with the record's JSON, 204 for the operations that answer nothing, and each
// failure as the status and error body that the client maps back to the same failure.
//
// The path may have any prefix before its "v1" segment ("/api/v1/options"), as a service base
// address may. Tokens are read from headers and never written anywhere else.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devservice/dev_service.hpp"
#include "hv_services/service_error.hpp"

namespace hv::services {
class StandInState;
}  // namespace hv::services

namespace hv::devservice {

class ServerFleet;

// The answer to one request, or none when its path is none of the seventeen routes (a known path
// asked with another method is 405). With a fleet, allocations start real servers (and join codes
// of its servers lead to them, and an accepted take of a lesson posted on one of them names it);
// without one the stand-in state answers them.
std::optional<ScriptedAnswer> answer_match_request(services::StandInState& state, const RecordedRequest& request,
                                                   std::string_view path, ServerFleet* fleet = nullptr);

// A responder (DevService::set_responder) that serves the routes from `state` (and `fleet`).
Responder match_service_responder(std::shared_ptr<services::StandInState> state,
                                  std::shared_ptr<ServerFleet> fleet = nullptr);

// A failure as the service sends it: the status, and the error body and headers from which the
// client reads the same `ServiceError` back.
ScriptedAnswer service_error_answer(const services::ServiceError& error);

// A path segment with its percent-escapes resolved; none when an escape is malformed.
std::optional<std::string> decode_path_segment(std::string_view segment);

}  // namespace hv::devservice
