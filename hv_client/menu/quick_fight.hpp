// Quick Fight (screen 3): one button that puts the pilot into a match. While a quick fight runs the
// menu joins the best listed server within the pilot's ping ceiling, and while none is within reach
// it holds a place in the match service's queue, retrying failures with a growing pause; a refusal
// by the service ends the quick fight.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "hv_client/menu/menu.hpp"

namespace hv::menu {

// The ceiling row's range; steps are this many milliseconds, and a fresh ceiling starts at 120.
inline constexpr std::uint32_t kQuickCeilingMinMs = 30;
inline constexpr std::uint32_t kQuickCeilingMaxMs = 400;
inline constexpr std::uint32_t kQuickCeilingStepMs = 10;
inline constexpr std::uint32_t kQuickCeilingFirstMs = 120;
// Quick Fight asks for a fresh list this often while no listed server is within reach.
inline constexpr std::chrono::seconds kQuickRefresh{10};

struct QuickCeilingStep {
  std::optional<std::uint32_t> ceiling_ms;
  bool changed = false;  // the setting changed and is to be saved
};
// One step (-1 or +1) of the ceiling row: a stored ceiling moves by 10 ms and falls back to "Any"
// outside 30..400; "Any" stepped up gives 120, stepped down stays "Any" and changes nothing.
QuickCeilingStep step_quick_ceiling(std::optional<std::uint32_t> stored_ms, std::int32_t step);

// The ceiling the pick uses: the stored one clamped to 30..400 ms.
std::optional<std::chrono::nanoseconds> effective_quick_ceiling(std::optional<std::uint32_t> stored_ms);

// The pause before the next queue worker after `tries` failures in a row: 5 s a failure, at most 30.
std::chrono::seconds quick_retry_delay(std::uint32_t tries);

// The Quick Fight block, once a frame inside the screen's panel.
void run_quick_match(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions);
// Leaves Quick Fight (only while it shows): the search ends, its queue place is given up without
// waiting for the worker, changed settings are saved and the previous screen returns.
void cancel_quick_match(MenuState& state);

void draw_quick_fight_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                             MenuState& state, std::vector<MenuAction>& actions);
void run_quick_fight_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions);

}  // namespace hv::menu
