// Widget identity: an immediate-mode widget has no object that outlives its frame, so it is named
// by a 64-bit hash of its label (as a rule its text key) under the names of the screens and panels
// around it. Registration is the one step every interactive widget takes each frame.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "hv_client/ui/quad.hpp"

namespace hv::ui {

struct UiContext;

// 64-bit FNV-1a over the parts, each followed by a 0xFF byte (never found inside UTF-8), so the
// boundaries count: "ab", "c" differs from "a", "bc".
inline constexpr uint64_t kWidgetIdBasis = 0xcbf29ce484222325ull;
inline constexpr uint64_t kWidgetIdPrime = 0x100000001b3ull;

struct WidgetResponse {
  UiRect rect;
  uint64_t id = 0;
  int32_t steps = 0;  // adjust steps for this widget: only when focused and adjustable
  bool focused = false;
  bool clicked = false;
};

uint64_t widget_id_of_parts(std::span<const std::string_view> parts);
// The hash of the context's id scope (outermost first) and then the label.
uint64_t widget_id(const UiContext& ctx, std::string_view label);

// Lets the pointer hover and click the rectangle (its right and bottom edges are outside), records
// the widget for the next frame's navigation and tells the widget what the player did to it.
WidgetResponse register_widget(UiContext& ctx, std::string_view label, bool adjustable, const UiRect& rect);

}  // namespace hv::ui
