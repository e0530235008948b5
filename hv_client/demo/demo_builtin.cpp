/*
 * Turns the built-in demo options into a recording and runs it on the game already built.
 * builtin_demo_wanted decides whether anything was asked for. builtin_demo_run fills a
 * demo::DemoRun from the options and the settings-derived DemoRunOptions. run_builtin_recording
 * adjusts the game, adds the data folder, hands the run to demo::record_demo and turns the result
 * into an exit status.
 */
#include "hv_client/demo/demo_builtin.hpp"

#include <limits>
#include <utility>

#include "hv_client/demo/shot_director.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/profile/settings.hpp"

namespace hv::client {

bool builtin_demo_wanted(const DemoShotOptions& options) {
  return options.record_path || options.frames_dir || options.dry;
}

demo::DemoRun builtin_demo_run(const DemoShotOptions& options, const DemoRunOptions& run_options) {
  demo::DemoRun run;
  if (options.record_path) {
    run.mode = demo::DemoMode::video;
    run.path = *options.record_path;
  } else if (options.frames_dir) {
    run.mode = demo::DemoMode::frames;
    run.path = *options.frames_dir;
  } else {
    run.mode = demo::DemoMode::dry;
  }
  run.map_name = run_options.map_name;
  run.shots = demo::builtin_demo_shots();
  if (options.fov_deg) {
    // This replaces each shot's own angle after the list is built; without "--demo-fov" the shots
    // keep theirs.
    for (demo::DemoShot& shot : run.shots) shot.fov_deg = static_cast<float>(*options.fov_deg);
  }
  run.only_prefixes = options.only;
  run.width = options.width;
  run.height = options.height;
  run.lead_in_s = 0.0;
  run.settle_s = 1.0;
  run.fps = options.fps;
  run.msaa = run_options.msaa;
  run.bloom = run_options.bloom;
  run.cpu_encoder = run_options.cpu_encoder;
  run.shadow_quality = run_options.shadow_quality;
  return run;
}

std::optional<int> run_builtin_recording(Game& game, const DemoShotOptions& options, const ClientSettings& settings,
                                         const std::string& look_map, const std::filesystem::path& data) {
  if (!builtin_demo_wanted(options)) return std::nullopt;
  // An open map lets the pilot chase a target however far it flies instead of turning home.
  if (options.open_map) game.autopilot_range_m = std::numeric_limits<double>::infinity();
  if (options.fov_deg) game.camera.fov_deg[1] = static_cast<float>(*options.fov_deg);
  // The shadow setting is narrowed to a byte here, and the CPU-encoder choice comes from the
  // command line rather than the settings.
  const DemoRunOptions run_options{look_map, settings.msaa, settings.bloom, static_cast<std::uint8_t>(settings.shadows),
                                   options.cpu_encoder};
  demo::DemoRun run = builtin_demo_run(options, run_options);
  // The data folder is set here because builtin_demo_run is given no data path.
  run.data_folder = data;
  auto summary = demo::record_demo(game, run);
  if (!summary) {
    log_line(summary.error());
    return 2;
  }
  return 0;
}

}  // namespace hv::client
