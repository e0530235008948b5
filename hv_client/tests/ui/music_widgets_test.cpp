#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hv_client/tests/ui/drawn_text.hpp"
#include "hv_client/tests/ui_kit_fixture.hpp"
#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/music_widgets.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::ui {
namespace ui_music_widgets_test {
namespace {

using testing::colour_of;
using testing::frame;
using testing::kit_context;
using testing::solids;

// Rows at (100, 100, 1700) at scale 1: a standard row spans y 100..152, so the title column is
// 1700 - 618 = 1082 wide, the meter starts at 100 + 384 + 1082 = 1566 and the play button is a
// 36.4 px square centred in the slot 1728..1788.
constexpr float kRowY = 126.0f;
constexpr float kMeterX = 1566.0f;
constexpr float kPlayX = 1739.8f + 18.2f;
void music_column(UiContext& ctx) { ctx.layout = LayoutColumn{100, 100, 1700}; }

TrackRowData sample_row() {
  TrackRowData row;
  row.title = "Nightfall Run";
  row.suffix = " (Instrumental)";
  row.type_text = "INSTR";
  row.time_text = "2:52";
  row.level_text = "-3 dB";
  row.number = 1;
  row.level = 9.0f / 16.0f;
  row.enabled = true;
  return row;
}

// The quads in a rectangle, glyphs left out.
std::vector<UiQuad> solids_in(const std::vector<UiQuad>& quads, const UiRect& r) {
  std::vector<UiQuad> out;
  for (const UiQuad& q : solids(quads)) {
    if (q.x0 >= r.x - 0.01f && q.x1 <= r.x + r.w + 0.01f && q.y0 >= r.y - 0.01f && q.y1 <= r.y + r.h + 0.6f) {
      out.push_back(q);
    }
  }
  return out;
}

TEST(StripTriangle, TwelveStripsWidestInTheMiddle) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  strip_triangle(ctx, 10, 20, 24, 36, Colour{1, 1, 1, 1});
  ASSERT_EQ(ctx.quads.size(), 12u);
  for (size_t j = 0; j < 12; ++j) {
    const UiQuad& q = ctx.quads[j];
    EXPECT_FLOAT_EQ(q.x0, 10);
    EXPECT_NEAR(q.y0, 20 + 3.0f * static_cast<float>(j), 1e-4f);
    EXPECT_NEAR(q.y1 - q.y0, 3.5f, 1e-4f);
    const float w = 24 * (1 - 2 * std::fabs((static_cast<float>(j) + 0.5f) / 12 - 0.5f));
    EXPECT_NEAR(q.x1 - q.x0, w, 1e-4f) << j;
  }
}

// The panel at (100, 100, 1700): P = 74, buttons of 44 at y 115, skip at x 1736, pause at 1680;
// the time text ends 20 before the pause button, the title and bar start at 310.
struct PanelDrawn {
  std::vector<UiQuad> quads;
  NowPlayingButtons pressed;
  float bar_width = 0;
};

PanelDrawn draw_panel(float progress, bool paused, float width = 1700, std::vector<UiInputEvent> events = {},
                      bool focus_skip = false) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  ctx.layout = LayoutColumn{100, 100, width};
  ui_now_playing_panel(ctx, "Left Turn (Vocal)", "0:42 / 2:49", progress, paused);
  if (focus_skip) ctx.focus = widget_id(ctx, "music.skip");
  frame(ctx, 1920, 1080, std::move(events));
  ctx.layout = LayoutColumn{100, 100, width};
  PanelDrawn out;
  out.pressed = ui_now_playing_panel(ctx, "Left Turn (Vocal)", "0:42 / 2:49", progress, paused);
  EXPECT_FLOAT_EQ(ctx.layout->y, 100 + 74 + ctx.theme.row_gap);
  out.quads = ctx.quads;
  // The bar's track: the `well` quad 3 px high at y 100 + 0.68 * 74.
  for (const UiQuad& q : solids(ctx.quads)) {
    if (colour_of(q) == ctx.theme.well && std::fabs(q.y0 - (100 + 0.68f * 74)) < 1e-3f) out.bar_width = q.x1 - q.x0;
  }
  return out;
}

TEST(NowPlayingPanel, PauseButtonShowsBarsWhilePlayingAndATriangleWhilePaused) {
  // The pause icon box: the middle 40 % of the button at (1680, 115, 44, 44).
  const UiRect icon{1680 + 13.2f, 115 + 13.2f, 17.6f, 17.6f};
  const auto playing = solids_in(draw_panel(0.5f, false).quads, icon);
  ASSERT_EQ(playing.size(), 2u);
  EXPECT_NEAR(playing[0].x0, icon.x + 0.12f * icon.w, 1e-3f);
  EXPECT_NEAR(playing[1].x0, icon.x + 0.60f * icon.w, 1e-3f);
  EXPECT_NEAR(playing[0].x1 - playing[0].x0, 0.28f * icon.w, 1e-3f);
  const auto paused = solids_in(draw_panel(0.5f, true).quads, icon);
  EXPECT_EQ(paused.size(), 12u);
  // The skip icon: a triangle three quarters of the box wide and a bar at its right edge.
  const UiRect skip_icon{1736 + 13.2f, 115 + 13.2f, 17.6f, 17.6f};
  EXPECT_EQ(solids_in(draw_panel(0.5f, false).quads, skip_icon).size(), 13u);
}

TEST(NowPlayingPanel, ProgressIsLimitedToTheBar) {
  UiContext probe = kit_context();
  const float tw = 1680 - 20 - 150 - 20 - 310;  // the title and bar width
  struct Case {
    float progress;
    float fill;
  };
  for (const Case c : {Case{0.25f, 0.25f * tw}, Case{1.4f, tw}, Case{-0.5f, 0}, Case{std::nanf(""), 0},
                       Case{std::numeric_limits<float>::infinity(), tw}}) {
    const PanelDrawn d = draw_panel(c.progress, false);
    EXPECT_NEAR(d.bar_width, tw, 1e-3f);
    float fill = 0;
    for (const UiQuad& q : solids(d.quads)) {
      if (colour_of(q) == probe.theme.focus_mark && std::fabs(q.y0 - (100 + 0.68f * 74)) < 1e-3f) fill = q.x1 - q.x0;
    }
    EXPECT_NEAR(fill, c.fill, 1e-3f) << c.progress;
  }
  // On a narrow panel the title keeps 40 px even where it overlaps the time text.
  EXPECT_NEAR(draw_panel(0.5f, false, 300).bar_width, 40.0f, 1e-3f);
}

TEST(NowPlayingPanel, ButtonsPressByClickOrAcceptWhenFocused) {
  const PanelDrawn pause = draw_panel(0, false, 1700, {UiInputEvent::pointer_move(1700, 137), UiInputEvent::pointer_button(true)});
  EXPECT_TRUE(pause.pressed.pause);
  EXPECT_FALSE(pause.pressed.skip);
  const PanelDrawn skip = draw_panel(0, false, 1700, {UiInputEvent::nav(NavAction::Accept)}, true);
  EXPECT_FALSE(skip.pressed.pause);
  EXPECT_TRUE(skip.pressed.skip);
  const PanelDrawn none = draw_panel(0, false, 1700, {UiInputEvent::pointer_move(400, 137), UiInputEvent::pointer_button(true)});
  EXPECT_FALSE(none.pressed.pause || none.pressed.skip);
}

TEST(TrackTableHeader, HeadingsStandOverTheRowsColumns) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  music_column(ctx);
  ui_track_table_header(ctx, {"ON", "#", "TRACK", "TYPE", "TIME", "LEVEL"});
  EXPECT_FLOAT_EQ(ctx.layout->y, 100 + 0.55f * 52 + ctx.theme.row_gap);
  const float z = 0.62f * 28;
  const Colour& dim = ctx.theme.text_dim;
  using testing::has_run;
  using testing::text_quads;
  const float H = 0.55f * 52;
  EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, "ON", UiRect{112, 100, 56, H}, z, dim, -1)));
  EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, "#", UiRect{180, 100, 52, H}, z, dim, 1)));
  EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, "TRACK", UiRect{244, 100, 1082, H}, z, dim, -1)));
  EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, "TYPE", UiRect{1338, 100, 120, H}, z, dim, -1)));
  EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, "TIME", UiRect{1470, 100, 84, H}, z, dim, 1)));
  EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, "LEVEL", UiRect{kMeterX, 100, 150, H}, z, dim, -1)));
}

// One frame of a row with the events, the row focused first when asked.
TrackRowAction row_frame(std::vector<UiInputEvent> events, bool focused, const TrackRowData& row = sample_row()) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  music_column(ctx);
  ui_music_track_row(ctx, "music.row.menu_theme", row);
  if (focused) ctx.focus = widget_id(ctx, "music.row.menu_theme");
  frame(ctx, 1920, 1080, std::move(events));
  music_column(ctx);
  const TrackRowAction act = ui_music_track_row(ctx, "music.row.menu_theme", row);
  // A focused row takes the accept and previous actions it acts on; any other row leaves them.
  if (focused) {
    EXPECT_FALSE(ctx.accept);
    EXPECT_FALSE(ctx.previous);
  }
  return act;
}

std::vector<UiInputEvent> press_at(float x) { return {UiInputEvent::pointer_move(x, kRowY), UiInputEvent::pointer_button(true)}; }

TEST(MusicTrackRow, EachZoneActsOnAPressAndTheKeysWhileFocused) {
  struct Case {
    const char* what;
    std::vector<UiInputEvent> events;
    bool focused;
    TrackRowAction want;
  };
  const Case cases[] = {
      {"checkbox", press_at(130), false, {0, true, true, false}},
      {"play button", press_at(kPlayX), false, {0, true, false, true}},
      {"level meter", press_at(kMeterX + 20), false, {1, true, false, false}},
      {"level text", press_at(kMeterX + 140), false, {1, true, false, false}},
      {"title", press_at(600), false, {0, true, false, false}},
      {"right", {UiInputEvent::nav(NavAction::Right)}, true, {1, false, false, false}},
      {"left", {UiInputEvent::nav(NavAction::Left)}, true, {-1, false, false, false}},
      {"accept", {UiInputEvent::nav(NavAction::Accept)}, true, {0, true, true, false}},
      {"previous", {UiInputEvent::nav(NavAction::Previous)}, true, {0, true, false, true}},
      {"nothing", {}, true, {0, false, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(row_frame(c.events, c.focused), c.want) << c.what;
  // Keys reach only the focused row.
  EXPECT_EQ(row_frame({UiInputEvent::nav(NavAction::Previous)}, false), TrackRowAction{});
}

TEST(MusicTrackRow, DrawsItsColumnsAndShowsBrokenSuffixBytesAsReplacements) {
  TrackRowData row = sample_row();
  row.suffix = std::string(" \xff\xfe mix");
  row.highlighted = true;
  row.level = 2.0f;  // limited to the full meter
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  music_column(ctx);
  TextTap tap;
  ui_music_track_row(ctx, "music.row.menu_theme", row);
  const auto drew = [&](std::string_view text) {
    return std::ranges::any_of(tap.texts(), [&](const TappedText& t) { return t.text == text; });
  };
  EXPECT_TRUE(drew("Nightfall Run"));
  EXPECT_TRUE(drew(" \xEF\xBF\xBD\xEF\xBF\xBD mix"));
  EXPECT_TRUE(drew("1"));
  EXPECT_TRUE(drew("INSTR"));
  EXPECT_TRUE(drew("2:52"));
  EXPECT_TRUE(drew("-3 dB"));
  const Colour& mark = ctx.theme.focus_mark;
  const auto all = solids(ctx.quads);
  EXPECT_TRUE(std::ranges::any_of(all, [&](const UiQuad& q) { return colour_of(q) == with_alpha(mark, 0.16f) && q.x1 - q.x0 == 1700; }));
  // The meter's fill, in the enabled colour, is the whole 72 px track.
  EXPECT_TRUE(std::ranges::any_of(all, [&](const UiQuad& q) {
    return colour_of(q) == ctx.theme.text && q.x0 == kMeterX && std::fabs(q.x1 - q.x0 - 72) < 1e-3f;
  }));
}

}  // namespace
}  // namespace ui_music_widgets_test
}  // namespace hv::ui
