// The online menus end to end, frame by frame through the driver with the real menu, its actions
// and the real `Game` update, against the development service on loopback over plain http (its
// server directory, match routes with real dedicated servers, and a news page) and the dedicated
// server program: the browser's join, Quick Fight through the queue, the creator, a lesson between
// a pupil's and an Instructor's client; and a menu with no address set, which opens no socket.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devservice/directory_routes.hpp"
#include "devservice/match_routes.hpp"
#include "devservice/server_fleet.hpp"
#include "hv_client/app/app.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/join_job.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/profile/session_identity.hpp"
#include "hv_client/services/http_agent.hpp"
#include "hv_client/session/join.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/tests/frame_fakes.hpp"
#include "hv_client/tests/loopback_server.hpp"
#include "hv_client/tests/services/loopback_service.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_services/standin.hpp"
#include "hv_server/tests/program/program_support.hpp"

// Every socket, connect and name lookup this test program makes through the C library is counted
// while a test asks for it, then goes on to the library's own call: libcurl's, the game link's and
// the join's resolver all come through here.
namespace hv::client::app_online_menus_test {
std::atomic<bool> g_counting{false};
std::atomic<int> g_sockets{0};
std::atomic<int> g_connects{0};
std::atomic<int> g_lookups{0};

template <class Fn>
Fn next_symbol(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}
}  // namespace hv::client::app_online_menus_test

extern "C" int socket(int domain, int type, int protocol) {
  using Fn = int (*)(int, int, int);
  static const Fn next = hv::client::app_online_menus_test::next_symbol<Fn>("socket");
  if (hv::client::app_online_menus_test::g_counting && (domain == AF_INET || domain == AF_INET6)) {
    ++hv::client::app_online_menus_test::g_sockets;
  }
  return next(domain, type, protocol);
}

extern "C" int connect(int fd, const struct sockaddr* address, socklen_t length) {
  using Fn = int (*)(int, const struct sockaddr*, socklen_t);
  static const Fn next = hv::client::app_online_menus_test::next_symbol<Fn>("connect");
  if (hv::client::app_online_menus_test::g_counting && address &&
      (address->sa_family == AF_INET || address->sa_family == AF_INET6)) {
    ++hv::client::app_online_menus_test::g_connects;
  }
  return next(fd, address, length);
}

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
  using Fn = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const Fn next = hv::client::app_online_menus_test::next_symbol<Fn>("getaddrinfo");
  if (hv::client::app_online_menus_test::g_counting) ++hv::client::app_online_menus_test::g_lookups;
  return next(node, service, hints, result);
}

namespace hv::client {
namespace app_online_menus_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace act = menu::action;

const fs::path kData = fs::path(HV_SOURCE_DIR) / "data";

// The development service as the menus meet it: the server directory, the match routes whose
// allocations and quick matches start real dedicated servers, and a news page.
struct OnlineServices {
  std::shared_ptr<devservice::DirectoryState> directory = std::make_shared<devservice::DirectoryState>();
  std::shared_ptr<services::StandInState> standin;
  std::shared_ptr<devservice::ServerFleet> fleet;
  std::unique_ptr<devservice::DevService> dev = loopback_kit::start_service(std::nullopt);

  OnlineServices() {
    services::StandInOptions options;
    options.join_code_ids = true;
    standin = std::make_shared<services::StandInState>(options);
    devservice::FleetOptions fleet_options;
    fleet_options.server_program = HV_SERVER_PROGRAM;
    fleet_options.data_dir = kData.string();
    fleet_options.max_servers = 1;
    fleet = std::make_shared<devservice::ServerFleet>(fleet_options);
    if (!dev) return;
    dev->set_routes({{"GET", "/news.md",
                      devservice::ScriptedAnswer{.status = 200, .body = "## 2026-12-01 | Loopback\nNews from here.\n"}}});
    dev->set_responder(devservice::first_answer_of(
        {devservice::directory_responder(directory), devservice::match_service_responder(standin, fleet)}));
  }
  ~OnlineServices() {
    dev.reset();  // its responder holds the fleet too
    fleet.reset();
  }
  // The settings of a client that uses every service here.
  ClientSettings settings() const {
    ClientSettings s;
    s.match_service_url = dev->url("/");
    s.registry_url = dev->url();
    s.news_url = dev->url("/news.md");
    return s;
  }
};

// One client: the App with the shipped data and an offline `Game` behind the main menu, its
// settings files in a folder of its own, driven through the frame driver.
class MenuClient {
 public:
  explicit MenuClient(const ClientSettings& settings) {
    app.data_folder = kData;
    app.menu = menu::new_menu(settings, Profile{},
                              menu::MenuFilePaths{dir.path() / "settings.json", dir.path() / "input.json"});
    app.menu.visible = true;
    app.menu.state.data_folder = kData;
    // The workers poll their tickets, allocations and lessons often, so that a run takes seconds.
    app.menu.state.job_poll_interval = 50ms;
    app.menu.state.lesson_poll_interval = 50ms;
    auto offline = game_new(kData);
    EXPECT_TRUE(offline) << (offline ? "" : offline.error());
    if (offline) app.game = std::move(*offline);
    parts.rest.real_clock = true;
    parts.update = true;
    app.last_redraw_at = parts.now();
  }

  void frame(std::initializer_list<std::string_view> keys = {}) {
    for (const std::string_view k : keys) menu::menu_handle_key(app.menu, std::nullopt, k, std::nullopt);
    on_redraw(app, shell, parts);
  }
  // One frame to lay the widgets out, then Enter on the one labelled `label`.
  bool activate(std::string_view label) {
    frame();
    ui::focus_widget_by_label(app.menu.ui, label);
    if (!app.menu.ui.focus) return false;
    frame({"Enter"});
    return true;
  }
  // Frames, 2 ms apart, until `done` (20 s at most: a loaded machine starts servers slowly).
  bool frames_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      frame();
      std::this_thread::sleep_for(2ms);
    }
    return done();
  }
  std::optional<menu::SeatStep> seat_step() const {
    if (!parts.last_view || !parts.last_view->lobby) return std::nullopt;
    const auto* step = std::get_if<menu::SeatStep>(&parts.last_view->lobby->seat);
    return step ? std::optional(*step) : std::nullopt;
  }
  bool welcomed() const { return app.game && app.game->session && session_welcomed(*app.game->session); }
  // From the lobby the join opened: the seat taken once the server answered, then flying.
  void take_seat_and_fly() {
    ASSERT_TRUE(frames_until([&] { return seat_step() == menu::SeatStep::can_take; }))
        << app.menu.state.join_error.value_or("no join error");
    ASSERT_TRUE(activate("lobby.take_seat"));
    ASSERT_TRUE(frames_until([&] { return welcomed() && !app.menu.visible; }));
  }
  template <class A>
  const A* last_action() const {
    for (auto it = parts.actions.rbegin(); it != parts.actions.rend(); ++it) {
      if (const auto* a = std::get_if<A>(&*it)) return a;
    }
    return nullptr;
  }
  // The texts of one frame, one line each, each followed by a space.
  std::string drawn_texts() {
    ui::TextTap tap;
    frame();
    std::string all;
    for (const ui::TappedText& t : tap.texts()) all += t.text + " ";
    return all;
  }

  server::test::ScratchDir dir;
  FakeWindowShell shell;
  App app;
  test::RealMenuParts parts;
};

// The client log of the run, read back.
class RunLog {
 public:
  RunLog() { open_client_log(dir_.path()); }
  ~RunLog() { open_client_log(std::nullopt); }
  bool has(std::string_view part) const { return client_log_tail(1 << 20).find(part) != std::string::npos; }

 private:
  server::test::ScratchDir dir_;
};

// The callsign this process publishes to its sessions and lessons, put back at the end.
class PublishedCallsign {
 public:
  ~PublishedCallsign() { publish_session_callsign(""); }
  void set(std::string_view callsign) { publish_session_callsign(callsign); }
};

TEST(OnlineMenus, TheBrowserListsTheRegisteredServerAndItsRowJoinsIt) {
  RunLog log;
  OnlineServices online;
  ASSERT_TRUE(online.dev);
  testing::LoopbackServer server(
      fmt::format(R"("listing": {{"registry_url": "{}", "name": "Loopback den"}},)", online.dev->url()));
  const std::string address = server.address();
  ASSERT_FALSE(address.empty()) << server.banner();

  MenuClient client(online.settings());
  client.app.menu.state.news_wanted = true;
  // The main menu reads the news once; its panel shows the service's item.
  ASSERT_TRUE(client.frames_until([&] { return !client.app.menu.state.news_items.empty(); }));
  EXPECT_NE(client.drawn_texts().find("News from here."), std::string::npos);

  ASSERT_TRUE(client.activate("menu.join"));
  ASSERT_EQ(client.app.menu.state.screen.id, menu::kScreenFind);
  // The server registers at its start; the browser refreshes every 10 s, and Refresh asks at once.
  const std::string row = "server." + address;
  ASSERT_TRUE(client.frames_until([&] {
    for (const ui::WidgetRecord& w : client.app.menu.ui.widgets) {
      if (w.label == row) return true;
    }
    if (!client.app.menu.state.server_browser.lookup) client.activate("browser.refresh");
    return false;
  })) << server.log();
  EXPECT_NE(client.drawn_texts().find("Loopback den"), std::string::npos);

  ASSERT_TRUE(client.activate(row));
  const auto* connect = client.last_action<act::Connect>();
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(connect->address, address);
  client.take_seat_and_fly();
  EXPECT_TRUE(log.has("join: welcomed as ship")) << client_log_tail(4096);
}

TEST(OnlineMenus, QuickFightWithNoListedServerQueuesAndJoinsTheAllocatedServer) {
  RunLog log;
  OnlineServices online;
  ASSERT_TRUE(online.dev);
  MenuClient client(online.settings());
  ASSERT_TRUE(client.activate("menu.quick"));
  ASSERT_EQ(client.app.menu.state.screen.id, menu::kScreenQuickFight);
  ASSERT_TRUE(client.activate("join.quick"));

  // The empty list is final, so the queue is asked; the match names the fleet's server and seat.
  ASSERT_TRUE(client.frames_until([&] { return client.last_action<act::ConnectWithSeat>() != nullptr; }))
      << client.app.menu.state.quick_retry_reason.value_or("no queue failure");
  const act::ConnectWithSeat matched = *client.last_action<act::ConnectWithSeat>();
  EXPECT_EQ(client.last_action<act::Connect>(), nullptr) << "no listed server was joined";
  EXPECT_TRUE(matched.address.starts_with("127.0.0.1:")) << matched.address;
  const std::vector<pid_t> servers = online.fleet->running_pids();
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_TRUE(client.app.join_job || client.app.game->session);

  client.take_seat_and_fly();
  EXPECT_EQ(client.app.game->session->seat_token, std::optional<std::string>(matched.seat));
  EXPECT_TRUE(log.has("join: welcomed as ship")) << client_log_tail(4096);
}

// The creator's server, ready and joined, with its allocation and seat kept for the lobby.
void create_and_join(MenuClient& client, OnlineServices& online) {
  ASSERT_TRUE(client.activate("menu.create"));
  ASSERT_EQ(client.app.menu.state.screen.id, menu::kScreenCreate);
  // The UK region: the nearest one would be found by probing first.
  client.frame();
  ui::focus_widget_by_label(client.app.menu.ui, "creator.region");
  client.frame({"Right"});
  ASSERT_EQ(client.app.menu.state.creator.region, 1u);
  ASSERT_TRUE(client.activate("creator.start"));
  ASSERT_TRUE(client.app.menu.state.creator_job) << client.app.menu.state.creator_message.value_or("-");

  ASSERT_TRUE(client.frames_until([&] { return client.last_action<act::ConnectWithSeat>() != nullptr; }))
      << (client.app.menu.state.creator_failure ? "the creator failed" : "no answer");
  const act::ConnectWithSeat ready = *client.last_action<act::ConnectWithSeat>();
  EXPECT_TRUE(ready.address.starts_with("127.0.0.1:")) << ready.address;
  ASSERT_TRUE(client.app.menu.state.allocation_seat);
  const menu::AllocationSeat kept = *client.app.menu.state.allocation_seat;
  EXPECT_TRUE(online.fleet->knows(kept.allocation_id));
  EXPECT_EQ(std::optional<std::string>(kept.seat_token), std::optional<std::string>(ready.seat));
  EXPECT_EQ(online.fleet->address_of(kept.allocation_id), ready.address);
  client.take_seat_and_fly();
}

TEST(OnlineMenus, TheCreatorReachesReadyAndJoinsTheCreatedServer) {
  RunLog log;
  OnlineServices online;
  ASSERT_TRUE(online.dev);
  MenuClient client(online.settings());
  create_and_join(client, online);
  EXPECT_TRUE(log.has("join: welcomed as ship")) << client_log_tail(4096);
}

// The pupil flies on a server the creator ordered and asks for an Instructor from the lobby; the
// Instructor's client takes the listed lesson, the pupil accepts, and the Instructor's join is
// handed the pupil's server, the callsign the grant names, the pupil and the grant.
TEST(OnlineMenus, APupilAndAnInstructorCompleteATakeThroughTheirMenus) {
  RunLog log;
  PublishedCallsign callsign;
  OnlineServices online;
  ASSERT_TRUE(online.dev);
  MenuClient pupil(online.settings());
  create_and_join(pupil, online);
  const std::string server = pupil.last_action<act::ConnectWithSeat>()->address;

  // The lobby over the match, as it shows once the menu comes back.
  callsign.set("Kit");
  pupil.app.menu.state.screen = menu::MenuScreen{menu::kScreenLobby, 0};
  pupil.app.menu.visible = true;
  pupil.app.menu.over_match = true;
  ASSERT_TRUE(pupil.activate("lobby.instructor"));
  ASSERT_TRUE(pupil.app.menu.state.request_instructor);
  ASSERT_TRUE(pupil.frames_until([&] {
    return pupil.drawn_texts().find("Listed. An Instructor can ask to join you.") != std::string::npos;
  }));

  MenuClient instructor(online.settings());
  ASSERT_TRUE(instructor.activate("menu.instruct"));
  ASSERT_EQ(instructor.app.menu.state.screen.id, menu::kScreenInstruct);
  ASSERT_TRUE(instructor.frames_until([&] { return !instructor.app.menu.state.lessons.empty(); }));
  callsign.set("Mentor");
  ASSERT_TRUE(instructor.activate("lesson.0"));
  ASSERT_TRUE(instructor.app.menu.state.take_job);

  ASSERT_TRUE(pupil.frames_until([&] {
    return pupil.drawn_texts().find("Instructor Mentor wants to instruct you.") != std::string::npos;
  }));
  ASSERT_TRUE(pupil.activate("lobby.instructor_accept"));

  ASSERT_TRUE(instructor.frames_until([&] { return instructor.last_action<act::JoinLesson>() != nullptr; }));
  const act::JoinLesson join = *instructor.last_action<act::JoinLesson>();
  EXPECT_EQ(join.address, server);
  EXPECT_EQ(join.callsign, "Mentor");
  EXPECT_EQ(join.pupil, pilot_callsign());
  EXPECT_FALSE(join.grant.empty());
  ASSERT_TRUE(instructor.app.join_job);
  EXPECT_EQ(instructor.app.join_job->address, server);
  EXPECT_EQ(instructor.app.join_job->options,
            JoinOptions(LessonJoin{pilot_callsign(), std::string("Mentor"), join.grant}));
  EXPECT_TRUE(pupil.frames_until([&] {
    return pupil.drawn_texts().find("Accepted. Your Instructor is joining.") != std::string::npos;
  }));
  // No grant reaches the log.
  EXPECT_FALSE(log.has(join.grant));
  // The Instructor's join settles before the servers stop, so that no worker outlives the run.
  instructor.frames_until([&] { return !instructor.app.join_job; });
}

// Counting starts with the object and stops with it.
class CountedCalls {
 public:
  CountedCalls() {
    g_sockets = 0;
    g_connects = 0;
    g_lookups = 0;
    g_counting = true;
  }
  ~CountedCalls() { g_counting = false; }
  int sockets() const { return g_sockets; }
  int connects() const { return g_connects; }
  int lookups() const { return g_lookups; }
};

// The menus with no address in the settings, walked through every online part; what was wrong,
// one line each (empty when all held). Counting covers the walk only.
std::string walk_without_addresses(std::string_view service_url) {
  std::string wrong;
  const auto check = [&](bool held, std::string_view what) {
    if (!held) wrong += fmt::format("{}\n", what);
  };
  const auto shows = [&](const std::string& texts, std::string_view text) {
    check(texts.find(text) != std::string::npos, fmt::format("not drawn: \"{}\" in: {}", text, texts));
  };
  CountedCalls counted;
  MenuClient client{ClientSettings{}};
  client.app.menu.state.news_wanted = true;
  client.app.menu.state.packs_wanted = true;
  for (int i = 0; i < 5; ++i) client.frame();
  shows(client.drawn_texts(), "No news address is set.");

  check(client.activate("menu.join"), "no Join row");
  for (int i = 0; i < 5; ++i) client.frame();
  shows(client.drawn_texts(), "No server list is set up. Type an address below.");
  check(client.activate("menu.back"), "no Back row");

  check(client.activate("menu.quick"), "no Quick Fight row");
  check(client.activate("join.quick"), "no Quick Fight button");
  for (int i = 0; i < 5; ++i) client.frame();
  check(client.app.menu.state.quick_session && !client.app.menu.state.quick_job, "quick fight did not keep searching");
  client.app.menu.state.screen = menu::MenuScreen{menu::kScreenMain, 0};
  client.app.menu.state.back_stack.clear();

  check(client.activate("menu.create"), "no Create row");
  client.activate("creator.start");
  shows(client.drawn_texts(), "The match service is not set up in this build.");
  check(!client.app.menu.state.creator_job, "a creator job started");
  client.app.menu.state.screen = menu::MenuScreen{menu::kScreenMain, 0};
  client.app.menu.state.back_stack.clear();

  check(client.activate("menu.instruct"), "no Instruct row");
  for (int i = 0; i < 5; ++i) client.frame();
  check(!client.app.menu.state.lesson_list_job && !client.app.menu.state.match_service, "a lesson list started");

  check(counted.sockets() == 0 && counted.connects() == 0 && counted.lookups() == 0,
        fmt::format("sockets {}, connects {}, name lookups {}", counted.sockets(), counted.connects(),
                    counted.lookups()));

  // The count does see the network: one GET to the development service and one name lookup.
  const HttpAgent agent;
  (void)agent.send(HttpRequest{.method = "GET", .url = std::string(service_url), .headers = {}, .body = {},
                               .cancel = nullptr});
  (void)system_resolver()("localhost:27015");
  check(counted.sockets() >= 1 && counted.connects() >= 1 && counted.lookups() >= 1, "the count missed the network");
  return wrong;
}

// With no address set every online part of the menus says so, and nothing reaches for the
// network: no socket, no connection, no name lookup. The walk runs in a process of its own, so
// that no worker left by another test of this program is counted.
TEST(OnlineMenus, WithoutAnyAddressSetNoSocketIsOpened) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto dev = loopback_kit::start_service(std::nullopt);
        const std::string wrong = dev ? walk_without_addresses(dev->url("/")) : "no development service\n";
        std::fputs(wrong.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(wrong.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace app_online_menus_test
}  // namespace hv::client
