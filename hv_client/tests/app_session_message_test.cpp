// What the pilot sees of a session over a scripted link, frame by frame through the driver with the
// real menu: the join's progress on the panel over the match, and a session that ends in failure
// shown on the lobby's failure panel, from where Back leads to the main menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "hv_client/app/app.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/menu_actions.hpp"
#include "hv_client/app/session_message.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/tests/frame_fakes.hpp"
#include "hv_client/tests/session_fixture.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::client::test {
namespace app_session_message_test {
namespace {

using namespace std::chrono_literals;
namespace sm = net::server_msg;

constexpr std::string_view kServer = "198.51.100.7:27015";

// A client started with "--connect" to a server behind a scripted link: the menu is hidden and the
// session says hello by itself.
class JoinRun {
 public:
  JoinRun() {
    open_client_log(logs.path());
    app.data_folder = std::filesystem::path(HV_SOURCE_DIR) / "data";
    app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    app.game.emplace();
    script->peer = std::string(kServer);
    app.game->session = new_direct_session(std::make_unique<testing::FakeLink>(script), std::nullopt, {2, 2, 2});
    EXPECT_TRUE(shell.create_window({}));
    app.graphics = std::make_unique<GraphicsState>();
    app.graphics->window = &shell;
    app.graphics->config.width = 1280;
    app.graphics->config.height = 720;
  }
  ~JoinRun() { open_client_log(std::nullopt); }

  MatchSession& session() { return *app.game->session; }
  // The session's update (the game's, which the recorded parts leave out), then one frame.
  void frame(std::vector<net::ServerMessage> batch = {}) {
    if (app.game->session) {
      script->replies.push_back(std::move(batch));
      netplay_update(session(), world, own_def, scores, sim::ControlInput{}, 1.0 / 60.0);
    }
    on_redraw(app, shell, parts);
  }
  std::optional<menu::MatchMessage> message() const { return session_message(app, app.menu.ui.strings); }
  bool panel_drawn(std::string_view title_key) const {
    for (const ui::UiHotspot& h : app.menu.ui.hotspots) {
      if (h.name == title_key) return true;
    }
    return false;
  }

  server::test::ScratchDir logs;
  FakeWindowShell shell;
  App app;
  RealMenuParts parts;
  std::shared_ptr<testing::Script> script = std::make_shared<testing::Script>();
  sim::SimWorld world;
  sim::ShipDef own_def;
  std::array<std::int32_t, 2> scores{};
};

TEST(SessionMessage, ACommandLineJoinShowsItsProgressOverTheMatchUntilWelcomed) {
  JoinRun r;
  auto& script = r.script;
  auto& app = r.app;
  auto& parts = r.parts;
  const auto frame = [&](std::vector<net::ServerMessage> batch = {}) { r.frame(std::move(batch)); };
  const auto message = [&] { return r.message(); };
  script->connected = false;
  frame();
  EXPECT_FALSE(app.menu.visible);
  ASSERT_TRUE(message());
  EXPECT_EQ(message()->title_key, "progress.title");
  EXPECT_EQ(message()->body, "> Connecting to 198.51.100.7:27015...");
  EXPECT_GT(parts.last_quads, 0u);
  EXPECT_TRUE(r.panel_drawn("progress.title"));

  script->connected = true;
  frame();
  EXPECT_EQ(message()->body,
            "+ Connecting to 198.51.100.7:27015\n+ Server answered, handshake complete\n> Reserving your seat...");

  frame({testing::welcome_for(0)});
  EXPECT_EQ(message(), std::nullopt);
  frame();
  EXPECT_EQ(parts.last_quads, 0u);
}

// The texts a frame drew, one line each, joined by spaces.
std::string drawn_texts(const ui::TextTap& tap) {
  std::string all;
  for (const ui::TappedText& t : tap.texts()) all += t.text + " ";
  return all;
}

// A time-out after the welcome and a refusal: the lobby opens with the failure's title and the
// reason cleaned for showing, offers Retry and Leave, and Back leads to the main menu, the session
// gone with its Game.
TEST(SessionMessage, AFailedSessionOpensTheLobbysFailurePanelAndBackLeadsToTheMainMenu) {
  struct Case {
    std::string what;
    std::function<void(JoinRun&)> fail;
    std::string title, detail;
  };
  const Case cases[] = {
      {"time-out",
       [](JoinRun& r) {
         r.frame({testing::welcome_for(0)});
         r.script->reason = "connection timed out";
         r.frame();
       },
       "Connection lost", "HV-4104: The connection to the server was lost. (connection timed out)"},
      {"server full",
       [](JoinRun& r) { r.frame({sm::Rejected{"HV-E03: The server is full.\n\xE2\x80\xAEreally"}}); },
       "Server full", "HV-4003: The server is full.really"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JoinRun r;
    c.fail(r);
    EXPECT_TRUE(std::holds_alternative<JoinFailed>(r.session().failure));
    EXPECT_TRUE(r.app.menu.visible);
    EXPECT_EQ(r.app.menu.state.screen.id, menu::kScreenLobby);
    ui::TextTap tap;
    r.frame();
    const std::string drawn = drawn_texts(tap);
    EXPECT_NE(drawn.find(c.title + " "), std::string::npos) << drawn;
    EXPECT_NE(drawn.find(c.detail + " "), std::string::npos) << drawn;
    EXPECT_TRUE(r.panel_drawn("lobby.you_title"));
    std::vector<std::string> rows;
    for (const ui::WidgetRecord& w : r.app.menu.ui.widgets) rows.push_back(w.label);
    EXPECT_EQ(rows, (std::vector<std::string>{"lobby.retry", "lobby.leave"}));

    menu::menu_handle_key(r.app.menu, std::nullopt, "Escape", std::nullopt);
    r.frame();
    EXPECT_EQ(r.app.game->session, nullptr);
    EXPECT_TRUE(r.app.menu.visible);
    EXPECT_FALSE(r.app.menu.over_match);
    EXPECT_EQ(r.app.menu.state.screen.id, menu::kScreenMain);
  }
}

}  // namespace
}  // namespace app_session_message_test
}  // namespace hv::client::test
