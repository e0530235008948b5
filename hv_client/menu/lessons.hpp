// Lessons in the menu. The Instructor's side is the Instruct screen (screen 2): the open lessons,
// refreshed while it shows, a take that asks the pupil and waits for the answer, and instructing a
// friend by callsign and address. The pupil's side is the lobby's request for an Instructor on a
// server the match service handed out. An accepted take, or a friend's join, becomes JoinLesson.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/menu/menu.hpp"

namespace hv::menu {

// The list is asked for again this often while the screen shows.
inline constexpr std::chrono::seconds kLessonListRepeat{10};
// A take counts as unanswered this long after it began ("They have 30 seconds" leaves the service
// room to pass the answer on).
inline constexpr std::chrono::seconds kLessonAnswerLimit{40};
// A pupil's request stays listed this long.
inline constexpr std::chrono::seconds kLessonListing{300};
inline constexpr std::size_t kPupilCallsignMaxChars = 20;
// Lesson rows in view at once; the rest scroll.
inline constexpr std::size_t kLessonRowsShown = 6;

// The service's lessons as rows: a status of "taken" marks the row taken.
std::vector<LessonRow> lesson_rows(std::span<const client::Lesson> lessons);
// Stores the rows sorted by their wait, shortest first; equal waits keep their order.
void set_lesson_list(MenuState& state, std::vector<LessonRow> rows);
// "{m}m {ss}s": 125 s is "2m 05s".
std::string lesson_wait_text(std::uint32_t waiting_s);

// Starts a take of the lesson when the menu has a match service: the list stops refreshing, an
// older take is cancelled and the last outcome is forgotten.
void start_take_lesson(MenuState& state, const LessonRow& lesson);
// Stops the Instruct screen's workers (the list and the take).
void drop_instruct_jobs(MenuState& state);
// Withdraws the pupil's request: its worker is stopped and the lobby's toggle goes off.
void drop_pupil_job(MenuState& state);

// The lesson list with the friend section; appends at most one JoinLesson.
void draw_instruct_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                          MenuState& state, std::vector<MenuAction>& actions);
// The panel shown while a pupil is asked; `cancel` says whether its Cancel row was taken.
void draw_instruct_asking_panel(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                                std::string_view pupil, bool& cancel);
void run_instruct_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions);

// The lobby's request for an Instructor, shown only on a server the match service handed out.
// Returns whether it drew anything.
bool draw_lobby_instructor_rows(MenuState& state, ui::UiContext& ctx);

// Screen previews: the asking panel without a worker, and a declined take.
void preview_instruct_asking(MenuState& state, std::string pupil);
void preview_take_declined(MenuState& state, std::string pupil);
// Screen previews only: the lobby's request for an Instructor switched on, with `instructor` asking
// to instruct, and no worker behind it.
void preview_lobby_instructor(MenuState& state, std::string instructor);

}  // namespace hv::menu
