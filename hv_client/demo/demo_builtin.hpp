// The built-in shots recording: without a capture script, "--record-demo", "--demo-frames" or
// "--demo-dry" record the built-in shot list on the run's own match (a "--local-server" match, so
// that the pilot is seated) as a video, PNG frames or a dry run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "hv_client/demo/demo_tool.hpp"
#include "hv_client/capture/tool_options.hpp"
#include "hv_client/demo/recorder.hpp"

namespace hv::client {

struct ClientSettings;
struct Game;

// Whether the built-in shots are asked for: any of "--record-demo", "--demo-frames", "--demo-dry".
bool builtin_demo_wanted(const DemoShotOptions& options);

// The request: a video into the "--record-demo" file, else frames into the "--demo-frames" folder,
// else a dry run; the built-in shots, each with the "--demo-fov" angle when given; no lead-in and a
// settle of 1 s.
demo::DemoRun builtin_demo_run(const DemoShotOptions& options, const DemoRunOptions& run_options);

// Records the built-in shots on `game` when they are asked for: "--demo-open-map" takes the bots'
// far range off and "--demo-fov" sets the cockpit's field of view. The process's exit status (0, or
// 2 with the failure logged), or none when no built-in recording was asked for.
std::optional<int> run_builtin_recording(Game& game, const DemoShotOptions& options, const ClientSettings& settings,
                                         const std::string& look_map, const std::filesystem::path& data);

}  // namespace hv::client
