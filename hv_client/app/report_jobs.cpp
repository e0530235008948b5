/*
 * Runs the bug report and the after-match feedback from the frame: it gathers a report's context
 * from the App, hands a copy of each report or rating to a detached worker that answers over a
 * one-shot channel, and polls those channels without blocking. A bug report needs
 * `pending_capture` to become `prepared_bug_report` before Send does anything, and a rating needs
 * `feedback_context`, which the prompt step fills when a match result appears. The receivers, the
 * sending flags and the status texts in the menu state are shared by the send, take and close
 * functions, and closing a screen drops only its receiver.
 */
#include "hv_client/app/report_jobs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <functional>
#include <thread>
#include <utility>
#include <variant>

#include "hv_client/app/app.hpp"
#include "hv_client/app/bring_up.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/app/window_events.hpp"
#include "hv_client/diag/feedback.hpp"
#include "hv_client/diag/report_delivery.hpp"
#include "hv_client/menu/report_screens.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/shot/shot.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {

namespace {

const MatchSession* report_jobs_session(const App& app) {
  return app.game && app.game->session ? app.game->session.get() : nullptr;
}

// The map and ship the server gave the pilot in the session's current match; none before that.
const net::MatchSetup* report_jobs_assigned_setup(const MatchSession& s) {
  return s.welcome ? &s.welcome->setup : nullptr;
}

std::string_view report_camera_mode_name(CameraMode mode) {
  switch (mode) {
    case CameraMode::Chase: return "Chase";
    case CameraMode::Cockpit: return "Cockpit";
    case CameraMode::Detached: return "Outside";
  }
  // Reached only for a value outside the three enumerators, which is then reported as Chase.
  return "Chase";
}

// With a save root "root" and name "bug_reports" the folder is "root/bug_reports"; without one it
// is whatever the standard folder function gives, possibly none.
std::optional<std::filesystem::path> report_save_folder(const App& app, std::string_view name,
                                                        std::optional<std::filesystem::path> (*standard)()) {
  if (app.report_jobs.save_root) return *app.report_jobs.save_root / name;
  return standard();
}

// Starts the job on its own detached thread. False when no thread could be made.
bool start_report_worker(const App& app, std::function<void()> job) {
  // std::thread's constructor throws std::system_error when no thread can be started, and a test
  // spawner may throw too; either becomes false here instead of escaping the frame.
  try {
    if (app.report_jobs.spawn) {
      app.report_jobs.spawn(std::move(job));
    } else {
      std::thread(std::move(job)).detach();
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string report_outcome_text(const ui::UiStrings& strings, const DeliveryOutcome& outcome, bool feedback) {
  if (std::holds_alternative<OutcomeSent>(outcome)) {
    return ui::ui_text_lookup(strings, feedback ? "feedback.sent" : "bug.sent");
  }
  if (const auto* saved = std::get_if<OutcomeSaved>(&outcome)) {
    if (!feedback) {
      const std::string dir = saved->folder.string();
      return ui::ui_text_format(strings, "bug.saved", {{"dir", dir}, {"reason", saved->reason}});
    }
    // Feedback kept on this PC was not sent: it reads as the failure it is, with the reason.
    return ui::ui_text_format(strings, "feedback.failed", {{"error", saved->reason}});
  }
  // Any outcome that is neither sent nor saved is read here as a failure with its text.
  const std::string& error = std::get<OutcomeFailed>(outcome).text;
  return ui::ui_text_format(strings, feedback ? "feedback.failed" : "bug.failed", {{"error", error}});
}

// One outcome from the receiver, or none yet. A worker gone without a word leaves the receiver
// waiting: the screen keeps saying it sends until the pilot closes it.
std::optional<DeliveryOutcome> take_report_outcome(std::optional<Receiver<DeliveryOutcome>>& rx) {
  if (!rx) return std::nullopt;
  std::optional<DeliveryOutcome> out;
  // Only a delivered value ends the wait; an empty or closed channel leaves the receiver in place.
  // Resetting it afterwards makes each job yield its outcome exactly once.
  if (rx->try_recv(out) != TryRecv::value) return std::nullopt;
  rx.reset();
  return out;
}

// Input stops reaching the ship and the cursor is freed so the pilot can use the report screen.
void hold_controls_for_report_screen(App& app) {
  if (app.game) app.game->input_blocked = true;
  release_cursor(app);
}

}  // namespace

ReportContext bug_report_context(const App& app) {
  ReportContext c;
  if (app.graphics) {
    if (app.graphics->gpu) c.gpu = gpu_info_from_adapter(app.graphics->gpu->adapter);
    c.resolution = {app.graphics->config.width, app.graphics->config.height};
    c.present_mode = present_mode_name(app.graphics->config.present_mode);
  }
  c.msaa_samples = app.display.msaa;
  c.map = std::string(wanted_map_name(app));
  const MatchSession* s = report_jobs_session(app);
  if (s) c.server = app.menu.state.settings.server;
  // The server's assigned ship wins; before a welcome it is the first world ship's class, or the
  // fighter definition's name when the world has no ships.
  if (const net::MatchSetup* setup = s ? report_jobs_assigned_setup(*s) : nullptr) {
    c.ship = setup->ship;
  } else if (app.game) {
    c.ship = app.game->world.ships.empty() ? app.game->fighter_def.name : app.game->world.ships[0].class_name;
  }
  c.in_menu = app.menu.visible;
  // The view is filled only when there is a first ship to describe.
  if (app.game && !app.game->world.ships.empty()) {
    const CameraRig& cam = app.game->camera;
    const sim::ShipMotion& ship = app.game->world.ships[0].motion;
    c.view = ReportView{.camera_position = cam.position,
                        .camera_look = sim::quat_rotate(cam.orientation, sim::Vec3{0.0, 0.0, -1.0}),
                        .camera_mode = std::string(report_camera_mode_name(cam.mode)),
                        .ship_position = ship.position,
                        .ship_speed_mps = sim::vlength(ship.velocity)};
  }
  return c;
}

void take_job_results(App& app) {
  menu::MenuState& m = app.menu.state;
  if (std::optional<DeliveryOutcome> outcome = take_report_outcome(app.bug_report_rx)) {
    m.bug_status = report_outcome_text(app.menu.ui.strings, *outcome, false);
    // Clearing the flag when the outcome arrives lets the screen leave its sending state.
    m.bug_sending = false;
  }
  if (std::optional<DeliveryOutcome> outcome = take_report_outcome(app.feedback_rx)) {
    m.feedback_status = report_outcome_text(app.menu.ui.strings, *outcome, true);
    m.feedback_sending = false;
  }
}

void feedback_prompt_step(App& app, double dt_s) {
  const MatchSession* s = report_jobs_session(app);
  // The timer is left running rather than reset, so it resumes once a session exists again.
  if (!s) return;  // a running timer waits for the next session
  const std::optional<std::pair<std::uint32_t, std::string>> result = session_result_word(*s);
  if (!result) {
    app.feedback_prompt_timer.reset();  // the next match began before the prompt came
    return;
  }
  const auto& [match_id, word] = *result;
  // `last_result_seen` holds the pair as word then match id, so `second` is the id; a match is
  // counted once however many frames report its result.
  if (!app.last_result_seen || app.last_result_seen->second != match_id) {
    app.last_result_seen = std::pair{word, match_id};
    log_line(fmt::format("match result: {} (match {})", word, match_id));
    // The count is tested before it is incremented: counts 0, 3 and 6 prompt, so the first, fourth
    // and seventh finished matches do.
    if (app.finished_match_count % kFeedbackPromptEvery == 0 && app.menu.state.settings.feedback_prompt) {
      const net::MatchSetup* setup = report_jobs_assigned_setup(*s);
      app.feedback_context = FeedbackContext{setup ? setup->map : std::string(), setup ? setup->ship : std::string(),
                                             word};
      app.feedback_prompt_timer = kFeedbackPromptDelayS;
    }
    // The count saturates at the largest uint32 instead of wrapping back to 0.
    if (app.finished_match_count < std::numeric_limits<std::uint32_t>::max()) ++app.finished_match_count;
  }
  if (app.feedback_prompt_timer) {
    double& t = *app.feedback_prompt_timer;
    // While the menu or a prepared report stands in front, the timer does not count down and is
    // raised to at least the hold time, so the prompt comes a moment after they close.
    if (app.menu.visible || app.prepared_bug_report) {
      t = std::max(t, kFeedbackPromptHoldS);
    } else {
      // A NaN or negative frame time must not stall the prompt.
      t -= dt_s > 0.0 ? dt_s : 0.0;
      // Written as !(t > 0) so that a NaN timer also fires instead of waiting forever.
      if (!(t > 0.0)) {
        app.feedback_prompt_timer.reset();
        log_line("feedback: asking for a rating");
        menu::open_feedback_screen(app.menu);
        hold_controls_for_report_screen(app);
      }
    }
  }
  // A feedback screen showing with no match to rate, for instance after the context was cleared,
  // is left by resuming play.
  if (app.menu.visible && app.menu.state.screen.id == menu::kScreenFeedback && !app.feedback_context) {
    resume_play(app);
  }
}

void prepare_bug_report(App& app) {
  // The capture is taken out even when there is no graphics state, so it is dropped rather than
  // retried next frame.
  std::optional<ShotImage> shot = std::exchange(app.pending_capture, std::nullopt);
  if (!shot || !app.graphics) return;
  ReportContext context = bug_report_context(app);
  log_line(fmt::format("bug report: a {}x{} picture taken", shot->width, shot->height));
  // The screen that was open is remembered so closing the report returns to it.
  const std::optional<menu::MenuScreen> back = menu::open_bug_report_screen(app.menu);
  hold_controls_for_report_screen(app);
  app.prepared_bug_report = PreparedBugReport{std::move(context),
                                              std::make_shared<const ShotImage>(std::move(*shot)), back};
}

void send_prepared_bug_report(App& app, const menu::action::SendBugReport& send) {
  if (!app.prepared_bug_report) return;
  const PreparedBugReport& report = *app.prepared_bug_report;
  BugReportDelivery delivery;
  // Read at the press, so an address changed in the settings meanwhile is the one used.
  delivery.url = bug_report_url(app.menu.state.settings.report_service_url).value_or(std::string());
  delivery.save_folder = report_save_folder(app, "bug_reports", &bug_reports_dir);
  auto [tx, rx] = make_channel<DeliveryOutcome>();
  auto sender = std::make_shared<Sender<DeliveryOutcome>>(std::move(tx));
  // The worker receives its own copies of the context, text and delivery and a share of the
  // picture, so nothing it reads belongs to the App.
  const bool started = start_report_worker(
      app, [sender, context = report.context, text = send.text, picture = report.picture,
            delivery = std::move(delivery)]() mutable {
        bug_report_worker(std::move(*sender), std::move(context), std::move(text), std::move(picture),
                          std::move(delivery));
      });
  // On failure the old receiver is dropped too, so no earlier outcome overwrites this failure
  // text.
  if (!started) {
    app.bug_report_rx.reset();
    app.menu.state.bug_sending = false;
    app.menu.state.bug_status =
        ui::ui_text_format(app.menu.ui.strings, "bug.failed", {{"error", "could not start the sending job"}});
    return;
  }
  // Replacing the receiver discards any outcome still due from an earlier send.
  app.bug_report_rx = std::move(rx);
  app.menu.state.bug_sending = true;
}

void close_bug_report(App& app) {
  // Dropping the receiver means a worker still running finishes unheard; its outcome is never
  // shown.
  app.bug_report_rx.reset();
  app.menu.state.bug_sending = false;
  app.menu.state.bug_status.reset();
  std::optional<PreparedBugReport> report = std::exchange(app.prepared_bug_report, std::nullopt);
  // A report opened from a menu screen goes back to that screen rather than to play.
  if (report && report->return_screen) {
    app.menu.state.screen = *report->return_screen;
    app.menu.ui.focus.reset();
    return;
  }
  // A report, a match under the menu or any Game is resumed; with none the main menu is shown so
  // the pilot is not left on an empty screen.
  if (report || app.menu.over_match || app.game) {
    resume_play(app);
  } else {
    app.menu.state.screen = menu::MenuScreen{menu::kScreenMain, 0};  // nothing to resume: not stranded
    app.menu.ui.focus.reset();
  }
}

void send_feedback(App& app, const menu::action::SendFeedback& send) {
  if (!app.feedback_context) return;
  const FeedbackContext& c = *app.feedback_context;
  FeedbackDelivery delivery;
  delivery.url = feedback_url(app.menu.state.settings.report_service_url).value_or(std::string());
  delivery.save_folder = report_save_folder(app, "feedback", &feedback_dir);
  // The record is built at the press from the match's map, ship and result saved when the prompt
  // was set.
  FeedbackRecord record = build_match_feedback(send.rating, send.text, c.map, c.ship, c.result);
  auto [tx, rx] = make_channel<DeliveryOutcome>();
  auto sender = std::make_shared<Sender<DeliveryOutcome>>(std::move(tx));
  const bool started =
      start_report_worker(app, [sender, record = std::move(record), delivery = std::move(delivery)]() mutable {
        feedback_worker(std::move(*sender), std::move(record), std::move(delivery));
      });
  if (!started) {
    app.feedback_rx.reset();
    app.menu.state.feedback_sending = false;
    app.menu.state.feedback_status =
        ui::ui_text_format(app.menu.ui.strings, "feedback.failed", {{"error", "could not start the sending job"}});
    return;
  }
  app.feedback_rx = std::move(rx);
  app.menu.state.feedback_sending = true;
}

void close_feedback_and_resume(App& app) {
  // Resetting the context also keeps the prompt step from reopening this screen for the same
  // match.
  app.feedback_rx.reset();
  app.feedback_context.reset();
  app.menu.state.feedback_status.reset();
  app.menu.state.feedback_sending = false;
  resume_play(app);
}

void never_ask_feedback(App& app) {
  // The setting is turned off first, so the close below cannot be followed by another prompt.
  menu::disable_feedback_prompt(app.menu.state);
  close_feedback_and_resume(app);
}

}  // namespace hv::client
