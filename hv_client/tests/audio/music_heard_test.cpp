#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "hv_audio/audio_engine.hpp"
#include "hv_audio/audio_output.hpp"
#include "hv_audio/sound_data.hpp"
#include "hv_client/audio/music_director.hpp"
#include "hv_client/audio/music_shared.hpp"
#include "hv_client/tests/audio/steady_sound.hpp"

namespace hv::client {
namespace audio_music_heard_test {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFramesPerTick = kRate / 60;
constexpr float kTick = 1.0f / 60.0f;
constexpr float kLevel = 0.25f;

// The real engine without a device, music tracks of a steady level, the director driven at 60 frames a
// second and every frame's audio rendered after its update.
struct HeardRig {
  audio::AudioEngine engine = audio::audio_engine_new(audio::AudioOutputKind::manual);
  audio::ManualOutput out{*engine.output->mixer};
  EngineMusicGroups groups{engine};
  MusicDirector director;
  MusicFrame frame{kTick, true, false, 1.0f, 0.0f, 1.0f, 0.0};
  double clock = 0.0;
  std::vector<float> heard;  // the left channel of everything rendered

  HeardRig() {
    take_music_commands();
    audio::audio_set_volumes(engine, audio::AudioVolumes{1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
  }
  ~HeardRig() { stop_music_director(director, groups); }

  void track(const std::string& name, double seconds) {
    testing::add_steady_sound(engine, name, audio::Bus::music, seconds, kLevel, kRate);
  }
  // `ticks` frames; rendered only when `render` (a stretch without voices need not be heard).
  void run(int ticks, bool render = true) {
    std::vector<float> buffer(2 * kFramesPerTick);
    for (int i = 0; i < ticks; ++i) {
      music_director_update(director, groups, frame);
      clock += kTick;
      audio::update_audio_engine(engine, clock);
      if (!render) continue;
      out.render(buffer, kFramesPerTick);
      for (std::size_t n = 0; n < kFramesPerTick; ++n) heard.push_back(buffer[2 * n]);
    }
  }
  // The mean of the heard samples from `from_s` to `to_s` seconds of what was rendered.
  double mean(double from_s, double to_s) const {
    const auto from = static_cast<std::size_t>(from_s * kRate);
    const auto to = std::min(heard.size(), static_cast<std::size_t>(to_s * kRate));
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n) sum += heard[n];
    return to > from ? sum / static_cast<double>(to - from) : 0.0;
  }
  double peak(double from_s, double to_s) const {
    const auto from = static_cast<std::size_t>(from_s * kRate);
    const auto to = std::min(heard.size(), static_cast<std::size_t>(to_s * kRate));
    double most = 0.0;
    for (std::size_t n = from; n < to; ++n) most = std::max(most, std::abs(static_cast<double>(heard[n])));
    return most;
  }
};

double db(double gain) { return 20.0 * std::log10(std::max(gain, 1e-12)); }

// The menu list with only the named built-in tracks on.
MusicSettings menu_only(std::initializer_list<const char*> keep) {
  MusicSettings settings;
  for (const char* name : {"menu_theme", "hold_the_line_theme", "nightfall_run_theme", "left_turn_theme"}) {
    if (std::find_if(keep.begin(), keep.end(), [&](const char* k) { return std::string(k) == name; }) == keep.end()) {
      settings.lists[0].off.emplace_back(name);
    }
  }
  return settings;
}

}  // namespace

TEST(MusicHeard, ACrossfadeHoldsTheLevelWithinOneDecibel) {
  HeardRig rig;
  rig.track("menu_theme", 10.0);
  rig.track("hold_the_line_theme", 10.0);
  MusicSettings settings = menu_only({"menu_theme", "hold_the_line_theme"});
  settings.crossfade_s = 3;
  apply_music_settings(rig.director, rig.groups, settings);
  rig.run(60 * 8);
  ASSERT_TRUE(rig.director.fading);  // the crossfade from 7 s is under way
  rig.run(60 * 4);
  EXPECT_FALSE(rig.director.fading);
  EXPECT_EQ(*music_current_track(rig.director.menu), "hold_the_line_theme");
  // From the first track's full level through the crossfade and beyond, in 10 ms windows.
  double lowest = 1.0;
  double highest = 0.0;
  for (double t = 3.5; t < 11.5; t += 0.01) {
    const double level = rig.mean(t, t + 0.01);
    lowest = std::min(lowest, level);
    highest = std::max(highest, level);
  }
  EXPECT_GT(db(lowest / kLevel), -1.0);
  EXPECT_LT(db(highest / kLevel), 1.0);
}

TEST(MusicHeard, TheMenuGapIsSilent) {
  HeardRig rig;
  rig.track("menu_theme", 2.0);
  apply_music_settings(rig.director, rig.groups, menu_only({"menu_theme"}));
  rig.run(60 * 18);
  EXPECT_GT(rig.peak(0.5, 1.0), 0.1);
  EXPECT_LT(db(rig.peak(2.1, 16.9)), -90.0);
  // The same track again after the 15 s.
  EXPECT_GT(rig.peak(17.2, 18.0), 0.1);
}

TEST(MusicHeard, IdleMusicStartsAfterAMinuteWithoutInputAndRisesIn) {
  HeardRig rig;
  rig.track("idle_theme", 10.0);
  MusicSettings settings;
  settings.lists[2].off = {"menu_theme", "hold_the_line_theme", "nightfall_run_theme", "left_turn_theme",
                           "battle_theme"};
  apply_music_settings(rig.director, rig.groups, settings);
  rig.frame.menu_open = false;
  rig.frame.menu_level = 0.0f;
  rig.run(60 * 59, false);
  rig.run(60 * 4);  // 59 s to 63 s
  const std::size_t first_heard = static_cast<std::size_t>(
      std::find_if(rig.heard.begin(), rig.heard.end(), [](float s) { return std::abs(s) > 1e-5f; }) -
      rig.heard.begin());
  const double start_s = 59.0 + static_cast<double>(first_heard) / kRate;
  EXPECT_GT(start_s, 60.0);
  EXPECT_LT(start_s, 60.1);

  // The level rises over 2.5 s and the track fades in over 1.5 s: a product of the two, then full.
  const auto expected = [](double since) {
    return kLevel * std::clamp(since / 2.5, 0.0, 1.0) * std::clamp(since / 1.5, 0.0, 1.0);
  };
  const double since = 1.0;
  const double heard = rig.mean(1.0 + since, 1.0 + since + 0.005);
  EXPECT_GT(heard, expected(since - 0.1));
  EXPECT_LT(heard, expected(since + 0.02));
  EXPECT_NEAR(db(rig.mean(3.8, 3.9) / kLevel), 0.0, 0.1);
}

}  // namespace audio_music_heard_test
}  // namespace hv::client
