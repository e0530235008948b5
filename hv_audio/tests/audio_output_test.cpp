/*
 * Tests the SDL output: it opens and renders through SDL's dummy driver, fails with SDL's reason
 * when the driver is unknown, and through the disk driver writes a limited looping tone to a raw
 * file. That file's sample peak is checked here, and its true peak is checked by ffmpeg's ebur128
 * filter. ScopedAudioEnv sets each test's SDL variables and restores them when it goes out of
 * scope. wait_for_frames polls the output's rendered-frame count against a wall-clock deadline.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "hv_audio/audio_output.hpp"
#include "hv_audio/output_limiter.hpp"
#include "hv_audio/tests/audio_signals.hpp"
#include "hv_audio/tests/audio_temp_dir.hpp"

// posix_spawnp takes the environment explicitly; passing this one lets ffmpeg inherit the test's
// variables.
extern char** environ;

namespace hv::audio {
namespace audio_output_test {
namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedAudioEnv {
 public:
  ScopedAudioEnv(std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      // The old value is saved before setenv overwrites it; a variable that was unset is saved as
      // nullopt so the destructor unsets it again.
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      ::setenv(name, value.c_str(), 1);
    }
  }
  ~ScopedAudioEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name, value->c_str(), 1);
      else ::unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Waits until the output has rendered `frames`, for at most 20 seconds of wall time.
bool wait_for_frames(const SdlOutput& output, std::uint64_t frames) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Returns false on timeout rather than hanging, so the caller's assertion reports the failure.
  while (output.frames_rendered() < frames) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// ffmpeg's standard error for `args`, run with an argument vector (no shell).
std::string run_ffmpeg(const std::vector<std::string>& args) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the dup2 onto descriptor 2 gives ffmpeg a
  // copy without that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // Standard input and output go to /dev/null, so only standard error reaches the pipe.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string text;
  // If the spawn failed, the returned text is empty, and the caller's regex assertion prints that
  // empty report.
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  ::close(fds[0]);
  return text;
}

std::shared_ptr<const SoundData> looped_test_tone() {
  // A 1 kHz tone at full scale with a quarter-rate tone at 45 degrees on top: samples up to +3.3 dBFS
  // and peaks between them, so the limiter has work on every cycle. 48 frames loop seamlessly.
  auto sound = std::make_shared<SoundData>();
  sound->sample_rate = 48000;
  sound->channels = 2;
  // A four-sample pattern repeating at 12 kHz; with 480 frames it runs 120 whole cycles, and the
  // 48-frame sine runs 10, so the loop joins without a step.
  const float quarter[4] = {0.707107f, 0.707107f, -0.707107f, -0.707107f};
  for (int n = 0; n < 480; ++n) {
    const auto s = static_cast<float>(std::sin(2.0 * std::numbers::pi * n / 48.0)) + 0.5f * quarter[n % 4];
    // The right channel is the negation of the left, so both channels carry the same peaks.
    sound->samples.insert(sound->samples.end(), {s, -s});
  }
  return sound;
}

TEST(SdlOutput, TheDummyDriverOpensAndRendersWithoutASoundCard) {
  ScopedAudioEnv env({{"SDL_AUDIODRIVER", "dummy"}});
  Mixer mixer;
  const MixerTrack track = *mixer.add_track(0.0f);
  auto output = SdlOutput::open(mixer);
  ASSERT_TRUE(output.has_value()) << output.error();
  EXPECT_EQ((*output)->sample_rate(), kOutputSampleRate);
  const MixerVoice voice = *mixer.play(track, looped_test_tone(), {.looped = true});
  EXPECT_TRUE(wait_for_frames(**output, 4800));
  EXPECT_EQ(voice.state(), VoiceState::playing);
  output->reset();
}

TEST(SdlOutput, ADriverSdlDoesNotKnowFailsTheOpenWithSdlsReason) {
  ScopedAudioEnv env({{"SDL_AUDIODRIVER", "hv-no-such-driver"}});
  Mixer mixer;
  const auto output = SdlOutput::open(mixer);
  ASSERT_FALSE(output.has_value());
  EXPECT_TRUE(output.error().starts_with("audio output: SDL audio did not start: ")) << output.error();
}

TEST(SdlOutput, TheDiskDriverCapturesALimitedLoopUnderTheCeiling) {
  testing::AudioTempDir dir;
  const std::string raw = (dir.path() / "out.raw").string();
  // Two seconds of frames, matching the -t 2 given to ffmpeg.
  constexpr std::size_t kFrames = 2 * 48000;
  {
    ScopedAudioEnv env({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", raw}, {"SDL_DISKAUDIODELAY", "0"}});
    auto limiter = new_output_limiter(-1.0f, 80.0f);
    Mixer mixer(MixerConfig{}, std::move(limiter.effect));
    const MixerTrack track = *mixer.add_track(0.0f);
    mixer.play(track, looped_test_tone(), {.looped = true}).value();
    auto output = SdlOutput::open(mixer);
    ASSERT_TRUE(output.has_value()) << output.error();
    // The extra 4096 frames make the file hold at least the kFrames frames read back below.
    ASSERT_TRUE(wait_for_frames(**output, kFrames + 4096));
  }
  std::ifstream in(raw, std::ios::binary);
  std::vector<float> samples(2 * kFrames);
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  ASSERT_EQ(static_cast<std::size_t>(in.gcount()), samples.size() * sizeof(float));
  testing::Samples left;
  for (std::size_t n = 0; n < kFrames; ++n) left.push_back(samples[2 * n]);
  // Both channels must stay under the -1 dBFS ceiling given to the limiter.
  EXPECT_LE(testing::sample_peak_db(testing::Samples(samples.begin(), samples.end())), -1.0);
  // A peak above -3 dB shows the limiter held the tone near the ceiling rather than silencing it.
  EXPECT_GT(testing::sample_peak_db(left), -3.0);  // the tone is there, held near the ceiling

  const std::string report = run_ffmpeg({"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-f", "f32le", "-ar",
                                         "48000", "-ac", "2", "-t", "2", "-i", raw, "-af", "ebur128=peak=true",
                                         "-f", "null", "-"});
  std::smatch match;
  ASSERT_TRUE(std::regex_search(report, match, std::regex(R"(True peak:\s+Peak:\s+(-?[0-9.]+) dBFS)"))) << report;
  // The bound of -0.9 leaves 0.1 dB above the limiter's ceiling for ffmpeg's true-peak estimate.
  EXPECT_LE(std::stod(match[1].str()), -0.9) << report;
}

}  // namespace
}  // namespace audio_output_test
}  // namespace hv::audio
