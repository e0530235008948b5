// The lobby from scripted match views: what each step of a join shows (progress lines, rows,
// roster), the failure panel for a refusal or a join nobody answered, the repeats and Retry, and
// what its rows and Back hand the shell.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "hv_client/menu/join_screen.hpp"
#include "hv_client/menu/lobby.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/tests/menu/tapped_frame.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::menu {
namespace menu_lobby_test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLobbyAddress = "203.0.113.5:27015";

MenuInstant lobby_clock_now = MenuInstant{} + 1000s;
MenuInstant lobby_clock() { return lobby_clock_now; }

Menu lobby_menu() {
  Menu m = testing::menu_on_screen(kScreenLobby, &lobby_clock);
  m.state.join_address = std::string(kLobbyAddress);
  return m;
}

using testing::frame_widget_labels;
using testing::run_tapped_frame;
using LobbyFrame = testing::TappedFrame;

// The progress lines drawn, in order, each with its mark read from its colour: '+' done,
// '>' in progress, 'x' failed.
std::vector<std::string> lobby_progress(const Menu& m, const LobbyFrame& f) {
  static constexpr std::string_view kHeads[] = {"Connecting to ", "Server answered", "Reserving your seat",
                                                "Seat reserved", "Joined"};
  const ui::Theme& th = m.ui.theme;
  std::vector<std::string> out;
  for (const ui::TappedText& t : f.drawn) {
    if (std::ranges::none_of(kHeads, [&](std::string_view h) { return t.text.starts_with(h); })) continue;
    const char mark = t.colour == th.title ? '>' : t.colour == th.bad ? 'x' : t.colour == th.text_dim ? '+' : '?';
    out.push_back(std::string(1, mark) + " " + t.text);
  }
  return out;
}

MatchMenuView lobby_view(SeatState seat) {
  MatchMenuView v;
  LobbySnapshot& l = v.lobby.emplace();
  l.map = "spindle";
  l.ship = "fighter";
  l.ships_on_offer = {"fighter", "bomber", "heavy_corvette"};
  l.roster_lines = {{"Ace", "fighter"}, {"Bo", "bomber"}, {"Cy", "fighter"}};
  l.roster_rows = {{"fighter", 3, true}, {"heavy_corvette", 1, false}};
  // Every step past connecting stands on the server's match information.
  const auto* step = std::get_if<SeatStep>(&seat);
  l.match_known = step && *step != SeatStep::connecting;
  l.seat = std::move(seat);
  l.max_pilots = 8;
  l.kills_to_win = 10;
  l.warmup_secs = 12;
  return v;
}

// Before the server has answered the lobby offers nothing it has not said: no Ready, no Ship or
// Team rows, only the connecting line and Leave; and it looks the same with or without a session
// behind it, so a join whose requests come and go does not flip between two layouts.
TEST(Lobby, BeforeTheServerAnswersItShowsTheConnectingLineAndLeaveOnlyWithOrWithoutASession) {
  Menu m = lobby_menu();
  const LobbyFrame none = run_tapped_frame(m, std::nullopt);
  EXPECT_EQ(lobby_progress(m, none), (std::vector<std::string>{"> Connecting to 203.0.113.5:27015"}));
  for (const std::string_view text : {"Ready up", "Ready", "Ship", "Team", "Auto", "-"}) {
    EXPECT_FALSE(none.drew(text)) << text;
  }
  EXPECT_FALSE(none.drew("Spindle \u00B7 Dogfight")) << "no header without a map";
  EXPECT_EQ(frame_widget_labels(m), (std::vector<std::string>{"lobby.leave"}));
  EXPECT_TRUE(none.frame.actions.empty());
  EXPECT_EQ(lobby_roster_title(m.ui.strings, nullptr), "Pilots");

  MatchMenuView connecting;
  connecting.lobby.emplace();
  const LobbyFrame linked = run_tapped_frame(m, connecting);
  EXPECT_EQ(linked.joined(), none.joined());
  EXPECT_EQ(frame_widget_labels(m), (std::vector<std::string>{"lobby.leave"}));
}

TEST(Lobby, EachStepOfTheJoinShowsItsLinesAndRows) {
  struct Case {
    const char* what;
    SeatState seat;
    std::vector<std::string> progress;
    std::vector<std::string> widgets;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"connecting",
       SeatStep::connecting,
       {"> Connecting to 203.0.113.5:27015"},
       {"lobby.leave"},
       {}},
      {"can take",
       SeatStep::can_take,
       {"+ Server answered, handshake complete"},
       {"lobby.ship", "lobby.take_seat", "lobby.leave"},
       {"Ace", "Bo", "Auto"}},
      {"taking",
       SeatStep::taking,
       {"+ Connecting to 203.0.113.5:27015", "+ Server answered, handshake complete", "> Reserving your seat"},
       {"lobby.leave"},
       {}},
      {"seated",
       SeatStep::seated,
       {"+ Joined"},
       {"lobby.ready", "lobby.fly", "lobby.leave"},
       {"You", "3 kills", "Heavy Corvette", "1 kills", "Auto"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Menu m = lobby_menu();
    const MatchMenuView v = lobby_view(c.seat);
    const LobbyFrame f = run_tapped_frame(m, v);
    EXPECT_EQ(lobby_progress(m, f), c.progress);
    EXPECT_EQ(frame_widget_labels(m), c.widgets);
    for (const std::string& text : c.shown) EXPECT_TRUE(f.drew(text)) << text;
    const std::string_view open = c.progress.size() == 1 && c.progress[0].ends_with("handshake complete")
                                      ? "5 seats open. A pilot may join once the match is live."
                                      : "6 seats open. A pilot may join once the match is live.";
    const bool listed = c.widgets.size() > 1;  // can take or seated
    EXPECT_EQ(f.joined().find(open) != std::string::npos, listed) << open;
    EXPECT_TRUE(f.drew("Spindle \u00B7 Dogfight"));
    EXPECT_TRUE(f.drew("First to 10 kills \u00B7 up to 8 pilots"));
    EXPECT_TRUE(f.frame.actions.empty());
  }
}

TEST(Lobby, SeatedRowsFollowTheWarmUpTheRosterAndTheReadyMark) {
  struct Case {
    const char* what;
    std::size_t pilots;
    std::uint32_t warmup;
    bool ready;
    std::vector<std::string> widgets;
    bool warmup_text, waiting_text, ready_hint;
  };
  const Case cases[] = {
      {"alone", 1, 12, false, {"lobby.ready", "lobby.fly", "lobby.leave"}, false, true, true},
      {"two, warm-up over", 2, 0, false, {"lobby.fly", "lobby.leave"}, false, false, false},
      {"two, warm-up, ready", 2, 12, true, {"lobby.fly", "lobby.leave"}, true, false, false},
      {"two, warm-up", 2, 12, false, {"lobby.ready", "lobby.fly", "lobby.leave"}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Menu m = lobby_menu();
    MatchMenuView v = lobby_view(SeatStep::seated);
    v.lobby->roster_rows.resize(c.pilots);
    v.lobby->warmup_secs = c.warmup;
    v.lobby->own_ready = c.ready;
    const LobbyFrame f = run_tapped_frame(m, v);
    EXPECT_EQ(frame_widget_labels(m), c.widgets);
    EXPECT_EQ(f.joined().find("Warm-up: the match starts when everyone is ready, or in 12 s.") != std::string::npos,
              c.warmup_text);
    EXPECT_EQ(f.drew("Waiting for another pilot"), c.waiting_text);
    EXPECT_EQ(f.drew("Space / A  Ready up    Esc / B  Leave"), c.ready_hint);
    EXPECT_EQ(f.drew("Esc / B  Leave"), !c.ready_hint);
  }

  // Ready is sent, and Fly is not offered in the frame Ready was taken; Fly resumes.
  Menu m = lobby_menu();
  const MatchMenuView v = lobby_view(SeatStep::seated);
  run_tapped_frame(m, v);
  focus_widget_by_label(m.ui, "lobby.ready");
  LobbyFrame f = run_tapped_frame(m, v, {"Enter"});
  EXPECT_EQ(f.frame.actions, std::vector<MenuAction>{action::Ready{}});
  EXPECT_EQ(frame_widget_labels(m), (std::vector<std::string>{"lobby.ready", "lobby.leave"}));
  run_tapped_frame(m, v);
  focus_widget_by_label(m.ui, "lobby.fly");
  f = run_tapped_frame(m, v, {"Enter"});
  EXPECT_EQ(f.frame.actions, std::vector<MenuAction>{action::Resume{}});
}

TEST(Lobby, RosterTitleAndOpenSeatsCountTheListedSeatsUntilSeated) {
  MatchMenuView v = lobby_view(SeatStep::can_take);
  Menu m = lobby_menu();
  EXPECT_EQ(lobby_roster_title(m.ui.strings, &*v.lobby), "Pilots (3 of 8)");
  v.lobby->seat = SeatStep::seated;
  EXPECT_EQ(lobby_roster_title(m.ui.strings, &*v.lobby), "Pilots (2 of 8)");
  v.lobby->seat = SeatStep::can_take;
  v.lobby->max_pilots = 0;
  EXPECT_EQ(lobby_roster_title(m.ui.strings, &*v.lobby), "Pilots");
  const LobbyFrame f = run_tapped_frame(m, v);
  EXPECT_EQ(f.joined().find("seats open"), std::string::npos);
  EXPECT_FALSE(f.drew("First to 10 kills \u00B7 up to 0 pilots"));
  EXPECT_TRUE(f.drew("First to 10 kills"));
}

TEST(Lobby, ShipRowWrapsBothWaysAndTakeSeatSendsTheShownShip) {
  Menu m = lobby_menu();
  const MatchMenuView v = lobby_view(SeatStep::can_take);
  m.state.lobby_ship_index = 2;
  run_tapped_frame(m, v);
  focus_widget_by_label(m.ui, "lobby.ship");
  run_tapped_frame(m, v, {"Right"});
  EXPECT_EQ(m.state.lobby_ship_index, 0u);
  run_tapped_frame(m, v, {"Left"});
  EXPECT_EQ(m.state.lobby_ship_index, 2u);
  // A pick past a list that shrank is held at its last ship.
  m.state.lobby_ship_index = 9;
  LobbyFrame f = run_tapped_frame(m, v, {"Down", "Enter"});
  EXPECT_EQ(f.frame.actions, std::vector<MenuAction>{action::TakeSeat{"heavy_corvette"}});
  EXPECT_EQ(m.state.lobby_ship_index, 2u);
  EXPECT_TRUE(f.drew("<  heavy_corvette  >"));

  // Nothing on offer: no Ship row and no seat to take.
  MatchMenuView bare = v;
  bare.lobby->ships_on_offer.clear();
  run_tapped_frame(m, bare);
  EXPECT_EQ(frame_widget_labels(m), (std::vector<std::string>{"lobby.leave"}));
}

TEST(Lobby, AFailureTicksOnlyTheStepsThatHappenedAndOffersRetryOnlyWhenItCanHelp) {
  struct Case {
    const char* reason;
    std::uint8_t step;  // how far the join got
    const char* title;
    std::vector<std::string> progress;
    std::vector<std::string> widgets;
  };
  const Case cases[] = {
      {"HV-E03: The server is full.",
       2,
       "Server full",
       {"+ Connecting to 203.0.113.5:27015", "+ Server answered, handshake complete", "x Reserving your seat"},
       {"lobby.retry", "lobby.leave"}},
      {"Your game is out of date",
       2,
       "Version mismatch",
       {"+ Connecting to 203.0.113.5:27015", "+ Server answered, handshake complete", "x Reserving your seat"},
       {"lobby.leave"}},
      // The server never answered: nothing is ticked, whatever the reason says.
      {"HV-4101: The server did not answer. (connection request timed out)",
       0,
       "No answer",
       {"x Connecting to 203.0.113.5:27015"},
       {"lobby.retry", "lobby.leave"}},
      {"HV-4103: The server did not accept the connection. (connection denied by server)",
       0,
       "Could not connect",
       {"x Connecting to 203.0.113.5:27015"},
       {"lobby.retry", "lobby.leave"}},
      // Seated, then lost: the seat happened.
      {"HV-4104: The connection to the server was lost. (disconnected by server)",
       3,
       "Connection lost",
       {"+ Connecting to 203.0.113.5:27015", "+ Server answered, handshake complete", "+ Seat reserved", "x Joined"},
       {"lobby.retry", "lobby.leave"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Menu m = lobby_menu();
    const LobbyFrame f = run_tapped_frame(m, lobby_view(SeatRefused{c.reason, c.step}));
    EXPECT_EQ(lobby_progress(m, f), c.progress);
    EXPECT_TRUE(f.drew(c.title));
    EXPECT_EQ(frame_widget_labels(m), c.widgets);
  }
}

TEST(Lobby, AnUnansweredJoinRepeatsEvery5sThenTimesOutAndRetryStartsAgain) {
  Menu m = lobby_menu();
  std::vector<MenuAction> started;
  start_join_server(m.state, kLobbyAddress, started);
  ASSERT_EQ(started, std::vector<MenuAction>{action::Connect{std::string(kLobbyAddress)}});
  const MenuInstant begun = lobby_clock_now;
  const MatchMenuView connecting = lobby_view(SeatStep::connecting);
  // Three repeats while nothing answered (with or without a session), then the time-out.
  for (int i = 1; i <= 3; ++i) {
    lobby_clock_now = begun + 5s * i - 1ms;
    EXPECT_TRUE(run_tapped_frame(m, connecting).frame.actions.empty());
    lobby_clock_now = begun + 5s * i;
    const LobbyFrame f = i == 2 ? run_tapped_frame(m, std::nullopt) : run_tapped_frame(m, connecting);
    EXPECT_EQ(f.frame.actions, std::vector<MenuAction>{action::Connect{std::string(kLobbyAddress)}}) << i;
  }
  EXPECT_EQ(m.state.join_attempts, 4u);
  lobby_clock_now = begun + 20s - 1ms;
  LobbyFrame f = run_tapped_frame(m, std::nullopt);
  EXPECT_FALSE(f.drew("No answer"));
  lobby_clock_now = begun + 20s;
  f = run_tapped_frame(m, std::nullopt);
  EXPECT_TRUE(f.frame.actions.empty());
  EXPECT_TRUE(f.drew("No answer"));
  EXPECT_EQ(lobby_progress(m, f), (std::vector<std::string>{"x Connecting to 203.0.113.5:27015"}));
  const std::string detail = f.joined();
  EXPECT_NE(detail.find("203.0.113.5:27015 did not answer within 20 s. Check the address, or try again."),
            std::string::npos)
      << detail;
  EXPECT_EQ(frame_widget_labels(m), (std::vector<std::string>{"lobby.retry", "lobby.leave"}));

  // A session whose link came up late, still without the server's word, leaves the time-out as
  // it is.
  EXPECT_TRUE(run_tapped_frame(m, connecting).drew("No answer"));
  run_tapped_frame(m, std::nullopt);

  focus_widget_by_label(m.ui, "lobby.retry");
  f = run_tapped_frame(m, std::nullopt, {"Enter"});
  EXPECT_EQ(f.frame.actions, std::vector<MenuAction>{action::Connect{std::string(kLobbyAddress)}});
  EXPECT_EQ(m.state.join_attempts, 1u);
  EXPECT_EQ(m.state.join_attempt_at, lobby_clock_now);
  EXPECT_FALSE(run_tapped_frame(m, std::nullopt).drew("No answer"));

  // A session that answered is no time-out, whatever the repeats.
  lobby_clock_now += 25s;
  EXPECT_FALSE(run_tapped_frame(m, lobby_view(SeatStep::can_take)).drew("No answer"));
  EXPECT_FALSE(m.state.join_attempt_at);
}

// On a slow machine the frames come late: the repeats keep to their 5 s from the first request
// and the time-out comes 20 s after it, one frame late at most, and is logged once.
TEST(Lobby, RepeatsAndTheTimeOutKeepToTheClockWhenFramesComeLate) {
  rating::testing::TempDir logs;
  client::open_client_log(logs.path());
  Menu m = lobby_menu();
  std::vector<MenuAction> started;
  start_join_server(m.state, kLobbyAddress, started);
  const MenuInstant begun = lobby_clock_now;
  std::vector<double> repeats;
  std::optional<double> no_answer;
  // A frame every 0.7 s, which meets none of the 5 s marks on time.
  for (int i = 1; i <= 40 && !no_answer; ++i) {
    lobby_clock_now = begun + 700ms * i;
    const LobbyFrame f = run_tapped_frame(m, std::nullopt);
    const double at = std::chrono::duration<double>(lobby_clock_now - begun).count();
    if (!f.frame.actions.empty()) repeats.push_back(at);
    if (f.drew("No answer")) no_answer = at;
  }
  ASSERT_EQ(repeats.size(), 3u);
  EXPECT_NEAR(repeats[0], 5.6, 1e-9);
  EXPECT_NEAR(repeats[1], 10.5, 1e-9);
  EXPECT_NEAR(repeats[2], 15.4, 1e-9);
  ASSERT_TRUE(no_answer);
  EXPECT_NEAR(*no_answer, 20.3, 1e-9) << "the first frame at or after 20 s";
  run_tapped_frame(m, std::nullopt);
  const std::string log = client::client_log_tail(1 << 16);
  client::open_client_log(std::nullopt);
  const std::string line =
      "join: HV-4101: 203.0.113.5:27015 did not answer within 20 s. Check the address, or try again.";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line)) << "logged once";
}

// Once the server has sent its match information the join is neither repeated nor given up on,
// however long the lobby waits; a link that is up without it is no answer.
TEST(Lobby, AJoinTheServerAnsweredIsNotRepeatedNorTimedOut) {
  Menu m = lobby_menu();
  std::vector<MenuAction> started;
  start_join_server(m.state, kLobbyAddress, started);
  const MenuInstant begun = lobby_clock_now;
  lobby_clock_now = begun + 5s;
  EXPECT_EQ(run_tapped_frame(m, lobby_view(SeatStep::connecting)).frame.actions,
            std::vector<MenuAction>{action::Connect{std::string(kLobbyAddress)}})
      << "a link without the match information is repeated";
  const MatchMenuView answered = lobby_view(SeatStep::can_take);
  for (int i = 1; i <= 10; ++i) {
    lobby_clock_now = begun + 5s + 3s * i;
    const LobbyFrame f = run_tapped_frame(m, answered);
    EXPECT_TRUE(f.frame.actions.empty()) << i;
    EXPECT_FALSE(f.drew("No answer")) << i;
  }
  EXPECT_FALSE(m.state.join_attempt_at);
}

TEST(Lobby, RetryOfASeatedJoinKeepsItsSeatAndBackLeavesOnce) {
  Menu m = lobby_menu();
  std::vector<MenuAction> started;
  start_join_allocated_server(m.state, kLobbyAddress, "seat-9", "alloc-1", started);
  run_tapped_frame(m, lobby_view(SeatRefused{"HV-E03: The server is full."}));
  ASSERT_EQ(frame_widget_labels(m), (std::vector<std::string>{"lobby.retry", "lobby.leave"}));
  focus_widget_by_label(m.ui, "lobby.retry");
  const LobbyFrame f = run_tapped_frame(m, lobby_view(SeatRefused{"HV-E03: The server is full."}), {"Enter"});
  EXPECT_EQ(f.frame.actions,
            (std::vector<MenuAction>{action::ConnectWithSeat{std::string(kLobbyAddress), "seat-9"}}));
  ASSERT_TRUE(m.state.allocation_seat);
  EXPECT_EQ(m.state.allocation_seat->allocation_id, "alloc-1");

  // Esc leaves; Esc with the Leave row taken in the same frame asks once.
  Menu other = lobby_menu();
  const MatchMenuView v = lobby_view(SeatStep::seated);
  EXPECT_EQ(run_tapped_frame(other, v, {"Escape"}).frame.actions, std::vector<MenuAction>{action::LeaveMatch{}});
  focus_widget_by_label(other.ui, "lobby.leave");
  EXPECT_EQ(run_tapped_frame(other, v, {"Enter", "Escape"}).frame.actions, std::vector<MenuAction>{action::LeaveMatch{}});
  EXPECT_EQ(other.state.screen.id, kScreenLobby);
}

}  // namespace
}  // namespace menu_lobby_test
}  // namespace hv::menu
