#include "hv_client/menu/profile_screen.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "hv_client/profile/pilot.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/house_widgets.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/tables.hpp"
#include "hv_client/ui/text_entry.hpp"
#include "hv_client/ui/text_rows.hpp"

namespace hv::menu {

namespace {

constexpr int64_t kSecondsPerDay = 86'400;
// The rating table's two columns: the label from the left edge, the value ending at the right.
constexpr std::array<float, 2> kProfileStatColumns{0.0f, 0.5f};

void profile_paragraph(ui::UiContext& ctx, std::string_view key, float size, const ui::Colour& colour) {
  ui::ui_wrapped_text(ctx, ui::key_text(ctx, key).view(), size, colour);
}

}  // namespace

int64_t menu_system_clock_now() {
  const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
  return std::max<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_1970).count(), 0);
}

int64_t menu_unix_seconds(const MenuState& state) {
  return std::max<int64_t>(state.system_clock ? state.system_clock() : menu_system_clock_now(), 0);
}

std::string_view house_name_key(uint64_t house) {
  return kHouseNameKeys[std::min<uint64_t>(house, kHouseNameKeys.size() - 1)];
}

HouseTermCountdown house_term_countdown(int64_t unix_seconds) {
  const int64_t now = std::max<int64_t>(unix_seconds, 0);
  // Seconds until the next term begins, from the remainder: the term's end itself is never
  // formed, so a reading near the end of the 64-bit range cannot overflow.
  HouseTermCountdown out;
  int64_t left = 0;
  if (now < client::kHouseTermZeroS) {
    left = client::kHouseTermZeroS + client::kHouseTermS - now;
  } else {
    const int64_t since = now - client::kHouseTermZeroS;
    out.term = static_cast<uint64_t>(since / client::kHouseTermS);
    left = client::kHouseTermS - since % client::kHouseTermS;
  }
  out.days = static_cast<uint64_t>((left + kSecondsPerDay - 1) / kSecondsPerDay);
  return out;
}

void draw_profile_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                         MenuState& state) {
  // Read afresh each frame: a House chosen on the confirm screen, a card from a server or a lock
  // that began meanwhile shows at once.
  const client::PilotProfile profile = client::current_pilot_profile();
  const int64_t now = menu_unix_seconds(state);
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    const ui::Theme& th = c.theme;
    // The profile keeps the cleaned callsign and saves only when that changed; the field keeps
    // what was typed.
    if (ui::ui_text_field_row(c, "profile.callsign", state.profile_callsign, kProfileCallsignMaxChars,
                              std::nullopt)) {
      client::set_pilot_callsign(state.profile_callsign);
    }
    profile_paragraph(c, "profile.callsign_hint", 20, th.text_dim);
    ui::ui_half_row_gap(c);

    const std::string house_text =
        profile.house ? std::string(ui::key_text(c, house_name_key(*profile.house)).view())
                      : std::string(ui::key_text(c, "profile.house_unassigned").view());
    ui::ui_house_row(c, ui::key_text(c, "profile.house").view(), profile.house.has_value(), profile.house.value_or(0),
                     house_text);
    if (client::house_locked_at(profile, now)) {
      const HouseTermCountdown when = house_term_countdown(now);
      const std::string term = fmt::format("{}", when.term + 2);
      const std::string days = fmt::format("{}", when.days);
      ui::ui_wrapped_text(c, ui::ui_text_format(c.strings, "profile.house_locked", {{"term", term}, {"days", days}}),
                          20, th.text_dim);
    } else {
      if (ui::ui_styled_button(c, "profile.house_change", false)) open_screen(state, kScreenHousePick);
      profile_paragraph(c, "profile.house_hint", 20, th.text_dim);
    }
    ui::ui_half_row_gap(c);

    if (!profile.card) {
      profile_paragraph(c, "profile.unrated", 24, th.text);
    } else {
      for (const auto& [label_key, value] : client::pilot_profile_stat_lines(*profile.card)) {
        const ui::KeyText label = ui::key_text(c, label_key);
        const std::array<ui::HeaderCell, 2> cells{ui::HeaderCell{label.view(), th.text_dim},
                                                  ui::HeaderCell{value, th.text}};
        ui::ui_table_header_row(c, kProfileStatColumns, cells, std::nullopt);
      }
    }
    ui::ui_half_row_gap(c);

    profile_paragraph(c, "profile.privacy", 20, th.text_dim);
    if (ui::ui_styled_button(c, "menu.back", false)) go_back_screen(state);
  });
}

void run_profile_screen(MenuState& state, ui::UiContext& ctx) {
  const MenuScreen shown = state.screen;
  ctx.panel_icon = "icon_roundel";
  draw_profile_screen(ctx, placement_at(110, 190, 880), "profile.title", state);
  ctx.dim_next_hint = true;
  const std::array<std::string_view, 2> hints{"hint.select", "hint.back"};
  ui::ui_hint_bar(ctx, hints);
  // A row that left the screen this frame has already moved on: Back must not step twice.
  if (ctx.back && state.screen == shown) go_back_screen(state);
}

void open_profile_screen(MenuState& state) {
  state.profile_callsign = client::pilot_callsign();
  open_screen(state, kScreenProfile);
}

}  // namespace hv::menu
