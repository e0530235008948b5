// The game's own sound set through the whole audio road, rendered by hand: the start-up loads the
// shipped bank and announcer into a mixer without a device, the director plays cues and loops into
// it, and what comes out is heard and kept under the limiter's ceiling. The long run is a practice
// match on "arena" with the autopilot, as the headless play builds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "hv_audio/audio_engine.hpp"
#include "hv_audio/audio_output.hpp"
#include "hv_client/app/app.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/app/practice_start.hpp"
#include "hv_client/app/window_events.hpp"
#include "hv_client/audio/audio_director.hpp"
#include "hv_client/game/audio_view.hpp"
#include "hv_client/audio/music_shared.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/hud/state.hpp"

namespace hv::client {
namespace shipped_sounds_heard_test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFramesPerTick = audio::kOutputSampleRate / 60;
constexpr double kTickS = 1.0 / 60.0;
// The limiter's ceiling of the shipped mix.json, as a sample value.
const double kCeiling = std::pow(10.0, -1.0 / 20.0);

const fs::path kData = fs::path(HV_SOURCE_DIR) / "data";

// The director as the start-up makes it from the shipped data, on a mixer this test renders, and
// the stereo samples rendered so far.
struct ShippedRig {
  AudioDirector director;
  std::optional<audio::ManualOutput> out;
  std::vector<float> samples;  // interleaved left, right
  std::string start_log;

  ShippedRig() {
    take_music_commands();
    ::testing::internal::CaptureStderr();
    director = audio_start(kData, audio::AudioOutputKind::manual);
    start_log = ::testing::internal::GetCapturedStderr();
    audio_set_volumes(director, audio::AudioVolumes{1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
    auto& engine = static_cast<EngineDirectorCalls&>(*director.engine).engine();
    if (engine.output) out.emplace(*engine.output->mixer);
  }
  ~ShippedRig() {
    stop_music_director(director.music, *director.engine);
    clear_announcer_subtitle();
  }
  void render_tick() {
    const std::size_t at = samples.size();
    samples.resize(at + 2 * kFramesPerTick);
    out->render(std::span<float>(samples).subspan(at), kFramesPerTick);
  }
  double peak(std::size_t from = 0) const {
    double p = 0.0;
    for (std::size_t i = from; i < samples.size(); ++i) p = std::max(p, static_cast<double>(std::abs(samples[i])));
    return p;
  }
  double rms(double from_s, double to_s) const {
    const auto from = std::min(samples.size(), 2 * static_cast<std::size_t>(from_s * audio::kOutputSampleRate));
    const auto to = std::min(samples.size(), 2 * static_cast<std::size_t>(to_s * audio::kOutputSampleRate));
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
  }
};

double dbfs(double value) { return 20.0 * std::log10(std::max(value, 1e-12)); }

// The true peak of the samples in dBFS as ffmpeg's loudness meter measures it, or none (with the
// reason as a test failure) when ffmpeg cannot be run.
std::optional<double> ffmpeg_true_peak(const std::vector<float>& samples) {
  const fs::path raw = fs::temp_directory_path() / ("hv_shipped_sounds_" + std::to_string(::getpid()) + ".f32");
  {
    std::ofstream file(raw, std::ios::binary);
    file.write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * sizeof(float)));
    if (!file) {
      ADD_FAILURE() << "cannot write " << raw;
      return std::nullopt;
    }
  }
  const std::string command = "ffmpeg -nostdin -hide_banner -nostats -f f32le -ar " +
                              std::to_string(audio::kOutputSampleRate) + " -ac 2 -i '" + raw.string() +
                              "' -af ebur128=peak=true -f null - 2>&1";
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << text;
  } else {
    ADD_FAILURE() << "cannot run ffmpeg";
  }
  fs::remove(raw);
  // The summary ends with "True peak:" and its "Peak: <value> dBFS" line.
  const std::size_t section = text.rfind("True peak:");
  const std::size_t line = section == std::string::npos ? section : text.find("Peak:", section);
  double value = 0.0;
  if (line == std::string::npos || std::sscanf(text.c_str() + line, "Peak: %lf", &value) != 1) {
    ADD_FAILURE() << "no true peak in ffmpeg's output (is ffmpeg installed?):\n" << text;
    return std::nullopt;
  }
  return value;
}

}  // namespace

// A handful of cues of every playing kind (per-shot, variants, layer, sequence, repeat, a looped
// engine) and a ducking explosion, from the shipped bank through the director: heard, and never
// above the ceiling.
TEST(ShippedSoundsHeard, CuesOfEveryKindAreHeardUnderTheCeiling) {
  ShippedRig rig;
  EXPECT_EQ(rig.start_log.find("audio:"), std::string::npos) << rig.start_log;
  ASSERT_TRUE(rig.out) << "a manual engine always has its mixer";
  AudioView& view = rig.director.view;
  view.now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  AudioShipView own;
  own.alive = true;
  own.velocity = {0.0, 0.0, -150.0};
  AudioShipView other = own;
  other.position = {120.0, 0.0, -40.0};
  view.ships = {own, other};
  view.own_boost_speed = 200.0;
  view.own_max_speed = 160.0;

  const std::vector<SoundCue> cues = {{cue::laser_fire, false, 0, {}},      {cue::hit, false, 1, {}},
                                      {cue::explosion_craft, false, 1, {}}, {cue::subsystem_destroyed, false, 1, {}},
                                      {cue::eject_seat, false, 1, {}},      {cue::chaff_burst, false, 0, {}},
                                      {cue::missile_warning, false, 0, {}}, {cue::match_start, false, 0, {}}};
  std::vector<SoundCue> frame;
  for (int tick = 0; tick < 150; ++tick) {
    view.now += std::chrono::microseconds(16667);
    if (tick % 10 == 0 && tick / 10 < static_cast<int>(cues.size())) frame.push_back(cues[tick / 10]);
    audio_director_update(rig.director, view, frame);
    frame.clear();
    rig.render_tick();
  }
  EXPECT_GT(rig.rms(0.0, 1.0), 0.01);
  EXPECT_GT(rig.rms(2.0, 2.5), 0.001) << "the loops and the music go on after the cues";
  EXPECT_LE(rig.peak(), kCeiling);
}

// Twenty seconds of a practice match with three bots and the autopilot, its frames, map change and
// sounds as the frame driver runs them, heard through the shipped set: not silent, the sample and
// true peaks under the ceiling, and no audio error on the way.
TEST(ShippedSoundsHeard, TwentySecondsOfPracticeOnArena) {
  ShippedRig rig;
  ASSERT_TRUE(rig.out);
  App app;
  app.data_folder = kData;
  app.look_map_name = "arena";
  app.applied_map_name = "arena";
  const menu::action::StartPractice practice{"lieutenant", "arena", "fighter", 3};
  auto game = build_practice_game(app, practice);
  ASSERT_TRUE(game.has_value()) << game.error();
  app.menu = menu::new_menu(ClientSettings{}, game->input.profile, std::nullopt);
  install_new_game(app, std::move(*game));
  app.menu.state.practice_match = true;
  resume_play(app);
  app.game->autopilot_on = true;

  ::testing::internal::CaptureStderr();
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  for (int tick = 0; tick < 20 * 60; ++tick) {
    apply_map_change(app);
    seat_bookkeeping(app);
    app.game->input_blocked = app.menu.visible;
    game_update(*app.game, kTickS);
    now += std::chrono::microseconds(16667);
    audio_director_frame(rig.director, *app.game, app.menu.visible, now);
    rig.render_tick();
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("audio:"), std::string::npos) << log;
  EXPECT_FALSE(app.menu.visible);

  EXPECT_GT(rig.rms(0.0, 20.0), 0.003) << "the match is heard";
  EXPECT_LE(dbfs(rig.peak()), -1.0);
  const std::optional<double> true_peak = ffmpeg_true_peak(rig.samples);
  ASSERT_TRUE(true_peak);
  EXPECT_LE(*true_peak, -0.9);
}

}  // namespace shipped_sounds_heard_test
}  // namespace hv::client
