/*
 * Draws the practice set-up screen and the pause screen over a match. The practice choices are
 * held in MenuState as raw indices and a bot count. Every read of them goes through wrapped or
 * clamped_bots, so a stored value outside a table still selects a valid entry. Each draw function
 * applies the step a row returns to MenuState in the same frame and pushes MenuActions into the
 * caller's list. The run functions place the panel and treat Back only when the draw did not
 * already change the screen. The pause screen offers the map row in a practice match and otherwise
 * the lobby's ship rows.
 */
#include "hv_client/menu/practice.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/text_rows.hpp"

namespace hv::menu {

namespace {

// An index moved by a step and wrapped into 0..n-1 both ways. The index is reduced first, so a
// value set from outside the table still lands inside it.
uint32_t wrapped(int64_t index, int32_t step, size_t n) {
  // Example: index -1, step 0, n 4 gives ((-1 + 0) % 4 + 4) % 4 = 3; index 9, step +1, n 4 gives
  // (1 + 1) % 4 = 2. Every caller passes a non-empty table.
  const auto count = static_cast<int64_t>(n);
  return static_cast<uint32_t>(((index % count + step) % count + count) % count);
}

// Takes int64_t so a stored count plus a step cannot overflow before clamping.
int32_t clamped_bots(int64_t count) {
  return static_cast<int32_t>(std::clamp<int64_t>(count, kPracticeBotsMin, kPracticeBotsMax));
}

// The key serves both as the row's id and, through key_text, as its label; the returned step is
// applied by the caller.
int32_t cycle_row(ui::UiContext& c, std::string_view key, std::string_view value) {
  return ui::ui_cycle_row(c, key, ui::key_text(c, key).view(), value);
}

}  // namespace

// Step 0 only normalises each index, so the action always names a table entry.
action::StartPractice practice_start_action(const MenuState& state) {
  return action::StartPractice{
      .bot_rank = std::string(bot_rank_table[wrapped(state.practice_bot_rank, 0, bot_rank_table.size())].id),
      .map = std::string(practice_maps[wrapped(state.practice_map, 0, practice_maps.size())]),
      .ship = std::string(practice_ships[wrapped(state.practice_ship, 0, practice_ships.size())]),
      .bot_count = static_cast<uint32_t>(clamped_bots(state.practice_bot_count))};
}

std::array<std::string, 4> practice_row_values(const MenuState& state) {
  return {std::string(bot_rank_table[wrapped(state.practice_bot_rank, 0, bot_rank_table.size())].name),
          fmt::format("{}", clamped_bots(state.practice_bot_count)),
          map_display_name(practice_maps[wrapped(state.practice_map, 0, practice_maps.size())]),
          title_case_map_id(practice_ships[wrapped(state.practice_ship, 0, practice_ships.size())])};
}

void draw_practice_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                          MenuState& state, std::vector<MenuAction>& actions) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    // Each row shows its value as it stood and applies its step at once, so Fly sends what the
    // rows hold after this frame's steps.
    const std::array<std::string, 4> values = practice_row_values(state);
    int32_t step = cycle_row(c, "creator.bot_rank", values[0]);
    state.practice_bot_rank = wrapped(state.practice_bot_rank, step, bot_rank_table.size());
    step = cycle_row(c, "practice.bots", values[1]);
    // The inner clamp normalises the stored count first: a stored 12 with step -1 gives 7 - 1 = 6,
    // not clamp(11) = 7.
    state.practice_bot_count = clamped_bots(int64_t{clamped_bots(state.practice_bot_count)} + step);
    step = cycle_row(c, "practice.map", values[2]);
    state.practice_map = wrapped(state.practice_map, step, practice_maps.size());
    step = cycle_row(c, "lobby.ship", values[3]);
    state.practice_ship = wrapped(state.practice_ship, step, practice_ships.size());

    ui::ui_half_row_gap(c);
    if (ui::ui_styled_button(c, "practice.start", true)) actions.emplace_back(practice_start_action(state));
    if (ui::ui_styled_button(c, "menu.back", false)) go_back_screen(state);
  });
}

void run_practice_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions) {
  // The screen is remembered before drawing, so a Back already taken by the panel's button is not
  // applied a second time.
  const MenuScreen shown = state.screen;
  ctx.panel_icon = "icon_weapons";
  draw_practice_screen(ctx, placement_at(110, 190, 880), "practice.title", state, actions);
  const std::array<std::string_view, 3> hints{"hint.select", "hint.change", "hint.back"};
  ui::ui_hint_bar(ctx, hints);
  // The Back row already taken this frame has left the screen, and must not step twice.
  if (ctx.back && state.screen == shown) go_back_screen(state);
}

// Example: an offer of {"bomber", "scout", "fighter"} gives {"fighter", "bomber", "scout"}. A ship
// outside practice_ships keeps any repeats it has in the offer.
std::vector<std::string> pause_ship_list(const std::vector<std::string>& ships_on_offer) {
  std::vector<std::string> list;
  for (const std::string_view first : practice_ships) {
    if (std::ranges::find(ships_on_offer, first) != ships_on_offer.end()) list.emplace_back(first);
  }
  for (const std::string& ship : ships_on_offer) {
    if (std::ranges::find(practice_ships, ship) == practice_ships.end()) list.push_back(ship);
  }
  return list;
}

namespace {

// The ship rows of a network match: the choice follows the flown ship on the first frame after the
// pause screen opened, then the player's steps; Change ship asks for it at the next spawn.
void pause_ship_rows(ui::UiContext& c, const LobbySnapshot& lobby, std::vector<MenuAction>& actions,
                     MenuState& state) {
  const std::vector<std::string> ships = pause_ship_list(lobby.ships_on_offer);
  // With fewer than two ships there is no row and no Change ship button, and pause_ship_resync
  // stays set for a later frame.
  if (ships.size() < 2) return;  // the resync waits for a frame that shows the rows
  // The flag is cleared on the first frame that shows rows; when the flown ship is not in the
  // list, the previous index stays.
  if (std::exchange(state.pause_ship_resync, false)) {
    const auto own = std::ranges::find(ships, lobby.ship);
    if (own != ships.end()) state.pause_ship_index = static_cast<int32_t>(own - ships.begin());
  }
  // i is the normalised current choice, and chosen is that choice after this frame's step. The
  // button sends the name the row now holds.
  const uint32_t i = wrapped(state.pause_ship_index, 0, ships.size());
  const int32_t step = cycle_row(c, "lobby.ship", title_case_map_id(ships[i]));
  const uint32_t chosen = wrapped(i, step, ships.size());
  state.pause_ship_index = static_cast<int32_t>(chosen);
  if (ui::ui_button(c, "pause.change_ship")) actions.emplace_back(action::ChangeShip{ships[chosen]});
}

}  // namespace

void draw_pause_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                       const std::optional<MatchMenuView>& match, std::vector<MenuAction>& actions,
                       MenuState& state) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    if (match) {
      for (const std::string& line : match->lines) ui::ui_dim_text(c, line);
    }
    ui::ui_half_row_gap(c);
    if (ui::ui_button(c, "pause.resume")) actions.emplace_back(action::Resume{});
    // The arming entry appears only when the match offers arming; the wait text is shown but the
    // button is drawn either way.
    if (match && match->arming) {
      if (!match->arming->can_arm) {
        ui::ui_wrapped_text(c, ui::key_text(c, "arming.wait").view(), 24, c.theme.text_dim);
      }
      if (ui::ui_button(c, "arming.open")) open_screen(state, kScreenArming);
    }
    // A practice match takes precedence over lobby ship rows. Change map restarts practice with
    // the whole current set-up, not just the map.
    if (state.practice_match) {
      const uint32_t map = wrapped(state.practice_map, 0, practice_maps.size());
      const int32_t step = cycle_row(c, "practice.map", map_display_name(practice_maps[map]));
      state.practice_map = wrapped(map, step, practice_maps.size());
      if (ui::ui_button(c, "pause.change_map")) actions.emplace_back(practice_start_action(state));
    } else if (match && match->lobby) {
      pause_ship_rows(c, *match->lobby, actions, state);
    }
    if (ui::ui_button(c, "menu.settings")) open_screen(state, kScreenSettings);
    if (ui::ui_button(c, "pause.leave")) open_screen(state, kScreenConfirmLeave);
    if (ui::ui_button(c, "menu.quit")) open_screen(state, kScreenConfirmQuit);
  });
}

void run_pause_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions,
                      const std::optional<MatchMenuView>& match) {
  const MenuScreen shown = state.screen;
  draw_pause_screen(ctx, placement_at(110, 190, 760), "pause.title", match, actions, state);
  // On the pause screen Back resumes the match instead of going to an earlier screen.
  if (ctx.back && state.screen == shown) actions.emplace_back(action::Resume{});
}

}  // namespace hv::menu
