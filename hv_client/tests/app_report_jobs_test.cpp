// The bug report and feedback jobs in the frame: the prompt after finished matches, a captured
// frame becoming a prepared report, the workers' results, and a report and a rating sent to the
// development service in process. The frame runs over the recording fakes; the window is a fake shell.
#include "hv_client/app/report_jobs.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "hv_client/app/app.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/menu_actions.hpp"
#include "hv_client/profile/settings.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/tests/frame_fakes.hpp"
#include "hv_client/tests/services/loopback_service.hpp"
#include "hv_client/tests/session_fixture.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client::test {
namespace app_report_jobs_test {
namespace {

using namespace std::chrono_literals;

// The fixture's clock and the app's last redraw both start at this instant, so the first frame()
// is exactly 100 ms after the last redraw.
const FrameInstant kReportT0 = FrameInstant{} + 100s;

// Reads the picture size from the first PNG signature found in a request body: width and height
// are big-endian 32-bit values 16 and 20 bytes past the signature. It returns {0, 0} when there is
// no signature or fewer than 24 bytes follow it.
std::pair<std::uint32_t, std::uint32_t> report_png_size(std::string_view body) {
  const std::size_t at = body.find("\x89PNG");
  if (at == std::string_view::npos || body.size() < at + 24) return {0, 0};
  // Shifts four bytes in, most significant first: the bytes 00 00 01 40 give 320.
  const auto be32 = [&](std::size_t i) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<std::uint8_t>(body[at + i + k]);
    return v;
  };
  return {be32(16), be32(20)};
}

// A real App drawn through the frame driver on a fake shell, with recording frame parts. Reports
// are saved under a temporary directory, and a fake clock is moved on by each frame().
class ReportJobs : public ::testing::Test {
 protected:
  FakeWindowShell shell;
  App app;
  RecordingFrameParts parts;
  std::shared_ptr<testing::Script> script = std::make_shared<testing::Script>();
  rating::testing::TempDir dir;
  FrameInstant clock = kReportT0;
  std::vector<std::function<void()>> held_jobs;  // jobs a test runs when it chooses

  // Default settings, a Game, and graphics pointing at the fake shell at 1280x720. That configured
  // size is what a prepared report records as its resolution.
  void SetUp() override {
    app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    app.game.emplace();
    app.last_redraw_at = kReportT0;
    app.report_jobs.save_root = dir.path();
    ASSERT_TRUE(shell.create_window({}));
    app.graphics = std::make_unique<GraphicsState>();
    app.graphics->window = &shell;
    app.graphics->config.width = 1280;
    app.graphics->config.height = 720;
  }

  // Queues each worker instead of starting it. A test can then act between a send and its result,
  // and run held_jobs[i]() itself.
  void hold_jobs() {
    app.report_jobs.spawn = [this](std::function<void()> job) { held_jobs.push_back(std::move(job)); };
  }
  // Each call replaces the session. The welcome's map "arena" and ship "bomber" are what the
  // feedback context is expected to carry.
  MatchSession& session() {
    app.game->session = new_direct_session(std::make_unique<testing::FakeLink>(script), std::nullopt, {2, 2, 2});
    MatchSession& s = *app.game->session;
    s.welcome.emplace();
    s.welcome->setup.map = "arena";
    s.welcome->setup.ship = "bomber";
    s.failure = JoinWelcomed{};
    return s;
  }
  // The session's match as finished (`id`) or running (none).
  void match(std::optional<std::uint32_t> finished_id) {
    // A fresh match state each call. Without an id it stays unfinished, so the next call with an
    // id is seen as a new finished match.
    MatchSession& s = *app.game->session;
    s.match_state.emplace();
    if (finished_id) {
      s.match_state->match_id = *finished_id;
      s.match_state->handover = net::HandoverHeld{};
    }
  }
  // Moves the clock on by step before drawing, so the frame's timers see exactly that much time
  // pass.
  void frame(std::chrono::milliseconds step = 100ms) {
    clock += step;
    parts.clock = {clock};
    on_redraw(app, shell, parts);
  }
  void run_actions(std::vector<menu::MenuAction> actions) {
    for (const auto& a : actions) run_menu_action(app, a);
  }
  bool feedback_showing() const { return app.menu.visible && app.menu.state.screen.id == menu::kScreenFeedback; }
  // Stands in for a window capture: w*h RGBA pixels of value 200, for example 64*36*4 = 9216
  // bytes. The next frame turns it into a prepared report.
  void capture(std::uint32_t w = 64, std::uint32_t h = 36) {
    app.pending_capture = ShotImage{std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200), w, h};
  }
};

TEST_F(ReportJobs, ThePromptFollowsTheFirstAndFourthFinishedMatchAndCountsAnIdOnce) {
  session();
  std::vector<bool> opened;
  ::testing::internal::CaptureStderr();
  for (std::uint32_t id = 1; id <= 4; ++id) {
    match(std::nullopt);
    frame();
    match(id);
    frame();
    // Counting the same id in this extra frame would push the count past 4 and shift which matches
    // prompt.
    frame();  // the same id again: not counted twice
    frame(3100ms);
    opened.push_back(feedback_showing());
    if (feedback_showing()) {
      EXPECT_EQ(app.feedback_context, (FeedbackContext{"arena", "bomber", "loss"}));
      run_actions({menu::action::CloseFeedback{}});
    }
  }
  EXPECT_EQ(opened, (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ(app.finished_match_count, 4u);
  // Each finished match is logged once, with its result.
  const std::string log = ::testing::internal::GetCapturedStderr();
  for (std::uint32_t id = 1; id <= 4; ++id) {
    const std::string line = fmt::format("match result: loss (match {})\n", id);
    const std::size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    // A second search, starting past the first hit, must fail, so each id is logged exactly once
    // even though it was seen in several frames.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
  }
  // The prompt says when it asks, once for each time it opened.
  const std::string asked = "feedback: asking for a rating\n";
  const std::size_t first = log.find(asked);
  ASSERT_NE(first, std::string::npos) << log;
  // This checks only that a second line follows the first; a third is not ruled out.
  EXPECT_NE(log.find(asked, first + 1), std::string::npos) << log;
}

TEST_F(ReportJobs, ThePauseMenuHoldsTheTimerAndANewMatchOrTheSettingStopsThePrompt) {
  session();
  match(1);
  frame();
  ASSERT_TRUE(app.feedback_prompt_timer);
  frame(2500ms);
  // After 2.5 s the timer is below one second.
  ASSERT_LT(*app.feedback_prompt_timer, 1.0);
  app.menu.visible = true;  // the pause menu
  frame(5000ms);
  // While a menu is visible the timer stays at 1.0 although 5 s passed.
  EXPECT_EQ(app.feedback_prompt_timer, 1.0);
  app.menu.visible = false;
  // With one second left, 900 ms is not enough; the next 200 ms is.
  frame(900ms);
  EXPECT_FALSE(feedback_showing());
  frame(200ms);
  EXPECT_TRUE(feedback_showing());
  EXPECT_TRUE(app.game->input_blocked);
  run_actions({menu::action::CloseFeedback{}});

  // Leaving the match keeps a running timer; the next match starting cancels it.
  for (std::uint32_t id : {2u, 3u, 4u}) {
    match(std::nullopt);
    frame();
    match(id);
    frame();
  }
  ASSERT_TRUE(app.feedback_prompt_timer);
  const double before = *app.feedback_prompt_timer;
  // With no session, a 500 ms frame leaves the timer untouched.
  auto kept = std::move(app.game->session);
  frame(500ms);
  EXPECT_EQ(app.feedback_prompt_timer, before);
  app.game->session = std::move(kept);
  match(std::nullopt);
  frame();
  EXPECT_FALSE(app.feedback_prompt_timer);

  // With the setting off, no timer starts even after 4 s, for three finished matches.
  app.menu.state.settings.feedback_prompt = false;
  for (std::uint32_t id : {5u, 6u, 7u}) {
    match(std::nullopt);
    frame();
    match(id);
    frame(4000ms);
    EXPECT_FALSE(app.feedback_prompt_timer);
    EXPECT_FALSE(feedback_showing());
  }
}

TEST_F(ReportJobs, NeverAskWritesTheSettingInItsFrameAndResumesPlay) {
  // The settings file lives in the temporary directory. It is read back right after the action,
  // with no further frame.
  const auto file = dir.path() / "settings.json";
  app.menu.state.settings_path = file;
  session();
  match(1);
  frame();
  frame(3100ms);
  ASSERT_TRUE(feedback_showing());
  run_actions({menu::action::NeverAskFeedback{}});
  EXPECT_FALSE(app.menu.visible);
  EXPECT_FALSE(app.feedback_context);
  const auto saved = settings_load(file);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_FALSE(saved->feedback_prompt);
}

TEST_F(ReportJobs, ACaptureBecomesAPreparedReportAndANewerOneReplacesIt) {
  capture();
  // With no ship in the world the report has no view.
  app.game->world.ships.clear();
  ::testing::internal::CaptureStderr();
  frame();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("bug report: a 64x36 picture taken\n"), std::string::npos);
  ASSERT_TRUE(app.prepared_bug_report);
  EXPECT_FALSE(app.pending_capture);
  EXPECT_FALSE(app.prepared_bug_report->context.view) << "no ship, no view";
  EXPECT_EQ(app.prepared_bug_report->context.resolution, (std::array<std::uint32_t, 2>{1280, 720}));
  EXPECT_EQ(app.prepared_bug_report->return_screen, std::nullopt);
  EXPECT_TRUE(app.menu.visible);
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenBugReport);
  EXPECT_TRUE(app.game->input_blocked);

  // A second capture replaces the prepared report; width 8 shows the newer one was kept.
  capture(8, 4);
  frame();
  ASSERT_TRUE(app.prepared_bug_report);
  EXPECT_EQ(app.prepared_bug_report->picture->width, 8u);

  // Without a window a capture is dropped.
  app.prepared_bug_report.reset();
  app.graphics.reset();
  capture();
  frame();
  EXPECT_FALSE(app.prepared_bug_report);
  EXPECT_FALSE(app.pending_capture);
}

TEST_F(ReportJobs, SendNeedsAReportAndClosingWhileSendingDropsOnlyTheResult) {
  hold_jobs();
  // With nothing prepared, or with no feedback context, a send spawns no job and does not set the
  // sending flag.
  run_actions({menu::action::SendBugReport{"nothing prepared"}});
  EXPECT_TRUE(held_jobs.empty());
  EXPECT_FALSE(app.menu.state.bug_sending);
  run_actions({menu::action::SendFeedback{"no match", 5}});
  EXPECT_TRUE(held_jobs.empty());

  capture();
  frame();
  run_actions({menu::action::SendBugReport{"it broke"}});
  ASSERT_EQ(held_jobs.size(), 1u);
  EXPECT_TRUE(app.menu.state.bug_sending);
  // Two owners, the prepared report and the held job, so the job keeps the picture after the
  // report is dropped.
  EXPECT_EQ(app.prepared_bug_report->picture.use_count(), 2) << "the worker shares the picture";
  run_actions({menu::action::CloseBugReport{}});
  EXPECT_FALSE(app.prepared_bug_report);
  EXPECT_FALSE(app.menu.visible);
  // No report service is set: the worker still saves it, and its result is lost.
  held_jobs[0]();
  frame();
  EXPECT_FALSE(app.menu.state.bug_status);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "bug_reports"));
}

// Spawn fails the way a thread that cannot start does. The send then clears the sending flag and
// shows a status instead of throwing.
TEST_F(ReportJobs, AWorkerThatCannotStartShowsTheFailure) {
  app.report_jobs.spawn = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  capture();
  frame();
  run_actions({menu::action::SendBugReport{"x"}});
  EXPECT_FALSE(app.menu.state.bug_sending);
  EXPECT_EQ(app.menu.state.bug_status, "Report failed: could not start the sending job");
}

TEST_F(ReportJobs, AReportAndARatingReachTheDevelopmentService) {
  // A loopback service that answers 200 on both the report and feedback routes; url("") is its
  // base address.
  auto dev = loopback_kit::start_service(std::nullopt);
  ASSERT_TRUE(dev);
  dev->set_routes({devservice::Route{"POST", "/v1/reports", devservice::ScriptedAnswer{.status = 200}},
                   devservice::Route{"POST", "/v1/feedback", devservice::ScriptedAnswer{.status = 200}}});
  app.menu.state.settings.report_service_url = dev->url("");
  capture(320, 180);
  frame();
  run_actions({menu::action::SendBugReport{"the hangar door stays shut"}});
  EXPECT_TRUE(app.menu.state.bug_sending);
  // The default spawn works off the frame, so the test polls for up to 500 frames 10 ms apart,
  // about 5 s, until a frame brings the result.
  for (int i = 0; i < 500 && !app.menu.state.bug_status; ++i) {
    std::this_thread::sleep_for(10ms);
    frame();
  }
  EXPECT_EQ(app.menu.state.bug_status, "Report sent. Thank you.");
  EXPECT_FALSE(app.menu.state.bug_sending);
  std::vector<devservice::RecordedRequest> requests = dev->requests();
  ASSERT_EQ(requests.size(), 1u);
  // The uploaded picture keeps the 320x180 capture size, not the 1280x720 window size.
  EXPECT_EQ(report_png_size(requests[0].body), (std::pair<std::uint32_t, std::uint32_t>{320, 180}));
  EXPECT_NE(requests[0].body.find("the hangar door stays shut"), std::string::npos);
  run_actions({menu::action::CloseBugReport{}});

  app.feedback_context = FeedbackContext{"arena", "fighter", "win"};
  // Empty text is still sent; the rating appears in the body as "rating":5.
  run_actions({menu::action::SendFeedback{"", 5}});
  for (int i = 0; i < 500 && !app.menu.state.feedback_status; ++i) {
    std::this_thread::sleep_for(10ms);
    frame();
  }
  EXPECT_EQ(app.menu.state.feedback_status, "Thank you. Feedback sent.");
  requests = dev->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find("\"rating\":5"), std::string::npos);
}

}  // namespace
}  // namespace app_report_jobs_test
}  // namespace hv::client::test
