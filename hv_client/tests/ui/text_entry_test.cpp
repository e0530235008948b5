/*
 * Drives the single-line text field and the multi-line text area through whole frames of input
 * events at 1920 x 1080, then checks the stored text, the capture in ctx.editing, the caret index
 * and the drawn quads. Each helper calls frame() with that frame's events first and only then
 * draws the widget, so the widget sees those events. Editing is started by drawing the widget once
 * and then setting ctx.editing (and, for the area, ctx.text_caret) by hand. This skips the frame
 * that takes the capture, which ignores that frame's typing. The area tests also read
 * ctx.text_scroll and count glyph quads by line band to see what the wrap and the scrolling show.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hv_client/tests/ui/drawn_text.hpp"
#include "hv_client/tests/ui_kit_fixture.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/text_entry.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::ui {
namespace ui_text_entry_test {

// Wrapped lines read as [start, end) in a failure message.
void PrintTo(const TextAreaLine& l, std::ostream* os) {
  *os << "[" << l.start << ", " << l.end << (l.hard ? " hard]" : "]");
}

namespace {

using testing::frame;
using testing::has_run;
using testing::kit_context;
using testing::solids;
using testing::text_quads;

// Keys passed to widget_id; the id they give is what ctx.editing and ctx.focus are compared with.
constexpr std::string_view kField = "menu.back";
constexpr std::string_view kArea = "menu.quick";
// At 1920 x 1080 the scale is 1: text 28 px, rows 52 px, padding 30, a text line 36.3125 px.
constexpr float kText = 28.0f;
// The caret's height and the area's line pitch; the caret and scroll checks below expect exactly
// this value.
constexpr float kLine = 1.296875f * kText;
// Used twice for the area: 2.5 of it comes off the box width before wrapping, and half of it lies
// above the first text line.
constexpr float kPad = 30.0f;
// The field's row at the default cursor and the value part of it.
constexpr UiRect kRow{24, 24, 400, 52};
// The value part ends at x 409, 15 px short of the row's right edge at 424.
constexpr UiRect kValue{208, 24, 201, 52};

// One typed event per code point, in the string's order, so a multi-byte character arrives as a
// single event.
std::vector<UiInputEvent> typed(std::u32string_view chars) {
  std::vector<UiInputEvent> out;
  for (const char32_t c : chars) out.push_back(UiInputEvent::typed(c));
  return out;
}

// n identical erase events; each removes at most one character.
std::vector<UiInputEvent> erases(size_t n) { return std::vector<UiInputEvent>(n, UiInputEvent::erase()); }

// A frame of the field alone at the default cursor.
bool field_frame(UiContext& ctx, std::string& text, size_t max, std::vector<UiInputEvent> events = {},
                 std::optional<std::string_view> placeholder = std::nullopt) {
  // The events must be fed before the widget runs, or the field would not see them this frame.
  frame(ctx, 1920, 1080, std::move(events));
  return ui_text_field_row(ctx, kField, text, max, placeholder);
}

// The field drawn once and then holding the capture.
void start_editing_field(UiContext& ctx, std::string& text, size_t max) {
  field_frame(ctx, text, max);
  // Set by hand after a drawn frame, so the next frame's typing lands; taking the capture by click
  // or accept would drop that frame's typing.
  ctx.editing = widget_id(ctx, kField);
}

// The caret bar: the one solid quad in focus_mark that is 2 px wide.
std::vector<UiQuad> carets(const UiContext& ctx) {
  std::vector<UiQuad> out;
  for (const UiQuad& q : solids(ctx.quads)) {
    // Other focus_mark quads are told apart only by width, so the caret is the one exactly 2 px
    // wide.
    if (testing::colour_of(q) == ctx.theme.focus_mark && q.x1 - q.x0 == 2.0f) out.push_back(q);
  }
  return out;
}

TEST(UiTextField, StoresPrintableCharactersUpToItsLength) {
  struct Case {
    const char* name;
    std::string text;
    size_t max;
    std::vector<UiInputEvent> events;
    std::string want;
    bool changed;
  };
  // Worked cases: 15 characters with a limit of 16 leave room for 'a' only, so b and c are
  // dropped. "éé" is four bytes but two characters, so a limit of 3 admits one more é. In
  // "a\xff\xfe" each invalid byte counts as a character, so one erase takes only \xfe.
  const Case cases[] = {
      {"one of three fits", std::string(15, 'x'), 16, typed(U"abc"), std::string(15, 'x') + "a", true},
      {"a full field takes none", "ab", 2, typed(U"c"), "ab", false},
      {"an accented letter is one character", "", 16, typed(U"\u00e9"), "\xc3\xa9", true},
      {"the length counts characters, not bytes", "\xc3\xa9\xc3\xa9", 3, typed(U"\u00e9\u00e9"),
       "\xc3\xa9\xc3\xa9\xc3\xa9", true},
      {"controls, C1 and non-characters are dropped", "", 16,
       typed(U"\t\n\u007f\u0085\u009f"), "", false},
      {"a surrogate or a value past U+10FFFF has no UTF-8 form", "", 16, {UiInputEvent::typed(0xD800),
       UiInputEvent::typed(0x110000)}, "", false},
      {"erase takes a whole multi-byte character", "ab\xc3\xa9", 16, erases(1), "ab", true},
      {"erase takes a three-byte character", "a\xe2\x82\xac", 16, erases(1), "a", true},
      {"a broken byte is one character", "a\xff\xfe", 16, erases(1), "a\xff", true},
      {"erase stops at empty", "ab", 16, erases(5), "", true},
      {"erase on empty changes nothing", "", 16, erases(1), "", false},
      // One frame may gather several keys; they apply in the order they were pressed.
      {"a typing mistake mended within one frame", "", 16,
       {UiInputEvent::typed('a'), UiInputEvent::typed('b'), UiInputEvent::erase(), UiInputEvent::typed('c')}, "ac",
       true},
      {"an old value erased and a new one typed in one frame", "old", 16,
       {UiInputEvent::erase(), UiInputEvent::erase(), UiInputEvent::erase(), UiInputEvent::typed('n'),
        UiInputEvent::typed('e'), UiInputEvent::typed('w')}, "new", true},
      {"an erase frees room for what follows in a full field", "ab", 2,
       {UiInputEvent::erase(), UiInputEvent::typed('c')}, "ac", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh context per case, so no capture, caret or queue carries over between cases.
    UiContext ctx = kit_context();
    std::string text = c.text;
    start_editing_field(ctx, text, c.max);
    EXPECT_EQ(field_frame(ctx, text, c.max, c.events), c.changed);
    EXPECT_EQ(text, c.want);
    // The field drains the typed queue whether or not the characters were kept.
    EXPECT_TRUE(ctx.typed.empty());
    // Typing and erasing never end the capture.
    EXPECT_EQ(ctx.editing, widget_id(ctx, kField));
  }
}

TEST(UiTextField, ClickOrAcceptTakesTheCaptureWithoutTypingThatFrame) {
  for (const bool by_click : {true, false}) {
    SCOPED_TRACE(by_click ? "click" : "accept");
    UiContext ctx = kit_context();
    std::string text = "ab";
    field_frame(ctx, text, 16);
    std::vector<UiInputEvent> events = typed(U"x");
    // The x and the erase share the frame that takes the capture, so neither may touch the text.
    events.push_back(UiInputEvent::erase());
    if (by_click) {
      // (100, 50) lies inside kRow, which spans x 24..424 and y 24..76.
      events.push_back(UiInputEvent::pointer_move(100, 50));
      events.push_back(UiInputEvent::pointer_button(true));
    } else {
      // Accept only acts on the focused widget.
      ctx.focus = widget_id(ctx, kField);
      events.push_back(UiInputEvent::nav(NavAction::Accept));
    }
    EXPECT_FALSE(field_frame(ctx, text, 16, events));
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(ctx.editing, widget_id(ctx, kField));
    // The field consumes the accept that started editing, so no other widget sees it.
    EXPECT_FALSE(ctx.accept);
    // The next frame's typing lands.
    EXPECT_TRUE(field_frame(ctx, text, 16, typed(U"y")));
    EXPECT_EQ(text, "aby");
  }
}

TEST(UiTextField, AcceptBackOrAPressOutsideEndsTheEditing) {
  struct Case {
    const char* name;
    std::vector<UiInputEvent> events;
    bool still_editing;
  };
  const Case cases[] = {
      {"accept", {UiInputEvent::nav(NavAction::Accept)}, false},
      {"back", {UiInputEvent::nav(NavAction::Back)}, false},
      {"press outside", {UiInputEvent::pointer_move(700, 500), UiInputEvent::pointer_button(true)}, false},
      {"press on the row", {UiInputEvent::pointer_move(100, 50), UiInputEvent::pointer_button(true)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ctx = kit_context();
    std::string text = "ab";
    start_editing_field(ctx, text, 16);
    std::vector<UiInputEvent> events = typed(U"c");
    // The 'c' comes before the ending event, so it is applied before editing stops.
    events.insert(events.end(), c.events.begin(), c.events.end());
    EXPECT_TRUE(field_frame(ctx, text, 16, events));
    EXPECT_EQ(text, "abc");  // typed before the end is kept
    EXPECT_EQ(ctx.editing.has_value(), c.still_editing);
    // Accept and Back are the field's; a press stays for what lies under the pointer.
    EXPECT_FALSE(ctx.accept);
    EXPECT_FALSE(ctx.back);
    // Only the two-event cases press the pointer. That press is left set for other widgets, while
    // Accept and Back are always consumed.
    EXPECT_EQ(ctx.pointer_pressed, c.events.size() == 2);
  }
}

TEST(UiTextField, ALongTextShowsItsBeginningWithTheCaretAfterTheCut) {
  UiContext ctx = kit_context();
  std::string text = "Meridian Station relay, outer ring, dock seven";
  start_editing_field(ctx, text, 64);
  field_frame(ctx, text, 64);
  // The expected cut string uses 201 - 0.4 * 28 = 189.8 px, the value width less a margin.
  const std::string shown = fit_text_with_ellipsis(ctx, text, kText, kValue.w - 0.4f * kText);
  ASSERT_TRUE(shown.ends_with("..") && shown.size() < text.size()) << shown;
  EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, shown, kValue, kText, ctx.theme.text, -1)));

  const auto caret = carets(ctx);
  ASSERT_EQ(caret.size(), 1u);
  // The caret sits 2 px after the end of the shown, cut text, not after the full text.
  EXPECT_FLOAT_EQ(caret[0].x0, kValue.x + measure_text_width(ctx.font, shown, kText) + 2);
  EXPECT_FLOAT_EQ(caret[0].y1 - caret[0].y0, kLine);
  // The caret is centred in the row: 24 + (52 - 36.3125) / 2 = 31.84375.
  EXPECT_FLOAT_EQ(caret[0].y0, kRow.y + (kRow.h - kLine) / 2);

  // Half a second on, half a second off.
  for (const float t : {0.25f, 0.75f, 1.2f, 1.6f}) {
    ctx.time = t;
    field_frame(ctx, text, 64);
    // On when floor(2t) is even: t 0.25 gives 0, on; 0.75 gives 1, off; 1.2 gives 2, on; 1.6 gives
    // 3, off.
    EXPECT_EQ(carets(ctx).size(), std::floor(t * 2) == 0 || std::floor(t * 2) == 2 ? 1u : 0u) << t;
  }
}

TEST(UiTextField, PlaceholderShowsOnlyWhenEmptyAndIdleAndTheUnderlineDoublesWhileEditing) {
  UiContext ctx = kit_context();
  std::string text;
  field_frame(ctx, text, 16, {}, "Callsign");
  const auto placeholder = text_quads(ctx, "Callsign", kValue, kText, ctx.theme.text_dim, -1);
  EXPECT_TRUE(has_run(ctx.quads, placeholder));
  const auto underline = [&] {
    for (const UiQuad& q : solids(ctx.quads)) {
      // The underline is found by its top edge, 24 + 0.82 * 52 = 66.64; -1 means no quad starts
      // there.
      if (q.y0 == kRow.y + 0.82f * kRow.h) return q.y1 - q.y0;
    }
    return -1.0f;
  };
  EXPECT_FLOAT_EQ(underline(), 2);

  ctx.editing = widget_id(ctx, kField);
  field_frame(ctx, text, 16, {}, "Callsign");
  EXPECT_FALSE(has_run(ctx.quads, placeholder));
  // The same empty text while editing: the placeholder goes and the underline grows from 2 to 4
  // px.
  EXPECT_FLOAT_EQ(underline(), 4);
}

TEST(UiTextField, AFieldNoLongerDrawnGivesTheCaptureBack) {
  UiContext ctx = kit_context();
  std::string text;
  start_editing_field(ctx, text, 16);
  frame(ctx, 1920, 1080);  // its screen closes: another one draws a button
  // A frame that skips the field does not release the capture yet; it is released on the following
  // frame.
  EXPECT_TRUE(ctx.editing.has_value());
  ui_button(ctx, "menu.quick");
  frame(ctx, 1920, 1080, {UiInputEvent::nav(NavAction::Down)});
  EXPECT_FALSE(ctx.editing.has_value());
  // Once the capture is gone, Down is not queued as an edit move but moves focus to the button.
  EXPECT_TRUE(ctx.edit_moves.empty());
  EXPECT_EQ(ctx.focus, widget_id(ctx, "menu.quick"));
}

// ---- the text area ----

TEST(UiTextArea, WrapsAtSpacesAndBreaksWordsTooWide) {
  struct Case {
    const char* name;
    std::u32string text;
    // One advance per code point, indexed like text.
    std::vector<float> widths;  // empty: every character 10 px
    float wrap;
    std::vector<TextAreaLine> want;
  };
  // Worked cases at 10 px a character: "hello " is 60 px and fits 80 while "hello w" would not, so
  // the break comes after the space. At wrap 45, four characters (40 px) fit and a fifth (50) does
  // not. At wrap 50, "abcde" is exactly 50 and stays on one line, so a line may fill the width
  // exactly. A line feed at index 2 belongs to neither line, [0,2) or [3,3). Against a NaN wrap
  // every width comparison is false, so nothing breaks.
  const Case cases[] = {
      {"the last word moves down, the space stays up", U"hello world", {}, 80, {{0, 6, false}, {6, 11, false}}},
      {"a word wider than the box breaks where it overflows", U"abcdefghij", {}, 45,
       {{0, 4, false}, {4, 8, false}, {8, 10, false}}},
      {"a text that just fits stays on one line", U"abcde", {}, 50, {{0, 5, false}}},
      {"a line feed ends a hard line and a final empty one", U"ab\n", {}, 100, {{0, 2, true}, {3, 3, false}}},
      {"empty lines between line feeds", U"a\n\nb", {}, 100, {{0, 1, true}, {2, 2, true}, {3, 4, false}}},
      {"an empty text is one empty line", U"", {}, 100, {{0, 0, false}}},
      {"a character wider than the box stands alone", U"W", {100}, 50, {{0, 1, false}}},
      {"a wide character after a short word breaks again", U"a bW", {10, 10, 10, 100}, 50,
       {{0, 2, false}, {2, 3, false}, {3, 4, false}}},
      {"the space is the last of its line", U"ab cd ef", {}, 45, {{0, 3, false}, {3, 6, false}, {6, 8, false}}},
      {"no wrap width breaks nothing", U"abc def", {}, std::numeric_limits<float>::quiet_NaN(), {{0, 7, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> widths = c.widths;
    // An empty widths list means 10 px per code point.
    if (widths.empty()) widths.assign(c.text.size(), 10.0f);
    EXPECT_EQ(wrap_text_area_lines(c.text, widths, c.wrap), c.want);
  }
}

// An area whose wrap width (box width - 2.5 padding - scroll bar) is `wrap`.
void area_column(UiContext& ctx, float wrap) { ctx.layout = LayoutColumn{24, 24, wrap + 2.5f * kPad + 4}; }

// max defaults to 500 so that only the length test runs into the limit.
bool area_frame(UiContext& ctx, std::string& text, float wrap, size_t lines, std::vector<UiInputEvent> events = {},
                size_t max = 500) {
  frame(ctx, 1920, 1080, std::move(events));
  // The column is laid out inside each frame, just before the area draws.
  area_column(ctx, wrap);
  return ui_text_area(ctx, kArea, text, max, lines);
}

void start_editing_area(UiContext& ctx, std::string& text, float wrap, size_t lines, size_t caret) {
  area_frame(ctx, text, wrap, lines);
  ctx.editing = widget_id(ctx, kArea);
  // The caret is a character index into text, set directly to pick the starting position.
  ctx.text_caret = caret;
}

// The box's top: the label line (1.2 text lines) and a row gap below the cursor.
constexpr float kBoxY = 24 + 1.2f * kLine + 6;

size_t glyphs_on_line(const UiContext& ctx, size_t line) {
  // The band for a row on screen, starting at the box top plus half the padding; with scrolling,
  // row 0 is the first line shown.
  const float top = kBoxY + kPad / 2 + static_cast<float>(line) * kLine;
  size_t n = 0;
  // The comparison adds 1 for each glyph whose top falls inside the band.
  for (const UiQuad& q : ctx.quads) n += q.kind == kQuadGlyph && q.y0 >= top && q.y0 < top + kLine;
  return n;
}

TEST(UiTextArea, TypingPastTheWrapWidthMovesTheWordDown) {
  UiContext ctx = kit_context();
  // The half pixel keeps "hello wor" within the wrap, so "world" only overflows once its last
  // letters are typed.
  const float wrap = measure_text_width(ctx.font, "hello wor", kText) + 0.5f;
  std::string text;
  start_editing_area(ctx, text, wrap, 3, 0);
  for (const char32_t c : std::u32string_view(U"hello world")) {
    EXPECT_TRUE(area_frame(ctx, text, wrap, 3, typed(std::u32string(1, c))));
  }
  EXPECT_EQ(text, "hello world");
  EXPECT_EQ(glyphs_on_line(ctx, 0), 5u);  // "hello" and its space
  EXPECT_EQ(glyphs_on_line(ctx, 1), 5u);  // "world"
  // Eleven single inserts move the caret to 11, the end.
  EXPECT_EQ(ctx.text_caret, 11u);
}

TEST(UiTextArea, UpAndDownKeepTheColumnAndNeverStopAtASoftLinesEnd) {
  UiContext ctx = kit_context();
  // Lines of the two texts at this width: "abcdefgh |abcdefgh" and "abcdefgh |ab |abcdefgh".
  const std::string two = "abcdefgh abcdefgh";
  const std::string three = "abcdefgh ab abcdefgh";
  const float wrap = measure_text_width(ctx.font, "abcdefgh ", kText) + 0.5f;
  std::vector<float> widths;
  // The same advances the font gives, so the wrap asserted next is the one the area itself will
  // use.
  for (const char c : three) widths.push_back(font_glyph(ctx.font, static_cast<uint8_t>(c)).advance * kText);
  ASSERT_EQ(wrap_text_area_lines(std::u32string(three.begin(), three.end()), widths, wrap),
            (std::vector<TextAreaLine>{{0, 9, false}, {9, 12, false}, {12, 20, false}}));

  struct Case {
    const char* name;
    const std::string& text;
    size_t caret;
    NavAction move;
    size_t want;
  };
  const Case cases[] = {
      {"up from column 3 of the second line", two, 12, NavAction::Up, 3},
      {"down onto the last line keeps the column", two, 3, NavAction::Down, 12},
      {"down onto a shorter last line stops at its end", two, 8, NavAction::Down, 17},
      {"down onto a shorter soft line stops before its end", three, 5, NavAction::Down, 11},
      {"up onto a shorter soft line stops before its end", three, 17, NavAction::Up, 11},
      {"up from the first line goes to the start", three, 4, NavAction::Up, 0},
      {"down from the last line goes to the end", three, 14, NavAction::Down, 20},
      {"left stops at the start", three, 0, NavAction::Left, 0},
      {"right stops at the end", three, 20, NavAction::Right, 20},
      {"a caret at a soft break is on the next line", three, 9, NavAction::Up, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    start_editing_area(ctx, text, wrap, 3, c.caret);
    // A move changes no text, so the area reports no change.
    EXPECT_FALSE(area_frame(ctx, text, wrap, 3, {UiInputEvent::nav(c.move)}));
    EXPECT_EQ(ctx.text_caret, c.want);
    // Caret moves are taken from edit_moves by the area while it holds the capture.
    EXPECT_TRUE(ctx.edit_moves.empty());
  }
}

TEST(UiTextArea, AcceptBreaksTheLineAtTheCaretAndBackEndsWithTheTextKept) {
  UiContext ctx = kit_context();
  std::string text = "abcd";
  start_editing_area(ctx, text, 400, 3, 2);
  // Accept inserts a line feed at caret 2 and moves the caret past it, to 3.
  EXPECT_TRUE(area_frame(ctx, text, 400, 3, {UiInputEvent::nav(NavAction::Accept)}));
  EXPECT_EQ(text, "ab\ncd");
  EXPECT_EQ(ctx.text_caret, 3u);
  EXPECT_EQ(ctx.editing, widget_id(ctx, kArea));
  EXPECT_FALSE(ctx.accept);

  // Back ends editing, so the 'x' that follows in the same frame is not typed.
  EXPECT_FALSE(area_frame(ctx, text, 400, 3, {UiInputEvent::nav(NavAction::Back), UiInputEvent::typed('x')}));
  EXPECT_EQ(text, "ab\ncd");
  EXPECT_FALSE(ctx.editing.has_value());
  EXPECT_FALSE(ctx.back);

  // Taking the capture again puts the caret at the end; a press outside ends it.
  ctx.focus = widget_id(ctx, kArea);
  // The area is focused, so Accept takes the capture again and puts the caret at the end of the
  // text.
  area_frame(ctx, text, 400, 3, {UiInputEvent::nav(NavAction::Accept)});
  EXPECT_EQ(ctx.editing, widget_id(ctx, kArea));
  EXPECT_TRUE(area_frame(ctx, text, 400, 3, typed(U"!")));
  EXPECT_EQ(text, "ab\ncd!");
  area_frame(ctx, text, 400, 3, {UiInputEvent::pointer_move(1500, 900), UiInputEvent::pointer_button(true)});
  EXPECT_FALSE(ctx.editing.has_value());
  // The outside press ends editing but stays set for other widgets.
  EXPECT_TRUE(ctx.pointer_pressed);
}

TEST(UiTextArea, InsertsAndErasesAtTheCaretWithinItsLength) {
  UiContext ctx = kit_context();
  // "aéz" is three characters; caret 2 sits between é and z.
  std::string text = "a\xc3\xa9z";
  start_editing_area(ctx, text, 400, 2, 2);
  EXPECT_TRUE(area_frame(ctx, text, 400, 2, typed(U"xyz"), 5));
  // Three characters plus x and y reach the limit of 5, so z is dropped; the caret moves from 2 to
  // 4.
  EXPECT_EQ(text, "a\xc3\xa9xyz");  // two fit; the rest of the frame's typing is dropped
  EXPECT_EQ(ctx.text_caret, 4u);
  EXPECT_TRUE(area_frame(ctx, text, 400, 2, erases(5), 5));
  // Erasing from 4 removes y, x, é and a; the fifth erase at caret 0 does nothing, and z after the
  // caret stays.
  EXPECT_EQ(text, "z");  // y, x, é and a go; the caret stops at 0
  EXPECT_EQ(ctx.text_caret, 0u);
  EXPECT_FALSE(area_frame(ctx, text, 400, 2, erases(1), 5));
  EXPECT_FALSE(area_frame(ctx, text, 400, 2, typed(U"\t\u0085"), 5));
  EXPECT_EQ(text, "z");
  // Keys gathered in one frame apply in order, at the moving caret.
  EXPECT_TRUE(area_frame(ctx, text, 400, 2,
                         {UiInputEvent::typed('p'), UiInputEvent::typed('q'), UiInputEvent::erase(),
                          UiInputEvent::typed('r')},
                         5));
  // From caret 0: "p", then "pq", the erase gives "p", then "pr", all before "z".
  EXPECT_EQ(text, "prz");
  EXPECT_EQ(ctx.text_caret, 2u);
}

TEST(UiTextArea, ScrollsToTheCaretAndTheThumbReachesTheBottom) {
  UiContext ctx = kit_context();
  std::string text = "a\nb\nc\nd";
  const float top = kBoxY + kPad / 2;
  // Two lines of 36.3125 px are visible.
  const float window = 2 * kLine;
  auto thumb = [&] {
    // The thumb is the last solid quad in text_dim before the underline.
    const auto q = solids(ctx.quads);
    // Relies on the draw order, in which only the underline comes after the thumb.
    return q[q.size() - 2];
  };
  // Taking the capture puts the caret at the end: its line becomes the last one shown.
  area_frame(ctx, text, 400, 2);
  ctx.focus = widget_id(ctx, kArea);
  area_frame(ctx, text, 400, 2, {UiInputEvent::nav(NavAction::Accept)});
  EXPECT_EQ(ctx.text_scroll, 2u);
  EXPECT_EQ(glyphs_on_line(ctx, 0), 1u);
  // Two of four lines are shown, so the thumb is half the window.
  EXPECT_FLOAT_EQ(thumb().y1 - thumb().y0, window / 2);
  EXPECT_FLOAT_EQ(thumb().y1, top + window);

  const auto up = UiInputEvent::nav(NavAction::Up);
  area_frame(ctx, text, 400, 2, {up, up, up});
  EXPECT_EQ(ctx.text_caret, 1u);  // column 1 all the way up
  EXPECT_EQ(ctx.text_scroll, 0u);
  EXPECT_FLOAT_EQ(thumb().y0, top);

  // Not editing, the first line shown is only kept inside the text.
  ctx.editing.reset();
  ctx.text_scroll = 99;
  area_frame(ctx, text, 400, 2);
  // 99 is clamped to the last start that still fills the window: 4 lines - 2 shown = 2.
  EXPECT_EQ(ctx.text_scroll, 2u);
  const size_t with_bar = solids(ctx.quads).size();
  // All lines shown: no track and no thumb.
  area_frame(ctx, text, 400, 4);
  EXPECT_EQ(ctx.text_scroll, 0u);
  // With four lines shown, the track and thumb quads go and the scroll resets to 0.
  EXPECT_EQ(solids(ctx.quads).size(), with_bar - 2);
}

}  // namespace
}  // namespace ui_text_entry_test
}  // namespace hv::ui
