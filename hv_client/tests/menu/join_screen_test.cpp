/*
 * Tests the join screen, the repeat timing of a pending join, and how the menu finds its match
 * service and client id. Each menu reads time from fake_now, so a test moves g_now to step through
 * a join and sets it back to t0 afterwards, which lets later tests start from the same instant.
 * join_menu builds a menu on the Find screen with Main under it, writing its files into a scratch
 * directory. run handles keys and then draws a frame, and activate focuses a row and presses
 * Enter. saved reads the settings back from disk to check what was written.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "hv_client/menu/join_screen.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/services/http_match_service.hpp"
#include "hv_client/services/match_service.hpp"
#include "hv_client/ui/widget.hpp"
#include "hv_client/tests/services/scripted_match_service.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::menu {
namespace menu_join_screen_test {
namespace {

using namespace std::chrono_literals;

// Shared by every test here. It starts 1000 s past the epoch, and each test that changes it
// restores its own starting value.
MenuInstant g_now = MenuInstant{} + 1000s;
MenuInstant fake_now() { return g_now; }

// Keeps the scratch directory together with the menu, so the files the menu writes last as long as
// the menu does. settings_file names the same path that join_menu hands to new_menu.
struct JoinMenu {
  server::test::ScratchDir dir;
  Menu m;
  std::filesystem::path settings_file() const { return dir.path() / "settings.json"; }
};

// Main sits under Find on the back stack, so Escape and the Back row have a screen to return to.
std::unique_ptr<JoinMenu> join_menu(client::ClientSettings settings = {}) {
  auto j = std::make_unique<JoinMenu>();
  j->m = new_menu(settings, client::Profile{},
                  MenuFilePaths{j->dir.path() / "settings.json", j->dir.path() / "input.json"});
  // Points the menu's clock at fake_now, so join_attempt_at and the repeat checks read g_now
  // rather than the real time.
  j->m.state.clock = &fake_now;
  j->m.state.back_stack = {{kScreenMain, 0}};
  j->m.state.screen.id = kScreenFind;
  return j;
}

// Keys are handled before the frame is drawn, so the frame returned already shows their effect.
// The window is 1920x1080 and the step is 1/60 s.
MenuFrame run(Menu& m, std::initializer_list<std::string_view> keys = {}) {
  for (const std::string_view k : keys) menu_handle_key(m, std::nullopt, k, std::nullopt);
  return update_menu(m, 1920, 1080, 1.0f / 60.0f, std::nullopt);
}

// Draws a frame, puts the focus on the widget with the label and presses Enter on the next.
MenuFrame activate(Menu& m, std::string_view label) {
  // Draws a frame first so the screen's widgets exist. Otherwise focus_widget_by_label has nothing
  // to match the label against, and the check below reports that label.
  run(m);
  ui::focus_widget_by_label(m.ui, label);
  EXPECT_TRUE(m.ui.focus) << label;
  return run(m, {"Enter"});
}

// A failed load is reported with its error and returns default settings, so the test can go on
// comparing.
client::ClientSettings saved(const JoinMenu& j) {
  auto s = client::settings_load(j.settings_file());
  EXPECT_TRUE(s) << s.error();
  return s.value_or(client::ClientSettings{});
}

// "  host:27015 " is trimmed to "host:27015" and put at the front of the recent list ahead of
// "old:1". It is saved at once, which clears settings_dirty and writes it to disk as the server.
TEST(JoinScreen, ConnectTrimsRemembersAndSaves) {
  client::ClientSettings settings;
  settings.recent_servers = {"old:1"};
  auto j = join_menu(settings);
  j->m.state.join_error = "earlier failure";
  j->m.state.join_address = "  host:27015 ";
  const MenuFrame f = activate(j->m, "join.connect");
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0], MenuAction(action::Connect{"host:27015"}));
  EXPECT_EQ(j->m.state.join_address, "host:27015");
  EXPECT_FALSE(j->m.state.join_error);
  EXPECT_EQ(j->m.state.pending_join, (PendingJoin{"host:27015", std::nullopt}));
  EXPECT_EQ(j->m.state.join_attempts, 1u);
  EXPECT_EQ(j->m.state.join_attempt_at, g_now);
  EXPECT_EQ(j->m.state.settings.recent_servers, (std::vector<std::string>{"host:27015", "old:1"}));
  EXPECT_FALSE(j->m.state.settings_dirty);
  const client::ClientSettings on_disk = saved(*j);
  EXPECT_EQ(on_disk.recent_servers, (std::vector<std::string>{"host:27015", "old:1"}));
  EXPECT_EQ(on_disk.server, "host:27015");
}

// ui_sounds is cleared first so that the last sound comes from this press. An address of only
// spaces is kept as typed, no Connect is sent, and no settings file is written.
TEST(JoinScreen, BlankAddressAsksForOneAndSendsNothing) {
  auto j = join_menu();
  j->m.state.join_address = "   ";
  j->m.ui_sounds.clear();
  const MenuFrame f = activate(j->m, "join.connect");
  EXPECT_TRUE(f.actions.empty());
  EXPECT_EQ(j->m.state.join_error, "Type a server address first.");
  EXPECT_EQ(j->m.state.join_address, "   ");
  EXPECT_FALSE(j->m.state.pending_join);
  ASSERT_FALSE(j->m.ui_sounds.empty());
  EXPECT_EQ(j->m.ui_sounds.back(), "ui_error");
  EXPECT_FALSE(std::filesystem::exists(j->settings_file()));
}

// Of the five remembered servers, only the first two get rows. Joining b:2 moves it to the front
// and leaves the others in their order, giving b, a, c, d, e. Adding f:6 then pushes e:5 off the
// end, because the list holds five.
TEST(JoinScreen, RecentRowsShowTwoAndJoinMovesTheChosenToTheFront) {
  client::ClientSettings settings;
  settings.recent_servers = {"a:1", "b:2", "c:3", "d:4", "e:5"};
  auto j = join_menu(settings);
  run(j->m);
  std::vector<std::string> recent_rows;
  for (const ui::WidgetRecord& w : j->m.ui.widgets) {
    if (w.label.starts_with("recent.")) recent_rows.push_back(w.label);
  }
  EXPECT_EQ(recent_rows, (std::vector<std::string>{"recent.a:1", "recent.b:2"}));
  const MenuFrame f = activate(j->m, "recent.b:2");
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0], MenuAction(action::Connect{"b:2"}));
  EXPECT_EQ(j->m.state.settings.recent_servers, (std::vector<std::string>{"b:2", "a:1", "c:3", "d:4", "e:5"}));
  // A sixth distinct address drops the oldest.
  std::vector<MenuAction> actions;
  start_join_server(j->m.state, "f:6", actions);
  EXPECT_EQ(j->m.state.settings.recent_servers, (std::vector<std::string>{"f:6", "b:2", "a:1", "c:3", "d:4"}));
}

// Both Escape and the Back row return to Main. The back stack is empty again afterwards, since
// Main was the bottom screen.
TEST(JoinScreen, MainMenuRowOpensTheScreenAndBackReturns) {
  auto j = join_menu();
  j->m.state.back_stack.clear();
  j->m.state.screen.id = kScreenMain;
  activate(j->m, "menu.join");
  EXPECT_EQ(j->m.state.screen.id, kScreenFind);
  EXPECT_EQ(menu_backdrop_picture(j->m.state), "find_stralis.jpg");
  run(j->m, {"Escape"});
  EXPECT_EQ(j->m.state.screen.id, kScreenMain);
  activate(j->m, "menu.join");
  activate(j->m, "menu.back");
  EXPECT_EQ(j->m.state.screen.id, kScreenMain);
  EXPECT_TRUE(j->m.state.back_stack.empty());
}

// One request goes out at Connect and a repeat follows every 5 s: the 2nd at 5 s, the 3rd at 10 s
// and the 4th at 15 s. No 5th is sent, and at 20 s the call starts returning true for the
// time-out. For example, 19 999 ms still shows 4 requests and no time-out.
TEST(JoinRepeat, FourRequestsFiveSecondsApartThenTimedOut) {
  MenuState s = new_menu_state(client::ClientSettings{}, client::Profile{});
  s.clock = &fake_now;
  std::vector<MenuAction> actions;
  // With no join under way there is nothing to repeat or time out.
  EXPECT_FALSE(retry_pending_join(s, actions));  // no join yet
  const MenuInstant t0 = g_now;
  start_join_server(s, "host:27015", actions);
  ASSERT_EQ(actions.size(), 1u);
  struct Step {
    std::chrono::milliseconds at;
    size_t requests;
    bool timed_out;
  };
  for (const Step st : {Step{4999ms, 1, false}, Step{5000ms, 2, false}, Step{9000ms, 2, false},
                        Step{10000ms, 3, false}, Step{15000ms, 4, false}, Step{19999ms, 4, false},
                        Step{20000ms, 4, true}, Step{60000ms, 4, true}}) {
    g_now = t0 + st.at;
    EXPECT_EQ(retry_pending_join(s, actions), st.timed_out) << st.at.count();
    EXPECT_EQ(actions.size(), st.requests) << st.at.count();
  }
  for (const MenuAction& a : actions) EXPECT_EQ(a, MenuAction(action::Connect{"host:27015"}));
  g_now = t0;
}

// With the session's requests as they really went out, those decide, whatever the menu's clock
// says: a repeat once the newest request has gone unanswered 5 s (an older one's session is about
// to be replaced, and is not timed), at most four requests, and the time-out once the join's
// requests have gone unanswered 20 s in all.
TEST(JoinRepeat, RequestsThatWentOutDecideOverTheMenusClock) {
  // In each case, asked holds the session's own count, the time since its newest request, and the
  // time since the first. In the third case the menu has made two requests but the session has
  // seen one, so its 9 s are not timed and nothing repeats.
  struct Case {
    const char* what;
    std::uint32_t requests;  // made so far
    JoinAsked asked;
    bool repeated;
    bool timed_out;
  };
  const Case cases[] = {
      {"the first out 4.9 s, 60 s after Connect", 1, {1, 4900ms, 9900ms}, false, false},
      {"the first out 5 s", 1, {1, 5s, 5s}, true, false},
      {"a repeat asked for, the old session still shown", 2, {1, 9s, 9s}, false, false},
      {"the repeat's own 5 s", 2, {2, 5s, 11s}, true, false},
      {"the fourth out 5 s, 19.9 s in all", 4, {4, 5s, 19900ms}, false, false},
      {"20 s in all", 4, {4, 5s, 20s}, false, true},
      {"20 s in all before the fourth", 3, {3, 2s, 20s}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuState s = new_menu_state(client::ClientSettings{}, client::Profile{});
    s.clock = &fake_now;
    std::vector<MenuAction> actions;
    const MenuInstant t0 = g_now;
    start_join_server(s, "host:27015", actions);
    // join_attempts is overwritten to set how many requests the menu has made, and actions are
    // cleared so only this call's repeat is counted. The clock is set 60 s ahead to show that it
    // does not decide the outcome.
    s.join_attempts = c.requests;
    actions.clear();
    g_now = t0 + 60s;
    EXPECT_EQ(retry_pending_join(s, actions, c.asked), c.timed_out);
    EXPECT_EQ(actions.size(), c.repeated ? 1u : 0u);
    EXPECT_EQ(s.join_attempts, c.requests + (c.repeated ? 1 : 0));
    g_now = t0;
  }
}

// The seat-only join still sends a ConnectWithSeat for seat-1 but records no allocation. The next
// join records alloc-9 with seat-2. The repeat at 5 s makes the third action, carrying seat-2.
TEST(JoinRepeat, AllocatedJoinRepeatsWithItsSeat) {
  MenuState s = new_menu_state(client::ClientSettings{}, client::Profile{});
  s.clock = &fake_now;
  std::vector<MenuAction> actions;
  start_join_allocated_server(s, "10.1.1.1:27015", std::string("seat-1"), std::nullopt, actions);
  EXPECT_FALSE(s.allocation_seat);  // a seat without an allocation id is no allocation
  start_join_allocated_server(s, "10.1.1.1:27015", std::string("seat-2"), std::string("alloc-9"), actions);
  EXPECT_EQ(s.allocation_seat, (AllocationSeat{"alloc-9", "seat-2"}));
  const MenuInstant t0 = g_now;
  g_now = t0 + 5s;
  retry_pending_join(s, actions);
  g_now = t0;
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0], MenuAction(action::ConnectWithSeat{"10.1.1.1:27015", "seat-1"}));
  EXPECT_EQ(actions[2], MenuAction(action::ConnectWithSeat{"10.1.1.1:27015", "seat-2"}));
  // A plain join afterwards forgets the allocation.
  start_join_server(s, "other:1", actions);
  EXPECT_FALSE(s.allocation_seat);
}

// Counts the factory's calls and keeps the arguments of the latest one.
struct FactoryLog {
  int calls = 0;
  std::string base, client_id;
};

// log is captured by reference, so it must outlive every call of the returned factory. With builds
// false the factory returns null, acting as one that refuses to build a client.
client::MatchServiceFactory recording_factory(FactoryLog& log, bool builds = true) {
  return [&log, builds](std::string_view base, std::string_view id) -> std::shared_ptr<client::MatchService> {
    ++log.calls;
    log.base = base;
    log.client_id = id;
    if (!builds) return nullptr;
    return std::make_shared<client::scripted::ScriptedMatchService>();
  };
}

// Without a URL the factory is never called, no id is made, and nothing is saved. The default
// factory refuses the http address yet still makes a 32-character id. It accepts the https one,
// whose base URL loses the trailing slash.
TEST(MenuMatchService, EmptyAddressGivesNoneAndMakesNoClientId) {
  auto j = join_menu();
  FactoryLog log;
  j->m.state.match_service_factory = recording_factory(log);
  EXPECT_EQ(menu_match_service(j->m.state), nullptr);
  EXPECT_TRUE(j->m.state.settings.client_id.empty());
  EXPECT_EQ(log.calls, 0);
  EXPECT_FALSE(std::filesystem::exists(j->settings_file()));
  // The game's own factory: a refused address makes the id but no client; an accepted one builds
  // the HTTP client with that id.
  j->m.state.settings.match_service_url = "http://match.example";
  j->m.state.match_service_factory = client::default_match_service_factory();
  EXPECT_EQ(menu_match_service(j->m.state), nullptr);
  EXPECT_EQ(j->m.state.settings.client_id.size(), 32u);
  j->m.state.settings.match_service_url = "https://match.example/";
  const auto* http = dynamic_cast<const client::HttpMatchService*>(menu_match_service(j->m.state).get());
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->base_url(), "https://match.example");
  EXPECT_EQ(http->client_id(), j->m.state.settings.client_id);
}

// The id is 32 lowercase hex digits, and its last 16 are this process's pid. The factory receives
// the URL exactly as stored, trailing slash included.
TEST(MenuMatchService, ClientIdIsMadeSavedAndReusedAndTheServiceIsKept) {
  client::ClientSettings settings;
  settings.match_service_url = "https://match.example/";
  auto j = join_menu(settings);
  FactoryLog log;
  j->m.state.match_service_factory = recording_factory(log);
  const std::shared_ptr<client::MatchService> first = menu_match_service(j->m.state);
  ASSERT_NE(first, nullptr);
  const std::string id = j->m.state.settings.client_id;
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  EXPECT_EQ(id.substr(16), fmt::format("{:016x}", static_cast<std::uint64_t>(::getpid())));
  EXPECT_EQ(log.base, "https://match.example/");
  EXPECT_EQ(log.client_id, id);
  EXPECT_EQ(saved(*j).client_id, id);

  // The kept client comes back without the address being read again.
  j->m.state.settings.match_service_url.clear();
  // The service built first is returned again without another factory call, even though the URL is
  // now empty.
  EXPECT_EQ(menu_match_service(j->m.state), first);
  EXPECT_EQ(log.calls, 1);

  // The next start reads the saved id and keeps it.
  Menu next = new_menu(saved(*j), client::Profile{}, MenuFilePaths{j->settings_file(), j->dir.path() / "input.json"});
  FactoryLog next_log;
  next.state.match_service_factory = recording_factory(next_log);
  ASSERT_NE(menu_match_service(next.state), nullptr);
  EXPECT_EQ(next_log.client_id, id);
  EXPECT_FALSE(next.state.settings_dirty);
}

// A null client is not cached, so each lookup calls the factory again. An id already present in
// the settings is passed on unchanged.
TEST(MenuMatchService, RefusedClientIsNotKeptAndAskedForAgain) {
  client::ClientSettings settings;
  settings.match_service_url = "http://plain.example";
  settings.client_id = "given";
  auto j = join_menu(settings);
  FactoryLog log;
  j->m.state.match_service_factory = recording_factory(log, false);
  EXPECT_EQ(menu_match_service(j->m.state), nullptr);
  EXPECT_EQ(menu_match_service(j->m.state), nullptr);
  EXPECT_EQ(log.calls, 2);
  EXPECT_EQ(log.client_id, "given");
}

// Only the first halves are compared, because the second half is the pid, which is the same for
// both ids in one process.
TEST(MakeClientId, TwoIdsDiffer) { EXPECT_NE(make_client_id().substr(0, 16), make_client_id().substr(0, 16)); }

}  // namespace
}  // namespace menu_join_screen_test
}  // namespace hv::menu
