// Reading and writing a generated 1.5 MB document with every value kind, beside nlohmann-json's
// parser on the same text. The allocator runs with its default settings, as the game ships: what a
// parse costs in page faults is part of what it costs. Our reader should be at least twice as fast.
//
// `json_bench --fresh` adds the figures that a loop cannot show: one parse in a new process of
// each program (each reader, each document, several runs), with its time, its page faults and the
// peak resident memory, for the mixed document and for a 50 MB array of numbers.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "hv_json/value.hpp"
#include "hv_json/writer.hpp"

extern char** environ;

namespace {

std::string make_document() {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> real(-1e4, 1e4);
  std::string s = "{\n  \"ships\": [\n";
  int n = 0;
  while (s.size() < 1'500'000) {
    if (n++) s += ",\n";
    s += "    {\"id\": \"ship_" + std::to_string(n) + "\", \"name\": \"Vanguard \\\"Mk\\\" " + std::to_string(n) +
         " \xc3\xa9t\xc3\xa9\\n\", \"class\": \"fighter\", \"hp\": " + std::to_string(rng() % 5000) +
         ", \"delta\": -" + std::to_string(rng() % 100000) + ", \"speed\": " + std::to_string(real(rng)) +
         ", \"mass_t\": 1.5e3, \"ok\": true, \"spare\": false, \"none\": null, \"pos\": [" +
         std::to_string(real(rng)) + ", " + std::to_string(real(rng)) + ", " + std::to_string(real(rng)) +
         "], \"slots\": {\"primary\": [\"gun_a\", \"gun_b\"], \"missile\": []}}";
  }
  s += "\n  ]\n}\n";
  return s;
}

// About 50 MB: one flat array of integers and decimals, as a height or sample table would be.
std::string make_numbers_document() {
  std::mt19937_64 rng(11);
  std::string s;
  s.reserve(50'000'100);
  s += '[';
  char buf[32];
  bool first = true;
  while (s.size() < 50'000'000) {
    if (!first) s += ", ";
    first = false;
    const uint64_t r = rng();
    int n = 0;
    if (r & 1) {
      n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(r >> 44) - 500000);
    } else {
      n = std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(r >> 40) / 1000.0 - 8000.0);
    }
    s.append(buf, static_cast<size_t>(n));
  }
  s += "]\n";
  return s;
}

const std::string& document() {
  static const std::string doc = make_document();
  return doc;
}

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

long peak_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_hv_read(benchmark::State& state) {
  const std::string& doc = document();
  const long faults = minor_faults();
  for (auto _ : state) {
    auto v = hv::json::parse_value(doc);
    benchmark::DoNotOptimize(v);
    if (!v) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
  state.counters["faults_per_parse"] =
      benchmark::Counter(static_cast<double>(minor_faults() - faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_hv_read)->Unit(benchmark::kMillisecond);

void BM_nlohmann_read(benchmark::State& state) {
  const std::string& doc = document();
  const long faults = minor_faults();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
  state.counters["faults_per_parse"] =
      benchmark::Counter(static_cast<double>(minor_faults() - faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_nlohmann_read)->Unit(benchmark::kMillisecond);

void BM_hv_write_pretty(benchmark::State& state) {
  auto v = hv::json::parse_value(document());
  size_t bytes = 0;
  for (auto _ : state) {
    hv::json::Writer w(true);
    v->write(w);
    bytes = w.text().size();
    benchmark::DoNotOptimize(w.text().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_hv_write_pretty)->Unit(benchmark::kMillisecond);

void BM_nlohmann_write_pretty(benchmark::State& state) {
  auto v = nlohmann::json::parse(document());
  size_t bytes = 0;
  for (auto _ : state) {
    std::string s = v.dump(2);
    bytes = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_nlohmann_write_pretty)->Unit(benchmark::kMillisecond);

// ---- one parse in a new process ----

struct Once {
  double ms = 0;
  long faults = 0;
  long base_kb = 0;  // peak resident memory before the parse (the program and the text)
  long peak_kb = 0;  // after it
};

// Child side: builds the text, then parses it once with the chosen reader.
int run_once(std::string_view reader, std::string_view which) {
  const std::string text = which == "numbers" ? make_numbers_document() : make_document();
  Once r;
  r.base_kb = peak_rss_kb();
  const long faults = minor_faults();
  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  if (reader == "hv") {
    auto v = hv::json::parse_value(text);
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.faults = minor_faults() - faults;
    ok = v.has_value();
    benchmark::DoNotOptimize(v);
  } else {
    auto v = nlohmann::json::parse(text);
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.faults = minor_faults() - faults;
    benchmark::DoNotOptimize(v);
  }
  r.peak_kb = peak_rss_kb();
  std::printf("%.3f %ld %ld %ld %zu\n", r.ms, r.faults, r.base_kb, r.peak_kb, text.size());
  return ok ? 0 : 1;
}

// Parent side: one new process per run, the median of `runs`.
int run_fresh(const char* self, int runs) {
  std::printf("%-9s %-8s %10s %10s %10s %12s %12s\n", "reader", "document", "ms", "MB/s", "faults", "peak MB",
              "growth MB");
  for (const char* which : {"mixed", "numbers"}) {
    for (const char* reader : {"hv", "nlohmann"}) {
      std::vector<Once> all;
      size_t bytes = 0;
      for (int k = 0; k < runs; ++k) {
        int fds[2];
        if (pipe(fds) != 0) return 1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        char a0[] = "json_bench", a1[] = "--once";
        std::string a2 = reader, a3 = which;
        char* argv[] = {a0, a1, a2.data(), a3.data(), nullptr};
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) return 1;
        std::string out;
        char buf[256];
        ssize_t n = 0;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        Once r;
        if (std::sscanf(out.c_str(), "%lf %ld %ld %ld %zu", &r.ms, &r.faults, &r.base_kb, &r.peak_kb, &bytes) != 5 ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          std::fprintf(stderr, "run failed: %s %s\n", reader, which);
          return 1;
        }
        all.push_back(r);
      }
      auto median = [&](auto get) {
        std::vector<double> v;
        for (const Once& r : all) v.push_back(static_cast<double>(get(r)));
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
      };
      const double ms = median([](const Once& r) { return r.ms; });
      std::printf("%-9s %-8s %10.2f %10.1f %10.0f %12.1f %12.1f\n", reader, which, ms,
                  static_cast<double>(bytes) / 1e6 / (ms / 1e3), median([](const Once& r) { return r.faults; }),
                  median([](const Once& r) { return r.peak_kb; }) / 1024.0,
                  median([](const Once& r) { return r.peak_kb - r.base_kb; }) / 1024.0);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--once") == 0) return run_once(argv[2], argv[3]);
  if (argc >= 2 && std::strcmp(argv[1], "--fresh") == 0) {
    return run_fresh("/proc/self/exe", argc >= 3 ? std::max(1, std::atoi(argv[2])) : 7);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
