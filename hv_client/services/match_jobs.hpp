// The workers behind the menu's match-service jobs: ordering a server, a place in the quick-match
// queue and the creator's options. Each runs alone on its job's thread, calls the shared service,
// reports over its channel and reads the cancel flag only after a sleep (and, in the queue, right
// after a status call); a call in progress always finishes first.
//
// Time comes from an injected sleeper, and the region probes from an injected prober, so tests run
// the 2 s polls and the start limit in virtual time without a socket.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hv_client/services/match_service.hpp"

namespace hv::client {

struct JobTiming {
  // Waits one poll interval.
  std::function<void(std::chrono::milliseconds)> sleep;
  // The round trip of one query to a region's probe address, or none when the address does not
  // read or nothing answers within 1.5 s.
  std::function<std::optional<std::chrono::nanoseconds>(std::string_view probe)> probe;
};

// The real sleeper (the thread sleeps) and the real prober (the server query over UDP).
JobTiming real_job_timing();

// The create-server job gives up on a server that is still starting once the slept intervals pass
// this many whole seconds.
inline constexpr std::uint64_t kServerStartLimitS = 179;
// The wait for each region's probe answer.
inline constexpr std::chrono::nanoseconds kRegionProbeTimeout{1'500'000'000};

// The region for a new server when the creator left it automatic: the fastest answering probe (an
// equal time goes to the id that sorts first); none answering: the first listed region; none when
// the list is empty.
std::optional<std::string> pick_server_region(const Options& options, const JobTiming& timing);

// The queue's region and the pings it goes with: every answering region's whole milliseconds by
// id; the region is the lowest ping within the ceiling (a tie goes to the id that sorts first),
// else the first listed region. None when the list is empty.
std::optional<QueueRequest> pick_queue_request(const Options& options, std::optional<std::uint32_t> ping_ceiling_ms,
                                               const JobTiming& timing);

// What a status answer means to the creator: starting (also ready without an address), ready, or
// failed with the text a player reads.
CreateProgress allocation_progress(const Allocation& allocation);

// The body of the create-server job: settles the region (fetching the options and probing when none
// was given), orders the server with the settings (a JSON object's text) and polls it every
// `poll_interval` until it is ready or fails. A raised cancel flag releases the server after the
// sleep and ends without a message; a handle that went ends the job at its next poll's send.
void run_create_server_worker(Sender<CreateProgress>& tx, const std::atomic<bool>& cancel,
                              const std::shared_ptr<MatchService>& service, std::optional<std::string> region,
                              std::string_view settings_json, std::chrono::milliseconds poll_interval,
                              const JobTiming& timing);

// The body of the quick-match job: probes the regions, joins the queue and polls the ticket every
// `poll_interval`. The ticket is left when the cancel flag is raised or a send fails (the handle went).
void run_quick_match_worker(Sender<QuickMatchProgress>& tx, const std::atomic<bool>& cancel,
                            const std::shared_ptr<MatchService>& service,
                            std::optional<std::uint32_t> ping_ceiling_ms, std::chrono::milliseconds poll_interval,
                            const JobTiming& timing);

// The body of the server-options job: one `fetch_options`; the options, or none after any failure.
void run_options_worker(Sender<std::optional<Options>>& tx, MatchService& service);

// The spawners on a shared service, with the real sleeper and prober unless `timing` is given. No
// service, or a thread the system refuses, fails the job at once as unavailable.
CreateServerJob spawn_create_server_job(std::shared_ptr<MatchService> service, std::optional<std::string> region,
                                        std::string settings_json, std::chrono::milliseconds poll_interval,
                                        std::optional<JobTiming> timing = std::nullopt);
QuickMatchJob spawn_quick_match_job(std::shared_ptr<MatchService> service,
                                    std::optional<std::uint32_t> ping_ceiling_ms,
                                    std::chrono::milliseconds poll_interval,
                                    std::optional<JobTiming> timing = std::nullopt);
JobHandle<std::optional<Options>> spawn_options_job(std::shared_ptr<MatchService> service);

}  // namespace hv::client
