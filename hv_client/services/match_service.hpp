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
#include <variant>
#include <vector>

#include "hv_client/services/job_handle.hpp"
#include "hv_net/error_code.hpp"

namespace hv::client {

// A failed service call: the registry record of its kind (one of the 5xxx records) and, for a
// refusal, the service's own words.
struct ServiceError {
  std::uint16_t number = net::errors::fleet_unavailable.number;
  std::string service_message;  // empty unless the service explained itself
  // The service turned this client away (HTTP 401 or 403): asking again will not help.
  bool refused = false;

  bool operator==(const ServiceError&) const = default;
};

// A code the service does not know, or whose match has ended.
inline bool is_expired(const ServiceError& error) { return error.number == net::errors::fleet_expired.number; }

// The error's registry code ("HV-5006") and the sentence a player reads.
struct ServiceErrorText {
  std::string code;
  std::string text;
};
ServiceErrorText service_error_text(const ServiceError& error);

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
