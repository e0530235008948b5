// The sound bank: reading and checking a bank of 200 sounds, every kind of sound and every optional
// record among them, as audio start does once. It should take well under 2 ms.
// The render thread's work: the output limiter at 100 ns or less per stereo frame, and mixing 128
// looping voices over 5 tracks, with fades running, within 0.25 ms per 256 frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/alloc_counter.hpp"
#include "hv_audio/audio_output.hpp"
#include "hv_audio/mixer.hpp"
#include "hv_audio/output_limiter.hpp"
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

// Noise at about +6 dBFS from a fixed generator, so the limiter works on every frame.
std::vector<float> audio_bench_noise(std::size_t samples) {
  std::vector<float> s(samples);
  std::uint32_t seed = 99;
  for (float& x : s) {
    seed = seed * 1664525u + 1013904223u;
    x = (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * 2.0f;
  }
  return s;
}

void BM_LimiterFrame(benchmark::State& state) {
  hv::audio::LimiterState limiter = hv::audio::new_limiter_state(48000, -1.0f, 80.0f);
  const std::vector<float> noise = audio_bench_noise(2 * 4096);
  std::size_t at = 0;
  float sink = 0.0f;
  for (auto _ : state) {
    const auto out = hv::audio::limiter_process(limiter, {noise[at], noise[at + 1]});
    sink += out.frame.left;
    at = (at + 2) % noise.size();
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LimiterFrame)->Unit(benchmark::kNanosecond);

// 128 looping voices, mono and stereo, at the device's rate and at 44.1 kHz, at rates from 0.8 to 1.2,
// spread over 5 tracks; a sixteenth of them starts a 20 ms volume fade every block and the tracks
// fade in turn. Range 0: the mix alone; range 1: with the output limiter on the main track.
void BM_MixLoopingVoices(benchmark::State& state) {
  using namespace hv::audio;
  std::unique_ptr<MixerEffect> effect;
  if (state.range(0) == 1) effect = new_output_limiter(-1.0f, 80.0f).effect;
  Mixer mixer(MixerConfig{}, std::move(effect));
  std::vector<MixerTrack> tracks;
  for (int t = 0; t < 5; ++t) tracks.push_back(*mixer.add_track(-3.0f));
  auto stereo = std::make_shared<SoundData>(SoundData{48000, 2, audio_bench_noise(2 * 48000)});
  auto mono = std::make_shared<SoundData>(SoundData{44100, 1, audio_bench_noise(44100)});
  std::vector<MixerVoice> voices;
  for (int v = 0; v < 128; ++v) {
    const VoiceStart start{.volume_db = -12.0f, .rate = 0.8 + 0.4 * (v % 11) / 10.0, .pan = (v % 9) / 4.0f - 1.0f,
                           .looped = true, .start_seconds = v * 0.007};
    voices.push_back(*mixer.play(tracks[static_cast<std::size_t>(v) % 5], v % 2 ? stereo : mono, start));
  }
  ManualOutput output(mixer);
  std::vector<float> buffer(2 * 256);
  output.render(buffer, 256);
  std::size_t turn = 0;
  const std::uint64_t news = hv::bench::allocation_count();
  for (auto _ : state) {
    for (std::size_t k = 0; k < 8; ++k, ++turn) {
      voices[turn % voices.size()].set_volume((turn % 2) ? -6.0f : -18.0f, 20.0f);
    }
    mixer.set_track_volume(tracks[turn % 5], (turn % 3) ? -3.0f : -9.0f, 10.0f);
    output.render(buffer, 256);
    benchmark::DoNotOptimize(buffer.data());
  }
  if (hv::bench::allocation_count() != news) state.SkipWithError("the render allocated");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 256);
}
BENCHMARK(BM_MixLoopingVoices)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
