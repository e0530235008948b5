// The pilot profile (screen 7): the callsign, saved to `pilot.json` as it is typed; the House with
// its lock or the way to change it; the rating card the servers keep for this pilot's key; and what
// the profile is. The House terms' calendar that this screen and the House screens count with.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "hv_client/menu/menu.hpp"

namespace hv::menu {

// The callsign field takes at most this many characters, as many as a stored callsign keeps.
inline constexpr size_t kProfileCallsignMaxChars = 20;

// The Houses' name keys by House number; a number past the end reads as the last.
inline constexpr std::array<std::string_view, 5> kHouseNameKeys{"house.ventry", "house.strand", "house.tessel",
                                                                 "house.lumen", "house.nul"};
std::string_view house_name_key(uint64_t house);

// Where the calendar stands at a clock reading (seconds since 1970 UTC; a reading before 1970
// counts as 1970): the current term's index, counted from 0, and the whole days, rounded up, until
// the next term begins (1 to 28). Counted in 64 bits, so no reading overflows.
struct HouseTermCountdown {
  uint64_t term = 0;
  uint64_t days = 0;
  bool operator==(const HouseTermCountdown&) const = default;
};
HouseTermCountdown house_term_countdown(int64_t unix_seconds);
// The menu's wall clock, read once.
int64_t menu_unix_seconds(const MenuState& state);

void run_profile_screen(MenuState& state, ui::UiContext& ctx);
void draw_profile_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                         MenuState& state);

// Opens the profile over the current screen with the pilot's callsign (or the fallback name) in
// its field.
void open_profile_screen(MenuState& state);

}  // namespace hv::menu
