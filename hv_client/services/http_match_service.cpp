/*
 * Implements the match service's HTTP client on top of HttpAgent. Each operation builds a path,
 * percent-encoding ids with path_segment, and sends it through service_request_text, which adds
 * the build, protocol and client headers. A 2xx answer is either read whole into a record or
 * abandoned unread; any other status becomes a ServiceError variant through
 * service_error_of_answer, which reads a small JSON error body only for the statuses listed in
 * status_reads_body. Two agents are kept, one for allocation and one for everything else.
 * check_match_service_url decides which addresses may be used, and job spawning relies on the
 * service being owned by a shared_ptr.
 */
#include "hv_client/services/http_match_service.hpp"

#include <cstdlib>
#include <iterator>
#include <type_traits>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "hv_client/platform/log.hpp"
#include "hv_json/reader.hpp"
#include "hv_json/writer.hpp"
#include "hv_services/lesson_records.hpp"
#include "hv_services/match_records.hpp"
#include "hv_client/services/match_jobs.hpp"
#include "hv_net/client_messages.hpp"

namespace hv::client {

namespace {

namespace se = service_error;

// One agent configuration per time-out; the other settings are the same for both agents a service
// owns, and pool_size keeps its default.
HttpAgentOptions service_agent_options(std::chrono::milliseconds timeout, const HttpMatchServiceOptions& options) {
  HttpAgentOptions a;
  a.timeout = timeout;
  // With no redirects, a 3xx answer arrives as a plain status, and service_error_of_answer maps it
  // to Unavailable through its default case.
  a.max_redirects = 0;
  a.body_cap = kServiceBodyMax;
  // The environment is read once here, so an agent keeps the plain-http rule it was built with
  // even if the variable changes later.
  a.plain_http = dev_http_match_service_allowed() ? PlainHttp::Any : PlainHttp::Loopback;
  a.ca_file = options.ca_file;
  return a;
}

// Reads a JSON string at the parser's place into `out`; false for any other value.
bool read_error_body_string(json::Parser& p, std::string& out) {
  // Only a string is accepted here; a number, object, array or null at this place makes the
  // caller's read fail.
  if (p.peek_ws() != '"') return false;
  std::string scratch;
  std::string_view s;
  // `s` may view `scratch`, so it is copied into `out` before `scratch` goes out of scope.
  if (!p.parse_string(scratch, s)) return false;
  out.assign(s);
  return true;
}

// Reads an object, handing each member's key to `member` with the parser at its value; false when
// the object or one of its members does not read.
template <class Member>
bool read_error_body_object(json::Parser& p, Member member) {
  if (p.peek_ws() != '{' || !p.enter()) return false;
  bool first = true;
  std::string scratch;
  std::string_view key;
  bool ok = true;
  for (;;) {
    // A negative result is a malformed object, zero is its end, and a positive result puts the
    // next key in `key`.
    const int r = p.next_key(first, scratch, key);
    if (r < 0) ok = false;
    if (r <= 0) break;
    // The key may view `scratch`, which reading the value reuses.
    const std::string name(key);
    if (!p.parse_colon() || !member(name)) {
      ok = false;
      break;
    }
  }
  // leave runs on every path so that each enter is paired with it; a failure is still reported
  // through `ok`.
  p.leave();
  return ok && p.end_object();
}

// An object whose every value is a string; a name given twice makes it unreadable.
bool read_error_body_fields(json::Parser& p, std::map<std::string, std::string>& out) {
  // A repeated name or a non-string value fails the whole object, e.g.
  // {"fields":{"a":"x","a":"y"}}, and that makes read_error_body return nothing for the answer.
  return read_error_body_object(p, [&](const std::string& name) {
    std::string message;
    if (out.contains(name) || !read_error_body_string(p, message)) return false;
    out.emplace(name, std::move(message));
    return true;
  });
}

// Accepts only bytes 0x21 to 0x7E and tab, so a space inside a value fails: "3 0" is rejected,
// while "30" passes.
bool is_visible_ascii_or_tab(std::string_view s) {
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x21 || b > 0x7E)) return false;
  }
  return true;
}

// Shared by every service on every thread; only the most recent refused address is remembered, so
// the same address is logged once in a row, but alternating between two addresses logs each of
// them every time.
std::mutex refused_address_mutex;
std::optional<std::string> last_refused_address;

bool is_local_http_host(std::string_view after_scheme) {
  const std::size_t end = after_scheme.find_first_of("/?\\#");
  std::string_view authority = after_scheme.substr(0, end);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  const std::string_view host = authority.substr(0, authority.find(':'));
  if (host.size() != 9) return false;
  if (host == "127.0.0.1") return true;
  constexpr std::string_view kLocal = "localhost";
  for (std::size_t k = 0; k < host.size(); ++k) {
    char c = host[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kLocal[k]) return false;
  }
  return true;
}

}  // namespace

// Only the exact text "1" counts; "true" or "01" leave it off. The variable is read again on each
// call.
bool dev_http_match_service_allowed() {
  const char* v = std::getenv(std::string(kDevHttpMatchServiceVar).c_str());
  return v != nullptr && std::string_view(v) == "1";
}

// allocate_server goes through allocate_agent_ with options.allocate_timeout, and every other
// operation uses agent_ with options.timeout; each agent keeps its own pool of handles.
HttpMatchService::HttpMatchService(std::string base_url, std::string client_id, const HttpMatchServiceOptions& options)
    : base_url_(std::move(base_url)),
      client_id_(std::move(client_id)),
      agent_(std::make_unique<HttpAgent>(service_agent_options(options.timeout, options))),
      allocate_agent_(std::make_unique<HttpAgent>(service_agent_options(options.allocate_timeout, options))) {}

std::shared_ptr<HttpMatchService> new_http_match_service(std::string_view base_url, std::string_view client_id,
                                                         const HttpMatchServiceOptions& options) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return std::make_shared<HttpMatchService>(std::string(base_url), std::string(client_id), options);
}

// The JSON value is serialised into text here and passed on; with no value, no body and no
// Content-Type header are sent.
std::expected<HttpResponse, ServiceError> service_request(const HttpMatchService& service, const HttpAgent& agent,
                                                          std::string_view method, std::string_view path,
                                                          const std::optional<json::Value>& body,
                                                          std::span<const HttpHeader> headers) {
  std::optional<std::string> text;
  if (body) {
    json::Writer w(false);
    body->write(w);
    text = w.take();
  }
  return service_request_text(service, agent, method, path, std::move(text), headers);
}

std::expected<HttpResponse, ServiceError> service_request_text(const HttpMatchService& service,
                                                               const HttpAgent& agent, std::string_view method,
                                                               std::string_view path,
                                                               std::optional<std::string> body_json,
                                                               std::span<const HttpHeader> headers) {
  // An empty base address fails without sending, with the same default ServiceError used for an
  // unreadable 2xx body.
  if (service.base_url().empty()) return std::unexpected(ServiceError{});
  HttpRequest request;
  request.method = std::string(method);
  request.url = fmt::format("{}{}", service.base_url(), path);
  // Room for the three fixed headers plus Content-Type. The fixed headers come first, then the
  // caller's headers, and Content-Type comes last.
  request.headers.reserve(headers.size() + 4);
  request.headers.push_back({"X-HV-Build", std::string(net::kBuildText)});
  request.headers.push_back({"X-HV-Protocol", fmt::format("{}", net::kProtocolVersion)});
  request.headers.push_back({"X-HV-Client", service.client_id()});
  request.headers.insert(request.headers.end(), headers.begin(), headers.end());
  if (body_json) {
    request.body = std::move(body_json);
    request.headers.push_back({"Content-Type", "application/json"});
  }
  // A request that cannot be built (a bad address or header) is refused by the agent before
  // anything is sent, as any transport failure: the service is unavailable.
  auto answer = agent.send(request);
  // The HttpError kind is dropped: connect, TLS, time-out, cancellation and an invalid request all
  // become the same default ServiceError.
  if (!answer) return std::unexpected(ServiceError{});
  const long status = answer->status();
  // A 2xx answer is returned with its body unread; the operation either reads it or abandons it.
  if (status >= 200 && status <= 299) return std::move(*answer);
  // Statuses such as 404, 500 or 3xx are mapped without reading their body; dropping the answer
  // here discards any body under the agent's time-out.
  if (!status_reads_body(status)) {
    return std::expected<HttpResponse, ServiceError>(std::unexpect,
                                                     service_error_of_answer(status, std::nullopt, std::nullopt));
  }
  // Retry-After is copied before the body is read. If reading fails, the error is still mapped
  // without a body: a 400 then gives InvalidSettings{}, and a 429 is timed from this header alone.
  std::optional<std::string> retry_after;
  if (const auto v = answer->header("Retry-After")) retry_after = std::string(*v);
  const auto text = answer->read_all();
  std::optional<std::string_view> body_text;
  if (text) body_text = *text;
  // Made in place: moving a fresh variant through std::unexpected trips g++ 12's uninitialised-use
  // warning.
  return std::expected<HttpResponse, ServiceError>(std::unexpect,
                                                   service_error_of_answer(status, retry_after, body_text));
}

std::expected<std::string, ServiceError> read_reply_body(HttpResponse& reply) {
  auto text = reply.read_all();
  // An empty body counts as a failure, as does one over kServiceBodyMax, which is also the cap the
  // service agents enforce as the body arrives.
  if (!text || text->empty() || text->size() > kServiceBodyMax) return std::unexpected(ServiceError{});
  return std::move(*text);
}

// Only the keys this status uses are read, and every other member is skipped. A used key given
// twice, a used key that is not a string, or text after the object makes the whole record
// unreadable. For a 429, {"error":5,"message":"daily limit"} still reads, because "error" is
// skipped there. Missing keys leave their fields empty.
std::optional<ErrorBody> read_error_body(std::string_view text, long status) {
  const bool want_fields = status == 400;
  const bool want_error = status == 400 || status == 401 || status == 403 || status == 409 || status == 426;
  const bool want_message = status == 429;
  if (text.size() > kServiceBodyMax) return std::nullopt;
  json::Parser p(text);
  ErrorBody out;
  bool seen_fields = false, seen_error = false, seen_message = false;
  const bool read = read_error_body_object(p, [&](const std::string& name) {
    if (want_fields && name == "fields") {
      return !std::exchange(seen_fields, true) && read_error_body_fields(p, out.fields);
    }
    if (want_error && name == "error") {
      return !std::exchange(seen_error, true) && read_error_body_string(p, out.error);
    }
    if (want_message && name == "message") {
      return !std::exchange(seen_message, true) && read_error_body_string(p, out.message);
    }
    return p.skip_value();
  });
  if (!read || !p.end_document()) return std::nullopt;
  return out;
}

// Only delta-seconds with an optional '+' are read; an HTTP date fails on its spaces or letters.
std::optional<std::uint64_t> retry_after_seconds(std::string_view value) {
  if (!is_visible_ascii_or_tab(value)) return std::nullopt;
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t seconds = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // This tests seconds * 10 + digit <= UINT64_MAX without overflowing: "18446744073709551615" is
    // accepted, and one more fails.
    if (seconds > (UINT64_MAX - digit) / 10) return std::nullopt;
    seconds = seconds * 10 + digit;
  }
  return seconds;
}

// Falls back to 60 seconds when the header is absent or unreadable, then rounds up to whole
// minutes with at least one: 0 gives 1, 61 gives 2, 120 gives 2.
std::uint64_t rate_limit_minutes(std::optional<std::string_view> retry_after) {
  std::uint64_t seconds = 60;
  if (retry_after) {
    if (const auto s = retry_after_seconds(*retry_after)) seconds = *s;
  }
  const std::uint64_t minutes = seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
  return minutes == 0 ? 1 : minutes;
}

// Must list the same statuses that read_error_body looks for; the bodies of all other statuses are
// never read.
bool status_reads_body(long status) {
  return status == 400 || status == 401 || status == 403 || status == 409 || status == 426 || status == 429;
}

ServiceError service_error_of_answer(long status, std::optional<std::string_view> retry_after,
                                     std::optional<std::string_view> body) {
  std::optional<ErrorBody> record;
  // A body passed with a status outside that list is ignored.
  if (body && status_reads_body(status)) record = read_error_body(*body, status);
  switch (status) {
    case 400:
      if (!record) return se::InvalidSettings{};
      // For a 400, a non-empty fields map takes precedence over a lesson code in "error".
      if (!record->fields.empty()) return se::InvalidSettings{std::move(record->fields)};
      if (is_lesson_code(record->error)) return se::Lesson{std::move(record->error)};
      return se::InvalidSettings{};
    case 401:
    case 403:
      return se::Refused{record ? std::move(record->error) : std::string()};
    case 404:
      return se::Expired{};
    case 409:
      if (record && is_lesson_code(record->error)) return se::Lesson{std::move(record->error)};
      return se::NoRoom{};
    case 426:
      if (record && record->error == "server_build_mismatch") return se::ServerBuildMismatch{};
      return se::OutOfDate{};
    case 429:
      // A case-sensitive substring test on the message; any other 429 is timed from Retry-After.
      if (record && record->message.find("daily limit") != std::string::npos) return se::DailyLimit{};
      return se::RateLimited{rate_limit_minutes(retry_after)};
    default:
      return se::Unavailable{};
  }
}

// Ids made only of one or two dots are fully encoded as %2E, so "." or ".." cannot act as a
// dot-segment in the URL path; "..." stays as it is, since dots are unreserved. Other bytes
// outside the unreserved set become upper-case %XX, e.g. "a b/c" gives "a%20b%2Fc". An empty id
// gives an empty segment.
std::string path_segment(std::string_view id) {
  if (!id.empty() && id.find_first_not_of('.') == std::string_view::npos && id.size() <= 2) {
    std::string dots;
    for (std::size_t k = 0; k < id.size(); ++k) dots += "%2E";
    return dots;
  }
  std::string out;
  out.reserve(id.size());
  for (const char c : id) {
    const auto b = static_cast<unsigned char>(c);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                            b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += c;
    } else {
      fmt::format_to(std::back_inserter(out), "%{:02X}", b);
    }
  }
  return out;
}

namespace {

using MatchOpReply = std::expected<HttpResponse, ServiceError>;

// A 2xx answer read whole into the operation's record; a body that does not read is `Unavailable`.
template <class Read, class Record = typename std::invoke_result_t<Read, std::string_view>::value_type>
ServiceAnswer<Record> match_op_record(MatchOpReply reply, Read read) {
  // The record type is the value_type of the reader's result; when the reader yields nothing, the
  // result is the default ServiceError.
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto body = read_reply_body(*reply);
  if (!body) return std::unexpected(std::move(body.error()));
  auto record = read(std::string_view(*body));
  if (!record) return std::unexpected(ServiceError{});
  return std::move(*record);
}

// An answer of nothing: any 2xx answer is success, its body is not read. Nor is it waited for:
// dropping the answer would read the rest of a body that may trickle in until the time-out, so the
// call is ended here (a body already in leaves the connection to serve again).
ServiceAnswer<void> match_op_nothing(MatchOpReply reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  reply->abandon();
  return {};
}

std::vector<HttpHeader> match_op_seat_header(std::optional<std::string_view> seat_token) {
  // An absent token sends no header, but an empty token still sends X-HV-Seat with an empty value.
  if (!seat_token) return {};
  return {HttpHeader{"X-HV-Seat", std::string(*seat_token)}};
}

std::vector<HttpHeader> match_op_lesson_header(std::string_view lesson_token) {
  return {HttpHeader{"X-HV-Lesson-Token", std::string(lesson_token)}};
}

}  // namespace

ServiceAnswer<Options> HttpMatchService::fetch_options() {
  return match_op_record(service_request_text(*this, agent(), "GET", "/v1/options", std::nullopt, {}),
                         services::read_options_reply);
}

ServiceAnswer<Allocation> HttpMatchService::allocate_server(std::string_view region, const json::Value& settings) {
  std::string body = services::request_json(AllocateRequest{std::string(region), settings});
  // The only operation sent through the allocation agent, so only it runs under the allocation
  // time-out.
  return match_op_record(service_request_text(*this, allocate_agent(), "POST", "/v1/allocate", std::move(body), {}),
                         services::read_allocation_reply);
}

ServiceAnswer<Allocation> HttpMatchService::allocation_status(std::string_view allocation_id,
                                                              std::optional<std::string_view> seat_token) {
  const std::string path = fmt::format("/v1/allocations/{}", path_segment(allocation_id));
  return match_op_record(
      service_request_text(*this, agent(), "GET", path, std::nullopt, match_op_seat_header(seat_token)),
      services::read_allocation_reply);
}

ServiceAnswer<void> HttpMatchService::release_allocation(std::string_view allocation_id,
                                                         std::optional<std::string_view> seat_token) {
  const std::string path = fmt::format("/v1/allocations/{}", path_segment(allocation_id));
  return match_op_nothing(
      service_request_text(*this, agent(), "DELETE", path, std::nullopt, match_op_seat_header(seat_token)));
}

ServiceAnswer<JoinLookup> HttpMatchService::lookup_join_code(std::string_view code) {
  const std::string path = fmt::format("/v1/join/{}", path_segment(code));
  return match_op_record(service_request_text(*this, agent(), "GET", path, std::nullopt, {}),
                         services::read_join_lookup_reply);
}

ServiceAnswer<Ticket> HttpMatchService::join_queue(const QueueRequest& request) {
  return match_op_record(service_request_text(*this, agent(), "POST", "/v1/queue", services::request_json(request), {}),
                         services::read_ticket_reply);
}

ServiceAnswer<Ticket> HttpMatchService::queue_status(std::string_view ticket) {
  const std::string path = fmt::format("/v1/queue/{}", path_segment(ticket));
  return match_op_record(service_request_text(*this, agent(), "GET", path, std::nullopt, {}),
                         services::read_ticket_reply);
}

ServiceAnswer<void> HttpMatchService::leave_queue(std::string_view ticket) {
  const std::string path = fmt::format("/v1/queue/{}", path_segment(ticket));
  return match_op_nothing(service_request_text(*this, agent(), "DELETE", path, std::nullopt, {}));
}

ServiceAnswer<std::string> HttpMatchService::request_connect_grant(std::string_view server_address) {
  std::string body = services::request_json(ConnectRequest{std::string(server_address)});
  auto grant = match_op_record(service_request_text(*this, agent(), "POST", "/v1/connect", std::move(body), {}),
                               services::read_grant_reply);
  if (!grant) return std::unexpected(std::move(grant.error()));
  // Of the grant, only its connect token is returned.
  return std::move(grant->connect_token);
}

ServiceAnswer<std::vector<Lesson>> HttpMatchService::list_lessons() {
  auto list = match_op_record(service_request_text(*this, agent(), "GET", "/v1/lessons", std::nullopt, {}),
                              services::read_lesson_list_reply);
  if (!list) return std::unexpected(std::move(list.error()));
  return std::move(list->lessons);
}

ServiceAnswer<TakeStarted> HttpMatchService::take_lesson(std::string_view lesson_id, std::string_view callsign) {
  const std::string path = fmt::format("/v1/lessons/{}/take", path_segment(lesson_id));
  std::string body = services::request_json(TakeRequest{std::string(callsign)});
  return match_op_record(service_request_text(*this, agent(), "POST", path, std::move(body), {}),
                         services::read_take_started_reply);
}

// Uses the same path as take_lesson, but as a GET with the take token in X-HV-Take.
ServiceAnswer<TakeAnswer> HttpMatchService::poll_take(std::string_view lesson_id, std::string_view take_token) {
  const std::string path = fmt::format("/v1/lessons/{}/take", path_segment(lesson_id));
  const std::vector<HttpHeader> headers{HttpHeader{"X-HV-Take", std::string(take_token)}};
  return match_op_record(service_request_text(*this, agent(), "GET", path, std::nullopt, headers),
                         services::read_take_answer_reply);
}

ServiceAnswer<LessonPosted> HttpMatchService::post_lesson(std::string_view allocation_id, std::string_view seat_token,
                                                          std::string_view callsign) {
  std::string body = services::request_json(
      PostLessonRequest{std::string(allocation_id), std::string(seat_token), std::string(callsign)});
  return match_op_record(service_request_text(*this, agent(), "POST", "/v1/lessons", std::move(body), {}),
                         services::read_lesson_posted_reply);
}

ServiceAnswer<void> HttpMatchService::refresh_lesson(std::string_view lesson_id, std::string_view lesson_token) {
  const std::string path = fmt::format("/v1/lessons/{}/refresh", path_segment(lesson_id));
  return match_op_nothing(
      service_request_text(*this, agent(), "POST", path, std::nullopt, match_op_lesson_header(lesson_token)));
}

ServiceAnswer<void> HttpMatchService::delete_lesson(std::string_view lesson_id, std::string_view lesson_token) {
  const std::string path = fmt::format("/v1/lessons/{}", path_segment(lesson_id));
  return match_op_nothing(
      service_request_text(*this, agent(), "DELETE", path, std::nullopt, match_op_lesson_header(lesson_token)));
}

ServiceAnswer<PupilView> HttpMatchService::pupil_view(std::string_view lesson_id, std::string_view lesson_token) {
  const std::string path = fmt::format("/v1/lessons/{}/pupil", path_segment(lesson_id));
  return match_op_record(
      service_request_text(*this, agent(), "GET", path, std::nullopt, match_op_lesson_header(lesson_token)),
      services::read_pupil_view_reply);
}

ServiceAnswer<void> HttpMatchService::answer_pupil(std::string_view lesson_id, std::string_view lesson_token,
                                                   bool accept, std::string_view pupil) {
  // accept selects the last segment of the path, "accept" or "decline"; the pupil is sent in the
  // body.
  const std::string path = fmt::format("/v1/lessons/{}/{}", path_segment(lesson_id), accept ? "accept" : "decline");
  std::string body = services::request_json(AnswerRequest{std::string(pupil)});
  return match_op_nothing(
      service_request_text(*this, agent(), "POST", path, std::move(body), match_op_lesson_header(lesson_token)));
}

std::optional<std::string> check_match_service_url(std::string_view address) {
  if (address.empty()) return std::nullopt;
  if (address.starts_with("https://")) return std::string(address);
  if (address.starts_with("http://")) {
    if (dev_http_match_service_allowed()) return std::string(address);
    if (is_local_http_host(address.substr(7))) return std::string(address);
  }
  // The lock covers both the comparison and the log line, so two threads refusing the same new
  // address log it only once.
  std::lock_guard lock(refused_address_mutex);
  if (last_refused_address != address) {
    log_line(fmt::format("match service {} refused: it must use https (or set {}=1 for LAN testing)",
                         url_without_user_info(address), kDevHttpMatchServiceVar));
    last_refused_address = std::string(address);
  }
  return std::nullopt;
}

QuickMatchJob HttpMatchService::quick_match_job(std::optional<std::uint32_t> ping_ceiling_ms,
                                      std::chrono::milliseconds poll_interval) {
  // weak_from_this().lock() is null unless the service is owned by a shared_ptr, as it is when
  // new_http_match_service creates it.
  return spawn_quick_match_job(weak_from_this().lock(), ping_ceiling_ms, poll_interval);
}

CreateServerJob HttpMatchService::create_server_job(std::optional<std::string> region, std::string settings_json,
                                          std::chrono::milliseconds poll_interval) {
  return spawn_create_server_job(weak_from_this().lock(), std::move(region), std::move(settings_json), poll_interval);
}

std::shared_ptr<MatchService> HttpMatchService::shared_service() { return weak_from_this().lock(); }

}  // namespace hv::client
