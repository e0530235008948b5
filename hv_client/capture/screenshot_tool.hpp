// The "--screenshot" tool mode: the run's `Game` staged as the options say (the player's pose, a
// spawned ship with its house, wreck and orbiting camera, the aimed part, the target lock, the look
// angles, the eye offset and the fighters' part poses), one headless frame with the shot's
// interface layer, and the PNG file. It never opens the window and ends the run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/app/options.hpp"

namespace hv::client {

struct ClientSettings;
struct Game;
struct Profile;
struct ShotStaging;

// Staging steps 2 to 11 on the `Game`, in their order. What cannot be staged (an unknown ship
// class, a wreck or an aimed part on a ship that is not a capital with those parts, a pose without
// the pilot's ship) is one line in `log_lines` and leaves the scene as it was.
void stage_screenshot(Game& game, const ShotStaging& staging, std::vector<std::string>& log_lines);

// The capital parts "--wreck" destroys.
inline constexpr std::string_view kWreckParts[] = {"bridge", "engine_port", "engine_stbd", "turret_ventral"};

struct ScreenshotRun {
  const ClientSettings* settings = nullptr;
  const Profile* input_profile = nullptr;
  std::string look_map;
  std::optional<std::filesystem::path> data_folder;
  std::optional<std::filesystem::path> mods_folder;
};

// The exit status of the mode, with every line logged: 0 after "Wrote {} ({}x{}) using {}", 1 for a
// size no picture can have or a file that cannot be written ("write png: {}"), 2 without a graphics
// adapter or when the frame cannot be drawn or read back. None when "--screenshot" is not given.
std::optional<int> run_screenshot_tool(ArgList args, Game& game, const ScreenshotRun& run);

}  // namespace hv::client
