// The match's share of each frame: the draw lists built anew from the `Game` (nothing is kept
// between frames), the frame's camera with its reversed-depth projection, and the speed effect's
// parameters. Everything handed to the renderer is relative to the eye.
#pragma once

#include <array>
#include <vector>

#include "hv_client/render/frame.hpp"

namespace hv::client {

struct CameraRig;
struct Game;
struct ModelCatalog;

// Background and fog colour, and the fog density per metre (1/14000).
inline constexpr Vec4f kMatchSky{0.03f, 0.04f, 0.075f, 7.142857e-05f};

// Incoming fire lights the cockpit from bolts closer than this.
inline constexpr double kNearMissM = 16.0;

// One frame's lists into `out` (every list replaced; storage kept so a steady frame stops
// allocating). Only reads the `Game`.
void game_build_frame(const Game& game, const ModelCatalog& catalog, FrameDrawList& out);
FrameDrawList game_build_frame(const Game& game, const ModelCatalog& catalog);

// The frame's HUD, the last part of `game_build_frame`: in the chase and cockpit views the HUD's
// overlay as the HUD instances (the missile panel alone in photo mode), the texts of that build
// as the labels, and the cockpit screen; in the detached view none of them. The HUD's pause state
// follows the `Game`'s `input_blocked` first.
void game_build_hud(const Game& game, const ModelCatalog& catalog, FrameDrawList& out);

// The way the sunlight travels: away from the sun of the run's backdrop mesh.
std::array<float, 3> match_light_direction();

// The frame's camera for a window of `aspect` (width / height).
FrameCamera game_camera_params(const Game& game, float aspect);
// The same for any camera rig (the menu backdrop has its own).
FrameCamera rig_camera_params(const CameraRig& rig, float aspect);

// The own ship's travel direction and the streaks' strength.
std::array<float, 4> game_speed_effect_params(const Game& game);

}  // namespace hv::client
