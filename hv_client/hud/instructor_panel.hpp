// The instructor's overlay while the pilot coaches a pupil: a header card in the upper middle
// saying whom the pilot instructs and how late the pupil is seen, and a tall panel at the right
// edge with the pupil's stick as last seen, the pupil's boost and the call-out keys. Window pixels,
// y down, sized by the window and the calling thread's HUD scale, with no smallest size.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "hv_client/ui/quad.hpp"

namespace hv::ui {
struct FontAtlas;
}

namespace hv::client {

struct CoachedPupil;
struct PupilInputsSeen;

inline constexpr std::uint8_t kNoCallout = 255;
// The instructor's call-out keys: character i is the key of call-out line i (the instructor panel
// lists them in this order).
inline constexpr std::string_view kInstructorCalloutKeys = "123456789BQER";
// The instructor's call-out of a key label when `state` is 1 (pressed), else kNoCallout.
std::uint8_t instructor_callout_for_key(std::string_view label, std::uint8_t state);

// How late the instructor sees the pupil: half the round trip and the server's relay.
double pupil_view_delay_s(double rtt_s);

// `pupil` is absent until the server names the pupil; `inputs` is the pupil's newest control
// sample, `inputs_age_s` seconds old. A sample 1 s old or older, or none, shows no stick markers
// and no boost state.
std::vector<ui::UiQuad> draw_instructor_panel(const ui::FontAtlas& font, float width, float height,
                                              const std::optional<CoachedPupil>& pupil,
                                              const std::optional<PupilInputsSeen>& inputs, float inputs_age_s,
                                              double view_delay_s);

}  // namespace hv::client
