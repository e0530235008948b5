/*
 * Checks the announcer's choice rules through new_announcer, trigger_announcer_event,
 * flush_pending_event, announce_event and announcer_update. The rules covered are the per-event
 * deck, interrupts and waiting events, the per-minute limit on lower lines, per-event gaps and
 * counts, gates by own death and suppress_low, priority within one frame, and delayed events
 * across match changes. Lines are built as JSON text with rules_line, and each test gives every
 * clip a fixed length. Time is passed in as explicit seconds, so each outcome rests only on the
 * seed and those times.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hv_audio/announcer/announcer.hpp"

namespace hv::audio {
namespace announcer_rules_test {
namespace {

// An announcer over `lines` (the inside of the lines array), every clip `length_s` long.
Announcer rules_announcer(const std::string& lines, std::uint32_t seed = 24301, float length_s = 1.0f) {
  // Clip lengths would come from voiced files; here every line gets length_s, so the test sets how
  // long each line keeps the announcer busy.
  auto parsed = parse_announcer_lines(R"({"lines": [)" + lines + "]}");
  EXPECT_TRUE(parsed) << parsed.error();
  for (AnnouncerLine& line : parsed->lines) line.length_s = length_s;
  return new_announcer(std::move(*parsed), seed);
}

std::string rules_line(const std::string& id, const std::string& event, int priority) {
  return R"({"id": ")" + id + R"(", "event": ")" + event + R"(", "priority": )" + std::to_string(priority) +
         R"(, "text": "say )" + id + "\"}";
}

// "-" stands for silence so that results compare as strings.
std::string rules_spoken(const std::optional<ChosenLine>& line) { return line ? std::string(line->id) : "-"; }

// Six rounds of three triggers for each of 39 seeds: within a round they are 5 s apart with 1 s
// clips, and rounds start 30 s apart. Each round must deal all three ids, and its opener must
// differ from the previous round's last line.
TEST(AnnouncerRules, DeckDealsEveryLineBeforeRepeatingAndNeverOpensWithTheLastOne) {
  for (std::uint32_t seed = 1; seed < 40; ++seed) {
    Announcer a = rules_announcer(rules_line("a", "e", 5) + "," + rules_line("b", "e", 5) + "," + rules_line("c", "e", 5),
                                  seed);
    std::string previous_last;
    for (int round = 0; round < 6; ++round) {
      std::set<std::string> dealt;
      for (int k = 0; k < 3; ++k) {
        const float now = static_cast<float>(round * 30 + k * 5);
        const std::string id = rules_spoken(trigger_announcer_event(a, "e", now));
        if (k == 0) {
          EXPECT_NE(id, previous_last) << "seed " << seed;
        }
        dealt.insert(id);
        previous_last = id;
      }
      EXPECT_EQ(dealt, (std::set<std::string>{"a", "b", "c"})) << "seed " << seed;
    }
  }
}

TEST(AnnouncerRules, BusyLinesInterruptOrWait) {
  Announcer a = rules_announcer(rules_line("low", "low", 3) + "," + rules_line("other", "other", 3) + "," +
                                    rules_line("top", "top", 5),
                                1, 5.0f);
  // low has a 5 s clip, so it speaks until 5.0; top cuts in at 1.0 and then speaks until 6.0.
  ASSERT_EQ(rules_spoken(trigger_announcer_event(a, "low", 0.0f)), "low");
  // A higher priority cuts in at once.
  const auto top = trigger_announcer_event(a, "top", 1.0f);
  ASSERT_TRUE(top);
  EXPECT_TRUE(top->interrupt);
  EXPECT_EQ(top->priority, 5);
  // Equal priority waits, and gives up after 3 s while the line still plays.
  EXPECT_FALSE(trigger_announcer_event(a, "other", 2.0f));
  ASSERT_TRUE(a.pending);
  EXPECT_FALSE(flush_pending_event(a, 4.9f));
  EXPECT_TRUE(a.pending);
  // Queued at 2.0, the event gives up at 5.0 while top still plays until 6.0, so at 5.1 it is
  // dropped without speaking.
  EXPECT_FALSE(flush_pending_event(a, 5.1f));
  EXPECT_FALSE(a.pending);
  EXPECT_FALSE(flush_pending_event(a, 20.0f));

  // One that can speak within 3 s does, once the line ended and 2.5 s of quiet passed.
  Announcer b = rules_announcer(rules_line("low", "low", 3) + "," + rules_line("other", "other", 3), 1, 0.5f);
  ASSERT_TRUE(trigger_announcer_event(b, "low", 0.0f));
  EXPECT_FALSE(trigger_announcer_event(b, "other", 0.2f));
  EXPECT_FALSE(flush_pending_event(b, 2.9f));
  const auto later = flush_pending_event(b, 3.0f);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->id, "other");
  EXPECT_FALSE(later->interrupt);
}

TEST(AnnouncerRules, RateLimitRefusesTheFifthLowLineInAMinute) {
  std::string lines;
  for (int k = 0; k < 6; ++k) lines += rules_line("l" + std::to_string(k), "e" + std::to_string(k), 4) + ",";
  lines += rules_line("top", "top", 5);
  Announcer a = rules_announcer(lines);
  // Four priority 4 lines at 0, 4, 8 and 12 fill the minute. The fifth at 16 is refused outright
  // rather than queued, while priority 5 lines still speak.
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(trigger_announcer_event(a, "e" + std::to_string(k), static_cast<float>(k * 4))) << k;
  }
  EXPECT_FALSE(trigger_announcer_event(a, "e4", 16.0f));
  EXPECT_FALSE(a.pending);
  EXPECT_TRUE(trigger_announcer_event(a, "top", 20.0f));
  EXPECT_TRUE(trigger_announcer_event(a, "top", 24.0f));
  // The first line left the window.
  EXPECT_TRUE(trigger_announcer_event(a, "e5", 60.0f));
  // Refused again at 63, with lines from 4, 8, 12 and 60 still inside the minute.
  EXPECT_FALSE(trigger_announcer_event(a, "e4", 63.0f));
  EXPECT_FALSE(a.pending);
}

TEST(AnnouncerRules, CapsGapsAndGates) {
  Announcer a = rules_announcer(rules_line("down", "teammate_down", 4) + "," + rules_line("afk", "idle_afk", 5) + "," +
                                rules_line("edge", "map_edge", 3) + "," + rules_line("death", "player_death", 4) +
                                "," + rules_line("lead", "react_lead", 2) + "," + rules_line("win", "match_end_win", 5) +
                                "," + rules_line("hull", "hull_critical", 4));
  // teammate_down needs 12 s between lines: refused at 11 and allowed at 12. idle_afk needs 60 s,
  // and is refused at 400 long after its gap, after two lines have been spoken.
  EXPECT_TRUE(trigger_announcer_event(a, "teammate_down", 0.0f));
  EXPECT_FALSE(trigger_announcer_event(a, "teammate_down", 11.0f));
  EXPECT_TRUE(trigger_announcer_event(a, "teammate_down", 12.0f));

  EXPECT_TRUE(trigger_announcer_event(a, "idle_afk", 100.0f));
  EXPECT_FALSE(trigger_announcer_event(a, "idle_afk", 159.0f));
  EXPECT_TRUE(trigger_announcer_event(a, "idle_afk", 160.0f));
  EXPECT_FALSE(trigger_announcer_event(a, "idle_afk", 400.0f));

  struct Gate {
    bool own_dead;
    bool suppress_low;
    const char* event;
    bool speaks;
  };
  const Gate gates[] = {
      {true, false, "player_death", true},  {true, false, "react_lead", true}, {true, false, "match_end_win", true},
      {true, false, "hull_critical", false}, {true, false, "map_edge", false}, {false, true, "map_edge", false},
      {false, true, "react_lead", false},    {false, true, "hull_critical", true}, {false, false, "map_edge", true},
  };
  // A fresh announcer per case keeps gaps and counts from one case out of the next. Own death lets
  // only player_death, react_lead and match_end_win through. suppress_low silences map_edge (3)
  // and react_lead (2) but not hull_critical (4).
  for (const Gate& g : gates) {
    Announcer b = rules_announcer(rules_line("edge", "map_edge", 3) + "," + rules_line("death", "player_death", 4) +
                                  "," + rules_line("lead", "react_lead", 2) + "," +
                                  rules_line("win", "match_end_win", 5) + "," + rules_line("hull", "hull_critical", 4));
    b.own_dead = g.own_dead;
    b.suppress_low = g.suppress_low;
    EXPECT_EQ(trigger_announcer_event(b, g.event, 10.0f).has_value(), g.speaks) << g.event;
  }
}

AnnouncerSnapshot rules_snapshot(std::uint32_t match_id) {
  AnnouncerSnapshot s;
  s.match_id = match_id;
  s.team_scores = {0, 0};
  s.pilots = {{1, 0, 1, true, true, true}, {2, 0, 1, true, true, false}, {3, 0, 2, true, true, false}};
  return s;
}

TEST(AnnouncerRules, OneFrameSpeaksTheHighestPriorityThenTheFirst) {
  // The edge is found before the lock in a frame that brings both.
  struct Case {
    int edge_priority;
    int lock_priority;
    const char* spoken;
  };
  const Case cases[] = {{4, 4, "edge"}, {4, 5, "lock"}, {5, 4, "edge"}};
  for (const Case& c : cases) {
    Announcer a = rules_announcer(rules_line("edge", "map_edge", c.edge_priority) + "," +
                                  rules_line("lock", "missile_lock_on_you", c.lock_priority));
    AnnouncerSnapshot s = rules_snapshot(1);
    // The first snapshot only sets the baseline, so it speaks nothing.
    EXPECT_FALSE(announcer_update(a, &s, 0.1f, 10.0f));
    s.near_edge = true;
    s.locked_on = true;
    // Equal priorities keep the edge, found first; only a higher lock priority wins.
    EXPECT_EQ(rules_spoken(announcer_update(a, &s, 0.1f, 10.1f)), c.spoken);
  }
}

TEST(AnnouncerRules, DelayedEventsSpeakOnTimeUnlessTheMatchChanges) {
  Announcer a = rules_announcer(rules_line("go", "match_start", 5) + "," + rules_line("win", "match_end_win", 5));
  AnnouncerSnapshot s = rules_snapshot(7);
  // match_start speaks 0.4 s after it is announced: not at 0.3, at 0.4. match_end_win waits 1.5 s,
  // from 10.0 to 11.5, and needs no snapshot.
  EXPECT_FALSE(announcer_update(a, &s, 0.1f, 0.0f));
  EXPECT_FALSE(announce_event(a, "match_start", 0.0f));
  EXPECT_FALSE(announcer_update(a, &s, 0.1f, 0.3f));
  EXPECT_EQ(rules_spoken(announcer_update(a, &s, 0.1f, 0.4f)), "go");
  EXPECT_FALSE(announce_event(a, "match_end_win", 10.0f));
  EXPECT_FALSE(announcer_update(a, nullptr, 0.1f, 11.4f));
  EXPECT_EQ(rules_spoken(announcer_update(a, nullptr, 0.1f, 11.5f)), "win");

  EXPECT_FALSE(announce_event(a, "match_end_win", 20.0f));
  s.match_id = 8;
  // The match id changes while match_end_win waits, so it is dropped and never speaks, leaving
  // nothing scheduled.
  EXPECT_FALSE(announcer_update(a, &s, 0.1f, 20.5f));
  EXPECT_FALSE(announcer_update(a, &s, 0.1f, 25.0f));
  EXPECT_TRUE(a.scheduled.empty());
}

TEST(AnnouncerRules, DecksSurviveAMatchChangeButCountsDoNot) {
  Announcer a = rules_announcer(rules_line("w1", "warmup_open", 5) + "," + rules_line("w2", "warmup_open", 5) + "," +
                                rules_line("w3", "warmup_open", 5));
  AnnouncerSnapshot s = rules_snapshot(1);
  s.warmup_s = 10.0;
  // warmup_s makes the update announce warmup_open, and only once per match. Three match ids give
  // three lines, and the deck carried across them deals w1, w2 and w3 once each.
  const std::string first = rules_spoken(announcer_update(a, &s, 0.1f, 1.0f));
  EXPECT_NE(first, "-");
  EXPECT_FALSE(trigger_announcer_event(a, "warmup_open", 20.0f));  // once a match
  s.match_id = 2;
  const std::string second = rules_spoken(announcer_update(a, &s, 0.1f, 30.0f));
  s.match_id = 3;
  const std::string third = rules_spoken(announcer_update(a, &s, 0.1f, 60.0f));
  EXPECT_EQ((std::set<std::string>{first, second, third}), (std::set<std::string>{"w1", "w2", "w3"}));
}

}  // namespace
}  // namespace announcer_rules_test
}  // namespace hv::audio
