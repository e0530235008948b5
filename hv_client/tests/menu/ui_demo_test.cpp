// The interface-kit demo in process: its state and backdrop, the demo menu, the demo settings and
// the House list driven by navigation, pointer and typing events through the real widgets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "hv_client/menu/ui_demo.hpp"
#include "hv_client/tests/ui/drawn_text.hpp"
#include "hv_client/ui/context.hpp"

namespace hv::menu {
namespace menu_ui_demo_test {
namespace {

using ui::NavAction;
using ui::UiInputEvent;
using ui::testing::has_glyphs_of;

// Each helper runs exactly one frame through the same context and state, so a test can step a
// screen change frame by frame. `quads` always holds the output of the most recent frame only.
class UiDemoRun : public ::testing::Test {
 protected:
  ui::UiContext ctx = ui::new_ui_context();
  UiDemoState state = ui_demo_state_default();
  std::vector<ui::UiQuad> quads;
  // 1/60 s by default. A test sets it to 0 when two frames must come out byte for byte alike,
  // since the panel animations then do not move.
  float dt = 1.0f / 60.0f;

  // One demo frame at 1280 x 720; its result, with the frame's quads kept in `quads`.
  bool frame(std::vector<UiInputEvent> events = {}) {
    // The events are handed in before the demo draws, so a press and the widget it acts on are
    // handled in the same frame.
    ui::begin_ui_frame(ctx, 1280, 720, events, dt);
    const bool quit = run_ui_demo_frame(state, ctx);
    // The quads are taken after the demo has drawn, which empties the context's list for the next
    // frame.
    quads = ui::take_ui_quads(ctx);
    return quit;
  }
  bool press(NavAction a) { return frame({UiInputEvent::nav(a)}); }
  // Focuses the row (drawn in the last frame) and accepts it in one frame.
  bool choose(std::string_view label) {
    // The lookup goes through `ctx.widgets` as the previous frame recorded them. A label not drawn
    // in that frame cannot take the focus, which is why the tests run a frame before each choose.
    ui::focus_widget_by_label(ctx, label);
    return press(NavAction::Accept);
  }
  void focus(std::string_view label) {
    ui::focus_widget_by_label(ctx, label);
    frame();
  }
  // The labels of the widgets the last frame drew.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const ui::WidgetRecord& r : ctx.widgets) out.push_back(r.label);
    return out;
  }
  bool shows(std::string_view text) const { return has_glyphs_of(ctx, quads, text); }
  // Which of the House rows the last frame drew with the chosen mark: a badge as solid as a disc.
  std::vector<bool> marks() const {
    std::vector<bool> out;
    for (const ui::UiQuad& q : quads) {
      // A ring whose thickness `p1` reaches half its width fills to a disc. For example, a ring 20
      // wide with `p1` of 10 counts as marked, and one with `p1` of 2 does not. The tests expect
      // one ring per House row, in row order.
      if (q.kind == ui::kQuadRing) out.push_back(q.p1 >= (q.x1 - q.x0) / 2);
    }
    return out;
  }
};

// The widget labels of each screen in the order they register. `rows()` is compared against these
// whole, so an added or reordered widget fails every navigation test.
const std::vector<std::string> kMenuRows{"demo.play", "demo.settings", "demo.list", "demo.quit"};
const std::vector<std::string> kSettingsRows{"settings.fov",     "settings.sensitivity", "settings.invert",
                                             "settings.quality", "settings.name",        "menu.back"};
const std::vector<std::string> kListRows{"house.ventry", "house.strand", "house.tessel",
                                         "house.lumen",  "house.nul",    "menu.back"};

TEST(UiDemo, StartsOnTheMenuWithTheSampleValues) {
  const UiDemoState s = ui_demo_state_default();
  EXPECT_EQ(s.screen, kUiDemoMenu);
  EXPECT_EQ(s.play_count, 0u);
  EXPECT_EQ(s.fov, 80.0f);
  EXPECT_EQ(s.sensitivity, 1.0f);
  EXPECT_FALSE(s.invert);
  EXPECT_EQ(s.quality, 2u);
  EXPECT_EQ(s.house, 0u);
  EXPECT_EQ(s.name, kUiDemoSampleName);
  EXPECT_EQ(s.name.size(), 3u);
}

// Each channel moves as a + (b - a) * t. At t = 0.25 the second channel goes from 1 to 0 and reads
// 0.75, and the third goes from 0.2 to 0.6 and reads 0.2 + 0.4 * 0.25 = 0.3.
TEST(UiDemo, MixColourMovesEachChannelAlongItsOwnSpan) {
  const ui::Colour a{0.0f, 1.0f, 0.2f, 0.5f};
  const ui::Colour b{1.0f, 0.0f, 0.6f, 1.0f};
  EXPECT_EQ(mix_colour(a, b, 0.0f), a);
  EXPECT_EQ(mix_colour(a, b, 1.0f), b);
  const ui::Colour mid = mix_colour(a, b, 0.25f);
  EXPECT_FLOAT_EQ(mid[0], 0.25f);
  EXPECT_FLOAT_EQ(mid[1], 0.75f);
  EXPECT_FLOAT_EQ(mid[2], 0.3f);
  EXPECT_FLOAT_EQ(mid[3], 0.625f);
}

// The backdrop must be the first 48 quads, so that every later quad draws over it. 48 bands of 15
// pixels cover 720 rows exactly.
TEST_F(UiDemoRun, TheBackdropIs48BandsOf15PixelsUnderEverything) {
  frame();
  ASSERT_GT(quads.size(), 48u);
  const ui::Colour top = ctx.theme.backdrop_top;
  const ui::Colour bottom = ctx.theme.backdrop_bottom;
  for (std::size_t i = 0; i < 48; ++i) {
    SCOPED_TRACE(i);
    const ui::UiQuad& q = quads[i];
    EXPECT_EQ(q.kind, ui::kQuadSolid);
    EXPECT_EQ(q.x0, 0.0f);
    EXPECT_EQ(q.x1, 1280.0f);
    EXPECT_FLOAT_EQ(q.y0, 15.0f * static_cast<float>(i));
    // The half-pixel overlap hides any seam between bands. The last band therefore ends at 47 * 15
    // + 15.5 = 720.5.
    EXPECT_FLOAT_EQ(q.y1, 15.0f * static_cast<float>(i) + 15.5f);  // half a pixel over the next band
    // Each band takes the colour at its centre, at (i + 0.5) / 48 of the span. For band 0 that is
    // 0.5 / 48 = 1/96, which the check below makes again channel by channel.
    const ui::Colour want = mix_colour(top, bottom, (static_cast<float>(i) + 0.5f) / 48.0f);
    EXPECT_FLOAT_EQ(q.r, want[0]);
    EXPECT_FLOAT_EQ(q.a, want[3]);
  }
  // The first band is 1/96 of the way from the top colour to the bottom one.
  const ui::Colour first{quads[0].r, quads[0].g, quads[0].b, quads[0].a};
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(first[c], top[c] + (bottom[c] - top[c]) / 96.0f, 1e-6f) << c;
  EXPECT_EQ(quads[47].y1, 720.5f);
}

TEST_F(UiDemoRun, TheMenuShowsItsRowsAndPlayCountsWithoutAnyChangeOnScreen) {
  EXPECT_FALSE(frame());
  EXPECT_EQ(rows(), kMenuRows);
  EXPECT_TRUE(shows("Mouse, keyboard, gamepad and HOTAS"));
  EXPECT_TRUE(shows("Play"));
  EXPECT_TRUE(shows("Quit"));

  // Still frames (no time passes), so that one frame can be compared with another.
  dt = 0.0f;
  focus("demo.play");
  frame();
  const std::vector<ui::UiQuad> before = quads;
  // Three accepts on Play only raise `play_count`. The screen, its rows and every quad of the next
  // still frame stay as they were.
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(press(NavAction::Accept));
  frame();
  EXPECT_EQ(state.play_count, 3u);
  EXPECT_EQ(state.screen, kUiDemoMenu);
  EXPECT_EQ(rows(), kMenuRows);
  ASSERT_EQ(quads.size(), before.size());
  // A raw byte comparison, so even a change in an unused quad field would fail it.
  EXPECT_EQ(0, std::memcmp(quads.data(), before.data(), quads.size() * sizeof(ui::UiQuad)));
}

TEST_F(UiDemoRun, SettingsAndListOpenFromTheNextFrameAndBackReturnsToTheMenu) {
  frame();
  // The accept changes `state.screen` at once. The frame that handled it had already drawn the
  // menu's rows, so the settings rows first appear in the next frame.
  EXPECT_FALSE(choose("demo.settings"));
  EXPECT_EQ(state.screen, kUiDemoSettings);
  EXPECT_EQ(rows(), kMenuRows);  // the menu finished its own rows
  frame();
  EXPECT_EQ(rows(), kSettingsRows);
  EXPECT_FALSE(press(NavAction::Back));
  EXPECT_EQ(state.screen, kUiDemoMenu);
  frame();
  EXPECT_EQ(rows(), kMenuRows);

  EXPECT_FALSE(choose("demo.list"));
  EXPECT_EQ(state.screen, kUiDemoHouseList);
  frame();
  EXPECT_EQ(rows(), kListRows);
  EXPECT_FALSE(press(NavAction::Back));
  frame();
  EXPECT_EQ(rows(), kMenuRows);

  // The Back rows do the same.
  choose("demo.settings");
  frame();
  EXPECT_FALSE(choose("menu.back"));
  EXPECT_EQ(state.screen, kUiDemoMenu);
  choose("demo.list");
  frame();
  EXPECT_FALSE(choose("menu.back"));
  EXPECT_EQ(state.screen, kUiDemoMenu);

  // Any screen past the list is the list.
  state.screen = 7;
  frame();
  EXPECT_EQ(rows(), kListRows);
}

TEST_F(UiDemoRun, BackOrQuitOnTheMenuEndsTheDemo) {
  frame();
  // On the menu, Back reports quit through the frame's result and leaves the screen unchanged.
  EXPECT_TRUE(press(NavAction::Back));
  EXPECT_EQ(state.screen, kUiDemoMenu);
  EXPECT_TRUE(choose("demo.quit"));
  // The quit result is given only in the frame of the press. A plain frame after it returns false.
  EXPECT_FALSE(frame());
}

TEST_F(UiDemoRun, SettingsShowTheirFirstValues) {
  state.screen = kUiDemoSettings;
  frame();
  for (const char* text : {"Field of view", "80", "Stick sensitivity", "1.00", "Invert pitch", "OFF",
                           "Graphics quality", "High", "Pilot name", "Ash", "Back"}) {
    EXPECT_TRUE(shows(text)) << text;
  }
}

// The field of view moves in steps of 5 between 60 and 110. From 80, one Right gives 85, and
// twenty more stop at 110 instead of 185. Sensitivity moves in steps of 0.05 between 0.5 and 2.0.
TEST_F(UiDemoRun, FieldOfViewAndSensitivityMoveInTheirStepsWithinTheirRanges) {
  state.screen = kUiDemoSettings;
  frame();
  focus("settings.fov");
  press(NavAction::Right);
  EXPECT_EQ(state.fov, 85.0f);
  for (int k = 0; k < 20; ++k) press(NavAction::Right);
  EXPECT_EQ(state.fov, 110.0f);
  press(NavAction::Left);
  EXPECT_EQ(state.fov, 105.0f);
  for (int k = 0; k < 20; ++k) press(NavAction::Left);
  EXPECT_EQ(state.fov, 60.0f);
  EXPECT_TRUE(shows("60"));

  focus("settings.sensitivity");
  press(NavAction::Right);
  // Float steps gather rounding error, so the check allows a small tolerance. The display still
  // reads 1.05.
  EXPECT_NEAR(state.sensitivity, 1.05f, 1e-5f);
  EXPECT_TRUE(shows("1.05"));
  for (int k = 0; k < 40; ++k) press(NavAction::Right);
  EXPECT_EQ(state.sensitivity, 2.0f);
  for (int k = 0; k < 40; ++k) press(NavAction::Left);
  EXPECT_EQ(state.sensitivity, 0.5f);
  press(NavAction::Right);
  EXPECT_NEAR(state.sensitivity, 0.55f, 1e-5f);
  EXPECT_EQ(state.fov, 60.0f);  // each row keeps its own value
}

TEST_F(UiDemoRun, InvertAndQualityChangeByTheirRows) {
  state.screen = kUiDemoSettings;
  frame();
  focus("settings.invert");
  press(NavAction::Right);
  EXPECT_TRUE(state.invert);
  EXPECT_TRUE(shows("ON"));
  // Accept toggles the flag back, just as Right set it.
  press(NavAction::Accept);
  EXPECT_FALSE(state.invert);

  focus("settings.quality");
  // Quality starts at 2 ("High"); Left gives 1, shown as "Medium".
  press(NavAction::Left);
  EXPECT_EQ(state.quality, 1u);
  EXPECT_TRUE(shows("Medium"));
}

TEST_F(UiDemoRun, TheNameRefusesASeventeenthCharacter) {
  state.screen = kUiDemoSettings;
  frame();
  // Accepting the name row starts text entry in the context instead of leaving the screen.
  EXPECT_FALSE(choose("settings.name"));
  ASSERT_TRUE(ctx.editing);
  std::vector<UiInputEvent> typed;
  // Each char becomes one typed code point. All fourteen are sent in a single frame.
  for (char c : std::string("abcdefghijklmn")) typed.push_back(UiInputEvent::typed(static_cast<std::uint32_t>(c)));
  frame(typed);
  // "Ash" is 3 characters, so only 13 of the 14 fit under the 16-character cap, and the "n" is
  // dropped.
  EXPECT_EQ(state.name, "Ashabcdefghijklm");  // 16 characters: the 17th and after are refused
  frame({UiInputEvent::typed('z')});
  EXPECT_EQ(state.name.size(), 16u);
  // Room again after an erase.
  frame({UiInputEvent::erase()});
  frame({UiInputEvent::typed('z')});
  // The erase removes the last "m", leaving 15 characters, so the next "z" fits.
  EXPECT_EQ(state.name, "Ashabcdefghijklz");
}

TEST_F(UiDemoRun, SettingsKeepTheirValuesAcrossVisits) {
  state.screen = kUiDemoSettings;
  frame();
  focus("settings.fov");
  press(NavAction::Right);
  press(NavAction::Back);
  frame();
  choose("demo.settings");
  frame();
  // The value lives in `state`, not in the widgets, so it survives the settings screen being left
  // and drawn again.
  EXPECT_EQ(state.fov, 85.0f);
  EXPECT_TRUE(shows("85"));
}

TEST_F(UiDemoRun, TheHouseListShowsTheHousesWithTheirMottosAndVentryChosen) {
  state.screen = kUiDemoHouseList;
  frame();
  for (const char* text : {"Ventry", "Be the anchor.", "Strand", "We do not break.", "Tessel",
                           "Everything becomes something else.", "Lumen", "Burn bright.", "Nul", "Unseen, unharmed."}) {
    EXPECT_TRUE(shows(text)) << text;
  }
  // House 0 is Ventry, the first row, so only the first ring is solid.
  EXPECT_EQ(marks(), (std::vector<bool>{true, false, false, false, false}));
}

TEST_F(UiDemoRun, TesselChosenStaysChosenAfterGoingBackAndOpeningTheListAgain) {
  frame();
  choose("demo.list");
  frame();
  // Choosing a House changes `state.house` but keeps the list open.
  EXPECT_FALSE(choose("house.tessel"));
  EXPECT_EQ(state.house, 2u);
  EXPECT_EQ(state.screen, kUiDemoHouseList);
  press(NavAction::Back);
  frame();
  choose("demo.list");
  frame();
  EXPECT_EQ(marks(), (std::vector<bool>{false, false, true, false, false}));
}

// The expectations show that each row draws its mark from `state.house` as it stands when that row
// is drawn. They also show that a row's own accept lands only after the row has drawn itself.
TEST_F(UiDemoRun, AChosenRowShowsItsMarkFromTheNextFrameAndOneBelowLosesItsAtOnce) {
  state.screen = kUiDemoHouseList;
  state.house = 3;  // Lumen, below the row chosen next
  frame();
  choose("house.strand");
  EXPECT_EQ(state.house, 1u);
  // Strand drew before its own accept took effect, and Lumen, drawn later, already saw house 1. So
  // in this frame no row has a mark.
  EXPECT_EQ(marks(), (std::vector<bool>{false, false, false, false, false}));
  frame();
  EXPECT_EQ(marks(), (std::vector<bool>{false, true, false, false, false}));

  // A row chosen below the marked one: the old mark stays for the frame, the new one follows.
  choose("house.nul");
  EXPECT_EQ(marks(), (std::vector<bool>{false, true, false, false, false}));
  frame();
  EXPECT_EQ(marks(), (std::vector<bool>{false, false, false, false, true}));
}

TEST_F(UiDemoRun, ThePointerWorksTheRowsToo) {
  // Thirty frames let the panel's opening motion finish, so the row's rect is where a later frame
  // will hit-test it.
  for (int k = 0; k < 30; ++k) frame();  // the panel has opened
  const ui::WidgetRecord* settings = nullptr;
  for (const ui::WidgetRecord& r : ctx.widgets) {
    if (r.label == "demo.settings") settings = &r;
  }
  ASSERT_NE(settings, nullptr);
  const float x = settings->rect.x + settings->rect.w / 2;
  const float y = settings->rect.y + settings->rect.h / 2;
  // The pointer moves and presses in one frame and releases in the next. The settings screen is
  // set once the release frame has run.
  frame({UiInputEvent::pointer_move(x, y), UiInputEvent::pointer_button(true)});
  frame({UiInputEvent::pointer_button(false)});
  EXPECT_EQ(state.screen, kUiDemoSettings);
}

}  // namespace
}  // namespace menu_ui_demo_test
}  // namespace hv::menu
