// The match service as the client sees it: one interface with the service's seventeen operations,
// so that the menu, its jobs and a join run against the HTTPS client (http_match_service.hpp), the
// preview with sample data (standin_match_service.hpp) or a test's fake alike. Besides the
// operations it starts the menu's background jobs, whose workers call the operations.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "hv_client/services/job_handle.hpp"
#include "hv_json/value.hpp"
#include "hv_services/lesson_records.hpp"
#include "hv_services/match_records.hpp"
#include "hv_services/service_error.hpp"

namespace hv::client {

// The match service's errors and records, shared with the development service (hv_services/),
// are the client's own names too.
using services::ServiceError;
using services::is_expired;
using services::is_refused;
using services::is_lesson_code;
namespace service_error = services::service_error;

using services::AllocateRequest;
using services::Allocation;
using services::AllocationState;
using services::ConnectRequest;
using services::Grant;
using services::JoinLookup;
using services::kMaxReplyBytes;
using services::Options;
using services::QueueRequest;
using services::Region;
using services::Ticket;
using services::TicketState;

using services::AnswerRequest;
using services::Lesson;
using services::LessonList;
using services::LessonPosted;
using services::PostLessonRequest;
using services::PupilView;
using services::TakeAnswer;
using services::TakeRequest;
using services::TakeStarted;
namespace take_answer = services::take_answer;

// The one line a player reads: the error's registry code ("HV-5006"), ": ", and its sentence.
std::string service_error_text(const ServiceError& error);

// What the quick-match queue worker reports: the ticket waits with this many pilots in the queue;
// a server is being started for the match; the match is made (join this address, with the seat
// when one came); the ticket ended without a match; a call failed.
namespace quick_match {
struct Waiting {
  std::uint32_t queue_size = 0;
  bool operator==(const Waiting&) const = default;
};
struct Starting {
  bool operator==(const Starting&) const = default;
};
struct Matched {
  std::string address;
  std::optional<std::string> seat;
  bool operator==(const Matched&) const = default;
};
struct Expired {
  bool operator==(const Expired&) const = default;
};
struct Failed {
  ServiceError error;
  bool operator==(const Failed&) const = default;
};
}  // namespace quick_match
using QuickMatchProgress = std::variant<quick_match::Waiting, quick_match::Starting, quick_match::Matched,
                                        quick_match::Expired, quick_match::Failed>;
using QuickMatchJob = JobHandle<QuickMatchProgress>;

// The lesson jobs (services/lessons.hpp).
struct LessonListJob;
struct TakeLessonJob;
struct PupilLessonJob;

using OptionsAnswer = std::expected<Options, ServiceError>;

// What the create-server worker reports: a server is asked for (in this region, when one was
// chosen or probed); the service named the server; it is booting (about this many seconds to go,
// when the service guesses); it is ready to join (the seat, when one came, opens a reserved seat);
// the attempt failed, with the sentence a player reads.
namespace create_server {
struct Requesting {
  std::optional<std::string> region;
  bool operator==(const Requesting&) const = default;
};
struct Allocated {
  std::string server_name;
  bool operator==(const Allocated&) const = default;
};
struct Starting {
  std::optional<std::uint64_t> estimate_s;
  bool operator==(const Starting&) const = default;
};
struct Ready {
  std::string allocation_id;
  std::string address;
  std::optional<std::string> seat;
  bool operator==(const Ready&) const = default;
};
struct Failed {
  std::string text;
  bool operator==(const Failed&) const = default;
};
}  // namespace create_server
using CreateProgress = std::variant<create_server::Requesting, create_server::Allocated, create_server::Starting,
                                    create_server::Ready, create_server::Failed>;
using CreateServerJob = JobHandle<CreateProgress>;

// The answer of one operation: its result, or the service's failure.
template <class T>
using ServiceAnswer = std::expected<T, ServiceError>;

// The seventeen operations, numbered 0 to 16 in the service's own order. Each is one blocking call (one HTTP
// request for the HTTPS client) that never retries; an implementation is shared and callable from
// any thread at once without the holder locking it. Ids (allocation ids, join codes, tickets,
// lesson ids) are texts the service gave; tokens (seat, take, lesson) travel in headers and are
// never logged.
class MatchService {
 public:
  virtual ~MatchService() = default;

  // 0: what the service offers a server's creator.
  virtual ServiceAnswer<Options> fetch_options() = 0;
  // 1: a server in `region` with the creator's settings object (passed on unchanged); may take up
  // to 150 s.
  virtual ServiceAnswer<Allocation> allocate_server(std::string_view region, const json::Value& settings) = 0;
  // 2, 3: an allocation's state; its release. The seat token is the allocation's `token`, none when
  // it came without one.
  virtual ServiceAnswer<Allocation> allocation_status(std::string_view allocation_id,
                                                      std::optional<std::string_view> seat_token) = 0;
  virtual ServiceAnswer<void> release_allocation(std::string_view allocation_id,
                                                 std::optional<std::string_view> seat_token) = 0;
  // 4: where a join code leads.
  virtual ServiceAnswer<JoinLookup> lookup_join_code(std::string_view code) = 0;
  // 5, 6, 7: a place in the quick-match queue, its state, leaving it.
  virtual ServiceAnswer<Ticket> join_queue(const QueueRequest& request) = 0;
  virtual ServiceAnswer<Ticket> queue_status(std::string_view ticket) = 0;
  virtual ServiceAnswer<void> leave_queue(std::string_view ticket) = 0;
  // 8: the connect token a secured server takes in the hello.
  virtual ServiceAnswer<std::string> request_connect_grant(std::string_view server_address) = 0;
  // 9 to 11, the Instructor's side: the open lessons; taking one; the pupil's answer to the take.
  virtual ServiceAnswer<std::vector<Lesson>> list_lessons() = 0;
  virtual ServiceAnswer<TakeStarted> take_lesson(std::string_view lesson_id, std::string_view callsign) = 0;
  virtual ServiceAnswer<TakeAnswer> poll_take(std::string_view lesson_id, std::string_view take_token) = 0;
  // 12 to 16, the pupil's side: listing a lesson for the server it is seated on; keeping it
  // listed; withdrawing it; who asks; the pupil's answer. The lesson token is the posting's
  // `delete_token`.
  virtual ServiceAnswer<LessonPosted> post_lesson(std::string_view allocation_id, std::string_view seat_token,
                                                  std::string_view callsign) = 0;
  virtual ServiceAnswer<void> refresh_lesson(std::string_view lesson_id, std::string_view lesson_token) = 0;
  virtual ServiceAnswer<void> delete_lesson(std::string_view lesson_id, std::string_view lesson_token) = 0;
  virtual ServiceAnswer<PupilView> pupil_view(std::string_view lesson_id, std::string_view lesson_token) = 0;
  virtual ServiceAnswer<void> answer_pupil(std::string_view lesson_id, std::string_view lesson_token, bool accept,
                                           std::string_view pupil) = 0;

  // The menu's jobs. Starts a place in the quick-match queue on a worker: the ceiling (none for
  // any ping) goes with the request, the ticket is polled every `poll_interval`, and the queue is
  // left when the job's cancel flag is raised. Until the workers exist the job fails at once as
  // unavailable.
  virtual QuickMatchJob quick_match_job(std::optional<std::uint32_t> ping_ceiling_ms,
                                        std::chrono::milliseconds poll_interval);
  // The lesson workers (see spawn_lesson_list_job and its neighbours in services/lessons.hpp) run
  // on `shared_service()`; without it each job fails at once as unavailable.
  virtual LessonListJob lesson_list_job(std::chrono::milliseconds repeat);
  virtual TakeLessonJob take_lesson_job(std::string_view lesson_id, std::string_view callsign,
                                        std::chrono::milliseconds poll_interval,
                                        std::chrono::milliseconds answer_limit);
  virtual PupilLessonJob post_lesson_job(std::string_view allocation_id, std::string_view seat_token,
                                         std::string_view callsign, std::chrono::milliseconds poll_interval,
                                         std::chrono::seconds listing);
  // Orders a server with the settings object (compact JSON text) on a worker, in the region (none:
  // the region whose probe answers first) and follows it every `poll_interval` until it is ready or
  // fails; raising the job's cancel flag abandons it. Until the worker exists the job fails at once.
  virtual CreateServerJob create_server_job(std::optional<std::string> region, std::string settings_json,
                                            std::chrono::milliseconds poll_interval);
  // This service as a worker may hold it (a share of the owner's), or none when nobody shares it.
  virtual std::shared_ptr<MatchService> shared_service() { return nullptr; }

 protected:
  MatchService() = default;
  MatchService(const MatchService&) = default;
  MatchService& operator=(const MatchService&) = default;
};

// The quick fight's way into the queue of `service` (see MatchService::quick_match_job).
QuickMatchJob spawn_quick_match_job(MatchService& service, std::optional<std::uint32_t> ping_ceiling_ms,
                                    std::chrono::milliseconds poll_interval);

// The creator's way to order a server from `service` (see MatchService::create_server_job).
CreateServerJob spawn_create_server_job(MatchService& service, std::optional<std::string> region,
                                        std::string settings_json, std::chrono::milliseconds poll_interval);

// Builds the match-service client for a base address and this installation's client id, or none
// (an address the client refuses, or no online client in this build).
using MatchServiceFactory =
    std::function<std::shared_ptr<MatchService>(std::string_view base_address, std::string_view client_id)>;
// The factory the game runs with: the HTTP client, for an address `check_match_service_url` accepts.
const MatchServiceFactory& default_match_service_factory();

}  // namespace hv::client
