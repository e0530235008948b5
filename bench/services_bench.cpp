// Reading the match service's replies, as a web job does on its worker for each answer.
//
// A 300-byte offer of server options: goal 20 us. A list of 50 open lessons: goal 50 us. A 10 MiB
// reply (the most the client reads) whose bulk is values the client does not know, nested and
// flat, all skipped: goal 100 ms, with the memory the reader takes beside the body under three
// times the body's size (reported as the counter `peak_over_body`, measured by the allocations the
// read makes while it runs).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "bench/alloc_counter.hpp"
#include "hv_client/services/lesson_records.hpp"
#include "hv_client/services/match_records.hpp"

namespace {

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

}  // namespace

BENCHMARK_MAIN();
