#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hv_client/services/match_jobs.hpp"
#include "hv_client/services/standin_match_service.hpp"
#include "hv_client/tests/services/job_test_kit.hpp"
#include "hv_client/tests/services/scripted_match_service.hpp"
#include "hv_services/standin.hpp"

namespace hv::client {
namespace services_match_jobs_test {
namespace {

using namespace std::chrono_literals;
using scripted::ScriptedMatchService;
using job_test_kit::eventually;
using job_test_kit::received;
namespace cs = create_server;
namespace qm = quick_match;
namespace se = service_error;

// Virtual time: every sleep is counted and may run a step of the test; probes answer from a table
// (a missing address is silent).
struct VirtualTime {
  // Incremented once per worker sleep; the tests compare it with the number of status polls, since
  // each poll is preceded by a sleep.
  int sleeps = 0;
  // Every requested interval, in call order, so a test can check the configured poll interval was
  // used.
  std::vector<std::chrono::milliseconds> slept;
  // Runs inside the worker's sleep, after the sleep is recorded, so a test can raise cancel
  // exactly there and check what the worker does on waking.
  std::function<void()> on_sleep;
  // Probe address to round-trip time; an address absent here answers nullopt, which the region
  // pick treats as a silent probe.
  std::map<std::string, std::chrono::nanoseconds> rtt;
  // Every probe address asked, silent ones included, in call order.
  std::vector<std::string> probed;

  // The returned functions capture this by pointer, so the VirtualTime must outlive every worker
  // that uses the timing.
  JobTiming timing() {
    return JobTiming{[this](std::chrono::milliseconds interval) {
                       ++sleeps;
                       slept.push_back(interval);
                       if (on_sleep) on_sleep();
                     },
                     [this](std::string_view probe) -> std::optional<std::chrono::nanoseconds> {
                       probed.emplace_back(probe);
                       // The map is keyed by std::string with the default comparator, so the view
                       // is copied into a string before the lookup.
                       const auto it = rtt.find(std::string(probe));
                       if (it == rtt.end()) return std::nullopt;
                       return it->second;
                     }};
  }
};

// The id "a7" and token "seat7" are what the status hooks check and what a release must carry;
// eta_s 12 comes back as Starting{12}.
Allocation allocation(AllocationState state, std::optional<std::string> address = std::nullopt,
                      std::optional<std::string> error = std::nullopt) {
  Allocation a;
  a.id = "a7";
  a.state = state;
  a.address = std::move(address);
  a.token = "seat7";
  a.eta_s = 12;
  a.error = std::move(error);
  return a;
}

Options regions_of(std::vector<Region> regions) {
  Options o;
  o.regions = std::move(regions);
  return o;
}

// Runs the create worker with a fixed settings object and a 2000 ms poll interval; the default
// region "eu" is a given region, while nullopt makes the worker fetch options and pick one.
std::vector<CreateProgress> run_create(const std::shared_ptr<MatchService>& service, VirtualTime& time,
                                       std::atomic<bool>& cancel, std::optional<std::string> region = "eu") {
  auto [tx, rx] = make_channel<CreateProgress>();
  run_create_server_worker(tx, cancel, service, std::move(region), R"({"map":"arena"})", 2000ms, time.timing());
  return received(rx);
}

TEST(CreateServerWorker, AgainstThePreviewTheAutomaticRegionIsRequestedAndReadyAfterOneSleep) {
  auto service = std::make_shared<StandInMatchService>(std::make_shared<services::StandInState>());
  VirtualTime time;
  std::atomic<bool> cancel{false};
  const auto got = run_create(service, time, cancel, std::nullopt);
  const std::vector<CreateProgress> want{
      cs::Requesting{"uk"}, cs::Allocated{"uk"}, cs::Starting{30},
      cs::Ready{"a1", std::string(services::kSampleServerAddress), std::string(services::kSampleSeatToken)}};
  EXPECT_EQ(got, want);
  // Exactly one sleep, at the configured interval, lies between Starting and Ready.
  EXPECT_EQ(time.slept, std::vector<std::chrono::milliseconds>{2000ms});
}

TEST(CreateServerWorker, StatusAnswersEndTheJobWithTheirTexts) {
  // status gets the 1-based poll number; polls is the expected number of status calls and also of
  // sleeps; released says whether the allocation must be released at the end.
  struct Case {
    const char* name;
    std::function<ServiceAnswer<Allocation>(int poll)> status;
    std::size_t polls;
    CreateProgress last;
    bool released;
  };
  // Both endless cases stop after 90 polls with HV-5009 and a release, while every case that ends
  // on an answer from the service leaves the allocation unreleased.
  const std::vector<Case> cases{
      {"stays starting", [](int) -> ServiceAnswer<Allocation> { return allocation(AllocationState::Starting); }, 90,
       cs::Failed{"HV-5009: The server took too long to start."}, true},
      {"ready without an address waits",
       [](int poll) -> ServiceAnswer<Allocation> {
         // Polls 1 and 2 are Ready with no address and are waited through; poll 3 carries the
         // address and ends the job, so polls is 3.
         return poll < 3 ? allocation(AllocationState::Ready) : allocation(AllocationState::Ready, "10.0.0.1:27015");
       },
       3, cs::Ready{"a7", "10.0.0.1:27015", "seat7"}, false},
      {"ready without an address forever still runs out",
       [](int) -> ServiceAnswer<Allocation> { return allocation(AllocationState::Ready); }, 90,
       cs::Failed{"HV-5009: The server took too long to start."}, true},
      {"failed without an error", [](int) -> ServiceAnswer<Allocation> { return allocation(AllocationState::Failed); },
       1, cs::Failed{"HV-5010: The server could not start."}, false},
      {"failed with the service's reason",
       [](int) -> ServiceAnswer<Allocation> { return allocation(AllocationState::Failed, std::nullopt, "no map"); }, 1,
       cs::Failed{"HV-5010: no map"}, false},
      {"closed", [](int) -> ServiceAnswer<Allocation> { return allocation(AllocationState::Closed); }, 1,
       cs::Failed{"HV-5011: The server was closed."}, false},
      {"a failing call", [](int) -> ServiceAnswer<Allocation> { return std::unexpected(ServiceError{se::NoRoom{}}); },
       1, cs::Failed{service_error_text(ServiceError{se::NoRoom{}})}, false},
  };
  for (const Case& c : cases) {
    auto service = std::make_shared<ScriptedMatchService>();
    int polls = 0;
    // Allocation answers Starting, so every case goes on to poll the status.
    service->on_allocate_server = [](std::string_view, const json::Value&) -> ServiceAnswer<Allocation> {
      return allocation(AllocationState::Starting);
    };
    // The captured polls counter starts at 0 in each case, so the first call passes 1 to the
    // case's status function.
    service->on_allocation_status = [&](std::string_view id, std::optional<std::string_view> seat) {
      EXPECT_EQ(id, "a7");
      EXPECT_EQ(seat, "seat7");
      return c.status(++polls);
    };
    service->on_release_allocation = [](std::string_view, std::optional<std::string_view>) -> ServiceAnswer<void> {
      return {};
    };
    VirtualTime time;
    std::atomic<bool> cancel{false};
    const auto got = run_create(service, time, cancel);
    // Required before the indexed checks below, which would otherwise read past the end of a
    // shorter message list.
    ASSERT_GE(got.size(), 3u) << c.name;
    EXPECT_EQ(got[0], CreateProgress{cs::Requesting{"eu"}}) << c.name;
    EXPECT_EQ(got[1], CreateProgress{cs::Allocated{"eu"}}) << c.name;
    EXPECT_EQ(got.back(), c.last) << c.name;
    EXPECT_EQ(service->count("allocation_status"), c.polls) << c.name;
    // Sleeps equal polls because the worker sleeps before each status call, including the first.
    EXPECT_EQ(static_cast<std::size_t>(time.sleeps), c.polls) << c.name;
    EXPECT_EQ(service->count("release_allocation"), c.released ? 1u : 0u) << c.name;
    EXPECT_EQ(service->count("fetch_options"), 0u) << c.name << ": a given region is not probed";
  }
}

TEST(CreateServerWorker, CancelDuringTheSleepReleasesAfterItAndSendsNothingMore) {
  auto service = std::make_shared<ScriptedMatchService>();
  service->on_allocate_server = [](std::string_view, const json::Value&) -> ServiceAnswer<Allocation> {
    return allocation(AllocationState::Starting);
  };
  VirtualTime time;
  std::atomic<bool> cancel{false};
  // Raising the flag from inside the sleep shows the worker reads it only after waking: nothing is
  // released while it is still asleep.
  time.on_sleep = [&] {
    cancel = true;
    EXPECT_EQ(service->count("release_allocation"), 0u) << "released only after the sleep";
  };
  const auto got = run_create(service, time, cancel);
  // Requesting, Allocated and Starting{12}; nothing follows the cancel.
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(got.back(), CreateProgress{cs::Starting{12}});
  EXPECT_EQ(service->count("allocation_status"), 0u);
  ASSERT_EQ(service->count("release_allocation"), 1u);
  // The release is the last call made and names both the allocation id and its seat token.
  EXPECT_EQ(service->calls().back().args, (std::vector<std::string>{"a7", "seat7"}));
}

TEST(CreateServerWorker, FailuresBeforeTheServerIsOrderedEndWithOneFailure) {
  {  // options that do not come
    auto service = std::make_shared<ScriptedMatchService>();
    // With no region given, the failed options fetch ends the job before Requesting is sent, so
    // the one Failed carries the fetch error's text.
    service->on_fetch_options = [] { return ServiceAnswer<Options>(std::unexpected(ServiceError{se::OutOfDate{}})); };
    VirtualTime time;
    std::atomic<bool> cancel{false};
    EXPECT_EQ(run_create(service, time, cancel, std::nullopt),
              std::vector<CreateProgress>{cs::Failed{service_error_text(ServiceError{se::OutOfDate{}})}});
  }
  {  // no region to ask in
    auto service = std::make_shared<ScriptedMatchService>();
    // An options reply with no regions leaves nothing to pick; this ends with the Unavailable text
    // and no order is placed.
    service->on_fetch_options = [] { return ServiceAnswer<Options>(Options{}); };
    VirtualTime time;
    std::atomic<bool> cancel{false};
    EXPECT_EQ(run_create(service, time, cancel, std::nullopt),
              std::vector<CreateProgress>{cs::Failed{service_error_text(ServiceError{se::Unavailable{}})}});
    EXPECT_EQ(service->count("allocate_server"), 0u);
  }
  {  // a refused order
    auto service = std::make_shared<ScriptedMatchService>();
    // The order itself fails, so only Requesting comes before the Failed carrying the service's
    // error text.
    service->on_allocate_server = [](std::string_view, const json::Value&) -> ServiceAnswer<Allocation> {
      return std::unexpected(ServiceError{se::DailyLimit{}});
    };
    VirtualTime time;
    std::atomic<bool> cancel{false};
    EXPECT_EQ(run_create(service, time, cancel),
              (std::vector<CreateProgress>{cs::Requesting{"eu"},
                                           cs::Failed{service_error_text(ServiceError{se::DailyLimit{}})}}));
  }
  {  // settings that are not a JSON object are never sent
    auto service = std::make_shared<ScriptedMatchService>();
    auto [tx, rx] = make_channel<CreateProgress>();
    std::atomic<bool> cancel{false};
    VirtualTime time;
    // "[1," is not well-formed JSON. Only the kind of message is checked here, and the empty call
    // list shows no service call at all, options included, was made.
    run_create_server_worker(tx, cancel, service, "eu", "[1,", 2000ms, time.timing());
    const auto got = received(rx);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<cs::Failed>(got[0]));
    EXPECT_TRUE(service->calls().empty());
  }
}

TEST(RegionPick, ProbesDecideTheRegionWithTheFirstListedAsFallback) {
  using ns = std::chrono::nanoseconds;
  struct Case {
    // server_region is what pick_server_region returns, queue_region and pings are read from
    // pick_queue_request, and pings map region ids to whole milliseconds.
    const char* name;
    std::vector<Region> regions;
    std::map<std::string, ns> rtt;
    std::optional<std::uint32_t> ceiling;
    std::string server_region;
    std::string queue_region;
    std::map<std::string, std::uint32_t> pings;
  };
  // Neither probe is in the rtt table, so both are silent: both picks fall back to the first
  // listed "us", and pings stays empty because only answered probes are reported.
  const std::vector<Case> cases{
      {"all silent or unreadable",
       {{"us", "US", "not an address"}, {"eu", "EU", "127.0.0.1:1"}},
       {},
       std::nullopt,
       "us",
       "us",
       {}},
      {"equal times go to the id that sorts first",
       {{"zz", "", "p1"}, {"eu", "", "p2"}, {"eu2", "", "p3"}},
       {{"p1", ns(20'000'000)}, {"p2", ns(20'000'000)}, {"p3", ns(20'000'000)}},
       std::nullopt,
       "eu",
       "eu",
       {{"eu", 20}, {"eu2", 20}, {"zz", 20}}},
      {"the fastest wins; whole milliseconds tie in the queue",
       {{"b", "", "p1"}, {"a", "", "p2"}},
       {{"p1", ns(20'100'000)}, {"p2", ns(20'900'000)}},
       std::nullopt,
       "b",
       "a",
       {{"a", 20}, {"b", 20}}},
      {"a ceiling below every ping queues in the first listed region",
       {{"far", "", "p1"}, {"near", "", "p2"}},
       {{"p1", ns(180'000'000)}, {"p2", ns(40'000'000)}},
       30,
       "near",
       "far",
       {{"far", 180}, {"near", 40}}},
      {"the ceiling leaves the nearest region within it",
       {{"far", "", "p1"}, {"mid", "", "p2"}, {"near", "", "p3"}},
       {{"p1", ns(180'000'000)}, {"p2", ns(60'000'000)}, {"p3", ns(40'000'000)}},
       60,
       "near",
       "near",
       {{"far", 180}, {"mid", 60}, {"near", 40}}},
  };
  for (const Case& c : cases) {
    VirtualTime time;
    // Each case gets a fresh VirtualTime, so one case's probe table cannot answer for another.
    time.rtt = c.rtt;
    const Options options = regions_of(c.regions);
    EXPECT_EQ(pick_server_region(options, time.timing()), c.server_region) << c.name;
    const auto request = pick_queue_request(options, c.ceiling, time.timing());
    ASSERT_TRUE(request) << c.name;
    EXPECT_EQ(request->region, c.queue_region) << c.name;
    EXPECT_EQ(request->pings_ms, c.pings) << c.name;
    // The ceiling is passed through to the request unchanged.
    EXPECT_EQ(request->ping_ceiling_ms, c.ceiling) << c.name;
  }
  VirtualTime time;
  // With no regions there is nothing to pick: both functions return nullopt, even with a ceiling
  // given.
  EXPECT_EQ(pick_server_region(Options{}, time.timing()), std::nullopt);
  EXPECT_EQ(pick_queue_request(Options{}, 10, time.timing()), std::nullopt);
}

// "t9" is the ticket the status hooks check and that a leave must name; queue_size 3 comes back as
// Waiting{3}.
Ticket ticket(TicketState state, std::optional<std::string> address = std::nullopt) {
  Ticket t;
  t.ticket = "t9";
  t.state = state;
  t.queue_size = 3;
  t.address = std::move(address);
  t.token = "seat9";
  return t;
}

// One region means the pick is always "eu"; joining answers Waiting, so every run starts with
// Waiting{3}. Each test supplies its own status hook.
std::shared_ptr<ScriptedMatchService> queue_service() {
  auto service = std::make_shared<ScriptedMatchService>();
  service->on_fetch_options = [] { return ServiceAnswer<Options>(regions_of({{"eu", "EU", "p"}})); };
  service->on_join_queue = [](const QueueRequest&) -> ServiceAnswer<Ticket> { return ticket(TicketState::Waiting); };
  service->on_leave_queue = [](std::string_view) -> ServiceAnswer<void> { return {}; };
  return service;
}

std::vector<QuickMatchProgress> run_queue(const std::shared_ptr<MatchService>& service, VirtualTime& time,
                                          std::atomic<bool>& cancel) {
  auto [tx, rx] = make_channel<QuickMatchProgress>();
  // No ping ceiling, so the queue region is simply the fastest one.
  run_quick_match_worker(tx, cancel, service, std::nullopt, 2000ms, time.timing());
  return received(rx);
}

TEST(QuickMatchWorker, AgainstThePreviewTheMatchComesAtOnceWithoutPolling) {
  auto state = std::make_shared<services::StandInState>();
  auto service = std::make_shared<StandInMatchService>(state);
  VirtualTime time;
  std::atomic<bool> cancel{false};
  const auto got = run_queue(service, time, cancel);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<qm::Matched>(got[0]));
  EXPECT_EQ(std::get<qm::Matched>(got[0]).address, services::kSampleServerAddress);
  // Zero sleeps shows the worker never entered its polling loop.
  EXPECT_EQ(time.sleeps, 0);
}

TEST(QuickMatchWorker, TicketAnswersAndFailuresOfThePoll) {
  struct Case {
    const char* name;
    // status is the answer to the second poll; the first always answers Allocating, which gives
    // Starting{}.
    ServiceAnswer<Ticket> status;
    QuickMatchProgress last;
    std::size_t leaves;
  };
  // No case leaves the queue: a ticket that ended, or a failed status call, leaves no queue place
  // to give up.
  const std::vector<Case> cases{
      {"matched", ticket(TicketState::Matched, "10.0.0.2:27015"), qm::Matched{"10.0.0.2:27015", "seat9"}, 0},
      {"matched without an address", ticket(TicketState::Matched), qm::Expired{}, 0},
      {"expired", ticket(TicketState::Expired), qm::Expired{}, 0},
      {"unknown to the service", std::unexpected(ServiceError{se::Expired{}}), qm::Expired{}, 0},
      // Any other failure ends the job with it; the screen decides what comes next.
      {"a failing call", std::unexpected(ServiceError{se::RateLimited{5}}),
       qm::Failed{ServiceError{se::RateLimited{5}}}, 0},
  };
  for (const Case& c : cases) {
    auto service = queue_service();
    int polls = 0;
    service->on_queue_status = [&](std::string_view t) -> ServiceAnswer<Ticket> {
      EXPECT_EQ(t, "t9");
      // Poll 1 answers Allocating and every later poll answers the case's status, so every
      // expected list runs Waiting, Starting, then the last message.
      if (++polls == 1) return ticket(TicketState::Allocating);
      return c.status;
    };
    VirtualTime time;
    std::atomic<bool> cancel{false};
    const auto got = run_queue(service, time, cancel);
    const std::vector<QuickMatchProgress> want{qm::Waiting{3}, qm::Starting{}, c.last};
    EXPECT_EQ(got, want) << c.name;
    EXPECT_EQ(service->count("leave_queue"), c.leaves) << c.name;
  }
}

TEST(QuickMatchWorker, CancelPointsLeaveTheQueueOnlyWhileATicketIsHeld) {
  {  // cancel during a status call that matches: the ticket is gone, the match is not sent
    auto service = queue_service();
    VirtualTime time;
    std::atomic<bool> cancel{false};
    service->on_queue_status = [&](std::string_view) -> ServiceAnswer<Ticket> {
      // The flag is raised while the call is in flight; after it returns the worker sends nothing
      // more, and leaves the queue only if the answer still holds a place.
      cancel = true;
      return ticket(TicketState::Matched, "10.0.0.2:27015");
    };
    EXPECT_EQ(run_queue(service, time, cancel), std::vector<QuickMatchProgress>{qm::Waiting{3}});
    EXPECT_EQ(service->count("leave_queue"), 0u);
  }
  {  // cancel during a status call that still waits: the queue is left, nothing more sent
    auto service = queue_service();
    VirtualTime time;
    std::atomic<bool> cancel{false};
    service->on_queue_status = [&](std::string_view) -> ServiceAnswer<Ticket> {
      cancel = true;
      return ticket(TicketState::Waiting);
    };
    EXPECT_EQ(run_queue(service, time, cancel), std::vector<QuickMatchProgress>{qm::Waiting{3}});
    EXPECT_EQ(service->count("leave_queue"), 1u);
  }
  {  // cancel during the sleep: left before any status call
    auto service = queue_service();
    VirtualTime time;
    std::atomic<bool> cancel{false};
    // Raising the flag in the first sleep ends the job before any status call, with a single leave
    // naming "t9".
    time.on_sleep = [&] { cancel = true; };
    EXPECT_EQ(run_queue(service, time, cancel), std::vector<QuickMatchProgress>{qm::Waiting{3}});
    EXPECT_EQ(service->count("queue_status"), 0u);
    ASSERT_EQ(service->count("leave_queue"), 1u);
    EXPECT_EQ(service->calls().back().args, std::vector<std::string>{"t9"});
  }
}

TEST(QuickMatchWorker, TheQueueRequestCarriesTheCeilingAndEveryPing) {
  auto service = queue_service();
  service->on_fetch_options = [] {
    return ServiceAnswer<Options>(regions_of({{"far", "", "p1"}, {"near", "", "p2"}}));
  };
  // Joining answers Expired, so the job ends on the join answer with no sleep and no poll.
  service->on_join_queue = [](const QueueRequest&) -> ServiceAnswer<Ticket> { return ticket(TicketState::Expired); };
  VirtualTime time;
  // A 10 ms ceiling is below both 90 and 30 ms, so the request goes to the first listed "far"
  // while still carrying both pings.
  time.rtt = {{"p1", 90ms}, {"p2", 30ms}};
  auto [tx, rx] = make_channel<QuickMatchProgress>();
  std::atomic<bool> cancel{false};
  run_quick_match_worker(tx, cancel, service, 10, 2000ms, time.timing());
  EXPECT_EQ(received(rx), std::vector<QuickMatchProgress>{qm::Expired{}});
  QueueRequest want;
  want.region = "far";
  want.ping_ceiling_ms = 10;
  want.pings_ms = {{"far", 90}, {"near", 30}};
  ASSERT_EQ(service->count("join_queue"), 1u);
  // Call 0 is the options fetch and call 1 the join, whose recorded argument is the request
  // serialized by request_json.
  EXPECT_EQ(service->calls()[1].args, std::vector<std::string>{services::request_json(want)});
  EXPECT_EQ(time.sleeps, 0);
}

TEST(QuickMatchJob, ADroppedHandleMakesTheWorkerLeaveTheQueue) {
  auto service = queue_service();
  service->on_queue_status = [](std::string_view) -> ServiceAnswer<Ticket> { return ticket(TicketState::Waiting); };
  std::promise<void> dropped;
  std::shared_future<void> dropped_seen = dropped.get_future().share();
  // The sleep blocks until the test releases the promise, so the worker is frozen in its first
  // sleep while the handle is dropped; probes always answer silent.
  JobTiming timing{[dropped_seen](std::chrono::milliseconds) { dropped_seen.wait(); },
                   [](std::string_view) { return std::optional<std::chrono::nanoseconds>(); }};
  {
    QuickMatchJob job = spawn_quick_match_job(service, std::nullopt, 2000ms, timing);
    // Waits until the join answer has reached the handle before the handle goes out of scope.
    ASSERT_TRUE(eventually([&] { return job.drain() || job.latest.has_value(); }));
    EXPECT_EQ(job.latest, QuickMatchProgress{qm::Waiting{3}});
  }
  // Released only after the handle is destroyed, so the worker wakes to find cancel already
  // raised.
  dropped.set_value();
  ASSERT_TRUE(eventually([&] { return service->count("leave_queue") == 1; }));
  EXPECT_EQ(service->count("queue_status"), 0u) << "the raised flag is read right after the sleep";
}

TEST(CreateServerJob, TheScreenSeesOnlyTheNewestMessageAndTheEndOfTheWorker) {
  auto service = std::make_shared<ScriptedMatchService>();
  service->on_allocate_server = [](std::string_view, const json::Value&) -> ServiceAnswer<Allocation> {
    return allocation(AllocationState::Starting);
  };
  service->on_allocation_status = [](std::string_view, std::optional<std::string_view>) -> ServiceAnswer<Allocation> {
    return allocation(AllocationState::Ready, "10.0.0.3:27015");
  };
  std::promise<void> frame;
  std::shared_future<void> frame_seen = frame.get_future().share();
  std::atomic<bool> asleep{false};
  // The sleep marks that the worker reached it, then blocks until the test lets it go; no probe
  // function is given because the region is set.
  JobTiming timing{[&asleep, frame_seen](std::chrono::milliseconds) {
                     asleep = true;
                     frame_seen.wait();
                   },
                   {}};
  CreateServerJob job = spawn_create_server_job(service, "eu", "{}", 2000ms, timing);
  // Once asleep, the worker has sent Requesting, Allocated and Starting{12} and will send nothing
  // more until released.
  ASSERT_TRUE(eventually([&] { return asleep.load(); }));
  // Requesting, Allocated and Starting came between two frames: the screen sees Starting alone.
  EXPECT_TRUE(job.drain());
  EXPECT_EQ(job.latest, CreateProgress{cs::Starting{12}});
  frame.set_value();
  // After release the status answer is Ready with an address, so the worker ends; the loop drains
  // until the worker is gone so the final message is seen.
  ASSERT_TRUE(eventually([&] {
    job.drain();
    return job.worker_gone();
  }));
  EXPECT_EQ(job.latest, CreateProgress{(cs::Ready{"a7", "10.0.0.3:27015", "seat7"})});
}

TEST(CreateServerJob, TheServicesOwnJobHooksRunTheWorkersWhileTheServiceIsShared) {
  auto service = std::make_shared<StandInMatchService>(std::make_shared<services::StandInState>());
  // Passing the service by reference makes the job use the service's own hooks with the default
  // timing and a 1 ms interval; this works because the service is held by a shared_ptr.
  CreateServerJob job = spawn_create_server_job(*service, std::string("uk"), "{}", 1ms);
  ASSERT_TRUE(eventually([&] {
    job.drain();
    return job.worker_gone();
  }));
  EXPECT_EQ(job.latest, CreateProgress{(cs::Ready{"a1", std::string(services::kSampleServerAddress),
                                                  std::string(services::kSampleSeatToken)})});
  // A service nobody shares cannot lend itself to a worker: the jobs fail at once.
  StandInMatchService alone(std::make_shared<services::StandInState>());
  // drain is called right after spawning, with no waiting loop, because the refusal comes back at
  // once for both job kinds.
  CreateServerJob refused = spawn_create_server_job(alone, std::string("uk"), "{}", 1ms);
  refused.drain();
  ASSERT_TRUE(refused.latest);
  EXPECT_TRUE(std::holds_alternative<cs::Failed>(*refused.latest));
  QuickMatchJob queue = spawn_quick_match_job(alone, std::nullopt, 1ms);
  queue.drain();
  ASSERT_TRUE(queue.latest);
  EXPECT_TRUE(std::holds_alternative<qm::Failed>(*queue.latest));
  // "a1" is the allocation the shared run was given; the stand-alone state knowing nothing of it
  // shows the refused jobs placed no order.
  EXPECT_EQ(alone.state()->lookup_join_code("a1"), std::unexpected(ServiceError{se::Expired{}}))
      << "nothing was ordered";
}

TEST(OptionsWorker, DeliversTheOptionsOrNoneWhateverTheFailure) {
  // Every failure kind, the rate limit and the refusal with a reason included, is reduced to the
  // same nullopt.
  const std::vector<ServiceError> failures{ServiceError{se::Unavailable{}}, ServiceError{se::Expired{}},
                                           ServiceError{se::OutOfDate{}}, ServiceError{se::RateLimited{3}},
                                           ServiceError{se::Refused{"nope"}}};
  for (const ServiceError& failure : failures) {
    ScriptedMatchService service;
    service.on_fetch_options = [&] { return ServiceAnswer<Options>(std::unexpected(failure)); };
    auto [tx, rx] = make_channel<std::optional<Options>>();
    // Called directly, so the single nullopt is already in the channel when received reads it.
    run_options_worker(tx, service);
    EXPECT_EQ(received(rx), std::vector<std::optional<Options>>{std::nullopt}) << service_error_text(failure);
  }
  auto service = std::make_shared<StandInMatchService>(std::make_shared<services::StandInState>());
  auto job = spawn_options_job(service);
  ASSERT_TRUE(eventually([&] {
    job.drain();
    return job.worker_gone();
  }));
  ASSERT_TRUE(job.latest && *job.latest);
  EXPECT_EQ((*job.latest)->regions.front().id, "uk");
}

}  // namespace
}  // namespace services_match_jobs_test
}  // namespace hv::client
