// The menu's backdrop pictures, made from the game's own maps: each is one frame of a map's scene
// drawn by the client's renderer on a headless device, seen from a fixed pose around the pilot's
// ship, and written as a JPEG of the size the client builds in. Everything that could vary from
// run to run is pinned (the frame time, the offline world's seeds, no clock is read), so the same
// renderer and encoder give the same files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "hv_client/shot/shot.hpp"

namespace hv::client {

// One picture: the map it shows and where the camera stands: turned `yaw_deg` about the pilot's
// ship from straight behind it, raised by `pitch_deg`, `distance_m` away.
struct BackdropShot {
  std::string_view name;
  std::string_view map;
  double yaw_deg;
  double pitch_deg;
  double distance_m;
  float fov_deg;
};
std::span<const BackdropShot> backdrop_shots();

// Renders every shot whose name passes `only` (empty: all) into `out_dir` at its built-in size.
// Progress lines go to `log` when given; `drawn`, when given, sees each picture as drawn, before
// its JPEG encoding. Fails on the first picture that cannot be drawn or written.
using BackdropDrawn = std::function<void(const BackdropShot&, const ShotImage&)>;
std::expected<void, std::string> make_backdrop_pictures(HeadlessDevice& device, const std::filesystem::path& data_dir,
                                                        const std::filesystem::path& out_dir,
                                                        std::string_view only = {},
                                                        void (*log)(std::string_view) = nullptr,
                                                        const BackdropDrawn& drawn = {});

// The JPEG quality of the built-in pictures.
inline constexpr int kBackdropJpegQuality = 85;

}  // namespace hv::client
