// The tool modes that end a run before the window opens: a capture script's recording or its lead-in
// scan, the built-in demo shots, and a screenshot. They drive the whole client without a window (its
// renderer, its frame and its map change), so they sit above the app, in demo/ and capture/. The
// start-up reaches them only through the calls declared here, which those folders define: the app
// names none of their types.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "hv_client/app/options.hpp"

namespace hv::client {

struct ClientSettings;
struct Game;

// What the demo tool took from the command line before anything was built for the run: its options
// and the capture script they name. Only the demo tool looks inside.
struct DemoToolStart;

// The demo options, with the capture script read when one is named; a script that does not load
// ends the run with its line.
std::expected<std::shared_ptr<const DemoToolStart>, std::string> read_demo_tool_start(ArgList args);

// A capture script brings its own local match: its `Game`, or the line that says why none could be
// built. Nothing when no script is named and the run builds its own.
std::optional<std::expected<Game, std::string>> demo_tool_game(const DemoToolStart& start,
                                                               const std::filesystem::path& data,
                                                               const std::optional<std::filesystem::path>& mods);

// What a tool mode takes from the run being started.
struct ToolModeRun {
  ArgList args;
  Game& game;
  const ClientSettings& settings;
  std::string look_map;
  std::filesystem::path data;
  std::optional<std::filesystem::path> mods;
};

// A capture script's recording (or its scan), else the built-in shots: the exit status, or nothing
// when no recording is asked for.
std::optional<int> run_demo_tool(const DemoToolStart& start, const ToolModeRun& run);

// A screenshot: the exit status, or nothing when none is asked for.
std::optional<int> run_screenshot_tool_mode(const ToolModeRun& run);

}  // namespace hv::client
