// The sound bank: reading and checking a bank of 200 sounds, every kind of sound and every optional
// record among them, as audio start does once. It should take well under 2 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "hv_audio/sound_bank.hpp"

namespace {

std::string audio_bench_bank(int count) {
  std::string text = "[\n";
  for (int k = 0; k < count; ++k) {
    if (k) text += ",\n";
    const std::string name = fmt::format("sound_{:03}", k);
    switch (k % 6) {
      case 0:
        text += fmt::format(R"(  {{"name": "{}", "file": "weapons/{}.ogg", "bus": "effects", "volume": 0.8,)"
                            R"( "pitch": [0.95, 1.05], "per_shot": {{"fade_ms": 30}}, "duck": {{"db": -6, "range_m": 250}}}})",
                            name, name);
        break;
      case 1:
        text += fmt::format(R"(  {{"name": "{}", "bus": "effects", "variants": ["hits/{}_a.wav", "hits/{}_b.wav",)"
                            R"( "hits/{}_c.wav"]}})",
                            name, name, name, name);
        break;
      case 2:
        text += fmt::format(R"(  {{"name": "{}", "bus": "voice", "sequence": {{"files": ["{}_1.flac", "{}_2.flac"],)"
                            R"( "gap_ms": 400}}}})",
                            name, name, name);
        break;
      case 3:
        text += fmt::format(R"(  {{"name": "{}", "bus": "ambience", "looped": true, "layer": ["{}_low.ogg",)"
                            R"( "{}_high.ogg"], "volume": 0.6}})",
                            name, name, name);
        break;
      case 4:
        text += fmt::format(R"(  {{"name": "{}", "file": "ui/{}.wav", "bus": "ui", "repeat": {{"count": 3, "gap_ms": 120}}}})",
                            name, name);
        break;
      default:
        text += fmt::format(R"(  ["{}", "music/{}.ogg", "music", 1, [1, 1], true])", name, name);
        break;
    }
  }
  text += "\n]\n";
  return text;
}

void BM_ParseSoundBank(benchmark::State& state) {
  const std::string text = audio_bench_bank(static_cast<int>(state.range(0)));
  auto check = hv::audio::parse_sound_bank(text);
  if (!check || check->size() != static_cast<size_t>(state.range(0))) {
    state.SkipWithError("the generated bank does not load");
    return;
  }
  for (auto _ : state) {
    auto bank = hv::audio::parse_sound_bank(text);
    benchmark::DoNotOptimize(bank);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSoundBank)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
