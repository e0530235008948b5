// The match creator (screen 4): the pilot describes a server (name, region, map rotation, rules,
// bots, visibility) and orders it from the match service; while the service prepares it the screen
// shows its progress, after a failure what went wrong, and once the server is ready the menu joins
// it with the seat it was given. Without a match service the form still works but starts nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/menu/menu.hpp"

namespace hv::menu {

// The main menu's Create row: the note over the form says whether a match service is set up.
void open_creator_screen(MenuState& state, const ui::UiContext& ctx);

// Orders a server named `name` with the form's settings (nothing without the menu's match-service
// client): the last failure and progress are cleared and the create job replaces any older one.
void creator_settings_json(MenuState& state, std::string_view name);

// The name the summary and the progress lines show: the typed name cleaned (control characters
// dropped, white space runs single spaces, at most 24 characters), or "Player server".
std::string creator_display_name(std::string_view typed);

void run_creator_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions);
void draw_creator_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                         MenuState& state, std::string_view display_name,
                         const std::optional<client::Options>& options);
// The main panel's rows: the running view while a job runs, else the failure view after a failed
// attempt, else the form.
void draw_creator_form(ui::UiContext& ctx, MenuState& state, std::string_view display_name,
                       const std::optional<client::Options>& options);
void draw_creator_summary_panel(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                                std::string_view display_name, std::string_view rules_line);

// Screen previews: with a message, a failed attempt that had been starting for `seconds`; without
// one, a job that has been starting for `seconds` and never answers.
void preview_creator_job(MenuState& state, uint64_t seconds, std::optional<std::string> message);

}  // namespace hv::menu
