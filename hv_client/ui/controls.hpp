// The row every row widget stands on, the animated frame drawn behind interactive rows, and the
// button family. Geometry is window pixels; sizes from the theme are multiplied by the context's
// scale. Everything here draws on the base layer, in the order a widget is called.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/ui/context.hpp"
#include "hv_client/ui/quad.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::ui {

// Dark ink for text and icon on the accent-coloured hero card.
inline constexpr Colour kHeroInk{0.05f, 0.06f, 0.08f, 1.0f};

// Corner bits of a solid quad's cut (p3).
inline constexpr uint8_t kCornerTopLeft = 1;
inline constexpr uint8_t kCornerTopRight = 2;
inline constexpr uint8_t kCornerBottomRight = 4;
inline constexpr uint8_t kCornerBottomLeft = 8;

// Body text size: the theme's size at the current scale, never below the theme's smallest.
float ui_text_px(const UiContext& ctx);
// The font's line height in em (ascent + descent): a text of size z is F x z pixels tall.
float ui_line_em(const UiContext& ctx);
// The colour with its alpha multiplied (`times`) or replaced (`with_alpha`).
Colour alpha_times(const Colour& c, float k);
Colour with_alpha(const Colour& c, float a);

// A plain quad from (x0, y0) to (x1, y1); a solid quad with corner cuts.
void ui_push_rect(UiContext& ctx, float x0, float y0, float x1, float y1, const Colour& colour);
void ui_push_cut_rect(UiContext& ctx, const UiRect& r, const Colour& colour, float cut, uint8_t corners);

// A key's text without copying it out of the table; a missing key shows in brackets.
struct KeyText {
  const std::string* found = nullptr;
  std::string missing;
  std::string_view view() const { return found ? std::string_view(*found) : std::string_view(missing); }
};
KeyText key_text(const UiContext& ctx, std::string_view key);

// The key's text upper-cased in full (ß gives SS); letters the atlas lacks draw as '?'.
std::string ui_upper(std::string_view text);

// The layout cursor, set to (24, 24, 400) when the frame has none yet.
LayoutColumn& layout_cursor(UiContext& ctx);
// Takes the next row at the layout cursor (24, 24, 400 when unset) and moves the cursor past it.
UiRect standard_row(UiContext& ctx);
// Label and value parts of a row split at the context's value fraction.
UiRect split_label_rect(const UiContext& ctx, const UiRect& row);
UiRect split_value_rect(const UiContext& ctx, const UiRect& row);
// Labels of list-style rows: 24 s in from either side.
UiRect list_label_rect(const UiContext& ctx, const UiRect& row);

// Background, eased focus highlight, focus bar, wedge and divider of one interactive row.
void draw_control_frame(UiContext& ctx, const WidgetResponse& response);
// Four quads that cover the rectangle's edges once each (the sides stop inside top and bottom).
void draw_outline_rect_width(UiContext& ctx, const UiRect& rect, float width, const Colour& colour);

// Buttons. A label key is both the text-table key drawn and the widget's id label; each returns
// whether it was activated this frame (a click, or accept while focused, which it consumes).
bool ui_button(UiContext& ctx, std::string_view label_key);
bool ui_secondary_button(UiContext& ctx, std::string_view label_key);
bool ui_styled_button(UiContext& ctx, std::string_view label_key, bool primary);
bool ui_outlined_button(UiContext& ctx, std::string_view label_key);
void ui_disabled_row(UiContext& ctx, std::string_view label_key);
bool ui_nav_row(UiContext& ctx, std::string_view label_key, std::string_view value);
// A disabled row still takes the accept it sees while focused, and returns false.
bool ui_value_button_row(UiContext& ctx, std::string_view id_key, std::string_view label, std::string_view value,
                         bool enabled);
bool ui_icon_menu_button(UiContext& ctx, std::string_view label_key, std::string_view icon, std::string_view note);
// A large accent card at a reference-space rectangle, kept inside the canvas. A disabled card is
// drawn dimmed and not registered: it takes no focus and never activates.
bool ui_hero_card_button(UiContext& ctx, std::string_view id_key, const UiRect& card, std::string_view icon,
                         std::string_view title_key, std::string_view subtitle_key, bool enabled = true);

// Whether a registered widget is activated: clicked, or focused with accept pending (consumed).
bool take_activation(UiContext& ctx, const WidgetResponse& r);

// While a tap lives, the id label of every row the kit draws disabled on its thread (a disabled
// row, a button row, card, main-menu item or table row drawn with `enabled` false) is recorded
// here, so that a walk over the menus can name each row that offers nothing. Taps nest: the newest
// one records until it goes.
class DisabledRowTap {
 public:
  DisabledRowTap();
  ~DisabledRowTap();
  DisabledRowTap(const DisabledRowTap&) = delete;
  DisabledRowTap& operator=(const DisabledRowTap&) = delete;

  const std::vector<std::string>& labels() const { return labels_; }
  void clear() { labels_.clear(); }

 private:
  friend void note_disabled_row(std::string_view id_label);
  std::vector<std::string> labels_;
  DisabledRowTap* previous_ = nullptr;
};
// Called by every widget that draws a row disabled: the tap of this thread, if any, records it.
void note_disabled_row(std::string_view id_label);

}  // namespace hv::ui
