#include "hv_client/menu/settings_screens.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

#include "hv_client/menu/join_screen.hpp"
#include "hv_client/services/match_service.hpp"
#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/text_rows.hpp"

namespace hv::menu {

namespace {

// The ceiling's range and the step of its row, in milliseconds; Any steps back in at this value.
constexpr int64_t kCeilingMinMs = 30;
constexpr int64_t kCeilingMaxMs = 400;
constexpr int64_t kCeilingStepMs = 10;
constexpr uint32_t kCeilingEntryMs = 120;

// The first tab from `from` on, in the direction of the move, that has a screen; the accept move
// wraps past the last tab as the strip does.
std::optional<size_t> built_tab_from(size_t from, bool forward, bool wrap) {
  const size_t n = kSettingsTabs.size();
  size_t i = from;
  for (size_t tried = 0; tried < n; ++tried) {
    if (kSettingsTabs[i].built) return i;
    if (forward) {
      if (i + 1 == n && !wrap) return std::nullopt;
      i = (i + 1) % n;
    } else {
      if (i == 0) return std::nullopt;
      --i;
    }
  }
  return std::nullopt;
}

bool match_toggle(ui::UiContext& c, std::string_view key, bool& flag) {
  return ui::ui_toggle_row(c, key, ui::key_text(c, key).view(), flag);
}

// Every change on the Match tab is on disk in its own frame; a failure lands in the notice.
void save_match_change(MenuState& state) {
  state.settings_dirty = true;
  save_changed_settings(state);
}

}  // namespace

size_t settings_tab_index(uint8_t screen) {
  for (size_t i = 0; i < kSettingsTabs.size(); ++i) {
    if (kSettingsTabs[i].screen == screen) return i;
  }
  return 0;
}

void switch_settings_tab(MenuState& state, uint8_t tab_screen) {
  if (state.screen.id == tab_screen) return;
  save_changed_settings(state);
  if (state.screen.id == kScreenSettings) {
    state.back_stack.push_back(state.screen);
  } else if (tab_screen == kScreenSettings && !state.back_stack.empty() &&
             state.back_stack.back().id == kScreenSettings) {
    state.back_stack.pop_back();
  }
  state.screen.id = tab_screen;
}

void draw_settings_tab_strip(MenuState& state, ui::UiContext& ctx, uint8_t current_screen) {
  std::array<std::string, kSettingsTabs.size()> labels;
  std::array<std::string, kSettingsTabs.size()> short_labels;
  for (size_t i = 0; i < kSettingsTabs.size(); ++i) {
    labels[i] = ui::key_text(ctx, kSettingsTabs[i].key).view();
    short_labels[i] = ui::key_text(ctx, fmt::format("{}.short", kSettingsTabs[i].key)).view();
  }
  const size_t shown = settings_tab_index(current_screen);
  size_t picked = shown;
  if (!ui::ui_tab_strip_row(ctx, "tab.strip", labels, short_labels, picked)) return;

  const bool by_pointer = ctx.pointer_pressed && ui::rect_contains(ctx.widgets.back().rect, ctx.pointer);
  std::optional<size_t> target;
  if (by_pointer) {
    if (kSettingsTabs[picked].built) target = picked;
  } else {
    // Only accept moves from the last tab to the first; steps stop at the ends.
    const bool wrapped = shown + 1 == kSettingsTabs.size() && picked == 0;
    target = built_tab_from(picked, wrapped || picked > shown, wrapped);
  }
  if (!target || *target == shown) return;
  switch_settings_tab(state, kSettingsTabs[*target].screen);
}

std::optional<uint32_t> step_ping_ceiling(std::optional<uint32_t> ceiling_ms, int32_t step) {
  if (step == 0) return ceiling_ms;
  if (!ceiling_ms) {
    if (step > 0) return kCeilingEntryMs;
    return std::nullopt;
  }
  // Signed and wide: a stored ceiling below one step must leave the range, not wrap around.
  const int64_t moved = int64_t{*ceiling_ms} + kCeilingStepMs * int64_t{step};
  if (moved < kCeilingMinMs || moved > kCeilingMaxMs) return std::nullopt;
  return static_cast<uint32_t>(moved);
}

std::string match_service_status_text(const ui::UiContext& ctx, bool has_service,
                                      std::optional<uint64_t> best_ping_ms) {
  if (!has_service) return std::string(ui::key_text(ctx, "match.not_set_up").view());
  const std::string ping = best_ping_ms ? fmt::format("{} ms", *best_ping_ms) : std::string();
  std::string text = fmt::format("{} {}", ui::key_text(ctx, "match.connected").view(), ping);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.pop_back();
  return text;
}

void draw_settings_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                          MenuState& state) {
  // Only whether a service client exists matters here; the handle goes at once.
  const bool has_service = menu_match_service(state) != nullptr;
  const std::optional<uint64_t> best = best_ping_ms(state.server_browser.entries);
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    if (state.notice) ui::ui_dim_text(c, *state.notice);
    draw_settings_tab_strip(state, c, kScreenSettings);
    client::ClientSettings& s = state.settings;

    const std::string ceiling = s.quick_fight_ping_ceiling_ms
                                    ? fmt::format("{} ms", *s.quick_fight_ping_ceiling_ms)
                                    : std::string(ui::key_text(c, "match.any").view());
    const int32_t step =
        ui::ui_cycle_row(c, "match.ping_ceiling", ui::key_text(c, "match.ping_ceiling").view(), ceiling);
    if (step != 0) {
      s.quick_fight_ping_ceiling_ms = step_ping_ceiling(s.quick_fight_ping_ceiling_ms, step);
      save_match_change(state);
    }
    ui::ui_status_row(c, "match.service", has_service, match_service_status_text(c, has_service, best));
    if (match_toggle(c, "match.filter", s.find_ping_filter)) save_match_change(state);
    if (match_toggle(c, "match.feedback", s.feedback_prompt)) save_match_change(state);
    if (match_toggle(c, "video.name_labels", s.name_labels)) {
      state.apply_settings = true;
      save_match_change(state);
    }
    // Without a news address nothing is fetched, so there is no saved copy to speak of.
    if (s.news_url.empty()) {
      ui::ui_status_row(c, "match.news", false, ui::key_text(c, "match.not_set_up").view());
    } else if (!state.news_items.empty()) {
      ui::ui_status_row(c, "match.news", true, ui::key_text(c, "match.news_ok").view());
    } else {
      ui::ui_status_row(c, "match.news", false, ui::key_text(c, "match.news_offline").view());
    }
    ui::ui_half_row_gap(c);
    ui::ui_wrapped_text(c, ui::key_text(c, "match.note").view(), 26, c.theme.text_dim);
  });
}

void run_settings_screen(MenuState& state, ui::UiContext& ctx) {
  const MenuScreen shown = state.screen;
  ctx.panel_icon = "icon_settings";
  draw_settings_screen(ctx, placement_at(460, 190, 1000), "settings.title", state);
  const std::array<std::string_view, 3> hints{"hint.select", "hint.change", "hint.back"};
  ui::ui_hint_bar(ctx, hints);
  // A tab picked this frame has left the screen already.
  if (ctx.back && state.screen == shown) go_back_screen(state);
}

}  // namespace hv::menu
