// The interface of a headless picture: a menu screen in its prepared sample state (a fresh menu from
// the run's settings, the screen's preview state, settling frames, the preview's focused row), the
// lobby of the live session, or the in-match overlay with the scoreboard, instructor panel and
// call-outs the staging asks for; always the version label. What the renderer needs besides the
// quads (the backdrop picture, its dim, the menu's pictures) waits in process-wide slots.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/menu/menu.hpp"
#include "hv_client/ui/quad.hpp"
#include "hv_sim/maps/spawn.hpp"

namespace hv::client {

struct Game;
struct ShotStaging;

// What the last shot left for the renderer; the slots are emptied when a shot starts.
struct ShotStoredValues {
  std::optional<std::string> backdrop_picture;
  std::optional<float> backdrop_dim;
  std::vector<ui::UiSprite> overlay_items;
};
void set_shot_backdrop_picture(std::optional<std::string> picture);
void set_shot_backdrop_dim(float dim);
void set_shot_overlay_items(std::vector<ui::UiSprite> items);
ShotStoredValues shot_stored_values();

struct ShotUiInputs {
  const ClientSettings* settings = nullptr;
  const Profile* input_profile = nullptr;
  const ShotStaging* staging = nullptr;
  std::optional<sim::Bounds> map_bounds;
  menu::MenuClock clock = nullptr;  // the fresh menu's clock; none: the monotonic clock
};

// The quads to draw over a `width` x `height` picture of `game`, in drawing order. The game's
// gravity-well cue is set to the shot's sample for the overlay and put back before returning.
std::vector<ui::UiQuad> build_shot_ui(const ShotUiInputs& in, Game& game, std::uint32_t width, std::uint32_t height);


}  // namespace hv::client
