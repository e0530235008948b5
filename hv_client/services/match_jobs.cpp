/*
 * Runs the match-service jobs that create a server, join the quick-match queue and fetch options,
 * each on a worker that reports progress variants over a channel. Region choice probes each
 * region's address through JobTiming: its real probe queries the server info with a timeout, and
 * its sleeper is the thread's own. An empty probe leaves every region unanswered, and an empty
 * sleeper makes every wait instant. The create worker polls an allocation until it is ready,
 * failed or past the start limit, and releases it on a cancel or a timeout. The queue worker keeps
 * its ticket in an optional that the helpers empty once the service dropped it or a final answer
 * came.
 */
#include "hv_client/services/match_jobs.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "hv_json/value.hpp"
#include "hv_net/error_code.hpp"
#include "hv_net/query.hpp"
#include "hv_net/query_socket.hpp"
#include "hv_net/transport/address.hpp"

namespace hv::client {

namespace {

std::optional<std::chrono::nanoseconds> match_jobs_probe_region(std::string_view probe) {
  const auto address = net::transport::Address::parse(probe);
  // An address that does not parse or is not valid counts as no answer, the same as a failed
  // query.
  if (!address || !address->is_valid()) return std::nullopt;
  const auto answer = net::query_server_info(net::socket_address_of(*address), kRegionProbeTimeout);
  if (!answer) return std::nullopt;
  return answer->round_trip;
}

std::optional<std::chrono::nanoseconds> match_jobs_probe(const JobTiming& timing, std::string_view probe) {
  // Without a probe every region goes unanswered, so pick_server_region falls back to the first
  // region and pick_queue_request sends no pings.
  if (!timing.probe) return std::nullopt;
  return timing.probe(probe);
}

void match_jobs_sleep(const JobTiming& timing, std::chrono::milliseconds interval) {
  if (timing.sleep) timing.sleep(interval);
}

std::string match_jobs_unavailable_text() { return service_error_text(ServiceError{service_error::Unavailable{}}); }

bool is_starting(const CreateProgress& progress) {
  return std::holds_alternative<create_server::Starting>(progress);
}

bool keeps_queueing(const QuickMatchProgress& progress) {
  return std::holds_alternative<quick_match::Waiting>(progress) ||
         std::holds_alternative<quick_match::Starting>(progress);
}

QuickMatchProgress ticket_progress(const Ticket& ticket) {
  switch (ticket.state) {
    case TicketState::Waiting:
      return quick_match::Waiting{ticket.queue_size};
    case TicketState::Allocating:
      return quick_match::Starting{};
    case TicketState::Matched:
      // A match without an address cannot be joined, so it is reported as expired.
      if (ticket.address) return quick_match::Matched{*ticket.address, ticket.token};
      return quick_match::Expired{};
    case TicketState::Expired:
      break;
  }
  // Expired, and any state value outside the four cases, ends as expired.
  return quick_match::Expired{};
}

// The held ticket goes out of the worker's hands; the service is told, and its answer is ignored.
void leave_queue_if_held(std::optional<std::string>& ticket, MatchService& service) {
  if (!ticket) return;
  // The ticket is emptied before the call, so a second call for the same ticket does nothing.
  const std::string held = std::move(*ticket);
  ticket.reset();
  (void)service.leave_queue(held);
}

QuickMatchProgress poll_queue(std::optional<std::string>& ticket, MatchService& service) {
  // A ticket already let go reads as expired without asking the service.
  if (!ticket) return quick_match::Expired{};
  auto answer = service.queue_status(*ticket);
  if (!answer) {
    if (is_expired(answer.error())) {
      // The service already dropped the ticket, so it is forgotten and no leave_queue is sent for
      // it later.
      ticket.reset();
      return quick_match::Expired{};
    }
    // The ticket stays held, so if this report cannot be sent, the worker still leaves the queue.
    return quick_match::Failed{std::move(answer.error())};
  }
  QuickMatchProgress progress = ticket_progress(*answer);
  // A match or an expiry ends the ticket's use, so it is dropped and a later leave cannot undo a
  // match.
  if (!keeps_queueing(progress)) ticket.reset();
  return progress;
}

}  // namespace

JobTiming real_job_timing() {
  return JobTiming{[](std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval); },
                   &match_jobs_probe_region};
}

std::optional<std::string> pick_server_region(const Options& options, const JobTiming& timing) {
  // No regions means there is nowhere to allocate, and the create worker reports it as
  // unavailable.
  if (options.regions.empty()) return std::nullopt;
  const Region* best = nullptr;
  std::chrono::nanoseconds best_time{0};
  for (const Region& region : options.regions) {
    const auto time = match_jobs_probe(timing, region.probe);
    if (!time) continue;
    // The lowest round trip wins and ties go to the smaller id: A at 30 ms and B at 20 ms picks B,
    // and both at 20 ms picks A.
    if (!best || *time < best_time || (*time == best_time && region.id < best->id)) {
      best = &region;
      best_time = *time;
    }
  }
  // No region answered, so the first listed region is used unprobed.
  return best ? best->id : options.regions.front().id;
}

std::optional<QueueRequest> pick_queue_request(const Options& options, std::optional<std::uint32_t> ping_ceiling_ms,
                                               const JobTiming& timing) {
  if (options.regions.empty()) return std::nullopt;
  QueueRequest request;
  request.ping_ceiling_ms = ping_ceiling_ms;
  for (const Region& region : options.regions) {
    const auto time = match_jobs_probe(timing, region.probe);
    // Unanswered probes and negative times are left out of the pings entirely.
    if (!time || time->count() < 0) continue;
    // Integer division truncates, so 25,900,000 ns becomes 25 ms; anything above UINT32_MAX ms is
    // clamped to it.
    const auto ms = static_cast<std::uint64_t>(time->count()) / 1'000'000u;
    request.pings_ms[region.id] = static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, UINT32_MAX));
  }
  const std::string* chosen = nullptr;
  std::uint32_t chosen_ms = 0;
  for (const auto& [id, ms] : request.pings_ms) {
    // Regions over the ceiling keep their ping in the request but cannot be chosen: with an 80 ms
    // ceiling, A at 95 and B at 60 picks B.
    if (ping_ceiling_ms && ms > *ping_ceiling_ms) continue;
    // Strict less-than keeps the first region met among equal pings, in the container's own order.
    if (!chosen || ms < chosen_ms) {
      chosen = &id;
      chosen_ms = ms;
    }
  }
  // If every ping is over the ceiling, or none came back, the first listed region is asked for.
  request.region = chosen ? *chosen : options.regions.front().id;
  return request;
}

CreateProgress allocation_progress(const Allocation& allocation) {
  switch (allocation.state) {
    case AllocationState::Starting:
      break;
    case AllocationState::Ready:
      if (allocation.address) return create_server::Ready{allocation.id, *allocation.address, allocation.token};
      // Ready without an address falls through to Starting, so the worker keeps polling.
      break;
    case AllocationState::Failed:
      // The service's own error text follows the code when it gave one, and the code's standard
      // message otherwise.
      return create_server::Failed{
          fmt::format("{}: {}", net::format_error_code(net::errors::fleet_start_failed),
                      allocation.error ? *allocation.error : std::string(net::errors::fleet_start_failed.message))};
    case AllocationState::Closed:
      return create_server::Failed{net::error_code_line(net::errors::fleet_closed)};
  }
  // Starting carries the service's estimate of the seconds left.
  return create_server::Starting{allocation.eta_s};
}

void run_create_server_worker(Sender<CreateProgress>& tx, const std::atomic<bool>& cancel,
                              const std::shared_ptr<MatchService>& service, std::optional<std::string> region,
                              std::string_view settings_json, std::chrono::milliseconds poll_interval,
                              const JobTiming& timing) {
  // The settings go to the service as an object; text that does not read as one is not sent.
  auto settings = json::parse_value(settings_json);
  // Valid JSON that is not an object, such as an array or a number, fails like unreadable text,
  // before any call to the service.
  if (!settings || settings->kind() != json::Value::Kind::Object) {
    tx.send(create_server::Failed{service_error_text(ServiceError{service_error::InvalidSettings{}})});
    return;
  }
  if (!region) {
    auto options = service->fetch_options();
    if (!options) {
      tx.send(create_server::Failed{service_error_text(options.error())});
      return;
    }
    // With no region given, one is picked from the service's options by probing; only an empty
    // region list fails here.
    region = pick_server_region(*options, timing);
    if (!region) {
      tx.send(create_server::Failed{match_jobs_unavailable_text()});
      return;
    }
  }
  // Requesting names the region before the allocation call, and Allocated names it again once the
  // call has succeeded.
  tx.send(create_server::Requesting{*region});
  auto allocation = service->allocate_server(*region, *settings);
  if (!allocation) {
    tx.send(create_server::Failed{service_error_text(allocation.error())});
    return;
  }
  const std::string id = allocation->id;
  const std::optional<std::string> seat = allocation->token;
  // Each call gets a view of this local copy, or no token when the allocation came without one.
  const auto seat_view = [&seat]() -> std::optional<std::string_view> {
    if (seat) return std::string_view(*seat);
    return std::nullopt;
  };
  CreateProgress progress = allocation_progress(*allocation);
  tx.send(create_server::Allocated{*region});
  tx.send(progress);
  // A first answer that is ready or failed ends the worker without polling.
  if (!is_starting(progress)) return;
  // Only slept intervals count towards the limit, not the time spent in calls.
  std::chrono::milliseconds waited{0};
  while (true) {
    // The sleep comes first and is not split into steps, so a cancel is seen only after a whole
    // poll interval.
    match_jobs_sleep(timing, poll_interval);
    // A cancel gives the server back before ending, with no message; the release's answer is
    // ignored.
    if (cancel.load()) {
      (void)service->release_allocation(id, seat_view());
      return;
    }
    waited += poll_interval;
    auto status = service->allocation_status(id, seat_view());
    if (!status) {
      // A failed status call is final, and the worker ends on it without releasing the allocation.
      progress = create_server::Failed{service_error_text(status.error())};
    } else {
      progress = allocation_progress(*status);
      // Truncated to whole seconds and compared strictly, so a limit of L seconds is passed only
      // once the slept total reaches at least L + 1 s.
      const auto waited_s = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
      if (is_starting(progress) && waited_s > static_cast<std::int64_t>(kServerStartLimitS)) {
        (void)service->release_allocation(id, seat_view());
        progress = create_server::Failed{fmt::format("{}: {}",
                                                     net::format_error_code(net::errors::fleet_start_timeout),
                                                     net::errors::fleet_start_timeout.message)};
      }
    }
    if (!tx.send(progress)) return;  // the screen let go: the service reclaims the server
    // Ready or failed ends the loop; only an answer that is still starting polls again.
    if (!is_starting(progress)) return;
  }
}

void run_quick_match_worker(Sender<QuickMatchProgress>& tx, const std::atomic<bool>& cancel,
                            const std::shared_ptr<MatchService>& service,
                            std::optional<std::uint32_t> ping_ceiling_ms, std::chrono::milliseconds poll_interval,
                            const JobTiming& timing) {
  auto options = service->fetch_options();
  if (!options) {
    tx.send(quick_match::Failed{std::move(options.error())});
    return;
  }
  auto request = pick_queue_request(*options, ping_ceiling_ms, timing);
  if (!request) {
    // Only an options list without regions gets here.
    tx.send(quick_match::Failed{ServiceError{service_error::Unavailable{}}});
    return;
  }
  auto entered = service->join_queue(*request);
  if (!entered) {
    tx.send(quick_match::Failed{std::move(entered.error())});
    return;
  }
  std::optional<std::string> ticket = entered->ticket;
  QuickMatchProgress progress = ticket_progress(*entered);
  // A match or an expiry right on joining is sent as the only report, and the queue is not left
  // for it.
  if (!keeps_queueing(progress)) {
    tx.send(std::move(progress));
    return;
  }
  // If the first report cannot be sent, the queue is left at once.
  if (!tx.send(std::move(progress))) {
    leave_queue_if_held(ticket, *service);
    return;
  }
  while (true) {
    match_jobs_sleep(timing, poll_interval);
    if (cancel.load()) {
      leave_queue_if_held(ticket, *service);
      return;
    }
    progress = poll_queue(ticket, *service);
    // Read again after the poll, so a cancel raised during the call leaves the queue instead of
    // sending another report.
    if (cancel.load()) {
      leave_queue_if_held(ticket, *service);
      return;
    }
    // Read before the move into the channel.
    const bool again = keeps_queueing(progress);
    if (!tx.send(std::move(progress))) {
      leave_queue_if_held(ticket, *service);
      return;
    }
    // Matched, Expired and Failed are final.
    if (!again) return;
  }
}

void run_options_worker(Sender<std::optional<Options>>& tx, MatchService& service) {
  auto options = service.fetch_options();
  if (options) {
    tx.send(std::move(*options));
  } else {
    // A failure is sent as an empty optional, so the service's reason does not reach the receiver.
    tx.send(std::nullopt);
  }
}

CreateServerJob spawn_create_server_job(std::shared_ptr<MatchService> service, std::optional<std::string> region,
                                        std::string settings_json, std::chrono::milliseconds poll_interval,
                                        std::optional<JobTiming> timing) {
  // A missing service fails the job at once, with the same text as a job whose thread cannot
  // start.
  if (!service)
    return failed_job<CreateProgress>(JobKind::plain, create_server::Failed{match_jobs_unavailable_text()});
  // The closure owns the region and the settings text, because the worker reads them after this
  // function has returned.
  return spawn_job_or_fail<CreateProgress>(
      JobKind::plain,
      [service = std::move(service), region = std::move(region), settings_json = std::move(settings_json),
       poll_interval, timing = timing ? std::move(*timing) : real_job_timing()](
          Sender<CreateProgress>& tx, const std::atomic<bool>& cancel) {
        run_create_server_worker(tx, cancel, service, region, settings_json, poll_interval, timing);
      },
      CreateProgress{create_server::Failed{match_jobs_unavailable_text()}});
}

QuickMatchJob spawn_quick_match_job(std::shared_ptr<MatchService> service,
                                    std::optional<std::uint32_t> ping_ceiling_ms,
                                    std::chrono::milliseconds poll_interval, std::optional<JobTiming> timing) {
  // A missing service fails the job at once, with the same unavailable failure as a job that
  // cannot start.
  if (!service)
    return failed_job<QuickMatchProgress>(JobKind::quick_match,
                                                     quick_match::Failed{ServiceError{service_error::Unavailable{}}});
  return spawn_job_or_fail<QuickMatchProgress>(
      JobKind::quick_match,
      [service = std::move(service), ping_ceiling_ms, poll_interval,
       timing = timing ? std::move(*timing) : real_job_timing()](Sender<QuickMatchProgress>& tx,
                                                                 const std::atomic<bool>& cancel) {
        run_quick_match_worker(tx, cancel, service, ping_ceiling_ms, poll_interval, timing);
      },
      QuickMatchProgress{quick_match::Failed{ServiceError{service_error::Unavailable{}}}});
}

// Cancel is never read, so the single fetch runs to its end. A job that cannot start reports an
// empty optional, the same as a failed fetch.
JobHandle<std::optional<Options>> spawn_options_job(std::shared_ptr<MatchService> service) {
  return spawn_job_or_fail<std::optional<Options>>(
      JobKind::plain,
      [service = std::move(service)](Sender<std::optional<Options>>& tx, const std::atomic<bool>&) {
        run_options_worker(tx, *service);
      },
      std::optional<Options>{});
}

}  // namespace hv::client
