// The online services' HTTP path against the development service over loopback TLS (certificates
// made at start with the openssl program, as the tests make them):
//   - one match-service request (GET, 2xx, body read) over a connection kept from the call before:
//     the goal is 1 ms or less;
//   - a large body streamed through the agent in pieces: the goal is 200 MB/s or more, with the
//     heap growing by less than 2 MiB while it streams (the counter `heap_growth_bytes`, sampled
//     through the whole stream, from glibc's accounting of every allocated byte, curl's and
//     OpenSSL's included).
//
// The seventeen operations in turn, through the HTTPS client against the development service's
// match routes over loopback TLS on connections kept from call to call: the goal is 20 ms for all
// seventeen (the counter `new_connections` shows connections made after the first round). The
// preview's operations in process, one benchmark per operation (numbered 0 to 16 as the match
// service numbers them): the goal is 5 us each (number 12 posts and withdraws, two operations, each
// round).
//
// Reading the match service's replies, as a web job does on its worker for each answer:
// A 300-byte offer of server options: goal 20 us. A list of 50 open lessons: goal 50 us. A 10 MiB
// reply (the most the client reads) whose bulk is values the client does not know, nested and
// flat, all skipped: goal 100 ms, with the memory the reader takes beside the body under three
// times the body's size (the counter `allocations_per_read` shows what the read asks the heap for).
//
// The server directory's lookup: 1,000 listings on 127.0.0.x, one in ten silent, probed with the
// server query: goal 1.6 s (the silent ones are waited for to the 1.5 s deadline), with at most two
// threads and eight descriptors beside what the process held before (the counters `probe_threads`
// and `probe_descriptors`, sampled through the probe). Reading a 10 MiB directory reply: goal 100 ms.
//
// Game files: a 256 MiB pack downloaded over loopback TLS through the size guard and the running
// SHA-256 into a temporary file renamed into place (`download_pack_file`): the goal is 200 MB/s or
// more, with the heap growing by less than 2 MiB while it streams (`heap_growth_bytes`). The menu's
// start of the pack job with every shipped pack present (one length check per file, no local data
// folder so no seeding thread): the goal is 1 ms. The download's SHA-256 alone (libsodium, and
// OpenSSL's for comparison) shows the ceiling of the download, whose hashing runs beside the transfer.
//
// The menu's job handles, once per frame on the UI thread: draining ten handles that each got one
// new message (the sends are counted too): goal 10 us per frame. Dropping the handle of a quick
// match whose worker is inside a long service call: goal 50 us, since a drop never joins.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/alloc_counter.hpp"
#include "devservice/dev_service.hpp"
#include "devservice/match_routes.hpp"
#include "hv_client/menu/download_panel.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/packs/pack_files.hpp"
#include "hv_client/packs/pack_job.hpp"
#include "hv_client/packs/pack_service.hpp"
#include "hv_client/services/directory_lookup.hpp"
#include "hv_client/services/http_agent.hpp"
#include "hv_client/services/http_match_service.hpp"
#include "hv_client/services/job_handle.hpp"
#include "hv_client/services/lesson_records.hpp"
#include "hv_client/services/match_jobs.hpp"
#include "hv_client/services/match_records.hpp"
#include "hv_client/services/standin_match_service.hpp"
#include "hv_client/tests/services/scripted_match_service.hpp"
#include "hv_json/record.hpp"
#include "hv_net/tests/query_responders.hpp"
#include "hv_services/directory_records.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace {

using hv::devservice::ScriptedAnswer;

struct Loopback {
  hv::server::test::ScratchDir dir;
  std::optional<hv::server::test::TestCertificates> certs;
  std::unique_ptr<hv::devservice::DevService> service;
};

Loopback& loopback() {
  static Loopback* l = [] {
    auto* out = new Loopback;
    out->certs = hv::server::test::make_test_certificates(out->dir);
    if (!out->certs) return out;
    hv::devservice::DevServiceOptions options;
    options.cert_file = out->certs->server_cert;
    options.key_file = out->certs->server_key;
    options.max_recorded = 16;
    auto started = hv::devservice::DevService::start(options);
    if (started) out->service = std::move(*started);
    return out;
  }();
  return *l;
}

std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

void BM_ServiceRequestOverAKeptConnection(benchmark::State& state) {
  Loopback& l = loopback();
  if (!l.service) {
    state.SkipWithError("no loopback service (is openssl installed?)");
    return;
  }
  l.service->answer_all(ScriptedAnswer{.headers = {{"Content-Type", "application/json"}},
                                       .body = R"({"maps":["arena","duel"],"max_players":16})"});
  auto service = hv::client::new_http_match_service(l.service->url("/api"), "bench", {.ca_file = l.certs->ca_cert});
  const auto call = [&] {
    auto reply = hv::client::service_request(*service, service->agent(), "GET", "/v1/options", std::nullopt, {});
    if (!reply) return false;
    auto body = hv::client::read_reply_body(*reply);
    benchmark::DoNotOptimize(body);
    return body.has_value();
  };
  if (!call()) {
    state.SkipWithError("the first call failed");
    return;
  }
  const std::uint64_t connections = l.service->connections_accepted();
  for (auto _ : state) {
    if (!call()) {
      state.SkipWithError("a call failed");
      return;
    }
  }
  state.counters["new_connections"] = static_cast<double>(l.service->connections_accepted() - connections);
}
BENCHMARK(BM_ServiceRequestOverAKeptConnection)->Unit(benchmark::kMicrosecond);

void BM_StreamALargeBody(benchmark::State& state) {
  Loopback& l = loopback();
  if (!l.service) {
    state.SkipWithError("no loopback service (is openssl installed?)");
    return;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(state.range(0)) << 20;
  l.service->answer_all(ScriptedAnswer{.generated_bytes = size});
  hv::client::HttpAgent agent({.timeout = std::chrono::minutes(2), .body_cap = size, .ca_file = l.certs->ca_cert});
  std::array<char, 256 * 1024> buffer;
  std::size_t growth = 0;
  std::uint64_t total = 0;
  for (auto _ : state) {
    const std::size_t before = heap_in_use();
    auto answer = agent.send(hv::client::HttpRequest{"GET", l.service->url("/pack"), {}, std::nullopt});
    if (!answer) {
      state.SkipWithError("the call failed");
      return;
    }
    std::uint64_t got = 0;
    for (std::uint64_t reads = 0;; ++reads) {
      const auto n = answer->read(buffer);
      if (!n) {
        state.SkipWithError("the body broke off");
        return;
      }
      if (*n == 0) break;
      got += *n;
      if (reads % 16 == 0) {
        const std::size_t now = heap_in_use();
        if (now > before) growth = std::max(growth, now - before);
      }
    }
    if (got != size) {
      state.SkipWithError("the body was short");
      return;
    }
    total += got;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  state.counters["heap_growth_bytes"] = static_cast<double>(growth);
}
BENCHMARK(BM_StreamALargeBody)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// One round of the seventeen operations, in the service's order, each answered as it is in a running match:
// the round's allocation and ticket are its own, the lesson is posted and withdrawn within it.
bool seventeen_operations(hv::client::MatchService& s, const hv::json::Value& settings) {
  namespace sv = hv::services;
  const std::string lesson(sv::kSampleLessonId), token(sv::kSampleDeleteToken);
  bool ok = s.fetch_options().has_value();
  const auto a = s.allocate_server("uk", settings);
  if (!a) return false;
  ok &= s.allocation_status(a->id, a->token).has_value();
  ok &= s.release_allocation(a->id, a->token).has_value();
  ok &= !s.lookup_join_code(a->id);  // closed: the code has ended
  const auto t = s.join_queue(hv::client::QueueRequest{"uk", 120, {{"uk", 31}}});
  if (!t) return false;
  ok &= s.queue_status(t->ticket).has_value();
  ok &= s.leave_queue(t->ticket).has_value();
  ok &= !s.request_connect_grant(sv::kSampleServerAddress);
  ok &= s.list_lessons().has_value();
  ok &= !s.take_lesson(lesson, "Ann");  // nothing listed yet
  ok &= s.poll_take(lesson, sv::kSampleTakeToken).has_value();
  ok &= s.post_lesson(a->id, *a->token, "Kit").has_value();
  ok &= s.refresh_lesson(lesson, token).has_value();
  ok &= s.delete_lesson(lesson, token).has_value();
  ok &= s.pupil_view(lesson, token).has_value();
  ok &= s.answer_pupil(lesson, token, false, "Kit").has_value();
  return ok;
}

void BM_SeventeenOperationsOverLoopback(benchmark::State& state) {
  Loopback& l = loopback();
  if (!l.service) {
    state.SkipWithError("no loopback service (is openssl installed?)");
    return;
  }
  l.service->set_routes({});
  l.service->set_responder(hv::devservice::match_service_responder(std::make_shared<hv::services::StandInState>()));
  auto service = hv::client::new_http_match_service(l.service->url("/api"), "bench", {.ca_file = l.certs->ca_cert});
  const hv::json::Value settings = hv::json::read_document<hv::json::Value>(R"({"kills_to_win":10})").value();
  if (!seventeen_operations(*service, settings)) {
    state.SkipWithError("the first round failed");
    return;
  }
  const std::uint64_t connections = l.service->connections_accepted();
  for (auto _ : state) {
    if (!seventeen_operations(*service, settings)) {
      state.SkipWithError("a round failed");
      return;
    }
  }
  state.counters["new_connections"] = static_cast<double>(l.service->connections_accepted() - connections);
  l.service->set_responder(nullptr);
}
BENCHMARK(BM_SeventeenOperationsOverLoopback)->Unit(benchmark::kMillisecond);

void BM_PreviewOperation(benchmark::State& state) {
  namespace sv = hv::services;
  hv::client::StandInMatchService s(std::make_shared<sv::StandInState>());
  const hv::json::Value settings = hv::json::read_document<hv::json::Value>(R"({"kills_to_win":10})").value();
  const std::string lesson(sv::kSampleLessonId), token(sv::kSampleDeleteToken);
  const auto a = s.allocate_server("uk", settings);
  const auto t = s.join_queue(hv::client::QueueRequest{"uk", std::nullopt, {}});
  if (!a || !t || !s.allocation_status(a->id, a->token)) {
    state.SkipWithError("no sample allocation");
    return;
  }
  const int op = static_cast<int>(state.range(0));
  if (op != 12 && !s.post_lesson(a->id, *a->token, "Kit")) {
    state.SkipWithError("no sample lesson");
    return;
  }
  bool ok = true;
  for (auto _ : state) {
    switch (op) {
      case 0: ok = s.fetch_options().has_value(); break;
      case 1: ok = s.allocate_server("uk", settings).has_value(); break;
      case 2: ok = s.allocation_status(a->id, a->token).has_value(); break;
      case 3: ok = s.release_allocation("a0", std::nullopt).has_value(); break;
      case 4: ok = s.lookup_join_code(a->id).has_value(); break;
      case 5: ok = s.join_queue(hv::client::QueueRequest{"uk", std::nullopt, {}}).has_value(); break;
      case 6: ok = s.queue_status(t->ticket).has_value(); break;
      case 7: ok = s.leave_queue("t0").has_value(); break;
      case 8: ok = !s.request_connect_grant(sv::kSampleServerAddress); break;
      case 9: ok = s.list_lessons().has_value(); break;
      case 10: ok = !s.take_lesson("lesson9999999", "Ann"); break;
      case 11: ok = s.poll_take(lesson, sv::kSampleTakeToken).has_value(); break;
      case 12:
        ok = s.post_lesson(a->id, *a->token, "Kit").has_value() && s.delete_lesson(lesson, token).has_value();
        break;
      case 13: ok = s.refresh_lesson(lesson, token).has_value(); break;
      case 14: ok = s.delete_lesson("lesson9999999", token).has_value(); break;
      case 15: ok = s.pupil_view(lesson, token).has_value(); break;
      default: ok = s.answer_pupil(lesson, token, false, "Kit").has_value(); break;
    }
    if (!ok) {
      state.SkipWithError("an operation failed");
      return;
    }
  }
}
BENCHMARK(BM_PreviewOperation)->DenseRange(0, 16)->Unit(benchmark::kMicrosecond);

std::string options_body() {
  return R"({"regions":[{"id":"eu-west","label":"Europe West","probe":"198.51.100.4:27016"},)"
         R"({"id":"us-east","label":"US East","probe":"203.0.113.7:27016"}],"mode":"team",)"
         R"("maps":["arena","spindle","event_horizon"],"ship_classes":["fighter","corvette"],)"
         R"("ranges":{"bots":[0,null,8],"minutes":[5,30]},"max_players":16})";
}

std::string lesson_list_body() {
  std::string s = R"({"lessons":[)";
  for (int i = 0; i < 50; ++i) {
    if (i) s += ',';
    s += fmt::format(R"({{"lesson_id":"lesson-{:04}","callsign":"Pilot{}","map":"arena","waiting_s":{},"status":"{}"}})",
                     i, i, 10 + i, i % 3 ? "waiting" : "taken");
  }
  return s + "]}";
}

// About 10 MiB: the record's one key, then unknown keys with nested lists, objects, texts and
// numbers.
std::string huge_body() {
  std::string s = R"({"regions":[],)";
  int k = 0;
  const std::size_t limit = hv::client::kMaxReplyBytes - 256;
  while (s.size() < limit) {
    s += fmt::format(R"("x{}":[[{{"a":[1,2.5,-3e2,true,null]}},"text \u00e9 \"q\""],{{"b":{{"c":[[[]]]}}}}],)", k++);
  }
  s += R"("end":0})";
  return s;
}

void BM_ReadOptions(benchmark::State& state) {
  const std::string body = options_body();
  for (auto _ : state) {
    auto r = hv::client::read_options_reply(body);
    if (!r) std::abort();
    benchmark::DoNotOptimize(r);
  }
  state.counters["bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ReadOptions)->Unit(benchmark::kMicrosecond);

void BM_ReadLessonList50(benchmark::State& state) {
  const std::string body = lesson_list_body();
  for (auto _ : state) {
    auto r = hv::client::read_lesson_list_reply(body);
    if (!r || r->lessons.size() != 50) std::abort();
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ReadLessonList50)->Unit(benchmark::kMicrosecond);


void BM_SkipHugeReply(benchmark::State& state) {
  const std::string body = huge_body();
  const std::uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    auto r = hv::client::read_options_reply(body);
    if (!r) std::abort();
    benchmark::DoNotOptimize(r);
  }
  state.counters["allocations_per_read"] = benchmark::Counter(
      static_cast<double>(hv::bench::allocation_count() - before), benchmark::Counter::kAvgIterations);
  state.counters["body_mib"] = static_cast<double>(body.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SkipHugeReply)->Unit(benchmark::kMillisecond);

// What the process holds now: its threads and its open descriptors.
std::size_t count_entries(const char* folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    ++n;
  }
  return n;
}

void BM_ProbeThousandListings(benchmark::State& state) {
  // A thousand sockets on 127.0.0.1 to 127.0.0.250, four to an address.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4096) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  std::vector<hv::net::test::ResponderSpec> specs;
  for (int k = 0; k < 1000; ++k) {
    specs.push_back(hv::net::test::ResponderSpec{.ip = fmt::format("127.0.0.{}", 1 + k / 4), .silent = k % 10 == 9});
  }
  hv::net::test::QueryResponders responders(specs);
  if (!responders.ok()) {
    state.SkipWithError("the responders could not be bound (descriptor limit?)");
    return;
  }
  std::vector<hv::client::Listing> listings;
  for (int k = 0; k < 1000; ++k) {
    listings.push_back(hv::client::Listing{fmt::format("127.0.0.{}:{}", 1 + k / 4, 27015 + k % 4), "bench", "arena",
                                           "0.1.0-alpha.12", 42, responders.port(static_cast<std::size_t>(k)), 1, 8});
  }
  std::atomic<bool> sampling{true};
  std::atomic<std::size_t> most_threads{0};
  std::atomic<std::size_t> most_fds{0};
  std::thread sampler([&] {
    while (sampling.load()) {
      most_threads.store(std::max(most_threads.load(), count_entries("/proc/self/task")));
      most_fds.store(std::max(most_fds.load(), count_entries("/proc/self/fd")));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::size_t threads_before = most_threads.load();
  const std::size_t fds_before = most_fds.load();
  std::size_t answered = 0;
  for (auto _ : state) {
    auto probed = hv::client::probe_listed_servers(listings, 42, "0.1.0-alpha.12", hv::client::kDirectoryProbeTimeout);
    if (!probed) std::abort();
    answered = static_cast<std::size_t>(
        std::count_if(probed->begin(), probed->end(), [](const hv::client::BrowserEntry& e) { return e.ping.has_value(); }));
    benchmark::DoNotOptimize(probed);
  }
  sampling.store(false);
  sampler.join();
  // The probe runs on the benchmark's own thread: any thread it adds shows above the baseline.
  state.counters["probe_threads"] = static_cast<double>(most_threads.load() - threads_before + 1);
  state.counters["probe_descriptors"] = static_cast<double>(most_fds.load() - fds_before);
  state.counters["answered"] = static_cast<double>(answered);
}
BENCHMARK(BM_ProbeThousandListings)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string directory_reply_of_mib(std::size_t mib) {
  std::vector<hv::client::Listing> listings;
  std::size_t size = 0;
  for (std::size_t k = 0; size < mib * 1024 * 1024 - 512; ++k) {
    hv::client::Listing l{fmt::format("10.{}.{}.{}:27015", k / 65536 % 256, k / 256 % 256, k % 256),
                          fmt::format("Server number {} of the bench directory", k), "arena",
                          "0.1.0-alpha.12", 42, 27016, static_cast<std::uint16_t>(k % 17), 16};
    size += l.address.size() + l.name.size() + 120;
    listings.push_back(std::move(l));
  }
  std::string body = hv::services::directory_reply_json(listings);
  while (body.size() > mib * 1024 * 1024) {
    listings.pop_back();
    body = hv::services::directory_reply_json(listings);
  }
  return body;
}

void BM_ReadTenMiBDirectoryReply(benchmark::State& state) {
  const std::string body = directory_reply_of_mib(10);
  std::size_t count = 0;
  for (auto _ : state) {
    auto r = hv::services::read_directory_reply(body);
    if (!r) std::abort();
    count = r->size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["listings"] = static_cast<double>(count);
  state.counters["body_mib"] = static_cast<double>(body.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ReadTenMiBDirectoryReply)->Unit(benchmark::kMillisecond);

void BM_DrainTenHandles(benchmark::State& state) {
  using hv::client::CreateProgress;
  std::vector<hv::Sender<CreateProgress>> senders;
  std::vector<hv::client::CreateServerJob> handles;
  for (int i = 0; i < 10; ++i) {
    auto [tx, rx] = hv::make_channel<CreateProgress>();
    senders.push_back(std::move(tx));
    handles.emplace_back(hv::client::JobKind::plain, std::move(rx), std::make_shared<std::atomic<bool>>(false));
  }
  std::uint64_t eta = 0;
  for (auto _ : state) {
    ++eta;
    for (auto& tx : senders) tx.send(hv::client::create_server::Starting{eta});
    for (auto& h : handles) benchmark::DoNotOptimize(h.drain());
  }
}
BENCHMARK(BM_DrainTenHandles)->Unit(benchmark::kMicrosecond);

// The workers wait in their call until the run ends (standing in for a call of up to 8 s), so the
// number of iterations is fixed to bound the threads that wait.
void BM_DropHandleDuringLongCall(benchmark::State& state) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto service = std::make_shared<hv::client::scripted::ScriptedMatchService>();
  std::atomic<int> inside{0};
  service->on_fetch_options = [&inside, released]() -> hv::client::ServiceAnswer<hv::client::Options> {
    inside.fetch_add(1);
    released.wait_for(std::chrono::seconds(8));
    return std::unexpected(hv::client::ServiceError{});
  };
  service->on_leave_queue = [](std::string_view) -> hv::client::ServiceAnswer<void> { return {}; };
  int spawned = 0;
  for (auto _ : state) {
    auto job = std::make_optional(hv::client::spawn_quick_match_job(service, std::nullopt,
                                                                    std::chrono::milliseconds(2000)));
    ++spawned;
    while (inside.load() < spawned) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    job.reset();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  release.set_value();
}
BENCHMARK(BM_DropHandleDuringLongCall)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

void BM_DownloadPackThroughGuardAndHash(benchmark::State& state) {
  Loopback& l = loopback();
  if (!l.service) {
    state.SkipWithError("no loopback service (is openssl installed?)");
    return;
  }
  const std::uint64_t size = std::uint64_t{256} << 20;
  l.service->set_routes(
      {{"POST", "/v1/pack-url",
        ScriptedAnswer{.body = fmt::format(R"({{"url":"{}"}})", l.service->url("/store/big.hvpack"))}},
       {"GET", "/store/big.hvpack", ScriptedAnswer{.generated_bytes = size}}});
  // The filler's digest, read once through the agent.
  hv::client::HttpAgent agent({.timeout = std::chrono::minutes(2), .body_cap = size, .ca_file = l.certs->ca_cert});
  auto answer = agent.send(hv::client::HttpRequest{"GET", l.service->url("/store/big.hvpack"), {}, std::nullopt});
  crypto_hash_sha256_state sha;
  crypto_hash_sha256_init(&sha);
  std::vector<char> buffer(256 * 1024);
  while (answer) {
    const auto n = answer->read(buffer);
    if (!n || *n == 0) break;
    crypto_hash_sha256_update(&sha, reinterpret_cast<const unsigned char*>(buffer.data()), *n);
  }
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&sha, digest.data());
  const hv::client::PackEntry entry{"big.hvpack", "scenery", hv::client::to_hex_string(digest), size};
  auto source = hv::client::new_http_pack_source(l.service->url(), {.ca_file = l.certs->ca_cert});
  const std::filesystem::path dest = l.dir.path() / "packs" / "big.hvpack";
  std::size_t growth = 0;
  std::uint64_t total = 0;
  for (auto _ : state) {
    const std::size_t before = heap_in_use();
    std::uint64_t calls = 0;
    const hv::client::PackProgressFn progress = [&](std::uint64_t) {
      if (++calls % 16 != 0) return;
      const std::size_t now = heap_in_use();
      if (now > before) growth = std::max(growth, now - before);
    };
    const auto got = hv::client::download_pack_file(dest, entry, *source, progress, nullptr);
    if (!got) {
      state.SkipWithError(hv::client::pack_error_line(got.error()).c_str());
      return;
    }
    total += size;
    state.PauseTiming();
    std::filesystem::remove(dest);
    state.ResumeTiming();
  }
  l.service->set_routes({});
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  state.counters["heap_growth_bytes"] = static_cast<double>(growth);
}
BENCHMARK(BM_DownloadPackThroughGuardAndHash)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The download's hash alone, over the same 64 KiB chunks: libsodium's SHA-256 (the one the client
// uses) and, for comparison only, OpenSSL's, which uses the processor's SHA instructions where it
// has them. A pipelined download cannot pass the first figure.
void BM_Sha256OfPackChunks(benchmark::State& state) {
  const std::vector<unsigned char> chunk(64 * 1024, 0x5A);
  const std::size_t chunks = 1024;  // 64 MiB
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  for (auto _ : state) {
    if (state.range(0) == 0) {
      crypto_hash_sha256_state sha;
      crypto_hash_sha256_init(&sha);
      for (std::size_t k = 0; k < chunks; ++k) crypto_hash_sha256_update(&sha, chunk.data(), chunk.size());
      crypto_hash_sha256_final(&sha, digest.data());
    } else {
      EVP_MD_CTX* ctx = EVP_MD_CTX_new();
      EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
      for (std::size_t k = 0; k < chunks; ++k) EVP_DigestUpdate(ctx, chunk.data(), chunk.size());
      unsigned int length = 0;
      EVP_DigestFinal_ex(ctx, digest.data(), &length);
      EVP_MD_CTX_free(ctx);
    }
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunks * chunk.size()));
  state.SetLabel(state.range(0) == 0 ? "libsodium" : "openssl");
}
BENCHMARK(BM_Sha256OfPackChunks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartPackJobWithEveryFilePresent(benchmark::State& state) {
  // No local data folder: the check alone, without a seeding thread per call.
  for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"}) ::unsetenv(name);
  hv::menu::MenuState menu;
  menu.settings.pack_service_url = "https://127.0.0.1:9";
  menu.data_folder = std::filesystem::path(hv::bench::data_dir);
  for (auto _ : state) {
    if (hv::client::start_pack_job(menu)) {
      state.SkipWithError("a shipped pack is missing from the data folder");
      return;
    }
  }
}
BENCHMARK(BM_StartPackJobWithEveryFilePresent)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
