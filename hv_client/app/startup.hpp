// The client's start-up: everything between the process start and the running event loop. It finds
// the config folder, opens the log, loads the pilot profile, checks the mods folder, builds the run's
// `Game`, applies the command line over the loaded settings, chooses the input profile and
// assembles the `App`. Every failure on the way is one log line and an exit status; nothing is saved
// on those paths.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/app/app.hpp"

namespace hv::client {

// A start that ends before the event loop: the line (already logged) and the status to exit with.
struct StartupExit {
  std::string message;
  int exit_status = 1;

  bool operator==(const StartupExit&) const = default;
};

// Where the run's files are and how its controllers start: found by the program itself, or given
// by a test.
struct StartupPlaces {
  std::optional<std::filesystem::path> config_folder;  // none: no saved files and no log file
  std::filesystem::path data_folder;
  // The controller layer; the program starts the system's (tests hand in one without devices).
  std::function<Pads()> start_pads = [] { return start_gamepads(); };
};
// The config folder of the environment and the data folder beside the program.
StartupPlaces find_startup_places();

// The start-up up to the assembled `App` with its display settings applied; the event loop is the
// caller's. `args` is the whole command line, program name first.
std::expected<App, StartupExit> start_client(std::vector<std::string> args, const StartupPlaces& places);

}  // namespace hv::client
