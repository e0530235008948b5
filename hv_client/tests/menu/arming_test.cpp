// The arming screen and the lobby's arming rows from scripted views: the packed loadout word and
// the choices it refuses, stepping through parts, the comparison column, the menu's choice against
// the server's, what the screen sends, and where Done and Back lead.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hv_client/menu/arming.hpp"
#include "hv_client/menu/lobby.hpp"
#include "hv_client/tests/menu/tapped_frame.hpp"

namespace hv::menu {
namespace menu_arming_test {
namespace {

using namespace std::chrono_literals;
using Parts = std::array<std::uint8_t, 4>;

// A fixed instant that the menu under test reads as now, so the tests can set arming_changed_at
// relative to it and compare it exactly; 1000 s past the epoch leaves room to subtract the 5 s
// used below.
MenuInstant arming_clock_now = MenuInstant{} + 1000s;
MenuInstant arming_clock() { return arming_clock_now; }

// Builds a slot of count parts named "Kit <kind>-<i>", with id "part_<kind>_<i>" and a blurb; each
// index listed in refused is marked not allowed. For example, arming_slot(0, 4, {2}) gives Kit 0-0
// to Kit 0-3, with Kit 0-2 refused.
ArmingSlot arming_slot(std::uint8_t kind, std::size_t count, std::vector<std::size_t> refused = {}) {
  ArmingSlot slot{kind, {}};
  for (std::size_t i = 0; i < count; ++i) {
    const bool allowed = std::ranges::find(refused, i) == refused.end();
    slot.options.push_back({fmt::format("part_{}_{}", kind, i), fmt::format("Kit {}-{}", kind, i),
                            fmt::format("About part {}.{}.", kind, i), allowed});
  }
  return slot;
}

// A fighter with a four-part slot 0 whose part 2 is refused, a one-part slot of kind 1 and a
// three-part slot of kind 3. Each stat row pairs the ship's value with its stock figure, and the
// server reports all parts at 0.
MatchMenuView arming_match(bool can_arm = true) {
  MatchMenuView v;
  ArmingView& a = v.arming.emplace();
  a.ship = "fighter";
  a.slots = {arming_slot(0, 4, {2}), arming_slot(1, 1), arming_slot(3, 3)};
  a.stats = {{"shield_dps", 110.0, 100.0}, {"speed", 99.6, 100.0}, {"turn", 94.0, 100.0},
             {"regen", 5.0, 0.0},          {"shield", 0.0, 0.0},   {"missiles", 0.0, 0.0}};
  a.can_arm = can_arm;
  a.server_loadout = Parts{0, 0, 0, 0};
  return v;
}

// Opens the arming screen with the given screens stacked beneath it, the lobby by default; Done
// and Back return to the top of that stack.
Menu arming_menu(std::vector<MenuScreen> under = {{kScreenLobby, 0}}) {
  Menu m = testing::menu_on_screen(kScreenArming, &arming_clock);
  m.state.back_stack = std::move(under);
  return m;
}

using testing::frame_widget_labels;
using testing::run_tapped_frame;
using ArmingFrame = testing::TappedFrame;

// Slot i takes bits 4i to 4i+3, so {2,1,0,0} packs to 2 + 1*16 = 18, and slot 3 at 1 gives 1 << 12
// = 4096; an option above 15 gives an error that names the option and the slot.
TEST(ArmingPack, FourBitsASlotAndAPartPast15IsRefused) {
  EXPECT_EQ(pack_arming_choice({2, 1, 0, 0}), 18);
  EXPECT_EQ(pack_arming_choice({2, 1, 0, 3}), 0x3012);
  EXPECT_EQ(pack_arming_choice({0, 0, 0, 1}), 4096);
  EXPECT_EQ(pack_arming_choice({15, 15, 15, 15}), 0xFFFF);
  const struct {
    Parts choice;
    const char* message;
  } refused[] = {
      {{16, 0, 0, 0}, "arming: option 16 of the primary slot cannot be sent: a loadout carries options 0 to 15"},
      {{0, 0, 255, 0}, "arming: option 255 of the shield slot cannot be sent: a loadout carries options 0 to 15"},
  };
  // Each refused choice yields no value, and its error text names both the option and the slot.
  for (const auto& r : refused) {
    const auto packed = pack_arming_choice(r.choice);
    ASSERT_FALSE(packed);
    EXPECT_EQ(packed.error(), r.message);
  }
}

// Stepping moves by step from the current part, skipping refused parts and any index past 15, and
// wraps at either end. It gives nothing when the step is 0 or no other part qualifies, and it
// treats a choice past the list as the last part.
TEST(ArmingStep, SkipsPartsNotAllowedOrNotSendableAndWraps) {
  struct Case {
    const char* what;
    ArmingSlot slot;
    std::uint8_t from;
    int32_t step;
    std::optional<std::uint8_t> want;
  };
  const Case cases[] = {
      {"next", arming_slot(0, 4), 1, 1, 2},
      {"over a refused part", arming_slot(0, 4, {2}), 1, 1, 3},
      {"wraps right", arming_slot(0, 4, {0}), 3, 1, 1},
      {"wraps left", arming_slot(0, 4), 0, -1, 3},
      {"a refused current part is left", arming_slot(0, 4, {1}), 1, 1, 2},
      {"nothing else allowed", arming_slot(0, 4, {0, 2, 3}), 1, 1, std::nullopt},
      {"one part", arming_slot(0, 1), 0, 1, std::nullopt},
      {"no parts", arming_slot(0, 0), 0, 1, std::nullopt},
      {"a stale choice starts from the last part", arming_slot(0, 3), 9, 1, 0},
      {"a stale choice stepping left", arming_slot(0, 3), 9, -1, 1},
      {"seventeen parts: 16 is never reached", arming_slot(0, 17), 15, 1, 0},
      {"seventeen parts: left from 0", arming_slot(0, 17), 0, -1, 15},
      {"no step", arming_slot(0, 4), 1, 0, std::nullopt},
  };
  // For example, from a stale 9 in a three-part slot: right wraps from the last part (2) to 0, and
  // left from 2 lands on 1.
  for (const Case& c : cases) EXPECT_EQ(step_arming_option(c.slot, c.from, c.step), c.want) << c.what;
}

TEST(ArmingCompare, PercentAgainstStockRoundedHalfAwayFromZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double value, stock;
    StatChange want;
  } cases[] = {
      {110, 100, {"+10%", StatTone::better}},
      {99.6, 100, {"=", StatTone::same}},
      {94, 100, {"-6%", StatTone::worse}},
      {9, 8, {"+13%", StatTone::better}},
      {7, 8, {"-13%", StatTone::worse}},
      {50, 0, {"=", StatTone::same}},
      {50, -4, {"=", StatTone::same}},
      {nan, 100, {"=", StatTone::same}},
      {50, nan, {"=", StatTone::same}},
      {1e300, 1e-10, {"+2147483647%", StatTone::better}},
  };
  for (const auto& c : cases) EXPECT_EQ(arming_stat_change(c.value, c.stock), c.want) << c.value << " " << c.stock;

  // The panel: missiles 0 against 0 is left out, any other 0 against 0 reads "0.0" and "=".
  Menu m = arming_menu();
  const ArmingFrame f = run_tapped_frame(m, arming_match());
  // Each stat id is shown under its own caption, such as shield_dps as "Damage to shields /s",
  // with the value to one decimal and the change beside it.
  for (const char* shown : {"Damage to shields /s", "110.0", "+10%", "Top speed", "99.6", "Turn rate", "-6%",
                            "Recharge /s", "Shield", "0.0", "="}) {
    EXPECT_TRUE(f.drew(shown)) << shown;
  }
  // Missiles is the one row left out when both its value and its stock are 0.
  EXPECT_FALSE(f.drew("Missiles"));
  // A better change is drawn in the theme's ok colour and a worse one in its bad colour.
  const ui::Theme& th = m.ui.theme;
  for (const ui::TappedText& t : f.drawn) {
    if (t.text == "+10%") {
      EXPECT_EQ(t.colour, th.ok);
    }
    if (t.text == "-6%") {
      EXPECT_EQ(t.colour, th.bad);
    }
  }
}

// The pilot's choice is kept while its change is at most 1 s old (1000 ms still counts) or while
// the view is pending a respawn. Otherwise the server's parts replace it and the change time is
// cleared.
TEST(ArmingSync, TheServersChoiceWinsUnlessThePilotJustChangedOrItWaitsForARespawn) {
  struct Case {
    const char* what;
    std::optional<std::chrono::milliseconds> changed_ago;
    bool pending;
    Parts want;
  };
  const Parts mine{1, 0, 0, 0};
  const Parts server{3, 1, 0, 0};
  const Case cases[] = {
      {"no change of the pilot's", std::nullopt, false, server},
      {"changed 0.5 s ago", 500ms, false, mine},
      {"changed exactly 1 s ago", 1000ms, false, mine},
      {"changed 1.2 s ago", 1200ms, false, server},
      {"held for the respawn", 5000ms, true, mine},
  };
  // One view serves every case; only pending is set per case.
  ArmingView a;
  a.ship = "fighter";
  a.server_loadout = server;
  for (const Case& c : cases) {
    // Each case starts from a fresh menu state, so no change time or choice leaks between cases.
    MenuState s = arming_menu().state;
    s.arming_ship = "fighter";
    s.arming_choice = mine;
    // With no change time set, the state holds nothing to keep, so the server's parts win.
    if (c.changed_ago) s.arming_changed_at = arming_clock_now - *c.changed_ago;
    a.pending = c.pending;
    sync_arming_choice(s, a);
    EXPECT_EQ(s.arming_choice, c.want) << c.what;
    // The change time survives exactly when the pilot's choice does.
    EXPECT_EQ(s.arming_changed_at.has_value(), c.want == mine) << c.what;
  }
  // Another ship starts from the server's parts, or stock when it reports none.
  MenuState s = arming_menu().state;
  // A different ship resets everything, even while pending and just changed: the view's ship name
  // and the server's parts are taken, and the change time is dropped.
  s.arming_ship = "bomber";
  s.arming_choice = mine;
  s.arming_changed_at = arming_clock_now;
  a.pending = true;
  sync_arming_choice(s, a);
  EXPECT_EQ(s.arming_ship, "fighter");
  EXPECT_EQ(s.arming_choice, server);
  EXPECT_FALSE(s.arming_changed_at);
  // With no server loadout reported, the new ship's choice becomes all zeros.
  a.ship = "scout";
  a.server_loadout.reset();
  sync_arming_choice(s, a);
  EXPECT_EQ(s.arming_choice, (Parts{}));
}

TEST(ArmingScreen, OpeningSendsOnceAQuietFrameNothingAndEachChangeOnce) {
  // The first frame on the screen sends the packed choice once, here 0 from the server's parts,
  // and the next frame, with nothing changed, sends nothing.
  Menu m = arming_menu();
  const MatchMenuView v = arming_match();
  EXPECT_EQ(run_tapped_frame(m, v).frame.actions, std::vector<MenuAction>{action::SetLoadout{0}});
  EXPECT_TRUE(run_tapped_frame(m, v).frame.actions.empty());
  // Gun steps over the refused part 2; the missile slot of one part and the engine are rows too.
  EXPECT_EQ(frame_widget_labels(m), (std::vector<std::string>{"arming.primary", "arming.engine", "arming.done"}));
  focus_widget_by_label(m.ui, "arming.primary");
  // Right steps part 0 to 1, then 1 to 3 past the refused 2; each step sends its packed word at
  // once, and only slot 0 is nonzero.
  EXPECT_EQ(run_tapped_frame(m, v, {"Right"}).frame.actions, std::vector<MenuAction>{action::SetLoadout{1}});
  EXPECT_EQ(run_tapped_frame(m, v, {"Right"}).frame.actions, std::vector<MenuAction>{action::SetLoadout{3}});
  // The step is stamped with the menu clock, which keeps it over the server's 0 for up to a
  // second.
  EXPECT_EQ(m.state.arming_changed_at, arming_clock_now);
  // The clock has not moved, so the server still reporting 0 does not undo the choice, and a quiet
  // frame sends nothing.
  const ArmingFrame f = run_tapped_frame(m, v);
  EXPECT_TRUE(f.frame.actions.empty());
  // The focused slot shows its part between arrow marks.
  EXPECT_TRUE(f.drew("<  Kit 0-3  >"));
  EXPECT_TRUE(f.drew("Kit 1-0")) << "a one-part slot shows its part";
  EXPECT_TRUE(f.drew("About part 0.3.")) << "the chosen non-stock part's blurb";
  EXPECT_TRUE(f.drew("Stock build")) << "the view's build names are empty";

  // Parts that wait: every slot an information row, the waiting line, nothing sent on opening.
  Menu waiting = arming_menu();
  // With can_arm false, the slots become plain rows: Done is the only widget and nothing is sent
  // on opening.
  const ArmingFrame w = run_tapped_frame(waiting, arming_match(false));
  EXPECT_TRUE(w.frame.actions.empty());
  EXPECT_EQ(frame_widget_labels(waiting), (std::vector<std::string>{"arming.done"}));
  // The rows show the server's parts, here part 0 of slot 0.
  EXPECT_TRUE(w.drew("Kit 0-0"));
}

TEST(ArmingScreen, AChoiceThatCannotBeSentIsNeverSent) {
  Menu m = arming_menu();
  MatchMenuView v = arming_match();
  // A twenty-part slot lets the choice sit at 17, a part that four bits cannot carry.
  v.arming->slots[0] = arming_slot(0, 20);
  m.state.arming_ship = "fighter";
  m.state.arming_choice = {17, 0, 0, 0};
  // The change time is set to now and there is no server loadout, so sync keeps the unsendable 17.
  m.state.arming_changed_at = arming_clock_now;
  v.arming->server_loadout.reset();
  const ArmingFrame f = run_tapped_frame(m, v);
  EXPECT_TRUE(f.frame.actions.empty());
  // The choice is still drawn, but no SetLoadout goes out for it.
  EXPECT_TRUE(f.drew("<  Kit 0-17  >"));
  focus_widget_by_label(m.ui, "arming.primary");
  // Right from 17 skips 18 and 19, both past 15, and wraps to 0, which is sendable and so is sent.
  EXPECT_EQ(run_tapped_frame(m, v, {"Right"}).frame.actions, std::vector<MenuAction>{action::SetLoadout{0}});
}

TEST(ArmingScreen, DoneOrBackOverThePauseScreenResumesAndFromTheLobbyReturns) {
  const MatchMenuView v = arming_match();
  // Done (Enter on its focused widget) and Back (Escape) must behave the same.
  for (const bool by_done : {true, false}) {
    SCOPED_TRACE(by_done ? "Done" : "Esc");
    Menu paused = arming_menu({{kScreenPause, 0}});
    // The opening frame sends its SetLoadout before the press is tested, so the pressed frame
    // carries only the leaving actions.
    run_tapped_frame(paused, v);
    if (by_done) focus_widget_by_label(paused.ui, "arming.done");
    const ArmingFrame f = run_tapped_frame(paused, v, {by_done ? "Enter" : "Escape"});
    // Over the pause screen, leaving sends ArmingDone then Resume, empties the back stack and
    // clears arming_announced.
    EXPECT_EQ(f.frame.actions, (std::vector<MenuAction>{action::ArmingDone{}, action::Resume{}}));
    EXPECT_TRUE(paused.state.back_stack.empty());
    EXPECT_FALSE(paused.state.arming_announced);

    Menu lobby = arming_menu({{kScreenMain, 0}, {kScreenLobby, 0}});
    run_tapped_frame(lobby, v);
    if (by_done) focus_widget_by_label(lobby.ui, "arming.done");
    // Over the lobby, leaving sends only ArmingDone and pops one screen back to the lobby.
    EXPECT_EQ(run_tapped_frame(lobby, v, {by_done ? "Enter" : "Escape"}).frame.actions,
              std::vector<MenuAction>{action::ArmingDone{}});
    EXPECT_EQ(lobby.state.screen.id, kScreenLobby);
    EXPECT_EQ(lobby.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 0}}));
    // The next visit sends the choice again.
    lobby.state.screen.id = kScreenArming;
    EXPECT_EQ(run_tapped_frame(lobby, v).frame.actions, std::vector<MenuAction>{action::SetLoadout{0}});
  }
}

TEST(ArmingScreen, WithoutPartsItSaysSoAndBackGoesBackOnce) {
  Menu m = arming_menu({{kScreenMain, 0}, {kScreenLobby, 0}});
  // A view with no arming data draws the notice and offers only a Back widget.
  MatchMenuView v;
  const ArmingFrame f = run_tapped_frame(m, v);
  EXPECT_TRUE(f.drew("This ship has no parts to choose."));
  EXPECT_EQ(frame_widget_labels(m), std::vector<std::string>{"menu.back"});
  focus_widget_by_label(m.ui, "menu.back");
  // Back sends nothing and pops one screen, like Escape would.
  EXPECT_TRUE(run_tapped_frame(m, v, {"Enter"}).frame.actions.empty());
  EXPECT_EQ(m.state.screen.id, kScreenLobby);
  EXPECT_EQ(m.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 0}}));
}

TEST(LobbyArming, RowsShowTheChosenPartsTheRespawnNoteAndOpenTheArmingScreen) {
  Menu m = arming_menu();
  // The same fixture is shown as the lobby instead, with no screens beneath it.
  m.state.screen.id = kScreenLobby;
  m.state.back_stack.clear();
  MatchMenuView v = arming_match();
  v.lobby = sample_lobby_preview().lobby;
  // The arming view takes the lobby's ship, so sync adopts "interceptor" with the server's parts
  // {3,0,0,0} and the gun row reads Kit 0-3.
  v.arming->ship = v.lobby->ship;
  // An empty slot 2 is drawn as "-" in the lobby's rows.
  v.arming->slots[2] = arming_slot(3, 0);
  v.arming->server_loadout = Parts{3, 0, 0, 0};
  ArmingFrame f = run_tapped_frame(m, v);
  EXPECT_EQ(m.state.arming_ship, "interceptor");
  for (const char* shown : {"Gun", "Kit 0-3", "Missile", "Kit 1-0", "Engine", "-"}) {
    EXPECT_TRUE(f.drew(shown)) << shown;
  }
  // The respawn note appears only while the view is pending.
  EXPECT_FALSE(f.drew("New parts apply when you respawn."));
  // A fresh pilot choice of 9 is kept because it is new and pending; the four-part gun slot then
  // shows its last part.
  m.state.arming_choice = {9, 0, 0, 0};
  m.state.arming_changed_at = arming_clock_now;
  v.arming->pending = true;
  f = run_tapped_frame(m, v);
  EXPECT_TRUE(f.drew("Kit 0-3")) << "a choice past the list shows the last part";
  EXPECT_TRUE(f.drew("New parts apply when you respawn."));

  // Opening the arming screen from the lobby sends nothing itself and pushes the lobby beneath it.
  focus_widget_by_label(m.ui, "arming.open");
  EXPECT_TRUE(run_tapped_frame(m, v, {"Enter"}).frame.actions.empty());
  EXPECT_EQ(m.state.screen.id, kScreenArming);
  EXPECT_EQ(m.state.back_stack, (std::vector<MenuScreen>{{kScreenLobby, 0}}));
}

}  // namespace
}  // namespace menu_arming_test
}  // namespace hv::menu
