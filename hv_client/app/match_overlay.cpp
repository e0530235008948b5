/*
 * Builds the quads drawn over a match each frame. The `App` overload gathers the session note and
 * map bounds and calls the `Game` overload, which picks one path: the hand-over card, photo mode's
 * out-of-bounds warning, or the HUD path. On the HUD path the gravity well's title panel takes
 * precedence, else `choose_match_panel` returns the first message in a fixed priority order, and
 * the red edge vignette is appended after the panel quads. `OverlayHudScale` holds the HUD scale
 * on the UI context while these panels are drawn. `photo_chip_quads` separately fades a centred
 * key hint in and out in photo mode.
 */
#include "hv_client/app/match_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "hv_client/app/app.hpp"
#include "hv_client/app/match_view.hpp"
#include "hv_client/app/session_message.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/hud/overlay_quads.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/menu/confirm.hpp"
#include "hv_client/menu/loading_card.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/strings.hpp"

namespace hv::client {

namespace {

// Only the RGB of these colours is used as given; each ring's and the line's alpha is overwritten
// from the vignette strength.
constexpr ui::Colour kVignetteRing{0.541f, 0.165f, 0.133f, 1.0f};
constexpr ui::Colour kVignetteLine{0.29f, 0.08f, 0.07f, 1.0f};
constexpr int kVignetteRings = 6;

// The gravity well's title panel: at (60, 110) on the reference canvas, 380 wide.
constexpr ui::PanelPlacement kWellPanelPlacement = ui::panel_placement(ui::PanelKind::At, 60, 110, 380);

// The chip's alpha is replaced by the fade value, 0.55 of it for the background.
constexpr ui::Colour kChipBackground{0.043f, 0.055f, 0.075f, 1.0f};
constexpr ui::Colour kChipText{0.788f, 0.82f, 0.863f, 1.0f};

// The rising and falling shape of every pulse here: 0.2 at either end, 1 in the middle.
float overlay_pulse_shape(double phase) {
  // A triangle over phase 0 to 1, squared and lifted: phase 0 gives 0.2, 0.25 gives 0.4, 0.5 gives
  // 1.0. Callers keep the phase within [0, 1].
  const double p = 1.0 - std::abs(2.0 * phase - 1.0);
  return static_cast<float>(p * p * 0.8 + 0.2);
}

// Switches the context's scale multiplier to the HUD scale for the life of the scope, and puts the
// previous one back after, whatever was drawn.
class OverlayHudScale {
 public:
  // The previous override, possibly empty, is saved before the HUD scale replaces it.
  explicit OverlayHudScale(ui::UiContext& ctx) : ctx_(ctx), saved_(ctx.scale_override) {
    ctx.scale_override = current_hud_scale();
  }
  ~OverlayHudScale() { ctx_.scale_override = saved_; }
  // Not copyable, so the saved override is put back exactly once, by the one destructor.
  OverlayHudScale(const OverlayHudScale&) = delete;
  OverlayHudScale& operator=(const OverlayHudScale&) = delete;

 private:
  ui::UiContext& ctx_;
  std::optional<float> saved_;
};

std::string overlay_seconds_text(double seconds) { return fmt::to_string(whole_seconds(seconds)); }

// The out-of-bounds countdown in whole seconds: tenths divided by ten, rounded up.
std::string overlay_tenths_text(std::uint8_t tenths) { return fmt::to_string((tenths + 9) / 10); }

// For example, 31 tenths reads as 4 seconds and 30 tenths as 3, so the count never shows 0 while
// time is left.
menu::MatchMessage edge_out_message(const ui::UiStrings& texts, std::uint8_t tenths) {
  return {"edge.out_title", ui::ui_text_format(texts, "edge.out", {{"secs", overlay_tenths_text(tenths)}})};
}

// Whether the own ship is within the warning distance of a face of the battlefield box; a NaN
// term leaves the minimum to the others.
bool near_battlefield_edge(const sim::Bounds& b, const sim::Vec3& p) {
  // Distance to each pair of faces from the box centre: x against half the width, z against half
  // the depth, y against half the height. For example, width 1000 and x = 480 leaves 20 m. A ship
  // outside the box gives a negative distance and counts as near.
  const double faces[] = {b.width_m / 2.0 - std::abs(p[0]), b.depth_m / 2.0 - std::abs(p[2]),
                          b.height_m / 2.0 - std::abs(p[1])};
  std::optional<double> nearest;
  for (const double f : faces) {
    if (std::isnan(f)) continue;
    nearest = nearest ? std::min(*nearest, f) : f;
  }
  // When every term is NaN there is no minimum and the answer is false; the warning distance must
  // be strictly greater than the nearest face.
  return nearest && b.warning_m > *nearest;
}

std::optional<menu::MatchMessage> launch_message(const ui::UiStrings& texts, const net::NetLaunching& launch) {
  std::string key;
  // Phase 3 with a countdown of 1 to 3 shows the count; every other case shows the phase's own
  // text. For example, phase 3 at countdown 0 looks up "launch.phase3".
  if (launch.phase == 3 && launch.countdown >= 1 && launch.countdown <= 3) {
    key = fmt::format("launch.count{}", launch.countdown);
  } else {
    key = fmt::format("launch.phase{}", launch.phase);
  }
  return menu::MatchMessage{"launch.title", ui::ui_text_lookup(texts, key)};
}

menu::MatchMessage warmup_message(const ui::UiStrings& texts, const MatchSession& s, double warmup_s) {
  std::size_t ready = 0;
  // Ready counts the roster entries marked ready, while "seated" is the whole roster size.
  for (const RosterEntry& e : s.roster) ready += e.ready ? 1 : 0;
  const std::string ready_text = fmt::to_string(ready);
  const std::string seated_text = fmt::to_string(s.roster.size());
  const std::string secs_text = overlay_seconds_text(warmup_s);
  const std::string_view key = session_own_pilot_ready(s) ? "warmup.waiting" : "warmup.press";
  return {"warmup.title",
          ui::ui_text_format(texts, key, {{"ready", ready_text}, {"seated", seated_text}, {"secs", secs_text}})};
}

std::vector<ui::UiQuad> run_match_panel(menu::Menu& menu, const menu::MatchMessage& message, std::uint32_t width,
                                        std::uint32_t height, float dt_s) {
  return menu::run_match_overlay_ui(menu, width, height, dt_s, message.title_key, message.body);
}

// The well's title in an interface frame of its own: the framed look without the mark and the
// header rule, and no rows.
std::vector<ui::UiQuad> gravity_well_panel(ui::UiContext& ctx, std::string_view title_key, std::uint32_t width,
                                           std::uint32_t height, float dt_s) {
  // Begins a UI frame with empty input, so the panel is display only.
  ui::begin_ui_frame(ctx, width, height, {}, dt_s);
  // `list_style` is forced on for this panel and its earlier value restored once the panel is laid
  // out.
  const bool list_style = std::exchange(ctx.list_style, true);
  ctx.panel_no_badge = true;
  ctx.panel_no_underline = true;
  // The empty body gives the frame its title and no rows.
  ui::ui_panel(ctx, kWellPanelPlacement, title_key, [](ui::UiContext&) {});
  ctx.list_style = list_style;
  return ui::take_ui_quads(ctx);
}

void append_overlay_quads(std::vector<ui::UiQuad>& out, const std::vector<ui::UiQuad>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

float well_pulse_intensity(const EdgeCueState& band) {
  // Bands below 2, or past the look table, do not pulse; the zero intensity then yields no
  // vignette quads at all.
  if (band.band < 2 || band.band >= kWellBandLooks.size()) return 0.0f;
  const float period = kWellBandLooks[band.band].period_s;
  // Progress through the band's period, clamped. For example, a timer of 0.5 s in a 2 s period
  // gives 0.25 and an intensity of 0.4.
  const double b = sim::clamp(static_cast<double>(band.timer_s) / static_cast<double>(period), 0.0, 1.0);
  return overlay_pulse_shape(b);
}

float edge_out_pulse_intensity(double t_s) {
  // A non-finite clock holds the pulse at its 0.2 floor; otherwise the fractional second drives
  // one pulse per second.
  if (!std::isfinite(t_s)) return overlay_pulse_shape(0.0);
  return overlay_pulse_shape(t_s - std::floor(t_s));
}

std::vector<ui::UiQuad> edge_vignette_quads(std::uint32_t width, std::uint32_t height, std::uint8_t band,
                                            float intensity) {
  std::vector<ui::UiQuad> out;
  // A band outside the table has no strength, so nothing is drawn.
  const float strength = band < kWellBandLooks.size() ? kWellBandLooks[band].strength : 0.0f;
  const float d = strength * intensity;
  // The negated test also returns nothing when the strength or intensity is NaN.
  if (!(d > 0.001f)) return out;
  const float W = static_cast<float>(width);
  const float H = static_cast<float>(height);
  // The depth of the faded border: 3.5% of the height, at least 10 px. At 1080 px this is 37.8 px.
  const float f = std::max(0.035f * H, 10.0f);
  // Four strips per ring for six rings, plus four for the edge line: 28 quads.
  out.reserve(4 * (kVignetteRings + 1));
  // Ring k spans from k/6 to (k+1)/6 of the border depth inward from each edge. The top and bottom
  // strips run the full width, and the side strips run between them.
  for (int k = 0; k < kVignetteRings; ++k) {
    const float o = static_cast<float>(k) / static_cast<float>(kVignetteRings);
    const float a = o * f;
    const float b = (o + 1.0f / static_cast<float>(kVignetteRings)) * f;
    ui::Colour c = kVignetteRing;
    // Alpha falls with the square of the distance inward. Ring 0 has the full strength d, and ring
    // 5 has (1/6)² of it, about 0.028·d.
    c[3] = (1.0f - o) * (1.0f - o) * d;
    push_solid_quad(out, 0.0f, a, W, b, c);
    push_solid_quad(out, 0.0f, H - b, W, H - a, c);
    push_solid_quad(out, a, b, b, H - b, c);
    push_solid_quad(out, W - b, b, W - a, H - b, c);
  }
  // A thin dark line on the very edge: 12% of the border depth, at least 3 px, with alpha 1.6·d
  // capped at 0.9.
  const float g = std::max(0.12f * f, 3.0f);
  ui::Colour c = kVignetteLine;
  c[3] = std::min(1.6f * d, 0.9f);
  push_solid_quad(out, 0.0f, 0.0f, W, g, c);
  push_solid_quad(out, 0.0f, H - g, W, H, c);
  push_solid_quad(out, 0.0f, g, g, H - g, c);
  push_solid_quad(out, W - g, g, W, H - g, c);
  return out;
}

std::optional<std::string> match_status_panel_body(std::string_view status, bool welcomed, bool fleet_battle) {
  std::string_view text = strip_status_separators(status);
  // What is left of a separator without its spaces, and the spaces around the text.
  constexpr std::string_view kSpace = " \t\r\n";
  // Text made only of spaces trims to empty, which the caller turns into no panel.
  const auto trim = [&](std::string_view t) {
    const std::size_t first = t.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return std::string_view{};
    return t.substr(first, t.find_last_not_of(kSpace) - first + 1);
  };
  // For example, "  VICTORY | " trims to "VICTORY |", loses its trailing bar, and trims again to
  // "VICTORY".
  text = trim(text);
  while (text.ends_with('|')) text.remove_suffix(1);
  text = trim(text);
  if (text.empty()) return std::nullopt;
  // A result line is always shown; any other status is shown only once welcomed into a fleet
  // battle.
  const bool result = text.starts_with("VICTORY") || text.starts_with("DEFEAT") || text.starts_with("DRAW");
  if (result || (welcomed && fleet_battle)) return std::string(text);
  return std::nullopt;
}

std::optional<menu::MatchMessage> choose_match_panel(const ui::UiStrings& texts, const Game& game,
                                                     const std::optional<menu::MatchMessage>& session_note,
                                                     const std::optional<sim::Bounds>& bounds) {
  // The first case that applies wins, so the order of these checks is the order of priority.
  if (!game.session) return std::nullopt;
  const MatchSession& s = *game.session;
  // A join under way or failed, or a map this game cannot load, says more than any match news.
  if (session_note) return session_note;
  if (s.edge_out_tenths != 0) return edge_out_message(texts, s.edge_out_tenths);
  // Ship 0 is treated as the own ship; with no ships the edge test is skipped.
  if (bounds && !game.world.ships.empty() && near_battlefield_edge(*bounds, game.world.ships[0].motion.position)) {
    return menu::MatchMessage{"edge.near_title", ui::ui_text_lookup(texts, "edge.near")};
  }
  if (s.idle_warning) {
    return menu::MatchMessage{
        "idle.title", ui::ui_text_format(texts, "idle.warn", {{"secs", overlay_seconds_text(*s.idle_warning)}})};
  }
  if (s.welcome) {
    const sim::LoadoutRules& rules = s.welcome->setup.loadout_rules;
    // The arming hint shows only when loadout rules are on and the pilot is in a state that its
    // rule lets swap: deck swap in state three, or respawn swap as a ghost.
    if (rules.enabled && ((s.own_state_three && rules.deck_swap) || (s.own_ghost && rules.respawn_swap))) {
      return menu::MatchMessage{"arming.title", ui::ui_text_lookup(texts, "play.arming_hint")};
    }
  }
  if (s.own_launch_block) return launch_message(texts, *s.own_launch_block);
  // Warm-up text shows only while time remains; zero or less falls through to the status line.
  if (const double warmup_s = session_warmup_seconds_left(s); warmup_s > 0.0) return warmup_message(texts, s, warmup_s);
  // A fleet battle is one whose welcome names at least one phase.
  const bool fleet = s.welcome && !s.welcome->setup.phases.empty();
  if (auto body = match_status_panel_body(session_status_line(s), s.welcome.has_value(), fleet)) {
    return menu::MatchMessage{"match.title", std::move(*body)};
  }
  return std::nullopt;
}

std::vector<ui::UiQuad> build_match_overlay(menu::Menu& menu, const Game& game,
                                            const std::optional<menu::MatchMessage>& session_note,
                                            const std::optional<sim::Bounds>& bounds, std::uint32_t width,
                                            std::uint32_t height, float dt_s, bool show_hud) {
  // 1: between two matches the hand-over card is all there is; but a session that has ended has
  // no next match, and a map this game cannot load is never reported loaded, so either would
  // leave the card up for good: their own message says what happened instead.
  if (game.session && session_note && session_handover_state(*game.session)) {
    // The HUD scale is held only for this panel and is restored when it returns.
    const OverlayHudScale hud_scale(menu.ui);
    return run_match_panel(menu, *session_note, width, height, dt_s);
  }
  if (game.session) {
    // The hand-over card is drawn at the context's own scale, named with the welcome's map or with
    // an empty name before any welcome.
    if (const std::optional<HandoverState> handover = session_handover_state(*game.session)) {
      const std::string map = game.session->welcome ? game.session->welcome->setup.map : std::string();
      return menu::draw_handover_overlay(menu.ui, width, height, dt_s, handover->phase, handover->countdown, map);
    }
  }

  // From here to every return below, panels are laid out at the HUD scale.
  const OverlayHudScale hud_scale(menu.ui);
  // 2: photo mode keeps only the warning that the ship is about to be lost, pulsing once a second.
  if (!show_hud) {
    // Photo mode with no countdown running draws nothing at all.
    if (!game.session || game.session->edge_out_tenths == 0) return {};
    std::vector<ui::UiQuad> out =
        run_match_panel(menu, edge_out_message(menu.ui.strings, game.session->edge_out_tenths), width, height, dt_s);
    append_overlay_quads(out, edge_vignette_quads(width, height, kEdgeOutVignetteBand,
                                                  edge_out_pulse_intensity(game.sim_clock_s)));
    return out;
  }

  // 3: the well's title in place of any message while the pull is felt, over its red edge.
  const EdgeCueState& well = game.edge_cues;
  std::vector<ui::UiQuad> out;
  // The well's title shows only for bands 2 and up that are in the look table.
  if (well.band >= 2 && well.band < kWellBandLooks.size()) {
    out = gravity_well_panel(menu.ui, kWellBandLooks[well.band].title_key, width, height, dt_s);
  }
  // A message panel is built only when the well panel did not produce one.
  if (out.empty()) {
    if (const auto message = choose_match_panel(menu.ui.strings, game, session_note, bounds)) {
      out = run_match_panel(menu, *message, width, height, dt_s);
    }
  }
  // The vignette is appended for every band; bands below 2 contribute no quads because their
  // intensity is 0.
  append_overlay_quads(out, edge_vignette_quads(width, height, well.band, well_pulse_intensity(well)));
  return out;
}

std::vector<ui::UiQuad> build_match_overlay(App& app, std::uint32_t width, std::uint32_t height, float dt_s) {
  if (!app.game) return {};
  // The HUD is shown exactly when photo mode is off.
  return build_match_overlay(app.menu, *app.game, session_message(app, app.menu.ui.strings), app.map_bounds, width,
                             height, dt_s, !app.game->photo_mode);
}

std::optional<PhotoChip> photo_chip_quads(const ui::FontAtlas& font, const ui::UiStrings& texts, float width,
                                          float height, const Game& game, bool reduce_motion) {
  const double a = game.photo_notice_age_s;
  // The chip needs photo mode and a notice, with an age in [0, life). A NaN age fails the range
  // test.
  if (!game.photo_mode || !game.photo_notice || !(a >= 0.0 && a < kPhotoChipLifeS)) return std::nullopt;
  // Opacity rises over the first fade interval and falls over the last one, clamped to [0, 1];
  // reduced motion shows it at full strength for its whole life.
  const float v = reduce_motion
                      ? 1.0f
                      : static_cast<float>(sim::clamp(std::min(a / kPhotoChipFadeS, (kPhotoChipLifeS - a) / kPhotoChipFadeS),
                                                      0.0, 1.0));
  if (!(v > 0.0f)) return std::nullopt;
  // Sizes are given on a 1080 px reference height. For example, a HUD scale of 1 at 720 px gives s
  // ≈ 0.667.
  const float s = current_hud_scale() * height / 1080.0f;
  PhotoChip chip;
  chip.text = ui::ui_text_format(texts, "photo.chip", {{"key", game.input.profile.keys.photo}});
  const float text_w = ui::measure_text_width(font, chip.text, 18.0f * s);
  // The chip is the text width plus 12·s of padding on each side, 30·s tall, with the text set
  // 12·s in and 6·s down.
  const float chip_w = text_w + 24.0f * s;
  // The chip is centred horizontally and sits 6% of the height from the top.
  const float left = (width - chip_w) / 2.0f;
  const float top = 0.06f * height;
  ui::Colour back = kChipBackground;
  back[3] = 0.55f * v;
  push_solid_quad(chip.quads, left, top, left + chip_w, top + 30.0f * s, back);
  ui::Colour ink = kChipText;
  ink[3] = v;
  ui::push_text_quads(font, chip.text, left + 12.0f * s, top + 6.0f * s, 18.0f * s, ink, chip.quads);
  return chip;
}

}  // namespace hv::client
