/*
 * Puts a menu state straight into a chosen screen or step without playing the moves that lead
 * there, then checks the result, the row each previewed screen focuses first and how much the
 * backdrop is dimmed. A fixed clock 1000 hours past its epoch makes times comparable exactly and
 * leaves room to subtract seconds. Tests that depend on the pilot's House run in a fixture that
 * empties the process-wide pilot profile slot before and after each test, so a loaded profile
 * never reaches another test.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "hv_client/menu/previews.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::menu {
namespace menu_previews_test {
namespace {

const MenuInstant kPreviewNow = MenuInstant{} + std::chrono::hours(1000);
MenuInstant preview_test_clock() { return kPreviewNow; }

MenuState preview_state() {
  MenuState s = new_menu_state(client::ClientSettings{}, client::Profile{});
  s.clock = &preview_test_clock;
  return s;
}

}  // namespace

class PreviewFocus : public ::testing::Test {
 protected:
  void SetUp() override { client::clear_pilot_profile_slot(); }
  void TearDown() override { client::clear_pilot_profile_slot(); }
  // Saves a profile carrying only the given House to the temporary directory and loads it, so the
  // focus code reads that House through the current pilot profile.
  void load_house(std::optional<uint8_t> house) {
    client::PilotProfile p;
    p.key = std::string(64, 'c');
    p.house = house;
    ASSERT_TRUE(client::save_pilot_profile(dir.path() / "pilot.json", p));
    client::load_pilot_profile(dir.path(), std::nullopt);
  }
  rating::testing::TempDir dir;
};

TEST(Previews, TheLobbyRetriesEveryFiveSecondsUpToFourRequests) {
  // Requests grow by one every five seconds up to four, min(seconds / 5 + 1, 4), and the age is
  // what is left after the last one: 19 s gives 4 requests, the last 19 - 15 = 4 s ago; 25 s would
  // give 6, capped at 4, so the last is 25 - 15 = 10 s ago.
  const struct {
    uint64_t seconds;
    uint32_t attempts;
    int64_t ago_s;
  } cases[] = {{0, 1, 0}, {4, 1, 4}, {5, 2, 0}, {7, 2, 2}, {19, 4, 4}, {40, 4, 25}, {25, 4, 10}};
  for (const auto& c : cases) {
    MenuState s = preview_state();
    preview_lobby_connecting(s, "203.0.113.9:27015", c.seconds);
    EXPECT_EQ(s.join_address, "203.0.113.9:27015");
    EXPECT_EQ(s.pending_join, (PendingJoin{"203.0.113.9:27015", std::nullopt}));
    EXPECT_EQ(s.join_attempts, c.attempts) << c.seconds;
    EXPECT_EQ(s.join_attempt_at, kPreviewNow - std::chrono::seconds(c.ago_s)) << c.seconds;
  }
  // An age far past anything a clock can step back stays at four requests and a bounded age.
  MenuState far = preview_state();
  // The real clock is used so the stored instant can be checked against the current time.
  far.clock = &std::chrono::steady_clock::now;
  preview_lobby_connecting(far, "a", UINT64_MAX);
  EXPECT_EQ(far.join_attempts, 4u);
  ASSERT_TRUE(far.join_attempt_at);
  EXPECT_LE(*far.join_attempt_at, std::chrono::steady_clock::now());
}

TEST(Previews, QuickSearchArmingAndNewsReplaceWhatWasThere) {
  MenuState s = preview_state();
  // A settings screen, a back stack and a session that skips an address all go in first, to show
  // that the preview replaces each of them rather than adding to them.
  s.screen = {kScreenSettings, 0};
  s.back_stack = {{kScreenMain, 0}};
  s.quick_session = QuickFightSession{};
  s.quick_session->skip_addresses.insert("198.51.100.1:27015");
  preview_quick_search(s);
  EXPECT_EQ(s.screen, (MenuScreen{kScreenQuickFight, 0}));
  EXPECT_TRUE(s.back_stack.empty());
  ASSERT_TRUE(s.quick_session);
  EXPECT_TRUE(s.quick_session->skip_addresses.empty());

  preview_arming_ship(s, "fighter", {1, 2, 0, 3});
  EXPECT_EQ(s.arming_ship, "fighter");
  EXPECT_EQ(s.arming_choice, (std::array<uint8_t, 4>{1, 2, 0, 3}));
  EXPECT_EQ(s.arming_changed_at, kPreviewNow);

  s.news_items = {{"a", "b", "c"}};
  set_news_items(s, {{"update", "One", "x"}, {"event", "Two", "y"}});
  EXPECT_EQ(s.news_items.size(), 2u);
  EXPECT_EQ(s.news_items[1].title, "Two");
}

TEST_F(PreviewFocus, EachPreviewedScreenHasItsFocusedRow) {
  MenuState s = preview_state();
  const struct {
    uint8_t screen;
    std::optional<std::string> key;
  } cases[] = {
      {kScreenMain, "menu.quick"},           {kScreenInstruct, "instruct.pupil"},
      {kScreenQuickFight, "join.quick"},     {kScreenCreate, "creator.region"},
      {kScreenPractice, "practice.start"},   {kScreenProfile, "profile.callsign"},
      {kScreenHousePick, "house.ventry"},    {kScreenHouseConfirm, "house.confirm"},
      {kScreenLobby, "lobby.ship"},          {kScreenSettings, "match.ping_ceiling"},
      {kScreenVideo, "video.window_mode"},   {kScreenEditors, "editor.ship"},
      {kScreenFind, std::nullopt},           {kScreenLoading, std::nullopt},
      {kScreenArming, std::nullopt},         {kScreenAudio, std::nullopt},
      {kScreenConfirmLeave, std::nullopt},   {255, std::nullopt},
  };
  for (const auto& c : cases) {
    s.screen = {c.screen, 0};
    EXPECT_EQ(preview_focus_key(s), c.key) << int{c.screen};
  }
  s.screen = {kScreenQuickFight, 0};
  s.quick_session = QuickFightSession{};
  // While a quick fight session exists the screen focuses its cancel row instead of the start row.
  EXPECT_EQ(preview_focus_key(s), "join.quick_cancel") << "while searching";
}

TEST_F(PreviewFocus, TheHousePickFocusesThePilotsHouse) {
  MenuState s = preview_state();
  s.screen = {kScreenHousePick, 0};
  // Houses past the last index, such as 9, focus the same row as 4, and no House focuses the first
  // House's row.
  const struct {
    std::optional<uint8_t> house;
    const char* key;
  } cases[] = {{std::nullopt, "house.ventry"}, {0, "house.ventry"}, {2, "house.tessel"},
               {4, "house.nul"},               {9, "house.nul"}};
  for (const auto& c : cases) {
    load_house(c.house);
    ASSERT_EQ(client::current_pilot_profile().house, c.house);
    EXPECT_EQ(preview_focus_key(s), c.key) << int{c.house.value_or(255)};
  }
}

TEST(Previews, TheBackdropIsDimmedMostBehindTheLoadingCard) {
  const struct {
    uint8_t screen;
    float dim;
  } cases[] = {{kScreenLoading, 0.7f}, {kScreenEditors, 0.6f}, {kScreenMain, 0.3f},
               {kScreenSettings, 0.3f}, {kScreenShipEditor, 0.3f}, {255, 0.3f}};
  for (const auto& c : cases) EXPECT_EQ(menu_backdrop_dim(c.screen), c.dim) << int{c.screen};
}

}  // namespace menu_previews_test
}  // namespace hv::menu
