/*
 * Checks the chat log. take_chat_input trims and closes the input line, send_chat_line sends it
 * through the session, and draw_chat lays the log and input out as glyph quads. Layout follows the
 * window height and the global HUD scale, which the fixture pins at 1. A closed chat shows recent
 * lines that fade with age; an open input shows more lines at full alpha plus a prompt box and
 * cursor. Text runs come back in pairs, prefix then message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv_client/hud/chat.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/tests/hud/probe_font.hpp"
#include "hv_client/tests/session_fixture.hpp"

namespace hv::client {
namespace hud_chat_test {
namespace {

using testing::DrawnText;
using testing::drawn_texts;
using testing::probe_font;

TEST(ChatInput, TakingTrimsWhiteSpaceAndGivesNothingForABlankLine) {
  struct Case {
    std::optional<ChatInputLine> input;
    std::optional<ChatInputLine> taken;
  };
  // Trimming covers Unicode spaces such as no-break, ideographic and em spaces, keeps inner spaces
  // and the team flag, and a line left empty gives nothing.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {ChatInputLine{"", false}, std::nullopt},
      {ChatInputLine{"   ", true}, std::nullopt},
      {ChatInputLine{"\u00A0\u3000\u2003", false}, std::nullopt},
      {ChatInputLine{"  o7 all  ", true}, ChatInputLine{"o7 all", true}},
      {ChatInputLine{"\u3000h\u00E9llo\u00A0", false}, ChatInputLine{"h\u00E9llo", false}},
      {ChatInputLine{"gg", false}, ChatInputLine{"gg", false}},
  };
  for (const Case& c : cases) {
    ChatLog log;
    log.input = c.input;
    EXPECT_EQ(take_chat_input(log), c.taken) << (c.input ? c.input->text : "closed");
    EXPECT_FALSE(log.input) << "taking closes the input in every case";
  }
}

TEST(ChatInput, EnterOnABlankLineSendsNoChat) {
  testing::Harness h;
  h.welcome();
  // Cleared after the welcome so that only chat sends remain to check.
  h.script->sent.clear();
  h.session->chat.input = ChatInputLine{"   ", false};
  send_chat_line(*h.session);
  EXPECT_TRUE(h.script->sent.empty());
  EXPECT_FALSE(h.session->chat.input);
  h.session->chat.input = ChatInputLine{" o7 ", false};
  send_chat_line(*h.session);
  // The trimmed line goes out as an all-scope chat because team is false.
  EXPECT_EQ(h.script->sent, (std::vector<net::ClientMessage>{net::client_msg::Chat{"o7", net::ChatScope::All}}));
}

// A 1280 x 720 window at HUD scale 1: text 12.96 px, lines from x 25.6 and y 57.6, 537.6 px wide,
// 14.256 px apart.
constexpr float kWidth = 1280.0f;
constexpr float kHeight = 720.0f;
constexpr float kSize = 0.018f * kHeight;
constexpr float kX0 = 0.02f * kWidth;
constexpr float kY0 = 0.08f * kHeight;
constexpr float kLine = 1.1f * kSize;

// Message text is white; kNotice colours a server line's prefix and the input prompt, kTeam the
// [TEAM] prefix, kSender a plain name prefix.
constexpr ui::Colour kText{1, 1, 1, 1};
constexpr ui::Colour kNotice{1, 0.82f, 0.45f, 1};
constexpr ui::Colour kTeam{0.7f, 0.85f, 1, 1};
constexpr ui::Colour kSender{0.78f, 0.78f, 0.78f, 1};

ui::Colour with_alpha(ui::Colour c, float a) {
  c[3] = a;
  return c;
}

// Age is in seconds; draw_chat fades and hides lines by it.
ChatEntry message(std::string sender, std::string text, float age_s, bool team = false) {
  return ChatEntry{std::move(sender), std::move(text), team, age_s};
}

class ChatOverlay : public ::testing::Test {
 protected:
  void SetUp() override { set_hud_scale(1.0f); }
  void TearDown() override { set_hud_scale(1.0f); }
  std::vector<DrawnText> draw() const { return drawn_texts(draw_chat(log_, font_, kWidth, kHeight)); }
  // The message texts drawn (every second run; the others are the prefixes).
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    const auto runs = draw();
    for (std::size_t i = 1; i < runs.size(); i += 2) out.push_back(runs[i].text);
    return out;
  }

  ui::FontAtlas font_ = probe_font();
  ChatLog log_;
};

TEST_F(ChatOverlay, PrefixesTellLocalTeamAndAllLinesApart) {
  log_.push(message("", "Server restarting", 0.0f, true));
  log_.push(message("Ann", "left flank", 0.0f, true));
  log_.push(message("Ann", "gg", 0.0f));
  // An empty sender draws the notice mark; the text then starts half a size per prefix character
  // further on, with the two-character mark counted as two.
  const std::vector<DrawnText> want = {
      {"\u00BB ", kNotice, kX0, kY0},
      {"Server restarting", kText, kX0 + 2 * 0.5f * kSize, kY0},
      {"[TEAM] Ann: ", kTeam, kX0, kY0 + kLine},
      {"left flank", kText, kX0 + 12 * 0.5f * kSize, kY0 + kLine},
      {"Ann: ", kSender, kX0, kY0 + 2 * kLine},
      {"gg", kText, kX0 + 5 * 0.5f * kSize, kY0 + 2 * kLine},
  };
  const auto got = draw();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].text, want[i].text);
    EXPECT_EQ(got[i].colour, want[i].colour);
    EXPECT_NEAR(got[i].x, want[i].x, 1e-3);
    EXPECT_NEAR(got[i].y, want[i].y, 1e-3);
  }
}

TEST_F(ChatOverlay, ClosedLinesFadeBetweenTenAndTwelveSecondsAndStayInTheLog) {
  log_.push(message("Ann", "gone", 12.0f));
  log_.push(message("Ann", "half", 11.0f));
  log_.push(message("Ann", "new", 0.0f));
  const auto runs = draw();
  // 11 s is halfway through the 10 to 12 s fade, so both runs of that line take alpha 0.5; the 12
  // s line draws nothing.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[1].text, "half");
  EXPECT_EQ(runs[1].colour, with_alpha(kText, 0.5f));
  EXPECT_EQ(runs[0].colour, with_alpha(kSender, 0.5f));
  EXPECT_NEAR(runs[1].y, kY0, 1e-3) << "a hidden line takes no room";
  EXPECT_EQ(runs[3].colour, kText);
  EXPECT_EQ(log_.entries.size(), 3u);

  // Opening the input shows every line, faded ones too, at full alpha, with the cursor as the last
  // text.
  open_chat_input(log_);
  EXPECT_EQ(texts(), (std::vector<std::string>{"gone", "half", "new", "_"}));
  for (const DrawnText& run : draw()) EXPECT_EQ(run.colour[3], 1.0f) << run.text;
}

TEST_F(ChatOverlay, ClosedShowsAtMostTheNewestFiveOpenTheNewestTen) {
  for (int i = 0; i < 12; ++i) log_.push(message("Ann", std::to_string(i), 0.0f));
  // Closed, only the last five entries are considered; hiding entry 9 leaves four drawn.
  EXPECT_EQ(texts(), (std::vector<std::string>{"7", "8", "9", "10", "11"}));
  // Hidden lines count towards the five.
  log_.entries[9].age_s = 20.0f;
  EXPECT_EQ(texts(), (std::vector<std::string>{"7", "8", "10", "11"}));
  open_chat_input(log_);
  // Open, the newest ten lines plus the cursor.
  EXPECT_EQ(texts(), (std::vector<std::string>{"2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "_"}));
}

TEST_F(ChatOverlay, AnOpenInputDrawsItsBoxPromptAndCursor) {
  for (const bool team : {false, true}) {
    SCOPED_TRACE(team);
    ChatLog log;
    log.push(message("Ann", "hi", 0.0f));
    open_chat_input(log);
    log.input->team = team;
    const auto quads = draw_chat(log, font_, kWidth, kHeight);
    // After the one line: the box, then the prompt and a lone cursor, each with its outline.
    const float y = kY0 + kLine;
    // Five quads per probe glyph; the line "Ann: hi" has seven glyphs, so the box is quad 35.
    const std::size_t line_quads = 5 * (5 + 2);
    ASSERT_GT(quads.size(), line_quads);
    const ui::UiQuad& box = quads[line_quads];
    EXPECT_EQ(box.kind, ui::kQuadSolid);
    EXPECT_NEAR(box.x0, kX0 - 6, 1e-3);
    EXPECT_NEAR(box.y0, y - 2, 1e-3);
    // The box reaches 6 px past the 0.42-width text column on each side, from 2 px above the line
    // to its bottom.
    EXPECT_NEAR(box.x1, kX0 + 0.42f * kWidth + 6, 1e-3);
    EXPECT_NEAR(box.y1, y + kLine, 1e-3);
    EXPECT_EQ((ui::Colour{box.r, box.g, box.b, box.a}), (ui::Colour{0, 0, 0, 0.35f}));
    const std::string prompt = team ? "Say (team): " : "Say (all): ";
    // Everything after the box is the prompt and cursor glyphs.
    EXPECT_EQ(quads.size(), line_quads + 1 + 5 * (prompt.size() + 1));
    const auto runs = drawn_texts(quads);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[2].text, prompt);
    EXPECT_EQ(runs[2].colour, kNotice);
    EXPECT_NEAR(runs[2].y, y, 1e-3);
    EXPECT_EQ(runs[3].text, "_");
    // The cursor follows the prompt at half a size per character.
    EXPECT_NEAR(runs[3].x, kX0 + 0.5f * kSize * static_cast<float>(prompt.size()), 1e-3);
  }
  // With no lines the input takes the first line.
  ChatLog empty;
  open_chat_input(empty);
  // An empty log puts the box at the first line's top.
  EXPECT_NEAR(draw_chat(empty, font_, kWidth, kHeight).front().y0, kY0 - 2, 1e-3);
}

TEST_F(ChatOverlay, LongLinesAreCutAndALongInputKeepsItsEndInView) {
  // 537.6 px for a line: after "Ann: " (32.4 px) a message keeps 74 characters and the dots; the
  // input keeps what fits after "Say (all): " and one more character's room, 69 characters.
  std::string digits;
  for (int i = 0; i < 12; ++i) digits += "0123456789";
  log_.push(message("Ann", digits, 0.0f));
  open_chat_input(log_);
  chat_input_type_text(log_, digits);
  const auto runs = draw();
  ASSERT_EQ(runs.size(), 4u);
  // The message keeps its start, the input its end.
  EXPECT_EQ(runs[1].text, digits.substr(0, 74) + "...");
  EXPECT_EQ(runs[3].text, digits.substr(120 - 69) + "_");
}

TEST_F(ChatOverlay, TextSizeFollowsTheHudScaleWithAFloor) {
  struct Case {
    float scale, height, size;
  };
  // Size is 0.018 of the height times the scale, never below 11: scale 0.75 at 720 gives 9.72 and
  // a 400 px height gives 7.2, both raised to 11.
  const Case cases[] = {{1.0f, 720.0f, 12.96f}, {1.5f, 720.0f, 19.44f}, {0.75f, 720.0f, 11.0f}, {1.0f, 400.0f, 11.0f}};
  log_.push(message("Ann", "x", 0.0f));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    set_hud_scale(c.scale);
    const auto quads = draw_chat(log_, font_, kWidth, c.height);
    ASSERT_FALSE(quads.empty());
    EXPECT_NEAR(quads.back().y1 - quads.back().y0, c.size, 1e-3) << "the probe glyphs are one em tall";
  }
}

}  // namespace
}  // namespace hud_chat_test
}  // namespace hv::client
