/*
 * Opens the profile screen from the main menu's Profile row with real key events, then checks what
 * it draws, what it writes to the pilot profile file and where the back stack leads. Profiles are
 * saved to a temporary directory and loaded into the process-wide pilot slot, which the fixture
 * empties around each test. The menu's wall clock reads a global that a test may move and SetUp
 * puts back. The term countdown is also checked on its own across the whole 64-bit clock range.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hv_client/menu/menu_events.hpp"
#include "hv_client/menu/profile_screen.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/tests/ui/drawn_text.hpp"
#include "hv_client/ui/widget.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::menu {
namespace menu_profile_screen_test {
namespace {

using rating::testing::TempDir;
using ui::testing::has_glyphs_of;

// 2026-10-25 00:00 UTC: six days into term 0.
constexpr int64_t kProfileOctober25 = 1'792'886'400;
int64_t g_profile_now = kProfileOctober25;
int64_t profile_test_clock() { return g_profile_now; }

// Keys reach the menu before the frame is built, so their effect shows in the frame this returns.
MenuFrame profile_frame(Menu& m, std::initializer_list<std::string_view> keys = {}) {
  for (const std::string_view k : keys) menu_handle_key(m, std::nullopt, k, std::nullopt);
  return update_menu(m, 1920, 1080, 1.0f / 60.0f, std::nullopt);
}

MenuFrame profile_type(Menu& m, std::string_view text) {
  // Each character goes in as text input with no key name, one event per character.
  for (const char c : text) menu_handle_key(m, std::nullopt, std::nullopt, std::string_view(&c, 1));
  return profile_frame(m);
}

class ProfileScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    client::clear_pilot_profile_slot();
    g_profile_now = kProfileOctober25;
  }
  void TearDown() override { client::clear_pilot_profile_slot(); }

  std::filesystem::path pilot_file() const { return dir.path() / "pilot.json"; }
  // Stores the profile as `pilot.json` and loads it the way the game does at start.
  void load(client::PilotProfile p, std::optional<std::string> fallback = std::nullopt) {
    p.key = std::string(64, 'a');
    ASSERT_TRUE(client::save_pilot_profile(pilot_file(), p));
    client::load_pilot_profile(dir.path(), fallback);
  }
  // The main menu, then its Profile row, and the profile's first frame.
  Menu open_from_main() {
    Menu m = new_menu(client::ClientSettings{}, client::Profile{}, std::nullopt);
    m.state.system_clock = &profile_test_clock;
    // This frame lays out the main menu so its Profile row exists to be focused.
    profile_frame(m);
    reopen(m);
    return m;
  }
  void reopen(Menu& m) {
    ui::focus_widget_by_label(m.ui, "menu.profile");
    // Entering from the main menu pushes the main screen, so the profile's Back returns there; the
    // frame after it draws the profile itself.
    profile_frame(m, {"Enter"});
    EXPECT_EQ(m.state.screen.id, kScreenProfile);
    EXPECT_EQ(m.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 0}}));
    profile_frame(m);
  }
  std::string stored_callsign() const {
    const auto p = client::read_pilot_profile_file(pilot_file());
    return p ? p->callsign : "<unreadable>";
  }
  TempDir dir;
};

TEST_F(ProfileScreen, ACardShowsTheRatingTableAndNoCardTheUnratedParagraph) {
  client::RatingCard card;
  card.rating = 1000;
  card.rank = 1;
  card.progress = 40;
  card.matches = 12;
  card.wins = 5;
  card.kills = 7;
  card.deaths = 2;
  card.delta = -8;
  card.provisional = true;
  for (const bool with_card : {false, true}) {
    client::PilotProfile p;
    if (with_card) p.card = card;
    load(p);
    Menu m = open_from_main();
    const MenuFrame f = profile_frame(m);
    EXPECT_EQ(has_glyphs_of(m.ui, f.quads, "No rating yet."), !with_card);
    // Each label and its value must appear as one run of glyphs; kills per death is 7 / 2 = 3.50
    // with two decimals, and a provisional card adds "(settling in)" to the rating.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Rank", "Cadet 3"},           {"Progress", "40% to Cadet 2"}, {"Rating", "1000 (settling in)"},
        {"Rated matches", "12"},       {"Wins", "5"},                  {"Kills per death", "3.50"},
        {"Last match", "-8"}};
    for (const auto& [label, value] : rows) {
      EXPECT_EQ(has_glyphs_of(m.ui, f.quads, label + value), with_card) << label;
    }
  }
}

TEST_F(ProfileScreen, TheHouseRowNamesTheStoredHouseAndAboveTheLastReadsNul) {
  const std::string_view names[] = {"Unassigned", "Ventry", "Strand", "Tessel", "Lumen", "Nul"};
  // Indexes 0 to 4 name the five Houses in order, so 2 reads Tessel; 7 is past the last and reads
  // Nul. Each case also checks that no other name is drawn.
  const std::pair<std::optional<uint8_t>, std::string_view> cases[] = {
      {std::nullopt, "Unassigned"}, {0, "Ventry"}, {2, "Tessel"}, {4, "Nul"}, {7, "Nul"}};
  for (const auto& [house, name] : cases) {
    client::PilotProfile p;
    p.house = house;
    load(p);
    Menu m = open_from_main();
    const MenuFrame f = profile_frame(m);
    for (const std::string_view n : names) EXPECT_EQ(has_glyphs_of(m.ui, f.quads, n), n == name) << name << " " << n;
  }
}

TEST_F(ProfileScreen, TheCallsignIsSavedAsTypedUpToTwentyCharactersAndEmptiedToTheFallback) {
  load(client::PilotProfile{}, "StoreName");
  Menu m = open_from_main();
  EXPECT_EQ(m.state.profile_callsign, "StoreName");
  ui::focus_widget_by_label(m.ui, "profile.callsign");
  profile_frame(m, {"Enter"});
  // Nine backspaces remove the nine characters of the fallback name.
  for (int i = 0; i < 9; ++i) menu_handle_key(m, std::nullopt, "Backspace", std::nullopt);
  profile_frame(m);
  EXPECT_EQ(m.state.profile_callsign, "");
  profile_type(m, "Ann");
  EXPECT_EQ(stored_callsign(), "Ann");
  EXPECT_EQ(client::pilot_callsign(), "Ann");

  // A keystroke that leaves the cleaned callsign as it was does not write the file.
  std::filesystem::remove(pilot_file());
  // The space stays in the field, but the cleaned callsign is still Ann, so the removed file is
  // not written again.
  profile_type(m, " ");
  EXPECT_EQ(m.state.profile_callsign, "Ann ");
  EXPECT_FALSE(std::filesystem::exists(pilot_file()));

  // 4 + 17 characters: the 21st is not taken.
  profile_type(m, "abcdefghijklmnopq");
  // "Ann " is 4 characters, so only 16 of the 17 letters fit under the 20-character cap, and the
  // inner space is kept.
  EXPECT_EQ(m.state.profile_callsign, "Ann abcdefghijklmnop");
  EXPECT_EQ(stored_callsign(), "Ann abcdefghijklmnop");

  for (int i = 0; i < 25; ++i) menu_handle_key(m, std::nullopt, "Backspace", std::nullopt);
  profile_frame(m);
  EXPECT_EQ(stored_callsign(), "");
  EXPECT_EQ(client::current_pilot_profile().callsign, "");

  // Escape ends the typing, the next one leaves; the next visit shows the fallback name.
  profile_frame(m, {"Escape"});
  profile_frame(m, {"Escape"});
  EXPECT_EQ(m.state.screen.id, kScreenMain);
  profile_frame(m);
  reopen(m);
  // With an empty callsign stored, the fallback given at load fills the field again.
  EXPECT_EQ(m.state.profile_callsign, "StoreName");
}

// The lock follows the menu's clock: a House locked in the current term shows when the next term
// opens; a lock from an earlier term offers the change again.
TEST_F(ProfileScreen, TheLockCountsDaysToTheNextTermOnTheMenusClock) {
  // kTerm is 28 days of 86 400 s; the test's date lies 518 400 s, six days, after kTermZero, which
  // leaves 22 days of term 0.
  constexpr int64_t kTermZero = 1'792'368'000;
  constexpr int64_t kTerm = 2'419'200;
  struct Case {
    int64_t now;
    uint32_t locked_term;
    std::optional<std::string_view> text;  // none: the change is offered
  };
  // Days count to the next term boundary, and that term is named by its index plus one: in term 0
  // the next is shown as term 2. A clock before kTermZero counts to the end of term 0, so three
  // days early gives 31 days. A lock from term 0 seen in term 1 offers the change.
  const Case cases[] = {
      {kProfileOctober25, 0, "Locked until term 2 opens, in 22 days."},
      {kTermZero + kTerm, 1, "Locked until term 3 opens, in 28 days."},
      {kTermZero + 2 * kTerm - 1, 1, "Locked until term 3 opens, in 1 days."},
      {kTermZero - 3 * 86'400, 0, "Locked until term 2 opens, in 31 days."},
      {-5, 0, "Locked until term 2 opens, in 20773 days."},
      {kTermZero + kTerm, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    g_profile_now = c.now;
    client::PilotProfile p;
    p.house = 1;
    p.house_locked = true;
    p.house_term = c.locked_term;
    load(p);
    Menu m = open_from_main();
    const MenuFrame f = profile_frame(m);
    bool change_offered = false;
    // The change counts as offered when its row is among the widgets laid out this frame.
    for (const ui::WidgetRecord& r : m.ui.widgets) change_offered |= r.label == "profile.house_change";
    EXPECT_EQ(change_offered, !c.text) << c.now;
    if (c.text) {
      EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, *c.text)) << *c.text;
    }
  }
}

TEST(HouseTermCountdown, TermAndDaysLeftOverTheWholeClockRange) {
  constexpr int64_t kTermZero = 1'792'368'000;
  constexpr int64_t kTerm = 2'419'200;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t now;
    HouseTermCountdown want;
  };
  // Days round up: one second or exactly one day before the next term both read 1 day, and one
  // second more than a day reads 2. Negative times read like 0, so 0 and the minimum both give
  // (kTermZero + kTerm) / 86 400 = 20 745 + 28 = 20 773 days.
  const Case cases[] = {
      {kProfileOctober25, {0, 22}},
      {kTermZero, {0, 28}},
      {kTermZero + kTerm, {1, 28}},
      {kTermZero + kTerm - 1, {0, 1}},
      {kTermZero + kTerm - 86'400, {0, 1}},
      {kTermZero + kTerm - 86'401, {0, 2}},
      {0, {0, 20773}},
      {std::numeric_limits<int64_t>::min(), {0, 20773}},
      // Past the terms a 32-bit index holds, and at the end of the clock's range.
      {kTermZero + (int64_t{1} << 32) * kTerm + 5, {uint64_t{1} << 32, 28}},
      {kMax, {static_cast<uint64_t>((kMax - kTermZero) / kTerm),
              static_cast<uint64_t>((kTerm - (kMax - kTermZero) % kTerm + 86'399) / 86'400)}},
  };
  for (const Case& c : cases) EXPECT_EQ(house_term_countdown(c.now), c.want) << c.now;
}

TEST_F(ProfileScreen, ChangeHouseOpensThePickOverTheProfileAndBackLeaves) {
  load(client::PilotProfile{});
  Menu m = open_from_main();
  ui::focus_widget_by_label(m.ui, "profile.house_change");
  profile_frame(m, {"Enter"});
  EXPECT_EQ(m.state.screen.id, kScreenHousePick);
  // Change House pushes the profile over the main screen, so leaving the pick returns to the
  // profile first.
  EXPECT_EQ(m.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 0}, {kScreenProfile, 0}}));

  // The state is set back by hand to reach the profile again without going through the pick.
  m.state.screen = {kScreenProfile, 0};
  m.state.back_stack = {{kScreenMain, 0}};
  profile_frame(m);
  ui::focus_widget_by_label(m.ui, "menu.back");
  profile_frame(m, {"Enter"});
  EXPECT_EQ(m.state.screen.id, kScreenMain);
  EXPECT_TRUE(m.state.back_stack.empty());
}

}  // namespace
}  // namespace menu_profile_screen_test
}  // namespace hv::menu
