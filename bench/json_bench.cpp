// Reading and writing a generated 1.5 MB document with every value kind, beside nlohmann-json's
// parser on the same text. Our reader should be at least as fast, and 150 MB/s or more.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "hv_json/value.hpp"
#include "hv_json/writer.hpp"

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

const std::string& document() {
  static const std::string doc = make_document();
  return doc;
}

void BM_hv_read(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto v = hv::json::parse_value(doc);
    benchmark::DoNotOptimize(v);
    if (!v) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_hv_read)->Unit(benchmark::kMillisecond);

void BM_nlohmann_read(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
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

}  // namespace

// Each iteration frees a whole document; without this glibc hands the memory back to the system and
// every iteration pays page faults that measure the allocator, not the reader. Both readers run under
// the same settings.
int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
