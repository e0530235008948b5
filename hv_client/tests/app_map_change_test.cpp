// The map change of the frame on the shipped data folder: the wanted map, the hand-over wait, the
// reinstall after a new Game, an unknown map, and the one "map build" line per change.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "hv_client/app/app.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/app/session_message.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/game/scene_objects.hpp"
#include "hv_client/render/grade_table.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/tests/session_fixture.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::client::test {
namespace app_map_change_test {
namespace {

namespace fs = std::filesystem;

std::size_t count_lines_starting(const std::string& text, std::string_view start) {
  std::size_t n = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    std::string_view line = std::string_view(text).substr(at, end == std::string::npos ? end : end - at);
    // Lines in the file carry a time-of-day prefix "HH:MM:SS ".
    if (line.size() >= 9 && line[2] == ':' && line[5] == ':') line.remove_prefix(9);
    if (line.starts_with(start)) ++n;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

class MapChange : public ::testing::Test {
 protected:
  server::test::ScratchDir logs;
  App app;
  std::shared_ptr<testing::Script> script = std::make_shared<testing::Script>();

  void SetUp() override {
    open_client_log(logs.path());
    app.data_folder = fs::path(HV_SOURCE_DIR) / "data";
    app.game.emplace();
    app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
    app.look_map_name = "arena";
    app.applied_map_name = "arena";
  }
  void TearDown() override { open_client_log(std::nullopt); }

  MatchSession& session_on(std::string map) {
    app.game->session = new_direct_session(std::make_unique<testing::FakeLink>(script), std::nullopt, {2, 2, 2});
    MatchSession& s = *app.game->session;
    s.welcome.emplace();
    s.welcome->setup.map = std::move(map);
    s.failure = JoinWelcomed{};
    return s;
  }
  std::size_t build_lines() const { return count_lines_starting(client_log_tail(1 << 20), "map build: "); }
};

TEST_F(MapChange, TheSessionsMapWinsOnceNamedElseTheLookMap) {
  EXPECT_EQ(wanted_map_name(app), "arena");
  MatchSession& s = session_on("");
  EXPECT_EQ(wanted_map_name(app), "arena");  // welcomed without a map yet: the client's own stays
  s.welcome->setup.map = "duel";
  EXPECT_EQ(wanted_map_name(app), "duel");

  s.welcome->setup.map.clear();
  apply_map_change(app);
  EXPECT_EQ(app.applied_map_name, "arena");
  EXPECT_EQ(build_lines(), 0u);
}

TEST_F(MapChange, AHandOverPutsTheChangeOffAtMostThreeFrames) {
  MatchSession& s = session_on("duel");
  s.pending_map_match = 4;  // the client is still loading the next match's map: a hand-over
  for (std::uint32_t k = 1; k <= kMaxHandoverWaits; ++k) {
    apply_map_change(app);
    EXPECT_EQ(app.applied_map_name, "arena");
    EXPECT_EQ(app.map_change_waits, k);
  }
  apply_map_change(app);
  EXPECT_EQ(app.applied_map_name, "duel");
  EXPECT_EQ(app.map_change_waits, 0u);
  EXPECT_EQ(build_lines(), 1u);
  // Done: later frames change nothing and log nothing.
  apply_map_change(app);
  EXPECT_EQ(build_lines(), 1u);
}

TEST_F(MapChange, TheSameNameIsInstalledAgainInANewGame) {
  session_on("duel");
  apply_map_change(app);
  const std::size_t duel_objects = app.game->map_objects.size();
  ASSERT_NE(duel_objects, kDefaultAsteroidCount);
  // A server seats the ships of its match: the offline duel's poses are not taken from the map.
  EXPECT_FALSE(app.game->offline_spawns);

  // A new Game: its builder clears the applied name, and the map goes into it again.
  app.game.emplace();
  session_on("duel");
  app.applied_map_name.clear();
  apply_map_change(app);
  EXPECT_EQ(app.applied_map_name, "duel");
  EXPECT_EQ(app.game->map_objects.size(), duel_objects);
  EXPECT_EQ(build_lines(), 2u);
}

TEST_F(MapChange, AnUnknownMapGivesTheNeutralSceneAndStillCountsAsApplied) {
  session_on("duel");
  apply_map_change(app);
  ASSERT_TRUE(app.map_bounds);

  app.game->session->welcome->setup.map = "no_such_map";
  apply_map_change(app);
  EXPECT_EQ(app.applied_map_name, "no_such_map");
  EXPECT_EQ(app.map_grade_lut.lut, identity_grade_lut().lut);
  EXPECT_FALSE(app.map_sky);
  EXPECT_FALSE(app.map_fog);
  EXPECT_FALSE(app.map_bounds);
  EXPECT_FALSE(app.game->offline_spawns);
  EXPECT_FALSE(app.game->ambience_bed);
  EXPECT_EQ(app.game->map_objects.size(), kDefaultAsteroidCount);  // the generated field
  EXPECT_EQ(build_lines(), 2u);
  // Never retried while the name stays.
  apply_map_change(app);
  EXPECT_EQ(build_lines(), 2u);
}

// A map the game cannot load is not one the pilot can fly: the server is not told it is loaded,
// the log says so once, and the panel tells the pilot.
TEST_F(MapChange, ASessionsMapThatCannotBeLoadedIsNotReportedLoaded) {
  MatchSession& s = session_on("duel");
  // The server's map change through the link, then the frames' map change and seat bookkeeping.
  sim::SimWorld world;
  sim::ShipDef own_def;
  std::array<std::int32_t, 2> scores{};
  const auto change_to = [&](std::string map, std::uint32_t match) {
    script->replies.push_back({net::server_msg::MapChange{match, std::move(map), 0}});
    netplay_update(s, world, own_def, scores, sim::ControlInput{}, 1.0 / 60.0);
    for (std::uint32_t k = 0; k <= kMaxHandoverWaits; ++k) apply_map_change(app);
    seat_bookkeeping(app);
  };
  const auto loaded_sent = [&] { return testing::count_sent<net::client_msg::MapLoaded>(*script); };
  const ui::UiStrings& texts = app.menu.ui.strings;

  change_to("duel", 7);
  EXPECT_FALSE(app.applied_map_missing);
  EXPECT_EQ(loaded_sent(), 1u);
  EXPECT_EQ(session_message(app, texts), std::nullopt);

  change_to("no_such_map", 8);
  EXPECT_EQ(app.applied_map_name, "no_such_map");
  EXPECT_TRUE(app.applied_map_missing);
  seat_bookkeeping(app);
  apply_map_change(app);
  EXPECT_EQ(loaded_sent(), 1u);
  EXPECT_EQ(s.pending_map_match, std::optional<std::uint32_t>(8));
  const std::string log = client_log_tail(1 << 20);
  EXPECT_EQ(count_lines_starting(log, "map change: no_such_map cannot be loaded; not telling the server it is loaded"),
            1u)
      << log;
  const std::optional<menu::MatchMessage> message = session_message(app, texts);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->title_key, "map.missing_title");
  EXPECT_EQ(message->body, "This match is on no_such_map, which this game cannot load.\nPress Esc and choose "
                           "Leave match to return to the menu.");

  // The next map that loads is reported again.
  change_to("arena", 9);
  EXPECT_FALSE(app.applied_map_missing);
  EXPECT_EQ(loaded_sent(), 2u);
  EXPECT_EQ(session_message(app, texts), std::nullopt);
}

TEST_F(MapChange, AServersNameThatIsNoPlainMapNameReadsNothingAndLogsOneLine) {
  session_on("../../etc/passwd\nmap build: forged");
  apply_map_change(app);
  EXPECT_EQ(app.applied_map_name, "../../etc/passwd\nmap build: forged");
  EXPECT_FALSE(app.map_bounds);
  const std::string log = client_log_tail(1 << 20);
  EXPECT_EQ(count_lines_starting(log, "map build: "), 1u);
  EXPECT_EQ(log.find("\nmap build: forged"), std::string::npos);
}

}  // namespace
}  // namespace app_map_change_test
}  // namespace hv::client::test
