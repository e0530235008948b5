#include "devservice/match_routes.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "devservice/server_fleet.hpp"
#include "hv_json/writer.hpp"
#include "hv_services/lesson_records.hpp"
#include "hv_services/match_records.hpp"
#include "hv_services/standin.hpp"

namespace hv::devservice {

namespace {

namespace se = services::service_error;
using services::ServiceError;

// The content type is appended to the caller's headers, so the rate-limited answer carries both
// Retry-After and Content-Type.
ScriptedAnswer route_json_answer(int status, std::string body, std::vector<Header> headers = {}) {
  headers.push_back({"Content-Type", "application/json"});
  return ScriptedAnswer{.status = status, .headers = std::move(headers), .body = std::move(body)};
}

// Builds a one-member object such as {"error":"expired"}; the key is a parameter because the
// rate-limit answers use "message" where the others use "error".
std::string route_error_body(std::string_view key, std::string_view text) {
  json::Writer w(false);
  w.begin_object();
  w.key(key);
  w.string(text);
  w.end_object();
  return w.take();
}

ScriptedAnswer route_bad_request(std::string_view why) {
  return route_json_answer(400, route_error_body("error", why));
}

// Used by every route that answers a record: a failure goes through service_error_answer, a
// success is 200 with services::reply_json of the value, so T needs a reply_json overload.
template <class T>
ScriptedAnswer route_record_answer(const std::expected<T, ServiceError>& answer) {
  if (!answer) return service_error_answer(answer.error());
  return route_json_answer(200, services::reply_json(*answer));
}

// For operations whose success carries nothing: 204 with no body and no Content-Type.
ScriptedAnswer route_nothing_answer(const std::expected<void, ServiceError>& answer) {
  if (!answer) return service_error_answer(answer.error());
  return ScriptedAnswer{.status = 204};
}

// Either letter case is accepted; -1 marks a non-hex character, which decode_path_segment treats
// as a malformed escape.
int route_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path's segments after its "v1" segment, decoded; none when there is no "v1" segment or an
// escape is malformed.
std::optional<std::vector<std::string>> route_segments_after_v1(std::string_view path) {
  // The loop runs while at <= size, so an empty trailing segment is kept: "/v1/options" gives "",
  // "v1", "options", and "/v1/queue/" gives "", "v1", "queue", "", which reaches the queue-status
  // route with an empty id.
  std::vector<std::string_view> raw;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t slash = path.find('/', at);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    raw.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  // Only the first "v1" counts, so any prefix before it is accepted and a later "v1" is an
  // ordinary segment.
  std::size_t v1 = 0;
  while (v1 < raw.size() && raw[v1] != "v1") ++v1;
  if (v1 == raw.size()) return std::nullopt;
  std::vector<std::string> out;
  // Decoding comes after splitting, so "%2F" inside an id stays one segment holding a slash rather
  // than splitting it.
  for (std::size_t k = v1 + 1; k < raw.size(); ++k) {
    auto decoded = decode_path_segment(raw[k]);
    if (!decoded) return std::nullopt;
    out.push_back(std::move(*decoded));
  }
  return out;
}

std::optional<std::string_view> route_header(const RecordedRequest& request, std::string_view name) {
  return request.header(name);
}

// With a fleet, a matched ticket is sent to the fleet's quick-play server instead of the sample
// address: allocating while that server starts, matched with its address and seat once it is ready.
using RouteTicketAnswer = std::expected<services::Ticket, ServiceError>;
RouteTicketAnswer route_matched_on_fleet(RouteTicketAnswer ticket, ServerFleet* fleet) {
  // Only a successful ticket in Matched state is changed; failures and tickets still queued pass
  // through as they are.
  if (!fleet || !ticket || ticket->state != services::TicketState::Matched) return ticket;
  const auto server = fleet->quick_play_server();
  if (!server) return std::unexpected(server.error());
  if (server->state == services::AllocationState::Ready && server->address) {
    ticket->address = server->address;
    ticket->token = server->token;
  } else if (server->state == services::AllocationState::Starting) {
    ticket->state = services::TicketState::Allocating;
    ticket->address.reset();
    ticket->token.reset();
    ticket->eta_s = server->eta_s;
  } else {
    return std::unexpected(ServiceError{se::Unavailable{}});
  }
  return ticket;
}

// With a fleet, an accepted take of a lesson posted on one of its servers sends the Instructor to
// that server instead of the sample address; a server that went meanwhile ends the take.
using RouteTakeAnswer = std::expected<services::TakeAnswer, ServiceError>;
RouteTakeAnswer route_take_on_fleet(RouteTakeAnswer answer, const services::StandInState& state,
                                    std::string_view lesson_id, ServerFleet* fleet) {
  if (!fleet || !answer) return answer;
  auto* accepted = std::get_if<services::take_answer::Accepted>(&answer->status);
  if (!accepted) return answer;
  const std::optional<std::string> allocation = state.lesson_allocation(lesson_id);
  if (!allocation || !fleet->knows(*allocation)) return answer;
  const std::optional<std::string> address = fleet->address_of(*allocation);
  // The fleet still knows the allocation but has no address for it, so the take ends as expired
  // (404).
  if (!address) return std::unexpected(ServiceError{se::Expired{}});
  accepted->address = *address;
  return answer;
}

}  // namespace

// Resolves %XX escapes only, leaving '+' as it is; "a%2F" gives "a/", while "a%2" fails because k
// + 2 reaches the end.
std::optional<std::string> decode_path_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (std::size_t k = 0; k < segment.size(); ++k) {
    if (segment[k] != '%') {
      out += segment[k];
      continue;
    }
    if (k + 2 >= segment.size()) return std::nullopt;
    const int hi = route_hex_value(segment[k + 1]);
    const int lo = route_hex_value(segment[k + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    k += 2;
  }
  return out;
}

// The final static_assert makes a ServiceError kind without its own branch fail to compile instead
// of being answered as a lesson error.
ScriptedAnswer service_error_answer(const ServiceError& error) {
  return std::visit(
      [](const auto& e) -> ScriptedAnswer {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, se::InvalidSettings>) {
          json::Writer w(false);
          w.begin_object();
          w.key("error");
          w.string("invalid_settings");
          w.key("fields");
          w.begin_object();
          for (const auto& [field, message] : e.fields) {
            w.key(field);
            w.string(message);
          }
          w.end_object();
          w.end_object();
          return route_json_answer(400, w.take());
        } else if constexpr (std::is_same_v<T, se::NoRoom>) {
          return route_json_answer(409, route_error_body("error", "no_room"));
        } else if constexpr (std::is_same_v<T, se::OutOfDate>) {
          // OutOfDate and ServerBuildMismatch share 426 and are told apart only by the error code
          // in the body.
          return route_json_answer(426, route_error_body("error", "out_of_date"));
        } else if constexpr (std::is_same_v<T, se::ServerBuildMismatch>) {
          return route_json_answer(426, route_error_body("error", "server_build_mismatch"));
        } else if constexpr (std::is_same_v<T, se::RateLimited>) {
          // Retry-After is in seconds, so a limit of 5 minutes sends "300"; the daily limit below
          // sends the same status without the header.
          return route_json_answer(429, route_error_body("message", "too many new servers"),
                             {{"Retry-After", fmt::format("{}", e.minutes * 60)}});
        } else if constexpr (std::is_same_v<T, se::DailyLimit>) {
          return route_json_answer(429, route_error_body("message", "server daily limit reached"));
        } else if constexpr (std::is_same_v<T, se::Expired>) {
          return route_json_answer(404, route_error_body("error", "expired"));
        } else if constexpr (std::is_same_v<T, se::Unavailable>) {
          return route_json_answer(503, route_error_body("error", "unavailable"));
        } else if constexpr (std::is_same_v<T, se::Refused>) {
          // Refused and Lesson carry their own error code, written as the body's "error" value.
          return route_json_answer(403, route_error_body("error", e.code));
        } else {
          static_assert(std::is_same_v<T, se::Lesson>);
          return route_json_answer(409, route_error_body("error", e.code));
        }
      },
      error.kind);
}

std::optional<ScriptedAnswer> answer_match_request(services::StandInState& state, const RecordedRequest& request,
                                                   std::string_view path, ServerFleet* fleet) {
  const auto segments = route_segments_after_v1(path);
  // A path without a "v1" segment, or with a bad escape, is not a match route at all, so another
  // responder may answer it.
  if (!segments) return std::nullopt;
  const std::vector<std::string>& s = *segments;
  const std::string& method = request.method;
  const ScriptedAnswer wrong_method{.status = 405, .headers = {}, .body = {}};
  // A shape matches only with exactly as many segments; an empty name is a wildcard for an id and
  // also matches an empty segment.
  const auto is = [&](std::initializer_list<std::string_view> names) {
    if (s.size() != names.size()) return false;
    std::size_t k = 0;
    for (const std::string_view n : names) {
      if (!n.empty() && s[k] != n) return false;
      ++k;
    }
    return true;
  };
  // A lesson operation names its lesson by the token in its header.
  const std::optional<std::string_view> lesson_token = route_header(request, "X-HV-Lesson-Token");
  const auto lesson_call = [&](auto call) -> ScriptedAnswer {
    if (!lesson_token) return route_json_answer(401, route_error_body("error", "lesson_token_missing"));
    return call(*lesson_token);
  };

  if (is({"options"})) {
    if (method != "GET") return wrong_method;
    return route_record_answer(state.fetch_options());
  }
  if (is({"allocate"})) {
    if (method != "POST") return wrong_method;
    const auto body = services::read_allocate_request(request.body);
    if (!body) return route_bad_request("bad_body");
    if (fleet) return route_record_answer(fleet->allocate(body->region, body->settings));
    return route_record_answer(state.allocate_server(body->region, body->settings));
  }
  if (is({"allocations", ""})) {
    // The seat header is optional and passed on as it is, present or not.
    const std::optional<std::string_view> seat = route_header(request, "X-HV-Seat");
    if (fleet && fleet->knows(s[1])) {
      if (method == "GET") return route_record_answer(fleet->status(s[1], seat));
      if (method == "DELETE") return route_nothing_answer(fleet->release(s[1], seat));
      return wrong_method;
    }
    if (method == "GET") return route_record_answer(state.allocation_status(s[1], seat));
    if (method == "DELETE") return route_nothing_answer(state.release_allocation(s[1], seat));
    return wrong_method;
  }
  if (is({"join", ""})) {
    if (method != "GET") return wrong_method;
    if (fleet && fleet->knows(s[1])) {
      const std::optional<std::string> address = fleet->address_of(s[1]);
      // A fleet server that no longer has an address makes its join code expired (404).
      if (!address) return route_record_answer(std::expected<services::JoinLookup, services::ServiceError>(
                        std::unexpected(services::ServiceError{services::service_error::Expired{}})));
      // A live fleet server is looked up by its allocation id, since ids read as join codes, and
      // reported with the sample build.
      return route_record_answer(std::expected<services::JoinLookup, services::ServiceError>(
          services::JoinLookup{*address, std::string(services::kSampleBuild)}));
    }
    return route_record_answer(state.lookup_join_code(s[1]));
  }
  if (is({"queue"})) {
    if (method != "POST") return wrong_method;
    const auto body = services::read_queue_request(request.body);
    if (!body) return route_bad_request("bad_body");
    return route_record_answer(route_matched_on_fleet(state.join_queue(*body), fleet));
  }
  if (is({"queue", ""})) {
    if (method == "GET") return route_record_answer(route_matched_on_fleet(state.queue_status(s[1]), fleet));
    // Leaving the queue is not routed through the fleet; only joining and polling are.
    if (method == "DELETE") return route_nothing_answer(state.leave_queue(s[1]));
    return wrong_method;
  }
  if (is({"connect"})) {
    if (method != "POST") return wrong_method;
    const auto body = services::read_connect_request(request.body);
    if (!body) return route_bad_request("bad_body");
    const auto token = state.request_connect_grant(body->address);
    if (!token) return service_error_answer(token.error());
    // The connect token is wrapped in a Grant record so it is written as the service's grant JSON.
    return route_json_answer(200, services::reply_json(services::Grant{*token}));
  }
  if (is({"lessons"})) {
    if (method == "GET") {
      auto lessons = state.list_lessons();
      if (!lessons) return service_error_answer(lessons.error());
      return route_json_answer(200, services::reply_json(services::LessonList{std::move(*lessons)}));
    }
    if (method == "POST") {
      const auto body = services::read_post_lesson_request(request.body);
      if (!body) return route_bad_request("bad_body");
      return route_record_answer(state.post_lesson(body->allocation_id, body->seat_token, body->callsign));
    }
    return wrong_method;
  }
  if (is({"lessons", "", "take"})) {
    if (method == "POST") {
      const auto body = services::read_take_request(request.body);
      if (!body) return route_bad_request("bad_body");
      // Taking a lesson goes to the state alone; only polling the take below is rewritten for
      // fleet servers.
      return route_record_answer(state.take_lesson(s[1], body->callsign));
    }
    if (method == "GET") {
      const std::optional<std::string_view> take = route_header(request, "X-HV-Take");
      // Polling needs the take token from the POST's answer, sent back in X-HV-Take.
      if (!take) return route_json_answer(401, route_error_body("error", "take_token_missing"));
      return route_record_answer(route_take_on_fleet(state.poll_take(s[1], *take), state, s[1], fleet));
    }
    return wrong_method;
  }
  if (is({"lessons", "", "refresh"})) {
    if (method != "POST") return wrong_method;
    return lesson_call([&](std::string_view token) { return route_nothing_answer(state.refresh_lesson(s[1], token)); });
  }
  if (is({"lessons", ""})) {
    if (method != "DELETE") return wrong_method;
    return lesson_call([&](std::string_view token) { return route_nothing_answer(state.delete_lesson(s[1], token)); });
  }
  if (is({"lessons", "", "pupil"})) {
    if (method != "GET") return wrong_method;
    return lesson_call([&](std::string_view token) { return route_record_answer(state.pupil_view(s[1], token)); });
  }
  if (is({"lessons", "", "accept"}) || is({"lessons", "", "decline"})) {
    if (method != "POST") return wrong_method;
    // Accept and decline share one route body; the third segment decides which answer is given.
    const bool accept = s[2] == "accept";
    return lesson_call([&](std::string_view token) {
      const auto body = services::read_answer_request(request.body);
      if (!body) return route_bad_request("bad_body");
      return route_nothing_answer(state.answer_pupil(s[1], token, accept, body->pupil));
    });
  }
  // A "v1" path matching no shape also yields none, so the next responder or the script's fallback
  // answers it.
  return std::nullopt;
}

Responder match_service_responder(std::shared_ptr<services::StandInState> state,
                                  std::shared_ptr<ServerFleet> fleet) {
  // The closure holds both shared pointers, keeping state and fleet alive as long as the
  // responder; a null fleet turns every fleet branch off.
  return [state = std::move(state), fleet = std::move(fleet)](const RecordedRequest& request, std::string_view path) {
    return answer_match_request(*state, request, path, fleet.get());
  };
}

}  // namespace hv::devservice
