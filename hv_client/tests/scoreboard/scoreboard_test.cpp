/*
 * Checks the scoreboard's layout, text and ordering by drawing with a probe font whose glyph
 * widths are fixed, so every expected position can be worked out by hand from the window size. The
 * layout numbers recur throughout: the text size s is 0.018 of the window height, the panel is
 * 0.44 of the width and centred, its top is at 0.065 of the height, and its inner margin is 0.9 s.
 * The fixture resets the HUD scale around each test, because one test raises it. The ordering
 * tests call scoreboard_row_less and group_rows_by_team directly, without drawing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hv_client/hud/state.hpp"
#include "hv_client/scoreboard/scoreboard.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/tests/hud/probe_font.hpp"
#include "hv_client/ui/font.hpp"

namespace hv::client {
namespace scoreboard_scoreboard_test {
namespace {

using testing::DrawnText;
using testing::drawn_texts;
using testing::probe_font;

// Expected colours, compared exactly with drawn texts and quads. kBackground must be the first
// quad, kOwnBand marks the own row's band, and kAmber is used by both the round banner and the own
// row's accent.
constexpr ui::Colour kWhite{1, 1, 1, 1};
constexpr ui::Colour kGrey{0.72f, 0.72f, 0.72f, 1};
constexpr ui::Colour kAmber{1, 0.82f, 0.45f, 1};
constexpr ui::Colour kTeam1{0.62f, 0.84f, 1, 1};
constexpr ui::Colour kTeam2{1, 0.55f, 0.45f, 1};
constexpr ui::Colour kBackground{0.02f, 0.03f, 0.05f, 0.86f};
constexpr ui::Colour kOwnBand{0.16f, 0.18f, 0.22f, 0.85f};

// Every row gets ship "fighter", ping 40 and alive set, so a test changes only the fields it cares
// about. The team defaults to 0, and rows of team 0 are left out of the team groups.
RosterRow row(std::string name, std::uint32_t kills, std::uint32_t deaths, std::uint8_t team = 0) {
  RosterRow r;
  r.callsign = std::move(name);
  r.ship = "fighter";
  r.kills = kills;
  r.deaths = deaths;
  r.ping_ms = 40;
  r.alive = 1;
  r.team = team;
  return r;
}

// Lets sorted rows be compared by their callsigns alone.
std::vector<std::string> names_of(const std::vector<RosterRow>& rows) {
  std::vector<std::string> out;
  for (const RosterRow& r : rows) out.push_back(r.callsign);
  return out;
}

// Packs a quad's channels into a Colour so quads can be compared with the constants above.
ui::Colour colour_of(const ui::UiQuad& q) { return {q.r, q.g, q.b, q.a}; }

// The probe font: every ASCII character half an em wide, ascent + descent exactly one em.
class Scoreboard : public ::testing::Test {
 protected:
  // The scale is set through set_hud_scale and outlives a test. Resetting it on both sides keeps a
  // test that sets 1.5 from moving the text of the tests after it.
  void SetUp() override { set_hud_scale(1.0f); }
  void TearDown() override { set_hud_scale(1.0f); }
  const ui::FontAtlas font = probe_font();

  // The texts drawn, without the outline copies.
  std::vector<DrawnText> texts(const ScoreboardData& d, float w = 1280.0f, float h = 720.0f) const {
    // Draws into quads and keeps only the text runs, one per string, with their position and
    // colour.
    return drawn_texts(scoreboard_draw(d, font, w, h));
  }
  static const DrawnText* find(const std::vector<DrawnText>& texts, std::string_view text) {
    // Returns the first match in draw order, so where two runs share a text, the earlier row wins.
    const auto it = std::find_if(texts.begin(), texts.end(), [&](const DrawnText& t) { return t.text == text; });
    return it == texts.end() ? nullptr : &*it;
  }
  // The callsigns in the order drawn: the runs drawn at the callsign column of a 1280 x 720 window.
  static std::vector<std::string> drawn_callsigns(const std::vector<DrawnText>& texts) {
    // Worked numbers at 1280 x 720: s = 12.96, the panel's left edge is (1280 - 563.2) / 2 =
    // 358.4, tx = 370.064, and the callsign column is at tx + 2.1 s = 397.28. The 2.1 s is the
    // same width that draw_rank_badge returns, so the callsigns begin right after the badge.
    const float s = 0.018f * 720.0f;
    const float tx = (1280.0f - 0.44f * 1280.0f) / 2.0f + 0.9f * s;
    std::vector<std::string> out;
    for (const DrawnText& t : texts) {
      // A 1e-3 tolerance picks out the runs starting at the callsign column and no other column.
      if (std::abs(t.x - (tx + 2.1f * s)) < 1e-3f) out.push_back(t.text);
    }
    return out;
  }
};

// The title shows the mode, the round and the target. A team count of 0 gives "DOGFIGHT", any
// other count gives "TEAM DOGFIGHT", and a fleet battle shows "MATCH" with no target.
TEST_F(Scoreboard, TitleNamesModeMatchAndTarget) {
  struct Case {
    std::uint8_t team_count;
    bool fleet;
    std::uint32_t match;
    std::uint32_t first_to;
    const char* want;
  };
  const Case cases[] = {
      {2, false, 2, 3, "TEAM DOGFIGHT  |  ROUND 2  |  FIRST TO 3"},
      {0, false, 1, 3, "DOGFIGHT  |  ROUND 1  |  FIRST TO 3"},
      {2, true, 4, 25, "FLEET BATTLE  |  MATCH 4"},
  };
  const float s = 0.018f * 720.0f;
  const float left = (1280.0f - 0.44f * 1280.0f) / 2.0f;
  for (const Case& c : cases) {
    ScoreboardData d;
    d.team_count = c.team_count;
    d.fleet_battle = c.fleet;
    d.match_id = c.match;
    d.kills_to_win = c.first_to;
    const auto drawn = texts(d);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn[0].text, c.want);
    EXPECT_EQ(drawn[0].colour, kWhite);
    // At 720 high: x = 358.4 + 0.9 × 12.96 = 370.064 and y = 46.8 + 11.664 = 58.464.
    EXPECT_FLOAT_EQ(drawn[0].x, left + 0.9f * s);
    EXPECT_FLOAT_EQ(drawn[0].y, 0.065f * 720.0f + 0.9f * s);
    // The default map name is empty, and it must not produce an empty text run.
    EXPECT_EQ(find(drawn, ""), nullptr);
  }
}

// Underscores become spaces and the name is upper-cased, while its right end lines up with the
// panel's inner right edge.
TEST_F(Scoreboard, MapNameIsSpacedUpperCasedAndEndsAtTheRightEdge) {
  ScoreboardData d;
  d.map_name = "the_seam_rift";
  const auto drawn = texts(d);
  const DrawnText* map = find(drawn, "THE SEAM RIFT");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->colour, kGrey);
  const float s = 0.018f * 720.0f;
  const float xr = (1280.0f + 0.44f * 1280.0f) / 2.0f - 0.9f * s;
  // The name is 13 glyphs of 0.5 s, so 84.24 wide. The inner right edge is 921.6 - 11.664 =
  // 909.936, so the name starts at 825.696.
  EXPECT_NEAR(map->x + 13 * 0.5f * s, xr, 1e-3);
  EXPECT_EQ(map->y, drawn[0].y) << "on the title line";

  d.map_name = "";
  // An empty name removes exactly one run and leaves the rest of the board unchanged.
  EXPECT_EQ(texts(d).size(), drawn.size() - 1) << "no map text when the name is not known";
}

// The banner is present only while the countdown is positive. A winning team that is not zero
// names the team even when a leader is known, team 0 falls back to the leader, and with neither it
// says "Round over".
TEST_F(Scoreboard, BannerSaysWhoWonAndRoundsHalvesToEven) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double next_s;
    std::uint8_t winning_team;
    std::optional<std::string> leader;
    std::optional<std::string> want;
  };
  // Halves round to even: 2.5 → 2, 3.5 → 4 and 1.5 → 2. The value 0.4 still shows "0 s", so the
  // check for a banner uses the raw countdown and not the rounded one. Negative and NaN countdowns
  // give no banner.
  const Case cases[] = {
      {2.5, 2, std::nullopt, "Team 2 wins the round. Next round in 2 s"},
      {0.4, 2, std::nullopt, "Team 2 wins the round. Next round in 0 s"},
      {3.5, 1, "Ann", "Team 1 wins the round. Next round in 4 s"},
      {2.5, 0, "Ann", "Ann wins the round. Next round in 2 s"},
      {1.5, 0, std::nullopt, "Round over. Next round in 2 s"},
      {0.0, 2, "Ann", std::nullopt},
      {-3.0, 2, std::nullopt, std::nullopt},
      {nan, 2, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ScoreboardData d;
    d.next_match_s = c.next_s;
    d.winning_team = c.winning_team;
    d.leader_callsign = c.leader;
    EXPECT_EQ(scoreboard_round_banner(d), c.want) << c.next_s;
  }
}

TEST_F(Scoreboard, BannerIsCentredAmberAndCountsInTheRowBudget) {
  // A 1080-pixel window with one team of twelve: the rows' budget decides their height, between
  // the smallest and the largest row, both with and without the banner's units.
  const float h = 1080.0f;
  const float w = 1920.0f;
  // The banner's text width is measured at s = 19.44, which is 0.018 of 1080.
  const float s = 0.018f * h;
  ScoreboardData d;
  d.team_count = 1;
  // Kills fall from 20 to 9 as the names rise from p10 to p21, so the sorted order equals the name
  // order: p10 is first and p21 is last.
  for (int i = 0; i < 12; ++i) d.rows.push_back(row("p" + std::to_string(10 + i), 20 - i, 0, 1));
  const auto row_pitch = [&](const std::vector<DrawnText>& drawn) {
    const DrawnText* first = find(drawn, "p10");
    const DrawnText* second = find(drawn, "p11");
    return second->y - first->y;
  };
  // Worked numbers: the budget is 0.355 × 1080 = 383.4. Without a banner it is shared by 16.9
  // units, giving a pitch of about 22.686; the banner's 1.3 units make 18.2, giving about 21.066.
  const float budget = 0.42f * h - 0.065f * h;
  const auto plain = texts(d, w, h);
  EXPECT_NEAR(row_pitch(plain), budget / (1.3f + 2.2f + 12 + 1.4f), 1e-3);

  d.next_match_s = 2.5;
  d.winning_team = 1;
  const auto with_banner = texts(d, w, h);
  const float rh = budget / (1.3f + 2.2f + 12 + 1.3f + 1.4f);
  EXPECT_NEAR(row_pitch(with_banner), rh, 1e-3);
  // The banner is the last text drawn.
  const DrawnText& banner = with_banner.back();
  EXPECT_EQ(banner.text, "Team 1 wins the round. Next round in 2 s");
  EXPECT_EQ(banner.colour, kAmber);
  const float width = static_cast<float>(banner.text.size()) * 0.5f * s;
  // The banner is centred across the whole window, not the panel. It has 40 glyphs × 9.72 = 388.8,
  // so x = (1920 - 388.8) / 2 = 765.6.
  EXPECT_NEAR(banner.x, (w - width) / 2.0f, 1e-3);
  EXPECT_NEAR(banner.y, find(with_banner, "p21")->y + rh + 0.3f * rh, 1e-3);

  // The background ends 0.54 s below the line after the banner.
  const auto quads = scoreboard_draw(d, font, w, h);
  // The background quad is first and stretches to cover the banner.
  EXPECT_NEAR(quads.front().y1, banner.y + rh + 0.54f * s, 1e-3);
  EXPECT_EQ(colour_of(quads.front()), kBackground);
}

TEST(ScoreboardOrder, MoreKillsThenFewerDeathsThenCallsignIgnoringCase) {
  // "ace" leads on kills despite 9 deaths. "amy" and "Zed" tie at 5 kills and 1 death and are
  // ordered by lower-cased name, and "bob" has more deaths, so it comes last.
  const std::vector<RosterRow> rows = {row("bob", 5, 2), row("Zed", 5, 1), row("amy", 5, 1), row("ace", 6, 9)};
  std::vector<RosterRow> sorted = rows;
  std::sort(sorted.begin(), sorted.end(), scoreboard_row_less);
  EXPECT_EQ(names_of(sorted), (std::vector<std::string>{"ace", "amy", "Zed", "bob"}));

  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  const Case names[] = {
      {"amy", "amya", true},        // a prefix before its extensions
      {"amya", "amy", false},       //
      {"Ann", "ann", false},        // equal once lower-cased
      {"ann", "Ann", false},        //
      {"zed", "\u00C9lan", true},   // byte order: é (C3 A9) after every ASCII letter
      {"\u00C9lan", "\u00E9mile", true},  // É lower-cases to é before comparing
  };
  for (const Case& c : names) {
    // Since "Ann" and "ann" are each not less than the other, they are equivalent, and std::sort
    // may place them either way. This is why the drawing test tells equal rows apart by ship.
    EXPECT_EQ(scoreboard_row_less(row(c.a, 1, 1), row(c.b, 1, 1)), c.less) << c.a << " < " << c.b;
  }
}

// There is one group per listed team, in the list's order and including empty ones. Rows of
// unlisted teams (team 0 here) belong to no group.
TEST(ScoreboardOrder, GroupsFollowTheTeamListAndKeepRowOrder) {
  const std::vector<RosterRow> rows = {row("a", 1, 0, 2), row("b", 1, 0, 1), row("c", 1, 0, 2), row("d", 1, 0, 0)};
  const std::uint8_t teams[] = {2, 1, 3};
  const auto groups = group_rows_by_team(rows, teams);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].team, 2);
  // The groups hold pointers into the input vector, so they are valid only while that vector lives
  // unchanged.
  EXPECT_EQ(groups[0].rows, (std::vector<const RosterRow*>{&rows[0], &rows[2]}));
  EXPECT_EQ(groups[1].team, 1);
  EXPECT_EQ(groups[1].rows, (std::vector<const RosterRow*>{&rows[1]}));
  EXPECT_EQ(groups[2].team, 3);
  EXPECT_TRUE(groups[2].rows.empty());
}

// "kit" and "Kit" are equal in every key and are told apart only by their ships. The ships are
// drawn upper-cased, as FIRST and SECOND.
TEST_F(Scoreboard, RowsAreDrawnSortedAndStable) {
  ScoreboardData d;
  d.rows = {row("bob", 5, 2), row("Zed", 5, 1), row("amy", 5, 1), row("ace", 6, 9), row("kit", 1, 1),
            row("Kit", 1, 1)};
  d.rows[4].ship = "first";
  d.rows[5].ship = "second";
  const auto drawn = texts(d);
  EXPECT_EQ(drawn_callsigns(drawn), (std::vector<std::string>{"ace", "amy", "Zed", "bob", "kit", "Kit"}));
  EXPECT_LT(find(drawn, "FIRST")->y, find(drawn, "SECOND")->y) << "rows equal in every key keep their order";
}

TEST_F(Scoreboard, TeamsOrderedByScoreWithTiesByIdAndForeignRowsLeftOut) {
  ScoreboardData d;
  d.team_count = 5;
  // Entry i is the total of team i + 1. Team 2 leads with 9, teams 1 and 3 tie at 4 and go by id,
  // then teams 4 and 5 follow with 0.
  d.team_totals = {4, 9, 4};  // team 4 and 5 have no entry and score 0
  d.rows = {row("one", 3, 0, 1), row("two", 3, 0, 2), row("none", 9, 0, 0), row("six", 9, 0, 6),
            row("five", 1, 0, 5)};
  // The own row sits in team 2, which is why that heading reads "(YOURS)".
  d.rows[1].own = 1;
  const auto drawn = texts(d);
  std::vector<std::string> headings;
  for (const DrawnText& t : drawn) {
    if (t.text.starts_with("TEAM ") && t.text.find('|') == std::string::npos) headings.push_back(t.text);
  }
  EXPECT_EQ(headings, (std::vector<std::string>{"TEAM 2 (YOURS)", "TEAM 1", "TEAM 3", "TEAM 4", "TEAM 5"}));
  // "none" is team 0 and "six" is team 6, past the count of 5.
  EXPECT_EQ(drawn_callsigns(drawn), (std::vector<std::string>{"two", "one", "five"}))
      << "rows of team 0 or above the team count are not shown";

  EXPECT_EQ(find(drawn, "TEAM 2 (YOURS)")->colour, kTeam2);
  EXPECT_EQ(find(drawn, "TEAM 1")->colour, kTeam1);
  EXPECT_EQ(find(drawn, "TEAM 5")->colour, kWhite) << "teams past the fourth are white";
  const float s = 0.018f * 720.0f;
  const DrawnText* team3 = find(drawn, "TEAM 3");
  // The team's score: right-aligned at the kills column, a little higher and larger.
  const auto score = std::find_if(drawn.begin(), drawn.end(), [&](const DrawnText& t) {
    // The score has the heading's colour and text "4" but a different y, which separates it from
    // the heading run.
    return t.colour == team3->colour && t.text == "4" && t.y != team3->y;
  });
  ASSERT_NE(score, drawn.end());
  EXPECT_NEAR(score->y, team3->y - 0.12f * s, 1e-3);
  const float xr = (1280.0f + 0.44f * 1280.0f) / 2.0f - 0.9f * s;
  // The score is one glyph drawn at 1.15 s, so it is 7.452 wide. Its right edge lands at the kills
  // column, 909.936 - 119.232 = 790.704.
  EXPECT_NEAR(score->x + 0.5f * 1.15f * s, xr - 9.2f * s, 1e-3);
}

TEST_F(Scoreboard, EmptyBoardStillDrawsTitleHeadingsSeparatorAndTeams) {
  for (const std::uint8_t teams : {0, 2}) {
    ScoreboardData d;
    d.team_count = teams;
    // With a team count of 0 the totals are not drawn. With 2 teams, team 1 shows 3 and team 2,
    // which has no entry, shows 0.
    d.team_totals = {3};
    const auto quads = scoreboard_draw(d, font, 1280.0f, 720.0f);
    const auto drawn = drawn_texts(quads);
    std::vector<std::string> text;
    for (const DrawnText& t : drawn) text.push_back(t.text);
    std::vector<std::string> want = {teams ? "TEAM DOGFIGHT  |  ROUND 0  |  FIRST TO 0" : "DOGFIGHT  |  ROUND 0  |  FIRST TO 0",
                                     "PILOT", "SHIP", "KILLS", "DEATHS", "PING"};
    if (teams) want.insert(want.end(), {"TEAM 1", "3", "TEAM 2", "0"});
    EXPECT_EQ(text, want);
    const float left = (1280.0f - 0.44f * 1280.0f) / 2.0f;
    EXPECT_EQ(colour_of(quads[0]), kBackground) << "the background comes first";
    EXPECT_FLOAT_EQ(quads[0].x0, left);
    EXPECT_FLOAT_EQ(quads[0].y0, 0.065f * 720.0f);
    const auto separators = std::count_if(quads.begin(), quads.end(), [](const ui::UiQuad& q) {
      // Matches one solid quad 1 pixel tall with alpha exactly 0.55, and exactly one such quad
      // must exist.
      return q.kind == ui::kQuadSolid && q.a == 0.55f && q.y1 - q.y0 == 1.0f;
    });
    EXPECT_EQ(separators, 1);
  }
}

TEST_F(Scoreboard, RowCellsPingsAndLongCallsigns) {
  ScoreboardData d;
  d.rows = {row(std::string(60, 'W'), 7, 3), row("quiet", 2, 1), row("far", 1, 1)};
  d.rows[0].ping_ms = 0;
  d.rows[1].ping_ms = 65535;
  d.rows[1].alive = 0;
  d.rows[2].ship = "heavy_bomber";
  const auto drawn = texts(d);
  const float s = 0.018f * 720.0f;
  const float left = (1280.0f - 0.44f * 1280.0f) / 2.0f;
  const float tx = left + 0.9f * s;
  const float xr = left + 0.44f * 1280.0f - 0.9f * s;
  const float xk = xr - 9.2f * s;
  // Worked numbers: xk = 790.704 and xs = 370.064 + 0.58 × 420.64 = 614.0352, the ship column.
  const float xs = tx + 0.58f * (xk - tx);

  const std::vector<std::string> names = drawn_callsigns(drawn);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(names[0].ends_with("...")) << names[0];
  // The callsign room is 243.9712 - 40.176 = 203.7952, which fits 31 glyphs of 6.48. A 32nd glyph
  // would need 207.36, so 60 W's are cut to 31 characters ending in "...".
  EXPECT_LE(static_cast<float>(names[0].size()) * 0.5f * s, xs - tx - 3.1f * s);
  EXPECT_GT(static_cast<float>(names[0].size() + 1) * 0.5f * s, xs - tx - 3.1f * s) << "as long as fits";

  // The white "-" (the grey ones are the badges of pilots without a rank).
  const auto dash = std::find_if(drawn.begin(), drawn.end(),
                                 [](const DrawnText& t) { return t.text == "-" && t.colour == kWhite; });
  ASSERT_NE(dash, drawn.end());
  // A ping of 0 is shown as "-" in white, with its right edge at the panel's inner right edge.
  EXPECT_NEAR(dash->x + 0.5f * s, xr, 1e-3) << "an unknown ping, right-aligned at the edge";
  const DrawnText* ping = find(drawn, "65535");
  ASSERT_NE(ping, nullptr);
  // The row with alive = 0 is dimmed, and the maximum 16-bit ping is still printed in full.
  EXPECT_EQ(ping->colour, (ui::Colour{0.75f, 0.75f, 0.75f, 1})) << "an inactive row is dimmed";
  EXPECT_EQ(find(drawn, "7")->colour, kWhite);
  // Ship names are upper-cased but keep their underscores, unlike map names.
  EXPECT_NE(find(drawn, "HEAVY_BOMBER"), nullptr);
  EXPECT_NEAR(find(drawn, "HEAVY_BOMBER")->x, xs, 1e-3);
}

// With a team count of 0, no team headings appear even though the rows carry teams.
TEST_F(Scoreboard, OwnRowHasBandAndAccentButNoTeamInAFreeForAll) {
  ScoreboardData d;
  d.rows = {row("me", 1, 0, 2), row("you", 0, 0, 1)};
  d.rows[0].own = 1;
  const auto quads = scoreboard_draw(d, font, 1280.0f, 720.0f);
  const auto drawn = drawn_texts(quads);
  for (const DrawnText& t : drawn) EXPECT_EQ(t.text.find("TEAM "), std::string::npos) << t.text;
  // "me" sorts first on 1 kill, so the first "FIGHTER" found is the own row's ship.
  EXPECT_EQ(find(drawn, "FIGHTER")->colour, (ui::Colour{0.85f, 0.85f, 0.85f, 1}));
  const auto band = std::find_if(quads.begin(), quads.end(), [](const ui::UiQuad& q) { return colour_of(q) == kOwnBand; });
  ASSERT_NE(band, quads.end());
  // The accent is the quad drawn right after the band: 2 pixels wide, with the band's top and
  // bottom.
  const ui::UiQuad& accent = *(band + 1);
  EXPECT_EQ(colour_of(accent), kAmber);
  EXPECT_FLOAT_EQ(accent.x1 - accent.x0, 2.0f);
  EXPECT_EQ(accent.y0, band->y0);
  EXPECT_EQ(accent.y1, band->y1);
  const float s = 0.018f * 720.0f;
  const DrawnText* me = find(drawn, "me");
  // The band's top is 0.08 of the row text size above the callsign's y, and the row text size is
  // 1.18 s.
  EXPECT_NEAR(band->y0, me->y - 0.08f * 1.18f * s, 1e-3);
  EXPECT_EQ(std::count_if(quads.begin(), quads.end(), [](const ui::UiQuad& q) { return colour_of(q) == kOwnBand; }), 1);
}

TEST_F(Scoreboard, ASmallWindowKeepsTwelvePixelsEachSide) {
  ScoreboardData d;
  d.rows = {row("a", 1, 1)};
  // At 200 wide, 0.44 of the width would leave the panel 88 pixels wide. Instead, the panel spans
  // from 12 to 188.
  const auto quads = scoreboard_draw(d, font, 200.0f, 300.0f);
  EXPECT_FLOAT_EQ(quads[0].x0, 12.0f);
  EXPECT_FLOAT_EQ(quads[0].x1, 188.0f);
}

TEST_F(Scoreboard, RankBadgesShowTierColourPipsAndDivision) {
  const ui::Colour tiers[] = {{0.62f, 0.64f, 0.68f, 1}, {1, 0.95f, 0.75f, 1}};
  struct Case {
    std::uint8_t rank;
    int tier;  // index into `tiers`; -1 for no badge
    int pips;
    const char* digit;
  };
  // Rank 0 gives a grey "-" with no square. Rank 1 gives tier 0 with 1 pip and "3". Ranks 15 and
  // 200 both give tier 1 with 5 pips and "1".
  const Case cases[] = {{0, -1, 0, "-"}, {1, 0, 1, "3"}, {15, 1, 5, "1"}, {200, 1, 5, "1"}};
  const float size = 20.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rank));
    std::vector<ui::UiQuad> quads;
    // The badge's advance is 2.1 × size for every rank, including no rank.
    EXPECT_FLOAT_EQ(draw_rank_badge(font, c.rank, 100.0f, 50.0f, size, quads), 2.1f * size);
    const auto drawn = drawn_texts(quads);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, c.digit);
    std::vector<ui::UiQuad> solids;
    std::copy_if(quads.begin(), quads.end(), std::back_inserter(solids),
                 [](const ui::UiQuad& q) { return q.kind == ui::kQuadSolid; });
    if (c.tier < 0) {
      EXPECT_TRUE(solids.empty());
      EXPECT_EQ(drawn[0].colour, kGrey);
      EXPECT_FLOAT_EQ(drawn[0].x, 100.0f + 0.4f * size);
      continue;
    }
    ASSERT_EQ(solids.size(), 1u + c.pips);
    const ui::UiQuad& square = solids[0];
    EXPECT_EQ(colour_of(square), tiers[c.tier]);
    // The square runs from x to x + 1.15 size and from y + 0.08 size to y + 1.08 size. Every other
    // field must match exactly as well.
    EXPECT_EQ(square, (ui::UiQuad{100, 50 + 0.08f * size, 100 + 1.15f * size, 50 + 1.08f * size, 0, 0, 0, 0,
                                  square.r, square.g, square.b, 1, ui::kQuadSolid, 0, 0.28f * size, 5}));
    // The pips sit centred in the square, 0.55 of a pip apart.
    const float p = 0.13f * size;
    // With 5 pips at size 20: p = 2.6, and the row is 13 + 4 × 1.43 = 18.72 wide, which leaves (23
    // - 18.72) / 2 = 2.14 on each side.
    const float row_w = c.pips * p + (c.pips - 1) * 0.55f * p;
    EXPECT_NEAR(solids[1].x0 - square.x0, (1.15f * size - row_w) / 2.0f, 1e-4);
    EXPECT_NEAR(square.x1 - solids.back().x1, (1.15f * size - row_w) / 2.0f, 1e-4);
    EXPECT_NEAR(solids[1].y0 + p / 2.0f, (square.y0 + square.y1) / 2.0f, 1e-4);
    for (std::size_t k = 1; k < solids.size(); ++k) {
      EXPECT_EQ(colour_of(solids[k]), (ui::Colour{0.04f, 0.05f, 0.07f, 1}));
    }
    EXPECT_EQ(drawn[0].colour, kWhite);
    EXPECT_FLOAT_EQ(drawn[0].x, 100.0f + 1.4f * size);
  }
}

TEST_F(Scoreboard, HudScaleGrowsTheTextAndNaNWindowDrawsNothingUnbounded) {
  ScoreboardData d;
  d.rows = {row("a", 1, 1)};
  set_hud_scale(1.5f);
  const auto drawn = texts(d, 1920.0f, 1080.0f);
  // Only the text size scales; the panel's top stays at 0.065 of the height. So y = 70.2 + 0.9 ×
  // 19.44 × 1.5 = 96.444.
  EXPECT_NEAR(drawn[0].y, 0.065f * 1080.0f + 0.9f * 0.018f * 1080.0f * 1.5f, 1e-3);
  set_hud_scale(1.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto quads = scoreboard_draw(d, font, nan, nan);
  // A NaN window must still produce a bounded number of quads.
  EXPECT_LT(quads.size(), 1000u);
}

}  // namespace
}  // namespace scoreboard_scoreboard_test
}  // namespace hv::client
