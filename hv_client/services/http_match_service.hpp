// The match service over HTTPS: the service object with its two agents and its seventeen
// operations, the request builder with its fixed headers that every operation shares, the mapping
// of every failure to a `ServiceError`, and the check that a configured base address may be used
// at all.
//
// One call is one HTTP request: nothing here retries, sleeps or logs a request. Tokens travel in
// per-call headers and are never logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/services/http_agent.hpp"
#include "hv_client/services/match_service.hpp"
#include "hv_json/value.hpp"

namespace hv::client {

// The environment variable that lets plain http reach a match service on another machine ("1" only).
inline constexpr std::string_view kDevHttpMatchServiceVar = "HV_DEV_HTTP_MATCH_SERVICE";
// An error or reply body longer than this is unreadable.
inline constexpr std::uint64_t kServiceBodyMax = kMaxReplyBytes;
inline constexpr std::chrono::milliseconds kServiceTimeout{8'000};
inline constexpr std::chrono::milliseconds kAllocateTimeout{150'000};

// What tests change: the time-outs, and the certificate authority of a loopback service. The
// shipped client uses the defaults.
struct HttpMatchServiceOptions {
  std::chrono::milliseconds timeout = kServiceTimeout;
  std::chrono::milliseconds allocate_timeout = kAllocateTimeout;
  std::string ca_file{};
};

// The match service over HTTPS: built once, never changed afterwards, shared by every job that
// calls it. Each operation is one request below the base address ("/v1/..."), identifiers
// percent-encoded as one path segment, bodies as compact JSON with the operation's keys in order;
// a 2xx answer is read into the operation's record (an unreadable one is `Unavailable`), and the
// operations whose answer is nothing accept any 2xx answer without reading its body.
class HttpMatchService final : public MatchService, public std::enable_shared_from_this<HttpMatchService> {
 public:
  HttpMatchService(std::string base_url, std::string client_id, const HttpMatchServiceOptions& options);

  const std::string& base_url() const { return base_url_; }  // without trailing "/"
  const std::string& client_id() const { return client_id_; }
  // Every operation but `allocate_server` (8 s); `allocate_server` alone (150 s). No redirects.
  const HttpAgent& agent() const { return *agent_; }
  const HttpAgent& allocate_agent() const { return *allocate_agent_; }

  ServiceAnswer<Options> fetch_options() override;
  ServiceAnswer<Allocation> allocate_server(std::string_view region, const json::Value& settings) override;
  ServiceAnswer<Allocation> allocation_status(std::string_view allocation_id,
                                              std::optional<std::string_view> seat_token) override;
  ServiceAnswer<void> release_allocation(std::string_view allocation_id,
                                         std::optional<std::string_view> seat_token) override;
  ServiceAnswer<JoinLookup> lookup_join_code(std::string_view code) override;
  ServiceAnswer<Ticket> join_queue(const QueueRequest& request) override;
  ServiceAnswer<Ticket> queue_status(std::string_view ticket) override;
  ServiceAnswer<void> leave_queue(std::string_view ticket) override;
  ServiceAnswer<std::string> request_connect_grant(std::string_view server_address) override;
  ServiceAnswer<std::vector<Lesson>> list_lessons() override;
  ServiceAnswer<TakeStarted> take_lesson(std::string_view lesson_id, std::string_view callsign) override;
  ServiceAnswer<TakeAnswer> poll_take(std::string_view lesson_id, std::string_view take_token) override;
  ServiceAnswer<LessonPosted> post_lesson(std::string_view allocation_id, std::string_view seat_token,
                                          std::string_view callsign) override;
  ServiceAnswer<void> refresh_lesson(std::string_view lesson_id, std::string_view lesson_token) override;
  ServiceAnswer<void> delete_lesson(std::string_view lesson_id, std::string_view lesson_token) override;
  ServiceAnswer<PupilView> pupil_view(std::string_view lesson_id, std::string_view lesson_token) override;
  ServiceAnswer<void> answer_pupil(std::string_view lesson_id, std::string_view lesson_token, bool accept,
                                   std::string_view pupil) override;
  // The jobs run their workers on this service while it is shared (see match_jobs.hpp); a service
  // nobody shares fails them at once.
  QuickMatchJob quick_match_job(std::optional<std::uint32_t> ping_ceiling_ms,
                                std::chrono::milliseconds poll_interval) override;
  CreateServerJob create_server_job(std::optional<std::string> region, std::string settings_json,
                                    std::chrono::milliseconds poll_interval) override;
  std::shared_ptr<MatchService> shared_service() override;

 private:
  std::string base_url_;
  std::string client_id_;
  std::unique_ptr<HttpAgent> agent_;
  std::unique_ptr<HttpAgent> allocate_agent_;
};

// An identifier as one path segment: every byte but ASCII letters, digits, "-", ".", "_" and "~"
// written as "%" and two upper-case hex digits. A segment of dots alone ("." or "..") has its dots
// written as "%2E" too, so that the HTTP layer cannot take it for a step up the path.
std::string path_segment(std::string_view id);

// Never fails. Callers pass an address that `check_match_service_url` accepted; a service on an
// empty address fails every call as `Unavailable`. Plain http addresses reach only this machine
// unless HV_DEV_HTTP_MATCH_SERVICE is "1" when the service is built.
std::shared_ptr<HttpMatchService> new_http_match_service(std::string_view base_url, std::string_view client_id,
                                                         const HttpMatchServiceOptions& options = {});

// One call: `base_url` + `path` (nothing between them, nothing encoded), the fixed headers
// X-HV-Build, X-HV-Protocol and X-HV-Client, then `headers` in order, then Content-Type
// "application/json" when there is a body (written as compact JSON). A 2xx answer is the reply with
// its body unread; every other outcome is a `ServiceError`.
std::expected<HttpResponse, ServiceError> service_request(const HttpMatchService& service, const HttpAgent& agent,
                                                          std::string_view method, std::string_view path,
                                                          const std::optional<json::Value>& body,
                                                          std::span<const HttpHeader> headers);
// The same with the body already written as compact JSON.
std::expected<HttpResponse, ServiceError> service_request_text(const HttpMatchService& service,
                                                               const HttpAgent& agent, std::string_view method,
                                                               std::string_view path,
                                                               std::optional<std::string> body_json,
                                                               std::span<const HttpHeader> headers);

// A reply's body read whole for its record: at most 10 MiB; longer, empty, or broken off is
// `Unavailable`.
std::expected<std::string, ServiceError> read_reply_body(HttpResponse& reply);

// The error body record of a 400, 401, 403, 409, 426 or 429 answer, as read for that status: keys
// not read for the status are skipped like unknown keys; a read key given twice, or of the wrong
// kind, makes the body unreadable (none).
struct ErrorBody {
  std::map<std::string, std::string> fields;  // 400 only
  std::string error;                          // 400, 401, 403, 409, 426
  std::string message;                        // 429 only
  bool operator==(const ErrorBody&) const = default;
};
std::optional<ErrorBody> read_error_body(std::string_view text, long status);

// The seconds of a Retry-After value: visible ASCII and tabs only, an optional "+" and then digits
// only, fitting 64 bits. None otherwise (a date, a space, a sign "-", an empty value).
std::optional<std::uint64_t> retry_after_seconds(std::string_view value);
// The minutes of a 429 answer: its Retry-After seconds (60 when unusable) divided by 60, rounded up,
// and at least 1.
std::uint64_t rate_limit_minutes(std::optional<std::string_view> retry_after);

// Whether an answer of this status reads its body (400, 401, 403, 409, 426 and 429).
bool status_reads_body(long status);
// The error of an answer outside 200 to 299: its status, its first Retry-After header, and its body
// when one was read whole (none: unreadable, too long or broken off).
ServiceError service_error_of_answer(long status, std::optional<std::string_view> retry_after,
                                     std::optional<std::string_view> body);

// The address when it may be used: "https://...", or "http://..." towards localhost or 127.0.0.1,
// or any "http://..." with HV_DEV_HTTP_MATCH_SERVICE "1". An empty address gives none quietly; a
// refused one gives none and one log line without its user information, unless it was also the last
// address refused.
std::optional<std::string> check_match_service_url(std::string_view address);
// Whether HV_DEV_HTTP_MATCH_SERVICE is exactly "1".
bool dev_http_match_service_allowed();

}  // namespace hv::client
