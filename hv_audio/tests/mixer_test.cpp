/*
 * Drives the mixer by hand through a ManualOutput: voices are played onto tracks, rendered into
 * interleaved stereo float buffers and checked sample by sample. The tests cover exact passthrough
 * when the sound's rate matches, fade lengths counted in frames at 48 frames per millisecond, a
 * silent track that still advances its voices, the pan law, and pause, resume, seek and stop. They
 * also cover resampling, track and voice capacity, and rendering without any allocation or
 * freeing. The last test has a game thread sending commands while another thread renders. A
 * stopped voice still counts on its track until release_finished runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// The one file of this test program that counts allocations (see the header).
#include "bench/alloc_counter.hpp"
#include "hv_audio/audio_output.hpp"
#include "hv_audio/mixer.hpp"
#include "hv_audio/output_limiter.hpp"

namespace hv::audio {
namespace mixer_test {
namespace {

// Builds a shared, immutable sound. For stereo the samples are interleaved, so frame n's channels
// start at n*channels. The default of 48000 is the rate these tests treat as the device's, where
// one millisecond is 48 frames.
std::shared_ptr<const SoundData> make_sound(std::vector<float> samples, std::uint32_t channels = 1,
                                            std::uint32_t rate = 48000) {
  auto sound = std::make_shared<SoundData>();
  sound->sample_rate = rate;
  sound->channels = channels;
  sound->samples = std::move(samples);
  return sound;
}

// Samples that differ from frame to frame, so that any shift or blend shows.
std::vector<float> ramp_samples(std::size_t count) {
  std::vector<float> s(count);
  // (i*7919) % 2001 runs over 0..2000, so each sample lies in -1.0..1.0 in steps of 0.001. For
  // example, i = 0 gives -1.0 and i = 1 gives 1916/1000 - 1 = 0.916.
  for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<float>((i * 7919) % 2001) / 1000.0f - 1.0f;
  return s;
}

// A mixer without an effect, with one sub-track at 0 dB, rendered by hand.
struct PlainMix {
  Mixer mixer;
  MixerTrack track;
  ManualOutput output{mixer};

  // Members are built in declaration order, so mixer exists before add_track is called on it and
  // before output binds to it. Reordering the fields would hand them an unbuilt mixer.
  PlainMix() : track(*mixer.add_track(0.0f)) {}

  std::vector<float> render(std::size_t frames) {
    // Interleaved stereo: two floats per frame, left then right.
    std::vector<float> out(2 * frames);
    output.render(out, frames);
    return out;
  }
  MixerVoice play(std::shared_ptr<const SoundData> sound, VoiceStart start = {}) {
    auto voice = mixer.play(track, std::move(sound), start);
    // A failed play is recorded as a test failure with its message, and the default handle lets
    // the test run on.
    EXPECT_TRUE(voice.has_value()) << voice.error();
    return voice ? *voice : MixerVoice{};
  }
};

// For mono, both outputs carry the one channel; for stereo, the left output carries the first
// channel and the right the last. After the sound's 1000 frames, the remaining 100 frames (floats
// 2000..2199) must be exact zeros. The stopped voice still counts on its track until
// release_finished.
TEST(Mixer, AVoiceAtRateOneOnASoundOfTheDeviceRateIsSampleExact) {
  for (std::uint32_t channels : {1u, 2u}) {
    SCOPED_TRACE(channels);
    PlainMix mix;
    const std::vector<float> samples = ramp_samples(1000 * channels);
    const MixerVoice voice = mix.play(make_sound(samples, channels));
    const std::vector<float> out = mix.render(1100);
    for (std::size_t n = 0; n < 1000; ++n) {
      ASSERT_EQ(out[2 * n], samples[n * channels]) << n;
      ASSERT_EQ(out[2 * n + 1], samples[n * channels + channels - 1]) << n;
    }
    for (std::size_t i = 2000; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(voice.state(), VoiceState::stopped);
    EXPECT_EQ(mix.mixer.voices_on_track(mix.track), 1u);
    mix.mixer.release_finished();
    EXPECT_EQ(mix.mixer.voices_on_track(mix.track), 0u);
  }
}

TEST(Mixer, FadesReachTheirLevelInExactlyTheirLength) {
  for (const float ms : {10.0f, 30.0f, 60.0f}) {
    SCOPED_TRACE(ms);
    // At 48 frames per millisecond, 10 ms is 480 frames.
    const auto frames = static_cast<std::size_t>(ms * 48);
    PlainMix mix;
    // Looped so that this 64-frame sound lasts through every fade. Starting at kSilenceDb, it must
    // render exact zeros.
    const MixerVoice voice = mix.play(make_sound(std::vector<float>(64, 1.0f)), {.volume_db = kSilenceDb, .looped = true});
    EXPECT_EQ(mix.render(16), std::vector<float>(32, 0.0f));
    voice.set_volume(0.0f, ms);
    std::vector<float> up = mix.render(frames + 10);
    EXPECT_GT(up[0], 0.0f);
    // The fade rises strictly from its first frame, is still under 1.0 at frame frames-2 and holds
    // exactly 1.0 from frame frames-1. A 480-frame fade therefore spans frames 0..479.
    for (std::size_t n = 1; n + 1 < frames; ++n) ASSERT_LT(up[2 * (n - 1)], up[2 * n]) << n;
    EXPECT_LT(up[2 * (frames - 2)], 1.0f);
    for (std::size_t n = frames - 1; n < frames + 10; ++n) ASSERT_EQ(up[2 * n], 1.0f) << n;
    // And down on the track: silence from the fade's last frame on.
    mix.mixer.set_track_volume(mix.track, kSilenceDb, ms);
    // A track fade keeps the same timing, ending in exact zeros from frame frames-1.
    std::vector<float> down = mix.render(frames + 10);
    EXPECT_GT(down[2 * (frames - 2)], 0.0f);
    for (std::size_t n = frames - 1; n < frames + 10; ++n) ASSERT_EQ(down[2 * n], 0.0f) << n;
  }
}

TEST(Mixer, ATrackAtMinusSixtyDecibelsOutputsExactZerosWhileItsVoicesPlayOn) {
  Mixer mixer;
  const MixerTrack quiet = *mixer.add_track(kSilenceDb);
  ManualOutput output(mixer);
  const std::vector<float> samples = ramp_samples(4000);
  // The voice keeps advancing while its track is silent. After 1000 silent frames, turning the
  // track to 0 dB at once plays sample 1000, raised by the voice's own 12 dB.
  const MixerVoice voice = *mixer.play(quiet, make_sound(samples), {.volume_db = 12.0f});
  std::vector<float> out(2 * 1000);
  output.render(out, 1000);
  EXPECT_EQ(out, std::vector<float>(2000, 0.0f));
  mixer.set_track_volume(quiet, 0.0f, 0.0f);
  output.render(out, 1);
  EXPECT_FLOAT_EQ(out[0], samples[1000] * db_to_amplitude(12.0f));
  EXPECT_EQ(voice.state(), VoiceState::playing);
}

TEST(Mixer, PanKeepsTheNearChannelAtFullLevel) {
  struct Case {
    float pan;
    float left;
    float right;
  };
  // The near channel stays at 1.0 and the far one scales linearly with pan, so 0.5 gives left 0.5.
  // A NaN pan acts as centre. Frame 3 (floats 6 and 7) is the one read.
  for (const Case c : {Case{0.0f, 1.0f, 1.0f}, Case{-1.0f, 1.0f, 0.0f}, Case{1.0f, 0.0f, 1.0f},
                       Case{0.5f, 0.5f, 1.0f}, Case{NAN, 1.0f, 1.0f}}) {
    SCOPED_TRACE(c.pan);
    PlainMix mix;
    mix.play(make_sound(std::vector<float>(16, 1.0f)), {.pan = c.pan});
    const std::vector<float> out = mix.render(4);
    EXPECT_EQ(out[6], c.left);
    EXPECT_EQ(out[7], c.right);
  }
}

TEST(Mixer, PauseHoldsThePlaceResumeGoesOnAndStopFadesOutForGood) {
  PlainMix mix;
  const std::vector<float> samples = ramp_samples(48000);
  const MixerVoice voice = mix.play(make_sound(samples));
  mix.render(100);
  // A pause with no fade silences at once and keeps the playhead, so resume picks up at sample 100
  // after the 100 frames already rendered.
  voice.pause(0.0f);
  EXPECT_EQ(mix.render(50), std::vector<float>(100, 0.0f));
  EXPECT_EQ(voice.state(), VoiceState::paused);
  voice.resume(0.0f);
  EXPECT_EQ(mix.render(1)[0], samples[100]);

  // A 10 ms pause fades over 480 frames: it is still pausing after 100 frames and paused after 100
  // + 380.
  voice.pause(10.0f);
  mix.render(100);
  EXPECT_EQ(voice.state(), VoiceState::pausing);
  mix.render(380);
  EXPECT_EQ(voice.state(), VoiceState::paused);
  voice.resume(10.0f);
  // The playhead moved during the fade-out, so the resume starts at 101 + 480 = 581. The fade
  // climbs in dB, and its first frame is 60/480 dB above kSilenceDb.
  EXPECT_EQ(mix.render(1)[0], samples[581] * db_to_amplitude(kSilenceDb + 60.0f / 480.0f));

  // The seek lands at frame 24000 of this 48000-frame sound, so after the 480 frames rendered
  // next, the frame read is 24480.
  voice.seek(0.5);
  voice.set_volume(0.0f, 0.0f);
  mix.render(480);  // the resume's fade ends here
  EXPECT_EQ(mix.render(1)[0], samples[24000 + 480]);

  // A 10 ms stop is still stopping after 479 frames and stopped on the 480th. A stopped voice then
  // ignores resume.
  voice.stop(10.0f);
  mix.render(479);
  EXPECT_EQ(voice.state(), VoiceState::stopping);
  mix.render(1);
  EXPECT_EQ(voice.state(), VoiceState::stopped);
  voice.resume(0.0f);
  EXPECT_EQ(mix.render(10), std::vector<float>(20, 0.0f));
}

TEST(Mixer, ResamplingFollowsTheFileRateTheDeviceRateAndThePlaybackRate) {
  struct Case {
    std::uint32_t file_rate;
    double rate;
    std::size_t frames_heard;
  };
  // Frames heard ≈ 1000 × 48000 / (file_rate × rate). That gives 500 for 48000 at 2.0, 2000 for
  // 24000 at 1.0, 1000 for 96000 at 0.5, and 1088.4 for 44100 at 1.0, checked within one frame.
  for (const Case c : {Case{48000, 2.0, 500}, Case{24000, 1.0, 2000}, Case{96000, 0.5, 1000}, Case{44100, 1.0, 1089}}) {
    SCOPED_TRACE(c.file_rate);
    PlainMix mix;
    const MixerVoice voice = mix.play(make_sound(std::vector<float>(1000, 0.5f), 1, c.file_rate), {.rate = c.rate});
    const std::vector<float> out = mix.render(3000);
    std::size_t heard = 0;
    // The sound is a constant 0.5, so every non-zero left sample is one frame of it.
    for (std::size_t n = 0; n < 3000; ++n) heard += out[2 * n] != 0.0f;
    EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(c.frames_heard), 1.0);
    EXPECT_EQ(voice.state(), VoiceState::stopped);
  }
}

TEST(Mixer, ALoopedVoicePlaysUntilStoppedAndATrackHoldsItsRoomOfVoices) {
  // Room for one added track and three voices per track. Each full case is refused with its own
  // message, and an unknown track handle is refused too.
  Mixer mixer(MixerConfig{.max_tracks = 1, .voices_per_track = 3});
  const MixerTrack track = *mixer.add_track(0.0f);
  EXPECT_EQ(mixer.add_track(0.0f).error(), "the mixer's room of 1 tracks is full");
  ManualOutput output(mixer);
  const auto sound = make_sound(ramp_samples(100));
  const MixerVoice looped = *mixer.play(track, sound, {.looped = true});
  mixer.play(track, sound, {});
  mixer.play(track, sound, {});
  EXPECT_EQ(mixer.play(track, sound, {}).error(), "the track's room of 3 sounds is full");
  EXPECT_FALSE(mixer.play(MixerTrack{7}, sound, {}).has_value());
  std::vector<float> out(2 * 1000);
  output.render(out, 1000);
  // Only the looped voice still plays at frame 950, which reads 950 mod 100 = sample 50 of the
  // 100-frame sound.
  EXPECT_EQ(out[2 * 950], sound->samples[50]);
  EXPECT_EQ(looped.state(), VoiceState::playing);
  // The two that ended came back: room for two more.
  EXPECT_TRUE(mixer.play(track, sound, {}).has_value());
  EXPECT_TRUE(mixer.play(track, sound, {}).has_value());
  // The looped voice keeps the third place, so this play is refused.
  EXPECT_FALSE(mixer.play(track, sound, {}).has_value());
}

TEST(Mixer, TheRenderThreadNeitherAllocatesNorFreesAndFinishedVoicesAreFreedOnTheGameThread) {
  // The limiter runs as the mixer's output effect, so its processing falls inside the allocation
  // check.
  auto limiter = new_output_limiter(-1.0f, 80.0f);
  Mixer mixer(MixerConfig{}, std::move(limiter.effect));
  const MixerTrack track = *mixer.add_track(-3.0f);
  ManualOutput output(mixer);
  std::vector<float> out(2 * 1024);
  std::weak_ptr<const SoundData> watched;
  MixerVoice short_voice;
  {
    // Inside this scope the sound's only owners end up being the voices and short_voice, so
    // `watched` shows when the last of them lets go.
    auto sound = make_sound(ramp_samples(600));
    watched = sound;
    short_voice = *mixer.play(track, sound, {.pan = -0.5f});
    // Looped at 1.5 times the rate, with a 5 ms fade to -6 dB. Its handle is dropped at once.
    mixer.play(track, sound, {.rate = 1.5, .looped = true})->set_volume(-6.0f, 5.0f);
    // A 44.1 kHz stereo sound on the main track, stopped with a 20 ms fade as soon as it starts.
    // value() throws if the play fails.
    mixer.play(mixer.main_track(), make_sound(ramp_samples(4000), 2, 44100), {}).value().stop(20.0f);
  }
  mixer.set_track_volume(track, 0.0f, 10.0f);
  // The counts taken here cover only the two renders and the rate change; the setup before them
  // may allocate.
  const std::uint64_t news = bench::allocation_count();
  const std::uint64_t deletes = bench::deallocation_count();
  output.render(out, 1024);   // starts the limiter, takes in the voices, runs every fade
  output.set_sample_rate(44100);
  output.render(out, 1024);  // a new rate starts the limiter over
  EXPECT_EQ(bench::allocation_count(), news);
  EXPECT_EQ(bench::deallocation_count(), deletes);
  EXPECT_EQ(short_voice.state(), VoiceState::stopped);
  mixer.release_finished();
  EXPECT_FALSE(watched.expired());  // the looped voice and the handle still hold it
  // Drops the last handle to the finished short voice.
  short_voice = MixerVoice{};
}

TEST(Mixer, TheGameThreadPlaysAndCommandsWhileTheRenderThreadMixes) {
  auto limiter = new_output_limiter(-1.0f, 80.0f);
  auto params = limiter.params;
  // Blocks of 64 frames, smaller than each 256-frame render on the thread below.
  Mixer mixer(MixerConfig{.max_tracks = 4, .voices_per_track = 16, .block_frames = 64}, std::move(limiter.effect));
  std::vector<MixerTrack> tracks;
  for (int t = 0; t < 4; ++t) tracks.push_back(*mixer.add_track(0.0f));
  std::atomic<bool> running{true};
  // The render thread owns its ManualOutput and renders until `running` is cleared. The acquire
  // load pairs with the release store at the end.
  std::thread render([&] {
    ManualOutput output(mixer);
    std::vector<float> out(2 * 256);
    while (running.load(std::memory_order_acquire)) output.render(out, 256);
  });
  std::vector<MixerVoice> voices;
  std::size_t started = 0;
  for (int i = 0; i < 1000; ++i) {
    // A full track waits for the render thread to finish some of its voices.
    std::expected<MixerVoice, std::string> played;
    for (int spin = 0; spin < 1000000; ++spin) {
      // Each play gets a freshly built sound, a rate from 0.5 to 1.5, and every seventh voice is
      // looped. A play onto a full track is retried, yielding, up to a million times.
      played = mixer.play(tracks[static_cast<std::size_t>(i) % 4], make_sound(ramp_samples(64 + i % 200)),
                          {.rate = 0.5 + (i % 5) * 0.25, .looped = i % 7 == 0});
      if (played) break;
      std::this_thread::yield();
    }
    if (played) {
      ++started;
      voices.push_back(*played);
    }
    // Commands go only to the latest eight handles. Each looped voice (i % 7 == 0) is among them
    // in the iteration that starts it and is stopped there, so no looped voice is left playing
    // without a handle.
    for (std::size_t k = voices.size() > 8 ? voices.size() - 8 : 0; k < voices.size(); ++k) {
      voices[k].set_volume(static_cast<float>(-(i % 30)), 5.0f);
      voices[k].set_pan(static_cast<float>(i % 3) - 1.0f, 1.0f);
      if (i % 7 == 0) voices[k].stop(1.0f);
    }
    mixer.set_track_volume(tracks[static_cast<std::size_t>(i) % 4], static_cast<float>(-(i % 12)), 2.0f);
    // The limiter's ceiling changes through its shared atomic settings while the render thread
    // reads them, and the meter is taken from this thread.
    params->ceiling_dbtp.store(static_cast<float>(-(i % 6)), std::memory_order_relaxed);
    take_limiter_meter(*params);
    // Old handles are dropped 32 at a time to keep the list short; their voices play on to their
    // end.
    if (voices.size() > 64) voices.erase(voices.begin(), voices.begin() + 32);
  }
  for (const MixerVoice& v : voices) v.stop(0.0f);
  // Every voice comes back once the render thread has seen the stops.
  for (int spin = 0; spin < 100000; ++spin) {
    // release_finished runs on this game thread. The loop waits until the render thread has ended
    // every voice and all track counts are zero.
    mixer.release_finished();
    std::size_t left = 0;
    for (const MixerTrack t : tracks) left += mixer.voices_on_track(t);
    if (left == 0) break;
    std::this_thread::yield();
  }
  running.store(false, std::memory_order_release);
  render.join();
  // Each of the 1000 plays found room in the end.
  EXPECT_EQ(started, 1000u);
  for (const MixerTrack t : tracks) EXPECT_EQ(mixer.voices_on_track(t), 0u);
}

}  // namespace
}  // namespace mixer_test
}  // namespace hv::audio
