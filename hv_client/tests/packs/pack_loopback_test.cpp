// The pack job against the development service's pack service over loopback TLS: real signed links,
// a real store, and the store's and link service's failures as the player reads them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devservice/pack_routes.hpp"
#include "hv_client/packs/pack_job.hpp"
#include "hv_client/packs/pack_service.hpp"
#include "hv_client/tests/packs/pack_kit.hpp"
#include "hv_client/tests/services/loopback_service.hpp"

namespace hv::client {
namespace packs_pack_loopback_test {
namespace {

namespace fs = std::filesystem;
using namespace pack_kit;
using devservice::PackStoreFault;
using devservice::PackStoreState;
using devservice::Route;
using devservice::ScriptedAnswer;
using server::test::ScratchDir;

// A store folder with three game files, and the pack service over it.
struct PackLoopback {
  // Holds the store folder and is removed along with this object.
  ScratchDir dir;
  // Three sizes with distinct seeds, so no two files share bytes or a digest.
  std::string fighter = pack_bytes(150'000, 1), cockpit = pack_bytes(70'001, 2), sky = pack_bytes(9'000, 3);
  std::shared_ptr<PackStoreState> store;
  std::unique_ptr<devservice::DevService> service;
  std::vector<std::string> logged;
  std::mutex log_lock;

  // The store gets the service's address as its base before the responder that serves it is
  // installed.
  PackLoopback() {
    write_file(dir.path() / "store" / "fighter_v5_r85.hvpack", fighter);
    write_file(dir.path() / "store" / "cockpit.hvpack", cockpit);
    write_file(dir.path() / "store" / "ventry_sky.hvsky", sky);
    service = loopback_kit::start_service();
    // If the service did not start, store stays null, so each test asserts on service before it
    // touches anything else.
    if (!service) return;
    store = std::make_shared<PackStoreState>(devservice::PackStoreOptions{.folder = dir.path() / "store"});
    store->set_base(service->url());
    service->set_responder(devservice::pack_service_responder(store));
  }

  PackManifest manifest() const {
    PackEntry f = entry_for("fighter_v5_r85.hvpack", "fighter", fighter);
    // Either letter case is accepted in the manifest; the cache names files in lower case.
    for (char& c : f.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return PackManifest{{f, entry_for("cockpit.hvpack", "cockpit", cockpit), entry_for("ventry_sky.hvsky", "skybox", sky)}};
  }

  PackJobInputs inputs(const fs::path& data, std::optional<fs::path> cache) {
    const PackManifest m = manifest();
    // The job is asked for every manifest file. It trusts only the loopback CA, and the log sink
    // takes a lock because a launched job can log from its own thread while the test reads.
    return PackJobInputs{m.files, m, data, std::move(cache),
                         new_http_pack_source(service->url(), {.ca_file = loopback_kit::ca_file()}),
                         [this](std::string_view line) {
                           std::lock_guard lock(log_lock);
                           logged.emplace_back(line);
                         }};
  }

  PackProgress run(const fs::path& data, std::optional<fs::path> cache) {
    PackShared shared;
    const std::atomic<bool> cancel{false};
    // Runs on this thread with a cancel flag that is never raised, so it returns only when the job
    // is done or has failed.
    run_pack_job(inputs(data, std::move(cache)), shared, cancel);
    return shared.progress;
  }
};

TEST(PackLoopback, ThreeFilesInstallAndShareTheirDataWithTheCache) {
  PackLoopback l;
  ASSERT_TRUE(l.service) << "the loopback service with its test certificates";
  ScratchDir run;
  const fs::path data = run.path() / "data", cache = run.path() / "cache";
  const PackProgress p = l.run(data, cache);
  // The failure text is printed when the status differs.
  ASSERT_EQ(p.status, PackStatus::Done) << p.failure;
  EXPECT_EQ(p.files_done, 3u);
  EXPECT_EQ(p.bytes_done, l.fighter.size() + l.cockpit.size() + l.sky.size());
  // The stage is left at the class of the last entry handled.
  EXPECT_EQ(p.stage, "skybox");
  // One place per class rule: fighter under models/fighter, cockpit directly in models, and
  // ventry_sky split into skybox/ventry/sky.
  const std::pair<fs::path, const std::string*> placed[] = {{data / "models/fighter/fighter_v5_r85.hvpack", &l.fighter},
                                                            {data / "models/cockpit.hvpack", &l.cockpit},
                                                            {data / "skybox/ventry/sky.hvsky", &l.sky}};
  for (const auto& [path, bytes] : placed) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(read_file(path), *bytes);
    const fs::path cached = cache / sha256_of(*bytes);
    // Equal inodes show that the data file and its cache entry are one hard-linked copy.
    EXPECT_EQ(inode_of(path), inode_of(cached));
  }
  // One cache entry per digest and nothing else, so the download's .part files were renamed or
  // removed.
  EXPECT_EQ(files_under(cache).size(), 3u) << "no temporary file is left";
  EXPECT_TRUE(l.logged.empty());
}

// Each failure stops the job with one code line and one log line, and leaves no file of the
// failing entry behind.
TEST(PackLoopback, FailuresOfTheStoreAndTheLinkServiceReadAsTheirCodes) {
  PackLoopback l;
  ASSERT_TRUE(l.service) << "the loopback service with its test certificates";
  const std::string link_path = "/v1/pack-url", store_path = "/store/fighter_v5_r85.hvpack";
  // Replaces the link request's answer with a scripted status and body.
  const auto link_answer = [&](int status, std::string body) {
    return std::vector<Route>{{"POST", link_path, ScriptedAnswer{.status = status, .body = std::move(body)}}};
  };
  struct Case {
    const char* what;
    std::vector<Route> routes;
    PackStoreFault fault;
    std::string line;
  } cases[] = {
      {"one byte short", {}, PackStoreFault::short_by_one, "HV-3011: A download arrived damaged and was thrown away."},
      {"one byte more", {}, PackStoreFault::long_by_one, "HV-3012: A download was larger than expected and was thrown away."},
      {"store 503", {{"GET", store_path, ScriptedAnswer{.status = 503}}}, PackStoreFault::none,
       "HV-3009: The download store answered with an error. (HTTP 503)"},
      {"store 404", {{"GET", store_path, ScriptedAnswer{.status = 404}}}, PackStoreFault::none,
       "HV-3008: A game file is missing from the download store. (HTTP 404)"},
      {"link 404 with a code", link_answer(404, R"({"error":"no_such_pack"})"), PackStoreFault::none,
       "HV-3005: The pack server does not know that game file. (HTTP 404 no_such_pack)"},
      {"link 404 with a long code", link_answer(404, R"({"error":")" + std::string(41, 'a') + R"("})"),
       PackStoreFault::none, "HV-3005: The pack server does not know that game file. (HTTP 404)"},
      {"link 404 with a capital", link_answer(404, R"({"error":"No_such"})"), PackStoreFault::none,
       "HV-3005: The pack server does not know that game file. (HTTP 404)"},
      {"link 400", link_answer(400, "not json"), PackStoreFault::none,
       "HV-3003: The pack server did not understand the request. (HTTP 400)"},
      {"link 502", link_answer(502, "{}"), PackStoreFault::none,
       "HV-3004: The pack server had a problem. Try again in a few minutes. (HTTP 502)"},
      {"link 429", link_answer(429, "{}"), PackStoreFault::none,
       "HV-3009: The download store answered with an error. (HTTP 429)"},
      {"an http link", link_answer(200, R"({"url":"http://127.0.0.1/store/x"})"), PackStoreFault::none,
       "HV-3006: The pack server did not give a download link."},
      {"a short link", link_answer(200, R"({"url":"https:/"})"), PackStoreFault::none,
       "HV-3006: The pack server did not give a download link."},
      {"a link that is no text", link_answer(200, R"({"url":8})"), PackStoreFault::none,
       "HV-3006: The pack server did not give a download link."},
      {"a link answer over 1 MiB", link_answer(200, R"({"url":")" + std::string(1 << 20, 'a') + R"("})"),
       PackStoreFault::none, "HV-3010: The download was interrupted. (HTTP 200)"},
      {"a run-out link", link_answer(200, R"({"url":")" + l.store->link_for("fighter_v5_r85.hvpack", 1) + R"("})"),
       PackStoreFault::none, "HV-3007: The download link was refused or has run out. Try again for a fresh one. (HTTP 403)"},
      {"a forged link", link_answer(200, R"({"url":")" + l.service->url(store_path) + R"(?expires=99999999999&sig=00"})"),
       PackStoreFault::none, "HV-3007: The download link was refused or has run out. Try again for a fresh one. (HTTP 403)"},
      {"a redirect to http",
       {{"GET", store_path,
         ScriptedAnswer{.status = 302, .headers = {{"Location", "http://127.0.0.1:9/store/fighter_v5_r85.hvpack"}}}}},
       PackStoreFault::none, "HV-1001: The game hit an unexpected problem. (request could not be made)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case replaces the routes and the fault, and clears the log and the scratch folder, so
    // no case inherits another's state.
    l.service->set_routes(c.routes);
    l.store->set_fault(c.fault);
    l.logged.clear();
    ScratchDir run;
    const PackProgress p = l.run(run.path() / "data", run.path() / "cache");
    EXPECT_EQ(p.status, PackStatus::Failed);
    EXPECT_EQ(p.failure, c.line);
    EXPECT_EQ(p.files_done, 0u);
    // Checks data and cache together, so nothing of the failed entry, not even a .part file, is
    // left behind.
    EXPECT_EQ(files_under(run.path()), std::vector<std::string>{});
    ASSERT_EQ(l.logged.size(), 1u);
  }
  // The log line names the row's key and the file.
  l.service->set_routes({});
  l.store->set_fault(PackStoreFault::short_by_one);
  l.logged.clear();
  ScratchDir run;
  // No cache folder, so the log line shown is for a plain download to the data folder.
  l.run(run.path() / "data", std::nullopt);
  EXPECT_EQ(l.logged, std::vector<std::string>{"Pack download stopped: HV-3011: A download arrived damaged and was "
                                               "thrown away. [pack_damaged] (fighter_v5_r85.hvpack)"});
}

// A store that stops sending in the middle of the body cannot hold the job: a cancel ends it within
// a second, and a cancellation logs nothing.
TEST(PackLoopback, CancelEndsAStalledTransferQuickly) {
  PackLoopback l;
  ASSERT_TRUE(l.service) << "the loopback service with its test certificates";
  l.service->set_routes({{"GET", "/store/fighter_v5_r85.hvpack",
                          ScriptedAnswer{.body = l.fighter, .trickle_bytes = 1000, .trickle_pause = std::chrono::milliseconds(1500)}}});
  ScratchDir run;
  // Runs the job on its own thread; the returned handle holds the cancel flag and the progress the
  // test polls.
  PackJobHandle job = launch_pack_job(l.inputs(run.path() / "data", std::nullopt));
  using Clock = std::chrono::steady_clock;
  // Polls every 5 ms until done() is true or the limit passes, then returns done() one last time,
  // so an end that arrives right at the limit still counts.
  const auto waited_for = [&](auto done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!done() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };
  // Waits until some bytes have arrived, so the cancel lands in the middle of the body.
  ASSERT_TRUE(waited_for([&] { return pack_progress_snapshot(job).bytes_done > 0; }, std::chrono::seconds(10)));
  const auto raised = Clock::now();
  job.cancel->store(true);
  // The 5 s wait only bounds the test; the 1 s check below is the real requirement.
  ASSERT_TRUE(waited_for([&] { return pack_progress_snapshot(job).status != PackStatus::Running; }, std::chrono::seconds(5)));
  EXPECT_LT(Clock::now() - raised, std::chrono::seconds(1));
  const PackProgress p = pack_progress_snapshot(job);
  EXPECT_EQ(p.status, PackStatus::Failed);
  EXPECT_EQ(p.failure, "Cancelled.");
  // Locked because the job thread writes logged through the sink.
  std::lock_guard lock(l.log_lock);
  EXPECT_TRUE(l.logged.empty());
  EXPECT_EQ(files_under(run.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace packs_pack_loopback_test
}  // namespace hv::client
