// The lead-in scan as a tool mode of the program ("--demo-scan" with a capture script): every
// lead-in of the script's scan range recorded dry on a freshly built match, the candidates on
// standard error as they are found and the best one on standard output.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "hv_client/demo/demo_tool.hpp"
#include "hv_client/demo/script.hpp"

namespace hv::client {

// The scan itself: writes each candidate's line to standard error and returns the "Best: ..."
// line, or the failure (a missing scan block, a refused range, a match or run that failed, no
// candidate at all).
std::expected<std::string, std::string> demo_scan(const demo::Script& script, const DemoRunOptions& options,
                                                  const std::filesystem::path& data,
                                                  const std::optional<std::filesystem::path>& mods);

// The mode: the scan with its best line on standard output. Returns the process's exit status: 0,
// or 2 with the failure logged.
int run_demo_scan(const demo::Script& script, const DemoRunOptions& options, const std::filesystem::path& data,
                  const std::optional<std::filesystem::path>& mods);

}  // namespace hv::client
