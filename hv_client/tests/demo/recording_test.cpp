// The client program recording the tiny capture script for real: headless on llvmpipe, the video
// through the real ffmpeg and read back with ffprobe, the PNG frames, and a dry run of the same
// match that has to list what the rendered run saw.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "hv_json/value.hpp"
#include "hv_json/writer.hpp"
#include "hv_server/tests/program/program_support.hpp"

extern char** environ;

namespace hv::client {
namespace demo_recording_test {
namespace {

namespace fs = std::filesystem;
using server::test::ScratchDir;

const fs::path kTinyScript = fs::path(HV_TEST_FIXTURES) / "demo" / "tiny.json";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ProgramRun {
  int status = -1;  // -1: not started, or not ended by exiting
  std::string out;
  std::string err;
};

// Runs `argv` (looked up on the search path) in `dir`, its standard output and error into files
// there, so that neither can fill a pipe while the other is read.
ProgramRun run_program(const std::vector<std::string>& argv, const fs::path& dir) {
  const fs::path out = dir / "run.out";
  const fs::path err = dir / "run.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun run;
  if (started != 0) return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_file(out);
  run.err = read_file(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

// The client on a capture script, with its own app-data folder in `dir`.
ProgramRun run_client(const fs::path& dir, const fs::path& script, const std::vector<std::string>& options) {
  std::vector<std::string> argv{HV_CLIENT_PROGRAM, "--no-audio", "--demo-script", script.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  const fs::path app = dir / "app";
  fs::create_directories(app);
  ::setenv("APPDATA", app.c_str(), 1);
  ProgramRun run = run_program(argv, dir);
  ::unsetenv("APPDATA");
  return run;
}

std::string json_string(std::string_view text) {
  json::Writer w(false);
  w.string(text);
  return w.take();
}

// The tiny script with some of its members replaced or added (each given as JSON text), written to
// `file`.
fs::path tiny_script_with(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& changes) {
  auto tiny = json::parse_value(read_file(kTinyScript));
  EXPECT_TRUE(tiny.has_value()) << tiny.error();
  json::Value::Object members;
  if (tiny && tiny->as_object()) {
    for (const json::Value::Entry& e : *tiny->as_object()) members.emplace_back(std::string(e.first.view()), e.second);
  }
  for (const auto& [key, text] : changes) {
    auto value = json::parse_value(text);
    EXPECT_TRUE(value.has_value()) << text;
    if (!value) continue;
    const auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
    if (it != members.end()) it->second = std::move(*value);
    else members.emplace_back(key, std::move(*value));
  }
  json::Writer w;
  json::Value(std::move(members)).write(w);
  std::ofstream(file, std::ios::binary) << w.text();
  return file;
}

json::Value parse_or_null(const std::string& text) {
  auto value = json::parse_value(text);
  EXPECT_TRUE(value.has_value()) << value.error() << "\n" << text.substr(0, 400);
  return value ? std::move(*value) : json::Value();
}

std::size_t array_size(const json::Value& doc, std::string_view key) {
  const json::Value* v = doc.find(key);
  return v && v->as_array() ? v->as_array()->size() : 0;
}

double number_at(const json::Value& v) { return v.as_number() ? v.as_number()->as_f64() : std::nan(""); }

// Every stream of `file` as "type,duration" and the container's duration last.
std::vector<std::string> streams_of(const fs::path& file, const fs::path& dir) {
  const ProgramRun probe = run_program({"ffprobe", "-v", "error", "-show_entries",
                                        "stream=codec_type,duration:format=duration", "-of", "csv=p=0", file.string()},
                                       dir);
  EXPECT_EQ(probe.status, 0) << probe.err;
  std::vector<std::string> lines;
  std::istringstream in(probe.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The tiny script as a video master, mixed afterwards with its music by the checkout's mixing script
// into "{stem}_mix.mp4" beside it: the master's picture and one sound stream, as long as the video.
TEST(DemoRecording, TheTinyScriptBecomesAVideoWithAKeyFrameAtEachShotItsManifestAndItsMix) {
  ScratchDir dir;
  const fs::path music = dir.path() / "theme.ogg";
  ASSERT_EQ(run_program({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=4",
                         "-c:a", "libvorbis", music.string()},
                        dir.path())
                .status,
            0);
  const fs::path video = dir.path() / "tiny.mp4";
  const fs::path script = tiny_script_with(
      dir.path() / "tiny.json",
      {{"out", json_string(video.string())},
       {"music", fmt::format(R"({{"file": {}, "from_s": 0.5, "stop_at_s": 1.5, "stop_on_kill": true}})",
                             json_string(music.string()))}});
  const ProgramRun run = run_client(dir.path(), script, {"--demo-cpu"});
  EXPECT_EQ(run.status, 0) << run.err;
  const fs::path mixed = dir.path() / "tiny_mix.mp4";
  EXPECT_NE(run.err.find(fmt::format("Mixing {}\n", mixed.string())), std::string::npos) << run.err;
  EXPECT_EQ(streams_of(mixed, dir.path()), (std::vector<std::string>{"video,2.000000", "audio,2.000000", "2.000000"}));
  const ProgramRun decoded =
      run_program({"ffmpeg", "-nostdin", "-v", "error", "-i", mixed.string(), "-f", "null", "-"}, dir.path());
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.err, "");
  EXPECT_NE(run.err.find("Encoding with libx264 (CPU)\n"), std::string::npos) << run.err;
  const auto recording = run.err.find("Recording 2.0 s (60 frames at 30 fps, 320x180) on ");
  ASSERT_NE(recording, std::string::npos) << run.err;
  EXPECT_EQ(run.err.substr(recording, run.err.find('\n', recording) - recording).find(" on none"), std::string::npos);
  EXPECT_NE(run.err.find(fmt::format("Wrote {}\n", (dir.path() / "tiny.shots.json").string())), std::string::npos);

  // Every decoded frame as "key_frame,pts_time".
  const ProgramRun probe = run_program({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "frame=key_frame,pts_time", "-of", "csv=p=0", video.string()},
                                       dir.path());
  ASSERT_EQ(probe.status, 0) << probe.err;
  std::size_t frames = 0;
  std::vector<std::string> key_times;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || (line[0] != '0' && line[0] != '1')) continue;
    ++frames;
    const std::size_t comma = line.find(',');
    if (line[0] == '1') key_times.push_back(line.substr(comma + 1, line.find(',', comma + 1) - comma - 1));
  }
  EXPECT_EQ(frames, 60u) << probe.out;
  EXPECT_EQ(key_times, (std::vector<std::string>{"0.000000", "1.000000"})) << probe.out;

  const json::Value manifest = parse_or_null(read_file(dir.path() / "tiny.shots.json"));
  const json::Value* shots = manifest.find("shots");
  ASSERT_TRUE(shots && shots->as_array() && shots->as_array()->size() == 2);
  EXPECT_EQ(number_at(*(*shots->as_array())[0].find("start_s")), 0.0);
  EXPECT_EQ(number_at(*(*shots->as_array())[1].find("start_s")), 1.0);
  EXPECT_EQ(array_size(manifest, "poses"), 60u);
  ASSERT_TRUE(manifest.find("keyframed"));
  EXPECT_EQ(manifest.find("keyframed")->as_bool(), std::optional<bool>(true));
}

// PNG frames of a stretch of the match with a kill in it, then a dry run of the same script: both
// list the same shots, poses, kills, vapour clouds and sounds, since drawing never changes the match.
TEST(DemoRecording, FramesAndADryRunOfTheSameMatchSeeTheSameThings) {
  ScratchDir dir;
  // A minute of the match, dry, to find a kill; the recording's lead-in puts it a second in.
  const fs::path minute = tiny_script_with(
      dir.path() / "minute.json", {{"shots", R"([{"name": "minute", "view": {"Chase": "Me"}, "secs": 60.0}])"}});
  const ProgramRun scan = run_client(dir.path(), minute, {"--demo-dry"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  const json::Value scanned = parse_or_null(scan.out);
  ASSERT_GT(array_size(scanned, "kills"), 0u) << "no kill in the first minute of the match";
  const double kill_s = number_at((*scanned.find("kills")->as_array())[0].as_array()->begin()[0]);
  const double lead_in_s = std::max(0.0, std::round((kill_s - 1.0) * 30.0) / 30.0);

  const fs::path frames = dir.path() / "out" / "frames";  // its parent does not exist yet
  const fs::path script = tiny_script_with(
      dir.path() / "frames.json",
      {{"frames_dir", json_string(frames.string())}, {"lead_in_s", fmt::format("{:.17g}", lead_in_s)}});
  const ProgramRun drawn = run_client(dir.path(), script, {"--demo-cpu"});
  EXPECT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_EQ(drawn.err.find("mix"), std::string::npos) << drawn.err;
  ASSERT_TRUE(fs::is_directory(frames)) << drawn.err;
  std::set<std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(frames)) files.insert(e.path().filename().string());
  std::set<std::string> want;
  for (int a = 0; a < 60; ++a) want.insert(fmt::format("f{:05}.png", a));
  EXPECT_EQ(files, want);
  EXPECT_EQ(read_file(frames / "f00000.png").substr(1, 3), "PNG");

  const ProgramRun dry = run_client(dir.path(), script, {"--demo-dry"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.err.find("Recording 2.0 s (60 frames at 30 fps, 320x180) on none\n"), std::string::npos);
  // A frames run without capture_every prints its manifest, as a dry run does.
  const json::Value drawn_manifest = parse_or_null(drawn.out);
  const json::Value dry_manifest = parse_or_null(dry.out);
  EXPECT_GT(array_size(drawn_manifest, "kills"), 0u) << drawn.out;
  EXPECT_EQ(array_size(drawn_manifest, "poses"), 60u);
  for (const std::string_view key : {"shots", "poses", "kills", "close_kills", "vapour_clouds", "sounds"}) {
    const json::Value* a = drawn_manifest.find(key);
    const json::Value* b = dry_manifest.find(key);
    ASSERT_TRUE(a && b) << key;
    EXPECT_TRUE(*a == *b) << key;
  }
  EXPECT_EQ(drawn_manifest.find("keyframed")->as_bool(), std::optional<bool>(false));
}

}  // namespace
}  // namespace demo_recording_test
}  // namespace hv::client
