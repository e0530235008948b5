// The bug report screen (25) and the after-match feedback screen (26). Neither sends anything: each
// hands a `MenuAction` to the shell, which runs the upload on a worker and writes the sending flag
// and, at the end, the result text back into the `MenuState`. The screens only show those two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/menu/menu.hpp"

namespace hv::menu {

inline constexpr size_t kFeedbackNoteMaxChars = 500;
inline constexpr size_t kBugReportMaxChars = 2000;
inline constexpr uint8_t kFeedbackRatingStart = 4;

// Each frame shows one state: the result (with only Close), "Sending..." (nothing to press), or
// the form. The rating is held to 1..5 in every form frame; at most one action per activated row.
void draw_feedback_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                          uint8_t& rating, std::string& note, const std::optional<std::string>& result, bool sending,
                          std::vector<MenuAction>& actions);
// A set focus request is cleared and puts the text area into typing mode at the end of the text.
void draw_bug_report_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                            std::string& text, const std::optional<std::string>& result, bool sending,
                            bool& focus_request, std::vector<MenuAction>& actions);

// The wrappers: the body, then a back request closes the screen unless a send is running.
void run_feedback_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions);
void run_bug_report_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions);

// Shows the bug report screen empty with nothing to go back to; returns the screen that was
// showing when the menu was visible (where closing the report leads), else none.
std::optional<MenuScreen> open_bug_report_screen(Menu& menu);
// Shows the feedback screen over the match, empty, with the rating at 4.
void open_feedback_screen(Menu& menu);
// Turns the feedback prompt setting off and saves it at once.
void disable_feedback_prompt(MenuState& state);

}  // namespace hv::menu
