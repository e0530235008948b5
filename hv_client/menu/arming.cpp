/*
 * Runs the arming screen, where the player picks one option for each of the four loadout slots.
 * The local choice lives in MenuState and is kept in step with the server's loadout by
 * sync_arming_choice, which resets it on a ship change and otherwise adopts the server's value
 * unless a change is pending or the player changed it within kArmingChangeHold. Cycling a slot
 * moves to the next usable option and marks the choice for sending; pack_arming_choice puts it
 * into 16 bits for a SetLoadout action. Leaving emits ArmingDone and either resumes the match over
 * the pause screen or steps back.
 */
#include "hv_client/menu/arming.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "hv_client/platform/log.hpp"
#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/tables.hpp"
#include "hv_client/ui/text_rows.hpp"
#include "hv_sim/defs/parts.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::menu {

namespace {

// The loadout on the left and the comparison on its right, in reference units.
constexpr int16_t kLoadoutX = 110;
constexpr int16_t kLoadoutWidth = 1000;
constexpr int16_t kCompareX = 1160;
constexpr int16_t kCompareWidth = 650;
constexpr int16_t kArmingPanelsY = 190;

// Indexed by slot number, 0 to 3.
constexpr std::array<std::string_view, 4> kArmingSlotKeys{"arming.primary", "arming.missile", "arming.shield",
                                                          "arming.engine"};

// The slot's byte of the choice; a slot number past the four has none.
std::uint8_t* choice_byte(std::array<std::uint8_t, 4>& choice, std::uint8_t slot) {
  // Callers skip a slot whose byte is null.
  return slot < choice.size() ? &choice[slot] : nullptr;
}
std::uint8_t choice_of(const std::array<std::uint8_t, 4>& choice, std::uint8_t slot) {
  return slot < choice.size() ? choice[slot] : 0;
}

// The option a choice shows: the slot's last when the choice is past the list.
const ArmingOption* shown_option(const ArmingSlot& slot, std::uint8_t choice) {
  if (slot.options.empty()) return nullptr;
  // A choice past the list shows the last option: with 3 options, choice 7 shows index 2.
  return &slot.options[std::min<std::size_t>(choice, slot.options.size() - 1)];
}

std::string_view shown_option_name(const ArmingSlot& slot, std::uint8_t choice) {
  const ArmingOption* option = shown_option(slot, choice);
  return option ? std::string_view(option->name) : std::string_view("-");
}

bool waits_for_respawn(const ArmingView& arming, const std::array<std::uint8_t, 4>& choice) {
  // True only when the view's pending flag is set and a known server loadout differs from the
  // local choice.
  return arming.pending && arming.server_loadout && *arming.server_loadout != choice;
}

void wrapped_key_line(ui::UiContext& c, std::string_view key, float size, const ui::Colour& colour) {
  ui::ui_wrapped_text(c, ui::key_text(c, key).view(), size, colour);
}

}  // namespace

std::expected<std::uint16_t, std::string> pack_arming_choice(const std::array<std::uint8_t, 4>& choice) {
  std::uint16_t packed = 0;
  for (std::size_t i = 0; i < choice.size(); ++i) {
    // The first slot whose option is not below kLoadoutOptionsSendable refuses the whole choice.
    if (choice[i] >= kLoadoutOptionsSendable) {
      return std::unexpected(
          fmt::format("arming: option {} of the {} slot cannot be sent: a loadout carries options 0 to 15", choice[i],
                      sim::loadout_slot_name(sim::kLoadoutSlots[i])));
    }
    // Four bits per slot, slot i in bits 4i to 4i+3: choice {1, 0, 2, 3} packs to 0x3201.
    packed = static_cast<std::uint16_t>(packed | (choice[i] << (4 * i)));
  }
  return packed;
}

std::optional<std::uint16_t> arming_choice_to_send(MenuState& state) {
  auto packed = pack_arming_choice(state.arming_choice);
  if (packed) return *packed;
  // The refusal is logged once per distinct choice, so sending the same refused choice every frame
  // logs nothing more.
  if (state.arming_refusal_logged != state.arming_choice) {
    state.arming_refusal_logged = state.arming_choice;
    client::log_line(packed.error());
  }
  return std::nullopt;
}

void sync_arming_choice(MenuState& state, const ArmingView& arming) {
  if (arming.ship != state.arming_ship) {
    state.arming_ship = arming.ship;
    // A new ship starts from the server's loadout, or all zeros when it has none.
    state.arming_choice = arming.server_loadout.value_or(std::array<std::uint8_t, 4>{});
    state.arming_changed_at.reset();
    return;
  }
  if (!arming.server_loadout || *arming.server_loadout == state.arming_choice || arming.pending) return;
  // A local change newer than kArmingChangeHold is kept; once it is older, the server's loadout
  // replaces it.
  if (state.arming_changed_at && state.clock() - *state.arming_changed_at <= kArmingChangeHold) return;
  state.arming_choice = *arming.server_loadout;
  state.arming_changed_at.reset();
}

std::optional<std::uint8_t> step_arming_option(const ArmingSlot& slot, std::uint8_t choice, int32_t step) {
  const std::size_t n = slot.options.size();
  if (n == 0 || step == 0) return std::nullopt;
  // A choice past the list starts from the last option.
  const std::size_t start = std::min<std::size_t>(choice, n - 1);
  // Usable means sendable by pack_arming_choice and allowed by the view.
  const auto usable = [&](std::size_t i) { return i < kLoadoutOptionsSendable && slot.options[i].allowed; };
  // Each unit of the step moves to the next usable part; a slot with none other stays put.
  std::size_t at = start;
  // Each unit searches at most n options, wrapping: with options {allowed, not, allowed, allowed}
  // and choice 0, step +1 gives 2 and step -1 gives 3.
  const std::size_t units = std::min<std::size_t>(static_cast<std::size_t>(std::abs(int64_t{step})), n);
  for (std::size_t u = 0; u < units; ++u) {
    std::size_t i = at;
    bool found = false;
    for (std::size_t tries = 0; tries < n && !found; ++tries) {
      i = step > 0 ? (i + 1) % n : (i + n - 1) % n;
      found = usable(i);
    }
    if (!found) break;
    at = i;
  }
  // A slot whose only usable option is the start, or that has none, gives nullopt.
  if (at == start) return std::nullopt;
  return static_cast<std::uint8_t>(at);
}

StatChange arming_stat_change(double value, double stock) {
  if (stock > 0.0) {
    // std::round takes halves away from zero; NaN saturates to 0 and so reads as no change.
    const auto percent = sim::sat_cast<std::int32_t>(std::round((value / stock - 1.0) * 100.0));
    if (percent != 0) return {fmt::format("{:+}%", percent), percent > 0 ? StatTone::better : StatTone::worse};
  }
  return {"=", StatTone::same};
}

std::string_view arming_slot_key(std::uint8_t slot) {
  // A slot past four falls back to the first key.
  return kArmingSlotKeys[slot < kArmingSlotKeys.size() ? slot : 0];
}

void draw_lobby_arming_chips(MenuState& state, ui::UiContext& ctx, const ArmingView& arming) {
  // Synced first so the chips show the current choice.
  sync_arming_choice(state, arming);
  for (const ArmingSlot& slot : arming.slots) {
    ui::ui_info_row(ctx, arming_slot_key(slot.slot), shown_option_name(slot, choice_of(state.arming_choice, slot.slot)));
  }
  if (waits_for_respawn(arming, state.arming_choice)) wrapped_key_line(ctx, "arming.pending", 24, ctx.theme.text_dim);
  if (ui::ui_nav_row(ctx, "arming.open", ">")) open_screen(state, kScreenArming);
}

void draw_arming_loadout_panel(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                               const ArmingView& arming, MenuState& state, LoadoutPanelOut& out) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    for (const ArmingSlot& slot : arming.slots) {
      const std::string_view key = arming_slot_key(slot.slot);
      const std::uint8_t chosen = choice_of(state.arming_choice, slot.slot);
      const std::string_view name = shown_option_name(slot, chosen);
      // Rows with fewer than two options, or while arming is not allowed, only show their option.
      if (slot.options.size() < 2 || !arming.can_arm) {
        ui::ui_info_row(c, key, name);
        continue;
      }
      const int32_t step = ui::ui_cycle_row(c, key, ui::key_text(c, key).view(), name);
      std::uint8_t* byte = choice_byte(state.arming_choice, slot.slot);
      if (!byte) continue;
      if (const std::optional<std::uint8_t> next = step_arming_option(slot, chosen, step)) {
        *byte = *next;
        // The time stamp makes sync_arming_choice keep this change for kArmingChangeHold.
        state.arming_changed_at = state.clock();
        out.send = true;
      }
    }
    ui::ui_half_row_gap(c);
    if (arming.build_names.empty()) {
      wrapped_key_line(c, "arming.stock", 30, c.theme.text);
    } else {
      ui::ui_wrapped_text(c, fmt::format("{}", fmt::join(arming.build_names, " \u00B7 ")), 30, c.theme.text);
    }
    for (const ArmingSlot& slot : arming.slots) {
      const std::uint8_t chosen = choice_of(state.arming_choice, slot.slot);
      // Option 0 and choices past the list show no blurb.
      if (chosen > 0 && chosen < slot.options.size()) {
        ui::ui_wrapped_text(c, slot.options[chosen].blurb, 24, c.theme.text_dim);
      }
    }
    if (!arming.can_arm) {
      wrapped_key_line(c, "arming.wait", 24, c.theme.text_dim);
    } else if (waits_for_respawn(arming, state.arming_choice)) {
      wrapped_key_line(c, "arming.pending", 24, c.theme.text_dim);
    }
    ui::ui_half_row_gap(c);
    if (ui::ui_styled_button(c, "arming.done", true)) out.done = true;
  });
}

void draw_arming_compare_panel(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                               const ArmingView& arming) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    // Column starts as fractions of the row width: label, value, change.
    static constexpr std::array<float, 3> kColumns{0.0f, 0.55f, 0.78f};
    for (const sim::ShipStatRow& stat : arming.stats) {
      // A ship without a rack has nothing to compare there.
      if (stat.key == "missiles" && stat.value == 0.0 && stat.stock == 0.0) continue;
      // Labels are looked up by the stat's key under "arming.stat_".
      const std::string label = ui::ui_text_lookup(c.strings, fmt::format("arming.stat_{}", stat.key));
      const std::string value = fmt::format("{:.1f}", stat.value);
      const StatChange change = arming_stat_change(stat.value, stat.stock);
      const ui::Colour& tone = change.tone == StatTone::better  ? c.theme.ok
                               : change.tone == StatTone::worse ? c.theme.bad
                                                                : c.theme.text_dim;
      const std::array<ui::HeaderCell, 3> cells{
          {{label, c.theme.text}, {value, c.theme.text}, {change.text, tone}}};
      ui::ui_table_header_row(c, kColumns, cells, std::nullopt);
    }
    ui::ui_half_row_gap(c);
    wrapped_key_line(c, "arming.compare_note", 22, c.theme.text_dim);
  });
}

void draw_arming_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                        MenuState& state) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    ui::ui_dim_text_line(c, "arming.none");
    // The only way out when there is no arming view besides the back key below.
    if (ui::ui_button(c, "menu.back")) go_back_screen(state);
  });
}

void run_arming_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions,
                       const std::optional<MatchMenuView>& match) {
  // Kept to tell whether the Back button has already changed the screen this frame.
  const MenuScreen shown = state.screen;
  if (!match || !match->arming) {
    draw_arming_screen(ctx, placement_at(110, 190, 760), "arming.title", state);
    // The Back row already taken this frame has left the screen, and must not step twice.
    if (ctx.back && state.screen == shown) go_back_screen(state);
    return;
  }
  const ArmingView& arming = *match->arming;
  sync_arming_choice(state, arming);
  LoadoutPanelOut out;
  // The choice goes out once each visit while the server takes changes, so a server that missed
  // an earlier one hears it again.
  if (arming.can_arm && !state.arming_announced) {
    state.arming_announced = true;
    out.send = true;
  }
  ctx.panel_icon = "icon_weapons";
  // In a small window the comparison narrows and the loadout gives up width rather than be covered.
  const ui::SidePanels panels =
      ui::side_by_side(ctx, kLoadoutX, kLoadoutWidth, kCompareX, kCompareWidth);
  draw_arming_loadout_panel(ctx, placement_at(kLoadoutX, kArmingPanelsY, panels.main_width), "arming.title", arming,
                            state, out);
  draw_arming_compare_panel(ctx, placement_at(panels.side_x, kArmingPanelsY, panels.side_width),
                            "arming.compare_title", arming);
  const std::array<std::string_view, 1> hints{"hint.leave"};
  ui::ui_hint_bar(ctx, hints);

  if (out.send) {
    // A choice that cannot be packed sends no action; the refusal is logged instead.
    if (const std::optional<std::uint16_t> packed = arming_choice_to_send(state)) {
      actions.emplace_back(action::SetLoadout{*packed});
    }
  }
  // The screen is left on its Done button or the back key.
  if (!out.done && !ctx.back) return;
  state.arming_announced = false;
  actions.emplace_back(action::ArmingDone{});
  // When the screen below is the pause screen, it is popped and the match resumes instead of
  // returning to it.
  if (!state.back_stack.empty() && state.back_stack.back().id == kScreenPause) {
    // Over the pause screen the match goes straight on; the pause screen opens afresh next time.
    state.back_stack.pop_back();
    actions.emplace_back(action::Resume{});
  } else {
    go_back_screen(state);
  }
}

}  // namespace hv::menu
