// What the menus draw straight on the reference canvas rather than in a panel: the main menu's
// title block and strip of large items, the corner information lines, the hint bar every menu
// screen ends with, and the game's version texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/ui/context.hpp"
#include "hv_client/ui/font.hpp"

namespace hv::ui {

// The build the version texts name (the build text and protocol number come from the protocol).
inline constexpr std::string_view kBuildId = "069965b";

struct MenuItem {
  std::string label_key;
  std::string icon;
  bool enabled = true;  // a disabled item is drawn dimmed and not registered
};

// Where a screen's two panels stand side by side, in reference units: the main panel (the rows
// the player reads or presses) from the left, the side panel on its right.
struct SidePanels {
  int16_t main_width = 0;
  int16_t side_x = 0;
  int16_t side_width = 0;
  friend bool operator==(const SidePanels&, const SidePanels&) = default;
};
// A side panel never narrows below this (reference units): narrower, its titles run under the
// badge and its rows' names are cut.
inline constexpr int16_t kSidePanelNarrowest = 650;
// The placements as given while the side panel keeps the screen margin inside the canvas. On a
// narrower canvas (the interface at its smallest scale in a small window) the side panel gives way
// first, narrowing down to kSidePanelNarrowest, and the main panel gives up the rest, so the two
// keep the gap between them instead of the side panel being pushed left over the main one. On a
// canvas too narrow even for that (smaller than any window the game opens), where the main panel
// would be left too narrow to read, nothing changes.
SidePanels side_by_side(const UiContext& ctx, int16_t main_x, int16_t main_width, int16_t side_x, int16_t side_width);

// The text with a dark rim and a heavier shadow to the lower right, readable over any picture.
void draw_outlined_text(UiContext& ctx, std::string_view text, float x, float y, float size, const Colour& colour);
void ui_menu_title_block(UiContext& ctx, float rx, float ry, std::string_view kicker_key, std::string_view title_key);
// The index of the item activated this frame, if any (the last one when several are).
std::optional<size_t> ui_main_menu_list(UiContext& ctx, float rx, float ry, std::span<const MenuItem> items);
// Lines right-aligned at reference x `rx`, from reference y `ry` down, 36 apart.
void ui_info_lines(UiContext& ctx, float rx, float ry, std::span<const std::string> lines);
void ui_corner_text_line(UiContext& ctx, float rx, float ry, std::string_view text);
// The hint keys' texts joined, ending at the bottom right of the canvas; dimmed when the screen
// set `dim_next_hint` (which this clears).
void ui_hint_bar(UiContext& ctx, std::span<const std::string_view> hint_keys);

// "Alpha 12" for "0.1.0-alpha.12"; "Release {version}" for a version without a phase number.
std::string version_phase_text(std::string_view version);
std::string window_title_text();
// The small version label for the bottom-right corner, as quads drawn on top of everything else.
std::vector<UiQuad> version_label_quads(const FontAtlas& font, float screen_w, float screen_h);

}  // namespace hv::ui
