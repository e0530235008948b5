/*
 * Runs the House pick and confirm screens. The pick screen tracks the House whose row has focus in
 * state.focused_house and previews its school panel beside the roll; choosing a row stores
 * state.confirm_house and opens the confirm screen, which records the choice through
 * choose_pilot_house or goes back. Deciding later, confirming, and Back on the pick screen all
 * leave through leave_house_screens, which drops both House screens from the back stack. Focus is
 * matched by widget label against this frame's and the last frame's widget records.
 */
#include "hv_client/menu/house_screens.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "hv_client/menu/profile_screen.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/house_widgets.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/text_rows.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::menu {

namespace {

// Read at the same index as kHouseNameKeys in the roll, so entry i is the motto of House i.
constexpr std::array<std::string_view, 5> kHouseMottoKeys{"house.ventry.motto", "house.strand.motto",
                                                          "house.tessel.motto", "house.lumen.motto",
                                                          "house.nul.motto"};
constexpr std::string_view kHouseKeyPrefix = "house.";
// The school panel's livery band, in reference units.
constexpr float kHouseBandWidth = 280;
constexpr float kHouseBandHeight = 44;
// The pick's two panels, in reference units: the roll on the left, the school panel on its right
// with a gap between them.
constexpr int16_t kHouseRollX = 110;
constexpr int16_t kHouseRollWidth = 1000;
constexpr int16_t kHouseSchoolX = 1160;
constexpr int16_t kHouseSchoolWidth = 650;
constexpr int16_t kHousePanelsY = 190;

// The House id of a name key: everything after the first "house.".
std::string_view house_id_of(std::string_view name_key) {
  // Example: "house.ventry" gives "ventry"; a key without the prefix is returned whole.
  const size_t at = name_key.find(kHouseKeyPrefix);
  return at == std::string_view::npos ? name_key : name_key.substr(at + kHouseKeyPrefix.size());
}

std::optional<uint64_t> house_of_label(std::string_view label) {
  // Only a label equal to a House name key gives an index; any other focus gives none.
  for (size_t i = 0; i < kHouseNameKeys.size(); ++i) {
    if (kHouseNameKeys[i] == label) return i;
  }
  return std::nullopt;
}

void house_paragraph(ui::UiContext& ctx, std::string_view key, float size, const ui::Colour& colour) {
  ui::ui_wrapped_text(ctx, ui::key_text(ctx, key).view(), size, colour);
}

}  // namespace

std::optional<std::string_view> focused_widget_label(const ui::UiContext& ctx) {
  if (!ctx.focus) return std::nullopt;
  // This frame's records first, then the last frame's, so a focus on a widget not yet recorded
  // this frame still finds its label.
  for (const auto* list : {&ctx.widgets, &ctx.last_widgets}) {
    for (const ui::WidgetRecord& r : *list) {
      if (r.id == *ctx.focus) return r.label;
    }
  }
  return std::nullopt;
}

bool house_blurbs_complete(const ui::UiContext& ctx) {
  // The blurb shows for no House unless every House has one in the strings.
  return std::ranges::all_of(kHouseNameKeys, [&](std::string_view key) {
    return ctx.strings.contains(fmt::format("house.blurb.{}", house_id_of(key)));
  });
}

void leave_house_screens(MenuState& state) {
  // Pops entries until one is neither House screen and makes it current; that entry leaves the
  // stack rather than being pushed again.
  while (!state.back_stack.empty()) {
    const MenuScreen top = state.back_stack.back();
    state.back_stack.pop_back();
    if (top.id != kScreenHousePick && top.id != kScreenHouseConfirm) {
      state.screen = top;
      return;
    }
  }
  // With nothing left on the stack the menu lands on the main screen.
  state.screen.id = kScreenMain;
}

void draw_house_pick_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                            bool focus_elsewhere, uint64_t preview, MenuState& state) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    // The focus rests only on a House or on "Decide later" here, so the preview always names
    // the House the pilot looks at.
    if (focus_elsewhere) c.focus = ui::widget_id(c, house_name_key(preview));
    ui::ui_section_heading(c, "house.roll");
    for (size_t i = 0; i < kHouseNameKeys.size(); ++i) {
      // The previewed House's row is drawn as selected; choosing a row sets the House to confirm
      // before the confirm screen opens.
      if (ui::ui_house_pick_row(c, kHouseNameKeys[i], kHouseMottoKeys[i], preview == i, i)) {
        state.confirm_house = i;
        open_screen(state, kScreenHouseConfirm);
      }
    }
    ui::ui_half_row_gap(c);
    if (ui::ui_secondary_button(c, "house.decide_later")) {
      // The choice is deferred before the House screens are left, the same as Back on the pick
      // screen.
      client::defer_house_choice();
      leave_house_screens(state);
    }
  });
}

void draw_house_school_panel(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view name_key,
                             std::string_view house_id, uint64_t preview) {
  // Clamped to the last House so the colour band never gets an index past the roll.
  const uint64_t house = std::min<uint64_t>(preview, kHouseNameKeys.size() - 1);
  ui::ui_panel(ctx, placement, name_key, [&](ui::UiContext& c) {
    const ui::Theme& th = c.theme;
    house_paragraph(c, fmt::format("house.school.{}", house_id), 24, th.text_dim);
    house_paragraph(c, fmt::format("house.look.{}", house_id), 24, th.text_dim);
    ui::ui_half_row_gap(c);
    ui::ui_house_colour_band(c, house, kHouseBandWidth, kHouseBandHeight);
    if (house_blurbs_complete(c)) {
      ui::ui_half_row_gap(c);
      house_paragraph(c, fmt::format("house.blurb.{}", house_id), 24, th.text);
    }
    ui::ui_half_row_gap(c);
    house_paragraph(c, "house.cosmetic", 20, th.text_dim);
  });
}

void draw_house_confirm_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                               bool focus_elsewhere, uint64_t house, MenuState& state) {
  const HouseTermCountdown when = house_term_countdown(menu_unix_seconds(state));
  const std::string callsign = client::pilot_callsign();
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    const ui::Theme& th = c.theme;
    if (focus_elsewhere) c.focus = ui::widget_id(c, "house.confirm");
    const ui::KeyText name = ui::key_text(c, house_name_key(house));
    ui::ui_wrapped_text(c, ui::ui_text_format(c.strings, "house.confirm_name", {{"callsign", callsign}, {"house", name.view()}}),
                        32, th.text);
    // The term is shown counting from 1.
    const std::string term = fmt::format("{}", when.term + 1);
    const std::string days = fmt::format("{}", when.days);
    ui::ui_wrapped_text(c, ui::ui_text_format(c.strings, "house.confirm_term", {{"term", term}, {"days", days}}), 22,
                        th.text_dim);
    house_paragraph(c, "house.confirm_after", 22, th.text_dim);
    ui::ui_half_row_gap(c);
    if (ui::ui_outlined_button(c, "house.confirm")) {
      // A lock that began while the screen was open (a rated match counted meanwhile) refuses the
      // choice; the screens are left all the same, and the log says why nothing changed.
      if (!client::choose_pilot_house(static_cast<uint32_t>(house))) {
        client::log_line(fmt::format("house: {} was not taken: the House is locked until the term ends", name.view()));
      }
      leave_house_screens(state);
      // Returning here stops the Back button from being handled in the same frame after the
      // screens were left.
      return;
    }
    if (ui::ui_styled_button(c, "house.back", false)) go_back_screen(state);
  });
}

void run_house_pick_screen(MenuState& state, ui::UiContext& ctx) {
  // Remembered so Back at the end acts only when no row has changed the screen this frame.
  const MenuScreen shown = state.screen;
  const std::optional<std::string_view> label = focused_widget_label(ctx);
  const std::optional<uint64_t> focused = label ? house_of_label(*label) : std::nullopt;
  if (focused) state.focused_house = *focused;
  // Elsewhere means the focus is on neither a House nor Decide later (no focus too), and the pick
  // screen then moves focus to the previewed House.
  const bool elsewhere = !focused && label != "house.decide_later";
  // On Decide later the preview keeps the last House that had focus.
  const uint64_t preview = state.focused_house;
  ctx.panel_icon = "icon_roundel";
  // In a small window the roll gives up width rather than be covered by the school panel.
  const ui::SidePanels panels = ui::side_by_side(ctx, kHouseRollX, kHouseRollWidth, kHouseSchoolX, kHouseSchoolWidth);
  draw_house_pick_screen(ctx, placement_at(kHouseRollX, kHousePanelsY, panels.main_width), "house.title", elsewhere,
                         preview, state);
  const std::string_view name_key = house_name_key(preview);
  draw_house_school_panel(ctx, placement_at(panels.side_x, kHousePanelsY, panels.side_width), name_key,
                          house_id_of(name_key), preview);
  const std::array<std::string_view, 2> hints{"house.hint", "hint.back"};
  ui::ui_hint_bar(ctx, hints);
  if (ctx.back && state.screen == shown) {
    client::defer_house_choice();
    leave_house_screens(state);
  }
}

void run_house_confirm_screen(MenuState& state, ui::UiContext& ctx) {
  const MenuScreen shown = state.screen;
  // Clamped so an out-of-range confirm_house still names a House.
  const uint64_t house = std::min<uint64_t>(state.confirm_house, kHouseNameKeys.size() - 1);
  const std::optional<std::string_view> label = focused_widget_label(ctx);
  // Any focus other than the two buttons is pulled back to Confirm.
  const bool elsewhere = label != "house.confirm" && label != "house.back";
  ctx.panel_icon = "icon_roundel";
  draw_house_confirm_screen(ctx, placement_at(110, 190, 880), "house.confirm_title", elsewhere, house, state);
  const std::array<std::string_view, 2> hints{"hint.select", "hint.back"};
  ui::ui_hint_bar(ctx, hints);
  // Only when the buttons have not already left or gone back this frame.
  if (ctx.back && state.screen == shown) go_back_screen(state);
}

}  // namespace hv::menu
