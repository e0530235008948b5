// The screenshot tool's side of the start-up's tool modes (app/tool_modes.hpp).
#include "hv_client/app/tool_modes.hpp"

#include "hv_client/capture/screenshot_tool.hpp"
#include "hv_client/game/game.hpp"

namespace hv::client {

std::optional<int> run_screenshot_tool_mode(const ToolModeRun& run) {
  return run_screenshot_tool(run.args, run.game,
                             ScreenshotRun{&run.settings, &run.game.input.profile, run.look_map, run.data, run.mods});
}

}  // namespace hv::client
