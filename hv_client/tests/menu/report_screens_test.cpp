/*
 * Tests for the feedback and bug report screens, driven the way the client drives them. Each test
 * builds a fresh menu, opens one screen, then runs frames through report_frame, which can feed
 * named keys first, or report_type, which feeds typed text. The checks read the menu state, the
 * glyphs drawn in the frame's quads, and the actions the frame returns.
 */
#include "hv_client/menu/report_screens.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/menu/menu_events.hpp"
#include "hv_client/tests/ui/drawn_text.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::menu {
namespace menu_report_screens_test {
namespace {

using ui::testing::has_glyphs_of;

// Any named keys are handled before the frame runs, so their effects show in the returned frame's
// actions. The frame is drawn at 1920 x 1080 with a sixtieth-of-a-second step and no match view.
MenuFrame report_frame(Menu& m, std::initializer_list<std::string_view> keys = {}) {
  for (const std::string_view k : keys) menu_handle_key(m, std::nullopt, k, std::nullopt);
  return update_menu(m, 1920, 1080, 1.0f / 60.0f, std::nullopt);
}

// Each character goes in as its own one-character text event. No frame runs between characters.
void report_type(Menu& m, std::string_view text) {
  for (const char c : text) menu_handle_key(m, std::nullopt, std::nullopt, std::string_view(&c, 1));
}

Menu fresh_report_menu() { return new_menu(client::ClientSettings{}, client::Profile{}, std::nullopt); }

// The stale values set here check that opening the screen resets the rating, note, status and
// sending flag. The note is expected empty, the status unset, and the rating back to 4.
TEST(ReportScreens, AFreshFeedbackScreenShowsRatingFourEmptyNoteAndTheForm) {
  Menu m = fresh_report_menu();
  m.state.feedback_text = "old";
  m.state.feedback_status = "old result";
  m.state.feedback_sending = true;
  m.state.feedback_rating = 1;
  open_feedback_screen(m);
  EXPECT_TRUE(m.visible);
  EXPECT_TRUE(m.over_match);
  const MenuFrame f = report_frame(m);
  EXPECT_EQ(m.state.feedback_rating, 4);
  EXPECT_EQ(m.state.feedback_text, "");
  EXPECT_FALSE(m.state.feedback_status);
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, "4 / 5"));
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, "Send feedback"));
  EXPECT_FALSE(has_glyphs_of(m.ui, f.quads, "Close"));
  EXPECT_TRUE(f.actions.empty());
}

TEST(ReportScreens, TheRatingStopsAtOneAndFiveAndSendCarriesItWithTheNote) {
  struct Case {
    uint8_t start;
    std::string_view key;
    uint8_t want;
  };
  // The rating is clamped to 1 and 5, and Enter leaves it unchanged. A start of 9, outside the
  // range, is brought back to 5 by Right, not raised to 10.
  for (const Case c : {Case{1, "Left", 1}, Case{5, "Right", 5}, Case{5, "Enter", 5}, Case{2, "Right", 3},
                       Case{9, "Right", 5}}) {
    Menu m = fresh_report_menu();
    open_feedback_screen(m);
    m.state.feedback_rating = c.start;
    // A frame runs first so the screen's widgets are drawn before one is focused by its label.
    report_frame(m);
    ui::focus_widget_by_label(m.ui, "feedback.rating");
    report_frame(m, {c.key});
    EXPECT_EQ(m.state.feedback_rating, c.want) << int{c.start} << " " << c.key;
  }
  Menu m = fresh_report_menu();
  open_feedback_screen(m);
  m.state.feedback_text = "tight fight";
  report_frame(m);
  ui::focus_widget_by_label(m.ui, "feedback.send");
  const MenuFrame f = report_frame(m, {"Enter"});
  // No rating key was pressed, so the send carries the default rating of 4 along with the note.
  EXPECT_EQ(f.actions, (std::vector<MenuAction>{action::SendFeedback{"tight fight", 4}}));
}

TEST(ReportScreens, TheBugReportTypesOnTheFirstFrameAndEachTextHoldsItsLimit) {
  Menu m = fresh_report_menu();
  EXPECT_EQ(open_bug_report_screen(m), std::nullopt);  // hidden before: closing resumes play
  report_frame(m);
  EXPECT_FALSE(m.state.bug_just_opened);
  // The bug text takes typing on the first frame with no Enter to start it. An Enter pressed while
  // typing inserts a line break, so "ab", Enter, "c" gives "ab\nc".
  report_type(m, "ab");
  report_frame(m, {"Enter"});
  report_type(m, "c");
  report_frame(m);
  EXPECT_EQ(m.state.bug_text, "ab\nc");

  // Full texts: one more character and one more line break are both refused.
  struct Case {
    bool feedback;
    size_t limit;
  };
  // Both texts are filled to one below their limit. Enter then adds the line break that reaches
  // the limit. After that, a typed "y" and a second Enter must both be refused.
  for (const Case c : {Case{true, kFeedbackNoteMaxChars}, Case{false, kBugReportMaxChars}}) {
    Menu n = fresh_report_menu();
    std::string& text = c.feedback ? n.state.feedback_text : n.state.bug_text;
    if (c.feedback) {
      open_feedback_screen(n);
      report_frame(n);
      ui::focus_widget_by_label(n.ui, "feedback.text");
      report_frame(n, {"Enter"});  // starts typing
    } else {
      open_bug_report_screen(n);
      report_frame(n);
    }
    text = std::string(c.limit - 1, 'x');
    report_frame(n, {"Enter"});
    EXPECT_EQ(text.size(), c.limit) << "a line break counts as one character";
    report_type(n, "y");
    report_frame(n, {"Enter"});
    EXPECT_EQ(text.size(), c.limit);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_EQ(text.find('y'), std::string::npos);
  }
}

TEST(ReportScreens, EscEndsTypingFirstThenClosesAndDoesNothingWhileSending) {
  Menu m = fresh_report_menu();
  open_bug_report_screen(m);
  report_frame(m);
  // While the bug text is being typed, the first Escape only ends typing and returns no action.
  // The second Escape closes the screen.
  EXPECT_TRUE(report_frame(m, {"Escape"}).actions.empty());
  EXPECT_FALSE(m.ui.editing);
  EXPECT_EQ(report_frame(m, {"Escape"}).actions, (std::vector<MenuAction>{action::CloseBugReport{}}));

  Menu f = fresh_report_menu();
  open_feedback_screen(f);
  report_frame(f);
  // The feedback screen is not typing on open, so a single Escape closes it.
  EXPECT_EQ(report_frame(f, {"Escape"}).actions, (std::vector<MenuAction>{action::CloseFeedback{}}));

  for (const bool feedback : {true, false}) {
    Menu s = fresh_report_menu();
    if (feedback) {
      open_feedback_screen(s);
      s.state.feedback_sending = true;
    } else {
      open_bug_report_screen(s);
      s.state.bug_sending = true;
    }
    // While either screen is sending, Escape gives no action and "Sending..." replaces the send
    // button.
    const MenuFrame frame = report_frame(s, {"Escape"});
    EXPECT_TRUE(frame.actions.empty());
    EXPECT_TRUE(has_glyphs_of(s.ui, frame.quads, "Sending..."));
    EXPECT_FALSE(has_glyphs_of(s.ui, frame.quads, feedback ? "Send feedback" : "Send report"));
  }
}

TEST(ReportScreens, AResultWinsOverTheSendingFlagAndOffersOnlyClose) {
  Menu m = fresh_report_menu();
  open_bug_report_screen(m);
  m.state.bug_sending = true;
  m.state.bug_status = "Report sent. Thank you.";
  // A status string, once set, is shown instead of "Sending..." and instead of the send button,
  // even with the sending flag still on.
  MenuFrame f = report_frame(m);
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, "Report sent. Thank you."));
  EXPECT_FALSE(has_glyphs_of(m.ui, f.quads, "Sending..."));
  EXPECT_FALSE(has_glyphs_of(m.ui, f.quads, "Send report"));
  ui::focus_widget_by_label(m.ui, "bug.close");
  f = report_frame(m, {"Enter"});
  EXPECT_EQ(f.actions, (std::vector<MenuAction>{action::CloseBugReport{}}));
}

// An unsent report says where it is kept: the whole folder shows, broken across lines between its
// folders, and nothing is drawn past the panel's right edge.
TEST(ReportScreens, AnUnsentReportShowsTheWholeFolderItIsSavedIn) {
  Menu m = fresh_report_menu();
  open_bug_report_screen(m);
  const std::string folder =
      "/home/a_pilot_with_a_long_name/.local/share/Halvane/bug_reports/2025-01-31T23-59-59Z-0001-"
      "and-a-run-of-characters-longer-than-one-line-of-the-panel";
  // Builds the status from the "bug.saved" string, filling in the dir and reason fields.
  m.state.bug_status = ui::ui_text_format(m.ui.strings, "bug.saved", {{"dir", folder}, {"reason", "no answer"}});
  const MenuFrame f = report_frame(m);
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, "It is saved on your PC in"));
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, "/home/a_pilot_with_a_long_name/.local/share/Halvane/"));
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, "and-a-run-of-characters-longer-than-one-line-of-the-panel."));
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, "Please attach that folder"));
  // The folder itself contains no "..", so any ".." drawn would mean part of the text was cut
  // short.
  EXPECT_FALSE(has_glyphs_of(m.ui, f.quads, ".."));
  // The panel stands at x 110 with a width of 760 reference pixels: at 1920 x 1080 nothing of the
  // text passes x 870.
  for (const ui::UiQuad& q : f.quads) {
    if (q.kind == ui::kQuadGlyph) {
      // x1 is the right edge of the glyph's quad.
      EXPECT_LE(q.x1, 870.0f);
    }
  }
}

TEST(ReportScreens, OpeningTheBugReportOverAScreenReturnsItAndNeverAskSavesTheSetting) {
  Menu m = fresh_report_menu();
  m.visible = true;
  m.state.screen = MenuScreen{kScreenSettings, 0};
  m.state.back_stack = {MenuScreen{kScreenMain, 0}};
  m.state.bug_text = "old";
  // Opening over a visible screen returns the screen it replaced. It also clears the back stack,
  // leaves over_match false and empties any old bug text.
  EXPECT_EQ(open_bug_report_screen(m), (MenuScreen{kScreenSettings, 0}));
  EXPECT_EQ(m.state.screen.id, kScreenBugReport);
  EXPECT_TRUE(m.state.back_stack.empty());
  EXPECT_FALSE(m.over_match);
  EXPECT_EQ(m.state.bug_text, "");

  open_feedback_screen(m);
  report_frame(m);
  ui::focus_widget_by_label(m.ui, "feedback.never");
  // The feedback.never row's only effect here is the NeverAskFeedback action it returns.
  EXPECT_EQ(report_frame(m, {"Enter"}).actions, (std::vector<MenuAction>{action::NeverAskFeedback{}}));
}

}  // namespace
}  // namespace menu_report_screens_test
}  // namespace hv::menu
