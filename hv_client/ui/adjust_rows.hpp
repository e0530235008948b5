// Rows that edit a value the caller owns: slider, cycle, list choice with its drop-down, toggle,
// checkbox, segmented choice and tab strip. Each frame the row reads the caller's value, applies
// this frame's input to it, writes it back and reports whether it changed. Left and right on a
// focused row step the value instead of moving the focus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hv_client/ui/context.hpp"

namespace hv::ui {

// The checkbox outline and knob when unchecked, and the outline of an unselected segment.
inline constexpr Colour kUncheckedColour{0.361f, 0.408f, 0.471f, 1.0f};
inline constexpr Colour kSegmentOutline{0.227f, 0.263f, 0.314f, 1.0f};

// A range with its minimum above its maximum, or a NaN bound, is empty: the value is left as it
// is and the bar reads empty.
bool ui_slider_row(UiContext& ctx, std::string_view label_key, float& value, float min, float max, float step);
// -1, 0 or +1: which way the player stepped the value; the caller changes its own value.
int32_t ui_cycle_row(UiContext& ctx, std::string_view id_key, std::string_view label, std::string_view value);
bool ui_list_choice_row(UiContext& ctx, std::string_view label_key, size_t& index, std::span<const std::string> items);
bool ui_key_list_choice_row(UiContext& ctx, std::string_view label_key, size_t& index,
                            std::span<const std::string_view> item_keys);
bool ui_toggle_row(UiContext& ctx, std::string_view id_key, std::string_view label, bool& flag);
bool ui_checkbox_row(UiContext& ctx, std::string_view label_key, bool& flag);
bool ui_segmented_row(UiContext& ctx, std::string_view id_key, std::span<const std::string> items, size_t& index);
// `short_labels` may be shorter than `labels`; an empty one means the tab has none.
bool ui_tab_strip_row(UiContext& ctx, std::string_view id_key, std::span<const std::string> labels,
                      std::span<const std::string> short_labels, size_t& index);

void draw_checkbox_box(UiContext& ctx, const UiRect& rect, bool checked);
void draw_outline_rect(UiContext& ctx, const UiRect& rect, const Colour& colour);

}  // namespace hv::ui
