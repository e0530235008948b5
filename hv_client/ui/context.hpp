// The immediate-mode interface's context. Every frame its owner calls begin_ui_frame with the
// frame's input events, the screen code calls widgets in drawing order (each lays itself out, reads
// this frame's input here and appends quads), and take_ui_quads hands the frame's quads over.
// Between frames the context keeps only the focus, the captures, per-widget animation values, the
// previous frame's widget records (which keyboard and gamepad navigation move over) and scroll and
// panel state keyed by widget id.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hv_client/ui/font.hpp"
#include "hv_client/ui/quad.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_client/ui/theme.hpp"

namespace hv::ui {

// The reference design every theme size is given in.
inline constexpr float kReferenceWidth = 1920.0f;
inline constexpr float kReferenceHeight = 1080.0f;
// Text is never drawn smaller than this, whatever the theme or window.
inline constexpr float kSmallestTextPx = 12.0f;
inline constexpr float kDefaultValueFraction = 0.46f;
// In `UiContext::typed`, an erase of the character before the caret. Erases travel in the same
// list as the characters so that a frame that gathers several keys (a busy machine, a fast typist)
// applies them in the order they were pressed: "ab", erase, "c" leaves "ac".
inline constexpr uint32_t kTypedErase = 0x08;

// One queued picture. A tint with alpha 0 draws the picture in its own colours; any other tint
// draws its shape as a flat icon in the tint's colour.
struct UiSprite {
  std::string name;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Colour tint{};
};

enum class NavAction : uint8_t { Up, Down, Left, Right, Accept, Back, PreviousPage, NextPage, Previous, Next };

enum class UiEventKind : uint8_t { Nav, PointerMove, PointerButton, Char, Erase, Scroll };

// One input event in its 12-byte form: byte 0 the kind, byte 1 a small payload (the action, the
// button state), bytes 4-11 a wider one (pointer x and y as f32, a code point as u32, a scroll
// amount as f32 with positive towards later rows), little-endian as the machine holds them.
struct UiInputEvent {
  std::array<uint8_t, 12> bytes{};

  static UiInputEvent nav(NavAction a);
  static UiInputEvent pointer_move(float x, float y);
  static UiInputEvent pointer_button(bool pressed);
  static UiInputEvent typed(uint32_t code_point);
  static UiInputEvent erase();
  static UiInputEvent scroll(float amount);
};
static_assert(sizeof(UiInputEvent) == 12);

// A named rectangle recorded during a frame for the screen code to hit-test.
struct UiHotspot {
  std::string name;
  UiRect rect;
};

// One widget registered in a frame: what navigation moves over in the next one.
struct WidgetRecord {
  std::string label;
  uint64_t id = 0;
  UiRect rect;
  uint32_t group = 0;  // navigation group, 0 = none
  bool adjustable = false;
};

// What a paged list leaves for the next frame's navigation and for itself.
struct ListScrollRecord {
  std::optional<uint64_t> first_row_id;
  std::optional<uint64_t> last_row_id;
  size_t first_index = 0;
  bool area_present = false;
  UiRect area;
  bool focus_inside = false;
  bool hidden_above = false;
  bool hidden_below = false;
};

// What a panel whose rows stay taller than the window at the smallest text keeps for scrolling
// them inside its frame.
struct PanelScroll {
  float offset = 0;  // pixels the rows are moved up
  UiRect view;       // the part of the panel the rows showed in at its last drawing
  std::optional<uint64_t> focus_shown;  // the focus last brought into view
  bool active = false;                  // the rows scrolled at the last drawing
};

struct DropDown {
  uint64_t owner = 0;
  size_t index = 0;
  size_t count = 0;
};

struct UiPoint {
  float x = 0, y = 0;
  friend bool operator==(const UiPoint&, const UiPoint&) = default;
};

// Whether `p` lies in `r`: its left and top edges in, its right and bottom edges out, so that two
// rectangles side by side never both hold a point.
inline bool rect_contains(const UiRect& r, const UiPoint& p) {
  return r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h;
}

struct UiSize {
  float w = 0, h = 0;
  friend bool operator==(const UiSize&, const UiSize&) = default;
};

struct LayoutColumn {
  float x = 0, y = 0, width = 0;
};

struct UiContext {
  // Style and data, fixed after construction.
  Theme theme;
  FontAtlas font;
  UiStrings strings;

  // Focus and captures, kept across frames.
  std::optional<uint64_t> focus;
  std::optional<uint64_t> active;   // held by the pointer (a slider being dragged)
  std::optional<uint64_t> editing;  // text field holding the edit capture: directions move the caret
  std::optional<DropDown> drop_down;

  // Per-frame lists.
  std::vector<UiQuad> quads;          // base layer
  std::vector<UiQuad> overlay_quads;  // drawn after the base layer: open lists and pop-ups
  std::vector<UiSprite> sprites;
  std::vector<UiHotspot> hotspots;
  std::vector<uint32_t> typed;  // this frame's characters and kTypedErase marks, in order
  std::vector<uint8_t> edit_moves;  // direction actions 0-3 received while editing
  std::vector<WidgetRecord> widgets;
  std::vector<WidgetRecord> last_widgets;
  std::vector<std::string> id_scope;

  // Layout.
  std::optional<LayoutColumn> layout;
  float value_fraction = kDefaultValueFraction;
  uint32_t nav_group = 0;
  uint32_t nav_group_counter = 0;
  bool list_style = false;

  // Screen and scale.
  UiSize screen{1280.0f, 720.0f};
  UiRect canvas{0, 0, 1280.0f, 720.0f};
  float ui_scale = 1.0f;
  std::optional<float> scale_override;
  float base_scale = 1.0f;
  float scale = 1.0f;

  // Pointer and input state.
  UiPoint pointer{-1.0f, -1.0f};
  bool pointer_moved = false;
  bool pointer_down = false;
  bool pointer_pressed = false;
  bool accept = false, back = false, previous = false, next = false;
  int32_t adjust_steps = 0;
  int32_t page_steps = 0;
  float scroll = 0.0f;
  int32_t edge_scroll = 0;
  float time = 0.0f;
  float dt = 0.0f;
  bool reduce_motion = false;
  // Set by the caller for a frame whose picture stays on the screen for seconds (the window's first
  // picture, shown while the renderer is made): the panels it draws open at once and stay open,
  // since a picture held at the first step of their fade-in cannot be read.
  bool open_panels_at_once = false;

  // State kept for the widgets, keyed by widget id.
  std::unordered_map<uint64_t, float> focus_fade;
  std::unordered_map<uint64_t, ListScrollRecord> list_scroll;
  std::unordered_map<uint64_t, float> panel_age;
  std::vector<uint64_t> panels_seen;  // a frame draws a handful: a list keeps its storage
  std::vector<uint64_t> registered_ids;  // begin_ui_frame's sorted copy of last frame's ids
  std::unordered_map<uint64_t, float> panel_fit;
  std::unordered_map<uint64_t, float> panel_height;
  std::unordered_map<uint64_t, PanelScroll> panel_scroll;
  // Set by a scrolled panel for its rows: a pointer outside it hovers and presses no widget, so
  // rows scrolled out of sight cannot be hit.
  std::optional<UiRect> pointer_clip;
  std::optional<std::string> panel_icon;
  std::optional<std::string> panel_title;
  float panel_extent = 0.0f;
  bool panel_no_badge = false;
  bool panel_no_underline = false;
  float panel_right = 0.0f;  // right edge of the latest panel, for screens that place things beside it
  bool dim_next_hint = false;
  size_t text_caret = 0;
  size_t text_scroll = 0;
};

// The context with the built-in theme, text table and font; a broken one stops the program.
UiContext new_ui_context();
// The context with the given theme and table and the built-in font.
UiContext build_ui_context(Theme theme, UiStrings strings);
// The same with a font of the caller's (tests and tools that bring their own metrics).
UiContext build_ui_context(Theme theme, UiStrings strings, FontAtlas font);

// Starts a frame: screen size and scale, per-frame lists emptied, events applied, focus moved.
void begin_ui_frame(UiContext& ctx, uint32_t width, uint32_t height, std::span<const UiInputEvent> events, float dt);
// The frame's quads, base layer then overlay layer; the context keeps two empty lists.
std::vector<UiQuad> take_ui_quads(UiContext& ctx);
// The same into the caller's list, whose storage the context keeps for the next frame: a frame
// loop that hands one list back and forth stops allocating once both have grown.
void take_ui_quads(UiContext& ctx, std::vector<UiQuad>& out);

void ui_fill_rect(UiContext& ctx, const UiRect& rect, const Colour& colour);
void ui_push_icon_sprite(UiContext& ctx, std::string_view name, const UiRect& rect, const Colour& tint);
void ui_push_picture_sprite(UiContext& ctx, std::string_view name, const UiRect& rect);

// Focuses the first widget of this frame with the label, else the first of the last frame.
void focus_widget_by_label(UiContext& ctx, std::string_view label);

}  // namespace hv::ui
