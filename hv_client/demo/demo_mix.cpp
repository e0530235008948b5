/*
 * Builds and runs the audio mix that follows a scripted video recording. demo_mixer_script finds
 * the mixing script next to the data folder, and demo_mix_path names the output.
 * demo_music_kill_shift works out how far the music moves so its stop lands on a kill, and
 * demo_mix_command puts all of this into one argument vector. mix_demo_audio checks that the
 * script exists, spawns that vector and waits for it, turning a failed spawn, a failed wait or a
 * bad exit into an error string.
 */
#include "hv_client/demo/demo_mix.hpp"

#include <sys/wait.h>

#include <fmt/format.h>

#include <cmath>
#include <system_error>

#include "hv_client/demo/scan.hpp"
#include "hv_client/platform/child_process.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_json/utf8.hpp"

namespace hv::client {

namespace {

namespace fs = std::filesystem;

// The kill window of the music alignment when the script has no scan block.
constexpr double kMixKillMaxM = 250.0;
// These bounds apply only when the script has no scan block; otherwise the scan's own max_m and
// max_deg are used.
constexpr double kMixKillMaxDeg = 20.0;
// A kill farther than this from the wanted stop leaves the music where the script put it.
constexpr double kMixKillReachS = 1.0;

bool mix_entry_exists(const fs::path& path) {
  // The error_code overload makes an unreadable path count as absent instead of throwing.
  std::error_code ec;
  return fs::exists(path, ec);
}

// For example, 12.34567 becomes "12.346".
std::string three_decimals(double x) { return fmt::format("{:.3f}", x); }

// A path as the mixer's command line takes it: one that begins with '-' would read as an option.
std::string path_argument(const fs::path& path) {
  const std::string text = path.string();
  // For example, "-take.mp4" is passed as "./-take.mp4"; absolute paths begin with '/' and pass
  // unchanged.
  return text.starts_with('-') ? "./" + text : text;
}

}  // namespace

fs::path demo_mixer_script(const fs::path& data) {
  // "data/" names the same folder as "data": its parent is the folder above either way.
  std::error_code ec;
  fs::path folder = fs::absolute(data, ec);
  // If the absolute path cannot be formed, the path as given is used.
  if (ec) folder = data;
  folder = folder.lexically_normal();
  // For example, "/x/data/" has an empty filename, so it becomes "/x/data", and the script is
  // looked for at "/x/scripts/mix_demo_audio.py".
  if (!folder.has_filename()) folder = folder.parent_path();
  return folder.parent_path() / "scripts" / "mix_demo_audio.py";
}

fs::path demo_mix_path(const fs::path& master) {
  std::string stem = master.stem().string();
  // For example, "/out/take.mp4" gives "/out/take_mix.mp4".
  if (stem.empty() || !hv::is_valid_utf8(stem)) stem = "demo";
  return master.parent_path() / fmt::format("{}_mix.mp4", stem);
}

double demo_music_kill_shift(const demo::Script& script, const demo::DemoSummary& summary) {
  if (!script.music || !script.music->stop_at_s || !script.music->stop_on_kill) return 0.0;
  const double stop = *script.music->stop_at_s;
  const double max_m = script.scan ? script.scan->max_m : kMixKillMaxM;
  const double max_deg = script.scan ? script.scan->max_deg : kMixKillMaxDeg;
  const std::optional<demo::CloseKill> kill = demo::pick_scan_candidate(summary, stop, max_m, max_deg);
  if (!kill) return 0.0;
  // For example, with a stop at 30.0 and a kill at 30.6 the shift is 0.6; with a kill at 31.5 the
  // gap of 1.5 is beyond reach and the shift is 0.
  const double d = kill->t - stop;
  return std::fabs(d) <= kMixKillReachS ? d : 0.0;
}

std::vector<std::string> demo_mix_command(const demo::Script& script, const demo::DemoSummary& summary,
                                          std::span<const DemoMixInsert> inserts, const fs::path& data) {
  const fs::path master = demo::script_out_path(script);
  // argv[3] is the mixed file's path, which mix_demo_audio logs.
  std::vector<std::string> argv{"python3", path_argument(demo_mixer_script(data)), path_argument(master),
                                path_argument(demo_mix_path(master))};
  for (const DemoMixInsert& insert : inserts) {
    argv.emplace_back("--insert");
    argv.push_back(fmt::format("{}={}", insert.name, insert.out.string()));
  }
  if (const std::optional<demo::Music>& music = script.music) {
    const double d = demo_music_kill_shift(script, summary);
    // A music file that exists as written is used as is; otherwise it is looked up under
    // data/audio.
    const fs::path file = mix_entry_exists(fs::path(music->file)) ? fs::path(music->file) : data / "audio" / music->file;
    // Both ends move by the shift: with from 10.0, a stop at 30.0 and a shift of 0.6, the mixer
    // gets 9.400 and 30.600.
    argv.insert(argv.end(), {"--music", path_argument(file), "--music-from", three_decimals(music->from_s - d),
                             "--music-gain", three_decimals(music->gain)});
    if (music->stop_at_s) argv.insert(argv.end(), {"--music-stop", three_decimals(*music->stop_at_s + d)});
  }
  return argv;
}

std::expected<void, std::string> mix_demo_audio(const demo::Script& script, const demo::DemoSummary& summary,
                                                std::span<const DemoMixInsert> inserts, const fs::path& data) {
  // The script's presence is checked before anything is built, so a missing script always reports
  // the fixed text.
  if (!mix_entry_exists(demo_mixer_script(data))) return std::unexpected(std::string(kDemoMixerMissing));
  const std::vector<std::string> argv = demo_mix_command(script, summary, inserts, data);
  log_line(fmt::format("Mixing {}", argv[3]));
  // The mixer shares our console: its messages and ffmpeg's come ahead of ours.
  const auto pid = spawn_program(argv, -1, false);
  if (!pid) return std::unexpected(fmt::format("could not run the mixer: {}", std::system_category().message(pid.error())));
  const auto status = wait_program(*pid);
  if (!status) return std::unexpected(fmt::format("could not run the mixer: {}", std::system_category().message(status.error())));
  // A child ended by a signal counts as a failure, as does any nonzero exit.
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    return std::unexpected(fmt::format("the mixer exited with {}", wait_status_text(*status)));
  }
  return {};
}

}  // namespace hv::client
