/*
 * Draws the feedback and bug report forms and turns their buttons and Back into `MenuAction`
 * values for the caller. Both forms go through one outcome helper: a result text replaces the form
 * with a Close button, and a running send replaces it with a sending line. The run wrappers bind
 * each form to its `MenuState` fields, and the open functions reset those fields, clear the back
 * stack and make the menu visible. `open_bug_report_screen` also raises a flag that the next draw
 * uses to start typing in the text area.
 */
#include "hv_client/menu/report_screens.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/text_entry.hpp"
#include "hv_client/ui/text_rows.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::menu {

namespace {

constexpr size_t kFeedbackNoteLines = 4;
constexpr size_t kBugReportLines = 6;
// The rating's bounds; a rating outside them is pulled in on the next form frame, e.g. 0 becomes
// 1.
constexpr int kFeedbackRatingMin = 1;
constexpr int kFeedbackRatingMax = 5;

// The result and sending states shared by both screens; true when one of them was drawn.
bool draw_report_outcome_rows(ui::UiContext& c, const std::optional<std::string>& result, bool sending,
                              std::string_view sending_key, std::string_view close_key, const MenuAction& close,
                              std::vector<MenuAction>& actions) {
  // The result wins over the sending flag when both are set.
  if (result) {
    // Wrapped, never cut: an unsent report's text ends with the folder it is saved in, the one
    // thing the pilot needs from it.
    ui::ui_wrapped_dim_text(c, *result);
    ui::ui_half_row_gap(c);
    // Close pushes the action the caller passed, so one helper serves both screens.
    if (ui::ui_button(c, close_key)) actions.push_back(close);
    return true;
  }
  if (sending) {
    ui::ui_dim_text_line(c, sending_key);
    return true;
  }
  return false;
}

// Back is ignored while a send runs, so the screen stays until the result arrives.
void close_report_on_back(ui::UiContext& ctx, std::vector<MenuAction>& actions, const MenuAction& close,
                                 bool sending) {
  // An Esc that ended typing was taken by the text area; the next one closes the screen.
  if (ctx.back && !sending) actions.push_back(close);
}

}  // namespace

void draw_feedback_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                          uint8_t& rating, std::string& note, const std::optional<std::string>& result, bool sending,
                          std::vector<MenuAction>& actions) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    if (draw_report_outcome_rows(c, result, sending, "feedback.sending", "feedback.close", action::CloseFeedback{},
                                 actions)) {
      return;
    }
    ui::ui_dim_text_line(c, "feedback.hint");
    ui::ui_dim_text_line(c, "feedback.hint2");
    ui::ui_half_row_gap(c);
    // The row shows the rating as it was before this frame's step.
    const std::string value = fmt::format("{} / 5", rating);
    const int32_t step = ui::ui_cycle_row(c, "feedback.rating", ui::key_text(c, "feedback.rating").view(), value);
    // Widened to int before stepping, so 1 stepped down gives 0 and clamps to 1 instead of
    // wrapping the byte; 5 stepped up stays 5.
    rating = static_cast<uint8_t>(std::clamp(int{rating} + step, kFeedbackRatingMin, kFeedbackRatingMax));
    ui::ui_text_area(c, "feedback.text", note, kFeedbackNoteMaxChars, kFeedbackNoteLines);
    ui::ui_half_row_gap(c);
    // The action gets the note as typed this frame and the rating after the clamp.
    if (ui::ui_button(c, "feedback.send")) actions.emplace_back(action::SendFeedback{note, rating});
    if (ui::ui_button(c, "feedback.later")) actions.emplace_back(action::CloseFeedback{});
    if (ui::ui_button(c, "feedback.never")) actions.emplace_back(action::NeverAskFeedback{});
  });
}

void draw_bug_report_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                            std::string& text, const std::optional<std::string>& result, bool sending,
                            bool& focus_request, std::vector<MenuAction>& actions) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    if (draw_report_outcome_rows(c, result, sending, "bug.sending", "bug.close", action::CloseBugReport{},
                                 actions)) {
      return;
    }
    ui::ui_dim_text_line(c, "bug.hint");
    ui::ui_dim_text_line(c, "bug.hint2");
    // Taken once, because the exchange clears the request; it comes before the text area so the
    // area draws in typing mode this very frame.
    if (std::exchange(focus_request, false)) {
      const uint64_t area = ui::widget_id(c, "bug.text");
      c.focus = area;
      c.editing = area;
      c.text_caret = std::numeric_limits<size_t>::max();  // the area puts it at the end of the text
      c.text_scroll = 0;
    }
    ui::ui_text_area(c, "bug.text", text, kBugReportMaxChars, kBugReportLines);
    ui::ui_half_row_gap(c);
    // Sends the text as it stands after this frame's typing.
    if (ui::ui_button(c, "bug.send")) actions.emplace_back(action::SendBugReport{text});
    if (ui::ui_button(c, "bug.cancel")) actions.emplace_back(action::CloseBugReport{});
  });
}

void run_feedback_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions) {
  draw_feedback_screen(ctx, placement_at(110, 40, 760), "feedback.title", state.feedback_rating, state.feedback_text,
                       state.feedback_status, state.feedback_sending, actions);
  close_report_on_back(ctx, actions, action::CloseFeedback{}, state.feedback_sending);
}

void run_bug_report_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions) {
  draw_bug_report_screen(ctx, placement_at(110, 40, 760), "bug.title", state.bug_text, state.bug_status,
                         state.bug_sending, state.bug_just_opened, actions);
  close_report_on_back(ctx, actions, action::CloseBugReport{}, state.bug_sending);
}

std::optional<MenuScreen> open_bug_report_screen(Menu& menu) {
  // Read before the screen is replaced, because the return value and `over_match` depend on it.
  const bool was_visible = menu.visible;
  const MenuScreen was = menu.state.screen;
  MenuState& s = menu.state;
  s.bug_text.clear();
  s.bug_status.reset();
  s.bug_sending = false;
  s.bug_just_opened = true;
  s.screen = MenuScreen{kScreenBugReport, 0};
  // With the back stack cleared, the report has nothing to go back to; `capture` is reset with it.
  s.back_stack.clear();
  s.capture.reset();
  // `over_match` is set only when the menu was hidden; a menu that was already open keeps its
  // setting.
  if (!was_visible) menu.over_match = true;
  menu.visible = true;
  if (was_visible) return was;
  return std::nullopt;
}

void open_feedback_screen(Menu& menu) {
  MenuState& s = menu.state;
  // Unlike the bug report, feedback always marks the menu as over the match and returns nothing.
  s.feedback_rating = kFeedbackRatingStart;
  s.feedback_text.clear();
  s.feedback_status.reset();
  s.feedback_sending = false;
  s.screen = MenuScreen{kScreenFeedback, 0};
  s.back_stack.clear();
  s.capture.reset();
  menu.visible = true;
  menu.over_match = true;
}

void disable_feedback_prompt(MenuState& state) {
  state.settings.feedback_prompt = false;
  state.settings_dirty = true;
  save_changed_settings(state);
}

}  // namespace hv::menu
