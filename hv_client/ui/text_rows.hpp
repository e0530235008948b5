// The kit's non-interactive rows: text lines and paragraphs, section headings, information and
// status rows, status and step lists, the busy indicator and the progress bar. None registers a
// widget; each draws at the layout cursor (24, 24, 400 when unset) and moves it down.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hv_client/ui/context.hpp"

namespace hv::ui {

struct StatusItem {
  std::string text;
  uint8_t state = 0;  // 0 waiting, 1 current, anything else failed
};

void ui_dim_text_line(UiContext& ctx, std::string_view key);
// The same line for a text that is not a key (a score line, a status the caller built).
void ui_dim_text(UiContext& ctx, std::string_view text);
// Half a standard row and a row gap: the space between two groups of rows.
void ui_half_row_gap(UiContext& ctx);
// Greedy word wrap at Unicode white space to the cursor's width; a word wider than the column
// stands alone on its line and overflows. `size` is in reference pixels.
void ui_wrapped_text(UiContext& ctx, std::string_view text, float size, const Colour& colour);
void ui_wrapped_key_text(UiContext& ctx, std::string_view key);
// A paragraph in the dim colour at the text size, wrapped like ui_wrapped_text, except that a word
// wider than the column (a folder's path) is cut into lines that fit, after a slash where one fits:
// every character of it shows.
void ui_wrapped_dim_text(UiContext& ctx, std::string_view text);
// One line centred across the screen at a fraction of its height; `size` in reference pixels.
void draw_centred_text(UiContext& ctx, std::string_view text, float y_fraction, float size, const Colour& colour,
                       float tracking);
void ui_section_heading(UiContext& ctx, std::string_view key);
void ui_info_row(UiContext& ctx, std::string_view key, std::string_view value);
void ui_status_row(UiContext& ctx, std::string_view key, bool good, std::string_view status);
void ui_status_list(UiContext& ctx, std::span<const StatusItem> items);
void ui_step_list(UiContext& ctx, std::string_view heading_key, std::span<const std::string_view> step_keys,
                  size_t current);
void ui_busy_row(UiContext& ctx, std::string_view text);
void ui_progress_bar_row(UiContext& ctx, float fraction, std::string_view left, std::string_view right, bool dimmed);

}  // namespace hv::ui
