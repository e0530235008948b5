// The pupil's call-out cards: the instructor's newest two call-outs (session/hud_records.hpp
// `PupilCallouts`) as cards in the upper middle of the window, labelled "INSTRUCTOR", each with a
// small box naming the key or gamepad button that carries out what it asks. The newest card is the
// larger and brighter one; a card fades out over its fourth second. Window pixels, y down, sized by
// the window and the calling thread's HUD scale.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_client/ui/quad.hpp"

namespace hv::ui {
struct FontAtlas;
}
namespace hv::net {
enum class CallOutLine : std::uint8_t;
}

namespace hv::client {

struct ButtonBinding;
struct KeyBindings;
struct PupilCallouts;

// The gamepad's button names by button number, 0 ("A") to 13 ("Right").
std::optional<std::string> gamepad_button_label(std::uint64_t button);

// What the key box of a call-out shows: the label of the first gamepad button bound to the line's
// action when a gamepad's bindings are given and that button has a label, else the name of the key
// bound to it; nothing for a line that asks for no action or an action without a key.
std::optional<std::string> callout_key_hint(net::CallOutLine line, const KeyBindings& keys,
                                            std::optional<std::span<const ButtonBinding>> gamepad_buttons);

// The cards, newest on top, for a window of `width` x `height` pixels. `gamepad_buttons` are the
// bindings of the pilot's gamepad when one is connected.
std::vector<ui::UiQuad> draw_callout_overlay(const PupilCallouts& callouts, const ui::FontAtlas& font, float width,
                                             float height, const KeyBindings& keys,
                                             std::optional<std::span<const ButtonBinding>> gamepad_buttons);

}  // namespace hv::client
