/*
 * Builds the scoreboard panel as a fresh list of UI quads on each call, from a ScoreboardData
 * snapshot and the window size. scoreboard_draw lays out columns from the window and the HUD
 * scale, and reserves a placeholder first quad for the background. It then emits the title, the
 * column headings and the rows, sorted by row_less with an index tie-break and grouped into teams
 * ordered by score, followed by the optional round banner. Once the final height is known, it
 * overwrites the placeholder with the background. The other public functions are the pieces it
 * uses, exposed on their own: the row order, the team grouping, the banner text and the rank
 * badge.
 */
#include "hv_client/scoreboard/scoreboard.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string_view>

#include "hv_client/hud/overlay_quads.hpp"
#include "hv_client/hud/overlay_text.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_net/unicode_text.hpp"
#include "hv_rating/rank.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {

namespace {

constexpr ui::Colour kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr ui::Colour kGrey{0.72f, 0.72f, 0.72f, 1.0f};
constexpr ui::Colour kOwnShipInk{0.85f, 0.85f, 0.85f, 1.0f};
constexpr ui::Colour kSeparator{1.0f, 1.0f, 1.0f, 0.55f};
constexpr ui::Colour kOwnBand{0.16f, 0.18f, 0.22f, 0.85f};
constexpr ui::Colour kAmber{1.0f, 0.82f, 0.45f, 1.0f};  // the own row's accent and the banner
constexpr ui::Colour kBackground{0.02f, 0.03f, 0.05f, 0.86f};
constexpr ui::Colour kPip{0.04f, 0.05f, 0.07f, 1.0f};
// Indexed by team number minus one through team_ink, so team 1 takes the first colour.
constexpr std::array<ui::Colour, 4> kTeamInk{{
    {0.62f, 0.84f, 1.0f, 1.0f},
    {1.0f, 0.55f, 0.45f, 1.0f},
    {0.55f, 0.95f, 0.6f, 1.0f},
    {0.95f, 0.85f, 0.4f, 1.0f},
}};
// Indexed directly by the tier that rating::rank_band_to_tier returns, so that tier has to stay
// below five.
constexpr std::array<ui::Colour, 5> kTierInk{{
    {0.62f, 0.64f, 0.68f, 1.0f},
    {0.55f, 0.75f, 0.95f, 1.0f},
    {0.45f, 0.88f, 0.78f, 1.0f},
    {1.0f, 0.82f, 0.45f, 1.0f},
    {1.0f, 0.95f, 0.75f, 1.0f},
}};

// Teams past the fourth have no colour of their own.
const ui::Colour& team_ink(std::uint8_t team) {
  // Team 0 and teams above 4 fall back to white; team 2 reads kTeamInk[1].
  return team >= 1 && team <= kTeamInk.size() ? kTeamInk[team - 1] : kWhite;
}

// Float wrappers over sim's nan_max and nan_min, used for every clamp of the layout below.
float fmax_nan(float a, float b) { return static_cast<float>(sim::nan_max(a, b)); }
float fmin_nan(float a, float b) { return static_cast<float>(sim::nan_min(a, b)); }

// Each character mapped to the first character of its lower case; a broken sequence reads as
// U+FFFD, so two names that differ only in broken bytes sort together rather than by garbage.
std::string lower_callsign(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  // The index advances by the byte length of each decoded sequence, so one loop step handles a
  // whole character of any width.
  for (std::size_t i = 0; i < name.size();) {
    const net::unicode::Utf8Char ch = net::unicode::decode_utf8(name, i);
    net::unicode::append_utf8(out, net::unicode::to_lower(ch.value));
    i += ch.size;
  }
  return out;
}

// std::string compares its bytes as unsigned char, a prefix before its extensions: the order the
// scoreboard wants of UTF-8 texts.
bool row_less(const RosterRow& a, std::string_view a_lower, const RosterRow& b, std::string_view b_lower) {
  // For example, 5 kills and 3 deaths sorts before 5 kills and 4 deaths; only equal kills and
  // deaths fall through to the lower-cased callsign.
  if (a.kills != b.kills) return a.kills > b.kills;
  if (a.deaths != b.deaths) return a.deaths < b.deaths;
  return a_lower < b_lower;
}

void push_right_aligned(const ui::FontAtlas& font, std::string_view text, float right, float y, float size,
                        const ui::Colour& colour, std::vector<ui::UiQuad>& quads) {
  // The left x is the right edge minus the measured width, so the text ends at `right` whatever
  // its length.
  push_outlined_text(font, text, right - ui::measure_text_width(font, text, size), y, size, colour, quads);
}

std::string map_display_name(std::string_view map) {
  std::string spaced(map);
  // Underscores become spaces before upper-casing, so "dry_dock" shows as "DRY DOCK".
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  return net::unicode::to_upper_text(spaced);
}

std::string title_line(const ScoreboardData& d) {
  // A fleet battle shows no kill target; the other modes show the round and the kills needed to
  // win.
  if (d.fleet_battle) return fmt::format("FLEET BATTLE  |  MATCH {}", d.match_id);
  return fmt::format("{}  |  ROUND {}  |  FIRST TO {}", d.team_count > 0 ? "TEAM DOGFIGHT" : "DOGFIGHT", d.match_id,
                     d.kills_to_win);
}

}  // namespace

bool scoreboard_row_less(const RosterRow& a, const RosterRow& b) {
  // Lower-cases both callsigns on every call; scoreboard_draw avoids that cost by lowering each
  // row once before sorting.
  return row_less(a, lower_callsign(a.callsign), b, lower_callsign(b.callsign));
}

std::vector<TeamRows> group_rows_by_team(std::span<const RosterRow> rows, std::span<const std::uint8_t> teams) {
  std::vector<TeamRows> out;
  // One group per requested team, so the cost is rows times teams; a row whose team is not listed
  // lands in no group. The groups point into `rows`, which must outlive them.
  out.reserve(teams.size());
  for (const std::uint8_t team : teams) {
    TeamRows& group = out.emplace_back();
    group.team = team;
    for (const RosterRow& row : rows) {
      if (row.team == team) group.rows.push_back(&row);
    }
  }
  return out;
}

std::optional<std::string> scoreboard_round_banner(const ScoreboardData& d) {
  // The negated comparison also returns nothing for a NaN time, since NaN > 0 is false.
  if (!(d.next_match_s > 0.0)) return std::nullopt;
  // Halves go to the even whole number (2.5 shows 2) under the default rounding mode, whatever the
  // formatting library would do with a precision of 0.
  const std::string next = fmt::format("Next round in {:.0f} s", std::nearbyint(d.next_match_s));
  // A winning team takes precedence over a leader's callsign; with neither set, only the countdown
  // is shown.
  if (d.winning_team != 0) return fmt::format("Team {} wins the round. {}", d.winning_team, next);
  if (d.leader_callsign) return fmt::format("{} wins the round. {}", *d.leader_callsign, next);
  return fmt::format("Round over. {}", next);
}

float draw_rank_badge(const ui::FontAtlas& font, std::uint8_t rank, float x, float y, float size,
                      std::vector<ui::UiQuad>& quads) {
  // Rank 0 draws a grey dash and still returns the full badge width, so the callsign column stays
  // aligned.
  if (rank == 0) {
    push_outlined_text(font, "-", x + 0.4f * size, y, size, kGrey, quads);
    return 2.1f * size;
  }
  // Ranks are one-based here, so rank 1 is band 0.
  const rating::Rank r = rating::rank_band_to_tier(static_cast<std::uint8_t>(rank - 1));
  const float top = y + 0.08f * size;
  push_solid_quad(quads, x, top, x + 1.15f * size, y + 1.08f * size, kTierInk[r.tier]);
  quads.back().p2 = fmax_nan(0.28f * size, 0.0f);
  quads.back().p3 = 5.0f;  // top-left and bottom-right corners
  const float pip = 0.13f * size;
  const float gap = 0.55f * pip;
  // One pip per tier step plus the gaps between them; tier 2 gives 3 × 0.13 size + 2 × 0.0715 size
  // = 0.5335 size, which pip_x centres inside the 1.15 size square.
  const float row_w = static_cast<float>(r.tier + 1) * pip + static_cast<float>(r.tier) * gap;
  const float pip_x = x + (1.15f * size - row_w) / 2.0f;
  const float pip_y = top + (size - pip) / 2.0f;
  for (int k = 0; k <= r.tier; ++k) {
    const float px = pip_x + static_cast<float>(k) * (pip + gap);
    push_solid_quad(quads, px, pip_y, px + pip, pip_y + pip, kPip);
  }
  // The division is written as one character, so it must be a single decimal digit.
  const char digit[2] = {static_cast<char>('0' + r.division), '\0'};
  push_outlined_text(font, digit, x + 1.4f * size, y, size, kWhite, quads);
  return 2.1f * size;
}

std::vector<ui::UiQuad> scoreboard_draw(const ScoreboardData& d, const ui::FontAtlas& font, float w, float h) {
  const float scale = current_hud_scale();
  // The base text size is 1.8 % of the height times the HUD scale, never under 11 px; at 1080 px
  // and scale 1 that is 19.44.
  const float s = fmax_nan(0.018f * h * scale, 11.0f);
  const float y0 = 0.065f * h;
  // The panel takes 44 % of the width but at least 26 text sizes, and never more than the window
  // less 24 px. At 1920 × 1080, 844.8 beats 505.4, so left is 537.6.
  const float pw = fmin_nan(fmax_nan(0.44f * w, 26.0f * s), w - 24.0f);
  const float left = (w - pw) / 2.0f;
  const float right = left + pw;
  const float tx = left + 0.9f * s;
  const float xr = right - 0.9f * s;
  // Kills, deaths and ping are right-aligned columns, 4.6 sizes apart, ending at xk, xd and xr.
  const float xk = xr - 9.2f * s;
  const float xd = xr - 4.6f * s;
  // The ship column starts 58 % of the way from the text start to the kills column.
  const float xs = tx + 0.58f * (xk - tx);
  // The callsign limit leaves room for the 2.1-size badge before it and a gap before the ship
  // column.
  const float name_limit = xs - tx - 3.1f * s;
  const float ship_limit = xk - 3.0f * s - xs;

  // Five quads a glyph: about 40 glyphs of numbers, badge and ship a row besides the callsign.
  std::size_t glyphs = 64 + 24 * static_cast<std::size_t>(d.team_count) + d.map_name.size();
  for (const RosterRow& row : d.rows) glyphs += 40 + row.callsign.size();
  std::vector<ui::UiQuad> quads;
  quads.reserve(5 * glyphs + 4 * d.rows.size());
  // The slot stays at index 0 so the background precedes everything else in the list; it is
  // overwritten at the end.
  quads.emplace_back();  // the background, sized once the panel's height is known

  const float title_y = y0 + 0.9f * s;
  push_outlined_text(font, title_line(d), tx, title_y, s, kWhite, quads);
  if (!d.map_name.empty()) push_right_aligned(font, map_display_name(d.map_name), xr, title_y, s, kGrey, quads);

  const std::optional<std::string> banner = scoreboard_round_banner(d);
  const float lh = (font.ascent + font.descent) * s;
  // The panel's height in row units: 1.3 per team heading, 2.2 for the title and headings, one per
  // pilot, 1.3 for a banner and 1.4 of margin.
  const float units = 1.3f * static_cast<float>(d.team_count) + 2.2f + static_cast<float>(d.rows.size()) +
                      (banner ? 1.3f : 0.0f) + 1.4f;
  // Rows shrink down to 1.05 s to keep the board above 42 % of the window; past that it grows.
  const float rh = fmax_nan(fmin_nan(1.18f * fmax_nan(lh, s), (0.42f * h - y0) / units), 1.05f * s);

  const float y1 = title_y + rh;
  // A separator one pixel high, just above the headings.
  push_solid_quad(quads, tx, y1 - 0.12f * rh, xr, y1 - 0.12f * rh + 1.0f, kSeparator);
  float y = y1 + 0.2f * rh;
  const float heading = 0.85f * s;
  push_outlined_text(font, "PILOT", tx, y, heading, kGrey, quads);
  push_outlined_text(font, "SHIP", xs, y, heading, kGrey, quads);
  push_right_aligned(font, "KILLS", xk, y, heading, kGrey, quads);
  push_right_aligned(font, "DEATHS", xd, y, heading, kGrey, quads);
  push_right_aligned(font, "PING", xr, y, heading, kGrey, quads);
  y += rh;

  // Lower-cased once per row, not once per comparison.
  std::vector<std::string> lowered;
  lowered.reserve(d.rows.size());
  for (const RosterRow& row : d.rows) lowered.push_back(lower_callsign(row.callsign));
  // The sort works on indices so equal rows can be ordered by their original position.
  std::vector<std::size_t> order(d.rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Equal rows keep their order by their index (std::sort: the stable sort's buffer is deprecated).
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Two row_less calls detect equality; only rows that are equal both ways fall back to their
    // index, which makes the result deterministic.
    if (row_less(d.rows[a], lowered[a], d.rows[b], lowered[b])) return true;
    if (row_less(d.rows[b], lowered[b], d.rows[a], lowered[a])) return false;
    return a < b;
  });
  std::vector<RosterRow> sorted;
  sorted.reserve(order.size());
  // The groups below point into `sorted`, which stays alive until every row has been drawn.
  for (const std::size_t i : order) sorted.push_back(d.rows[i]);

  std::vector<TeamRows> groups;
  // Without teams there is a single group (team 0) and no team headings.
  if (d.team_count == 0) {
    TeamRows& all = groups.emplace_back();
    for (const RosterRow& row : sorted) all.rows.push_back(&row);
  } else {
    std::vector<std::uint8_t> teams(d.team_count);
    // Teams are numbered 1 through team_count.
    std::iota(teams.begin(), teams.end(), std::uint8_t{1});
    groups = group_rows_by_team(sorted, teams);
  }
  const auto score_of = [&](std::uint8_t team) -> std::uint32_t {
    // team_totals is indexed by team minus one; a team past its end scores 0.
    return team >= 1 && team <= d.team_totals.size() ? d.team_totals[team - 1] : 0;
  };
  // Higher scores first; teams with equal scores keep their order.
  std::vector<std::size_t> group_order(groups.size());
  std::iota(group_order.begin(), group_order.end(), std::size_t{0});
  std::sort(group_order.begin(), group_order.end(), [&](std::size_t a, std::size_t b) {
    const std::uint32_t sa = score_of(groups[a].team), sb = score_of(groups[b].team);
    // A descending score with an index tie-break, so teams with equal scores keep ascending team
    // order.
    return sa != sb ? sa > sb : a < b;
  });
  std::vector<TeamRows> by_score;
  by_score.reserve(groups.size());
  // Moving TeamRows leaves its pointers into `sorted` unchanged.
  for (const std::size_t i : group_order) by_score.push_back(std::move(groups[i]));
  groups = std::move(by_score);

  std::string text;
  for (const TeamRows& group : groups) {
    if (d.team_count > 0) {
      y += 0.3f * rh;
      // A team is marked as the player's own when any of its rows is flagged `own`.
      const bool ours = std::any_of(group.rows.begin(), group.rows.end(), [](const RosterRow* r) { return r->own; });
      const ui::Colour& ink = team_ink(group.team);
      text = ours ? fmt::format("TEAM {} (YOURS)", group.team) : fmt::format("TEAM {}", group.team);
      push_outlined_text(font, text, tx, y, s, ink, quads);
      // The team score is drawn 15 % larger and raised by 0.12 s, right-aligned on the kills
      // column.
      push_right_aligned(font, fmt::format("{}", score_of(group.team)), xk, y - 0.12f * s, 1.15f * s, ink, quads);
      y += rh;
    }
    for (const RosterRow* row : group.rows) {
      if (row->own) {
        // The own row's band and its 2 px amber edge are pushed before that row's text, in the
        // list order that also puts the background first.
        push_solid_quad(quads, left + 0.45f * s, y - 0.08f * rh, right - 0.45f * s, y + 0.92f * rh, kOwnBand);
        push_solid_quad(quads, left + 0.45f * s, y - 0.08f * rh, left + 0.45f * s + 2.0f, y + 0.92f * rh, kAmber);
      }
      // Pilots who are not alive are drawn at 75 % brightness.
      const float b = row->alive ? 1.0f : 0.75f;
      const ui::Colour ink{b, b, b, 1.0f};
      draw_rank_badge(font, row->rank, tx, y, s, quads);
      push_outlined_text(font, elide_text(font, row->callsign, s, name_limit), tx + 2.1f * s, y, s, ink, quads);
      push_outlined_text(font, elide_text(font, net::unicode::to_upper_text(row->ship), heading, ship_limit), xs,
                         y + 0.08f * s, heading, row->own ? kOwnShipInk : kGrey, quads);
      push_right_aligned(font, fmt::format("{}", row->kills), xk, y, s, ink, quads);
      push_right_aligned(font, fmt::format("{}", row->deaths), xd, y, s, ink, quads);
      // A ping of 0 shows as "-".
      push_right_aligned(font, row->ping_ms == 0 ? std::string("-") : fmt::format("{}", row->ping_ms), xr, y, s, ink,
                         quads);
      y += rh;
    }
  }

  if (banner) {
    const float banner_y = y + 0.3f * rh;
    // The banner is centred on the panel by its measured width.
    push_outlined_text(font, *banner, (left + right - ui::measure_text_width(font, *banner, s)) / 2.0f, banner_y, s,
                       kAmber, quads);
    y = banner_y + rh;
  }

  // The background spans from y0 down to 0.54 s below the last drawn line.
  quads.front() = solid_quad(left, y0, right, y + 0.54f * s, kBackground);
  return quads;
}

}  // namespace hv::client
