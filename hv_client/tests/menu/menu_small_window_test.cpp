// The main menu and the two-panel screens in the small windows the game opens: a side panel never
// lies over the panel whose rows the player reads or presses, and every row the keyboard can reach
// is inside the window while it has the focus.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hv_client/menu/lessons.hpp"
#include "hv_client/menu/lobby.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/render/ui_pass.hpp"
#include "hv_client/tests/golden.hpp"
#include "hv_client/tests/menu/focus_walk.hpp"
#include "hv_client/tests/gpu_fixture.hpp"
#include "hv_client/ui/main_menu.hpp"

namespace hv::menu {
namespace menu_small_window_test {
namespace {

using Window = testing::WindowSize;
constexpr std::array<Window, 4> kSmallWindows{{{640, 360}, {854, 480}, {1000, 600}, {1152, 648}}};

client::ClientSettings every_address_set() {
  client::ClientSettings s;
  s.news_url = "https://halvane.example/news.md";
  s.site_url = "https://halvane.example/";
  s.community_url = "https://chat.example/halvane";
  s.supporter_url = "https://support.example/halvane";
  return s;
}

// A main menu for a pilot with a House, every link live and a long news item in view.
Menu main_menu() {
  Menu m = new_menu(every_address_set(), client::Profile{}, std::nullopt);
  m.state.news_items = {{"2024-05-01", "Patch notes: the corvette rebalance",
                         "Corvettes turn a little slower and their shields recharge sooner. Bombers carry one more "
                         "torpedo."},
                        {"2024-04-20", "Season two opens", "New maps in rotation."}};
  return m;
}

Menu screen_over_match(uint8_t screen, std::vector<MenuScreen> under) {
  Menu m = new_menu(client::ClientSettings{}, client::Profile{}, std::nullopt);
  m.state.screen.id = screen;
  m.state.back_stack = std::move(under);
  m.state.join_address = "203.0.113.5:27015";
  return m;
}

void settle(Menu& m, Window win, const std::optional<MatchMenuView>& match, int frames = 30) {
  for (int i = 0; i < frames; ++i) update_menu(m, win.w, win.h, 1.0f / 60.0f, match);
}

std::optional<ui::UiRect> hotspot(const Menu& m, std::string_view name) {
  for (const ui::UiHotspot& h : m.ui.hotspots) {
    if (h.name == name) return h.rect;
  }
  return std::nullopt;
}

bool overlap(const ui::UiRect& a, const ui::UiRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::string rect_text(const ui::UiRect& r) { return fmt::format("({:.1f}, {:.1f}, {:.1f} x {:.1f})", r.x, r.y, r.w, r.h); }

std::set<std::string> walk_focus(Menu& m, Window win, const std::optional<MatchMenuView>& match) {
  EXPECT_FALSE(m.ui.widgets.empty()) << "no rows";
  return testing::walk_rows_in_sight(m, {win.w, win.h}, match);
}

class SmallWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    client::clear_pilot_profile_slot();
    client::load_pilot_profile(std::nullopt, std::nullopt);
    ASSERT_TRUE(client::choose_pilot_house(1));
  }
  void TearDown() override { client::clear_pilot_profile_slot(); }
};

// Quit, the rows above it and the link rows are reached with the arrow keys and seen when they
// are; the news panel and the supporter card under it are drawn clear of the FLY panel, or not at
// all. In the smallest window the FLY panel takes two columns and the news gives way to it.
TEST_F(SmallWindows, EveryMainMenuRowIsInTheWindowWhenFocusedAndTheNewsClearsTheFlyPanel) {
  for (const Window win : kSmallWindows) {
    SCOPED_TRACE(fmt::format("{}x{}", win.w, win.h));
    Menu m = main_menu();
    settle(m, win, std::nullopt);
    ASSERT_EQ(m.state.screen.id, kScreenMain);
    std::set<std::string> rows;
    for (const ui::WidgetRecord& r : m.ui.widgets) rows.insert(r.label);
    EXPECT_TRUE(rows.contains("menu.quit"));
    EXPECT_TRUE(rows.contains("menu.patreon_link"));

    const std::optional<ui::UiRect> fly = hotspot(m, "menu.fly");
    ASSERT_TRUE(fly);
    const std::optional<ui::UiRect> news = hotspot(m, "menu.news_title");
    EXPECT_EQ(news.has_value(), win.w > 640u);
    if (news) {
      EXPECT_FALSE(overlap(*fly, *news)) << rect_text(*fly) << " under " << rect_text(*news);
    }
    for (const ui::WidgetRecord& r : m.ui.widgets) {
      if (r.label != "menu.back_title") continue;
      EXPECT_TRUE(news.has_value()) << "a supporter card without its news panel";
      EXPECT_FALSE(overlap(*fly, r.rect)) << rect_text(r.rect);
    }

    EXPECT_EQ(walk_focus(m, win, std::nullopt), rows);
    // The mark and the title block stay above the FLY panel.
    const std::optional<ui::UiRect> title = hotspot(m, "title");
    ASSERT_TRUE(title);
    if (win.h == 360u) {
      EXPECT_LE(title->y + title->h, fly->y);
    }
  }
}

// The two-panel screens over a match: the side panel stands right of the main one, both inside
// the window's width; on the lobby every row is reached and seen when focused.
TEST_F(SmallWindows, SidePanelsStandClearOfTheMainPanels) {
  const MatchMenuView match = sample_lobby_preview();
  struct Screen {
    const char* name;
    uint8_t id;
    std::vector<MenuScreen> under;
    std::string_view main_panel, side_panel;
  };
  const std::array<Screen, 3> screens{{
      {"lobby", kScreenLobby, {}, "lobby.pilots_title", "lobby.you_title"},
      {"arming", kScreenArming, {{kScreenLobby, 0}}, "arming.title", "arming.compare_title"},
      {"creator", kScreenCreate, {{kScreenMain, 0}}, "creator.title", "creator.summary"},
  }};
  for (const Window win : {Window{640, 360}, Window{854, 480}}) {
    for (const Screen& s : screens) {
      SCOPED_TRACE(fmt::format("{} at {}x{}", s.name, win.w, win.h));
      Menu m = screen_over_match(s.id, s.under);
      if (s.id == kScreenCreate) {
        m.state.creator_options.emplace();
        m.state.creator_options->maps = {"arena", "spindle"};
        m.state.creator_options->max_players = 12;
      }
      const std::optional<MatchMenuView> view = s.id == kScreenCreate ? std::nullopt : std::optional{match};
      settle(m, win, view);
      ASSERT_EQ(m.state.screen.id, s.id);
      const std::optional<ui::UiRect> main = hotspot(m, s.main_panel);
      const std::optional<ui::UiRect> side = hotspot(m, s.side_panel);
      ASSERT_TRUE(main && side);
      EXPECT_LT(main->x + main->w, side->x) << rect_text(*main) << " under " << rect_text(*side);
      EXPECT_GE(main->x, 0.0f);
      EXPECT_LE(side->x + side->w, static_cast<float>(win.w));
      // At 640x360 the YOU panel's rows are taller than the window whatever its width: they
      // scroll with the panel, and each is still in sight when focused.
      if (s.id == kScreenLobby) walk_focus(m, win, view);
    }
  }
}

// The lobby in each state a join goes through, and the arming screen with and without parts to
// choose, over a match in every small window: every row the arrow keys reach is in sight while it
// has the focus. Each case names rows the walk must reach, so that a state that stopped drawing
// them cannot pass by checking nothing.
TEST_F(SmallWindows, EveryLobbyAndArmingRowIsInSightWhenFocused) {
  struct Case {
    const char* name;
    uint8_t screen;
    std::function<void(MenuState&, MatchMenuView&)> set_up;
    std::vector<std::string_view> rows;
  };
  const auto lobby_of = [](MatchMenuView& v) -> LobbySnapshot& { return *v.lobby; };
  const std::vector<Case> cases{
      {"seated in the warm-up", kScreenLobby, [](MenuState&, MatchMenuView&) {},
       {"arming.open", "lobby.ready", "lobby.leave"}},
      {"seated alone, asked for by an Instructor", kScreenLobby,
       [&](MenuState& s, MatchMenuView& v) {
         lobby_of(v).roster_rows.resize(1);
         lobby_of(v).warmup_secs = 0;
         s.allocation_seat = AllocationSeat{"alloc-1", "seat-1"};
         preview_lobby_instructor(s, "Vesper");
       },
       {"arming.open", "lobby.instructor", "lobby.instructor_accept", "lobby.instructor_decline", "lobby.fly",
        "lobby.leave"}},
      {"a seat to take", kScreenLobby,
       [&](MenuState&, MatchMenuView& v) {
         lobby_of(v).seat = SeatStep::can_take;
         lobby_of(v).match_known = true;
       },
       {"lobby.ship", "arming.open", "lobby.take_seat", "lobby.leave"}},
      {"refused", kScreenLobby,
       [&](MenuState&, MatchMenuView& v) { lobby_of(v).seat = SeatRefused{"HV-E03: The server is full.", 2}; },
       {"lobby.retry", "lobby.leave"}},
      {"no answer", kScreenLobby,
       [&](MenuState& s, MatchMenuView& v) {
         lobby_of(v) = LobbySnapshot{};
         s.join_timed_out = true;
       },
       {"lobby.retry", "lobby.leave"}},
      {"connecting", kScreenLobby, [](MenuState&, MatchMenuView& v) { v.lobby.reset(); }, {"lobby.leave"}},
      {"arming with parts to choose", kScreenArming, [](MenuState&, MatchMenuView&) {},
       {"arming.primary", "arming.missile", "arming.shield", "arming.engine", "arming.done"}},
      {"arming locked", kScreenArming, [](MenuState&, MatchMenuView& v) { v.arming->can_arm = false; },
       {"arming.done"}},
      {"arming without a ship", kScreenArming, [](MenuState&, MatchMenuView& v) { v.arming.reset(); },
       {"menu.back"}},
  };
  for (const Window win : kSmallWindows) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} at {}x{}", c.name, win.w, win.h));
      const std::vector<MenuScreen> under =
          c.screen == kScreenLobby ? std::vector<MenuScreen>{} : std::vector<MenuScreen>{{kScreenLobby, 0}};
      Menu m = screen_over_match(c.screen, under);
      m.ui.reduce_motion = true;
      MatchMenuView view = sample_lobby_preview();
      c.set_up(m.state, view);
      settle(m, win, view);
      ASSERT_EQ(m.state.screen.id, c.screen);
      const std::set<std::string> reached = walk_focus(m, win, view);
      for (const std::string_view row : c.rows) EXPECT_TRUE(reached.contains(std::string(row))) << row;
    }
  }
}

// The main menu in the smallest window with Quit focused, as the player sees it: the FLY panel in
// two columns under the mark and the title block, the link rows under it, no news panel.
TEST_F(SmallWindows, MainMenuWithQuitFocusedMatchesGolden) {
  Menu m = main_menu();
  m.state.offer_house_pick = true;
  client::BrowserEntry listed;
  listed.listing = client::Listing{"203.0.113.5:27015", "Tessel Yards Night Shift", "arena", "0.1.0-alpha.12", 42,
                                   27016, 5, 8};
  listed.ping = std::chrono::microseconds(38'400);
  m.state.server_browser.entries = {listed};
  const Window win{640, 360};
  settle(m, win, std::nullopt);
  ui::focus_widget_by_label(m.ui, "menu.quit");
  MenuFrame frame;
  for (int i = 0; i < 30; ++i) frame = update_menu(m, win.w, win.h, 1.0f / 60.0f, std::nullopt);
  ASSERT_EQ(m.state.screen.id, kScreenMain);
  const ui::WidgetRecord* quit = testing::focused_row(m);
  ASSERT_TRUE(quit != nullptr);
  EXPECT_EQ(quit->label, "menu.quit");

  client::HeadlessDevice& hd = client::test::headless();
  auto made = client::new_ui_renderer(hd.device, hd.queue, gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made.has_value()) << made.error();
  client::UiRenderer& renderer = *made;
  client::set_ui_sprite_draws(renderer.sprites, m.ui.sprites);
  gpu::Texture target = client::test::make_texture(gpu::TextureFormat::Rgba8UnormSrgb, win.w, win.h,
                                                   gpu::TextureUsage::kRenderAttachment | gpu::TextureUsage::kCopySrc);
  gpu::CommandEncoder enc = hd.device.create_command_encoder();
  const auto done = client::draw_ui_pass(renderer, hd.device, hd.queue, enc, *target.create_view(), win.w, win.h,
                                         frame.quads, gpu::Color{0.01, 0.015, 0.03, 1});
  ASSERT_TRUE(done.has_value()) << done.error();
  hd.queue.submit(enc.finish());
  const client::ShotImage img = client::read_back_texture(hd.device, hd.queue, target, win.w, win.h);
  EXPECT_TRUE(client::test::matches_golden("menu_main_640x360_quit", img));
}

// From the reference canvas up the two panels keep the placements they are given.
TEST(SidePanels, GiveWayOnlyOnACanvasNarrowerThanTheReference) {
  ui::UiContext ctx = ui::new_ui_context();
  struct Case {
    Window win;
    ui::SidePanels want;
  };
  const Case cases[] = {
      {{1920, 1080}, {1000, 1160, 650}},
      {{854, 480}, {1000, 1160, 650}},
      // 640 wide at the smallest scale is 1493 reference units: 1309 for both panels and their gap.
      {{640, 360}, {659, 819, 650}},
  };
  for (const Case& c : cases) {
    ui::begin_ui_frame(ctx, c.win.w, c.win.h, {}, 0.0f);
    EXPECT_EQ(ui::side_by_side(ctx, 110, 1000, 1160, 650), c.want) << c.win.w;
  }
  // A side panel wider than the floor narrows to it; one narrower keeps its width. The main panel
  // gives up the rest.
  EXPECT_EQ(ui::side_by_side(ctx, 110, 900, 1060, 750), (ui::SidePanels{659, 819, 650}));
  ui::begin_ui_frame(ctx, 640, 360, {}, 0.0f);
  EXPECT_EQ(ui::side_by_side(ctx, 110, 1000, 1160, 400), (ui::SidePanels{909, 1069, 400}));
  // Half that window has no room for two readable panels: the placements stay as given.
  ui::begin_ui_frame(ctx, 320, 180, {}, 0.0f);
  EXPECT_EQ(ui::side_by_side(ctx, 110, 1000, 1160, 650), (ui::SidePanels{1000, 1160, 650}));
}

}  // namespace
}  // namespace menu_small_window_test
}  // namespace hv::menu
