// The menu's join on the App: the worker against the real dedicated server on 127.0.0.1, the hand
// over of its link no earlier than the third frame, failures back on the screen the join started
// from, and joins replaced or dropped before their worker answered.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <atomic>
#include <chrono>
#include <expected>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "hv_client/app/app.hpp"
#include "hv_client/app/join_job.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/match_view.hpp"
#include "hv_client/app/menu_actions.hpp"
#include "hv_client/app/startup.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/menu/join_screen.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/session/join.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_net/net_link.hpp"
#include "hv_client/tests/frame_fakes.hpp"
#include "hv_client/tests/loopback_server.hpp"
#include "hv_client/tests/menu/tapped_frame.hpp"
#include "hv_client/tests/session_fixture.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace app_join_job_test {
namespace {

using namespace std::chrono_literals;
namespace act = menu::action;

const std::filesystem::path kData = std::filesystem::path(HV_SOURCE_DIR) / "data";

// Polls as frames do until something comes (or 10 s pass); the count of polls it took.
std::uint32_t poll_until_outcome(JoinJob& job, std::optional<JoinOutcome>& out) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!out && std::chrono::steady_clock::now() < end) {
    out = poll_join_job(job);
    if (!out) std::this_thread::sleep_for(1ms);
  }
  return job.polls;
}

TEST(JoinWorker, LinkIsHandedOverAtTheThirdPollAtTheEarliest) {
  testing::LoopbackServer server;
  ASSERT_FALSE(server.address().empty()) << server.banner();
  JoinJob ok = spawn_join_worker(server.address(), SeatJoin{}, default_join_connect());
  std::optional<JoinOutcome> link;
  EXPECT_GE(poll_until_outcome(ok, link), kJoinHandOverPoll);
  ASSERT_TRUE(link);
  ASSERT_TRUE(*link) << link->error();
  EXPECT_NE(link->value(), nullptr);

}

TEST(JoinWorker, LinkWaitsForTheThirdPollAndAFailureComesAtTheFirst) {
  struct Case {
    bool link;
    std::uint32_t handed_at;
  };
  for (const Case c : {Case{true, 3}, Case{false, 1}}) {
    auto [tx, rx] = make_channel<JoinOutcome>();
    JoinJob job{std::move(rx), "host:5", SeatJoin{}, std::nullopt, 0};
    if (c.link) {
      tx.send(JoinOutcome(std::make_unique<testing::FakeLink>(std::make_shared<testing::Script>())));
    } else {
      tx.send(JoinOutcome(std::unexpected(std::string("host:5: refused"))));
    }
    std::optional<JoinOutcome> out;
    while (!out && job.polls < 10) out = poll_join_job(job);
    ASSERT_TRUE(out);
    EXPECT_EQ(job.polls, c.handed_at);
    EXPECT_EQ(out->has_value(), c.link);
    EXPECT_FALSE(poll_join_job(job)) << "an outcome is handed over once";
  }
}

TEST(JoinWorker, WorkerGoneWithoutAWordIsAFailedAttempt) {
  auto [tx, rx] = make_channel<JoinOutcome>();
  JoinJob job{std::move(rx), "host:5", SeatJoin{}, std::nullopt, 0};
  { auto gone = std::move(tx); }
  const std::optional<JoinOutcome> out = poll_join_job(job);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->error(), "host:5: the connection attempt failed");
}

// The App with the shipped data, on the join screen over the main menu, with a connect step the
// test controls: each call waits for its gate and then answers as the test scripted it.
class MenuJoin : public ::testing::Test {
 protected:
  rating::testing::TempDir dir;
  App app;
  std::atomic<int> connects{0};

  void SetUp() override {
    open_client_log(dir.path());
    app.data_folder = kData;
    app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    app.menu.visible = true;
    app.menu.state.back_stack = {{menu::kScreenMain, 0}};
    app.menu.state.screen = {menu::kScreenFind, 0};
  }
  void TearDown() override { open_client_log(std::nullopt); }

  std::vector<std::string> log_lines_with(std::string_view part) {
    std::vector<std::string> out;
    std::istringstream lines(client_log_tail(1 << 20));
    for (std::string line; std::getline(lines, line);) {
      if (line.find(part) != std::string::npos) out.push_back(line);
    }
    return out;
  }

  // Frames of the join step until the job is gone (10 s at most).
  void frames_until_taken() {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (app.join_job && std::chrono::steady_clock::now() < end) {
      take_join_result(app);
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(app.join_job);
  }
};

TEST_F(MenuJoin, ConnectJoinsTheLoopbackServerAndShowsTheLobby) {
  testing::LoopbackServer server;
  ASSERT_FALSE(server.address().empty()) << server.banner();
  auto offline = game_new(kData);
  ASSERT_TRUE(offline) << offline.error();
  app.game = std::move(*offline);
  run_menu_action(app, act::ConnectWithSeat{server.address(), "seat-7"});
  ASSERT_TRUE(app.join_job);
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenLobby);
  EXPECT_TRUE(app.menu.over_match);
  EXPECT_FALSE(app.game->session);
  frames_until_taken();
  ASSERT_TRUE(app.game);
  ASSERT_TRUE(app.game->session) << "the new Game holds the network session";
  EXPECT_EQ(app.game->session->seat_token, "seat-7");
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenLobby);
  EXPECT_TRUE(app.menu.visible);
  EXPECT_TRUE(app.menu.over_match);
  EXPECT_FALSE(app.menu.state.join_error);
}

menu::MenuInstant g_menu_now{};
menu::MenuInstant menu_now() { return g_menu_now; }

TEST_F(MenuJoin, AJoinTheServerAnsweredIsNotRepeatedWhileTheLobbyIsAwaited) {
  // On a slow machine the lobby's first frame over the answer can come later than the repeat
  // interval; a repeated Connect then would throw the working session away and start again.
  testing::LoopbackServer server;
  ASSERT_FALSE(server.address().empty()) << server.banner();
  g_menu_now = menu::MenuInstant{} + 1000s;
  app.menu.state.clock = &menu_now;
  std::vector<menu::MenuAction> actions;
  menu::start_join_server(app.menu.state, server.address(), actions);
  ASSERT_EQ(actions.size(), 1u);
  run_menu_action(app, actions.front());
  frames_until_taken();
  ASSERT_TRUE(app.game && app.game->session);
  MatchSession* session = app.game->session.get();
  // Handed over is not answered: the link is only made.
  EXPECT_TRUE(app.menu.state.join_attempt_at);

  const auto lobby_frame = [&] {
    const menu::MatchMenuView view = build_match_menu_view(app.menu, *app.game);
    return menu::update_menu(app.menu, 1280, 720, 1.0f / 60, view);
  };
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!session->match_info && std::chrono::steady_clock::now() < end) {
    game_update(*app.game, kFixedStepS);
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(session->match_info) << server.log();
  EXPECT_TRUE(lobby_frame().actions.empty());

  g_menu_now += 4 * menu::kJoinRepeat;
  const menu::MenuFrame later = lobby_frame();
  EXPECT_TRUE(later.actions.empty()) << "an answered join is not asked for again";
  EXPECT_FALSE(app.menu.state.join_timed_out) << "an answered join never times out";
  EXPECT_FALSE(app.join_job);
  EXPECT_EQ(app.game->session.get(), session);
}

TEST_F(MenuJoin, FailureLogsAndReturnsToTheScreenTheJoinStartedFrom) {
  app.join_connect = [](std::string_view a) -> JoinOutcome {
    return std::unexpected(fmt::format("{}: no address", a));
  };
  run_menu_action(app, act::Connect{"nowhere:1"});
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenLobby);
  EXPECT_TRUE(app.menu.state.back_stack.empty());
  frames_until_taken();
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenFind);
  // The way back from the join screen is kept too.
  EXPECT_EQ(app.menu.state.back_stack, (std::vector<menu::MenuScreen>{{menu::kScreenMain, 0}}));
  EXPECT_FALSE(app.menu.over_match);
  EXPECT_EQ(app.menu.state.join_error, "nowhere:1: no address");
  EXPECT_EQ(log_lines_with("join: ").size(), 1u);
  EXPECT_EQ(log_lines_with("join: nowhere:1: no address").size(), 1u);
}

// The worker has answered before the next frame looks, as it does within a frame on any machine
// (making a link only opens a socket): its outcome is taken into the job, which still hands it
// over at its third poll.
void worker_answered(App& app) {
  if (!app.join_job || app.join_job->result) return;
  std::optional<JoinOutcome> got;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (app.join_job->rx.try_recv(got) == TryRecv::empty && std::chrono::steady_clock::now() < end) {
    std::this_thread::yield();
  }
  if (got) app.join_job->result = std::move(got);
}

// Tried as a new user tries it on a machine that draws two frames a second: Find a server, an
// address where nothing listens, Connect. The frame driver runs with the real menu and its
// actions, the join's worker with a real link and its hand-over, and the real Game update, all on
// one clock the test moves on by 0.5 s a frame (the frames, the menu's repeats and the sessions'
// links read it). The lobby says "No answer" 20 s after Connect.
TEST_F(MenuJoin, AnAddressWhereNothingListensGetsNoAnswerInTwentySecondsAtTwoFramesASecond) {
  const std::vector<std::uint16_t> port = testing::unused_loopback_ports(1);
  ASSERT_EQ(port.size(), 1u);
  const std::string address = fmt::format("127.0.0.1:{}", port[0]);
  auto offline = game_new(kData);
  ASSERT_TRUE(offline) << offline.error();
  app.game = std::move(*offline);
  app.menu.state.screen = {menu::kScreenMain, 0};
  app.menu.state.back_stack.clear();

  static menu::MenuInstant now;
  now = menu::MenuInstant{} + 1000s;
  app.menu.state.clock = [] { return now; };
  // The links' servicing threads read the sessions' clock: an atomic copy of the frames' time.
  static std::atomic<SessionInstant> link_now;
  link_now = now;
  app.session_clock = [] { return link_now.load(); };
  app.last_redraw_at = now;
  FakeWindowShell shell;
  test::RealMenuParts parts;
  parts.update = true;
  std::string drawn;  // the texts of the last frame, joined by spaces (a wrapped paragraph reads whole)
  bool titled_no_answer = false;
  const auto frame = [&](std::initializer_list<std::string_view> keys = {}) {
    now += 500ms;
    link_now = now;
    parts.rest.clock = {now};
    for (const std::string_view k : keys) menu::menu_handle_key(app.menu, std::nullopt, k, std::nullopt);
    worker_answered(app);
    ui::TextTap tap;
    on_redraw(app, shell, parts);
    drawn.clear();
    titled_no_answer = false;
    for (const ui::TappedText& t : tap.texts()) {
      drawn += t.text + " ";
      titled_no_answer = titled_no_answer || t.text == "No answer";
    }
  };
  const auto activate = [&](std::string_view label) {
    frame();
    ui::focus_widget_by_label(app.menu.ui, label);
    if (!app.menu.ui.focus) return false;
    frame({"Enter"});
    return true;
  };

  ASSERT_TRUE(activate("menu.join"));
  ASSERT_EQ(app.menu.state.screen.id, menu::kScreenFind);
  ASSERT_TRUE(activate("join.address"));
  menu::menu_handle_key(app.menu, std::nullopt, std::nullopt, address);
  frame({"Enter"});
  ASSERT_EQ(app.menu.state.join_address, address);
  ASSERT_TRUE(activate("join.connect"));
  const menu::MenuInstant connected_at = now;
  ASSERT_EQ(app.menu.state.screen.id, menu::kScreenLobby);

  std::optional<double> no_answer_s;
  std::size_t sessions = 0;
  const MatchSession* last_session = nullptr;
  for (int i = 0; i < 60 && !no_answer_s; ++i) {
    frame();
    if (app.game->session && app.game->session.get() != last_session) {
      last_session = app.game->session.get();
      ++sessions;
    }
    EXPECT_EQ(drawn.find("Server answered"), std::string::npos) << "nothing answered at " << i;
    if (titled_no_answer) {
      no_answer_s = std::chrono::duration<double>(now - connected_at).count();
    }
  }
  ASSERT_TRUE(no_answer_s) << drawn;
  std::printf("[ MenuJoin ] at 2 frames a second the lobby showed \"No answer\" %.1f s after Connect\n", *no_answer_s);
  EXPECT_GE(*no_answer_s, 20.0);
  EXPECT_LE(*no_answer_s, 21.0);
  EXPECT_NE(drawn.find(fmt::format("{} did not answer within 20 s. Check the address, or try again.", address)),
            std::string::npos)
      << drawn;
  EXPECT_EQ(menu::testing::frame_widget_labels(app.menu), (std::vector<std::string>{"lobby.retry", "lobby.leave"}));
  const std::size_t connects = std::ranges::count_if(
      parts.actions, [](const menu::MenuAction& a) { return std::holds_alternative<act::Connect>(a); });
  EXPECT_EQ(connects, 4u) << "the join and three repeats, 5 s apart";
  EXPECT_EQ(sessions, 4u) << "each request's link handed over to a session of its own";
  EXPECT_EQ(log_lines_with(fmt::format("join: HV-4101: {} did not answer within 20 s", address)).size(), 1u);

  // Leave goes back to the main menu, with no session behind it.
  ASSERT_TRUE(activate("lobby.leave"));
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenMain);
  EXPECT_FALSE(app.game->session);
}

// A connect step that blocks until the test opens its gate for that address.
struct Gates {
  std::mutex mutex;
  std::map<std::string, std::shared_future<void>> open;
  std::map<std::string, std::promise<void>> keys;
  std::shared_future<void> gate(const std::string& a) {
    std::lock_guard lock(mutex);
    if (!open.contains(a)) open[a] = keys[a].get_future().share();
    return open[a];
  }
  void release(const std::string& a) {
    gate(a);
    std::lock_guard lock(mutex);
    keys[a].set_value();
  }
};

TEST_F(MenuJoin, SameAddressTwiceStartsOneWorkerAndAnotherReplacesIt) {
  auto gates = std::make_shared<Gates>();
  auto sent_late = std::make_shared<std::promise<std::string>>();
  auto late = sent_late->get_future();
  app.join_connect = [this, gates, sent_late](std::string_view a) -> JoinOutcome {
    ++connects;
    gates->gate(std::string(a)).wait();
    if (a == "a:1") sent_late->set_value("a answered");
    return std::unexpected(fmt::format("{}: refused", a));
  };
  run_menu_action(app, act::Connect{"a:1"});
  run_menu_action(app, act::Connect{"a:1"});
  take_join_result(app);
  for (int i = 0; i < 10000 && connects.load() == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(connects.load(), 1) << "one worker for one address";
  // Joining B while A runs: A's outcome never reaches the menu; the return place stays A's.
  run_menu_action(app, act::Connect{"b:2"});
  ASSERT_TRUE(app.join_job);
  EXPECT_EQ(app.join_job->address, "b:2");
  gates->release("a:1");
  ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
  for (int i = 0; i < 5; ++i) take_join_result(app);
  EXPECT_TRUE(app.join_job) << "A's late outcome was thrown away";
  EXPECT_FALSE(app.menu.state.join_error);
  gates->release("b:2");
  frames_until_taken();
  EXPECT_EQ(app.menu.state.join_error, "b:2: refused");
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenFind);
  EXPECT_EQ(connects.load(), 2);
}

// On a slow machine a repeat's link is handed over some frames after it was asked for, and the
// attempt before it may have been answered meanwhile: that session stays. A session that failed, or
// one that talks to another server, is replaced as any join replaces the Game; so is any session
// when the join is one of its own (Retry), not a repeat.
TEST_F(MenuJoin, ARepeatLeavesASessionTheServerAnsweredMeanwhile) {
  struct Case {
    const char* what;
    bool answered;
    bool failed;
    const char* new_peer;
    bool repeat;
    bool kept;
  };
  const Case cases[] = {
      {"answered, same server", true, false, "203.0.113.9:27015", true, true},
      {"not answered yet", false, false, "203.0.113.9:27015", true, false},
      {"answered, then failed", true, true, "203.0.113.9:27015", true, false},
      {"answered, another server", true, false, "203.0.113.10:27015", true, false},
      {"answered, same server, a join of its own", true, false, "203.0.113.9:27015", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto offline = game_new(kData);
    ASSERT_TRUE(offline) << offline.error();
    app.game = std::move(*offline);
    auto old_script = std::make_shared<testing::Script>();
    old_script->peer = "203.0.113.9:27015";
    app.game->session = new_menu_session(std::make_unique<testing::FakeLink>(old_script));
    app.game->session->server_answered = c.answered;
    if (c.failed) app.game->session->failure = JoinFailed{"HV-4104: The connection to the server was lost."};
    const MatchSession* old_session = app.game->session.get();
    const std::string new_peer = c.new_peer;
    app.join_connect = [new_peer](std::string_view) -> JoinOutcome {
      auto script = std::make_shared<testing::Script>();
      script->peer = new_peer;
      return std::make_unique<testing::FakeLink>(script);
    };
    // The menu's join record: the second request of the join is a repeat, the first is not.
    app.menu.state.pending_join = menu::PendingJoin{"203.0.113.9:27015", std::nullopt};
    app.menu.state.join_attempts = c.repeat ? 2 : 1;
    run_menu_action(app, act::Connect{"203.0.113.9:27015"});
    frames_until_taken();
    ASSERT_TRUE(app.game && app.game->session);
    EXPECT_EQ(app.game->session.get() == old_session, c.kept);
    EXPECT_EQ(app.menu.state.screen.id, menu::kScreenLobby);
  }
}

// Retry after a refusal: until the new join's link is handed over the lobby sees no session, so
// neither the old refusal nor the old server's answer stands in for the new join's.
TEST_F(MenuJoin, WhileAJoinIsOnItsWayTheLobbySeesNoSessionBehindIt) {
  auto offline = game_new(kData);
  ASSERT_TRUE(offline) << offline.error();
  app.game = std::move(*offline);
  auto script = std::make_shared<testing::Script>();
  app.game->session = new_menu_session(std::make_unique<testing::FakeLink>(script));
  app.game->session->server_answered = true;
  app.game->session->failure = JoinFailed{"HV-4003: The server is full."};
  app.menu.state.screen = {menu::kScreenLobby, 0};
  app.menu.over_match = true;
  auto gate = std::make_shared<std::promise<void>>();
  auto opened = gate->get_future().share();
  app.join_connect = [opened](std::string_view a) -> JoinOutcome {
    opened.wait();
    return std::unexpected(fmt::format("{}: refused", a));
  };
  FakeWindowShell shell;
  test::RealMenuParts parts;
  parts.rest.real_clock = true;

  std::vector<menu::MenuAction> retry;
  menu::start_join_server(app.menu.state, "203.0.113.9:27015", retry);
  for (const menu::MenuAction& a : retry) run_menu_action(app, a);
  ASSERT_TRUE(app.join_job);
  ui::TextTap tap;
  on_redraw(app, shell, parts);
  ASSERT_TRUE(parts.last_view);
  EXPECT_FALSE(parts.last_view->lobby);
  EXPECT_FALSE(parts.last_view->arming);
  EXPECT_TRUE(app.menu.state.join_attempt_at) << "the old server's answer is not this join's";
  const bool connecting = std::ranges::any_of(
      tap.texts(), [](const ui::TappedText& t) { return t.text == "Connecting to 203.0.113.9:27015"; });
  const bool full = std::ranges::any_of(tap.texts(), [](const ui::TappedText& t) { return t.text == "Server full"; });
  EXPECT_TRUE(connecting);
  EXPECT_FALSE(full);
  gate->set_value();
}

TEST_F(MenuJoin, LeaveMatchDropsAWaitingJoinAndNoGameComesOfIt) {
  testing::LoopbackServer server;
  ASSERT_FALSE(server.address().empty()) << server.banner();
  auto gate = std::make_shared<std::promise<void>>();
  auto opened = gate->get_future().share();
  auto answered = std::make_shared<std::promise<void>>();
  auto answered_f = answered->get_future();
  app.join_connect = [opened, answered](std::string_view a) -> JoinOutcome {
    opened.wait();
    JoinOutcome link = connect_to_server(a);
    answered->set_value();
    return link;
  };
  run_menu_action(app, act::Connect{server.address()});
  run_menu_action(app, act::LeaveMatch{});
  EXPECT_FALSE(app.join_job);
  ASSERT_TRUE(app.game);
  EXPECT_FALSE(app.game->session) << "the offline Game of the main menu";
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenMain);
  gate->set_value();
  ASSERT_EQ(answered_f.wait_for(10s), std::future_status::ready);
  std::this_thread::sleep_for(50ms);
  for (int i = 0; i < 5; ++i) take_join_result(app);
  EXPECT_FALSE(app.game->session) << "no Game was installed from the dropped join";
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenMain);
}

// The whole way in over the real server: Connect from the join screen, the lobby once the server
// answered, a gun picked on the arming screen before the seat, Take a seat, and the pilot flies
// with that gun on the server's word.
TEST_F(MenuJoin, APartChosenInTheLobbyReachesTheServerWithTheSeat) {
  testing::LoopbackServer server;
  ASSERT_FALSE(server.address().empty()) << server.banner();
  auto offline = game_new(kData);
  ASSERT_TRUE(offline) << offline.error();
  app.game = std::move(*offline);

  std::vector<menu::MenuAction> sent;
  auto last = std::chrono::steady_clock::now();
  // One frame in the driver's order: seat bookkeeping, the join's result, the menu and its
  // actions, then the Game in real time.
  const auto frame = [&](std::initializer_list<std::string_view> keys = {}) {
    seat_bookkeeping(app);
    take_join_result(app);
    if (app.menu.visible) {
      for (const std::string_view k : keys) menu::menu_handle_key(app.menu, std::nullopt, k, std::nullopt);
      const menu::MatchMenuView view = build_match_menu_view(app.menu, *app.game);
      for (const menu::MenuAction& a : menu::update_menu(app.menu, 1280, 720, 1.0f / 60, view).actions) {
        sent.push_back(a);
        run_menu_action(app, a);
      }
    }
    const auto now = std::chrono::steady_clock::now();
    game_update(*app.game, std::chrono::duration<double>(now - last).count());
    last = now;
  };
  const auto frames_until = [&](auto done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      frame();
      std::this_thread::sleep_for(2ms);
    }
    return done();
  };
  const auto lobby_step = [&]() -> std::optional<menu::SeatStep> {
    const menu::MatchMenuView view = build_match_menu_view(app.menu, *app.game);
    if (!view.lobby) return std::nullopt;
    const auto* step = std::get_if<menu::SeatStep>(&view.lobby->seat);
    return step ? std::optional(*step) : std::nullopt;
  };

  menu::start_join_server(app.menu.state, server.address(), sent);
  for (const menu::MenuAction& a : sent) run_menu_action(app, a);
  ASSERT_TRUE(frames_until([&] { return lobby_step() == menu::SeatStep::can_take; })) << server.log();
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenLobby);

  frame();  // the lobby as the answered server shows it
  EXPECT_TRUE(app.menu.state.arming_ship == "fighter") << app.menu.state.arming_ship;
  focus_widget_by_label(app.menu.ui, "arming.open");
  frame({"Enter"});
  ASSERT_EQ(app.menu.state.screen.id, menu::kScreenArming);
  frame();
  focus_widget_by_label(app.menu.ui, "arming.primary");
  frame({"Right"});
  ASSERT_EQ(app.menu.state.arming_choice, (std::array<std::uint8_t, 4>{1, 0, 0, 0}));
  focus_widget_by_label(app.menu.ui, "arming.done");
  frame({"Enter"});
  ASSERT_EQ(app.menu.state.screen.id, menu::kScreenLobby);
  frame();
  sent.clear();
  focus_widget_by_label(app.menu.ui, "lobby.take_seat");
  frame({"Enter"});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<act::TakeSeat>(sent[0]));

  ASSERT_TRUE(frames_until([&] { return !app.menu.visible; })) << server.log();
  ASSERT_TRUE(app.game->session && session_welcomed(*app.game->session));
  EXPECT_EQ(app.game->session->welcome->setup.ship, app.menu.state.arming_ship);
  ASSERT_TRUE(frames_until([&] { return app.game->session->snapshots_applied > 0; }));
  EXPECT_EQ(app.game->session->own_loadout, 0x0001) << "the server fits the gun chosen in the lobby";
}


// ---- joins on a slow machine: one frame a second on one clock the test moves ----

// The frames', the menu's and the joined sessions' links' clock. The links' servicing threads read
// it while the test's thread moves it on, so it is an atomic.
std::atomic<menu::MenuInstant> g_slow_now{};
menu::MenuInstant slow_now() { return g_slow_now.load(); }
void advance_slow_clock(std::chrono::milliseconds by) { g_slow_now.store(g_slow_now.load() + by); }

// The program's frame parts with the real menu, its actions, map change and `Game` update on the
// test's clock; a map build adds `build_cost` to that clock, as it takes that long on the machine.
// `stall_after_update` makes the next `Game` update that long (a first shader compile, a map's
// objects built): the clock moves on through it in small steps, each seen by the session's link,
// while real time passes for a real server, whose messages arrive meanwhile.
class SlowMachineParts final : public FrameParts {
 public:
  test::RealMenuParts real;
  std::chrono::seconds build_cost{0};
  std::chrono::seconds stall_after_update{0};
  // The same before the next `Game` update: the session's own update comes after it.
  std::chrono::seconds stall_before_update{0};
  // Arms `stall_after_update` at the next Connect: the frame of Connect takes that long.
  std::chrono::seconds stall_after_connect{0};
  std::size_t map_builds = 0;
  std::vector<menu::MenuInstant> connects_at;  // when each Connect was acted on

  SlowMachineParts() { real.update = true; }
  FrameInstant now() override { return real.now(); }
  std::vector<DeviceEvent> poll_devices(App& app) override { return real.poll_devices(app); }
  void apply_map_change(App& app) override {
    const std::string before = app.applied_map_name;
    client::apply_map_change(app);
    if (app.applied_map_name == before) return;
    ++map_builds;
    advance_slow_clock(build_cost);
    real.rest.clock = {g_slow_now.load()};
  }
  menu::MenuFrame update_menu(App& app, std::uint32_t width, std::uint32_t height, float dt_s,
                              const std::optional<menu::MatchMenuView>& view) override {
    return real.update_menu(app, width, height, dt_s, view);
  }
  void run_menu_action(App& app, const menu::MenuAction& action) override {
    if (std::holds_alternative<act::Connect>(action)) {
      connects_at.push_back(g_slow_now.load());
      if (stall_after_connect > 0s) stall_after_update = std::exchange(stall_after_connect, 0s);
    }
    real.run_menu_action(app, action);
  }
  void update_game(Game& game, double dt_s) override {
    stall(game, std::exchange(stall_before_update, 0s));
    real.update_game(game, dt_s);
    stall(game, std::exchange(stall_after_update, 0s));
  }
  void stall(Game& game, std::chrono::seconds length) {
    if (length == 0s) return;
    constexpr std::chrono::milliseconds kStep{300};
    auto* link = game.session ? dynamic_cast<net::NetLink*>(game.session->link.get()) : nullptr;
    for (auto left = std::chrono::milliseconds(length); left > 0ms; left -= kStep) {
      advance_slow_clock(kStep);
      if (!link || !link->net_link_await_service(1s)) std::this_thread::sleep_for(10ms);
    }
    real.rest.clock = {g_slow_now.load()};
  }
  void set_status(App& app, std::string_view text) override { real.set_status(app, text); }
  void render(App& app, std::vector<ui::UiQuad>& quads, const FrameStamps& stamps) override {
    real.render(app, quads, stamps);
  }
};

// The App frame by frame, a second apart, with the texts each frame draws.
class SlowMachine {
 public:
  explicit SlowMachine(App& app) : app_(app) {
    g_slow_now = menu::MenuInstant{} + 1000s;
    app_.menu.state.clock = &slow_now;
    app_.session_clock = &slow_now;
    if (app_.game && app_.game->session) set_session_clock(*app_.game->session, app_.session_clock);
    app_.last_redraw_at = g_slow_now.load();
  }

  // `settle`: real time given to a real server between frames, so that its packets are there
  // when the frame reads the link.
  void frame(std::initializer_list<std::string_view> keys = {}, std::chrono::milliseconds settle = 0ms) {
    if (settle > 0ms) std::this_thread::sleep_for(settle);
    advance_slow_clock(1s);
    parts.real.rest.clock = {g_slow_now.load()};
    for (const std::string_view k : keys) menu::menu_handle_key(app_.menu, std::nullopt, k, std::nullopt);
    worker_answered(app_);
    ui::TextTap tap;
    on_redraw(app_, shell, parts);
    drawn.clear();
    no_answer = false;
    for (const ui::TappedText& t : tap.texts()) {
      drawn += t.text + " ";
      no_answer = no_answer || t.text == "No answer";
    }
  }
  bool activate(std::string_view label) {
    frame();
    ui::focus_widget_by_label(app_.menu.ui, label);
    if (!app_.menu.ui.focus) return false;
    frame({"Enter"});
    return true;
  }
  // From the main menu: Find a server, the address typed, Connect; the instant of Connect.
  std::optional<menu::MenuInstant> connect_from_menu(std::string_view address) {
    if (!activate("menu.join") || !activate("join.address")) return std::nullopt;
    menu::menu_handle_key(app_.menu, std::nullopt, std::nullopt, address);
    frame({"Enter"});
    if (!activate("join.connect")) return std::nullopt;
    return g_slow_now.load();
  }
  // Frames until "No answer" shows (60 at most); the seconds from `since`.
  std::optional<double> frames_until_no_answer(menu::MenuInstant since, std::chrono::milliseconds settle = 0ms) {
    for (int i = 0; i < 60; ++i) {
      frame({}, settle);
      if (no_answer) return std::chrono::duration<double>(g_slow_now.load() - since).count();
    }
    return std::nullopt;
  }

  FakeWindowShell shell;
  SlowMachineParts parts;
  std::string drawn;  // the last frame's texts, joined by spaces
  bool no_answer = false;

 private:
  App& app_;
};

// The App on the main menu over its offline Game, the look map built.
void on_main_menu(App& app) {
  auto offline = game_new(kData);
  ASSERT_TRUE(offline) << offline.error();
  app.game = std::move(*offline);
  app.look_map_name = "arena";
  app.applied_map_name = "arena";
  app.menu.state.screen = {menu::kScreenMain, 0};
  app.menu.state.back_stack.clear();
}

// A server that takes the link and keeps it (handshake, keep-alives) but never says a word: the
// lobby still gives the join up 20 s after Connect, with the time-out's title, text, Retry and
// Leave, at one frame a second.
TEST_F(MenuJoin, AServerThatKeepsTheLinkButNeverAnswersGetsNoAnswerBy21sAfterConnect) {
  testing::SilentLoopbackServer server;
  ASSERT_FALSE(server.address().empty());
  on_main_menu(app);
  SlowMachine run(app);
  const std::optional<menu::MenuInstant> connected_at = run.connect_from_menu(server.address());
  ASSERT_TRUE(connected_at);
  ASSERT_EQ(app.menu.state.screen.id, menu::kScreenLobby);

  const std::optional<double> no_answer_s = run.frames_until_no_answer(*connected_at, 40ms);
  EXPECT_TRUE(server.linked()) << "the link came up";
  ASSERT_TRUE(no_answer_s) << run.drawn;
  std::printf("[ MenuJoin ] a server that keeps the link: \"No answer\" %.1f s after Connect\n", *no_answer_s);
  EXPECT_GE(*no_answer_s, 20.0);
  EXPECT_LE(*no_answer_s, 21.0);
  EXPECT_NE(run.drawn.find(fmt::format("HV-4101: {} did not answer within 20 s. Check the address, or try again.",
                                       server.address())),
            std::string::npos)
      << run.drawn;
  EXPECT_EQ(menu::testing::frame_widget_labels(app.menu), (std::vector<std::string>{"lobby.retry", "lobby.leave"}));
  // It stays, whatever the link does.
  for (int i = 0; i < 3; ++i) {
    run.frame({}, 40ms);
    EXPECT_TRUE(run.no_answer) << run.drawn;
  }
}

// "--connect" to the same kind of server: the session's first update starts the 20 s, after which
// the lobby opens over the match with the time-out, naming the address given.
TEST_F(MenuJoin, ACommandLineJoinToAServerThatNeverAnswersEndsInNoAnswer20sAfterItsFirstUpdate) {
  testing::SilentLoopbackServer server;
  ASSERT_FALSE(server.address().empty());
  server::test::ScratchDir dir;
  const std::filesystem::path config = dir.path() / "Halvane";
  std::filesystem::create_directories(config);
  std::ofstream(config / "settings.json") << R"({"server": "203.0.113.9:27015"})";
  StartupPlaces places;
  places.config_folder = config;
  places.data_folder = kData;
  places.start_pads = [] { return start_gamepads(std::unexpected(std::string("none in tests"))); };
  auto started = start_client({"hv_client", "--connect", server.address(), "--no-audio"}, places);
  ASSERT_TRUE(started) << started.error().message;
  app = std::move(*started);
  ASSERT_TRUE(app.game && app.game->session);
  SlowMachine run(app);

  run.frame({}, 40ms);
  const menu::MenuInstant first_update = g_slow_now.load();
  EXPECT_FALSE(app.menu.visible);
  const std::optional<double> no_answer_s = run.frames_until_no_answer(first_update, 40ms);
  EXPECT_TRUE(server.linked()) << "the link came up";
  ASSERT_TRUE(no_answer_s) << run.drawn;
  std::printf("[ MenuJoin ] --connect to a server that keeps the link: \"No answer\" %.1f s after the first update\n",
              *no_answer_s);
  EXPECT_GE(*no_answer_s, 20.0);
  EXPECT_LE(*no_answer_s, 21.0);
  EXPECT_TRUE(app.menu.visible);
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenLobby);
  EXPECT_NE(run.drawn.find(fmt::format("HV-4101: {} did not answer within 20 s. Check the address, or try again.",
                                       server.address())),
            std::string::npos)
      << run.drawn;
  EXPECT_EQ(menu::testing::frame_widget_labels(app.menu), (std::vector<std::string>{"lobby.retry", "lobby.leave"}));
  EXPECT_EQ(log_lines_with(fmt::format("join: HV-4101: {} did not answer within 20 s", server.address())).size(), 1u);

  // Retry joins the address given again, from the lobby.
  ui::focus_widget_by_label(app.menu.ui, "lobby.retry");
  run.frame({"Enter"});
  ASSERT_TRUE(app.join_job);
  EXPECT_EQ(app.join_job->address, server.address());
  run.frame();
  EXPECT_FALSE(run.no_answer) << run.drawn;
}

// On a machine where a map build takes 3 s and the frames come a second apart: each repeat goes out
// once the request before it has been out 5 s (from when its link really sent it, never on the
// frame after a long one), each repeat's link is handed over without building the map again (only
// the first join's new Game builds it), and the lobby says "No answer" 20 s after Connect. At one
// frame a second the hand-overs take their frames, so three requests fit in the 20 s.
TEST_F(MenuJoin, RepeatsGoOut5sAfterTheirRequestLeftAtOneFrameASecondAndNoneBuildsTheMap) {
  const std::vector<std::uint16_t> port = testing::unused_loopback_ports(1);
  ASSERT_EQ(port.size(), 1u);
  const std::string address = fmt::format("127.0.0.1:{}", port[0]);
  std::atomic<int> workers{0};
  app.join_connect = [&workers](std::string_view a) -> JoinOutcome {
    ++workers;
    return connect_to_server(a);
  };
  on_main_menu(app);
  SlowMachine run(app);
  run.parts.build_cost = 3s;
  const std::optional<menu::MenuInstant> connected_at = run.connect_from_menu(address);
  ASSERT_TRUE(connected_at);
  const std::size_t builds_before = run.parts.map_builds;

  std::vector<SessionInstant> sent_at;  // each request's first connection request, as its link stamped it
  const MatchSession* last_session = nullptr;
  std::optional<double> no_answer_s;
  for (int i = 0; i < 40 && !no_answer_s; ++i) {
    run.frame();
    const MatchSession* s = app.game ? app.game->session.get() : nullptr;
    if (s && s != last_session && s->request_sent_at) {
      last_session = s;
      sent_at.push_back(*s->request_sent_at);
    }
    if (run.no_answer) no_answer_s = std::chrono::duration<double>(g_slow_now.load() - *connected_at).count();
  }
  ASSERT_TRUE(no_answer_s) << run.drawn;
  std::printf("[ MenuJoin ] 1 frame a second, 3 s map builds: %zu requests, \"No answer\" %.1f s after Connect\n",
              run.parts.connects_at.size(), *no_answer_s);
  EXPECT_GE(*no_answer_s, 20.0);
  EXPECT_LE(*no_answer_s, 21.0);
  EXPECT_EQ(workers.load(), static_cast<int>(run.parts.connects_at.size())) << "a worker for each request";
  ASSERT_GE(run.parts.connects_at.size(), 3u);
  ASSERT_LE(run.parts.connects_at.size(), std::size_t{menu::kJoinRequestsMax});
  ASSERT_GE(sent_at.size(), run.parts.connects_at.size() - 1);
  for (std::size_t k = 1; k < run.parts.connects_at.size(); ++k) {
    const double after_sent = std::chrono::duration<double>(run.parts.connects_at[k] - sent_at[k - 1]).count();
    EXPECT_GE(after_sent, 5.0) << k;
    // Due on the frame after the one that read the 5 s, which a map build made 3 s long at most.
    EXPECT_LE(after_sent, 5.0 + 2.0 + 3.0) << k;
  }
  EXPECT_EQ(run.parts.map_builds - builds_before, 1u) << "the first join's new Game only";
}

// The lobby has said "No answer"; then the links of the earlier requests come up (a server slow to
// take them, never sending its match information). The failure stays, with Retry and Leave.
TEST_F(MenuJoin, ALateLinkOfAnEarlierRequestDoesNotUndoNoAnswer) {
  auto scripts = std::make_shared<std::vector<std::shared_ptr<testing::Script>>>();
  auto lock = std::make_shared<std::mutex>();
  app.join_connect = [scripts, lock](std::string_view a) -> JoinOutcome {
    auto script = std::make_shared<testing::Script>();
    script->connected = false;
    script->peer = std::string(a);
    std::lock_guard guard(*lock);
    scripts->push_back(script);
    return std::make_unique<testing::FakeLink>(script);
  };
  on_main_menu(app);
  SlowMachine run(app);
  const std::optional<menu::MenuInstant> connected_at = run.connect_from_menu("203.0.113.9:27015");
  ASSERT_TRUE(connected_at);
  const std::optional<double> no_answer_s = run.frames_until_no_answer(*connected_at);
  ASSERT_TRUE(no_answer_s) << run.drawn;
  const std::size_t requests = run.parts.connects_at.size();
  {
    std::lock_guard guard(*lock);
    ASSERT_EQ(scripts->size(), requests);
    for (const auto& script : *scripts) script->connected = true;
  }
  for (int i = 0; i < 5; ++i) {
    run.frame();
    EXPECT_TRUE(run.no_answer) << i << ": " << run.drawn;
    EXPECT_EQ(menu::testing::frame_widget_labels(app.menu), (std::vector<std::string>{"lobby.retry", "lobby.leave"}));
  }
  ASSERT_TRUE(app.game && app.game->session);
  EXPECT_TRUE(app.game->session->server_answered) << "the link is up";
  EXPECT_EQ(run.parts.connects_at.size(), requests) << "nothing asked for again";
}


// ---- an answer that arrives during a long frame ----

// A server slow to take the links: nothing listens at `address` until `start` runs the real server
// there (the links' requests so far went nowhere).
struct LateServer {
  std::string address;
  std::uint16_t port = 0;
  std::optional<testing::LoopbackServer> server;

  LateServer() {
    const std::vector<std::uint16_t> ports = testing::unused_loopback_ports(1);
    if (ports.empty()) return;
    port = ports[0];
    address = fmt::format("127.0.0.1:{}", port);
  }
  bool start() {
    server.emplace("", port);
    return server->address() == address;
  }
};

// Between two frames, until the session's link is up (10 s of real time at most): the links' clock
// moves on by a tenth of a second at a time, as the link asks again that often, while real time
// passes for the server to answer.
bool link_comes_up(const MatchSession& session) {
  auto* link = dynamic_cast<net::NetLink*>(session.link.get());
  if (!link) return false;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!link->link_is_connected() && std::chrono::steady_clock::now() < end) {
    advance_slow_clock(100ms);
    if (!link->net_link_await_service(1s)) return false;
    std::this_thread::sleep_for(5ms);
  }
  return link->link_is_connected();
}

// The App as "--connect ADDRESS" starts it, with the configuration in `dir`.
std::expected<App, std::string> command_line_join(const server::test::ScratchDir& dir, const std::string& address) {
  const std::filesystem::path config = dir.path() / "Halvane";
  std::filesystem::create_directories(config);
  StartupPlaces places;
  places.config_folder = config;
  places.data_folder = kData;
  places.start_pads = [] { return start_gamepads(std::unexpected(std::string("none in tests"))); };
  auto started = start_client({"hv_client", "--connect", address, "--no-audio"}, places);
  if (!started) return std::unexpected(started.error().message);
  return std::move(*started);
}

// "--connect" to a server slow to take the link (for the first 6 s nothing listens at the address),
// and the frame that sends the hello once the link is up takes 15 s: the welcome arrives during it
// and waits in the link. The next frame, 22 s after the first, reads it: the pilot is seated and
// flies, with no lobby, no "No answer" and no time-out in the log.
TEST_F(MenuJoin, ACommandLineJoinWelcomedDuringA15sFrameFliesWithoutNoAnswer) {
  LateServer late;
  ASSERT_FALSE(late.address.empty());
  server::test::ScratchDir dir;
  auto started = command_line_join(dir, late.address);
  ASSERT_TRUE(started) << started.error();
  app = std::move(*started);
  ASSERT_TRUE(app.game && app.game->session);
  MatchSession* session = app.game->session.get();
  SlowMachine run(app);

  run.frame();
  const menu::MenuInstant first_frame = g_slow_now.load();
  for (int i = 0; i < 5; ++i) run.frame();
  ASSERT_TRUE(late.start()) << late.server->banner();
  ASSERT_TRUE(link_comes_up(*session));

  run.parts.stall_after_update = 15s;
  run.frame();
  ASSERT_TRUE(session->hello_sent) << "the hello went out before the long part of the frame";
  ASSERT_FALSE(session->welcome) << "nothing read during the long part";
  run.frame();
  EXPECT_GE(g_slow_now.load() - first_frame, 20s);
  ASSERT_EQ(app.game->session.get(), session);
  EXPECT_TRUE(session_welcomed(*session)) << "the welcome that came during the long frame";
  for (int i = 0; i < 40 && session->snapshots_applied == 0; ++i) {
    run.frame({}, 40ms);
    ASSERT_FALSE(app.menu.visible) << i << ": " << run.drawn;
  }
  EXPECT_GT(session->snapshots_applied, 0u) << "flying";
  EXPECT_FALSE(app.menu.visible) << run.drawn;
  EXPECT_FALSE(app.game->input_blocked);
  EXPECT_FALSE(app.menu.state.join_timed_out);
  EXPECT_TRUE(log_lines_with("HV-4101").empty());
}

// The menu's join to a server slow to take the links (nothing listens at the address until the
// join's second, or its last request's link is made): the frame that asks for the match
// information once the link is up takes 15 s, during which the answer arrives. It is read by the
// next frame, past the time of a repeat (and, for the last request, past the time-out): no repeat
// goes out, the session asked keeps its place, the lobby shows the match without "No answer", and
// Take a seat flies.
TEST_F(MenuJoin, AMenuJoinAnsweredDuringA15sFrameKeepsItsSessionAndTakesTheSeat) {
  // At one frame a second three requests fit in the join's 20 s: the third is its last.
  for (const std::size_t requests : {std::size_t{2}, std::size_t{3}}) {
    SCOPED_TRACE(fmt::format("the server takes the link of request {}", requests));
    LateServer late;
    ASSERT_FALSE(late.address.empty());
    app = App{};
    SetUp();
    on_main_menu(app);
    SlowMachine run(app);
    const std::optional<menu::MenuInstant> connected_at = run.connect_from_menu(late.address);
    ASSERT_TRUE(connected_at);
    // Frames until that request's session has had its first update (its link runs from there).
    const auto requested = [&] {
      return run.parts.connects_at.size() == requests && !app.join_job && app.game->session &&
             app.game->session->link_updated_at;
    };
    for (int i = 0; i < 30 && !requested(); ++i) run.frame();
    ASSERT_TRUE(requested());
    MatchSession* session = app.game->session.get();
    ASSERT_TRUE(late.start()) << late.server->banner();
    ASSERT_TRUE(link_comes_up(*session));

    run.parts.stall_after_update = 15s;
    run.frame();
    ASSERT_FALSE(session->match_info) << "nothing read during the long part";
    const auto answer_due = [&] {
      const menu::MatchMenuView view = build_match_menu_view(app.menu, *app.game);
      return view.lobby && view.lobby->match_known;
    };
    for (int i = 0; i < 3 && !(answer_due() && app.menu.ui.focus); ++i) {
      run.frame();
      EXPECT_FALSE(run.no_answer) << i << ": " << run.drawn;
    }
    EXPECT_EQ(run.parts.connects_at.size(), requests) << "no request after the one the server answered";
    ASSERT_EQ(app.game->session.get(), session) << "the session whose answer came stays";
    ASSERT_TRUE(session->match_info);
    EXPECT_FALSE(app.menu.state.join_timed_out);
    EXPECT_TRUE(log_lines_with("HV-4101").empty());

    run.frame();
    ui::focus_widget_by_label(app.menu.ui, "lobby.take_seat");
    ASSERT_TRUE(app.menu.ui.focus) << run.drawn;
    run.frame({"Enter"});
    for (int i = 0; i < 40 && app.menu.visible; ++i) run.frame({}, 40ms);
    EXPECT_FALSE(app.menu.visible) << run.drawn;
    EXPECT_TRUE(session_welcomed(*session));
    EXPECT_EQ(app.game->session.get(), session);
    EXPECT_FALSE(app.game->input_blocked);
  }
}


// ---- a server that answers at once, and the client's own long frames ----


// "--connect" to a real server that answers at once, with one frame of 20 s or more where the
// client itself is slow: before its first request went out (the first frame, with no game step in
// it, takes 21 s), between the link coming up and the hello going out (the update that first sees
// the link up is 20 s late in sending it), or while the link comes up on its own thread. None of
// that time is the server's: the pilot is seated and flies, and no "No answer" is logged.
TEST_F(MenuJoin, ACommandLineJoinFliesWhateverLongFrameKeptItFromAsking) {
  struct Case {
    const char* what;
    bool first_frame_without_step;  // frame 1 runs no game step, so nothing is sent in it
    bool link_up_before_long_frame;
    std::chrono::seconds stall_before_update;
    std::chrono::seconds stall_after_update;
  };
  const Case cases[] = {
      {"a 21 s first frame before the first request", true, false, 0s, 21s},
      {"a 20 s frame in the link-up update before the hello", false, true, 20s, 0s},
      {"a 20 s frame during which the link comes up", false, false, 0s, 20s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::LoopbackServer server;
    ASSERT_FALSE(server.address().empty()) << server.banner();
    app = App{};
    SetUp();
    server::test::ScratchDir dir;
    auto started = command_line_join(dir, server.address());
    ASSERT_TRUE(started) << started.error();
    app = std::move(*started);
    ASSERT_TRUE(app.game && app.game->session);
    MatchSession* session = app.game->session.get();
    SlowMachine run(app);

    if (c.first_frame_without_step) {
      // The first frame comes at once after start-up: its `Game` update has no step to run.
      app.last_redraw_at = g_slow_now.load() + 1s;
    } else {
      run.frame();
    }
    if (c.link_up_before_long_frame) {
      ASSERT_TRUE(link_comes_up(*session));
    }
    run.parts.stall_before_update = c.stall_before_update;
    run.parts.stall_after_update = c.stall_after_update;
    run.frame();
    if (c.link_up_before_long_frame) {
      EXPECT_TRUE(session->hello_sent) << "the hello went out after the long part";
    } else {
      EXPECT_FALSE(session->hello_sent) << "the long part came before the hello";
    }
    for (int i = 0; i < 40 && session->snapshots_applied == 0 && !app.menu.visible; ++i) run.frame({}, 40ms);
    EXPECT_FALSE(app.menu.visible) << run.drawn;
    ASSERT_EQ(app.game->session.get(), session);
    EXPECT_TRUE(session_welcomed(*session)) << server.log();
    EXPECT_GT(session->snapshots_applied, 0u) << "flying";
    EXPECT_FALSE(app.menu.state.join_timed_out);
    EXPECT_TRUE(log_lines_with("HV-4101").empty());
  }
}

// The menu's join to a real server that answers at once, on a machine whose frame of Connect takes
// 21 s: no request went out during it, so no repeat follows (let alone one a frame), "No answer"
// never shows, and Take a seat flies.
TEST_F(MenuJoin, AMenuJoinWhoseConnectFrameTakes21sIsSeatedWithoutRepeatsOrNoAnswer) {
  testing::LoopbackServer server;
  ASSERT_FALSE(server.address().empty()) << server.banner();
  on_main_menu(app);
  SlowMachine run(app);
  run.parts.stall_after_connect = 21s;
  const std::optional<menu::MenuInstant> frame_of_connect = run.connect_from_menu(server.address());
  ASSERT_TRUE(frame_of_connect);
  ASSERT_EQ(run.parts.connects_at.size(), 1u);
  EXPECT_GE(g_slow_now.load() - run.parts.connects_at[0], 21s) << "the frame of Connect was long";

  const auto answered = [&] {
    if (!app.game || app.join_job) return false;
    const menu::MatchMenuView view = build_match_menu_view(app.menu, *app.game);
    return view.lobby && view.lobby->match_known;
  };
  for (int i = 0; i < 30 && !answered(); ++i) {
    run.frame({}, 40ms);
    EXPECT_FALSE(run.no_answer) << i << ": " << run.drawn;
  }
  ASSERT_TRUE(answered()) << server.log();
  EXPECT_EQ(run.parts.connects_at.size(), 1u) << "no repeat of a join the server answered at once";
  EXPECT_FALSE(app.menu.state.join_timed_out);

  run.frame();
  ui::focus_widget_by_label(app.menu.ui, "lobby.take_seat");
  ASSERT_TRUE(app.menu.ui.focus) << run.drawn;
  run.frame({"Enter"});
  for (int i = 0; i < 40 && app.menu.visible; ++i) {
    run.frame({}, 40ms);
    EXPECT_FALSE(run.no_answer) << i << ": " << run.drawn;
  }
  EXPECT_FALSE(app.menu.visible) << run.drawn;
  ASSERT_TRUE(app.game->session);
  EXPECT_TRUE(session_welcomed(*app.game->session));
  EXPECT_EQ(run.parts.connects_at.size(), 1u);
  EXPECT_TRUE(log_lines_with("HV-4101").empty());
}

}  // namespace
}  // namespace app_join_job_test
}  // namespace hv::client
