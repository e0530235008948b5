#include "hv_client/menu/lessons.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "hv_client/menu/join_screen.hpp"
#include "hv_client/menu/server_browser.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/session/join.hpp"
#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_client/ui/paged_list.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_client/ui/tables.hpp"
#include "hv_client/ui/text_entry.hpp"
#include "hv_client/ui/text_rows.hpp"

namespace hv::menu {

namespace {

constexpr ui::Colour kWaitingChip{0.784f, 0.294f, 0.839f, 1.0f};
constexpr ui::Colour kTakenChip{0.45f, 0.48f, 0.53f, 1.0f};

// A worker told to stop may still be talking to the service; the flag goes up before the handle
// goes, so it stops (and withdraws what it listed) even though nobody reads it any more.
template <class Job>
void cancel_lesson_job(std::optional<Job>& job) {
  if (job) job->handle.cancel();
  job.reset();
}

void cancel_take(MenuState& state) {
  if (state.take_job) state.take_job->job.handle.cancel();
  state.take_job.reset();
}

// The newest list, when one came this frame; a failed listing keeps the list shown.
void follow_lesson_list(MenuState& state) {
  if (!state.lesson_list_job) return;
  client::JobHandle<client::LessonListMessage>& job = state.lesson_list_job->handle;
  if (!job.drain() || !job.latest) return;
  if (const auto* list = std::get_if<std::vector<client::Lesson>>(&*job.latest)) {
    set_lesson_list(state, lesson_rows(*list));
  }
}

// The lobby a lesson join lands on shows this address; an earlier plain join is not repeated over
// it, and an Instructor holds no allocation of their own to list a lesson on.
void begin_lesson_join(MenuState& state, std::string_view address) {
  state.join_address = std::string(address);
  state.pending_join.reset();
  state.join_attempt_at.reset();
  state.join_attempts = 0;
  state.join_timed_out = false;
  state.allocation_seat.reset();
}

// The take's final answer, when one came: a join, or the outcome the list shows.
void follow_take(MenuState& state, std::vector<MenuAction>& actions) {
  if (!state.take_job) return;
  client::JobHandle<client::TakeLessonProgress>& job = state.take_job->job.handle;
  job.drain();
  const bool waiting = !job.latest || std::holds_alternative<client::take_lesson::Waiting>(*job.latest);
  if (waiting && !job.worker_gone()) return;
  // A worker that ended without its final word would leave the panel asking for ever: it counts
  // as a service that did not answer.
  const client::TakeLessonProgress last =
      waiting ? client::TakeLessonProgress{client::take_lesson::Failed{client::ServiceError{}}} : *job.latest;
  const std::string pupil = state.take_job->pupil;
  cancel_take(state);
  if (const auto* accepted = std::get_if<client::take_lesson::Accepted>(&last)) {
    state.take_result.reset();
    begin_lesson_join(state, accepted->address);
    actions.emplace_back(action::JoinLesson{accepted->address, accepted->callsign, accepted->pupil, accepted->grant});
  } else if (std::holds_alternative<client::take_lesson::Declined>(last)) {
    state.take_result = take_result::Declined{pupil};
  } else if (std::holds_alternative<client::take_lesson::Expired>(last)) {
    state.take_result = take_result::Expired{pupil};
  } else if (const auto* failed = std::get_if<client::take_lesson::Failed>(&last)) {
    state.take_result = take_result::TakeFailed{client::service_error_text(failed->error)};
  }
}

std::string take_result_text(const ui::UiStrings& strings, const TakeResult& result) {
  if (const auto* declined = std::get_if<take_result::Declined>(&result)) {
    return ui::ui_text_format(strings, "instruct.declined", {{"pupil", declined->pupil}});
  }
  if (const auto* expired = std::get_if<take_result::Expired>(&result)) {
    return ui::ui_text_format(strings, "instruct.expired", {{"pupil", expired->pupil}});
  }
  return std::get<take_result::TakeFailed>(result).text;
}

void draw_lesson_list(ui::UiContext& c, MenuState& state) {
  const ui::Theme& th = c.theme;
  ui::ui_section_heading(c, "instruct.waiting_title");
  if (state.lessons.empty()) {
    ui::ui_wrapped_text(c, ui::key_text(c, "instruct.none").view(), 24, th.text_dim);
    ui::ui_wrapped_text(c, ui::key_text(c, "instruct.none_more").view(), 22, th.text_dim);
  }
  if (state.take_result) ui::ui_dim_text(c, take_result_text(c.strings, *state.take_result));

  const std::string waiting_chip = ui::ui_text_lookup(c.strings, "instruct.chip_waiting");
  const std::string taken_chip = ui::ui_text_lookup(c.strings, "instruct.chip_taken");
  const std::string go = ui::ui_text_lookup(c.strings, "instruct.row_go");
  std::optional<std::size_t> picked;
  // However many pupils ask, the list keeps to its window and scrolls.
  ui::ui_paged_list(c, "instruct.rows", state.lessons.size(), kLessonRowsShown, [&](std::size_t i) {
    const LessonRow& row = state.lessons[i];
    const std::string map = map_display_name(row.map);
    const std::string wait = ui::ui_text_format(c.strings, "instruct.wait", {{"t", lesson_wait_text(row.waiting_s)}});
    const std::array<std::string_view, 3> columns{row.callsign, map, wait};
    const ui::Chip chip = row.taken ? ui::Chip{taken_chip, kTakenChip} : ui::Chip{waiting_chip, kWaitingChip};
    // When rows are activated in one frame the last one counts.
    if (ui::ui_chip_table_row(c, fmt::format("lesson.{}", i), chip, columns, go, !row.taken)) picked = i;
  });
  if (!picked) return;
  const LessonRow lesson = state.lessons[*picked];
  state.pupil_callsign = lesson.callsign;
  if (!lesson.lesson_id.empty()) start_take_lesson(state, lesson);
}

void join_as_instructor(MenuState& state, const ui::UiStrings& strings, std::vector<MenuAction>& actions) {
  std::string address(trim_white_space(state.join_address));
  if (address.empty()) address = std::string(trim_white_space(state.settings.server));
  if (address.empty()) {
    show_join_error(state, ui::ui_text_lookup(strings, "join.empty"));
    return;
  }
  state.join_error.reset();
  client::set_last_server(state.settings, address);
  client::remember_recent_server(state.settings, address);
  // The save stores the address field as the last server, so the field holds what was joined: a
  // field left empty must not wipe the saved server it fell back on.
  begin_lesson_join(state, address);
  state.settings_dirty = true;
  save_changed_settings(state);
  actions.emplace_back(
      action::JoinLesson{address, std::string(trim_white_space(state.pupil_callsign)), std::string(), std::string()});
}

void draw_friend_rows(ui::UiContext& c, MenuState& state, std::vector<MenuAction>& actions) {
  ui::ui_section_heading(c, "instruct.by_callsign");
  const std::string hint = ui::ui_text_lookup(c.strings, "instruct.pupil_hint");
  ui::ui_text_field_row(c, "instruct.pupil", state.pupil_callsign, kPupilCallsignMaxChars, hint);
  ui::ui_text_field_row(c, "instruct.address", state.join_address, kJoinAddressMaxChars, std::nullopt);
  if (state.join_error) ui::ui_dim_text(c, *state.join_error);
  if (trim_white_space(state.pupil_callsign).empty()) {
    ui::ui_disabled_row(c, "instruct.go");
  } else if (ui::ui_button(c, "instruct.go")) {
    join_as_instructor(state, c.strings, actions);
  }
}

// The pupil worker's newest word, acted on; false when the request ended here.
bool follow_pupil_job(MenuState& state) {
  client::JobHandle<client::PupilLessonProgress>& job = state.pupil_job->handle;
  job.drain();
  // An accepted answer is the worker's last word; a worker that ends before it (or before its
  // failure) has dropped the request without saying so.
  const auto* answered = job.latest ? std::get_if<client::post_lesson::Answered>(&*job.latest) : nullptr;
  const bool failed = job.latest && std::holds_alternative<client::post_lesson::Failed>(*job.latest);
  const bool last_word = failed || (answered && answered->accepted);
  if (!last_word && job.worker_gone()) job.latest = client::post_lesson::Failed{client::ServiceError{}};
  const auto* failure = job.latest ? std::get_if<client::post_lesson::Failed>(&*job.latest) : nullptr;
  if (!failure) return true;
  std::string note = client::service_error_text(failure->error);
  drop_pupil_job(state);
  state.pupil_note = std::move(note);
  return false;
}

void draw_pupil_progress(MenuState& state, ui::UiContext& ctx) {
  const client::JobHandle<client::PupilLessonProgress>& job = state.pupil_job->handle;
  if (!job.latest) return;  // nothing is shown until the worker's first word
  const ui::Theme& th = ctx.theme;
  const client::PupilLessonProgress& newest = *job.latest;
  if (const auto* asking = std::get_if<client::post_lesson::Asking>(&newest)) {
    ui::ui_wrapped_text(ctx, ui::ui_text_format(ctx.strings, "lobby.instructor_asks", {{"name", asking->instructor}}),
                        26, th.text);
    if (ui::ui_styled_button(ctx, "lobby.instructor_accept", true)) {
      client::send_lesson_command(*state.pupil_job, true, client::pilot_callsign());
    }
    if (ui::ui_styled_button(ctx, "lobby.instructor_decline", false)) {
      client::send_lesson_command(*state.pupil_job, false, client::pilot_callsign());
    }
    return;
  }
  const auto* answered = std::get_if<client::post_lesson::Answered>(&newest);
  const std::string_view key = answered && answered->accepted ? "lobby.instructor_coming" : "lobby.instructor_listed";
  ui::ui_wrapped_text(ctx, ui::key_text(ctx, key).view(), 24, th.text_dim);
}

}  // namespace

std::vector<LessonRow> lesson_rows(std::span<const client::Lesson> lessons) {
  std::vector<LessonRow> rows;
  rows.reserve(lessons.size());
  for (const client::Lesson& l : lessons) {
    rows.push_back(LessonRow{l.lesson_id, l.callsign, l.map, l.waiting_s, l.status == "taken"});
  }
  return rows;
}

void set_lesson_list(MenuState& state, std::vector<LessonRow> rows) {
  // Shortest wait first, equal waits in the service's order: an insertion keeps that order without
  // the temporary buffer a library stable sort asks for.
  const auto sooner = [](const LessonRow& a, const LessonRow& b) { return a.waiting_s < b.waiting_s; };
  for (auto it = rows.begin(); it != rows.end(); ++it) {
    std::rotate(std::upper_bound(rows.begin(), it, *it, sooner), it, std::next(it));
  }
  state.lessons = std::move(rows);
}

std::string lesson_wait_text(std::uint32_t waiting_s) {
  return fmt::format("{}m {:02}s", waiting_s / 60, waiting_s % 60);
}

void start_take_lesson(MenuState& state, const LessonRow& lesson) {
  const std::shared_ptr<client::MatchService> service = menu_match_service(state);
  if (!service) return;
  state.take_result.reset();
  cancel_lesson_job(state.lesson_list_job);
  cancel_take(state);
  state.take_job = TakeJob{client::spawn_take_lesson_job(*service, lesson.lesson_id, client::instructor_callsign(),
                                                         state.lesson_poll_interval, kLessonAnswerLimit),
                           lesson.callsign};
}

void drop_instruct_jobs(MenuState& state) {
  cancel_lesson_job(state.lesson_list_job);
  cancel_take(state);
}

void drop_pupil_job(MenuState& state) {
  cancel_lesson_job(state.pupil_job);
  state.request_instructor = false;
}

void draw_instruct_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                          MenuState& state, std::vector<MenuAction>& actions) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    draw_lesson_list(c, state);
    ui::ui_half_row_gap(c);
    draw_friend_rows(c, state, actions);
    ui::ui_half_row_gap(c);
    if (ui::ui_secondary_button(c, "menu.back")) go_back_screen(state);
  });
}

void draw_instruct_asking_panel(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                                std::string_view pupil, bool& cancel) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    ui::ui_section_heading(c, "instruct.asking_title");
    ui::ui_wrapped_text(c, ui::ui_text_format(c.strings, "instruct.asking", {{"pupil", pupil}}), 24, c.theme.text_dim);
    ui::ui_half_row_gap(c);
    cancel = ui::ui_secondary_button(c, "instruct.cancel");
  });
}

void run_instruct_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions) {
  ctx.panel_icon = "icon_roundel";
  if (!state.take_job && !state.lesson_list_job) {
    if (const std::shared_ptr<client::MatchService> service = menu_match_service(state)) {
      state.lesson_list_job = client::spawn_lesson_list_job(*service, kLessonListRepeat);
    }
  }
  follow_lesson_list(state);
  follow_take(state, actions);

  const ui::PanelPlacement placement = placement_at(110, 40, 1700);
  const std::optional<std::string> asking = state.take_job ? std::optional(state.take_job->pupil) : state.asking_pupil;
  if (asking) {
    bool cancel = false;
    draw_instruct_asking_panel(ctx, placement, "instruct.title", *asking, cancel);
    const std::array<std::string_view, 2> hints{"hint.select", "hint.back"};
    ui::ui_hint_bar(ctx, hints);
    if (cancel || ctx.back) {
      // The screen stays; the list comes back, and its worker with it, on the next frame.
      cancel_take(state);
      state.asking_pupil.reset();
    }
    return;
  }
  const MenuScreen shown = state.screen;
  draw_instruct_screen(ctx, placement, "instruct.title", state, actions);
  const std::array<std::string_view, 3> hints{"hint.select", "hint.scroll", "hint.back"};
  ui::ui_hint_bar(ctx, hints);
  // A Back row taken this frame has already left the screen.
  if (ctx.back && state.screen == shown) go_back_screen(state);
}

bool draw_lobby_instructor_rows(MenuState& state, ui::UiContext& ctx) {
  // Only a server the match service handed out can list a lesson.
  if (!state.allocation_seat) return false;
  const std::string label = ui::ui_text_lookup(ctx.strings, "lobby.instructor");
  ui::ui_toggle_row(ctx, "lobby.instructor", label, state.request_instructor);
  if (state.request_instructor) {
    if (!state.pupil_job) {
      if (const std::shared_ptr<client::MatchService> service = menu_match_service(state)) {
        state.pupil_note.reset();
        state.pupil_job = client::spawn_post_lesson_job(*service, state.allocation_seat->allocation_id,
                                                        state.allocation_seat->seat_token,
                                                        client::instructor_callsign(), state.lesson_poll_interval,
                                                        kLessonListing);
      }
    } else if (follow_pupil_job(state)) {
      draw_pupil_progress(state, ctx);
    }
  } else if (state.pupil_job) {
    // Switching off withdraws the request, with no answer to an Instructor who may be asking.
    cancel_lesson_job(state.pupil_job);
  }
  if (state.pupil_note) ui::ui_wrapped_text(ctx, *state.pupil_note, 24, ctx.theme.text_dim);
  return true;
}

void preview_instruct_asking(MenuState& state, std::string pupil) { state.asking_pupil = std::move(pupil); }

void preview_take_declined(MenuState& state, std::string pupil) {
  state.take_result = take_result::Declined{std::move(pupil)};
}

void preview_lobby_instructor(MenuState& state, std::string instructor) {
  // No worker reads the answers: the accept and decline buttons find it gone and change nothing.
  auto answers = hv::make_channel<client::LessonCommand>();
  client::PupilLessonJob job{client::new_idle_job_handle<client::PupilLessonProgress>(), std::move(answers.first)};
  job.handle.latest = client::post_lesson::Asking{std::move(instructor)};
  state.request_instructor = true;
  state.pupil_note.reset();
  state.pupil_job = std::move(job);
}

}  // namespace hv::menu
