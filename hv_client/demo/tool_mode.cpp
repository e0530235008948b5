// The demo tool's side of the start-up's tool modes (app/tool_modes.hpp): the capture script read
// early, its own match, and the recording, scan or built-in shots that end the run.
#include "hv_client/app/tool_modes.hpp"

#include <utility>

#include "hv_client/capture/tool_options.hpp"
#include "hv_client/demo/demo_builtin.hpp"
#include "hv_client/demo/demo_scan.hpp"
#include "hv_client/demo/demo_tool.hpp"
#include "hv_client/demo/script.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/profile/settings.hpp"

namespace hv::client {

// Holds the shot options and, when they name a script, the script loaded from it, so both are read
// once before the match and reused at the end of the run.
struct DemoToolStart {
  DemoShotOptions options;
  std::optional<demo::Script> script;
};

// Fails only when a named script cannot be loaded, passing on the loader's error text. Without a
// script path it succeeds with options alone.
std::expected<std::shared_ptr<const DemoToolStart>, std::string> read_demo_tool_start(ArgList args) {
  auto start = std::make_shared<DemoToolStart>();
  start->options = read_demo_shot_options(args);
  if (start->options.script) {
    auto loaded = demo::load_demo_script(std::filesystem::path(*start->options.script));
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    start->script = std::move(*loaded);
  }
  return start;
}

// Three results: none when there is no script, so the caller keeps its usual game, otherwise the
// game built from the script or the reason it could not be built.
std::optional<std::expected<Game, std::string>> demo_tool_game(const DemoToolStart& start,
                                                               const std::filesystem::path& data,
                                                               const std::optional<std::filesystem::path>& mods) {
  if (!start.script) return std::nullopt;
  return build_demo_game(*start.script, data, mods);
}

std::optional<int> run_demo_tool(const DemoToolStart& start, const ToolModeRun& run) {
  // With a script, the scan flag chooses between a scan and a scripted recording. Without one, the
  // built-in shots record the already running game.
  if (start.script) {
    const DemoRunOptions run_options{run.look_map, run.settings.msaa, run.settings.bloom,
                                     static_cast<std::uint8_t>(run.settings.shadows), start.options.cpu_encoder};
    return start.options.scan
               ? run_demo_scan(*start.script, run_options, run.data, run.mods)
               : run_scripted_recording(*start.script, run_options, start.options.dry, run.data, run.mods);
  }
  return run_builtin_recording(run.game, start.options, run.settings, run.look_map, run.data);
}

}  // namespace hv::client
