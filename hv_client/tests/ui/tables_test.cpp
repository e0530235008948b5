/*
 * Checks where and in what colour the table controls draw their text, chips and bars by rebuilding
 * each expected glyph run with text_quads and finding it among the frame's quads with has_run.
 * Each case makes a fresh kit context, starts a frame and only then sets the column, so the
 * control lays out from the column's top. Tests of input draw the row once first, then set the
 * focus to its widget id and send Accept or a click in a later frame. Sizes follow from a 52 px
 * row and 28 px text at scale 1.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "hv_client/tests/ui/drawn_text.hpp"
#include "hv_client/tests/ui_kit_fixture.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/tables.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::ui {
namespace ui_tables_test {
namespace {

using testing::colour_of;
using testing::frame;
using testing::glyph_count;
using testing::has_run;
using testing::kit_context;
using testing::solids;
using testing::text_quads;

// Rows at (100, 100, 800) at scale 1: the first row spans y 100..152, text 28 px.
constexpr float kText = 28.0f;
// Puts the layout cursor at x 100, y 100 with width 800, which every expected rect below is
// measured from.
void column(UiContext& ctx) { ctx.layout = LayoutColumn{100, 100, 800}; }

// A slice of the first row between two x positions; for example, span(116, 488) is {116, 100, 372,
// 52}.
UiRect span(float left, float right) { return {left, 100, right - left, 52}; }

TEST(UiTableRow, ColumnsStandAtTheirFractionsAndTheLastIsRightAligned) {
  struct Case {
    const char* name;
    std::vector<float> fractions;
    std::vector<std::string_view> cells;
    std::vector<UiRect> rects;  // one per drawn column
  };
  // With width 800, fractions 0 and 0.5 start columns at 100 and 500. Text sits 16 px in, so it
  // starts at 116 and 516 is not used for the last column. A middle column ends 12 px before the
  // next column (488), and the last column ends at 884, which is 900 less 16. Fractions beyond the
  // cells, and cells beyond the fractions, add no columns.
  const Case cases[] = {
      {"three fractions, two cells", {0, 0.5f, 0.8f}, {"Alpha", "42"}, {span(116, 488), span(500, 884)}},
      {"two fractions, three cells", {0, 0.5f}, {"Alpha", "42", "x"}, {span(116, 488), span(500, 884)}},
      {"one column is first and last", {0.25f}, {"Alpha"}, {span(316, 884)}},
      {"middle columns end 12 before the next", {0, 0.25f, 0.5f}, {"A", "B", "C"},
       {span(116, 288), span(300, 488), span(500, 884)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ctx = kit_context();
    frame(ctx, 1920, 1080);
    column(ctx);
    // With no accept input, the row reports nothing.
    EXPECT_FALSE(ui_table_row(ctx, "row", c.fractions, c.cells, true));
    size_t glyphs = 0;
    for (size_t k = 0; k < c.rects.size(); ++k) {
      const bool last = k + 1 == c.rects.size();
      const Colour& colour = last ? ctx.theme.focus_mark : ctx.theme.text;
      // The last column is expected right-aligned (1) in the focus colour, and the others
      // left-aligned (-1) in the text colour.
      EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, c.cells[k], c.rects[k], kText, colour, last ? 1 : -1))) << k;
      // Only the size of each run is added up, so that the total can be compared with every glyph
      // drawn.
      glyphs += text_quads(ctx, c.cells[k], c.rects[k], kText, colour, 1).size();
    }
    EXPECT_EQ(glyph_count(ctx.quads), glyphs);  // extra cells draw nothing
  }
}

// Each column a pixel narrower than its text: 16 in from the row's edge, 12 short of the next.
TEST(UiTableRow, ColumnsCutTheirTextAtTheirRightEdge) {
  UiContext ctx = kit_context();
  const float a = measure_text_width(ctx.font, "Alpha", kText);
  const float b = measure_text_width(ctx.font, "Bravo", kText);
  // The first column's text room is one pixel less than "Alpha" is wide, and the second column
  // starts 12 px after that room.
  const float left_b = 100 + 16 + a - 1 + 12;
  // The fractions are this room expressed as shares of the 800 px width. The third fraction leaves
  // "Bravo" one pixel short as well.
  const std::array<float, 3> fractions{0, (left_b - 100) / 800, (left_b + b - 1 + 12 - 100) / 800};
  const std::array<std::string_view, 3> cells{"Alpha", "Bravo", "42"};
  frame(ctx, 1920, 1080);
  column(ctx);
  ui_table_row(ctx, "row", fractions, cells, true);
  const float bx = 100 + 800 * fractions[1];
  for (const auto& [text, rect] : {std::pair{"Alpha", span(116, 116 + a - 1)}, std::pair{"Bravo", span(bx, bx + b - 1)}}) {
    const auto cut = text_quads(ctx, text, rect, kText, ctx.theme.text, -1);
    EXPECT_TRUE(has_run(ctx.quads, cut)) << text;
    const auto whole = text_quads(ctx, text, UiRect{rect.x, rect.y, 400, rect.h}, kText, ctx.theme.text, -1);
    // A cut run has to differ from the same text laid out in a wide rect. Otherwise the cut did
    // nothing.
    EXPECT_NE(cut, whole) << text;
  }
}

// Shared by the tests that compare enabled and disabled rows.
constexpr std::array<float, 2> kFractions{0, 0.5f};
constexpr std::array<std::string_view, 2> kCells{"Alpha", "42"};
constexpr std::array<std::string_view, 3> kColumns{"one", "two", "three"};

TEST(UiTableRow, DisabledRowsTakeTheAcceptButReportNothing) {
  struct Case {
    const char* name;
    bool (*row)(UiContext&, bool enabled);
  };
  const Case cases[] = {
      {"table row", [](UiContext& ctx, bool on) { return ui_table_row(ctx, "row", kFractions, kCells, on); }},
      {"chip row",
       [](UiContext& ctx, bool on) {
         return ui_chip_table_row(ctx, "row", Chip{"A1", {1, 0, 0, 1}}, kColumns, "Open", on);
       }},
  };
  for (const Case& c : cases) {
    for (const bool enabled : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.name << (enabled ? " enabled" : " disabled"));
      UiContext ctx = kit_context();
      frame(ctx, 1920, 1080);
      column(ctx);
      c.row(ctx, enabled);
      // The focus goes on the id after the first frame has drawn the row. Accept then arrives
      // while the row is focused.
      ctx.focus = widget_id(ctx, "row");
      frame(ctx, 1920, 1080, {UiInputEvent::nav(NavAction::Accept)});
      column(ctx);
      // A disabled row reports false. The enabled row reports true.
      EXPECT_EQ(c.row(ctx, enabled), enabled);
      // Either way, the accept is used up by the row.
      EXPECT_FALSE(ctx.accept);
      // A button drawn after the row no longer sees the press.
      EXPECT_FALSE(ui_button(ctx, "menu.back"));  // the press does not fall through
      // A click reports the same way.
      frame(ctx, 1920, 1080, {UiInputEvent::pointer_move(300, 120), UiInputEvent::pointer_button(true)});
      column(ctx);
      // (300, 120) lies inside the row, which spans y 100 to 152.
      EXPECT_EQ(c.row(ctx, enabled), enabled);
    }
  }
}

// With enabled set to false, every glyph, the last column included, uses the dim colour.
TEST(UiTableRow, DisabledRowsDrawEveryColumnDim) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  column(ctx);
  ui_table_row(ctx, "row", kFractions, kCells, false);
  for (const UiQuad& q : ctx.quads) {
    if (q.kind == kQuadGlyph) {
      EXPECT_EQ(colour_of(q), ctx.theme.text_dim);
    }
  }
}

TEST(UiTableHeaderRow, CellsInTheirColoursWithTheLastRightAlignedAndTheMarkerFirst) {
  const Colour gold{0.9f, 0.7f, 0.1f, 1};
  const Colour blue{0.2f, 0.4f, 1, 1};
  struct Case {
    const char* name;
    std::vector<float> fractions;
    std::vector<HeaderCell> cells;
    std::optional<Colour> marker;
    std::vector<UiRect> rects;
  };
  // The marker is the square at x 116..130. It pushes the first text to 142, which is 12 px past
  // the square, while the other columns keep their places.
  const Case cases[] = {
      {"one column is right-aligned", {0.3f}, {{"Score", gold}}, std::nullopt, {span(356, 884)}},
      {"columns end at the next fraction", {0, 0.6f}, {{"Name", gold}, {"Ping", blue}}, std::nullopt,
       {span(116, 580), span(596, 884)}},
      {"the marker moves the first text", {0, 0.6f}, {{"Name", gold}, {"Ping", blue}}, blue,
       {span(142, 580), span(596, 884)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ctx = kit_context();
    frame(ctx, 1920, 1080);
    column(ctx);
    ui_table_header_row(ctx, c.fractions, c.cells, c.marker);
    // A header row registers no widget and so cannot take focus.
    EXPECT_TRUE(ctx.widgets.empty());
    // The cursor ends at 158: the 52 px row ends at 152, and a 6 px gap follows.
    EXPECT_FLOAT_EQ(ctx.layout->y, 158);
    for (size_t k = 0; k < c.rects.size(); ++k) {
      const bool last = k + 1 == c.rects.size();
      const auto run = text_quads(ctx, c.cells[k].text, c.rects[k], kText, c.cells[k].colour, last ? 1 : -1);
      EXPECT_TRUE(has_run(ctx.quads, run)) << k;
    }
    const auto q = solids(ctx.quads);
    // The solid quads are, in order, the background, the divider and, when a marker is given, the
    // marker.
    ASSERT_EQ(q.size(), c.marker ? 3u : 2u);
    EXPECT_EQ(colour_of(q[0]), ctx.theme.control_bg);
    // The divider's top is 1.5 px above the row's bottom.
    EXPECT_EQ(q[1].y0, 152 - 1.5f);
    EXPECT_EQ(colour_of(q[1]), ctx.theme.divider);
    if (c.marker) {
      // The marker is 14 px square, with its top 19 px down the row.
      EXPECT_EQ(q[2], (UiQuad{116, 119, 130, 133, 0, 0, 0, 0, blue[0], blue[1], blue[2], blue[3]}));
    }
  }
}

TEST(UiColumnHeadings, AStripWithUpperCaseHeadingsAndTheLastRightAligned) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  column(ctx);
  // With no headings, only the strip is drawn.
  ui_column_headings(ctx, {});
  // The strip is 2.4 heading sizes (18 px) tall and the cursor moves past it and a row gap.
  ASSERT_EQ(ctx.quads.size(), 1u);
  // The strip is 2.4 × 18 = 43.2 px tall, so it spans y 100 to 143.2.
  EXPECT_EQ(ctx.quads[0], (UiQuad{100, 100, 900, 143.2f, 0, 0, 0, 0, ctx.theme.well[0], ctx.theme.well[1],
                                  ctx.theme.well[2], ctx.theme.well[3]}));
  // This is the strip's bottom plus the 6 px gap.
  EXPECT_FLOAT_EQ(ctx.layout->y, 149.2f);

  column(ctx);
  // The heading at 0.7 starts at 100 + 560 = 660. Both headings' rects end at 884, so their widths
  // are 784 and 224.
  const HeadingEntry headings[] = {{"menu.back", 0}, {"menu.quick", 0.7f}};
  ui_column_headings(ctx, headings);
  const Colour& dim = ctx.theme.text_dim;
  EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, ui_upper(key_text(ctx, "menu.back").view()),
                                            UiRect{100, 100, 784, 43.2f}, 18, dim, -1)));
  EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, ui_upper(key_text(ctx, "menu.quick").view()),
                                            UiRect{660, 100, 224, 43.2f}, 18, dim, 1)));
}

TEST(UiChipTableRow, ChipColumnsAndStatusInTheirPlaces) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    UiContext ctx = kit_context();
    const Colour chip_colour{0.3f, 0.8f, 0.5f, 1};
    const std::array<std::string_view, 3> columns{"Dogfight", "Corvette", "12 min"};
    // The focus id is set before each draw, so the second draw sees the row focused.
    for (int k = 0; k < 2; ++k) {  // the second frame draws it focused
      frame(ctx, 1920, 1080);
      column(ctx);
      ctx.focus = widget_id(ctx, "lesson");
      ui_chip_table_row(ctx, "lesson", Chip{"B2", chip_colour}, columns, "Open", enabled);
    }
    const Theme& th = ctx.theme;
    // The chip is the width of its label at 18 px plus 20 px.
    const float cw = 20 + measure_text_width(ctx.font, "B2", 18);
    // The chip is 28.8 px tall and centred in the 52 px row, so its top is at 111.6.
    const UiRect chip{116, 100 + (52 - 28.8f) / 2, cw, 28.8f};
    bool chip_drawn = false;
    for (const UiQuad& q : solids(ctx.quads)) {
      chip_drawn = chip_drawn || (q.x0 == chip.x && q.x1 == chip.x + chip.w && colour_of(q) == chip_colour &&
                                  q.y0 == chip.y && q.y1 == chip.y + chip.h);
    }
    EXPECT_TRUE(chip_drawn);
    EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, "B2", chip, 18, kChipInk, 0)));
    const Colour& lead = enabled ? th.title : th.text_dim;
    // The columns after the chip are expected at 236, 436 and 596.
    EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, "Dogfight", span(236, 428), kText, lead, -1)));
    EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, "Corvette", span(436, 588), kText, lead, -1)));
    // The third column is always dim, focused or not.
    EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, "12 min", span(596, 772), kText, th.text_dim, -1)));
    // The status text is right-aligned across the whole row, from 100 to 884.
    EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, "Open", span(100, 884), kText,
                                              enabled ? th.focus_mark : th.text_dim, 1)));
  }
}

TEST(UiTaggedRow, NoteAfterTheTitleAndTheChipByState) {
  // A state of 7 is neither plain nor attention. It gets the focus-colour ink below.
  for (const uint8_t state : {kTagPlain, kTagAttention, uint8_t{7}}) {
    SCOPED_TRACE(int(state));
    UiContext ctx = kit_context();
    frame(ctx, 1920, 1080);
    column(ctx);
    EXPECT_FALSE(ui_tagged_row(ctx, "menu.back", "Patch notes", state, "NEW"));
    const Theme& th = ctx.theme;
    const float t = kText;
    // The note and the chip use 0.82 of the text size, about 22.96 px.
    const float z = 0.82f * t;
    const std::string title(key_text(ctx, "menu.back").view());
    // The title has 24 px of room on each side, so its rect runs from 124 to 876.
    EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, title, UiRect{124, 100, 752, 52}, t, th.text, -1)));
    // The note starts 12 px after the title's measured width.
    const float note_x = 124 + measure_text_width(ctx.font, title, t) + 12;
    EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, "Patch notes", span(note_x, 876), z, th.text_dim, -1)));

    const float cw = measure_text_width(ctx.font, "NEW", z) + 20;
    // The chip's right edge sits at 876, where the title's room ends. It is 1.9 note sizes tall
    // and centred in the row.
    const UiRect chip{876 - cw, 100 + (52 - 1.9f * z) / 2, cw, 1.9f * z};
    const Colour& ink = state == kTagAttention ? kHeroInk : state == kTagPlain ? th.ok : th.focus_mark;
    EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, "NEW", chip, z, ink, 0)));
    const auto q = solids(ctx.quads);
    // An attention chip is a filled block in the warn colour. Other states draw an outline
    // instead.
    if (state == kTagAttention) {
      EXPECT_EQ(q.back(), (UiQuad{chip.x, chip.y, chip.x + chip.w, chip.y + chip.h, 0, 0, 0, 0, th.warn[0],
                                  th.warn[1], th.warn[2], th.warn[3]}));
    } else {
      // The outline's four sides, 1.5 px wide, in the ink's colour.
      ASSERT_GE(q.size(), 4u);
      for (size_t k = q.size() - 4; k < q.size(); ++k) EXPECT_EQ(colour_of(q[k]), ink) << k;
      EXPECT_EQ(q[q.size() - 4].y1 - q[q.size() - 4].y0, 1.5f);
    }
  }
}

TEST(UiTaggedRow, AnEmptyNoteOrOneWithoutRoomDrawsNothing) {
  UiContext ctx = kit_context();
  // Narrow letters: the cut title ends within a letter of its room, past where a note could start.
  ctx.strings["test.long"] = std::string(200, 'i');
  // The cut title leaves less than 12 px of room, so the note has nowhere to start.
  ASSERT_GT(measure_text_width(ctx.font, fit_text_with_ellipsis(ctx, std::string(200, 'i'), kText, 752), kText), 740);
  for (const std::string_view title_key : {"menu.back", "test.long"}) {
    for (const std::string_view note : {"", "Patch notes"}) {
      SCOPED_TRACE(::testing::Message() << title_key << " / " << note);
      frame(ctx, 1920, 1080);
      column(ctx);
      ui_tagged_row(ctx, title_key, note, kTagPlain, "NEW");
      const float t = kText;
      const std::string title = fit_text_with_ellipsis(ctx, key_text(ctx, title_key).view(), t, 752);
      const bool room = title_key == "menu.back";
      // Only "menu.back" leaves room for the note.
      const size_t note_glyphs = !note.empty() && room ? 10 : 0;  // "Patch notes" less its space
      // The 3 added glyphs are the chip's "NEW", which is drawn in every case.
      EXPECT_EQ(glyph_count(ctx.quads), text_quads(ctx, title, UiRect{124, 100, 752, 52}, t, ctx.theme.text, -1).size() +
                                            3 + note_glyphs);
    }
  }
}

}  // namespace
}  // namespace ui_tables_test
}  // namespace hv::ui
