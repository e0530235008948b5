/*
 * Tests for the shared kill feed that the HUD reads, plus the weapon short labels and the
 * once-per-process log of the first pilot-name list. killfeed_push appends to a process-wide feed
 * of at most six entries; a push into a full feed moves the oldest into a single outgoing slot
 * instead of discarding it. read_kill_feed(now) returns the entries plus the outgoing entry and
 * its elapsed time, and also removes aged entries from the feed itself, so reading changes state.
 * Because the feed is global, the feed tests call clear_kill_feed before they push.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "hv_client/hud/kill_feed.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_client/tests/session_fixture.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace hud_kill_feed_test {
namespace {

// Only the victim and the time vary, so the victim serves as each entry's identity in the checks
// below.
KillFeedEntry kill_of(std::string victim, double time_s) {
  KillFeedEntry e;
  e.killer = "Ace";
  e.weapon = "laser_cannon";
  e.victim = std::move(victim);
  e.time_s = time_s;
  return e;
}

// Victims in display order, oldest first, which is how the tests compare feed contents.
std::vector<std::string> victims(const KillFeedView& view) {
  std::vector<std::string> out;
  for (const KillFeedEntry& e : view.entries) out.push_back(e.victim);
  return out;
}

// Six pushes fill the feed without creating an outgoing entry; the seventh, at 101, makes v0 the
// outgoing entry with elapsed time 0.
TEST(KillFeed, AFullFeedMovesItsOldestOutInsteadOfDroppingIt) {
  clear_kill_feed();
  for (int i = 0; i < 6; ++i) killfeed_push(kill_of("v" + std::to_string(i), 100.0), 100.0);
  EXPECT_FALSE(read_kill_feed(100.0).outgoing);

  killfeed_push(kill_of("v6", 101.0), 101.0);
  KillFeedView view = read_kill_feed(101.0);
  EXPECT_EQ(victims(view), (std::vector<std::string>{"v1", "v2", "v3", "v4", "v5", "v6"}));
  ASSERT_TRUE(view.outgoing);
  EXPECT_EQ(view.outgoing->victim, "v0");
  EXPECT_EQ(view.outgoing_elapsed_s, 0.0);

  // The next one replaces the leaving entry, which then stays for a quarter second.
  killfeed_push(kill_of("v7", 101.5), 101.5);
  // v7 replaced v1 in the outgoing slot at 101.5, so at 101.74 the elapsed time is 101.74 - 101.5
  // = 0.24.
  view = read_kill_feed(101.74);
  EXPECT_EQ(victims(view).back(), "v7");
  ASSERT_TRUE(view.outgoing);
  EXPECT_EQ(view.outgoing->victim, "v1");
  EXPECT_NEAR(view.outgoing_elapsed_s, 0.24, 1e-9);
  // At exactly 0.25 s the leaving entry is already gone, so the quarter second excludes its end.
  EXPECT_FALSE(read_kill_feed(101.75).outgoing);
  // The reader drops the outgoing entry for good; it is not recomputed from the clock on each
  // read.
  EXPECT_FALSE(read_kill_feed(101.5).outgoing) << "once dropped it does not come back";
  // Entries pushed at 100 are only 1.75 s old here, so all six are still present.
  EXPECT_EQ(read_kill_feed(101.75).entries.size(), 6u);

  // Once the slot is empty, a push into the still-full feed starts a new leaving entry.
  killfeed_push(kill_of("v8", 102.0), 102.0);
  ASSERT_TRUE(read_kill_feed(102.0).outgoing);
  clear_kill_feed();
  // Clearing empties both the entries and the outgoing slot, so the view equals a
  // default-constructed one.
  EXPECT_EQ(read_kill_feed(102.0), KillFeedView{});
}

TEST(KillFeed, TheReaderRemovesEntriesSevenSecondsOldKeepingTheOrder) {
  clear_kill_feed();
  const double now = 1000.0;
  struct Case {
    const char* victim;
    double time_s;
  };
  const Case cases[] = {
      {"seven", now - 7.0},
      {"just under", now - 6.99},
      {"long gone", now - 30.0},
      {"unknown time", std::numeric_limits<double>::quiet_NaN()},
      {"fresh", now},
      {"ahead of the clock", now + 1.0},
  };
  // Every case is pushed at the same clock time; only the kill times differ. Exactly 7 s old is
  // removed and 6.99 s is kept, so the limit includes 7. A NaN time is removed, and a time ahead
  // of the clock is kept.
  for (const Case& c : cases) killfeed_push(kill_of(c.victim, c.time_s), now);
  EXPECT_EQ(victims(read_kill_feed(now)), (std::vector<std::string>{"just under", "fresh", "ahead of the clock"}));
  // The removal happened inside read_kill_feed, so the stored entries now hold only the survivors.
  EXPECT_EQ(kill_feed_entries().size(), 3u) << "the reader removes them from the feed itself";
  clear_kill_feed();
}

TEST(KillFeed, AMapChangeClearsTheLeavingEntryToo) {
  testing::Harness h;
  h.welcome();
  clear_kill_feed();
  const double now = hud_clock_s();
  for (int i = 0; i < 7; ++i) killfeed_push(kill_of("v" + std::to_string(i), now), now);
  ASSERT_TRUE(read_kill_feed(now).outgoing);
  // A map-change message delivered to the session clears the feed together with its outgoing slot.
  h.deliver({testing::sm::MapChange{7, "arena_2", 0}});
  EXPECT_EQ(read_kill_feed(now), KillFeedView{});
}

TEST(KillFeedDemo, FiveSampleKillsLeaveOneByOneAndNoneThroughTheLeavingSlot) {
  clear_kill_feed();
  const double pushed = 1000.0;
  push_demo_kill_feed(pushed);
  const KillFeedView view = read_kill_feed(pushed);
  EXPECT_FALSE(view.outgoing);
  ASSERT_EQ(view.entries.size(), 5u);

  struct Row {
    bool killer_friendly;
    const char* weapon;
    bool victim_friendly;
    bool involves_us;
    double leaves_after_s;
  };
  const Row rows[] = {
      {true, "laser_cannon", false, false, 5.0}, {false, "concussion_missile", true, false, 5.5},
      {false, "@env", false, false, 6.0},        {true, "@team", true, false, 6.5},
      {false, "@void", true, true, 6.8},
  };
  // Five victims plus four killers give nine callsign places. Entry 2 has no killer, and entry 4's
  // killer is entry 1's victim, so eight distinct names are expected.
  std::set<std::string> names;
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const KillFeedEntry& e = view.entries[i];
    EXPECT_EQ(e.killer_friendly, rows[i].killer_friendly);
    EXPECT_EQ(e.weapon, rows[i].weapon);
    EXPECT_EQ(e.victim_friendly, rows[i].victim_friendly);
    EXPECT_EQ(e.involves_us, rows[i].involves_us);
    std::vector<std::string> callsigns{e.victim};
    if (i != 2) callsigns.push_back(e.killer);
    for (const std::string& name : callsigns) {
      EXPECT_TRUE(name.size() >= 3 && name.size() <= 6) << name;
      for (const char c : name) EXPECT_TRUE(c >= 'A' && c <= 'Z') << name;
      names.insert(name);
    }
  }
  EXPECT_EQ(view.entries[2].killer, "");
  EXPECT_EQ(view.entries[4].killer, view.entries[1].victim);
  EXPECT_EQ(names.size(), 8u) << "every other place has a callsign of its own";

  // The first pushed leaves first, each at its own time.
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Each demo entry leaves on its own delay after the push, 5.0 s up to 6.8 s. One millisecond
    // earlier it is still counted, and at that moment the next row moves to the front. Leaving by
    // age never goes through the outgoing slot.
    const double leaves = pushed + rows[i].leaves_after_s;
    EXPECT_EQ(read_kill_feed(leaves - 0.001).entries.size(), 5 - i);
    const KillFeedView after = read_kill_feed(leaves);
    ASSERT_EQ(after.entries.size(), 4 - i);
    if (!after.entries.empty()) {
      EXPECT_EQ(after.entries.front().weapon, rows[i + 1].weapon);
    }
    EXPECT_FALSE(after.outgoing);
  }
}

TEST(WeaponLabels, KnownIdsHaveTheirLabelOthersShowWithSpaces) {
  const std::pair<const char*, const char*> cases[] = {
      {"laser_cannon", "CANNON"},
      {"concussion_missile", "CONCUSSION"},
      {"vapour_cloud", "VAPOUR"},
      {"bomb", "BOMB"},
      {"plasma_lance_mk2", "plasma lance mk2"},
      {"Laser_Cannon", "Laser Cannon"},  // the match is exact, letter case included
      {"laser_cannon_", "laser cannon "},
      {"", ""},
  };
  // Known ids map to a fixed label only on an exact, case-sensitive match. Any other id is shown
  // with each underscore turned into a space and its case kept, so a trailing underscore becomes a
  // trailing space.
  for (const auto& [id, label] : cases) EXPECT_EQ(weapon_short_label(id), label) << id;
}

// The first list of names is logged once per process, so each case runs in a process of its own.
int first_names_logged_once(const std::vector<std::vector<std::string>>& lists, const std::string& want) {
  // Returns an exit status for EXPECT_EXIT: 0 only when the last 64 KiB (1 << 16 bytes) of the log
  // hold exactly one marker line and that line contains the wanted text.
  int status = 1;
  {
    rating::testing::TempDir dir;
    open_client_log(dir.path());
    for (const auto& names : lists) set_hud_pilot_names(names);
    const std::string log = client_log_tail(1 << 16);
    std::size_t lines = 0;
    for (auto at = log.find("HUD: first pilot names"); at != std::string::npos;
         at = log.find("HUD: first pilot names", at + 1)) {
      ++lines;
    }
    if (lines == 1 && log.find(want) != std::string::npos) status = 0;
    // The log is closed inside the block, before the temporary directory it writes into is
    // destroyed at the block's end.
    open_client_log(std::nullopt);
  }
  return status;
}

TEST(HudPilotNames, TheFirstListIsLoggedOncePerProcess) {
  // The threadsafe death-test style re-runs the test binary for each EXPECT_EXIT, so every case
  // starts with the once-only latch unset.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An empty first list is still the one logged; the later lists, including the non-empty one, add
  // no line.
  EXPECT_EXIT(std::exit(first_names_logged_once({{}, {"Ace"}, {}}, "HUD: first pilot names from a snapshot: []\n")),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(first_names_logged_once({{"", "Ace", "Bo\nb"}, {"Ace"}},
                                                "HUD: first pilot names from a snapshot: [\"\", \"Ace\", "
                                                "\"Bo\\u000Ab\"]\n")),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hud_kill_feed_test
}  // namespace hv::client
