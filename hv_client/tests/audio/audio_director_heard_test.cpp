// The director through the real engine and mixer, rendered by hand: what a listener would hear of
// a duck, the menu's fade of the effects and a sound placed on the right.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "hv_audio/audio_engine.hpp"
#include "hv_audio/audio_output.hpp"
#include "hv_audio/sound_data.hpp"
#include "hv_client/audio/audio_director.hpp"
#include "hv_client/audio/music_shared.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/tests/audio/steady_sound.hpp"

namespace hv::client {
namespace audio_director_heard_test {
namespace {

// Sample rate shared by the engine's mixer and the rms windows, which turn seconds into sample
// indices with it.
constexpr std::uint32_t kRate = 48000;
// 48000 / 60 = 800 frames per tick, about 16.67 ms, which matches the 16667 µs that run() adds to
// the clock each tick.
constexpr std::size_t kFramesPerTick = kRate / 60;
// Amplitude of every steady sound except the silent voice clip.
constexpr float kLevel = 0.25f;

using testing::add_steady_sound;

// Keeps the manual output so that the test, not a device, pulls audio from the mixer; left and
// right collect every rendered sample so rms() can measure any window afterwards.
struct HeardRig {
  std::unique_ptr<audio::ManualOutput> out;
  AudioDirector director;
  AudioView view;
  std::vector<float> left;
  std::vector<float> right;

  explicit HeardRig(bool music = true) {
    take_music_commands();
    audio::AudioEngine engine = audio::audio_engine_new(audio::AudioOutputKind::manual);
    if (music) add_steady_sound(engine, "menu_theme", audio::Bus::music, 600.0, kLevel);
    add_steady_sound(engine, "weapon_dry", audio::Bus::effects, 30.0, kLevel);
    add_steady_sound(engine, "explosion_craft", audio::Bus::effects, 30.0, kLevel);
    add_steady_sound(engine, "line_1", audio::Bus::voice, 2.0, 0.0f);  // a silent clip: only its duck is heard
    // All five volumes at 1, so the measured levels change only through the director's ducks and
    // fades.
    audio::audio_set_volumes(engine, audio::AudioVolumes{1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
    // The output is built over the engine's mixer before the engine is moved into the director,
    // which is the only later owner of the engine.
    out = std::make_unique<audio::ManualOutput>(*engine.output->mixer);
    director = audio_director_new(std::make_unique<EngineDirectorCalls>(std::move(engine)), std::nullopt, false);
    view.now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    AudioShipView own;
    own.alive = true;
    AudioShipView other = own;
    // Ship 1 lies 100 m along +x from the own ship at the origin; cues that name ship 1 are placed
    // there.
    other.position = {100.0, 0.0, 0.0};  // on the listener's right
    view.ships = {own, other};
    view.own_boost_speed = 200.0;
  }
  // Stops the music and clears the subtitle so that neither carries into the next test.
  ~HeardRig() {
    stop_music_director(director.music, *director.engine);
    clear_announcer_subtitle();
  }
  // Each tick advances the clock, updates the director, then renders 800 frames; cues are cleared
  // after the first update, so they are played on the first tick only.
  void run(int ticks, std::vector<SoundCue> cues = {}) {
    std::vector<float> buffer(2 * kFramesPerTick);
    for (int i = 0; i < ticks; ++i) {
      view.now += std::chrono::microseconds(16667);
      audio_director_update(director, view, cues);
      cues.clear();
      out->render(buffer, kFramesPerTick);
      // The buffer is interleaved stereo: even indices are left samples and odd indices are right
      // samples.
      for (std::size_t n = 0; n < kFramesPerTick; ++n) {
        left.push_back(buffer[2 * n]);
        right.push_back(buffer[2 * n + 1]);
      }
    }
  }
  // Rendered length in seconds, e.g. 30 ticks give 24000 frames, which is 0.5 s.
  double seconds() const { return static_cast<double>(left.size()) / kRate; }
  // Root mean square over the samples from from_s up to but not including to_s; the end is clamped
  // to what was rendered, and an empty window gives 0.
  static double rms(const std::vector<float>& v, double from_s, double to_s) {
    const auto from = static_cast<std::size_t>(from_s * kRate);
    const auto to = std::min(v.size(), static_cast<std::size_t>(to_s * kRate));
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n) sum += static_cast<double>(v[n]) * v[n];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
  }
};

// Amplitude ratio to decibels; the 1e-12 floor turns silence into -240 dB instead of minus
// infinity.
double db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

}  // namespace

TEST(AudioDirectorHeard, MusicDropsTenDecibelsUnderALouderLineAndComesBack) {
  HeardRig rig;
  rig.view.menu_open = true;
  rig.run(60 * 6);  // the menu's music fades in over 2.5 s
  const double before = HeardRig::rms(rig.left, 5.0, 6.0);
  ASSERT_GT(before, 0.01);
  play_announcer_line(rig.director, audio::ChosenLine{"line_1", "first_blood_you", "First blood.", 2.0f, true, false, 3});
  rig.run(60 * 2);
  const double under = HeardRig::rms(rig.left, 6.5, 7.9);
  EXPECT_NEAR(db(under / before), -10.0, 0.5);
  rig.run(60 * 2);  // the line's 2 s hold, then 0.4 s of release
  EXPECT_NEAR(db(HeardRig::rms(rig.left, 9.0, 10.0) / before), 0.0, 0.5);
}

// 30 ticks with the shot in the first one give 0.5 s of sound; the menu opens at 0.5 s, and 0.26 s
// after that both channels must be near silent.
TEST(AudioDirectorHeard, TheEffectsFallSilentWithinAQuarterSecondOfTheMenu) {
  HeardRig rig(false);  // no menu music to hear instead
  rig.run(30, {{cue::weapon_dry, false, 0, {}}});
  ASSERT_GT(HeardRig::rms(rig.left, 0.2, 0.5), 0.05);
  rig.view.menu_open = true;
  const double opened = rig.seconds();
  rig.run(30);
  EXPECT_LT(HeardRig::rms(rig.left, opened + 0.26, opened + 0.5), 1e-4);
  EXPECT_LT(HeardRig::rms(rig.right, opened + 0.26, opened + 0.5), 1e-4);
}

// One empty tick first, then the explosion at ship 1 on the right; the left channel must be below
// 1% of the right one, i.e. more than 40 dB down.
TEST(AudioDirectorHeard, ASoundOnTheRightIsHeardOnTheRight) {
  HeardRig rig;
  rig.run(1);
  rig.run(30, {{cue::explosion_craft, false, 1, {}}});
  const double l = HeardRig::rms(rig.left, 0.1, 0.5);
  const double r = HeardRig::rms(rig.right, 0.1, 0.5);
  EXPECT_GT(r, 0.01);
  EXPECT_LT(l, 0.01 * r);
}

}  // namespace audio_director_heard_test
}  // namespace hv::client
