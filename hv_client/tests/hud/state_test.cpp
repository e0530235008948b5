/*
 * Tests the HUD options and the announcer subtitle. The options and the subtitle are held outside
 * any one test, so the fixtures restore the defaults and clear the subtitle after each case. The
 * cases cover how scale inputs are clamped, which options a new thread sees, wrapping by character
 * count, how long each page is shown, and when the subtitle ends. They use a limit of 56
 * characters per line and a hold of 0.4 s after a line's duration.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "hv_client/hud/state.hpp"

namespace hv::client {
namespace hud_state_test {
namespace {

// Non-finite inputs check that the setters fall back to 1 instead of clamping to a bound.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class HudOptionsTest : public ::testing::Test {
 protected:
  // The options outlive the test, so each one goes back to the value every other test assumes.
  void TearDown() override {
    set_hud_scale(1.0f);
    set_name_labels(true);
    set_reduce_motion(false);
    set_announcer_text(true);
    set_subtitle_size(1.0f);
  }
};

TEST_F(HudOptionsTest, ScalesAreHeldToTheirRangeAndNonNumbersGiveOne) {
  struct Case {
    float given, hud_scale, subtitle_size;
  };
  // Each case lists the input, then the expected HUD scale (held to 0.75..1.5) and subtitle size
  // (held to 0.8..1.6). For example, 2.0 gives 1.5 and 1.6, and -3.0 gives 0.75 and 0.8, while
  // either infinity gives 1.
  const Case cases[] = {
      {kNaN, 1.0f, 1.0f}, {kInf, 1.0f, 1.0f}, {-kInf, 1.0f, 1.0f}, {2.0f, 1.5f, 1.6f},
      {0.5f, 0.75f, 0.8f}, {1.2f, 1.2f, 1.2f}, {-3.0f, 0.75f, 0.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    set_hud_scale(c.given);
    set_subtitle_size(c.given);
    EXPECT_EQ(current_hud_scale(), c.hud_scale);
    EXPECT_EQ(hud_options().subtitle_size, c.subtitle_size);
  }
}

// The new thread has never set a HUD scale, so it sees the default 1.0 but sees every other option
// as set here.
TEST_F(HudOptionsTest, TheHudScaleIsPerThreadTheOthersAreShared) {
  set_hud_scale(1.5f);
  set_name_labels(false);
  set_reduce_motion(true);
  set_announcer_text(false);
  set_subtitle_size(1.4f);
  HudOptions seen;
  // The thread is joined before seen is compared, so the copy it made is complete.
  std::thread([&] { seen = hud_options(); }).join();
  // Fields in setter order: HUD scale, name labels, reduce motion, announcer text, subtitle size.
  EXPECT_EQ(seen, (HudOptions{1.0f, false, true, false, 1.4f}));
  EXPECT_EQ(hud_options(), (HudOptions{1.5f, false, true, false, 1.4f}));
}

TEST(SubtitleWrap, WordsWrapByCharactersAtUnicodeWhiteSpace) {
  // A 57-character word is longer than a line; it keeps its own line and is not split.
  const std::string long_word(57, 'x');
  const std::string w27(27, 'a');
  const std::string w28(28, 'b');
  std::string cyr27, cyr28;
  // Each of these characters takes two bytes in UTF-8, so the limit is checked against characters,
  // not bytes.
  for (int i = 0; i < 27; ++i) cyr27 += "\u0436";
  cyr28 = cyr27 + "\u0436";
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // Any run of Unicode white space (no-break, ideographic, em space, next-line) is one break: runs
  // collapse to one space, ends are trimmed and text with no words gives no lines.
  const Case cases[] = {
      {"", {}},
      {" \t\r\n\v\f\u00A0\u3000\u2003\u0085", {}},
      {long_word, {long_word}},
      {"hi " + long_word + " yo", {"hi", long_word, "yo"}},
      {w27 + " " + w28, {w27 + " " + w28}},  // 56 characters: one line
      {w28 + " " + w28, {w28, w28}},         // 57: two
      {cyr27 + " " + cyr28, {cyr27 + " " + cyr28}},  // 56 characters though 111 bytes
      {"  one\u00A0\u00A0two\u3000three\n\nfour  ", {"one two three four"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_words(c.text, kSubtitleLineChars), c.lines) << c.text;
}

TEST(SubtitlePages, EachPageGetsItsShareOfTheLineByLength) {
  // Page 0 weighs 4 + 6 = 10 characters and page 1 weighs 30, so with a 4 s line page 0 gets 10/40
  // × 4 = 1 s. Times below zero stay on page 0, and times at or past the end stay on the last
  // page.
  const std::vector<SubtitlePage> pages = {{std::string(4, 'a'), std::string(6, 'b')}, {std::string(30, 'c')}};
  struct Case {
    double elapsed;
    std::size_t page;
  };
  const Case cases[] = {{-1.0, 0}, {0.0, 0}, {0.99, 0}, {1.0, 1}, {3.99, 1}, {4.0, 1}, {4.39, 1}};
  for (const Case& c : cases) EXPECT_EQ(subtitle_page_at(pages, c.elapsed, 4.0), c.page) << c.elapsed;
  // An empty page list still returns index 0.
  EXPECT_EQ(subtitle_page_at({}, 1.0, 4.0), 0u);
  // An empty page still weighs one character.
  EXPECT_EQ(subtitle_page_at({{""}, {std::string(3, 'x')}}, 0.99, 4.0), 0u);
  // The empty page counts as 1 of 4 characters, so with a 4 s line it ends at 1.0 s.
  EXPECT_EQ(subtitle_page_at({{""}, {std::string(3, 'x')}}, 1.0, 4.0), 1u);
}

// The subtitle outlives a test, so it is cleared before and after each case, and the option reset
// of the base fixture still runs.
class Subtitle : public HudOptionsTest {
 protected:
  void SetUp() override { clear_announcer_subtitle(); }
  void TearDown() override {
    clear_announcer_subtitle();
    HudOptionsTest::TearDown();
  }
};

TEST_F(Subtitle, PagesTurnWithTheLineAndTheReaderDropsItAfterTheHold) {
  // Three full lines: the first page weighs 112 characters, the second 56; a 3 s line turns the
  // page at 2 s and the subtitle goes at 3.4 s.
  const std::string line(56, 'x');
  // The speaker is upper-cased with full case mapping, so ß becomes SS. Two wrapped lines fit on a
  // page, and the subtitle starts at time 100.
  show_announcer_subtitle("straße", line + " " + line + " " + line, 3.0, 100.0);
  const auto first = read_announcer_subtitle(100.0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->speaker, "STRASSE");
  EXPECT_EQ(first->pages, (std::vector<SubtitlePage>{{line, line}, {line}}));
  EXPECT_EQ(first->page, 0u);
  // The page turns at 102 s: 2 of the 3 s for page 0, which holds 112 of 168 characters.
  EXPECT_EQ(read_announcer_subtitle(101.9)->page, 0u);
  EXPECT_EQ(read_announcer_subtitle(102.1)->page, 1u);
  EXPECT_EQ(read_announcer_subtitle(103.39)->page, 1u);
  // The subtitle is gone at 3 s plus the 0.4 s hold.
  EXPECT_FALSE(read_announcer_subtitle(103.4));
  EXPECT_FALSE(read_announcer_subtitle(100.0)) << "dropped by the reader, not just hidden";
}

TEST_F(Subtitle, ALineWithoutWordsHasNoPagesAndStillExpires) {
  show_announcer_subtitle("Announcer", " \t\u3000 ", 4.0, 10.0);
  const auto view = read_announcer_subtitle(14.39);
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->pages.empty());
  // A page index at or past the page count is how a view with nothing to draw is shown.
  EXPECT_GE(view->page, view->pages.size()) << "nothing to draw";
  // 10 + 4 + 0.4: the hold applies even with no pages.
  EXPECT_FALSE(read_announcer_subtitle(14.4));
}

TEST_F(Subtitle, WithTheTextOffTheReaderNeitherShowsNorExpiresIt) {
  show_announcer_subtitle("ann", "one two", 1.0, 50.0);
  set_announcer_text(false);
  // At 80 s the subtitle would have expired, but the reader neither returns it nor drops it while
  // the text is off.
  EXPECT_FALSE(read_announcer_subtitle(50.5));
  EXPECT_FALSE(read_announcer_subtitle(80.0));
  set_announcer_text(true);
  // 51.0 is before 50 + 1 + 0.4, so the kept subtitle shows again once the text is back on.
  const auto view = read_announcer_subtitle(51.0);
  ASSERT_TRUE(view) << "switched back on within its time";
  EXPECT_EQ(view->pages, (std::vector<SubtitlePage>{{"one two"}}));
}

TEST_F(Subtitle, ANewLineReplacesTheOldAndClearOrABrokenDurationEndsIt) {
  show_announcer_subtitle("a", "first", 5.0, 0.0);
  show_announcer_subtitle("b", "second", 5.0, 1.0);
  // Showing a new subtitle replaces the speaker and text outright, and the speaker is upper-cased.
  EXPECT_EQ(read_announcer_subtitle(1.0)->speaker, "B");
  clear_announcer_subtitle();
  EXPECT_FALSE(read_announcer_subtitle(1.0));
  // A duration that is not a number would otherwise keep the subtitle up for good.
  show_announcer_subtitle("c", "third", std::numeric_limits<double>::quiet_NaN(), 2.0);
  // A NaN duration gives nothing to read, even at the subtitle's own start time.
  EXPECT_FALSE(read_announcer_subtitle(2.0));
}

}  // namespace
}  // namespace hud_state_test
}  // namespace hv::client
