// The client's input profile as a match start meets it: the shipped default profile read from the
// data folder and validated, which happens every time a match is built.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "hv_client/input_profile.hpp"
#include "hv_client/input_profile_validate.hpp"
#include "hv_client/input_state.hpp"
#include "hv_json/text_file.hpp"

namespace {

const std::filesystem::path kDefaultProfile = std::filesystem::path(HV_DATA_DIR) / "input" / "default_profile.json";

std::string default_profile_text() {
  auto text = hv::read_text_file(kDefaultProfile, 1 << 20);
  if (!text) std::abort();
  return *text;
}

// Parsing, the rewrites and every rule, on text already in memory.
void BM_ValidateDefaultProfile(benchmark::State& state) {
  const std::string text = default_profile_text();
  for (auto _ : state) {
    auto profile = hv::client::validate_input_profile(text);
    if (!profile) state.SkipWithError("the default profile does not validate");
    benchmark::DoNotOptimize(profile);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ValidateDefaultProfile)->Unit(benchmark::kMicrosecond);

// What a match start does end to end: the file read, validated and made the live input state.
void BM_LoadDefaultProfileFile(benchmark::State& state) {
  hv::client::InputState input;
  for (auto _ : state) {
    auto r = hv::client::load_input_profile_file(input, kDefaultProfile);
    if (!r) state.SkipWithError("the default profile does not load");
    benchmark::DoNotOptimize(input);
  }
}
BENCHMARK(BM_LoadDefaultProfileFile)->Unit(benchmark::kMicrosecond);

// The save step's text.
void BM_SerializeDefaultProfile(benchmark::State& state) {
  const auto profile = hv::client::parse_input_profile(default_profile_text());
  if (!profile) std::abort();
  for (auto _ : state) {
    auto text = hv::client::serialize_input_profile(*profile);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SerializeDefaultProfile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
