// The bug report and the after-match feedback as the frame runs them: a captured frame becomes a
// prepared report with the screen open; Send hands a copy of the report (the picture shared) or of
// the feedback to a detached worker; the frame takes each worker's one outcome without waiting and
// shows it; after the first, fourth, seventh... finished match of a run the feedback screen opens
// three seconds later. Workers touch nothing of the `App`; closing a screen drops only the result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hv_client/diag/bug_report.hpp"
#include "hv_client/diag/delivery.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/platform/channel.hpp"

namespace hv::client {

struct App;
struct ShotImage;

inline constexpr double kFeedbackPromptDelayS = 3.0;
// While the menu or a prepared report stands in front, the prompt waits at least this long.
inline constexpr double kFeedbackPromptHoldS = 1.0;
// The prompt follows every third finished match of a run, starting with the first.
inline constexpr std::uint32_t kFeedbackPromptEvery = 3;

// A captured frame waiting for the pilot's words: its context, the picture (shared read-only with
// any worker sending it) and the menu screen to go back to when the report closes (none: play).
struct PreparedBugReport {
  ReportContext context;
  std::shared_ptr<const ShotImage> picture;
  std::optional<menu::MenuScreen> return_screen;
};

// How the report jobs run. The program keeps the defaults; tests point the saves elsewhere and
// give a spawner that fails.
struct ReportJobSetup {
  // Replaces the local data folder as the parent of "bug_reports" and "feedback".
  std::optional<std::filesystem::path> save_root;
  // Runs the job on a new detached thread; throws when no thread can be made.
  std::function<void(std::function<void()>)> spawn;
};

// What a report taken now says of the display and the match.
ReportContext bug_report_context(const App& app);

// Frame step 7: each job's one outcome becomes its screen's text.
void take_job_results(App& app);
// Frame step 8: counts finished matches and runs the prompt's timer.
void feedback_prompt_step(App& app, double dt_s);
// Frame step 9: the captured frame becomes the prepared report, and the report screen opens.
void prepare_bug_report(App& app);

// The menu's actions. Sending without a prepared report (without a finished match to rate) does
// nothing.
void send_prepared_bug_report(App& app, const menu::action::SendBugReport& send);
void close_bug_report(App& app);
void send_feedback(App& app, const menu::action::SendFeedback& send);
// Drops a waiting result, forgets the match and resumes play.
void close_feedback_and_resume(App& app);
// Turns the prompt off for good (saved at once), then closes as above.
void never_ask_feedback(App& app);

}  // namespace hv::client
