// The fighters' animation in the match view: the rig the `Game` keeps, each frame's inputs taken
// from every flying fighter (or from a stored pose for staged pictures), the warm-up that settles
// the parts before the first frame, and the draws of a fighter drawn with its moving parts.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "hv_client/game/ship_rig.hpp"
#include "hv_client/render/frame.hpp"

namespace hv::client {

struct Game;

// A fighter model uploaded with its rig: a body and one model per rig part, at levels 0 and 1.
struct RiggedShipModel {
  std::array<std::optional<std::uint64_t>, 2> body_models;
  ShipRig rig;
  std::vector<std::array<std::optional<std::uint64_t>, 2>> part_models;  // one per rig part
};

// The data folder's "rigs/fighter_rig.json": none when it cannot be read (quietly) or does not
// read as a rig (logged as "{path}: {message}; the parts stay still").
std::optional<ShipRig> load_fighter_rig(const std::filesystem::path& data_dir);

// How far the warm-up runs the animation: 60 frames of 0.25 s.
inline constexpr int kWarmUpFrames = 60;
inline constexpr float kWarmUpFrameS = 0.25f;

// One frame of the fighters' part animation (nothing without a rig): the per-ship driver lists
// follow the ship list, and every living fighter's parts move by its inputs. Called by the match
// update every frame and by the warm-up.
void update_ship_animation(Game& game, float dt);

// Stores `pose` as the view's animation pose and runs the animation for 15 s, so every part has
// settled when the first frame is drawn.
void game_warm_up(Game& game, const FighterAnimInputs& pose);

// One rigged fighter's draws: the body at the level (0, or 1 for any other), then each part that
// has a model there, placed by its part matrix inside `ship`.
std::vector<ModelDraw> build_rigged_ship_instances(const RiggedShipModel& model, std::span<const float> values,
                                                   std::uint64_t level, const Mat4f& ship, const Vec4f& livery);
// The same appended to `out`, with `parts` as the part matrices' storage.
void append_rigged_ship_instances(const RiggedShipModel& model, std::span<const float> values, std::uint64_t level,
                                  const Mat4f& ship, const Vec4f& livery, std::vector<ModelDraw>& out,
                                  std::vector<Mat4f>& parts);

}  // namespace hv::client
