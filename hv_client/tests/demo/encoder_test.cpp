/*
 * Tests for the demo video encoder, from the ffmpeg command lines it builds to runs against both a
 * fake ffmpeg script and the real one. The command tests call `encoder_command` and
 * `demo_key_frames` directly and compare argument lists. The start and run tests write a shell
 * script named ffmpeg into a scratch folder and point PATH at that folder alone. The script
 * records every argument it is given, so the tests can check the probe-then-encode order and how
 * frames, exits and broken pipes are reported. The real-ffmpeg tests encode a short clip and check
 * it with ffprobe, a decode and a scan of its MP4 boxes.
 */
#include "hv_client/demo/encoder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hv_server/tests/program/program_support.hpp"

// Passed to posix_spawnp so the child gets the current environment, including any PATH that
// SearchPath has set.
extern char** environ;

namespace hv::client {
namespace demo_encoder_test {
namespace {

namespace fs = std::filesystem;
using demo::DemoShot;
using server::test::ScratchDir;

// Builds a shot with only a name and a length in seconds; every other field keeps the same value
// in every test.
DemoShot named(std::string name, double secs) { return DemoShot{demo::ChaseView{}, std::move(name), secs, 60.0f, false}; }

// Splits on '\n' and keeps empty lines between newlines, but a final newline adds no empty entry:
// "a\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so
// `recorded()` on a fake that was never run returns no calls.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// PATH set to one folder for the test's life, then put back.
class SearchPath {
 public:
  // Saves PATH first, so the destructor can tell a PATH that was unset from one that was empty.
  explicit SearchPath(const fs::path& folder) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", folder.c_str(), 1);
  }
  ~SearchPath() {
    if (old_) ::setenv("PATH", old_->c_str(), 1);
    else ::unsetenv("PATH");
  }
  // Copying is deleted so that only one object ever restores PATH.
  SearchPath(const SearchPath&) = delete;
  SearchPath& operator=(const SearchPath&) = delete;

 private:
  std::optional<std::string> old_;
};

// A stand-in "ffmpeg" in a folder of its own: it writes each call's arguments, one a line after a
// "call" line, to calls.txt, answers the GPU probe with `probe_status`, and otherwise runs `body`
// on the frames (with /bin/sh's tools found by their full paths, as PATH names only this folder).
struct FakeEncoder {
  // Declared before everything else, so the folder exists before the constructor writes the script
  // into it.
  ScratchDir dir;
  fs::path calls() const { return dir.path() / "calls.txt"; }

  // In the script, the `case` matches " lavfi " among the space-joined arguments, which only the
  // GPU probe passes, so only the probe exits with `probe_status`. Every other call falls through
  // to `body`.
  FakeEncoder(int probe_status, const std::string& body) {
    const fs::path script = dir.path() / "ffmpeg";
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "{ echo call; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '" << calls().string() << "'\n"
        << "case \" $* \" in *\" lavfi \"*) exit " << probe_status << " ;; esac\n"
        << body << "\n";
    out.close();
    // Replaces the file's mode with owner read, write and execute, so posix_spawnp can run the
    // script.
    fs::permissions(script, fs::perms::owner_all);
  }

  // Each call's arguments, program name left out.
  std::vector<std::vector<std::string>> recorded() const {
    // Each "call" line starts a new argument list, and any lines before the first one are ignored.
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : split_lines(read_file(calls()))) {
      if (line == "call") out.emplace_back();
      else if (!out.empty()) out.back().push_back(line);
    }
    return out;
  }
};

// Drops argv[0] so a built command can be compared with what the script recorded; the vector must
// not be empty.
std::vector<std::string> without_program(std::vector<std::string> argv) {
  argv.erase(argv.begin());
  return argv;
}

// Runs `argv` (from PATH) and returns what it wrote on standard output, or none when it did not
// exit with status 0.
std::optional<std::string> output_of(const std::vector<std::string>& argv) {
  int fds[2];
  // Both ends are close-on-exec, so the child keeps only its dup2'd standard output; the duplicate
  // made by dup2 does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (r != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  // Reads everything before waiting, so a child with a lot of output never blocks on a full pipe
  // while the parent waits for it.
  std::string text = server::test::read_all(fds[0]);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Killed by a signal or exited with a non-zero status both count as no output.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// The process is gone and reaped: nothing left to wait for.
bool reaped(int pid) {
  int status = 0;
  // With WNOHANG, a running child returns 0 and an unreaped zombie returns its pid, which this
  // call then reaps; only a pid with no child left gives -1 with ECHILD, which is the only case
  // that returns true.
  return pid > 0 && ::waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // RGBA with opaque alpha, four bytes a pixel; the product is taken in size_t, so 320x180 gives
  // 230400 bytes.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = 255;
  }
  return px;
}

// ---- the command lines ----

TEST(DemoEncoderCommand, TheCpuCommandCarriesTheRecordedShotsAsKeyFrames) {
  // The key frames are the start times of the shots: 0, then 6 after "a", then 6+4=10 after "b".
  // The last shot's length adds no key.
  const std::vector<DemoShot> shots{named("a", 6.0), named("b", 4.0), named("c", 7.0)};
  const std::string keys = demo::demo_key_frames(shots, std::nullopt);
  EXPECT_EQ(keys, "0.0000,6.0000,10.0000");
  const std::vector<std::string> expected{
      "ffmpeg", "-y", "-loglevel", "error", "-f", "rawvideo", "-pixel_format", "rgba", "-video_size", "320x180",
      "-framerate", "30", "-i", "-", "-c:v", "libx264", "-preset", "fast", "-crf", "15", "-force_key_frames",
      "0.0000,6.0000,10.0000", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "out.mp4"};
  EXPECT_EQ(demo::encoder_command(demo::EncoderChoice::cpu, 320, 180, 30, "out.mp4", keys), expected);

  std::vector<std::string> without_keys = expected;
  // Removes positions 20 and 21, "-force_key_frames" and its value, because an empty key list must
  // leave both out.
  without_keys.erase(without_keys.begin() + 20, without_keys.begin() + 22);
  EXPECT_EQ(demo::encoder_command(demo::EncoderChoice::cpu, 320, 180, 30, "out.mp4", ""), without_keys);
}

TEST(DemoEncoderCommand, KeyFramesFollowTheShotsTheNameFilterKeeps) {
  // The times are counted in the filtered video. Keeping "01" leaves 01_a (6 s) and 01_b, so the
  // keys are 0 and 6. Keeping "05" and "02" leaves 05_flyby_foe (4 s) and 02, so the keys are 0
  // and 4.
  const std::vector<DemoShot> shots{named("01_a", 6.0), named("05_flyby_foe", 4.0), named("01_b", 7.0),
                                    named("02", 2.5)};
  using Prefixes = std::optional<std::vector<std::string>>;
  // A name is kept when it starts with any listed prefix. An empty list keeps nothing, while the
  // empty prefix matches every name.
  const struct {
    Prefixes only;
    std::string keys;
  } cases[] = {
      {std::nullopt, "0.0000,6.0000,10.0000,17.0000"},
      {Prefixes{{"01"}}, "0.0000,6.0000"},
      {Prefixes{{"05"}}, "0.0000"},
      {Prefixes{{"05", "02"}}, "0.0000,4.0000"},
      {Prefixes{{"05_flyby_foe_x"}}, ""},  // longer than the name: never kept
      {Prefixes{std::vector<std::string>{}}, ""},
      {Prefixes{{""}}, "0.0000,6.0000,10.0000,17.0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(demo::demo_key_frames(shots, c.only), c.keys) << c.keys;
  EXPECT_EQ(demo::demo_key_frames({}, std::nullopt), "");
}

TEST(DemoEncoderCommand, AnOutputPathFfmpegWouldReadAsAnOptionOrProtocolNamesAFile) {
  // These cases show that a path beginning with '-', or with a "scheme:" before any slash, gets
  // "./" in front. A colon that comes after a slash, as in "/tmp/a:b.mp4", leaves the path
  // unchanged.
  const struct {
    std::string path;
    std::string argument;
  } cases[] = {
      {"out.mp4", "out.mp4"},
      {"videos/take1.mp4", "videos/take1.mp4"},
      {"/tmp/a:b.mp4", "/tmp/a:b.mp4"},
      {"videos/a:b.mp4", "videos/a:b.mp4"},
      {"-y.mp4", "./-y.mp4"},
      {"pipe:1", "./pipe:1"},
      {"tcp://127.0.0.1:9/x.mp4", "./tcp://127.0.0.1:9/x.mp4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(demo::encoder_command(demo::EncoderChoice::cpu, 2, 2, 1, c.path, "").back(), c.argument) << c.path;
  }
}

// ---- the probe and the start, against a stand-in ffmpeg ----

TEST(DemoEncoderStart, AWorkingProbeChoosesTheGpuEncoderWithItsOwnCommand) {
  // The body drains standard input and exits 0, so every frame is accepted.
  FakeEncoder fake(0, "exec /bin/cat > /dev/null");
  SearchPath path(fake.dir.path());
  ::testing::internal::CaptureStderr();
  // Probe status 0 picks h264_nvenc, and the choice is announced on standard error.
  auto encoder = demo::start_demo_encoder(320, 180, 60, "out.mp4", false, "0.0000,6.0000");
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(encoder) << encoder.error();
  ASSERT_TRUE(demo::send_demo_frame(*encoder, solid(320, 180, 1, 2, 3)));
  // The pid is taken before finishing, so `reaped` can check afterwards that finishing waited for
  // the child.
  const int pid = encoder->child_pid();
  ASSERT_TRUE(demo::finish_demo_encoder(*encoder));
  EXPECT_TRUE(reaped(pid));
  EXPECT_EQ(said, "Encoding with h264_nvenc (GPU)\n");

  const auto calls = fake.recorded();
  // Exactly two runs: the probe first, then the encode.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                                "color=black:s=256x256:d=0.1", "-frames:v", "1", "-c:v",
                                                "h264_nvenc", "-f", "null", "-"}));
  EXPECT_EQ(calls[0], without_program(demo::encoder_probe_command()));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"-y", "-loglevel", "error", "-f", "rawvideo", "-pixel_format",
                                                "rgba", "-video_size", "320x180", "-framerate", "60", "-i", "-",
                                                "-c:v", "h264_nvenc", "-preset", "p5", "-tune", "hq", "-rc", "vbr",
                                                "-cq", "16", "-b:v", "0", "-forced-idr", "1", "-force_key_frames",
                                                "0.0000,6.0000", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                                                "out.mp4"}));
}

TEST(DemoEncoderStart, AFailedProbeFallsBackToTheCpuAndTheCpuSwitchStartsNoProbe) {
  // Each loop pass gets its own fake and PATH, and both are undone when the pass ends. With the
  // switch on, no probe runs; with it off, the probe fails with status 1. Either way the CPU
  // command is used.
  for (const bool cpu_switch : {false, true}) {
    FakeEncoder fake(1, "exec /bin/cat > /dev/null");
    SearchPath path(fake.dir.path());
    ::testing::internal::CaptureStderr();
    auto encoder = demo::start_demo_encoder(64, 36, 30, "out.mp4", cpu_switch, "");
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(encoder) << encoder.error();
    ASSERT_TRUE(demo::finish_demo_encoder(*encoder));
    EXPECT_EQ(said, "Encoding with libx264 (CPU)\n");
    const auto calls = fake.recorded();
    ASSERT_EQ(calls.size(), cpu_switch ? 1u : 2u) << "--demo-cpu runs no probe";
    EXPECT_EQ(calls.back(), without_program(demo::encoder_command(demo::EncoderChoice::cpu, 64, 36, 30, "out.mp4", "")));
  }
}

// 321x180 and 320x181 are each odd in one dimension, and 1x1 is odd in both.
TEST(DemoEncoderStart, OddSizesAreRefusedBeforeAnyProgramStarts) {
  FakeEncoder fake(0, "exec /bin/cat > /dev/null");
  SearchPath path(fake.dir.path());
  for (const auto& [w, h] : {std::pair{321u, 180u}, std::pair{320u, 181u}, std::pair{1u, 1u}}) {
    auto encoder = demo::start_demo_encoder(w, h, 30, "out.mp4", false, "");
    ASSERT_FALSE(encoder);
    EXPECT_EQ(encoder.error(), fmt::format("{}x{}: the video encoder needs even sizes", w, h));
  }
  // No calls.txt means the script never ran, not even the probe.
  EXPECT_FALSE(fs::exists(fake.calls()));
}

TEST(DemoEncoderStart, NoFfmpegOnThePathFallsBackToTheCpuAndCannotStart) {
  // With PATH naming an empty folder, the probe cannot start. That counts as a failed probe, so
  // the CPU encoder is announced, and then starting the encode fails with the spawn error's text.
  ScratchDir empty;
  SearchPath path(empty.path());
  ::testing::internal::CaptureStderr();
  auto encoder = demo::start_demo_encoder(64, 36, 30, "out.mp4", false, "");
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(encoder);
  EXPECT_EQ(encoder.error(), "could not start ffmpeg: No such file or directory");
  EXPECT_EQ(said, "Encoding with libx264 (CPU)\n");
}

// ---- failures while recording ----

TEST(DemoEncoderRun, AnEncoderThatReadsEverythingButFailsReportsItsStatus) {
  // start_encoder_pipe runs the given command with no probe, so `probe_status` plays no part here.
  // The body reads all input and then exits 3, and that status must come back from finishing.
  FakeEncoder fake(1, "/bin/cat > /dev/null; exit 3");
  SearchPath path(fake.dir.path());
  auto encoder = demo::start_encoder_pipe(demo::encoder_command(demo::EncoderChoice::cpu, 64, 36, 30, "x.mp4", ""));
  ASSERT_TRUE(encoder) << encoder.error();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(demo::send_demo_frame(*encoder, solid(64, 36, 9, 9, 9)));
  const int pid = encoder->child_pid();
  const auto finished = demo::finish_demo_encoder(*encoder);
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error(), "ffmpeg exited with status 3");
  EXPECT_TRUE(reaped(pid));
}

// ffmpeg ending in the middle: the next frames fail at once instead of waiting for a reader that is
// gone, the pipe's SIGPIPE does not end the program, and dropping the encoder joins its writer and
// reaps the child.
TEST(DemoEncoderRun, AnEncoderThatStopsReadingFailsTheNextFramesAndIsReapedWhenDropped) {
  // Each 64x36 frame is 9216 bytes, so `head` stops after about two frames' worth. The script then
  // exits, and later writes to the pipe fail.
  FakeEncoder fake(1, "/usr/bin/head -c 20000 > /dev/null; exit 1");
  SearchPath path(fake.dir.path());
  int pid = 0;
  std::string failure;
  int sent = 0;
  {
    auto encoder = demo::start_encoder_pipe(demo::encoder_command(demo::EncoderChoice::cpu, 64, 36, 30, "x.mp4", ""));
    ASSERT_TRUE(encoder) << encoder.error();
    // The block scope below makes the encoder's destructor run before `reaped` is checked.
    pid = encoder->child_pid();
    // The pipe and the queue hold a few dozen of these frames at most: the writer meets the closed
    // pipe long before this many.
    for (; sent < 10000; ++sent) {
      auto r = demo::send_demo_frame(*encoder, solid(64, 36, 1, 1, 1));
      if (!r) {
        failure = r.error();
        break;
      }
    }
    EXPECT_FALSE(demo::send_demo_frame(*encoder, solid(64, 36, 1, 1, 1))) << "the writer stays gone";
  }
  EXPECT_EQ(failure, "ffmpeg stopped taking frames (see its message above)");
  EXPECT_LT(sent, 10000);
  EXPECT_TRUE(reaped(pid));
}

TEST(DemoEncoderRun, FinishingAfterTheEncoderStoppedReadingNamesTheBrokenPipe) {
  // The script exits 0 at once without reading anything. Even so, finishing must report the failed
  // write rather than the clean exit status.
  FakeEncoder fake(1, "exit 0");
  SearchPath path(fake.dir.path());
  auto encoder = demo::start_encoder_pipe(demo::encoder_command(demo::EncoderChoice::cpu, 64, 36, 30, "x.mp4", ""));
  ASSERT_TRUE(encoder) << encoder.error();
  const int pid = encoder->child_pid();
  // Big frames: the writer cannot leave the first in the pipe's buffer before the child is gone.
  bool refused = false;
  // Each 1024x1024 frame is 4 MiB. The loop stops at the first refused frame or after 20 frames.
  for (int i = 0; i < 20 && !refused; ++i) refused = !demo::send_demo_frame(*encoder, solid(1024, 1024, 0, 0, 0));
  const auto finished = demo::finish_demo_encoder(*encoder);
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error(), "ffmpeg: Broken pipe");
  EXPECT_TRUE(reaped(pid));
  // Once finished, the encoder refuses any further frame.
  EXPECT_FALSE(demo::send_demo_frame(*encoder, solid(2, 2, 0, 0, 0)));
}

TEST(DemoEncoderRun, AtMostSixFramesWaitWhileTheEncoderIsBehind) {
  // The reader starts late, so the queue fills behind the frame being written.
  FakeEncoder fake(1, "/bin/sleep 0.3; exec /bin/cat > /dev/null");
  SearchPath path(fake.dir.path());
  // Each frame is 256x256x4 = 262144 bytes, and the reader sleeps 0.3 s before it starts reading.
  auto encoder = demo::start_encoder_pipe(demo::encoder_command(demo::EncoderChoice::cpu, 256, 256, 30, "x.mp4", ""));
  ASSERT_TRUE(encoder) << encoder.error();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(demo::send_demo_frame(*encoder, solid(256, 256, 0, 0, 0)));
  ASSERT_TRUE(demo::finish_demo_encoder(*encoder));
  // The test expects the peak to be the full queue plus the one frame the writer is holding, and
  // never more.
  EXPECT_EQ(encoder->peak_frames_held(), demo::kEncoderQueueFrames + 1);
}

// ---- the real ffmpeg ----

// Reads the top-level boxes of an MP4 file: their four-letter types in file order.
std::vector<std::string> top_level_boxes(const std::string& bytes) {
  std::vector<std::string> types;
  std::size_t at = 0;
  // Each box starts with a 4-byte big-endian size and a 4-byte type. Size bytes 00 00 00 18 give
  // 24, so the next box begins 24 bytes later.
  while (at + 8 <= bytes.size()) {
    std::uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<unsigned char>(bytes[at + i]);
    types.push_back(bytes.substr(at + 4, 4));
    // Size 1 means a 64-bit size follows the type. If fewer than 16 bytes remain, the size stays 1
    // and the check below ends the scan.
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    // A size below 8, including 0, cannot be stepped over, so scanning stops there.
    if (size < 8) break;
    at += size;
  }
  return types;
}

TEST(DemoEncoderRun, TheRealFfmpegMakesAnH264VideoWithTheKeyFramesAndColoursItWasGiven) {
  ScratchDir dir;
  const fs::path out = dir.path() / "tiny.mp4";
  const std::vector<DemoShot> shots{named("a", 0.5), named("b", 0.5)};
  ::testing::internal::CaptureStderr();
  // Two half-second shots give the keys "0.0000,0.5000". Thirty frames at 30 fps make one second
  // of video.
  auto encoder = demo::start_demo_encoder(64, 36, 30, out, true, demo::demo_key_frames(shots, std::nullopt));
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(encoder) << encoder.error();
  EXPECT_EQ(said, "Encoding with libx264 (CPU)\n");
  // A colour that moves from warm to cool over the 30 frames.
  const auto colour = [](int i) {
    // Red goes from 200 to 55 and blue from 40 to 214 over frames 0 to 29, while green stays at
    // 60.
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(200 - 5 * i), 60, static_cast<std::uint8_t>(40 + 6 * i)};
  };
  for (int i = 0; i < 30; ++i) {
    const auto c = colour(i);
    ASSERT_TRUE(demo::send_demo_frame(*encoder, solid(64, 36, c[0], c[1], c[2])));
  }
  const int pid = encoder->child_pid();
  const auto finished = demo::finish_demo_encoder(*encoder);
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_TRUE(reaped(pid));
  EXPECT_LE(encoder->peak_frames_held(), demo::kEncoderQueueFrames + 1);

  const auto stream = output_of({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                 "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames", "-of",
                                 "default=noprint_wrappers=1", out.string()});
  ASSERT_TRUE(stream);
  // nb_read_frames=30 shows that every frame sent was kept.
  EXPECT_EQ(*stream,
            "codec_name=h264\nwidth=64\nheight=36\npix_fmt=yuv420p\nr_frame_rate=30/1\nnb_read_frames=30\n");
  // Each packet's time and flags ("0.500000,K_"): the key frames are those flagged K.
  const auto packets = output_of({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "packet=pts_time,flags", "-of", "csv=p=0", out.string()});
  ASSERT_TRUE(packets);
  std::vector<std::string> key_times;
  for (const std::string& line : split_lines(*packets)) {
    const auto comma = line.find(',');
    // The flags come after the comma, so the search for 'K' starts there.
    if (comma != std::string::npos && line.find('K', comma) != std::string::npos) key_times.push_back(line.substr(0, comma));
  }
  // The key frames fall exactly at the two shot starts.
  EXPECT_EQ(key_times, (std::vector<std::string>{"0.000000", "0.500000"})) << *packets;

  // The index before the data, so a player can start before the whole file has arrived.
  const std::vector<std::string> boxes = top_level_boxes(read_file(out));
  // +faststart must put "moov" ahead of "mdat" in the file.
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  EXPECT_LT(moov, mdat);

  const auto decoded = output_of({"ffmpeg", "-v", "error", "-i", out.string(), "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
  ASSERT_TRUE(decoded);
  // 64x36x4 = 9216 bytes a frame, so the decoded stream must be 276480 bytes.
  const std::size_t frame_bytes = 64 * 36 * 4;
  ASSERT_EQ(decoded->size(), 30 * frame_bytes);
  for (const int i : {0, 29}) {
    const auto c = colour(i);
    // The centre is row 18, column 32, which is (18*64+32)*4 = 4736 bytes into each frame. A
    // tolerance of 8 allows for lossy yuv420p coding.
    const std::size_t centre = i * frame_bytes + (18 * 64 + 32) * 4;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(static_cast<unsigned char>((*decoded)[centre + k]), c[k], 8) << "frame " << i << " channel " << k;
    }
  }
}

TEST(DemoEncoderRun, TheRealFfmpegWithAnOutputInAMissingFolderFailsWithoutACrash) {
  ScratchDir dir;
  ::testing::internal::CaptureStderr();
  // Starting succeeds, because the missing folder only matters once ffmpeg opens its output.
  auto encoder = demo::start_demo_encoder(64, 36, 30, dir.path() / "missing" / "out.mp4", true, "");
  ASSERT_TRUE(encoder) << encoder.error();
  const int pid = encoder->child_pid();
  std::string failure;
  // Sending stops at the first refused frame or after 10000 frames, whichever comes first.
  for (int i = 0; i < 10000 && failure.empty(); ++i) {
    if (auto r = demo::send_demo_frame(*encoder, solid(64, 36, 5, 5, 5)); !r) failure = r.error();
  }
  const auto finished = demo::finish_demo_encoder(*encoder);
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(finished);
  // Depending on when ffmpeg gives up, the failure shows up as a refused frame, a non-zero exit or
  // a broken pipe, so any one of the three passes.
  EXPECT_TRUE(failure == "ffmpeg stopped taking frames (see its message above)" ||
              finished.error().starts_with("ffmpeg exited with ") || finished.error() == "ffmpeg: Broken pipe")
      << failure << " / " << finished.error();
  // Standard error is captured until after finishing, so ffmpeg's own message, which names the
  // output file, lands in `said`.
  EXPECT_NE(said.find("out.mp4"), std::string::npos) << "ffmpeg's own message comes first: " << said;
  EXPECT_TRUE(reaped(pid));
}

}  // namespace
}  // namespace demo_encoder_test
}  // namespace hv::client
