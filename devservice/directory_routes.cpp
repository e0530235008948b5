/*
 * Serves a server directory as a responder for the development service: GET and HEAD list live
 * registrations, POST registers the calling peer once it answers a server query, and DELETE
 * removes that peer's own listing. DirectoryState keeps the listings in a map keyed by peer IP and
 * game port under its own mutex, dropping expired entries whenever it lists or registers. The
 * clock can be supplied in place of the steady clock. directory_responder wraps a shared state as
 * a Responder, and first_answer_of chains responders so the directory can sit beside others.
 */
#include "devservice/directory_routes.hpp"

#include <sys/socket.h>

#include <fmt/format.h>

#include "hv_json/writer.hpp"
#include "hv_net/query.hpp"
#include "hv_net/query_socket.hpp"
#include "hv_net/transport/address.hpp"

namespace hv::devservice {

namespace {

// Any prefix is accepted, e.g. "/api/v1/servers".
bool is_directory_path(std::string_view path) { return path == "/v1/servers" || path.ends_with("/v1/servers"); }

ScriptedAnswer directory_json_answer(int status, std::string body) {
  return ScriptedAnswer{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

// The body is a JSON object with one "error" member holding `why`.
ScriptedAnswer directory_refusal(int status, std::string_view why) {
  json::Writer w(false);
  w.begin_object();
  w.key("error");
  w.string(why);
  w.end_object();
  return directory_json_answer(status, w.take());
}

// The value of `port` in the request's query: digits alone, 1 to 65535.
std::optional<std::uint16_t> directory_query_port(std::string_view target) {
  // The first "port=" pair decides, e.g. "/v1/servers?a=1&port=8080" gives 8080; "port=0",
  // "port=70000" or "port=8x" give none, and more than 5 digits are refused before the sum, so it
  // cannot overflow.
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (!pair.starts_with("port=")) continue;
    const std::string_view digits = pair.substr(5);
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
  }
  return std::nullopt;
}

}  // namespace

DirectoryState::DirectoryState(DirectoryOptions options, DirectoryClock clock)
    : options_(options), clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point DirectoryState::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void DirectoryState::forget_expired_locked(std::chrono::steady_clock::time_point now) {
  // An entry stored at t with a 45 s ttl is gone at exactly t + 45 s.
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.expires <= now; });
}

std::vector<services::Listing> DirectoryState::listings() {
  // The time is read before the lock so a supplied clock runs outside it.
  const auto at = now();
  std::lock_guard lock(mutex_);
  forget_expired_locked(at);
  std::vector<services::Listing> out;
  out.reserve(entries_.size());
  for (const auto& [key, entry] : entries_) out.push_back(entry.listing);
  return out;
}

ScriptedAnswer DirectoryState::take_registration(const RecordedRequest& request) {
  auto registration = services::read_registration_request(request.body);
  if (!registration) return directory_refusal(400, registration.error());
  // Checked here, after parsing, so a port of 0 is refused with its own message.
  if (registration->port == 0 || registration->query_port == 0) {
    return directory_refusal(400, "the ports must be 1 to 65535");
  }
  // request.peer is the dotted IPv4 text the service recorded at accept.
  const auto peer = net::transport::Address::parse_ip(request.peer, registration->port);
  if (!peer) return directory_refusal(400, "the request came from no known address");

  // Asked outside the lock: a silent server holds up only its own registration.
  const auto answer = net::query_server_info(net::socket_address_of(peer->with_port(registration->query_port)),
                                             options_.query_timeout);
  if (!answer) {
    return directory_refusal(400, fmt::format("the server did not answer its query on port {}",
                                              registration->query_port));
  }
  services::Listing listing{peer->to_string(),
                            std::move(registration->name),
                            std::move(registration->map),
                            std::move(registration->version),
                            answer->protocol,
                            registration->query_port,
                            answer->pilots,
                            answer->max_pilots};
  // Taken after the query, so the time to live counts from when the listing is stored.
  const auto at = now();
  std::lock_guard lock(mutex_);
  forget_expired_locked(at);
  auto key = std::pair(request.peer, registration->port);
  // A re-registration of an existing peer and port replaces it even when full; only a new key is
  // refused once max_listings entries are live.
  if (!entries_.contains(key) && entries_.size() >= options_.max_listings) {
    return directory_refusal(503, "the directory is full");
  }
  entries_.insert_or_assign(std::move(key), Entry{std::move(listing), at + options_.ttl});
  // With the default ttl the body is {"ttl_s":45}; the doubled braces are fmt's escape for literal
  // braces.
  return directory_json_answer(200, fmt::format(R"({{"ttl_s":{}}})", options_.ttl.count()));
}

ScriptedAnswer DirectoryState::take_down(const RecordedRequest& request) {
  const std::optional<std::uint16_t> port = directory_query_port(request.target);
  if (!port) return directory_refusal(400, "the query must name the port: ?port=N");
  std::lock_guard lock(mutex_);
  // Only the requesting peer's own key is erased; an absent key still gets 204.
  entries_.erase(std::pair(request.peer, *port));
  return ScriptedAnswer{.status = 204};
}

std::optional<ScriptedAnswer> DirectoryState::answer(const RecordedRequest& request, std::string_view path) {
  if (!is_directory_path(path)) return std::nullopt;
  if (request.method == "GET" || request.method == "HEAD") {
    // A HEAD gets the same head as a GET; the service drops the body.
    const std::vector<services::Listing> live = listings();
    return directory_json_answer(200, services::directory_reply_json(live));
  }
  if (request.method == "POST") return take_registration(request);
  if (request.method == "DELETE") return take_down(request);
  return ScriptedAnswer{.status = 405, .headers = {{"Allow", "GET, HEAD, POST, DELETE"}}};
}

Responder directory_responder(std::shared_ptr<DirectoryState> state) {
  // The state is shared, so it lives as long as any copy of the responder.
  return [state = std::move(state)](const RecordedRequest& request, std::string_view path) {
    return state->answer(request, path);
  };
}

Responder first_answer_of(std::vector<Responder> responders) {
  return [responders = std::move(responders)](const RecordedRequest& request,
                                              std::string_view path) -> std::optional<ScriptedAnswer> {
    // Empty responders are skipped; if none answers, the service falls back to its fallback
    // answer.
    for (const Responder& r : responders) {
      if (!r) continue;
      if (std::optional<ScriptedAnswer> a = r(request, path)) return a;
    }
    return std::nullopt;
  };
}

}  // namespace hv::devservice
