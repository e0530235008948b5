// Still pictures of the canopy glass and the weapon effects without playing: the offscreen
// screenshot tool calls `game_stage_effects_from_env` once on a fresh `Game`, and three variables
// pick a glass look ("HV_STAGE_GLASS"), a firing scene ("HV_STAGE_FIRE": "muzzle", "impact",
// "near", "both" or "hit") and a phase ("HV_STAGE_PHASE", a number; the near shots move 14 m
// closer per unit). Nothing here runs in normal play.
#pragma once

#include <optional>
#include <string_view>

namespace hv::client {

struct Game;

// The phase offset in metres: 14 x the number, or 0 when the text is not wholly one finite decimal
// number (or the offset would not be finite).
double stage_phase_offset_m(std::string_view text);

// The staging with the three values given; an absent value stages nothing for its part. Scene
// names match exactly.
void game_stage_effects(Game& game, std::optional<std::string_view> glass, std::optional<std::string_view> fire,
                        std::optional<std::string_view> phase);

// The same with the three variables read from the environment; a value that is not valid UTF-8
// counts as unset.
void game_stage_effects_from_env(Game& game);

}  // namespace hv::client
