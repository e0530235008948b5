// The lesson workers' own work between two service calls, on a service that answers at once from
// ready values and a sleeper that returns at once (a virtual clock moves instead): one round of each
// worker, which is its calls, its decision, its send and one step of its wait. The goal is 50 us a
// round for each worker (the counter `per_round` shows it). The rounds send a message each (the
// pupil is asked by a new Instructor every round, the take keeps waiting, every list is sent), and
// the benchmark drains them as the menu would, so that the channel stays short.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/services/lessons.hpp"

namespace {

using namespace std::chrono_literals;
using hv::client::ServiceAnswer;
namespace hc = hv::client;

// Every operation answers at once; the lesson operations from ready values.
class ReadyService final : public hc::MatchService {
 public:
  std::vector<hc::Lesson> lessons;
  int views = 0;

  ServiceAnswer<hc::Options> fetch_options() override { return unavailable<hc::Options>(); }
  ServiceAnswer<hc::Allocation> allocate_server(std::string_view, const hv::json::Value&) override {
    return unavailable<hc::Allocation>();
  }
  ServiceAnswer<hc::Allocation> allocation_status(std::string_view, std::optional<std::string_view>) override {
    return unavailable<hc::Allocation>();
  }
  ServiceAnswer<void> release_allocation(std::string_view, std::optional<std::string_view>) override { return {}; }
  ServiceAnswer<hc::JoinLookup> lookup_join_code(std::string_view) override { return unavailable<hc::JoinLookup>(); }
  ServiceAnswer<hc::Ticket> join_queue(const hc::QueueRequest&) override { return unavailable<hc::Ticket>(); }
  ServiceAnswer<hc::Ticket> queue_status(std::string_view) override { return unavailable<hc::Ticket>(); }
  ServiceAnswer<void> leave_queue(std::string_view) override { return {}; }
  ServiceAnswer<std::string> request_connect_grant(std::string_view) override { return unavailable<std::string>(); }
  ServiceAnswer<std::vector<hc::Lesson>> list_lessons() override { return lessons; }
  ServiceAnswer<hc::TakeStarted> take_lesson(std::string_view, std::string_view) override {
    return hc::TakeStarted{"tmrw5520813467", 30};
  }
  ServiceAnswer<hc::TakeAnswer> poll_take(std::string_view, std::string_view) override {
    return hc::TakeAnswer{hc::take_answer::Waiting{}};
  }
  ServiceAnswer<hc::LessonPosted> post_lesson(std::string_view, std::string_view, std::string_view) override {
    return hc::LessonPosted{"lesson0000001", "dltkxq6630194825", 0};
  }
  ServiceAnswer<void> refresh_lesson(std::string_view, std::string_view) override { return {}; }
  ServiceAnswer<void> delete_lesson(std::string_view, std::string_view) override { return {}; }
  ServiceAnswer<hc::PupilView> pupil_view(std::string_view, std::string_view) override {
    return hc::PupilView{++views % 2 ? "Kestrel" : "Marlin", 30};
  }
  ServiceAnswer<void> answer_pupil(std::string_view, std::string_view, bool, std::string_view) override { return {}; }

 private:
  template <class T>
  static ServiceAnswer<T> unavailable() {
    return std::unexpected(hc::ServiceError{});
  }
};

constexpr int kRounds = 1000;

// A virtual clock moved by the sleeper; each round's wait (one step long) ends with a drain of the
// worker's messages, and the flag goes up after `kRounds` rounds.
template <class Msg>
struct Rounds {
  std::chrono::steady_clock::time_point now{};
  int waits = 0;
  std::atomic<bool> cancel{false};
  hv::Receiver<Msg>* rx = nullptr;

  hc::LessonTiming timing() {
    return hc::LessonTiming{[this] { return now; },
                            [this](std::chrono::milliseconds length) {
                              now += length;
                              std::optional<Msg> next;
                              while (rx->try_recv(next) == hv::TryRecv::value) benchmark::DoNotOptimize(next);
                              if (++waits >= kRounds) cancel = true;
                            }};
  }
};

void per_round(benchmark::State& state) {
  state.counters["per_round"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRounds,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PupilWorkerRound(benchmark::State& state) {
  ReadyService service;
  for (auto _ : state) {
    auto [tx, rx] = hv::make_channel<hc::PupilLessonProgress>();
    auto [commands, answers] = hv::make_channel<hc::LessonCommand>();
    Rounds<hc::PupilLessonProgress> rounds;
    rounds.rx = &rx;
    // One 10 ms step per round; a refresh every tenth round.
    hc::run_pupil_lesson_worker(tx, answers, rounds.cancel, service, "a00000000001", "kqzv3810274956", "Kit",
                                hc::kPupilWaitStep, 100ms, rounds.timing());
  }
  per_round(state);
}
BENCHMARK(BM_PupilWorkerRound)->Unit(benchmark::kMicrosecond);

void BM_TakeWorkerRound(benchmark::State& state) {
  ReadyService service;
  for (auto _ : state) {
    auto [tx, rx] = hv::make_channel<hc::TakeLessonProgress>();
    Rounds<hc::TakeLessonProgress> rounds;
    rounds.rx = &rx;
    hc::run_take_lesson_worker(tx, rounds.cancel, service, "lesson0000001", "Mentor", 2500ms, 1'000'000h,
                               rounds.timing());
  }
  per_round(state);
}
BENCHMARK(BM_TakeWorkerRound)->Unit(benchmark::kMicrosecond);

void BM_LessonListWorkerRound(benchmark::State& state) {
  ReadyService service;
  for (int i = 0; i < 50; ++i) {
    service.lessons.push_back(hc::Lesson{"lesson" + std::to_string(1000000 + i), "Pilot" + std::to_string(i),
                                         "arena", static_cast<std::uint32_t>(i * 7), "waiting"});
  }
  for (auto _ : state) {
    auto [tx, rx] = hv::make_channel<hc::LessonListMessage>();
    Rounds<hc::LessonListMessage> rounds;
    rounds.rx = &rx;
    hc::run_lesson_list_worker(tx, rounds.cancel, service, hc::kLessonListWaitStep, rounds.timing());
  }
  per_round(state);
}
BENCHMARK(BM_LessonListWorkerRound)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
