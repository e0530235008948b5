// A match that cannot go on, as the pilot meets it frame by frame through the driver with the real
// menu, map change and `Game` update, the session over a scripted link, one frame a second: a
// server lost while the pause screen (or a screen over it) shows, and a map change to a map this
// game does not have. Each says what happened and leads back to the main menu.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hv_client/app/app.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/app/menu_actions.hpp"
#include "hv_client/app/startup.hpp"
#include "hv_client/app/window_events.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/tests/frame_fakes.hpp"
#include "hv_client/tests/loopback_server.hpp"
#include "hv_client/tests/session_fixture.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::client::test {
namespace app_match_loss_test {
namespace {

using namespace std::chrono_literals;
namespace sm = net::server_msg;
namespace cm = net::client_msg;
using window_event::Key;

const std::filesystem::path kData = std::filesystem::path(HV_SOURCE_DIR) / "data";

// The frame's clock and the menu's: one second a frame.
FrameInstant g_now = FrameInstant{} + 1000s;
menu::MenuInstant menu_now() { return g_now; }

// The program's frame parts but for the clock and the drawing, which is only counted.
RealMenuParts program_parts() {
  RealMenuParts parts;
  parts.update = true;
  parts.map_change = true;
  return parts;
}

// One frame a second after the last.
void next_frame(App& app, FakeWindowShell& shell, RealMenuParts& parts) {
  g_now += 1s;
  parts.rest.clock = {g_now};
  on_redraw(app, shell, parts);
}

// A client started with "--connect", flying on arena: the menu is hidden, the window a fake one.
class ServerMatch {
 public:
  // `ask_after_match`: the setting that asks how a match went once it is over.
  explicit ServerMatch(bool ask_after_match = true) {
    open_client_log(dir.path());
    app.data_folder = kData;
    app.look_map_name = "arena";
    ClientSettings settings;
    settings.feedback_prompt = ask_after_match;
    app.menu = menu::new_menu(settings, Profile{},
                              menu::MenuFilePaths{dir.path() / "settings.json", dir.path() / "input.json"});
    app.menu.state.clock = &menu_now;
    auto game = game_new_with_link_and_ship(kData, std::nullopt, std::make_unique<testing::FakeLink>(script),
                                            std::nullopt);
    EXPECT_TRUE(game) << (game ? "" : game.error());
    if (game) app.game = std::move(*game);
    EXPECT_TRUE(shell.create_window({}));
    app.graphics = std::make_unique<GraphicsState>();
    app.graphics->window = &shell;
    app.graphics->config.width = 1280;
    app.graphics->config.height = 720;
    app.last_redraw_at = g_now;

    sm::Welcome welcome = testing::welcome_for(0);
    welcome.setup.map = "arena";
    script->peer = "198.51.100.7:27015";
    frame({welcome, snapshot_of(1, 1, net::HandoverFlying{})});
    frame();
  }
  ~ServerMatch() { open_client_log(std::nullopt); }

  // A snapshot of `match` at `tick` with the match hand-over at `handover`; the own ship and one more.
  static sm::Snapshot snapshot_of(std::uint64_t tick, std::uint32_t match, net::NetHandover handover) {
    sm::Snapshot s = testing::snapshot(tick, 2, 10.0 + static_cast<double>(tick));
    s.match_state.match_id = match;
    s.match_state.kills_to_win = 10;
    s.match_state.handover = handover;
    if (!std::holds_alternative<net::HandoverFlying>(handover)) {
      s.match_state.winner_ship = 1;  // the other pilot won: a defeat for us
      s.match_state.next_match_in_s = 30.0;
    }
    return s;
  }
  // The server's messages for this frame, then one frame a second later.
  void frame(std::vector<net::ServerMessage> batch = {}) {
    script->replies.push_back(std::move(batch));
    next_frame(app, shell, parts);
  }
  // The texts one frame draws, each followed by a space (a wrapped text reads as it was given).
  std::string drawn_frame() {
    ui::TextTap tap;
    frame();
    std::string all;
    for (const ui::TappedText& t : tap.texts()) all += t.text + " ";
    return all;
  }
  void tap(KeyCode code) {
    dispatch_app_event(app, shell, app_event::Window{Key{code, NamedKey::None, true, false, {}}});
    dispatch_app_event(app, shell, app_event::Window{Key{code, NamedKey::None, false, false, {}}});
  }
  // A frame to lay the screen out, then Enter on its row labelled `label` and a frame.
  bool activate(std::string_view label) {
    frame();
    ui::focus_widget_by_label(app.menu.ui, label);
    if (!app.menu.ui.focus) return false;
    tap(KeyCode::Enter);
    frame();
    return true;
  }
  std::uint8_t screen() const { return app.menu.state.screen.id; }
  bool failed() const { return app.game->session && std::holds_alternative<JoinFailed>(app.game->session->failure); }

  server::test::ScratchDir dir;
  FakeWindowShell shell;
  App app;
  RealMenuParts parts = program_parts();
  std::shared_ptr<testing::Script> script = std::make_shared<testing::Script>();
};

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Whether a letter-spaced title (drawn a glyph at a time) or any text says `word`: both with
// their spaces taken out.
bool shows(const std::string& text, std::string_view word) {
  const auto squeeze = [](std::string_view t) {
    std::string out;
    for (const char c : t) {
      if (c != ' ') out += c;
    }
    return out;
  };
  return squeeze(text).find(squeeze(word)) != std::string::npos;
}

// The server goes between two matches: the lost match over (a defeat), the next map named, its
// first snapshots never coming. Wherever the pilot is (watching the hand-over card, answering the
// after-match question, on the pause screen or on the settings opened from it), the lobby says the
// connection was lost and why: at once over the match and the pause screen, once the pilot closes
// the question or leaves the settings (a screen of the pilot's own is not taken away). Never the
// lost match's result, never the hand-over card for good; Leave goes to the main menu.
enum class Where { flying, asked, paused, settings };

void lose_the_server_between_matches(Where where) {
  ServerMatch m(where != Where::flying);
  ASSERT_TRUE(session_welcomed(*m.app.game->session));
  m.frame({ServerMatch::snapshot_of(2, 1, net::HandoverHeld{})});
  m.frame({sm::MapChange{2, "duel", 0}});
  if (where == Where::flying || where == Where::asked) {
    EXPECT_TRUE(shows(m.drawn_frame(), "LOADING NEXT MAP"));
    if (where == Where::asked) {
      for (int i = 0; i < 5 && m.screen() != menu::kScreenFeedback; ++i) m.frame();
      ASSERT_EQ(m.screen(), menu::kScreenFeedback);
    }
  } else {
    m.tap(KeyCode::Escape);
    const std::string paused = m.drawn_frame();
    EXPECT_TRUE(has(paused, "DEFEAT")) << "the match's result shows while the match is on: " << paused;
    ASSERT_EQ(m.screen(), menu::kScreenPause);
  }
  if (where == Where::settings) {
    ASSERT_TRUE(m.activate("menu.settings"));
    ASSERT_EQ(m.screen(), menu::kScreenSettings);
  }

  m.script->reason = "connection timed out";
  m.frame();
  ASSERT_TRUE(m.failed());
  if (where == Where::settings) {
    m.frame();
    EXPECT_EQ(m.screen(), menu::kScreenSettings);
    m.tap(KeyCode::Escape);
    m.frame();  // the settings' last frame goes back to the pause screen
  } else if (where == Where::asked) {
    m.frame();
    EXPECT_EQ(m.screen(), menu::kScreenFeedback);
    ASSERT_TRUE(m.activate("feedback.later"));
  }
  const std::string drawn = m.drawn_frame();
  EXPECT_EQ(m.screen(), menu::kScreenLobby);
  EXPECT_TRUE(m.app.menu.visible);
  EXPECT_TRUE(has(drawn, "Connection lost ")) << drawn;
  EXPECT_TRUE(has(drawn, "HV-4104: The connection to the server was lost. (connection timed out) ")) << drawn;
  EXPECT_FALSE(shows(drawn, "DEFEAT")) << drawn;
  EXPECT_FALSE(shows(drawn, "LOADING")) << drawn;

  ASSERT_TRUE(m.activate("lobby.leave"));
  EXPECT_EQ(m.app.game->session, nullptr);
  EXPECT_TRUE(m.app.menu.visible);
  EXPECT_FALSE(m.app.menu.over_match);
  EXPECT_EQ(m.screen(), menu::kScreenMain);
}

TEST(MatchLoss, AServerLostBetweenMatchesShowsConnectionLostAndLeaveGoesToTheMenu) {
  const std::pair<Where, const char*> cases[] = {{Where::flying, "flying"},
                                                 {Where::asked, "after-match question"},
                                                 {Where::paused, "pause screen"},
                                                 {Where::settings, "settings over the pause screen"}};
  for (const auto& [where, what] : cases) {
    SCOPED_TRACE(what);
    lose_the_server_between_matches(where);
  }
}

// The server moves the match to a map this game does not have. The pilot is told which map, by its
// name, in place of the hand-over card that would stand until the next map, the server is never
// told the map is loaded, and Escape, Leave match and "Yes, I'm sure" lead to the main menu.
TEST(MatchLoss, AMapThisGameDoesNotHaveIsNamedAndThePilotCanLeave) {
  ServerMatch m;
  ASSERT_EQ(m.app.applied_map_name, "arena");
  m.frame({sm::MapChange{2, "no_such_map", 0}, ServerMatch::snapshot_of(4, 2, net::HandoverLoading{})});
  for (int i = 0; i < 5; ++i) m.frame({ServerMatch::snapshot_of(5 + i, 2, net::HandoverLoading{})});
  ASSERT_EQ(m.app.applied_map_name, "no_such_map");
  EXPECT_TRUE(m.app.applied_map_missing);
  EXPECT_FALSE(m.app.menu.visible);

  const std::string drawn = m.drawn_frame();
  EXPECT_TRUE(has(drawn, "This match is on no_such_map, which this game cannot load. ")) << drawn;
  EXPECT_FALSE(shows(drawn, "NO SUCH MAP")) << drawn;
  EXPECT_FALSE(shows(drawn, "LOADING")) << drawn;
  EXPECT_FALSE(has(drawn, ".. ")) << "no line of the message is cut: " << drawn;
  EXPECT_EQ(testing::count_sent<cm::MapLoaded>(*m.script), 0u);

  // The engage countdown of the next match on that map changes nothing.
  m.frame({ServerMatch::snapshot_of(20, 2, net::HandoverEngage{30})});
  EXPECT_TRUE(has(m.drawn_frame(), "no_such_map"));

  m.tap(KeyCode::Escape);
  m.frame();
  ASSERT_EQ(m.screen(), menu::kScreenPause);
  ASSERT_TRUE(m.activate("pause.leave"));
  ASSERT_EQ(m.screen(), menu::kScreenConfirmLeave);
  ASSERT_TRUE(m.activate("confirm.yes"));
  EXPECT_EQ(m.app.game->session, nullptr);
  EXPECT_EQ(m.screen(), menu::kScreenMain);
  EXPECT_FALSE(m.app.menu.over_match);
}

// "--connect" to the real server, which then stops mid-match. The lobby names the address given
// on the command line (not the server last joined from the menu, which the settings keep) and its
// Retry joins that address again, as after a join from the menu.
TEST(MatchLoss, ACommandLineJoinLostNamesTheAddressGivenAndRetryJoinsIt) {
  testing::LoopbackServer server;
  const std::string address = server.address();
  ASSERT_FALSE(address.empty()) << server.banner();
  server::test::ScratchDir dir;
  const std::filesystem::path config = dir.path() / "Halvane";
  std::filesystem::create_directories(config);
  std::ofstream(config / "settings.json") << R"({"server": "203.0.113.9:27015"})";
  StartupPlaces places;
  places.config_folder = config;
  places.data_folder = kData;
  places.start_pads = [] { return start_gamepads(std::unexpected(std::string("none in tests"))); };
  auto started = start_client({"hv_client", "--connect", address, "--no-audio"}, places);
  ASSERT_TRUE(started) << started.error().message;
  App app = std::move(*started);
  app.menu.state.clock = &menu_now;
  app.last_redraw_at = g_now;
  FakeWindowShell shell;
  RealMenuParts parts = program_parts();
  const auto frame = [&] { next_frame(app, shell, parts); };
  // Frames a second apart on the frame's clock, each after a moment of the server's own time.
  const auto frames_until = [&](auto done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
      std::this_thread::sleep_for(5ms);
      frame();
    }
    return done();
  };
  const auto session = [&] { return app.game && app.game->session ? app.game->session.get() : nullptr; };
  ASSERT_TRUE(frames_until([&] { return session() && session()->snapshots_applied > 0; })) << server.log();
  EXPECT_FALSE(app.menu.visible);

  EXPECT_EQ(server.stop(), 0);
  ASSERT_TRUE(frames_until([&] { return app.menu.visible && app.menu.state.screen.id == menu::kScreenLobby; }));
  ui::TextTap tap;
  frame();
  std::string drawn;
  for (const ui::TappedText& t : tap.texts()) drawn += t.text + " ";
  EXPECT_TRUE(has(drawn, "Connection lost ")) << drawn;
  EXPECT_TRUE(has(drawn, "HV-4104: The connection to the server was lost.")) << drawn;
  EXPECT_TRUE(has(drawn, fmt::format("Connecting to {} ", address))) << drawn;
  EXPECT_FALSE(has(drawn, "203.0.113.9")) << drawn;

  ui::focus_widget_by_label(app.menu.ui, "lobby.retry");
  ASSERT_TRUE(app.menu.ui.focus);
  dispatch_app_event(app, shell, app_event::Window{Key{KeyCode::Enter, NamedKey::None, true, false, {}}});
  dispatch_app_event(app, shell, app_event::Window{Key{KeyCode::Enter, NamedKey::None, false, false, {}}});
  frame();
  ASSERT_EQ(parts.actions.size(), 1u);
  EXPECT_EQ(parts.actions[0], menu::MenuAction{menu::action::Connect{address}});
  ASSERT_TRUE(app.join_job);
  EXPECT_EQ(app.join_job->address, address);
  EXPECT_EQ(app.menu.state.screen.id, menu::kScreenLobby);
}

}  // namespace
}  // namespace app_match_loss_test
}  // namespace hv::client::test
