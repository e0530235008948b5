// The scoreboard overlay: every pilot of the match with kills, deaths and ping, grouped by team in a
// team match, under a title with the mode, the match and the map, and a banner between matches. A
// centred dark panel in the upper part of the window, drawn in the UI pass over everything else of
// the match. It keeps nothing: each frame draws a fresh `ScoreboardData` (session/session_requests.hpp).
// Window pixels, y down, sized by the window and the calling thread's HUD scale.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_client/ui/quad.hpp"

namespace hv::ui {
struct FontAtlas;
}

namespace hv::client {

struct RosterRow;
struct ScoreboardData;

// The scoreboard's order: more kills first, then fewer deaths, then the callsigns lower-cased and
// compared byte by byte (a callsign before its extensions).
bool scoreboard_row_less(const RosterRow& a, const RosterRow& b);

// One team's rows, in the order they were given.
struct TeamRows {
  std::uint8_t team = 0;
  std::vector<const RosterRow*> rows;
};
// For each team of `teams`, in that order, the rows whose team byte equals it; a team without rows
// gets an empty list.
std::vector<TeamRows> group_rows_by_team(std::span<const RosterRow> rows, std::span<const std::uint8_t> teams);

// The line shown between two matches: who won and how long until the next one starts; nothing
// while play runs (no positive time to the next match).
std::optional<std::string> scoreboard_round_banner(const ScoreboardData& data);

// A rank badge with its top-left at (x, y): a square in the tier's colour with one pip per tier
// step and the division digit beside it, or a lone "-" for rank 0 (no rank known). Returns the
// width a row keeps for it, 2.1 x size.
float draw_rank_badge(const ui::FontAtlas& font, std::uint8_t rank, float x, float y, float size,
                      std::vector<ui::UiQuad>& quads);

// The whole overlay for a window of `width` x `height` pixels; the panel's background comes first.
std::vector<ui::UiQuad> scoreboard_draw(const ScoreboardData& data, const ui::FontAtlas& font, float width,
                                        float height);

}  // namespace hv::client
