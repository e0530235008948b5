/*
 * Drives the main menu one frame at a time, feeding keys before each frame, and checks the
 * widgets, hotspots, screen ids and actions it leaves behind. Covered here: when the House pick
 * replaces the main screen and where Back lands, the best-ping lines, which rows clear an old join
 * failure and start a server lookup, and where the link rows and supporter card sit and which
 * OpenLink each sends. The house tests share one pilot profile slot, so their fixture empties that
 * slot before and after each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hv_client/menu/main_menu.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/menu/server_browser.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/tests/menu/tapped_frame.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::menu {
namespace menu_main_menu_test {
namespace {

using namespace std::chrono_literals;

// Every key reaches menu_handle_key before update_menu runs, so a key acts on the focus and
// widgets left by the previous frame; the frame is 1920x1080 with a step of one sixtieth of a
// second.
MenuFrame main_frame(Menu& m, std::initializer_list<std::string_view> keys = {}) {
  for (const std::string_view k : keys) menu_handle_key(m, std::nullopt, k, std::nullopt);
  return update_menu(m, 1920, 1080, 1.0f / 60.0f, std::nullopt);
}

// Searches the widget records of the last frame run, so it means something only after main_frame
// or run_tapped_frame.
bool has_widget(const Menu& m, std::string_view label) {
  for (const ui::WidgetRecord& w : m.ui.widgets) {
    if (w.label == label) return true;
  }
  return false;
}

// Focus holds only an id, so the label comes from the record with a matching id; an id with no
// record gives nullopt, the same as no focus.
std::optional<std::string_view> focused_label(const Menu& m) {
  if (!m.ui.focus) return std::nullopt;
  for (const ui::WidgetRecord& w : m.ui.widgets) {
    if (w.id == *m.ui.focus) return w.label;
  }
  return std::nullopt;
}

std::optional<ui::UiRect> widget_rect(const Menu& m, std::string_view label) {
  for (const ui::WidgetRecord& w : m.ui.widgets) {
    if (w.label == label) return w.rect;
  }
  return std::nullopt;
}

// Panels are hotspots rather than widgets; a missing name fails the test but still returns an
// empty rect so the caller can go on.
ui::UiRect panel_rect(const Menu& m, std::string_view name) {
  for (const ui::UiHotspot& h : m.ui.hotspots) {
    if (h.name == name) return h.rect;
  }
  ADD_FAILURE() << name;
  return {};
}

// Only the match count is set, which is the one part of the card the house rule reads.
client::RatingCard card_with_matches(uint32_t matches) {
  client::RatingCard card{};
  card.matches = matches;
  return card;
}

class MainMenuHouseCheck : public ::testing::Test {
 protected:
  // Clears the shared slot and loads a profile with both arguments empty, so each test starts with
  // no House and no rating card; TearDown clears it again so a House chosen here leaks into no
  // later test.
  void SetUp() override {
    client::clear_pilot_profile_slot();
    client::load_pilot_profile(std::nullopt, std::nullopt);
  }
  void TearDown() override { client::clear_pilot_profile_slot(); }

  // Without offer_house_pick the main menu never switches to the pick, as the next test shows.
  static Menu house_menu() {
    Menu m = new_menu(client::ClientSettings{}, client::Profile{}, std::nullopt);
    m.state.offer_house_pick = true;
    return m;
  }
};

TEST(MainMenuHouseRule, WhenThePickIsDue) {
  struct Case {
    std::optional<uint8_t> house;
    std::optional<uint32_t> deferred_at;
    std::optional<uint32_t> matches;  // none: no rating card
    bool first;
    bool due;
  };
  constexpr uint32_t kTop = std::numeric_limits<uint32_t>::max();
  // Read together, the rows say a put-off pick falls due again once matches reach deferred_at + 10
  // (7 and 16 not due, 7 and 17 due), any House value including 0 means never, and kTop - 3 with
  // kTop stays not due rather than wrapping past the top.
  const Case cases[] = {
      {2, std::nullopt, std::nullopt, true, false},  // a House: never
      {0, 3, 500, false, false},
      {std::nullopt, std::nullopt, std::nullopt, false, true},  // never put off: every time
      {std::nullopt, 7, 16, false, false},
      {std::nullopt, 7, 17, false, true},
      {std::nullopt, 7, 7, true, true},  // the run's first frame asks again
      {std::nullopt, 0, std::nullopt, false, false},
      {std::nullopt, kTop - 3, kTop, false, false},  // no wrap past the top of the count
  };
  for (const Case& c : cases) {
    client::PilotProfile p;
    p.house = c.house;
    p.house_deferred_at = c.deferred_at;
    if (c.matches) p.card = card_with_matches(*c.matches);
    // Prints has_value and value_or(0) so a failing row can be told apart.
    EXPECT_EQ(house_pick_due(p, c.first), c.due)
        << "house " << c.house.has_value() << " deferred " << c.deferred_at.value_or(0) << " matches "
        << c.matches.value_or(0) << " first " << c.first;
  }
}

TEST_F(MainMenuHouseCheck, APilotWithoutAHouseMeetsThePickFirstAndBackLandsOnTheMainMenu) {
  Menu m = house_menu();
  // The pick clears back_stack, so Back from it cannot return to Practice.
  m.state.back_stack = {{kScreenPractice, 0}};
  main_frame(m);
  EXPECT_EQ(m.state.screen.id, kScreenHousePick);
  EXPECT_TRUE(m.state.back_stack.empty());
  // The pick is drawn in the very frame that opened it, the main menu not at all.
  EXPECT_FALSE(has_widget(m, "menu.quick"));
  EXPECT_TRUE(has_widget(m, "house.decide_later"));
  main_frame(m);
  EXPECT_TRUE(has_widget(m, "house.decide_later"));
  // After Escape the same run stays on Main; the steps below show it asks again only once the card
  // reaches 10 matches.
  main_frame(m, {"Escape"});
  EXPECT_EQ(m.state.screen.id, kScreenMain);
  main_frame(m);
  EXPECT_EQ(m.state.screen.id, kScreenMain);
  EXPECT_TRUE(has_widget(m, "menu.quick"));

  // The next run asks again on its first frame; the same run from 10 rated matches on.
  Menu next_run = house_menu();
  // A new run asks on its first frame even though no further match has been played.
  main_frame(next_run);
  EXPECT_EQ(next_run.state.screen.id, kScreenHousePick);
  client::apply_rating_card(card_with_matches(9));
  main_frame(m);
  EXPECT_EQ(m.state.screen.id, kScreenMain);
  client::apply_rating_card(card_with_matches(10));
  main_frame(m);
  EXPECT_EQ(m.state.screen.id, kScreenHousePick);
}

TEST_F(MainMenuHouseCheck, APilotWithAHouseOrAMenuNotAskedToOfferItNeverSeesThePick) {
  Menu unoffered = new_menu(client::ClientSettings{}, client::Profile{}, std::nullopt);
  main_frame(unoffered);
  EXPECT_EQ(unoffered.state.screen.id, kScreenMain);
  // A chosen House wins over offer_house_pick for every frame.
  ASSERT_TRUE(client::choose_pilot_house(3));
  Menu m = house_menu();
  for (int i = 0; i < 3; ++i) {
    main_frame(m);
    EXPECT_EQ(m.state.screen.id, kScreenMain);
  }
}

client::BrowserEntry entry_with_ping(std::string address, std::optional<std::chrono::nanoseconds> ping) {
  client::BrowserEntry e;
  e.listing.address = std::move(address);
  e.ping = ping;
  return e;
}

TEST(MainMenuPing, TheCornerLineAndTheQuickFightNoteShowTheBestPing) {
  // 1'999'600'000 ns is 1999.6 ms and is shown as 1999 ms, so the ping is cut down rather than
  // rounded; an entry with no ping is left out, and with none answered only the first line stays.
  const std::vector<client::BrowserEntry> listed = {entry_with_ping("a:1", 1'999'600'000ns),
                                                    entry_with_ping("b:1", std::nullopt)};
  EXPECT_EQ(main_menu_corner_lines(listed), (std::vector<std::string>{"Alpha 12", "Best ping 1999 ms"}));
  const std::vector<client::BrowserEntry> silent = {entry_with_ping("b:1", std::nullopt)};
  EXPECT_EQ(main_menu_corner_lines(silent), (std::vector<std::string>{"Alpha 12"}));
  EXPECT_EQ(main_menu_corner_lines({}), (std::vector<std::string>{"Alpha 12"}));

  for (const bool answered : {true, false}) {
    Menu m = new_menu(client::ClientSettings{}, client::Profile{}, std::nullopt);
    m.state.server_browser.entries = answered ? listed : silent;
    const testing::TappedFrame f = testing::run_tapped_frame(m, std::nullopt);
    EXPECT_EQ(f.drew("Best ping 1999 ms"), answered);
    EXPECT_EQ(f.drew("1999 ms"), answered);  // the Quick Fight row's note
  }
}

// A directory whose lookups never answer: what counts is that one was asked for.
class SilentDirectory final : public client::ServerDirectory {
 public:
  std::optional<LookupResult> lookup() override { return std::nullopt; }
};

// A fixed clock keeps lookup_started_at equal to now, so no automatic refresh falls due during the
// test.
MenuInstant fixed_now() { return MenuInstant{} + 1000s; }

// The rows that lead towards a join leave an old join's failure behind, and the ones whose screen
// lists servers ask for a fresh list.
TEST(MainMenuRows, JoiningRowsClearAnOldFailureAndTheListingOnesLookUpServers) {
  struct Case {
    std::string_view row;
    std::uint8_t screen;
    bool looks_up;
  };
  const Case cases[] = {
      {"menu.quick", kScreenQuickFight, true},
      {"menu.join", kScreenFind, true},
      {"menu.instruct", kScreenInstruct, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Menu m = testing::menu_on_screen(kScreenMain, &fixed_now);
    auto directory = std::make_shared<SilentDirectory>();
    // The factory hands out the same silent directory for any address; what the test checks is
    // only that a lookup was started.
    m.state.server_browser = new_server_browser_state("https://list.example", [directory](std::string_view) {
      return std::shared_ptr<client::ServerDirectory>(directory);
    });
    // A list taken just now, which no automatic refresh asks for again yet.
    m.state.server_browser.status = BrowserStatus{BrowserStatusKind::Loaded, {}};
    m.state.server_browser.lookup_started_at = fixed_now();
    m.state.join_error = "203.0.113.5:27015: no address";
    main_frame(m);
    // The opening frame must start no lookup, so any lookup afterwards comes from the row alone.
    ASSERT_FALSE(m.state.server_browser.lookup);
    ui::focus_widget_by_label(m.ui, c.row);
    main_frame(m, {"Enter"});
    EXPECT_EQ(m.state.screen.id, c.screen);
    // Every row in the table clears the old failure, including Instruct, which starts no lookup.
    EXPECT_FALSE(m.state.join_error);
    EXPECT_EQ(m.state.server_browser.lookup.has_value(), c.looks_up);
  }
}

client::ClientSettings linked_settings() {
  client::ClientSettings s;
  s.site_url = "https://site.example/";
  s.community_url = "https://chat.example/invite";
  s.supporter_url = "https://support.example/hv";
  return s;
}

// The card and the link rows sit where the panels above them end, and each appends OpenLink with
// its own address when accepted.
TEST(MainMenuLinks, TheCardAndTheRowsStandBelowThePanelsAndOpenTheirAddresses) {
  Menu m = new_menu(linked_settings(), client::Profile{}, std::nullopt);
  main_frame(m);
  // Layout numbers below are design units multiplied by base_scale.
  const float s = m.ui.base_scale;
  const ui::UiRect news = panel_rect(m, "menu.news_title");
  const ui::UiRect fly = panel_rect(m, "menu.fly");
  const std::optional<ui::UiRect> card = widget_rect(m, "menu.back_title");
  ASSERT_TRUE(card);
  // The card sits 24 units under the news panel, at x 1050, 120 units tall.
  EXPECT_NEAR(card->y, news.y + news.h + 24 * s, 0.01f);
  EXPECT_NEAR(card->x, 1050 * s, 0.01f);
  EXPECT_NEAR(card->h, 120 * s, 0.01f);
  // Rows start 36 units under the fly panel, capped at 1040; if the panel ended at 1020 units,
  // 1056 would be capped to 1040 and rows checked at 1030 * s.
  const float rows_top = std::min((fly.y + fly.h) / s + 36, 1040.0f);
  const struct {
    const char* label;
    std::string url;
  } links[] = {{"menu.site_link", m.state.settings.site_url},
               {"menu.discord_link", m.state.settings.community_url},
               {"menu.patreon_link", m.state.settings.supporter_url},
               {"menu.back_title", m.state.settings.supporter_url}};
  for (const auto& link : links) {
    SCOPED_TRACE(link.label);
    const std::optional<ui::UiRect> r = widget_rect(m, link.label);
    ASSERT_TRUE(r);
    if (link.label != std::string_view("menu.back_title")) {
      EXPECT_NEAR(r->y, (rows_top - 10) * s, 0.01f);
    }
    // Focus is set by id directly; the Enter fed to the next frame accepts it.
    m.ui.focus = ui::widget_id(m.ui, link.label);
    const MenuFrame f = main_frame(m, {"Enter"});
    EXPECT_EQ(f.actions, (std::vector<MenuAction>{action::OpenLink{link.url}}));
  }
}

TEST(MainMenuLinks, AnEmptyAddressDrawsItsRowDisabledAndUnreachable) {
  client::ClientSettings partial = linked_settings();
  // Clearing two addresses removes three widgets, because the card shares the supporter address
  // with its row.
  partial.supporter_url.clear();
  partial.community_url.clear();
  Menu m = new_menu(partial, client::Profile{}, std::nullopt);
  main_frame(m);
  EXPECT_TRUE(has_widget(m, "menu.site_link"));
  for (const char* label : {"menu.back_title", "menu.discord_link", "menu.patreon_link"}) {
    EXPECT_FALSE(has_widget(m, label)) << label;
  }
  // Walking the whole menu never lands on them, and accepting where their ids would be does nothing.
  std::set<std::string> reached;
  // Twenty Down presses and then twenty Up presses, collecting every label that takes focus.
  for (const std::string_view key : {"Down", "Up"}) {
    for (int i = 0; i < 20; ++i) {
      main_frame(m, {key});
      if (const std::optional<std::string_view> label = focused_label(m)) reached.emplace(*label);
    }
  }
  EXPECT_TRUE(reached.contains("menu.quit"));
  for (const char* label : {"menu.back_title", "menu.discord_link", "menu.patreon_link"}) {
    EXPECT_FALSE(reached.contains(label)) << label;
    // widget_id gives the id the label would have; no widget carries it, so Enter yields no
    // action.
    m.ui.focus = ui::widget_id(m.ui, label);
    EXPECT_TRUE(main_frame(m, {"Enter"}).actions.empty()) << label;
  }
  // The dimmed rows and card are still drawn.
  const testing::TappedFrame f = testing::run_tapped_frame(m, std::nullopt);
  EXPECT_TRUE(f.drew("Community chat"));
  EXPECT_TRUE(f.drew("Supporter page"));
  EXPECT_TRUE(f.drew("Help keep the servers flying: become a supporter."));
}

}  // namespace
}  // namespace menu_main_menu_test
}  // namespace hv::menu
