/*
 * Runs Quick Fight's block each frame: a region row, a ping-ceiling row, then either the start
 * button or the running search. Once a search starts, each frame asks the pick which listed server
 * to use; a listed server within reach is joined at once, and a Queue answer spawns a
 * match-service queue worker whose newest message is followed until it matches, expires or fails.
 * The session, the queue job, the failure count, the retry time and reason, the pending focus key
 * and the last refresh time all live in `MenuState` and are shared by these functions. A search
 * ends when `quick_session` is reset, and `drop_quick_job` always comes first so no worker is left
 * holding a queue place. `run_quick_fight_screen` polls the list lookup before drawing, so the
 * pick sees a list that just arrived.
 */
#include "hv_client/menu/quick_fight.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "hv_client/menu/join_screen.hpp"
#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_client/ui/text_rows.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::menu {

namespace {

// The step list's labels, indexed by `QuickStatus::step`: 0 while searching or retrying, 1 while
// queued, 2 while a match starts.
constexpr std::array<std::string_view, 4> kQuickSteps{"quick.step_search", "quick.step_queue", "quick.step_start",
                                                     "quick.step_join"};

// Giving up a queue place: the flag goes up first, so the worker leaves the queue even though
// nobody reads its channel any more.
void drop_quick_job(MenuState& state) {
  if (state.quick_job) state.quick_job->cancel();
  // After the reset, `quick_status` and `follow_quick_job` see no job, and the next Queue pick may
  // spawn a fresh worker once any retry pause has passed.
  state.quick_job.reset();
}

void draw_quick_ceiling_row(MenuState& state, ui::UiContext& ctx) {
  // No value is the "Any" setting, shown with the `match.any` text instead of a number.
  const std::optional<std::uint32_t> stored = state.settings.quick_fight_ping_ceiling_ms;
  const std::string value =
      stored ? fmt::format("{} ms", *stored) : std::string(ui::key_text(ctx, "match.any").view());
  const std::int32_t step =
      ui::ui_cycle_row(ctx, "join.quick_ceiling", ui::key_text(ctx, "join.quick_ceiling").view(), value);
  if (step == 0) return;
  const QuickCeilingStep next = step_quick_ceiling(stored, step);
  // Stepping "Any" down reports no change, so nothing is written or saved.
  if (!next.changed) return;
  state.settings.quick_fight_ping_ceiling_ms = next.ceiling_ms;
  // The settings are marked changed before the save is asked for; e.g. 120 stepped up stores 130
  // and is saved this frame.
  state.settings_dirty = true;
  save_changed_settings(state);
}

// The queue worker's newest message, acted on. False when the quick fight ended here.
bool follow_quick_job(MenuState& state, std::vector<MenuAction>& actions, MenuInstant now) {
  if (!state.quick_job) return true;
  client::QuickMatchJob& job = *state.quick_job;
  // Brings `latest` up to date with what the worker has sent before it is read.
  job.drain();
  // Matched, Expired and Failed are treated as final; Waiting and Starting are progress reports.
  const bool final_word = job.latest && (std::holds_alternative<client::quick_match::Matched>(*job.latest) ||
                                         std::holds_alternative<client::quick_match::Expired>(*job.latest) ||
                                         std::holds_alternative<client::quick_match::Failed>(*job.latest));
  if (!final_word && job.worker_gone()) {
    // A worker that ended without its last word would leave the search waiting on it for ever: it
    // counts as a service that did not answer.
    job.latest = client::quick_match::Failed{client::ServiceError{}};
  }
  if (!job.latest) return true;
  const client::QuickMatchProgress& newest = *job.latest;
  if (const auto* matched = std::get_if<client::quick_match::Matched>(&newest)) {
    // Copied before `drop_quick_job` destroys the job that holds `latest`, which `matched` points
    // into.
    const client::quick_match::Matched m = *matched;
    drop_quick_job(state);
    // The join uses the allocated address and seat; the session is cleared afterwards so the block
    // stops drawing this frame.
    start_join_allocated_server(state, m.address, m.seat, std::nullopt, actions);
    state.quick_session.reset();
    return false;
  }
  if (std::holds_alternative<client::quick_match::Expired>(newest)) {
    // An expired place is only dropped: the retry time is untouched, so if the pick still says
    // Queue, the next frame spawns a new worker unless an earlier failure's pause is still
    // running.
    drop_quick_job(state);
    return true;
  }
  if (const auto* failed = std::get_if<client::quick_match::Failed>(&newest)) {
    // Copied for the same reason: the failure lives in the job that the next line destroys.
    const client::ServiceError error = failed->error;
    drop_quick_job(state);
    std::string text = client::service_error_text(error);
    // A refusal ends the whole quick fight: the failure count, retry time and reason are cleared
    // and the error is shown as a join error instead of being retried.
    if (client::is_refused(error)) {
      state.quick_tries = 0;
      state.quick_retry_at.reset();
      state.quick_retry_reason.reset();
      show_join_error(state, std::move(text));
      state.quick_session.reset();
      return false;
    }
    // A saturating count of failures in a row; e.g. the third failure sets the pause to
    // `quick_retry_delay(3)` = 15 s before the next worker.
    if (state.quick_tries < UINT32_MAX) ++state.quick_tries;
    state.quick_retry_at = now + quick_retry_delay(state.quick_tries);
    state.quick_retry_reason = std::move(text);
    return true;
  }
  // Waiting or Starting: the service is answering again.
  state.quick_tries = 0;
  // The retry time is left as it is; it already lies in the past, since the worker reporting now
  // was spawned after it.
  state.quick_retry_reason.reset();
  return true;
}

// What the block shows under the controls: the text, its size, and which of `kQuickSteps` is
// current.
struct QuickStatus {
  std::string text;
  float size = 32;
  std::size_t step = 0;
};

QuickStatus quick_status(const MenuState& state, const ui::UiContext& ctx, const client::QuickPick& pick,
                         std::optional<std::chrono::nanoseconds> ceiling) {
  const ui::UiStrings& strings = ctx.strings;
  // Null when there is no job or the job has sent nothing yet.
  const client::QuickMatchProgress* newest =
      state.quick_job && state.quick_job->latest ? &*state.quick_job->latest : nullptr;
  if (newest) {
    // A Waiting message fills in the queue size, e.g. n = 7.
    if (const auto* waiting = std::get_if<client::quick_match::Waiting>(newest)) {
      const std::string n = fmt::format("{}", waiting->queue_size);
      return {ui::ui_text_format(strings, "join.quick_waiting", {{"n", n}}), 32, 1};
    }
    if (std::holds_alternative<client::quick_match::Starting>(*newest)) {
      return {ui::ui_text_lookup(strings, "join.quick_starting"), 32, 2};
    }
  }
  // The kept reason shows only while no worker runs, that is during the retry pause; once a new
  // worker is spawned, the texts below take over.
  if (!newest && !state.quick_job && state.quick_retry_reason) {
    return {ui::ui_text_format(strings, "join.quick_retrying", {{"why", *state.quick_retry_reason}}), 28, 0};
  }
  // Wait is the pick's searching state; a Queue pick falls through to the "none" texts below.
  if (std::holds_alternative<client::quick_pick::Wait>(pick)) {
    return {ui::ui_text_lookup(strings, "join.quick_searching"), 32, 0};
  }
  if (ceiling) {
    // The ceiling is shown in whole milliseconds, e.g. 120 ms in nanoseconds gives "120".
    const std::string ms =
        fmt::format("{}", std::chrono::duration_cast<std::chrono::milliseconds>(*ceiling).count());
    return {ui::ui_text_format(strings, "join.quick_none_within", {{"ms", ms}}), 28, 0};
  }
  return {ui::ui_text_lookup(strings, "join.quick_none"), 28, 0};
}

// The running quick fight's part of the block. False when the quick fight ended this frame.
bool run_quick_session(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions) {
  // One clock reading per frame serves the retry gate, the job follow-up and the refresh timer.
  const MenuInstant now = state.clock();
  const std::optional<std::chrono::nanoseconds> ceiling =
      effective_quick_ceiling(state.settings.quick_fight_ping_ceiling_ms);
  const ServerBrowserState& browser = state.server_browser;
  // The pick is told the list is ready only when no lookup runs and the last one loaded.
  const bool ready = !browser.lookup && browser.status.kind == BrowserStatusKind::Loaded;
  const client::QuickPick pick =
      client::pick_quick_match_server(state.quick_session->skip_addresses, browser.entries, ceiling, ready);

  // A listed server within reach wins over any queue place: the worker is cancelled before the
  // join starts.
  if (const auto* join = std::get_if<client::quick_pick::Join>(&pick)) {
    drop_quick_job(state);
    start_join_server(state, join->address, actions);
    state.quick_session.reset();
    return false;
  }
  const bool no_server = std::holds_alternative<client::quick_pick::Queue>(pick);
  // A worker is spawned only while the pick says Queue, none runs and any retry pause has passed;
  // without a match service nothing is spawned and the search keeps picking from the list.
  if (no_server && !state.quick_job && (!state.quick_retry_at || *state.quick_retry_at <= now)) {
    if (const std::shared_ptr<client::MatchService> service = menu_match_service(state)) {
      // The stored ceiling goes to the service as it stands; only the pick clamps it.
      state.quick_job = client::spawn_quick_match_job(*service, state.settings.quick_fight_ping_ceiling_ms,
                                                      state.job_poll_interval);
    }
  }
  // Also runs right after a spawn this frame; with no job it returns true at once.
  if (!follow_quick_job(state, actions, now)) return false;
  // While nothing is in reach, the list is requested again every `kQuickRefresh`, counted from the
  // last request.
  if (no_server && (!state.quick_last_refresh ||
                    std::chrono::duration_cast<std::chrono::seconds>(now - *state.quick_last_refresh) >=
                        kQuickRefresh)) {
    state.quick_last_refresh = now;
    start_server_lookup(state.server_browser, now);
  }

  const QuickStatus status = quick_status(state, ctx, pick, ceiling);
  ui::ui_wrapped_text(ctx, status.text, status.size, ctx.theme.text);
  ui::ui_half_row_gap(ctx);
  ui::ui_step_list(ctx, "quick.step", kQuickSteps, status.step);
  ui::ui_half_row_gap(ctx);
  // Cancel stops the search but keeps the screen; `pending_focus_key` moves the focus back to the
  // start button next frame.
  if (ui::ui_styled_button(ctx, "join.quick_cancel", true)) {
    drop_quick_job(state);
    state.pending_focus_key = "join.quick";
    state.quick_session.reset();
  }
  return true;
}

}  // namespace

QuickCeilingStep step_quick_ceiling(std::optional<std::uint32_t> stored_ms, std::int32_t step) {
  if (step == 0) return {stored_ms, false};
  if (!stored_ms) {
    if (step < 0) return {std::nullopt, false};
    return {kQuickCeilingFirstMs, true};
  }
  // Counted in 64 bits, so a stored 0 stepped down gives -10 instead of wrapping; any negative
  // step moves down 10 and any positive step moves up 10, whatever its size.
  const std::int64_t next = std::int64_t{*stored_ms} + std::int64_t{kQuickCeilingStepMs} * (step < 0 ? -1 : 1);
  // Leaving the range counts as a change to "Any": 400 stepped up gives 410, so no ceiling is
  // stored and saved.
  if (next < kQuickCeilingMinMs || next > kQuickCeilingMaxMs) return {std::nullopt, true};
  return {static_cast<std::uint32_t>(next), true};
}

std::optional<std::chrono::nanoseconds> effective_quick_ceiling(std::optional<std::uint32_t> stored_ms) {
  if (!stored_ms) return std::nullopt;
  // E.g. a stored 500 gives 400 ms and a stored 10 gives 30 ms; the stored value itself is not
  // changed.
  return std::chrono::milliseconds(std::clamp(*stored_ms, kQuickCeilingMinMs, kQuickCeilingMaxMs));
}

std::chrono::seconds quick_retry_delay(std::uint32_t tries) {
  // Five seconds per failure, held between 5 and 30: 0 or 1 tries give 5 s, 4 give 20 s, and 7 or
  // more give 30 s.
  return std::chrono::seconds(std::min<std::uint64_t>(30, std::max<std::uint64_t>(5, 5 * std::uint64_t{tries})));
}

void run_quick_match(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions) {
  // A focus key left by last frame's start or cancel button is applied before any widget here
  // draws, then forgotten.
  if (state.pending_focus_key) {
    ctx.focus = ui::widget_id(ctx, *state.pending_focus_key);
    state.pending_focus_key.reset();
  }
  std::string region(ui::key_text(ctx, "creator.region_auto").view());
  region += "  ";
  // The best ping among listed servers that answered is appended, e.g. "42 ms"; with no ping only
  // the label shows.
  if (const std::optional<std::uint64_t> best = best_ping_ms(state.server_browser.entries)) {
    region += fmt::format("{} ms", *best);
  }
  ui::ui_info_row(ctx, "quick.region", region);
  draw_quick_ceiling_row(state, ctx);

  if (state.quick_session) {
    // A search that ended this frame returns before the gap.
    if (!run_quick_session(state, ctx, actions)) return;
  } else if (ui::ui_styled_button(ctx, "join.quick", true)) {
    state.pending_focus_key = "join.quick_cancel";
    // A new search starts with no failures, no pause and no reason left from an earlier one.
    state.quick_retry_at.reset();
    state.quick_tries = 0;
    state.quick_retry_reason.reset();
    const MenuInstant now = state.clock();
    // The list is requested now and the time is recorded, so the session's own refresh waits a
    // full `kQuickRefresh`.
    state.quick_last_refresh = now;
    start_server_lookup(state.server_browser, now);
    state.quick_session = QuickFightSession{};
  }
  ui::ui_half_row_gap(ctx);
}

void cancel_quick_match(MenuState& state) {
  // Acts only while Quick Fight shows; a Back row taken earlier this frame has already changed the
  // screen, so the call then does nothing.
  if (state.screen.id != kScreenQuickFight) return;
  state.quick_session.reset();
  state.pending_focus_key.reset();
  drop_quick_job(state);
  // Saves what changed, then returns to the previous screen when there is one.
  go_back_screen(state);
}

void draw_quick_fight_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                             MenuState& state, std::vector<MenuAction>& actions) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    run_quick_match(state, c, actions);
    if (ui::ui_styled_button(c, "menu.back", false)) cancel_quick_match(state);
  });
}

void run_quick_fight_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions) {
  // Polled with auto-refresh before drawing, so this frame's pick sees any list that just arrived.
  poll_server_lookup(state.server_browser, true, state.clock());
  ctx.panel_icon = "icon_quick_fight";
  draw_quick_fight_screen(ctx, placement_at(110, 190, 880), "quick.title", state, actions);
  const std::array<std::string_view, 2> hints{"hint.select", "hint.cancel"};
  ui::ui_hint_bar(ctx, hints);
  // A Back row taken this frame has already left the screen; the cancel does nothing then.
  if (ctx.back) cancel_quick_match(state);
}

}  // namespace hv::menu
