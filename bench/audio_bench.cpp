// The sound bank: reading and checking a bank of 200 sounds, every kind of sound and every optional
// record among them, as audio start does once. It should take well under 2 ms.
// The engine on the game thread: `play_sound` with its limits resolved among 200 live voices within
// 2 us median, and the engine's per-frame update within 20 us.
// The render thread's work: the output limiter at 100 ns or less per stereo frame, and mixing 128
// looping voices over 5 tracks, with fades running, within 0.25 ms per 256 frames.
// The audio director's frame: 64 cues, 256 ships and a 64-pilot announcer snapshot against an engine
// that does nothing, within 20 us median and 100 us p99, allocating nothing.
// The shipped sound set loads and decodes within 300 ms on two cores, under 64 MB of samples.
// Music: a player's frame tick within 2 us, and the music's whole frame in the director; building a
// playable list of 50 tracks within 10 us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench/alloc_counter.hpp"
#include "hv_audio/announcer/announcer.hpp"
#include "hv_audio/announcer/announcer_lines.hpp"
#include "hv_audio/audio_engine.hpp"
#include "hv_audio/audio_output.hpp"
#include "hv_audio/mixer.hpp"
#include "hv_audio/output_limiter.hpp"
#include "hv_audio/sound_data.hpp"
#include "hv_audio/sound_bank.hpp"
#include "hv_client/audio/audio_director.hpp"
#include "hv_client/audio/music_director.hpp"
#include "hv_client/audio/music_playlists.hpp"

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

// The shipped sound set as audio start loads it: the bank with its mix settings and every file
// decoded whole, then the announcer's clips. Within 300 ms on two cores, with under 64 MB of
// samples in memory (the "sample_MB" counter).
void BM_LoadShippedSoundSet(benchmark::State& state) {
  const std::filesystem::path audio_dir = std::filesystem::path(HV_DATA_DIR) / "audio";
  double sample_bytes = 0.0;
  for (auto _ : state) {
    hv::audio::AudioEngine engine = hv::audio::audio_engine_new(hv::audio::AudioOutputKind::manual);
    auto failures = hv::audio::load_sound_bank(engine, audio_dir / "sounds.json");
    auto lines = hv::audio::load_announcer_lines(audio_dir / "announcer" / "lines.json");
    if (!failures || !failures->empty() || !lines) {
      state.SkipWithError("the shipped sound set does not load");
      return;
    }
    if (!hv::audio::add_sounds(engine, audio_dir / "announcer", hv::audio::announcer_clip_entries(lines->lines))
             .empty()) {
      state.SkipWithError("an announcer clip does not load");
      return;
    }
    state.PauseTiming();
    std::set<const hv::audio::SoundData*> counted;
    sample_bytes = 0.0;
    for (const auto& [name, files] : engine.loaded) {
      for (const auto& data : files) {
        if (counted.insert(data.get()).second) sample_bytes += static_cast<double>(data->samples.size() * sizeof(float));
      }
    }
    state.ResumeTiming();
  }
  state.counters["sample_MB"] = sample_bytes / 1e6;
}
// The files decode on several threads: the CPU time counts them all, and the wall time paces the runs.
BENCHMARK(BM_LoadShippedSoundSet)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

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

// An engine without a device, as the game's bank would have it: mix settings that resolve every
// sound to a class with limits on every bus, and 200 looping voices of 50 names, 40 on each bus.
// The voices hold still (paused), so that the render between two timed calls stays short; the
// engine's own cost does not depend on whether they sound.
struct EngineBenchRig {
  hv::audio::AudioEngine engine = hv::audio::audio_engine_new(hv::audio::AudioOutputKind::manual);
  hv::audio::ManualOutput output{*engine.output->mixer};
  std::vector<float> buffer = std::vector<float>(2 * 128);

  EngineBenchRig() {
    using namespace hv::audio;
    MixConfig& mix = engine.mix.config;
    mix.retrigger_ms = 0.0f;
    mix.priority = {"critical", "weapons", "impacts", "ambient"};
    mix.priority_of = {{"weapon_fire", "weapons"}, {"hits", "impacts"}, {"beds", "ambient"}, {"talk", "critical"}};
    for (const auto& p : mix.priority) mix.max_voices.per_name[p] = 12;
    const char* classes[] = {"weapon_fire", "beds", "beds", "hits", "talk"};
    for (std::size_t b = 0; b < kBusCount; ++b) {
      mix.bus_class[static_cast<Bus>(b)] = classes[b];
      mix.max_voices.bus[static_cast<Bus>(b)] = 64;
    }
    engine.mix.targets["shield_hit_heavy"] = "hits";
    auto loop = std::make_shared<const SoundData>(SoundData{48000, 1, audio_bench_noise(48000)});
    auto shot = std::make_shared<const SoundData>(SoundData{48000, 1, std::vector<float>(64, 0.1f)});
    add("laser_fire_enemy_medium", Bus::effects, shot);
    add("shield_hit_heavy", Bus::effects, shot);
    for (int n = 0; n < 50; ++n) add(fmt::format("looping_bed_number_{:02}", n), static_cast<Bus>(n % 5), loop, true);
    for (int v = 0; v < 200; ++v) {
      const auto voice = play_sound_flat(engine, fmt::format("looping_bed_number_{:02}", v % 50));
      if (voice) voice->pause(0.0f);
    }
    output.render(buffer, 128);
    update_audio_engine(engine, 0.0);
  }
  void add(const std::string& name, hv::audio::Bus bus, std::shared_ptr<const hv::audio::SoundData> data,
           bool looped = false) {
    hv::audio::SoundDef def;
    def.name = name;
    def.file = name + ".ogg";
    def.bus = bus;
    def.pitch = {0.9f, 1.1f};
    def.looped = looped;
    engine.bank[name] = def;
    engine.loaded[name] = {std::move(data)};
  }
  // The last voice played runs out and the engine sees it gone.
  void settle(double now) {
    output.render(buffer, 128);
    update_audio_engine(engine, now);
  }
};

// Range 0: a sound of its bus's class; range 1: a sound with a class of its own. Each call is timed
// alone (the render and update between two calls are not), and the median of the calls is
// reported as `median_ns`.
void BM_PlaySoundAmongLiveVoices(benchmark::State& state) {
  EngineBenchRig rig;
  if (rig.engine.voices.size() != 200) {
    state.SkipWithError("the live voices did not start");
    return;
  }
  const char* name = state.range(0) == 0 ? "laser_fire_enemy_medium" : "shield_hit_heavy";
  std::vector<double> calls;
  calls.reserve(1 << 20);
  double now = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto voice = hv::audio::play_sound_flat(rig.engine, name);
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(voice);
    if (!voice) {
      state.SkipWithError("the play was refused");
      break;
    }
    voice.reset();
    const double seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    if (calls.size() < calls.capacity()) calls.push_back(seconds);
    rig.settle(now += 0.016);
  }
  if (!calls.empty()) {
    std::nth_element(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(calls.size() / 2), calls.end());
    state.counters["median_ns"] = calls[calls.size() / 2] * 1e9;
  }
  state.counters["live_voices"] = static_cast<double>(rig.engine.voices.size());
}
BENCHMARK(BM_PlaySoundAmongLiveVoices)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The per-frame update with 200 live voices, 20 plays pending for later and 30 per-shot voices
// held: nothing ends and nothing is due, as in most frames.
void BM_UpdateAudioEngine(benchmark::State& state) {
  EngineBenchRig rig;
  for (int k = 0; k < 20; ++k) {
    rig.engine.pending.push_back(hv::audio::PendingPlay{"laser_fire_enemy_medium", 1.0e9, 0, 1.0f, 0.0f});
  }
  for (std::uint64_t k = 0; k < 30; ++k) {
    rig.engine.per_shot_voices.emplace(k + 1, rig.engine.voices_by_id.begin()->second);
  }
  double now = 0.0;
  for (auto _ : state) {
    hv::audio::update_audio_engine(rig.engine, now += 0.016);
  }
  state.counters["live_voices"] = static_cast<double>(rig.engine.voices.size());
}
BENCHMARK(BM_UpdateAudioEngine)->Unit(benchmark::kMicrosecond);

}  // namespace

// The announcer over a scripted 16-pilot match: the detector and the speaking rules each frame,
// with no allocation once every event has been seen. One iteration is 10,000 frames: 2 us a frame
// is 20 ms an iteration.
void BM_AnnouncerFrames(benchmark::State& state) {
  static constexpr const char* events[] = {
      "warmup_open",   "first_blood_you", "first_blood_ally", "first_blood_enemy", "player_death",
      "teammate_down", "kill_streak_3",   "kill_streak_5",    "hull_critical",     "map_edge",
      "missile_incoming", "missile_lock_on_you", "missile_evaded", "idle_afk", "react_lead", "react_quiet"};
  std::string text = "{\"lines\": [";
  for (std::size_t k = 0; k < std::size(events); ++k) {
    for (int v = 0; v < 3; ++v) {
      if (k || v) text += ",";
      text += fmt::format(R"({{"id": "{}_{}", "event": "{}", "priority": {}, "text": "A line for {} number {}"}})",
                          events[k], v, events[k], 1 + k % 5, events[k], v);
    }
  }
  text += "]}";
  auto lines = hv::audio::parse_announcer_lines(text);
  if (!lines) std::abort();
  hv::audio::Announcer announcer = hv::audio::new_announcer(std::move(*lines), 24301);
  hv::audio::AnnouncerSnapshot snapshot;
  snapshot.team_scores = {0, 0};
  for (std::uint64_t k = 0; k < 16; ++k) {
    snapshot.pilots.push_back({k + 1, 0, static_cast<std::uint8_t>(1 + k % 2), true, true, k == 0});
  }
  snapshot.calm_s = 30.0f;
  const float dt = 1.0f / 60.0f;
  auto frame = [&](int f) {
    // Every 47 frames a kill, every 131 a death and back, the hull and the missile flags cycling.
    auto& killer = snapshot.pilots[static_cast<std::size_t>(f / 47) % 16];
    if (f % 47 == 0) {
      ++killer.kills;
      ++snapshot.team_scores[killer.team - 1u];
    }
    auto& victim = snapshot.pilots[static_cast<std::size_t>(f / 131 + 3) % 16];
    victim.alive = f % 131 > 20;
    snapshot.hull = static_cast<float>(f % 400) / 400.0f;
    snapshot.missile_incoming = f % 300 < 40;
    snapshot.locked_on = f % 200 < 60;
    snapshot.near_edge = f % 500 < 30;
    snapshot.afk_s = static_cast<float>(f % 2000) * dt;
    return hv::audio::announcer_update(announcer, &snapshot, dt, static_cast<float>(f) * dt);
  };
  for (int f = 0; f < 10000; ++f) benchmark::DoNotOptimize(frame(f));
  int f = 10000;
  const std::uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    for (int k = 0; k < 10000; ++k) benchmark::DoNotOptimize(frame(f++));
  }
  state.counters["allocs"] = static_cast<double>(hv::bench::allocation_count() - before);
}
BENCHMARK(BM_AnnouncerFrames)->Unit(benchmark::kMillisecond);

namespace {

// A player in the middle of a long track: most frames only count time.
void BM_MusicPlayerTick(benchmark::State& state) {
  hv::client::MusicPlayer player = hv::client::menu_music_player();
  player.crossfade = 5.0f;
  float length = 1.0e9f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hv::client::music_player_tick(player, 1.0f / 60.0f, true, length, true));
    benchmark::DoNotOptimize(length);
  }
}
BENCHMARK(BM_MusicPlayerTick)->Unit(benchmark::kNanosecond);

// An engine that knows every track at ten minutes, takes every call and does nothing, so that the
// director's own work is what is measured.
class NoOpDirectorEngine final : public hv::client::DirectorEngine {
 public:
  std::optional<double> sound_duration(std::string_view) override { return 600.0; }
  std::optional<hv::client::MusicGroupId> start_group(std::string_view) override { return ++next_; }
  void release_group(hv::client::MusicGroupId) override {}
  void pause_group(hv::client::MusicGroupId) override {}
  void resume_group(hv::client::MusicGroupId) override {}
  void seek_group(hv::client::MusicGroupId, double) override {}
  void set_group_volume(hv::client::MusicGroupId, float) override {}
  void tick(double) override {}
  void set_listener(const hv::audio::AudioQuat&) override {}
  void play_flat(std::string_view) override {}
  void play_at(std::string_view, std::uint64_t, const hv::audio::AudioVec3&) override {}
  void play_at_handle(std::string_view, const hv::audio::AudioVec3&) override {}
  std::optional<hv::audio::DuckDef> duck_setting(std::string_view name) override {
    if (name != "explosion_craft") return std::nullopt;
    return hv::audio::DuckDef{-6.0f, 0.3f, 0.1f, 0.5f, 800.0f};
  }
  bool play_voice_line(std::string_view) override { return true; }
  void stop_voice_line(std::uint32_t) override {}
  void set_bus_level(hv::audio::Bus, float) override {}
  float bus_gain(hv::audio::Bus) const override { return 1.0f; }
  std::size_t count_playing(hv::audio::Bus) const override { return 0; }
  float take_meter() override { return 0.0f; }
  void set_volumes(const hv::audio::AudioVolumes&) override {}
  std::vector<std::string> music_track_names() const override { return {}; }

 private:
  hv::client::MusicGroupId next_ = 0;
};

// The music's whole frame with menu, flight and idle music all playing, trims set.
void BM_MusicDirectorFrame(benchmark::State& state) {
  NoOpDirectorEngine engine;
  hv::client::MusicDirector director;
  hv::client::MusicSettings settings;
  settings.trim_db["menu_theme"] = -3;
  settings.crossfade_s = 5;
  hv::client::apply_music_settings(director, engine, settings);
  director.input_idle_s = 120.0f;
  hv::client::MusicFrame frame{1.0f / 60.0f, false, true, 0.0f, 0.01f, 1.0f, 0.0};
  for (int k = 0; k < 10; ++k) hv::client::music_director_update(director, engine, frame);
  for (auto _ : state) hv::client::music_director_update(director, engine, frame);
  if (!director.menu_group || !director.flight_group || !director.idle_group) std::abort();
}
BENCHMARK(BM_MusicDirectorFrame)->Unit(benchmark::kNanosecond);

// 44 library tracks and the flight context's six, a stored order naming half of them backwards, a
// few switched off and on, and a first track to turn to.
void BM_MusicPlayableList(benchmark::State& state) {
  std::vector<std::string> library;
  for (int k = 0; k < 44; ++k) library.push_back(fmt::format("library_track_{:02}", k));
  hv::client::MusicList list = hv::client::default_music_list(hv::client::MusicContext::Flight);
  for (int k = 43; k >= 0; k -= 2) list.order.push_back(library[static_cast<std::size_t>(k)]);
  for (int k = 0; k < 44; k += 1) list.on.push_back(library[static_cast<std::size_t>(k)]);
  list.off = {"idle_theme", "menu_theme"};
  list.first = library[20];
  std::size_t count = 0;
  for (auto _ : state) {
    auto playable = hv::client::music_playable_list(list, hv::client::MusicContext::Flight, library);
    count = playable.size();
    benchmark::DoNotOptimize(playable);
  }
  state.counters["tracks"] = static_cast<double>(count);
}
BENCHMARK(BM_MusicPlayableList)->Unit(benchmark::kMicrosecond);

}  // namespace


// One iteration is one director frame, timed alone; the median and the 99th percentile of the
// frames are reported beside the allocations made while timing.
void BM_AudioDirectorUpdate(benchmark::State& state) {
  using namespace hv::client;
  auto lines = hv::audio::parse_announcer_lines(
      R"({"lines": [{"id": "first_blood_you_1", "event": "first_blood_you", "priority": 3, "text": "First blood."},)"
      R"( {"id": "kill_streak_3_1", "event": "kill_streak_3", "priority": 4, "text": "Three down."}]})");
  if (!lines) std::abort();
  AudioDirector director = audio_director_new(std::make_unique<NoOpDirectorEngine>(),
                                              hv::audio::new_announcer(std::move(*lines), 24301), false);
  AudioView& view = director.view;
  view.ships.resize(256);
  for (std::size_t k = 0; k < view.ships.size(); ++k) {
    AudioShipView& ship = view.ships[k];
    const double a = static_cast<double>(k) * 0.7;
    ship.position = {std::cos(a) * (100.0 + 20.0 * static_cast<double>(k)), 30.0 * std::sin(a * 3.0),
                     std::sin(a) * (100.0 + 20.0 * static_cast<double>(k))};
    ship.velocity = {std::sin(a) * 120.0, 0.0, -std::cos(a) * 120.0};
    ship.alive = k % 17 != 5;
    ship.team = static_cast<std::uint8_t>(1 + k % 2);
    ship.kind = k % 32 == 7 ? ShipSoundKind::heavy : ShipSoundKind::fighter;
    ship.length_m = ship.kind == ShipSoundKind::heavy ? 900.0 : 15.0;
    if (k % 3 == 1) ship.fire_sound = "laser_fire_ion";
  }
  view.own_max_speed = 100.0;
  view.own_boost_speed = 200.0;
  view.own_turn_rate_dps = 120.0;
  view.own_team = 1;
  view.view = AudioViewKind::cockpit;
  view.match_clock = 30.0;
  view.visible_target = 3;
  view.target_if_visible = 3;
  view.has_snapshot = true;
  view.snapshot.team_scores = {4, 5};
  for (std::uint64_t k = 0; k < 64; ++k) {
    view.snapshot.pilots.push_back({k, static_cast<std::uint32_t>(k % 4), static_cast<std::uint8_t>(1 + k % 2),
                                    k % 9 != 2, true, k == 0});
  }
  view.snapshot.match_id = 7;
  std::vector<hv::client::SoundCue> frame_cues;
  for (std::uint64_t k = 0; k < 64; ++k) {
    const std::uint8_t kinds[] = {cue::laser_fire, cue::laser_fire, cue::hit, cue::turret_fire, cue::explosion_craft,
                                  cue::missile_launch, cue::laser_fire, cue::weapon_dry};
    frame_cues.push_back({kinds[k % 8], k % 2 == 0, (k * 37) % 256, {1.0f, 0.5f, -2.0f}});
  }
  std::vector<hv::client::SoundCue> cues;
  cues.reserve(frame_cues.size());
  auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  const auto step = std::chrono::microseconds(16667);
  for (int f = 0; f < 600; ++f) {  // warm: every scratch list grown, every ship's turret slot made
    cues.assign(frame_cues.begin(), frame_cues.end());
    view.now = (t += step);
    audio_director_update(director, view, cues);
  }
  std::vector<double> samples;
  samples.reserve(1u << 22);
  const std::uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    cues.assign(frame_cues.begin(), frame_cues.end());
    view.now = (t += step);
    const auto start = std::chrono::steady_clock::now();
    audio_director_update(director, view, cues);
    const auto end = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    if (samples.size() < samples.capacity()) samples.push_back(seconds);
  }
  const std::uint64_t allocs = hv::bench::allocation_count() - before;
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["median_us"] = samples[samples.size() / 2] * 1e6;
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)] * 1e6;
  }
  state.counters["allocs"] = static_cast<double>(allocs);
}
BENCHMARK(BM_AudioDirectorUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
