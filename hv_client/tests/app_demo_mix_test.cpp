// The audio mix after a scripted recording: the mixer's command line, where its script is looked
// for, how its exit reaches the shell, and the checkout's mixing script run for real on a small
// master and a generated music track.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hv_client/demo/demo_mix.hpp"
#include "hv_client/platform/child_process.hpp"
#include "hv_json/text_file.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::client {
namespace app_demo_mix_test {
namespace {

namespace fs = std::filesystem;
using server::test::ScratchDir;

// The checkout's own mixer, run directly by the DemoMixScript tests below.
const fs::path kMixer = fs::path(HV_SOURCE_DIR) / "scripts" / "mix_demo_audio.py";

// Parent folders are created first, so nested scratch paths can be written. Binary mode writes the
// text byte for byte.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Reads at most 1 MiB. Any failure gives an empty string, so a missing file fails the comparison
// instead of throwing.
std::string read_file(const fs::path& path) { return hv::read_text_file(path, 1024 * 1024).value_or(""); }

// Only `out` is set; every other script field keeps its default, so the commands below contain
// nothing from music or a scan unless a test adds it.
demo::Script script_with_out(std::string out) {
  demo::Script script;
  script.out = std::move(out);
  return script;
}

demo::DemoSummary with_close_kills(std::vector<demo::CloseKill> kills) {
  demo::DemoSummary summary;
  summary.close_kills = std::move(kills);
  return summary;
}

TEST(DemoMix, TheMixedFileSitsBesideTheMasterAndTheScriptBesideTheDataFolder) {
  // The mixed file takes the master's stem plus "_mix.mp4" in the master's folder. The extension
  // is always .mp4, even when the master has none, and an empty master name falls back to
  // "demo_mix.mp4".
  EXPECT_EQ(demo_mix_path("out/tiny.mp4"), fs::path("out/tiny_mix.mp4"));
  EXPECT_EQ(demo_mix_path("tiny"), fs::path("tiny_mix.mp4"));
  EXPECT_EQ(demo_mix_path(""), fs::path("demo_mix.mp4"));
  EXPECT_EQ(demo_mix_path("out/\xff\xfe.mp4"), fs::path("out/demo_mix.mp4")) << "a stem that is no text";

  // The script is looked for in `scripts` beside the data folder. A trailing slash and a ".." are
  // normalised away first, and a relative data folder is resolved against the current directory.
  EXPECT_EQ(demo_mixer_script("/checkout/data"), fs::path("/checkout/scripts/mix_demo_audio.py"));
  EXPECT_EQ(demo_mixer_script("/checkout/data/"), fs::path("/checkout/scripts/mix_demo_audio.py"));
  EXPECT_EQ(demo_mixer_script("/checkout/data/../data"), fs::path("/checkout/scripts/mix_demo_audio.py"));
  EXPECT_EQ(demo_mixer_script("data"), fs::current_path() / "scripts" / "mix_demo_audio.py");
}

TEST(DemoMix, TheCommandLineNamesTheMasterTheInsertsAndTheMusic) {
  ScratchDir dir;
  const fs::path data = dir.path() / "data";
  const fs::path mixer = dir.path() / "scripts" / "mix_demo_audio.py";
  // Each insert is a start time kept as written plus a file. "-far.mp4" needs no guard here,
  // because it comes after the '=' in one argument.
  const std::vector<DemoMixInsert> inserts{{"12.5", "close.mp4"}, {"30", "-far.mp4"}};

  demo::Script plain = script_with_out("tiny.mp4");
  // With no inserts and no music, the command is just the interpreter, the script, the master and
  // the mixed path. No option appears empty.
  EXPECT_EQ(demo_mix_command(plain, {}, {}, data),
            (std::vector<std::string>{"python3", mixer.string(), "tiny.mp4", "tiny_mix.mp4"}));
  EXPECT_EQ(demo_mix_command(plain, {}, inserts, data),
            (std::vector<std::string>{"python3", mixer.string(), "tiny.mp4", "tiny_mix.mp4", "--insert",
                                      "12.5=close.mp4", "--insert", "30=-far.mp4"}));

  // A path that would read as an option is handed over as the same file.
  EXPECT_EQ(demo_mix_command(script_with_out("-x.mp4"), {}, {}, data),
            (std::vector<std::string>{"python3", mixer.string(), "./-x.mp4", "./-x_mix.mp4"}));

  // The music file as written when it exists, else in the data folder's audio folder.
  const fs::path here = dir.path() / "theme.ogg";
  // The file must exist at the written path for that path to be used as given.
  write_file(here, "ogg");
  demo::Script music = script_with_out("tiny.mp4");
  // Positional fields: file, start in the file at 1.25 s, no stop, no stop on a kill, gain 0.8.
  // Numbers go out with three decimals, and `--music-stop` is left out when there is no stop.
  music.music = demo::Music{here.string(), 1.25, std::nullopt, false, 0.8};
  EXPECT_EQ(demo_mix_command(music, {}, {}, data),
            (std::vector<std::string>{"python3", mixer.string(), "tiny.mp4", "tiny_mix.mp4", "--music", here.string(),
                                      "--music-from", "1.250", "--music-gain", "0.800"}));
  // A name not found as written is looked up in data/audio. With a stop of 20 s, `--music-stop`
  // comes last.
  music.music = demo::Music{"theme_two.ogg", 0.0, 20.0, false, 0.5};
  EXPECT_EQ(demo_mix_command(music, {}, {}, data),
            (std::vector<std::string>{"python3", mixer.string(), "tiny.mp4", "tiny_mix.mp4", "--music",
                                      (data / "audio" / "theme_two.ogg").string(), "--music-from", "0.000",
                                      "--music-gain", "0.500", "--music-stop", "20.000"}));
}

// With `stop_on_kill` the music moves so that its stop falls on the close kill nearest the stop,
// when that kill lies within the kill window and within a second of the stop.
TEST(DemoMix, TheMusicStopMovesOntoTheNearestCloseKill) {
  demo::Script script = script_with_out("tiny.mp4");
  // Music starts 5 s into its file and stops at 20 s with stop_on_kill on, so every shift below is
  // measured from 20.0.
  script.music = demo::Music{"theme.ogg", 5.0, 20.0, true, 0.8};
  struct Case {
    const char* what;
    std::vector<demo::CloseKill> kills;
    std::optional<demo::Scan> scan;
    double shift;
  };
  // A NaN distance fails every comparison with the distance limit, so such a kill never counts.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In each kill, the first number is its time, the third its distance and the fourth its width.
  // The defaults accept 100 m and 5, but refuse 251 m and 21. Kills the same distance from the
  // stop on either side go to the earlier one, so the shift is -0.25. A gap of exactly 1 s still
  // counts, while 1.0625 s is too far. The scan case's window refuses the 100 m kill at 20.0 and
  // accepts the 40 m kill at 20.5.
  const Case cases[] = {
      {"no kill", {}, std::nullopt, 0.0},
      {"a kill half a second late", {{20.5, 3, 100.0, 5.0}}, std::nullopt, 0.5},
      {"the nearer of two", {{19.0, 3, 100.0, 5.0}, {20.25, 4, 100.0, 5.0}}, std::nullopt, 0.25},
      {"the earlier of two as near", {{19.75, 3, 100.0, 5.0}, {20.25, 4, 100.0, 5.0}}, std::nullopt, -0.25},
      {"a nearer kill too far away to count", {{20.0, 3, 251.0, 5.0}, {20.5, 4, 100.0, 5.0}}, std::nullopt, 0.5},
      {"a nearer kill too wide to count", {{20.0, 3, 100.0, 21.0}, {20.5, 4, 100.0, 5.0}}, std::nullopt, 0.5},
      {"a kill with no distance", {{20.0, 3, nan, 5.0}}, std::nullopt, 0.0},
      {"the scan's own window", {{20.0, 3, 100.0, 5.0}, {20.5, 4, 40.0, 5.0}}, demo::Scan{0, 0, 0, 0.25, 50.0, 20.0},
       0.5},
      {"exactly a second early", {{19.0, 3, 100.0, 5.0}}, std::nullopt, -1.0},
      {"more than a second late", {{21.0625, 3, 100.0, 5.0}}, std::nullopt, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script.scan = c.scan;
    const demo::DemoSummary summary = with_close_kills(c.kills);
    EXPECT_EQ(demo_music_kill_shift(script, summary), c.shift);
    const std::vector<std::string> argv = demo_mix_command(script, summary, {}, "data");
    // Twelve arguments: interpreter, script, master, mixed, and then --music, --music-from,
    // --music-gain and --music-stop, each with its value. So index 7 is the start and index 11 is
    // the stop.
    ASSERT_EQ(argv.size(), 12u);
    // Both ends move by the shift. For the kill at 20.5 the shift is 0.5, so the start becomes
    // 4.500 and the stop 20.500.
    EXPECT_EQ(argv[7], fmt::format("{:.3f}", 5.0 - c.shift));
    EXPECT_EQ(argv[11], fmt::format("{:.3f}", 20.0 + c.shift));
  }
  // Without `stop_on_kill`, or without a stop, nothing moves.
  const demo::DemoSummary late = with_close_kills({{20.5, 3, 100.0, 5.0}});
  // The scan from the last case is cleared, so the default window applies again.
  script.scan.reset();
  script.music->stop_on_kill = false;
  EXPECT_EQ(demo_music_kill_shift(script, late), 0.0);
  script.music->stop_on_kill = true;
  script.music->stop_at_s.reset();
  EXPECT_EQ(demo_music_kill_shift(script, late), 0.0);
}

// The shell runs the mixer found beside the data folder and reports how it ended; without one the
// master stays as recorded.
TEST(DemoMix, TheShellRunsTheMixerBesideTheDataFolderAndReportsItsEnd) {
  ScratchDir dir;
  const fs::path data = dir.path() / "data";
  fs::create_directories(data);
  const demo::Script script = script_with_out((dir.path() / "tiny.mp4").string());

  // The data folder has no `scripts` beside it, so nothing is run and the error is the
  // mixer-missing text.
  const auto missing = mix_demo_audio(script, {}, {}, data);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kDemoMixerMissing);

  // A stand-in mixer that writes down its arguments and ends as told by the master's name.
  write_file(dir.path() / "scripts" / "mix_demo_audio.py",
             "import sys\n"
             "open(sys.argv[2] + '.args', 'w').write('\\n'.join(sys.argv[1:]))\n"
             "sys.exit(3 if 'fail' in sys.argv[1] else 0)\n");
  // The space in "a b.mp4" stays inside one argument, since the argument list reaches the child
  // without a shell.
  const std::vector<DemoMixInsert> inserts{{"1.5", "a b.mp4"}};
  ASSERT_TRUE(mix_demo_audio(script, {}, inserts, data));
  // The script writes its arguments after its own path, one per line, into a file named after the
  // mixed path (its second argument).
  EXPECT_EQ(read_file(dir.path() / "tiny_mix.mp4.args"),
            fmt::format("{}\n{}\n--insert\n1.5=a b.mp4", (dir.path() / "tiny.mp4").string(),
                        (dir.path() / "tiny_mix.mp4").string()));

  // A master name containing "fail" makes the script exit with 3, which comes back as a readable
  // error.
  const auto failed = mix_demo_audio(script_with_out((dir.path() / "fail.mp4").string()), {}, {}, data);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the mixer exited with status 3");
}

TEST(DemoMix, ProgramsThatCannotStartOrDieAreReported) {
  // A program that cannot be found fails at spawn time with ENOENT; it never gets a status to wait
  // for.
  const auto none = spawn_program(std::vector<std::string>{"hv-no-such-program-here"}, -1, true);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), ENOENT);
  // The shell sends SIGTERM to itself. The spawn succeeds, and the wait reports the signal's
  // number and name instead of an exit code.
  const auto killed = spawn_program(std::vector<std::string>{"sh", "-c", "kill -TERM $$"}, -1, true);
  ASSERT_TRUE(killed);
  const auto status = wait_program(*killed);
  ASSERT_TRUE(status);
  EXPECT_EQ(wait_status_text(*status), "signal 15 (Terminated)");
}

// ---- the mixing script itself ----

// Runs `argv`; its exit status and what it wrote to standard error.
struct Ran {
  // Stays -1 when the child could not be spawned, because `run` then returns a default Ran.
  int status = -1;
  std::string err;
};
Ran run(const std::vector<std::string>& argv) {
  auto child = server::test::spawn_child(argv, {}, true);
  if (!child) return {};
  // Standard error is read to its end before waiting, so a child that writes much to it is not
  // left blocked on a full pipe.
  std::string err = server::test::read_all(child->stderr_fd);
  return Ran{server::test::wait_child(*child), std::move(err)};
}

// The file's streams as "type duration" lines, and the container's duration last.
std::vector<std::string> streams_of(const fs::path& file, const fs::path& scratch) {
  const fs::path report = scratch / "probe.txt";
  // `-o` writes the report to a file. `csv=p=0` gives one "type,duration" line per stream, then
  // the container's bare duration.
  const Ran probed = run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,duration:format=duration", "-of",
                          "csv=p=0", "-o", report.string(), file.string()});
  // EXPECT rather than ASSERT, since this helper returns a value. A failed probe still returns
  // whatever lines were read.
  EXPECT_EQ(probed.status, 0) << probed.err;
  std::vector<std::string> lines;
  std::istringstream in(read_file(report));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(DemoMixScript, MixesMusicAndAnInsertOntoTheMasterAtItsLength) {
  ScratchDir dir;
  const fs::path master = dir.path() / "tiny.mp4";
  const fs::path music = dir.path() / "music.ogg";
  const fs::path insert = dir.path() / "insert.mp4";
  // A 2 s, 160x90 test picture at 30 fps with no audio track. The mix has to give the master sound
  // of its own.
  ASSERT_EQ(run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=30", "-t", "2",
                 "-c:v", "libx264", "-pix_fmt", "yuv420p", master.string()})
                .status,
            0);
  // A 3 s tone, longer than the master, so the mix has to cut the music at the master's length.
  ASSERT_EQ(run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a",
                 "libvorbis", music.string()})
                .status,
            0);
  // An insert with sound of its own, longer than what is left of the master after its start.
  ASSERT_EQ(run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x36:rate=30", "-f",
                 "lavfi", "-i", "sine=frequency=880", "-t", "1.5", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                 "aac", insert.string()})
                .status,
            0);
  // Both the mix with music only and the mix with an insert must keep the master's 2 s for video,
  // audio and the container. A new audio stream is expected even though the master had none.
  const std::vector<std::string> want{"video,2.000000", "audio,2.000000", "2.000000"};

  const fs::path mixed = dir.path() / "tiny_mix.mp4";
  // A negative start is accepted as long as it is finite, and the stop at 1.5 s falls before the
  // master ends.
  const Ran plain = run({"python3", kMixer.string(), master.string(), mixed.string(), "--music", music.string(),
                         "--music-from", "-0.250", "--music-gain", "0.800", "--music-stop", "1.500"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(streams_of(mixed, dir.path()), want);

  const fs::path spliced = dir.path() / "spliced_mix.mp4";
  // The 1.5 s insert starts at 1.0 s, so it runs 0.5 s past the master, yet the result still ends
  // at 2 s.
  const Ran with_insert = run({"python3", kMixer.string(), master.string(), spliced.string(), "--insert",
                               "1.000=" + insert.string(), "--music", music.string()});
  ASSERT_EQ(with_insert.status, 0) << with_insert.err;
  EXPECT_EQ(streams_of(spliced, dir.path()), want);
  // Decoding every frame to the null muxer at error level should print nothing, so any damaged
  // packet would show in `err`.
  const Ran decoded = run({"ffmpeg", "-nostdin", "-v", "error", "-i", spliced.string(), "-f", "null", "-"});
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.err, "");
}

TEST(DemoMixScript, RefusesWhatItCannotMixWithOneClearLine) {
  ScratchDir dir;
  // Every refusal comes before the files are read: the master only has to be there.
  const fs::path master = dir.path() / "tiny.mp4";
  // Since the master only has to exist, text is enough, and no case ever reaches a decoder.
  write_file(master, "not a video");
  const fs::path mixed = dir.path() / "tiny_mix.mp4";
  const fs::path gone = dir.path() / "gone.ogg";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;
  };
  // A missing file or a bad insert name exits with 1. A bad option value, or music options without
  // `--music`, exits with 2. Each refusal is one line on standard error.
  const Case cases[] = {
      {{"--music", gone.string()}, 1, "mix_demo_audio: music file not found: " + gone.string()},
      {{"--insert", "close=" + master.string()},
       1,
       "mix_demo_audio: insert 'close': its name must be the video time in seconds at which it starts"},
      {{"--music", master.string(), "--music-gain", "-1"}, 2,
       "mix_demo_audio: --music-gain takes a factor of 0 or more, not '-1'"},
      {{"--music", master.string(), "--music-from", "nan"}, 2,
       "mix_demo_audio: --music-from takes a finite number, not 'nan'"},
      {{"--music-stop", "3"}, 2, "mix_demo_audio: --music-from, --music-gain and --music-stop need --music"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> argv{"python3", kMixer.string(), master.string(), mixed.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Ran ran = run(argv);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.err, c.line + "\n");
    // A refusal must leave no mixed file behind.
    EXPECT_FALSE(fs::exists(mixed));
  }
  // A missing master is refused with status 1 and its own line.
  const Ran no_master = run({"python3", kMixer.string(), (dir.path() / "none.mp4").string(), mixed.string()});
  EXPECT_EQ(no_master.status, 1);
  EXPECT_EQ(no_master.err, "mix_demo_audio: master video not found: " + (dir.path() / "none.mp4").string() + "\n");
}

}  // namespace
}  // namespace app_demo_mix_test
}  // namespace hv::client
