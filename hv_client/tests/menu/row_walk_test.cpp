// The whole menu walked as a player would: from the main menu, and from the pause screen and the
// lobby over a match, every row is pressed, and every screen a row leads to is walked in turn. No
// row may be drawn disabled on any of them, save the few that wait for something the player has
// not done yet (each named below with why), and every screen a row opens must have a body: the
// main menu once drew the rows of its missing screens dimmed, and a screen without a body shows
// nothing but its backdrop. Rows are disabled too while their address setting is empty; the walk
// names every address (on loopback, where nothing answers), so those rows must be live here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/audio/music_shared.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/tests/editor_ui/editor_fixture.hpp"
#include "hv_client/tests/menu/tapped_frame.hpp"
#include "hv_client/ui/controls.hpp"

namespace hv::menu {
namespace menu_row_walk_test {
namespace {

MenuInstant walk_clock() { return MenuInstant{} + std::chrono::hours(1); }

// Loopback ports nothing listens on: a worker that starts is refused at once.
constexpr std::string_view kServiceAddress = "http://127.0.0.1:9";
constexpr std::string_view kLinkAddress = "https://127.0.0.1:9/";

client::ClientSettings settings_with_addresses() {
  client::ClientSettings s;
  s.registry_url = kServiceAddress;
  s.match_service_url = kServiceAddress;
  s.news_url = kServiceAddress;
  s.pack_service_url = kServiceAddress;
  s.report_service_url = kServiceAddress;
  s.site_url = kLinkAddress;
  s.community_url = kLinkAddress;
  s.supporter_url = kLinkAddress;
  return s;
}

// Rows that are disabled until the player has done something on the screen itself; any other
// disabled row fails the walk.
const std::map<std::string, std::string, std::less<>>& rows_waiting_for_the_player() {
  static const std::map<std::string, std::string, std::less<>> rows{
      {"instruct.go", "waits for the pupil's callsign to be typed"},
  };
  return rows;
}

// Where a walk starts: a screen, over a match or not.
struct Root {
  std::string name;
  MenuScreen screen;
  std::optional<MatchMenuView> match;
  std::vector<MenuScreen> under;  // the back stack below the root
};

MatchMenuView match_view() {
  MatchMenuView v;
  v.lines = {"Arena One", "Flying solo"};
  ArmingView& a = v.arming.emplace();
  a.ship = "fighter";
  ArmingSlot primary{0, {}};
  primary.options = {{"stock", "Stock guns", "The ship's own guns.", true},
                     {"rapid", "Rapid guns", "Faster, lighter bolts.", true}};
  a.slots = {primary};
  a.can_arm = true;
  a.server_loadout = std::array<std::uint8_t, 4>{0, 0, 0, 0};
  LobbySnapshot& lobby = v.lobby.emplace();
  lobby.map = "arena";
  lobby.ship = "fighter";
  lobby.ships_on_offer = {"fighter", "interceptor"};
  lobby.roster_rows = {{"fighter", 2, true}};
  lobby.roster_lines = {{"Wren", "fighter"}};
  lobby.seat = SeatStep::seated;
  lobby.max_pilots = 8;
  lobby.seated = 1;
  return v;
}

// One press: the widget's id, and its label for the messages.
struct Press {
  std::uint64_t id = 0;
  std::string label;
};

std::string path_text(const Root& root, const std::vector<Press>& path) {
  std::string text = root.name;
  for (const Press& p : path) text += " > " + p.label;
  return text;
}

class MenuRowWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    client::clear_pilot_profile_slot();
    client::load_pilot_profile(std::nullopt, std::nullopt);
  }
  void TearDown() override {
    client::clear_pilot_profile_slot();
    (void)client::take_music_commands();  // the music screen's previews queue commands nobody plays
  }

  Menu fresh_menu(const Root& root) const {
    Menu m = new_menu(settings_with_addresses(), client::Profile{}, std::nullopt);
    m.state.clock = &walk_clock;
    m.state.data_folder = folders_.data();
    m.state.mods_folder = folders_.mods();
    m.state.screen = root.screen;
    m.state.back_stack = root.under;
    m.visible = true;
    m.over_match = root.match.has_value();
    return m;
  }

  static void frame(Menu& m, const Root& root) {
    update_menu(m, 1920, 1080, 1.0f / 60.0f, root.match);
    m.ui_sounds.clear();
  }

  // The root's menu with the presses made in turn, each on a widget the frame before registered;
  // none when a press finds no such widget (the walk is then told which).
  std::optional<Menu> replay(const Root& root, const std::vector<Press>& path) const {
    Menu m = fresh_menu(root);
    frame(m, root);
    for (const Press& p : path) {
      if (!registered(m, p.id)) {
        ADD_FAILURE() << path_text(root, path) << ": " << p.label << " is gone on replay";
        return std::nullopt;
      }
      m.ui.focus = p.id;
      menu_handle_key(m, std::nullopt, "Enter", std::nullopt);
      frame(m, root);
      frame(m, root);
    }
    return m;
  }

  static bool registered(const Menu& m, std::uint64_t id) {
    for (const ui::WidgetRecord& w : m.ui.widgets) {
      if (w.id == id) return true;
    }
    return false;
  }

  struct Walked {
    std::set<std::pair<std::uint8_t, std::uint8_t>> screens;  // id and page
    std::set<std::string> waiting_rows;  // the rows waiting for the player that were drawn
    bool reached(std::uint8_t id) const {
      return std::ranges::any_of(screens, [id](const auto& s) { return s.first == id; });
    }
  };

  // Walks every screen a row leads to from the root.
  Walked walk(const Root& root) const {
    Walked walked;
    std::set<std::pair<std::uint8_t, std::uint8_t>>& seen = walked.screens;
    seen.insert({root.screen.id, root.screen.page});
    std::vector<std::vector<Press>> queue{{}};
    for (std::size_t next = 0; next < queue.size(); ++next) {
      const std::vector<Press> path = queue[next];
      std::optional<Menu> m = replay(root, path);
      if (!m) continue;
      const MenuScreen here = m->state.screen;
      const std::string where = path_text(root, path);

      // The screen as it shows: its disabled rows and its widgets.
      std::vector<Press> rows;
      {
        ui::DisabledRowTap tap;
        frame(*m, root);
        for (const std::string& label : tap.labels()) {
          if (rows_waiting_for_the_player().contains(label)) {
            walked.waiting_rows.insert(label);
          } else {
            ADD_FAILURE() << where << " (screen " << int{here.id} << "): the row " << label << " is drawn disabled";
          }
        }
      }
      EXPECT_FALSE(m->ui.widgets.empty()) << where << " (screen " << int{here.id} << ") has no body";
      for (const ui::WidgetRecord& w : m->ui.widgets) rows.push_back({w.id, w.label});

      // Each row pressed on a fresh copy of the way here: a row that opens a screen not seen yet
      // puts that screen in the queue.
      for (const Press& row : rows) {
        std::vector<Press> longer = path;
        longer.push_back(row);
        std::optional<Menu> after = replay(root, longer);
        if (!after || after->state.capture) continue;
        const MenuScreen to = after->state.screen;
        if (to == here) continue;
        if (seen.insert({to.id, to.page}).second) queue.push_back(std::move(longer));
      }
    }
    return walked;
  }

  client::testing::EditorFolders folders_;
};

// The walk's detector sees the rows it is meant to: with no addresses set, the main menu's link
// rows and supporter card are the rows drawn disabled, and naming the addresses makes them live.
TEST_F(MenuRowWalk, TheMainMenuDrawsItsAddressRowsDisabledUntilTheAddressesAreNamed) {
  const auto disabled_on_main = [](const client::ClientSettings& settings) {
    Menu m = new_menu(settings, client::Profile{}, std::nullopt);
    m.state.clock = &walk_clock;
    ui::DisabledRowTap tap;
    update_menu(m, 1920, 1080, 1.0f / 60.0f, std::nullopt);
    return std::set<std::string>(tap.labels().begin(), tap.labels().end());
  };
  EXPECT_EQ(disabled_on_main(client::ClientSettings{}),
            (std::set<std::string>{"menu.back_title", "menu.site_link", "menu.discord_link", "menu.patreon_link"}));
  EXPECT_TRUE(disabled_on_main(settings_with_addresses()).empty());
}

TEST_F(MenuRowWalk, EveryScreenARowLeadsToFromTheMainMenuHasABodyAndNoDisabledRow) {
  const Walked walked = walk(Root{"main menu", {kScreenMain, 0}, std::nullopt, {}});
  // The screens the main menu's rows open, and theirs: a row that stopped opening one shows here.
  for (const std::uint8_t id : {kScreenFind, kScreenInstruct, kScreenQuickFight, kScreenCreate, kScreenPractice,
                                kScreenProfile, kScreenHousePick, kScreenHouseConfirm, kScreenSettings,
                                kScreenControls, kScreenAxes, kScreenKeyPages, kScreenKeyList, kScreenButtons,
                                kScreenVideo, kScreenAudio, kScreenMusic, kScreenEditors, kScreenShipEditor,
                                kScreenMapEditor, kScreenConfirmQuit}) {
    EXPECT_TRUE(walked.reached(id)) << "no row leads to screen " << int{id};
  }
  // Every row the walk lets wait was met, so the list names no row that is gone.
  std::set<std::string> listed;
  for (const auto& [label, why] : rows_waiting_for_the_player()) listed.insert(label);
  EXPECT_EQ(walked.waiting_rows, listed);
}

TEST_F(MenuRowWalk, EveryScreenARowLeadsToOverAMatchHasABodyAndNoDisabledRow) {
  const MatchMenuView view = match_view();
  const Walked from_pause = walk(Root{"pause", {kScreenPause, 0}, view, {}});
  for (const std::uint8_t id : {kScreenArming, kScreenSettings, kScreenConfirmLeave, kScreenConfirmQuit,
                                kScreenMusic}) {
    EXPECT_TRUE(from_pause.reached(id)) << "no row leads to screen " << int{id};
  }
  EXPECT_TRUE(walk(Root{"lobby", {kScreenLobby, 0}, view, {{kScreenFind, 0}}}).reached(kScreenArming));
  // The screens the shell opens without a row (F5, the prompt after a match) lead nowhere else,
  // but their own rows are held to the same rule.
  walk(Root{"bug report", {kScreenBugReport, 0}, view, {}});
  walk(Root{"feedback", {kScreenFeedback, 0}, view, {}});
}

}  // namespace
}  // namespace menu_row_walk_test
}  // namespace hv::menu
