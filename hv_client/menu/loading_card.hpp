// The loading card (screen 6) shown while a match is made: the map's name, lore and tips, a stage
// line and a progress bar. The card is kept up until the match is built, the new scene has been
// drawn behind it for a while (30 frames, or a few frames over 2 s when frames come slowly) and the
// GPU has caught up, so play never starts on a stutter; on a machine drawing a frame a second it
// still hands over within seconds. Between matches of a session the hand-over overlay stands in for
// it. Times come from the menu's clock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/menu/menu.hpp"

namespace hv::menu {

// Frames the card must draw before play, and the least time between two counted frames.
inline constexpr uint32_t kCardWarmFrames = 30;
inline constexpr std::chrono::milliseconds kCardFrameSpacing{16};
// Where frames come slowly the warm-up is bounded in time instead: this long after its first
// frame, a card that has drawn this many frames of the new scene (the first ones pay for the
// scene's first draws; a later one is a steady frame) is warm however few frames that makes.
inline constexpr uint32_t kCardWarmMinFrames = 3;
inline constexpr std::chrono::seconds kCardWarmLimit{2};
// How long the ready card stays before the card counts as finished.
inline constexpr std::chrono::milliseconds kCardReadyHold{300};
// With the GPU idle the card is ready this long after its first frame of the new scene.
inline constexpr std::chrono::milliseconds kReadyAfterIdle{1500};
// The least time from the card's first frame of a built match to play, when its warm-up frames
// are drawn within kReadyAfterIdle: ready, then held. Drawn more slowly, they set the time instead.
inline constexpr std::chrono::milliseconds kCardMinimumTime = kReadyAfterIdle + kCardReadyHold;

void open_loading_card(MenuState& state, std::string_view map_id);
// Starts the frame count and the timing again once the match is built.
void restart_loading_card_timer(MenuState& state);
// Takes the card down; the main menu replaces it when it was showing.
void close_loading_card(MenuState& state);
bool loading_card_finished(const MenuState& state);
// Whether the card has drawn its warm-up at `now`: kCardWarmFrames counted frames, or
// kCardWarmMinFrames and kCardWarmLimit since its first frame.
bool loading_card_warm(const MenuState& state, MenuInstant now);
// "frames {}, gpu idle {}, drawn {} ago, warm after {}" (the time from the first frame to the last
// warm-up frame, or "never"), for the log line that starts play.
std::string loading_card_log_line(const MenuState& state);
// A duration as a decimal number in the largest unit that keeps it at 1 or more (s, ms, µs, ns),
// without trailing zeros: "1.5s", "299ms", "16.25ms".
std::string card_duration_text(std::chrono::nanoseconds d);

// The card's stage line key and progress for this frame, with `ready_at` stamped on the first
// ready frame. The caller has counted the frame already.
struct CardStage {
  std::string_view key;
  float progress = 0;
};
CardStage loading_card_stage(MenuState& state, MenuInstant now);

void draw_loading_card(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                       std::string_view map_name, std::span<const std::string> tips);
void run_loading_card(MenuState& state, ui::UiContext& ctx);

// The count an engage countdown in tenths of a second shows (rounded up), and its colour: white
// while 4 or more, amber for the last three.
struct HandoverCount {
  uint32_t count = 0;
  ui::Colour colour{};
};
HandoverCount handover_count(uint8_t countdown);
// The overlay between two matches of a session in an interface frame of its own, without input:
// the engage countdown in phase 3, else a black screen saying the next map is loading.
std::vector<ui::UiQuad> draw_handover_overlay(ui::UiContext& ctx, uint32_t width, uint32_t height, float dt_s,
                                              uint8_t phase, uint8_t countdown, std::string_view map_id);

}  // namespace hv::menu
