// The arming screen (screen 12): one part per slot for the ship of the match, the build compared
// with the stock ship, and the panel for a ship without parts; the lobby's arming rows; and the
// menu's copy of the chosen parts, kept in step with what the server reports and packed into the
// loadout word the session sends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/menu/menu.hpp"

namespace hv::menu {

// A loadout word carries four bits a slot: parts 0 to 15 can be sent, no others.
inline constexpr std::size_t kLoadoutOptionsSendable = 16;
// How long a pilot's own change stands against a server that still reports the earlier parts.
inline constexpr std::chrono::seconds kArmingChangeHold{1};

// primary | missile << 4 | shield << 8 | engine << 12. A part number of 16 or more would send
// another part, so such a choice is refused with the text saying which.
std::expected<std::uint16_t, std::string> pack_arming_choice(const std::array<std::uint8_t, 4>& choice);
// The menu's choice packed for sending; a refused one is logged (once while it stays the same
// choice) and gives none.
std::optional<std::uint16_t> arming_choice_to_send(MenuState& state);

// Keeps `arming_choice` in step with the view: a new ship starts from the server's parts (stock
// when it reports none); otherwise the server's parts replace the menu's unless they wait for a
// respawn or the pilot changed a slot no more than kArmingChangeHold ago.
void sync_arming_choice(MenuState& state, const ArmingView& arming);

// The next part a step (-1 or +1, or a multiple) leads to from `choice` (read as the slot's last
// part when past it), wrapping and skipping parts that are not allowed or cannot be sent; none
// when no other part qualifies.
std::optional<std::uint8_t> step_arming_option(const ArmingSlot& slot, std::uint8_t choice, int32_t step);

// The comparison's third column: the change against stock in whole percent, or "=".
enum class StatTone : std::uint8_t { same, better, worse };
struct StatChange {
  std::string text;
  StatTone tone = StatTone::same;
  bool operator==(const StatChange&) const = default;
};
StatChange arming_stat_change(double value, double stock);

// "arming.primary" and so on by slot number; "arming.primary" for a number past the four.
std::string_view arming_slot_key(std::uint8_t slot);

// The lobby's arming rows: the chosen part of each slot, the respawn note, and the row that opens
// the arming screen over the lobby.
void draw_lobby_arming_chips(MenuState& state, ui::UiContext& ctx, const ArmingView& arming);

// What the loadout panel reports back for its frame.
struct LoadoutPanelOut {
  bool send = false;  // the pilot changed a slot
  bool done = false;
};
void draw_arming_loadout_panel(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                               const ArmingView& arming, MenuState& state, LoadoutPanelOut& out);
void draw_arming_compare_panel(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                               const ArmingView& arming);
// The panel shown when the match offers this ship no parts.
void draw_arming_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                        MenuState& state);
void run_arming_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions,
                       const std::optional<MatchMenuView>& match);

}  // namespace hv::menu
