// The House screens: the pick (screen 8), the roll of the five Houses with the school panel of the
// one the focus rests on beside it, and the confirm (screen 9), which names the pilot with the
// picked House, explains the term rule and commits the choice to the pilot profile.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "hv_client/menu/menu.hpp"

namespace hv::menu {

void run_house_pick_screen(MenuState& state, ui::UiContext& ctx);
void run_house_confirm_screen(MenuState& state, ui::UiContext& ctx);

// `focus_elsewhere`: the focus rests on none of the pick's rows, and is moved to the previewed
// House's row.
void draw_house_pick_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                            bool focus_elsewhere, uint64_t preview, MenuState& state);
// Draws only. The House id is the name key without its "house." ("ventry").
void draw_house_school_panel(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view name_key,
                             std::string_view house_id, uint64_t preview);
void draw_house_confirm_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                               bool focus_elsewhere, uint64_t house, MenuState& state);

// The label of the widget holding the focus, from this frame's records or the last frame's.
std::optional<std::string_view> focused_widget_label(const ui::UiContext& ctx);
// Whether the text table has a blurb for every House; the school panel shows blurbs only then.
bool house_blurbs_complete(const ui::UiContext& ctx);
// Back out of the House screens: pops every pick and confirm entry off the back stack and shows
// the screen under them, the main menu when none is left.
void leave_house_screens(MenuState& state);

}  // namespace hv::menu
