/*
 * Tests the match creator screen and what it sends. This covers the form's rows and their limits,
 * the map rotation rows, and the JSON settings object a create request carries. It also covers the
 * name check before a start, the running, failed and ready states of a create job, and the
 * background fetch of the service's options. CreatorServiceDouble replaces the match service: each
 * create request becomes a channel whose sender the test keeps to push progress, and options calls
 * can be held on a shared future until release(). creator_menu wires the double in through
 * match_service_factory, gives the data folder a word list and opens the screen. Tests that move
 * g_creator_now put it back at their end.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <limits>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hv_client/menu/creator.hpp"
#include "hv_client/menu/main_menu.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/services/match_service.hpp"
#include "hv_client/tests/menu/tapped_frame.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_client/ui/widget.hpp"
#include "hv_client/tests/services/scripted_match_service.hpp"
#include "hv_json/value.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::menu {
namespace menu_creator_test {
namespace {

using namespace std::chrono_literals;
using client::CreateProgress;
namespace cs = client::create_server;
using testing::frame_widget_labels;
using testing::run_tapped_frame;
using testing::TappedFrame;

// The clock each creator menu reads. It starts 1000 s past MenuInstant's zero, and tests that
// advance it reset it to that value.
MenuInstant g_creator_now = MenuInstant{} + 1000s;
MenuInstant creator_clock() { return g_creator_now; }

// A match service whose create jobs are channels the test writes to, keeping each request; its
// options come from the test, and a test may hold the options call until it lets it go.
class CreatorServiceDouble final : public client::scripted::ScriptedMatchService {
 public:
  CreatorServiceDouble() {
    // Runs on whatever thread the menu makes the options call from. It waits on the gate if
    // hold_options set one, then copies the current answer under the lock, since offer() writes it
    // from the test thread.
    on_fetch_options = [this]() -> client::OptionsAnswer {
      if (gate_.valid()) gate_.wait();
      const std::lock_guard lock(mutex_);
      return answer_;
    };
  }

  // One create request as the menu made it: the sender the test writes progress into, the cancel
  // flag the menu sets, and the region, settings text and poll interval it passed.
  struct Job {
    Sender<CreateProgress> tx;
    client::CancelFlag cancel;
    std::optional<std::string> region;
    std::string settings;
    std::chrono::milliseconds interval;
  };
  // Filled by create_server_job in request order; send() writes to the newest job.
  std::vector<Job> jobs;

  void offer(client::OptionsAnswer answer) {
    const std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  // The options calls wait until release() is called.
  void hold_options() { gate_ = open_.get_future().share(); }
  void release() {
    // The exchange makes a second release a no-op. Setting a promise twice throws, and
    // ~CreatorMenu calls release even after tests that already did.
    if (!released_.exchange(true)) open_.set_value();
  }
  // Counts the fetch_options calls recorded by the scripted base.
  int options_calls() const { return static_cast<int>(count("fetch_options")); }

  client::CreateServerJob create_server_job(std::optional<std::string> region, std::string settings,
                                            std::chrono::milliseconds interval) override {
    // The menu gets the receiving end; the test keeps the sender in jobs.
    auto [tx, rx] = make_channel<CreateProgress>();
    // Shared between the job and the test, so the test can read whether the menu cancelled.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    jobs.push_back(Job{std::move(tx), cancel, std::move(region), std::move(settings), interval});
    return client::CreateServerJob(client::JobKind::plain, std::move(rx), cancel);
  }
  // Fails the test if the send is refused.
  void send(const CreateProgress& message) { ASSERT_TRUE(jobs.back().tx.send(message)); }

 private:
  std::mutex mutex_;
  // Until offer() is called, the options call answers with a service error.
  client::OptionsAnswer answer_ = std::unexpected(client::ServiceError{});
  std::promise<void> open_;
  std::shared_future<void> gate_;
  std::atomic<bool> released_{false};
};

// Owns a scratch directory, the menu whose files live in it, and the service double. The directory
// is declared first, so it outlives the menu.
struct CreatorMenu {
  server::test::ScratchDir dir;
  Menu m;
  std::shared_ptr<CreatorServiceDouble> service = std::make_shared<CreatorServiceDouble>();

  // A worker still waiting for the options is let go, so no thread outlives the test blocked.
  ~CreatorMenu() { service->release(); }

  // The word list the name check reads; none leaves the data folder without one.
  void word_list(std::optional<std::string> text) {
    // The word list lives under chat/ in the data folder.
    std::filesystem::create_directories(dir.path() / "chat");
    if (text) {
      std::ofstream(dir.path() / "chat" / "blocklist.txt") << *text;
    } else {
      std::filesystem::remove(dir.path() / "chat" / "blocklist.txt");
    }
  }
};

// The creator opened from the main menu, with a match service (or none), a word list holding
// "badword", and the service's options already in when given.
std::unique_ptr<CreatorMenu> creator_menu(std::optional<client::Options> options = std::nullopt,
                                          bool with_service = true) {
  auto q = std::make_unique<CreatorMenu>();
  client::ClientSettings settings;
  // Without a URL the menu treats the service as not set up, which CreatorStart checks through
  // creator_note.
  if (with_service) settings.match_service_url = "https://match.example";
  settings.client_id = "creatortest01";
  q->m = new_menu(settings, client::Profile{},
                  MenuFilePaths{q->dir.path() / "settings.json", q->dir.path() / "input.json"});
  q->m.state.clock = &creator_clock;
  q->m.state.data_folder = q->dir.path();
  q->word_list("badword\n");
  // Both string arguments are ignored, and every call hands back the one double, so the test sees
  // each request the menu makes.
  q->m.state.match_service_factory = [service = q->service](std::string_view, std::string_view) {
    return std::shared_ptr<client::MatchService>(service);
  };
  // Options given here let a test see the map rows without going through a fetch.
  q->m.state.creator_options = std::move(options);
  // A service that does not answer keeps the form as the test set it up.
  q->service->hold_options();
  // Opened last, so the screen starts with the factory, the word list and any options already in
  // place.
  open_creator_screen(q->m.state, q->m.ui);
  return q;
}

client::Options creator_offer(std::vector<std::string> maps, std::optional<std::uint32_t> max_players = std::nullopt) {
  client::Options options;
  options.maps = std::move(maps);
  options.max_players = max_players;
  return options;
}

TappedFrame creator_frame(Menu& m, std::initializer_list<std::string_view> keys = {}) {
  return run_tapped_frame(m, std::nullopt, keys);
}

// Focuses the row with the label (drawing a frame first so it exists) and presses the keys.
TappedFrame creator_press(Menu& m, std::string_view label, std::initializer_list<std::string_view> keys) {
  // A frame is drawn first so that the row's widget record exists for the focus lookup.
  creator_frame(m);
  ui::focus_widget_by_label(m.ui, label);
  EXPECT_TRUE(m.ui.focus) << label;
  TappedFrame f;
  // Each key gets a frame of its own, unlike press_on in the controller tests. With no keys the
  // row is only focused, and the returned frame is the last key's, or an empty one.
  for (const std::string_view k : keys) f = creator_frame(m, {k});
  return f;
}

void creator_type(Menu& m, std::string_view text) {
  // Enter on the name row starts editing before the characters arrive.
  creator_press(m, "creator.name", {"Enter"});
  // Each character goes in as text input on its own, with no key or other input alongside it.
  for (const char c : text) menu_handle_key(m, std::nullopt, std::nullopt, std::string_view(&c, 1));
  // One more frame, so the typed name is drawn.
  creator_frame(m);
}

// Whether the frame drew the text, alone or inside a longer drawn line (cycle values come with
// their arrows).
bool creator_shows(const TappedFrame& f, std::string_view text) { return f.joined().find(text) != std::string::npos; }

bool creator_has_row(const Menu& m, std::string_view label) {
  const std::vector<std::string> labels = frame_widget_labels(m);
  return std::ranges::find(labels, label) != labels.end();
}

TEST(CreatorForm, AFreshMenuShowsTheDefaultsAndOnlyTheRowsTheyCallFor) {
  auto q = creator_menu();
  creator_frame(q->m);
  const TappedFrame f = creator_frame(q->m);
  EXPECT_EQ(q->m.state.screen.id, kScreenCreate);
  EXPECT_FALSE(q->m.state.creator_note);
  // The defaults: region auto, free for all, 25 kills, 8 players, no time limit, 5 s respawn, bots
  // off and private. With the options held back, the summary falls back to Arena One while the
  // maps show as fetching.
  for (const char* shown : {"Auto (nearest)", "Free for all", "25 kills", "8", "None", "5 s", "Off", "Private",
                            "Dogfight", "Fetching maps...", "Player server",
                            "Dogfight on Arena One · 8 pilots · first to 25"}) {
    EXPECT_TRUE(creator_shows(f, shown)) << shown;
  }
  // With no teams and bots off, neither the team rows nor the bot rows are built.
  EXPECT_EQ(frame_widget_labels(q->m),
            (std::vector<std::string>{"creator.name", "creator.region", "creator.teams", "creator.kills",
                                      "creator.players", "creator.time_limit", "creator.respawn", "creator.bots",
                                      "creator.visibility", "creator.start", "menu.back"}));
  // The back hint is drawn while no job runs.
  EXPECT_TRUE(creator_shows(f, "Esc / B  Back"));
}

TEST(CreatorForm, CycleRowsWrapOrStopAtTheirEnds) {
  struct Case {
    const char* row;
    const char* key;
    int presses;
    std::vector<std::string> shown;  // the value after each press
  };
  // Teams wrap from 4 teams back to free for all, and the other way round. Kills step by 5 and
  // stop at 5. The time limit starts at None and steps through 5 and 10 minutes. Respawn steps by
  // a second and stops at 0. Region wraps left from Auto to US. Bots cycle off, fill, hold, off,
  // and visibility toggles.
  const Case cases[] = {
      {"creator.teams", "Right", 4, {"2 teams", "3 teams", "4 teams", "Free for all"}},
      {"creator.teams", "Left", 2, {"4 teams", "3 teams"}},
      {"creator.kills", "Left", 5, {"20 kills", "15 kills", "10 kills", "5 kills", "5 kills"}},
      {"creator.time_limit", "Left", 1, {"None"}},
      {"creator.time_limit", "Right", 2, {"5 min", "10 min"}},
      {"creator.respawn", "Left", 6, {"4 s", "3 s", "2 s", "1 s", "0 s", "0 s"}},
      {"creator.region", "Left", 3, {"US", "UK", "Auto (nearest)"}},
      {"creator.bots", "Right", 3, {"Fill empty seats", "Hold seats", "Off"}},
      {"creator.visibility", "Right", 2, {"Public", "Private"}},
  };
  for (const Case& c : cases) {
    // A fresh menu for each case, so every case starts from the defaults.
    auto q = creator_menu();
    // Focus only: each key below is pressed in its own frame, and the frame after it is checked.
    creator_press(q->m, c.row, {});
    for (const std::string& want : c.shown) {
      creator_frame(q->m, {c.key});
      EXPECT_TRUE(creator_shows(creator_frame(q->m), want)) << c.row << " " << c.key << " " << want;
    }
  }
  // The top ends hold too.
  auto q = creator_menu();
  // Each row starts at its top end: 100 kills, 120 minutes, 60 s.
  q->m.state.creator.kills_to_win = 100;
  q->m.state.creator.time_limit_min = 120;
  q->m.state.creator.respawn_delay_s = 60;
  creator_press(q->m, "creator.kills", {"Right"});
  creator_press(q->m, "creator.time_limit", {"Right"});
  creator_press(q->m, "creator.respawn", {"Right"});
  // kills_to_win and respawn_delay_s are stored as floats, and time_limit_min as an unsigned
  // count.
  EXPECT_EQ(q->m.state.creator.kills_to_win, 100.0f);
  EXPECT_EQ(q->m.state.creator.time_limit_min, 120u);
  EXPECT_EQ(q->m.state.creator.respawn_delay_s, 60.0f);
}

TEST(CreatorForm, PlayersFollowTheServicesBoundFromTheFirstFrame) {
  auto q = creator_menu();
  q->m.state.creator.max_players = 16;
  creator_press(q->m, "creator.players", {"Right"});
  EXPECT_EQ(q->m.state.creator.max_players, 16.0f);  // 16 without an offer

  // A count chosen before the options came is pulled down in the first frame that has them.
  auto offered = creator_menu(creator_offer({"arena"}, 4));
  // The first frame with the offer of 4 pulls the default 8 down to 4, and Right then stays at 4.
  creator_frame(offered->m);
  EXPECT_EQ(offered->m.state.creator.max_players, 4.0f);
  creator_press(offered->m, "creator.players", {"Right"});
  EXPECT_EQ(offered->m.state.creator.max_players, 4.0f);

  // An offer below two still leaves room for two pilots.
  auto tiny = creator_menu(creator_offer({"arena"}, 1));
  // The offer of 1 is raised to a floor of 2, and stepping left cannot go under it.
  creator_press(tiny->m, "creator.players", {"Left", "Left"});
  EXPECT_EQ(tiny->m.state.creator.max_players, 2.0f);
}

TEST(CreatorForm, BotsHeldStayBelowThePlayersAndOnlyHoldModeShowsThem) {
  auto q = creator_menu();
  CreatorSettings& s = q->m.state.creator;
  creator_press(q->m, "creator.bots", {"Right"});  // fill
  creator_frame(q->m);
  EXPECT_TRUE(creator_has_row(q->m, "creator.bot_rank"));
  EXPECT_FALSE(creator_has_row(q->m, "creator.bot_count"));
  creator_press(q->m, "creator.bots", {"Right"});  // hold
  creator_frame(q->m);
  EXPECT_TRUE(creator_has_row(q->m, "creator.bot_count"));
  // With 8 players the held bots stop at 7, one below the players.
  creator_press(q->m, "creator.bot_count", {"Right", "Right", "Right", "Right", "Right", "Right", "Right", "Right"});
  EXPECT_EQ(s.bot_count, 7u);
  // The held bots never drop below 1.
  creator_press(q->m, "creator.bot_count", {"Left", "Left", "Left", "Left", "Left", "Left", "Left", "Left"});
  EXPECT_EQ(s.bot_count, 1u);
  s.bot_count = 7;
  // Five steps left take the players from 8 to 3, which pulls the held bots from 7 down to 2.
  creator_press(q->m, "creator.players", {"Left", "Left", "Left", "Left", "Left"});
  EXPECT_EQ(s.max_players, 3.0f);
  // The lowered bot count is drawn.
  EXPECT_TRUE(creator_shows(creator_frame(q->m), "2"));
  EXPECT_EQ(s.bot_count, 2u);
  // Two players leave room for one bot, and the count cannot be raised past that.
  creator_press(q->m, "creator.players", {"Left"});
  EXPECT_EQ(s.bot_count, 1u);
  creator_press(q->m, "creator.bot_count", {"Right"});
  EXPECT_EQ(s.bot_count, 1u);

  // Off hides both and keeps them for later.
  s.bot_rank = 4;
  creator_press(q->m, "creator.bots", {"Right"});
  creator_frame(q->m);
  EXPECT_FALSE(creator_has_row(q->m, "creator.bot_rank"));
  EXPECT_FALSE(creator_has_row(q->m, "creator.bot_count"));
  EXPECT_EQ(s.bot_rank, 4u);
  EXPECT_EQ(s.bot_count, 1u);
}

TEST(CreatorForm, TeamRulesShowAndResetFriendlyFireAndTheBargeZone) {
  auto q = creator_menu();
  CreatorSettings& s = q->m.state.creator;
  // Two teams is the first team mode. It brings the friendly fire and barge zone rows, with the
  // zone Off.
  creator_press(q->m, "creator.teams", {"Right"});
  creator_frame(q->m);
  EXPECT_TRUE(creator_has_row(q->m, "creator.friendly_fire"));
  EXPECT_TRUE(creator_has_row(q->m, "creator.barge_zone"));
  EXPECT_TRUE(creator_shows(creator_frame(q->m), "Off"));
  // The first step right gives 250 m.
  creator_press(q->m, "creator.barge_zone", {"Right"});
  EXPECT_TRUE(creator_shows(creator_frame(q->m), "250 m"));
  // Further steps stop at 2000 m.
  creator_press(q->m, "creator.barge_zone", {"Right", "Right", "Right", "Right", "Right", "Right", "Right", "Right"});
  EXPECT_EQ(s.barge_safe_zone_m, 2000u);
  creator_press(q->m, "creator.friendly_fire", {"Right"});
  EXPECT_TRUE(s.friendly_fire);

  // Three teams keep friendly fire but drop the barge zone row and reset the zone to 0.
  creator_press(q->m, "creator.teams", {"Right"});  // 3 teams
  creator_frame(q->m);
  EXPECT_FALSE(creator_has_row(q->m, "creator.barge_zone"));
  EXPECT_EQ(s.barge_safe_zone_m, 0u);
  EXPECT_TRUE(s.friendly_fire);
  // Free for all drops the friendly fire row and clears the flag.
  creator_press(q->m, "creator.teams", {"Right", "Right"});  // 4 teams, then free for all
  creator_frame(q->m);
  EXPECT_FALSE(creator_has_row(q->m, "creator.friendly_fire"));
  EXPECT_FALSE(s.friendly_fire);
}

TEST(CreatorRotation, ThreeMapsGiveNumberedRowsThatKeepOneMapAndMoveWithinTheList) {
  auto q = creator_menu(creator_offer({"arena", "spindle", "event_horizon"}));
  CreatorSettings& s = q->m.state.creator;
  creator_frame(q->m);
  const TappedFrame f = creator_frame(q->m);
  // Each map gets a numbered toggle row and a move row; the move rows for the first and last maps
  // carry the "earlier / later" hint.
  for (const char* row : {"1. In rotation: Arena One", "2. In rotation: Spindle", "3. In rotation: Event Horizon",
                          "Order: Arena One", "Order: Event Horizon", "earlier / later"}) {
    EXPECT_TRUE(creator_shows(f, row)) << row;
  }
  const std::vector<std::string> labels = frame_widget_labels(q->m);
  // After the first two rows, the labels alternate each map's toggle row and move row, in map
  // order.
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 2, labels.begin() + 8),
            (std::vector<std::string>{"creator.pool.arena", "creator.pool_move.arena", "creator.pool.spindle",
                                      "creator.pool_move.spindle", "creator.pool.event_horizon",
                                      "creator.pool_move.event_horizon"}));
  // The order starts as the offered order.
  EXPECT_EQ(s.map_order, (std::vector<uint32_t>{0, 1, 2}));

  // Toggling all three off leaves the last one on, because the last map in rotation cannot be
  // turned off.
  creator_press(q->m, "creator.pool.arena", {"Enter"});
  creator_press(q->m, "creator.pool.spindle", {"Enter"});
  creator_press(q->m, "creator.pool.event_horizon", {"Enter"});  // the last one in rotation
  EXPECT_EQ(s.map_in_rotation, (std::vector<bool>{false, false, true}));
  // The summary names the single map left in rotation.
  EXPECT_TRUE(creator_shows(creator_frame(q->m), "Dogfight on Event Horizon · 8 pilots · first to 25"));

  // Arena cannot move before the first place, and Event Horizon cannot move past the last, so the
  // order is unchanged.
  creator_press(q->m, "creator.pool_move.arena", {"Left"});
  creator_press(q->m, "creator.pool_move.event_horizon", {"Right"});
  EXPECT_EQ(s.map_order, (std::vector<uint32_t>{0, 1, 2}));
  creator_press(q->m, "creator.pool_move.arena", {"Enter"});  // accept moves it later
  EXPECT_EQ(s.map_order, (std::vector<uint32_t>{1, 0, 2}));
  // Left moves Event Horizon one place earlier, from last to middle, so {1, 0, 2} becomes {1, 2,
  // 0}.
  creator_press(q->m, "creator.pool_move.event_horizon", {"Left"});
  EXPECT_EQ(s.map_order, (std::vector<uint32_t>{1, 2, 0}));
  // Spindle now leads, so it takes row number 1.
  EXPECT_TRUE(creator_shows(creator_frame(q->m), "1. In rotation: Spindle"));
}

TEST(CreatorRotation, PoolIndicesAndNamesFollowThePilotsOrder) {
  struct Case {
    std::vector<uint32_t> order;
    size_t count;
    std::vector<uint32_t> want;
  };
  // {2, 0, 2, 7} with four maps drops the repeated 2 and the 7 past the count, then appends the
  // missing 1 and 3 in ascending order. An empty order gives every index in turn, and zero maps
  // give nothing. {1, 1, 1} with two maps keeps one 1 and appends 0. UINT32_MAX is dropped like
  // any index past the count.
  for (const Case& c : {Case{{2, 0, 2, 7}, 4, {2, 0, 1, 3}}, Case{{}, 3, {0, 1, 2}}, Case{{5, 6}, 0, {}},
                        Case{{1, 1, 1}, 2, {1, 0}}, Case{{UINT32_MAX, 0}, 1, {0}}}) {
    EXPECT_EQ(valid_map_pool_indices(c.order, c.count), c.want) << ::testing::PrintToString(c.order);
  }
  const std::vector<std::string> names{"arena", "spindle", "event_horizon", "the_seam_rift"};
  // {3, 3, 1} with four maps becomes {3, 1, 0, 2}. The flags turn off only map 1, and maps past
  // the two flags count as in rotation, giving the_seam_rift, arena, event_horizon.
  const std::vector<uint32_t> order{3, 3, 1};
  EXPECT_EQ(map_pool_names(valid_map_pool_indices(order, 4), {true, false}, names),
            (std::vector<std::string>{"the_seam_rift", "arena", "event_horizon"}));
}

// The create request's settings object, key for key.
TEST(CreatorJson, TheSettingsObjectCarriesTheFormAsTheServerSpellsIt) {
  const std::vector<std::string> none;
  const std::vector<std::string> two{"spindle", "arena"};
  struct Case {
    const char* what;
    CreatorSettings s;
    std::vector<std::string> pool;
    std::string want;
  };
  // What the defaults add after the head: no teams, friendly fire off, no barge zone, bots off at
  // rank lieutenant, private, on arena.
  const std::string defaults_tail =
      R"("teams":0,"friendly_fire":false,"barge_safe_zone_m":0,"bot_mode":"off","bot_rank":"lieutenant",)"
      R"("visibility":"private","map":"arena"})";
  // The name, followed by the default 25 kills, 8 players and 5 s respawn.
  const std::string head = R"({"name":"N","kills_to_win":25,"max_players":8,"respawn_delay_s":5,)";
  std::vector<Case> cases;
  cases.push_back({"defaults", {}, none, head + defaults_tail});
  // Twenty held bots are written as 7, one below the 8 players, and rank 4 is spelled
  // wing_commander. bot_count appears only in hold mode, after map.
  CreatorSettings hold;
  hold.bot_mode = 2;
  hold.bot_count = 20;
  hold.bot_rank = 4;
  cases.push_back({"hold", hold, none,
                   head + R"("teams":0,"friendly_fire":false,"barge_safe_zone_m":0,"bot_mode":"hold",)"
                          R"("bot_rank":"wing_commander","visibility":"private","map":"arena","bot_count":7})"});
  // With one pilot the bot count still comes out as 1, and rank 0 is spelled cadet.
  CreatorSettings alone = hold;
  alone.max_players = 1;
  alone.bot_rank = 0;
  cases.push_back({"one pilot", alone, none,
                   R"({"name":"N","kills_to_win":25,"max_players":1,"respawn_delay_s":5,"teams":0,)"
                   R"("friendly_fire":false,"barge_safe_zone_m":0,"bot_mode":"hold","bot_rank":"cadet",)"
                   R"("visibility":"private","map":"arena","bot_count":1})"});
  // The time limit goes out in seconds at the end, 5 min as 300. A two-map pool sends its first
  // map as map plus the whole list as map_pool, and fill mode sends no bot_count.
  CreatorSettings timed;
  timed.time_limit_min = 5;
  timed.visibility_public = true;
  timed.bot_mode = 1;
  cases.push_back({"timed", timed, two,
                   head + R"("teams":0,"friendly_fire":false,"barge_safe_zone_m":0,"bot_mode":"fill",)"
                          R"("bot_rank":"lieutenant","visibility":"public","map":"spindle",)"
                          R"("map_pool":["spindle","arena"],"time_limit_s":300})"});
  // Without teams, friendly fire and the barge zone are written as false and 0, whatever is
  // stored.
  CreatorSettings ffa;
  ffa.friendly_fire = true;
  ffa.barge_safe_zone_m = 500;
  cases.push_back({"ffa", ffa, none, head + defaults_tail});
  // Three teams keep friendly fire but still send a zone of 0. A one-map pool sends only map.
  CreatorSettings three = ffa;
  three.teams = 3;
  cases.push_back({"three teams", three, {"spindle"},
                   head + R"("teams":3,"friendly_fire":true,"barge_safe_zone_m":0,"bot_mode":"off",)"
                          R"("bot_rank":"lieutenant","visibility":"private","map":"spindle"})"});
  // Only two teams send both values as stored.
  CreatorSettings two_teams = ffa;
  two_teams.teams = 2;
  cases.push_back({"two teams", two_teams, none,
                   head + R"("teams":2,"friendly_fire":true,"barge_safe_zone_m":500,"bot_mode":"off",)"
                          R"("bot_rank":"lieutenant","visibility":"private","map":"arena"})"});
  // Out-of-range numbers are pinned when written: NaN kills become 0, 1e30 players become the
  // largest 32-bit unsigned value, and a negative respawn becomes 0.
  CreatorSettings wild;
  wild.kills_to_win = std::numeric_limits<float>::quiet_NaN();
  wild.max_players = 1e30f;
  wild.respawn_delay_s = -3.5f;
  cases.push_back({"out of range", wild, none,
                   R"({"name":"N","kills_to_win":0,"max_players":4294967295,"respawn_delay_s":0,)" + defaults_tail});
  for (const Case& c : cases) EXPECT_EQ(creator_settings_object(c.s, "N", c.pool), c.want) << c.what;

  // A name with a quote, a backslash or a line feed stays one string of the object.
  const std::string name = "Ace \"Red\" \\ Wing\nTwo";
  // Parses the object back, so a failure here means the escaping broke the JSON.
  auto doc = json::parse_value(creator_settings_object({}, name, none));
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_TRUE(doc->find("name"));
  EXPECT_EQ(doc->find("name")->as_string(), std::optional<std::string_view>(name));
  // With no pool the map defaults to arena.
  EXPECT_EQ(doc->find("map")->as_string(), std::optional<std::string_view>("arena"));
}

TEST(CreatorStart, AnEmptyNameOrdersPlayerServerWithTheFormsSettings) {
  auto q = creator_menu();
  // Region index 1 goes out as "uk".
  q->m.state.creator.region = 1;
  creator_press(q->m, "creator.start", {"Enter"});
  ASSERT_EQ(q->service->jobs.size(), 1u);
  const CreatorServiceDouble::Job& job = q->service->jobs[0];
  // An empty name is sent as "Player server".
  EXPECT_EQ(job.settings,
            R"({"name":"Player server","kills_to_win":25,"max_players":8,"respawn_delay_s":5,"teams":0,)"
            R"("friendly_fire":false,"barge_safe_zone_m":0,"bot_mode":"off","bot_rank":"lieutenant",)"
            R"("visibility":"private","map":"arena"})");
  EXPECT_EQ(job.region, std::optional<std::string>("uk"));
  // The job is asked to report every 2000 ms.
  EXPECT_EQ(job.interval, 2000ms);
  EXPECT_TRUE(q->m.state.creator_job);
  // A started job leaves no message on the form.
  EXPECT_FALSE(q->m.state.creator_message);

  // Two maps in rotation go as the pool, in the pilot's order, with the name as cleaned.
  auto pool = creator_menu(creator_offer({"arena", "spindle", "event_horizon"}));
  // The order names only maps 2 and 0, and map 1 is out of rotation, so the pool is event_horizon
  // then arena.
  pool->m.state.creator.map_order = {2, 0};
  pool->m.state.creator.map_in_rotation = {true, false, true};
  // Leading, trailing and repeated spaces are removed before the name is sent.
  pool->m.state.creator.name = "  Late   Night  Dogs ";
  creator_press(pool->m, "creator.start", {"Enter"});
  ASSERT_EQ(pool->service->jobs.size(), 1u);
  // Region 0, auto, sends no region at all.
  EXPECT_EQ(pool->service->jobs[0].region, std::nullopt);
  EXPECT_NE(pool->service->jobs[0].settings.find(R"({"name":"Late Night Dogs",)"), std::string::npos);
  EXPECT_NE(pool->service->jobs[0].settings.find(R"("map":"event_horizon","map_pool":["event_horizon","arena"]})"),
            std::string::npos)
      << pool->service->jobs[0].settings;
}

TEST(CreatorStart, ABlockedNameOrAMissingWordListStartsNothing) {
  auto q = creator_menu();
  // The blocked word inside a longer name still stops the start.
  q->m.state.creator.name = "my badword den";
  creator_press(q->m, "creator.start", {"Enter"});
  const std::string blocked = "That name contains a word we do not allow. Please choose another.";
  EXPECT_TRUE(creator_shows(creator_frame(q->m), blocked));
  EXPECT_TRUE(q->service->jobs.empty());
  EXPECT_EQ(q->m.state.screen.id, kScreenCreate);
  // The message stays over Start until the name is edited.
  EXPECT_TRUE(creator_shows(creator_frame(q->m), blocked));
  // Typing one character edits the name and clears the message.
  creator_type(q->m, "x");
  EXPECT_FALSE(creator_shows(creator_frame(q->m), blocked));

  // Without a readable list no server is ordered, whatever the name.
  auto unread = creator_menu();
  // Removes the list that creator_menu wrote.
  unread->word_list(std::nullopt);
  creator_press(unread->m, "creator.start", {"Enter"});
  EXPECT_TRUE(creator_shows(creator_frame(unread->m), 
      "The name check is unavailable, so the server cannot be named right now."));
  EXPECT_TRUE(unread->service->jobs.empty());
  EXPECT_FALSE(unread->m.state.creator_job);

  // Without a match service the check still runs, and nothing is ordered.
  auto offline = creator_menu(std::nullopt, false);
  // Set as soon as the screen opens with no service URL.
  EXPECT_EQ(offline->m.state.creator_note, std::optional<std::string>("The match service is not set up in this build."));
  EXPECT_TRUE(creator_shows(creator_frame(offline->m), "The match service is not set up in this build."));
  creator_press(offline->m, "creator.start", {"Enter"});
  EXPECT_FALSE(offline->m.state.creator_job);
  // Without a service no options fetch is started.
  EXPECT_EQ(offline->m.state.creator_options_job, std::nullopt);
  // The form stays, with Start still shown.
  EXPECT_TRUE(creator_shows(creator_frame(offline->m), "Start server"));
}

TEST(CreatorRunning, TheWaitingLineFollowsInterfaceTime) {
  struct Case {
    double t;
    uint32_t n;
  };
  // The number holds for 8 s at a time: 0 and 7.9 give 1, and 8 gives 2. It steps through the
  // quips in a fixed order that does not count up, so 16 gives 23 and 24 gives 22. A negative time
  // gives 1.
  for (const Case c : {Case{0, 1}, Case{7.9, 1}, Case{8, 2}, Case{16, 23}, Case{24, 22}, Case{168, 4}, Case{176, 3},
                       Case{184, 24}, Case{-5, 1}}) {
    EXPECT_EQ(creator_quip_number(c.t), c.n) << c.t;
  }
  // A huge, infinite or NaN time still yields a number from 1 to 24.
  for (const double t : {1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_GE(creator_quip_number(t), 1u) << t;
    EXPECT_LE(creator_quip_number(t), 24u) << t;
  }
  const ui::UiContext ctx = ui::new_ui_context();
  // Each of the 24 numbers has its text in the UI strings.
  for (int n = 1; n <= 24; ++n) EXPECT_TRUE(ctx.strings.contains(fmt::format("progress.quip_{}", n))) << n;

  auto q = creator_menu();
  creator_press(q->m, "creator.start", {"Enter"});
  // Interface time 16 selects quip 23 while the job waits.
  q->m.ui.time = 16.0f;
  const TappedFrame f = creator_frame(q->m);
  EXPECT_TRUE(creator_shows(f, ui::ui_text_lookup(q->m.ui.strings, "progress.quip_23")));
  EXPECT_TRUE(creator_shows(f, "Requesting a server..."));
}

TEST(CreatorRunning, ProgressCountsFromTheFirstStartAndCancelKeepsTheForm) {
  auto q = creator_menu();
  q->m.state.creator.teams = 2;
  q->m.state.creator.kills_to_win = 40;
  q->m.state.creator.name = "Night";
  const CreatorSettings before = q->m.state.creator;
  creator_press(q->m, "creator.start", {"Enter"});
  // The region code is shown in capitals, as "UK".
  q->service->send(cs::Requesting{"uk"});
  EXPECT_TRUE(creator_shows(creator_frame(q->m), "Requesting a server in UK"));
  q->service->send(cs::Starting{40});
  creator_frame(q->m);
  // The first Starting message stamped the start with the clock's current value.
  const MenuInstant started = g_creator_now;
  EXPECT_EQ(q->m.state.creator_started_at, started);
  g_creator_now += 12s;
  // A later Starting message keeps the first stamp, so elapsed time counts from it: 12 s.
  q->service->send(cs::Starting{28});
  const TappedFrame f = creator_frame(q->m);
  EXPECT_EQ(q->m.state.creator_started_at, started);
  // Elapsed 12 s from the stamp, with the 28 s left taken from the latest message.
  EXPECT_TRUE(creator_shows(f, "Starting server (12 s, about 28 s to go)")) << f.joined();
  // The summary and the back hint are hidden while the job runs.
  EXPECT_FALSE(creator_shows(f, "S U M M A R Y"));
  EXPECT_FALSE(creator_shows(f, "Esc / B  Back"));

  // Esc does nothing while the job runs.
  creator_frame(q->m, {"Escape"});
  EXPECT_EQ(q->m.state.screen.id, kScreenCreate);
  EXPECT_TRUE(q->m.state.creator_job);

  creator_press(q->m, "creator.cancel", {"Enter"});
  // Cancel sets the job's shared flag and clears the job, its last progress and its start time.
  EXPECT_TRUE(q->service->jobs[0].cancel->load());
  EXPECT_FALSE(q->m.state.creator_job);
  EXPECT_FALSE(q->m.state.creator_last_progress);
  EXPECT_FALSE(q->m.state.creator_started_at);
  creator_frame(q->m);
  // The form comes back with every field as it was set before the start.
  EXPECT_TRUE(creator_has_row(q->m, "creator.start"));
  EXPECT_EQ(q->m.state.creator.name, before.name);
  EXPECT_EQ(q->m.state.creator.teams, before.teams);
  EXPECT_EQ(q->m.state.creator.kills_to_win, before.kills_to_win);
  // Puts the shared clock back for later tests.
  g_creator_now = MenuInstant{} + 1000s;
}

TEST(CreatorRunning, AFailureShowsUntilBackAndSurvivesLeavingTheScreen) {
  auto q = creator_menu();
  creator_press(q->m, "creator.start", {"Enter"});
  // Starting stamps the start time, and the failure arrives 7 s later.
  q->service->send(cs::Starting{30});
  creator_frame(q->m);
  g_creator_now += 7s;
  q->service->send(cs::Failed{"No room in that region right now."});
  TappedFrame f = creator_frame(q->m);
  ASSERT_TRUE(q->m.state.creator_failure);
  // The failure keeps the 7 s elapsed, and the job ends.
  EXPECT_EQ(q->m.state.creator_failure->elapsed_s, 7u);
  EXPECT_FALSE(q->m.state.creator_job);
  f = creator_frame(q->m);
  EXPECT_TRUE(creator_shows(f, "Could not start your server"));
  EXPECT_TRUE(creator_shows(f, "No room in that region right now."));
  // The failed attempt's line shows the elapsed time without a remaining estimate.
  EXPECT_TRUE(creator_shows(f, "Starting server (7 s)")) << f.joined();
  EXPECT_TRUE(creator_shows(f, "S U M M A R Y"));

  // Esc leaves the screen; the next visit shows the failure again.
  creator_frame(q->m, {"Escape"});
  EXPECT_EQ(q->m.state.screen.id, kScreenMain);
  // Opening the screen again does not clear the failure.
  open_creator_screen(q->m.state, q->m.ui);
  creator_frame(q->m);
  EXPECT_TRUE(creator_shows(creator_frame(q->m), "Could not start your server"));
  // Its own Back row returns to the form and stays on the screen.
  creator_press(q->m, "menu.back", {"Enter"});
  EXPECT_EQ(q->m.state.screen.id, kScreenCreate);
  EXPECT_FALSE(q->m.state.creator_failure);
  creator_frame(q->m);
  EXPECT_TRUE(creator_has_row(q->m, "creator.start"));

  // Retry orders the form again; a worker that ends without a word counts as a failure.
  q->m.state.creator_failure = CreatorFailure{"x", std::nullopt, 0};
  creator_press(q->m, "creator.retry", {"Enter"});
  // Retry sends a second create request built from the form and clears the failure.
  ASSERT_EQ(q->service->jobs.size(), 2u);
  EXPECT_FALSE(q->m.state.creator_failure);
  // Overwriting the stored sender drops the job's only sender, so the menu sees the channel close
  // with neither Ready nor Failed.
  q->service->jobs.back().tx = Sender<CreateProgress>{};
  creator_frame(q->m);
  ASSERT_TRUE(q->m.state.creator_failure);
  // That failure carries the text of a default ServiceError.
  EXPECT_EQ(q->m.state.creator_failure->text, client::service_error_text(client::ServiceError{}));
  g_creator_now = MenuInstant{} + 1000s;
}

TEST(CreatorRunning, AReadyServerIsJoinedWithItsSeatAndAllocation) {
  auto q = creator_menu();
  creator_press(q->m, "creator.start", {"Enter"});
  q->service->send(cs::Allocated{"Kestrel"});
  // Allocated and then Ready both arrive before the frame reads them.
  q->service->send(cs::Ready{"alloc-7", "203.0.113.5:27015", "seat-1"});
  const TappedFrame f = creator_frame(q->m);
  // Ready becomes a single connect action carrying the address and seat.
  ASSERT_EQ(f.frame.actions.size(), 1u);
  EXPECT_EQ(f.frame.actions[0], MenuAction(action::ConnectWithSeat{"203.0.113.5:27015", "seat-1"}));
  // The allocation id is kept with the seat, and the job ends.
  EXPECT_EQ(q->m.state.allocation_seat, (AllocationSeat{"alloc-7", "seat-1"}));
  EXPECT_FALSE(q->m.state.creator_job);
  // The address also becomes the menu's join address.
  EXPECT_EQ(q->m.state.join_address, "203.0.113.5:27015");
}

TEST(CreatorOptions, FetchedOnceWhileTheScreenShowsAndAskedAgainLaterAfterAFailure) {
  auto q = creator_menu();
  // The answer is set while the call is still held.
  q->service->offer(creator_offer({"arena", "spindle", "event_horizon"}, 12));
  TappedFrame f = creator_frame(q->m);
  f = creator_frame(q->m);
  // While the call is held, the maps show as fetching and the options job exists.
  EXPECT_TRUE(creator_shows(f, "Fetching maps..."));
  EXPECT_TRUE(q->m.state.creator_options_job);
  q->service->release();
  // The worker runs on its own thread, so frames are drawn with yields, up to 5000 tries, until
  // its answer lands.
  for (int i = 0; i < 5000 && !q->m.state.creator_options; ++i) {
    std::this_thread::yield();
    creator_frame(q->m);
  }
  ASSERT_TRUE(q->m.state.creator_options);
  // The offered player limit comes through.
  EXPECT_EQ(q->m.state.creator_options->max_players, 12u);
  f = creator_frame(q->m);
  EXPECT_TRUE(creator_shows(f, "1. In rotation: Arena One"));
  EXPECT_FALSE(q->m.state.creator_options_job);
  // Many frames ran, yet the options were asked for only once.
  EXPECT_EQ(q->service->options_calls(), 1);

  // A failed request is not repeated every frame, only after a pause.
  auto failing = creator_menu();
  failing->service->offer(std::unexpected(client::ServiceError{}));
  failing->service->release();
  // Waits first until the call is made, then until the failed job is gone.
  for (int i = 0; i < 5000 && failing->service->options_calls() == 0; ++i) {
    std::this_thread::yield();
    creator_frame(failing->m);
  }
  for (int i = 0; i < 5000 && failing->m.state.creator_options_job; ++i) {
    std::this_thread::yield();
    creator_frame(failing->m);
  }
  // Ten more frames at the same clock time start no new request.
  for (int i = 0; i < 10; ++i) creator_frame(failing->m);
  EXPECT_EQ(failing->service->options_calls(), 1);
  // Without options the form still shows Arena.
  EXPECT_TRUE(creator_shows(creator_frame(failing->m), "Arena"));
  // Ten seconds later, the next frame starts a new request.
  g_creator_now += 10s;
  creator_frame(failing->m);
  EXPECT_TRUE(failing->m.state.creator_options_job);
  g_creator_now = MenuInstant{} + 1000s;
}

TEST(CreatorMainMenu, TheCreateRowOpensTheCreatorWithOrWithoutAService) {
  for (const bool with_service : {true, false}) {
    client::ClientSettings settings;
    if (with_service) settings.match_service_url = "https://match.example";
    settings.client_id = "creatortest02";
    Menu m = new_menu(settings, client::Profile{}, std::nullopt);
    // Each pass gets a fresh double.
    m.state.match_service_factory = [](std::string_view, std::string_view) {
      return std::shared_ptr<client::MatchService>(std::make_shared<CreatorServiceDouble>());
    };
    // A note left over from before: opening with a service clears it, and opening without one
    // leaves a note set.
    m.state.creator_note = "left from an earlier visit";
    creator_press(m, "menu.create", {"Enter"});
    EXPECT_EQ(m.state.screen.id, kScreenCreate) << with_service;
    // Opening from the main menu puts only main on the back stack, so Esc returns there.
    EXPECT_EQ(m.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 0}}));
    EXPECT_EQ(m.state.creator_note.has_value(), !with_service);
    creator_frame(m, {"Escape"});
    EXPECT_EQ(m.state.screen.id, kScreenMain);
  }
}

}  // namespace
}  // namespace menu_creator_test
}  // namespace hv::menu
