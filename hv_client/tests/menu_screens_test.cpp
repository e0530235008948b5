/*
 * Drives the menu screens a whole frame at a time at 1920 x 1080. Keys go through
 * `menu_handle_key` and then `update_menu`, and the tests read back widget labels, `m.state`
 * fields and the actions in each `MenuFrame`. The menu's clock is `fake_now`, which returns the
 * global `g_now`, so loading-card timing moves only when a test moves it. Nothing resets `g_now`,
 * so tests that advance it leave it advanced, and the tests that read it work relative to its
 * current value. The cases cover the practice set-up screen, the pause screen and its dependence
 * on the match view, the loading card's stages, timing, text and tips, and the handover countdown
 * overlay.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "hv_client/menu/loading_card.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/menu/practice.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"

namespace hv::menu {
namespace menu_screens_test {
namespace {

using namespace std::chrono_literals;

// One frame at 60 per second, passed to every `update_menu` call here.
constexpr float kDt = 1.0f / 60.0f;

// The menu's clock in these tests: it moves only when a test moves it.
MenuInstant g_now = MenuInstant{} + 1000s;
// Handed to the menu as its clock, so every read of the time sees `g_now`.
MenuInstant fake_now() { return g_now; }

Menu fresh_menu() {
  Menu m = new_menu(client::ClientSettings{}, client::Profile{}, std::nullopt);
  m.state.clock = &fake_now;
  return m;
}

MenuFrame run(Menu& m, std::initializer_list<std::string_view> keys = {},
              const std::optional<MatchMenuView>& match = std::nullopt) {
  // The keys are handled before the frame runs, so all of them act in this one frame, in order.
  for (const std::string_view k : keys) menu_handle_key(m, std::nullopt, k, std::nullopt);
  return update_menu(m, 1920, 1080, kDt, match);
}

std::vector<std::string> widget_labels(const Menu& m) {
  std::vector<std::string> out;
  for (const ui::WidgetRecord& r : m.ui.widgets) out.push_back(r.label);
  return out;
}

// Moves the focus to the n-th widget (from 1) of the screen as last drawn.
void focus_row(Menu& m, size_t n, const std::optional<MatchMenuView>& match = std::nullopt) {
  // A frame first, so the screen's widgets exist. The focus is then cleared, and each Down frame
  // moves it one row. From no focus the first Down lands on row 1, so row n takes n frames.
  run(m, {}, match);
  m.ui.focus.reset();
  for (size_t i = 0; i < n; ++i) run(m, {"Down"}, match);
}

float panel_height(const Menu& m, std::string_view name) {
  for (const ui::UiHotspot& h : m.ui.hotspots) {
    if (h.name == name) return h.rect.h;
  }
  // Records a failure but returns 0 so the test can go on. The pause tests compare this height
  // across views.
  ADD_FAILURE() << "no panel " << name;
  return 0;
}

Menu practice_menu() {
  Menu m = fresh_menu();
  m.state.back_stack = {{kScreenMain, 0}};
  m.state.screen.id = kScreenPractice;
  return m;
}

TEST(PracticeScreen, FreshMenuShowsTheDefaultSetUp) {
  const Menu m = fresh_menu();
  EXPECT_EQ(practice_row_values(m.state),
            (std::array<std::string, 4>{"Lieutenant", "1", "Arena One", "Fighter"}));
}

TEST(PracticeScreen, RowsWrapOrClampAsTheyShould) {
  // Row (from 1), the set-up before, the key, the values shown after.
  struct Case {
    size_t row;
    uint32_t rank, map, ship;
    int32_t bots;
    std::string_view key;
    std::array<std::string, 4> want;
  };
  // Rank wraps both ways: Left from 0 gives the last rank and Right from 4 gives the first. The
  // bot count clamps to 1..7, and Enter changes nothing. Map wraps over four entries (3 Right
  // gives 0, and 0 Left gives 3). Ship wraps between its two entries.
  const Case cases[] = {
      {1, 0, 0, 0, 1, "Left", {"Wing Commander", "1", "Arena One", "Fighter"}},
      {1, 4, 0, 0, 1, "Right", {"Cadet", "1", "Arena One", "Fighter"}},
      {2, 2, 0, 0, 7, "Right", {"Lieutenant", "7", "Arena One", "Fighter"}},
      {2, 2, 0, 0, 7, "Enter", {"Lieutenant", "7", "Arena One", "Fighter"}},
      {2, 2, 0, 0, 1, "Left", {"Lieutenant", "1", "Arena One", "Fighter"}},
      {2, 2, 0, 0, 3, "Right", {"Lieutenant", "4", "Arena One", "Fighter"}},
      {3, 2, 3, 0, 1, "Right", {"Lieutenant", "1", "Arena One", "Fighter"}},
      {3, 2, 0, 0, 1, "Left", {"Lieutenant", "1", "The Seam Rift", "Fighter"}},
      {3, 2, 1, 0, 1, "Right", {"Lieutenant", "1", "Event Horizon", "Fighter"}},
      {4, 2, 0, 0, 1, "Left", {"Lieutenant", "1", "Arena One", "Bomber"}},
      {4, 2, 0, 1, 1, "Right", {"Lieutenant", "1", "Arena One", "Fighter"}},
  };
  for (const Case& c : cases) {
    Menu m = practice_menu();
    m.state.practice_bot_rank = c.rank;
    m.state.practice_map = c.map;
    m.state.practice_ship = c.ship;
    m.state.practice_bot_count = c.bots;
    focus_row(m, c.row);
    // Changing a row sends no action and stays on the screen.
    EXPECT_TRUE(run(m, {c.key}).actions.empty());
    EXPECT_EQ(practice_row_values(m.state), c.want) << c.row << " " << c.key;
    EXPECT_EQ(m.state.screen.id, kScreenPractice);
  }
}

TEST(PracticeScreen, FlySendsTheIdsAndStays) {
  Menu m = practice_menu();
  m.state.practice_bot_rank = 4;
  m.state.practice_bot_count = 3;
  m.state.practice_map = 2;
  m.state.practice_ship = 1;
  run(m);
  EXPECT_EQ(widget_labels(m), (std::vector<std::string>{"creator.bot_rank", "practice.bots", "practice.map",
                                                                  "lobby.ship", "practice.start", "menu.back"}));
  // Row 5 is `practice.start`, as the label list above shows.
  focus_row(m, 5);
  const MenuFrame f = run(m, {"Enter"});
  EXPECT_EQ(f.actions, (std::vector<MenuAction>{action::StartPractice{"wing_commander", "event_horizon", "bomber", 3}}));
  EXPECT_EQ(m.state.screen.id, kScreenPractice);
  // A set-up from outside the tables still sends ids from them.
  m.state.practice_bot_rank = 7;
  m.state.practice_bot_count = -3;
  m.state.practice_map = 9;
  EXPECT_EQ(practice_start_action(m.state), (action::StartPractice{"lieutenant", "spindle", "bomber", 1}));
}

TEST(PracticeScreen, LeavingAndReturningKeepsTheChoicesAndBackStepsOnce) {
  Menu m = fresh_menu();
  run(m);
  // The first Down focuses row 1, so four of them reach row 4, the practice row. The `focus_row(m,
  // 4)` below reaches the same row.
  run(m, {"Down", "Down", "Down", "Down", "Enter"});  // the main menu's practice row
  ASSERT_EQ(m.state.screen.id, kScreenPractice);
  focus_row(m, 3);
  // Right on row 3 moves the map from Arena One to Spindle, and Down then Left moves the ship from
  // Fighter to Bomber. Both survive leaving the screen and coming back.
  run(m, {"Right"});
  run(m, {"Down", "Left"});
  run(m, {"Escape"});
  EXPECT_EQ(m.state.screen.id, kScreenMain);
  focus_row(m, 4);
  run(m, {"Enter"});
  ASSERT_EQ(m.state.screen.id, kScreenPractice);
  EXPECT_EQ(practice_row_values(m.state), (std::array<std::string, 4>{"Lieutenant", "1", "Spindle", "Bomber"}));

  // The Back row goes back one screen; with Escape after it in the same frame, two, as the two
  // keys one frame each.
  m.state.back_stack = {{kScreenMain, 0}, {kScreenFind, 0}};
  focus_row(m, 6);
  // Row 6 is `menu.back`, and it pops exactly one entry off `back_stack`.
  run(m, {"Enter"});
  EXPECT_EQ(m.state.screen.id, kScreenFind);
  EXPECT_EQ(m.state.back_stack.size(), 1u);
  m.state.screen.id = kScreenPractice;
  m.state.back_stack = {{kScreenMain, 0}, {kScreenFind, 0}};
  run(m);
  focus_row(m, 6);
  // Enter on Back pops to the Find screen, and Escape in the same frame pops again to Main, which
  // empties the stack.
  run(m, {"Enter", "Escape"});
  EXPECT_EQ(m.state.screen.id, kScreenMain);
  EXPECT_TRUE(m.state.back_stack.empty());
}

// A networked match's view: two status lines and a lobby with the flown ship and the ships
// offered.
MatchMenuView network_view(std::vector<std::string> offer, std::string own = "fighter") {
  MatchMenuView v;
  v.lines = {"Kills: you 2, enemy 1", "Warm-up"};
  v.lobby = LobbySnapshot{};
  v.lobby->ship = std::move(own);
  v.lobby->ships_on_offer = std::move(offer);
  return v;
}

Menu pause_menu(bool practice) {
  Menu m = fresh_menu();
  m.state.screen.id = kScreenPause;
  m.state.practice_match = practice;
  // With the resync flag set, the first frame that has a ship list moves `pause_ship_index` to the
  // flown ship.
  m.state.pause_ship_resync = true;
  return m;
}

TEST(PauseScreen, RowsFollowTheKindOfMatch) {
  struct Case {
    bool practice;
    std::vector<std::string> offer;
    std::vector<std::string> want;
  };
  // A practice match gets map rows. A networked match gets ship rows only when more than one ship
  // is offered.
  const Case cases[] = {
      {true, {"fighter", "bomber"}, {"pause.resume", "practice.map", "pause.change_map", "menu.settings", "pause.leave", "menu.quit"}},
      {false,
       {"fighter", "bomber"},
       {"pause.resume", "lobby.ship", "pause.change_ship", "menu.settings", "pause.leave", "menu.quit"}},
      {false, {"bomber"}, {"pause.resume", "menu.settings", "pause.leave", "menu.quit"}},
  };
  for (const Case& c : cases) {
    Menu m = pause_menu(c.practice);
    run(m, {}, network_view(c.offer));
    EXPECT_EQ(widget_labels(m), c.want) << c.practice << " " << c.offer.size();
  }
  // Before the shell has any facts only the fixed rows show.
  Menu bare = pause_menu(false);
  run(bare);
  EXPECT_EQ(widget_labels(bare), (std::vector<std::string>{"pause.resume", "menu.settings", "pause.leave", "menu.quit"}));
}

TEST(PauseScreen, ArmingRowOpensTheArmingScreenAndTheNoteShowsWhilePartsWait) {
  MatchMenuView v = network_view({"fighter"});
  // The lambda draws two frames so the panel height has settled, checks the labels, and returns
  // the pause panel's height. `arming.open` goes in as row 2 whenever an arming view is present.
  auto height = [&](std::optional<ArmingView> arming) {
    Menu m = pause_menu(false);
    v.arming = arming;
    run(m, {}, v);
    run(m, {}, v);
    std::vector<std::string> want{"pause.resume", "menu.settings", "pause.leave", "menu.quit"};
    if (arming) want.insert(want.begin() + 1, "arming.open");
    EXPECT_EQ(widget_labels(m), want);
    return panel_height(m, "pause.title");
  };
  const float without = height(std::nullopt);
  ArmingView arming;
  arming.ship = "fighter";
  arming.can_arm = true;
  const float open = height(arming);
  arming.can_arm = false;
  const float waiting = height(arming);
  // The panel grows with the arming row, and grows again when `can_arm` is false, which brings the
  // waiting note.
  EXPECT_GT(open, without);
  EXPECT_GT(waiting, open);

  arming.can_arm = true;
  v.arming = arming;
  Menu m = pause_menu(false);
  focus_row(m, 2, v);
  EXPECT_TRUE(run(m, {"Enter"}, v).actions.empty());
  EXPECT_EQ(m.state.screen.id, kScreenArming);
  // Opening the arming screen pushes the pause screen so that Back returns there.
  EXPECT_EQ(m.state.back_stack, (std::vector<MenuScreen>{{kScreenPause, 0}}));
}

TEST(PauseScreen, ShipListOrder) {
  // Fighter comes first, then the other ships in the order offered, with repeats dropped. With no
  // fighter the offered order is kept.
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"bomber", "scout", "fighter"}, {"fighter", "bomber", "scout"}},
      {{"scout", "support"}, {"scout", "support"}},
      {{"fighter", "fighter", "bomber"}, {"fighter", "bomber"}},
      {{}, {}},
  };
  for (const auto& [offer, want] : cases) EXPECT_EQ(pause_ship_list(offer), want);
}

TEST(PauseScreen, ShipChoiceFollowsTheFlownShipOnOpeningAndWraps) {
  Menu m = pause_menu(false);
  m.state.pause_ship_index = 2;
  // One ship offered: no rows, and the resync waits.
  run(m, {}, network_view({"bomber"}, "bomber"));
  EXPECT_TRUE(m.state.pause_ship_resync);
  const MatchMenuView v = network_view({"scout", "bomber", "fighter"}, "bomber");
  run(m, {}, v);
  EXPECT_FALSE(m.state.pause_ship_resync);
  // The list orders as fighter, bomber, scout, so the flown bomber is index 1.
  EXPECT_EQ(m.state.pause_ship_index, 1);
  // A ship the list lacks leaves the earlier choice.
  m.state.pause_ship_resync = true;
  run(m, {}, network_view({"scout", "bomber", "fighter"}, "capital"));
  EXPECT_EQ(m.state.pause_ship_index, 1);

  m.state.pause_ship_index = 0;
  focus_row(m, 2, v);
  // From index 0, Left wraps to 2 and Right wraps back to 0. The final Left leaves 2 (scout),
  // which the change row then sends.
  run(m, {"Left"}, v);
  EXPECT_EQ(m.state.pause_ship_index, 2);
  run(m, {"Right"}, v);
  EXPECT_EQ(m.state.pause_ship_index, 0);
  run(m, {"Left"}, v);
  const MenuFrame f = run(m, {"Down", "Enter"}, v);
  EXPECT_EQ(f.actions, (std::vector<MenuAction>{action::ChangeShip{"scout"}}));
  EXPECT_EQ(m.state.screen.id, kScreenPause);
}

TEST(PauseScreen, ChangeMapSendsThePracticeSetUpWithTheChosenMap) {
  Menu m = pause_menu(true);
  m.state.practice_ship = 1;
  m.state.practice_bot_count = 5;
  const MatchMenuView v = network_view({"fighter", "bomber"});
  focus_row(m, 2, v);
  // Row 2 is the map row in a practice pause; Right moves map 0 to Spindle.
  run(m, {"Right"}, v);
  EXPECT_EQ(practice_row_values(m.state)[2], "Spindle");
  const MenuFrame f = run(m, {"Down", "Enter"}, v);
  // The rank is the default "lieutenant", ship 1 is "bomber" and the five bots go along unchanged.
  // The screen stays on pause.
  EXPECT_EQ(f.actions, (std::vector<MenuAction>{action::StartPractice{"lieutenant", "spindle", "bomber", 5}}));
  EXPECT_EQ(m.state.screen.id, kScreenPause);
}

TEST(PauseScreen, BackResumesAndLeaveAndQuitAskFirst) {
  Menu m = pause_menu(true);
  run(m);
  // Escape on the pause screen is Resume, not a step back through the stack.
  EXPECT_EQ(run(m, {"Escape"}).actions, std::vector<MenuAction>{action::Resume{}});
  EXPECT_EQ(m.state.screen.id, kScreenPause);
  focus_row(m, 1);
  EXPECT_EQ(run(m, {"Enter"}).actions, std::vector<MenuAction>{action::Resume{}});

  // Leave: Stay comes back here, Yes hands LeaveMatch to the shell.
  focus_row(m, 5);
  run(m, {"Enter"});
  ASSERT_EQ(m.state.screen.id, kScreenConfirmLeave);
  run(m, {"Escape"});
  EXPECT_EQ(m.state.screen.id, kScreenPause);
  focus_row(m, 5);
  run(m, {"Enter"});
  focus_row(m, 2);
  // Row 2 of the confirmation is the one that sends `LeaveMatch`.
  EXPECT_EQ(run(m, {"Enter"}).actions, std::vector<MenuAction>{action::LeaveMatch{}});

  Menu q = pause_menu(false);
  // Without a view a networked pause has four rows, so row 4 is `menu.quit`.
  focus_row(q, 4);
  run(q, {"Enter"});
  EXPECT_EQ(q.state.screen.id, kScreenConfirmQuit);
  EXPECT_EQ(q.state.back_stack, (std::vector<MenuScreen>{{kScreenPause, 0}}));
}

// --- Loading card -----------------------------------------------------------------------------

Menu card_menu(std::string_view map = "arena") {
  Menu m = fresh_menu();
  open_loading_card(m.state, map);
  return m;
}

TEST(LoadingCard, OpensOverTheStackAndClosesToTheMainMenu) {
  Menu m = fresh_menu();
  m.state.screen.id = kScreenPractice;
  m.state.back_stack = {{kScreenMain, 0}};
  // Opening keeps `back_stack` as it was and names the backdrop "map_" plus the map id plus
  // ".jpg".
  open_loading_card(m.state, "spindle");
  EXPECT_EQ(m.state.screen.id, kScreenLoading);
  EXPECT_EQ(m.state.back_stack.size(), 1u);
  EXPECT_EQ(menu_backdrop_picture(m.state), "map_spindle.jpg");
  // Closing from the card goes to the main menu and clears the backdrop.
  close_loading_card(m.state);
  EXPECT_EQ(m.state.screen.id, kScreenMain);
  EXPECT_EQ(menu_backdrop_picture(m.state), std::nullopt);

  // Closing while another screen shows keeps that screen.
  open_loading_card(m.state, "arena");
  m.state.screen.id = kScreenPause;
  // Only the card's own screen is replaced, but the map is forgotten either way.
  close_loading_card(m.state);
  EXPECT_EQ(m.state.screen.id, kScreenPause);
  EXPECT_FALSE(m.state.loading_map.has_value());

  // Without a map the card draws nothing but the scrim, and a server's odd map id names no file.
  m.state.screen.id = kScreenLoading;
  // Only the scrim is drawn here, as the single quad.
  EXPECT_EQ(run(m).quads.size(), 1u);
  EXPECT_EQ(menu_backdrop_picture(m.state), std::nullopt);
  open_loading_card(m.state, "../../secret");
  EXPECT_EQ(menu_backdrop_picture(m.state), std::nullopt);
}

TEST(LoadingCard, CountsOneFrameIn16MsWhateverTheFrameRate) {
  Menu m = card_menu();
  restart_loading_card_timer(m.state);
  const MenuInstant start = g_now;
  // 240 frames per second is about 4.17 ms a frame. Only one frame per 16 ms is counted, so every
  // fourth frame counts: frame 4 is at about 16.7 ms.
  const auto frame = std::chrono::nanoseconds(1'000'000'000 / 240);
  int drawn = 0;
  // The cap of 1000 frames keeps a broken count from looping forever.
  while (m.state.warm_frames < kCardWarmFrames && drawn < 1000) {
    g_now = start + frame * drawn;
    run(m);
    ++drawn;
    if (drawn == 8) {
      EXPECT_EQ(m.state.warm_frames, 2u);  // frames 0 and 4
    }
  }
  ASSERT_TRUE(m.state.warmed_at.has_value());
  EXPECT_EQ(*m.state.first_drawn_at, start);
  const double after = std::chrono::duration<double>(*m.state.warmed_at - start).count();
  // The thirtieth counted frame is frame index 116, at 116 * 4.17 ms, about 483 ms. That is also
  // why 117 frames are drawn.
  EXPECT_NEAR(after, 0.48, 0.01);
  EXPECT_EQ(drawn, 117);
}

// Thirty frames make the warm-up at any pace; where frames come slowly, three frames over two
// seconds do.
TEST(LoadingCard, WarmAfterThirtyFramesOrThreeFramesOverTwoSeconds) {
  struct Case {
    uint32_t frames;
    std::chrono::milliseconds since_first;
    bool warm;
  };
  // The 2000 ms limit is inclusive (1999 ms is not warm), and fewer than three frames are never
  // warm however long it has been.
  const Case cases[] = {
      {30, 0ms, true},    {29, 1999ms, false}, {29, 2000ms, true}, {3, 2000ms, true},
      {3, 1999ms, false}, {2, 60000ms, false}, {0, 0ms, false},
  };
  for (const Case& c : cases) {
    MenuState s = card_menu().state;
    s.warm_frames = c.frames;
    s.first_drawn_at = g_now - c.since_first;
    EXPECT_EQ(loading_card_warm(s, g_now), c.warm) << c.frames << " frames, " << c.since_first.count() << " ms";
  }
  // A card that has drawn nothing yet is not warm however long it has been up.
  MenuState never = card_menu().state;
  never.warm_frames = 5;
  // Without a `first_drawn_at` the card is not warm, even with frames counted.
  EXPECT_FALSE(loading_card_warm(never, g_now));
}

TEST(LoadingCard, StagesAndProgress) {
  struct Case {
    bool building, idle;
    uint32_t frames;
    std::chrono::milliseconds since_first, since_warm;
    std::string_view key;
    float progress;
  };
  // Building shows 0. Warming fills half the bar by frames out of 30, so 15 frames give 0.25,
  // unless the time path is further along: 2 frames at 1 s of 2 s also give 0.25, and without a
  // third frame the time path stops at 2/3 of the half. An idle GPU adds the other half. Once
  // warm, the card is ready when the GPU is idle 1.5 s after the first frame, or 5 s after warming
  // regardless.
  const Case cases[] = {
      {true, true, 40, 9000ms, 9000ms, "loading.building", 0.0f},
      {false, false, 0, 0ms, 0ms, "loading.warming", 0.0f},
      {false, false, 15, 0ms, 0ms, "loading.warming", 0.25f},
      {false, true, 29, 0ms, 0ms, "loading.warming", 0.5f * 29 / 30 + 0.5f},
      {false, false, 2, 1000ms, 0ms, "loading.warming", 0.25f},  // halfway through its time
      {false, false, 2, 9000ms, 0ms, "loading.warming", 0.5f * 2 / 3},  // waiting for its third frame
      {false, false, 30, 9000ms, 4999ms, "loading.gpu", 0.5f},
      {false, true, 30, 1499ms, 0ms, "loading.gpu", 1.0f},
      {false, true, 30, 1500ms, 0ms, "loading.ready", 1.0f},
      {false, false, 30, 9000ms, 5000ms, "loading.ready", 1.0f},
  };
  for (const Case& c : cases) {
    MenuState s = card_menu().state;
    s.match_building = c.building;
    s.gpu_idle = c.idle;
    s.warm_frames = c.frames;
    s.first_drawn_at = g_now - c.since_first;
    if (c.frames >= kCardWarmFrames) s.warmed_at = g_now - c.since_warm;
    const CardStage got = loading_card_stage(s, g_now);
    EXPECT_EQ(got.key, c.key) << c.frames << " " << c.since_first.count();
    EXPECT_FLOAT_EQ(got.progress, c.progress) << c.key;
    // Computing the stage records `ready_at` exactly when it reports ready.
    EXPECT_EQ(s.ready_at.has_value(), c.key == "loading.ready");
  }
}

TEST(LoadingCard, ProgressBarFillsTheStageFraction) {
  Menu m = card_menu();
  restart_loading_card_timer(m.state);
  // The last counted frame is now, so this frame does not count and the count stays at 29.
  m.state.first_drawn_at = m.state.last_counted_at = g_now;
  m.state.warm_frames = 29;
  m.state.gpu_idle = true;
  const MenuFrame f = run(m);  // no time has passed: the frame is not counted
  EXPECT_EQ(m.state.warm_frames, 29u);
  const ui::UiQuad& fill = f.quads.back();
  EXPECT_NEAR(fill.x0, 110, 1e-3);
  EXPECT_NEAR(fill.y0, 990, 1e-3);
  // The fill starts at x 110 and y 990, is 6 high, and spans the progress times 1700. That gives
  // (0.5 * 29 / 30 + 0.5) * 1700, about 1671.7.
  EXPECT_NEAR(fill.x1 - fill.x0, (0.5f * 29 / 30 + 0.5f) * 1700, 1e-2);
  EXPECT_NEAR(fill.y1 - fill.y0, 6, 1e-4);
}

TEST(LoadingCard, FinishedOnly300MsAfterReady) {
  Menu m = card_menu();
  EXPECT_FALSE(loading_card_finished(m.state));
  m.state.ready_at = g_now;
  const MenuInstant ready = g_now;
  g_now = ready + 299ms;
  // The card finishes 300 ms after `ready_at`. The limit is inclusive, and closing clears it.
  EXPECT_FALSE(loading_card_finished(m.state));
  g_now = ready + 300ms;
  EXPECT_TRUE(loading_card_finished(m.state));
  close_loading_card(m.state);
  EXPECT_FALSE(loading_card_finished(m.state));
}

TEST(LoadingCard, LogLine) {
  // Each length is shown in the largest unit that keeps it at least 1, with trailing zeros dropped
  // and the sign kept.
  const std::pair<std::chrono::nanoseconds, std::string_view> cases[] = {
      {1500ms, "1.5s"},   {299ms, "299ms"},       {16250us, "16.25ms"}, {0ns, "0ns"}, {7ns, "7ns"},
      {1us, "1\xC2\xB5s"}, {123456789ns, "123.456789ms"}, {60s, "60s"},  {-2ms, "-2ms"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(card_duration_text(d), want);
  Menu m = card_menu();
  // A card that has never drawn shows "never" for both of its times.
  EXPECT_EQ(loading_card_log_line(m.state), "frames 0, gpu idle false, drawn never ago, warm after never");
  run(m);
  m.state.gpu_idle = true;
  g_now += 1250ms;
  EXPECT_EQ(loading_card_log_line(m.state), "frames 1, gpu idle true, drawn 1.25s ago, warm after never");
  // The warm-up frames' time, from the first frame to the last counted one.
  m.state.warmed_at = *m.state.first_drawn_at + 480ms;
  EXPECT_EQ(loading_card_log_line(m.state), "frames 1, gpu idle true, drawn 1.25s ago, warm after 480ms");
}

TEST(LoadingCard, TipWiderThanTheColumnIsCutWithDots) {
  Menu m = fresh_menu();
  const std::string tip(200, 'W');
  auto tip_quads = [&](const std::string& t) {
    // Each call draws a fresh frame, so its quads can be compared with another call's.
    ui::begin_ui_frame(m.ui, 1920, 1080, {}, 1.0f);
    const std::vector<std::string> tips{t};
    draw_loading_card(m.ui, placement_at(110, 250, 600), "loading.title", "Arena One", tips);
    return ui::take_ui_quads(m.ui);
  };
  tip_quads(tip);  // the panel is open from the second frame on
  // 540 is the column width the card gives its tips. The cut text ends in dots.
  const std::string cut = ui::fit_text_with_ellipsis(m.ui, tip, ui::ui_text_px(m.ui), 540);
  ASSERT_TRUE(cut.ends_with("..")) << cut;
  // Equal quads show that the card draws the cut text in place of the long tip. The short tip
  // differs, so the comparison is not trivially equal.
  EXPECT_EQ(tip_quads(tip), tip_quads(cut));
  EXPECT_NE(tip_quads(tip), tip_quads(tip.substr(0, 5)));
}

// Every shipped practice map has its texts, and its tips fit the card's column uncut.
TEST(LoadingCard, PracticeMapsHaveTipsThatFit) {
  Menu m = fresh_menu();
  ui::begin_ui_frame(m.ui, 1920, 1080, {}, kDt);
  const float t = ui::ui_text_px(m.ui);
  for (const std::string_view map : practice_maps) {
    for (const std::string_view part : {"name", "lore", "tip1", "tip2", "tip3"}) {
      // Every map needs all five strings under its "map.<id>." prefix.
      const auto it = m.ui.strings.find(fmt::format("map.{}.{}", map, part));
      ASSERT_NE(it, m.ui.strings.end()) << map << " " << part;
      if (part.starts_with("tip")) {
        // The fitting function returns the text unchanged only when it already fits the column.
        EXPECT_EQ(ui::fit_text_with_ellipsis(m.ui, it->second, t, 540), it->second);
      }
    }
    EXPECT_EQ(m.ui.strings.at(fmt::format("map.{}.name", map)), map_display_name(map));
  }
}

TEST(Handover, CountdownShowsTenthsRoundedUp) {
  const ui::Colour white{0.93f, 0.95f, 0.97f, 1.0f};
  const ui::Colour amber{0.91f, 0.63f, 0.25f, 1.0f};
  struct Case {
    uint8_t countdown;
    uint32_t count;
    ui::Colour colour;
  };
  // The count is the countdown in tenths, rounded up: 31 gives 4, 30 gives 3 and 255 gives 26. It
  // is white above 30 and amber at 30 and below.
  for (const Case c : {Case{31, 4, white}, Case{30, 3, amber}, Case{0, 0, amber}, Case{255, 26, white}}) {
    const HandoverCount got = handover_count(c.countdown);
    EXPECT_EQ(got.count, c.count) << int{c.countdown};
    EXPECT_EQ(got.colour, c.colour) << int{c.countdown};
  }
}

TEST(Handover, LoadingPhaseIsBlackAndEngageIsNot) {
  Menu m = fresh_menu();
  const std::vector<ui::UiQuad> loading = draw_handover_overlay(m.ui, 1280, 720, kDt, 1, 0, "");
  ASSERT_FALSE(loading.empty());
  // Going by the test's name, the call with 1, 0 and an empty map is the loading phase. Its first
  // quad covers the screen in opaque black.
  EXPECT_EQ(loading.front(), (ui::UiQuad{0, 0, 1280, 720, 0, 0, 0, 0, 0, 0, 0, 1, ui::kQuadSolid, 0, 0, 0}));
  const std::vector<ui::UiQuad> engage = draw_handover_overlay(m.ui, 1280, 720, kDt, 3, 31, "the_seam_rift");
  size_t white_glyphs = 0;
  for (const ui::UiQuad& q : engage) {
    EXPECT_EQ(q.kind, ui::kQuadGlyph);
    white_glyphs += q.r == 0.93f;
  }
  // "4" and "THE SEAM RIFT" in white.
  EXPECT_EQ(white_glyphs, 1u + 11u);
}

}  // namespace
}  // namespace menu_screens_test
}  // namespace hv::menu
