/*
 * Tests the server browser: how the directory setting yields a directory through a factory, how
 * start_server_lookup and poll_server_lookup run one lookup at a time and fold its answer into the
 * status and the sorted entries, the ten-second automatic refresh, the ping filter, and the row
 * cells and list drawing. ScriptedDirectory and factory_of stand in for the directory so each test
 * fixes the answer and can count calls. poll_until_done polls as frames would until the lookup is
 * taken. Each test builds its own ServerBrowserState and shares nothing with the others.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hv_client/menu/server_browser.hpp"
#include "hv_client/services/directory_lookup.hpp"
#include "hv_client/tests/ui/drawn_text.hpp"
#include "hv_client/tests/ui_kit_fixture.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::menu {
namespace menu_server_browser_test {
namespace {

using namespace std::chrono_literals;
using client::BrowserEntry;
using client::Listing;

// A directory that answers from a script, on whatever thread asks.
class ScriptedDirectory final : public client::ServerDirectory {
 public:
  // The answer is kept and handed back as a copy on every lookup, so repeated lookups see the same
  // result.
  explicit ScriptedDirectory(LookupResult answer) : answer_(std::move(answer)) {}
  // calls is atomic because lookup may run on another thread while the test reads the count
  // afterwards.
  std::optional<LookupResult> lookup() override {
    ++calls;
    return answer_;
  }
  std::atomic<int> calls{0};

 private:
  LookupResult answer_;
};

// Every call returns the same shared directory whatever the base is; when seen is given it records
// the base the browser passed in, so a test can check the setting was trimmed first.
client::DirectoryFactory factory_of(std::shared_ptr<client::ServerDirectory> d, std::string* seen = nullptr) {
  return [d, seen](std::string_view base) {
    if (seen) *seen = std::string(base);
    return d;
  };
}

// joinable is worked out here, not by the code under test: it needs a ping, protocol 42 and the
// version the tests treat as current. So entry("x", std::nullopt) is never joinable, and neither
// is an older version with a fast ping.
BrowserEntry entry(std::string address, std::optional<std::chrono::nanoseconds> ping, std::string version = "0.1.0-alpha.12",
                   std::uint32_t protocol = 42, std::uint16_t players = 3, std::uint16_t max_players = 8) {
  BrowserEntry e;
  e.listing = Listing{std::move(address), "Night Shift", "arena", std::move(version), protocol, 27016, players,
                      max_players};
  e.ping = ping;
  e.joinable = ping && protocol == 42 && e.listing.version == "0.1.0-alpha.12";
  return e;
}

// Polls until the running lookup is taken, as frames do.
void poll_until_done(ServerBrowserState& b, BrowserInstant now) {
  // The deadline uses the wall clock, so a stuck worker fails the test after 10 s instead of
  // hanging it. The browser's own time stays at `now`, and automatic refresh is off, so no new
  // lookup starts while polling.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (b.lookup && std::chrono::steady_clock::now() < end) {
    poll_server_lookup(b, false, now);
    std::this_thread::sleep_for(1ms);
  }
  // ASSERT inside a void helper only leaves the helper; the calling test goes on after the failure
  // is recorded.
  ASSERT_FALSE(b.lookup);
}

TEST(ServerBrowser, SettingDecidesWhetherThereIsADirectory) {
  auto dir = std::make_shared<ScriptedDirectory>(std::vector<BrowserEntry>{});
  struct Case {
    std::string_view setting;
    BrowserStatusKind status;
  };
  // An empty setting, a setting of only whitespace, or "off" padded with any whitespace (including
  // a Unicode em space and a tab) means no directory. Anything else, even "offline", is handed to
  // the factory as an address.
  for (const Case c : {Case{"", BrowserStatusKind::NotSetUp}, Case{" off ", BrowserStatusKind::NotSetUp},
                       Case{"\u2003off\t", BrowserStatusKind::NotSetUp}, Case{"   ", BrowserStatusKind::NotSetUp},
                       Case{" https://list.example/ ", BrowserStatusKind::Idle}, Case{"offline", BrowserStatusKind::Idle}}) {
    std::string seen;
    ServerBrowserState b = new_server_browser_state(c.setting, factory_of(dir, &seen));
    EXPECT_EQ(b.status.kind, c.status) << c.setting;
    EXPECT_EQ(b.directory != nullptr, c.status == BrowserStatusKind::Idle) << c.setting;
    if (b.directory) {
      // The factory receives the setting after trimming, not the raw text.
      EXPECT_EQ(seen, trim_white_space(c.setting));
    }
    // A browser without a directory never starts a lookup.
    start_server_lookup(b, BrowserInstant{} + 1s);
    // A lookup starts exactly when there is a directory.
    EXPECT_EQ(b.lookup.has_value(), b.directory != nullptr);
    // Draining here lets the worker finish before b is destroyed at the end of the iteration.
    if (b.lookup) poll_until_done(b, BrowserInstant{} + 1s);
  }
  // The game's own factory builds the directory client for the trimmed address.
  const ServerBrowserState real = new_server_browser_state(" https://list.example/ ");
  EXPECT_EQ(real.status.kind, BrowserStatusKind::Idle);
  const auto* lookup = dynamic_cast<const client::DirectoryLookup*>(real.directory.get());
  ASSERT_NE(lookup, nullptr);
  EXPECT_EQ(lookup->base_address(), "https://list.example/");
}

TEST(ServerBrowser, LookupAnswersReplaceEntriesAndFailuresEmptyThem) {
  const BrowserInstant t0 = BrowserInstant{} + 100s;
  auto good = std::make_shared<ScriptedDirectory>(std::vector<BrowserEntry>{
      entry("b:1", 40ms), entry("old:1", 10ms, "0.1.0-alpha.11"), entry("a:1", 40ms), entry("mute:1", std::nullopt),
      entry("fast:1", 5ms)});
  ServerBrowserState b = new_server_browser_state("https://list.example", factory_of(good));
  start_server_lookup(b, t0);
  EXPECT_EQ(b.status.kind, BrowserStatusKind::Loading);
  EXPECT_EQ(b.lookup_started_at, t0);
  // A second start while one is running is ignored, so lookup_started_at still shows the first
  // start.
  start_server_lookup(b, t0 + 1s);  // one at a time
  EXPECT_EQ(b.lookup_started_at, t0);
  poll_until_done(b, t0);
  EXPECT_EQ(b.status.kind, BrowserStatusKind::Loaded);
  std::vector<std::string> order;
  for (const BrowserEntry& e : b.entries) order.push_back(e.listing.address);
  // Joinable first by ping, ties by address; then the rest with the unanswered last.
  EXPECT_EQ(order, (std::vector<std::string>{"fast:1", "a:1", "b:1", "old:1", "mute:1"}));
  EXPECT_EQ(good->calls.load(), 1);

  // With entries known a new lookup keeps them (and the status) on screen while it runs.
  b.directory = std::make_shared<ScriptedDirectory>(std::unexpected(std::string("HTTP 503")));
  start_server_lookup(b, t0 + 20s);
  EXPECT_EQ(b.status.kind, BrowserStatusKind::Loaded);
  EXPECT_EQ(b.entries.size(), 5u);
  poll_until_done(b, t0 + 20s);
  // A failed answer replaces the status with its message and empties the entries that were kept on
  // screen while the lookup ran.
  EXPECT_EQ(b.status, (BrowserStatus{BrowserStatusKind::Failed, "HTTP 503"}));
  EXPECT_TRUE(b.entries.empty());
}

TEST(ServerBrowser, VanishedWorkerStopsTheLookup) {
  ServerBrowserState b;
  b.directory = std::make_shared<ScriptedDirectory>(std::vector<BrowserEntry>{});
  b.status.kind = BrowserStatusKind::Loading;
  {
    // tx is destroyed at the end of the block, so the receiver sees a closed channel with no
    // value.
    auto [tx, rx] = make_channel<LookupResult>();
    b.lookup.emplace(client::JobKind::plain, std::move(rx), std::make_shared<std::atomic<bool>>(false));
  }  // the sending end is gone without a word
  b.lookup_started_at = BrowserInstant{} + 5s;
  // Automatic refresh is on, but the lookup started at 5 s and now is 6 s, so after the failure no
  // new one begins.
  poll_server_lookup(b, true, BrowserInstant{} + 6s);
  EXPECT_EQ(b.status, (BrowserStatus{BrowserStatusKind::Failed, "the lookup stopped"}));
  EXPECT_FALSE(b.lookup);  // and no refresh before 10 s have passed
}

// A lookup returning std::nullopt closes the channel without an answer. That gives the same "the
// lookup stopped" status as a vanished worker, but unlike a failed answer it leaves the current
// entries in place.
TEST(ServerBrowser, ALookupThatCannotFinishEndsItsWorkerWithoutAWordAndKeepsTheList) {
  // As the real lookup does when a probe thread cannot be started.
  class Unfinished final : public client::ServerDirectory {
   public:
    std::optional<LookupResult> lookup() override { return std::nullopt; }
  };
  ServerBrowserState b = new_server_browser_state("https://list.example", factory_of(std::make_shared<Unfinished>()));
  b.entries = {entry("a:1", 5ms)};
  b.status.kind = BrowserStatusKind::Loaded;
  start_server_lookup(b, BrowserInstant{} + 1s);
  poll_until_done(b, BrowserInstant{} + 1s);
  EXPECT_EQ(b.status, (BrowserStatus{BrowserStatusKind::Failed, "the lookup stopped"}));
  EXPECT_EQ(b.entries.size(), 1u);
}

TEST(ServerBrowser, AutomaticRefreshEveryTenSeconds) {
  auto dir = std::make_shared<ScriptedDirectory>(std::vector<BrowserEntry>{});
  ServerBrowserState b = new_server_browser_state("https://list.example", factory_of(dir));
  const BrowserInstant t0 = BrowserInstant{} + 50s;
  // Automatic refresh off: polling never starts a lookup, even when none has ever run.
  poll_server_lookup(b, false, t0);
  EXPECT_FALSE(b.lookup);  // without automatic refresh nothing starts
  poll_server_lookup(b, true, t0);
  ASSERT_TRUE(b.lookup);  // never started: starts at once
  poll_until_done(b, t0);
  // 9999 ms after the last start is too early. Exactly 10 s starts the next lookup, so the bound
  // is inclusive.
  poll_server_lookup(b, true, t0 + 9999ms);
  EXPECT_FALSE(b.lookup);
  poll_server_lookup(b, true, t0 + 10s);
  EXPECT_TRUE(b.lookup);
  poll_until_done(b, t0 + 10s);
  EXPECT_EQ(dir->calls.load(), 2);
}

TEST(ServerBrowser, PingFilterKeepsWholeMillisecondsUpToTheCeiling) {
  // The filter truncates to whole milliseconds: 120900 us counts as 120 ms and passes a ceiling of
  // 120, while 121 ms does not. The unanswered c passes every ceiling, even 0. With the filter off
  // or no ceiling, all entries pass.
  const std::vector<BrowserEntry> all{entry("a", 120900us), entry("b", 121ms), entry("c", std::nullopt),
                                      entry("d", 3ms)};
  const auto kept = [&](bool filter, std::optional<std::uint32_t> ceiling) {
    std::string out;
    for (const BrowserEntry& e : filtered_browser_entries(all, filter, ceiling)) out += e.listing.address;
    return out;
  };
  EXPECT_EQ(kept(true, 120), "acd");
  EXPECT_EQ(kept(true, std::nullopt), "abcd");
  EXPECT_EQ(kept(false, 120), "abcd");
  EXPECT_EQ(kept(true, 0), "c");
}

TEST(ServerBrowser, RowCellsTellWhyAServerCannotBeJoined) {
  const ui::UiStrings strings = ui::new_ui_context().strings;
  struct Case {
    BrowserEntry e;
    std::string pilots, ping;
    bool joinable;
  };
  // 42500 us shows as 42 ms. Players at or over the maximum (8/8, 9/8) read "(full)" yet stay
  // joinable. A wrong version or protocol puts the version text in the ping cell, and no ping
  // shows "No answer".
  const Case cases[] = {
      {entry("full", 42500us, "0.1.0-alpha.12", 42, 8, 8), "8 / 8 (full)", "42 ms", true},
      {entry("older", 20ms, "0.1.0-alpha.11"), "3 / 8", "Version 0.1.0-alpha.11", false},
      {entry("proto", 20ms, "0.1.0-alpha.12", 41), "3 / 8", "Version 0.1.0-alpha.12", false},
      {entry("mute", std::nullopt), "3 / 8", "No answer", false},
      {entry("over", 1ms, "0.1.0-alpha.12", 42, 9, 8), "9 / 8 (full)", "1 ms", true},
  };
  for (const Case& c : cases) {
    const auto cells = browser_row_cells(strings, c.e);
    EXPECT_EQ(cells[0], "Night Shift");
    // The map cell shows the display name from UiStrings, not the listing's raw map id.
    EXPECT_EQ(cells[1], "Arena One");
    EXPECT_EQ(cells[2], c.pilots) << c.e.listing.address;
    EXPECT_EQ(cells[3], c.e.listing.version);
    EXPECT_EQ(cells[4], c.ping) << c.e.listing.address;
    EXPECT_EQ(c.e.joinable, c.joinable);
  }
}

TEST(ServerBrowser, ListedTextsAreShownWithoutWhatHidesOrTurnsText) {
  const ui::UiStrings strings = ui::new_ui_context().strings;
  // The version, name and map carry zero-width, bidi-control, tab and line-break characters. The
  // cells drop them and collapse the spaced run in the name to a single space.
  BrowserEntry e = entry("a:1", 5ms, "0.1.\u202E0-alpha.11\n");
  e.listing.name = "Night\u200B \t Shift\r\n";
  e.listing.map = "arena\u2066";
  const auto cells = browser_row_cells(strings, e);
  EXPECT_EQ(cells[0], "Night Shift");
  EXPECT_EQ(cells[1], "Arena One");
  EXPECT_EQ(cells[3], "0.1.0-alpha.11");
  // This entry's version differs, so the ping cell shows the version text, and that text is
  // cleaned too.
  EXPECT_EQ(cells[4].find('\n'), std::string::npos);
  EXPECT_NE(cells[4].find("0.1.0-alpha.11"), std::string::npos) << cells[4];
  // Cleaning works on what is drawn; the entry's listing is not changed.
  EXPECT_EQ(e.listing.name, "Night\u200B \t Shift\r\n") << "the listing itself is kept as it came";
}

TEST(ServerBrowser, SevenServersShowSixRowsAndTheFooter) {
  ui::UiContext ctx = ui::testing::kit_context();
  std::vector<BrowserEntry> entries;
  for (int i = 0; i < 7; ++i) entries.push_back(entry(fmt::format("10.0.0.{}:27015", i), 30ms));
  // An unjoinable last row does not change how many rows are drawn.
  entries[6].joinable = false;
  ui::testing::frame(ctx, 1920, 1080);
  ctx.layout = ui::LayoutColumn{100, 100, 1400};
  // No row was accepted in this frame, so no address comes back.
  EXPECT_FALSE(draw_server_browser_list(ctx, entries));
  size_t rows = 0;
  // Each drawn server row registers one widget whose label starts with "server.", so this counts
  // visible rows.
  for (const ui::WidgetRecord& w : ctx.widgets) rows += w.label.starts_with("server.");
  EXPECT_EQ(rows, 6u);
  EXPECT_TRUE(ui::testing::has_glyphs_of(ctx, ctx.quads, "Showing 1-6 of 7"));

  // Accept on a focused row hands back its address.
  ctx.focus = ui::widget_id(ctx, "server.10.0.0.2:27015");
  ui::testing::frame(ctx, 1920, 1080, {ui::UiInputEvent::nav(ui::NavAction::Accept)});
  ctx.layout = ui::LayoutColumn{100, 100, 1400};
  EXPECT_EQ(draw_server_browser_list(ctx, entries), "10.0.0.2:27015");
}

}  // namespace
}  // namespace menu_server_browser_test
}  // namespace hv::menu
