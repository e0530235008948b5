// The match service as the menu and the join code see it: one interface, so that a join or a quick
// fight can run against the HTTPS client, a preview with sample data, or a test's fake. Only the
// operations a caller needs so far are here.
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
#include "hv_net/error_code.hpp"

namespace hv::client {

// A failed match-service call, one of ten kinds in this order: the settings were
// refused (400, with the service's word per field), no room (409), the game is out of date (426),
// no server of this build (426 "server_build_mismatch"), too many new servers (429, wait this many
// minutes), the day's limit (429 "daily limit"), the request expired (404), the service cannot be
// reached or answered otherwise, the service turned this client away (401 or 403, with its code),
// and a lesson refusal (400 or 409 with one of the lesson codes).
namespace service_error {
struct InvalidSettings {
  std::map<std::string, std::string> fields;  // field name to the service's message
  bool operator==(const InvalidSettings&) const = default;
};
struct NoRoom {
  bool operator==(const NoRoom&) const = default;
};
struct OutOfDate {
  bool operator==(const OutOfDate&) const = default;
};
struct ServerBuildMismatch {
  bool operator==(const ServerBuildMismatch&) const = default;
};
struct RateLimited {
  std::uint64_t minutes = 1;  // at least 1
  bool operator==(const RateLimited&) const = default;
};
struct DailyLimit {
  bool operator==(const DailyLimit&) const = default;
};
struct Expired {
  bool operator==(const Expired&) const = default;
};
struct Unavailable {
  bool operator==(const Unavailable&) const = default;
};
struct Refused {
  std::string code;
  bool operator==(const Refused&) const = default;
};
struct Lesson {
  std::string code;  // one of the seven lesson codes
  bool operator==(const Lesson&) const = default;
};
}  // namespace service_error

struct ServiceError {
  using Kind = std::variant<service_error::InvalidSettings, service_error::NoRoom, service_error::OutOfDate,
                            service_error::ServerBuildMismatch, service_error::RateLimited,
                            service_error::DailyLimit, service_error::Expired, service_error::Unavailable,
                            service_error::Refused, service_error::Lesson>;
  // A default error is `Unavailable`: the service did not answer in a way that says more.
  Kind kind = service_error::Unavailable{};

  ServiceError() = default;
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, ServiceError> && std::is_constructible_v<Kind, T &&>)
  ServiceError(T&& value) : kind(std::forward<T>(value)) {}  // NOLINT: every kind is a ServiceError

  // The kind's place in the list above, 0 to 9.
  std::size_t index() const { return kind.index(); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&kind);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(kind);
  }
  bool operator==(const ServiceError&) const = default;
};

// A code the service does not know, or whose match has ended.
inline bool is_expired(const ServiceError& error) { return error.is<service_error::Expired>(); }
// The service turned this client away (HTTP 401 or 403): asking again will not help.
inline bool is_refused(const ServiceError& error) { return error.is<service_error::Refused>(); }

// The one line a player reads: the error's registry code ("HV-5006"), ": ", and its sentence.
std::string service_error_text(const ServiceError& error);

// True for the seven lesson codes ("busy", "own_lesson", "invalid_pupil", "invalid_target",
// "already_listed", "name_not_allowed", "nothing_to_answer"), exactly as written.
bool is_lesson_code(std::string_view text);

// Where a join code leads: the server's address and the build it runs (empty when not known).
struct JoinLookup {
  std::string address;
  std::string build;
};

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

// A region the service can place servers in: its key (what allocation and queue requests carry),
// its display name, and the "address:port" of its query responder, pinged to find the nearest.
struct Region {
  std::string id;
  std::string label;
  std::string probe;
  bool operator==(const Region&) const = default;
};

// What the service offers a server's creator: the maps it can start (ids, in its order), the most
// pilots a server may seat when it says, its regions (the first is the fallback), the game mode,
// the ship classes, and per-key lists of numbers whose empty entries keep the later positions.
struct Options {
  std::vector<std::string> maps;
  std::optional<std::uint32_t> max_players;
  std::vector<Region> regions;
  std::string mode;
  std::vector<std::string> ship_classes;
  std::map<std::string, std::vector<std::optional<double>>> ranges;
  bool operator==(const Options&) const = default;
};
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

class MatchService {
 public:
  virtual ~MatchService() = default;
  virtual std::expected<JoinLookup, ServiceError> lookup_join_code(std::string_view code) = 0;
  // Starts a place in the quick-match queue on a worker: the ceiling (none for any ping) goes with
  // the request, the ticket is polled every `poll_interval`, and the queue is left when the job's
  // cancel flag is raised. A service without a queue fails the job at once as unavailable.
  virtual QuickMatchJob quick_match_job(std::optional<std::uint32_t> ping_ceiling_ms,
                                        std::chrono::milliseconds poll_interval);
  // The lesson workers (see spawn_lesson_list_job and its neighbours in services/lessons.hpp). A
  // service without lessons fails each job at once as unavailable.
  virtual LessonListJob lesson_list_job(std::chrono::milliseconds repeat);
  virtual TakeLessonJob take_lesson_job(std::string_view lesson_id, std::string_view callsign,
                                        std::chrono::milliseconds poll_interval,
                                        std::chrono::milliseconds answer_limit);
  virtual PupilLessonJob post_lesson_job(std::string_view allocation_id, std::string_view seat_token,
                                         std::string_view callsign, std::chrono::milliseconds poll_interval,
                                         std::chrono::seconds listing);

  // The creator's options; called on a worker thread. A service without them answers unavailable.
  virtual OptionsAnswer fetch_options();
  // Orders a server with the settings object (compact JSON text) on a worker, in the region (none:
  // the region whose probe answers first) and follows it every `poll_interval` until it is ready or
  // fails; raising the job's cancel flag abandons it. A service that cannot start servers fails the
  // job at once.
  virtual CreateServerJob create_server_job(std::optional<std::string> region, std::string settings_json,
                                            std::chrono::milliseconds poll_interval);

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
// The factory the game runs with: none until the online clients exist.
const MatchServiceFactory& default_match_service_factory();

}  // namespace hv::client
