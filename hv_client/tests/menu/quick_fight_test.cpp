/*
 * Drives the real menu's quick fight screen against a scripted match service whose queue jobs are
 * channels the test writes progress into, with a server list marked loaded so the pick reads a
 * fixed set of entries. Time is a global instant read through the menu's clock; every test shares
 * it, so tests that move it set it back at their end. Each frame the listed servers are searched
 * for one within the ping ceiling. When none suits, a queue job is asked for, and its messages
 * move the screen through its Search, Queue and Start steps to a join, a refusal or a timed retry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "hv_client/menu/main_menu.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/menu/quick_fight.hpp"
#include "hv_client/services/match_service.hpp"
#include "hv_client/tests/ui/drawn_text.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/widget.hpp"
#include "hv_client/tests/services/scripted_match_service.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::menu {
namespace menu_quick_fight_test {
namespace {

using namespace std::chrono_literals;
using client::QuickMatchProgress;
namespace qm = client::quick_match;

MenuInstant g_quick_now = MenuInstant{} + 1000s;
MenuInstant quick_clock() { return g_quick_now; }

// A match service whose queue jobs are channels the test writes to; it keeps every job's sending
// end, cancel flag and request.
class QuickQueueDouble final : public client::scripted::ScriptedMatchService {
 public:
  struct Job {
    Sender<QuickMatchProgress> tx;
    client::CancelFlag cancel;
    std::optional<std::uint32_t> ceiling_ms;
    std::chrono::milliseconds interval;
  };
  // Jobs are kept in request order, so jobs.back() is the job the menu last asked for.
  std::vector<Job> jobs;

  client::QuickMatchJob quick_match_job(std::optional<std::uint32_t> ceiling_ms,
                                        std::chrono::milliseconds interval) override {
    // The menu gets the receiving end and shares the cancel flag; the test keeps the sender to
    // script progress, or to drop it, which the menu reads as a worker that ended.
    auto [tx, rx] = make_channel<QuickMatchProgress>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    jobs.push_back(Job{std::move(tx), cancel, ceiling_ms, interval});
    return client::QuickMatchJob(client::JobKind::quick_match, std::move(rx), cancel);
  }
  // A failed send means the menu has let go of the receiver, and the assertion turns that into a
  // test failure.
  void send(const QuickMatchProgress& message) { ASSERT_TRUE(jobs.back().tx.send(message)); }
};

struct QuickMenu {
  server::test::ScratchDir dir;
  Menu m;
  std::shared_ptr<QuickQueueDouble> service = std::make_shared<QuickQueueDouble>();
  std::filesystem::path settings_file() const { return dir.path() / "settings.json"; }
};

// The quick fight screen over the main menu, with a match service and a final server list that
// holds `listed` (no directory, so the list never changes under the test).
std::unique_ptr<QuickMenu> quick_menu(std::optional<std::uint32_t> ceiling_ms = 120,
                                      std::vector<client::BrowserEntry> listed = {}) {
  auto q = std::make_unique<QuickMenu>();
  client::ClientSettings settings;
  settings.quick_fight_ping_ceiling_ms = ceiling_ms;
  settings.match_service_url = "https://match.example";
  settings.client_id = "quicktest01";
  q->m = new_menu(settings, client::Profile{},
                  MenuFilePaths{q->dir.path() / "settings.json", q->dir.path() / "input.json"});
  q->m.state.clock = &quick_clock;
  q->m.state.back_stack = {{kScreenMain, 0}};
  q->m.state.screen.id = kScreenQuickFight;
  // Whatever address and id the menu passes, it gets back the same double, so every job it starts
  // stays visible to the test.
  q->m.state.match_service_factory = [service = q->service](std::string_view, std::string_view) {
    return std::shared_ptr<client::MatchService>(service);
  };
  q->m.state.server_browser.entries = std::move(listed);
  // Loaded marks the list final, which the pick needs before it asks for a queue place; the
  // entries are then never replaced.
  q->m.state.server_browser.status.kind = BrowserStatusKind::Loaded;
  return q;
}

client::BrowserEntry quick_listed(std::string address, std::chrono::nanoseconds ping, std::uint16_t players = 2) {
  client::BrowserEntry e;
  e.listing.address = std::move(address);
  e.listing.players = players;
  // Eight seats and joinable, so only the address, ping and player count differ between test
  // servers.
  e.listing.max_players = 8;
  e.ping = ping;
  e.joinable = true;
  return e;
}

MenuFrame quick_frame(Menu& m, std::initializer_list<std::string_view> keys = {}) {
  for (const std::string_view k : keys) menu_handle_key(m, std::nullopt, k, std::nullopt);
  return update_menu(m, 1920, 1080, 1.0f / 60.0f, std::nullopt);
}

MenuFrame quick_activate(Menu& m, std::string_view label) {
  // A frame first lays out the current screen so the label has a widget to focus.
  quick_frame(m);
  ui::focus_widget_by_label(m.ui, label);
  EXPECT_TRUE(m.ui.focus) << label;
  return quick_frame(m, {"Enter"});
}

// Starts the quick fight; its first running frame asks for the queue when no listed server suits.
void quick_start(Menu& m) {
  quick_activate(m, "join.quick");
  quick_frame(m);
}

bool quick_focused_on(const Menu& m, std::string_view label) {
  return std::ranges::any_of(m.ui.widgets, [&](const ui::WidgetRecord& w) {
    return w.label == label && m.ui.focus == w.id;
  });
}

bool quick_shows(const Menu& m, const MenuFrame& f, std::string_view text) {
  return ui::testing::has_glyphs_of(m.ui, f.quads, text);
}

// Whether the step's word is drawn in the focus colour, as the step list marks the current step.
bool quick_step_is_current(const Menu& m, const MenuFrame& f, std::string_view step) {
  std::vector<ui::UiQuad> want;
  // Lays the word out at the origin only to learn its glyphs' texture rectangles; position and
  // size are not compared.
  ui::push_text_quads(m.ui.font, step, 0, 0, 1, ui::Colour{1, 1, 1, 1}, want);
  const ui::Colour mark = m.ui.theme.focus_mark;
  // A glyph matches on its atlas rectangle and on the red, green and blue of the focus mark; alpha
  // is not compared.
  const auto same = [&](const ui::UiQuad& a, const ui::UiQuad& b) {
    return a.kind == ui::kQuadGlyph && a.u0 == b.u0 && a.v0 == b.v0 && a.u1 == b.u1 && a.v1 == b.v1 &&
           a.r == mark[0] && a.g == mark[1] && a.b == mark[2];
  };
  // std::search needs the word's glyphs one after another in the frame's quads, so the same
  // letters scattered through other text do not count.
  return std::search(f.quads.begin(), f.quads.end(), want.begin(), want.end(), same) != f.quads.end();
}

TEST(QuickFightCeiling, StepsRunFromAnyThrough120To400AndFallBackToAny) {
  struct Case {
    std::optional<std::uint32_t> stored;
    std::int32_t step;
    std::optional<std::uint32_t> after;
    bool changed;
  };
  // Steps move by 10 ms between 30 and 400: Any goes up to 120, 390 up to 400, 120 down to 110 and
  // 35 up to 45. Leaving the range either way lands on Any: 400 up, 30 or 35 down, and a stored 0,
  // 1000 or UINT32_MAX in either direction. Only Any stepped down stays put and reports no change.
  for (const Case c : {Case{400, +1, std::nullopt, true}, Case{390, +1, 400, true}, Case{std::nullopt, -1, std::nullopt, false},
                       Case{std::nullopt, +1, 120, true}, Case{120, -1, 110, true}, Case{30, -1, std::nullopt, true},
                       Case{35, -1, std::nullopt, true}, Case{35, +1, 45, true}, Case{1000, -1, std::nullopt, true},
                       Case{UINT32_MAX, +1, std::nullopt, true}, Case{0, -1, std::nullopt, true}}) {
    const QuickCeilingStep got = step_quick_ceiling(c.stored, c.step);
    EXPECT_EQ(got.ceiling_ms, c.after) << c.stored.value_or(0) << " " << c.step;
    EXPECT_EQ(got.changed, c.changed) << c.stored.value_or(0) << " " << c.step;
  }
  // The ceiling the pick uses clamps a stored value into 30 to 400 ms and keeps Any as no ceiling.
  EXPECT_EQ(effective_quick_ceiling(1000), std::chrono::nanoseconds(400ms));
  EXPECT_EQ(effective_quick_ceiling(5), std::chrono::nanoseconds(30ms));
  EXPECT_EQ(effective_quick_ceiling(std::nullopt), std::nullopt);
}

TEST(QuickFightCeiling, RowShowsAndSavesTheStoredValue) {
  auto q = quick_menu(std::nullopt);
  quick_frame(q->m);
  ui::focus_widget_by_label(q->m.ui, "join.quick_ceiling");
  MenuFrame f = quick_frame(q->m, {"Left"});
  EXPECT_EQ(q->m.state.settings.quick_fight_ping_ceiling_ms, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(q->settings_file()));  // nothing changed, nothing saved
  EXPECT_TRUE(quick_shows(q->m, f, "Any"));
  // A change is saved at once: after the frame the file holds 120 and the dirty flag is clear.
  quick_frame(q->m, {"Right"});
  EXPECT_EQ(q->m.state.settings.quick_fight_ping_ceiling_ms, 120u);
  EXPECT_FALSE(q->m.state.settings_dirty);
  auto on_disk = client::settings_load(q->settings_file());
  ASSERT_TRUE(on_disk) << on_disk.error();
  EXPECT_EQ(on_disk->quick_fight_ping_ceiling_ms, 120u);
  f = quick_frame(q->m);
  EXPECT_TRUE(quick_shows(q->m, f, "120 ms"));
}

// A ceiling stored beyond the row's range shows as stored, goes to the queue as stored, and the
// pick and its line use 400.
TEST(QuickFightCeiling, StoredCeilingAboveTheRangeIsClampedOnlyForThePick) {
  // Both servers lie just past 400 ms, one by 1 ms and one by 1 ns, so the clamped ceiling rejects
  // them while the queue still receives the stored 1000.
  auto q = quick_menu(1000, {quick_listed("far:1", 401ms), quick_listed("near:1", 400ms + 1ns)});
  quick_activate(q->m, "join.quick");
  const MenuFrame f = quick_frame(q->m);
  EXPECT_TRUE(quick_shows(q->m, f, "1000 ms"));
  EXPECT_TRUE(quick_shows(q->m, f, "No server within 400 ms yet. Still looking..."));
  ASSERT_EQ(q->service->jobs.size(), 1u);
  EXPECT_EQ(q->service->jobs[0].ceiling_ms, 1000u);
  EXPECT_EQ(q->service->jobs[0].interval, 2000ms);
  EXPECT_TRUE(f.actions.empty());
}

TEST(QuickFight, StartingAndCancellingMoveTheFocusAndTheSearchShowsItsLine) {
  auto q = quick_menu(std::nullopt);
  quick_activate(q->m, "join.quick");
  ASSERT_TRUE(q->m.state.quick_session);
  // Starting records the list refresh time, which the ten-second refresh counts from.
  EXPECT_EQ(q->m.state.quick_last_refresh, g_quick_now);
  MenuFrame f = quick_frame(q->m);
  EXPECT_TRUE(quick_focused_on(q->m, "join.quick_cancel"));
  // With Any as the ceiling the search line names no ping.
  EXPECT_TRUE(quick_shows(q->m, f, "No open server yet. Still looking..."));
  EXPECT_TRUE(quick_step_is_current(q->m, f, "Search"));
  ASSERT_EQ(q->service->jobs.size(), 1u);
  EXPECT_EQ(q->service->jobs[0].ceiling_ms, std::nullopt);

  quick_frame(q->m, {"Enter"});  // the focused Cancel Quick Fight
  EXPECT_FALSE(q->m.state.quick_session);
  EXPECT_FALSE(q->m.state.quick_job);
  // Cancelling raises the job's shared flag for the worker as well as dropping the job from the
  // state.
  EXPECT_TRUE(q->service->jobs[0].cancel->load());
  quick_frame(q->m);
  // Focus returns to the start row once the next frame lays it out.
  EXPECT_TRUE(quick_focused_on(q->m, "join.quick"));
  EXPECT_EQ(q->m.state.screen.id, kScreenQuickFight);
}

// Without a server directory the list never becomes final: no queue place is asked for and the
// line stays the search line. Without a match service the pick's own line stays.
TEST(QuickFight, NoListOrNoServiceKeepsSearching) {
  auto q = quick_menu();
  q->m.state.server_browser.status.kind = BrowserStatusKind::NotSetUp;
  quick_activate(q->m, "join.quick");
  for (int i = 0; i < 3; ++i) {
    const MenuFrame f = quick_frame(q->m);
    EXPECT_TRUE(quick_shows(q->m, f, "Searching for a fight..."));
  }
  EXPECT_TRUE(q->service->jobs.empty());

  auto without = quick_menu();
  // An empty service address leaves the pick's own line showing the default ceiling of 120 from
  // quick_menu, and no job is started.
  without->m.state.settings.match_service_url.clear();
  quick_activate(without->m, "join.quick");
  const MenuFrame f = quick_frame(without->m);
  EXPECT_TRUE(quick_shows(without->m, f, "No server within 120 ms yet. Still looking..."));
  EXPECT_TRUE(without->m.state.quick_session);
  EXPECT_FALSE(without->m.state.quick_job);
}

TEST(QuickFight, AListedServerWithinReachIsJoinedAtOnceAndWinsOverTheQueue) {
  // slow:1 is 1 ns past the 100 ms ceiling, so the queue is asked for; fit:1 at exactly 100 ms
  // qualifies, so the bound is inclusive.
  auto q = quick_menu(100, {quick_listed("slow:1", 100ms + 1ns, 6)});
  quick_start(q->m);
  ASSERT_EQ(q->service->jobs.size(), 1u);
  q->service->send(qm::Waiting{2});
  quick_frame(q->m);
  // A server comes within reach while the queue place is held.
  q->m.state.server_browser.entries.push_back(quick_listed("fit:1", 100ms, 1));
  const MenuFrame f = quick_frame(q->m);
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0], MenuAction(action::Connect{"fit:1"}));
  EXPECT_TRUE(q->service->jobs[0].cancel->load());
  EXPECT_FALSE(q->m.state.quick_job);
  EXPECT_FALSE(q->m.state.quick_session);
  EXPECT_EQ(q->m.state.pending_join, (PendingJoin{"fit:1", std::nullopt}));
  EXPECT_EQ(q->service->jobs.size(), 1u);
}

TEST(QuickFight, QueueProgressShowsItsStepAndAMatchJoinsWithTheSeat) {
  auto q = quick_menu();
  quick_start(q->m);
  // Each message is read on the next frame and sets the current step: Waiting marks Queue,
  // Starting marks Start and clears Queue.
  q->service->send(qm::Waiting{3});
  MenuFrame f = quick_frame(q->m);
  EXPECT_TRUE(quick_shows(q->m, f, "Waiting for another pilot (3 in the queue)..."));
  EXPECT_TRUE(quick_step_is_current(q->m, f, "Queue"));
  q->service->send(qm::Starting{});
  f = quick_frame(q->m);
  EXPECT_TRUE(quick_shows(q->m, f, "Starting a server for you..."));
  EXPECT_TRUE(quick_step_is_current(q->m, f, "Start"));
  EXPECT_FALSE(quick_step_is_current(q->m, f, "Queue"));

  // A match hands its address and seat to the join and stores the address as the settings' server.
  q->service->send(qm::Matched{"10.0.0.9:27015", "seat-7"});
  f = quick_frame(q->m);
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0], MenuAction(action::ConnectWithSeat{"10.0.0.9:27015", "seat-7"}));
  EXPECT_FALSE(q->m.state.quick_session);
  EXPECT_FALSE(q->m.state.quick_job);
  EXPECT_EQ(q->m.state.settings.server, "10.0.0.9:27015");
}

TEST(QuickFight, AnExpiredTicketIsFollowedByANewOneTheNextFrame) {
  auto q = quick_menu();
  quick_start(q->m);
  ASSERT_EQ(q->service->jobs.size(), 1u);
  // The expired job is dropped this frame and its replacement is asked for the very next frame,
  // with no pause between.
  q->service->send(qm::Expired{});
  quick_frame(q->m);
  EXPECT_FALSE(q->m.state.quick_job);
  EXPECT_EQ(q->service->jobs.size(), 1u);
  quick_frame(q->m);
  EXPECT_EQ(q->service->jobs.size(), 2u);
  EXPECT_TRUE(q->m.state.quick_job);
}

TEST(QuickFight, ARefusalEndsTheQuickFightWithTheServicesWords) {
  auto q = quick_menu();
  quick_start(q->m);
  // Tries are set above zero to show that a refusal clears them, and the sounds are emptied so the
  // last one is the refusal's.
  q->m.state.quick_tries = 2;
  q->m.ui_sounds.clear();
  const client::ServiceError refused{client::service_error::Refused{"banned"}};
  q->service->send(qm::Failed{refused});
  const MenuFrame f = quick_frame(q->m);
  EXPECT_TRUE(f.actions.empty());
  EXPECT_FALSE(q->m.state.quick_session);
  EXPECT_FALSE(q->m.state.quick_job);
  EXPECT_EQ(q->m.state.join_error, "HV-5007: The match service turned this game away (banned).");
  EXPECT_EQ(q->m.state.quick_tries, 0u);
  EXPECT_FALSE(q->m.state.quick_retry_at);
  ASSERT_FALSE(q->m.ui_sounds.empty());
  EXPECT_EQ(q->m.ui_sounds.back(), "ui_error");
  // Another frame asks for no new job: a refusal ends the fight instead of retrying.
  quick_frame(q->m);
  EXPECT_EQ(q->service->jobs.size(), 1u);
  // A refusal the service did not explain still reads as one.
  const client::ServiceError unexplained{client::service_error::Refused{}};
  EXPECT_EQ(client::service_error_text(unexplained), "HV-5007: The match service turned this game away.");
}

// Failures are retried after 5, 10, 15, 20, 25 and then every 30 s, the reason shown meanwhile; a
// worker that ends without its last word counts as a failure; a Waiting resets the count.
TEST(QuickFight, FailuresRetryWithAGrowingPauseUntilTheQueueAnswers) {
  auto q = quick_menu();
  const MenuInstant t0 = g_quick_now;
  quick_start(q->m);
  // The text of a default ServiceError, which the retry line quotes.
  const std::string unavailable = client::service_error_text(client::ServiceError{});
  // The pause after failure n is 5 n seconds up to 25, then 30 for each later one, so seven
  // failures in a row leave tries at 7.
  for (const std::uint32_t pause_s : {5u, 10u, 15u, 20u, 25u, 30u, 30u}) {
    const std::size_t jobs = q->service->jobs.size();
    if (pause_s == 15u) {
      q->service->jobs.back().tx = Sender<QuickMatchProgress>();  // the worker goes without a word
    } else if (pause_s == 20u) {
      q->service->send(qm::Waiting{2});  // the worker goes while its ticket still waits
      // Even with a Waiting sent before the worker goes, the expected pause is 20 and the count
      // reaches 7, so this does not restart the count.
      q->service->jobs.back().tx = Sender<QuickMatchProgress>();
    } else {
      q->service->send(qm::Failed{client::ServiceError{}});
    }
    MenuFrame f = quick_frame(q->m);
    EXPECT_FALSE(q->m.state.quick_job);
    EXPECT_EQ(q->m.state.quick_retry_at, g_quick_now + std::chrono::seconds(pause_s));
    EXPECT_TRUE(quick_shows(q->m, f, "The match service did not answer (" + unavailable + "). Trying again..."));
    // One millisecond before the retry time no job is asked for; at the retry time itself one is.
    g_quick_now += std::chrono::seconds(pause_s) - 1ms;
    quick_frame(q->m);
    EXPECT_EQ(q->service->jobs.size(), jobs) << pause_s;
    g_quick_now += 1ms;
    quick_frame(q->m);
    EXPECT_EQ(q->service->jobs.size(), jobs + 1) << pause_s;
  }
  EXPECT_EQ(q->m.state.quick_tries, 7u);
  q->service->send(qm::Waiting{1});
  quick_frame(q->m);
  // A Waiting from a live job restarts the count and clears the shown reason, so the next failure
  // waits 5 s again.
  EXPECT_EQ(q->m.state.quick_tries, 0u);
  EXPECT_FALSE(q->m.state.quick_retry_reason);
  q->service->send(qm::Failed{client::ServiceError{}});
  quick_frame(q->m);
  EXPECT_EQ(q->m.state.quick_retry_at, g_quick_now + 5s);
  // Puts the shared clock back for the tests that follow.
  g_quick_now = t0;
}

TEST(QuickFight, TheListIsRefreshedEveryTenSecondsWhileNoServerQualifies) {
  auto q = quick_menu();
  const MenuInstant t0 = g_quick_now;
  quick_activate(q->m, "join.quick");
  EXPECT_EQ(q->m.state.quick_last_refresh, t0);
  // At 9999 ms the refresh time is unchanged; at 10 s the list is refreshed and the new time
  // recorded.
  g_quick_now = t0 + 9999ms;
  quick_frame(q->m);
  EXPECT_EQ(q->m.state.quick_last_refresh, t0);
  g_quick_now = t0 + 10s;
  quick_frame(q->m);
  EXPECT_EQ(q->m.state.quick_last_refresh, t0 + 10s);
  // While the list is not final the pick waits, and nothing is refreshed by the quick fight.
  q->m.state.server_browser.status.kind = BrowserStatusKind::Loading;
  g_quick_now = t0 + 30s;
  quick_frame(q->m);
  EXPECT_EQ(q->m.state.quick_last_refresh, t0 + 10s);
  g_quick_now = t0;
}

TEST(QuickFight, BackGivesUpTheQueuePlaceAndReturns) {
  auto q = quick_menu();
  quick_start(q->m);
  ASSERT_TRUE(q->m.state.quick_job);
  quick_frame(q->m, {"Escape"});
  EXPECT_EQ(q->m.state.screen.id, kScreenMain);
  EXPECT_TRUE(q->m.state.back_stack.empty());
  EXPECT_TRUE(q->service->jobs[0].cancel->load());
  EXPECT_FALSE(q->m.state.quick_job);
  EXPECT_FALSE(q->m.state.quick_session);
  // No focus stays queued for the quick fight screen once it is left.
  EXPECT_FALSE(q->m.state.pending_focus_key);
  // The sending end of a given-up job finds nobody listening.
  EXPECT_FALSE(q->service->jobs[0].tx.send(qm::Waiting{1}));
}

TEST(QuickFight, BackWithNothingToReturnToClearsAndSavesAndStays) {
  auto q = quick_menu();
  // With an empty back stack Back has nowhere to go, so it only ends the fight and saves the
  // pending settings.
  q->m.state.back_stack.clear();
  quick_start(q->m);
  q->m.state.settings_dirty = true;
  quick_activate(q->m, "menu.back");
  EXPECT_EQ(q->m.state.screen.id, kScreenQuickFight);
  EXPECT_FALSE(q->m.state.quick_session);
  EXPECT_TRUE(q->service->jobs[0].cancel->load());
  EXPECT_FALSE(q->m.state.settings_dirty);
  EXPECT_TRUE(std::filesystem::exists(q->settings_file()));
}

TEST(QuickFight, CancelOnAnotherScreenChangesNothing) {
  auto q = quick_menu();
  quick_start(q->m);
  // The screen is switched under the running fight to show that cancel_quick_match leaves the
  // session, job, focus key, flag and back stack alone when not on its own screen.
  q->m.state.screen.id = kScreenFind;
  q->m.state.pending_focus_key = "join.quick";
  cancel_quick_match(q->m.state);
  EXPECT_TRUE(q->m.state.quick_session);
  EXPECT_TRUE(q->m.state.quick_job);
  EXPECT_EQ(q->m.state.pending_focus_key, "join.quick");
  EXPECT_FALSE(q->service->jobs[0].cancel->load());
  EXPECT_EQ(q->m.state.back_stack.size(), 1u);
}

TEST(QuickFight, MainMenuRowShowsTheBestPingAndOpensTheScreen) {
  // The best ping is 31 999 999 ns and shows as 31 ms, so milliseconds are cut rather than
  // rounded; 48.7 ms loses to it.
  auto q = quick_menu(120, {quick_listed("a:1", 48'700us), quick_listed("b:1", 31'999'999ns)});
  q->m.state.back_stack.clear();
  q->m.state.screen.id = kScreenMain;
  // An earlier join error is set to show that opening the quick fight clears it.
  q->m.state.join_error = "an earlier failure";
  MenuFrame f = quick_frame(q->m);
  EXPECT_TRUE(quick_shows(q->m, f, "31 ms"));
  quick_activate(q->m, "menu.quick");
  EXPECT_EQ(q->m.state.screen.id, kScreenQuickFight);
  EXPECT_EQ(q->m.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 0}}));
  EXPECT_FALSE(q->m.state.join_error);
  EXPECT_EQ(menu_backdrop_picture(q->m.state), "quick_fight.jpg");
  f = quick_frame(q->m);
  EXPECT_TRUE(quick_shows(q->m, f, "Auto (nearest)  31 ms"));
}

}  // namespace
}  // namespace menu_quick_fight_test
}  // namespace hv::menu
