/*
 * Exercises build_match_menu_view and its helpers against a Game loaded with the shipped
 * definition tables. Instead of running a link, the tests set the MatchSession fields that a
 * welcome, match information or warm-up would set. The cases check the score and status lines, the
 * lobby snapshot and its seat step, how seconds round to whole numbers, and the arming view: which
 * ship it shows, its slots and options, its figures, and when parts may change or must wait.
 */
#include "hv_client/app/match_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hv_client/game/game.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/tests/session_fixture.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace match_view_test {
namespace {

using menu::ArmingView;
using menu::LobbyRosterLine;
using menu::LobbyRosterRow;
using menu::SeatRefused;
using menu::SeatStep;
namespace sm = net::server_msg;

// A fresh menu whose interface context is copied from one built once (the state holds the menu's
// jobs and is made anew).
menu::Menu shared_menu() {
  // new_menu runs once per process; each call copies ui and input from that menu, builds a fresh
  // state, and carries over only focus_bg_alpha.
  static const menu::Menu built = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  menu::Menu m;
  m.ui = built.ui;
  m.state = menu::new_menu_state(ClientSettings{}, Profile{});
  m.state.focus_bg_alpha = built.state.focus_bg_alpha;
  m.input = built.input;
  return m;
}

const sim::DefinitionTables& shipped_tables() {
  // The shipped catalog is parsed once; value() throws if it failed to load, which ends the run on
  // the first use.
  static const sim::DefinitionTables tables = sim::world_from_catalog(testing::shipped_catalog()).value();
  return tables;
}

net::MatchSetup setup(std::string map, std::string ship, std::vector<std::string> pool) {
  net::MatchSetup s;
  s.map = std::move(map);
  s.ship = std::move(ship);
  s.ship_pool = std::move(pool);
  // The lobby tests read these back as max_pilots 8 and kills_to_win 10.
  s.max_players = 8;
  s.kills_to_win = 10;
  return s;
}

// A game over the shipped definitions with a bare session: the tests fill in what the server said.
struct MatchViewTest : ::testing::Test {
  menu::Menu menu = shared_menu();
  Game game;
  // Points into game.session, and stays valid only while game owns that session.
  MatchSession* s = nullptr;

  MatchViewTest() {
    game.world.defs = shipped_tables();
    game.session = std::make_unique<MatchSession>();
    s = game.session.get();
  }
  // Sets the welcome together with the JoinWelcomed state and hello_sent, the three fields a
  // seated session shows.
  void welcome(net::MatchSetup set_up, std::string callsign = "Ace") {
    sm::Welcome w;
    w.setup = std::move(set_up);
    w.callsign = std::move(callsign);
    s->welcome = std::move(w);
    s->failure = JoinWelcomed{};
    s->hello_sent = true;
  }
  void match_info(net::MatchSetup set_up, std::uint64_t pilots, std::vector<net::RosterEntry> roster = {}) {
    sm::MatchInfo info;
    info.setup = std::move(set_up);
    info.pilots = pilots;
    info.roster = std::move(roster);
    s->match_info = std::move(info);
  }
  void warmup(double seconds) {
    // emplace resets match_state to its defaults, so only the warm-up time set next carries over
    // from the caller.
    s->match_state.emplace();
    s->match_state->warmup_left_s = seconds;
  }
  menu::MatchMenuView view() const { return build_match_menu_view(menu, game); }
  // If there is no arming view, this records a failure and returns a default view so the test can
  // go on.
  ArmingView arming() const {
    const auto v = view();
    EXPECT_TRUE(v.arming.has_value());
    return v.arming.value_or(ArmingView{});
  }
};

TEST(MatchView, WithoutASessionOnlyTheScoreLine) {
  Game game;
  // With no session the view is the offline score line alone: no arming view and no lobby.
  game.offline_scores = {3, 1};
  const menu::MatchMenuView v = build_match_menu_view(shared_menu(), game);
  EXPECT_EQ(v.lines, std::vector<std::string>{"Kills: you 3, enemy 1"});
  EXPECT_FALSE(v.arming);
  EXPECT_FALSE(v.lobby);
}

TEST(MatchView, StatusLineLosesEveryTrailingSeparator) {
  struct Case {
    std::string_view status, want;
  };
  // Trailing " | " separators are stripped repeatedly, and " | " alone becomes empty; "VICTORY |"
  // keeps its bar because it lacks the trailing space.
  const Case cases[] = {
      {"VICTORY | ", "VICTORY"}, {"DRAW |  | ", "DRAW"},  {" | ", ""},
      {"", ""},                  {"VICTORY |", "VICTORY |"}, {"a | b | ", "a | b"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_status_separators(c.status), c.want) << c.status;
}

TEST_F(MatchViewTest, SessionStatusFollowsTheScoreWhenItSaysSomething) {
  game.offline_scores = {7, 2};
  // Before the welcome the session has no status: the score stands alone, the lobby is there.
  auto v = view();
  EXPECT_EQ(v.lines, std::vector<std::string>{"Kills: you 7, enemy 2"});
  EXPECT_TRUE(v.lobby);

  welcome(setup("arena", "fighter", {"fighter"}));
  s->match_state.emplace();
  s->match_state->handover = net::HandoverHeld{};
  s->match_state->winner_ship = 0;
  s->match_state->next_match_in_s = 5.0;
  v = view();
  // A held match with winner ship 0 and 5 s until the next match puts a second line after the
  // score.
  EXPECT_EQ(v.lines, (std::vector<std::string>{"Kills: you 7, enemy 2", "VICTORY (next match in 5 s)"}));
}

TEST_F(MatchViewTest, WithNeitherWelcomeNorMatchInformationTheLobbyIsEmptyAndConnecting) {
  const auto v = view();
  ASSERT_TRUE(v.lobby);
  // With nothing known, the lobby is a default snapshot at the connecting step.
  EXPECT_EQ(*v.lobby, menu::LobbySnapshot{});
  EXPECT_EQ(v.lobby->seat, menu::SeatState{SeatStep::connecting});
  EXPECT_FALSE(v.arming);
}

TEST_F(MatchViewTest, BeforeTheWelcomeTheLobbyShowsTheMatchInformation) {
  match_info(setup("duel", "any", {"fighter", "bomber"}), 3, {{"Kite", "fighter", 0}, {"Moth", "bomber", 2}});
  auto v = view();
  ASSERT_TRUE(v.lobby);
  EXPECT_EQ(v.lobby->map, "duel");
  EXPECT_EQ(v.lobby->ship, "any");
  EXPECT_EQ(v.lobby->seat_name, "");
  EXPECT_EQ(v.lobby->ships_on_offer, (std::vector<std::string>{"fighter", "bomber"}));
  EXPECT_TRUE(v.lobby->roster_rows.empty());
  // Before the welcome the roster comes from the match information, as name-and-ship lines with no
  // rows.
  EXPECT_EQ(v.lobby->roster_lines, (std::vector<LobbyRosterLine>{{"Kite", "fighter"}, {"Moth", "bomber"}}));
  EXPECT_EQ(v.lobby->seat, menu::SeatState{SeatStep::can_take});
  EXPECT_EQ(v.lobby->max_pilots, 8u);
  // Before the welcome, seated is the match information's pilot count, 3.
  EXPECT_EQ(v.lobby->seated, 3u);
  EXPECT_EQ(v.lobby->kills_to_win, 10u);

  s->hello_sent = true;
  // Once the Hello has gone, the seat step moves from can_take to taking.
  EXPECT_EQ(view().lobby->seat, menu::SeatState{SeatStep::taking});
}

TEST_F(MatchViewTest, AfterTheWelcomeItsSetUpAndTheRosterWin) {
  match_info(setup("duel", "any", {"bomber"}), 5, {{"Kite", "fighter", 0}});
  welcome(setup("arena", "fighter", {"fighter", "interceptor"}), "Ace#2");
  s->roster.resize(2);
  s->roster[0].ship = "fighter";
  s->roster[0].ready = true;
  s->roster[0].own = true;
  s->roster[0].kills = 4;
  s->roster[1].ship = "bomber";
  s->roster[1].kills = 1;
  warmup(4.2);
  const auto v = view();
  ASSERT_TRUE(v.lobby);
  EXPECT_EQ(v.lobby->map, "arena");
  EXPECT_EQ(v.lobby->ship, "fighter");
  EXPECT_EQ(v.lobby->seat_name, "Ace#2");
  EXPECT_EQ(v.lobby->ships_on_offer, (std::vector<std::string>{"fighter", "interceptor"}));
  EXPECT_EQ(v.lobby->roster_rows, (std::vector<LobbyRosterRow>{{"fighter", 4, true}, {"bomber", 1, false}}));
  EXPECT_EQ(v.lobby->seat, menu::SeatState{SeatStep::seated});
  EXPECT_EQ(v.lobby->seated, 2u);  // the roster, not the match information's count
  // 4.2 s of warm-up shows as 5: whole_seconds rounds up.
  EXPECT_EQ(v.lobby->warmup_secs, 5u);
  EXPECT_TRUE(v.lobby->own_ready);
}

TEST_F(MatchViewTest, AnEndedJoinCarriesTheServersReasonAndHowFarItGot) {
  s->failure = JoinFailed{"No answer."};
  EXPECT_FALSE(view().lobby->match_known);
  // The SeatRefused number tells how far the join got: 0 when the server never answered, 2 when it
  // answered with no seat, 3 when the pilot was seated and then lost.
  EXPECT_EQ(view().lobby->seat, (menu::SeatState{SeatRefused{"No answer.", 0}})) << "the server never answered";

  match_info(setup("duel", "any", {"fighter"}), 1);
  s->server_answered = true;
  s->hello_sent = true;
  s->failure = JoinFailed{"The server is full."};
  EXPECT_TRUE(view().lobby->match_known) << "its match information came";
  EXPECT_EQ(view().lobby->seat, (menu::SeatState{SeatRefused{"The server is full.", 2}})) << "answered, no seat";

  welcome(setup("duel", "fighter", {"fighter"}));
  s->failure = JoinFailed{"Lost."};
  EXPECT_EQ(view().lobby->seat, (menu::SeatState{SeatRefused{"Lost.", 3}})) << "seated, then lost";
}

TEST(MatchView, WholeSecondsRoundUpWithinTheU32Range) {
  struct Case {
    double seconds;
    std::uint32_t want;
  };
  const Case cases[] = {
      {0.0, 0},
      {0.01, 1},
      {4.0, 4},
      {4.2, 5},
      {-3.0, 0},
      {std::nan(""), 0},
      {1e12, 4294967295u},
      {std::numeric_limits<double>::infinity(), 4294967295u},
  };
  // whole_seconds rounds up. Negative and NaN inputs give 0, while 1e12 and infinity clamp to
  // 4294967295, the largest uint32_t.
  for (const Case& c : cases) EXPECT_EQ(whole_seconds(c.seconds), c.want) << c.seconds;
}

TEST_F(MatchViewTest, ArmingViewNeedsASetUpAndAShipWithSlots) {
  struct Case {
    const char* what;
    std::vector<std::string> pool;
    std::uint32_t pick;
    std::optional<std::string> ship;  // none: no arming view
  };
  const Case cases[] = {
      {"nothing on offer", {}, 0, std::nullopt},
      {"unknown ship", {"ghost"}, 0, std::nullopt},
      {"a ship without slots", {"carrier"}, 0, std::nullopt},
      {"the lobby's pick", {"fighter", "bomber", "corvette"}, 1, "bomber"},
      {"a pick past the list takes the last", {"fighter", "corvette"}, 7, "corvette"},
  };
  EXPECT_FALSE(view().arming) << "no set-up";
  ASSERT_TRUE(game.world.defs.ships.contains("carrier"));  // known, so only its missing slots count
  for (const Case& c : cases) {
    match_info(setup("duel", "any", c.pool), 0);
    // lobby_ship_index picks from the pool; a pick of 7 in a two-ship pool falls to the last ship.
    menu.state.lobby_ship_index = c.pick;
    const auto v = view();
    EXPECT_EQ(v.arming ? std::optional<std::string>(v.arming->ship) : std::nullopt, c.ship) << c.what;
  }
  // Seated, the assigned ship counts, whatever the lobby picked.
  welcome(setup("arena", "interceptor", {"fighter"}));
  EXPECT_EQ(arming().ship, "interceptor");
}

std::vector<std::string> option_ids(const menu::ArmingSlot& slot) {
  std::vector<std::string> ids;
  for (const menu::ArmingOption& o : slot.options) ids.push_back(o.id);
  return ids;
}

TEST_F(MatchViewTest, ArmingSlotsListTheShipsPartsInSlotOrder) {
  match_info(setup("duel", "any", {"frigate", "fighter"}), 0);
  const ArmingView frigate = arming();
  // The frigate's two slots keep their own numbers, 2 and 3, rather than being renumbered from 0.
  ASSERT_EQ(frigate.slots.size(), 2u);  // a frigate carries no gun or missile parts
  EXPECT_EQ(frigate.slots[0].slot, 2);
  EXPECT_EQ(option_ids(frigate.slots[0]), (std::vector<std::string>{"standard_cell", "hardened_cell"}));
  EXPECT_EQ(frigate.slots[1].slot, 3);

  menu.state.lobby_ship_index = 1;
  const ArmingView fighter = arming();
  ASSERT_EQ(fighter.slots.size(), 4u);
  for (std::uint8_t k = 0; k < 4; ++k) EXPECT_EQ(fighter.slots[k].slot, k);
  EXPECT_EQ(option_ids(fighter.slots[0]),
            (std::vector<std::string>{"autocannons", "pulse_guns", "rotary_cannons", "ion_blasters"}));
  // The fighter shows nine figures, and stat_text must match ship_stat_text of those same figures.
  ASSERT_EQ(fighter.stats.size(), 9u);
  EXPECT_EQ(fighter.stat_text, sim::ship_stat_text(fighter.stats));
}

TEST_F(MatchViewTest, WhenPartsMayChangeAndWhenTheyWaitForTheRespawn) {
  struct Case {
    const char* what;
    bool seated, enabled, deck_swap, respawn_swap;
    double warmup_s;
    bool ghost;
    bool can_arm, pending;
  };
  // In the lobby, can_arm follows enabled and nothing is ever pending. Flying after the warm-up,
  // parts wait (pending) and can_arm follows deck_swap. Waiting to respawn, can_arm follows
  // respawn_swap and nothing is pending. Only a seated session has a server loadout.
  const Case cases[] = {
      {"lobby, loadouts on", false, true, false, false, 0.0, false, true, false},
      {"lobby, loadouts off", false, false, true, true, 0.0, false, false, false},
      {"seated in the warm-up", true, true, false, false, 3.0, false, true, false},
      {"seated, flying, deck swap", true, true, true, false, 0.0, false, true, true},
      {"seated, flying, no swaps", true, true, false, true, 0.0, false, false, true},
      {"seated, waiting to respawn", true, true, false, true, 0.0, true, true, false},
      {"seated, waiting, no respawn swap", true, true, false, false, 0.0, true, false, false},
      {"seated, loadouts off", true, false, true, true, 3.0, true, false, false},
  };
  for (const Case& c : cases) {
    net::MatchSetup set_up = setup("arena", "fighter", {"fighter"});
    set_up.loadout_rules.enabled = c.enabled;
    set_up.loadout_rules.deck_swap = c.deck_swap;
    set_up.loadout_rules.respawn_swap = c.respawn_swap;
    // Each case resets the welcome and failure so nothing from the case before it leaks into the
    // view.
    s->welcome.reset();
    s->failure = JoinPending{};
    if (c.seated) {
      welcome(set_up);
    } else {
      match_info(set_up, 0);
    }
    warmup(c.warmup_s);
    s->own_ghost = c.ghost;
    const ArmingView a = arming();
    EXPECT_EQ(a.can_arm, c.can_arm) << c.what;
    EXPECT_EQ(a.pending, c.pending) << c.what;
    EXPECT_EQ(a.server_loadout.has_value(), c.seated) << c.what;
  }
}

TEST_F(MatchViewTest, FiguresFollowTheArmingScreensShipThenTheServerThenStock) {
  using Parts = std::array<std::uint8_t, 4>;
  struct Case {
    const char* what;
    bool seated;
    const char* previewed;
    Parts pending;
    Parts want;
  };
  const Case cases[] = {
      {"lobby, this ship previewed", false, "fighter", {1, 0, 2, 0}, {1, 0, 2, 0}},
      {"lobby, another ship previewed", false, "bomber", {1, 0, 2, 0}, {0, 0, 0, 0}},
      {"seated, this ship previewed", true, "fighter", {0, 0, 0, 2}, {0, 0, 0, 2}},
      {"seated, stock chosen", true, "fighter", {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"seated, nothing previewed", true, "", {1, 1, 1, 1}, {3, 1, 0, 0}},
      {"seated, another ship previewed", true, "bomber", {1, 1, 1, 1}, {3, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    s->welcome.reset();
    s->failure = JoinPending{};
    if (c.seated) {
      welcome(setup("arena", "fighter", {"fighter"}));
    } else {
      match_info(setup("arena", "fighter", {"fighter"}), 0);
    }
    s->own_loadout = 0x0013;  // primary 3, missile 1
    menu.state.arming_ship = c.previewed;
    menu.state.arming_choice = c.pending;
    const ArmingView a = arming();
    const sim::LoadoutChoice want{c.want[0], c.want[1], c.want[2], c.want[3]};
    EXPECT_EQ(a.stats, sim::ship_stat_summary(game.world.defs, "fighter", want)) << c.what;
    EXPECT_EQ(a.stat_text, sim::ship_stat_text(game.world.defs, "fighter", want)) << c.what;
    if (c.seated) {
      EXPECT_EQ(a.server_loadout, (Parts{3, 1, 0, 0})) << c.what;
    }
  }
  // The cases above only tell the loadouts apart if their figures differ.
  const auto stock = sim::ship_stat_summary(game.world.defs, "fighter", {});
  EXPECT_NE(sim::ship_stat_summary(game.world.defs, "fighter", {3, 1, 0, 0}), stock);
  EXPECT_NE(sim::ship_stat_summary(game.world.defs, "fighter", {1, 0, 2, 0}), stock);
  EXPECT_NE(sim::ship_stat_summary(game.world.defs, "fighter", {0, 0, 0, 2}), stock);
}

TEST_F(MatchViewTest, PartsCarryTheirNamesBlurbsAndWhetherTheRulesTakeThemWithTheOtherSlotsAsChosen) {
  const sim::LoadoutPartTable& parts = game.world.defs.parts;
  net::MatchSetup set_up = setup("arena", "fighter", {"fighter"});
  set_up.loadout_rules.disallow = {"rotary_cannons"};
  set_up.loadout_rules.locked = {{"engine", "sprint_drive"}};
  welcome(set_up);
  s->own_loadout = 0x1001;  // pulse guns and the sprint drive
  ArmingView a = arming();
  ASSERT_EQ(a.slots.size(), 4u);
  const menu::ArmingOption& pulse = a.slots[0].options[1];
  EXPECT_EQ(pulse.id, "pulse_guns");
  EXPECT_EQ(pulse.name, parts.at("pulse_guns").name);
  EXPECT_EQ(pulse.blurb, parts.at("pulse_guns").blurb);
  EXPECT_FALSE(pulse.blurb.empty());
  const auto allowed = [](const menu::ArmingSlot& slot) {
    std::vector<bool> out;
    for (const menu::ArmingOption& o : slot.options) out.push_back(o.allowed);
    return out;
  };
  // rotary_cannons, option 2 of slot 0, is disallowed; the engine is locked to sprint_drive, so
  // slot 3 allows only its option 1.
  EXPECT_EQ(allowed(a.slots[0]), (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(allowed(a.slots[1]), (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(allowed(a.slots[3]), (std::vector<bool>{false, true, false}));
  // The build names list only non-stock parts, here the pulse guns and the sprint drive.
  EXPECT_EQ(a.build_names, (std::vector<std::string>{parts.at("pulse_guns").name, parts.at("sprint_drive").name}));

  // The arming screen's choice for this ship counts instead: a refused gun shown (a choice past the
  // list reads as the list's last) leaves no other slot's part acceptable, and the build names only
  // parts the list has.
  menu.state.arming_ship = "fighter";
  // 9 is past slot 0's four options, so it reads as ion_blasters, the last one, which the rules
  // allow; every shield part then stays acceptable.
  menu.state.arming_choice = {9, 0, 0, 1};
  a = arming();
  EXPECT_EQ(allowed(a.slots[0]), (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(allowed(a.slots[2]), (std::vector<bool>{true, true, true}));
  // 2 picks rotary_cannons, which is refused, so no shield part can make an acceptable build.
  menu.state.arming_choice = {2, 0, 0, 1};
  a = arming();
  EXPECT_EQ(allowed(a.slots[2]), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(a.build_names, (std::vector<std::string>{parts.at("rotary_cannons").name, parts.at("sprint_drive").name}));
  // An empty choice means stock in every slot, so no build names are listed.
  menu.state.arming_choice = {};
  EXPECT_TRUE(arming().build_names.empty());

  // Parts off: only the stock part of each slot.
  set_up.loadout_rules = {};
  set_up.loadout_rules.enabled = false;
  welcome(set_up);
  a = arming();
  for (const menu::ArmingSlot& slot : a.slots) {
    std::vector<bool> want(slot.options.size(), false);
    // With parts off, only option 0, the stock part, is allowed in each slot.
    want[0] = true;
    EXPECT_EQ(allowed(slot), want) << int{slot.slot};
  }
}

TEST_F(MatchViewTest, ASlotOfferingMoreThan16PartsIsNotedOncePerRun) {
  rating::testing::TempDir dir;
  open_client_log(dir.path());
  std::vector<std::string>& shields = game.world.defs.ships.at("fighter").slots.at("shield");
  // Padding the shield slot to 17 entries puts one past the 16 that can be chosen, while all 17
  // are still listed.
  shields.resize(17, "standard_cell");
  welcome(setup("arena", "fighter", {"fighter"}));
  EXPECT_EQ(arming().slots[2].options.size(), 17u);
  // A second view() must not add another line: exactly one "arming: " line is expected, and every
  // such line must be this note.
  view();
  std::istringstream log(client_log_tail(1 << 20));
  int noted = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.find("arming: ") == std::string::npos) continue;
    EXPECT_TRUE(line.ends_with("arming: the shield slot of fighter offers 17 parts; only the first 16 can be chosen"))
        << line;
    ++noted;
  }
  EXPECT_EQ(noted, 1);
  open_client_log(std::nullopt);
}

}  // namespace
}  // namespace match_view_test
}  // namespace hv::client
