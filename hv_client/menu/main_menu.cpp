#include "hv_client/menu/main_menu.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "hv_client/menu/creator.hpp"
#include "hv_client/menu/profile_screen.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_client/ui/paged_list.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/text_rows.hpp"
#include "hv_net/client_messages.hpp"
#include "hv_rating/rank.hpp"

namespace hv::menu {

namespace {

void draw_news_item(ui::UiContext& ctx, const NewsItem& item) {
  const ui::Theme& th = ctx.theme;
  const float s = ctx.scale;
  ui::ui_wrapped_text(ctx, item.tag, 20, th.text_dim);
  ui::ui_wrapped_text(ctx, item.title, 30, th.text);
  ui::ui_wrapped_text(ctx, item.body, 22, th.text_dim);
  if (!ctx.layout) return;
  const float y = ctx.layout->y;
  ctx.layout->y += th.row_gap * s + 6 * s;
  const float d = std::max(th.line * s, 1.0f);
  ui::ui_push_rect(ctx, ctx.layout->x, y + 3 * s, ctx.layout->x + ctx.layout->width, y + 3 * s + d,
                   ui::with_alpha(th.panel_edge, 0.4f));
}

// The main menu's panels, in reference units: FLY on the left, the news on its right.
constexpr int16_t kFlyX = 110;
constexpr int16_t kFlyWidth = 640;
constexpr int16_t kNewsX = 1050;
constexpr int16_t kNewsWidth = 760;
constexpr int16_t kMainPanelsY = 240;
// A news panel pulled left on a narrow canvas keeps at least this far from the FLY panel.
constexpr int16_t kNewsGapNarrowest = 50;
// The FLY panel with its rows in two columns: at most this wide, the columns this far apart.
constexpr int16_t kFlyTwoColumnWidth = 1340;
constexpr int16_t kFlyTwoColumnNarrowest = 1100;
constexpr float kFlyColumnGap = 40;

// The bottom edge, in reference units, of the panel drawn this frame under the name; none when no
// such panel was drawn.
std::optional<float> hotspot_bottom_ref(const ui::UiContext& ctx, std::string_view name) {
  for (auto it = ctx.hotspots.rbegin(); it != ctx.hotspots.rend(); ++it) {
    if (it->name == name) return (it->rect.y + it->rect.h - ctx.canvas.y) / ctx.base_scale;
  }
  return std::nullopt;
}

// Starts the run's one news worker once it is wanted and can read from somewhere, and takes its
// list without waiting once it is in.
void take_main_menu_news(MenuState& state) {
  if (state.news_wanted && !state.news_job && state.news_items.empty() && state.news_source &&
      !state.settings.news_url.empty()) {
    state.news_job = spawn_news_job(state.news_source, state.settings.news_url);
  }
  if (state.news_job && state.news_job->drain() && state.news_job->latest) {
    if (*state.news_job->latest) {
      state.news_items = std::move(**state.news_job->latest);
    } else {
      state.news_unreachable = true;
    }
    state.news_job->latest.reset();
  }
}

}  // namespace

std::string profile_rank_note() {
  const client::PilotProfile profile = client::current_pilot_profile();
  if (!profile.card || profile.card->rank == 0) return {};
  return rating::format_rank_title(rating::rank_band_to_tier(static_cast<uint8_t>(profile.card->rank - 1)));
}

void draw_main_menu(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key, MenuState& state,
                    bool two_columns) {
  // The best ping of the listed servers, once a lookup has measured one.
  const std::optional<std::uint64_t> best = best_ping_ms(state.server_browser.entries);
  const std::string ping_note = best ? fmt::format("{} ms", *best) : std::string();
  const std::string rank_note = profile_rank_note();
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    const std::optional<ui::LayoutColumn> whole = c.layout;
    const float gap = kFlyColumnGap * c.scale;
    const float column = whole ? (whole->width - gap) / 2 : 0.0f;
    if (two_columns && whole) c.layout = ui::LayoutColumn{whole->x, whole->y, column};
    if (ui::ui_icon_menu_button(c, "menu.quick", "icon_quick_fight", ping_note)) {
      state.join_error.reset();
      start_server_lookup(state.server_browser, state.clock());
      open_screen(state, kScreenQuickFight);
    }
    if (ui::ui_icon_menu_button(c, "menu.join", "icon_server", "")) {
      // An old failure belongs to an old join, and the list shown is a fresh one.
      state.join_error.reset();
      start_server_lookup(state.server_browser, state.clock());
      open_screen(state, kScreenFind);
    }
    if (ui::ui_icon_menu_button(c, "menu.create", "icon_create", "")) open_creator_screen(state, c);
    if (ui::ui_icon_menu_button(c, "menu.practice", "icon_weapons", "")) open_screen(state, kScreenPractice);
    if (ui::ui_icon_menu_button(c, "menu.instruct", "icon_roundel", "")) {
      state.join_error.reset();
      open_screen(state, kScreenInstruct);
    }
    const float first_bottom = c.layout ? c.layout->y : 0.0f;
    if (two_columns && whole) {
      c.layout = ui::LayoutColumn{whole->x + column + gap, whole->y, column};
    } else {
      ui::ui_half_row_gap(c);
    }
    ui::ui_section_heading(c, "menu.pilot");
    if (ui::ui_icon_menu_button(c, "menu.profile", "icon_roundel", rank_note)) open_profile_screen(state);
    if (ui::ui_icon_menu_button(c, "menu.editors", "icon_hangar", "")) open_screen(state, kScreenEditors);
    if (ui::ui_icon_menu_button(c, "menu.settings", "icon_settings", "")) open_screen(state, kScreenSettings);
    if (ui::ui_icon_menu_button(c, "menu.quit", "icon_quit", "")) open_screen(state, kScreenConfirmQuit);
    // The panel ends under the longer column.
    if (two_columns && c.layout) c.layout->y = std::max(c.layout->y, first_bottom);
  });
}

void draw_main_menu_news_panel(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                               std::span<const NewsItem> items, bool news_address_set, bool news_unreachable) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    if (items.empty()) {
      const std::string_view empty_key = news_address_set ? "menu.news_none" : "menu.news_unset";
      ui::ui_wrapped_text(c, ui::key_text(c, empty_key).view(), 24, c.theme.text_dim);
    }
    draw_news_list(c, items);
    // Where the news comes from, or, once fetching it failed, that it could not be reached: a
    // pilot who set an address must not be told only where news would come from.
    const std::string_view note_key = news_unreachable ? "menu.news_unreachable" : "menu.news_note";
    ui::ui_wrapped_text(c, ui::key_text(c, note_key).view(), 20, c.theme.text_dim);
  });
}

void draw_news_list(ui::UiContext& ctx, std::span<const NewsItem> items) {
  ui::ui_paged_list(ctx, "menu.news", items.size(), 1, [&](size_t i) { draw_news_item(ctx, items[i]); });
}

bool house_pick_due(const client::PilotProfile& profile, bool first_frame) {
  if (profile.house) return false;
  if (first_frame || !profile.house_deferred_at) return true;
  // Wide enough that a deferral stored near the top of its range never wraps into "due".
  const std::uint64_t rated = profile.card ? profile.card->matches : 0;
  return rated >= std::uint64_t{*profile.house_deferred_at} + kHouseAskAgainAfter;
}

std::vector<std::string> main_menu_corner_lines(std::span<const client::BrowserEntry> entries) {
  std::vector<std::string> lines{ui::version_phase_text(net::kBuildText)};
  if (const std::optional<std::uint64_t> best = best_ping_ms(entries)) {
    lines.push_back(fmt::format("Best ping {} ms", *best));
  }
  return lines;
}

bool main_menu_hands_over_to_house_pick(MenuState& state) {
  const bool first = !std::exchange(state.main_menu_seen, true);
  if (!state.offer_house_pick || !house_pick_due(client::current_pilot_profile(), first)) return false;
  state.back_stack.clear();
  state.screen.id = kScreenHousePick;
  return true;
}

void run_main_menu(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions) {
  take_main_menu_news(state);
  poll_server_lookup(state.server_browser, true, state.clock());
  if (state.server_browser.status.kind == BrowserStatusKind::Idle) {
    start_server_lookup(state.server_browser, state.clock());
  }

  const float S = ctx.base_scale;
  const ui::UiRect& cv = ctx.canvas;
  ui::ui_push_picture_sprite(ctx, "hv_mark", ui::UiRect{110 * S + cv.x, 56 * S + cv.y, 181 * S, 150 * S});
  ui::ui_menu_title_block(ctx, 340, 96, "menu.kicker", "menu.game_title");
  ui::ui_info_lines(ctx, 1810, 80, main_menu_corner_lines(state.server_browser.entries));

  // A window so short that the interface, at its smallest scale, is cut above and below has no room
  // for the FLY panel's one column under the title block: its rows go in two columns, across the
  // room the news would have had.
  // A canvas too narrow for two readable columns (smaller than any window the game opens) keeps one.
  const float canvas_w = cv.w / S;
  const float two_column_width = std::min(canvas_w - kFlyX - ctx.theme.screen_margin, float{kFlyTwoColumnWidth});
  const bool two_columns =
      ctx.canvas.h < ui::kReferenceHeight * S - 0.5f && two_column_width >= kFlyTwoColumnNarrowest;
  ctx.panel_no_badge = true;
  const int16_t fly_width = two_columns ? static_cast<int16_t>(two_column_width) : kFlyWidth;
  draw_main_menu(ctx, placement_at(kFlyX, kMainPanelsY, fly_width), "menu.fly", state, two_columns);

  const client::ClientSettings& links = state.settings;
  // On a canvas narrower than the reference one the news panel narrows to stay clear of the FLY
  // panel; where it would be too narrow to read, or there are two columns, it is not drawn, and
  // the supporter card under it neither (the link rows below the FLY panel still open its address).
  const float news_x = std::max(std::min<float>(kNewsX, canvas_w - ctx.theme.screen_margin - kNewsWidth),
                                float{kFlyX + kFlyWidth + kNewsGapNarrowest});
  const float news_width = std::floor(std::min<float>(kNewsWidth, canvas_w - ctx.theme.screen_margin - news_x));
  if (!two_columns && news_width >= ui::kSidePanelNarrowest) {
    const auto news_at = static_cast<int16_t>(news_x);
    ctx.panel_no_badge = true;
    const std::vector<NewsItem> news = state.news_items;
    draw_main_menu_news_panel(ctx, placement_at(news_at, kMainPanelsY, static_cast<int16_t>(news_width)),
                              "menu.news_title", news, !state.settings.news_url.empty(), state.news_unreachable);
    const std::optional<float> news_bottom = hotspot_bottom_ref(ctx, "menu.news_title");
    const float card_top = news_bottom ? *news_bottom + 24.0f : 866.0f;
    if (ui::ui_hero_card_button(ctx, "menu.back_title", ui::UiRect{static_cast<float>(news_at), card_top, news_width, 120},
                                "icon_heart", "menu.back_title", "menu.back_sub", !links.supporter_url.empty())) {
      actions.emplace_back(action::OpenLink{links.supporter_url});
    }
  }
  const std::optional<float> fly_bottom = hotspot_bottom_ref(ctx, "menu.fly");
  const float rows_top = fly_bottom ? std::min(*fly_bottom + 36.0f, 1040.0f) : 1000.0f;
  const std::array<const std::string*, 3> targets{&links.site_url, &links.community_url, &links.supporter_url};
  const std::array<ui::MenuItem, 3> rows{ui::MenuItem{"menu.site_link", "icon_globe", !links.site_url.empty()},
                                         ui::MenuItem{"menu.discord_link", "icon_chat", !links.community_url.empty()},
                                         ui::MenuItem{"menu.patreon_link", "icon_heart", !links.supporter_url.empty()}};
  if (const std::optional<size_t> picked = ui::ui_main_menu_list(ctx, 110, rows_top, rows)) {
    actions.emplace_back(action::OpenLink{*targets[*picked]});
  }

  const std::array<std::string_view, 2> hints{"hint.select", "hint.links"};
  ui::ui_hint_bar(ctx, hints);
}

}  // namespace hv::menu
