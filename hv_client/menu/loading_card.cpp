/*
 * Shows the loading card while a match is made and decides when play may begin. open_loading_card
 * clears every stamp and holds the card at the building stage; restart_loading_card_timer, called
 * once the match is built, starts the frame count again. Each frame run_loading_card counts a
 * frame, stamps warmed_at once the warm-up is done, and asks loading_card_stage for the stage line
 * and bar, which stamps ready_at on the first ready frame. loading_card_finished then holds the
 * ready card for kCardReadyHold before play. handover_count and draw_handover_overlay serve the
 * separate overlay between matches of a session.
 */
#include "hv_client/menu/loading_card.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/text_rows.hpp"

namespace hv::menu {

namespace {

// Without the GPU idle the card is ready this many whole seconds after the last warm-up frame (a
// driver that never reports idle must not hold play).
constexpr std::chrono::seconds kReadyWithoutIdle{5};

constexpr ui::Colour kTrackColour{0.11f, 0.15f, 0.20f, 0.9f};
constexpr ui::Colour kHandoverGrey{0.62f, 0.68f, 0.74f, 1.0f};
constexpr ui::Colour kHandoverWhite{0.93f, 0.95f, 0.97f, 1.0f};
constexpr ui::Colour kHandoverAmber{0.91f, 0.63f, 0.25f, 1.0f};
// The hand-over phase that shows the engage countdown; every other phase gets the black loading
// screen.
constexpr uint8_t kPhaseEngage = 3;

}  // namespace

// Every stamp from an earlier card is cleared, and match_building keeps the stage at
// "loading.building" with no progress until restart_loading_card_timer clears it.
void open_loading_card(MenuState& state, std::string_view map_id) {
  state.loading_map = std::string(map_id);
  state.loading_started_at = state.clock();
  state.warm_frames = 0;
  state.gpu_idle = false;
  state.match_building = true;
  state.warmed_at.reset();
  state.first_drawn_at.reset();
  state.ready_at.reset();
  state.screen = MenuScreen{kScreenLoading, 0};
}

// Frames drawn while the match was building are dropped, so the warm-up counts only frames of the
// built scene; the start time moves only while a card is open.
void restart_loading_card_timer(MenuState& state) {
  state.warm_frames = 0;
  state.gpu_idle = false;
  state.match_building = false;
  state.warmed_at.reset();
  state.first_drawn_at.reset();
  state.ready_at.reset();
  if (state.loading_map) state.loading_started_at = state.clock();
}

// Another screen chosen meanwhile is left as it is; only a showing loading card gives way to the
// main menu.
void close_loading_card(MenuState& state) {
  state.loading_map.reset();
  state.ready_at.reset();
  state.first_drawn_at.reset();
  state.warmed_at.reset();
  if (state.screen.id == kScreenLoading) state.screen = MenuScreen{kScreenMain, 0};
}

// A card that became ready at time t is finished from t + 300 ms, and never while ready_at is
// unset.
bool loading_card_finished(const MenuState& state) {
  return state.loading_map && state.ready_at && state.clock() - *state.ready_at >= kCardReadyHold;
}

namespace {

// How far the warm-up is, 0 to 1: towards its frames or, where frames come slowly, towards its
// time with its fewest frames, whichever is nearer.
float warm_fraction(const MenuState& state, MenuInstant now) {
  // Example: 3 frames, 1 s after the first: by_frames 0.1, least_frames 1, by_time 0.5, so 0.5.
  // With 2 frames after 3 s it is min(0.67, 1) = 0.67, as the time alone never makes up for too
  // few frames.
  const float by_frames = static_cast<float>(std::min(state.warm_frames, kCardWarmFrames)) /
                          static_cast<float>(kCardWarmFrames);
  // Before the first frame is drawn there is no time to measure, so only frames count.
  if (!state.first_drawn_at) return by_frames;
  const float least_frames = static_cast<float>(std::min(state.warm_frames, kCardWarmMinFrames)) /
                             static_cast<float>(kCardWarmMinFrames);
  const std::chrono::duration<float> since = now - *state.first_drawn_at;
  const float by_time = std::clamp(since / std::chrono::duration<float>(kCardWarmLimit), 0.0f, 1.0f);
  return std::max(by_frames, std::min(least_frames, by_time));
}

}  // namespace

bool loading_card_warm(const MenuState& state, MenuInstant now) {
  if (state.warm_frames >= kCardWarmFrames) return true;
  // The same two ways warm_fraction reaches 1: 30 counted frames, or at least 3 frames once 2 s
  // have passed since the first.
  return state.first_drawn_at && state.warm_frames >= kCardWarmMinFrames && now - *state.first_drawn_at >= kCardWarmLimit;
}

std::string card_duration_text(std::chrono::nanoseconds d) {
  const int64_t ns = d.count();
  // A negative duration is written as its positive value with a leading minus.
  if (ns < 0) return fmt::format("-{}", card_duration_text(-d));
  struct Unit {
    int64_t size;
    std::string_view suffix;
  };
  constexpr std::array<Unit, 4> units{{{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "\xC2\xB5s"}, {1, "ns"}}};
  for (const Unit& u : units) {
    // Units run largest first and are skipped while the value is below them, except the last, so
    // zero comes out as "0ns".
    if (ns < u.size && u.size > 1) continue;
    std::string text = fmt::format("{}", ns / u.size);
    if (u.size > 1 && ns % u.size != 0) {
      // The fraction with as many digits as the unit has nanoseconds, trailing zeros dropped.
      std::string fraction = fmt::format("{:0{}}", ns % u.size, fmt::format("{}", u.size).size() - 1);
      // The remainder is non-zero here, so a non-zero digit is always found.
      fraction.erase(fraction.find_last_not_of('0') + 1);
      text += "." + fraction;
    }
    return text + std::string(u.suffix);
  }
  return "0ns";
}

std::string loading_card_log_line(const MenuState& state) {
  const std::string drawn =
      state.first_drawn_at ? card_duration_text(state.clock() - *state.first_drawn_at) : std::string("never");
  // How long the warm-up frames took: at a low frame rate they, not the card's timers, hold play.
  const std::string warm = state.first_drawn_at && state.warmed_at
                               ? card_duration_text(*state.warmed_at - *state.first_drawn_at)
                               : std::string("never");
  return fmt::format("frames {}, gpu idle {}, drawn {} ago, warm after {}", state.warm_frames, state.gpu_idle, drawn,
                     warm);
}

CardStage loading_card_stage(MenuState& state, MenuInstant now) {
  // While building the bar stays empty, whatever frames were drawn.
  if (state.match_building) return {"loading.building", 0.0f};
  if (!state.warmed_at) {
    // The warm-up fills the first half of the bar and an idle GPU the second half, so an idle GPU
    // with half the frames shows 0.75.
    const float warm = 0.5f * std::min(warm_fraction(state, now), 1.0f);
    return {"loading.warming", warm + (state.gpu_idle ? 0.5f : 0.0f)};
  }
  // Without a drawn frame the time since the first is zero, so only the rule without idle can make
  // the card ready.
  const MenuInstant first = state.first_drawn_at.value_or(now);
  const bool ready =
      (state.gpu_idle && now - first >= kReadyAfterIdle) ||
      (state.warmed_at && std::chrono::duration_cast<std::chrono::seconds>(now - *state.warmed_at) >= kReadyWithoutIdle);
  if (ready) {
    // Stamped once, so kCardReadyHold is measured from the first ready frame, not the latest.
    if (!state.ready_at) state.ready_at = now;
    return {"loading.ready", 1.0f};
  }
  return {"loading.gpu", state.gpu_idle ? 1.0f : 0.5f};
}

void draw_loading_card(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                       std::string_view map_name, std::span<const std::string> tips) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    const float t = ui::ui_text_px(c);
    // Each line is 1.2 line heights of the panel's text tall and is followed by the theme's row
    // gap at the current scale.
    const float B = 1.2f * t * ui::ui_line_em(c);
    auto line = [&](std::string_view text) {
      ui::LayoutColumn& col = *c.layout;
      ui::draw_text_in_rect(c, text, ui::UiRect{col.x, col.y, col.width, B}, t, c.theme.text_dim, -1, false);
      col.y += B + c.theme.row_gap * c.scale;
    };
    // The lambda reads c.layout only when called, so a default column set here is in place for the
    // first line.
    if (!c.layout) c.layout = ui::LayoutColumn{24.0f, 24.0f, 400.0f};
    line(map_name);
    ui::ui_half_row_gap(c);
    ui::ui_dim_text_line(c, "loading.tips");
    for (const std::string& tip : tips) line(tip);
  });
}

void run_loading_card(MenuState& state, ui::UiContext& ctx) {
  if (!state.loading_map) return;
  const MenuInstant now = state.clock();
  // The first frame is always counted and stamps the card's first drawn time.
  if (!state.first_drawn_at) {
    state.first_drawn_at = now;
    state.last_counted_at = now;
    if (state.warm_frames < std::numeric_limits<uint32_t>::max()) ++state.warm_frames;
  } else if (now - state.last_counted_at >= kCardFrameSpacing) {
    state.last_counted_at = now;
    if (state.warm_frames < std::numeric_limits<uint32_t>::max()) ++state.warm_frames;
  }
  if (!state.warmed_at && loading_card_warm(state, now)) state.warmed_at = now;

  const std::string& id = *state.loading_map;
  // The texts are looked up by keys made from the map id, such as "map.arena.name" for the id
  // "arena".
  const std::string name = ui::ui_text_lookup(ctx.strings, fmt::format("map.{}.name", id));
  const std::string lore = ui::ui_text_lookup(ctx.strings, fmt::format("map.{}.lore", id));
  const std::array<std::string, 3> tips{ui::ui_text_lookup(ctx.strings, fmt::format("map.{}.tip1", id)),
                                        ui::ui_text_lookup(ctx.strings, fmt::format("map.{}.tip2", id)),
                                        ui::ui_text_lookup(ctx.strings, fmt::format("map.{}.tip3", id))};
  const CardStage stage = loading_card_stage(state, now);
  const std::string stage_line =
      stage.key == "loading.warming"
          ? ui::ui_text_format(ctx.strings, stage.key,
                               {{"frames", fmt::format("{}", state.warm_frames)}, {"need", "30"}})
          : ui::ui_text_lookup(ctx.strings, stage.key);

  ctx.panel_icon = "icon_weapons";
  draw_loading_card(ctx, placement_at(110, 250, 600), "loading.title", name, tips);

  const ui::Theme& th = ctx.theme;
  const float S = ctx.base_scale;
  const ui::UiRect& cv = ctx.canvas;
  // The lore and the stage line use text at 0.8 of the panel's size, one line tall.
  const float z = 0.8f * ui::ui_text_px(ctx);
  const float h = ui::ui_line_em(ctx) * z;
  // The lore runs to the canvas's edge and no further: a map id from a server names the key, and
  // a missing key is shown as it stands.
  const float lore_x = 760 * S + cv.x;
  ui::draw_text_in_rect(ctx, lore, ui::UiRect{lore_x, 910 * S + cv.y, std::max(cv.x + cv.w - lore_x, 1.0f), h}, z,
                        th.text_dim, -1, false);
  ui::push_text_quads(ctx.font, stage_line, 110 * S + cv.x, 955 * S + cv.y, z, th.text_dim, ctx.quads);
  const float x0 = 110 * S + cv.x;
  const float y0 = 990 * S + cv.y;
  // The track is 1700 reference units wide and the fill covers the stage's fraction of it, from
  // the same left edge.
  ui::ui_push_rect(ctx, x0, y0, x0 + 1700 * S, y0 + 6 * S, kTrackColour);
  ui::ui_push_rect(ctx, x0, y0, x0 + stage.progress * 1700 * S, y0 + 6 * S, th.focus_mark);
}

HandoverCount handover_count(uint8_t countdown) {
  // Tenths rounded up to whole seconds: 31 gives 4 in white, 30 gives 3 in amber, 1 gives 1 and 0
  // gives 0.
  const uint32_t count = (uint32_t{countdown} + 9) / 10;
  return {count, count >= 4 ? kHandoverWhite : kHandoverAmber};
}

std::vector<ui::UiQuad> draw_handover_overlay(ui::UiContext& ctx, uint32_t width, uint32_t height, float dt_s,
                                              uint8_t phase, uint8_t countdown, std::string_view map_id) {
  // The frame begins with no input, and its quads are taken out at the end for the caller to draw.
  ui::begin_ui_frame(ctx, width, height, {}, dt_s);
  const std::string map_name = ui::ui_upper(map_display_name(map_id));
  if (phase == kPhaseEngage) {
    const HandoverCount shown = handover_count(countdown);
    ui::draw_centred_text(ctx, ui::ui_upper(ui::key_text(ctx, "handover.engage").view()), 0.26f, 28, kHandoverGrey,
                          0.2f);
    ui::draw_centred_text(ctx, fmt::format("{}", shown.count), 0.40f, 190, shown.colour, 0.0f);
    ui::draw_centred_text(ctx, map_name, 0.56f, 30, kHandoverWhite, 0.2f);
  } else {
    // Only the loading phase blacks out the screen; in the engage phase the text is drawn over
    // whatever lies behind it.
    ui::ui_fill_rect(ctx, ui::UiRect{0, 0, ctx.screen.w, ctx.screen.h}, ui::Colour{0, 0, 0, 1});
    ui::draw_centred_text(ctx, ui::ui_upper(ui::key_text(ctx, "handover.loading").view()), 0.46f, 30, kHandoverGrey,
                          0.3f);
    ui::draw_centred_text(ctx, map_name, 0.53f, 44, kHandoverWhite, 0.2f);
  }
  return ui::take_ui_quads(ctx);
}

}  // namespace hv::menu
