// The layer of interface quads the shell lays over a running match while the menu is closed: the
// hand-over card between two matches, one message panel at a time (the session's own news, the
// battlefield's edge, the idle warning, the arming hint, the launch, the warm-up, the match's
// status), the gravity well's title panel with its pulsing red screen edge, and in photo mode only
// the leaving-the-battlefield warning. Also the photo-mode chip. Main thread only; nothing here
// keeps state between frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/menu/match_menu_view.hpp"
#include "hv_client/ui/quad.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_sim/maps/spawn.hpp"

namespace hv::menu {
struct Menu;
}
namespace hv::ui {
struct FontAtlas;
}  // namespace hv::ui

namespace hv::client {

struct App;
struct EdgeCueState;
struct Game;

// How the gravity well looks at each band: the screen edge's strength, the pulse's period (0: no
// pulse) and the title of its panel (empty: none).
struct WellBandLook {
  float strength = 0.0f;
  float period_s = 0.0f;
  std::string_view title_key;
};
inline constexpr std::array<WellBandLook, 6> kWellBandLooks{{
    {0.0f, 0.0f, ""},
    {0.0f, 0.0f, ""},
    {0.10f, 1.6f, "hole.pull_title"},
    {0.42f, 0.7f, "hole.no_return_title"},
    {0.60f, 0.35f, "hole.crush_title"},
    {0.60f, 0.35f, "hole.crush_title"},
}};
// The band whose strength the photo-mode warning's screen edge borrows.
inline constexpr std::uint8_t kEdgeOutVignetteBand = 3;

// 0.2 at the start and end of each period of the band's pulse, 1 in its middle; 0 in bands 0 and 1
// (and past band 5).
float well_pulse_intensity(const EdgeCueState& band);
// The same shape once a second on the clock `t_s` (seconds): the photo-mode warning's pulse.
float edge_out_pulse_intensity(double t_s);

// The red screen edge: six rings fading inwards, then a dark outer line, 28 plain rectangles for a
// `width` x `height` surface; none when the band's strength times `intensity` is 0.001 or less.
std::vector<ui::UiQuad> edge_vignette_quads(std::uint32_t width, std::uint32_t height, std::uint8_t band,
                                            float intensity);

// What the match panel says of the session's status line: a result ("VICTORY", "DEFEAT", "DRAW")
// at any time, another text only after the welcome and in a fleet battle; the line without its
// trailing separators and white space. None for an empty line.
std::optional<std::string> match_status_panel_body(std::string_view status, bool welcomed, bool fleet_battle);

// The message panel of this frame, first that applies: none without a session; the session's own
// note (a failed or running join, a missing map); leaving the battlefield; near its edge; the idle
// warning; the arming hint; the launch; the warm-up; the match's status. The body is looked up and
// formatted already.
std::optional<menu::MatchMessage> choose_match_panel(const ui::UiStrings& texts, const Game& game,
                                                     const std::optional<menu::MatchMessage>& session_note,
                                                     const std::optional<sim::Bounds>& bounds);

// The whole layer; empty when there is nothing to draw. `show_hud` is false in photo mode. Panels
// are drawn under the HUD scale, which the menu's context gets back as it was afterwards. During a
// hand-over the hand-over card alone, unless the session has a note of its own (it has ended, or
// the map is one this game cannot load), which then stands alone in the card's place.
std::vector<ui::UiQuad> build_match_overlay(menu::Menu& menu, const Game& game,
                                            const std::optional<menu::MatchMessage>& session_note,
                                            const std::optional<sim::Bounds>& bounds, std::uint32_t width,
                                            std::uint32_t height, float dt_s, bool show_hud);
// The same for the App's `Game`, its session's note and its applied map's bounds.
std::vector<ui::UiQuad> build_match_overlay(App& app, std::uint32_t width, std::uint32_t height, float dt_s);

// The chip saying photo mode is on: shown for the first 2 s of the `Game`'s notice, fading in and
// out over 0.15 s (no fade with reduced motion). None while it is not shown or fully faded.
struct PhotoChip {
  std::string text;
  std::vector<ui::UiQuad> quads;
};
inline constexpr double kPhotoChipLifeS = 2.0;
inline constexpr double kPhotoChipFadeS = 0.15;
std::optional<PhotoChip> photo_chip_quads(const ui::FontAtlas& font, const ui::UiStrings& texts, float width,
                                          float height, const Game& game, bool reduce_motion);

}  // namespace hv::client
