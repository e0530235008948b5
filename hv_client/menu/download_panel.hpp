// The body of the game-file download screen: the running pack job as a paragraph, a stage line, a
// progress bar with the amount and a time estimate and a Cancel button; once it ends, either the
// restart invitation or the failure with Try again. Immediate-mode, on the main thread, no state of
// its own between frames.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/menu/menu.hpp"
#include "hv_client/packs/pack_progress.hpp"
#include "hv_client/ui/strings.hpp"

namespace hv::client {

// "Maps" for the scenery stage, "Sky" for the skybox, "Ships" for every other (the empty one too).
std::string_view pack_stage_name(std::string_view stage);
// "{done} of {total} MB · {pct}%" in whole megabytes of 10^6 bytes, rounded down; 100% with nothing
// to fetch.
std::string pack_amount_line(const ui::UiStrings& strings, const PackProgress& progress);
// The estimate of the time left, from the rate so far: empty in the first 3 s or before any byte.
std::string pack_estimate_text(const ui::UiStrings& strings, const PackProgress& progress,
                               std::chrono::steady_clock::time_point now);
// The bar's fill: done over total, within 0..1, full with nothing to fetch.
float pack_bar_fraction(const PackProgress& progress);

// Draws the panel for the menu's pack job; true asks the menu to close the screen (no job, Later,
// or Try again with nothing left to fetch). Restart now appends Relaunch to `actions`.
bool draw_pack_download_panel(menu::MenuState& state, ui::UiContext& ctx, std::vector<menu::MenuAction>& actions);

// The menu's entry: with a usable `pack_service_url` and something missing, starts a job, keeps its
// handle in the menu state and opens the download screen; true then. Otherwise false, with the
// screen unchanged (and, when nothing is missing, the cache seeded on a detached thread).
bool start_pack_job(menu::MenuState& state);

}  // namespace hv::client
