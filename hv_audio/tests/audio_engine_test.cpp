#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "hv_audio/audio_engine.hpp"
#include "hv_audio/audio_output.hpp"
#include "hv_audio/output_limiter.hpp"
#include "hv_audio/sound_data.hpp"
#include "hv_audio/tests/audio_log_capture.hpp"
#include "hv_audio/tests/audio_temp_dir.hpp"
#include "hv_audio/tests/sound_files.hpp"
#include "hv_json/log.hpp"

namespace hv::audio {
namespace audio_engine_test {
namespace {

using testing::AudioLogCapture;
using testing::AudioTempDir;

// The limiter delays everything by its look-ahead and 12 frames: 84 frames at 48 kHz.
constexpr std::size_t kLatency = 84;
constexpr std::size_t kRate = 48000;

std::uint32_t xorshift(std::uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// A float WAV of `frames` mono frames at 48 kHz, every sample `level`.
std::string level_wav(std::size_t frames, double level) {
  return testing::wav_file(std::vector<double>(frames, level), 1, kRate, 3, 32);
}
// Rising from 0 by `step` a frame, so that the slope of what plays is its playback rate.
std::string ramp_wav(std::size_t frames, double step) {
  std::vector<double> s(frames);
  for (std::size_t n = 0; n < frames; ++n) s[n] = step * static_cast<double>(n);
  return testing::wav_file(s, 1, kRate, 3, 32);
}

constexpr double kRampStep = 0.25 / 48000.0;

// An engine without a device, its sounds in a folder of their own, rendered by hand between calls.
struct EngineRig {
  AudioTempDir dir;
  AudioEngine engine = audio_engine_new(AudioOutputKind::manual);
  ManualOutput out{*engine.output->mixer};

  void file(const std::string& name, const std::string& bytes) { dir.write("audio/" + name, bytes); }
  void mix(const std::string& text) { dir.write("audio/mix.json", text); }
  void load(const std::string& bank) {
    const auto path = dir.write("audio/sounds.json", bank);
    auto failures = load_sound_bank(engine, path);
    ASSERT_TRUE(failures.has_value()) << failures.error().text();
    EXPECT_TRUE(failures->empty()) << (*failures)[0];
  }
  // Renders `frames` frames; the left channel.
  std::vector<float> render(std::size_t frames) {
    std::vector<float> buffer(2 * frames);
    out.render(buffer, frames);
    std::vector<float> left(frames);
    for (std::size_t n = 0; n < frames; ++n) left[n] = buffer[2 * n];
    return left;
  }
  std::vector<float> render_seconds(double seconds) { return render(static_cast<std::size_t>(seconds * kRate)); }
  const SoundData* file_of(const std::string& name, std::size_t k) { return engine.loaded.at(name).at(k).get(); }
};

// The sound's rate heard as the slope of a ramp's output, over frames well inside it.
double heard_rate(const std::vector<float>& left, std::size_t from, std::size_t to) {
  return (static_cast<double>(left[to]) - left[from]) / static_cast<double>(to - from) / kRampStep;
}

// --- buses and volumes ---

TEST(AudioEngine, TracksStartAtTheDefaultVolumesAndFollowThePlayersVolumes) {
  EngineRig rig;
  const auto& db = rig.engine.output->track_db;
  EXPECT_EQ(db, (std::array<float, kBusCount>{0.0f, -3.0980394f, -1.9382001f, 0.0f, 0.0f}));

  // A level of 0.5 on the music bus at the starting volume: 0.5 x 0.7.
  rig.file("half.wav", level_wav(kRate, 0.5));
  rig.load(R"([{"name": "song", "file": "half.wav", "bus": "music"},
               {"name": "click", "file": "half.wav", "bus": "ui"},
               {"name": "shot", "file": "half.wav", "bus": "effects"}])");
  ASSERT_TRUE(play_sound_flat(rig.engine, "song").has_value());
  EXPECT_NEAR(rig.render(2000)[1000], 0.35f, 1e-5f);

  // Master 2 with effects 0.8 is clamped to full: 0 dB. The ui bus reads the effects volume.
  audio_set_volumes(rig.engine, AudioVolumes{2.0f, 0.8f, 0.3f, 0.25f, 0.1f});
  EXPECT_EQ(db[static_cast<std::size_t>(Bus::effects)], 0.0f);
  EXPECT_EQ(db[static_cast<std::size_t>(Bus::ui)], 0.0f);
  EXPECT_NEAR(db[static_cast<std::size_t>(Bus::music)], 20.0f * std::log10(0.6f), 1e-5f);
  EXPECT_NEAR(db[static_cast<std::size_t>(Bus::voice)], 20.0f * std::log10(0.2f), 1e-5f);
  audio_set_volumes(rig.engine, AudioVolumes{1.0f, 0.5f, 1.0f, 1.0f, 1.0f});
  EXPECT_NEAR(db[static_cast<std::size_t>(Bus::ui)], 20.0f * std::log10(0.5f), 1e-5f);
  EXPECT_FLOAT_EQ(bus_gain(rig.engine, Bus::ui), 0.5f);
  // The change glides over 10 ms: after it the music plays at its full 0.5.
  EXPECT_NEAR(rig.render(2000)[1500], 0.5f, 1e-5f);

  // Master 0: every track at -60 dB, and nothing is heard.
  ASSERT_TRUE(play_sound_flat(rig.engine, "click").has_value());
  ASSERT_TRUE(play_sound_flat(rig.engine, "shot").has_value());
  audio_set_volumes(rig.engine, AudioVolumes{0.0f, 1.0f, 1.0f, 1.0f, 1.0f});
  for (float track : db) EXPECT_EQ(track, kSilenceDb);
  const auto quiet = rig.render(2000);
  for (std::size_t n = 1000; n < quiet.size(); ++n) ASSERT_EQ(quiet[n], 0.0f) << n;

  // Volumes that are not numbers are silence too.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  audio_set_volumes(rig.engine, AudioVolumes{nan, 1.0f, 1.0f, 1.0f, 1.0f});
  for (float track : db) EXPECT_EQ(track, kSilenceDb);
  EXPECT_EQ(bus_gain(rig.engine, Bus::music), 0.0f);
}

TEST(AudioEngine, BusMixGainsAreHeldWithinZeroToOne) {
  EngineRig rig;
  const auto& db = rig.engine.output->track_db;
  set_bus_mix_gain(rig.engine, Bus::ambience, 1.5f);
  EXPECT_EQ(rig.engine.bus_mix_gains[static_cast<std::size_t>(Bus::ambience)], 1.0f);
  EXPECT_FLOAT_EQ(bus_gain(rig.engine, Bus::ambience), 0.8f);
  set_bus_mix_gain(rig.engine, Bus::effects, 0.5f);
  EXPECT_NEAR(db[0], 20.0f * std::log10(0.5f), 1e-5f);
  EXPECT_FLOAT_EQ(bus_gain(rig.engine, Bus::effects), 0.5f);
  // The mix gain stays when the player's volumes change.
  audio_set_volumes(rig.engine, AudioVolumes{1.0f, 0.5f, 1.0f, 1.0f, 1.0f});
  EXPECT_FLOAT_EQ(bus_gain(rig.engine, Bus::effects), 0.25f);
  EXPECT_NEAR(db[0], 20.0f * std::log10(0.25f), 1e-5f);
  for (float bad : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    set_bus_mix_gain(rig.engine, Bus::voice, bad);
    EXPECT_EQ(rig.engine.bus_mix_gains[static_cast<std::size_t>(Bus::voice)], 0.0f);
    EXPECT_EQ(db[static_cast<std::size_t>(Bus::voice)], kSilenceDb);
  }
}

TEST(AudioEngine, LoadsAddToTheBankAndAFailedFileLeavesTheSoundKnownButSilent) {
  EngineRig rig;
  rig.file("a.wav", level_wav(4800, 0.1));
  rig.file("b.wav", level_wav(9600, 0.1));
  rig.mix(R"({"limiter": {"ceiling_dbtp": -3, "release_ms": 200}, "retrigger_ms": 50,
    "priority": ["top"], "priority_of": {"all": "top"},
    "bus_class": {"effects": "all", "music": "all", "ambience": "all", "ui": "all", "voice": "all"},
    "max_voices": {"per_name": {"top": 2}, "bus": {"effects": 9, "music": 9, "ambience": 9, "ui": 9, "voice": 9}}})");
  rig.load(R"([{"name": "zeta", "file": "a.wav", "bus": "music"},
               {"name": "alpha", "file": "b.wav", "bus": "music", "duck": {"db": -6}},
               {"name": "twice", "file": "a.wav", "bus": "ui"}])");
  EXPECT_EQ(rig.engine.mix.config.retrigger_ms, 50.0f);
  EXPECT_EQ(rig.engine.output->limiter->ceiling_dbtp.load(), -3.0f);
  EXPECT_EQ(rig.engine.output->limiter->release_ms.load(), 200.0f);
  EXPECT_EQ(loaded_sound_names_on_bus(rig.engine, Bus::music), (std::vector<std::string>{"alpha", "zeta"}));
  EXPECT_EQ(loaded_sound_length(rig.engine, "alpha"), 0.2);
  EXPECT_EQ(sound_duck(rig.engine, "alpha")->db, -6.0f);
  EXPECT_FALSE(sound_duck(rig.engine, "zeta").has_value());

  // A second bank: "twice" now has a file that does not decode, "new" joins, "escape" names a file
  // outside the folder.
  std::filesystem::remove(rig.dir.path() / "audio/mix.json");
  rig.file("gone.wav", "not a sound");
  const auto second = rig.dir.write("audio/more.json", R"([
    {"name": "twice", "layer": ["a.wav", "gone.wav"], "bus": "ui"},
    {"name": "new", "file": "a.wav", "bus": "ui"},
    {"name": "escape", "file": "../a.wav", "bus": "ui"}])");
  auto failures = load_sound_bank(rig.engine, second);
  ASSERT_TRUE(failures.has_value());
  ASSERT_EQ(failures->size(), 2u);
  const std::string folder = (rig.dir.path() / "audio").string();
  EXPECT_TRUE((*failures)[0].starts_with("twice (" + folder + "/gone.wav: ")) << (*failures)[0];
  EXPECT_EQ((*failures)[1], "escape (../a.wav: not a file name inside the sound folder)");
  EXPECT_FALSE(loaded_sound_length(rig.engine, "twice").has_value());
  EXPECT_TRUE(rig.engine.bank.at("twice").layer.has_value());
  EXPECT_EQ(loaded_sound_length(rig.engine, "new"), 0.1);
  EXPECT_TRUE(loaded_sound_length(rig.engine, "zeta").has_value());
  // The mix settings of the first load stay: mix.json is gone now.
  EXPECT_EQ(rig.engine.mix.config.retrigger_ms, 50.0f);

  // Sounds added from a folder, as the music tracks are; one file that does not decode.
  SoundDef song;
  song.name = "song";
  song.bus = Bus::music;
  song.layer = std::vector<std::string>{"a.wav", "gone.wav"};
  SoundDef other = song;
  other.name = "other";
  other.layer.reset();
  other.file = "b.wav";
  const SoundDef added[] = {song, other};
  const auto add_failures = add_sounds(rig.engine, rig.dir.path() / "audio", added);
  ASSERT_EQ(add_failures.size(), 1u);
  EXPECT_TRUE(add_failures[0].starts_with("song (" + folder + "/gone.wav: "))
      << add_failures[0];
  EXPECT_FALSE(loaded_sound_length(rig.engine, "song").has_value());
  EXPECT_EQ(loaded_sound_length(rig.engine, "other"), 0.2);
  EXPECT_EQ(loaded_sound_names_on_bus(rig.engine, Bus::music), (std::vector<std::string>{"alpha", "other", "zeta"}));

  // A bank that does not read leaves everything as it was.
  EXPECT_FALSE(load_sound_bank(rig.engine, rig.dir.path() / "nothing.json").has_value());
  EXPECT_EQ(rig.engine.bank.size(), 7u);
}

TEST(AudioEngine, WithoutADeviceTheEngineIsSilentButLoads) {
  const char* before = std::getenv("SDL_AUDIODRIVER");
  const std::string kept = before ? before : "";
  ::setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  AudioEngine engine = audio_engine_new();
  if (before) ::setenv("SDL_AUDIODRIVER", kept.c_str(), 1);
  else ::unsetenv("SDL_AUDIODRIVER");
  EXPECT_EQ(engine.output, nullptr);

  AudioTempDir dir;
  dir.write("a.wav", level_wav(4800, 0.1));
  auto failures = load_sound_bank(engine, dir.write("sounds.json", R"([
    {"name": "a", "file": "a.wav", "bus": "effects"},
    {"name": "hum", "file": "a.wav", "bus": "ambience", "looped": true}])"));
  ASSERT_TRUE(failures.has_value());
  EXPECT_TRUE(failures->empty());
  EXPECT_EQ(loaded_sound_length(engine, "a"), 0.1);

  AudioLogCapture log;
  audio_set_volumes(engine, AudioVolumes{0.5f, 1.0f, 1.0f, 1.0f, 1.0f});
  set_bus_mix_gain(engine, Bus::music, 0.5f);
  EXPECT_FLOAT_EQ(bus_gain(engine, Bus::music), 0.25f);
  update_audio_engine(engine, 1.0);
  EXPECT_EQ(engine.clock, 1.0);
  EXPECT_FALSE(play_sound_flat(engine, "a").has_value());
  EXPECT_FALSE(play_sound_flat(engine, "unknown").has_value());
  EXPECT_FALSE(play_sound_at_handle(engine, "a", {}).has_value());
  EXPECT_FALSE(start_voice_group(engine, "hum").has_value());
  EXPECT_EQ(take_audio_meter(engine), 0.0f);
  EXPECT_EQ(count_playing_on_bus(engine, Bus::effects), 0u);
  EXPECT_TRUE(engine.pending.empty());
  EXPECT_EQ(log.text(), "");
}

TEST(AudioEngine, TheDefaultDeviceOpensAndPlays) {
  // The test program runs with SDL's dummy driver: a device without a sound card.
  AudioEngine engine = audio_engine_new();
  ASSERT_NE(engine.output, nullptr);
  ASSERT_NE(engine.output->device, nullptr);
  AudioTempDir dir;
  dir.write("a.wav", level_wav(480, 0.1));
  ASSERT_TRUE(load_sound_bank(engine, dir.write("sounds.json", R"([{"name": "a", "file": "a.wav", "bus": "ui"}])")));
  const auto voice = play_sound_flat(engine, "a");
  ASSERT_TRUE(voice.has_value());
  EXPECT_EQ(count_playing_on_bus(engine, Bus::ui), 1u);
}

// --- plays ---

TEST(AudioEngine, VariantsPlayInTurnAndTheGateSpacesFlatPlays) {
  EngineRig rig;
  for (const char* f : {"a.wav", "b.wav", "c.wav"}) rig.file(f, level_wav(480, 0.1));
  rig.load(R"([{"name": "hit", "bus": "effects", "variants": ["a.wav", "b.wav", "c.wav"]}])");
  std::vector<const SoundData*> heard;
  for (int k = 0; k < 4; ++k) {
    update_audio_engine(rig.engine, 0.05 * k);
    const auto voice = play_sound_flat(rig.engine, "hit");
    ASSERT_TRUE(voice.has_value());
    heard.push_back(voice->sound());
  }
  EXPECT_EQ(heard, (std::vector<const SoundData*>{rig.file_of("hit", 0), rig.file_of("hit", 1), rig.file_of("hit", 2),
                                                  rig.file_of("hit", 0)}));

  // Two flat plays 10 ms apart with a retrigger time of 30 ms: the second is dropped and does not
  // move the time; 35 ms after the first a play goes through.
  update_audio_engine(rig.engine, 1.0);
  EXPECT_TRUE(play_sound_flat(rig.engine, "hit").has_value());
  update_audio_engine(rig.engine, 1.01);
  EXPECT_FALSE(play_sound_flat(rig.engine, "hit").has_value());
  EXPECT_FALSE(play_sound_at_handle(rig.engine, "hit", {}).has_value());
  update_audio_engine(rig.engine, 1.035);
  EXPECT_TRUE(play_sound_flat(rig.engine, "hit").has_value());
  // Positional plays skip the gate.
  const std::size_t before = rig.engine.voices.size();
  play_sound_at(rig.engine, "hit", 1, {5, 0, 0});
  play_sound_at(rig.engine, "hit", 2, {0, 5, 0});
  EXPECT_EQ(rig.engine.voices.size(), before + 2);
}

TEST(AudioEngine, LaterFilesOfASequenceOrARepeatStartAtTheFirstUpdateTheyAreDue) {
  EngineRig rig;
  rig.file("half.wav", level_wav(24000, 0.1));
  rig.file("fifth.wav", level_wav(9600, 0.1));
  rig.file("second.wav", level_wav(48000, 0.1));
  rig.load(R"([{"name": "talk", "bus": "voice", "sequence": {"files": ["half.wav", "fifth.wav"], "gap_ms": 100}},
               {"name": "beeps", "file": "second.wav", "bus": "ui", "repeat": {"count": 3, "gap_ms": 250}}])");
  const auto first = play_sound_flat(rig.engine, "talk");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->sound(), rig.file_of("talk", 0));
  ASSERT_EQ(rig.engine.pending.size(), 1u);
  EXPECT_EQ(rig.engine.pending[0].start, 0.6);
  update_audio_engine(rig.engine, 0.59);
  EXPECT_EQ(count_playing_on_bus(rig.engine, Bus::voice), 1u);
  update_audio_engine(rig.engine, 0.6);
  EXPECT_EQ(count_playing_on_bus(rig.engine, Bus::voice), 2u);
  EXPECT_TRUE(rig.engine.pending.empty());
  EXPECT_EQ(rig.engine.voices_by_id.rbegin()->second.sound(), rig.file_of("talk", 1));

  update_audio_engine(rig.engine, 10.0);
  const auto beep = play_sound_flat(rig.engine, "beeps");
  ASSERT_TRUE(beep.has_value());
  EXPECT_EQ(count_playing_on_bus(rig.engine, Bus::ui), 1u);
  ASSERT_EQ(rig.engine.pending.size(), 2u);
  EXPECT_EQ(rig.engine.pending[0].start, 11.25);
  EXPECT_EQ(rig.engine.pending[1].start, 12.5);
  const std::pair<double, std::size_t> steps[] = {{11.24, 1}, {11.25, 2}, {12.49, 2}, {13.0, 3}};
  for (const auto& [now, count] : steps) {
    update_audio_engine(rig.engine, now);
    EXPECT_EQ(count_playing_on_bus(rig.engine, Bus::ui), count) << now;
  }
  EXPECT_TRUE(rig.engine.pending.empty());
}

TEST(AudioEngine, APerShotSoundReplacesTheEmittersLastShotWithAFade) {
  EngineRig rig;
  rig.file("gun.wav", level_wav(kRate, 0.1));
  rig.load(R"([{"name": "gun", "file": "gun.wav", "bus": "effects", "per_shot": {"fade_ms": 100}}])");
  EXPECT_FALSE(play_sound(rig.engine, "gun", 1.0f, 0.0f, 7, true).has_value());
  ASSERT_EQ(rig.engine.per_shot_voices.size(), 1u);
  const VoiceHandle first = rig.engine.per_shot_voices.begin()->second;
  play_sound(rig.engine, "gun", 1.0f, 0.0f, 8, true);
  play_sound(rig.engine, "gun", 1.0f, 0.0f, 7, true);
  ASSERT_EQ(rig.engine.per_shot_voices.size(), 2u);
  // The fade of 100 ms (4800 frames) runs from the next block on.
  rig.render(4736);
  EXPECT_FALSE(first.stopped());
  rig.render(256);
  EXPECT_TRUE(first.stopped());
  // Emitter 8's shot and emitter 7's new shot play on.
  for (const auto& [id, voice] : rig.engine.per_shot_voices) EXPECT_FALSE(voice.stopped());
  update_audio_engine(rig.engine, 0.5);
  EXPECT_EQ(rig.engine.per_shot_voices.size(), 2u);
  EXPECT_EQ(count_playing_on_bus(rig.engine, Bus::effects), 2u);
}

TEST(AudioEngine, PitchIsDrawnFromTheRangeByTheEnginesRandomState) {
  EngineRig rig;
  rig.file("ramp.wav", ramp_wav(kRate, kRampStep));
  rig.load(R"([{"name": "even", "file": "ramp.wav", "bus": "effects"},
               {"name": "wide", "file": "ramp.wav", "bus": "music", "pitch": [1, 3]}])");
  EXPECT_EQ(rig.engine.random_state, 2654435769u);
  // Rate 1 all the same, but the state moves on.
  const auto even = play_sound_flat(rig.engine, "even");
  const std::uint32_t x1 = xorshift(2654435769u);
  EXPECT_EQ(rig.engine.random_state, x1);
  const auto left = rig.render(2000);
  EXPECT_NEAR(heard_rate(left, 500, 1500), 1.0, 1e-4);
  even->stop(0);
  rig.render(512);

  audio_set_volumes(rig.engine, AudioVolumes{1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
  rig.render(1024);
  ASSERT_TRUE(play_sound_flat(rig.engine, "wide").has_value());
  const std::uint32_t x2 = xorshift(x1);
  EXPECT_EQ(rig.engine.random_state, x2);
  const double want = 1.0f + static_cast<float>(x2 >> 8) * 0x1p-24f * 2.0f;
  const auto wide = rig.render(2000);
  EXPECT_NEAR(heard_rate(wide, 500, 1500), want, 1e-3);
}

TEST(AudioEngine, AnUnknownSoundIsReportedOncePerName) {
  EngineRig rig;
  rig.file("a.wav", level_wav(480, 0.1));
  ASSERT_EQ(load_sound_bank(rig.engine, rig.dir.write("audio/sounds.json", R"([
    {"name": "broken", "layer": ["a.wav", "gone.wav"], "bus": "effects"}])"))->size(), 1u);
  AudioLogCapture log;
  EXPECT_FALSE(play_sound_flat(rig.engine, "x").has_value());
  EXPECT_FALSE(play_sound_flat(rig.engine, "x").has_value());
  play_sound_at(rig.engine, "x", std::nullopt, {});
  EXPECT_FALSE(play_sound_flat(rig.engine, "broken").has_value());
  EXPECT_EQ(log.text(),
            "audio: sound x is not in sounds.json or its file did not load\n"
            "audio: sound broken is not in sounds.json or its file did not load\n");
}

TEST(AudioEngine, ALoopedVoicePlaysUntilItsHandleStopsIt) {
  EngineRig rig;
  rig.file("hum.wav", level_wav(480, 0.1));
  rig.load(R"([{"name": "hum", "file": "hum.wav", "bus": "effects", "looped": true}])");
  const auto hum = play_sound_flat(rig.engine, "hum");
  ASSERT_TRUE(hum.has_value());
  // Forty times its length, and still playing.
  const auto left = rig.render(19200);
  EXPECT_NEAR(left.back(), 0.1f, 1e-6f);
  update_audio_engine(rig.engine, 1.0);
  EXPECT_EQ(count_playing_on_bus(rig.engine, Bus::effects), 1u);
  stop_voice_with_fade(*hum, 20);
  rig.render(896);
  EXPECT_FALSE(hum->stopped());
  rig.render(128);
  EXPECT_TRUE(hum->stopped());
  update_audio_engine(rig.engine, 2.0);
  EXPECT_EQ(count_playing_on_bus(rig.engine, Bus::effects), 0u);
}

TEST(AudioEngine, NumbersThatAreNotFiniteNeverReachTheMixer) {
  EngineRig rig;
  rig.file("a.wav", level_wav(kRate, 0.1));
  rig.load(R"([{"name": "a", "file": "a.wav", "bus": "effects"}, {"name": "b", "file": "a.wav", "bus": "ui"}])");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A NaN gain is silence, a NaN pan the centre; an infinite gain is the loudest volume.
  ASSERT_TRUE(play_sound(rig.engine, "a", nan, nan, std::nullopt, false).has_value());
  ASSERT_TRUE(play_sound(rig.engine, "b", 0.5f, inf, std::nullopt, false).has_value());
  const auto left = rig.render(2000);
  for (float s : left) ASSERT_TRUE(std::isfinite(s));
  // "b" panned hard right: the left side is silent.
  EXPECT_EQ(left[1500], 0.0f);
  // A time that is not a number leaves the clock where it was.
  update_audio_engine(rig.engine, 3.0);
  update_audio_engine(rig.engine, std::numeric_limits<double>::quiet_NaN());
  update_audio_engine(rig.engine, inf);
  EXPECT_EQ(rig.engine.clock, 3.0);
  // Positions that are not numbers are not played.
  const std::size_t before = rig.engine.voices.size();
  play_sound_at(rig.engine, "a", 1, {nan, 0, 0});
  rig.engine.listener_position = {inf, 0, 0};
  play_sound_at(rig.engine, "a", 1, {0, 0, 0});
  EXPECT_EQ(rig.engine.voices.size(), before);
  // A sound added by code is not checked like a bank: a pitch of 0 still plays, at rate 1, and ends.
  SoundDef frozen;
  frozen.name = "frozen";
  frozen.file = "a.wav";
  frozen.bus = Bus::music;
  frozen.pitch = {0.0f, 0.0f};
  add_sounds(rig.engine, rig.dir.path() / "audio", std::span<const SoundDef>(&frozen, 1));
  const auto played = play_sound_flat(rig.engine, "frozen");
  ASSERT_TRUE(played.has_value());
  rig.render(kRate - 256);
  EXPECT_FALSE(played->stopped());
  rig.render(512);
  EXPECT_TRUE(played->stopped());
  EXPECT_EQ(gain_to_db(nan), kSilenceDb);
  EXPECT_EQ(gain_to_db(inf), kMaxVolumeDb);
  EXPECT_NEAR(gain_to_db(2.0f), 6.0206f, 1e-4f);
}

// --- voice limits in the engine ---

constexpr const char* kLimitMix = R"({"limiter": {"ceiling_dbtp": -1, "release_ms": 80}, "retrigger_ms": 0,
  "priority": ["high", "low"], "priority_of": {"weapons": "high", "beds": "low"},
  "bus_class": {"effects": "weapons", "music": "beds", "ambience": "beds", "ui": "weapons", "voice": "weapons"},
  "max_voices": {"per_name": {"high": 2, "low": 8}, "name": {"solo": 1},
                 "bus": {"effects": 3, "music": 4, "ambience": 4, "ui": 4, "voice": 4}}})";

TEST(AudioEngine, LimitsStealWithAShortFadeAndRefuseLessImportantVoices) {
  EngineRig rig;
  rig.file("a.wav", level_wav(kRate, 0.1));
  rig.mix(kLimitMix);
  rig.dir.write("audio/mix_targets.json", R"({"_note": 1, "bed": {"class": "beds"}})");
  rig.load(R"([{"name": "shot", "file": "a.wav", "bus": "effects"},
               {"name": "zap", "file": "a.wav", "bus": "effects"},
               {"name": "bed", "file": "a.wav", "bus": "effects", "looped": true}])");
  // Per-name limit 2: the third shot steals the first, which fades out over 30 ms.
  const auto first = play_sound_flat(rig.engine, "shot");
  ASSERT_TRUE(play_sound_flat(rig.engine, "shot").has_value());
  ASSERT_TRUE(play_sound_flat(rig.engine, "shot").has_value());
  EXPECT_EQ(count_playing_on_bus(rig.engine, Bus::effects), 2u);
  rig.render(1280);
  EXPECT_FALSE(first->stopped());
  rig.render(256);
  EXPECT_TRUE(first->stopped());
  // The effects bus holds 3: a bed of the less important class is refused while weapons fill it...
  ASSERT_TRUE(play_sound_flat(rig.engine, "zap").has_value());
  EXPECT_FALSE(play_sound_flat(rig.engine, "bed").has_value());
  EXPECT_EQ(count_playing_on_bus(rig.engine, Bus::effects), 3u);
  // ...and a weapon steals the oldest weapon.
  const VoiceHandle oldest = rig.engine.voices_by_id.at(rig.engine.voices.front().id);
  ASSERT_TRUE(play_sound_flat(rig.engine, "zap").has_value());
  EXPECT_EQ(count_playing_on_bus(rig.engine, Bus::effects), 3u);
  rig.render(2048);
  EXPECT_TRUE(oldest.stopped());
}

TEST(AudioEngine, AVoiceThatEndedCountsUntilTheNextUpdate) {
  EngineRig rig;
  rig.file("tick.wav", level_wav(200, 0.1));
  rig.load(R"([{"name": "tick", "file": "tick.wav", "bus": "ui"}])");
  const auto tick = play_sound_flat(rig.engine, "tick");
  rig.render(512);
  EXPECT_TRUE(tick->stopped());
  EXPECT_EQ(count_playing_on_bus(rig.engine, Bus::ui), 1u);
  update_audio_engine(rig.engine, 0.1);
  EXPECT_EQ(count_playing_on_bus(rig.engine, Bus::ui), 0u);
  EXPECT_TRUE(rig.engine.voices_by_id.empty());
}

// --- voice groups ---

TEST(AudioEngine, AVoiceGroupStartsSilentAndIsSteeredTogether) {
  EngineRig rig;
  rig.file("ramp.wav", ramp_wav(kRate, kRampStep));
  rig.file("still.wav", level_wav(kRate, 0.0));
  rig.load(R"([{"name": "engine", "layer": ["ramp.wav", "still.wav", "still.wav"], "bus": "effects",
                "volume": 0.2, "pitch": [2, 2]},
               {"name": "single", "file": "ramp.wav", "bus": "effects"}])");
  const std::uint32_t random = rig.engine.random_state;
  auto group = start_voice_group(rig.engine, "engine");
  ASSERT_TRUE(group.has_value());
  EXPECT_EQ(group->voices.size(), 3u);
  EXPECT_EQ(group->gain, 0.0f);
  EXPECT_EQ(start_voice_group(rig.engine, "single")->voices.size(), 1u);
  // Outside the limits and the random draw.
  EXPECT_EQ(count_playing_on_bus(rig.engine, Bus::effects), 0u);
  EXPECT_EQ(rig.engine.random_state, random);
  for (float s : rig.render(1000)) ASSERT_EQ(s, 0.0f);

  // A gain of 0.0005 is -60 dB: silence.
  set_voice_group_volume(*group, 0.0005f, 1.0, 0.0f);
  EXPECT_EQ(group->gain, 0.0005f);
  EXPECT_EQ(gain_to_db(0.0005f), kSilenceDb);
  for (float s : rig.render(4000)) ASSERT_EQ(s, 0.0f);

  // Full gain at rate 10, held at 4; neither the sound's volume nor its pitch applies. After the
  // 60 ms glide the ramp climbs four times as fast.
  set_voice_group_volume(*group, 1.0f, 10.0, 0.0f);
  const auto fast = rig.render(4000);
  EXPECT_NEAR(heard_rate(fast, 3600, 3700), 4.0, 1e-3);

  // Paused, it holds its place; resumed, it goes on from there.
  pause_voice_group(*group);
  const auto paused = rig.render(2000);
  EXPECT_EQ(paused[1999], 0.0f);
  resume_voice_group(*group);
  const auto resumed = rig.render(2000);
  // The pause's 10 ms fade still moves on (480 frames at rate 4), then nothing until the resume.
  EXPECT_NEAR(resumed[1999] - fast[3999], (4 * 85 + 4 * 480 + 4 * (1999 - kLatency)) * kRampStep, 4 * kRampStep);

  // Seek moves every voice to one place: 0.5 s into the ramp, then rate 1 from there.
  set_voice_group_volume(*group, 1.0f, 1.0, 0.0f);
  rig.render(4000);
  seek_voice_group(*group, 0.5);
  seek_voice_group(*group, std::numeric_limits<double>::quiet_NaN());
  seek_voice_group(*group, 0.5);
  const auto sought = rig.render(1000);
  EXPECT_NEAR(sought[999], (24000 + 999 - kLatency) * kRampStep, 2 * kRampStep);

  stop_voice_group(*group);
  rig.render(1024);
  for (const VoiceHandle& v : group->voices) EXPECT_TRUE(v.stopped());
}

TEST(AudioEngine, AVoiceGroupThatCannotStartWholeStartsNothing) {
  EngineRig rig;
  rig.file("a.wav", level_wav(kRate, 0.1));
  rig.load(R"([{"name": "pad", "layer": ["a.wav", "a.wav", "a.wav"], "bus": "ambience"}])");
  // Fill the ambience track but for one voice.
  AudioEngineOutput& out = *rig.engine.output;
  std::vector<MixerVoice> fill;
  for (int k = 0; k < 127; ++k) {
    fill.push_back(*out.mixer->play(out.tracks[static_cast<std::size_t>(Bus::ambience)],
                                    rig.engine.loaded.at("pad")[0], VoiceStart{}));
  }
  AudioLogCapture log;
  EXPECT_FALSE(start_voice_group(rig.engine, "pad").has_value());
  for (auto& v : fill) v.stop(0);
  rig.render(256);
  // The one voice that did start was stopped with the rest; the track is empty again.
  rig.engine.output->mixer->release_finished();
  EXPECT_EQ(out.mixer->voices_on_track(out.tracks[static_cast<std::size_t>(Bus::ambience)]), 0u);
  EXPECT_EQ(log.text(), "");
  // A failed named play is reported once, with the mixer's reason.
  for (int k = 0; k < 128; ++k) {
    fill.push_back(*out.mixer->play(out.tracks[static_cast<std::size_t>(Bus::ambience)],
                                    rig.engine.loaded.at("pad")[0], VoiceStart{}));
  }
  EXPECT_FALSE(play_sound_flat(rig.engine, "pad").has_value());
  update_audio_engine(rig.engine, 1.0);
  EXPECT_FALSE(play_sound_flat(rig.engine, "pad").has_value());
  EXPECT_EQ(log.text(), "audio: sound pad failed to play: the track's room of 128 sounds is full\n");
  EXPECT_TRUE(rig.engine.voices.empty());
}

}  // namespace
}  // namespace audio_engine_test
}  // namespace hv::audio
